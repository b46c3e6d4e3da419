#pragma once

// Beats and bars from the beat network's activation (BeatNetwork.h), by two hidden Markov
// models decoded with Viterbi:
//
// - the beat model, over the beat activation raised to activationExponent (a power above
//   one keeps a middling activation between two beats from passing for one): a state for
//   every frame of a beat's period at every tempo of a set of
//   tempi spaced evenly in log-tempo between the slowest and the fastest counted beat;
//   each frame moves one state on, and at the end of a period the path starts the next
//   period at its own tempo or a near one (the farther, the less likely:
//   exp(-tempoChangeWeight · |ratio - 1|)). The first 1/beatRegionDivisor of a period is
//   "at the beat": it sees the frame's beat activation, the rest what is left of it.
//   Beats are the frames where the best path starts a period, each moved to the
//   activation's peak within two frames (parabolic, to a fraction of a frame). Only the
//   frames from the first to the last whose activation reaches edgeActivation are
//   decoded: the model would go on counting through the silence before and after. A
//   faint start before them (from the first frame that reaches faintEdgeActivation) is
//   decoded too, and its beats kept where they go on at the pulse of the rest and into its
//   first beat (faintIntroBeats).
// - the bar model: over the beats found, a state for every beat of a bar of each of the
//   bar lengths asked for; a path moves a beat on at every beat and changes its bar length
//   only at a bar's end, with probability barChangeProbability. A bar's first beat sees the
//   beat's downbeat share (the downbeat activation over the beat activation near it), the
//   others the rest.
//
// Threads: none of its own; every call works on its own arrays.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BeatNetwork.h"

namespace ZOLTMIR {

struct BeatStateModelParameters {
    double slowestBeatsPerMinute = 40;   // 10 … 300
    double fastestBeatsPerMinute = 240;  // above slowest, at most 600
    int tempi = 60;                      // 2 … 400
    double tempoChangeWeight = 100;      // ≥ 0
    double beatRegionDivisor = 16;       // ≥ 1
    double barChangeProbability = 1e-7;  // 0 … 1
    double edgeActivation = 0.45;         // 0 … 1, of the activation before the exponent
    double faintEdgeActivation = 0.2;     // 0 … edgeActivation
    int activationExponent = 3;           // 1 … 8
};

struct BarReading {
    // Indices of the beats that start a bar, ascending.
    std::vector<std::size_t> downbeats;
    // The bar length the path spends most beats in; 0 without beats.
    int beatsPerBar = 0;
    // The log-likelihood of the best path, and of the best path that keeps each bar length
    // of `lengths` throughout (same order).
    double logLikelihood = 0;
    std::vector<double> logLikelihoodOfLength;
};

struct DecodedBeats {
    // Beat frames (fractional) of the activation, ascending.
    std::vector<double> frames;
    // The natural log of the best path's probability; comparable between decodings of one
    // activation by models of as many tempi; -infinity without beats.
    double logLikelihood = -std::numeric_limits<double>::infinity();
};

// A faint start is counted where it holds this many beats at the median period of the rest
// (within this share of it), the last of them each a period after the one before, into the
// first beat of the rest.
inline constexpr int faintIntroBeats = 4;
inline constexpr double faintIntroPulseTolerance = 0.1;

// The beats of the activation; none when it has fewer than two frames or no tempo fits.
DecodedBeats decodeBeatPath(const std::vector<float>& beatActivation, double frameRate,
                            const BeatStateModelParameters& parameters = {});

// decodeBeatPath's frames.
std::vector<double> decodeBeats(const std::vector<float>& beatActivation, double frameRate,
                                const BeatStateModelParameters& parameters = {});

// Each beat's downbeat share: the largest downbeat activation within a frame of the beat
// over that plus the largest activation of a beat that does not start a bar there.
std::vector<double> downbeatShares(const BeatActivation& activation, const std::vector<double>& beatFrames);

// The median of the gaps between ascending times (at least two).
double medianSpacing(const std::vector<double>& times);

// A probability (an activation, a downbeat share) as the models read it: within
// [1e-6, 1 - 1e-6], and one half, no evidence either way, where it is not a number.
double boundedProbability(double p);

// The bars over beats whose downbeat shares are given, with bar lengths of `lengths`
// beats (each 1 … 16).
BarReading decodeBars(const std::vector<double>& downbeatShares, const std::vector<int>& lengths,
                      const BeatStateModelParameters& parameters = {});

}  // namespace ZOLTMIR
