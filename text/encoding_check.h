// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Whether the bytes of a file Open read as GBK look like another encoding.
//
// A UTF-16 file is known by its byte-order mark, and so is a UTF-8 file that
// has one. Without a mark, a text is taken for UTF-8 when all of it is
// strictly valid UTF-8 (no overlong forms, no surrogates, nothing past
// U+10FFFF) and more than half of its non-ASCII characters are ones Chinese
// text is made of: ideographs, CJK and general punctuation, full-width
// forms, kana, hangul, common symbols and emoji. GBK bytes that happen to
// be valid UTF-8 decode to Latin, Greek, Cyrillic or Hebrew letters, one for
// each GBK character, and so stay GBK. A limit: a UTF-8 text in a European
// language alone is not recognised, as it cannot be told from such GBK.
namespace encoding {

enum class Kind {
    Gbk,     // nothing else recognised
    Utf8,    // with or without a mark
    Utf16LE, // FF FE
    Utf16BE, // FE FF
};

// Looks at the lines of a file as Open reads them, one at a time, without
// keeping them.
class Check
{
public:
    void addLine(std::string_view line);
    Kind result() const;

private:
    bool m_first = true;
    Kind m_marked = Kind::Gbk;
    bool m_valid = true;
    std::size_t m_chinese = 0; // characters of Chinese text
    std::size_t m_stray = 0;   // characters that GBK read as UTF-8 gives
};

// The check over a whole text, its lines split at LF.
Kind recognise(std::string_view bytes);

// A file's bytes in `kind` as UTF-8, its mark taken off; what is not valid
// in that encoding becomes U+FFFD. Not for Kind::Gbk.
std::string toUtf8(std::string_view bytes, Kind kind);

} // namespace encoding
