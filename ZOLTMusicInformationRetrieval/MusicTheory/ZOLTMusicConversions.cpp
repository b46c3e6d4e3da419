/*
 * Converts between notes and spelled pitch classes, and between chord qualities and chord-table
 * rows; one table serves both chord directions, read by index one way and searched the other.
 */
#include "ZOLTMusicInformationRetrieval/MusicTheory/ZOLTMusicConversions.h"

namespace ZOLTMIR {

namespace {
// Rows by ChordQuality case.
constexpr std::uint32_t kIdentifiers[ChordQuality::caseCount] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 19, 17, 18, 23, 21, 22, 26, 24, 25, 37, 38, 35, 36};
}  // namespace

std::optional<PitchClass> pitchClass(const ZNote& note) { return PitchClass::fromValue(note.noteValue(), note.isFlat()); }

ZNote zNote(PitchClass pitchClass) {
    return *ZNote::noteWithValue(std::uint8_t(pitchClass.value()), pitchClass.flat());
}

std::uint32_t zChordIntervalsIdentifier(ChordQuality quality) { return kIdentifiers[quality.quality()]; }

std::optional<ChordQuality> chordQuality(std::uint32_t zChordIntervalsIdentifier) {
    // Row 19 is met at index 17; row 20 has no entry, so the search runs out.
    for (ChordQuality quality : ChordQuality::allCases()) {
        if (kIdentifiers[quality.quality()] == zChordIntervalsIdentifier) return quality;
    }
    return std::nullopt;
}

}  // namespace ZOLTMIR
