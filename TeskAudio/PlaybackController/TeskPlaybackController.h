#pragma once

// The playback facade of one document: the application makes one per opened
// recording and sends it every transport, seek, loop, marker, region, level and
// settings command. It owns the song's player, the scrub sound (the freezer)
// and the interactive note output, reads and edits the document's storage and
// selection, publishes the playing position 120 times a second while playing,
// and saves and restores its settings with the document.
//
// Frames are sample frames of the song's file; times are milliseconds unless
// named seconds; levels are linear gains.
//
// Threads: main thread only. The frame timer and the player's end of the song
// arrive through the main queue (the scheduler's executor).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Clock.h"
#include "Platform/Error.h"
#include "Platform/FileWrapper.h"
#include "Platform/KeyedArchiver.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Signal.h"
#include "Platform/Subscription.h"
#include "Platform/UserDefaults.h"
#include "TeskAudio/AudioEngine/TeskExtendedAudioFilePlayer.h"
#include "TeskAudio/PlaybackController/TeskPlaybackControlProtocols.h"
#include "TeskAudio/AudioEngine/DropOutReporter.h"
#include "TeskAudio/PlaybackController/TeskPlaybackSettings.h"
#include "TeskFoundation/TeskBeatLocator.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TeskFoundation/TeskPlaybackInfo.h"
#include "TeskFoundation/TeskSelectedItemsController.h"

namespace TeskAudio {

// Posted after the marker, chord and region movement commands, with the
// controller as object and no user info.
inline constexpr const char* TeskPlaybackControllerDidExecuteMovementCommandNotification =
    "TeskPlaybackControllerDidExecuteMovementCommand";

class TeskPlaybackController;

// The document's side: told on the main thread.
class TeskPlaybackControllerDelegate {
public:
    virtual ~TeskPlaybackControllerDelegate() = default;
    // First step of every start, after the will-begin notification.
    virtual void playbackControllerWillBeginPlayingAudio(TeskPlaybackController& controller) = 0;
    // After the player started and the did-begin notification was posted.
    virtual void playbackControllerDidBeginPlayingAudio(TeskPlaybackController& controller) = 0;
    // Last step of stopFilePlaying.
    virtual void playbackControllerDidStopPlayingAudio(TeskPlaybackController& controller) = 0;
    // After every seek that moved the playhead.
    virtual void playbackControllerDidUpdateCurrentFrame(TeskPlaybackController& controller) = 0;
    // After a volume, metronome or count-in setting changed.
    virtual void playbackControllerDidModifySettings(TeskPlaybackController& controller) = 0;
};

class TeskPlaybackController final : public PlaybackControl,
                                     public TeskBeatsSettingsManager,
                                     public BeatsInfoManager,
                                     public ChordMovement,
                                     public TeskKeyInfo,
                                     public MarkerControl,
                                     public MarkerMovement,
                                     public MIDIPlaybackControl,
                                     public TeskRegionPlaybackControl,
                                     public RegionControl,
                                     public RegionMovement,
                                     public TranscriptionCursorControl,
                                     public TeskExtendedAudioFilePlayerDelegate,
                                     public std::enable_shared_from_this<TeskPlaybackController> {
public:
    // The frame timer ticks at the screen's rate: what the frame's observers do
    // with it is drawn, and a tick between two frames of the screen is drawn by
    // none. What must be exact (a tap) reads the frame itself.
    static constexpr Platform::Clock::Duration kFrameUpdateInterval = std::chrono::nanoseconds(16'666'667);
    // The seek window of the marker commands while playing: a quarter second.
    static constexpr double kSeekWindowSeconds = 0.25;

    struct Options {
        // Where the song, the scrub sound and the notes play; null: the process's output.
        std::shared_ptr<ZOLTAudio::AudioOutput> output;
        // The stretcher's two numbers; none: those of the user defaults.
        std::optional<StretcherSetting> stretcher;
        // Clock and executor of the frame timer, the note-offs and the spectrum
        // timers; none: the live clock and the main queue.
        std::optional<Platform::Scheduler> scheduler;
        // Where the volumes are read and the last choices remembered; null: the standard defaults.
        std::shared_ptr<Platform::UserDefaults> userDefaults;
        // Where the playback notifications are posted; null: the default centre.
        Platform::NotificationCenter* notificationCenter = nullptr;
    };

    // Opens the song at `audioFileURL` for playback over the document's storage
    // and selection. A file that cannot be opened or played gives the "Bad Audio
    // File" error (ZOLTTeskErrorDomain, 0) with the cause beneath it. When the
    // scrub sound cannot be built for the file the controller plays without it
    // (logged).
    static Platform::Result<std::shared_ptr<TeskPlaybackController>> create(
        const std::filesystem::path& audioFileURL, std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage,
        std::shared_ptr<TeskSelectedItemsController> selectionController, Options options);
    static Platform::Result<std::shared_ptr<TeskPlaybackController>> create(
        const std::filesystem::path& audioFileURL, std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage,
        std::shared_ptr<TeskSelectedItemsController> selectionController) {
        return create(audioFileURL, std::move(noteEntryStorage), std::move(selectionController), Options{});
    }
    ~TeskPlaybackController() override;
    TeskPlaybackController(const TeskPlaybackController&) = delete;
    TeskPlaybackController& operator=(const TeskPlaybackController&) = delete;

    std::shared_ptr<TeskPlaybackControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TeskPlaybackControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    const std::shared_ptr<TeskExtendedAudioFilePlayer>& player() const { return player_; }
    // Null when the song's format cannot be frozen.
    const std::shared_ptr<TeskAudioFreezer>& freezer() const { return freezer_; }
    const std::shared_ptr<TeskNoteEntryStorage>& noteEntryStorage() const { return storage_; }
    const std::shared_ptr<TeskSelectedItemsController>& selectionController() const { return selection_; }
    const TeskBeatLocator& beatLocator() const { return beatLocator_; }
    // The frame timer is running.
    bool isFrameUpdateTimerActive() const { return frameUpdateTimer_.isActive(); }

    // ---- observation ----

    Platform::Signal<TeskPlaybackKey> keyChanges() const override { return keyChanges_.signal(); }
    const void* notificationSender() const override { return static_cast<const void*>(this); }

    // ---- transport ----

    void startFilePlaying() override;
    void stopFilePlaying() override;
    void startEntireFileLooping() override;
    void startFileLoopingFromStart(bool fromStart) override;
    void startFileLoopingInRange(TeskFrameRange range) override;
    // The common start: loops over the range when asked and it is not empty,
    // with or without the count-in.
    void startFilePlayingWithLoop(bool loop, TeskFrameRange range, bool preroll);
    // Stops the player and the timer; loop, delegate and count-in stay.
    void pauseFilePlaying();
    void resumeFilePlaying();
    bool isPlaying() const override;
    bool isLooping() const override;
    bool isLoopEnabled() const { return loopEnabled_; }
    void setLoopEnabled(bool enabled);
    // Drop-outs while this song played (late or missed render callbacks of the
    // device), as the frame timer last read them; a change is announced as
    // TeskPlaybackKey::dropOutCount.
    std::uint64_t dropOutCount() const { return dropOutCount_; }
    TeskFrameRange loopRange() const { return loopRange_; }
    // Hands a range that differs from the stored one to the player's loop.
    void setLoopRange(TeskFrameRange range);

    void audioFilePlayerDidReachEndOfFile(TeskExtendedAudioFilePlayer& player) override;

    // ---- position ----

    std::int64_t currentFrame() const override;
    // Kept to the song; a frame equal to the stored one does nothing.
    void setCurrentFrame(std::int64_t frame) override;
    void seekToFrame(std::int64_t frame) override;
    void seekToTime(double seconds) override;
    void seekToBeginning() override;
    void seekToEnd() override;
    // Moves the player by `delta` frames without telling anyone.
    void offsetCurrentFrame(std::int64_t delta);
    double currentTime() const override;
    void setCurrentTime(double milliseconds) override;
    double remainingTime() const override;
    double totalTime() const override;
    double position() const override;
    std::int64_t cursorFrame() const override;
    std::int64_t sampleRate() const override;
    std::uint32_t channelCount() const;
    std::int64_t totalFrames() const override { return totalFrames_; }
    const std::filesystem::path& audioFileURL() const override { return audioFileURL_; }

    // ---- scrubbing ----

    bool isSeeking() const override { return seeking_; }
    bool isScrubbing() const override { return scrubbing_; }
    void startFileSeeking();
    void stopFileSeeking();
    void startFileScrubbing() override;
    void stopFileScrubbing() override;
    bool playheadCanScrubToFrame(std::int64_t frame) const override;
    void applySettingsToAudioFreezer(TeskAudioFreezer* freezer) const override;
    bool isAudioFreezerEnabled() const override { return audioFreezerEnabled_; }
    void setAudioFreezerEnabled(bool enabled) override;

    // ---- count-in ----

    std::optional<std::int64_t> prerollDisplayFrame() const override { return prerollDisplayFrame_; }
    void setPrerollDisplayFrame(std::optional<std::int64_t> frame) override;
    // The metronome is on and a count-in mode is chosen.
    bool shouldPrerollPlayback() const;
    // Where the count-in for the playhead starts, with the artificial beats it needs added.
    std::int64_t prerollStartForCurrentFrame();

    // ---- levels ----

    double playbackVolume() const override { return playbackVolume_; }
    double noteEntryPlaybackVolume() const override { return noteEntryPlaybackVolume_; }
    double metronomePlaybackVolume() const override { return metronomePlaybackVolume_; }
    // A volume that is not a number is ignored; others are kept to 0 … kMaximumVolume
    // of the playback settings, so that a song is saved as loud as it plays.
    void setPlaybackVolume(double volume) override;
    void setNoteEntryPlaybackVolume(double volume) override;
    void setMetronomePlaybackVolume(double volume) override;
    bool isPlaybackMuted() const override { return playbackMuted_; }
    bool isNoteEntryPlaybackMuted() const override { return noteEntryPlaybackMuted_; }
    void setPlaybackMuted(bool muted) override;
    void setNoteEntryPlaybackMuted(bool muted) override;
    void toggleMutePlayback() override;
    void toggleMuteNoteEntryPlayback() override;
    void updatePlaybackLevel();
    void updateNoteEntryPlaybackLevel();
    void updateMetronomePlaybackLevel();

    // ---- speed and pitch ----

    double playbackSpeed() const override { return playbackSpeed_; }
    // A speed that is not a number, or 0, is ignored; a negative one plays backwards.
    void setPlaybackSpeed(double speed) override;
    double playbackTempo() const override;
    std::int64_t transpositionInterval() const override;
    void setTranspositionInterval(std::int64_t semitones) override;
    double pitchAdjustment() const override;
    void setPitchAdjustment(double cents) override;
    double combinedPitchAdjustment() const override;
    // 2.5 → 2 semitones and +50 cents; 3.5 → 4 and −50.
    void setCombinedPitchAdjustment(double semitones) override;

    // ---- metronome and count-in ----

    bool isMetronomeEnabled() const override { return metronomeEnabled_; }
    bool metronomeAccentsDownbeat() const override { return metronomeAccentsDownbeat_; }
    bool metronomeMutesAfterCountIn() const override { return metronomeMutesAfterCountIn_; }
    std::int64_t metronomeInstrumentIdentifier() const override { return metronomeInstrumentIdentifier_; }
    std::int64_t countInMode() const override { return countInMode_; }
    std::int64_t countInDuration() const override { return countInDuration_; }
    void setMetronomeEnabled(bool enabled) override;
    void setMetronomeAccentsDownbeat(bool accents) override;
    void setMetronomeMutesAfterCountIn(bool mutes) override;
    void setMetronomeInstrumentIdentifier(std::int64_t identifier) override;
    void setCountInMode(std::int64_t mode) override;
    void setCountInDuration(std::int64_t code) override;
    // Bars of a count-in for the codes 0, 1, 2; none for other codes.
    static std::optional<std::int64_t> valueForCountInDuration(std::int64_t code);
    // What the player plays the metronome with.
    TeskMetronomeSettings metronomeSettings() const;
    // The beat locator from the storage; the player re-reads the metronome and the notes.
    void reloadPlaybackState();

    // ---- interactive notes ----

    std::shared_ptr<MIDIOutputUnit> midiOutput() const override { return midiOutput_; }
    void startInteractiveMidiOutput() override;
    void stopInteractiveMidiOutput() override;

    // ---- isolation ----

    void loadMirethSettingsFromJSONData(std::string_view data) override;
    std::optional<std::string> mirethSettingsJSONData() const override;
    std::shared_ptr<TeskSpectrumManager> spectrumManager() const;

    // ---- time signature, beats and key ----

    ZOLTTimeSignature timeSignature() const override;
    // Only on a storage with legacy beat filtering: one time signature at 0 and the beats re-spaced.
    void setTimeSignature(const ZOLTTimeSignature& timeSignature) override;
    bool allowsTimeSignatureSelection() const override;
    // 2/4 … 8/4, 2/8 … 10/8, 12/8.
    static const std::vector<ZOLTTimeSignature>& timeSignaturePresets();
    TeskBarBeatIndexPath barBeatIndexOfFrame(std::int64_t frame) const override;
    TeskBarBeatIndexPath barBeatIndex() const override;
    void setBarBeatIndex(const TeskBarBeatIndexPath& index) override;
    std::optional<std::uint64_t> currentBeatIdentifier() const override;
    std::optional<std::uint64_t> currentBarIdentifier() const override;
    std::optional<ZChord> songKeyTonicChord() const override;
    std::optional<ZKey> songKey() const override;
    std::optional<ZKey> transposedSongKey() const override;
    std::optional<ZChord> transposedSongKeyTonicChord() const override;

    // ---- transcription cursor ----

    bool isTranscriptionCursorEnabled() const override { return transcriptionCursorEnabled_; }
    std::int64_t transcriptionCursorFrame() const override { return transcriptionCursorFrame_; }
    // Turning it on puts it at the playhead.
    void setTranscriptionCursorEnabled(bool enabled) override;
    void setTranscriptionCursorFrame(std::int64_t frame) override;

    // ---- markers ----

    std::shared_ptr<TeskMarkerEntry> selectedMarker() const override;
    void setSelectedMarker(std::shared_ptr<TeskMarkerEntry> marker) override;
    void placeMarker() override;
    void removeSelectedMarker() override;
    std::vector<std::int64_t> allMarkerLocations() const;
    // While playing the frame counts a quarter second earlier (later); none
    // found: 0 (the last frame).
    std::int64_t previousMarkerToFrame(std::int64_t frame, const std::vector<std::int64_t>& list) const;
    std::int64_t nextMarkerToFrame(std::int64_t frame, const std::vector<std::int64_t>& list) const;
    void seekToPreviousMarker() override;
    void seekToNextMarker() override;
    // Tells the views that a command moved the playhead.
    void notifyDidExecuteMovementCommand();

    // ---- chords ----

    std::optional<std::int64_t> chordSeekLocationBeforeFrame(std::int64_t frame) const;
    std::optional<std::int64_t> chordSeekLocationAfterFrame(std::int64_t frame) const;
    void seekToPreviousChordLocation() override;
    void seekToNextChordLocation() override;

    // ---- regions ----

    std::shared_ptr<TeskRegionEntry> activeRegion() const override;
    void setActiveRegion(std::shared_ptr<TeskRegionEntry> region) override;
    bool hasActiveRegion() const override { return activeRegion() != nullptr; }
    TeskFrameRange activeRegionLoopRange() const override;
    std::shared_ptr<TeskRegionEntry> nextActiveRegion() const override;
    bool hasPreviousRegion() const override;
    bool hasNextRegion() const override;
    std::shared_ptr<TeskRegionEntry> regionOccurringAfterFrame(std::int64_t frame) const;
    std::shared_ptr<TeskRegionEntry> regionOccurringBeforeFrame(std::int64_t frame) const;
    std::shared_ptr<TeskRegionEntry> regionOccurringAfterRegion(const std::shared_ptr<TeskRegionEntry>& region) const;
    std::shared_ptr<TeskRegionEntry> regionOccurringBeforeRegion(const std::shared_ptr<TeskRegionEntry>& region) const;
    void selectNextRegion() override;
    void selectPreviousRegion() override;
    void removeActiveRegion() override;
    void removeRegionAtPlayhead() override;
    void addRegionEntryAtPlayhead(const std::shared_ptr<TeskRegionEntry>& region) override;
    void addMarkerRegionAtCursor() override;
    void addChorusRegionAtCursor() override;
    void addVerseRegionAtCursor() override;
    void addBridgeRegionAtCursor() override;
    void renameRegionEntry(const std::shared_ptr<TeskRegionEntry>& region, const std::string& to) override;
    std::optional<std::int64_t> regionSeekLocationBeforeFrame(std::int64_t frame) const override;
    std::optional<std::int64_t> regionSeekLocationAfterFrame(std::int64_t frame) const override;
    void seekToNextRegionLocation() override;
    void seekToPreviousRegionLocation() override;
    // With an active region: the region containing the frame becomes active (none clears it).
    void updateActiveRegionForLocation(std::optional<std::int64_t> frame);
    void beginLiveResizeWithRegionEntry(const std::shared_ptr<TeskRegionEntry>& region) override;
    void updateLiveResizeWithRange(TeskFrameRange range) override;
    void endLiveResizeWithNewEntry(const std::shared_ptr<TeskRegionEntry>& region) override;
    TeskFrameRange resizingLoopRange() const { return resizingLoopRange_; }

    // ---- call-and-response ----

    bool callAndResponseRegionPlaybackEnabled() const override { return callAndResponseRegionPlaybackEnabled_; }
    double quietRegionPlaybackLevel() const override { return quietRegionPlaybackLevel_; }
    std::int64_t callAndResponseNoteEntryPlaybackMode() const override { return callAndResponseNoteEntryPlaybackMode_; }
    void setCallAndResponseRegionPlaybackEnabled(bool enabled) override;
    // A level that is not a number is ignored.
    void setQuietRegionPlaybackLevel(double level) override;
    void setCallAndResponseNoteEntryPlaybackMode(std::int64_t mode) override;
    TeskRegionPlaybackSettings regionPlaybackSettings() const;

    // ---- settings of the document ----

    // The 19 values of "playback.json".
    TeskPlaybackSettings settings() const;
    // Applies checked values through the setters, in the order of the file's keys.
    void applySettings(const TeskPlaybackSettings& settings);
    // "playback.json": the settings as compact JSON.
    Platform::Result<std::shared_ptr<Platform::FileWrapper>> settingsFileWrapper() const;
    // Reads and applies "playback.json". Unreadable JSON, a member that is no
    // regular file or a top level that is no object fails and keeps the settings.
    Platform::Status readSettingsFromFileWrapper(const Platform::FileWrapper& fileWrapper);
    void encodeSettings(Platform::KeyedArchiver& coder) const;
    // Absent keys keep the current value or take the documented fallbacks.
    void decodeSettings(Platform::KeyedUnarchiver& coder);

private:
    TeskPlaybackController(std::filesystem::path audioFileURL, std::shared_ptr<TeskNoteEntryStorage> storage,
                           std::shared_ptr<TeskSelectedItemsController> selection, Options options);
    void registerObservations();
    void loadInitialVolumeSettings();
    void announce(TeskPlaybackKey key);
    void postPlaybackNotification(const char* name);
    void notifySettingsModified();
    void beginFrameUpdateTimer();
    void cancelFrameUpdateTimer();
    void frameTimerFired();
    // Reads the device's drop-outs: announces a new count and logs at a limited rate.
    void checkDropOuts();
    void startAudioFreezer();
    void stopAudioFreezer();
    void updateAudioFreezerPosition();
    void refreshPlaybackWithRange(TeskFrameRange range);
    void jumpToMarkerInList(const std::vector<std::int64_t>& list, bool next);
    void updateSelectedMarkerForLocation(std::int64_t location);
    std::shared_ptr<MIDIOutputUnit> makeMIDIOutput() const;
    std::int64_t seekWindow() const;
    std::int64_t lastFrame() const { return totalFrames_ > 0 ? totalFrames_ - 1 : 0; }

    std::filesystem::path audioFileURL_;
    std::shared_ptr<TeskNoteEntryStorage> storage_;
    std::shared_ptr<TeskSelectedItemsController> selection_;
    Options options_;
    Platform::Scheduler scheduler_;
    std::shared_ptr<Platform::UserDefaults> userDefaults_;
    Platform::NotificationCenter* notificationCenter_;
    std::shared_ptr<TeskExtendedAudioFilePlayer> player_;
    std::shared_ptr<TeskAudioFreezer> freezer_;
    std::shared_ptr<MIDIOutputUnit> midiOutput_;
    std::weak_ptr<TeskPlaybackControllerDelegate> delegate_;
    Platform::SignalSource<TeskPlaybackKey> keyChanges_;
    std::vector<Platform::Subscription> subscriptions_;
    TeskBeatLocator beatLocator_;
    Platform::Timer frameUpdateTimer_;
    DropOutReporter dropOutReporter_;
    std::uint64_t dropOutCount_ = 0;
    // The frame the last announcement of currentFrame told.
    std::optional<std::int64_t> announcedFrame_;

    std::int64_t totalFrames_ = 0;
    std::int64_t currentFrame_ = 0;
    TeskFrameRange resizingLoopRange_;
    TeskFrameRange loopRange_;
    bool transcriptionCursorEnabled_ = false;
    std::int64_t transcriptionCursorFrame_ = 0;
    bool audioFreezerEnabled_ = false;
    bool metronomeEnabled_ = false;
    bool metronomeAccentsDownbeat_ = false;
    bool metronomeMutesAfterCountIn_ = false;
    bool seeking_ = false;
    bool scrubbing_ = false;
    bool loopEnabled_ = false;
    bool callAndResponseRegionPlaybackEnabled_ = false;
    bool playbackMuted_ = false;
    bool noteEntryPlaybackMuted_ = false;
    bool wasPlayingBeforeScrub_ = false;
    std::optional<std::int64_t> prerollDisplayFrame_;
    double playbackSpeed_ = 1.0;
    double playbackVolume_ = 1.0;
    double noteEntryPlaybackVolume_ = 1.0;
    double metronomePlaybackVolume_ = 1.0;
    std::int64_t countInMode_ = 0;
    std::int64_t countInDuration_ = 0;
    std::int64_t metronomeInstrumentIdentifier_ = 0;
    double quietRegionPlaybackLevel_ = 0;
    std::int64_t callAndResponseNoteEntryPlaybackMode_ = 0;
};

}  // namespace TeskAudio
