#pragma once

// The song's chords bar by bar, as the chord sheet shows them and the lead
// sheet prints them. Every chord is first put on its nearest beat (the earlier
// one on a tie), then into the bar whose downbeat is the last at or before that
// beat; a bar whose first chord is not on its downbeat starts with an empty
// slot. Of the chords before the first bar, the last one, still sounding as the
// bar begins, opens the first bar on its downbeat unless a chord starts there;
// the others are left out, those before the song's first beat reported.
//
// Plain functions over arrays the caller read from the storages.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "TeskFoundation/TeskSectionEntry.h"
#include "TeskFoundation/TeskUserEntry.h"
#include "TeskSongStructure/Core/Values.h"
#include "TeskUIKit/Core/ChordStrip/TeskChordManager.h"
#include "ZOLTChordDrawing/Core/LeadSheet/ArrangedLeadSheet.h"

namespace TeskEditors {

template <class E>
using Entries = std::vector<std::shared_ptr<E>>;

// Where the lines about unplaceable chords go; the debug log by default. Such
// chords are common and harmless: the analysis adds the chords before the
// beats, and a song's first chord often starts before its first beat.
using PlacementReport = std::function<void(const std::string& line)>;
void reportInDebugLog(const std::string& line);

// The identifier of the chord sheet's untitled section before the first one.
inline constexpr std::uint64_t kLeadingChordSectionID = std::uint64_t(std::numeric_limits<std::int64_t>::max()) - 1;

struct PlacedChord {
    std::shared_ptr<TeskChordEntry> entry;
    std::shared_ptr<TeskBeatEntry> beat;
};

struct PlacedBar {
    std::shared_ptr<TeskBeatEntry> downbeat;
    std::vector<PlacedChord> chords;  // in chord order
    bool startsWithSpacer() const { return !chords.empty() && !chords.front().beat->isDownbeat(); }
};

// One bar per downbeat of `beats`, in order.
std::vector<PlacedBar> placeChordsInBars(const Entries<TeskBeatEntry>& beats, const Entries<TeskChordEntry>& chords,
                                         const PlacementReport& report = reportInDebugLog);

// The chords display of the document (0 off, 1 names, 2 boxes, 3 simple piano)
// and its left-handed flag.
struct ChordDisplaySettings {
    std::int64_t chordsDisplay = 1;
    bool leftHandedChords = false;
};

// The entry's chord as displayed (transposed), as a box, keys or a name. A
// chord without a shape on the tuning is shown by name.
ZOLTChordDrawing::ChordDisplay chordDisplay(const TeskChordManager& manager, const TeskChordEntry& entry,
                                            const ChordDisplaySettings& settings);

// The palette of a section colour: "verse", "chorus", "bridge", else "other"
// ("intro" and RGBA colours included).
std::string paletteName(const TeskSectionColor& color);

// ---- the chord sheet ----

struct ChordSheetSection {
    std::uint64_t id = 0;
    std::string title;
    std::string colorName;  // "<palette>Fill0"; empty: clear
    std::vector<std::uint64_t> bars;
    friend bool operator==(const ChordSheetSection&, const ChordSheetSection&) = default;
};

struct ChordSheetContent {
    std::vector<TeskSongStructure::BarItem> bars;
    std::vector<TeskSongStructure::ChordItem> chords;
    std::vector<ChordSheetSection> sections;
};

// `beats` are the beats as the time signature counts them.
ChordSheetContent chordSheetContent(const Entries<TeskSectionEntry>& sections, const Entries<TeskBeatEntry>& beats,
                                    const Entries<TeskChordEntry>& chords, const TeskChordManager& manager,
                                    const ChordDisplaySettings& settings,
                                    const PlacementReport& report = reportInDebugLog);

// ---- the lead sheet ----

std::vector<ZOLTChordDrawing::RawLeadSheet::Section> leadSheetSections(
    const Entries<TeskSectionEntry>& sections, const Entries<TeskBeatEntry>& beats,
    const Entries<TeskChordEntry>& chords, const TeskChordManager& manager, const ChordDisplaySettings& settings,
    const PlacementReport& report = reportInDebugLog);

}  // namespace TeskEditors
