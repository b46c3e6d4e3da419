#pragma once

// Frame and count arithmetic on values from outside (bindings, files): sums,
// differences and products held at the 64-bit limits instead of wrapping.

#include <cstdint>
#include <limits>

namespace TeskSaturating {

inline std::int64_t add(std::int64_t a, std::int64_t b) {
    std::int64_t result;
    if (!__builtin_add_overflow(a, b, &result)) return result;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

inline std::int64_t subtract(std::int64_t a, std::int64_t b) {
    std::int64_t result;
    if (!__builtin_sub_overflow(a, b, &result)) return result;
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

inline std::int64_t multiply(std::int64_t a, std::int64_t b) {
    std::int64_t result;
    if (!__builtin_mul_overflow(a, b, &result)) return result;
    return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

}  // namespace TeskSaturating
