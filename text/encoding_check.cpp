// SPDX-License-Identifier: MIT
#include "encoding_check.h"

#include "utf8.h"

#include <utility>

namespace encoding {

namespace {

constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";
constexpr char32_t Replacement = 0xFFFD;

bool inRange(char32_t c, char32_t first, char32_t last)
{
    return c >= first && c <= last;
}

// Characters that Chinese text is made of, beyond ASCII.
bool isChinese(char32_t c)
{
    return inRange(c, 0x2000, 0x206F)        // general punctuation: — … “ ”
            || inRange(c, 0x2100, 0x22FF)    // letterlike symbols, number forms, arrows, maths
            || inRange(c, 0x2460, 0x27BF)    // ① ─ ■ ★ and the like
            || inRange(c, 0x2E80, 0x2FDF)    // radicals
            || inRange(c, 0x3000, 0x312F)    // CJK punctuation, kana, bopomofo
            || inRange(c, 0x31C0, 0x31FF)    // strokes, katakana extension
            || inRange(c, 0x3200, 0x33FF)    // enclosed and compatibility forms
            || inRange(c, 0x4E00, 0x9FFF)    // ideographs
            || inRange(c, 0xAC00, 0xD7A3)    // hangul
            || inRange(c, 0xF900, 0xFAFF)    // compatibility ideographs
            || inRange(c, 0xFE30, 0xFE4F)    // vertical and compatibility forms
            || inRange(c, 0xFF00, 0xFFEF)    // full-width and half-width forms
            || inRange(c, 0x1F300, 0x1FAFF); // emoji
}

// Latin-1 signs that sit in Chinese text as in any: neither for nor against.
bool isNeutral(char32_t c)
{
    // For example the middle dot U+00B7 and the signs × and ÷. addLine() leaves them out of both
    // counts.
    return inRange(c, 0xA0, 0xBF) || c == 0xD7 || c == 0xF7;
}

// Does not check `c`: callers must pass no surrogate and nothing above U+10FFFF. U+4E2D takes the
// three-byte branch and gives E4 B8 AD.
void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

std::string utf8ToUtf8(std::string_view bytes)
{
    if (bytes.starts_with(Utf8Mark))
        bytes.remove_prefix(Utf8Mark.size());
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const utf8::Decoded d = utf8::decode(bytes, pos);
        // Steps over one byte only, so decoding can pick up again at the next valid character. A
        // cut-off E4 B8 therefore gives two replacement characters, one for each byte.
        if (d.length == 0) {
            appendUtf8(out, Replacement);
            ++pos;
        } else {
            out.append(bytes.substr(pos, d.length));
            pos += d.length;
        }
    }
    return out;
}

// Needs at least two bytes, which toUtf8() makes sure of. The first two are dropped as the mark
// without being looked at.
std::string utf16ToUtf8(std::string_view bytes, bool littleEndian)
{
    bytes.remove_prefix(2);
    const auto unit = [&](std::size_t i) -> char16_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return littleEndian ? char16_t(a | (b << 8)) : char16_t((a << 8) | b);
    };
    std::string out;
    // A unit of two bytes becomes at most three in UTF-8, and a surrogate pair of four bytes stays
    // at four.
    out.reserve(bytes.size() * 3 / 2);
    const std::size_t units = bytes.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t u = unit(2 * i);
        // The test against `units` keeps the look-ahead inside the data. D83D followed by DE00
        // gives 0x10000 + (0x3D << 10) + 0x200, which is U+1F600. A first half without its partner
        // becomes U+FFFD, and the unit after it is then read on its own.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char16_t next = unit(2 * i + 2);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        appendUtf8(out, u >= 0xD800 && u <= 0xDFFF ? Replacement : char32_t(u));
    }
    // An odd last byte is half a character.
    if (bytes.size() % 2 != 0)
        appendUtf8(out, Replacement);
    return out;
}

} // namespace

// Expects whole lines: a character cut by the end of `line` counts as invalid.
void Check::addLine(std::string_view line)
{
    // Only the first call looks for a mark, since a mark means something only at the start of a
    // file. Kind::Gbk in `m_marked` stands for no mark found.
    if (std::exchange(m_first, false)) {
        if (line.starts_with("\xFF\xFE"))
            m_marked = Kind::Utf16LE;
        else if (line.starts_with("\xFE\xFF"))
            m_marked = Kind::Utf16BE;
        else if (line.starts_with(Utf8Mark))
            m_marked = Kind::Utf8;
    }
    if (m_marked != Kind::Gbk || !m_valid)
        return;
    for (std::size_t pos = 0; pos < line.size();) {
        const utf8::Decoded d = utf8::decode(line, pos);
        if (d.length == 0) {
            // One bad sequence settles the matter for the whole text: later lines are skipped and
            // result() answers Gbk.
            m_valid = false;
            return;
        }
        pos += d.length;
        if (d.codePoint < 0x80 || isNeutral(d.codePoint))
            continue;
        if (isChinese(d.codePoint))
            ++m_chinese;
        else
            ++m_stray;
    }
}

Kind Check::result() const
{
    if (m_marked != Kind::Gbk)
        return m_marked;
    // The comparison is strict, so a tie stays Gbk, and so does pure ASCII text, where both counts
    // are 0.
    return m_valid && m_chinese > m_stray ? Kind::Utf8 : Kind::Gbk;
}

// Without an LF, `lf` is npos and substr() takes all that is left. Empty input, or the end after a
// last LF, is passed on as an empty line, which changes no count. Splitting UTF-16 at LF bytes can
// cut units apart, but with a mark on the first line the later lines are not decoded.
Kind recognise(std::string_view bytes)
{
    Check check;
    for (;;) {
        const std::size_t lf = bytes.find('\n');
        check.addLine(bytes.substr(0, lf));
        if (lf == std::string_view::npos)
            return check.result();
        bytes.remove_prefix(lf + 1);
    }
}

std::string toUtf8(std::string_view bytes, Kind kind)
{
    switch (kind) {
    case Kind::Utf16LE:
    case Kind::Utf16BE:
        // Input too short to hold a mark gives an empty string, which also keeps utf16ToUtf8()
        // from removing more than there is.
        if (bytes.size() >= 2)
            return utf16ToUtf8(bytes, kind == Kind::Utf16LE);
        return {};
    case Kind::Utf8:
    case Kind::Gbk:
        break;
    }
    return utf8ToUtf8(bytes);
}

} // namespace encoding
