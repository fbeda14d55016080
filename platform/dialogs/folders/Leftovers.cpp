// SPDX-License-Identifier: MIT
#include "Leftovers.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace folders {
namespace {

// What /proc/<pid>/comm holds for this program: its name, cut at 15 bytes.
std::string programName()
{
    return std::string(program_invocation_short_name).substr(0, 15);
}

// Whether `pid` is a live process running this program. One that cannot be
// told (no /proc) counts as live: its things stay.
bool runsThisProgram(long pid)
{
    if (pid <= 0)
        return false;
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return false;
    const std::string path = "/proc/" + std::to_string(pid) + "/comm";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno != ENOENT;
    char comm[64] = {};
    const ssize_t n = ::read(fd, comm, sizeof comm - 1);
    ::close(fd);
    if (n <= 0)
        return true;
    std::string_view name(comm, std::size_t(n));
    if (!name.empty() && name.back() == '\n')
        name.remove_suffix(1);
    return name == programName();
}

// Whether another process of this user runs this program.
bool othersRun()
{
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return true;
    bool found = false;
    while (const dirent *entry = ::readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == long(::getpid()))
            continue;
        struct stat st
        { };
        if (::fstatat(::dirfd(proc), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0
            || st.st_uid != ::geteuid())
            continue;
        if (runsThisProgram(pid)) {
            found = true;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

// The process id a name records after `prefix` ("<pid>-..."), or 0 for
// none (an earlier Penlark's name), -1 for a name this program never makes.
long recordedPid(std::string_view name, std::string_view prefix)
{
    if (name.substr(0, prefix.size()) != prefix)
        return -1;
    const std::string_view rest = name.substr(prefix.size());
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos) // "XXXXXX", made by an earlier Penlark
        return rest.size() == 6 ? 0 : -1;
    if (dash == 0 || rest.size() - dash - 1 != 6)
        return -1;
    long pid = 0;
    for (const char c : rest.substr(0, dash)) {
        if (c < '0' || c > '9' || pid > 100000000)
            return -1;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

bool ownedBy(const struct stat &st)
{
    return st.st_uid == ::geteuid();
}

// Empties the folder open as `dir` of the names a run puts there (its copies
// of the settings and their locks and temporaries), then removes it from
// `parent` as `name`; a folder holding anything else stays.
void removeFolder(int parent, const char *name, int dir)
{
    const int listed = ::dup(dir);
    DIR *entries = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!entries) {
        if (listed >= 0)
            ::close(listed);
        return;
    }
    std::vector<std::string> names;
    while (const dirent *entry = ::readdir(entries)) {
        const std::string_view inside(entry->d_name);
        if (inside.substr(0, 5) == "copy-")
            names.emplace_back(inside);
    }
    ::closedir(entries);
    for (const std::string &inside : names) {
        struct stat st
        { };
        if (::fstatat(dir, inside.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && ownedBy(st)
            && !S_ISDIR(st.st_mode))
            ::unlinkat(dir, inside.c_str(), 0);
    }
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

void tidyRunFolders(const std::string &parentPath)
{
    const int parent = ::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return;
    struct stat st
    { };
    const int listed = ::dup(parent);
    DIR *entries = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (::fstat(parent, &st) != 0 || !entries) {
        if (entries)
            ::closedir(entries);
        else if (listed >= 0)
            ::close(listed);
        ::close(parent);
        return;
    }
    std::vector<std::string> names;
    while (const dirent *entry = ::readdir(entries)) {
        if (recordedPid(entry->d_name, RunFolderPrefix) >= 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(entries);
    int others = -1; // asked once, when an earlier Penlark's folder needs it
    for (const std::string &name : names) {
        const long pid = recordedPid(name, RunFolderPrefix);
        if (pid == long(::getpid()))
            continue;
        if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)
            || !ownedBy(st))
            continue;
        const int dir =
                ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir < 0)
            continue;
        struct stat opened
        { };
        // The folder looked at is the one opened, and a live run holds its lock.
        const bool same = ::fstat(dir, &opened) == 0 && opened.st_dev == st.st_dev
                && opened.st_ino == st.st_ino && ownedBy(opened);
        if (!same || ::flock(dir, LOCK_EX | LOCK_NB) != 0) {
            ::close(dir);
            continue;
        }
        // Unlocked: a killed run's, unless its run is still making it (the
        // moment between the folder and its lock), or an earlier Penlark,
        // which locked nothing, may still be using it.
        bool dead;
        if (pid > 0) {
            dead = !runsThisProgram(pid);
        } else {
            if (others < 0)
                others = othersRun() ? 1 : 0;
            dead = others == 0;
        }
        if (dead)
            removeFolder(parent, name.c_str(), dir);
        ::close(dir); // and with it the lock
    }
    ::close(parent);
}

std::string hostName()
{
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return host;
}

// The settings write's lock ("<settings>.lock") when a run of this program
// on this host made it and has gone: the lines "pid\nprogram\nhost\n".
void tidyLock(int folder, const std::string &name)
{
    const int fd = ::openat(folder, name.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return;
    struct stat st
    { };
    char text[512] = {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ownedBy(st);
    const ssize_t n = regular ? ::read(fd, text, sizeof text - 1) : -1;
    ::close(fd);
    if (n <= 0)
        return;
    const std::string_view lines(text, std::size_t(n));
    const std::size_t first = lines.find('\n');
    const std::size_t second =
            first == std::string_view::npos ? first : lines.find('\n', first + 1);
    const std::size_t third =
            second == std::string_view::npos ? second : lines.find('\n', second + 1);
    if (third == std::string_view::npos)
        return;
    const long pid = std::strtol(std::string(lines.substr(0, first)).c_str(), nullptr, 10);
    if (lines.substr(first + 1, second - first - 1) != programName()
        || lines.substr(second + 1, third - second - 1) != hostName() || pid == long(::getpid())
        || pid <= 0 || !(::kill(pid_t(pid), 0) != 0 && errno == ESRCH))
        return;
    // Only the lock read, not one a writer has taken since.
    struct stat now
    { };
    if (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev
        && now.st_ino == st.st_ino)
        ::unlinkat(folder, name.c_str(), 0);
}

void tidyBeside(const std::string &settings)
{
    const std::size_t slash = settings.rfind('/');
    if (slash == std::string::npos)
        return;
    const std::string folderPath = slash == 0 ? "/" : settings.substr(0, slash);
    const std::string base = settings.substr(slash + 1);
    const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    const int listed = ::dup(folder);
    DIR *entries = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!entries) {
        if (listed >= 0)
            ::close(listed);
        ::close(folder);
        return;
    }
    const std::string prefix = base + ".penlark-";
    std::vector<std::string> temporaries;
    while (const dirent *entry = ::readdir(entries)) {
        if (recordedPid(entry->d_name, prefix) > 0)
            temporaries.emplace_back(entry->d_name);
    }
    ::closedir(entries);
    for (const std::string &name : temporaries) {
        struct stat st
        { };
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && ownedBy(st) && !runsThisProgram(recordedPid(name, prefix)))
            ::unlinkat(folder, name.c_str(), 0);
    }
    tidyLock(folder, base + ".lock");
    ::close(folder);
}

} // namespace

std::string makeRunFolder(const std::string &parent)
{
    std::string path = parent + '/' + RunFolderPrefix + std::to_string(::getpid()) + "-XXXXXX";
    if (!::mkdtemp(path.data()))
        return {};
    // Held until the process ends, however it ends: never closed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        ::rmdir(path.c_str());
        errno = error;
        return {};
    }
    return path;
}

void removeRunFolder(const std::string &folder)
{
    const std::size_t slash = folder.rfind('/');
    if (slash == std::string::npos)
        return;
    const int parent = ::open(slash == 0 ? "/" : folder.substr(0, slash).c_str(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return;
    const std::string name = folder.substr(slash + 1);
    const int dir = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir >= 0) {
        removeFolder(parent, name.c_str(), dir);
        ::close(dir);
    }
    ::close(parent);
}

std::string temporaryTemplate(const std::string &target)
{
    return target + ".penlark-" + std::to_string(::getpid()) + "-XXXXXX";
}

void tidyLeftovers(const std::string &parent, const std::string &settings)
{
    if (!parent.empty())
        tidyRunFolders(parent);
    if (settings.empty())
        return;
    tidyBeside(settings);
    // A settings file that is a link is written where it points.
    struct stat st
    { };
    if (::lstat(settings.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char *real = ::realpath(settings.c_str(), nullptr)) {
            tidyBeside(real);
            std::free(real);
        }
    }
}

std::function<void()> tidyLeftoversCall(std::string parent, std::string settings)
{
    return [parent = std::move(parent), settings = std::move(settings)] {
        tidyLeftovers(parent, settings);
    };
}

} // namespace folders
