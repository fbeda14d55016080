// SPDX-License-Identifier: MIT
#include "FileSaver.h"

#include "ContentHash.h"
#include "SaveJournal.h"
#include "StateFolder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <linux/magic.h>
#include <random>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

using namespace fileio;

namespace {

constexpr int TempTries = 100;
// What the save stands for when the name no longer leads to the file opened.
constexpr int Changed = ESTALE;

// An I/O error says the device is failing: writing over the old file then
// risks the only good copy, so the save stops there. A name that vanished or
// changed, or a cancelled save, ends it too. Any other failure of the new
// file (no room for it, no right to make it or to give it the old file's
// owner, a name that cannot be renamed over) leaves writing in place.
bool anotherWayMayWork(int errnum)
{
    return errnum != EIO && errnum != ENOENT && errnum != Changed && errnum != ECANCELED;
}

// Whether overwriting a file's bytes takes no new blocks: only on the file
// systems known to. Copy-on-write ones (btrfs, bcachefs, ZFS, XFS with
// reflink, f2fs) allocate for every overwrite, so a write in place after
// ENOSPC would fail part-way and its restore as well.
bool overwritesInPlace(int fd)
{
    struct statfs fs
    { };
    if (::fstatfs(fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC: // ext2, ext3 and ext4 alike
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

bool noRoom(int errnum)
{
    return errnum == ENOSPC || errnum == EDQUOT;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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

// Gives an unnamed file (O_TMPFILE) `name` in `folder`: through /proc where
// it is mounted, else by the descriptor itself, which the system allows
// only to whom may search any folder. EOPNOTSUPP when neither is possible.
int linkUnnamed(int fd, int folder, const std::string &name)
{
    if (::access("/proc/self/fd", X_OK) == 0) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        return call(Step::LinkNew, [&] {
            return ::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW);
        });
    }
    const int linked = call(Step::LinkNew,
                            [&] { return ::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH); });
    if (linked != 0 && (errno == ENOENT || errno == EPERM))
        errno = EOPNOTSUPP;
    return linked;
}

// An inode's flags (chattr) and project, where the file system has them.
struct InodeFlags
{
    int flags = 0;
    unsigned project = 0;
};

// The flags a user sees and sets; those the file system keeps for itself
// (extents, inline data) differ between files and carry no meaning.
constexpr int CarriedFlags = FS_FL_USER_MODIFIABLE | FS_NOCOW_FL | FS_DAX_FL;

InodeFlags inodeFlags(int fd)
{
    InodeFlags result;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0)
        result.flags = flags;
    struct fsxattr attributes
    { };
    if (::ioctl(fd, FS_IOC_FSGETXATTR, &attributes) == 0)
        result.project = attributes.fsx_projid;
    return result;
}

// Gives `to`, still empty (some flags take only then), the flags and project
// of `from`; any it cannot take fails with the system's error or EPERM.
int copyInodeFlags(int from, int to)
{
    const InodeFlags old = inodeFlags(from);
    const InodeFlags now = inodeFlags(to);
    const int wanted = (now.flags & ~CarriedFlags) | (old.flags & CarriedFlags);
    if (wanted != now.flags) {
        int flags = wanted;
        if (call(Step::CopyFlags, [&] { return ::ioctl(to, FS_IOC_SETFLAGS, &flags); }) != 0)
            return -1;
        if (inodeFlags(to).flags != wanted) {
            errno = EPERM;
            return -1;
        }
    }
    if (old.project != now.project) {
        struct fsxattr attributes
        { };
        if (::ioctl(to, FS_IOC_FSGETXATTR, &attributes) != 0)
            return -1;
        attributes.fsx_projid = old.project;
        if (call(Step::CopyFlags, [&] { return ::ioctl(to, FS_IOC_FSSETXATTR, &attributes); }) != 0)
            return -1;
    }
    return 0;
}

// Whether the file is also mounted on another name (a bind mount of a file):
// a new file would leave that name showing the old text. Unknown without /proc.
bool mountedElsewhere(const struct stat &file)
{
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line)) {
        // "id parent major:minor root mount-point ...", spaces in names as \040.
        unsigned major = 0, minor = 0;
        char point[4096];
        if (std::sscanf(line.c_str(), "%*u %*u %u:%u %*s %4095s", &major, &minor, point) != 3)
            continue;
        if (makedev(major, minor) != file.st_dev || std::strcmp(point, "/") == 0)
            continue;
        std::string path;
        for (const char *c = point; *c; ++c) {
            if (c[0] == '\\' && c[1] >= '0' && c[1] <= '7' && c[2] && c[3]) {
                path += char((c[1] - '0') * 64 + (c[2] - '0') * 8 + (c[3] - '0'));
                c += 3;
            } else {
                path += *c;
            }
        }
        struct stat st
        { };
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && sameFile(st, file))
            return true;
    }
    return false;
}

// The system's number for the mount a descriptor is on.
std::uint64_t mountOf(int fd)
{
    struct statx st
    { };
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &st) != 0 || !(st.stx_mask & STATX_MNT_ID))
        return 0;
    return st.stx_mnt_id;
}

bool appendOnlyFolder(int folder)
{
    UniqueFd dir(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int flags = 0;
    return dir.valid() && ::ioctl(dir.get(), FS_IOC_GETFLAGS, &flags) == 0
            && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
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

// The hash of a file's first `size` bytes, read as writing in place reads
// the old ones; ESTALE where it holds fewer.
int hashOld(int fd, std::size_t size, std::uint64_t &hash)
{
    ContentHash content;
    std::vector<char> buffer(WriteChunk);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = call(Step::ReadOld, [&] {
            return ::pread(fd, buffer.data(), std::min(buffer.size(), size - done), off_t(done));
        });
        if (n < 0)
            return -1;
        if (n == 0) {
            errno = Changed;
            return -1;
        }
        content.add(std::string_view(buffer.data(), std::size_t(n)));
        done += std::size_t(n);
    }
    hash = content.value();
    return 0;
}

// Where /proc tells it, the path of what a descriptor opened; empty otherwise.
std::string pathOf(int fd)
{
    char path[4096];
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(self.c_str(), path, sizeof path);
    if (n <= 0 || n >= ssize_t(sizeof path) || path[0] != '/')
        return {};
    return std::string(path, std::size_t(n));
}

// The calling thread's work is not cancelled while it lives: what it does
// is putting back or cleaning up after the save.
class Uncancelled
{
public:
    Uncancelled() : m_watch(currentWatch()) { setWatch(nullptr); }
    ~Uncancelled() { setWatch(m_watch); }
    Uncancelled(const Uncancelled &) = delete;
    Uncancelled &operator=(const Uncancelled &) = delete;

private:
    Watch *m_watch;
};

// Whether a copy of the old text that the file's own folder did not take
// may go to the state folder instead: not when the device fails, the file
// changed meanwhile or the user has cancelled.
bool anotherPlaceMayWork(int errnum)
{
    return errnum != EIO && errnum != Changed && errnum != ECANCELED;
}

} // namespace

FileSaver::FileSaver(const std::string &path) : m_path(path)
{
    openFolder(path);
    struct stat named
    { };
    if (::fstatat(m_folder.get(), m_name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            throwLastError();
        openNew();
        return;
    }
    m_throughLink = S_ISLNK(named.st_mode);
    // What the name leads to now, the system following the links with the
    // checks it makes for the user; the file itself is opened next, and must
    // be this one.
    UniqueFd probe(call(Step::Open, [&] {
        return ::openat(m_folder.get(), m_name.c_str(), O_PATH | O_CLOEXEC);
    }));
    struct stat st
    { };
    if (!probe.valid()) {
        if (errno != ENOENT)
            throwLastError();
        if (!m_throughLink) {
            openNew(); // the name went away since
            return;
        }
        // A dangling link: the system makes the file it names, as the
        // user's own open would, and the text is written into it.
        openExisting(O_RDWR, st);
        m_madeThroughLink = m_old.st_size == 0;
        return;
    }
    if (::fstat(probe.get(), &st) != 0)
        throwLastError();
    if (S_ISDIR(st.st_mode))
        throwErrno(EISDIR);
    if (S_ISREG(st.st_mode)) {
        openExisting(O_RDWR, st);
        nameCopyWithoutJournal();
    } else {
        openStream(st);
    }
}

// A file that will be written in place while the state folder takes no
// journal keeps its old text in a copy beside it, named now so that the
// user can be told before the save. What the name or the state folder
// becomes by the save may change that; the copy is then named anew.
void FileSaver::nameCopyWithoutJournal()
{
    if (!m_readable || m_madeThroughLink)
        return;
    try {
        if (mayReplace())
            return;
    } catch (const std::system_error &) {
        return; // the save says why
    }
    if (statefolder::open().valid())
        return;
    Place place = placeOfFile();
    if (!place.folder.valid() || place.path.empty())
        return;
    m_besideName = newCopyName(place.name);
    m_besidePath = place.path + "/" + m_besideName;
}

FileSaver::~FileSaver()
{
    if (m_kind == Kind::Created && m_file.valid() && !m_saved)
        unlinkName(m_name);
    if (m_madeThroughLink && m_file.valid() && !m_saved)
        removeMadeThroughLink();
}

// Removes the empty file a dangling link's open made, found by the path the
// system gives for the descriptor, and only while that path still names it,
// empty. Another user's file planted there in the meantime would have been
// refused by the open (fs.protected_regular). Without /proc it stays.
void FileSaver::removeMadeThroughLink() const
{
    char path[4096];
    const std::string self = "/proc/self/fd/" + std::to_string(m_file.get());
    const ssize_t n = ::readlink(self.c_str(), path, sizeof path - 1);
    if (n <= 0 || path[0] != '/')
        return;
    const std::string made(path, std::size_t(n));
    const std::size_t slash = made.rfind('/');
    const UniqueFd folder(::open(slash == 0 ? "/" : made.substr(0, slash).c_str(),
                                 O_PATH | O_DIRECTORY | O_CLOEXEC));
    const std::string name = made.substr(slash + 1);
    struct stat named
    {
    }, now {};
    if (folder.valid() && ::fstat(m_file.get(), &now) == 0 && now.st_size == 0
        && ::fstatat(folder.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && sameFile(named, now))
        ::unlinkat(folder.get(), name.c_str(), 0);
}

// The folder is the system's to find, links and all; the last part of the
// name is opened from it.
void FileSaver::openFolder(const std::string &path)
{
    if (path.empty())
        throwErrno(ENOENT);
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
            : slash == 0                                  ? "/"
                                                          : path.substr(0, slash);
    m_name = slash == std::string::npos ? path : path.substr(slash + 1);
    m_folder = UniqueFd(call(Step::Open, [&] {
        return ::openat(AT_FDCWD, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }));
    if (!m_folder.valid())
        throwLastError();
    if (m_name.empty() || m_name == "." || m_name == "..")
        throwErrno(EISDIR);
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
    createNamed();
}

// Made under its own name; the destructor removes it unless the save succeeds.
void FileSaver::createNamed()
{
    m_file = UniqueFd(call(Step::CreateNew, [&] {
        return ::openat(m_folder.get(), m_name.c_str(),
                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    }));
    if (!m_file.valid())
        throwLastError();
    m_kind = Kind::Created;
}

// Opens the regular file the name leads to, with O_CREAT so that the system
// applies what it applies to any program's writing open of the name. Not
// blocking: a file under a lease fails at once while its holder is told to
// let go, and is tried again for a while.
void FileSaver::openExisting(int access, const struct stat &probe)
{
    auto open = [this](int mode) {
        const auto deadline = std::chrono::steady_clock::now() + LeaseWait;
        for (;;) {
            const int fd = call(Step::Open, [&] {
                return ::openat(m_folder.get(), m_name.c_str(),
                                mode | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
            });
            if (fd >= 0 || errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline
                || !pause(WaitSlice))
                return fd;
        }
    };
    int fd = open(access);
    m_readable = fd >= 0;
    // A file the user may write but not read is written in place without a
    // copy of its old bytes: a failed write then cannot be undone.
    if (fd < 0 && errno == EACCES)
        fd = open(O_WRONLY);
    if (fd < 0)
        throwLastError();
    m_file = UniqueFd(fd);
    m_kind = Kind::Regular;
    if (::fstat(fd, &m_old) != 0)
        throwLastError();
    // Another file or another type since the name was looked at: not what
    // the user chose. A dangling link has nothing to compare.
    if (!S_ISREG(m_old.st_mode) || (probe.st_ino != 0 && !sameFile(m_old, probe)))
        throwErrno(Changed);
}

void FileSaver::openStream(const struct stat &probe)
{
    // A FIFO that nobody reads yet fails with ENXIO; a reader gets a while to
    // come. A socket's ENXIO is final.
    const auto deadline = std::chrono::steady_clock::now() + StallTimeout;
    for (;;) {
        m_file = UniqueFd(call(Step::Open, [&] {
            return ::openat(m_folder.get(), m_name.c_str(),
                            O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
        }));
        if (m_file.valid())
            break;
        if (errno != ENXIO || !S_ISFIFO(probe.st_mode)
            || std::chrono::steady_clock::now() >= deadline
            || !pause(std::chrono::milliseconds(50)))
            throwLastError();
    }
    m_kind = Kind::Stream;
    if (::fstat(m_file.get(), &m_old) != 0)
        throwLastError();
    if (!sameFile(m_old, probe) || (m_old.st_mode & S_IFMT) != (probe.st_mode & S_IFMT))
        throwErrno(Changed);
}

void FileSaver::save(std::string_view bytes)
{
    switch (m_kind) {
    case Kind::Unnamed:
    case Kind::Created:
        saveNew(bytes);
        break;
    case Kind::Regular: {
        if (!mayReplace() || !replace(bytes, true))
            writeInPlace(bytes);
        break;
    }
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
        if (linkUnnamed(fd, m_folder.get(), m_name) != 0) {
            if (errno != EOPNOTSUPP)
                throwLastError();
            // No way to name it: the text goes to a file made under the name.
            m_file.close();
            createNamed();
            saveNew(bytes);
            return;
        }
        m_kind = Kind::Created; // from here on it has its name, to remove on failure
    }
    if (call(Step::CloseNew, [&] { return m_file.close(); }) != 0 || syncFolder() != 0) {
        const int errnum = errno;
        unlinkName(m_name);
        throwErrno(errnum);
    }
}

// Whether the new text may go to a new file that takes the old one's place:
// the name still leads to the file opened, with nothing else a user can see
// lost by replacing it. A name that no longer leads to it ends the save.
bool FileSaver::mayReplace() const
{
    struct stat now
    { };
    if (::fstat(m_file.get(), &now) != 0)
        throwLastError();
    if (now.st_nlink == 0)
        throwErrno(ENOENT);
    struct stat named
    { };
    if (::fstatat(m_folder.get(), m_name.c_str(), &named, 0) != 0)
        throwLastError();
    if (!sameFile(named, m_old))
        throwErrno(Changed);
    if (m_throughLink || now.st_nlink != 1)
        return false;
    if (::fstatat(m_folder.get(), m_name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0
        || !sameFile(named, m_old))
        return false; // a link now: the file is written where it is
    if (mountOf(m_file.get()) != mountOf(m_folder.get()) || mountedElsewhere(m_old))
        return false;
    return !appendOnlyFolder(m_folder.get());
}

// Writes the new file and puts it in the old one's place. Returns false,
// with everything it made removed, where writing in place may still work.
bool FileSaver::replace(std::string_view bytes, bool unnamed)
{
    // The note names the temporary name before it exists, with the new
    // file's inode, so that the next start can remove what a kill left under
    // it, and only that. It is not synced, which would cost two more syncs
    // per save: after a power cut the name may stay unexplained, but the
    // file is whole. An unnamed file needs it only while it has a name, for
    // the few calls from the link to the removal of the temporary name.
    savejournal::Writer note;
    SaveNote written;
    written.device = std::uint64_t(m_old.st_dev);
    written.inode = std::uint64_t(m_old.st_ino);
    written.owner = ::geteuid();
    auto noteTemp = [&](const std::string &name, int made) {
        if (written.folder.empty()) {
            written.folder = folderPath();
            written.name = m_name;
        }
        struct stat st
        { };
        written.temp = name;
        written.made = made >= 0 && ::fstat(made, &st) == 0 ? std::uint64_t(st.st_ino) : 0;
        if (written.folder.empty() || note.writeNote(written) != 0)
            note.remove();
    };
    std::string temp;
    auto giveUp = [&] {
        const int errnum = errno;
        if (!temp.empty())
            unlinkName(temp);
        if (!anotherWayMayWork(errnum) || (noRoom(errnum) && !overwritesInPlace(m_file.get())))
            throwErrno(errnum);
        errno = errnum;
        return false;
    };

    UniqueFd file;
    if (unnamed) {
        file = UniqueFd(call(Step::CreateNew, [&] {
            return ::openat(m_folder.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        }));
        if (!file.valid() && noUnnamedFiles(errno))
            unnamed = false;
        else if (!file.valid())
            return giveUp();
    }
    // Without unnamed files a named one stands in, and a save killed from
    // outside can leave it behind.
    for (int i = 0; !file.valid() && i < TempTries; ++i) {
        const std::string name = newTempName();
        noteTemp(name, -1);
        file = UniqueFd(call(Step::CreateNew, [&] {
            return ::openat(m_folder.get(), name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        }));
        if (file.valid()) {
            temp = name;
            noteTemp(name, file.get());
        } else if (errno != EEXIST)
            return giveUp();
    }
    if (!file.valid())
        return giveUp();

    const int fd = file.get();
    if (copyInodeFlags(m_file.get(), fd) != 0 || writeAll(fd, bytes) != 0 || carryOver(fd) != 0
        || call(Step::SyncFile, [&] { return ::fsync(fd); }) != 0)
        return giveUp();

    // The folder is opened for its sync before anything in it changes: an
    // unnamed file's old one is removed before that sync (below), and could
    // not be put back should the open fail then.
    UniqueFd folderToSync;
    if (unnamed && openFolderToSync(folderToSync) != 0)
        return giveUp();

    // The new file needs a name of its own in the folder to be renamed over
    // the old one. It has it only for the moment until the rename.
    for (int i = 0; unnamed && temp.empty() && i < TempTries; ++i) {
        const std::string name = newTempName();
        noteTemp(name, fd);
        if (linkUnnamed(fd, m_folder.get(), name) == 0) {
            temp = name;
        } else if (errno == EOPNOTSUPP) {
            file.close();
            return replace(bytes, false);
        } else if (errno != EEXIST) {
            return giveUp();
        }
    }
    if (temp.empty())
        return giveUp();
    if (call(Step::CloseNew, [&] { return file.close(); }) != 0)
        return giveUp();

    // Exchanged rather than renamed over, so that the old file can come back
    // if the folder cannot be synced, or if what the exchange took out is
    // not the file opened; where the file system cannot exchange, a plain
    // rename replaces it, and that one cannot be undone. A name that went
    // away fails with ENOENT, and the save with it.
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
    auto putBack = [&](int errnum) {
        // The old file goes back under its name, and the new one with temp.
        if (::renameat2(folder, temp.c_str(), folder, m_name.c_str(), RENAME_EXCHANGE) != 0) {
            note.keep();
            throwErrno(errnum);
        }
        errno = errnum;
        return giveUp();
    };
    if (exchanged) {
        struct stat out
        { };
        if (::fstatat(folder, temp.c_str(), &out, AT_SYMLINK_NOFOLLOW) != 0
            || !sameFile(out, m_old))
            return putBack(Changed);
    }
    if (unnamed) {
        // The old file's temporary name goes before the folder's sync, and
        // the note with it, so that the one sync makes the new file's name,
        // the old one's removal and the note's both made and removed durable
        // together: a power cut after it leaves no name beside the file, and
        // before it the old file under its own name. Only a commit of the
        // file system's journal falling between the link and this removal
        // (microseconds), followed by a cut before the sync, leaves the
        // temporary name; the unsynced note then explains it only where its
        // bytes reached the disk too. The price: a failed sync cannot put
        // the old file back, and the save says the error with the new text
        // under the name. Nor is it cancelled: the save is done but for it.
        const Uncancelled uncancelled;
        if (!temp.empty())
            unlinkName(temp);
        note.remove();
        if (syncOpenedFolder(folderToSync) != 0)
            throwLastError();
        return true;
    }
    if (syncFolder() != 0) {
        const int errnum = errno;
        if (exchanged)
            return putBack(errnum);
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

// The path of the folder that holds the name: from the descriptor where
// /proc tells it, else from the name as given.
std::string FileSaver::folderPath() const
{
    std::string path = pathOf(m_folder.get());
    if (!path.empty())
        return path;
    const std::size_t slash = m_path.rfind('/');
    path = slash == std::string::npos ? "." : slash == 0 ? "/" : m_path.substr(0, slash);
    if (path.starts_with('/'))
        return path;
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd))
        return {};
    return std::string(cwd) + "/" + path;
}

// Where the file written in place lives: the folder that holds it, that
// folder's path and the file's name there. A file reached through a link
// is found where the link leads, from the descriptor where /proc tells it;
// otherwise, or should that name no longer lead to the file, it is the
// name the user chose.
FileSaver::Place FileSaver::placeOfFile() const
{
    const std::string path = pathOf(m_file.get());
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash + 1 < path.size()) {
        Place place {UniqueFd(::open(slash == 0 ? "/" : path.substr(0, slash).c_str(),
                                     O_PATH | O_DIRECTORY | O_CLOEXEC)),
                     slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
        struct stat named
        { };
        if (place.folder.valid()
            && ::fstatat(place.folder.get(), place.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0
            && sameFile(named, m_old))
            return place;
    }
    return {UniqueFd(::openat(m_folder.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC)), folderPath(),
            m_name};
}

// Keeps the whole old text before the first byte of the file changes: in
// the save journal, old bytes and note together, or, where the state folder
// takes none, in a named copy beside the file, the only trace a cut-off save
// then leaves. Throws std::system_error, with nothing of it left.
FileSaver::Kept FileSaver::keepOld(int fd, std::size_t oldSize, std::string_view bytes,
                                   savejournal::Writer &note)
{
    SaveNote written;
    written.way = SaveNote::Way::InPlace;
    written.place = SaveNote::Place::Journal;
    written.oldSize = oldSize;
    written.newSize = bytes.size();
    written.owner = ::geteuid();
    if (hashOld(fd, oldSize, written.oldHash) != 0)
        throwLastError();
    ContentHash newHash;
    newHash.add(bytes);
    written.newHash = newHash.value();
    Place place = placeOfFile();
    if (!place.folder.valid() || place.path.empty())
        throwErrno(place.folder.valid() ? ENOENT : errno);
    written.folder = place.path;
    written.name = place.name;
    written.device = std::uint64_t(m_old.st_dev);
    written.inode = std::uint64_t(m_old.st_ino);
    struct statx born
    { };
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &born) == 0 && (born.stx_mask & STATX_BTIME)) {
        written.bornSeconds = born.stx_btime.tv_sec;
        written.bornNanoseconds = born.stx_btime.tv_nsec;
    }

    Kept kept;
    if (note.writeJournal(written, fd) == 0) {
        kept.path = note.path();
        return kept;
    }
    const int errnum = errno;
    // A copy that an append-only folder could never remove again is not made.
    if (!anotherPlaceMayWork(errnum) || appendOnlyFolder(place.folder.get()))
        throwErrno(errnum);
    kept.folder = UniqueFd(::openat(place.folder.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (int i = 0; i < TempTries; ++i) {
        const bool told =
                i == 0 && !m_besideName.empty() && m_besidePath == place.path + "/" + m_besideName;
        kept.name = told ? m_besideName : newCopyName(place.name);
        kept.path = place.path + "/" + kept.name;
        kept.file = UniqueFd(call(Step::KeepOld, [&] {
            return ::openat(kept.folder.get(), kept.name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        }));
        if (!kept.file.valid() && errno == EEXIST)
            continue;
        struct stat st
        { };
        if (kept.file.valid()
            && copyRange(fd, kept.file.get(), 0, off_t(oldSize), Step::KeepOld) == 0
            && ::fstat(kept.file.get(), &st) == 0
            && (std::size_t(st.st_size) == oldSize || (errno = Changed, false))
            && call(Step::SyncKept, [&] { return ::fsync(kept.file.get()); }) == 0
            && statefolder::syncFolder(kept.folder.get(), Step::SyncKept) == 0)
            return kept;
        const int failed = errno;
        {
            const Uncancelled uncancelled;
            if (kept.file.valid())
                ::unlinkat(kept.folder.get(), kept.name.c_str(), 0);
        }
        throwErrno(failed);
    }
    throwErrno(EEXIST);
}

// The new bytes are durable: the journal goes, or the copy beside the file.
// Unsynced: a power cut at worst brings back a journal of a file that now
// holds its new bytes, which the next start removes.
void FileSaver::removeKept(Kept &kept, savejournal::Writer &note) const
{
    const Uncancelled uncancelled;
    if (kept.file.valid()) {
        kept.file.close();
        call(Step::RemoveKept, [&] { return ::unlinkat(kept.folder.get(), kept.name.c_str(), 0); });
    }
    note.remove();
}

// Writes the new bytes over the old ones, after keeping the whole old text
// (keepOld). A failure at any step puts the old bytes back from what was
// kept; should that fail as well, it stays, the error names it, and the
// journal lets the next start offer it. Only a file we may not read is
// written with no copy to go back to.
//
// The syncs, in order, and what a power cut between any two leaves:
//   1. fsync of the journal under its temporary name: nothing outside the
//      state folder has changed; the next start removes the temporary file
//      (removeAbandoned) and the file holds its old bytes.
//   2. fsync of the state folder after the rename: from here on the name
//      leads to the whole journal, old bytes and note, before the first byte
//      of the file changes. A cut before it leaves either no journal or the
//      whole one, never a name without its content (the rename came after
//      sync 1), and the file still old.
//   3. fsync of the file after the new bytes and the new length: a cut
//      before it leaves the file with its old bytes, its new ones or a mix;
//      the journal tells which, and holds the old bytes to put back.
// Removing the journal afterwards needs no sync: a journal that comes back
// describes a file holding its new bytes, and the next start only removes it.
void FileSaver::writeInPlace(std::string_view bytes)
{
    const int fd = m_file.get();
    struct stat st
    { };
    if (::fstat(fd, &st) != 0)
        throwLastError();
    if (st.st_nlink == 0)
        throwErrno(ENOENT); // written into, it would be saved nowhere
    const auto oldSize = std::size_t(st.st_size);
    const bool shorter = bytes.size() < oldSize;
    savejournal::Writer note;
    Kept kept;
    if (m_readable)
        kept = keepOld(fd, oldSize, bytes, note);

    if (writeAll(fd, bytes, 0) == 0
        && (!shorter
            || call(Step::Truncate, [&] { return ::ftruncate(fd, off_t(bytes.size())); }) == 0)
        && call(Step::SyncFile, [&] { return ::fsync(fd); }) == 0) {
        if (m_readable)
            removeKept(kept, note);
        return;
    }
    const int errnum = errno;
    if (!m_readable)
        throwErrno(errnum);
    // The old length first: space beyond it goes back to the file system
    // before the old bytes are written again. The journal holds them from
    // its first byte on, as a copy does.
    const int from = kept.file.valid() ? kept.file.get() : note.file();
    const bool restored = call(Step::Restore, [&] { return ::ftruncate(fd, off_t(oldSize)); }) == 0
            && copyRange(from, fd, 0, off_t(oldSize), Step::Restore) == 0
            && call(Step::Restore, [&] { return ::fsync(fd); }) == 0;
    if (!restored) {
        note.keep();
        throw Damaged(errnum, kept.path);
    }
    removeKept(kept, note);
    throwErrno(errnum);
}

// A folder the user may not read cannot be synced; its new entry then
// reaches the disk when the system writes it back.
int FileSaver::syncFolder() const
{
    UniqueFd folder;
    if (openFolderToSync(folder) != 0)
        return -1;
    return syncOpenedFolder(folder);
}

// Opens the folder for its sync: 0 with `folder` left closed where the user
// may not read it.
int FileSaver::openFolderToSync(UniqueFd &folder) const
{
    folder = UniqueFd(call(Step::SyncFolder, [&] {
        return ::openat(m_folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }));
    return folder.valid() || errno == EACCES ? 0 : -1;
}

int FileSaver::syncOpenedFolder(const UniqueFd &folder)
{
    if (!folder.valid())
        return 0;
    return call(Step::SyncFolder, [&] { return ::fsync(folder.get()); });
}

void FileSaver::unlinkName(const std::string &name) const
{
    ::unlinkat(m_folder.get(), name.c_str(), 0);
}
