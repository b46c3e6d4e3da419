#pragma once

#include <cstdint>

// One of the 45 chord qualities the system knows. Intervals above 12 are
// extensions: 13 flat nine, 14 nine, 15 sharp nine, 17 eleven, 18 sharp eleven,
// 21 thirteen.
struct ZChordIntervals {
    // Equal to the record's index in gChords; documents store it.
    std::uint32_t mID;
    // Chord tones above the root in semitones; the first 0 ends the list.
    std::int32_t mIntervals[6];
    // The intervals that characterise the quality; the first 0 ends the list.
    std::int32_t mRequiredIntervals[2];
    // Written after the root's display spelling; may be empty.
    const char* mDisplayModifier;
    // The names the quality parses from (ASCII); the first is the one printed
    // in ASCII forms. A null pointer follows the last name when fewer than six.
    const char* mAlternateModifiers[6];
};

inline constexpr std::uint32_t kChordIntervalsCount = 45;

// The quality table in identifier order: 1 is the major triad, 2 the minor triad.
extern const ZChordIntervals gChords[kChordIntervalsCount];

// The record with this identifier, or null.
const ZChordIntervals* ZChordIntervalsWithID(std::uint32_t identifier);

// 1 (the root) + the number of intervals before the first 0.
std::uint32_t ZChordIntervalNoteCount(const ZChordIntervals* intervals);
