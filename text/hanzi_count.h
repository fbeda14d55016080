// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string_view>

// Counts the Chinese characters in GBK text: double-byte characters (lead
// 0x81-0xFE, trail 0x40-0xFE) outside the symbol rows 0xA1-0xA9. Latin
// letters, digits, white space, line breaks and full-width punctuation do not
// count. The last byte is never taken as a lead byte.
std::size_t countHanzi(std::string_view gbkBytes);
