#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/Float16.h"

#include <bit>

namespace ZOLTMIR {

float halfToFloat(std::uint16_t half) {
    const std::uint32_t sign = std::uint32_t(half & 0x8000u) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1fu;
    std::uint32_t mantissa = half & 0x3ffu;
    std::uint32_t bits;
    if (exponent == 0x1f) {
        bits = sign | 0x7f800000u | (mantissa << 13);  // infinity or NaN, payload kept
    } else if (exponent != 0) {
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        // Subnormal half: normalise.
        int shift = 0;
        while ((mantissa & 0x400u) == 0) {
            mantissa <<= 1;
            ++shift;
        }
        mantissa &= 0x3ffu;
        bits = sign | (std::uint32_t(113 - shift) << 23) | (mantissa << 13);
    }
    return std::bit_cast<float>(bits);
}

std::uint16_t floatToHalf(float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint16_t sign = std::uint16_t((bits >> 16) & 0x8000u);
    const std::uint32_t exponent = (bits >> 23) & 0xffu;
    const std::uint32_t mantissa = bits & 0x7fffffu;
    if (exponent == 0xff) {
        if (mantissa == 0) return sign | 0x7c00u;
        std::uint16_t payload = std::uint16_t(mantissa >> 13);
        if (payload == 0) payload = 0x200u;  // quiet NaN
        return sign | 0x7c00u | payload;
    }
    const int unbiased = int(exponent) - 127;
    if (unbiased > 15) return sign | 0x7c00u;  // overflow
    if (unbiased >= -14) {
        // Normal half. Round the 13 dropped bits to nearest even; a carry may reach the
        // exponent (and infinity), which is the right result.
        std::uint32_t half = (std::uint32_t(unbiased + 15) << 10) | (mantissa >> 13);
        const std::uint32_t rest = mantissa & 0x1fffu;
        if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;
        return std::uint16_t(sign | half);
    }
    if (unbiased < -25) return sign;  // below half the smallest subnormal
    // Subnormal half: value = m · 2^-24 with m = significand >> (−unbiased − 1) ... rounded.
    const std::uint32_t significand = mantissa | 0x800000u;
    const int shift = -unbiased - 1;  // 14 … 24 maps 2^unbiased onto units of 2^-24
    std::uint32_t half = significand >> shift;
    const std::uint32_t rest = significand & ((1u << shift) - 1);
    const std::uint32_t halfway = 1u << (shift - 1);
    if (rest > halfway || (rest == halfway && (half & 1u))) ++half;
    return std::uint16_t(sign | half);
}

void halfToFloat(const std::uint16_t* input, float* output, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) output[i] = halfToFloat(input[i]);
}

void floatToHalf(const float* input, std::uint16_t* output, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) output[i] = floatToHalf(input[i]);
}

}  // namespace ZOLTMIR
