#pragma once

// A window of audio the freezer takes from: a channel count and a fixed number of
// frames per channel, allocated once.
//
// Not synchronised: whoever holds the buffer uses it.

#include <cstdint>
#include <vector>

namespace ZOLTAudio {
class AudioPCMBuffer;
}

namespace ZOLTEffect {

class AudioBuffer {
public:
    // Zero-filled.
    AudioBuffer(std::int32_t channels, std::int32_t samples);

    std::int32_t channels() const { return _channels; }
    // Frames per channel.
    std::int32_t samples() const { return _samples; }
    float* floatChannelData(std::int32_t channel);
    const float* floatChannelData(std::int32_t channel) const;

    // Copies the buffer's frame length's worth of every channel and clears the rest.
    // The PCM buffer must have this buffer's channel count and at most its frames.
    void fillContentsWith(const ZOLTAudio::AudioPCMBuffer& buffer);

private:
    std::int32_t _channels;
    std::int32_t _samples;
    std::vector<float> _data;
};

}  // namespace ZOLTEffect
