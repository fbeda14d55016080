// SPDX-License-Identifier: MIT
#include "FileIo.h"

#include <algorithm>
#include <poll.h>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fileio {

// Carries out file work so that any step can fail, be cancelled or be interrupted and still end in
// one way: a failure result with errno set. writeAll() and copyRange() make their system calls
// through call(), which first asks injected() whether the step may run. waitReady() and pause()
// wait in short slices, so that a cancellation is noticed soon. Since the reason travels in errno,
// a caller must read it before making another call that could change it.
void setFault(Fault fault)
{
    // An empty Fault has to be passed on as empty: wrapped in the lambda below it would look set,
    // and throw std::bad_function_call at the first step.
    if (!fault) {
        work::setStepFaultForTests({});
        return;
    }
    work::setStepFaultForTests(
            [fault = std::move(fault)](int step) { return fault(static_cast<Step>(step)); });
}

bool injected(Step step)
{
    // Cancellation comes before a test's fault. Restore skips only the first, so a test can still
    // make it fail.
    if (step != Step::Restore && cancelled())
        return true;
    const int errnum = work::stepFaultForTests(static_cast<int>(step));
    if (errnum == 0)
        return false;
    errno = errnum;
    return true;
}

bool folderOfExists(const std::string &path)
{
    // "a.txt" gives ".", "/a.txt" gives "/", and "/x/a.txt" gives "/x".
    const std::size_t slash = path.rfind('/');
    const std::string folder =
            slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    struct stat st
    { };
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept
{
    // Without this test, moving an object onto itself would close the descriptor it holds.
    if (this != &other) {
        close();
        m_fd = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd()
{
    close();
}

int UniqueFd::close()
{
    if (m_fd < 0)
        return 0;
    // Linux frees the descriptor even when close() fails, so it is never retried.
    return ::close(std::exchange(m_fd, -1));
}

int waitReady(int fd, short events)
{
    pollfd entry {fd, events, 0};
    // One deadline for the whole wait, so neither signals nor empty slices lengthen it.
    const auto deadline = std::chrono::steady_clock::now() + StallTimeout;
    for (;;) {
        if (cancelled())
            return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        // At least 1 ms is left here: the cast above cuts fractions off, so anything less has
        // already timed out.
        const int n = ::poll(&entry, 1, int(std::min(left, WaitSlice).count()));
        // Also true for a hang-up or an error, which poll reports unasked; the caller's next read
        // or write then meets it.
        if (n > 0)
            return 0;
        if (n < 0 && errno != EINTR)
            return -1;
    }
}

bool pause(std::chrono::milliseconds duration)
{
    const auto deadline = std::chrono::steady_clock::now() + duration;
    for (;;) {
        if (cancelled())
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return true;
        std::this_thread::sleep_for(std::min(left, WaitSlice));
    }
}

int writeAll(int fd, std::string_view bytes, off_t offset, Step step)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t size = std::min(WriteChunk, bytes.size() - done);
        const char *data = bytes.data() + done;
        const ssize_t n = call(step, [&] {
            return offset < 0 ? ::write(fd, data, size)
                              : ::pwrite(fd, data, size, offset + off_t(done));
        });
        if (n < 0) {
            // The same chunk is tried again once the descriptor is ready. If the wait fails, errno
            // is the wait's own, such as ETIMEDOUT.
            if (errno == EAGAIN && waitReady(fd, POLLOUT) == 0)
                continue;
            return -1;
        }
        // A short write only moves `done` by what was taken; the next round sends the rest.
        done += std::size_t(n);
        // Copies and restored bytes are left out, so progress counts the new text alone.
        if (step == Step::Write)
            addBytes(std::size_t(n));
    }
    return 0;
}

int copyRange(int from, int to, off_t offset, off_t size, Step step)
{
    off_t in = offset, out = offset;
    const off_t end = offset + size;
    while (in < end) {
        const ssize_t n = call(step, [&] {
            // The call advances `in` and `out` itself, so the loop goes on where it stopped.
            return ::copy_file_range(from, &in, to, &out, std::size_t(end - in), 0);
        });
        if (n > 0)
            continue;
        // The source ended before `end`; this still returns 0, so a short copy is not reported.
        if (n == 0)
            break;
        // These four mean that this pair of files cannot be copied this way; other errors are
        // final. The loop below continues from `in`, keeping what was already copied.
        if (errno != EXDEV && errno != EINVAL && errno != EOPNOTSUPP && errno != ENOSYS)
            return -1;
        std::vector<char> buffer(WriteChunk);
        while (in < end) {
            const ssize_t got = call(step, [&] {
                return ::pread(from, buffer.data(),
                               std::size_t(std::min<off_t>(end - in, off_t(buffer.size()))), in);
            });
            if (got < 0)
                return -1;
            if (got == 0)
                break;
            if (writeAll(to, std::string_view(buffer.data(), std::size_t(got)), in, step) != 0)
                return -1;
            in += got;
        }
        break;
    }
    return 0;
}

bool isRandomName(std::string_view name, std::string_view prefix)
{
    if (!name.starts_with(prefix) || name.size() != prefix.size() + 8)
        return false;
    // Must accept the same alphabet and length that randomName() uses.
    return std::all_of(name.begin() + std::ptrdiff_t(prefix.size()), name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

std::string hex(std::string_view bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // A plain char may be signed: byte 0xE4 would be negative and index outside the table. As
        // unsigned it gives "e4".
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

std::optional<std::string> unhex(std::string_view text)
{
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        // number() must use up both characters, so "4g" and "-1" are refused; upper-case digits
        // pass.
        if (!number(text.substr(i, 2), value, 16))
            return std::nullopt;
        out += char(value);
    }
    return out;
}

std::string randomName(std::string prefix)
{
    // One generator for each thread, as a shared one would need a lock.
    static thread_local std::mt19937 generator(std::random_device {}());
    const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // The size less one leaves out the terminating null. Nothing here checks that the name is
    // free.
    for (int i = 0; i < 8; ++i)
        prefix += digits[generator() % (sizeof digits - 1)];
    return prefix;
}

} // namespace fileio
