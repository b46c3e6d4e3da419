/*
 * Builds triangular filters by spacing points evenly in mel, turning them back into hertz and
 * weighing each FFT bin by its distance from a triangle's centre. The two conversions are inverses
 * sharing the constants below, so a change to one branch needs its counterpart changed too.
 */
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/MelFilterBank.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Platform/Assert.h"

namespace ZOLTMIR {

namespace {

constexpr double linearStep = 66.66666666666667;           // hertz per mel below 1000 Hz
constexpr double breakMel = 14.999999999999998;            // 1000 Hz on the mel scale
constexpr double logStep = 0.06875177742094919;           // ln(6.4) / 27 per mel above

}  // namespace

double hertzToMel(double hertz) {
    if (hertz < 1000.0) return hertz / linearStep;
    // The logarithm is 0 at 1000 Hz, so the curve joins the linear part at 15 mel; 6400 Hz gives
    // 15 + 27 = 42.
    return breakMel + std::log(hertz / 1000.0) / logStep;
}

double melToHertz(double mel) {
    // Adding 0.0 turns a negative zero into plain zero.
    if (mel < breakMel) return mel * linearStep + 0.0;
    return 1000.0 * std::exp((mel - breakMel) * logStep);
}

Matrix<float> fft2melMatrix(std::int64_t fftSize, std::int64_t bands, double sampleRate, double width,
                            double minFrequency, std::optional<double> maxFrequency) {
    PLATFORM_ASSERT(fftSize >= 0 && bands >= 0);
    const std::int64_t columns = fftSize / 2;
    Matrix<float> weights = Matrix<float>::zeros(bands, columns);
    if (bands == 0 || columns == 0) return weights;

    const double top = maxFrequency.value_or(0.5 * sampleRate);
    const double lowMel = hertzToMel(minFrequency);
    const double highMel = hertzToMel(top);
    std::vector<double> points(static_cast<std::size_t>(bands + 2));
    for (std::int64_t j = 0; j < bands + 2; ++j) {
        // Neighbouring triangles share points, so the bands need two extra: the first is the
        // minimum frequency, the last the top.
        points[std::size_t(j)] =
            melToHertz(lowMel + double(j) / double(bands + 1) * (highMel - lowMel));
    }
    weights.withUnsafeMutableBufferPointer([&](std::span<float> values) {
        for (std::int64_t b = 0; b < bands; ++b) {
            const double centre = points[std::size_t(b + 1)];
            const double lower = centre + width * (points[std::size_t(b)] - centre);
            const double upper = centre + width * (points[std::size_t(b + 2)] - centre);
            // A triangle without width covers no bin.
            if (!(lower < centre && centre < upper)) continue;
            // Half of base times height is 1: a base of 200 Hz peaks at 0.01.
            const double height = 2.0 / (upper - lower);
            for (std::int64_t i = 0; i < columns; ++i) {
                const double f = double(i) / double(fftSize) * sampleRate;
                const double rising = (f - lower) / (centre - lower);
                const double falling = (upper - f) / (upper - centre);
                // The lower ramp is the triangle's side at this bin; outside the triangle it is
                // negative and is cut to 0. Rows lie one after another, so a triangle narrower
                // than the bin spacing can leave its row all zero.
                values[std::size_t(b * columns + i)] =
                    static_cast<float>(std::max(0.0, std::min(rising, falling)) * height);
            }
        }
    });
    return weights;
}

}  // namespace ZOLTMIR
