#pragma once

// Between the spelled values of the analysis and the music base types that the rest of
// the system stores (ZNote, ZChord's chord-table rows).

#include <cstdint>
#include <optional>

#include "ZOLTMusic/ZNote.h"
#include "ZOLTMusicInformationRetrieval/MusicTheory/Chord.h"
#include "ZOLTMusicInformationRetrieval/MusicTheory/PitchClass.h"

namespace ZOLTMIR {

// The spelling of a note: its pitch class as natural, sharp or (when the note is spelled
// flat) flat; none for a natural note marked flat.
std::optional<PitchClass> pitchClass(const ZNote& note);
// The note of the pitch class's sound, spelled flat only for the single flats (double
// accidentals, C♭, F♭, E♯ and B♯ come out as the plain note of their semitone class).
ZNote zNote(PitchClass pitchClass);

// The chord-table row of each quality: major 1, minor 2, ..., major9 19, minor9 17,
// dominant9 18, major6 37, minor6 38, sus2 35, sus4 36.
std::uint32_t zChordIntervalsIdentifier(ChordQuality quality);
// The quality of a chord-table row; none for the rows no quality has (7(♭5), 6add9, ...).
std::optional<ChordQuality> chordQuality(std::uint32_t zChordIntervalsIdentifier);

}  // namespace ZOLTMIR
