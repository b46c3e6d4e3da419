#pragma once

// The real-time engine of one open song. A mixer feeds the process's audio
// output; its inputs are the music, a sampler that plays the metronome clicks
// and a sampler that plays the transcribed notes. The music is pulled from the
// song's decoded-buffer queue through the time-stretcher and the isolation
// effect and ducked at loop passes by the call-and-response automation; the
// events for the two samplers come from the note-entry playback storage and are
// placed on the output frame where their song frame is heard.
//
// Threads: every member runs on the owning thread (the main thread; an export
// thread owns its own unit). The render path runs in the device callback while
// the unit is started, or on the thread that calls renderOffline() while it is
// not; it allocates nothing, takes no lock and waits on nothing. Whatever the
// owner changes reaches the render path through atomics, the lock-free event
// lists and the automations' triple buffers; resets (a seek, a start) are
// requests that the render path carries out at its next buffer, so the owner
// never touches the stretcher, the tracker or the gains under it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "MirethCore/Mireth.h"
#include "Platform/Clock.h"
#include "Platform/Error.h"
#include "TeskAudio/AudioEngine/TeskSlowingAudioQuality.h"
#include "TeskAudio/PlaybackController/MirethSettingsController.h"
#include "TeskAudio/Samplers/NoteSampler.h"
#include "ZOLTAudio/AudioOutput.h"
#include "ZOLTAudio/ZOLTAudioBufferQueue.h"
#include "ZOLTAudio/ZOLTAudioStreamBasicDescription.h"

class TeskNoteEntryStorage;

namespace TeskAudio {

class TeskNoteEntryPlaybackStorage;

// The mixer's inputs. Bus 1 exists but nothing plays through it.
inline constexpr std::uint32_t kMusicPlaybackMixerChannel = 0;
inline constexpr std::uint32_t kMetronomeMixerChannel = 2;
inline constexpr std::uint32_t kNoteEntryPlaybackMixerChannel = 3;

// What the metronome plays, as the playback controller answers it.
struct TeskMetronomeSettings {
    bool isMetronomeEnabled = false;
    std::int64_t metronomeInstrumentIdentifier = 0;
    bool metronomeAccentsDownbeat = true;
    // The metronome falls silent once the count-in has ended.
    bool metronomeMutesAfterCountIn = false;
};

// Call-and-response over a loop, as the playback controller answers it.
struct TeskRegionPlaybackSettings {
    bool callAndResponseRegionPlaybackEnabled = false;
    // Linear gain of the quiet passes.
    double quietRegionPlaybackLevel = 0;
    // 1: the notes follow the music (loud when it is loud); 2: the notes answer
    // the music (loud when it is quiet); anything else: the notes stay loud.
    std::int64_t callAndResponseNoteEntryPlaybackMode = 0;
};

class TeskOutputAudioUnit final : public TeskSpectrumManager {
public:
    // The largest buffer the render path takes at once; renderOffline() splits
    // longer ones.
    static constexpr std::uint32_t kMaximumFramesPerSlice = ZOLTAudio::AudioOutput::maximumFramesPerRender;
    // Largest block the isolation effect is made for.
    static constexpr std::int32_t kIsolationMaximumFrames = 8192;

    struct Options {
        // Where the unit plays; null: the process's output.
        std::shared_ptr<ZOLTAudio::AudioOutput> output;
        // The stretcher's two numbers; none: those stored in the standard user defaults.
        std::optional<StretcherSetting> stretcher;
        // The samplers; null: the generated metronome clicks and the "Guitar" preset.
        std::unique_ptr<NoteSampler> metronomeSampler;
        std::unique_ptr<NoteSampler> noteEntrySampler;
        // Where the isolation settings controller runs its spectrum timers; none:
        // the main queue.
        std::optional<Platform::Scheduler> scheduler;
    };

    // A unit for songs of this format (32-bit float, one buffer per channel).
    // Songs with more than two channels play their first two. An error
    // (TeskAudioErrorDomain, playbackUnavailable) for a format the stretcher or
    // the isolation effect cannot take (no channel, a rate outside 8 to 192 kHz).
    static Platform::Result<std::shared_ptr<TeskOutputAudioUnit>> create(
        const ZOLTAudio::ZOLTAudioStreamBasicDescription& streamDescription, Options options);
    static Platform::Result<std::shared_ptr<TeskOutputAudioUnit>> create(
        const ZOLTAudio::ZOLTAudioStreamBasicDescription& streamDescription) {
        return create(streamDescription, Options{});
    }
    ~TeskOutputAudioUnit() override;
    TeskOutputAudioUnit(const TeskOutputAudioUnit&) = delete;
    TeskOutputAudioUnit& operator=(const TeskOutputAudioUnit&) = delete;

    // ---- transport ----

    // Measures the device latency; when not running yet, resets the isolation
    // effect, the stretcher and the samplers at the position last set with
    // setCurrentTrackedReadFrame (at the first buffer) and starts pulling from
    // the device. A device that cannot be reached is logged
    // ("Failed to start AUGraph.") and the unit stays stopped.
    void start();
    // When it returns the device no longer calls the render path.
    void stop();
    bool isRunning() const;

    // The queue the music is read from; only while stopped. The tracker is made
    // anew with room for the queue's buffer count.
    void setAudioBufferQueue(std::shared_ptr<ZOLTAudio::ZOLTAudioBufferQueue> queue);
    const std::shared_ptr<ZOLTAudio::ZOLTAudioBufferQueue>& audioBufferQueue() const;
    // Run on the notification worker's thread once the end of the queue has been
    // heard; only while stopped. An end that belongs to an earlier position (the
    // owner moved the playhead since) is not told: see endOfStreamIsCurrent().
    void setEndOfStreamNotificationBlock(std::function<void()> block);
    // Owner: true while no position has been set since the end was reached.
    bool endOfStreamIsCurrent() const;

    // ---- count-in ----

    // A count-in: the music is silent from prerollSampleStart up to
    // prerollLoopStart, where it begins; the metronome clicks on the beats in
    // between. Set before the start (or a position change); the render path
    // clears preroll() once the count-in's last frame has gone into the stretcher.
    void setPreroll(bool preroll);
    bool preroll() const;
    void setPrerollSampleStart(std::int64_t frame);
    std::int64_t prerollSampleStart() const;
    void setPrerollLoopStart(std::int64_t frame);
    std::int64_t prerollLoopStart() const;

    // ---- position ----

    // The music goes on from `frame`: the stretcher and the tracker start over
    // there at the next buffer, and notes still sounding stop.
    void setCurrentTrackedReadFrame(std::int64_t frame);
    // The song frame leaving the unit now, behind the processing latency; during
    // a count-in, prerollLoopStart. It follows loops and reverse play.
    std::int64_t currentTrackedReadFrame() const;
    // The song frame heard at the device now: the tracked frame a further
    // hardwareLatency() output frames behind.
    std::int64_t currentHeardFrame() const;
    // Output frames between a frame entering the stretcher and its leaving the
    // unit: the stretcher's start delay and the isolation effect's latency.
    std::int64_t processingLatency() const;
    // Output frames from the unit to the sound, in frames of the song's rate;
    // measured at each start.
    std::int32_t hardwareLatency() const;
    // Output frames rendered since creation.
    std::int64_t outputSamplesProduced() const;
    // Drop-outs of the device since the unit was made (late or missed callbacks,
    // ZOLTAudio::AudioOutput::dropOutCount); any thread.
    std::uint64_t dropOutCount() const;
    // The device the unit plays on.
    const std::shared_ptr<ZOLTAudio::AudioOutput>& output() const;

    // ---- sound ----

    // Song frames per output frame; kept to 1/8 to 8. A value that is not a
    // positive number is ignored.
    void setPlaybackRate(double rate);
    double playbackRate() const;
    // Kept to two octaves either way, the stretcher's reach.
    void setTranspositionInterval(std::int64_t semitones);
    std::int64_t transpositionInterval() const;
    // Kept to ±2400 cents; a value that is not a number is ignored.
    void setPitchAdjustment(double cents);
    double pitchAdjustment() const;
    // 2^((semitones × 100 + cents) ÷ 1200), as handed to the stretcher.
    double pitchFactor() const;

    // Linear gains of the mixer's inputs; a value that is not a number is
    // ignored, a negative one counts as 0. Changes glide over one buffer.
    void setPlaybackLevel(float level);
    float playbackLevel() const;
    void setNoteEntryPlaybackLevel(float level);
    float noteEntryPlaybackLevel() const;
    void setMetronomePlaybackLevel(float level);
    float metronomePlaybackLevel() const;

    // Call-and-response: the staged settings of the two automations.
    void setLoopRange(ZOLTAudio::FrameRange range);
    // Off switches both automations off; on changes nothing.
    void setLooping(bool looping);
    void setLoopVolumeAutomationEnabled(bool enabled);
    void setLoopVolumeAutomationDuckingVolume(float volume);
    void setNoteEntryVolumeAutomationEnabled(bool enabled);
    void setNoteEntryVolumeAutomationInverted(bool inverted);
    void setNoteEntryVolumeAutomationDuckingVolume(float volume);

    // Rebuilds the note and click lists from the song's entries.
    void readNoteEntryStorage(const TeskNoteEntryStorage& storage);
    // The click sound and accents take effect with the next readNoteEntryStorage.
    void readMetronomeSettings(const TeskMetronomeSettings& settings);
    bool isMetronomeEnabled() const;
    TeskNoteEntryPlaybackStorage& noteEntryPlaybackStorage();

    // ---- isolation ----

    std::shared_ptr<MirethSettingsController> mirethSettingsController() const override;
    MirethInstance* mirethInstance() const;
    MirethPannedPowerSpread& pannedPowerSpread();

    // ---- offline rendering ----

    // Renders `frames` frames of the mix on the calling thread, as the device
    // would pull them; only while the unit is not started.
    void renderOffline(float* left, float* right, std::uint32_t frames);

    const ZOLTAudio::ZOLTAudioStreamBasicDescription& streamDescription() const;
    double sampleRate() const;

    struct Impl;

private:
    explicit TeskOutputAudioUnit(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace TeskAudio
