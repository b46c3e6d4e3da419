#pragma once

// The library's text keys and their look-up in its own string table
// (Resources/Localizable.strings.json of TeskSongStructure).

#include <optional>
#include <string>
#include <string_view>

namespace TeskSongStructure {

inline constexpr const char* kBundle = "TeskSongStructure";

enum class StringsKey {
    beat_grid_settings,
    beat_grid_value,
    beat_grid_value_quarter,
    beat_grid_value_eighth,
    beat_grid_beats_per_bar,
    insertBeats_beatsPerBar,
    tap_beats_tap_downbeats,
    tap_beats_start_recording,
    tap_beats_repeat_recording,
    tap_beats_stop_recording,
    tap_beats_done,
    tap_beats_click_here,
    tap_beats_tap_here,
    song_structure_edit_section,
    song_structure_edit_bar_location,
    song_structure_edit_beat_count,
    song_structure_create_new_section,
    empty_chords_title,
    empty_chords_body,
    empty_song_structure_title,
    empty_song_structure_body,
};
inline constexpr int kStringsKeyCount = 21;

// The key text: the case's own name.
std::string_view rawValue(StringsKey key);
// The case whose key is exactly the text (case-sensitive).
std::optional<StringsKey> stringsKeyFromRawValue(std::string_view text);

// The text of the key in the library's default table; the key itself when the
// table lacks it.
std::string localizedString(StringsKey key);

}  // namespace TeskSongStructure
