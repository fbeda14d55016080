// SPDX-License-Identifier: MIT
#include "FileSaver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace fileio;

namespace {

// As many symbolic links as the system follows in one name before ELOOP.
constexpr int MaxLinks = 40;
constexpr int TempTries = 100;
// Writing in place over a longer file keeps the part it cuts off as well,
// up to this size; the cut of a longer tail cannot be undone.
constexpr std::size_t KeptTail = 64 * 1024 * 1024;

// An I/O error says the device is failing: writing over the old file then
// risks the only good copy, so the save stops there. Any other failure of
// the new file (no room for it, no right to make it or to give it the old
// file's owner, a name that cannot be renamed over) leaves writing in place.
bool anotherWayMayWork(int errnum)
{
    return errnum != EIO;
}

// O_TMPFILE is missing on some file systems and older kernels.
bool noUnnamedFiles(int errnum)
{
    return errnum == EOPNOTSUPP || errnum == EISDIR || errnum == EINVAL;
}

[[noreturn]] void throwLastError()
{
    throwErrno(errno);
}

std::string readLink(int folder, const std::string &name)
{
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(folder, name.c_str(), target.data(), target.size());
        if (n < 0)
            throwLastError();
        if (std::size_t(n) < target.size()) {
            target.resize(std::size_t(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

std::string tempName()
{
    static std::mt19937 generator(std::random_device {}());
    std::string name = ".penlark-save-";
    const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int i = 0; i < 8; ++i)
        name += digits[generator() % (sizeof digits - 1)];
    return name;
}

// The names of a file's extended attributes; none where the file system keeps none.
int attributeNames(int fd, std::vector<std::string> &names)
{
    names.clear();
    std::vector<char> list;
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP ? 0 : -1;
        list.resize(std::size_t(size));
        const ssize_t got = ::flistxattr(fd, list.data(), list.size());
        if (got >= 0) {
            list.resize(std::size_t(got));
            break;
        }
        if (errno != ERANGE)
            return -1;
    }
    for (auto it = list.begin(); it != list.end();) {
        const auto end = std::find(it, list.end(), '\0');
        names.emplace_back(it, end);
        it = end == list.end() ? end : end + 1;
    }
    return 0;
}

int attributeValue(int fd, const std::string &name, std::vector<char> &value)
{
    for (;;) {
        const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0)
            return -1;
        value.resize(std::size_t(size));
        const ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (got >= 0) {
            value.resize(std::size_t(got));
            return 0;
        }
        if (errno != ERANGE)
            return -1;
    }
}

// Gives `to` exactly the extended attributes of `from`, the ACL among them,
// and drops those it has of its own (a folder's default ACL, say).
int copyAttributes(int from, int to)
{
    std::vector<std::string> wanted, present;
    if (attributeNames(from, wanted) != 0 || attributeNames(to, present) != 0)
        return -1;
    for (const std::string &name : present) {
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end()
            && call(Step::CopyAttribute, [&] { return ::fremovexattr(to, name.c_str()); }) != 0)
            return -1;
    }
    std::vector<char> value;
    for (const std::string &name : wanted) {
        if (attributeValue(from, name, value) != 0)
            return -1;
        if (call(Step::CopyAttribute,
                 [&] { return ::fsetxattr(to, name.c_str(), value.data(), value.size(), 0); })
            != 0)
            return -1;
    }
    return 0;
}

int readAllAt(int fd, std::string &bytes, std::size_t size)
{
    bytes.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = call(Step::ReadOld, [&] {
            return ::pread(fd, bytes.data() + done, size - done, off_t(done));
        });
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    bytes.resize(done);
    return 0;
}

} // namespace

FileSaver::FileSaver(const std::string &path)
{
    locate(path);
    if (m_kind == Kind::Created)
        openNew();
    else if (S_ISDIR(m_old.st_mode))
        throwErrno(EISDIR);
    else if (S_ISREG(m_old.st_mode))
        openRegular();
    else
        openStream();
}

FileSaver::~FileSaver()
{
    if (m_kind == Kind::Created && m_file.valid() && !m_saved)
        unlinkName(m_name);
}

// Follows symbolic links in the last part of the name by hand, so that a
// dangling link leads to the name to create and a loop ends in ELOOP; the
// folders on the way are the system's to follow.
void FileSaver::locate(const std::string &path)
{
    if (path.empty())
        throwErrno(ENOENT);
    UniqueFd base;
    std::string rest = path;
    for (int links = 0;; ++links) {
        const std::size_t slash = rest.rfind('/');
        const std::string folder = slash == std::string::npos ? "."
                : slash == 0                                  ? "/"
                                                              : rest.substr(0, slash);
        const std::string name = slash == std::string::npos ? rest : rest.substr(slash + 1);
        UniqueFd folderFd(call(Step::Open, [&] {
            return ::openat(base.valid() ? base.get() : AT_FDCWD, folder.c_str(),
                            O_PATH | O_DIRECTORY | O_CLOEXEC);
        }));
        if (!folderFd.valid())
            throwLastError();
        if (name.empty() || name == "." || name == "..")
            throwErrno(EISDIR);

        struct stat st
        { };
        if (::fstatat(folderFd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                throwLastError();
            m_kind = Kind::Created;
        } else if (S_ISLNK(st.st_mode)) {
            if (links == MaxLinks)
                throwErrno(ELOOP);
            rest = readLink(folderFd.get(), name);
            base = std::move(folderFd);
            continue;
        } else {
            m_kind = S_ISREG(st.st_mode) ? Kind::Regular : Kind::Stream;
            m_old = st;
        }
        m_folder = std::move(folderFd);
        m_name = name;
        return;
    }
}

void FileSaver::openNew()
{
    const int fd = call(Step::CreateNew, [&] {
        return ::openat(m_folder.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    });
    if (fd >= 0) {
        m_file = UniqueFd(fd);
        m_kind = Kind::Unnamed;
        return;
    }
    if (!noUnnamedFiles(errno))
        throwLastError();
    // Made under its own name; the destructor removes it unless the save succeeds.
    m_file = UniqueFd(call(Step::CreateNew, [&] {
        return ::openat(m_folder.get(), m_name.c_str(),
                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    }));
    if (!m_file.valid())
        throwLastError();
}

void FileSaver::openRegular()
{
    auto open = [this](int access) {
        return call(Step::Open, [&] {
            return ::openat(m_folder.get(), m_name.c_str(),
                            access | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        });
    };
    int fd = open(O_RDWR);
    m_readable = fd >= 0;
    // A file the user may write but not read is written in place without a
    // copy of its old bytes: a failed write then cannot be undone.
    if (fd < 0 && errno == EACCES)
        fd = open(O_WRONLY);
    if (fd < 0)
        throwLastError();
    m_file = UniqueFd(fd);
    if (::fstat(fd, &m_old) != 0)
        throwLastError();
}

void FileSaver::openStream()
{
    // A FIFO that nobody reads yet fails with ENXIO; a reader gets a while to come.
    const auto deadline = std::chrono::steady_clock::now() + StallTimeout;
    for (;;) {
        m_file = UniqueFd(call(Step::Open, [&] {
            return ::openat(m_folder.get(), m_name.c_str(),
                            O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        }));
        if (m_file.valid())
            return;
        if (errno != ENXIO || std::chrono::steady_clock::now() >= deadline)
            throwLastError();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void FileSaver::save(std::string_view bytes)
{
    switch (m_kind) {
    case Kind::Unnamed:
    case Kind::Created:
        saveNew(bytes);
        break;
    case Kind::Regular:
        if (m_old.st_nlink != 1 || !replace(bytes))
            writeInPlace(bytes);
        break;
    case Kind::Stream:
        if (writeAll(m_file.get(), bytes) != 0 || m_file.close() != 0)
            throwLastError();
        break;
    }
    m_saved = true;
}

void FileSaver::saveNew(std::string_view bytes)
{
    const int fd = m_file.get();
    if (writeAll(fd, bytes) != 0 || call(Step::SyncFile, [&] { return ::fsync(fd); }) != 0)
        throwLastError();
    if (m_kind == Kind::Unnamed) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (call(Step::LinkNew,
                 [&] {
                     return ::linkat(AT_FDCWD, self.c_str(), m_folder.get(), m_name.c_str(),
                                     AT_SYMLINK_FOLLOW);
                 })
            != 0)
            throwLastError();
        m_kind = Kind::Created; // from here on it has its name, to remove on failure
    }
    if (call(Step::CloseNew, [&] { return m_file.close(); }) != 0 || syncFolder() != 0) {
        const int errnum = errno;
        unlinkName(m_name);
        throwErrno(errnum);
    }
}

// Writes the new file and puts it in the old one's place. Returns false,
// with everything it made removed, where writing in place may still work.
bool FileSaver::replace(std::string_view bytes)
{
    std::string temp;
    auto giveUp = [&] {
        const int errnum = errno;
        if (!temp.empty())
            unlinkName(temp);
        if (!anotherWayMayWork(errnum))
            throwErrno(errnum);
        return false;
    };

    UniqueFd file(call(Step::CreateNew, [&] {
        return ::openat(m_folder.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    }));
    const bool unnamed = file.valid();
    // Without unnamed files a named one stands in, and a save killed from
    // outside can leave it behind.
    for (int i = 0; !file.valid() && noUnnamedFiles(errno) && i < TempTries; ++i) {
        const std::string name = tempName();
        file = UniqueFd(call(Step::CreateNew, [&] {
            return ::openat(m_folder.get(), name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        }));
        if (file.valid())
            temp = name;
        else if (errno == EEXIST)
            errno = EINVAL; // try another name
    }
    if (!file.valid())
        return giveUp();

    const int fd = file.get();
    if (writeAll(fd, bytes) != 0 || carryOver(fd) != 0
        || call(Step::SyncFile, [&] { return ::fsync(fd); }) != 0)
        return giveUp();

    // The new file needs a name of its own in the folder to be renamed over
    // the old one. It has it only for the moment until the rename.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int i = 0; unnamed && temp.empty() && i < TempTries; ++i) {
        const std::string name = tempName();
        if (call(Step::LinkNew,
                 [&] {
                     return ::linkat(AT_FDCWD, self.c_str(), m_folder.get(), name.c_str(),
                                     AT_SYMLINK_FOLLOW);
                 })
            == 0)
            temp = name;
        else if (errno != EEXIST)
            return giveUp();
    }
    if (temp.empty())
        return giveUp();
    if (call(Step::CloseNew, [&] { return file.close(); }) != 0)
        return giveUp();

    // Exchanged rather than renamed over, so that the old file can come back
    // if the folder cannot be synced; where the file system cannot exchange,
    // a plain rename replaces it, and that one cannot be undone.
    const int folder = m_folder.get();
    bool exchanged = true;
    int renamed = call(Step::Replace, [&] {
        return ::renameat2(folder, temp.c_str(), folder, m_name.c_str(), RENAME_EXCHANGE);
    });
    if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
        exchanged = false;
        renamed = call(Step::Replace,
                       [&] { return ::renameat(folder, temp.c_str(), folder, m_name.c_str()); });
        if (renamed == 0)
            temp.clear();
    }
    if (renamed != 0)
        return giveUp();
    if (syncFolder() != 0) {
        const int errnum = errno;
        if (exchanged) {
            // The old file goes back under its name, and the new one with temp.
            if (::renameat2(folder, temp.c_str(), folder, m_name.c_str(), RENAME_EXCHANGE) != 0)
                throwErrno(errnum);
            errno = errnum;
            return giveUp();
        }
        throwErrno(errnum);
    }
    // The old file, now under the temporary name. Should this fail, the new
    // text is saved all the same, and the old one stays beside it.
    if (!temp.empty())
        unlinkName(temp);
    return true;
}

// Gives the new file the old one's owner, group, extended attributes and
// mode, in that order: a change of owner clears the set-id bits, and the
// mode comes last to set them again.
int FileSaver::carryOver(int fd) const
{
    struct stat now
    { };
    if (::fstat(fd, &now) != 0)
        return -1;
    if ((now.st_uid != m_old.st_uid || now.st_gid != m_old.st_gid)
        && call(Step::CopyOwner, [&] { return ::fchown(fd, m_old.st_uid, m_old.st_gid); }) != 0)
        return -1;
    if (copyAttributes(m_file.get(), fd) != 0)
        return -1;
    if (call(Step::CopyMode, [&] { return ::fchmod(fd, m_old.st_mode & 07777); }) != 0)
        return -1;
    // The system drops a set-group-ID bit silently for a group the user is
    // not in: then the mode did not carry over after all.
    if (::fstat(fd, &now) != 0)
        return -1;
    if ((now.st_mode & 07777) != (m_old.st_mode & 07777)) {
        errno = EPERM;
        return -1;
    }
    return 0;
}

// Writes the new bytes over the old ones, keeping a copy of what they cover
// and of what the new length cuts off; a failure at any step puts the copy
// back and restores the old length. Only if the device fails during that as
// well, or a file we may not read is written, can the old text be damaged.
void FileSaver::writeInPlace(std::string_view bytes)
{
    const int fd = m_file.get();
    struct stat st
    { };
    if (::fstat(fd, &st) != 0)
        throwLastError();
    const auto oldSize = std::size_t(st.st_size);
    const bool shorter = bytes.size() < oldSize;
    std::string old;
    const std::size_t kept = shorter && oldSize - bytes.size() <= KeptTail
            ? oldSize
            : std::min(bytes.size(), oldSize);
    if (m_readable && readAllAt(fd, old, kept) != 0)
        throwLastError();

    if (writeAll(fd, bytes, 0) == 0 && call(Step::SyncFile, [&] { return ::fsync(fd); }) == 0
        && (!shorter
            || (call(Step::Truncate, [&] { return ::ftruncate(fd, off_t(bytes.size())); }) == 0
                && call(Step::SyncFile, [&] { return ::fsync(fd); }) == 0))) {
        return;
    }
    const int errnum = errno;
    if (m_readable) {
        // The old length first: space beyond it goes back to the file system
        // before the old bytes, which need none, are written again.
        call(Step::Restore, [&] { return ::ftruncate(fd, off_t(oldSize)); });
        writeAll(fd, old, 0, Step::Restore);
        call(Step::Restore, [&] { return ::fsync(fd); });
    }
    throwErrno(errnum);
}

// A folder the user may not read cannot be synced; its new entry then
// reaches the disk when the system writes it back.
int FileSaver::syncFolder() const
{
    UniqueFd folder(call(Step::SyncFolder, [&] {
        return ::openat(m_folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }));
    if (!folder.valid())
        return errno == EACCES ? 0 : -1;
    return call(Step::SyncFolder, [&] { return ::fsync(folder.get()); });
}

void FileSaver::unlinkName(const std::string &name) const
{
    ::unlinkat(m_folder.get(), name.c_str(), 0);
}
