// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The note a save in progress leaves in the state folder, so that the next
// start can tell what a save cut off at any instant left behind: the file
// saved, the names made beside it, and what its old and new bytes were. It
// is written as text, every name in hexadecimal (names are bytes, of any
// encoding), and ends with a hash of the rest, so that a damaged note is
// told from a sound one.
struct SaveNote
{
    enum class Way {
        Replace, // a new file under a temporary name, renamed over the old one
        InPlace, // the old file written over, a copy of its old bytes kept first
    };
    enum class Place {
        None,   // no copy
        Beside, // in the file's own folder
        State,  // in the state folder
    };

    Way way = Way::Replace;
    std::string folder; // the absolute path of the file's folder
    std::string name;   // the file's name in it, never a symbolic link
    std::uint64_t inode = 0;
    std::int64_t bornSeconds = 0; // when the file was made; 0 where the system does not say
    std::uint32_t bornNanoseconds = 0;
    std::uint64_t oldSize = 0;
    std::uint64_t oldHash = 0;
    std::uint64_t newSize = 0;
    std::uint64_t newHash = 0;
    std::string temp; // the new file's temporary name in `folder`, or empty
    Place place = Place::None;
    std::string copy; // the copy's name in its place, or empty

    std::string text() const;
    // The note `text` holds, or none where it is damaged, of another
    // version, or names anything that is not what a save makes.
    static std::optional<SaveNote> parse(std::string_view text);
};

// The note's name in the state folder, and whether a name is one.
constexpr std::string_view NotePrefix = "save-";
std::string newNoteName();
bool isNoteName(std::string_view name);

// The names a save makes: the new file's temporary name, and the copy of the
// old bytes, either after the file's own name or, where that would be too
// long for the folder, alone.
std::string newTempName();
bool isTempName(std::string_view name);
std::string newCopyName(const std::string &target);
bool isCopyName(std::string_view name, std::string_view target);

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
