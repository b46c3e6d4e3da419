#pragma once

// The level a musician counts a song at and its bar, chosen together. The beat tracker
// follows one pulse; which note value that pulse is (a sixteenth, an eighth, a quarter)
// and how its notes group into beats and bars are one question, answered here by one
// score over every reading of every grid the recording offers:
//
// - the grids: the one the tracker gave the song, and the grid tracked at each of the
//   strongest other periods of the onsets' autocorrelation (a pulse the tempo estimate
//   passed over: the beat of a slow song, the dotted quarter of a 6/8);
// - the readings of a grid: bars of 4/4, 3/4, 6/8, 12/8 and 9/8, its steps taken as
//   eighth notes, as sixteenths (every other step an eighth), or as quarters (an eighth
//   halfway between each two);
// - the evidence of a reading: how the tempo it counts sits among the tempi songs are
//   counted in, how the chord changes fall on its bar starts, how the onsets repeat at
//   its beat, its subdivision and its bar (their autocorrelation, and the profile of
//   the onsets over its bar), how strong its beats are against the steps between.
//
// The score is a weighted sum of that evidence (meterEvidenceWeights), the weights
// fitted by the tool that trains them (tools/fit_meter_weights.py) on songs the
// project renders with seeds of its own, never on the corpus it is measured on. The
// reading with the highest score wins; its bar starts are at the phase where most
// chord changes fall (the stronger onsets on ties).
//
// Threads: none of its own; every call works on its own arrays.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/SpectralSources.h"

namespace ZOLTMIR {

// One grid of pulses the bar step may read.
struct MeterGrid {
    // Seconds from the start of the recording, ascending.
    std::vector<double> times;
    // False for the grid the song was given by the beat tracker.
    bool alternate = false;
    // An alternate's tracked period's autocorrelation (normalized by lag 0).
    double autocorrelation = 0;
};

// What the beat step leaves for the bar step.
struct MeterEvidence {
    OnsetEnvelope onsets;
    // The onsets' autocorrelation (mean removed) divided by its value at lag 0, lags 0
    // up to meterAutocorrelationLags - 1 frames of the envelope.
    std::vector<float> autocorrelation;
    // The song's grid first.
    std::vector<MeterGrid> grids;
};

inline constexpr std::size_t meterAutocorrelationLags = 2400;

// The normalized autocorrelation of the envelope with its mean removed, `lags` lags.
std::vector<float> normalizedAutocorrelation(const Vector<float>& envelope, std::size_t lags);

// The tempi of the strongest positive peaks of the autocorrelation (at most `count`,
// strongest first) between 30 and 480 beats per minute, each with its value.
std::vector<std::pair<double, double>> autocorrelationPeaks(const std::vector<float>& autocorrelation,
                                                            double frameRate, std::size_t count);

// The evidence of a song whose tracker gave it `grid` (seconds): its autocorrelation,
// and the grids tracked at its strongest other periods (those not within 3 % of the
// grid's own period, twice it or half it).
MeterEvidence meterEvidence(const OnsetEnvelope& onsets, const std::vector<double>& grid);

enum class MeterKind { fourFour, threeFour, sixEight, twelveEight, nineEight };

// A way to read a grid: as quarter notes (an eighth note between each two), as eighth
// notes, or as sixteenths; steps of that grid (filled in for quarters) per counted beat
// and per bar.
struct MeterReading {
    const char* name;
    MeterKind kind;
    bool quarters;
    int stepsPerBeat;
    int stepsPerBar;
};

inline constexpr std::array<MeterReading, 11> meterReadings = {{
    {"4/4 in quarters", MeterKind::fourFour, true, 2, 8},
    {"3/4 in quarters", MeterKind::threeFour, true, 2, 6},
    {"4/4", MeterKind::fourFour, false, 2, 8},
    {"3/4", MeterKind::threeFour, false, 2, 6},
    {"6/8", MeterKind::sixEight, false, 3, 6},
    {"12/8", MeterKind::twelveEight, false, 3, 12},
    {"9/8", MeterKind::nineEight, false, 3, 9},
    {"4/4 in sixteenths", MeterKind::fourFour, false, 4, 16},
    {"3/4 in sixteenths", MeterKind::threeFour, false, 4, 12},
    {"6/8 in sixteenths", MeterKind::sixEight, false, 6, 12},
    {"12/8 in sixteenths", MeterKind::twelveEight, false, 6, 24},
}};

inline constexpr std::size_t meterFeatureCount = 30;

// The score weighs each feature once for every reading, and again for each of four kinds
// of reading it may mean something else in: compound readings (beats of three eighths),
// readings of an alternate grid, readings in quarters and readings in sixteenths.
inline constexpr std::size_t meterWeightGroups = 5;
extern const std::array<double, meterWeightGroups * meterFeatureCount> meterEvidenceWeights;

// A compound reading needs the steps between its beats grouped in threes: the median over
// its beats of how much the onsets halfway between two beats fall short of those at
// their thirds, over the mean onset on the reading's steps (the grouping feature), above
// this. Without it a straight song whose beats
// carry nothing between them (a pad, a triplet fill) could read in 6/8 at its tempo.
inline constexpr double compoundGroupingThreshold = 0.04;

// The score of a candidate's features under meterEvidenceWeights.
double meterScore(const std::array<double, meterFeatureCount>& features);

// One reading of one grid with its evidence.
struct MeterCandidate {
    std::size_t grid = 0;
    std::size_t reading = 0;  // index into meterReadings
    double beatsPerMinute = 0;  // of the counted beat
    std::size_t phase = 0;      // step of the first bar start
    std::array<double, meterFeatureCount> features{};
    double score = 0;
};

// Every reading of every grid (grids of fewer than eight steps are left out), scored.
// chordChanges: seconds.
std::vector<MeterCandidate> meterCandidates(const MeterEvidence& evidence, const std::vector<double>& chordChanges);

// What the song stores: its eighth notes, where the first bar starts among them, the
// bar's length in eighths and whether its beats are of three eighths.
struct MeterChoice {
    std::vector<double> eighths;
    std::size_t downbeat = 0;
    int eighthsPerBar = 8;
    bool compound = false;
    // The counted beat's (the quarter, or the dotted quarter).
    double beatsPerMinute = 0;
    MeterCandidate candidate;
    // Every candidate it was chosen from, as meterCandidates() scored them.
    std::vector<MeterCandidate> candidates;
};

// The best-scoring candidate whose counted beat lies between 40 and 240 beats per
// minute and, when compound, whose steps group in threes (any candidate when none
// does); none without a candidate.
std::optional<MeterChoice> chooseMeter(const MeterEvidence& evidence, const std::vector<double>& chordChanges);

}  // namespace ZOLTMIR
