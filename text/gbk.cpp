// SPDX-License-Identifier: MIT
#include "gbk.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace gbk {
namespace {

// ICU's C++ default: the units go to the converter as they are.
static_assert(std::is_same_v<UChar, char16_t>);

constexpr unsigned kLeadFirst = 0x81;
constexpr unsigned kLeadLast = 0xFE;
constexpr unsigned kTrailFirst = 0x40;
constexpr unsigned kTrailLast = 0xFE;

// Lone bytes 0x80-0xFF stand for themselves as U+F780-U+F7FF.
constexpr char16_t kLoneByteBase = 0xF700;
constexpr char16_t kEuro = 0x20AC;

struct ConverterCloser
{
    void operator()(UConverter *converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// Both directions stop at the first unmapped or illegal input instead of
// substituting. Fallbacks from Unicode are off; the ones to Unicode, which ICU
// always applies, are weeded out by converting back.
Converter openConverter(const char *name)
{
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name, &status));
    if (U_FAILURE(status) || !converter)
        throw std::runtime_error(std::string("ICU converter not available: ") + name);
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                          &status);
    ucnv_setFallback(converter.get(), false);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("ICU converter not usable: ") + name);
    return converter;
}

// Converts all of `bytes` or fails; returns the number of UTF-16 units, or -1.
int toUnicode(UConverter *converter, const char *bytes, int size, char16_t *out, int capacity)
{
    ucnv_reset(converter);
    UErrorCode status = U_ZERO_ERROR;
    const char *source = bytes;
    UChar *target = out;
    ucnv_toUnicode(converter, &target, target + capacity, &source, bytes + size, nullptr, true,
                   &status);
    if (U_FAILURE(status) || source != bytes + size)
        return -1;
    return int(target - out);
}

// Converts all of `units` or fails; returns the number of bytes, or -1.
int fromUnicode(UConverter *converter, const char16_t *units, int size, char *out, int capacity)
{
    ucnv_reset(converter);
    UErrorCode status = U_ZERO_ERROR;
    const UChar *source = units;
    char *target = out;
    ucnv_fromUnicode(converter, &target, out + capacity, &source, units + size, nullptr, true,
                     &status);
    if (U_FAILURE(status) || source != units + size)
        return -1;
    return int(target - out);
}

struct Tables
{
    // Two bytes as lead << 8 | trail → BMP code unit; 0 when they are no
    // pair with a round-trip mapping. Indexing by any two bytes spares the
    // range checks on the common path.
    std::array<char16_t, 0x10000> decode {};
    // BMP code unit (0x80 and up) → its bytes: a single byte when below 0x100,
    // else lead << 8 | trail; 0 when code page 936 has no form for it.
    std::array<std::uint16_t, 0x10000> encode {};
};

Tables buildTables()
{
    Converter cp936 = openConverter("windows-936-2000");
    Tables tables;

    const char euroByte = char(0x80);
    char16_t units[4];
    char bytes[8];
    if (toUnicode(cp936.get(), &euroByte, 1, units, 4) != 1 || units[0] != kEuro
        || fromUnicode(cp936.get(), &kEuro, 1, bytes, 8) != 1 || bytes[0] != euroByte)
        throw std::runtime_error("ICU windows-936-2000 does not map 0x80 to U+20AC");
    tables.encode[kEuro] = 0x80;

    for (unsigned lead = kLeadFirst; lead <= kLeadLast; ++lead) {
        for (unsigned trail = kTrailFirst; trail <= kTrailLast; ++trail) {
            const char pair[2] = {char(lead), char(trail)};
            if (toUnicode(cp936.get(), pair, 2, units, 4) != 1)
                continue;
            const char16_t unit = units[0];
            // A pair may not take a code unit that means something else here:
            // ASCII, a surrogate half, the euro sign or a lone-byte stand-in.
            if (unit < 0x80 || (unit >= 0xD800 && unit <= 0xDFFF)
                || (unit >= kLoneByteBase + 0x80 && unit <= kLoneByteBase + 0xFF))
                continue;
            if (fromUnicode(cp936.get(), &unit, 1, bytes, 8) != 2 || bytes[0] != pair[0]
                || bytes[1] != pair[1])
                continue;
            tables.decode[lead << 8 | trail] = unit;
            tables.encode[unit] = std::uint16_t(lead << 8 | trail);
        }
    }
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte)
        tables.encode[kLoneByteBase + byte] = std::uint16_t(byte);
    return tables;
}

const Tables &tables()
{
    static const Tables instance = buildTables();
    return instance;
}

// UConverter objects keep state, so each thread has its own.
UConverter *gb18030()
{
    thread_local Converter converter = openConverter("gb18030");
    return converter.get();
}

bool isFourByteSequence(const unsigned char *p)
{
    return p[0] >= 0x81 && p[0] <= 0xFE && p[1] >= 0x30 && p[1] <= 0x39 && p[2] >= 0x81
            && p[2] <= 0xFE && p[3] >= 0x30 && p[3] <= 0x39;
}

// Code points a four-byte sequence may decode to: those the editing area keeps
// as they are and that encode() writes back in four bytes.
bool fourByteCodePointAllowed(char32_t cp, const Tables &t)
{
    if (cp >= 0xD800 && cp <= 0xDFFF)
        return false;
    if (cp == 0x2028 || cp == 0x2029)
        return false;
    if ((cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE)
        return false;
    // The encode table also holds the euro sign and U+F780-U+F7FF.
    if (cp <= 0xFFFF && (cp < 0x80 || t.encode[cp] != 0))
        return false;
    return true;
}

// Decodes the four bytes at `p` into `out` if they stand for one allowed code
// point that encodes back to exactly these bytes; returns the units written.
int decodeFourBytes(const unsigned char *p, char16_t *out, const Tables &t)
{
    UConverter *converter = gb18030();
    const char *bytes = reinterpret_cast<const char *>(p);
    const int count = toUnicode(converter, bytes, 4, out, 2);
    if (count <= 0)
        return 0;
    char32_t cp = out[0];
    if (count == 2) {
        if (out[0] < 0xD800 || out[0] > 0xDBFF || out[1] < 0xDC00 || out[1] > 0xDFFF)
            return 0;
        cp = 0x10000 + ((char32_t(out[0]) - 0xD800) << 10) + (char32_t(out[1]) - 0xDC00);
    }
    if (!fourByteCodePointAllowed(cp, t))
        return 0;
    char back[8];
    if (fromUnicode(converter, out, count, back, 8) != 4 || back[0] != bytes[0]
        || back[1] != bytes[1] || back[2] != bytes[2] || back[3] != bytes[3])
        return 0;
    return count;
}

// Decodes what starts at `in` when it is no two-byte code: a four-byte
// sequence, or a single byte. Returns the bytes taken.
std::size_t decodeOther(const unsigned char *in, std::size_t size, char16_t *&out, const Tables &t)
{
    if (in[0] < 0x80) {
        *out++ = in[0];
        return 1;
    }
    if (size >= 4 && isFourByteSequence(in)) {
        if (const int count = decodeFourBytes(in, out, t)) {
            out += count;
            return 4;
        }
    }
    *out++ = in[0] == 0x80 ? kEuro : char16_t(kLoneByteBase + in[0]);
    return 1;
}

} // namespace

unsigned privateUseCode(char32_t c)
{
    if (c < 0xE000 || c > 0xF8FF || loneByte(c) >= 0)
        return 0;
    const std::uint16_t code = tables().encode[c];
    return code > 0xFF ? code : 0;
}

char32_t standardCharacter(unsigned code)
{
    if (code > 0xFFFF || tables().decode[code] < 0xE000 || tables().decode[code] > 0xF8FF)
        return 0;
    // ICU's gb18030 converter is GB18030-2005; where it too reads the code as
    // private use, the code has no standard character.
    const char bytes[2] = {char(code >> 8), char(code & 0xFF)};
    char16_t units[4];
    const int count = toUnicode(gb18030(), bytes, 2, units, 4);
    if (count == 1 && (units[0] < 0xE000 || units[0] > 0xF8FF))
        return units[0];
    if (count == 2 && units[0] >= 0xD800 && units[0] <= 0xDBFF)
        return 0x10000 + ((char32_t(units[0]) - 0xD800) << 10) + (char32_t(units[1]) - 0xDC00);
    return 0;
}

std::u16string decode(std::string_view bytes)
{
    const Tables &t = tables();
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t size = bytes.size();

    // Every byte gives at most one unit, a four-byte sequence at most two.
    // The result is reserved for that many but filled from a small buffer
    // that stays in the cache, so only the memory the text takes is touched,
    // once: for Chinese text half of what is reserved, and the first touch of
    // fresh memory costs more than decoding into it.
    std::u16string result;
    result.reserve(size);
    constexpr std::size_t kPiece = 4096;
    char16_t piece[kPiece + 2];
    char16_t *out = piece;
    std::size_t i = 0;
    while (i + 1 < size) {
        if (out - piece >= std::ptrdiff_t(kPiece)) {
            result.append(piece, std::size_t(out - piece));
            out = piece;
        }
        const unsigned char lead = in[i];
        if (lead < 0x80) {
            *out++ = lead;
            ++i;
            continue;
        }
        const char16_t unit = t.decode[unsigned(lead) << 8 | in[i + 1]];
        if (unit != 0) {
            *out++ = unit;
            i += 2;
            continue;
        }
        i += decodeOther(in + i, size - i, out, t);
    }
    if (i < size)
        i += decodeOther(in + i, size - i, out, t);
    result.append(piece, std::size_t(out - piece));
    return result;
}

std::string encode(std::u16string_view text)
{
    const Tables &t = tables();
    const char16_t *in = text.data();
    const std::size_t size = text.size();

    // Two bytes a unit covers everything but characters outside code page
    // 936, which take up to four bytes and grow the buffer when met.
    std::string result(size * 2, '\0');
    std::size_t pos = 0;
    std::size_t i = 0;
    while (i < size) {
        const char16_t unit = in[i];
        if (unit < 0x80) {
            result[pos++] = char(unit);
            ++i;
            continue;
        }
        const std::uint16_t code = t.encode[unit];
        if (code != 0) {
            if (code > 0xFF)
                result[pos++] = char(code >> 8);
            result[pos++] = char(code & 0xFF);
            ++i;
            continue;
        }

        std::size_t units = 1;
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            const bool paired =
                    unit <= 0xDBFF && i + 1 < size && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF;
            if (!paired) {
                result[pos++] = '?';
                ++i;
                continue;
            }
            units = 2;
        }
        // GB18030 gives a few characters, such as U+1E3F, a two-byte code that
        // code page 936 reads as a private-use character; that code is still
        // the nearest to them a GBK file can hold.
        char bytes[8];
        int count = fromUnicode(gb18030(), in + i, int(units), bytes, 8);
        if (count <= 0) {
            // Not expected: GB18030 has a form for every code point.
            bytes[0] = '?';
            count = 1;
        }
        const std::size_t needed = pos + std::size_t(count) + (size - i - units) * 2;
        if (needed > result.size())
            result.resize(std::max(needed, result.size() + result.size() / 2));
        for (int k = 0; k < count; ++k)
            result[pos++] = bytes[k];
        i += units;
    }
    result.resize(pos);
    return result;
}

} // namespace gbk
