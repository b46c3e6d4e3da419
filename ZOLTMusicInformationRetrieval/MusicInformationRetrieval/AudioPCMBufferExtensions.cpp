#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioPCMBufferExtensions.h"

#include <cmath>
#include <cstring>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/internal/VectorClones.h"

namespace ZOLTMIR {

namespace {

constexpr const char* noFloatData = "No valid floatChannelData on source or destination buffer";

using Bits8 = std::uint32_t __attribute__((vector_size(32)));

// A float is NaN or infinite when all its exponent bits are set.
constexpr std::uint32_t exponentBits = 0x7f800000u;

// Where the first run of 64 samples holding a NaN or an infinity starts, or where the
// whole runs end: the runs are told apart by their bits alone, eight at a time,
// without a branch a sample.
TESK_VECTOR_CLONES std::uint32_t firstRunWithNonFinite(const float* samples, std::uint32_t n) {
    constexpr std::uint32_t run = 64;
    std::uint32_t i = 0;
    for (; i + run <= n; i += run) {
        Bits8 found = {};
        for (std::uint32_t j = 0; j < run; j += 8) {
            Bits8 bits;
            std::memcpy(&bits, samples + i + j, sizeof bits);
            found |= (bits & exponentBits) == exponentBits;
        }
        std::uint32_t any = 0;
        for (int lane = 0; lane < 8; ++lane) any |= found[lane];
        if (any != 0) return i;
    }
    return i;
}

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
        // Nearly every block has none: only from the first run that may hold one is
        // each sample looked at.
        const std::uint32_t first = firstRunWithNonFinite(samples, n);
        for (std::uint32_t i = first; i < n; ++i) {
            if (!std::isfinite(samples[i])) {
                samples[i] = 0.0f;
                ++replaced;
            }
        }
    }
    return replaced;
}

}  // namespace ZOLTMIR
