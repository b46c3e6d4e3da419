#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ZOLTAudio/ZOLTAudioStreamBasicDescription.h"

namespace ZOLTAudio {

// The one processing format of this layer: 32-bit float samples, one buffer per
// channel (non-interleaved), at a sample rate and channel count.
class AudioFormat {
public:
    // Channel counts and rates a format may have. Files are held to narrower
    // limits when they are opened (see AudioFile).
    static constexpr std::uint32_t maximumChannelCount = 64;

    // None when the rate is not a positive finite number or the channel count
    // is 0 or above maximumChannelCount.
    static std::optional<AudioFormat> standardFormat(double sampleRate, std::uint32_t channelCount);
    // The format a stream description names, when it is this format: linear
    // PCM, 32-bit float, non-interleaved (or one channel). None for any other
    // description, such as the all-zero one of a reader that has no format.
    static std::optional<AudioFormat> formatWithStreamDescription(const AudioStreamBasicDescription& description);

    double sampleRate() const { return sampleRate_; }
    std::uint32_t channelCount() const { return channelCount_; }

    std::string debugDescription() const;

    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;

private:
    AudioFormat(double sampleRate, std::uint32_t channelCount)
        : sampleRate_(sampleRate), channelCount_(channelCount) {}

    double sampleRate_;
    std::uint32_t channelCount_;
};

}  // namespace ZOLTAudio
