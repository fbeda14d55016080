// SPDX-License-Identifier: MIT
#include "SaveNote.h"

#include "FileIo.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <vector>

namespace {

// Turns a SaveNote into text and back, and computes the hash that guards the note and identifies
// file contents. text() writes one keyed line per group of values, then a hash of those lines;
// parse() checks that hash first and then expects the same keys in the same order, so the two must
// change together. parseFile() finds where the note begins behind a journal's old bytes and hands
// the rest to parse(). ContentHash takes its bytes through add() and gives the result through
// value().
constexpr std::string_view Header = "penlark save journal 1\n";
constexpr std::string_view TempPrefix = ".penlark-save-";
constexpr std::string_view CopyInfix = ".penlark-old-";
// The longest name most file systems take.
constexpr std::size_t NameMax = 255;

// to_chars writes no leading zeros, so they are put in front: 0x1f becomes fourteen zeros and
// "1f". Sixteen digits hold any 64-bit value, so the conversion cannot run out of room.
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
    // System calls take names as C strings, so a NUL would cut one short and make it another name.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
            && name.find('\0') == std::string_view::npos;
}

// Empty parts are kept: a doubled space gives one part more, which parse() refuses by its word
// count. Even empty text gives one part, so front() on the result is valid. The parts point into
// `text`, which must outlive them.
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

namespace {

// Notes on the disk hold hashes made with these constants, so changing one would make notes
// written earlier fail their check.
constexpr std::uint64_t Prime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t Prime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t Prime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t Prime4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t Prime5 = 0x27D4EB2F165667C5ULL;

// Copied with memcpy because `p` may be unaligned, and read as little-endian everywhere, so that
// the hash is the same on every machine.
std::uint64_t read64(const unsigned char *p)
{
    std::uint64_t value = 0;
    std::memcpy(&value, p, 8);
    if constexpr (std::endian::native == std::endian::big)
        value = __builtin_bswap64(value);
    return value;
}

std::uint32_t read32(const unsigned char *p)
{
    std::uint32_t value = 0;
    std::memcpy(&value, p, 4);
    if constexpr (std::endian::native == std::endian::big)
        value = __builtin_bswap32(value);
    return value;
}

// The hashing relies on unsigned arithmetic wrapping modulo 2^64.
std::uint64_t round(std::uint64_t lane, std::uint64_t input)
{
    return std::rotl(lane + input * Prime2, 31) * Prime1;
}

std::uint64_t merge(std::uint64_t hash, std::uint64_t lane)
{
    return (hash ^ round(0, lane)) * Prime1 + Prime4;
}

} // namespace

ContentHash::ContentHash() : m_lanes {Prime1 + Prime2, Prime2, 0, 0 - Prime1} { }

void ContentHash::stripe(const unsigned char *bytes)
{
    for (int i = 0; i < 4; ++i)
        m_lanes[i] = round(m_lanes[i], read64(bytes + 8 * i));
}

// Stripes of 32 bytes are counted from the start of the content, not of each part, so the cuts
// between parts do not change the hash. After 20 bytes, a part of 50 gives 12 to fill the pending
// stripe, 32 go straight through, and 6 wait.
void ContentHash::add(std::string_view bytes)
{
    auto p = reinterpret_cast<const unsigned char *>(bytes.data());
    std::size_t size = bytes.size();
    m_length += size;
    if (m_pendingSize > 0) {
        const std::size_t take = std::min(size, sizeof m_pending - m_pendingSize);
        std::memcpy(m_pending + m_pendingSize, p, take);
        m_pendingSize += take;
        p += take;
        size -= take;
        // The part is used up and the stripe still short; going on would set m_pendingSize to 0
        // and lose what was gathered.
        if (m_pendingSize < sizeof m_pending)
            return;
        stripe(m_pending);
        m_pendingSize = 0;
    }
    for (; size >= 32; p += 32, size -= 32)
        stripe(p);
    std::memcpy(m_pending, p, size);
    m_pendingSize = size;
}

// Works on copies of the state, so more bytes may be added afterwards.
std::uint64_t ContentHash::value() const
{
    std::uint64_t hash;
    if (m_length >= 32) {
        hash = std::rotl(m_lanes[0], 1) + std::rotl(m_lanes[1], 7) + std::rotl(m_lanes[2], 12)
                + std::rotl(m_lanes[3], 18);
        for (const std::uint64_t lane : m_lanes)
            hash = merge(hash, lane);
    } else {
        // No stripe has run yet, so this lane still holds its starting value, the seed 0.
        hash = m_lanes[2] + Prime5;
    }
    hash += m_length;
    const unsigned char *p = m_pending;
    std::size_t size = m_pendingSize;
    // Up to 31 bytes are left: 15 are taken as one eight, one four and three single bytes.
    for (; size >= 8; p += 8, size -= 8)
        hash = std::rotl(hash ^ round(0, read64(p)), 27) * Prime1 + Prime4;
    if (size >= 4) {
        hash = std::rotl(hash ^ (std::uint64_t(read32(p)) * Prime1), 23) * Prime2 + Prime3;
        p += 4;
        size -= 4;
    }
    for (; size > 0; ++p, --size)
        hash = std::rotl(hash ^ (*p * Prime5), 11) * Prime1;
    hash ^= hash >> 33;
    hash *= Prime2;
    hash ^= hash >> 29;
    hash *= Prime3;
    hash ^= hash >> 32;
    return hash;
}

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
    // The "- 0" keeps two words on the line when there is no temporary name, and "-" is no
    // hexadecimal digit, so it cannot be taken for a name.
    out += "\ntemp "
            + (temp.empty() ? std::string("- 0") : fileio::hex(temp) + ' ' + std::to_string(made));
    out += "\nowner " + std::to_string(owner);
    out += "\nold-bytes ";
    out += place == Place::Journal ? "journal" : "none";
    out += '\n';
    // The hash is taken before `out` grows, so it covers everything up to and including the
    // newline before "check".
    out += "check " + hash16(hashOf(out)) + '\n';
    return out;
}

std::optional<SaveNote> SaveNote::parse(std::string_view text)
{
    if (!text.starts_with(Header) || !text.ends_with('\n'))
        return std::nullopt;
    const std::size_t checkAt = text.rfind("check ");
    // A check line right after the header is refused too; otherwise the length of the lines
    // between, worked out below, would wrap below zero.
    if (checkAt == std::string_view::npos || checkAt <= Header.size() || text[checkAt - 1] != '\n')
        return std::nullopt;
    std::uint64_t check = 0;
    // The 7 is the six characters of "check " and the closing newline.
    if (!fileio::number(text.substr(checkAt + 6, text.size() - checkAt - 7), check, 16)
        || check != hashOf(text.substr(0, checkAt)))
        return std::nullopt;

    const std::vector<std::string_view> lines =
            split(text.substr(Header.size(), checkAt - Header.size() - 1), '\n');
    const char *keys[] = {"way", "folder", "name", "file",  "born",
                          "old", "new",    "temp", "owner", "old-bytes"};
    // The number of words after each key. Once every line has matched its count, the fixed indexes
    // into `fields` below are in range.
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
        // Recovery deletes the file of this name, so only a name of the save's own pattern is
        // accepted.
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

// The last header counts, since the old bytes may contain one themselves.
std::optional<SaveNote> SaveNote::parseFile(std::string_view tail, std::uint64_t tailAt)
{
    // The note is the last thing in the file; the old bytes, if any, end
    // where it begins.
    const std::size_t at = tail.rfind(Header);
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::optional<SaveNote> note = parse(tail.substr(at));
    // tailAt + at is where the note begins in the whole file: 0 for a replacing save, oldSize for
    // a journal. With 100000 old bytes and a note of 500, a tail of 65536 bytes starts at 34964
    // and has the header at 65036, which adds up to 100000.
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
    // Counted in bytes, not characters: a target of up to 234 keeps its name in front, as 234 + 13
    // + 8 is 255.
    if (target.size() + CopyInfix.size() + 8 <= NameMax)
        return fileio::randomName(target + std::string(CopyInfix));
    return fileio::randomName(std::string(CopyInfix));
}
