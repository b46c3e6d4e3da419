#pragma once

// The roles under which views, editors and the document see a song's playback
// controller: each a small interface of what one kind of caller reads and
// commands. TeskPlaybackController answers all of them; a caller keeps the
// narrowest role it needs (and tests may hand it another implementation).
//
// Observation: every role is a TeskPlaybackObservable. Its keyChanges() signal
// announces, on the main thread, each change of a value the controller
// publishes, followed by the keys that depend on it (a new playhead announces
// currentFrame, then currentTime, remainingTime, position, barBeatIndex and
// cursorFrame). observeValue() turns a key and a reading into a signal of
// values: the value at once, then after each announcement of the key.
//
// Frames are sample frames of the song's file at its own rate; times are in
// milliseconds unless named seconds; levels are linear gains (1.0 = unity).
//
// Threads: main thread only, for every member of every role.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Platform/Signal.h"
#include "TeskFoundation/TeskBeatLocator.h"
#include "TeskFoundation/TeskUserEntry.h"
#include "ZOLTMusic/ZChord.h"
#include "ZOLTMusic/ZKey.h"
#include "ZOLTMusic/ZOLTTimeSignature.h"

namespace TeskAudio {

class MIDIOutputUnit;
class TeskAudioFreezer;

// The values whose changes the controller announces.
enum class TeskPlaybackKey {
    playing,
    looping,
    seeking,
    scrubbing,
    currentFrame,
    currentTime,
    remainingTime,
    position,
    barBeatIndex,
    cursorFrame,
    prerollDisplayFrame,
    playbackSpeed,
    playbackTempo,
    playbackVolume,
    noteEntryPlaybackVolume,
    metronomePlaybackVolume,
    playbackMuted,
    noteEntryPlaybackMuted,
    transpositionInterval,
    pitchAdjustment,
    combinedPitchAdjustment,
    metronomeEnabled,
    metronomeAccentsDownbeat,
    metronomeMutesAfterCountIn,
    metronomeInstrumentIdentifier,
    countInMode,
    countInDuration,
    timeSignature,
    songKeyTonicChord,
    transposedSongKeyTonicChord,
    activeRegion,
    hasActiveRegion,
    selectedMarker,
    callAndResponseRegionPlaybackEnabled,
    quietRegionPlaybackLevel,
    callAndResponseNoteEntryPlaybackMode,
    transcriptionCursorEnabled,
    transcriptionCursorFrame,
    audioFreezerEnabled,
    loopEnabled,
    midiOutput,
    dropOutCount,
};

class TeskPlaybackObservable {
public:
    virtual ~TeskPlaybackObservable() = default;
    // Each announced change, then the keys that depend on it, on the main thread.
    virtual Platform::Signal<TeskPlaybackKey> keyChanges() const = 0;
    // The object of the controller's notifications, to compare with
    // Platform::Notification::object (a role's own address may differ).
    virtual const void* notificationSender() const = 0;
};

// The value `read` gives now, then again after every announcement of `key`,
// while the object lives (it is held weakly).
template <typename Object, typename Read>
auto observeValue(const std::shared_ptr<Object>& object, TeskPlaybackKey key, Read read)
    -> Platform::Signal<std::decay_t<std::invoke_result_t<Read&, const Object&>>> {
    using Value = std::decay_t<std::invoke_result_t<Read&, const Object&>>;
    std::weak_ptr<Object> weak = object;
    return Platform::Signal<Value>([weak, key, read](typename Platform::Signal<Value>::Observer observer) {
        auto strong = weak.lock();
        if (!strong) return Platform::Subscription();
        auto subscription = strong->keyChanges().observe([weak, key, read, observer](TeskPlaybackKey changed) {
            if (changed != key) return;
            if (auto object = weak.lock()) observer(read(*object));
        });
        observer(read(*strong));
        return subscription;
    });
}

class TranspositionInfo : public virtual TeskPlaybackObservable {
public:
    virtual std::int64_t transpositionInterval() const = 0;
};

class PitchAdjustmentInfo : public virtual TeskPlaybackObservable {
public:
    // Cents.
    virtual double pitchAdjustment() const = 0;
};

class PlaybackInfoManager : public virtual TranspositionInfo, public virtual PitchAdjustmentInfo {
public:
    virtual double playbackSpeed() const = 0;
    // Beats per minute heard: the tempo of the beat the song's meter counts (the dotted
    // quarter in 6/8, 9/8 and 12/8) × the speed.
    virtual double playbackTempo() const = 0;
    virtual double playbackVolume() const = 0;
    virtual void setPlaybackVolume(double volume) = 0;
    // Where the count-in of the running playback started; none without one.
    virtual std::optional<std::int64_t> prerollDisplayFrame() const = 0;
    virtual void setPrerollDisplayFrame(std::optional<std::int64_t> frame) = 0;
    virtual const std::filesystem::path& audioFileURL() const = 0;
    // Semitones: transposition + cents ÷ 100.
    virtual double combinedPitchAdjustment() const = 0;
    virtual bool isPlaying() const = 0;
    virtual bool isScrubbing() const = 0;
    virtual bool isSeeking() const = 0;
    virtual bool isLooping() const = 0;
    virtual std::int64_t sampleRate() const = 0;
    virtual std::int64_t totalFrames() const = 0;
    virtual double noteEntryPlaybackVolume() const = 0;
    virtual void setNoteEntryPlaybackVolume(double volume) = 0;
    virtual bool isMetronomeEnabled() const = 0;
    virtual std::int64_t currentFrame() const = 0;
    // The transcription cursor while it is on, else the playhead.
    virtual std::int64_t cursorFrame() const = 0;
    virtual double currentTime() const = 0;
    virtual void setCurrentTime(double milliseconds) = 0;
    virtual double remainingTime() const = 0;
    virtual double totalTime() const = 0;
    // currentFrame ÷ totalFrames.
    virtual double position() const = 0;
};

class TranspositionControl : public virtual TranspositionInfo {
public:
    virtual void setTranspositionInterval(std::int64_t semitones) = 0;
};

class PitchAdjustmentControl : public virtual PitchAdjustmentInfo {
public:
    virtual void setPitchAdjustment(double cents) = 0;
};

class MixerInfo : public virtual TeskPlaybackObservable {
public:
    virtual double metronomePlaybackVolume() const = 0;
    virtual double noteEntryPlaybackVolume() const = 0;
    virtual double playbackVolume() const = 0;
    virtual bool isPlaybackMuted() const = 0;
    virtual bool isNoteEntryPlaybackMuted() const = 0;
};

class MixerControl : public virtual MixerInfo {
public:
    virtual void toggleMutePlayback() = 0;
    virtual void toggleMuteNoteEntryPlayback() = 0;
    virtual void setPlaybackVolume(double volume) = 0;
    virtual void setNoteEntryPlaybackVolume(double volume) = 0;
    virtual void setMetronomePlaybackVolume(double volume) = 0;
    virtual void setPlaybackMuted(bool muted) = 0;
    virtual void setNoteEntryPlaybackMuted(bool muted) = 0;
};

class PlaybackControl : public virtual PlaybackInfoManager,
                        public virtual TranspositionControl,
                        public virtual PitchAdjustmentControl,
                        public virtual MixerControl {
public:
    using PlaybackInfoManager::noteEntryPlaybackVolume;
    using PlaybackInfoManager::playbackVolume;
    using PlaybackInfoManager::setNoteEntryPlaybackVolume;
    using PlaybackInfoManager::setPlaybackVolume;

    // Moves the playhead, kept to the song; the transcription cursor follows while it is on.
    virtual void seekToFrame(std::int64_t frame) = 0;
    virtual void seekToTime(double seconds) = 0;
    virtual void seekToBeginning() = 0;
    virtual void seekToEnd() = 0;
    // Plays from the playhead (or the transcription cursor), with the count-in
    // when the metronome and a count-in mode are on, looping the active region.
    virtual void startFilePlaying() = 0;
    virtual void stopFilePlaying() = 0;
    virtual void startEntireFileLooping() = 0;
    virtual void startFileLoopingFromStart(bool fromStart) = 0;
    virtual void startFileLoopingInRange(TeskFrameRange range) = 0;
    virtual bool playheadCanScrubToFrame(std::int64_t frame) const = 0;
    virtual void startFileScrubbing() = 0;
    virtual void stopFileScrubbing() = 0;
    virtual void loadMirethSettingsFromJSONData(std::string_view data) = 0;
    virtual std::optional<std::string> mirethSettingsJSONData() const = 0;
    // The isolation settings and the pitch shift into a freezer; null does nothing.
    virtual void applySettingsToAudioFreezer(TeskAudioFreezer* freezer) const = 0;
    virtual void setCurrentFrame(std::int64_t frame) = 0;
    virtual TeskBarBeatIndexPath barBeatIndex() const = 0;
    virtual void setBarBeatIndex(const TeskBarBeatIndexPath& index) = 0;
    virtual void setCombinedPitchAdjustment(double semitones) = 0;
    virtual bool isAudioFreezerEnabled() const = 0;
    virtual void setAudioFreezerEnabled(bool enabled) = 0;
    virtual void setMetronomeEnabled(bool enabled) = 0;
    virtual std::int64_t metronomeInstrumentIdentifier() const = 0;
    virtual void setMetronomeInstrumentIdentifier(std::int64_t identifier) = 0;
    virtual void setPlaybackSpeed(double speed) = 0;
};

class MetronomeInfo : public virtual TeskPlaybackObservable {
public:
    // 0: no count-in; any other value asks for one.
    virtual std::int64_t countInMode() const = 0;
    // Code c: the count-in lasts 2^c bars.
    virtual std::int64_t countInDuration() const = 0;
    virtual bool isMetronomeEnabled() const = 0;
    virtual bool metronomeAccentsDownbeat() const = 0;
    virtual bool metronomeMutesAfterCountIn() const = 0;
    virtual std::int64_t metronomeInstrumentIdentifier() const = 0;
};

class MetronomeControl : public virtual MetronomeInfo {
public:
    virtual void setCountInMode(std::int64_t mode) = 0;
    virtual void setCountInDuration(std::int64_t code) = 0;
    virtual void setMetronomeEnabled(bool enabled) = 0;
    virtual void setMetronomeAccentsDownbeat(bool accents) = 0;
    virtual void setMetronomeMutesAfterCountIn(bool mutes) = 0;
    virtual void setMetronomeInstrumentIdentifier(std::int64_t identifier) = 0;
};

class TeskBeatsSettingsManager : public virtual MetronomeControl {
public:
    // The song's first time signature; 0/0 without one.
    virtual ZOLTTimeSignature timeSignature() const = 0;
    virtual void setTimeSignature(const ZOLTTimeSignature& timeSignature) = 0;
    virtual bool allowsTimeSignatureSelection() const = 0;
};

class BeatsInfoManager : public virtual TeskPlaybackObservable {
public:
    virtual TeskBarBeatIndexPath barBeatIndexOfFrame(std::int64_t frame) const = 0;
    virtual ZOLTTimeSignature timeSignature() const = 0;
    virtual TeskBarBeatIndexPath barBeatIndex() const = 0;
    // Identifiers of the beat and of the bar's downbeat at or before the playhead.
    virtual std::optional<std::uint64_t> currentBeatIdentifier() const = 0;
    virtual std::optional<std::uint64_t> currentBarIdentifier() const = 0;
};

class ChordMovement : public virtual TeskPlaybackObservable {
public:
    virtual void seekToPreviousChordLocation() = 0;
    virtual void seekToNextChordLocation() = 0;
};

class TeskKeyInfo : public virtual TeskPlaybackObservable {
public:
    // None while the song has no key entry.
    virtual std::optional<ZKey> transposedSongKey() const = 0;
    virtual std::optional<ZKey> songKey() const = 0;
    virtual std::optional<ZChord> transposedSongKeyTonicChord() const = 0;
    virtual std::optional<ZChord> songKeyTonicChord() const = 0;
};

class MarkerInfo : public virtual TeskPlaybackObservable {
public:
    virtual std::shared_ptr<TeskMarkerEntry> selectedMarker() const = 0;
};

class MarkerControl : public virtual MarkerInfo {
public:
    virtual void removeSelectedMarker() = 0;
    virtual void placeMarker() = 0;
    virtual void setSelectedMarker(std::shared_ptr<TeskMarkerEntry> marker) = 0;
};

class MarkerMovement : public virtual TeskPlaybackObservable {
public:
    virtual void seekToPreviousMarker() = 0;
    virtual void seekToNextMarker() = 0;
};

class MIDIPlaybackControl : public virtual TeskPlaybackObservable {
public:
    virtual void stopInteractiveMidiOutput() = 0;
    virtual void startInteractiveMidiOutput() = 0;
    // The note output the views sound notes on; null after stopInteractiveMidiOutput.
    virtual std::shared_ptr<MIDIOutputUnit> midiOutput() const = 0;
};

class TeskRegionPlaybackInfo : public virtual TeskPlaybackObservable {
public:
    virtual bool callAndResponseRegionPlaybackEnabled() const = 0;
    virtual double quietRegionPlaybackLevel() const = 0;
    // 1: notes follow the music; 2: notes answer it; other values: notes stay loud.
    virtual std::int64_t callAndResponseNoteEntryPlaybackMode() const = 0;
};

class TeskRegionPlaybackControl : public virtual TeskRegionPlaybackInfo {
public:
    virtual void setCallAndResponseRegionPlaybackEnabled(bool enabled) = 0;
    virtual void setQuietRegionPlaybackLevel(double level) = 0;
    virtual void setCallAndResponseNoteEntryPlaybackMode(std::int64_t mode) = 0;
};

class RegionInfo : public virtual TeskPlaybackObservable {
public:
    virtual bool hasActiveRegion() const = 0;
    // {0, 0} without an active region.
    virtual TeskFrameRange activeRegionLoopRange() const = 0;
    virtual std::shared_ptr<TeskRegionEntry> activeRegion() const = 0;
    virtual std::shared_ptr<TeskRegionEntry> nextActiveRegion() const = 0;
    virtual bool hasPreviousRegion() const = 0;
    virtual bool hasNextRegion() const = 0;
};

class RegionControl : public virtual RegionInfo {
public:
    virtual void beginLiveResizeWithRegionEntry(const std::shared_ptr<TeskRegionEntry>& region) = 0;
    virtual void updateLiveResizeWithRange(TeskFrameRange range) = 0;
    virtual void endLiveResizeWithNewEntry(const std::shared_ptr<TeskRegionEntry>& region) = 0;
    virtual void addRegionEntryAtPlayhead(const std::shared_ptr<TeskRegionEntry>& region) = 0;
    virtual void renameRegionEntry(const std::shared_ptr<TeskRegionEntry>& region, const std::string& to) = 0;
    virtual void removeActiveRegion() = 0;
    virtual void removeRegionAtPlayhead() = 0;
    virtual void selectPreviousRegion() = 0;
    virtual void selectNextRegion() = 0;
    virtual void addMarkerRegionAtCursor() = 0;
    virtual void addChorusRegionAtCursor() = 0;
    virtual void addVerseRegionAtCursor() = 0;
    virtual void addBridgeRegionAtCursor() = 0;
    virtual void setActiveRegion(std::shared_ptr<TeskRegionEntry> region) = 0;
};

class RegionMovement : public virtual TeskPlaybackObservable {
public:
    virtual void seekToPreviousRegionLocation() = 0;
    virtual void seekToNextRegionLocation() = 0;
    virtual std::optional<std::int64_t> regionSeekLocationBeforeFrame(std::int64_t frame) const = 0;
    virtual std::optional<std::int64_t> regionSeekLocationAfterFrame(std::int64_t frame) const = 0;
};

class TranscriptionCursorInfo : public virtual TeskPlaybackObservable {
public:
    virtual bool isTranscriptionCursorEnabled() const = 0;
    virtual std::int64_t transcriptionCursorFrame() const = 0;
};

class TranscriptionCursorControl : public virtual TranscriptionCursorInfo {
public:
    virtual void setTranscriptionCursorEnabled(bool enabled) = 0;
    virtual void setTranscriptionCursorFrame(std::int64_t frame) = 0;
};

}  // namespace TeskAudio
