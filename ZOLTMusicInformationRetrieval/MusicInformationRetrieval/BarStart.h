#pragma once

// Where the bars begin, from two things a musician hears: the beat network's downbeat
// shares (BeatStateModel.h) and the song's chord changes, which fall mostly on a bar's
// first beat in music of every kind. For a bar length kept throughout, every phase (the
// beat, below the bar's length, that the first bar starts on) is scored by
//
//   the sum over its bar starts of log(share / (1 - share))
//   + chordChangeWeight · the number of its bar starts that carry a chord change,
//
// and the best phase wins (the earliest on a tie), unless the chords alone place the bar:
// they change on at least barStartChangeRate of one phase's bar starts and on every other
// beat of the bar at most otherBeatChangeRatio of that as often. A chord struck on one
// beat of the bar and hardly ever elsewhere is the bar's first beat, however sure the
// network is of another: its shares, learned from other music, can miss a groove's bar
// start in every bar alike (a bar of five read a beat early, a cha-cha's or a tango's
// accent taken for its first beat), and then their sum outweighs any count of changes.
// A chord every two beats, on two beats of the bar alike, leaves the choice to the score.
//
// A chord change belongs to the beat nearest to it, where it lies within
// chordChangeReach of a beat's length of it. A song with fewer changes on its beats than
// minimumChordChanges, or than one in barsPerChordChange bars, keeps the phase the shares
// alone give: a drum loop or a drone over one chord says nothing with its chords.
//
// Bars of two simple beats are halves of bars of four where (from minimumHalfBarChordChanges
// changes on) at four beats the chords
// change on at least barStartChangeRate of the best phase's bar starts and on at most
// otherBeatChangeRatio of that as often two beats later: a chord a bar, not a chord every
// two beats. The network's downbeat shares tell the first beat of a bar from the third
// least of all.
//
// Bars of four simple beats are bars of three where the chords change on one beat of three
// (at least barOfThreeChangeShare of the changes on beats, from minimumChordChanges on) and
// on no beat of four more than barOfFourChangeShare of them: a chord every bar of three,
// or every two, walks through the beats of four. The network's downbeat shares, learned
// mostly from bars of four, miss such waltzes.
//
// A meter the shares left assumed is heard where the chords place its bars: bars of four
// turned from halves, and bars of three or more simple beats whose chords (from
// minimumChordChanges on) hold one phase as above. A chord a bar of two beats, or of a
// compound bar, is also a chord every half bar of the bar twice as long, so it leaves the
// mark.
//
// Threads: none of its own; every call works on its own arrays.

#include <cstddef>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/MeterChoice.h"

namespace ZOLTMIR {

inline constexpr double chordChangeWeight = 2.0;
inline constexpr double chordChangeReach = 0.5;
inline constexpr std::size_t minimumChordChanges = 8;
inline constexpr double barsPerChordChange = 4;

inline constexpr std::size_t minimumHalfBarChordChanges = 4;
inline constexpr double barStartChangeRate = 0.5;
inline constexpr double otherBeatChangeRatio = 0.25;

inline constexpr double barOfThreeChangeShare = 0.8;
inline constexpr double barOfFourChangeShare = 0.55;

// For each beat, whether a chord change falls on it. Seconds; `beats` ascending, `changes`
// in any order.
std::vector<bool> chordChangesOnBeats(const std::vector<double>& beats, const std::vector<double>& changes);

// The phase of bars of `beatsPerBar` beats, below `beatsPerBar`; `fromShares` (the phase of
// the shares alone) where the chords say too little. `shares` one a beat.
std::size_t barStartPhase(const std::vector<double>& shares, const std::vector<bool>& changeOnBeat, int beatsPerBar,
                          std::size_t fromShares);

// Whether the chords change often enough to place bars of `beatsPerBar` beats: at least
// minimumChordChanges changes on beats, and one in every barsPerChordChange bars.
bool chordsPlaceBars(const std::vector<bool>& changeOnBeat, int beatsPerBar);

// Whether bars of two beats are read as bars of four (the chords as above); no where the
// chords say too little.
bool twoBeatBarsAreHalvesOfFour(const std::vector<double>& shares, const std::vector<bool>& changeOnBeat);

// The choice's bars of two read as four and bars of four as three where the chords say so
// (simple beats only), and its first bar start at the phase the shares and the chords
// together favour. `changeOnBeat`: chordChangesOnBeats of the evidence. Its eighths are not
// yet made: `downbeat` counts the beats' eighths.
void weighBarsAgainstChords(const MeterEvidence& evidence, const std::vector<bool>& changeOnBeat, MeterChoice& choice);

}  // namespace ZOLTMIR
