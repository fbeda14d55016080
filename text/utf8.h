// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
// File names, the encoding check and the file dialog's typed names all read
// UTF-8 by these rules.
namespace utf8 {

// One valid sequence at `pos`: its code point and length, or a length of 0
// where the bytes there are not one.
struct Decoded
{
    char32_t codePoint = 0;
    std::size_t length = 0;
};
Decoded decode(std::string_view bytes, std::size_t pos);

// The UTF-16 of bytes that are valid UTF-8 throughout; none otherwise.
std::optional<std::u16string> toUtf16(std::string_view bytes);

} // namespace utf8
