/*
 * Allocates a float buffer on the device, writes its elements on the processor and then announces
 * the full byte range as modified. Both public functions share one allocation helper, so a bad
 * count or a failed allocation stops the program before anything is written.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/FloatBuffers.h"

#include "Platform/Assert.h"

namespace ZOLTMIR {

namespace {
std::shared_ptr<ComputeBuffer> makeFloats(const ComputeDevice& device, std::ptrdiff_t count, ResourceOptions options) {
    // The limit keeps the byte size in signed 64-bit range: 2^61 floats of 4 bytes would be 2^63
    // bytes. A count of 0 passes.
    if (count < 0 || count >= (std::ptrdiff_t(1) << 61)) PLATFORM_FATAL("float buffer count out of range");
    auto buffer = device.makeBuffer(std::size_t(count) * sizeof(float), options);
    if (!buffer) PLATFORM_FATAL("the device could not make a float buffer");
    return buffer;
}
}  // namespace

std::shared_ptr<ComputeBuffer> makeFilledBuffer(const ComputeDevice& device, std::ptrdiff_t count,
                                                ResourceOptions options, float value) {
    auto buffer = makeFloats(device, count, options);
    std::fill_n(buffer->floats(), count, value);
    buffer->didModifyRange(0, buffer->length());
    return buffer;
}

std::shared_ptr<ComputeBuffer> makeInitializedBuffer(const ComputeDevice& device, std::ptrdiff_t count,
                                                     ResourceOptions options,
                                                     const std::function<float(std::ptrdiff_t)>& initializer) {
    auto buffer = makeFloats(device, count, options);
    float* values = buffer->floats();
    for (std::ptrdiff_t i = 0; i < count; ++i) values[i] = initializer(i);
    buffer->didModifyRange(0, buffer->length());
    return buffer;
}

}  // namespace ZOLTMIR
