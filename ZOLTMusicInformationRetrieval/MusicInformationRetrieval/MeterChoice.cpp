#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/MeterChoice.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <span>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/NextPowerOfTwo.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BeatTracker.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/DynamicBeatTracker.h"
#include "ZOLTMusicInformationRetrieval/Vectors/DFTSetup.h"

namespace ZOLTMIR {

// Fitted by tools/fit_meter_weights.py (L2 0.07) on 745 songs rendered with seeds of the
// project's own: the corpus composer's under seeds 41001 and 41002 and 160 progression
// songs under seed 51001 (docs/decisions/0970-level-and-meter-chosen-together.md).
const std::array<double, meterWeightGroups * meterFeatureCount> meterEvidenceWeights = {
    1.7326, -1.1656, 3.3597, 7.7612, -1.7343, -1.2994, -0.1029, -0.7363, 0.1251, -0.4847,
    1.5229, 2.6031, 0.9741, 0.8888, 3.2771, 2.2399, -0.0519, 0.6110, -0.4996, -0.1188,
    -1.2888, -0.6639, 4.1077, 2.2603, 0.5388, -0.4497, 0.3504, 1.6512, -0.0342, 4.1915,
    -1.1289, -0.7524, -1.1587, 0.8992, -0.2841, -1.0162, 0.3549, 0.0056, 1.4776, -1.7557,
    -4.1269, -1.2552, -0.9737, -0.3411, 1.0076, -0.1523, 1.1167, 0.6110, -0.4996, 0.0000,
    0.3582, -1.3931, -0.1857, 0.1527, -0.0925, 1.2719, 0.1530, 2.2516, 3.1308, -1.0636,
    0.0455, -1.2980, -0.2688, 0.6267, -0.1119, -1.9335, 0.7777, 0.5601, -0.4996, -2.4147,
    3.1204, -0.6969, 1.2922, -1.2577, -0.5488, -1.1175, 1.0459, 1.7849, -0.5130, 0.5934,
    -0.0221, 0.4142, -1.0717, -1.2569, -1.5434, -0.4497, 0.3504, 0.1552, 0.3578, -0.6904,
    -0.9565, -1.8353, 1.0272, 0.8122, 0.6801, 1.2331, 1.9628, -0.0429, -1.0381, -0.4747,
    -0.7056, 1.9939, 1.5492, -0.8769, 0.1994, -1.4587, -0.6652, 0.0000, 0.0000, -0.1188,
    0.0000, 0.2417, 1.6933, -0.1807, 0.5526, 0.5934, -0.0198, 1.4827, 1.6628, -2.8995,
    0.6722, -1.6826, -0.1705, -0.3107, 0.2460, -0.1326, 2.0466, 0.0491, 2.1898, 2.1146,
    3.0528, -2.3590, -2.0228, -2.2882, -0.6102, -0.6358, 0.0966, 0.6542, -0.2960, 0.0000,
    -1.2888, -0.2274, -0.3608, -1.7405, -0.3722, -0.0221, 0.1207, 0.4280, -1.5538, 1.1577,
};

namespace {

// Where featuresOf() puts the features the score and the choice look at by name.
constexpr std::size_t sixEightFeature = 17, compoundOfFourOrThreeFeature = 18, quartersFeature = 19,
                      sixteenthsFeature = 20, alternateFeature = 25, groupingFeature = 28;

bool isCompound(const std::array<double, meterFeatureCount>& features) {
    return features[sixEightFeature] > 0 || features[compoundOfFourOrThreeFeature] > 0;
}

constexpr double epsilon = 1e-6;
// Tempi of a counted beat (a quarter note, or a dotted quarter) are read against this one.
constexpr double centralTempo = 110.0;

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double medianStep(const std::vector<double>& grid) {
    std::vector<double> steps;
    steps.reserve(grid.size());
    for (std::size_t i = 1; i < grid.size(); ++i) steps.push_back(grid[i] - grid[i - 1]);
    return median(std::move(steps));
}

// The largest autocorrelation within two lags of `lag` (none below lag 1): 0 off its end.
double autocorrelationNear(const std::vector<float>& r, double lag) {
    if (!(lag >= 2) || lag >= double(r.size()) - 3) return 0;
    const auto centre = std::int64_t(std::nearbyint(lag));
    float best = r[std::size_t(std::max<std::int64_t>(1, centre - 2))];
    for (std::int64_t l = std::max<std::int64_t>(1, centre - 2); l <= centre + 2; ++l) best = std::max(best, r[std::size_t(l)]);
    return best;
}

// Each chord change marks the grid step nearest to it.
std::vector<std::uint8_t> chordMarks(const std::vector<double>& grid, const std::vector<double>& changes) {
    std::vector<std::uint8_t> marks(grid.size(), 0);
    if (grid.empty()) return marks;
    for (double change : changes) {
        if (!std::isfinite(change)) continue;
        auto i = std::int64_t(std::upper_bound(grid.begin(), grid.end(), change + 1e-3) - grid.begin()) - 1;
        if (i < 0) i = 0;
        if (std::size_t(i) + 1 < grid.size() && std::fabs(grid[std::size_t(i) + 1] - change) < std::fabs(grid[std::size_t(i)] - change)) ++i;
        marks[std::size_t(i)] = 1;
    }
    return marks;
}

double logOrZero(double ratio) { return ratio > 0 && std::isfinite(ratio) ? std::log(ratio) : 0.0; }
double xLogY(double x, double y) { return x > 0 ? x * std::log(y) : 0.0; }

struct Steps {
    std::vector<double> times;
    std::vector<double> strengths;
    std::vector<std::uint8_t> marks;
    double step = 0;
    std::int64_t changes = 0;
};

Steps stepsOf(std::vector<double> times, const OnsetEnvelope& onsets, const std::vector<double>& chordChanges) {
    Steps steps;
    steps.strengths = beatStrengths(times, onsets);
    steps.marks = chordMarks(times, chordChanges);
    steps.step = medianStep(times);
    for (std::uint8_t mark : steps.marks) steps.changes += mark;
    steps.times = std::move(times);
    return steps;
}

std::vector<double> filledHalfway(const std::vector<double>& grid) {
    return grid.size() < 2 ? grid : withHalfwayBeats(grid);
}

// The evidence of one reading of one grid; the phase it chose.
std::array<double, meterFeatureCount> featuresOf(const Steps& g, const MeterReading& reading, const MeterGrid& grid,
                                                 const std::vector<float>& r, const OnsetEnvelope& onsets,
                                                 std::size_t& phase, double& beatsPerMinute) {
    const double frameRate = onsets.frameRate.value;
    const auto n = std::int64_t(g.times.size());
    const std::int64_t b = reading.stepsPerBeat, B = reading.stepsPerBar;
    const double step = g.step;
    beatsPerMinute = 60.0 / (step * double(b));
    const auto& s = g.strengths;

    // The phase whose bar starts carry most chord changes; the stronger onsets on ties.
    std::int64_t bestPhase = 0, bestHits = -1;
    double bestStrength = 0;
    for (std::int64_t ph = 0; ph < B; ++ph) {
        std::int64_t hits = 0, starts = 0;
        double sum = 0;
        for (std::int64_t i = ph; i < n; i += B) {
            hits += g.marks[std::size_t(i)];
            sum += s[std::size_t(i)];
            ++starts;
        }
        const double strength = starts ? sum / double(starts) : 0;
        if (hits > bestHits || (hits == bestHits && strength > bestStrength)) {
            bestPhase = ph;
            bestHits = hits;
            bestStrength = strength;
        }
    }
    phase = std::size_t(bestPhase);
    const std::int64_t ph = bestPhase;

    double beatSum = 0, offSum = 0, downSum = 0, otherBeatSum = 0, absSum = 0;
    std::int64_t beatCount = 0, offCount = 0, downCount = 0, otherBeatCount = 0, hits = 0, midHits = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        const double v = s[std::size_t(i)];
        absSum += std::fabs(v);
        const bool beat = i >= ph % b && (i - ph % b) % b == 0;
        const bool down = i >= ph && (i - ph) % B == 0;
        if (beat) {
            beatSum += v;
            ++beatCount;
        } else {
            offSum += v;
            ++offCount;
        }
        if (down) {
            downSum += v;
            ++downCount;
            hits += g.marks[std::size_t(i)];
        } else if (beat) {
            otherBeatSum += v;
            ++otherBeatCount;
        }
        if (i >= ph + B / 2 && (i - ph - B / 2) % B == 0) midHits += g.marks[std::size_t(i)];
    }
    const double meanAbs = n ? absSum / double(n) : 0;
    const double sb = (beatCount ? beatSum / double(beatCount) : 0) + epsilon;
    const double so = (offCount ? offSum / double(offCount) : 0) + epsilon;
    const double sd = (downCount ? downSum / double(downCount) : 0) + epsilon;
    const double snd = otherBeatCount ? otherBeatSum / double(otherBeatCount) + epsilon : sd;
    const double bars = double(std::max<std::int64_t>(1, downCount));
    const double changes = double(g.changes);

    // The onsets' profile over the bar, averaged over its whole bars, and its periodic parts.
    std::vector<double> profile(std::size_t(B), 1.0);
    if (const std::int64_t whole = (n - ph) / B; whole > 0) {
        std::fill(profile.begin(), profile.end(), 0.0);
        for (std::int64_t bar = 0; bar < whole; ++bar)
            for (std::int64_t k = 0; k < B; ++k) profile[std::size_t(k)] += s[std::size_t(ph + bar * B + k)];
        for (double& v : profile) v /= double(whole);
    }
    double mean = 0;
    for (double v : profile) mean += v;
    mean /= double(B);
    double total = epsilon;
    for (double v : profile) total += std::fabs(v - mean);
    const auto component = [&](std::int64_t k) {
        std::complex<double> sum = 0;
        for (std::int64_t j = 0; j < B; ++j)
            sum += (profile[std::size_t(j)] - mean) * std::polar(1.0, -2.0 * std::numbers::pi * double(k * j) / double(B));
        return std::abs(sum) / total;
    };
    const std::int64_t beatsPerBar = B / b;
    double otherGroupings = 0;
    for (std::int64_t d = 2; d < B; ++d)
        if (B % d == 0 && d != beatsPerBar) otherGroupings = std::max(otherGroupings, component(d));

    const double beatLag = double(b) * step * frameRate, barLag = double(B) * step * frameRate;
    const bool simple = b % 3 != 0;
    const double subdivision = autocorrelationNear(r, beatLag / (simple ? 2 : 3)) -
                               autocorrelationNear(r, beatLag / (simple ? 3 : 2));
    const std::int64_t otherBeats = beatsPerBar == 4 ? 3 : beatsPerBar == 3 ? 4 : 3;
    const double bar = autocorrelationNear(r, barLag) - autocorrelationNear(r, double(otherBeats) * beatLag);
    const double barAgainstPart = beatsPerBar % 2 == 0 ? autocorrelationNear(r, barLag) - autocorrelationNear(r, barLag / 2)
                                                       : autocorrelationNear(r, barLag) - autocorrelationNear(r, beatLag);
    const double midShare = beatsPerBar % 2 == 0 ? double(midHits) / std::max(1.0, changes) : 0.0;

    // A reading in sixteenths: are its eighths (or its eighths of three) stronger than the steps between?
    double finest = (sb - so) / (meanAbs + epsilon);
    if (b == 4 || b == 6) {
        const std::int64_t sub = b == 4 ? 2 : 3;
        double on = 0, off = 0;
        std::int64_t onCount = 0, offCount2 = 0;
        for (std::int64_t i = 0; i < n; ++i) {
            if (i >= ph % sub && (i - ph % sub) % sub == 0) {
                on += s[std::size_t(i)];
                ++onCount;
            } else {
                off += s[std::size_t(i)];
                ++offCount2;
            }
        }
        finest = ((onCount ? on / double(onCount) : 0) - (offCount2 ? off / double(offCount2) : 0)) / (meanAbs + epsilon);
    }

    // How well bar starts against every other step explain where the chords change.
    const double starts = double(downCount), others = double(n - downCount), offChanges = changes - double(hits);
    double likelihood = 0;
    if (starts > 0) likelihood += xLogY(double(hits), double(hits) / starts) + xLogY(starts - double(hits), 1 - double(hits) / starts);
    if (others > 0) likelihood += xLogY(offChanges, offChanges / others) + xLogY(others - offChanges, 1 - offChanges / others);

    // The bar's repetition against the best other bar of whole beats: a short bar's lag
    // always repeats more than a long one's, so it is weighed against its rivals.
    double rivalBar = -1;
    for (const std::int64_t beats : {2, 3, 4, 6})
        if (beats != beatsPerBar) rivalBar = std::max(rivalBar, autocorrelationNear(r, double(beats) * beatLag));
    const double barAgainstRivals = autocorrelationNear(r, barLag) - rivalBar;

    // How the onsets between two counted beats group: halfway (simple) or at the thirds
    // (compound), the median over the song's beats, so that a fill does not decide it.
    std::vector<double> groupings;
    for (std::int64_t i = ph % b; i + b < n; i += b) {
        const double t0 = g.times[std::size_t(i)], d = g.times[std::size_t(i + b)] - t0;
        const double half = onsetStrengthNear(t0 + d / 2, onsets);
        const double thirds = (onsetStrengthNear(t0 + d / 3, onsets) + onsetStrengthNear(t0 + 2 * d / 3, onsets)) / 2;
        groupings.push_back((half - thirds) / (meanAbs + epsilon));
    }
    const double grouping = (simple ? 1 : -1) * median(std::move(groupings));

    // The onsets on the reading's steps against those halfway between them.
    double between = 0;
    for (std::int64_t i = 0; i + 1 < n; ++i)
        between += onsetStrengthNear((g.times[std::size_t(i)] + g.times[std::size_t(i + 1)]) / 2, onsets);
    const double stepFit = logOrZero((meanAbs + epsilon) / (between / double(std::max<std::int64_t>(1, n - 1)) + epsilon));

    const double lt = std::log2(beatsPerMinute / centralTempo);
    const double perBar = std::log2(std::max(changes / bars, 1.0 / 16));
    const MeterKind kind = reading.kind;
    return {lt,
            lt * lt,
            double(hits) / bars,
            double(hits) / std::max(1.0, changes),
            perBar,
            perBar * perBar,
            logOrZero(sb / so),
            logOrZero(sd / snd),
            component(beatsPerBar),
            otherGroupings,
            component(1),
            autocorrelationNear(r, beatLag),
            autocorrelationNear(r, 2 * beatLag),
            autocorrelationNear(r, beatLag / 2),
            subdivision,
            bar,
            double(kind == MeterKind::threeFour || kind == MeterKind::nineEight),
            double(kind == MeterKind::sixEight),
            double(kind == MeterKind::twelveEight || kind == MeterKind::nineEight),
            double(reading.quarters),
            double(b == 4 || b == 6),
            barAgainstPart,
            midShare,
            finest,
            likelihood / std::max(1.0, changes),
            double(grid.alternate),
            grid.alternate ? grid.autocorrelation : 0.0,
            barAgainstRivals,
            grouping,
            stepFit};
}

}  // namespace

double meterScore(const std::array<double, meterFeatureCount>& features) {
    const std::array<double, meterWeightGroups> gates = {1.0, isCompound(features) ? 1.0 : 0.0, features[alternateFeature],
                                                         features[quartersFeature], features[sixteenthsFeature]};
    double score = 0;
    for (std::size_t group = 0; group < meterWeightGroups; ++group) {
        if (gates[group] == 0) continue;
        for (std::size_t k = 0; k < meterFeatureCount; ++k)
            score += gates[group] * meterEvidenceWeights[group * meterFeatureCount + k] * features[k];
    }
    return score;
}

std::vector<float> normalizedAutocorrelation(const Vector<float>& envelope, std::size_t lags) {
    std::vector<float> r(lags, 0.0f);
    const std::int64_t n = envelope.count();
    if (n < 2 || lags == 0) return r;
    double mean = 0;
    for (std::int64_t i = 0; i < n; ++i) mean += envelope[i];
    mean /= double(n);
    const auto size = std::int64_t(nextPowerOfTwo(std::uint64_t(2 * n)));
    auto setup = DFTSetup<float>::realDFTOfLength(size);
    PLATFORM_ASSERT(setup != nullptr);
    Vector<float> signal = Vector<float>::zeros(size);
    signal.withUnsafeMutableBufferPointer([&](std::span<float> values) {
        for (std::int64_t i = 0; i < n; ++i) values[std::size_t(i)] = float(envelope[i] - mean);
    });
    ComplexVector<float> spectrum = dft(signal, *setup);
    spectrum.withUnsafeMutableBufferPointer([](std::span<float> re, std::span<float> im) {
        // The packed spectrum holds twice the DFT; the DC and Nyquist terms share element 0.
        re[0] *= re[0];
        im[0] *= im[0];
        for (std::size_t k = 1; k < re.size(); ++k) {
            re[k] = re[k] * re[k] + im[k] * im[k];
            im[k] = 0.0f;
        }
    });
    const Vector<float> product = spectrum.idft(*setup);
    const float zero = product[0];
    if (!(zero > 0)) return r;
    for (std::size_t l = 0; l < lags && std::int64_t(l) < n; ++l) r[l] = product[std::int64_t(l)] / zero;
    return r;
}

std::vector<std::pair<double, double>> autocorrelationPeaks(const std::vector<float>& r, double frameRate,
                                                            std::size_t count) {
    std::vector<std::pair<double, double>> peaks;  // (lag, value)
    const auto lowest = std::max<std::int64_t>(2, std::int64_t(60 * frameRate / 480));
    const auto highest = std::min<std::int64_t>(std::int64_t(r.size()) - 2, std::int64_t(60 * frameRate / 30));
    for (std::int64_t l = lowest; l < highest; ++l) {
        const float v = r[std::size_t(l)];
        if (v > r[std::size_t(l - 1)] && v >= r[std::size_t(l + 1)] && v > 0) peaks.emplace_back(double(l), double(v));
    }
    std::stable_sort(peaks.begin(), peaks.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (peaks.size() > count) peaks.resize(count);
    for (auto& [lag, value] : peaks) lag = 60 * frameRate / lag;
    return peaks;
}

MeterEvidence meterEvidence(const OnsetEnvelope& onsets, const std::vector<double>& grid) {
    MeterEvidence evidence;
    evidence.onsets = onsets;
    evidence.autocorrelation = normalizedAutocorrelation(onsets.envelope, meterAutocorrelationLags);
    evidence.grids.push_back({grid, false, 0});
    const double step = medianStep(grid);
    const double own = step > 0 ? 60 / step : 0;
    const double rate = onsets.frameRate.value;
    if (!(rate > 0) || !std::isfinite(rate)) return evidence;
    for (const auto& [tempo, value] : autocorrelationPeaks(evidence.autocorrelation, rate, 4)) {
        if (own > 0) {
            const double apart = std::min({std::fabs(std::log2(tempo / own)), std::fabs(std::log2(tempo / own * 2)),
                                           std::fabs(std::log2(tempo / own / 2))});
            if (apart < 0.03) continue;
        }
        const DynamicBeatTracker tracker(tempo, BeatTracker::tightness, BeatTracker::alpha);
        std::vector<double> times = alignedBeatTimes(tracker.process(onsets.envelope, onsets.frameRate));
        if (times.size() < 8) continue;
        evidence.grids.push_back({std::move(times), true, value});
    }
    return evidence;
}

std::vector<MeterCandidate> meterCandidates(const MeterEvidence& evidence, const std::vector<double>& chordChanges) {
    std::vector<MeterCandidate> candidates;
    for (std::size_t gi = 0; gi < evidence.grids.size(); ++gi) {
        const MeterGrid& grid = evidence.grids[gi];
        if (grid.times.size() < 8) continue;
        const Steps asGiven = stepsOf(grid.times, evidence.onsets, chordChanges);
        const Steps filled = stepsOf(filledHalfway(grid.times), evidence.onsets, chordChanges);
        for (std::size_t ri = 0; ri < meterReadings.size(); ++ri) {
            const MeterReading& reading = meterReadings[ri];
            const Steps& steps = reading.quarters ? filled : asGiven;
            if (!(steps.step > 0)) continue;
            MeterCandidate candidate;
            candidate.grid = gi;
            candidate.reading = ri;
            candidate.features =
                featuresOf(steps, reading, grid, evidence.autocorrelation, evidence.onsets, candidate.phase, candidate.beatsPerMinute);
            candidate.score = meterScore(candidate.features);
            candidates.push_back(candidate);
        }
    }
    return candidates;
}

std::optional<MeterChoice> chooseMeter(const MeterEvidence& evidence, const std::vector<double>& chordChanges) {
    std::vector<MeterCandidate> candidates = meterCandidates(evidence, chordChanges);
    const auto believable = [](const MeterCandidate& c) {
        return c.beatsPerMinute >= 40 && c.beatsPerMinute <= 240 &&
               (!isCompound(c.features) || c.features[groupingFeature] > compoundGroupingThreshold);
    };
    const bool anyBelievable = std::any_of(candidates.begin(), candidates.end(), believable);
    const MeterCandidate* best = nullptr;
    for (const MeterCandidate& c : candidates) {
        if (anyBelievable && !believable(c)) continue;
        if (!std::isfinite(c.score)) continue;
        if (!best || c.score > best->score) best = &c;
    }
    if (!best) return std::nullopt;
    MeterChoice choice;
    choice.candidate = *best;
    const MeterReading& reading = meterReadings[choice.candidate.reading];
    const std::vector<double>& times = evidence.grids[choice.candidate.grid].times;
    choice.beatsPerMinute = choice.candidate.beatsPerMinute;
    choice.compound = reading.stepsPerBeat % 3 == 0;
    if (reading.quarters) {
        choice.eighths = filledHalfway(times);
        choice.downbeat = choice.candidate.phase;
        choice.eighthsPerBar = reading.stepsPerBar;
    } else if (reading.stepsPerBeat == 4 || reading.stepsPerBeat == 6) {
        // Sixteenths: every other step, from the one the bar starts on, is an eighth.
        const std::size_t first = choice.candidate.phase % 2;
        for (std::size_t i = first; i < times.size(); i += 2) choice.eighths.push_back(times[i]);
        choice.downbeat = choice.candidate.phase / 2;
        choice.eighthsPerBar = reading.stepsPerBar / 2;
    } else {
        choice.eighths = times;
        choice.downbeat = choice.candidate.phase;
        choice.eighthsPerBar = reading.stepsPerBar;
    }
    choice.candidates = std::move(candidates);
    return choice;
}

}  // namespace ZOLTMIR
