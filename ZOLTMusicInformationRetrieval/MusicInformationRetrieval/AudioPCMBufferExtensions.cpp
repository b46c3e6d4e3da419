#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioPCMBufferExtensions.h"

#include <cmath>
#include <cstring>

#include "Platform/Assert.h"

namespace ZOLTMIR {

namespace {

constexpr const char* noFloatData = "No valid floatChannelData on source or destination buffer";

}  // namespace

void zeroFrames(ZOLTAudio::AudioPCMBuffer& buffer, std::uint32_t start, std::optional<std::uint32_t> count,
                std::uint32_t channels) {
    if (channels > buffer.format().channelCount()) PLATFORM_FATAL(noFloatData);
    const std::uint32_t capacity = buffer.frameCapacity();
    PLATFORM_ASSERT(start <= capacity);
    const std::uint32_t n = count.value_or(capacity - start);
    PLATFORM_ASSERT(n <= capacity - start);
    for (std::uint32_t c = 0; c < channels; ++c) std::memset(buffer.channelData(c) + start, 0, n * sizeof(float));
    if (buffer.frameLength() < start + n) buffer.setFrameLength(start + n);
}

void copyFrames(ZOLTAudio::AudioPCMBuffer& destination, const ZOLTAudio::AudioPCMBuffer& source,
                std::uint32_t sourceFrame, std::uint32_t destinationFrame, std::uint32_t count,
                std::uint32_t channels) {
    if (channels > source.format().channelCount() || channels > destination.format().channelCount()) {
        PLATFORM_FATAL(noFloatData);
    }
    const std::uint64_t end = std::uint64_t(destinationFrame) + count;
    PLATFORM_ASSERT(end <= destination.frameCapacity());
    PLATFORM_ASSERT(std::uint64_t(sourceFrame) + count <= source.frameCapacity());
    for (std::uint32_t c = 0; c < channels; ++c) {
        std::memmove(destination.channelData(c) + destinationFrame, source.channelData(c) + sourceFrame,
                     std::size_t(count) * sizeof(float));
    }
    if (destination.frameLength() < end) destination.setFrameLength(static_cast<std::uint32_t>(end));
}

std::int64_t replaceNonFiniteSamples(ZOLTAudio::AudioPCMBuffer& buffer) {
    std::int64_t replaced = 0;
    const std::uint32_t n = buffer.frameLength();
    for (std::uint32_t c = 0; c < buffer.format().channelCount(); ++c) {
        float* samples = buffer.channelData(c);
        for (std::uint32_t i = 0; i < n; ++i) {
            if (!std::isfinite(samples[i])) {
                samples[i] = 0.0f;
                ++replaced;
            }
        }
    }
    return replaced;
}

}  // namespace ZOLTMIR
