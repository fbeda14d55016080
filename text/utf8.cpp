// SPDX-License-Identifier: MIT
#include "utf8.h"

namespace utf8 {

// `pos` must be below bytes.size(), since the lead byte is read before any bounds check.
Decoded decode(std::string_view bytes, std::size_t pos)
{
    // Plain char may be signed, which would make bytes from 0x80 up negative and break the range
    // tests.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = 0;
    char32_t code = 0;
    // The least and most second byte each lead allows rule out overlong
    // forms, surrogates and code points past U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return {};
    }
    // A sequence cut off by the end of the input is rejected here, before the loop can index past
    // it.
    if (pos + length > bytes.size())
        return {};
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
            return {};
        // Each step adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        code = (code << 6) | (next & 0x3F);
    }
    return {code, length};
}

std::optional<std::u16string> toUtf16(std::string_view bytes)
{
    std::u16string text;
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Decoded d = decode(bytes, pos);
        // A length of 0 would never advance `pos`, so one bad sequence discards the whole result.
        // Empty input skips the loop and yields an empty string.
        if (d.length == 0)
            return std::nullopt;
        if (d.codePoint >= 0x10000) {
            // U+1F600 leaves 0xF600, split into 0x3D and 0x200, giving D83D DE00.
            text.push_back(char16_t(0xD800 + ((d.codePoint - 0x10000) >> 10)));
            text.push_back(char16_t(0xDC00 + ((d.codePoint - 0x10000) & 0x3FF)));
        } else {
            text.push_back(char16_t(d.codePoint));
        }
        pos += d.length;
    }
    return text;
}

} // namespace utf8
