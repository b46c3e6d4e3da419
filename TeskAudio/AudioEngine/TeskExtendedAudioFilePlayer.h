#pragma once

// The player of one decoded song: the song's file, a reader that keeps a queue
// of decoded buffers filled on a worker thread, and the output unit that
// renders from that queue. It offers what the playback controller and the
// exporter need: start and stop, the position in frames and milliseconds with
// the playhead corrected for the engine's latencies, speed with reverse play,
// transposition and fine tuning, levels, looping with call-and-response, the
// count-in and the isolation settings.
//
// Threads: the owning thread (the main thread; an export thread owns the
// exporter's player). The end of the song is told to the delegate on the main
// queue.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Platform/Error.h"
#include "TeskAudio/AudioEngine/TeskOutputAudioUnit.h"
#include "ZOLTAudio/ZOLTAudioFileReader.h"
#include "ZOLTAudio/ZOLTExtendedAudioFile.h"

class TeskNoteEntryStorage;

namespace TeskAudio {

class TeskExtendedAudioFilePlayer;

// Told on the main thread.
class TeskExtendedAudioFilePlayerDelegate {
public:
    virtual ~TeskExtendedAudioFilePlayerDelegate() = default;
    virtual void audioFilePlayerDidReachEndOfFile(TeskExtendedAudioFilePlayer& player) { (void)player; }
    // Export progress, 0 to 1.
    virtual void audioFilePlayerUpdatedExportWithProgress(TeskExtendedAudioFilePlayer& player, double progress) {
        (void)player;
        (void)progress;
    }
};

class TeskExtendedAudioFilePlayer : public std::enable_shared_from_this<TeskExtendedAudioFilePlayer> {
public:
    // The read-ahead: 5 buffers of 16384 frames.
    static constexpr std::uint32_t kReaderBufferCount = 5;
    static constexpr std::uint32_t kReaderBufferFrames = 16384;

    // A player of `audioFile` (opened for playback); the unit's options choose
    // the device, the stretcher and the samplers. Fails as the output unit does.
    static Platform::Result<std::shared_ptr<TeskExtendedAudioFilePlayer>> create(
        std::shared_ptr<ZOLTAudio::ZOLTExtendedAudioFile> audioFile, TeskOutputAudioUnit::Options options);
    static Platform::Result<std::shared_ptr<TeskExtendedAudioFilePlayer>> create(
        std::shared_ptr<ZOLTAudio::ZOLTExtendedAudioFile> audioFile) {
        return create(std::move(audioFile), TeskOutputAudioUnit::Options{});
    }
    ~TeskExtendedAudioFilePlayer();
    TeskExtendedAudioFilePlayer(const TeskExtendedAudioFilePlayer&) = delete;
    TeskExtendedAudioFilePlayer& operator=(const TeskExtendedAudioFilePlayer&) = delete;

    std::shared_ptr<TeskExtendedAudioFilePlayerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TeskExtendedAudioFilePlayerDelegate> delegate) { delegate_ = std::move(delegate); }

    // ---- transport ----

    // Starts the reader at the current frame and the unit from there.
    void startFilePlaying();
    // Stops the unit, then the reader.
    void stopFilePlaying();
    // The unit is started.
    bool isPlaying() const;
    // The reader's worker is running.
    bool isRunning() const;

    // ---- sound ----

    // A negative speed plays backwards; the unit gets its size. A speed that is
    // not a number or is 0 is ignored.
    void setPlaybackSpeed(double speed);
    // Always positive: the unit's rate.
    double playbackSpeed() const;
    bool isReversed() const;
    void setTranspositionInterval(std::int64_t semitones);
    std::int64_t transpositionInterval() const;
    void setPitchAdjustment(double cents);
    double pitchAdjustment() const;

    // The music level in decibels: 10^(dB ÷ 20).
    void setPlaybackVolume(double decibels);
    void setPlaybackLevel(float level);
    float playbackLevel() const;
    void setNoteEntryPlaybackLevel(double level);
    double noteEntryPlaybackLevel() const;
    void setMetronomePlaybackLevel(double level);
    double metronomePlaybackLevel() const;

    // ---- loops ----

    // Loops the reader over the range and hands it to both call-and-response
    // automations. While playing outside the range, playback moves to its start.
    // A range with a negative length loops between its two ends; an empty one
    // (or one outside the song) does not loop.
    void enableLoopingInRange(ZOLTAudio::FrameRange range);
    void disableLooping();
    bool isLooping() const;
    ZOLTAudio::FrameRange loopRange() const;

    // Call-and-response: the music pauses (ducks) every other pass, and the
    // notes follow or answer it by the mode.
    void readRegionPlaybackSettings(const TeskRegionPlaybackSettings& settings);
    void readNoteEntryStorage(const TeskNoteEntryStorage& storage);
    void readMetronomeSettings(const TeskMetronomeSettings& settings);

    // ---- isolation ----

    MirethInstance* mirethInstance() const;
    // Loads settings JSON into the unit's isolation settings; anything that is
    // not valid settings changes nothing.
    void loadMirethSettingsFromJSONData(std::string_view data);
    // The current settings as JSON, or none when they cannot be written.
    std::optional<std::string> mirethSettingsJSONData() const;
    std::shared_ptr<TeskSpectrumManager> spectrumManager() const;

    // ---- position ----

    // Kept to [0, totalFrames − 1]; while the reader runs, playback moves there.
    void setCurrentFrame(std::int64_t frame);
    // The frame heard now: held at the start until the output has caught up
    // with it (the count-in, the processing and the device latency), then the
    // unit's heard frame, kept within the loop.
    std::int64_t currentFrame();
    // A frame past the loop taken back by the loop's length, one before it
    // forward by the loop's length.
    static std::int64_t currentFrameClippedToLoopRange(std::int64_t frame, ZOLTAudio::FrameRange loopRange);
    void setCurrentTime(double milliseconds);
    double currentTime();

    std::int64_t totalFrames() const;
    std::uint32_t channelCount() const;
    std::int64_t sampleRate() const;
    double millisecondsPerFrame() const;
    std::int64_t processingLatency() const;

    // ---- count-in (forwarded to the unit) ----

    bool preroll() const;
    void setPreroll(bool preroll);
    std::int64_t prerollSampleStart() const;
    void setPrerollSampleStart(std::int64_t frame);
    std::int64_t prerollLoopStart() const;
    void setPrerollLoopStart(std::int64_t frame);

    const std::shared_ptr<TeskOutputAudioUnit>& outputAudioUnit() const { return outputAudioUnit_; }
    const std::shared_ptr<ZOLTAudio::ZOLTExtendedAudioFile>& audioFile() const { return audioFile_; }
    // The reader and its queue; the exporter positions it and renders offline.
    const std::shared_ptr<ZOLTAudio::ZOLTAudioFileReader>& fileReader() const { return fileReader_; }

    // Sends the end of the file to the delegate.
    void notifyDelegateOfEOF();

private:
    TeskExtendedAudioFilePlayer(std::shared_ptr<ZOLTAudio::ZOLTExtendedAudioFile> audioFile,
                                std::shared_ptr<TeskOutputAudioUnit> unit);
    void holdAtStart(std::int64_t frame);

    std::shared_ptr<ZOLTAudio::ZOLTExtendedAudioFile> audioFile_;
    std::shared_ptr<TeskOutputAudioUnit> outputAudioUnit_;
    std::shared_ptr<ZOLTAudio::ZOLTAudioFileReader> fileReader_;
    std::weak_ptr<TeskExtendedAudioFilePlayerDelegate> delegate_;

    std::int64_t currentFrame_ = 0;
    std::int64_t outputLatencyFrames_ = 0;
    bool crossedPlaybackStart_ = false;
    std::int64_t playbackStartFrame_ = 0;
    std::int64_t outputSamplesAtClampStart_ = 0;
    bool previousPrerollState_ = false;
};

}  // namespace TeskAudio
