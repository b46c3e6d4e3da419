#pragma once

// The choices of the export save panels, remembered in the user defaults: the
// audio format and whether tags go into the file, and what a MIDI file holds
// and how it is timed. The panels' widgets only show these models.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/UserDefaults.h"

namespace TeskWindow {

inline constexpr const char* ExportAudioTypeIndexKey = "ExportAudioTypeIndex";
inline constexpr const char* ExportAudioTagsKey = "ExportAudioTags";
inline constexpr const char* MIDIExportOptionKey = "midiExportOption";
inline constexpr const char* MIDIExportTimingKey = "midiExportTiming";

struct AudioExportContentType {
    std::string extension;  // "m4a", "aiff", "wav"
    std::string name;       // what the format pop-up shows
};

// Format index 0 M4A, 1 AIFF, 2 WAV.
class AudioExportFormatChoice {
public:
    explicit AudioExportFormatChoice(std::shared_ptr<Platform::UserDefaults> defaults);

    static const std::vector<AudioExportContentType>& supportedContentTypes();

    // Reads the remembered index (writing the current one when none is stored)
    // and the tags setting (on when absent).
    void load();
    std::int64_t selectedIndex() const { return selected_; }
    // The format pop-up changed: remembered at once.
    void selectFormat(std::int64_t index);
    // Selects without remembering (setDocumentExportFormat).
    void setDocumentExportFormat(std::int64_t index) { selected_ = index; }
    // M4A for any index outside the list.
    const AudioExportContentType& exportContentType() const;
    // Tags are written into M4A files only.
    bool exportFileTypeCanIncludeTags() const { return selected_ == 0; }
    bool tagsChecked() const { return tagsChecked_; }
    void setTagsChecked(bool on);
    bool includeTagsInExport() const { return exportFileTypeCanIncludeTags() && tagsChecked_; }

private:
    std::shared_ptr<Platform::UserDefaults> defaults_;
    std::int64_t selected_ = 0;
    bool tagsChecked_ = true;
};

// Content 0 chords only, 1 notes only, 2 both; timing tags 0 seconds, 1 the
// song's tempo, 2 one fixed tempo (1 and 2 need beats).
class MIDIExportOptionChoice {
public:
    MIDIExportOptionChoice(std::shared_ptr<Platform::UserDefaults> defaults, bool hasChords, bool hasNotes,
                           bool hasBeats);

    void load();
    std::int64_t contentIndex() const { return content_; }
    bool contentChoosable() const { return hasChords_ && hasNotes_; }
    std::int64_t timingTag() const { return timing_; }
    bool timingTagEnabled(std::int64_t tag) const { return tag == 0 || hasBeats_; }
    void selectContent(std::int64_t index);
    void selectTiming(std::int64_t tag);
    // The MIDI export's options: {"exportChords": bool, "exportNotes": bool, "timing": tag}.
    nlohmann::json saveOptions() const;

private:
    std::shared_ptr<Platform::UserDefaults> defaults_;
    bool hasChords_, hasNotes_, hasBeats_;
    std::int64_t content_ = 2;
    std::int64_t timing_ = 1;
};

}  // namespace TeskWindow
