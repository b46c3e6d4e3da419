#pragma once

#include <cstdint>
#include <vector>

namespace ZOLTAudio {

// One buffer of a buffer list: for float, non-interleaved audio, one channel.
struct AudioBuffer {
    std::uint32_t numberChannels = 1;
    std::uint32_t dataByteSize = 0;
    void* data = nullptr;
};

// A list of buffers, one per channel for non-interleaved audio. Copying the
// list copies the pointers, not the samples.
struct AudioBufferList {
    std::vector<AudioBuffer> buffers;
};

// A copy of the list's structure pointing at the same sample memory.
inline AudioBufferList ZOLTAudioBufferListCopy(const AudioBufferList& list) { return list; }

// Float, non-interleaved storage for a number of frames and channels, handed out
// as a buffer list that starts at a start frame.
//
// Not synchronised: one thread at a time.
class ZOLTAudioBuffer {
public:
    ZOLTAudioBuffer(std::uint32_t numberFrames, std::uint32_t channels);
    ZOLTAudioBuffer(const ZOLTAudioBuffer&) = delete;
    ZOLTAudioBuffer& operator=(const ZOLTAudioBuffer&) = delete;

    std::uint32_t numberFrames() const { return numberFrames_; }
    std::uint32_t channels() const { return channels_; }

    // The storage from the start frame on: numberFrames - startFrame frames per channel.
    AudioBufferList& audioBufferList() { return list_; }
    std::uint32_t startFrame() const { return startFrame_; }
    // A start beyond numberFrames is a programming error.
    void setStartFrame(std::uint32_t startFrame);
    // Silence in every channel, start frame 0: ready for the next render.
    void setEmpty();

    float* channelData(std::uint32_t channel) { return storage_.data() + std::size_t(channel) * numberFrames_; }

private:
    void updateList();

    std::uint32_t numberFrames_;
    std::uint32_t channels_;
    std::uint32_t startFrame_ = 0;
    std::vector<float> storage_;
    AudioBufferList list_;
};

}  // namespace ZOLTAudio
