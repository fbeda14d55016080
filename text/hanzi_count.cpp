// SPDX-License-Identifier: MIT
#include "hanzi_count.h"

std::size_t countHanzi(std::string_view gbkBytes)
{
    const std::size_t size = gbkBytes.size();
    if (size == 0)
        return 0;
    const auto *bytes = reinterpret_cast<const unsigned char *>(gbkBytes.data());

    std::size_t count = 0;
    std::size_t i = 0;
    // A one-byte text still gets one step, with a virtual 0 as its trail byte.
    do {
        const unsigned lead = bytes[i];
        const unsigned trail = i + 1 < size ? bytes[i + 1] : 0;
        if (lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE) {
            if (lead < 0xA1 || lead > 0xA9)
                ++count;
            i += 2;
        } else {
            i += 1;
        }
    } while (i + 1 < size);
    return count;
}
