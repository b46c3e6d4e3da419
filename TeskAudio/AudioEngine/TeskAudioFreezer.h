#pragma once

// The scrub sound: while the user scrubs or pauses with the freezer on, the song
// goes on sounding at the playhead as a sustained, frozen sound, through a chain of
// its own beside the song's. On the main thread the freezer reads an 8192-frame
// window of the song at the playhead, runs it through its own isolation effect with
// the current isolation settings and hands it to the render side, where the
// spectral freezer sustains the window's second half (the isolation effect's
// latency lines that half up with the requested frame), pitch-shifted like
// playback, at the chain's output volume.
//
// Threads: every member on the main thread, except render(), which the output calls
// from its device thread (no allocation, lock or wait).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "MirethCore/Mireth.h"
#include "Platform/Error.h"
#include "TeskAudio/AudioEngine/AudioFreezerContext.h"
#include "ZOLTAudio/ZOLTExtendedAudioFile.h"

namespace TeskAudio {

// Where the freezer's sound goes: the process's audio output, which pulls the
// render function from its device thread while started. The playback engine's
// output layer provides it; tests pull by hand.
class TeskAudioFreezerOutput {
public:
    // Fills `channels` (non-interleaved) with `frames` frames.
    using Render = std::function<void(float* const* channels, std::uint32_t frames)>;

    virtual ~TeskAudioFreezerOutput() = default;
    // Starts pulling `render` with `channelCount` channels at `sampleRate`, at most
    // `maximumFrames` per call; an error when the device cannot start.
    virtual Platform::Status start(double sampleRate, std::uint32_t channelCount, std::uint32_t maximumFrames,
                                   Render render) = 0;
    // Stops pulling: when it returns, render is neither running nor called again.
    virtual void stop() = 0;
};

class TeskAudioFreezer {
public:
    // The freezer for the song's decoded file, or null (logged) when the file's
    // format cannot be frozen (no rate or channels, or a rate outside 8 to 384 kHz).
    // Without an output the chain is built and renders only when pulled by hand
    // (logged).
    static std::shared_ptr<TeskAudioFreezer> create(std::shared_ptr<ZOLTAudio::ZOLTExtendedAudioFile> audioFile,
                                                    std::unique_ptr<TeskAudioFreezerOutput> output);
    // Stops playback.
    ~TeskAudioFreezer();
    TeskAudioFreezer(const TeskAudioFreezer&) = delete;
    TeskAudioFreezer& operator=(const TeskAudioFreezer&) = delete;

    // Loads the window that starts at `frame` (from 0 for a negative frame). A frame
    // within 8193 frames of the end, or a read that comes up short, leaves the
    // previous window sounding.
    void setFrozenAudioFrame(std::int64_t frame);
    // Copies the playback isolation settings into the freezer's own isolation effect.
    void takeSettingsFromMirethInstance(const MirethInstance& mireth);
    // Semitones (transposition + cents / 100).
    void setPitchShift(float semitones);
    float pitchShift() const;
    // Linear gain of the chain, 1 at creation.
    void setOutputVolume(float volume);
    float outputVolume() const;

    // Starts the output (a failure is logged; the freezer counts as playing anyway).
    void startPlayback();
    void stopPlayback();
    bool isPlaying() const { return playing_; }
    void setPlaying(bool playing);

    // Render thread: the chain's output, `frames` frames of the song's channel count.
    void render(float* const* channels, std::uint32_t frames);

    const std::shared_ptr<ZOLTAudio::ZOLTExtendedAudioFile>& audioFile() const { return audioFile_; }
    AudioFreezerContext& freezerContext() { return *context_; }

private:
    TeskAudioFreezer(std::shared_ptr<ZOLTAudio::ZOLTExtendedAudioFile> audioFile, const ZOLTAudio::AudioFormat& format,
                     std::unique_ptr<TeskAudioFreezerOutput> output);

    std::shared_ptr<ZOLTAudio::ZOLTExtendedAudioFile> audioFile_;
    ZOLTAudio::AudioFormat format_;
    std::unique_ptr<AudioFreezerContext> context_;
    std::unique_ptr<TeskAudioFreezerOutput> output_;
    bool outputRunning_ = false;
    bool playing_ = false;
    std::atomic<float> outputVolume_{1.0f};
    // Render side: the gain the last block ended at, ramped towards outputVolume_.
    float appliedVolume_ = 1.0f;
};

}  // namespace TeskAudio
