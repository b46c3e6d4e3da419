/*
 * Alternates between two estimates: the fundamentals, found by dividing the spectrum's transform
 * by that of a harmonic pattern, and the pattern's weights, refitted from those fundamentals. The
 * transform of y is taken once and copied in each pass, while the pattern and its transform are
 * rebuilt from the current weights. What is returned comes from the last division, so with two
 * passes it rests on weights fitted after the first.
 */
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/VectorSpecmurt.h"

#include <array>
#include <cmath>
#include <limits>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Matrix.h"

namespace ZOLTMIR {

namespace {

constexpr int harmonics = 8;
constexpr float threshold = 0.2f;
constexpr float slope = 15.0f;

Vector<float> clipped(const Vector<float>& v) {
    // NaN fails the comparison and becomes 0, and infinity becomes the largest float.
    return Vector<float>(v.count(), [&](std::ptrdiff_t i) {
        const float x = v[i];
        return x > 0.0f ? std::min(x, std::numeric_limits<float>::max()) : 0.0f;
    });
}

// a / b element by element in the packed layout: element 0 holds two real values.
void divide(ComplexVector<float>& a, const ComplexVector<float>& b) {
    a.withUnsafeMutableBufferPointer([&](std::span<float> re, std::span<float> im) {
        b.withUnsafeBufferPointer([&](std::span<const float> bre, std::span<const float> bim) {
            for (std::size_t k = 0; k < re.size(); ++k) {
                if (k == 0) {
                    // The two real values of element 0 are separate bins, so each is divided by
                    // its own counterpart and has its own zero test.
                    re[0] = bre[0] != 0.0f ? re[0] / bre[0] : 0.0f;
                    im[0] = bim[0] != 0.0f ? im[0] / bim[0] : 0.0f;
                    continue;
                }
                // Doubles keep the squares of very small or very large floats from vanishing or
                // overflowing.
                const double denominator = double(bre[k]) * bre[k] + double(bim[k]) * bim[k];
                if (denominator == 0.0) {
                    re[k] = im[k] = 0.0f;
                    continue;
                }
                // Multiplies by the conjugate and divides by the squared magnitude: (1 + 2i) / (3
                // + 4i) gives 11/25 = 0.44 and 2/25 = 0.08. Both parts are computed before either
                // is stored, since each needs the old re[k] and im[k].
                const double r = (double(re[k]) * bre[k] + double(im[k]) * bim[k]) / denominator;
                const double i = (double(im[k]) * bre[k] - double(re[k]) * bim[k]) / denominator;
                re[k] = static_cast<float>(r);
                im[k] = static_cast<float>(i);
            }
        });
    });
}

}  // namespace

Vector<float> specmurtAnalysisFilteredVector(const Vector<float>& y, std::int64_t binsPerOctave,
                                             const DFTSetup<float>& setup, std::int64_t iterationCount) {
    if (iterationCount < 2) PLATFORM_FATAL("Could not perform specmurt filtering");
    const std::int64_t n = y.count();
    const std::int64_t length = setup.length();
    PLATFORM_ASSERT(length >= n);

    std::array<float, harmonics> weights{};
    std::array<std::int64_t, harmonics> offsets{};
    for (int h = 0; h < harmonics; ++h) {
        weights[std::size_t(h)] = static_cast<float>(std::pow(double(h + 1), -1.5));
        // At 12 bins per octave the offsets are 0, 12, 19, 24, 27, 31, 33 and 36.
        offsets[std::size_t(h)] = static_cast<std::int64_t>(double(binsPerOctave) * std::log2(double(h + 1)));
    }
    const Vector<float> padded = y.zeroPadded(length);
    const ComplexVector<float> spectrum = dft(padded, setup);

    Vector<float> u = Vector<float>::zeros(n);
    for (std::int64_t pass = 1; pass <= iterationCount; ++pass) {
        Vector<float> pattern = Vector<float>::zeros(length);
        for (int h = 0; h < harmonics; ++h) {
            // Harmonics that would fall at or beyond the end of y are left out of the pattern.
            if (offsets[std::size_t(h)] < n) pattern[offsets[std::size_t(h)]] = weights[std::size_t(h)];
        }
        ComplexVector<float> quotient = spectrum;
        divide(quotient, dft(pattern, setup));
        // The inverse transform gives L times the deconvolution; the weights are fitted
        // to the deconvolution itself, on the scale of y.
        const Vector<float> deconvolved = quotient.idft(setup);
        const float unscale = 1.0f / float(length);
        u = Vector<float>(n, [&](std::ptrdiff_t i) { return deconvolved[i] * unscale; });

        const float peak = u.max();
        if (peak > 0.0f) {
            u.withUnsafeMutableBufferPointer([&](std::span<float> values) {
                // A logistic gate relative to the peak: a value at 0.2 of the peak is halved, one
                // at 0.1 keeps about 18 %, and the peak itself is nearly unchanged. Without a
                // positive peak the gate is skipped, which also avoids dividing by 0.
                for (float& x : values) x = x / (1.0f + std::exp(-slope * (x / peak - threshold)));
            });
        }

        // Least squares over harmonics 2 ... 8, the fundamental's weight fixed at 1.
        constexpr int unknowns = harmonics - 1;
        Matrix<float> a = Matrix<float>::zeros(unknowns, unknowns);
        Vector<float> b = Vector<float>::zeros(unknowns);
        for (int i = 0; i < unknowns; ++i) {
            const std::int64_t di = offsets[std::size_t(i + 1)];
            double bi = 0.0;
            // What the fundamentals leave unexplained, y - u, is matched against u shifted up by
            // each harmonic's offset. Unknown i is harmonic i + 2, hence the i + 1 into the
            // offsets.
            for (std::int64_t t = di; t < n; ++t) bi += (double(y[t]) - u[t]) * u[t - di];
            b[i] = static_cast<float>(bi);
            for (int j = 0; j < unknowns; ++j) {
                const std::int64_t dj = offsets[std::size_t(j + 1)];
                double aij = 0.0;
                // Starting at the larger offset keeps both shifted indices at 0 or above.
                for (std::int64_t t = std::max(di, dj); t < n; ++t) aij += double(u[t - di]) * u[t - dj];
                a(i, j) = static_cast<float>(aij);
            }
        }
        const auto solved = a.solution(b);
        if (!solved) return clipped(y);
        for (int i = 0; i < unknowns; ++i) weights[std::size_t(i + 1)] = (*solved)[i];
    }
    u.scale(float(length));
    return clipped(u);
}

}  // namespace ZOLTMIR
