/*
 * Lays out points at equal fractions of an octave around 1000 Hz and picks one spectrum bin for
 * each. The public functions keep nothing between calls and each rebuild the layout with
 * pointsFor. A caller must therefore pass the same sample rate and fraction throughout: the count
 * from the first function sizes the arrays given to the other two, which refuse a different
 * length.
 */
#include "TeskAudio/PlaybackController/ZFractionalOctaveSmoothing.h"

#include <cmath>

namespace {

// The negative count includes the 1000 Hz point, m = 0, so the two add up without a gap.
struct Points {
    std::int32_t positive = 0;
    std::int32_t negative = 0;
    std::uint32_t count() const { return std::uint32_t(positive + negative); }
};

inline float pointFrequency(std::int32_t m, float fraction) { return 1000.0f * std::exp2(float(m) * fraction); }

// No points for a fraction that is not positive or that would make too many.
Points pointsFor(std::uint32_t sampleRate, float fraction) {
    // The negated comparison refuses NaN as well.
    if (!(fraction > 0.0f) || !std::isfinite(fraction)) return {};
    const float nyquist = float(sampleRate) * 0.5f;
    const auto limit = std::int32_t(ZFractionalOctaveSmoothingMaximumLength);
    Points points;
    std::int32_t m = 1;
    // The point that ends the loop is counted: at 44 100 Hz and 1/12, m = 53 gives 21 357 Hz and m
    // = 54 passes 22 050 Hz.
    while (pointFrequency(m, fraction) < nyquist) {
        if (++m > limit) return {};
    }
    points.positive = m;
    m = 1;
    // Here the m that ends the loop, 80 at 9.84 Hz, is not a point; m = 0 takes its place in the
    // count.
    while (pointFrequency(-m, fraction) > 10.0f) {
        if (++m > limit) return {};
    }
    points.negative = m;
    // The loops limit each side alone, so the sum needs its own check.
    if (points.count() > ZFractionalOctaveSmoothingMaximumLength) return {};
    return points;
}

}  // namespace

std::uint32_t ZFractionalOctaveSmoothingDataLength(std::uint32_t sampleRate, std::int32_t* positiveCount,
                                                   std::int32_t* negativeCount, float fraction) {
    const Points points = pointsFor(sampleRate, fraction);
    if (positiveCount != nullptr) *positiveCount = points.positive;
    if (negativeCount != nullptr) *negativeCount = points.negative;
    return points.count();
}

std::uint32_t ZFractionalOctaveSmoothingGetFrequencyTable(std::uint32_t sampleRate, float* table, std::uint32_t length,
                                                          float fraction) {
    const Points points = pointsFor(sampleRate, fraction);
    if (table == nullptr || length == 0 || length != points.count()) return 0;
    for (std::uint32_t k = 0; k < length; ++k) {
        table[k] = pointFrequency(std::int32_t(k) - (points.negative - 1), fraction);
    }
    return length;
}

std::uint32_t ZFractionalOctaveSmoothingGetSmoothedData(std::uint32_t sampleRate, const float* source,
                                                        std::uint32_t sourceLength, float* destination,
                                                        std::uint32_t length, float fraction) {
    const Points points = pointsFor(sampleRate, fraction);
    if (source == nullptr || destination == nullptr || sourceLength == 0 || length == 0 || length != points.count()) {
        return 0;
    }
    const auto binsPerHertz = float(double(sourceLength) / (double(sampleRate) * 0.5));
    const float last = float(sourceLength - 1);
    for (std::uint32_t k = 0; k < length; ++k) {
        // With 1024 bins at 44 100 Hz, 1000 Hz falls at 46.44 and takes bin 46.
        const float position = std::nearbyint(pointFrequency(std::int32_t(k) - (points.negative - 1), fraction) * binsPerHertz);
        // Also catches the infinite position of a zero sample rate.
        const std::uint32_t bin = position < last ? std::uint32_t(position) : sourceLength - 1;
        destination[k] = source[bin];
    }
    return length;
}
