#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ZOLTAudio/AudioFormat.h"
#include "ZOLTAudio/ZOLTAudioBuffer.h"

namespace ZOLTAudio {

// A block of non-interleaved float samples: a fixed frame capacity and a frame
// length (the frames that hold audio). Each channel has its own contiguous run
// of frameCapacity() samples, 64-byte aligned.
//
// Not synchronised: one thread at a time.
class AudioPCMBuffer {
public:
    // Most samples (all channels together) one buffer may hold: 2^28 floats, 1 GiB.
    static constexpr std::uint64_t maximumSampleCount = std::uint64_t(1) << 28;

    // Null when the buffer would exceed maximumSampleCount.
    static std::shared_ptr<AudioPCMBuffer> create(const AudioFormat& format, std::uint32_t frameCapacity);

    AudioPCMBuffer(const AudioPCMBuffer&) = delete;
    AudioPCMBuffer& operator=(const AudioPCMBuffer&) = delete;

    const AudioFormat& format() const { return format_; }
    std::uint32_t frameCapacity() const { return frameCapacity_; }
    std::uint32_t frameLength() const { return frameLength_; }
    // A length above the capacity is a programming error.
    void setFrameLength(std::uint32_t frameLength);

    // One pointer per channel.
    float* const* floatChannelData() { return channels_.data(); }
    const float* const* floatChannelData() const { return channels_.data(); }
    float* channelData(std::uint32_t channel);
    const float* channelData(std::uint32_t channel) const;

    // The channels as a buffer list, one float buffer per channel, for readers
    // and writers that take lists. Each buffer's byte size is the frame length's
    // worth of samples: set the frame length to the frames wanted before the
    // list is read into.
    AudioBufferList& mutableAudioBufferList() { return list_; }
    const AudioBufferList& audioBufferList() const { return list_; }

private:
    AudioPCMBuffer(const AudioFormat& format, std::uint32_t frameCapacity);

    AudioFormat format_;
    std::uint32_t frameCapacity_;
    std::uint32_t frameLength_ = 0;
    std::size_t stride_;
    std::unique_ptr<float[], void (*)(float*)> storage_;
    std::vector<float*> channels_;
    AudioBufferList list_;
};

}  // namespace ZOLTAudio
