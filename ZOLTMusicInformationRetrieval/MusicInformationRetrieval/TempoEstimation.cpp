/*
 * Finds the strongest repeat period of an onset envelope and the strongest period related to it,
 * and reports the two as a slower and a faster tempo. The calculator class and the deferred
 * function both run the one private estimate, and differ only in how the spread enters the prior
 * and in the error they report. The estimate trims the quiet start, autocorrelates the rest,
 * weights each lag by the prior and picks a lag from the marked extrema. No state is kept between
 * calls.
 */
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/TempoEstimation.h"

#include <cfenv>
#include <cmath>
#include <limits>
#include <optional>
#include <span>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/NextPowerOfTwo.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/MusicInformationDataSource.h"
#include "ZOLTMusicInformationRetrieval/Vectors/DFTSetup.h"

namespace ZOLTMIR {

namespace {

// The same spread acts in opposite directions. One octave from the mean with a spread of 0.7,
// multiplying weights a lag by exp(-0.5 x 0.7^2), about 0.78, and dividing by exp(-0.5 x 1.43^2),
// about 0.36. A larger spread narrows the first prior and widens the second.
enum class Prior {
    spreadMultiplies,  // the calculator
    spreadDivides,     // estimateTempo: the spread is a standard deviation in octaves
};

// The linear autocorrelation R[0 ..< count] of s, through one real FFT of at least
// 2 x count - 1 points.
Vector<float> autocorrelation(const Vector<float>& s) {
    const std::int64_t count = s.count();
    // The product of spectra gives a circular correlation, so the length must keep negative lags
    // clear of the ones returned. For 3 values, 5 points round up to 8 and lag -2 lands on element
    // 6.
    const auto n = static_cast<std::int64_t>(nextPowerOfTwo(static_cast<std::uint64_t>(std::max<std::int64_t>(2 * count - 1, 2))));
    auto setup = DFTSetup<float>::realDFTOfLength(n);
    PLATFORM_ASSERT(setup != nullptr);
    ComplexVector<float> spectrum = dft(s, *setup);
    // The packed spectrum holds twice the DFT; the DC and Nyquist terms share element 0.
    spectrum.scale(0.5f);
    spectrum.withUnsafeMutableBufferPointer([](std::span<float> re, std::span<float> im) {
        // Element 0 packs two real terms, so each is squared by itself; the power formula of the
        // loop would mix them.
        re[0] *= re[0];
        im[0] *= im[0];
        for (std::size_t k = 1; k < re.size(); ++k) {
            re[k] = re[k] * re[k] + im[k] * im[k];
            im[k] = 0.0f;
        }
    });
    Vector<float> r = spectrum.idft(*setup);
    r.scale(1.0f / float(n));
    return Vector<float>(r[IndexRange(0, count)]);
}

std::optional<TempoEstimate> estimate(const Vector<float>& e, double sr, float tempoMean, float tempoSpread,
                                      float maxDurationSeconds, Prior prior) {
    PLATFORM_ASSERT(std::isfinite(sr) && sr > 0);
    const auto lagLimit = static_cast<std::int64_t>(float(sr) * 4.0f);
    const float stretch = float(sr) * maxDurationSeconds;
    // Converting a float beyond the integer range is undefined, so a huge or infinite duration is
    // capped first; a negative one becomes 0.
    const auto stretchLimit =
        stretch >= float(std::numeric_limits<std::int64_t>::max()) ? std::numeric_limits<std::int64_t>::max()
                                                                    : std::max<std::int64_t>(0, std::int64_t(stretch));

    const std::int64_t n = e.count();
    // The negated comparison also skips NaN values as quiet.
    std::int64_t start = 0;
    while (start < n && !(std::fabs(e[start]) > 1e-4f)) ++start;
    if (start == n) return std::nullopt;
    // Taking the smaller of n and the limit first keeps the sum from overflowing.
    const std::int64_t end = std::min(n, start + std::min(n, stretchLimit));
    const std::int64_t length = std::max<std::int64_t>(end - start, 1);
    const Vector<float> s(e[IndexRange(start, start + length)]);

    // Element i holds the lag of i frames.
    const std::int64_t lags = std::min(length - 1, lagLimit);
    Vector<float> x = Vector<float>::zeros(lags);
    if (lags > 0) {
        const Vector<float> r = autocorrelation(s);
        x.withUnsafeMutableBufferPointer([&](std::span<float> values) {
            for (std::int64_t i = 0; i < lags; ++i) {
                // The 0.1 keeps lag 0 finite: at 100 frames per second it counts as 60000 BPM, far
                // out in the prior's tail.
                const double bpm = 60.0 * sr / (double(i) + 0.1);
                const double u = std::log2(bpm / double(tempoMean));
                const double z = prior == Prior::spreadMultiplies ? u * double(tempoSpread) : u / double(tempoSpread);
                values[std::size_t(i)] = r[i] * static_cast<float>(std::exp(-0.5 * z * z));
            }
        });
    }

    const Vector<float> marks = peakValleyMarks(x, 0.0f);
    std::int64_t idx = 0;
    float peakValue = 0.0f;
    // Valleys are marked -1, so where x is not negative they cannot beat a peak. Equal products
    // keep the shortest lag, and without a positive product idx stays 0.
    for (std::int64_t i = 0; i < lags; ++i) {
        const float m = marks[i] * x[i];
        if (i == 0 || m > peakValue) {
            peakValue = m;
            idx = i;
        }
    }

    float bestScore = -std::numeric_limits<float>::max();
    std::int64_t kBest = 0;
    // Related lags are scored by x itself and need not be peaks. For idx 34 they are 11, 17, 68
    // and 102, as far as they lie below lags.
    for (double factor : {0.33, 0.5, 2.0, 3.0}) {
        const double candidate = factor * double(idx);
        if (!(candidate < double(lags))) continue;
        // Nearest integer, ties to even (the default rounding mode).
        const auto k = static_cast<std::int64_t>(std::nearbyint(candidate));
        if (x[k] > bestScore) {
            bestScore = x[k];
            kBest = k;
        }
    }

    const double bpmMain = 60.0 / (double(idx) / sr);
    const double bpmOther = 60.0 / (double(kBest) / sr);
    float ratio = peakValue / (peakValue + bestScore);
    // The ratio so far is the main period's share; when that is the faster pulse, it is turned
    // into the slower one's. Scores of 3 and 1 give 0.75, then 0.25.
    if (bpmMain > bpmOther) ratio = 1.0f - ratio;
    return TempoEstimate{std::min(bpmMain, bpmOther), std::max(bpmMain, bpmOther), double(ratio)};
}

}  // namespace

// An extremum is marked only once a later value confirms it, so one still pending at the end stays
// 0. With delta 0, the values 1, 3, 2, 5 give 0, 1, -1, 0.
Vector<float> peakValleyMarks(const Vector<float>& x, float delta) {
    Vector<float> marks = Vector<float>::zeros(x.count());
    marks.withUnsafeMutableBufferPointer([&](std::span<float> t) {
        float mx = -std::numeric_limits<float>::infinity();
        float mn = std::numeric_limits<float>::infinity();
        std::int64_t mxPos = -1, mnPos = -1;
        bool lookingForMax = true;
        for (std::int64_t i = 0; i < x.count(); ++i) {
            const float v = x[i];
            if (v > mx) {
                mx = v;
                mxPos = i;
            }
            if (v < mn) {
                mn = v;
                mnPos = i;
            }
            if (lookingForMax) {
                if (v < mx - delta) {
                    t[std::size_t(mxPos)] = 1.0f;
                    // The minimum restarts here, since the old one may precede the peak: in 1, 3,
                    // 2, 5 the valley would otherwise be marked at the leading 1.
                    mn = v;
                    mnPos = i;
                    lookingForMax = false;
                }
            } else if (v > mn + delta) {
                t[std::size_t(mnPos)] = -1.0f;
                mx = v;
                mxPos = i;
                lookingForMax = true;
            }
        }
    });
    return marks;
}

TempoEstimationCalculator::TempoEstimationCalculator(Vector<float> onsetEnvelope, Frequency sampleRate,
                                                     float tempoMean, float tempoSpread, float maxDurationSeconds)
    : _sampleRate(sampleRate),
      _tempoMean(tempoMean),
      _tempoSpread(tempoSpread),
      _maxDurationSeconds(maxDurationSeconds),
      _onsetEnvelope(std::move(onsetEnvelope)) {
    PLATFORM_ASSERT(std::isfinite(sampleRate.value) && sampleRate.value > 0);
}

Platform::Result<TempoEstimate> TempoEstimationCalculator::process() const {
    auto result = estimate(_onsetEnvelope, _sampleRate.value, _tempoMean, _tempoSpread, _maxDurationSeconds,
                           Prior::spreadMultiplies);
    if (!result) {
        return Platform::Error(TempoEstimationErrorDomain, std::int64_t(TempoEstimationErrorKind::badInputData),
                               noNonQuietSampleDescription);
    }
    return *result;
}

Deferred<TempoEstimate> estimateTempo(const OnsetEnvelope& input, float tempoMean, float tempoSpread,
                                      float maxDurationSeconds) {
    PLATFORM_ASSERT(std::isfinite(input.frameRate.value) && input.frameRate.value > 0);
    // The closure holds its own copy of the input, so it may run after the caller's envelope is
    // gone.
    return Deferred<TempoEstimate>([input, tempoMean, tempoSpread, maxDurationSeconds](
                                       Deferred<TempoEstimate>::Completion completion) {
        auto result = estimate(input.envelope, input.frameRate.value, tempoMean, tempoSpread, maxDurationSeconds,
                               Prior::spreadDivides);
        if (!result) {
            completion(musicInformationRetrievalError(noNonQuietSampleDescription));
            return;
        }
        completion(*result);
    });
}

}  // namespace ZOLTMIR
