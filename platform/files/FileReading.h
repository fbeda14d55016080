// SPDX-License-Identifier: MIT
#pragma once

#include "FileIo.h"
#include "line_reader.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace fileio {

// Which file a name leads to: its device and inode, the same through every
// name the file has (hard links, symbolic links, other paths to its folder).
struct Identity
{
    dev_t device = 0;
    ino_t inode = 0;

    friend bool operator==(const Identity &, const Identity &) = default;
};

// The file a name leads to through symbolic links; none where no file has
// the name. Runs on a work::Call: stat() of a hung mount blocks.
std::optional<Identity> identityOf(const std::string &path);

// A regular file's bytes as they are now, for reading it again in another
// encoding: at most `maxBytes` of them, `whole` when that was all. A file
// that is not a regular file (a FIFO, a device) cannot be read again the
// same, and is not read (`regular` false). Throws std::system_error.
struct Bytes
{
    std::string bytes;
    bool whole = true;
    bool regular = true;
};
Bytes readBytes(const std::string &path, std::size_t maxBytes);

// A file Open reads, line by line. Its calls block as the file does (a FIFO,
// a lease, a hung mount), so each runs on a work::Call, and a cancel ends
// them with ECANCELED. Failures throw std::system_error with the errno.
class Reading
{
public:
    // Opens the file for reading, waiting a while for a lease's holder to
    // let it go; a directory fails with EISDIR.
    explicit Reading(const std::string &path);
    ~Reading();
    Reading(const Reading &) = delete;
    Reading &operator=(const Reading &) = delete;

    Identity identity() const { return m_identity; }
    // The size of a regular file when it was opened; none for a FIFO or a device.
    std::optional<std::uint64_t> size() const { return m_size; }

    // The next line, as LineReader reads it.
    LineReader::Result readLine(std::string &line, std::size_t maxBytes);

    // Lines read in one go: until the end, a line longer than maxBytes, an
    // error, or until they surely overflow `room` UTF-16 units (a line takes
    // at least a quarter of its bytes and its break), so that a file of any
    // size costs no more memory than the editing area could hold.
    struct Lines
    {
        std::vector<std::string> lines; // those read before the reading stopped
        bool ended = false;             // the file's text ended
        bool tooLong = false;           // the next line is longer than maxBytes
        int errnum = 0;                 // the error that stopped the reading, or 0
    };
    Lines readLines(std::size_t maxBytes, std::size_t room);

private:
    class Source;
    UniqueFd m_fd;
    Identity m_identity;
    std::optional<std::uint64_t> m_size;
    std::unique_ptr<Source> m_source;
    std::unique_ptr<LineReader> m_reader;
};

} // namespace fileio
