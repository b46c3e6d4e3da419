#pragma once

// Transposing a chord by semitones with a sensible spelling: the root (and the
// added bass) move by a spelled interval chosen from the semitone count, so that
// the letter arithmetic decides whether a black key is named with a flat or a
// sharp. A downward shift is spelled as the upward interval that completes it to
// an octave (down a semitone is up a major seventh); six semitones are always a
// diminished fifth. Double accidentals and C♭, F♭, E♯, B♯ come out as the plain
// note of their pitch class. The chord's quality does not change.
//
// C + 1 → D♭, C + 6 → G♭, C − 1 → B, A + 1 → B♭, F♯ + 1 → G, B♭ + 2 → C,
// C/E + 3 → E♭/G.

#include <cstdint>

#include "ZOLTMusic/ZChord.h"

ZChord transposedBy(const ZChord& chord, std::int8_t semitones);

// The same, under its message-style name.
inline ZChord transposedBySemitones(const ZChord& chord, std::int8_t semitones) {
    return transposedBy(chord, semitones);
}

// One note moved the same way (what the chord does to its root and bass).
ZNote transposedNote(const ZNote& note, std::int8_t semitones);
