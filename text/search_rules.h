// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

// Where Find Next and Replace search, in the editing area's own units
// (UTF-16 code units, a line break counting one).
namespace search {

struct Range
{
    long start = 0;
    long length = 0;
    bool operator==(const Range &) const = default;
};

// Find Next searches from just after the selection to the end of the text, or
// from the top when nothing is selected (a caret).
Range findNextRange(long selStart, long selLength, long textLength);

// After replacing a selection of length `selLength` at `selStart` by a text of
// length `replaceLength`, the search for the next match starts at
// s + r - L + 1: the first position from which a match of length L reaches past
// the end of the inserted text. A start below 0 searches from 0.
// `textLength` is the length of the whole text after the replacement.
Range replaceNextRange(long selStart, long selLength, long replaceLength, long textLength);

// The position of the first occurrence of `what` lying wholly inside
// [start, start + length) of `text`, compared exactly (case-sensitive), or -1.
// The range is clipped to the text; an empty `what` is never found.
long findText(std::u16string_view text, std::u16string_view what, long start, long length);

} // namespace search
