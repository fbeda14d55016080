// SPDX-License-Identifier: MIT
#include "ContentHash.h"

#include <bit>
#include <cstring>

namespace {

// Hashes a stream piece by piece: add() cuts the input into 32-byte stripes, stripe() folds each
// into four 64-bit lanes, and a tail shorter than a stripe waits in m_pending for the next call.
// Stripes are cut by position in the whole stream, so the way the input is split between calls
// does not change the hash. value() mixes the lanes, the total length and the tail in local
// variables and changes no member, so more bytes can be added after it.
constexpr std::uint64_t Prime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t Prime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t Prime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t Prime4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t Prime5 = 0x27D4EB2F165667C5ULL;

std::uint64_t read64(const unsigned char *p)
{
    std::uint64_t value = 0;
    std::memcpy(&value, p, 8);
    // The algorithm is defined on little-endian words; without the swap a big-endian machine would
    // get another hash for the same bytes.
    if constexpr (std::endian::native == std::endian::big)
        value = __builtin_bswap64(value);
    return value;
}

std::uint32_t read32(const unsigned char *p)
{
    std::uint32_t value = 0;
    std::memcpy(&value, p, 4);
    if constexpr (std::endian::native == std::endian::big)
        value = __builtin_bswap32(value);
    return value;
}

std::uint64_t round(std::uint64_t lane, std::uint64_t input)
{
    return std::rotl(lane + input * Prime2, 31) * Prime1;
}

std::uint64_t merge(std::uint64_t hash, std::uint64_t lane)
{
    return (hash ^ round(0, lane)) * Prime1 + Prime4;
}

} // namespace

ContentHash::ContentHash() : m_lanes {Prime1 + Prime2, Prime2, 0, 0 - Prime1} { }

void ContentHash::stripe(const unsigned char *bytes)
{
    for (int i = 0; i < 4; ++i)
        m_lanes[i] = round(m_lanes[i], read64(bytes + 8 * i));
}

void ContentHash::add(std::string_view bytes)
{
    auto p = reinterpret_cast<const unsigned char *>(bytes.data());
    std::size_t size = bytes.size();
    m_length += size;
    if (m_pendingSize > 0) {
        // With 20 bytes pending and 50 given, take is 12: that completes one stripe, the next 32
        // bytes are hashed straight from the input, and 6 are left pending.
        const std::size_t take = std::min(size, sizeof m_pending - m_pendingSize);
        std::memcpy(m_pending + m_pendingSize, p, take);
        m_pendingSize += take;
        p += take;
        size -= take;
        if (m_pendingSize < sizeof m_pending)
            return;
        stripe(m_pending);
        m_pendingSize = 0;
    }
    for (; size >= 32; p += 32, size -= 32)
        stripe(p);
    std::memcpy(m_pending, p, size);
    m_pendingSize = size;
}

std::uint64_t ContentHash::value() const
{
    std::uint64_t hash;
    if (m_length >= 32) {
        hash = std::rotl(m_lanes[0], 1) + std::rotl(m_lanes[1], 7) + std::rotl(m_lanes[2], 12)
                + std::rotl(m_lanes[3], 18);
        for (const std::uint64_t lane : m_lanes)
            hash = merge(hash, lane);
    } else {
        // Below 32 bytes no stripe has run, so this lane still holds its starting value, the seed.
        hash = m_lanes[2] + Prime5;
    }
    hash += m_length;
    const unsigned char *p = m_pending;
    std::size_t size = m_pendingSize;
    // The tail is 0 to 31 bytes: 15 of them go as one 8, one 4 and three single bytes.
    for (; size >= 8; p += 8, size -= 8)
        hash = std::rotl(hash ^ round(0, read64(p)), 27) * Prime1 + Prime4;
    if (size >= 4) {
        hash = std::rotl(hash ^ (std::uint64_t(read32(p)) * Prime1), 23) * Prime2 + Prime3;
        p += 4;
        size -= 4;
    }
    for (; size > 0; ++p, --size)
        hash = std::rotl(hash ^ (*p * Prime5), 11) * Prime1;
    hash ^= hash >> 33;
    hash *= Prime2;
    hash ^= hash >> 29;
    hash *= Prime3;
    hash ^= hash >> 32;
    return hash;
}
