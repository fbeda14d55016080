// SPDX-License-Identifier: MIT
// The codec and the count on arbitrary bytes: decoding never loses a byte,
// nothing crashes, and the sizes stay within their bounds.
#include "gbk.h"
#include "hanzi_count.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_codec: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);

    const std::u16string text = gbk::decode(bytes);
    if (text.size() > bytes.size())
        fail("decode gave more units than bytes");
    if (gbk::encode(text) != bytes)
        fail("encode(decode(b)) != b");

    if (countHanzi(bytes) > bytes.size() / 2)
        fail("more Chinese characters than byte pairs");

    // The same bytes as UTF-16, as the editing area may hold it after typing
    // or pasting: every unit encodes to at most four bytes (a surrogate pair
    // to four), and what encode writes survives its own round trip.
    std::u16string units(size / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
    const std::string encoded = gbk::encode(units);
    if (encoded.size() > 4 * units.size())
        fail("encode gave more than four bytes a unit");
    if (gbk::encode(gbk::decode(encoded)) != encoded)
        fail("encode(decode(encode(u))) != encode(u)");
    if (countHanzi(encoded) > encoded.size() / 2)
        fail("more Chinese characters than byte pairs in encoded text");
    return 0;
}
