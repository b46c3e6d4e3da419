/*
 * Holds the fixed item lists of each toolbar kind and reconciles a user's arrangement with them.
 * The lists are built once, on first use, and handed out by reference. ToolbarConfiguration begins
 * with the defaults, and any arrangement, whether read from the user defaults or given to
 * setItems(), goes through sanitized() before it becomes the current one. The toolbar identifier
 * doubles as the storage key, so the constructor, setItems() and reset() must agree on it.
 */
#include "ToolbarLayout.h"

#include <algorithm>
#include <map>

namespace TeskToolbar {

namespace {
using namespace ItemIdentifier;

ItemList commonStart() {
    return {songView, kFlexibleSpace, playButton, playbackSpeed, transpose, position, transcriptionPlayhead, isolation,
            metronome};
}

// The first list is taken by value, so extending it leaves the caller's list unchanged.
ItemList join(ItemList a, const ItemList& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The static map lives until the program ends, which is what lets defaultItemIdentifiers() answer
// a reference.
const std::map<ToolbarKind, ItemList>& defaultLists() {
    static const std::map<ToolbarKind, ItemList> lists = [] {
        const ItemList practice = join(commonStart(), {kSpace, regionsGroup, markersGroup, kFlexibleSpace, songViewSettings});
        return std::map<ToolbarKind, ItemList>{
            {ToolbarKind::practice, practice},
            {ToolbarKind::tabbing, practice},
            {ToolbarKind::structure, join(commonStart(), {kSpace, editBeatLocation, editBeatCount, tapBeats, kSpace,
                                                          insertNewSection, kFlexibleSpace})},
            {ToolbarKind::chords, join(commonStart(), {kFlexibleSpace, songViewSettings})},
        };
    }();
    return lists;
}

// The order here has no effect on an arrangement; sanitized() just tests membership. Every default
// item must also be listed, or a stored copy of the defaults would lose it.
const std::map<ToolbarKind, ItemList>& allowedLists() {
    static const std::map<ToolbarKind, ItemList> lists = [] {
        const ItemList playback = {songView, position, playButton, playbackSpeed, transpose, pitchAdjustment,
                                   isolation, metronome, audioFreezer, transcriptionPlayhead};
        const ItemList practice = join(playback, {regionsGroup, markersGroup, chordsGroup, mainVolumeGroup, mixer,
                                                  kFlexibleSpace, kSpace, songViewSettings});
        return std::map<ToolbarKind, ItemList>{
            {ToolbarKind::practice, practice},
            {ToolbarKind::tabbing, practice},
            {ToolbarKind::structure, join(playback, {mainVolumeGroup, mixer, editBeatLocation, editBeatCount, tapBeats,
                                                     insertNewSection, kFlexibleSpace, kSpace})},
            {ToolbarKind::chords, join(playback, {mainVolumeGroup, mixer, kFlexibleSpace, kSpace, songViewSettings})},
        };
    }();
    return lists;
}
}  // namespace

const char* toolbarIdentifier(ToolbarKind kind) {
    switch (kind) {
    case ToolbarKind::practice: return "PracticeToolbar";
    case ToolbarKind::tabbing: return "TabbingToolbar";
    case ToolbarKind::structure: return "StructureToolbar";
    case ToolbarKind::chords: return "ChordsToolbar";
    }
    // Reached just for a value outside the enumeration.
    return "PracticeToolbar";
}

std::optional<ToolbarKind> kindForSongViewMode(std::int64_t mode) {
    switch (mode) {
    case 0: return ToolbarKind::practice;
    case 1: return ToolbarKind::tabbing;
    case 2: return ToolbarKind::structure;
    case 3: return ToolbarKind::chords;
    default: return std::nullopt;
    }
}

// at() throws for a kind without an entry, so a new kind needs one in both maps.
const ItemList& allowedItemIdentifiers(ToolbarKind kind) { return allowedLists().at(kind); }
const ItemList& defaultItemIdentifiers(ToolbarKind kind) { return defaultLists().at(kind); }

// One set serves all kinds, though the structure toolbar has no songViewSettings; sanitized()
// therefore looks for these items through the kind's defaults.
const std::set<std::string>& immovableItemIdentifiers() {
    static const std::set<std::string> items{songView, position, songViewSettings};
    return items;
}

const char* centeredItemIdentifier() { return position; }

bool isSpace(const std::string& identifier) { return identifier == kFlexibleSpace || identifier == kSpace; }

// Without defaults, or when the stored value is missing or no array, the default items stay and
// the toolbar counts as not customized. A stored empty array does count as customized. The
// cleaned-up list is not written back here.
ToolbarConfiguration::ToolbarConfiguration(ToolbarKind kind, std::shared_ptr<Platform::UserDefaults> defaults)
    : kind_(kind), defaults_(std::move(defaults)), items_(defaultItemIdentifiers(kind)) {
    if (!defaults_) return;
    const auto stored = defaults_->arrayForKey(toolbarIdentifier(kind));
    if (!stored || !stored->is_array()) return;
    ItemList proposed;
    for (const auto& value : *stored) {
        if (value.is_string()) proposed.push_back(value.get<std::string>());
    }
    items_ = sanitized(kind, proposed);
    customized_ = true;
}

ItemList ToolbarConfiguration::sanitized(ToolbarKind kind, const ItemList& proposed) {
    const auto& allowed = allowedItemIdentifiers(kind);
    const auto& immovable = immovableItemIdentifiers();
    ItemList items;
    std::set<std::string> seen;
    for (const auto& item : proposed) {
        if (std::find(allowed.begin(), allowed.end(), item) == allowed.end()) continue;
        // Spaces skip the duplicate check and may repeat; of any other item the first occurrence
        // wins. {playButton, kSpace, kSpace, playButton} keeps its first three entries.
        if (!isSpace(item) && !seen.insert(item).second) continue;
        items.push_back(item);
    }
    // An immovable item of the defaults that the arrangement lacks returns to
    // its default place.
    const auto& defaults = defaultItemIdentifiers(kind);
    // Going up through the defaults puts earlier items back before later positions are used. For
    // practice, {playButton} gains songView at 0, then position at min(5, 2) = 2, then
    // songViewSettings at min(13, 3) = 3. An empty proposal ends up with just those three
    // immovable items.
    for (std::size_t index = 0; index < defaults.size(); ++index) {
        if (!immovable.contains(defaults[index]) || seen.contains(defaults[index])) continue;
        const auto at = std::min(index, items.size());
        items.insert(items.begin() + std::ptrdiff_t(at), defaults[index]);
    }
    return items;
}

// Sanitizing builds a new list before the assignment, so passing items() itself works. The new
// arrangement holds in memory whatever the outcome of storing it.
const ItemList& ToolbarConfiguration::setItems(const ItemList& items) {
    items_ = sanitized(kind_, items);
    customized_ = true;
    if (defaults_) (void)defaults_->setObject(nlohmann::json(items_), toolbarIdentifier(kind_));
    return items_;
}

// Removing the key, rather than storing the default list, makes the next construction report an
// uncustomized toolbar too.
void ToolbarConfiguration::reset() {
    items_ = defaultItemIdentifiers(kind_);
    customized_ = false;
    if (defaults_) (void)defaults_->removeObjectForKey(toolbarIdentifier(kind_));
}

}  // namespace TeskToolbar
