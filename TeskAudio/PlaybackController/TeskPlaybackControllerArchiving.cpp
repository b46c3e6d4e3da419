// Saving and restoring the playback controller's settings with the document.

#include <cmath>

#include "Platform/Bundle.h"
#include "Platform/JSON.h"
#include "TeskAudio/PlaybackController/TeskPlaybackController.h"

namespace TeskAudio {

// Copies the live state into a plain value that the JSON and keyed-archive writers share. Nothing
// is range-checked here, because JSONObject() and encode() each run checked() on the copy before
// writing. Whether looping is on is not copied.
TeskPlaybackSettings TeskPlaybackController::settings() const {
    TeskPlaybackSettings s;
    s.playbackVolume = playbackVolume_;
    s.noteEntryPlaybackVolume = noteEntryPlaybackVolume_;
    s.metronomePlaybackVolume = metronomePlaybackVolume_;
    s.playbackSpeed = playbackSpeed_;
    s.transpositionInterval = transpositionInterval();
    s.pitchAdjustment = pitchAdjustment();
    s.metronomeEnabled = metronomeEnabled_;
    s.metronomeAccentsDownbeat = metronomeAccentsDownbeat_;
    s.metronomeMutesAfterCountIn = metronomeMutesAfterCountIn_;
    s.metronomeInstrumentIdentifier = metronomeInstrumentIdentifier_;
    s.callAndResponseRegionPlaybackEnabled = callAndResponseRegionPlaybackEnabled_;
    s.quietRegionPlaybackLevel = quietRegionPlaybackLevel_;
    s.callAndResponseNoteEntryPlaybackMode = callAndResponseNoteEntryPlaybackMode_;
    s.countInMode = countInMode_;
    s.countInDuration = countInDuration_;
    s.currentFrame = currentFrame();
    s.transcriptionCursorEnabled = transcriptionCursorEnabled_;
    s.transcriptionCursorFrame = transcriptionCursorFrame_;
    return s;
}

void TeskPlaybackController::applySettings(const TeskPlaybackSettings& settings) {
    // Callers may pass values that were never checked, so the setters below work from a checked
    // copy. Settings that already went through checked() pass through it unchanged.
    const TeskPlaybackSettings s = settings.checked();
    // Values go through the setters and not straight into the fields, so that the work tied to a
    // change still happens. For example, setQuietRegionPlaybackLevel() announces the new level and
    // hands it to the player, and returns early if the level is the same.
    setPlaybackVolume(s.playbackVolume);
    setNoteEntryPlaybackVolume(s.noteEntryPlaybackVolume);
    setMetronomePlaybackVolume(s.metronomePlaybackVolume);
    setPlaybackSpeed(s.playbackSpeed);
    setPitchAdjustment(s.pitchAdjustment);
    setTranspositionInterval(s.transpositionInterval);
    setMetronomeEnabled(s.metronomeEnabled);
    setMetronomeAccentsDownbeat(s.metronomeAccentsDownbeat);
    setMetronomeMutesAfterCountIn(s.metronomeMutesAfterCountIn);
    setMetronomeInstrumentIdentifier(s.metronomeInstrumentIdentifier);
    setCallAndResponseRegionPlaybackEnabled(s.callAndResponseRegionPlaybackEnabled);
    setQuietRegionPlaybackLevel(s.quietRegionPlaybackLevel);
    setCallAndResponseNoteEntryPlaybackMode(s.callAndResponseNoteEntryPlaybackMode);
    setCountInMode(s.countInMode);
    setCountInDuration(s.countInDuration);
    setCurrentFrame(s.currentFrame);
    setTranscriptionCursorEnabled(s.transcriptionCursorEnabled);
    setTranscriptionCursorFrame(s.transcriptionCursorFrame);
}

Platform::Result<std::shared_ptr<Platform::FileWrapper>> TeskPlaybackController::settingsFileWrapper() const {
    auto data = Platform::checkedDataWithJSONObject(settings().JSONObject());
    if (!data) return data.error();
    return Platform::FileWrapper::regularFile(std::string_view(*data));
}

// Each failure returns before applySettings() is reached, so a file that cannot be read leaves the
// controller's current settings as they were.
Platform::Status TeskPlaybackController::readSettingsFromFileWrapper(const Platform::FileWrapper& fileWrapper) {
    if (!fileWrapper.isRegularFile())
        return Platform::Error(Platform::CocoaErrorDomain, 259, "The playback settings are not a file.");
    auto contents = fileWrapper.regularFileContents();
    if (!contents) return contents.error();
    auto object = Platform::JSONObjectWithData(std::span<const std::uint8_t>(contents->data(), contents->size()));
    if (!object) return object.error();
    // A JSON array or a bare number parses without error, so the top-level type needs its own
    // test. Without it, fromJSONObject() would return plain defaults and those would replace the
    // current settings.
    if (!object->is_object()) {
        return Platform::Error(
            Platform::CocoaErrorDomain, -1,
            Platform::localizedString(
                "TeskAudio", "Localizable",
                "Could not load playback settings data. Please contact support to notify us of this issue."));
    }
    // A key missing from the object comes back as its default, so it resets that setting: without
    // "playbackSpeed" the speed becomes 1.0. decodeSettings() differs here and leaves the speed
    // alone.
    applySettings(TeskPlaybackSettings::fromJSONObject(*object));
    return {};
}

void TeskPlaybackController::encodeSettings(Platform::KeyedArchiver& coder) const {
    TeskArchivedPlaybackSettings::encode(settings(), coder);
}

// Restores from a keyed archive whose values are optional. Volumes and pitch have fallbacks and
// are set in any case, while the other settings change only if the archive holds a usable value.
void TeskPlaybackController::decodeSettings(Platform::KeyedUnarchiver& coder) {
    const TeskArchivedPlaybackSettings a = TeskArchivedPlaybackSettings::decode(coder);
    // Fallback volume from the user defaults, or 1.0 if the entry is absent, not a number or not
    // finite. The argument of value_or is evaluated first, so the lookup runs even when the
    // archive has the volume.
    auto remembered = [this](const char* key) {
        const auto value = userDefaults_->objectForKey(key);
        if (!value || !value->is_number()) return 1.0;
        const double volume = value->get<double>();
        return std::isfinite(volume) ? volume : 1.0;
    };
    setPlaybackVolume(a.playbackVolume.value_or(remembered(kTeskPlaybackVolumeDefaultsKey)));
    setNoteEntryPlaybackVolume(a.noteEntryPlaybackVolume.value_or(remembered(kTeskNoteEntryPlaybackVolumeDefaultsKey)));
    // Must come after the note-entry volume is set, because that field is the fallback. encode()
    // writes no metronome volume, so archives made by it restore the metronome at the note-entry
    // level.
    setMetronomePlaybackVolume(a.metronomePlaybackVolume.value_or(noteEntryPlaybackVolume_));
    // The archive keeps pitch as one number of semitones, where 1.5 becomes 2 semitones and -50
    // cents. A missing value counts as 0.0 and resets both parts.
    const TeskPitchSplit pitch = splitCombinedPitchAdjustment(a.pitchAdjustment.value_or(0.0));
    setPitchAdjustment(pitch.cents);
    setTranspositionInterval(pitch.semitones);
    if (a.playbackSpeed) setPlaybackSpeed(*a.playbackSpeed);
    if (a.metronomeEnabled) setMetronomeEnabled(*a.metronomeEnabled);
    if (a.metronomeAccentsDownbeat) setMetronomeAccentsDownbeat(*a.metronomeAccentsDownbeat);
    if (a.metronomeMutesAfterCountIn) setMetronomeMutesAfterCountIn(*a.metronomeMutesAfterCountIn);
    if (a.metronomeInstrumentIdentifier) setMetronomeInstrumentIdentifier(*a.metronomeInstrumentIdentifier);
    if (a.loopEnabled) setLoopEnabled(*a.loopEnabled);
    if (a.countInMode) setCountInMode(*a.countInMode);
    if (a.countInDuration) setCountInDuration(*a.countInDuration);
    if (a.currentFrame) setCurrentFrame(*a.currentFrame);
    if (a.transcriptionCursorEnabled) setTranscriptionCursorEnabled(*a.transcriptionCursorEnabled);
    if (a.transcriptionCursorFrame) setTranscriptionCursorFrame(*a.transcriptionCursorFrame);
}

}  // namespace TeskAudio
