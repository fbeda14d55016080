// SPDX-License-Identifier: MIT
#pragma once

#include "FileIo.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Copies of the unsaved document in the state folder, so that text typed is
// not lost to a crash, a kill, a power cut or the window's close: written
// while the text differs from what was opened or saved, removed once it is
// saved, offered at the next start by a Penlark that finds them left.
//
// Each copy is one file, "recovery-XXXXXXXX": a header of text lines (when it
// was written, its characters, the file the document came from in
// hexadecimal, the body's length and XXH64), an empty line, then the body:
// the document's GBK bytes as Save writes them, every line followed by CR
// LF, invalid GBK bytes from an Open included. A copy is written whole or
// not at all, and locked (flock) by the Penlark that wrote it for as long
// as it runs: the kernel lets the lock go when it ends, however it ends.
//
// No Qt: these run as work::Call.
namespace recoverycopies {

// The document when the copy was taken.
struct Snapshot
{
    std::u16string text;      // the editing area's text, lines split by '\n'
    std::string source;       // the file's name (its bytes) it came from, or empty
    std::int64_t written = 0; // seconds since the epoch
};

// The copies of this Penlark's documents.
class Keeper
{
public:
    // Writes the current document's copy, in place of the one before.
    // Throws std::system_error.
    void write(const Snapshot &snapshot);
    // Removes the current document's copy: the text was saved.
    void remove();
    // The current document left the editing area unsaved (New): its copy
    // stays, locked until this Penlark ends, and the next write begins a
    // copy of its own.
    void keepAndBegin();
    // Whether the current document has a copy.
    bool written() const;

private:
    mutable std::mutex m_mutex;
    std::string m_name;      // the current copy's name, or empty
    fileio::UniqueFd m_lock; // the current copy, locked
    std::vector<fileio::UniqueFd> m_kept;
};

// A copy that a Penlark no longer running left.
struct Left
{
    std::string name; // in the state folder
    std::int64_t written = 0;
    std::uint64_t characters = 0;
    std::string source;
    std::string body;     // whole lines of GBK bytes, each with its CR LF
    bool damaged = false; // read only as far as it was whole
    // Held while the copy is offered, so that no other Penlark offers it too.
    std::shared_ptr<fileio::UniqueFd> lock;
};

struct Found
{
    std::vector<Left> copies; // newest first
    // Files that looked like copies but could not be read as one, under the
    // names they were set aside with.
    std::vector<std::string> setAside;
    std::string folder; // the state folder's path
};

// The copies left, each locked now by the caller; none when copies are off
// or there is no state folder. Throws nothing.
Found findLeft();
// Removes a left copy once the user chose (discarded, or restored and the
// text saved or copied anew). Throws std::system_error.
void discard(const Left &copy);

// The body's lines, GBK bytes each, as the document held them.
std::vector<std::string> lines(const std::string &body);

// Whether copies are written at all: PENLARK_NO_RECOVERY turns them off.
bool enabled();

} // namespace recoverycopies
