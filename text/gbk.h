// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

// The document is Unicode inside the window and GBK bytes in files and in the
// character count. This codec converts between the two without losing a byte:
// encode(decode(b)) == b for every byte string b.
//
// - 0x00-0x7F are ASCII; 0x80 is U+20AC; two-byte codes follow Windows code
//   page 936 (round-trip mappings only, user-defined areas to U+E000-U+E765).
// - A four-byte GB18030 sequence decodes to its code point only when that code
//   point has no code page 936 form, lies outside U+F780-U+F7FF, and is kept
//   as it is by the editing area (not U+2028, U+2029 or a noncharacter).
// - Any other byte decodes on its own to U+F700 + byte and encodes back to it.
// - A character that code page 936 cannot encode is written in its four-byte
//   GB18030 form; an unpaired surrogate, which has none, is written as the
//   byte 0x3F.
namespace gbk {

std::u16string decode(std::string_view bytes);
std::string encode(std::u16string_view text);

// The byte a lone-byte stand-in (U+F780-U+F7FF) keeps, or -1 for any other unit.
inline int loneByte(char32_t c)
{
    return c >= 0xF780 && c <= 0xF7FF ? int(c - 0xF700) : -1;
}

// The two-byte code (lead << 8 | trail) that code page 936 gives the
// private-use character `c` (a user-defined code, A2E3 for U+E76C), or 0.
unsigned privateUseCode(char32_t c);

// The character GB18030-2005 gives the two-byte `code` where code page 936
// has a private-use character for it (U+20AC for A2E3), or 0.
char32_t standardCharacter(unsigned code);

} // namespace gbk
