// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// XXH64 (seed 0) of bytes given in any number of parts: fast enough to
// hash a whole file beside its write; the sizes beside it in the note make
// a chance match of different bytes rarer still.
class ContentHash
{
public:
    ContentHash();
    void add(std::string_view bytes);
    std::uint64_t value() const;

private:
    void stripe(const unsigned char *bytes);

    std::uint64_t m_lanes[4];
    std::uint64_t m_length = 0;
    unsigned char m_pending[32];
    std::size_t m_pendingSize = 0;
};
