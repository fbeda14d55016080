// SPDX-License-Identifier: MIT
// The codec and the count on 10 MB of GBK text, mostly Chinese: MB/s (10^6
// bytes of GBK a second), the median of several runs. The codec is timed on
// the whole text in one call, and line by line as Open and Save call it.
// The check of whether an opened file looks like UTF-8 is timed line by line
// as Open calls it, on the same text in UTF-8, which it reads to the end.
//
// Each figure follows one untimed run, and the allocator keeps the memory it
// frees, so that the figures measure the work and not the kernel's first
// touch of fresh memory for each result: on a virtual machine that can cost
// more than the decoding itself.
#include "encoding_check.h"
#include "gbk.h"
#include "hanzi_count.h"
#include "report.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <malloc.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kBytes = 10'000'000;
constexpr int kRuns = 7;

// Lines of 40 to 80 characters: CJK ideographs (all in GBK's two-byte range),
// a full-width comma or full stop now and then, and a few ASCII digits.
std::string makeText()
{
    std::uint32_t state = 12345;
    auto next = [&state](std::uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    };
    std::u16string text;
    while (text.size() * 2 < kBytes) {
        const std::uint32_t length = 40 + next(41);
        for (std::uint32_t i = 0; i < length; ++i) {
            const std::uint32_t pick = next(100);
            if (pick < 4)
                text += u'，';
            else if (pick < 6)
                text += u'。';
            else if (pick < 9)
                text += char16_t(u'0' + next(10));
            else
                text += char16_t(0x4E00 + next(0x9FA5 - 0x4E00 + 1));
        }
        text += u"\r\n";
    }
    std::string bytes = gbk::encode(text);
    bytes.resize(kBytes);
    return bytes;
}

template<class F> double seconds(F &&run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template<class F> double medianSeconds(F &&run)
{
    run();
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i)
        times.push_back(seconds(run));
    return bench::median(times);
}

void report(const char *what, double seconds)
{
    const double rate = double(kBytes) / 1e6 / seconds;
    bench::row(what, bench::format("%.0f MB/s", rate), "> 300 MB/s", bench::verdict(rate > 300));
}

} // namespace

int main()
{
    // Large blocks come from the heap and stay there when freed, instead of
    // going back to the kernel and coming fresh again for the next result.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    const std::string bytes = makeText();
    gbk::decode(bytes.substr(0, 4096)); // builds the tables once, outside the timing

    std::u16string text;
    const double decodeSeconds = medianSeconds([&] { text = gbk::decode(bytes); });
    std::string back;
    const double encodeSeconds = medianSeconds([&] { back = gbk::encode(text); });
    std::size_t count = 0;
    const double countSeconds = medianSeconds([&] { count = countHanzi(bytes); });
    if (back != bytes || count == 0) {
        std::fprintf(stderr, "bench_codec: the text did not survive its round trip\n");
        return 1;
    }

    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t end = std::min(bytes.find("\r\n", start), bytes.size());
        lines.push_back(std::string_view(bytes).substr(start, end - start));
        start = end + 2;
    }
    std::vector<std::u16string> decodedLines(lines.size());
    const double decodeLinesSeconds = medianSeconds([&] {
        for (std::size_t i = 0; i < lines.size(); ++i)
            decodedLines[i] = gbk::decode(lines[i]);
    });
    std::size_t encodedBytes = 0;
    const double encodeLinesSeconds = medianSeconds([&] {
        encodedBytes = 0;
        for (const std::u16string &line : decodedLines)
            encodedBytes += gbk::encode(line).size() + 2;
    });
    if (encodedBytes < bytes.size()) {
        std::fprintf(stderr, "bench_codec: the lines did not survive their round trip\n");
        return 1;
    }

    // The same text in UTF-8, made through the UTF-16 reading.
    std::string utf16 = "\xFF\xFE";
    for (const char16_t unit : text) {
        utf16 += char(unit & 0xFF);
        utf16 += char(unit >> 8);
    }
    const std::string utf8 = encoding::toUtf8(utf16, encoding::Kind::Utf16LE);
    std::vector<std::string_view> utf8Lines;
    for (std::size_t start = 0; start < utf8.size();) {
        const std::size_t end = std::min(utf8.find("\r\n", start), utf8.size());
        utf8Lines.push_back(std::string_view(utf8).substr(start, end - start));
        start = end + 2;
    }
    encoding::Kind kind = encoding::Kind::Gbk;
    const double checkSeconds = medianSeconds([&] {
        encoding::Check check;
        for (const std::string_view line : utf8Lines)
            check.addLine(line);
        kind = check.result();
    });
    if (kind != encoding::Kind::Utf8) {
        std::fprintf(stderr, "bench_codec: the UTF-8 text was not recognised\n");
        return 1;
    }

    report("decode 10 MB of GBK in one call", decodeSeconds);
    report("encode 10 MB of GBK in one call", encodeSeconds);
    report("decode 10 MB of GBK line by line", decodeLinesSeconds);
    report("encode 10 MB of GBK line by line", encodeLinesSeconds);
    report("count Chinese characters in 10 MB of GBK", countSeconds);
    // MB/s of the GBK text's size, the UTF-8 one being half again as long.
    report("check 10 MB as Open read it for UTF-8, line by line", checkSeconds);
    return 0;
}
