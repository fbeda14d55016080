// SPDX-License-Identifier: MIT
#include "search_rules.h"

#include <cstddef>

namespace search {

Range findNextRange(long selStart, long selLength, long textLength)
{
    const long start = selLength == 0 ? 0 : selStart + selLength;
    const long length = textLength - start;
    return {start, length < 0 ? 0 : length};
}

Range replaceNextRange(long selStart, long selLength, long replaceLength, long textLength)
{
    // Replacing 2 units at 5 by 3 gives 5 + 3 - 2 + 1 = 7: the insert fills 5 to 7, and a match of
    // 2 at 7 takes in unit 8.
    long start = selStart + replaceLength - selLength + 1;
    if (start < 0)
        start = 0;
    const long length = textLength - start;
    return {start, length < 0 ? 0 : length};
}

long findText(std::u16string_view text, std::u16string_view what, long start, long length)
{
    if (what.empty() || length <= 0)
        return -1;
    const long textLength = long(text.size());
    long begin = start;
    long end;
    if (start < 0) {
        // A negative start plus a positive length cannot overflow.
        end = start + length;
        begin = 0;
    } else {
        // Comparing with what remains, not adding first, keeps start + length from overflowing. A
        // start past the text ends up with begin >= end below.
        end = length > textLength - start ? textLength : start + length;
    }
    if (end > textLength)
        end = textLength;
    if (begin >= end || std::size_t(end - begin) < what.size())
        return -1;
    // Cutting only the tail hides matches that straddle `end` and keeps positions relative to the
    // whole text.
    const std::size_t pos = text.substr(0, std::size_t(end)).find(what, std::size_t(begin));
    return pos == std::u16string_view::npos ? -1 : long(pos);
}

} // namespace search
