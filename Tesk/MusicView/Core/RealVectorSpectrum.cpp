/*
 * Converts spectrum vectors to and from decibels, smooths them across a band of octaves and
 * multiplies them by window curves, all in place. The functions in Smoothing leave their input
 * alone and return new vectors, whose size comes from the fractional-octave routines for the given
 * rate and fraction.
 */
#include "Tesk/MusicView/Core/RealVectorSpectrum.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "TeskAudio/PlaybackController/ZFractionalOctaveSmoothing.h"

namespace TeskMusicView {

namespace {

constexpr float twoPi = 6.2831855f;

void toDecibels(ZOLTMutableRealVector& vector, float factor) {
    // Keeps log10 finite at zero: a zero with factor 20 becomes about -759 instead of minus
    // infinity. Values are expected to be non-negative.
    constexpr float smallest = std::numeric_limits<float>::min();
    for (float& v : vector.mutableValues()) v = factor * std::log10((v + smallest) / 1.0f);
}

// Inverse of toDecibels for the same factor: 20 with factor 20 gives 10. The tiny offset is not
// taken out again.
void fromDecibels(ZOLTMutableRealVector& vector, float factor) {
    for (float& v : vector.mutableValues()) v = std::pow(10.0f, v / factor);
}

}  // namespace

namespace Decibels {

void convertAbsToMagnitude(ZOLTMutableRealVector& vector) { toDecibels(vector, 20.0f); }
void convertAbsToPower(ZOLTMutableRealVector& vector) { toDecibels(vector, 10.0f); }
void convertMagnitudeToAbs(ZOLTMutableRealVector& vector) { fromDecibels(vector, 20.0f); }
void convertPowerToAbs(ZOLTMutableRealVector& vector) { fromDecibels(vector, 10.0f); }

// Replaces each value by the mean from fraction octaves below its index to fraction octaves above,
// using running sums so that the cost does not grow with the band. With fraction 1, index 4
// averages 2 to 8, seven values.
void smoothWithOctaveFraction(ZOLTMutableRealVector& vector, float fraction) {
    const std::size_t n = vector.length();
    // The negated comparison also turns away NaN.
    if (n < 2 || !(fraction > 0) || !std::isfinite(fraction)) return;
    auto values = vector.mutableValues();
    // Kept apart from the values, which are overwritten while later bands still need the original
    // data.
    std::vector<float> sums(n);
    double running = 0;
    for (std::size_t i = 0; i < n; ++i) {
        running += double(values[i]);
        sums[i] = float(running);
    }
    const float low = std::exp2(-fraction);
    const float high = std::exp2(fraction);
    auto bound = [n](float position) {
        // The integer part, kept to 1 ... N - 1 (also for NaN and huge values).
        const float whole = std::trunc(position);
        // The lower limit is 1 because sums[a - 1] is read below. Index 0 therefore receives the
        // value of index 1.
        if (!(whole >= 1.0f)) return std::size_t(1);
        if (whole >= float(n - 1)) return n - 1;
        return std::size_t(whole);
    };
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t a = bound(low * float(j));
        const std::size_t b = std::max(a, bound(high * float(j)));
        const float difference = sums[b] - sums[a - 1];
        values[j] = float(double(difference) / double(b - a + 1));
    }
}

// Symmetric raised cosine: the middle gets weight 1 and the ends 2 * alpha - 1, which is 0.08 for
// 0.54 and 0 for 0.5.
void applyHWindow(ZOLTMutableRealVector& vector, float alpha) {
    const std::size_t n = vector.length();
    if (n == 0) return;
    if (n == 1) return;  // 0 / 0: the single value stays
    auto values = vector.mutableValues();
    for (std::size_t i = 0; i < n; ++i)
        values[i] *= alpha - (1.0f - alpha) * std::cos(twoPi * float(i) / float(n - 1));
}

// Applies the second half of a window of length 2n, falling towards the end. For n = 4 these are
// positions 4 to 7 of 8.
void applyHalfHWindow(ZOLTMutableRealVector& vector, float alpha) {
    const std::size_t n = vector.length();
    if (n == 0) return;
    auto values = vector.mutableValues();
    for (std::size_t i = 0; i < n; ++i)
        values[i] *= alpha - (1.0f - alpha) * std::cos(twoPi * float(n + i) / float(2 * n - 1));
}

// Tapers k values at each end and leaves the middle alone. A ratio of 0.2 over 100 values gives k
// = 10, so ratio is the share of both tapers together.
void applyBinghamWindow(ZOLTMutableRealVector& vector, float ratio) {
    const std::size_t n = vector.length();
    const auto k = std::int64_t(0.5f * ratio * float(n));
    if (k <= 0 || 2 * std::size_t(k) > n) return;  // the tapers would overlap
    const float x = ratio * float(n + 1);
    auto values = vector.mutableValues();
    for (std::int64_t j = 1; j <= k; ++j) values[std::size_t(j - 1)] *= 0.5f * (1.0f - std::cos(twoPi * float(j) / x));
    // Mirrors the first taper: k - m runs from k down to 1.
    for (std::int64_t m = 0; m < k; ++m)
        values[n - std::size_t(k) + std::size_t(m)] *= 0.5f * (1.0f - std::cos(twoPi * float(k - m) / x));
}

void applyHalfBinghamWindow(ZOLTMutableRealVector& vector, float ratio) {
    const std::size_t n = vector.length();
    // Sized as for a window of 2n, but only the end is tapered: 50 values at ratio 0.2 have their
    // last 10 reduced.
    const auto k = std::int64_t(0.5f * ratio * float(2 * n));
    if (k <= 0 || std::size_t(k) > n) return;
    const float x = ratio * float(2 * n + 1);
    auto values = vector.mutableValues();
    for (std::int64_t m = 0; m < k; ++m)
        values[n - std::size_t(k) + std::size_t(m)] *= 0.5f * (1.0f - std::cos(twoPi * float(k - m) / x));
}

void applyHammingWindow(ZOLTMutableRealVector& vector) { applyHWindow(vector, 0.54f); }
void applyHalfHammingWindow(ZOLTMutableRealVector& vector) { applyHalfHWindow(vector, 0.54f); }
void applyHanningWindow(ZOLTMutableRealVector& vector) { applyHWindow(vector, 0.5f); }
void applyHalfHanningWindow(ZOLTMutableRealVector& vector) { applyHalfHWindow(vector, 0.5f); }
void applyBinghamWindow(ZOLTMutableRealVector& vector) { applyBinghamWindow(vector, 0.2f); }
void applyHalfBinghamWindow(ZOLTMutableRealVector& vector) { applyHalfBinghamWindow(vector, 0.2f); }

}  // namespace Decibels

namespace Smoothing {

std::shared_ptr<ZOLTMutableRealVector> tableForSmoothedPointsWithFraction(float fraction, std::uint32_t sampleRate) {
    // The count depends only on rate and fraction, so this table pairs index by index with
    // non-empty smoothed points made from the same two.
    const std::uint32_t count = ZFractionalOctaveSmoothingDataLength(sampleRate, nullptr, nullptr, fraction);
    auto table = ZOLTMutableRealVector::realVectorWithLength(count);
    if (count > 0) ZFractionalOctaveSmoothingGetFrequencyTable(sampleRate, table->mutableComponents(), count, fraction);
    return table;
}

std::shared_ptr<ZOLTMutableRealVector> smoothedPointsWithFraction(const ZOLTRealVector& vector, float fraction,
                                                                  std::uint32_t sampleRate) {
    const std::uint32_t count = ZFractionalOctaveSmoothingDataLength(sampleRate, nullptr, nullptr, fraction);
    const auto length = std::uint32_t(std::min<std::size_t>(vector.length(), std::numeric_limits<std::uint32_t>::max()));
    // An empty input gives an empty result even where the table has entries, so callers must check
    // the length before pairing them.
    if (length == 0 || count == 0) return ZOLTMutableRealVector::realVectorWithLength(0);
    auto points = ZOLTMutableRealVector::realVectorWithLength(count);
    ZFractionalOctaveSmoothingGetSmoothedData(sampleRate, vector.components(), length, points->mutableComponents(), count,
                                              fraction);
    return points;
}

}  // namespace Smoothing
}  // namespace TeskMusicView
