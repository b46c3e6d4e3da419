/*
 * Writes music values to a test's output stream as text: each overload starts from a
 * description(), and those for pitch, chord and key add a number that separates values whose text
 * might match.
 */
#pragma once

#include <ostream>

#include "ZOLTMusic/ZChord.h"
#include "ZOLTMusic/ZKey.h"
#include "ZOLTMusic/ZNote.h"
#include "ZOLTMusic/ZPitch.h"

// Readable failure messages.
inline void PrintTo(const ZNote& note, std::ostream* os) {
    *os << note.description();
}
inline void PrintTo(const ZPitch& pitch, std::ostream* os) {
    *os << pitch.description() << " (" << int(pitch.midiNote()) << ")";
}
inline void PrintTo(const ZChord& chord, std::ostream* os) {
    *os << chord.description() << " #" << chord.chordIntervals().mID;
}
inline void PrintTo(const ZKey& key, std::ostream* os) {
    *os << key.tonicChord().description() << " fifths " << key.fifths();
}
