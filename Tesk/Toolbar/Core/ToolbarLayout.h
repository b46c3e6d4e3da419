#pragma once

// Which items each of the window's four toolbars offers, shows at first and
// keeps in place, and the user's own arrangement, kept in the user defaults
// under the toolbar's identifier.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/UserDefaults.h"

namespace TeskToolbar {

enum class ToolbarKind { practice, tabbing, structure, chords };

inline constexpr const char* kFlexibleSpace = "NSToolbarFlexibleSpaceItem";
inline constexpr const char* kSpace = "NSToolbarSpaceItem";

namespace ItemIdentifier {
inline constexpr const char* songView = "TeskSongViewItem";
inline constexpr const char* position = "TeskPositionItem";
inline constexpr const char* playButton = "TeskPlayButtonItem";
inline constexpr const char* playbackSpeed = "TeskPlaybackSpeedItem";
inline constexpr const char* transpose = "TeskTransposeItem";
inline constexpr const char* pitchAdjustment = "TeskPitchAdjustmentItem";
inline constexpr const char* isolation = "TeskIsolationItem";
inline constexpr const char* metronome = "TeskMetronomeItem";
inline constexpr const char* audioFreezer = "TeskToggleAudioFreezerItem";
inline constexpr const char* transcriptionPlayhead = "TeskToggleTranscriptionPlayheadItem";
inline constexpr const char* regionsGroup = "TeskRegionsItemGroup";
inline constexpr const char* markersGroup = "TeskMarkersItemGroup";
inline constexpr const char* chordsGroup = "TeskChordsItemGroup";
inline constexpr const char* mainVolumeGroup = "TeskMainVolumeItemGroup";
inline constexpr const char* mainVolumeSlider = "TeskMainVolumeSliderItem";
inline constexpr const char* decreaseMainVolume = "TeskDecreaseMainVolumeItem";
inline constexpr const char* increaseMainVolume = "TeskIncreaseMainVolumeItem";
inline constexpr const char* mixer = "TeskMixerItem";
inline constexpr const char* songViewSettings = "TeskSongViewSettingsItem";
inline constexpr const char* editBeatLocation = "TeskEditBeatLocationItem";
inline constexpr const char* editBeatCount = "TeskEditBeatCountItem";
inline constexpr const char* tapBeats = "TeskTapBeatsItem";
inline constexpr const char* insertNewSection = "TeskInsertNewSectionItem";
}  // namespace ItemIdentifier

using ItemList = std::vector<std::string>;

// "PracticeToolbar", "TabbingToolbar", "StructureToolbar", "ChordsToolbar".
const char* toolbarIdentifier(ToolbarKind kind);
// Song view modes 0 to 3; none for any other value.
std::optional<ToolbarKind> kindForSongViewMode(std::int64_t mode);
const ItemList& allowedItemIdentifiers(ToolbarKind kind);
const ItemList& defaultItemIdentifiers(ToolbarKind kind);
const std::set<std::string>& immovableItemIdentifiers();
// The item kept in the middle of every toolbar.
const char* centeredItemIdentifier();
bool isSpace(const std::string& identifier);

// The items a toolbar shows: the user's arrangement, or the defaults.
class ToolbarConfiguration {
public:
    ToolbarConfiguration(ToolbarKind kind, std::shared_ptr<Platform::UserDefaults> defaults);

    ToolbarKind kind() const { return kind_; }
    const ItemList& items() const { return items_; }
    bool isCustomized() const { return customized_; }

    // What an arrangement becomes: only allowed items, each item other than a
    // space once, and every immovable item of the defaults present (one that
    // is missing returns to its default place; the dialog moves none).
    static ItemList sanitized(ToolbarKind kind, const ItemList& proposed);
    // Stores the sanitized arrangement; answers it.
    const ItemList& setItems(const ItemList& items);
    // Back to the defaults; the stored arrangement is removed.
    void reset();

private:
    ToolbarKind kind_;
    std::shared_ptr<Platform::UserDefaults> defaults_;
    ItemList items_;
    bool customized_ = false;
};

}  // namespace TeskToolbar
