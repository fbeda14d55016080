// SPDX-License-Identifier: MIT
#include "line_reader.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::size_t kChunkSize = 64 * 1024;
constexpr char kEndOfText = 0x1A;

bool isSpecial(char c)
{
    return c == '\n' || c == '\r' || c == kEndOfText;
}

} // namespace

LineReader::LineReader(ByteSource &source) : m_source(source) { }

bool LineReader::fill()
{
    if (m_eof)
        return false;
    m_pos = 0;
    m_buffer.resize(kChunkSize);
    std::size_t got = 0;
    try {
        got = m_source.read(m_buffer.data(), kChunkSize);
    } catch (...) {
        // Leaves no stale bytes behind for a caller that tries again.
        m_buffer.clear();
        throw;
    }
    m_buffer.resize(std::min(got, kChunkSize));
    if (m_buffer.empty()) {
        m_eof = true;
        return false;
    }
    return true;
}

LineReader::Result LineReader::readLine(std::string &line, std::size_t maxBytes)
{
    line.clear();
    if (m_ended)
        return Result::End;

    // A CR is always dropped: before a LF the LF ends the line, elsewhere the
    // line goes on. It still begins a line, so a CR after the last line break
    // makes one more, empty, line. A dropped CR counts against maxBytes as a
    // kept byte does, so an endless run of them ends as a long line does; a
    // CR is counted once the next byte shows it is not part of a CR LF.
    bool started = false;
    bool pendingCr = false;
    std::size_t dropped = 0;
    auto tooLong = [&] {
        m_ended = true;
        return Result::TooLong;
    };
    for (;;) {
        if (m_pos == m_buffer.size() && !fill()) {
            m_ended = true;
            return started ? Result::Line : Result::End;
        }
        const char *data = m_buffer.data();
        const std::size_t size = m_buffer.size();

        std::size_t end = m_pos;
        while (end < size && !isSpecial(data[end]))
            ++end;
        if (end > m_pos) {
            started = true;
            dropped += std::exchange(pendingCr, false);
            if (line.size() + dropped > maxBytes)
                return tooLong();
            const std::size_t room = maxBytes - line.size() - dropped;
            const std::size_t run = end - m_pos;
            if (run > room) {
                line.append(data + m_pos, room);
                m_pos += room;
                return tooLong();
            }
            line.append(data + m_pos, run);
            m_pos = end;
        }
        if (end == size)
            continue;

        const char c = data[m_pos++];
        if (c == '\n')
            return Result::Line;
        if (c == '\r') {
            started = true;
            dropped += std::exchange(pendingCr, true);
            if (line.size() + dropped > maxBytes)
                return tooLong();
            continue;
        }
        m_ended = true;
        return started ? Result::Line : Result::End;
    }
}

void appendLineBytes(std::string &out, std::string_view line)
{
    out.append(line);
    out.append("\r\n");
}
