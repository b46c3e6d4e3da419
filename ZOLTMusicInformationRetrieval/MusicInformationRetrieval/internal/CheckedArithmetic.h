#pragma once

#include <cstdint>

#include "Platform/Assert.h"

namespace ZOLTMIR {

// Frame and sample positions computed from counts: an overflow is a programming error.
inline std::int64_t checkedMultiply(std::int64_t a, std::int64_t b) {
    std::int64_t result = 0;
    if (__builtin_mul_overflow(a, b, &result)) PLATFORM_FATAL("integer overflow in a frame position");
    return result;
}

inline std::int64_t checkedAdd(std::int64_t a, std::int64_t b) {
    std::int64_t result = 0;
    if (__builtin_add_overflow(a, b, &result)) PLATFORM_FATAL("integer overflow in a frame position");
    return result;
}

}  // namespace ZOLTMIR
