#pragma once

// The effects and buffers of the freezer's chain, and the hand-over of windows
// from the main thread to the render thread.
//
// The main thread reads a window of the song into the writable PCM buffer, runs it
// through `isolator`, and hands it over (swapUIBufferToRealtime). The render side
// takes the latest window handed over (acquireRealtimeBuffer) and lets `freezer`
// sustain its second half. Three window buffers make the hand-over wait-free on
// both sides: the main thread fills the one neither side holds and exchanges it
// with the one waiting; the render side exchanges for the waiting one only when it
// is newer. So the render side never sees a half-copied window, and two windows in
// quick succession leave the second one sounding.
//
// Threads: acquireUIWritableBuffer, swapUIBufferToRealtime and the isolator on the
// main thread; acquireRealtimeBuffer, releaseRealtimeBuffer, render and the freezer's
// processing on the render thread (no allocation, lock or wait).

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "MirethCore/Freezer.h"
#include "MirethCore/Isolator.h"
#include "TeskAudio/AudioEngine/ZOLTEffectAudioBuffer.h"
#include "ZOLTAudio/AudioFormat.h"
#include "ZOLTAudio/AudioPCMBuffer.h"

namespace TeskAudio {

class AudioFreezerContext {
public:
    // Frames in a window read from the song; the freezer sustains the second half.
    static constexpr std::int32_t kWindowFrames = 8192;
    static constexpr std::int32_t kSustainedFrames = 4096;
    // The effects' largest block.
    static constexpr std::int32_t kMaximumFrames = 4096;

    // The song's format; its rate (truncated) must suit the effects
    // (ZOLTEffect::isValidConfiguration). The isolator starts bypassed.
    explicit AudioFreezerContext(const ZOLTAudio::AudioFormat& format);

    ZOLTEffect::Freezer& freezer() { return freezer_; }
    ZOLTEffect::Isolator& isolator() { return isolator_; }

    // Main thread: the buffer to read a window into (kWindowFrames, the song's format).
    ZOLTAudio::AudioPCMBuffer& acquireUIWritableBuffer() { return *uiWritableBuffer_; }
    // Main thread: copies the writable buffer into a window buffer and makes it the
    // one the render side takes next. Never waits.
    void swapUIBufferToRealtime();

    // Render thread: the latest window handed over (zeros before the first).
    ZOLTEffect::AudioBuffer* acquireRealtimeBuffer();
    // Render thread: done with the window; it stays the render side's until a newer
    // one arrives.
    void releaseRealtimeBuffer(ZOLTEffect::AudioBuffer* buffer);

    // Render thread: the freezer's block. Sustains the latest window into `channels`
    // (the song's channel count; the first two are written, any others cleared).
    void render(float* const* channels, std::uint32_t channelCount, std::uint32_t frames);

private:
    static constexpr std::uint32_t kFresh = 4;
    static constexpr std::uint32_t kSlotMask = 3;

    ZOLTEffect::Freezer freezer_;
    ZOLTEffect::Isolator isolator_;
    std::array<ZOLTEffect::AudioBuffer, 3> buffers_;
    std::shared_ptr<ZOLTAudio::AudioPCMBuffer> uiWritableBuffer_;
    std::uint32_t uiBufferIndex_ = 0;        // main thread's
    std::uint32_t realtimeBufferIndex_ = 2;  // render thread's
    std::atomic<std::uint32_t> waitingBuffer_{1};
};

}  // namespace TeskAudio
