/*
 * Reads measurements off the counted beats, scores them, and builds new beat lists where the count
 * sits at the wrong level. Two paths have the same shape: an evidence function fills a struct, a
 * logistic score turns it into log odds, a predicate compares these with a threshold, and a
 * separate function makes the new beats or indices. A third path hands levelSlip's two periods to
 * beatsAtOneLevel, and beatsOnTheBeat measures and decides in one call. Input too short to judge
 * leaves the evidence at its defaults, which the predicates answer with no, or gives an empty
 * optional. The functions share only constant weight tables, so the order of the corrections rests
 * with the caller.
 */
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BeatLevel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BeatStateModel.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BeatTracker.h"

namespace ZOLTMIR {

namespace {

// The largest activation within two frames of a (fractional) frame.
double activationNear(const std::vector<float>& activation, double frame) {
    // llround has no defined result for an infinite or NaN frame, so this test has to come before
    // the rounding.
    if (activation.empty() || !std::isfinite(frame)) return 0;
    const auto at = std::int64_t(std::llround(frame));
    const auto count = std::int64_t(activation.size());
    float strongest = 0;
    // The window is clipped at both ends: frame 0.6 rounds to 1 and reads frames 0 to 3. A frame
    // more than two past the end reads nothing and gives 0.
    for (std::int64_t f = std::max<std::int64_t>(0, at - 2); f <= at + 2 && f < count; ++f) {
        strongest = std::max(strongest, activation[std::size_t(f)]);
    }
    return strongest;
}

double mean(const std::vector<double>& values) {
    double sum = 0;
    for (double v : values) sum += v;
    return values.empty() ? 0 : sum / double(values.size());
}

// The means of the values at even and at odd indices (0 where there are none).
std::pair<double, double> evenAndOddMeans(const std::vector<double>& values) {
    double sums[2] = {0, 0};
    std::size_t counts[2] = {0, 0};
    for (std::size_t k = 0; k < values.size(); ++k) {
        sums[k % 2] += values[k];
        ++counts[k % 2];
    }
    return {counts[0] ? sums[0] / double(counts[0]) : 0, counts[1] ? sums[1] / double(counts[1]) : 0};
}

// The smaller over the larger of the means of the even and the odd values; 1 where both are 0.
double alternation(const std::vector<double>& values) {
    const auto [even, odd] = evenAndOddMeans(values);
    const double larger = std::max(even, odd);
    // Means of 0.8 and 0.4 give 0.5 whichever side is the stronger. A single positive value gives
    // 0, not 1, because the empty odd side has mean 0.
    return larger > 0 ? std::min(even, odd) / larger : 1;
}

// The downbeat shares under bars of `length` beats with one phase throughout (the bar
// model's fixed-length reading, BeatStateModel.h): the log-likelihood of the likeliest
// phase, and that phase.
std::pair<double, std::size_t> barReading(const std::vector<double>& shares, int length) {
    std::pair<double, std::size_t> best{-std::numeric_limits<double>::infinity(), 0};
    const auto period = std::size_t(length);
    for (std::size_t phase = 0; phase < std::min(period, shares.size()); ++phase) {
        // Each phase is taken as equally likely beforehand, one chance in `length`. A longer bar
        // therefore starts lower (ln 4 = 1.39 down against ln 2 = 0.69) and must earn its length
        // from the shares.
        double sum = -std::log(double(length));
        for (std::size_t k = 0; k < shares.size(); ++k) {
            // A raw share of 0 or 1 would make one of the two logarithms below infinite and decide
            // the whole sum alone.
            const double share = boundedProbability(shares[k]);
            // Adding the period before subtracting the phase keeps the unsigned index from
            // wrapping below zero. With length 3 and phase 2, beats 2 and 5 give remainder 0 and
            // count as bar starts, while beat 0 gives 1.
            sum += (k + period - phase) % period == 0 ? std::log(share) : std::log(1.0 - share);
        }
        // The strict comparison keeps the earliest phase on a tie. Empty shares never get here and
        // leave minus infinity.
        if (sum > best.first) best = {sum, phase};
    }
    return best;
}

double barLikelihood(const std::vector<double>& shares, int length) { return barReading(shares, length).first; }

// The bar of two to five beats the downbeat shares fit best with one phase throughout,
// its log-likelihood, and per bar how much more likely it is than the next likeliest.
struct LikeliestBar {
    int length = 2;
    double likelihood = 0, margin = 0;
};
LikeliestBar likeliestBar(const std::vector<double>& shares) {
    // Indexed by the bar length itself, so entries 0 and 1 stay unused.
    std::array<double, 6> likelihood{};
    for (int length = 2; length <= 5; ++length) likelihood[std::size_t(length)] = barLikelihood(shares, length);
    LikeliestBar best;
    // Length 2 is the starting best, and only a strictly better length replaces it, so the shorter
    // bar wins a tie.
    for (int length = 3; length <= 5; ++length) {
        if (likelihood[std::size_t(length)] > likelihood[std::size_t(best.length)]) best.length = length;
    }
    double runnerUp = -std::numeric_limits<double>::infinity();
    for (int length = 2; length <= 5; ++length) {
        if (length != best.length) runnerUp = std::max(runnerUp, likelihood[std::size_t(length)]);
    }
    best.likelihood = likelihood[std::size_t(best.length)];
    // Dividing by the number of bars makes songs of different lengths comparable: 40 beats in bars
    // of four are 10 bars, so a lead of 15 becomes 1.5. The floor of 1 keeps less than one bar
    // from inflating the margin.
    best.margin = (best.likelihood - runnerUp) / std::max(double(shares.size()) / best.length, 1.0);
    return best;
}

// Per piece of evidence (in twiceTooFastLogOdds' order): its mean and spread over the fit
// sets' songs counted at 90 or faster, and its weight in the standardised score.
struct Weight {
    // A value adds weight · (value - mean) / spread to the score: nothing at the mean, exactly
    // `weight` one spread above it. The spread must not be 0.
    double mean, spread, weight;
};
// Rows pair with the values in twiceTooFastLogOdds by position alone, so a reordering on one side
// only would still compile. Signs show the direction: onsets at the halves of 0.3987, one spread
// above the mean, lower the score by 2.39.
constexpr std::array<Weight, 11> weights{{
    {0.1149, 0.2808, 0.481},    // log2(tempo / 120)
    {0.8789, 0.1563, -1.478},   // activation alternation
    {0.6744, 0.2505, 0.661},    // onset alternation
    {-0.5648, 1.211, 1.678},    // double bar gain
    {0.6948, 0.4605, 0.543},    // likeliest bar of four
    {0.2404, 0.4273, -0.136},   // likeliest bar of three
    {1.9626, 1.3615, 1.254},    // bar margin
    {0.19, 0.2087, -2.39},      // onsets at the halves
    {0.0495, 0.0522, -0.167},   // onsets at the quarters
    {0.0727, 0.1432, -1.6},     // activation at the halves
    {0.7736, 0.1097, 0.325},    // activation at the beats
}};
// The score of a song average in everything. To pass ln 3 (about 1.10), the evidence must add more
// than 6.77.
constexpr double bias = -5.67;

// The same for quartersOfCompoundLogOdds, over the fit sets' songs whose bars read in threes.
constexpr std::array<Weight, 6> compoundBarWeights{{
    {-0.0237643, 0.40877, -1.79322},   // log2(tempo / 120)
    {0.244194, 0.247979, 1.40301},     // onsets at the halves
    {0.0439191, 0.0488974, -0.341947}, // onsets at the thirds
    {2.41207, 1.48605, -0.765283},     // first beat accent
    {2.30302, 1.17496, 1.05853},       // bar margin
    {0.232961, 0.395094, 2.9432},      // compound reading
}};
// Here the evidence must add more than about 5.69 to pass ln 3.
constexpr double compoundBarBias = -4.59399;

// 0 stands for "no tempo" (fewer than two beats, or a median gap that is not positive), and both
// log odds functions turn it into minus infinity. A median gap of 0.5 s gives 120.
double medianBeatsPerMinute(const std::vector<double>& beatTimes) {
    const double median = beatTimes.size() >= 2 ? medianSpacing(beatTimes) : 0;
    return median > 0 ? 60.0 / median : 0;
}

}  // namespace

LevelEvidence levelEvidence(const std::vector<double>& beatFrames, const std::vector<double>& beatTimes,
                            const std::vector<double>& downbeatShares, const std::vector<float>& beatActivation,
                            const OnsetEnvelope& onsets) {
    LevelEvidence evidence;
    const std::size_t n = beatFrames.size();
    // The default evidence returned here has a tempo of 0, so countedTwiceTooFast answers no for
    // it.
    if (n < 4 || beatTimes.size() != n || downbeatShares.size() != n) return evidence;
    std::vector<double> gaps;
    for (std::size_t k = 1; k < n; ++k) gaps.push_back(beatTimes[k] - beatTimes[k - 1]);
    evidence.beatsPerMinute = medianBeatsPerMinute(beatTimes);

    const std::vector<double> onBeats = beatStrengths(beatTimes, onsets);
    std::vector<double> atBeats, atMidpoints, onHalves, onQuarters;
    for (double frame : beatFrames) atBeats.push_back(activationNear(beatActivation, frame));
    // The last beat has no following gap, so n beats give n - 1 midpoints. Activations are looked
    // up in frames and onsets in seconds, hence the two sets of positions.
    for (std::size_t k = 0; k + 1 < n; ++k) {
        atMidpoints.push_back(activationNear(beatActivation, (beatFrames[k] + beatFrames[k + 1]) / 2));
        onHalves.push_back(onsetStrengthNear(beatTimes[k] + gaps[k] / 2, onsets));
    }
    // Both quarter points of a gap go into one list, of which only the mean is used: a beat at
    // 10.0 s with a gap of 0.4 s is probed at 10.1 and, in the next loop, at 10.3.
    for (std::size_t k = 0; k + 1 < n; ++k) onQuarters.push_back(onsetStrengthNear(beatTimes[k] + gaps[k] / 4, onsets));
    for (std::size_t k = 0; k + 1 < n; ++k) onQuarters.push_back(onsetStrengthNear(beatTimes[k] + 3 * gaps[k] / 4, onsets));
    evidence.activationAlternation = alternation(atBeats);
    evidence.onsetAlternation = alternation(onBeats);
    evidence.activationAtBeats = mean(atBeats);
    // The floor keeps the division finite where the network is silent at all the beats.
    evidence.activationAtHalves = mean(atMidpoints) / std::max(evidence.activationAtBeats, 1e-9);
    const double onsetAtBeats = mean(onBeats);
    evidence.onsetsAtHalves = onsetAtBeats > 0 ? mean(onHalves) / onsetAtBeats : 0;
    evidence.onsetsAtQuarters = onsetAtBeats > 0 ? mean(onQuarters) / onsetAtBeats : 0;

    const LikeliestBar bars = likeliestBar(downbeatShares);
    const int best = bars.length;
    evidence.likeliestBar = best;
    evidence.barMargin = bars.margin;
    // With 64 beats and a likeliest bar of four, there are 8 bars of eight, so a likelihood 12
    // higher gives 1.5. The gain is negative where alternate bar starts are equally strong, since
    // the longer bar then explains half of them as ordinary beats.
    evidence.doubleBarGain =
        (barLikelihood(downbeatShares, 2 * best) - bars.likelihood) / std::max(double(n) / (2 * best), 1.0);
    return evidence;
}

double twiceTooFastLogOdds(const LevelEvidence& evidence) {
    // The negated test also catches NaN. Minus infinity lies below any threshold.
    if (!(evidence.beatsPerMinute > 0)) return -std::numeric_limits<double>::infinity();
    // Same order as `weights`. Tempo counts in octaves around 120: 240 gives 1, 60 gives -1. A
    // likeliest bar of two or five sets both bar flags to 0.
    const std::array<double, 11> values{std::log2(evidence.beatsPerMinute / 120),
                                        evidence.activationAlternation,
                                        evidence.onsetAlternation,
                                        evidence.doubleBarGain,
                                        evidence.likeliestBar == 4 ? 1.0 : 0.0,
                                        evidence.likeliestBar == 3 ? 1.0 : 0.0,
                                        evidence.barMargin,
                                        evidence.onsetsAtHalves,
                                        evidence.onsetsAtQuarters,
                                        evidence.activationAtHalves,
                                        evidence.activationAtBeats};
    double score = bias;
    for (std::size_t i = 0; i < values.size(); ++i) score += weights[i].weight * (values[i] - weights[i].mean) / weights[i].spread;
    return score;
}

bool countedTwiceTooFast(const LevelEvidence& evidence) {
    // mostCompoundHalved is not tested here, because LevelEvidence carries no compound reading;
    // that limit has to be applied by the caller.
    return evidence.beatsPerMinute >= slowestHalvedBeat && twiceTooFastLogOdds(evidence) > std::log(halvedOdds);
}

CompoundBarEvidence compoundBarEvidence(const std::vector<double>& beatTimes, const std::vector<double>& downbeatShares,
                                        const OnsetEnvelope& onsets, double compoundReading) {
    CompoundBarEvidence evidence;
    const std::size_t n = beatTimes.size();
    // The defaults leave likeliestBar at 0, so both compound predicates, which require 3, answer
    // no.
    if (n < 8 || downbeatShares.size() != n) return evidence;
    evidence.beatsPerMinute = medianBeatsPerMinute(beatTimes);
    evidence.compoundReading = compoundReading;

    const LikeliestBar bars = likeliestBar(downbeatShares);
    evidence.likeliestBar = bars.length;
    evidence.barMargin = bars.margin;
    // Computed whatever the likeliest length is; it means something only where likeliestBar is 3,
    // which both predicates check first.
    evidence.phaseOfThree = barReading(downbeatShares, 3).second;
    std::vector<double> barStarts;
    // With phase 1 and 12 beats, the bar starts are 1, 4, 7 and 10, and the alternation compares
    // beats 1 and 7 with 4 and 10.
    for (std::size_t k = evidence.phaseOfThree; k < n; k += 3) barStarts.push_back(downbeatShares[k]);
    evidence.barStartAlternation = alternation(barStarts);

    const std::vector<double> onBeats = beatStrengths(beatTimes, onsets);
    double atBeats = 0, atHalves = 0, atThirds = 0;
    // All three sums run over the same gaps, so their ratios equal the ratios of the means without
    // any division by a count.
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const double start = beatTimes[k], gap = beatTimes[k + 1] - start;
        atBeats += onBeats[k];
        atHalves += onsetStrengthNear(start + gap / 2, onsets);
        atThirds += (onsetStrengthNear(start + gap / 3, onsets) + onsetStrengthNear(start + 2 * gap / 3, onsets)) / 2;
    }
    evidence.onsetsAtHalves = atBeats > 0 ? atHalves / atBeats : 0;
    evidence.onsetsAtThirds = atBeats > 0 ? atThirds / atBeats : 0;
    double first = 0, others = 0;
    // The bound keeps k + 1 and k + 2 inside the array.
    for (std::size_t k = evidence.phaseOfThree; k + 3 < n; k += 3) {
        first += onBeats[k];
        // Averaging the other two beats makes an unaccented bar read 1.
        others += (onBeats[k + 1] + onBeats[k + 2]) / 2;
    }
    // Nothing struck on the bar's other beats: an accent above any the fit sets heard.
    evidence.firstBeatAccent = others > 0 ? first / others : 9;
    return evidence;
}

double quartersOfCompoundLogOdds(const CompoundBarEvidence& evidence) {
    // Without this test a tempo of 0 would score plus infinity, since log2(0) is minus infinity
    // and the tempo's weight in this table is negative.
    if (!(evidence.beatsPerMinute > 0)) return -std::numeric_limits<double>::infinity();
    const std::array<double, 6> values{std::log2(evidence.beatsPerMinute / 120), evidence.onsetsAtHalves,
                                       evidence.onsetsAtThirds,                   evidence.firstBeatAccent,
                                       evidence.barMargin,                        evidence.compoundReading};
    double score = compoundBarBias;
    for (std::size_t i = 0; i < values.size(); ++i) {
        score += compoundBarWeights[i].weight * (values[i] - compoundBarWeights[i].mean) / compoundBarWeights[i].spread;
    }
    return score;
}

bool countedInQuartersOfCompound(const CompoundBarEvidence& evidence) {
    return evidence.likeliestBar == 3 && quartersOfCompoundLogOdds(evidence) > std::log(halvedOdds);
}

DottedQuarters dottedQuartersOfBarsOfThree(const std::vector<double>& beatTimes, const std::vector<double>& downbeatShares,
                                           std::size_t phase) {
    DottedQuarters result;
    const std::size_t n = beatTimes.size();
    if (downbeatShares.size() != n || phase >= 3) return result;
    // Reads beat k + 1, so each call below first checks that it exists.
    const auto midpoint = [&](std::size_t k) {
        result.beats.push_back((beatTimes[k] + beatTimes[k + 1]) / 2);
        result.downbeatShares.push_back((downbeatShares[k] + downbeatShares[k + 1]) / 2);
    };
    // With phase 2, beats 0 and 1 are the second and third of a bar begun earlier and give one
    // midpoint. With phase 1, beat 0 has no partner and is dropped.
    if (phase == 2 && n >= 2) midpoint(0);
    // Beats at 0, 0.5, 1, 1.5, 2 and 2.5 with phase 0 become 0, 0.75, 1.5 and 2.25: evenly spaced,
    // one and a half old beats apart. A last bar lacking its third beat gives only its first.
    for (std::size_t k = phase; k < n; k += 3) {
        result.beats.push_back(beatTimes[k]);
        result.downbeatShares.push_back(downbeatShares[k]);
        if (k + 2 < n) midpoint(k + 1);
    }
    return result;
}

bool countedInEighthsOfCompound(const CompoundBarEvidence& evidence) {
    // Bar start means of 0.5 and 0.4 alternate at 0.8 and pass; 0.5 and 0.48 give 0.96 and stay
    // bars of three eighths. At the slowest accepted beat, 120, the dotted quarter comes out at
    // 40.
    return evidence.likeliestBar == 3 && evidence.compoundReading > eighthsOfCompoundReading &&
           evidence.barStartAlternation < eighthsOfCompoundAlternation &&
           evidence.beatsPerMinute >= slowestEighthsOfCompound;
}

DottedQuarters dottedQuartersOfBarsOfThreeEighths(const std::vector<double>& beatTimes,
                                                  const std::vector<double>& downbeatShares, std::size_t phase) {
    DottedQuarters result;
    if (downbeatShares.size() != beatTimes.size() || phase >= 3) return result;
    // Up to two beats before the first bar start are dropped, and a last bar counts even if only
    // its first beat is there.
    for (std::size_t k = phase; k < beatTimes.size(); k += 3) {
        result.beats.push_back(beatTimes[k]);
        result.downbeatShares.push_back(downbeatShares[k]);
    }
    return result;
}

std::vector<std::size_t> strongerHalf(const std::vector<double>& beatFrames, const std::vector<float>& beatActivation) {
    std::vector<double> at;
    for (double frame : beatFrames) at.push_back(activationNear(beatActivation, frame));
    const auto [even, odd] = evenAndOddMeans(at);
    std::vector<std::size_t> kept;
    // Means rather than sums are compared, so the extra even beat of an odd count brings no
    // advantage. Indices are returned so that every array held one a beat can be thinned alike.
    for (std::size_t k = even >= odd ? 0 : 1; k < beatFrames.size(); k += 2) kept.push_back(k);
    return kept;
}

namespace {

// A default value, with no steady gaps, stands for a split that does not qualify.
struct SlipSplit {
    std::size_t steadyBefore = 0, steadyAfter = 0;
    double before = 0, after = 0;
    std::size_t steady() const { return steadyBefore + steadyAfter; }
};

// The two runs' medians of the gaps of `beats` split before gap `split`, and how many gaps
// are steady at their run's median; no steady gaps where the medians lie no 3:2 or 2:1 apart.
SlipSplit slipSplitAt(const std::vector<double>& beats, const std::vector<double>& gaps, std::size_t split) {
    SlipSplit result;
    const auto splitBeat = beats.begin() + std::ptrdiff_t(split);
    // The split beat belongs to both slices, so no gap is lost: with split 8, beats 0 to 8 hold
    // gaps 0 to 7, and the second slice begins with gap 8.
    result.before = medianSpacing({beats.begin(), splitBeat + 1});
    result.after = medianSpacing({splitBeat, beats.end()});
    // Larger over smaller covers a slip in either direction. levelSlip has already refused gaps of
    // zero or less, so the divisor is positive.
    const double ratio = std::max(result.before, result.after) / std::min(result.before, result.after);
    // The tolerance is relative: ratios of about 1.395 to 1.605 and 1.86 to 2.14 qualify.
    if (!(std::fabs(ratio - 1.5) <= 1.5 * slipRatioTolerance || std::fabs(ratio - 2.0) <= 2.0 * slipRatioTolerance)) {
        return result;
    }
    for (std::size_t k = 0; k < gaps.size(); ++k) {
        const double level = k < split ? result.before : result.after;
        if (std::fabs(gaps[k] / level - 1.0) > slipSteadiness) continue;
        ++(k < split ? result.steadyBefore : result.steadyAfter);
    }
    return result;
}

}  // namespace

std::optional<LevelSlip> levelSlip(const std::vector<double>& beats) {
    // 17 beats is the least: 16 gaps, eight for each run.
    if (beats.size() < 2 * slipRun + 1) return std::nullopt;
    std::vector<double> gaps;
    for (std::size_t k = 1; k < beats.size(); ++k) gaps.push_back(beats[k] - beats[k - 1]);
    if (*std::min_element(gaps.begin(), gaps.end()) <= 0) return std::nullopt;
    // Every split on a coarse step, then every one near the best: a long song's thousands
    // of beats cost a few hundred medians.
    const std::size_t first = slipRun, last = gaps.size() - slipRun;
    // With 1000 gaps the splits run from 8 to 992 in steps of 7, about 141 tries, and the second
    // pass adds at most 15.
    const std::size_t step = std::max<std::size_t>(1, (last - first) / 128);
    // 0 can mean "none found" because the splits tried start at slipRun.
    std::size_t bestSplit = 0;
    SlipSplit best;
    const auto tryAt = [&](std::size_t split) {
        const SlipSplit candidate = slipSplitAt(beats, gaps, split);
        if (candidate.steady() > best.steady()) {
            best = candidate;
            bestSplit = split;
        }
    };
    for (std::size_t split = first; split <= last; split += step) tryAt(split);
    if (bestSplit == 0) return std::nullopt;
    const std::size_t around = bestSplit;
    // The test before the subtraction keeps the unsigned start from falling below `first` or
    // wrapping.
    for (std::size_t split = around > first + step ? around - step : first; split <= std::min(last, around + step);
         ++split) {
        tryAt(split);
    }
    // Both runs need their own eight steady gaps, so one long steady run cannot carry a short
    // ragged one. The cover is over all gaps: of 100, at least 85 must be steady.
    if (best.steadyBefore < slipRun || best.steadyAfter < slipRun ||
        double(best.steady()) < slipCover * double(gaps.size())) {
        return std::nullopt;
    }
    const auto splitBeat = beats.begin() + std::ptrdiff_t(bestSplit);
    return LevelSlip{best.before, best.after, *splitBeat - beats.front(), beats.back() - *splitBeat};
}

std::optional<std::vector<double>> beatsAtOneLevel(const std::vector<float>& beatActivation, double frameRate,
                                                   const LevelSlip& slip) {
    // The period must be in frames: at 100 frames a second, 50 frames are 120 beats a minute,
    // searched from about 104 to 138.
    const auto near = [&](double period) {
        BeatStateModelParameters parameters;
        parameters.slowestBeatsPerMinute = 60.0 * frameRate / period / slipTempoRange;
        parameters.fastestBeatsPerMinute = 60.0 * frameRate / period * slipTempoRange;
        parameters.tempi = slipTempi;
        return decodeBeatPath(beatActivation, frameRate, parameters);
    };
    DecodedBeats longer = near(slip.longerPeriod());
    // Equal likelihoods also give none: the level that spans more time must explain the whole
    // activation strictly better than the other.
    if (longer.logLikelihood <= near(slip.shorterPeriod()).logLikelihood || longer.frames.size() < 2) {
        return std::nullopt;
    }
    // A member of a local is not moved from implicitly on return, so without std::move the frames
    // would be copied.
    return std::move(longer.frames);
}

std::optional<std::vector<double>> beatsOnTheBeat(const std::vector<double>& beatFrames,
                                                  const BeatActivation& activation) {
    if (beatFrames.size() < 2) return std::nullopt;
    std::vector<double> midpoints;
    double beatsAtBeats = 0, beatsAtMidpoints = 0, downbeatsAtBeats = 0, downbeatsAtMidpoints = 0;
    // The last beat has no midpoint and is left out of the sums at the beats too, so each pair of
    // sums covers the same number of places and compares like means.
    for (std::size_t k = 0; k + 1 < beatFrames.size(); ++k) {
        midpoints.push_back((beatFrames[k] + beatFrames[k + 1]) / 2);
        beatsAtBeats += activationNear(activation.beat, beatFrames[k]);
        beatsAtMidpoints += activationNear(activation.beat, midpoints.back());
        downbeatsAtBeats += activationNear(activation.downbeat, beatFrames[k]);
        downbeatsAtMidpoints += activationNear(activation.downbeat, midpoints.back());
    }
    const double gaps = double(midpoints.size());
    // Multiplying instead of dividing copes with zero activation at the beats. In complete silence
    // the first two tests do not reject, but the last does, as 0 is below offBeatLeastDownbeat.
    // Beat means of 0.8 at the beats and 0.7 between, with downbeat means of 0.05 and 0.2, pass
    // all three.
    if (beatsAtMidpoints < offBeatHeardRatio * beatsAtBeats ||
        downbeatsAtMidpoints < offBeatDownbeatRatio * downbeatsAtBeats ||
        downbeatsAtMidpoints / gaps < offBeatLeastDownbeat) {
        return std::nullopt;
    }
    // The added beat keeps the count equal to the input's: frames 0, 50 and 100 become 25, 75 and
    // 125.
    midpoints.push_back(beatFrames.back() + (beatFrames.back() - beatFrames[beatFrames.size() - 2]) / 2);
    return midpoints;
}

}  // namespace ZOLTMIR
