/*
 * Stores the channels one after another in a single vector, and each fill overwrites every channel
 * to its full length through the same pointers callers get.
 */
#include "TeskAudio/AudioEngine/ZOLTEffectAudioBuffer.h"

#include <algorithm>

#include "Platform/Assert.h"
#include "ZOLTAudio/AudioPCMBuffer.h"

namespace ZOLTEffect {

AudioBuffer::AudioBuffer(std::int32_t channels, std::int32_t samples)
    : _channels(channels), _samples(samples), _data(std::size_t(channels) * std::size_t(samples), 0.0f) {
    PLATFORM_ASSERT(channels > 0 && samples > 0);
}

float* AudioBuffer::floatChannelData(std::int32_t channel) {
    PLATFORM_ASSERT(_channels > channel && channel >= 0);
    // Channel c starts c * _samples floats in: with 512 samples, channel 1 begins at element 512.
    return _data.data() + std::size_t(channel) * std::size_t(_samples);
}

const float* AudioBuffer::floatChannelData(std::int32_t channel) const {
    PLATFORM_ASSERT(_channels > channel && channel >= 0);
    return _data.data() + std::size_t(channel) * std::size_t(_samples);
}

void AudioBuffer::fillContentsWith(const ZOLTAudio::AudioPCMBuffer& buffer) {
    PLATFORM_ASSERT(buffer.format().channelCount() == std::uint32_t(_channels));
    // A longer buffer would make the copy run into the next channel, or past the vector's end on
    // the last one.
    PLATFORM_ASSERT(buffer.frameLength() <= std::uint32_t(_samples));
    const std::size_t frames = buffer.frameLength();
    for (std::int32_t c = 0; c < _channels; ++c) {
        const float* from = buffer.channelData(std::uint32_t(c));
        float* into = floatChannelData(c);
        std::copy(from, from + frames, into);
        // Without this, the tail would keep the previous fill's audio: 300 frames into 512 samples
        // leaves 212 to zero, and an empty buffer silences the whole channel.
        std::fill(into + frames, into + _samples, 0.0f);
    }
}

}  // namespace ZOLTEffect
