#pragma once

// Compute buffers of 32-bit floats filled on the processor: with one value, or element i
// from a callback (called once per element, in increasing order). The whole range is
// announced as modified. A device that cannot make the buffer stops the program.

#include <cstddef>
#include <functional>
#include <memory>

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/ComputeDevice.h"

namespace ZOLTMIR {

std::shared_ptr<ComputeBuffer> makeFilledBuffer(const ComputeDevice& device, std::ptrdiff_t count,
                                                ResourceOptions options, float value);
std::shared_ptr<ComputeBuffer> makeInitializedBuffer(const ComputeDevice& device, std::ptrdiff_t count,
                                                     ResourceOptions options,
                                                     const std::function<float(std::ptrdiff_t)>& initializer);

}  // namespace ZOLTMIR
