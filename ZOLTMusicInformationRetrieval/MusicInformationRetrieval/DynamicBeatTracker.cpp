#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/DynamicBeatTracker.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "Platform/Log.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/internal/Logs.h"

namespace ZOLTMIR {

namespace {

// The largest period taken, in frames: the kernel and windows are a few periods long.
constexpr double maximumPeriod = 2147483648.0;

// The median of the strictly positive values, or none.
std::optional<float> medianOfPositive(const std::vector<float>& values) {
    std::vector<float> positive;
    for (float v : values) {
        if (v > 0.0f) positive.push_back(v);
    }
    if (positive.empty()) return std::nullopt;
    std::sort(positive.begin(), positive.end());
    const std::size_t middle = positive.size() / 2;
    if (positive.size() % 2 == 1) return positive[middle];
    return (positive[middle - 1] + positive[middle]) / 2.0f;
}

}  // namespace

DynamicBeatTracker::DynamicBeatTracker(double initialBPM, double tightness, double alpha)
    : _initialBPM(initialBPM), _tightness(tightness), _alpha(alpha) {}

std::int64_t DynamicBeatTracker::period(Frequency frameRate) const {
    const double p = std::trunc(60.0 * frameRate.value / _initialBPM);
    if (!std::isfinite(p) || p < 1.0 || p > maximumPeriod) return 0;
    return static_cast<std::int64_t>(p);
}

std::vector<double> DynamicBeatTracker::process(const Vector<float>& onsetEnvelope, Frequency sampleRate) const {
    const Platform::Logger& log = logs::beatTracker();
    const double sr = sampleRate.value;
    if (!std::isfinite(sr) || !(sr > 0)) return {};
    const std::int64_t n = onsetEnvelope.count();
    const std::int64_t p = period(sampleRate);
    if (p == 0 || p > n) return {};

    std::vector<std::int64_t> chain;
    {
        Platform::SignpostInterval processInterval(log, "process");
        const std::int64_t kernelLength = 2 * p;
        std::vector<float> local(static_cast<std::size_t>(n), 0.0f);
        {
            Platform::SignpostInterval smoothing(log, "vDSP_conv");
            // g[j] = exp(-0.5 ((j - p) / (p / 32))^2); in single precision it is exactly
            // 0 beyond some distance, so only the taps that are not are summed.
            std::vector<float> kernel(static_cast<std::size_t>(kernelLength));
            std::int64_t firstTap = kernelLength, lastTap = -1;
            for (std::int64_t j = 0; j < kernelLength; ++j) {
                const double z = (double(j) - double(p)) / (double(p) * 0.03125);
                kernel[std::size_t(j)] = static_cast<float>(std::exp(-0.5 * z * z));
                if (kernel[std::size_t(j)] != 0.0f) {
                    firstTap = std::min(firstTap, j);
                    lastTap = j;
                }
            }
            // The convolution taken at frame i + p - j for tap j, so that its centre (tap p)
            // reads frame i: frame i's own score is the envelope around frame i.
            const float* e = onsetEnvelope.begin();
            for (std::int64_t i = 0; i < n; ++i) {
                float sum = 0.0f;
                for (std::int64_t j = firstTap; j <= lastTap; ++j) {
                    const std::int64_t f = i + p - j;
                    if (f >= 0 && f < n) sum += e[f] * kernel[std::size_t(j)];
                }
                local[std::size_t(i)] = sum;
            }
        }

        const float threshold = 0.01f * *std::max_element(local.begin(), local.end());
        const std::int64_t halfPeriod = p / 2;
        const std::int64_t windowLength = 2 * p - halfPeriod;
        // Entry j weighs a predecessor 2p - j frames back: 1 at one period, falling off on
        // a log scale towards half a period and two periods.
        std::vector<float> window(static_cast<std::size_t>(windowLength));
        for (std::int64_t j = 0; j < windowLength; ++j) {
            const double z = _tightness * std::log((double(j) - 2.0 * double(p)) / -double(p));
            window[std::size_t(j)] = static_cast<float>(std::exp(-0.5 * z * z));
        }

        std::vector<float> score(static_cast<std::size_t>(n), 0.0f);
        std::vector<std::int64_t> backlink(static_cast<std::size_t>(n), 0);
        std::vector<float> scratch(static_cast<std::size_t>(windowLength));
        const auto alpha = static_cast<float>(_alpha);
        {
            Platform::SignpostInterval tightLoop(log, "tightLoop");
            log.debug("rangeLength {}, onsetEnvelopeCount {}", windowLength, n);
            bool starting = true;
            for (std::int64_t i = 0; i < n; ++i) {
                const std::int64_t start = std::clamp<std::int64_t>(i - 2 * p, 0, n);
                const std::int64_t end = std::clamp<std::int64_t>(i - halfPeriod, 0, n);
                const std::int64_t count = end - start;
                std::fill(scratch.begin(), scratch.end(), 0.0f);
                for (std::int64_t j = 0; j < count; ++j) {
                    scratch[std::size_t(j)] =
                        score[std::size_t(start + j)] * window[std::size_t(windowLength - count + j)];
                }
                // The first of equal maxima; the cleared entries take part, so best >= 0.
                std::int64_t k = 0;
                for (std::int64_t j = 1; j < windowLength; ++j) {
                    if (scratch[std::size_t(j)] > scratch[std::size_t(k)]) k = j;
                }
                const float best = scratch[std::size_t(k)];
                score[std::size_t(i)] = (1.0f - alpha) * local[std::size_t(i)] + alpha * best;
                if (starting && local[std::size_t(i)] < threshold) {
                    backlink[std::size_t(i)] = -1;
                } else {
                    // The frame the window weighed. None when only cleared entries were
                    // weighed (the first frames) or the best scores 0 (nothing but silence
                    // before it). One scoring below 0 is still a predecessor: the envelope
                    // falls below 0 after the music stops, and a chain cut there would lose
                    // every beat before a pause.
                    backlink[std::size_t(i)] = k < count && best != 0.0f ? start + k : -1;
                    starting = false;
                }
            }
        }

        Platform::SignpostInterval backTrace(log, "backTrace");
        const std::optional<float> median = medianOfPositive(score);
        const std::int64_t h = p / 8;
        std::int64_t last = n - 1;
        if (median) {
            // A frame closer than h to the end has no right-hand side to compare with; the
            // score still rising towards a beat after the end would make it a peak.
            for (std::int64_t i = n - 1 - h; i >= 0; --i) {
                if (!(score[std::size_t(i)] > *median)) continue;
                bool peak = true;
                for (std::int64_t j = std::max<std::int64_t>(0, i - h); j < i && peak; ++j) {
                    peak = score[std::size_t(i)] >= score[std::size_t(j)];
                }
                for (std::int64_t j = i + 1; j < i + h && peak; ++j) {
                    peak = score[std::size_t(i)] >= score[std::size_t(j)];
                }
                if (peak) {
                    last = i;
                    break;
                }
            }
        }
        for (std::int64_t b = last; b > 0; b = backlink[std::size_t(b)]) chain.push_back(b);
    }

    std::sort(chain.begin(), chain.end());
    std::vector<double> times;
    times.reserve(chain.size());
    for (std::int64_t f : chain) times.push_back(double(f) / sr);
    return times;
}

}  // namespace ZOLTMIR
