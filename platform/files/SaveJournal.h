// SPDX-License-Identifier: MIT
#pragma once

#include "FileIo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The save journal: what a save in progress leaves in the state folder, so
// that a save cut off at any instant (a kill, a crash, a power cut) is never
// given up or forgotten. Not the recovery copies (RecoveryCopies), which
// hold unsaved text.

// The note a save in progress leaves in the state folder, so that the next
// start can tell what a save cut off at any instant left behind: the file
// saved, the name made beside it, and what its old and new bytes were. It
// is written as text, every name in hexadecimal (names are bytes, of any
// encoding), and ends with a hash of the rest, so that a damaged note is
// told from a sound one. A save in place writes its old bytes first and the
// note after them, as one file: the save journal (SaveJournal).
struct SaveNote
{
    enum class Way {
        Replace, // a new file under a temporary name, renamed over the old one
        InPlace, // the old file written over, its old bytes kept first
    };
    enum class Place {
        None,    // no copy
        Journal, // the old bytes, in front of the note in the same file
    };

    Way way = Way::Replace;
    std::string folder;       // the absolute path of the file's folder
    std::string name;         // the file's name in it, never a symbolic link
    std::uint64_t device = 0; // the file's, as the system numbered it then
    std::uint64_t inode = 0;
    std::uint64_t made = 0;       // the inode of the new file under `temp`
    std::uint32_t owner = 0;      // the user who saved
    std::int64_t bornSeconds = 0; // when the file was made; 0 where the system does not say
    std::uint32_t bornNanoseconds = 0;
    std::uint64_t oldSize = 0;
    std::uint64_t oldHash = 0;
    std::uint64_t newSize = 0;
    std::uint64_t newHash = 0;
    std::string temp; // the new file's temporary name in `folder`, or empty
    Place place = Place::None;

    std::string text() const;
    // The note `text` holds, or none where it is damaged, of another
    // version, or names anything that is not what a save makes.
    static std::optional<SaveNote> parse(std::string_view text);
    // The note a file in the state folder ends with, `tail` being its last
    // bytes from `tailAt` on: the whole file for a replacing save, and for
    // one in place what follows the old bytes. None where the file is not
    // that whole.
    static std::optional<SaveNote> parseFile(std::string_view tail, std::uint64_t tailAt);
};

// The note's name in the state folder, and whether a name is one.
constexpr std::string_view NotePrefix = "save-";
std::string newNoteName();
bool isNoteName(std::string_view name);

// The names a save makes: the new file's temporary name, and the copy of the
// old bytes kept beside the file where no note can be written, either after
// the file's own name or, where that would be too long for the folder, alone.
std::string newTempName();
bool isTempName(std::string_view name);
std::string newCopyName(const std::string &target);

namespace savejournal {

// Writes the note of a save in progress into the state folder, locked for
// as long as the save runs, so that another Penlark starting meanwhile
// leaves it be. It goes when its holder does, unless kept for the next start.
class Writer
{
public:
    Writer() = default;
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
    ~Writer() { remove(); }

    // Writes the note of a replacing save, or writes it anew, unsynced: 0,
    // or -1 with errno.
    int writeNote(const SaveNote &note);
    // Writes the journal of a save in place: the first `note.oldSize` bytes
    // of `from`, then the note, under a temporary name; synced, renamed to
    // the note's name, and the state folder synced, so that the name never
    // leads to a journal without its old bytes or its note. 0, or -1 with
    // errno and nothing of it left.
    int writeJournal(const SaveNote &note, int from);
    void remove();
    // Leaves the note for the next start.
    void keep();
    // The journal, open for reading and writing while the note is written.
    int file() const { return m_lock.get(); }
    std::string path() const;

private:
    int pickName();

    fileio::UniqueFd m_state;
    std::string m_name;
    fileio::UniqueFd m_lock;
    bool m_written = false;
};

} // namespace savejournal

// What the next start does with the notes that saves cut off at any instant
// left in the state folder (FileSaver). A note is followed only as far as
// it describes what a save makes: a sound note of this user's, naming a
// temporary name or a copy of the save's own pattern in the file's folder
// or the state folder, and a file that is still the one saved (its inode
// and birth time). Anything else sets the note aside, touching nothing.
// A note another running Penlark holds (a save in progress) is left be, and
// so is one whose file is missing from a folder that is there, or is another
// file on another device: a drive or a share not mounted yet may bring it back.
namespace savejournal {

// A file whose save was cut off part-way through writing in place: neither
// its old bytes nor its new ones, with a copy holding the old bytes exactly.
struct CutOff
{
    std::string note; // the note's name in the state folder
    std::string file; // the file's path
    std::string kept; // the copy's path
    // When the file last changed as recover() found it: restore refuses a
    // file changed since (saved again meanwhile, say).
    std::int64_t changedSeconds = 0;
    std::uint32_t changedNanoseconds = 0;
};

struct Found
{
    std::vector<CutOff> torn;
    // Notes not followed, under the names they were set aside with.
    std::vector<std::string> setAside;
    // The paths of those among them that are journals holding the old bytes
    // of a file written in place, the bytes first, the note after them.
    std::vector<std::string> setAsideKept;
};

// Reads every note: where the file is whole (old or new bytes, or a new
// file renamed into place or not), removes exactly the names the note lists
// and the note, without a word; reports a torn file with its copy; sets a
// damaged or foreign note aside. A note whose folder or file cannot be
// reached now (a drive not mounted) waits for a later start. Nothing when
// there is no state folder.
Found recover();

// Puts the old bytes back into the torn file, in place (its links and
// attributes stay), synced, then removes the copy and the note. Cut off
// itself, it leaves both for the next start. Where the file has become
// whole since, it only removes what the note lists. Throws
// std::system_error: EBUSY where another Penlark holds the note, ESTALE
// where it no longer describes the file or the file changed since
// recover() found it.
void restore(const CutOff &cutOff);

// Keeps the torn file as it is: the copy of its old bytes and the note go.
// Throws as restore does.
void keep(const CutOff &cutOff);

} // namespace savejournal
