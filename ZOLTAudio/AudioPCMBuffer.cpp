/*
 * Keeps the samples of all channels in one zeroed, 64-byte aligned block, with channel c starting
 * c strides in. create() bounds the size before the constructor allocates, and setFrameLength()
 * keeps the byte sizes in the buffer list in step with the frame length.
 */
#include "ZOLTAudio/AudioPCMBuffer.h"

#include <cstdlib>
#include <cstring>

#include "Platform/Assert.h"

namespace ZOLTAudio {

namespace {

constexpr std::size_t alignmentInFloats = 16;  // 64 bytes

void freeAligned(float* p) { std::free(p); }

}  // namespace

std::shared_ptr<AudioPCMBuffer> AudioPCMBuffer::create(const AudioFormat& format, std::uint32_t frameCapacity) {
    // Rounded up to whole steps of 16 floats, in 64 bits so that a capacity near the 32-bit limit
    // cannot wrap: 100 frames give 115 / 16 * 16 = 112.
    const std::uint64_t stride =
        (std::uint64_t(frameCapacity) + alignmentInFloats - 1) / alignmentInFloats * alignmentInFloats;
    if (stride * format.channelCount() > maximumSampleCount) return nullptr;
    return std::shared_ptr<AudioPCMBuffer>(new AudioPCMBuffer(format, frameCapacity));
}

AudioPCMBuffer::AudioPCMBuffer(const AudioFormat& format, std::uint32_t frameCapacity)
    : format_(format),
      frameCapacity_(frameCapacity),
      stride_((std::size_t(frameCapacity) + alignmentInFloats - 1) / alignmentInFloats * alignmentInFloats),
      storage_(nullptr, freeAligned) {
    // A capacity of 0 has a stride of 0, so at least 16 floats are allocated. The size stays a
    // multiple of the alignment, as aligned_alloc expects.
    const std::size_t samples = std::max<std::size_t>(stride_ * format.channelCount(), alignmentInFloats);
    auto* memory = static_cast<float*>(std::aligned_alloc(alignmentInFloats * sizeof(float), samples * sizeof(float)));
    if (!memory) PLATFORM_FATAL("out of memory for an audio buffer");
    std::memset(memory, 0, samples * sizeof(float));
    storage_.reset(memory);
    channels_.resize(format.channelCount());
    for (std::uint32_t c = 0; c < format.channelCount(); ++c) channels_[c] = memory + c * stride_;
    list_.buffers.resize(format.channelCount());
    for (std::uint32_t c = 0; c < format.channelCount(); ++c) list_.buffers[c] = AudioBuffer{1, 0, channels_[c]};
}

void AudioPCMBuffer::setFrameLength(std::uint32_t frameLength) {
    PLATFORM_ASSERT(frameLength <= frameCapacity_);
    frameLength_ = frameLength;
    // Samples past the new length are left as they were; 100 frames make 400 bytes per channel.
    for (AudioBuffer& buffer : list_.buffers) buffer.dataByteSize = frameLength * std::uint32_t(sizeof(float));
}

float* AudioPCMBuffer::channelData(std::uint32_t channel) {
    PLATFORM_ASSERT(channel < channels_.size());
    return channels_[channel];
}

const float* AudioPCMBuffer::channelData(std::uint32_t channel) const {
    PLATFORM_ASSERT(channel < channels_.size());
    return channels_[channel];
}

}  // namespace ZOLTAudio
