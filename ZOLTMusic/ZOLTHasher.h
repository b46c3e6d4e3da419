#pragma once

#include <cstdint>

// The incremental hasher every music value hashes its fields through, and two
// whole-buffer hashes. Plain functions; the hasher state belongs to its caller.
//
// Feeding x1 ... xn gives MurmurHash3_x86_32 of the little-endian bytes of
// x1 ... xn with seed kZOLTHasherSeed. The state's low 32 bits count the bytes
// fed, the high 32 bits hold the running hash.

using ZOLTHasher = std::uint64_t;

inline constexpr std::uint32_t kZOLTHasherSeed = 0x346762DB;

ZOLTHasher ZOLTHasherCreate();

void ZOLTHasherAddUnsignedInt(ZOLTHasher* hasher, std::uint32_t value);

// The 32-bit hash, widened (upper half zero). The state is left as it is.
std::uint64_t ZOLTHasherGetResult(const ZOLTHasher* hasher);

// MurmurHash3 x86 32-bit of `length` bytes with the caller's seed.
std::uint32_t murmur3_32(const std::uint8_t* key, std::uint64_t length, std::uint32_t seed);

// MurmurHash2 32-bit with seed kZOLTHasherSeed. A negative length hashes no bytes.
std::uint32_t ZOLTHash32(const void* key, std::int32_t length);
