#pragma once

// The counted level of simple beats: whether the beat model counted every eighth of a
// slow song as a beat (a song in 4/4 at 70 read at 140), told from what the counted
// beats hold. Where it did, every other beat is kept, the half the network hears the
// more strongly.
//
// The evidence (LevelEvidence) is read off the counted beats at the beat network's
// frames: the beat activation at the beats and at their midpoints, the onsets at the
// beats, at their halves and at their quarters, whether odd and even beats differ, and
// how much better the downbeat shares explain a bar twice as long as the likeliest bar
// of two to five beats. A logistic score over them, fitted on songs of three makes
// (the corpus, mma's grooves, abcmidi's tunes), decides; a beat slower than
// slowestHalvedBeat is never halved, so that the tempo stays at 45 or above, nor one the
// network reads as compound above mostCompoundHalved.
//
// A song counted at half its tempo (a fast 4/4 read in half notes) is not read again:
// no evidence here told those songs from slow songs with busy eighths on every make.
//
// A 6/8 or 12/8 counted in its quarters, three to a bar of six eighths, reads as a waltz
// whose every half is struck (CompoundBarEvidence): the network hears its beats as
// compound, but the counted beats hold no thirds, so the compound test of BeatTracker.h
// does not see it. A second logistic score, fitted on the fit sets' songs whose bars
// the downbeat shares read in threes, decides; where it fires, each bar of three counted
// beats becomes two dotted quarters (dottedQuartersOfBarsOfThree), its first beat and the
// midpoint of its second and third. Counted in its eighths, three to a bar, it reads the
// same; where the network hears it compound and its downbeats fall on every other bar of
// three or fewer, each bar becomes one dotted quarter.
//
// Before any of these, a song the beat model counted at one level for a stretch and at
// another for the rest (levelSlip) is decoded again at each level and counted at one,
// and a song counted on its off-beats is moved onto its beats (beatsOnTheBeat).
//
// Threads: none of its own; every call works on its own arrays.

#include <cstddef>
#include <optional>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BeatNetwork.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/SpectralSources.h"

namespace ZOLTMIR {

struct LevelEvidence {
    // The counted beat's tempo, from the median gap between beats.
    double beatsPerMinute = 0;
    // The smaller over the larger of the mean activation at the even and at the odd beats.
    double activationAlternation = 1;
    // The same of the onsets at the beats.
    double onsetAlternation = 1;
    // The bar of two to five beats the downbeat shares fit best with one phase throughout.
    int likeliestBar = 0;
    // Per bar, how much more likely (natural log) that bar is than the next likeliest length.
    double barMargin = 0;
    // Per bar of twice that length, how much more likely that bar is than the likeliest.
    double doubleBarGain = 0;
    // The mean onset at the beats' halves, and at their quarters, over the mean at the beats.
    double onsetsAtHalves = 0;
    double onsetsAtQuarters = 0;
    // The mean activation at the beats' midpoints over the mean at the beats.
    double activationAtHalves = 0;
    // The mean activation at the beats.
    double activationAtBeats = 0;
};

// The counted beats slower than this are never halved.
inline constexpr double slowestHalvedBeat = 90;
// Beats the network reads as compound above this (its mean reading, BeatTracker.h) are
// not halved: a 12/8 whose eighths were counted would come out in quarters, no nearer its
// dotted quarter.
inline constexpr double mostCompoundHalved = 0.25;
// The logistic score's threshold: a song is halved where the score gives it three
// chances in four (log odds ln 3) of being counted twice too fast.
inline constexpr double halvedOdds = 3;

// The evidence of beats at `beatFrames` (the network's frames, ascending, at least four)
// and `beatTimes` (seconds, one a frame), their downbeat shares, the beat activation
// and the onset envelope.
LevelEvidence levelEvidence(const std::vector<double>& beatFrames, const std::vector<double>& beatTimes,
                            const std::vector<double>& downbeatShares, const std::vector<float>& beatActivation,
                            const OnsetEnvelope& onsets);

// The log odds that the beats were counted twice too fast.
double twiceTooFastLogOdds(const LevelEvidence& evidence);

// Whether to keep every other beat.
bool countedTwiceTooFast(const LevelEvidence& evidence);

// What the counted beats of a song whose bars read in threes hold.
struct CompoundBarEvidence {
    // The counted beat's tempo, from the median gap between beats.
    double beatsPerMinute = 0;
    // The bar of two to five beats the downbeat shares fit best with one phase throughout,
    // and that phase (the index of the first bar start) for bars of three.
    int likeliestBar = 0;
    std::size_t phaseOfThree = 0;
    // Per bar, how much more likely (natural log) the likeliest bar is than the next.
    double barMargin = 0;
    // The mean onset at the beats' halves, and at both their thirds, over the mean at the beats.
    double onsetsAtHalves = 0;
    double onsetsAtThirds = 0;
    // The mean onset at the first beat of the bars of three over that at their other two.
    double firstBeatAccent = 0;
    // The network's compound reading (its mean, BeatTracker.h).
    double compoundReading = 0;
    // The smaller over the larger of the mean downbeat share at the even and at the odd
    // bar starts of three (1 where none differ).
    double barStartAlternation = 1;
};

// The evidence of counted beats (seconds, ascending, at least eight) with their downbeat
// shares, the onset envelope and the network's compound reading.
CompoundBarEvidence compoundBarEvidence(const std::vector<double>& beatTimes, const std::vector<double>& downbeatShares,
                                        const OnsetEnvelope& onsets, double compoundReading);

// The log odds that bars of three counted beats are bars of two dotted quarters.
double quartersOfCompoundLogOdds(const CompoundBarEvidence& evidence);

// Whether to count the dotted quarters: bars read in threes and odds above halvedOdds.
bool countedInQuartersOfCompound(const CompoundBarEvidence& evidence);

// Two dotted quarters for each bar of three beats whose first bar starts at `phase`: the
// bar's first beat and the midpoint of its other two, where both are there (also the two
// before the first bar start). Each bar's first beat keeps its downbeat share, a midpoint
// the mean of its two.
struct DottedQuarters {
    std::vector<double> beats, downbeatShares;
};
DottedQuarters dottedQuartersOfBarsOfThree(const std::vector<double>& beatTimes, const std::vector<double>& downbeatShares,
                                           std::size_t phase);

// A 6/8 or 12/8 counted in its eighths, three to a bar of one dotted quarter: the network
// hears the music as compound (its reading above eighthsOfCompoundReading), yet the counted
// beats hold no thirds, being the thirds themselves, and its downbeats fall on every other
// bar of three or fewer (the even and odd bar starts' shares differ, their alternation
// below eighthsOfCompoundAlternation). Where every bar of three is as much a downbeat, the
// bar is of three eighths (3/8) and stays so. A counted beat slower than
// slowestEighthsOfCompound is not read so: its dotted quarter would lie below the slowest
// tempo the header shows.
inline constexpr double eighthsOfCompoundReading = 0.72;
inline constexpr double eighthsOfCompoundAlternation = 0.92;
inline constexpr double slowestEighthsOfCompound = 120;
bool countedInEighthsOfCompound(const CompoundBarEvidence& evidence);

// One dotted quarter for each bar of three beats whose first bar starts at `phase`: the
// bar's first beat, with its downbeat share.
DottedQuarters dottedQuartersOfBarsOfThreeEighths(const std::vector<double>& beatTimes,
                                                  const std::vector<double>& downbeatShares, std::size_t phase);

// The indices of every other beat: the even ones or the odd ones, whichever the
// activation at them is the larger in (the even ones on a tie).
std::vector<std::size_t> strongerHalf(const std::vector<double>& beatFrames, const std::vector<float>& beatActivation);

// A song the beat model counts at one level for a stretch and at another for the rest (a
// 12/8 counted in its quarters for its first bars, then in its dotted quarters; a waltz
// counted two to a bar, then three): its gaps between beats fall into two runs, one before
// the other, each at least slipRun gaps steady within slipSteadiness of its own median,
// together at least slipCover of the gaps, their medians apart by a ratio of 3:2 or 2:1
// (within slipRatioTolerance). The two runs' beat periods and the time each spans, in the
// beats' own units.
inline constexpr std::size_t slipRun = 8;
inline constexpr double slipSteadiness = 0.1;
inline constexpr double slipCover = 0.85;
inline constexpr double slipRatioTolerance = 0.07;
struct LevelSlip {
    double earlierPeriod = 0, laterPeriod = 0;
    double earlierSpan = 0, laterSpan = 0;
    // The period of the run that spans the longer time (the earlier on a tie).
    double longerPeriod() const { return earlierSpan >= laterSpan ? earlierPeriod : laterPeriod; }
    double shorterPeriod() const { return earlierSpan >= laterSpan ? laterPeriod : earlierPeriod; }
};
std::optional<LevelSlip> levelSlip(const std::vector<double>& beats);

// The beats of a song whose counted level slips (`beatActivation` at `frameRate`, `slip`
// in its frames), decoded again within slipTempoRange of each level's tempo over slipTempi
// tempi (each decoding as fine as the whole range's): those at the longer stretch's level
// where that path is also the likelier; none otherwise.
inline constexpr double slipTempoRange = 1.15;
inline constexpr int slipTempi = 10;
std::optional<std::vector<double>> beatsAtOneLevel(const std::vector<float>& beatActivation, double frameRate,
                                                   const LevelSlip& slip);

// Where every eighth of a song is struck alike, the beat activation rises on both halves
// of the beat and the beat model may count the "and"s at the right tempo. The network's
// downbeat activation still marks the bar's first beat: counted on the off-beats, it lies
// between the counted beats rather than at them. Where the beat activation's mean at the
// midpoints is at least offBeatHeardRatio times its mean at the beats (the off-beats
// heard nearly as strongly), and the downbeat activation's mean at the midpoints is at
// least offBeatDownbeatRatio times its mean at the beats and at least
// offBeatLeastDownbeat, the beats are the midpoints, with one more half a gap after the
// last; none otherwise.
inline constexpr double offBeatHeardRatio = 0.75;
inline constexpr double offBeatDownbeatRatio = 2.0;
inline constexpr double offBeatLeastDownbeat = 0.05;
std::optional<std::vector<double>> beatsOnTheBeat(const std::vector<double>& beatFrames,
                                                  const BeatActivation& activation);

}  // namespace ZOLTMIR
