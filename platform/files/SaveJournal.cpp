// SPDX-License-Identifier: MIT
#include "SaveJournal.h"

#include "ContentHash.h"
#include "FileIo.h"
#include "StateFolder.h"

#include <algorithm>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view Header = "penlark save journal 1\n";
constexpr std::string_view TempPrefix = ".penlark-save-";
constexpr std::string_view CopyInfix = ".penlark-old-";
// The longest name most file systems take.
constexpr std::size_t NameMax = 255;

std::string hash16(std::uint64_t value)
{
    char buffer[17];
    const auto [end, error] = std::to_chars(buffer, buffer + 16, value, 16);
    return std::string(16 - std::size_t(end - buffer), '0') + std::string(buffer, end);
}

std::uint64_t hashOf(std::string_view bytes)
{
    ContentHash hash;
    hash.add(bytes);
    return hash.value();
}

// A name in a folder: no path, not the folder itself or its parent.
bool plainName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
            && name.find('\0') == std::string_view::npos;
}

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

} // namespace

std::string SaveNote::text() const
{
    std::string out(Header);
    out += "way ";
    out += way == Way::Replace ? "replace" : "in-place";
    out += "\nfolder " + fileio::hex(folder);
    out += "\nname " + fileio::hex(name);
    out += "\nfile " + std::to_string(device) + ' ' + std::to_string(inode);
    out += "\nborn " + std::to_string(bornSeconds) + ' ' + std::to_string(bornNanoseconds);
    out += "\nold " + std::to_string(oldSize) + ' ' + hash16(oldHash);
    out += "\nnew " + std::to_string(newSize) + ' ' + hash16(newHash);
    out += "\ntemp "
            + (temp.empty() ? std::string("- 0") : fileio::hex(temp) + ' ' + std::to_string(made));
    out += "\nowner " + std::to_string(owner);
    out += "\nold-bytes ";
    out += place == Place::Journal ? "journal" : "none";
    out += '\n';
    out += "check " + hash16(hashOf(out)) + '\n';
    return out;
}

std::optional<SaveNote> SaveNote::parse(std::string_view text)
{
    if (!text.starts_with(Header) || !text.ends_with('\n'))
        return std::nullopt;
    const std::size_t checkAt = text.rfind("check ");
    if (checkAt == std::string_view::npos || checkAt <= Header.size() || text[checkAt - 1] != '\n')
        return std::nullopt;
    std::uint64_t check = 0;
    if (!fileio::number(text.substr(checkAt + 6, text.size() - checkAt - 7), check, 16)
        || check != hashOf(text.substr(0, checkAt)))
        return std::nullopt;

    const std::vector<std::string_view> lines =
            split(text.substr(Header.size(), checkAt - Header.size() - 1), '\n');
    const char *keys[] = {"way", "folder", "name", "file",  "born",
                          "old", "new",    "temp", "owner", "old-bytes"};
    const std::size_t words[] = {1, 1, 1, 2, 2, 2, 2, 2, 1, 1};
    if (lines.size() != std::size(keys))
        return std::nullopt;
    std::vector<std::vector<std::string_view>> fields;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::vector<std::string_view> line = split(lines[i], ' ');
        if (line.front() != keys[i] || line.size() != words[i] + 1)
            return std::nullopt;
        line.erase(line.begin());
        fields.push_back(std::move(line));
    }

    SaveNote note;
    if (fields[0][0] == "replace")
        note.way = Way::Replace;
    else if (fields[0][0] == "in-place")
        note.way = Way::InPlace;
    else
        return std::nullopt;
    const auto folder = fileio::unhex(fields[1][0]);
    const auto name = fileio::unhex(fields[2][0]);
    if (!folder || !name || !folder->starts_with('/') || folder->find('\0') != std::string::npos
        || !plainName(*name))
        return std::nullopt;
    note.folder = *folder;
    note.name = *name;
    if (!fileio::number(fields[3][0], note.device) || !fileio::number(fields[3][1], note.inode)
        || !fileio::number(fields[4][0], note.bornSeconds)
        || !fileio::number(fields[4][1], note.bornNanoseconds)
        || !fileio::number(fields[5][0], note.oldSize)
        || !fileio::number(fields[5][1], note.oldHash, 16)
        || !fileio::number(fields[6][0], note.newSize)
        || !fileio::number(fields[6][1], note.newHash, 16)
        || !fileio::number(fields[7][1], note.made) || !fileio::number(fields[8][0], note.owner))
        return std::nullopt;
    if (fields[7][0] != "-") {
        const auto temp = fileio::unhex(fields[7][0]);
        if (!temp || !isTempName(*temp))
            return std::nullopt;
        note.temp = *temp;
    }
    if (fields[9][0] == "journal")
        note.place = Place::Journal;
    else if (fields[9][0] != "none")
        return std::nullopt;
    // A replacing save keeps no old bytes; one in place makes no new file.
    if ((note.way == Way::Replace && note.place != Place::None)
        || (note.way == Way::InPlace && (note.place != Place::Journal || !note.temp.empty())))
        return std::nullopt;
    return note;
}

std::optional<SaveNote> SaveNote::parseFile(std::string_view tail, std::uint64_t tailAt)
{
    // The note is the last thing in the file; the old bytes, if any, end
    // where it begins.
    const std::size_t at = tail.rfind(Header);
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::optional<SaveNote> note = parse(tail.substr(at));
    if (!note || note->place != Place::Journal ? tailAt + at != 0 : note->oldSize != tailAt + at)
        return std::nullopt;
    return note;
}

std::string newNoteName()
{
    return fileio::randomName(std::string(NotePrefix));
}

bool isNoteName(std::string_view name)
{
    return fileio::isRandomName(name, NotePrefix);
}

std::string newTempName()
{
    return fileio::randomName(std::string(TempPrefix));
}

bool isTempName(std::string_view name)
{
    return fileio::isRandomName(name, TempPrefix);
}

std::string newCopyName(const std::string &target)
{
    if (target.size() + CopyInfix.size() + 8 <= NameMax)
        return fileio::randomName(target + std::string(CopyInfix));
    return fileio::randomName(std::string(CopyInfix));
}

namespace savejournal {

namespace {

constexpr int TempTries = 100;

// The calling thread's work is not cancelled while it lives: what it does
// is cleaning up after the save.
class Uncancelled
{
public:
    Uncancelled() : m_watch(fileio::currentWatch()) { fileio::setWatch(nullptr); }
    ~Uncancelled() { fileio::setWatch(m_watch); }
    Uncancelled(const Uncancelled &) = delete;
    Uncancelled &operator=(const Uncancelled &) = delete;

private:
    fileio::Watch *m_watch;
};

} // namespace

int Writer::pickName()
{
    if (!m_state.valid()) {
        m_state = statefolder::open();
        if (!m_state.valid())
            return -1;
    }
    struct stat st
    { };
    for (int i = 0; m_name.empty() && i < TempTries; ++i) {
        const std::string name = newNoteName();
        if (::fstatat(m_state.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0
            && errno == ENOENT)
            m_name = name;
    }
    if (m_name.empty()) {
        errno = EEXIST;
        return -1;
    }
    return 0;
}

int Writer::writeNote(const SaveNote &note)
{
    if (pickName() != 0)
        return -1;
    fileio::UniqueFd lock = statefolder::writeFile(m_state.get(), m_name, note.text(), false);
    if (!lock.valid())
        return -1; // an earlier version, if any, is still removed with the note
    m_lock = std::move(lock);
    m_written = true;
    return 0;
}

int Writer::writeJournal(const SaveNote &note, int from)
{
    using namespace fileio;
    if (pickName() != 0)
        return -1;
    UniqueFd file;
    std::string temp;
    for (int i = 0; !file.valid() && i < TempTries; ++i) {
        temp = randomName(".tmp-");
        file = UniqueFd(call(Step::KeepOld, [&] {
            return ::openat(m_state.get(), temp.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        }));
        if (!file.valid() && errno != EEXIST)
            return -1;
        // Locked, as the state folder's own temporary files are, so that
        // another start does not take it for abandoned.
        struct stat st
        {
        }, named {};
        if (file.valid()
            && (::flock(file.get(), LOCK_EX) != 0 || ::fstat(file.get(), &st) != 0
                || ::fstatat(m_state.get(), temp.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0
                || st.st_dev != named.st_dev || st.st_ino != named.st_ino))
            file.close();
    }
    if (!file.valid())
        return -1;
    auto fail = [&](const std::string &made) {
        const int errnum = errno;
        const Uncancelled uncancelled;
        ::unlinkat(m_state.get(), made.c_str(), 0);
        errno = errnum;
        return -1;
    };
    const off_t oldSize = off_t(note.oldSize);
    struct stat st
    { };
    // A file shorter or longer than the note says changed since it was hashed.
    if (copyRange(from, file.get(), 0, oldSize, Step::KeepOld) != 0 || ::fstat(file.get(), &st) != 0
        || (st.st_size != oldSize && (errno = ESTALE, true))
        || writeAll(file.get(), note.text(), oldSize, Step::WriteState) != 0
        || call(Step::SyncState, [&] { return ::fsync(file.get()); }) != 0
        || call(Step::NameState, [&] {
               return ::renameat(m_state.get(), temp.c_str(), m_state.get(), m_name.c_str());
           }) != 0)
        return fail(temp);
    if (statefolder::syncFolder(m_state.get(), Step::SyncState) != 0)
        return fail(m_name);
    m_lock = std::move(file);
    m_written = true;
    return 0;
}

void Writer::remove()
{
    if (!m_written)
        return;
    const Uncancelled uncancelled;
    statefolder::removeFile(m_state.get(), m_name);
    m_written = false;
    m_lock.close();
}

void Writer::keep()
{
    m_written = false;
    m_lock.close();
}

std::string Writer::path() const
{
    return statefolder::path() + "/" + m_name;
}

} // namespace savejournal

using namespace fileio;

namespace savejournal {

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

using statefolder::sameFile;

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
    // Taken as every reader of the state folder takes its files: a note
    // written anew while this one was being locked is another file, which
    // its writer holds.
    out.lock = statefolder::lockNamed(state, name, LOCK_EX | LOCK_NB);
    if (!out.lock.valid()) {
        if (errno == EWOULDBLOCK || errno == ESTALE)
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

} // namespace savejournal
