// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The program's one file format: lines of GBK bytes.
//
// Reading: a line ends at LF or CR LF, and the break is not part of it; a CR
// not followed by LF is dropped and the line goes on; the last line needs no
// break. 0x1A (Ctrl-Z) marks the end of the text: where a line would begin it
// ends the reading, and inside a line it ends that line's text and the reading
// with it, so nothing after a Ctrl-Z is ever read.
//
// Writing: every line, the last included, is followed by CR LF.

// Where the reader gets its bytes. read() fills at most `size` bytes and
// returns how many it gave, 0 at the end of the file; it reports failures by
// throwing, and the exception passes through the reader unchanged.
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    virtual std::size_t read(char *buffer, std::size_t size) = 0;
};

class LineReader
{
public:
    enum class Result {
        Line,    // `line` holds the next line
        TooLong, // the next line is longer than `maxBytes`; `line` holds what was kept of it
        End      // no more lines
    };

    explicit LineReader(ByteSource &source);

    // Reads the next line into `line`. Never reads more than maxBytes of a
    // line, kept or dropped (a CR), so a file with no line break cannot
    // exhaust memory or time. After TooLong the reader is not to be used again.
    Result readLine(std::string &line, std::size_t maxBytes);

private:
    bool fill();

    ByteSource &m_source;
    std::string m_buffer;
    std::size_t m_pos = 0;
    bool m_eof = false;
    bool m_ended = false;
};

// Appends `line` and its CR LF to `out`.
void appendLineBytes(std::string &out, std::string_view line);
