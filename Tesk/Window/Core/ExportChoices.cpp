/*
 * Keeps the export panels' choices in memory and mirrors them to the user defaults. A model starts
 * with built-in values, load() replaces them with what is stored, and the select and set calls
 * write changes back at once, whether or not an export follows. The two models share nothing but
 * the defaults object, under separate keys.
 */
#include "Tesk/Window/Core/ExportChoices.h"

#include <algorithm>
#include <optional>

namespace TeskWindow {

namespace {
std::optional<std::int64_t> storedInteger(const Platform::UserDefaults& defaults, const char* key) {
    auto value = defaults.objectForKey(key);
    // A value of another type counts as absent, so callers fall back to their own default.
    if (!value || !value->is_number()) return std::nullopt;
    return defaults.integerForKey(key);
}
}  // namespace

AudioExportFormatChoice::AudioExportFormatChoice(std::shared_ptr<Platform::UserDefaults> defaults)
    : defaults_(std::move(defaults)) {}

const std::vector<AudioExportContentType>& AudioExportFormatChoice::supportedContentTypes() {
    static const std::vector<AudioExportContentType> types = {
        {"m4a", "MPEG-4 Audio (M4A)"}, {"aiff", "AIFF"}, {"wav", "WAV"}};
    return types;
}

void AudioExportFormatChoice::load() {
    // The index is taken unchecked; one outside the list stays selected, and exportContentType()
    // falls back to M4A.
    if (auto stored = storedInteger(*defaults_, ExportAudioTypeIndexKey))
        selected_ = *stored;
    else
        defaults_->setInteger(selected_, ExportAudioTypeIndexKey);
    auto tags = defaults_->objectForKey(ExportAudioTagsKey);
    tagsChecked_ = tags && tags->is_boolean() ? tags->get<bool>() : true;
}

void AudioExportFormatChoice::selectFormat(std::int64_t index) {
    selected_ = index;
    defaults_->setInteger(index, ExportAudioTypeIndexKey);
}

const AudioExportContentType& AudioExportFormatChoice::exportContentType() const {
    const auto& types = supportedContentTypes();
    if (selected_ >= 0 && selected_ < std::int64_t(types.size())) return types[std::size_t(selected_)];
    return types.front();
}

void AudioExportFormatChoice::setTagsChecked(bool on) {
    tagsChecked_ = on;
    defaults_->setBool(on, ExportAudioTagsKey);
}

MIDIExportOptionChoice::MIDIExportOptionChoice(std::shared_ptr<Platform::UserDefaults> defaults, bool hasChords,
                                               bool hasNotes, bool hasBeats)
    : defaults_(std::move(defaults)), hasChords_(hasChords), hasNotes_(hasNotes), hasBeats_(hasBeats) {}

void MIDIExportOptionChoice::load() {
    // The stored content is read just for songs with both chords and notes. Nothing is written
    // here, so a chords-only song leaves the remembered choice alone.
    if (contentChoosable())
        content_ = std::clamp<std::int64_t>(storedInteger(*defaults_, MIDIExportOptionKey).value_or(2), 0, 2);
    else
        content_ = hasChords_ ? 0 : 1;
    // A stored 7 is clamped to 2, and a missing value gives 1, the song's tempo.
    if (hasBeats_)
        timing_ = std::clamp<std::int64_t>(storedInteger(*defaults_, MIDIExportTimingKey).value_or(1), 0, 2);
    else
        timing_ = 0;
}

void MIDIExportOptionChoice::selectContent(std::int64_t index) {
    content_ = index;
    defaults_->setObject(index, MIDIExportOptionKey);
}

void MIDIExportOptionChoice::selectTiming(std::int64_t tag) {
    // Without beats, tags 1 and 2 are refused before the write, so the remembered timing survives.
    if (!timingTagEnabled(tag)) return;
    timing_ = tag;
    defaults_->setObject(tag, MIDIExportTimingKey);
}

nlohmann::json MIDIExportOptionChoice::saveOptions() const {
    return {{"exportChords", content_ == 0 || content_ == 2},
            {"exportNotes", content_ == 1 || content_ == 2},
            {"timing", timing_}};
}

}  // namespace TeskWindow
