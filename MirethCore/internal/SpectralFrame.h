#pragma once

// Small pieces the effects share.

#include <cstdint>
#include <vector>

namespace Mireth::internal {

// The periodic Hann window of `size` points (0 at point 0, 1 at point size / 2).
std::vector<float> hannWindow(int size);

// Redistributes `sourceLength` shares over `length` equal parts of the same span,
// each source value split in proportion to its overlap: the total is kept.
void rebin(const float* source, std::int32_t sourceLength, float* destination, std::int32_t length);

}  // namespace Mireth::internal
