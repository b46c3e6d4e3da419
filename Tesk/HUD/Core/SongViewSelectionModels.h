#pragma once

// The song views the window offers (practice, tabbing, structure, chords),
// which control set sits beside the song-view chooser for each, and which
// rows the chord-display panel shows for each chord display.
//
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

class SongViewListDataSource {
public:
    struct SettingsEntry {
        std::int64_t settings;  // 0 notation settings, 1 chord settings
        std::string title;
        std::string imageName;
    };
    struct Entry {
        std::int64_t songView;
        std::string title;
        std::string description;
        std::vector<SettingsEntry> settingsEntries;
    };

    // The four rows; row n has mode n. Texts go through `localize` once.
    static SongViewListDataSource allSongViews(std::string (*localize)(const std::string&) = nullptr);

    std::int64_t numberOfSongViews() const { return std::int64_t(songViews_.size()); }
    // Every index outside the list is a programming error.
    std::int64_t songViewAtIndex(std::int64_t index) const;
    const std::string& titleForSongViewAtIndex(std::int64_t index) const;
    const std::string& descriptionForSongViewAtIndex(std::int64_t index) const;
    std::string identifierForSongViewAtIndex(std::int64_t index) const;
    // The title of the row of that mode; the practice row's for an unknown mode.
    const std::string& titleForSongView(std::int64_t mode) const;
    std::int64_t settings(std::int64_t settingsIndex, std::int64_t songViewIndex) const;
    const std::vector<Entry>& songViews() const { return songViews_; }

private:
    explicit SongViewListDataSource(std::vector<Entry> rows) : songViews_(std::move(rows)) {}
    const Entry& row(std::int64_t index) const;
    std::vector<Entry> songViews_;
};

// Which control set the song view selection shows beside the chooser.
enum class SongViewControls { none, practice, chords };
SongViewControls songViewControlsForMode(std::int64_t mode);

// The chord-display panel's optional rows for a chord display (0 none,
// 1 names, 2 boxes, 3 piano): the left-handed switch only for chord boxes, the
// chord size whenever chords show.
struct NoteDisplayRows {
    bool leftHandedVisible, chordsSizeVisible;
    friend bool operator==(const NoteDisplayRows&, const NoteDisplayRows&) = default;
};
NoteDisplayRows noteDisplayRowsForChordsDisplay(std::int64_t chordsDisplay);
// A chord display outside 0-3 shows as chord boxes.
std::int64_t shownChordsDisplay(std::int64_t chordsDisplay);
