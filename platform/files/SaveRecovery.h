// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the next start does with the notes that saves cut off at any instant
// left in the state folder (FileSaver). A note is followed only as far as
// it describes what a save makes: a sound note of this user's, naming a
// temporary name or a copy of the save's own pattern in the file's folder
// or the state folder, and a file that is still the one saved (its inode
// and birth time). Anything else sets the note aside, touching nothing.
// A note another running Penlark holds (a save in progress) is left be, and
// so is one whose file is missing from a folder that is there, or is another
// file on another device: a drive or a share not mounted yet may bring it back.
namespace saverecovery {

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

} // namespace saverecovery
