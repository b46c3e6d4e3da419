#pragma once

// The song's bars and meter from what the beat step heard. The beat network
// (BeatNetwork.h) counts the beat a musician counts, tells how likely each beat starts a
// bar and whether the beats divide in three; the bar model (BeatStateModel.h) reads bars
// of two, three or four of those beats from the downbeat evidence. The choice is then:
//
// - the counted beats divided into eighths: two a beat (2/4, 3/4, 4/4), three a beat in a
//   compound meter (6/8, 9/8, 12/8), each eighth at its equal share of its beat, the last
//   beat as the one before it where the recording lasts (the song's storage counts its
//   beats in whole pairs of eighths); a last bar of which only the first beat is heard
//   keeps that beat where it is the last chord, struck as the song's beats are
//   (beatLevels) with the recording lasting its beat out, and is left out otherwise;
// - the first bar start, and the bar's length in eighths;
// - whether the meter was heard or assumed: assumed where no bar length explains the
//   downbeat evidence clearly better than the others (assumedMargin), or where there
//   are fewer than three bars to hear; a bar of five also where it leads only as low
//   shares alike on every beat would make it lead. An assumed bar of five beats is read
//   in the likeliest of two, three or four (a song whose downbeats are not heard most
//   often explains them best with the fewest first beats, the longest bar), and an
//   assumed bar of two simple beats as one of four (4/4), as such songs are most often
//   written;
// - bars of two simple beats whose onsets divide each beat in three, slow enough for a
//   dotted quarter, are 6/8 (twoBeatsOfThreeEighths), also where the beat step did not
//   hear its beats as compound.
// - a simple meter left assumed, with too few chord changes to place bars, whose every
//   third beat is struck loudest, clearly more than any beat of two or four, is heard in
//   three from that beat (accentedBarDecibels): the accent of a click, a metronome or a
//   kit that the network hears no downbeat in.
// - such a meter left in four, whose bars start on one beat of four struck loudest, by
//   more than any beat of three leads and clearly more than its beat of two does, is
//   heard in four from that beat (accentOverItsHalfBar): a click accented on one. A kit's
//   backbeat, struck loudest on two and four alike, leads its beat of two by more than
//   either beat of four, and keeps the bars the shares place.
// - a beat the recording starts on, heard only on hearing the start again, is put before
//   the first beat once the bars are chosen, in the first bar or in a pickup before it.
//
// Read from the chords (chordChanges, BarStart.h): where the bars begin, the beat of the
// bar the chords change on where they hardly ever change on another, else the phase of the
// chosen length whose bar starts the downbeat shares and the changes on the beats together
// favour most; bars of two simple beats are read as four where the chords change once in
// four beats, not every two, and bars of four as three where they change every three.
// Otherwise the length and whether it was heard are the shares' and the accents' alone: a
// song with few changes keeps their answer.
//
// Threads: none of its own; every call works on its own arrays.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace ZOLTMIR {

// What the beat step leaves for the bar step.
struct MeterEvidence {
    // The counted beats, seconds from the start of the recording, ascending.
    std::vector<double> beats;
    // Each beat's downbeat share (downbeatShares, BeatStateModel.h).
    std::vector<double> downbeatShares;
    // Whether the beats are of three eighths.
    bool compound = false;
    // Seconds: the end of the recording, within which the last beat's eighths lie.
    double recordingEnd = 0;
    // The onsets at both thirds of the counted beats over those at their halves
    // (evenThirdsOverHalves, BeatTracker.h).
    double evenThirds = 0;
    // Seconds: where the song's chords change, ascending (none where the chords are not
    // known).
    std::vector<double> chordChanges;
    // How loud each beat is struck, decibels (beatLevels, BeatTracker.h); none where not
    // known.
    std::vector<double> beatLevels;
    // Seconds: a beat the recording starts on, a beat before the first of `beats`, that the
    // beat step heard only on hearing the start again (BeatTracker.h). It is counted once
    // the bars are chosen from the other beats, on the phase they have.
    std::optional<double> beatBeforeFirst;
};

// The bar lengths read, in counted beats.
inline constexpr int shortestBar = 2;
inline constexpr int longestBar = 5;

// How much more likely (natural log, per bar) the best bar length must be than the next
// before the meter counts as heard.
inline constexpr double assumedMargin = 0.5;

// A meter the shares leave assumed is heard in three where every third beat is struck at
// least this much louder (decibels) than the others, and this many times as much as the
// loudest beat of two or of four leads.
inline constexpr double accentedBarDecibels = 0.5;
inline constexpr double accentOverOtherBars = 2.0;
// A meter left assumed in four is heard from its loudest beat of four where that beat
// leads by accentedBarDecibels, accentOverOtherBars times the loudest beat of three, and
// this many times the lead of its beat of two: a lone accent leads its half bar's beats
// by twice what they lead the others by, a pair of backbeats by two thirds of it.
inline constexpr double accentOverItsHalfBar = 1.2;

// What the song stores: its eighth notes, where the first bar starts among them, the
// bar's length in eighths and whether its beats are of three eighths.
struct MeterChoice {
    std::vector<double> eighths;
    std::size_t downbeat = 0;
    int eighthsPerBar = 8;
    bool compound = false;
    // The counted beat's tempo (the quarter, or the dotted quarter), from the median beat.
    double beatsPerMinute = 0;
    int beatsPerBar = 4;
    bool assumed = false;
};

// Bars of two simple beats whose onsets strike both thirds of each beat this much more
// than its half, at a counted beat no faster than slowestTwoBeatCompound, are two dotted
// quarters (6/8): a bar of two beats each struck in three is a jig's, where a bar of
// three such beats is a waltz with triplets and stays in 3/4.
inline constexpr double twoBeatThirdsOverHalves = 1.5;
inline constexpr double slowestTwoBeatCompound = 100;
bool twoBeatsOfThreeEighths(const MeterEvidence& evidence, int beatsPerBar, double beatsPerMinute);

// The counted beats with `parts` equal eighths each (the last beat keeps its own).
std::vector<double> subdividedBeats(const std::vector<double>& beats, int parts);

// The bars of the evidence; none for fewer than two beats or shares that are not one a beat.
std::optional<MeterChoice> chooseMeter(const MeterEvidence& evidence);

}  // namespace ZOLTMIR
