/*
 * Lowers the gain ahead of peaks by delaying the signal while the detector looks at it undelayed.
 * Each frame goes through three stages in process(): a queue that yields the smallest gain asked
 * for in the window, a hold that drops at once and recovers slowly, and a moving average that
 * turns the drop into a ramp. The channels share one gain, so their balance is kept. The rings all
 * have window_ frames, and their state carries over from call to call until reset().
 */
#include "TeskAudio/AudioEngine/PeakLimiter.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace TeskAudio {

PeakLimiter::PeakLimiter(std::uint32_t maximumChannels, double sampleRate, Parameters parameters)
    : maximumChannels_(std::clamp<std::uint32_t>(maximumChannels, 1, 16)) {
    const double lookAhead = std::clamp(parameters.lookAheadSeconds, 0.0001, 0.05);
    const double release = std::clamp(parameters.releaseSeconds, 0.001, 5.0);
    // At 48000 Hz the default 0.005 s gives 240 frames, a latency of 239. The ring indices are
    // taken modulo window_, so it must not be 0.
    window_ = std::max<std::uint32_t>(1, std::uint32_t(std::lround(lookAhead * sampleRate)));
    threshold_ = float(std::pow(10.0, std::clamp(parameters.thresholdDecibels, -40.0, 0.0) / 20.0));
    releaseCoefficient_ = float(1.0 - std::exp(-1.0 / (release * sampleRate)));
    delay_.assign(std::size_t(maximumChannels_) * window_, 0.0f);
    minimumFrames_.assign(window_, 0);
    minimumGains_.assign(window_, 1.0f);
    heldHistory_.assign(window_, 1.0f);
    reset();
}

void PeakLimiter::reset() {
    std::fill(delay_.begin(), delay_.end(), 0.0f);
    delayIndex_ = 0;
    minimumHead_ = 0;
    minimumCount_ = 0;
    frame_ = 0;
    held_ = 1.0f;
    std::fill(heldHistory_.begin(), heldHistory_.end(), 1.0f);
    heldSum_ = double(window_);
}

void PeakLimiter::process(float* const* channels, std::uint32_t channelCount, std::uint32_t frames) {
    channelCount = std::min(channelCount, maximumChannels_);
    for (std::uint32_t i = 0; i < frames; ++i, ++frame_) {
        float peak = 0;
        for (std::uint32_t c = 0; c < channelCount; ++c) peak = std::max(peak, std::fabs(channels[c][i]));
        const float required = peak > threshold_ ? threshold_ / peak : 1.0f;

        // The window's smallest required gain.
        while (minimumCount_ > 0) {
            const std::uint32_t back = (minimumHead_ + minimumCount_ - 1) % window_;
            // An older entry with an equal or larger gain can no longer be the minimum, because
            // the new frame stays in the window longer.
            if (minimumGains_[back] < required) break;
            --minimumCount_;
        }
        const std::uint32_t slot = (minimumHead_ + minimumCount_) % window_;
        minimumFrames_[slot] = frame_;
        minimumGains_[slot] = required;
        ++minimumCount_;
        if (minimumFrames_[minimumHead_] + window_ <= frame_) {
            minimumHead_ = (minimumHead_ + 1) % window_;
            --minimumCount_;
        }
        const float smallest = minimumGains_[minimumHead_];

        // Down at once, back up with the release.
        held_ = std::min(smallest, held_ + (1.0f - held_) * releaseCoefficient_);

        const std::uint32_t at = std::uint32_t(frame_ % window_);
        heldSum_ += double(held_) - double(heldHistory_[at]);
        heldHistory_[at] = held_;
        // The running sum gathers rounding errors, so it is rebuilt once per window.
        if (at == window_ - 1) heldSum_ = std::accumulate(heldHistory_.begin(), heldHistory_.end(), 0.0);
        // Never above the smallest held gain of the window, whatever the rounding.
        const float gain = std::min(float(heldSum_ / double(window_)), 1.0f);

        const std::uint32_t oldest = delayIndex_ + 1 == window_ ? 0 : delayIndex_ + 1;
        for (std::uint32_t c = 0; c < channelCount; ++c) {
            float* line = delay_.data() + std::size_t(c) * window_;
            // Stored before the read: with a window of one frame both indices name the same slot.
            line[delayIndex_] = channels[c][i];
            channels[c][i] = line[oldest] * gain;
        }
        delayIndex_ = oldest;
    }
}

}  // namespace TeskAudio
