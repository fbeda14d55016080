// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// XXH64 (seed 0) of bytes given in any number of parts: fast enough to
// hash a whole file beside its write; the sizes beside it in the note make
// a chance match of different bytes rarer still.
class ContentHash
{
public:
    ContentHash();
    void add(std::string_view bytes);
    std::uint64_t value() const;

private:
    void stripe(const unsigned char *bytes);

    std::uint64_t m_lanes[4];
    std::uint64_t m_length = 0;
    unsigned char m_pending[32];
    std::size_t m_pendingSize = 0;
};
