// SPDX-License-Identifier: MIT
#pragma once

#include <cerrno>
#include <chrono>
#include <functional>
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
};

// Decides, before a step's system call, whether it fails: an errno to fail
// with, or 0 to let the call run.
using Fault = std::function<int(Step)>;
void setFault(Fault fault);

// How long a read or a write waits for a FIFO, a terminal or a device that
// makes no progress before it gives up with ETIMEDOUT, and how long Save
// waits for a reader to open a FIFO before it gives up with ENXIO.
constexpr std::chrono::milliseconds StallTimeout {3000};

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
    }
}

// Writes all of `bytes` at the file's position, or from `offset` on when it
// is not negative, in chunks of WriteChunk, each a `step`. A descriptor
// opened non-blocking is waited on; no progress within StallTimeout fails
// with ETIMEDOUT.
constexpr std::size_t WriteChunk = 64 * 1024;
int writeAll(int fd, std::string_view bytes, off_t offset = -1, Step step = Step::Write);
// Waits until `fd` is ready for `events` (POLLIN, POLLOUT): 0, or -1 with
// ETIMEDOUT after StallTimeout.
int waitReady(int fd, short events);

// A system error as an exception, for code that throws.
[[noreturn]] inline void throwErrno(int errnum)
{
    throw std::system_error(errnum, std::generic_category());
}

} // namespace fileio
