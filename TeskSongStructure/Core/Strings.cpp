/*
 * Ties each key to its text by position: the enum value is the index into kKeys, in both
 * directions.
 */
#include "TeskSongStructure/Core/Strings.h"

#include <array>

#include "Platform/Bundle.h"

namespace TeskSongStructure {

namespace {
// The order must match StringsKey exactly. A new key goes to the same place in both lists and
// raises kStringsKeyCount; with too few texts here the last entries would be empty views.
constexpr std::array<std::string_view, kStringsKeyCount> kKeys = {
    "beat_grid_settings",
    "beat_grid_value",
    "beat_grid_value_quarter",
    "beat_grid_value_eighth",
    "beat_grid_beats_per_bar",
    "insertBeats_beatsPerBar",
    "tap_beats_tap_downbeats",
    "tap_beats_start_recording",
    "tap_beats_repeat_recording",
    "tap_beats_stop_recording",
    "tap_beats_done",
    "tap_beats_click_here",
    "tap_beats_tap_here",
    "song_structure_edit_section",
    "song_structure_edit_bar_location",
    "song_structure_edit_beat_count",
    "song_structure_create_new_section",
    "empty_chords_title",
    "empty_chords_body",
    "empty_song_structure_title",
    "empty_song_structure_body",
};
}  // namespace

std::string_view rawValue(StringsKey key) { return kKeys[std::size_t(key)]; }

std::optional<StringsKey> stringsKeyFromRawValue(std::string_view text) {
    for (std::size_t i = 0; i < kKeys.size(); ++i)
        if (kKeys[i] == text) return StringsKey(i);
    return std::nullopt;
}

std::string localizedString(StringsKey key) {
    // Built at the first call and kept for the later ones.
    static const Platform::Bundle bundle(kBundle);
    return bundle.localizedString(rawValue(key));
}

}  // namespace TeskSongStructure
