// SPDX-License-Identifier: MIT
#include "SettingsFile.h"

#include "Call.h"
#include "Leftovers.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace folders {
namespace {

// Far above any settings file; a bigger one is not read whole into memory.
constexpr off_t MaxBytes = 16 * 1024 * 1024;

// Opens `path` for reading if it is a regular file: -1 with errno, or
// NotRegular in `error`.
int openRegular(const std::string &path, int &error, struct stat &st)
{
    // An open interrupted by a signal is tried again. O_NONBLOCK keeps a FIFO without a writer
    // from holding the call here, and O_NOCTTY keeps a terminal from becoming the process's
    // controlling one.
    int fd;
    do
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MaxBytes) {
        // With a regular file in `st` it is the size that was refused: 17 MiB gives EFBIG, exactly
        // MaxBytes passes, and a folder, which opens for reading, gives NotRegular.
        error = S_ISREG(st.st_mode) ? EFBIG : NotRegular;
        ::close(fd);
        return -1;
    }
    error = 0;
    return fd;
}

// Appends to `bytes` up to the end of the file. On an error, what was read before it stays in
// `bytes`, for the caller to drop.
int readAll(int fd, std::string &bytes)
{
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        bytes.append(buffer, std::size_t(n));
        // The size checked at opening can be out of date: a file that grows while it is read is
        // stopped here, at most one buffer past the limit.
        if (bytes.size() > std::size_t(MaxBytes))
            return EFBIG;
    }
}

int writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        // write() may take fewer bytes than it was given; the rest goes in the next round.
        bytes.remove_prefix(std::size_t(n));
    }
    return 0;
}

// Qt's QSettings holds "<file>.lock" (a QLockFile) while it writes its
// file; a write here holds it too, so that a Qt program writing its own
// settings at the same moment is not undone. A lock left by a process that
// has gone, or older than Qt counts as stale, is taken over.
class Lock
{
public:
    explicit Lock(std::string path) : m_path(std::move(path)) { }
    ~Lock()
    {
        if (m_held)
            ::unlink(m_path.c_str());
    }
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

    // 0 once held, or errno.
    int take()
    {
        // One byte less than the array is offered to gethostname(), so that even a name cut short
        // ends in a zero.
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        // QLockFile takes a lock whose process runs under another name for
        // stale: the program's own name goes in.
        const std::string mine = std::to_string(::getpid()) + "\n" + program_invocation_short_name
                + "\n" + std::string(host) + "\n";
        for (;;) {
            // O_EXCL makes the test and the creation one step: of several processes trying at
            // once, one gets the file and the others get EEXIST.
            const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0) {
                // Set before the write, so that the destructor removes the lock file even when its
                // contents could not be written.
                m_held = true;
                const int error = writeAll(fd, mine);
                ::close(fd);
                return error;
            }
            if (errno != EEXIST)
                return errno;
            if (stale(host)) {
                ::unlink(m_path.c_str());
                continue;
            }
            // Looked at between tries, so a lock that is free is taken even by a cancelled call; a
            // waiting one ends within about a tenth of a second.
            if (work::cancelled())
                return ECANCELED;
            ::usleep(100 * 1000);
        }
    }

private:
    bool stale(const std::string &host) const
    {
        struct stat st
        { };
        if (::lstat(m_path.c_str(), &st) != 0)
            return false; // gone: the next try takes it
        // Age alone decides here, whoever holds the lock: 31 seconds after its last change it is
        // stale, at 30 not yet.
        if (::time(nullptr) - st.st_mtime > StaleSeconds)
            return true;
        std::string text;
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        readAll(fd, text);
        ::close(fd);
        // "pid\napplication\nhost\n...", as QLockFile writes it.
        const std::size_t first = text.find('\n');
        const std::size_t second = text.find('\n', first == std::string::npos ? first : first + 1);
        // A lock file just created may still be empty. Without its lines it counts as held until
        // its age makes it stale.
        if (first == std::string::npos || second == std::string::npos)
            return false;
        const std::size_t third = text.find('\n', second + 1);
        // Without a third line break the length runs past the end, and substr() takes what is left
        // as the host.
        const std::string lockHost = text.substr(second + 1, third - second - 1);
        const long pid = std::strtol(text.c_str(), nullptr, 10);
        // Signal 0 sends nothing and only asks whether the process exists; ESRCH says it does not.
        // A pid from another host means nothing here, so such a lock goes stale by age alone.
        return lockHost == host && pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
    }

    // QLockFile's own default.
    static constexpr int StaleSeconds = 30;
    std::string m_path;
    bool m_held = false;
};

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

} // namespace

SettingsRead readSettings(const std::string &path)
{
    SettingsRead read;
    struct stat st
    { };
    const int fd = openRegular(path, read.error, st);
    if (fd < 0)
        return read;
    read.error = readAll(fd, read.bytes);
    ::close(fd);
    // Half a file must not pass for the settings, so an error comes with no bytes at all.
    if (read.error)
        read.bytes.clear();
    return read;
}

std::string withIniLine(std::string_view ini, std::string_view section, std::string_view key,
                        std::string_view line)
{
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < ini.size();) {
        const std::size_t end = ini.find('\n', start);
        const std::size_t stop = end == std::string_view::npos ? ini.size() : end;
        lines.push_back(ini.substr(start, stop - start));
        // A line break at the very end starts no further empty line, and a last line without one
        // gets it when written to `out`.
        start = stop + 1;
    }
    std::string out;
    bool inSection = false;
    bool sectionSeen = false;
    bool written = false;
    // Where the section's last line that is not blank ends in `out`.
    std::size_t sectionEnd = std::string::npos;
    for (const std::string_view raw : lines) {
        const std::string_view text = trimmed(raw);
        if (!text.empty() && text.front() == '[') {
            const std::size_t close = text.find(']');
            // For "[General]" the bracket closes at 8, and the 7 characters from 1 are the name.
            // Any other header, or one never closed, ends the section.
            inSection = close != std::string_view::npos && text.substr(1, close - 1) == section;
            if (inSection)
                sectionSeen = true;
        } else if (inSection) {
            const std::size_t equals = text.find('=');
            if (equals != std::string_view::npos && trimmed(text.substr(0, equals)) == key) {
                // The first line with the key is replaced where it stands; later ones, in a
                // repeated section too, are left out, so one value remains.
                if (!written) {
                    out.append(line).push_back('\n');
                    written = true;
                    sectionEnd = out.size();
                }
                continue;
            }
        }
        out.append(raw).push_back('\n');
        // The header itself counts, so `sectionEnd` is set whenever `sectionSeen` is, even for an
        // empty section.
        if (inSection && !text.empty())
            sectionEnd = out.size();
    }
    if (!written && sectionSeen) {
        std::string entry(line);
        entry.push_back('\n');
        // Adding z=3 to section a of "[a]\nx=1\n\n[b]\n" inserts at 8, after x=1 and before the
        // blank line that parts the sections.
        out.insert(sectionEnd, entry);
        written = true;
    }
    // A new section is parted from what precedes it by a blank line; a file that is empty or a
    // single blank line starts straight with the header.
    if (!written) {
        if (!out.empty() && out != "\n")
            out.push_back('\n');
        else
            out.clear();
        out.append("[").append(section).append("]\n").append(line).push_back('\n');
    }
    return out;
}

int writeSettingsLine(const std::string &path, const std::string &section, const std::string &key,
                      const std::string &line)
{
    // A link is followed to the file it names, which is what is replaced.
    std::string target = path;
    struct stat st
    { };
    bool existed = ::lstat(path.c_str(), &st) == 0;
    if (existed && S_ISLNK(st.st_mode)) {
        // Follows the whole chain of links. One that leads nowhere fails here, and its errno is
        // returned before anything is made.
        char *real = ::realpath(path.c_str(), nullptr);
        if (!real)
            return errno;
        target = real;
        std::free(real);
    }
    if (!existed) {
        const std::size_t slash = target.rfind('/');
        if (slash != std::string::npos && slash > 0)
            ::mkdir(target.substr(0, slash).c_str(), 0700);
    }
    // Held until the function returns, so reading the old text, changing it and renaming the new
    // file over it are one step to others that take this lock.
    Lock lock(path + ".lock");
    if (const int error = lock.take())
        return error;
    // Asked again under the lock: while this call waited, another writer may have made the file.
    existed = ::lstat(target.c_str(), &st) == 0;
    std::string old;
    mode_t mode = 0600;
    if (existed) {
        int error = 0;
        const int fd = openRegular(target, error, st);
        if (fd < 0)
            return error;
        // The new file replaces the old one, so it must take over its permissions; a file made for
        // the first time is open to its owner only.
        mode = st.st_mode & 07777;
        error = readAll(fd, old);
        ::close(fd);
        if (error)
            return error;
    }
    const std::string bytes = withIniLine(old, section, key, line);

    // Named with this run, so that the next run tidies it should this one
    // be killed before the rename (Leftovers.h).
    std::string temporary = temporaryTemplate(target);
    // mkostemp() writes the name it chose into `temporary`, which the rename and the clean-up
    // below rely on.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    // The first error is the one kept, and it skips the steps after it except the close. The data
    // is synced before the rename, so that the name never leads to contents not yet on disk.
    int error = writeAll(fd, bytes);
    if (!error && ::fchmod(fd, mode) != 0)
        error = errno;
    if (!error && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && !error)
        error = errno;
    if (!error && ::rename(temporary.c_str(), target.c_str()) != 0)
        error = errno;
    if (error) {
        ::unlink(temporary.c_str());
        return error;
    }
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
            : slash == 0                                  ? "/"
                                                          : target.substr(0, slash);
    // Syncing the folder makes the rename itself last through a power cut. The new file is already
    // in place, so a failure here is not reported.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
}

std::function<SettingsRead()> readSettingsCall(std::string path)
{
    return [path = std::move(path)] { return readSettings(path); };
}

std::function<int()> writeSettingsCall(std::shared_ptr<Turns> turns, std::string path,
                                       std::string section, std::string key, std::string line)
{
    std::uint64_t ticket = 0;
    {
        const std::lock_guard lock(turns->mutex);
        // Taken when the call is made, not when its thread starts, so the order asked for holds
        // however the threads are scheduled. Each function returned must run exactly once:
        // `serving` moves on by one per run, and a ticket passed over would hold up those after
        // it.
        ticket = turns->issued++;
    }
    return [turns = std::move(turns), ticket, path = std::move(path), section = std::move(section),
            key = std::move(key), line = std::move(line)] {
        std::unique_lock lock(turns->mutex);
        turns->next.wait(lock, [&] { return turns->serving == ticket; });
        // The mutex is free during the write, so that new tickets can be taken meanwhile;
        // `serving` still keeps the other writers out.
        lock.unlock();
        const int error = writeSettingsLine(path, section, key, line);
        lock.lock();
        ++turns->serving;
        // Every waiter is woken, since each waits for its own ticket and a single wake-up could
        // reach the wrong one.
        turns->next.notify_all();
        return error;
    };
}

} // namespace folders
