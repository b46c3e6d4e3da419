#pragma once

// The song-view pop-up's model (which song view shows, the menu's items with
// their shortcuts) and the geometry of the two small header views: the
// artwork header and the tablature clef.

#include <cstdint>
#include <string>
#include <vector>

namespace TeskWindow {

struct SongViewMenuItem {
    std::string title;
    std::string subtitle;
    std::string shortcut;  // "Ctrl+1" …
    std::string identifier;
};

struct SongViewDescription {
    std::string title;
    std::string subtitle;
    std::string identifier;
};

// Practice, Tabbing, Structure, Chords with their descriptions.
const std::vector<SongViewDescription>& standardSongViews();

class SongViewModeMenu {
public:
    static constexpr double kMinimumItemWidth = 167;

    explicit SongViewModeMenu(std::vector<SongViewDescription> views);
    const std::vector<SongViewMenuItem>& items() const { return items_; }
    std::int64_t viewMode() const { return viewMode_; }
    // False when m is the shown mode; a mode past the last shows the last one,
    // a negative one the first.
    bool setViewMode(std::int64_t m);
    // The index of an item's identifier; −1 when it is not in the menu.
    std::int64_t indexOfIdentifier(const std::string& identifier) const;

private:
    std::vector<SongViewMenuItem> items_;
    std::int64_t viewMode_ = 0;
};

// ---- artwork header ----

inline constexpr double kAlbumArtworkSize = 248;
inline constexpr double kMetadataBarHeight = 68;

struct HeaderRect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const HeaderRect&, const HeaderRect&) = default;
};

// In top-down coordinates of a view W × H: the art square at the top, the bar
// at the bottom, and the three text lines inset 15 from both sides: the
// title's box starts 27 below the bar's top, the artist's ends 1 above it and
// the album's starts 2 below it.
struct MetadataViewLayout {
    HeaderRect art;
    HeaderRect bar;
    HeaderRect artist;
    HeaderRect title;
    HeaderRect album;
};
MetadataViewLayout layoutMetadataView(double width, double height, double artistLineHeight, double titleLineHeight,
                                      double albumLineHeight);

}  // namespace TeskWindow
