// SPDX-License-Identifier: MIT
#include "SaveRecovery.h"

#include "FileIo.h"
#include "SaveNote.h"
#include "StateFolder.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace fileio;

namespace saverecovery {

namespace {

// Notes are a few hundred bytes, at the end of a journal; a longer one is
// not a note.
constexpr std::size_t NoteMax = 64 * 1024;
constexpr std::string_view SetAsideSuffix = ".set-aside";

enum class Verdict {
    Whole,    // the file holds its old or new bytes: the leftovers may go
    Torn,     // neither, with a sound copy of the old bytes
    SetAside, // not to be followed
    Later,    // the file's folder cannot be reached now
    Busy,     // another Penlark holds the note
};

struct Examined
{
    Verdict verdict = Verdict::SetAside;
    SaveNote note;
    UniqueFd lock;              // the note, locked
    UniqueFd folder;            // the file's folder
    UniqueFd file;              // the file, read-only (in place)
    std::string journalPath;    // the journal holding the old bytes (in place)
    statx_timestamp changed {}; // the file's
};

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether a file holds exactly `size` bytes that hash to `hash`, or, as a
// journal does, begins with them (`prefix`).
int holds(int fd, std::uint64_t size, std::uint64_t hash, bool &result, bool prefix = false)
{
    struct stat st
    { };
    if (::fstat(fd, &st) != 0)
        return -1;
    result = false;
    if (prefix ? std::uint64_t(st.st_size) < size : std::uint64_t(st.st_size) != size)
        return 0;
    // A whole file is read to its end, a journal's old bytes only.
    const std::uint64_t end = prefix ? size : std::uint64_t(-1);
    ContentHash content;
    std::vector<char> buffer(WriteChunk);
    std::uint64_t done = 0;
    while (done < end) {
        const std::size_t want = std::size_t(std::min<std::uint64_t>(buffer.size(), end - done));
        const ssize_t n = call(Step::ReadCheck,
                               [&] { return ::pread(fd, buffer.data(), want, off_t(done)); });
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        content.add(std::string_view(buffer.data(), std::size_t(n)));
        done += std::uint64_t(n);
    }
    result = std::uint64_t(done) == size && content.value() == hash;
    return 0;
}

// Whether a replacing save's temporary name is still what that save made
// there: the new file or, once exchanged, the old one, a regular file of the
// user's with no other link; or no file at all.
bool ownTemp(int folder, const SaveNote &note)
{
    struct stat st
    { };
    if (::fstatat(folder, note.temp.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid()
            && st.st_uid == note.owner && std::uint64_t(st.st_dev) == note.device
            && ((note.made != 0 && std::uint64_t(st.st_ino) == note.made)
                || std::uint64_t(st.st_ino) == note.inode);
}

Verdict examineInPlace(Examined &out)
{
    const SaveNote &note = out.note;
    out.file = UniqueFd(::openat(out.folder.get(), note.name.c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // A file missing from a folder that is there may be on a drive or a
    // share not mounted yet, or be mounted there itself: it may come back.
    if (!out.file.valid())
        return errno == ELOOP ? Verdict::SetAside : Verdict::Later;
    struct statx st
    { };
    if (::statx(out.file.get(), "", AT_EMPTY_PATH,
                STATX_TYPE | STATX_INO | STATX_BTIME | STATX_CTIME, &st)
                != 0
        || !S_ISREG(st.stx_mode))
        return Verdict::SetAside;
    // Another file on another device: what is mounted there now may change.
    if (st.stx_ino != note.inode)
        return makedev(st.stx_dev_major, st.stx_dev_minor) == note.device ? Verdict::SetAside
                                                                          : Verdict::Later;
    out.changed = st.stx_ctime;
    if (note.bornSeconds != 0 && (st.stx_mask & STATX_BTIME)
        && (st.stx_btime.tv_sec != note.bornSeconds
            || st.stx_btime.tv_nsec != note.bornNanoseconds))
        return Verdict::SetAside;

    bool isOld = false, isNew = false, sound = false;
    if (holds(out.file.get(), note.oldSize, note.oldHash, isOld) != 0
        || holds(out.file.get(), note.newSize, note.newHash, isNew) != 0)
        return Verdict::Later;
    if (isOld || isNew)
        return Verdict::Whole;
    if (holds(out.lock.get(), note.oldSize, note.oldHash, sound, true) != 0)
        return Verdict::Later;
    return sound ? Verdict::Torn : Verdict::SetAside;
}

// The note a file in the state folder ends with: a regular file of the
// user's, read from its end.
std::optional<SaveNote> readNote(int fd)
{
    struct stat st
    { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return std::nullopt;
    const auto size = std::uint64_t(st.st_size);
    const std::uint64_t at = size > NoteMax ? size - NoteMax : 0;
    std::string tail(std::size_t(size - at), '\0');
    std::size_t done = 0;
    while (done < tail.size()) {
        const ssize_t n = call(Step::ReadCheck, [&] {
            return ::pread(fd, tail.data() + done, tail.size() - done, off_t(at + done));
        });
        if (n <= 0)
            return std::nullopt;
        done += std::size_t(n);
    }
    return SaveNote::parseFile(tail, at);
}

// Reads and checks the note `name`, holding its lock, and what it names.
Examined examine(int state, const std::string &name)
{
    Examined out;
    out.lock = UniqueFd(::openat(state, name.c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!out.lock.valid())
        return out;
    if (::flock(out.lock.get(), LOCK_EX | LOCK_NB) != 0) {
        out.verdict = Verdict::Busy;
        return out;
    }
    // A note written anew while this one was being locked is another file.
    struct stat locked
    {
    }, named {};
    if (::fstat(out.lock.get(), &locked) != 0
        || ::fstatat(state, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0
        || !sameFile(locked, named)) {
        out.verdict = Verdict::Busy;
        return out;
    }
    const std::optional<SaveNote> note = readNote(out.lock.get());
    if (!note)
        return out;
    out.note = *note;
    out.journalPath = statefolder::path() + "/" + name;
    out.folder = UniqueFd(::open(out.note.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!out.folder.valid()) {
        out.verdict = errno == ENOTDIR ? Verdict::SetAside : Verdict::Later;
        return out;
    }
    if (out.note.way == SaveNote::Way::Replace) {
        out.verdict = out.note.temp.empty() || ownTemp(out.folder.get(), out.note)
                ? Verdict::Whole
                : Verdict::SetAside;
        return out;
    }
    out.verdict = examineInPlace(out);
    return out;
}

// Removes what the note lists, then the note: a journal is both at once.
int finish(int state, const std::string &name, const Examined &examined)
{
    const SaveNote &note = examined.note;
    if (!note.temp.empty()) {
        if (call(Step::RemoveKept,
                 [&] { return ::unlinkat(examined.folder.get(), note.temp.c_str(), 0); })
                    != 0
            && errno != ENOENT)
            return -1;
        if (statefolder::syncFolder(examined.folder.get(), Step::SyncKept) != 0)
            return -1;
    }
    if (statefolder::removeFile(state, name) != 0 && errno != ENOENT)
        return -1;
    return 0;
}

std::string setAside(int state, const std::string &name)
{
    const std::string aside = name + std::string(SetAsideSuffix);
    if (::renameat(state, name.c_str(), state, aside.c_str()) != 0)
        return {};
    return aside;
}

CutOff cutOffOf(const std::string &name, const Examined &examined)
{
    return {name, examined.note.folder + "/" + examined.note.name, examined.journalPath,
            examined.changed.tv_sec, examined.changed.tv_nsec};
}

// The note of `cutOff`, still torn, or thrown why not; false where the file
// has become whole since and what the note listed is gone.
bool stillTorn(int state, const CutOff &cutOff, Examined &examined)
{
    if (!isNoteName(cutOff.note))
        throwErrno(EINVAL);
    examined = examine(state, cutOff.note);
    switch (examined.verdict) {
    case Verdict::Torn: {
        const CutOff now = cutOffOf(cutOff.note, examined);
        if (now.file != cutOff.file || now.changedSeconds != cutOff.changedSeconds
            || now.changedNanoseconds != cutOff.changedNanoseconds)
            throwErrno(ESTALE);
        return true;
    }
    case Verdict::Whole:
        if (finish(state, cutOff.note, examined) != 0)
            throwErrno(errno);
        return false;
    case Verdict::Busy:
        throwErrno(EBUSY);
    case Verdict::Later:
        throwErrno(EAGAIN);
    case Verdict::SetAside:
        break;
    }
    throwErrno(ESTALE);
}

UniqueFd openState()
{
    UniqueFd state = statefolder::open();
    if (!state.valid())
        throwErrno(errno);
    return state;
}

} // namespace

Found recover()
{
    Found found;
    const UniqueFd state = statefolder::open();
    if (!state.valid())
        return found;
    statefolder::removeAbandoned(state.get());
    std::vector<std::string> names;
    if (DIR *dir = ::fdopendir(::openat(state.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))) {
        while (const dirent *entry = ::readdir(dir)) {
            if (isNoteName(entry->d_name))
                names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        const Examined examined = examine(state.get(), name);
        switch (examined.verdict) {
        case Verdict::Whole:
            finish(state.get(), name, examined);
            break;
        case Verdict::Torn:
            found.torn.push_back(cutOffOf(name, examined));
            break;
        case Verdict::SetAside:
            if (const std::string aside = setAside(state.get(), name); !aside.empty()) {
                found.setAside.push_back(aside);
                if (examined.note.place == SaveNote::Place::Journal)
                    found.setAsideKept.push_back(statefolder::path() + "/" + aside);
            }
            break;
        case Verdict::Later:
        case Verdict::Busy:
            break;
        }
    }
    return found;
}

void restore(const CutOff &cutOff)
{
    const UniqueFd state = openState();
    Examined examined;
    if (!stillTorn(state.get(), cutOff, examined))
        return;
    const SaveNote &note = examined.note;
    const UniqueFd file(::openat(examined.folder.get(), note.name.c_str(),
                                 O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened
    {
    }, checked {};
    if (!file.valid())
        throwErrno(errno);
    if (::fstat(file.get(), &opened) != 0 || ::fstat(examined.file.get(), &checked) != 0)
        throwErrno(errno);
    if (!sameFile(opened, checked))
        throwErrno(ESTALE);
    // Written over in place, so that the file's other names see the old
    // bytes too; the journal stays until they are on the disk.
    if (copyRange(examined.lock.get(), file.get(), 0, off_t(note.oldSize), Step::Restore) != 0
        || call(Step::Restore, [&] { return ::ftruncate(file.get(), off_t(note.oldSize)); }) != 0
        || call(Step::Restore, [&] { return ::fsync(file.get()); }) != 0)
        throwErrno(errno);
    bool back = false;
    if (holds(examined.file.get(), note.oldSize, note.oldHash, back) != 0)
        throwErrno(errno);
    if (!back)
        throwErrno(EIO);
    if (finish(state.get(), cutOff.note, examined) != 0)
        throwErrno(errno);
}

void keep(const CutOff &cutOff)
{
    const UniqueFd state = openState();
    Examined examined;
    if (stillTorn(state.get(), cutOff, examined) && finish(state.get(), cutOff.note, examined) != 0)
        throwErrno(errno);
}

} // namespace saverecovery
