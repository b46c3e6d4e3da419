/*
 * Holds the limits on sample rate, channel count and block size in one check, which the base
 * constructor asserts.
 */
#include "MirethCore/SpectralProcessor.h"

#include "Platform/Assert.h"

namespace ZOLTEffect {

bool isValidConfiguration(std::int32_t sampleRate, std::int32_t channels, std::int32_t maximumFrames) {
    // Both ends of each range are accepted, and the channel count has no upper limit.
    return sampleRate >= kMinimumSampleRate && sampleRate <= kMaximumSampleRate && channels >= 1 &&
           maximumFrames >= 1 && maximumFrames <= kMaximumFrames;
}

SpectralProcessor::SpectralProcessor(std::int32_t sampleRate, std::int32_t channels, std::int32_t maximumFrames)
    : sampleRate_(sampleRate), channels_(channels), maximumFrames_(maximumFrames) {
    PLATFORM_ASSERT(isValidConfiguration(sampleRate, channels, maximumFrames));
}

}  // namespace ZOLTEffect
