// SPDX-License-Identifier: MIT
#include "FileReading.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace fileio {

// Reads a file, waiting on a FIFO, a terminal or a device that has nothing to
// give for at most StallTimeout. A FIFO that nobody writes yet gets that long
// for a writer to come, and reads as empty if none does.
class Reading::Source : public ByteSource
{
public:
    Source(int fd, bool fifo) : m_fd(fd), m_awaitWriter(fifo) { }

    std::size_t read(char *buffer, std::size_t size) override
    {
        for (;;) {
            const ssize_t n = call(Step::Read, [&] { return ::read(m_fd, buffer, size); });
            if (n == 0 && std::exchange(m_awaitWriter, false)) {
                waitReady(m_fd, POLLIN);
                continue;
            }
            m_awaitWriter = false;
            if (n >= 0) {
                addBytes(std::size_t(n));
                return std::size_t(n);
            }
            if (errno == EAGAIN && waitReady(m_fd, POLLIN) == 0)
                continue;
            throwErrno(errno);
        }
    }

private:
    int m_fd;
    bool m_awaitWriter;
};

std::optional<Identity> identityOf(const std::string &path)
{
    struct stat st
    { };
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return Identity {st.st_dev, st.st_ino};
}

namespace {

// Opens a file to read and tells what it is; a directory fails with EISDIR.
// Not blocking in open(): the reads wait a bounded time on whatever gives
// nothing, and a file under a lease is tried again while its holder lets go.
UniqueFd openToRead(const std::string &path, struct stat &st)
{
    UniqueFd fd;
    const auto deadline = std::chrono::steady_clock::now() + LeaseWait;
    for (;;) {
        fd = UniqueFd(call(Step::Open, [&] {
            return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        }));
        if (fd.valid() || errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline
            || !pause(WaitSlice))
            break;
    }
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0)
        throwErrno(errno);
    if (S_ISDIR(st.st_mode))
        throwErrno(EISDIR);
    return fd;
}

} // namespace

Bytes readBytes(const std::string &path, std::size_t maxBytes)
{
    struct stat st
    { };
    const UniqueFd fd = openToRead(path, st);
    Bytes file;
    if (!S_ISREG(st.st_mode)) {
        file.regular = false;
        return file;
    }
    // One byte past the most wanted tells whether there was more.
    file.bytes.resize(maxBytes + 1);
    std::size_t done = 0;
    while (done < file.bytes.size()) {
        const ssize_t n = call(Step::Read, [&] {
            return ::read(fd.get(), file.bytes.data() + done, file.bytes.size() - done);
        });
        if (n < 0)
            throwErrno(errno);
        if (n == 0)
            break;
        addBytes(std::size_t(n));
        done += std::size_t(n);
    }
    file.whole = done <= maxBytes;
    file.bytes.resize(std::min(done, maxBytes));
    return file;
}

Reading::Reading(const std::string &path)
{
    struct stat st
    { };
    m_fd = openToRead(path, st);
    m_identity = {st.st_dev, st.st_ino};
    if (S_ISREG(st.st_mode))
        m_size = std::uint64_t(st.st_size);
    m_source = std::make_unique<Source>(m_fd.get(), S_ISFIFO(st.st_mode));
    m_reader = std::make_unique<LineReader>(*m_source);
}

Reading::~Reading() = default;

LineReader::Result Reading::readLine(std::string &line, std::size_t maxBytes)
{
    return m_reader->readLine(line, maxBytes);
}

Reading::Lines Reading::readLines(std::size_t maxBytes, std::size_t room)
{
    Lines read;
    std::string line;
    std::size_t units = 0;
    try {
        while (units <= room) {
            const LineReader::Result result = m_reader->readLine(line, maxBytes);
            if (result == LineReader::Result::End) {
                read.ended = true;
                break;
            }
            if (result == LineReader::Result::TooLong) {
                read.tooLong = true;
                break;
            }
            units += line.size() / 4 + 1;
            read.lines.push_back(std::move(line));
        }
    } catch (const std::system_error &e) {
        read.errnum = e.code().value();
    }
    return read;
}

} // namespace fileio
