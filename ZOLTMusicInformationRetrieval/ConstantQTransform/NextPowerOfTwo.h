#pragma once

#include <concepts>
#include <limits>

#include "Platform/Assert.h"

namespace ZOLTMIR {

// The smallest power of two >= n, for 1 <= n <= the largest power of two the
// type holds. On signed types 0 and negative values give 0 (n - 1 has every bit
// set). Values without a representable result stop the process.
template <std::integral T>
constexpr T nextPowerOfTwo(T n) {
    if constexpr (std::is_signed_v<T>) {
        PLATFORM_ASSERT(n != std::numeric_limits<T>::min());
    } else {
        PLATFORM_ASSERT(n != 0);
    }
    T v = static_cast<T>(n - 1);
    constexpr int bits = std::numeric_limits<T>::digits + (std::is_signed_v<T> ? 1 : 0);
    for (int shift = 1; shift <= bits / 2; shift *= 2) {
        v = static_cast<T>(v | (v >> shift));  // arithmetic shift on signed types
    }
    PLATFORM_ASSERT(v != std::numeric_limits<T>::max());
    return static_cast<T>(v + 1);
}

}  // namespace ZOLTMIR
