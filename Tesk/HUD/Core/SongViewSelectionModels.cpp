/*
 * Builds the fixed list of song views and answers lookups on it by row index or by mode. Index
 * lookups go through row(), which stops the program on an index outside the list, while the lookup
 * by mode falls back to another title. The free functions keep no state: they map a mode to its
 * control set and a chord display to the panel rows it shows.
 */
#include "SongViewSelectionModels.h"

#include "Platform/Assert.h"

SongViewListDataSource SongViewListDataSource::allSongViews(std::string (*localize)(const std::string&)) {
    // A null localize is a valid argument: the English text is then used as it stands.
    auto l = [localize](const char* text) { return localize ? localize(text) : std::string(text); };
    const char* gear = "slider.horizontal.3";
    return SongViewListDataSource({
        {0, l("PRACTICE"), l("Waveform & Notation"), {{0, l("Notation Settings"), gear}}},
        {1, l("TABBING"), l("Waveform, Spectrogram, & Notation"), {{0, l("Notation Settings"), gear}}},
        {2, l("STRUCTURE"), l("Sections & Bars"), {}},
        {3, l("CHORDS"), l("Chords & Sections"), {{1, l("Chord Settings"), gear}}},
    });
}

const SongViewListDataSource::Entry& SongViewListDataSource::row(std::int64_t index) const {
    // Tested while still signed, since a negative index cast to size_t would become a huge one.
    // With four rows, 0 to 3 pass and 4 is fatal.
    if (index < 0 || index >= numberOfSongViews()) PLATFORM_FATAL("Invalid invocation of songViewAtIndex: index out of range");
    return songViews_[std::size_t(index)];
}

std::int64_t SongViewListDataSource::songViewAtIndex(std::int64_t index) const { return row(index).songView; }
const std::string& SongViewListDataSource::titleForSongViewAtIndex(std::int64_t index) const { return row(index).title; }
const std::string& SongViewListDataSource::descriptionForSongViewAtIndex(std::int64_t index) const {
    return row(index).description;
}

std::string SongViewListDataSource::identifierForSongViewAtIndex(std::int64_t index) const {
    switch (row(index).songView) {
        case 0: return "practice";
        case 1: return "tabbing";
        case 2: return "structure";
        case 3: return "chords";
        default: return "unknown";
    }
}

const std::string& SongViewListDataSource::titleForSongView(std::int64_t mode) const {
    for (const auto& entry : songViews_)
        if (entry.songView == mode) return entry.title;
    for (const auto& entry : songViews_)
        if (entry.songView == 0) return entry.title;
    // Reached only when no row has mode 0 either; front() needs a non-empty list, which
    // allSongViews() supplies.
    return songViews_.front().title;
}

std::int64_t SongViewListDataSource::settings(std::int64_t settingsIndex, std::int64_t songViewIndex) const {
    const auto& entries = row(songViewIndex).settingsEntries;
    if (settingsIndex < 0 || settingsIndex >= std::int64_t(entries.size()))
        PLATFORM_FATAL("Invalid invocation of settings(at:forSongViewAt:): index out of range");
    return entries[std::size_t(settingsIndex)].settings;
}

SongViewControls songViewControlsForMode(std::int64_t mode) {
    switch (mode) {
        case 0:
        case 1: return SongViewControls::practice;
        case 3: return SongViewControls::chords;
        default: return SongViewControls::none;
    }
}

std::int64_t shownChordsDisplay(std::int64_t chordsDisplay) {
    return chordsDisplay >= 0 && chordsDisplay <= 3 ? chordsDisplay : 2;
}

NoteDisplayRows noteDisplayRowsForChordsDisplay(std::int64_t chordsDisplay) {
    // Normalised first, so 9 is treated as 2 and shows both rows instead of falling to the default
    // case.
    switch (shownChordsDisplay(chordsDisplay)) {
        case 0: return {false, false};
        case 2: return {true, true};
        default: return {false, true};
    }
}
