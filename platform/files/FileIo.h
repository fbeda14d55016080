// SPDX-License-Identifier: MIT
#pragma once

#include "Call.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <sys/types.h>

// The system calls that saving a file makes, each behind a named step, so
// that a test can make any one of them fail and show that the failure loses
// nothing.
namespace fileio {

enum class Step {
    Open,          // opening the file the user chose, or its folder
    CreateNew,     // making the new file that is to take the old one's place
    Write,         // one chunk of the new text, into whichever file
    ReadOld,       // reading the old bytes that writing in place will cover
    SyncFile,      // fsync of the file written
    Truncate,      // setting the length of a file written in place
    CopyOwner,     // fchown of the new file to the old one's owner and group
    CopyAttribute, // one extended attribute (an ACL is one) onto the new file
    CopyMode,      // fchmod of the new file to the old one's mode
    LinkNew,       // giving the new file a name in the folder
    CloseNew,      // closing the new file
    Replace,       // the rename that puts the new file in the old one's place
    SyncFolder,    // fsync of the folder after the rename
    Restore,       // putting the old bytes back after a failed write in place
    CopyFlags,     // the old file's inode flags and project onto the new file
    KeepOld,       // making and writing the copy of the old text that writing in place keeps
    Read,          // one read of the file Open reads
    OpenState,     // making or opening the state folder
    WriteState,    // making and writing a file in the state folder
    SyncState,     // fsync of a file in the state folder, or of the folder
    NameState,     // the rename that gives a file in the state folder its name
    RemoveState,   // removing a note of a save from the state folder
    SyncKept,      // fsync of the copy of the old text, or of its folder
    RemoveKept,    // removing the copy of the old text, or a name a cut-off save left
    ReadCheck,     // reading a file to tell its old, new or torn bytes apart
};

// Decides, before a step's system call, whether it fails: an errno to fail
// with, or 0 to let the call run. Kept in the work room's one registry of
// tests' seams, which calls read while a test sets it.
using Fault = std::function<int(Step)>;
void setFault(Fault fault);

// How long a read or a write waits for a FIFO, a terminal or a device that
// makes no progress before it gives up with ETIMEDOUT, and how long Save
// waits for a reader to open a FIFO before it gives up with ENXIO. It counts
// from the last byte: a peer that keeps trickling is waited on for as long
// as it trickles, and the user who has had enough cancels (Watch).
constexpr std::chrono::milliseconds StallTimeout {3000};
// How long opening a file waits for the holder of a lease on it to let it
// go; the system's own lease-break time is 45 s.
constexpr std::chrono::seconds LeaseWait {60};

// File work runs as a work::Call, whose progress is the file layer's watch:
// the bytes read or written so far, and whether the user asked it to stop.
// A cancelled call's next step fails with ECANCELED (putting old bytes back
// excepted), so that the work undoes itself by its usual failure paths; a
// wait checks it every WaitSlice.
using Watch = work::Progress;
constexpr std::chrono::milliseconds WaitSlice {100};
// The watch of the calling thread, or none.
inline void setWatch(Watch *watch)
{
    work::setCurrent(watch);
}
inline Watch *currentWatch()
{
    return work::current();
}
// True, with errno ECANCELED, when the calling thread's work was cancelled.
using work::cancelled;
// Counts `n` bytes done on the calling thread's watch.
using work::addBytes;

// Closes the descriptor it holds when it goes.
class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) { }
    UniqueFd(UniqueFd &&other) noexcept : m_fd(other.release()) { }
    UniqueFd &operator=(UniqueFd &&other) noexcept;
    ~UniqueFd();

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }
    // Closes now and returns close()'s result; 0 when nothing was open.
    int close();

private:
    int m_fd = -1;
};

// The step's fault, if any: sets errno and returns true.
bool injected(Step step);

// Runs one system call of `step`: -1 with errno set where the step's fault
// says so, else the call's own result, retried while a signal interrupts it.
template<class Call> auto call(Step step, Call &&systemCall) -> decltype(systemCall())
{
    if (injected(step))
        return -1;
    for (;;) {
        const auto result = systemCall();
        if (result != -1 || errno != EINTR)
            return result;
        // A cancelled thread is woken by a signal from a call that could
        // block for long (a lease being broken); putting bytes back goes on.
        if (step != Step::Restore && cancelled())
            return -1;
    }
}

// Writes all of `bytes` at the file's position, or from `offset` on when it
// is not negative, in chunks of WriteChunk, each a `step`. A descriptor
// opened non-blocking is waited on; no progress within StallTimeout fails
// with ETIMEDOUT.
constexpr std::size_t WriteChunk = 64 * 1024;
int writeAll(int fd, std::string_view bytes, off_t offset = -1, Step step = Step::Write);
// Copies `size` bytes of `from` at `offset` to `to` at the same offset, by
// the file system's own copy (a reflink where it can) or by reading, each
// call a `step`.
int copyRange(int from, int to, off_t offset, off_t size, Step step);
// `prefix` and eight random letters and digits, for a name that is new.
std::string randomName(std::string prefix);
// Whether `name` is `prefix` and what randomName adds to it.
bool isRandomName(std::string_view name, std::string_view prefix);

// Bytes of any encoding (a file's name) as hexadecimal, for a file of text in
// the state folder, and back; none where `text` is not hexadecimal.
std::string hex(std::string_view bytes);
std::optional<std::string> unhex(std::string_view text);
// A whole number written in `base`, nothing before or after it.
template<class Number> bool number(std::string_view text, Number &value, int base = 10)
{
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}
// Waits until `fd` is ready for `events` (POLLIN, POLLOUT): 0, or -1 with
// ETIMEDOUT after StallTimeout, or with ECANCELED when cancelled.
int waitReady(int fd, short events);
// Sleeps for `duration`, or less when cancelled: false then, with ECANCELED.
bool pause(std::chrono::milliseconds duration);

// A system error met on a path, with what only a file-system call can tell
// of it and its message needs: whether the folder that holds the name
// exists. Made on the call's thread, so that the GUI thread, wording the
// message, touches no disk (filecalls::withFacts).
class PathError : public std::system_error
{
public:
    PathError(int errnum, bool folderExists)
        : std::system_error(errnum, std::generic_category()), m_folderExists(folderExists)
    { }
    bool folderExists() const { return m_folderExists; }

private:
    bool m_folderExists;
};
// Whether the folder that holds `path`'s last name exists, by the path's
// own bytes. A file-system call: for a call's thread.
bool folderOfExists(const std::string &path);

// A system error as an exception, for code that throws.
[[noreturn]] inline void throwErrno(int errnum)
{
    throw std::system_error(errnum, std::generic_category());
}

} // namespace fileio
