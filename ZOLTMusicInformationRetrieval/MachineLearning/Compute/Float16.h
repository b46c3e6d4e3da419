#pragma once

// IEEE 754 half precision (binary16) conversions. Widening is exact; narrowing rounds to
// nearest, ties to even, overflows to infinity and keeps NaN payloads (a NaN whose
// payload would vanish becomes a quiet NaN), so every half pattern survives a round trip
// through float.

#include <cstddef>
#include <cstdint>

namespace ZOLTMIR {

float halfToFloat(std::uint16_t half);
std::uint16_t floatToHalf(float value);

void halfToFloat(const std::uint16_t* input, float* output, std::size_t count);
void floatToHalf(const float* input, std::uint16_t* output, std::size_t count);

}  // namespace ZOLTMIR
