/*
 * Implements the incremental hasher and the two buffer hashes. The incremental path and murmur3_32
 * share mixBlock, step and finalMix, so a change to one of these alters both results; ZOLTHash32
 * has its own mixing. Unsigned arithmetic wraps throughout, and the algorithms depend on that.
 */
#include "ZOLTMusic/ZOLTHasher.h"

#include <cstring>

namespace {

constexpr std::uint32_t c1 = 0xcc9e2d51;
constexpr std::uint32_t c2 = 0x1b873593;

constexpr std::uint32_t rotl32(std::uint32_t x, int r) {
    // `r` must lie between 1 and 31, since a shift by 32 is undefined.
    return (x << r) | (x >> (32 - r));
}

constexpr std::uint32_t mixBlock(std::uint32_t k) {
    k *= c1;
    k = rotl32(k, 15);
    return k * c2;
}

constexpr std::uint32_t step(std::uint32_t h, std::uint32_t block) {
    h ^= mixBlock(block);
    h = rotl32(h, 13);
    return h * 5 + 0xe6546b64;
}

constexpr std::uint32_t finalMix(std::uint32_t h) {
    h ^= h >> 16;
    h *= 0x85ebca6b;
    h ^= h >> 13;
    h *= 0xc2b2ae35;
    h ^= h >> 16;
    return h;
}

// Blocks are read little-endian whatever the machine, so hashes are the same everywhere.
std::uint32_t readLE32(const std::uint8_t* p) {
    // Each byte is widened before shifting; as a plain int, a high byte shifted by 24 would run
    // into the sign bit.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

}  // namespace

ZOLTHasher ZOLTHasherCreate() {
    return ZOLTHasher(kZOLTHasherSeed) << 32;
}

void ZOLTHasherAddUnsignedInt(ZOLTHasher* hasher, std::uint32_t value) {
    auto h = std::uint32_t(*hasher >> 32);
    auto count = std::uint32_t(*hasher);
    h = step(h, value);
    // The count wraps within its own 32 bits, so it cannot carry into the hash half.
    count += 4;
    *hasher = ZOLTHasher(h) << 32 | count;
}

std::uint64_t ZOLTHasherGetResult(const ZOLTHasher* hasher) {
    auto h = std::uint32_t(*hasher >> 32);
    auto count = std::uint32_t(*hasher);
    // Finalising works on copies, so a caller may take a result and go on feeding.
    return finalMix(h ^ count);
}

std::uint32_t murmur3_32(const std::uint8_t* key, std::uint64_t length, std::uint32_t seed) {
    std::uint32_t h = seed;
    const std::uint64_t blocks = length / 4;
    for (std::uint64_t i = 0; i < blocks; ++i) h = step(h, readLE32(key + i * 4));

    const std::uint8_t* tail = key + blocks * 4;
    std::uint32_t k = 0;
    // The one to three bytes left over are gathered from the highest down: length 7 has one block,
    // then bytes 6, 5 and 4. They are mixed in without the rotation and addition of a full step.
    switch (length & 3) {
        case 3:
            k ^= std::uint32_t(tail[2]) << 16;
            [[fallthrough]];
        case 2:
            k ^= std::uint32_t(tail[1]) << 8;
            [[fallthrough]];
        case 1:
            k ^= tail[0];
            h ^= mixBlock(k);
    }
    // The length is folded in as 32 bits, as the reference code does.
    return finalMix(h ^ std::uint32_t(length));
}

std::uint32_t ZOLTHash32(const void* key, std::int32_t length) {
    constexpr std::uint32_t m = 0x5bd1e995;
    constexpr int r = 24;
    // Without this, -1 would convert to 4294967295 and the loop would read far past the buffer.
    if (length < 0) length = 0;
    auto len = std::uint32_t(length);
    std::uint32_t h = kZOLTHasherSeed ^ len;
    auto data = static_cast<const std::uint8_t*>(key);

    while (len >= 4) {
        std::uint32_t k = readLE32(data);
        k *= m;
        k ^= k >> r;
        k *= m;
        h *= m;
        h ^= k;
        data += 4;
        len -= 4;
    }
    switch (len) {
        case 3:
            h ^= std::uint32_t(data[2]) << 16;
            [[fallthrough]];
        case 2:
            h ^= std::uint32_t(data[1]) << 8;
            [[fallthrough]];
        case 1:
            h ^= data[0];
            // Reached from each non-empty tail by falling through; a length divisible by four
            // skips this multiplication.
            h *= m;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}
