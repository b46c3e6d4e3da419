#pragma once

// 128 bits of two FNV-1a passes with different offsets: enough that two songs or
// two recordings never share a value by chance. Not for secrets.

#include <array>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace TeskFoundation::detail {

class WideHash {
public:
    void add(std::span<const unsigned char> bytes) {
        for (std::uint64_t& h : state_)
            for (unsigned char byte : bytes) mix(h, byte);
    }
    // The whole word at once, as one step.
    void addWord(std::uint64_t word) {
        for (std::uint64_t& h : state_) mix(h, word);
    }
    // 32 hexadecimal digits.
    std::string hex() const {
        char text[40];
        std::snprintf(text, sizeof text, "%016" PRIx64 "%016" PRIx64, state_[0], state_[1]);
        return text;
    }

private:
    static void mix(std::uint64_t& h, std::uint64_t value) {
        h ^= value;
        h *= 0x100000001b3ull;
    }
    std::array<std::uint64_t, 2> state_ = {0xcbf29ce484222325ull, 0x84222325cbf29ce4ull};
};

}  // namespace TeskFoundation::detail
