// SPDX-License-Identifier: MIT
#include "StateFolder.h"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace fileio;

namespace statefolder {

namespace {

// Caps the tries in writeFile; a name already taken and a new file lost before its lock was held
// each use one up.
constexpr int TempTries = 100;
// A name that leads to another file after each lock is being written over
// faster than it can be read; it is given up after this many.
constexpr int LockTries = 8;
// Shared by writeFile and removeAbandoned: a leftover is recognised by this prefix, so both must
// go on using the same one.
constexpr const char TempPrefix[] = ".tmp-";

std::string homeFolder()
{
    // $HOME counts only as an absolute path; otherwise the password entry of the effective user is
    // held to the same test.
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    if (const passwd *entry = ::getpwuid(::geteuid());
        entry && entry->pw_dir && entry->pw_dir[0] == '/')
        return entry->pw_dir;
    return {};
}

// The folder above the state folder; a relative $XDG_STATE_HOME is ignored,
// as the base directory rules say.
std::string baseFolder()
{
    const char *state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return state;
    // With no usable $XDG_STATE_HOME and a home of /home/u, this gives /home/u/.local/state, and
    // path() adds /penlark to it.
    const std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/.local/state";
}

// Makes every folder of the absolute `path` that is missing, 0700.
int makeFolders(const std::string &path)
{
    // Starting at index 1 skips the leading slash, which would otherwise yield an empty first
    // part. For /a/b the parts are /a, then /a/b, where find returns npos, substr takes the whole
    // path and the loop ends.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (call(Step::OpenState, [&] { return ::mkdir(part.c_str(), 0700); }) != 0
            && errno != EEXIST)
            return -1;
        if (slash == std::string::npos)
            return 0;
    }
}

std::mutex hookMutex;
std::function<void(const std::string &)> lockHook;

void runLockHook(const std::string &name)
{
    // Copied under the mutex but run outside it, so that a hook may set another hook without
    // deadlocking.
    std::function<void(const std::string &)> hook;
    {
        const std::lock_guard lock(hookMutex);
        hook = lockHook;
    }
    if (hook)
        hook(name);
}

} // namespace

bool sameFile(const struct stat &a, const struct stat &b)
{
    // Inode numbers are unique only within one device, so both must match.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void setLockHookForTests(std::function<void(const std::string &name)> hook)
{
    const std::lock_guard lock(hookMutex);
    lockHook = std::move(hook);
}

UniqueFd lockNamed(int folder, const std::string &name, int how, struct stat *st, int flags)
{
    struct stat own
    { };
    if (!st)
        st = &own;
    for (int i = 0; i < LockTries; ++i) {
        // O_NONBLOCK keeps the open from hanging on a FIFO under this name; the type check below
        // then refuses it.
        UniqueFd file(::openat(folder, name.c_str(),
                               flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!file.valid())
            return UniqueFd();
        if (::fstat(file.get(), st) != 0)
            return UniqueFd();
        // Checked on the descriptor rather than the name, so the file tested is the very one that
        // gets locked.
        if (!S_ISREG(st->st_mode) || st->st_uid != ::geteuid()) {
            errno = EPERM;
            return UniqueFd();
        }
        runLockHook(name);
        int locked;
        while ((locked = ::flock(file.get(), how)) != 0 && errno == EINTR) { }
        if (locked != 0)
            return UniqueFd();
        struct stat named
        { };
        // Removed meanwhile (ENOENT): nothing is left to lock.
        if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
            return UniqueFd();
        // On a mismatch the descriptor closes as the pass ends, dropping the lock on the replaced
        // file, and the next pass opens what the name leads to now, filling `st` anew.
        if (sameFile(*st, named))
            return file;
    }
    errno = ESTALE;
    return UniqueFd();
}

std::string path()
{
    const std::string base = baseFolder();
    return base.empty() ? std::string() : base + "/penlark";
}

UniqueFd open()
{
    const std::string base = baseFolder();
    if (base.empty()) {
        errno = ENOENT;
        return UniqueFd();
    }
    // Leaves errno for the code below: ENOENT means that a folder above is missing. Links in the
    // base path are followed; only the last component, penlark, refuses one.
    auto openIt = [&] {
        UniqueFd parent(call(Step::OpenState, [&] {
            return ::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        }));
        if (!parent.valid())
            return UniqueFd();
        auto openFolder = [&] {
            return UniqueFd(call(Step::OpenState, [&] {
                return ::openat(parent.get(), "penlark",
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            }));
        };
        UniqueFd folder = openFolder();
        if (folder.valid() || errno != ENOENT)
            return folder;
        // EEXIST means that another process made the folder since the failed open, so it is opened
        // like one made here.
        if (call(Step::OpenState, [&] { return ::mkdirat(parent.get(), "penlark", 0700); }) != 0
            && errno != EEXIST)
            return UniqueFd();
        return openFolder();
    };
    UniqueFd folder = openIt();
    // The folders above are made only once opening has shown them missing, and then the whole
    // attempt is repeated once.
    if (!folder.valid() && errno == ENOENT) {
        if (makeFolders(base) != 0)
            return UniqueFd();
        folder = openIt();
    }
    if (!folder.valid())
        return UniqueFd();
    struct stat st
    { };
    if (::fstat(folder.get(), &st) != 0)
        return UniqueFd();
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return UniqueFd();
    }
    if (st.st_uid != ::geteuid()) {
        errno = EPERM;
        return UniqueFd();
    }
    // Only the owner's bits are kept: 0755 has 055 set for others and becomes 0700, while 0700
    // needs no change.
    if ((st.st_mode & 077) != 0
        && call(Step::OpenState, [&] { return ::fchmod(folder.get(), st.st_mode & 0700); }) != 0)
        return UniqueFd();
    return folder;
}

UniqueFd writeFile(int folder, const std::string &name, std::string_view bytes, bool durable)
{
    UniqueFd file;
    std::string temp;
    for (int i = 0; !file.valid() && i < TempTries; ++i) {
        temp = randomName(TempPrefix);
        file = UniqueFd(call(Step::WriteState, [&] {
            return ::openat(folder, temp.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        }));
        if (!file.valid() && errno != EEXIST)
            return UniqueFd();
        // Locked, it is safe from removeAbandoned; one that removed it
        // before the lock held it has let go by the time the lock is taken.
        struct stat st
        {
        }, named {};
        // Closing the file makes it invalid, which sends the loop round for another name. A file
        // whose name is gone could not be renamed into place later.
        if (file.valid()
            && (::flock(file.get(), LOCK_EX) != 0 || ::fstat(file.get(), &st) != 0
                || ::fstatat(folder, temp.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0
                || !sameFile(st, named)))
            file.close();
    }
    if (!file.valid())
        return UniqueFd();
    // Takes the name to remove, since the file has the temporary one before the rename and the
    // final one after it. errno is saved because unlinkat may overwrite the cause.
    auto fail = [&](const std::string &made) {
        const int errnum = errno;
        ::unlinkat(folder, made.c_str(), 0);
        errno = errnum;
        return UniqueFd();
    };
    // The bytes are synced before the rename; otherwise a power cut could leave the new name on a
    // file with incomplete content.
    if (writeAll(file.get(), bytes, 0, Step::WriteState) != 0
        || (durable && call(Step::SyncState, [&] { return ::fsync(file.get()); }) != 0))
        return fail(temp);
    // A rename keeps the inode, and flock belongs to the open file, so the lock taken under the
    // temporary name now guards `name`, with no moment unlocked between.
    if (call(Step::NameState,
             [&] { return ::renameat(folder, temp.c_str(), folder, name.c_str()); })
        != 0)
        return fail(temp);
    if (durable && syncFolder(folder, Step::SyncState) != 0)
        return fail(name);
    return file;
}

int readFile(int folder, const std::string &name, std::string &bytes, std::size_t maxBytes)
{
    const UniqueFd file(::openat(folder, name.c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid())
        return -1;
    struct stat st
    { };
    if (::fstat(file.get(), &st) != 0)
        return -1;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        errno = EPERM;
        return -1;
    }
    // The extra byte tells a file of exactly maxBytes from a longer one: with a limit of 10, a
    // 10-byte file stops at 10 and passes, while an 11-byte one fills the buffer and gives EFBIG.
    // `bytes` is meaningful only when 0 is returned.
    bytes.resize(maxBytes + 1);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = call(Step::ReadCheck, [&] {
            return ::read(file.get(), bytes.data() + done, bytes.size() - done);
        });
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    if (done > maxBytes) {
        errno = EFBIG;
        return -1;
    }
    bytes.resize(done);
    return 0;
}

int removeFile(int folder, const std::string &name)
{
    return call(Step::RemoveState, [&] { return ::unlinkat(folder, name.c_str(), 0); });
}

int syncFolder(int opened, Step step)
{
    // Opened afresh through "." because fsync refuses an O_PATH descriptor.
    UniqueFd folder(
            call(step, [&] { return ::openat(opened, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!folder.valid())
        return errno == EACCES ? 0 : -1;
    return call(step, [&] { return ::fsync(folder.get()); });
}

void removeAbandoned(int folder)
{
    // A descriptor of its own, as closedir closes it and reading moves its position; the caller's
    // `folder` stays untouched.
    DIR *dir = ::fdopendir(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        if (!isRandomName(entry->d_name, TempPrefix))
            continue;
        struct stat st
        { };
        // A temporary file has one name; a second one is a file elsewhere.
        const UniqueFd file = lockNamed(folder, entry->d_name, LOCK_EX | LOCK_NB, &st);
        // Removed while the lock is held: a writer waiting for that lock in writeFile then finds
        // its name gone and starts over with another. A file still being written fails LOCK_NB and
        // is passed over.
        if (file.valid() && st.st_nlink == 1)
            ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(dir);
}

} // namespace statefolder
