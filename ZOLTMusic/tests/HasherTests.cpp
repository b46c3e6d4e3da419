/*
 * Pins three hash functions to fixed results, because the hashes of notes, pitches, chords and
 * keys are built on them. The incremental hasher takes 32-bit values one by one and must agree
 * with a single MurmurHash3 call over the same values written as little-endian bytes. ZOLTHash32
 * is a separate function, MurmurHash2, and is checked on its own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ZOLTMusic/ZOLTHasher.h"

namespace {

// Runs one whole cycle of create, add and get result. The order of the values matters, and an
// empty list gives the hash of no bytes.
std::uint64_t hashOf(std::initializer_list<std::uint32_t> values) {
    ZOLTHasher hasher = ZOLTHasherCreate();
    for (auto value : values) ZOLTHasherAddUnsignedInt(&hasher, value);
    return ZOLTHasherGetResult(&hasher);
}

// Takes the length from the string object, so zero bytes inside the input are hashed too.
std::uint32_t murmur3(const std::string& bytes, std::uint32_t seed) {
    return murmur3_32(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), seed);
}

}  // namespace

TEST(ValueHasher, KnownValues) {
    EXPECT_EQ(hashOf({}), 0xA15D89C5u);
    // These are the values fed for the note C: pitch class 0, then flat flag 0.
    EXPECT_EQ(hashOf({0, 0}), 0x770210F7u);
    EXPECT_EQ(hashOf({60}), 0x270011BAu);
}

TEST(ValueHasher, ResultLeavesStateAndFitsIn32Bits) {
    ZOLTHasher hasher = ZOLTHasherCreate();
    ZOLTHasherAddUnsignedInt(&hasher, 7);
    // Reading a result must finish the hash on a copy of the state; otherwise a second read, or
    // values added later, would start from a changed state.
    const ZOLTHasher before = hasher;
    const auto first = ZOLTHasherGetResult(&hasher);
    EXPECT_EQ(hasher, before);
    EXPECT_EQ(ZOLTHasherGetResult(&hasher), first);
    // The result type has 64 bits but the upper half stays zero, which lets other code cast it to
    // 32 bits.
    EXPECT_EQ(first >> 32, 0u);
}

TEST(ValueHasher, EqualsMurmur3OfLittleEndianValues) {
    // 60 is 0x3C, stored with the lowest byte first.
    const std::uint8_t c4[] = {0x3C, 0, 0, 0};
    EXPECT_EQ(hashOf({60}), murmur3_32(c4, 4, kZOLTHasherSeed));

    const std::vector<std::uint32_t> values = {1, 0xDEADBEEF, 0, 0xFFFFFFFF, 12345};
    std::vector<std::uint8_t> bytes;
    ZOLTHasher hasher = ZOLTHasherCreate();
    for (auto value : values) {
        ZOLTHasherAddUnsignedInt(&hasher, value);
        // Writes the lowest byte first whatever the machine's byte order: 0xDEADBEEF becomes EF BE
        // AD DE.
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(std::uint8_t(value >> shift));
    }
    EXPECT_EQ(ZOLTHasherGetResult(&hasher), murmur3_32(bytes.data(), bytes.size(), kZOLTHasherSeed));
}

TEST(Murmur3, PublishedVectors) {
    struct Case {
        std::string bytes;
        std::uint32_t seed;
        std::uint32_t expected;
    };
    // MurmurHash3 reads blocks of 4 bytes and treats the remaining 0 to 3 bytes separately, so the
    // inputs cover each remainder. Zero bytes are built with a count because a literal would end
    // at the first one.
    const std::vector<Case> cases = {
        {"", 0, 0},
        {"", 1, 0x514E28B7},
        {"", 0xFFFFFFFF, 0x81F16F39},
        {"\xFF\xFF\xFF\xFF", 0, 0x76293B50},
        {"\x21\x43\x65\x87", 0, 0xF55B516B},
        {"\x21\x43\x65\x87", 0x5082EDEE, 0x2362F9DE},
        {"\x21\x43\x65", 0, 0x7E4A8634},
        {"\x21\x43", 0, 0xA0F7B07A},
        {"\x21", 0, 0x72661CF4},
        {std::string(4, '\0'), 0, 0x2362F9DE},
        {std::string(3, '\0'), 0, 0x85F0B427},
        {std::string(2, '\0'), 0, 0x30F4C306},
        {std::string(1, '\0'), 0, 0x514E28B7},
        {"Hello, world!", 1234, 0xFAF6CDB3},
        {"Hello, world!", 4321, 0xBF505788},
        {"Hello, world!", 0x9747B28C, 0x24884CBA},
        {"The quick brown fox jumps over the lazy dog", 0x9747B28C, 0x2FA826CD},
        {"aaaa", 0x9747B28C, 0x5A97808A},
        {"aaa", 0x9747B28C, 0x283E0130},
        {"aa", 0x9747B28C, 0x5D211726},
        {"a", 0x9747B28C, 0x7FA09EA6},
        {"abcd", 0x9747B28C, 0xF0478627},
        {"abc", 0x9747B28C, 0xC84A62DD},
        {"ab", 0x9747B28C, 0x74875592},
    };
    for (const auto& c : cases) {
        // Prints length and seed rather than the bytes, some of which are zero or not printable.
        EXPECT_EQ(murmur3(c.bytes, c.seed), c.expected) << "bytes of length " << c.bytes.size() << ", seed " << c.seed;
    }
}

TEST(ZOLTHash32, MurmurHash2WithTheLibrarySeed) {
    // Worked out with the reference algorithm, covering each tail length.
    struct Case {
        std::string bytes;
        std::uint32_t expected;
    };
    const std::vector<Case> cases = {
        {"", 0xEE226B27},    {"a", 0xFCBFB86E},    {"ab", 0xF9ECF8E1},
        {"abc", 0x7C86C233}, {"abcd", 0xB2CD2C61}, {"The quick brown fox jumps over the lazy dog", 0xD523CFC6},
    };
    for (const auto& c : cases) {
        // The length parameter is signed, which is why a negative length needs a test of its own.
        EXPECT_EQ(ZOLTHash32(c.bytes.data(), std::int32_t(c.bytes.size())), c.expected) << c.bytes;
    }
}

TEST(ZOLTHash32, NegativeLengthHashesNothing) {
    const char bytes[] = "abcd";
    // A negative length is treated as 0 and not converted to a huge unsigned count, so no byte is
    // read.
    EXPECT_EQ(ZOLTHash32(bytes, -5), ZOLTHash32(bytes, 0));
}
