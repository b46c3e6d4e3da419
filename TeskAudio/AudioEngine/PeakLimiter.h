#pragma once

#include <cstdint>
#include <vector>

namespace TeskAudio {

// A look-ahead peak limiter: no output sample exceeds the threshold, and a
// signal that stays below it passes unchanged, only delayed by the look-ahead.
//
// For each frame the gain that would keep its loudest channel at the
// threshold is taken; the smallest such gain over the look-ahead window is
// held, recovers with the release time, and is smoothed over the window, so
// the gain has come down before a peak leaves the delay line.
//
// Threads: made on an ordinary thread; process() and reset() on one render
// thread, without allocation, lock or wait.
class PeakLimiter {
public:
    struct Parameters {
        double lookAheadSeconds = 0.005;  // 0.1 ms to 50 ms
        double releaseSeconds = 0.05;     // time constant of the recovery
        double thresholdDecibels = -1.0;  // -40 dB to 0 dB
    };

    // `maximumChannels` is 1 to 16; parameters outside their ranges are clamped.
    PeakLimiter(std::uint32_t maximumChannels, double sampleRate, Parameters parameters);
    PeakLimiter(std::uint32_t maximumChannels, double sampleRate) : PeakLimiter(maximumChannels, sampleRate, Parameters{}) {}

    // Limits `frames` frames of `channelCount` channels in place.
    void process(float* const* channels, std::uint32_t channelCount, std::uint32_t frames);
    // Forgets the signal: an empty delay line at full gain.
    void reset();

    // Frames by which the output lags the input.
    std::uint32_t latency() const { return window_ - 1; }
    float threshold() const { return threshold_; }

private:
    std::uint32_t maximumChannels_;
    std::uint32_t window_;      // look-ahead frames
    float threshold_;
    float releaseCoefficient_;  // per frame

    std::vector<float> delay_;  // maximumChannels_ × window_, per channel
    std::uint32_t delayIndex_ = 0;
    // Ring of (frame, required gain) pairs whose gains increase: the front is
    // the window's minimum.
    std::vector<std::uint64_t> minimumFrames_;
    std::vector<float> minimumGains_;
    std::uint32_t minimumHead_ = 0;
    std::uint32_t minimumCount_ = 0;
    std::uint64_t frame_ = 0;
    float held_ = 1.0f;
    // Moving average of the held gain over the window.
    std::vector<float> heldHistory_;
    double heldSum_ = 0;
};

}  // namespace TeskAudio
