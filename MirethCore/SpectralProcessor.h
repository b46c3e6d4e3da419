#pragma once

// The common shape of the effects of this library: made once for a sample rate,
// a channel count and a largest block, then run block by block.
//
// Threads: process() runs on one thread at a time (the device callback, or an
// export thread); it allocates nothing, takes no lock and never waits. reset()
// must not run while process() does. Parameter setters of the effects may run on
// any thread at any time; processing picks the new values up within one frame.

#include <cstdint>

namespace ZOLTEffect {

class SpectralProcessor {
public:
    virtual ~SpectralProcessor() = default;
    SpectralProcessor(const SpectralProcessor&) = delete;
    SpectralProcessor& operator=(const SpectralProcessor&) = delete;

    // Clears everything the effect remembers of earlier audio.
    virtual void reset() = 0;

    // Runs over one block. Input and output hold one pointer per processed channel
    // (see processedChannels()); they may be the same arrays (in place). An
    // effect that makes its own sound (the freezer) takes no input: null and 0.
    // The two frame counts are equal for an effect with input; the largest block
    // is maximumFrames(), and longer blocks are still processed whole.
    virtual void process(const float* const* input, std::int32_t inputFrames, float* const* output,
                         std::int32_t outputFrames) = 0;

    std::int32_t sampleRate() const { return sampleRate_; }
    std::int32_t channels() const { return channels_; }
    // At most two: the first two channels are processed, any others are not touched.
    std::int32_t processedChannels() const { return channels_ < 2 ? channels_ : 2; }
    std::int32_t maximumFrames() const { return maximumFrames_; }

protected:
    SpectralProcessor(std::int32_t sampleRate, std::int32_t channels, std::int32_t maximumFrames);

private:
    std::int32_t sampleRate_;
    std::int32_t channels_;
    std::int32_t maximumFrames_;
};

// What the effects accept when they are made; anything else is a broken contract.
inline constexpr std::int32_t kMinimumSampleRate = 8000;
inline constexpr std::int32_t kMaximumSampleRate = 384000;
inline constexpr std::int32_t kMaximumFrames = 1 << 20;

bool isValidConfiguration(std::int32_t sampleRate, std::int32_t channels, std::int32_t maximumFrames);

}  // namespace ZOLTEffect
