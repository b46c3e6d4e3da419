/*
 * Loads a stretch of the song, isolates it and passes it to the render side, which sustains it.
 * setFrozenAudioFrame() reads and filters in the buffer that the context lends to the main thread,
 * and the swap at its end hands the result over. render() is pulled by the output, lets the
 * context fill the block and then applies the volume. The two sides meet in the context's buffers
 * and in the atomic volume, while appliedVolume_ belongs to the render side as long as the output
 * runs.
 */
#include "TeskAudio/AudioEngine/TeskAudioFreezer.h"

#include <algorithm>
#include <cmath>

#include "MirethCore/SpectralProcessor.h"
#include "Platform/Log.h"

namespace TeskAudio {

namespace {

const Platform::Logger& log() {
    static const Platform::Logger logger("com.quorvane.TeskAudio", "AudioFreezer");
    return logger;
}

// The isolation effect runs over the window in blocks of this many frames.
constexpr std::uint32_t kIsolationBlock = 1024;

}  // namespace

std::shared_ptr<TeskAudioFreezer> TeskAudioFreezer::create(std::shared_ptr<ZOLTAudio::ZOLTExtendedAudioFile> audioFile,
                                                           std::unique_ptr<TeskAudioFreezerOutput> output) {
    if (audioFile == nullptr) {
        log().error("Failed to create the freezer: no audio file");
        return nullptr;
    }
    const auto format = ZOLTAudio::AudioFormat::formatWithStreamDescription(
        audioFile->streamDescription().audioStreamBasicDescription());
    // The context is built from this format in the constructor, so a format the effect cannot take
    // is turned away before that.
    if (!format || !ZOLTEffect::isValidConfiguration(std::int32_t(format->sampleRate()),
                                                     std::int32_t(format->channelCount()),
                                                     AudioFreezerContext::kMaximumFrames)) {
        log().error("Failed to set input format {}", format ? format->debugDescription() : "(none)");
        return nullptr;
    }
    // Not a reason to fail: startPlayback() checks for a null output, and render() can still be
    // called directly.
    if (output == nullptr) log().error("Failed to construct the output unit: no audio output");
    return std::shared_ptr<TeskAudioFreezer>(new TeskAudioFreezer(std::move(audioFile), *format, std::move(output)));
}

TeskAudioFreezer::TeskAudioFreezer(std::shared_ptr<ZOLTAudio::ZOLTExtendedAudioFile> audioFile,
                                   const ZOLTAudio::AudioFormat& format, std::unique_ptr<TeskAudioFreezerOutput> output)
    : audioFile_(std::move(audioFile)),
      format_(format),
      context_(std::make_unique<AudioFreezerContext>(format)),
      output_(std::move(output)) {}

TeskAudioFreezer::~TeskAudioFreezer() { stopPlayback(); }

void TeskAudioFreezer::setFrozenAudioFrame(std::int64_t frame) {
    ZOLTAudio::AudioPCMBuffer& buffer = context_->acquireUIWritableBuffer();
    const auto capacity = std::int64_t(buffer.frameCapacity());
    const std::int64_t total = audioFile_->frameCount();
    // Tested before the clamp to 0, so a negative frame gets through in a song that is long
    // enough. With 100000 frames and a capacity of 8192 the last frame accepted is 91806.
    if (frame >= total - capacity - 1) return;
    frame = std::max<std::int64_t>(frame, 0);
    const std::int64_t wanted = std::min(total, capacity + frame) - frame;
    buffer.setFrameLength(std::uint32_t(wanted));
    std::uint32_t read = std::uint32_t(wanted);
    audioFile_->seekToFrame(frame);
    const Platform::Status status = audioFile_->readIntoAudioBufferList(buffer.mutableAudioBufferList(), frame, read);
    if (!status) log().error("Failed to read the frozen window: {}", status.error().debugDescription());
    // Nothing has been handed over yet, so returning here costs only the contents of the writable
    // buffer.
    if (!status || std::int64_t(read) < capacity) return;

    buffer.setFrameLength(std::uint32_t(capacity));
    ZOLTEffect::Isolator& isolator = context_->isolator();
    // The isolator still holds the tail of the window loaded before, which would otherwise run
    // into the start of this one.
    isolator.reset();
    const std::uint32_t channels = std::min<std::uint32_t>(buffer.format().channelCount(), 2);
    // Each pass takes a whole block, so the capacity must be a multiple of kIsolationBlock: 8192
    // frames make 8 passes. The effect works in place, and a mono song passes null for the second
    // channel.
    for (std::uint32_t at = 0; at < std::uint32_t(capacity); at += kIsolationBlock) {
        float* pointers[2] = {buffer.channelData(0) + at, channels == 2 ? buffer.channelData(1) + at : nullptr};
        isolator.process(pointers, kIsolationBlock, pointers, kIsolationBlock);
    }
    context_->swapUIBufferToRealtime();
}

// The isolator runs while a window is loaded, so new settings are heard from the next
// setFrozenAudioFrame() on and do not alter the window already sounding.
void TeskAudioFreezer::takeSettingsFromMirethInstance(const MirethInstance& mireth) {
    ZOLTEffect::Isolator& isolator = context_->isolator();
    isolator.setStartFrequencyHz(mireth.startFrequencyHz());
    isolator.setEndFrequencyHz(mireth.endFrequencyHz());
    isolator.setMute(mireth.mute());
    isolator.setPan(mireth.pan());
    isolator.setPanWidth(mireth.panWidth());
    isolator.setBypass(mireth.bypass());
}

void TeskAudioFreezer::setPitchShift(float semitones) { context_->freezer().setPitchShift(semitones); }

float TeskAudioFreezer::pitchShift() const { return context_->freezer().pitchShift(); }

void TeskAudioFreezer::setOutputVolume(float volume) {
    // A NaN let through would reach every sample by way of the ramp in render(). There is no upper
    // limit, so values above 1 amplify.
    if (std::isnan(volume)) return;
    outputVolume_.store(std::max(volume, 0.0f), std::memory_order_relaxed);
}

float TeskAudioFreezer::outputVolume() const { return outputVolume_.load(std::memory_order_relaxed); }

void TeskAudioFreezer::startPlayback() {
    // Set before the early return, so isPlaying() reports what was asked for, while outputRunning_
    // tells whether the device is pulling. After a failed start a further call tries again.
    playing_ = true;
    if (output_ == nullptr || outputRunning_) return;
    // Written while no render call can be running; the first block then starts at the current
    // volume instead of ramping from an old one.
    appliedVolume_ = outputVolume();
    // The output stops pulling before the freezer goes (stopPlayback in the
    // destructor), so the render function may use the raw pointer.
    TeskAudioFreezer* self = this;
    const Platform::Status started =
        output_->start(format_.sampleRate(), format_.channelCount(), AudioFreezerContext::kMaximumFrames,
                       [self](float* const* channels, std::uint32_t frames) { self->render(channels, frames); });
    if (!started) {
        log().error("Failed to start hardware! {}", started.error().debugDescription());
        return;
    }
    outputRunning_ = true;
}

void TeskAudioFreezer::stopPlayback() {
    // stop() returns only once render has finished for good, which is what lets the destructor go
    // on to free the context.
    if (output_ != nullptr && outputRunning_) output_->stop();
    outputRunning_ = false;
    playing_ = false;
}

void TeskAudioFreezer::setPlaying(bool playing) {
    if (playing) startPlayback();
    else stopPlayback();
}

void TeskAudioFreezer::render(float* const* channels, std::uint32_t frames) {
    const std::uint32_t channelCount = format_.channelCount();
    context_->render(channels, channelCount, frames);
    // The mixer's output volume, ramped over the block so that a change does not click.
    const float target = outputVolume_.load(std::memory_order_relaxed);
    const float start = appliedVolume_;
    if (start == 1.0f && target == 1.0f) return;
    const float step = frames > 0 ? (target - start) / float(frames) : 0.0f;
    for (std::uint32_t c = 0; c < std::min<std::uint32_t>(channelCount, 2); ++c) {
        float* samples = channels[c];
        // The last sample lands on the target, where the next block begins. Going from 1 to 0 over
        // 4 frames gives the gains 0.75, 0.5, 0.25 and 0.
        for (std::uint32_t i = 0; i < frames; ++i) samples[i] *= start + step * float(i + 1);
    }
    appliedVolume_ = target;
}

}  // namespace TeskAudio
