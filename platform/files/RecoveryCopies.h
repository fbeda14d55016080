// SPDX-License-Identifier: MIT
#pragma once

#include "FileIo.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Copies of the unsaved document in the state folder, so that text typed is
// not lost to a crash, a kill, a power cut or the window's close: written
// while the text differs from what was opened or saved, removed once it is
// saved, offered at the next start by a Penlark that finds them left.
//
// Each copy is one file, "recovery-XXXXXXXX": a header of text lines (when it
// was written, its characters, the file the document came from in
// hexadecimal, the body's length and XXH64, the writer's session), an empty
// line, then the body: the document's GBK bytes as Save writes them, every
// line followed by CR LF, invalid GBK bytes from an Open included. A copy is
// written whole or not at all.
//
// A keeper (one per window) holds one lock, on its session file
// "session-XXXXXXXX", for as long as it lives (the kernel lets it go when
// the program ends, however it ends); its copies name that session, so that
// no other Penlark offers them meanwhile, however many it keeps. A left copy is
// locked itself only while it is offered or its restored text has no copy of
// its own yet, so that no two Penlarks offer it at once.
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

struct Left;

// One thing the keeper is asked to do.
struct Order
{
    enum Kind { Write, Remove, Keep, Discard } kind;
    std::shared_ptr<const Snapshot> snapshot; // a write's text
    std::shared_ptr<const Left> left;         // a discard's copy
};

// The copies of this Penlark's documents.
class Keeper
{
public:
    // Carries the orders out in order, each whatever became of the one
    // before: 0 for each done, or the errno it failed with (a discard that
    // fails is left for the next start, and counts as done).
    std::vector<int> carryOut(const std::vector<Order> &orders);
    // Writes the current document's copy, in place of the one before.
    // Throws std::system_error.
    void write(const Snapshot &snapshot);
    // Removes the current document's copy: the text was saved.
    void remove();
    // The current document left the editing area unsaved (New): its copy
    // stays for the next start (this Penlark's session keeps it from other
    // Penlarks until then), and the next write begins a copy of its own.
    void keepAndBegin();
    // Whether the current document has a copy.
    bool written() const;

private:
    // The session's name, its file made and locked at the first write.
    const std::string &session(int folder);

    mutable std::mutex m_mutex;
    std::string m_name; // the current copy's name, or empty
    fileio::UniqueFd m_session;
    std::string m_sessionName;
};

// A copy that a Penlark no longer running left.
struct Left
{
    std::string name; // in the state folder
    std::int64_t written = 0;
    std::uint64_t characters = 0;
    std::string source;
    std::string session; // its writer's, or empty
    std::size_t length = 0;
    std::uint64_t hash = 0;
    // Read by take(), once the copy is offered.
    std::string body;     // whole lines of GBK bytes, each with its CR LF
    bool damaged = false; // read only as far as it was whole
    // Held while the copy is offered, and while its restored text has no
    // copy of its own, so that no other Penlark offers it too.
    std::shared_ptr<fileio::UniqueFd> lock;
};

struct Found
{
    std::vector<Left> copies; // newest first, their headers only
    // Files that looked like copies but could not be read as one, under the
    // names they were set aside with.
    std::vector<std::string> setAside;
    std::string folder; // the state folder's path
};

// The copies left, their headers only, none held open: a copy that another
// Penlark offers or whose writer still runs is not among them. None when
// there is no state folder. Throws nothing.
Found findLeft();
// Locks a left copy and reads its text, to offer it; none where it is no
// longer there to offer (gone, another Penlark offers it now). Throws nothing.
std::optional<Left> take(Left copy);
// Removes a taken copy once the user chose (discarded, or restored and the
// text saved or copied anew), if its name still leads to the file taken.
// Throws std::system_error.
void discard(const Left &copy);

// The body's lines, GBK bytes each, as the document held them.
std::vector<std::string> lines(const std::string &body);

// Whether copies are written and offered at all: PENLARK_NO_RECOVERY set to
// anything but empty or "0" turns them off. Copies left stay where they are.
bool enabled();

} // namespace recoverycopies
