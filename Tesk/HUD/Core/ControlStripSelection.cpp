/*
 * Turns a data source into a snapshot for display and maps selections between data sources and
 * shortcut keys. The snapshot doesn't follow later changes, so it has to be made again after each
 * one.
 */
#include "ControlStripSelection.h"

#include "Platform/Assert.h"

ControlStripSelectionState ControlStripSelectionState::empty(std::string emptyTitle) {
    ControlStripSelectionState state;
    state.title = std::move(emptyTitle);
    state.identifier = "empty";
    return state;
}

ControlStripSelectionState ControlStripSelectionState::make(const ControlStripDataSource& dataSource) {
    const auto& strips = dataSource.controlStrips();
    ControlStripSelectionState state;
    state.numberOfControlStrips = std::int64_t(strips.size());
    state.indexOfSelectedControlStrip = dataSource.indexOfSelectedControlStrip();
    PLATFORM_ASSERT(state.indexOfSelectedControlStrip >= 0 && state.indexOfSelectedControlStrip < state.numberOfControlStrips);
    const auto& selected = strips[std::size_t(state.indexOfSelectedControlStrip)];
    auto title = selected->title();
    auto identifier = selected->stripIdentifier();
    // Stricter than the menu loop below: the selected strip needs a title as well, while other
    // strips may lack one and get an empty string.
    PLATFORM_ASSERT(title && identifier);
    state.title = *title;
    state.identifier = *identifier;
    for (std::size_t k = 0; k < strips.size(); ++k) {
        auto stripIdentifier = strips[k]->stripIdentifier();
        PLATFORM_ASSERT(stripIdentifier.has_value());
        // Keys count from 1 and tags from 0: the third strip, k = 2, gets key "3" and tag 2.
        state.entries.push_back({strips[k]->title().value_or(""), strips[k]->subheading().value_or(""), *stripIdentifier,
                                 std::to_string(k + 1), std::int64_t(k)});
    }
    return state;
}

// If the previous source showed "chords" and the next has it at index 1, index 1 is selected; when
// it already was, the setter does nothing. A null previous source gives no identifier to match, as
// strips are required to have one.
void carryOverSelection(const ControlStripDataSource* previous, ControlStripDataSource& next) {
    std::optional<std::string> remembered = previous ? previous->currentControlStrip()->stripIdentifier() : std::nullopt;
    const auto& strips = next.controlStrips();
    for (std::size_t i = 0; i < strips.size(); ++i) {
        if (strips[i]->stripIdentifier() == remembered) {
            next.setIndexOfSelectedControlStrip(std::int64_t(i));
            return;
        }
    }
}

std::optional<std::int64_t> stripIndexForKeyEquivalent(const ControlStripDataSource& dataSource, std::string_view key) {
    // The length test comes first so that key[0] is never read from an empty key. "0" and "10" are
    // refused, which limits shortcuts to the first nine strips.
    if (key.size() != 1 || key[0] < '1' || key[0] > '9') return std::nullopt;
    std::int64_t index = key[0] - '1';
    // With two strips, "3" gives index 2, which is past the end, so there is no result.
    if (index >= std::int64_t(dataSource.controlStrips().size())) return std::nullopt;
    return index;
}
