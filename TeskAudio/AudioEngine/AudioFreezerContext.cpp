/*
 * Plays a frozen window of audio that the UI side can replace while the realtime side is
 * rendering. The two share three buffers and one atomic word: each side holds a slot of its own,
 * and the third waits in waitingBuffer_. Each side trades its slot for the waiting one by an
 * atomic exchange, so neither takes a lock. This holds for one thread on each side.
 */
#include "TeskAudio/AudioEngine/AudioFreezerContext.h"

#include <algorithm>

#include "Platform/Assert.h"

namespace TeskAudio {

AudioFreezerContext::AudioFreezerContext(const ZOLTAudio::AudioFormat& format)
    : freezer_(std::int32_t(format.sampleRate()), std::int32_t(format.channelCount()), kMaximumFrames),
      isolator_(std::int32_t(format.sampleRate()), std::int32_t(format.channelCount()), kMaximumFrames),
      buffers_{ZOLTEffect::AudioBuffer(std::int32_t(format.channelCount()), kWindowFrames),
               ZOLTEffect::AudioBuffer(std::int32_t(format.channelCount()), kWindowFrames),
               ZOLTEffect::AudioBuffer(std::int32_t(format.channelCount()), kWindowFrames)},
      uiWritableBuffer_(ZOLTAudio::AudioPCMBuffer::create(format, kWindowFrames)) {
    PLATFORM_ASSERT(uiWritableBuffer_ != nullptr);
    // As the playback effect does, until the playback settings are taken over.
    isolator_.setBypass(true);
}

void AudioFreezerContext::swapUIBufferToRealtime() {
    buffers_[uiBufferIndex_].fillContentsWith(*uiWritableBuffer_);
    // With the UI on slot 0 and slot 1 waiting, slot 0 now waits marked fresh and the UI gets slot
    // 1. An untaken window is simply replaced.
    const std::uint32_t previous = waitingBuffer_.exchange(uiBufferIndex_ | kFresh, std::memory_order_acq_rel);
    uiBufferIndex_ = previous & kSlotMask;
}

ZOLTEffect::AudioBuffer* AudioFreezerContext::acquireRealtimeBuffer() {
    // The relaxed load only decides whether to trade; the exchange makes the samples visible.
    // Without a fresh slot the current window is used again.
    if (waitingBuffer_.load(std::memory_order_relaxed) & kFresh) {
        const std::uint32_t previous = waitingBuffer_.exchange(realtimeBufferIndex_, std::memory_order_acq_rel);
        realtimeBufferIndex_ = previous & kSlotMask;
    }
    return &buffers_[realtimeBufferIndex_];
}

void AudioFreezerContext::releaseRealtimeBuffer(ZOLTEffect::AudioBuffer* buffer) {
    PLATFORM_DEBUG_ASSERT(buffer == &buffers_[realtimeBufferIndex_]);
}

void AudioFreezerContext::render(float* const* channels, std::uint32_t channelCount, std::uint32_t frames) {
    ZOLTEffect::AudioBuffer* window = acquireRealtimeBuffer();
    const std::int32_t sustained = window->channels() >= 2 ? 2 : 1;
    const float* frozen[2] = {window->floatChannelData(0) + kSustainedFrames,
                              sustained == 2 ? window->floatChannelData(1) + kSustainedFrames : nullptr};
    freezer_.setFrozenWindow(frozen, kSustainedFrames);
    float* output[2] = {channels[0], channelCount >= 2 ? channels[1] : nullptr};
    freezer_.process(nullptr, 0, output, std::int32_t(frames));
    for (std::uint32_t c = 2; c < channelCount; ++c) std::fill(channels[c], channels[c] + frames, 0.0f);
    releaseRealtimeBuffer(window);
}

}  // namespace TeskAudio
