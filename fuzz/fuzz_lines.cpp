// SPDX-License-Identifier: MIT
// Open's and Save's path on arbitrary bytes: the line reader (with the bound
// Open gives it), the codec on every line, the lines written back with their
// CR LF, and the count. The reader is checked against the file format's rules
// as line_reader.h states them, read in pieces of every size.
//
// Input: byte 0 picks the line bound, byte 1 the sizes of the reads, the rest
// is the file.
#include "gbk.h"
#include "hanzi_count.h"
#include "line_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_lines: %s\n", what);
    std::abort();
}

// Open's bound for the editing area's default limit of 65,536 units.
constexpr std::size_t kOpenMaxBytes = 4 * 65536;

// Gives the bytes out in reads of 1 to 256 bytes, the sizes following a
// simple generator seeded by the input, so line breaks, CR LF pairs and
// Ctrl-Z fall on every kind of boundary between reads. Seed 0 gives whatever
// is asked for.
class PieceSource : public ByteSource
{
public:
    PieceSource(std::string_view bytes, std::uint8_t seed) : m_bytes(bytes), m_state(seed) { }

    std::size_t read(char *buffer, std::size_t size) override
    {
        if (m_finished)
            fail("read again after the end was reported");
        std::size_t n = std::min(size, m_bytes.size() - m_pos);
        if (m_state != 0) {
            m_state = m_state * 1103515245u + 12345u;
            n = std::min(n, std::size_t(1 + (m_state >> 16) % 256));
        }
        std::memcpy(buffer, m_bytes.data() + m_pos, n);
        m_pos += n;
        m_finished = n == 0;
        return n;
    }

private:
    std::string_view m_bytes;
    std::size_t m_pos = 0;
    std::uint32_t m_state;
    bool m_finished = false;
};

struct Reading
{
    std::vector<std::string> lines;
    bool tooLong = false;
    std::string longStart; // what was kept of the line that was too long
};

Reading readAll(std::string_view bytes, std::uint8_t seed, std::size_t maxBytes)
{
    PieceSource source(bytes, seed);
    LineReader reader(source);
    Reading reading;
    std::string line;
    for (;;) {
        const LineReader::Result result = reader.readLine(line, maxBytes);
        if (result == LineReader::Result::End) {
            if (!line.empty())
                fail("End with bytes in the line");
            if (reader.readLine(line, maxBytes) != LineReader::Result::End)
                fail("a line after End");
            return reading;
        }
        if (result == LineReader::Result::TooLong) {
            if (line.size() > maxBytes)
                fail("TooLong with more than maxBytes bytes");
            reading.tooLong = true;
            reading.longStart = line;
            return reading;
        }
        if (line.size() > maxBytes)
            fail("a line longer than maxBytes");
        if (reading.lines.size() > bytes.size())
            fail("more lines than bytes");
        reading.lines.push_back(line);
    }
}

// A line as the format's rules read it, byte by byte with no bound: the
// bytes it keeps, and all it holds before its break, CRs included.
struct ModelLine
{
    std::string kept;
    std::string raw;

    // What counts against the bound: the kept bytes and every CR but one
    // that ends the line (the CR of a CR LF, or one before the end).
    std::size_t weight() const
    {
        const auto crs = std::size_t(std::count(raw.begin(), raw.end(), '\r'));
        return kept.size() + crs - (!raw.empty() && raw.back() == '\r' ? 1 : 0);
    }

    // The kept bytes read before the bound is passed.
    std::string keptWithin(std::size_t maxBytes) const
    {
        std::string start;
        std::size_t counted = 0;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\r') {
                counted += i + 1 < raw.size() ? 1 : 0;
                if (start.size() + counted > maxBytes)
                    break;
            } else {
                if (start.size() + counted + 1 > maxBytes)
                    break;
                start += raw[i];
            }
        }
        return start;
    }
};

std::vector<ModelLine> modelLines(std::string_view bytes)
{
    std::vector<ModelLine> lines;
    ModelLine line;
    bool started = false;
    for (const char c : bytes) {
        if (c == 0x1A)
            break;
        if (c == '\n') {
            lines.push_back(line);
            line = {};
            started = false;
            continue;
        }
        if (c != '\r')
            line.kept += c;
        line.raw += c;
        started = true;
    }
    if (started)
        lines.push_back(line);
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t maxBytes = data[0] >= 0xF0 ? kOpenMaxBytes : data[0];
    const std::uint8_t seed = data[1];
    const std::string_view file(reinterpret_cast<const char *>(data + 2), size - 2);

    const Reading reading = readAll(file, seed, maxBytes);
    if (seed != 0) {
        const Reading whole = readAll(file, 0, maxBytes);
        if (whole.lines != reading.lines || whole.tooLong != reading.tooLong
            || whole.longStart != reading.longStart)
            fail("the lines depend on the sizes of the reads");
    }

    const std::vector<ModelLine> model = modelLines(file);
    const auto firstLong = std::find_if(model.begin(), model.end(),
                                        [&](const ModelLine &l) { return l.weight() > maxBytes; });
    std::vector<std::string> expected;
    for (auto it = model.begin(); it != firstLong; ++it)
        expected.push_back(it->kept);
    if (reading.lines != expected)
        fail("the lines differ from the format's rules");
    if (reading.tooLong != (firstLong != model.end()))
        fail("TooLong where no line is too long, or none where one is");
    if (reading.tooLong && reading.longStart != firstLong->keptWithin(maxBytes))
        fail("TooLong without the line's first bytes");

    // Open decodes every line, and Save and the count encode them again.
    std::string written;
    std::string document;
    std::size_t lineCount = 0;
    for (const std::string &line : reading.lines) {
        if (line.find_first_of(std::string_view("\r\n\x1A", 3)) != std::string::npos)
            fail("a line holds a CR, LF or Ctrl-Z");
        const std::u16string text = gbk::decode(line);
        if (text.size() > line.size())
            fail("decode gave more units than bytes");
        const std::string back = gbk::encode(text);
        if (back != line)
            fail("encode(decode(line)) != line");
        appendLineBytes(written, line);
        appendLineBytes(document, back);
        lineCount += countHanzi(line);
    }
    if (document != written)
        fail("the document's bytes differ from the lines'");
    if (countHanzi(document) != lineCount)
        fail("the count of the document differs from the sum of its lines'");

    const Reading again = readAll(written, seed, maxBytes);
    if (again.tooLong || again.lines != reading.lines)
        fail("lines written and read again differ");
    return 0;
}
