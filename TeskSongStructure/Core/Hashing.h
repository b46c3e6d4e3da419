#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace TeskSongStructure {

// Feeds values one after another into a running hash, in the order a type's
// hashing names them.
class Hasher {
public:
    void combine(std::uint64_t value) {
        // 64-bit mix (splitmix-style) over the running state.
        state_ ^= value + 0x9E3779B97F4A7C15ull + (state_ << 6) + (state_ >> 2);
        state_ = (state_ ^ (state_ >> 31)) * 0xBF58476D1CE4E5B9ull;
    }
    void combine(bool value) { combine(std::uint64_t(value ? 1 : 0)); }
    void combine(std::int64_t value) { combine(std::uint64_t(value)); }
    // 0 and -0 hash alike.
    void combine(double value) { combine(std::bit_cast<std::uint64_t>(value == 0 ? 0.0 : value)); }
    void combine(std::string_view text) {
        std::uint64_t h = 1469598103934665603ull;
        for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
        combine(h);
        combine(std::uint64_t(text.size()));
    }
    std::size_t finalize() const { return std::size_t(state_); }

private:
    std::uint64_t state_ = 0;
};

}  // namespace TeskSongStructure
