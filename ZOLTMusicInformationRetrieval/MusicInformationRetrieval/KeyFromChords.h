#pragma once

// The key a song's chords confirm. The key detection reads the whole song's chroma and
// its opening and close; a natural-minor song whose chords sound as often as those of
// its relative major, a song that dwells on its dominant, or a minor song whose
// melody raises its third, can read as that key. The
// chords tell them apart: a song's key is the one whose tonic chord it dwells on,
// begins with and ends on.
//
// Threads: none of its own.

#include <cstdint>
#include <vector>

namespace ZOLTMIR {

struct ChordSpan {
    // Pitch class of the chord's root, 0 (C) to 11.
    int root = 0;
    // A minor third above the root (minor, diminished, half-diminished chords).
    bool minor = false;
    double seconds = 0;
};

// Of the key (0-11 major, 12-23 minor, by its tonic's pitch class), its relative key,
// its dominant, its subdominant and its parallel key, in that order: each scores the share of the chords'
// time spent on its tonic chord, and half a point each when the first and the last
// chord are that chord; a later key is taken only when it scores more than a fifth of a
// point above the one taken so far. The key itself without chords.
std::int64_t keyConfirmedByChords(std::int64_t key, const std::vector<ChordSpan>& chords);

}  // namespace ZOLTMIR
