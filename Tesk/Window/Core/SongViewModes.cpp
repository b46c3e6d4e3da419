/*
 * Holds the song-view menu's state and computes the artwork header's layout. The standard
 * descriptions go into the menu's constructor, which turns their order into mode numbers and
 * shortcuts. The layout function is independent of the menu and keeps no state.
 */
#include "Tesk/Window/Core/SongViewModes.h"

#include <algorithm>
#include <cmath>

#include "TeskUIKit/Core/ChordChooser/MenuKeystrokeFormatter.h"

namespace TeskWindow {

const std::vector<SongViewDescription>& standardSongViews() {
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid. The order matters: a view's position is its mode number, so Chords is mode 3.
    static const std::vector<SongViewDescription> views = {
        {"Practice", "Listen, loop and slow down the song.", "practice"},
        {"Tabbing", "Write notes and tablature over the spectrogram.", "tabbing"},
        {"Structure", "Sections and bars of the song.", "structure"},
        {"Chords", "The song's chords bar by bar.", "chords"},
    };
    return views;
}

SongViewModeMenu::SongViewModeMenu(std::vector<SongViewDescription> views) {
    // Shortcuts count from 1 while modes count from 0: the first item gets the key 1.
    for (std::size_t i = 0; i < views.size(); ++i)
        items_.push_back({views[i].title, views[i].subtitle,
                          MenuKeystrokeFormatter::stringForKeyboardShortcut(std::to_string(i + 1),
                                                                            MenuKeystrokeFormatter::commandFlag),
                          views[i].identifier});
}

bool SongViewModeMenu::setViewMode(std::int64_t m) {
    if (m == viewMode_) return false;
    // The outer max keeps the range at 0 to 0 for an empty menu; an upper bound of -1 would break
    // std::clamp's precondition.
    const std::int64_t last = std::max<std::int64_t>(0, std::int64_t(items_.size()) - 1);
    const std::int64_t limited = std::clamp<std::int64_t>(m, 0, last);
    // Compared again after limiting: with four items and mode 3 shown, asking for 9 gives 3 and
    // answers false.
    const bool changed = limited != viewMode_;
    viewMode_ = limited;
    return changed;
}

std::int64_t SongViewModeMenu::indexOfIdentifier(const std::string& identifier) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].identifier == identifier) return std::int64_t(i);
    return -1;
}

MetadataViewLayout layoutMetadataView(double width, double height, double artistLineHeight, double titleLineHeight,
                                      double albumLineHeight) {
    MetadataViewLayout layout;
    layout.art = {0, 0, width, width};
    layout.bar = {0, height - kMetadataBarHeight, width, kMetadataBarHeight};
    const double inset = 15;
    const double textWidth = std::max(0.0, width - 2 * inset);
    // The title's top lies 27 below the bar's top, the artist's box ends 1 above
    // it and the album's starts 2 below it.
    layout.title = {inset, layout.bar.y + 27, textWidth, titleLineHeight};
    layout.artist = {inset, layout.title.y - 1 - artistLineHeight, textWidth, artistLineHeight};
    layout.album = {inset, layout.title.y + titleLineHeight + 2, textWidth, albumLineHeight};
    // Lines taller than those the spacing was drawn for would push the album out
    // of the bar: the three move up together, the artist no higher than the bar.
    const double overflow = layout.album.y + albumLineHeight - (layout.bar.y + layout.bar.height);
    // With the bar at 248, line heights of 16, 24 and 18 put the artist at 258 and the album's end
    // at 319, 3 past the bar's end at 316, so all three rise by 3. An artist already above the bar
    // makes the lift 0.
    const double lift = std::min(std::max(0.0, overflow), std::max(0.0, layout.artist.y - layout.bar.y));
    for (HeaderRect* line : {&layout.artist, &layout.title, &layout.album}) line->y -= lift;
    return layout;
}

}  // namespace TeskWindow
