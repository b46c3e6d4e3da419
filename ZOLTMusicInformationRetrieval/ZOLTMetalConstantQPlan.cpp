/*
 * Builds one windowed sine and cosine kernel per bin in the constructor, then correlates input
 * frames with them directly in the time domain. The transform only reads the kernels, and spreads
 * frames over the work pool. Kernel index n / 2 lines up with the frame's centre sample, so the
 * constructor and the transform have to agree on that midpoint.
 */
#include "ZOLTMusicInformationRetrieval/ZOLTMetalConstantQPlan.h"

#include <cmath>
#include <numbers>

#include "Platform/Assert.h"
#include "Platform/Dispatch.h"

namespace ZOLTMIR {

namespace {

constexpr double kLongestWindow = double(1 << 26);

}  // namespace

ZOLTMetalConstantQPlan::ZOLTMetalConstantQPlan(std::uint32_t sampleRate, std::uint32_t blockLength,
                                               std::uint32_t skipLength, float minFrequency, float maxFrequency,
                                               std::uint32_t binsPerOctave)
    : _sampleRate(sampleRate), _blockLength(blockLength), _skipLength(skipLength), _minFrequency(minFrequency) {
    PLATFORM_ASSERT(sampleRate > 0 && skipLength > 0 && binsPerOctave > 0);
    PLATFORM_ASSERT(std::isfinite(minFrequency) && std::isfinite(maxFrequency) && minFrequency > 0 &&
                    maxFrequency >= minFrequency);
    // 12 bins per octave give 0, 36 give 1 (1.5 rounded down).
    _lowestBinOffset = static_cast<std::uint32_t>(std::floor(double(binsPerOctave) / 12.0 * 0.5));
    // Rounded to float before the later double arithmetic, so Q and the bin centres all derive
    // from the same rounded ratio.
    const float r = std::exp2(1.0f / float(binsPerOctave));
    const double f0 = double(minFrequency) * std::pow(double(r), -double(_lowestBinOffset));
    // The upper frequency gets no bin of its own: 55 to 880 Hz at 12 per octave gives 48 bins, the
    // last a semitone below 880. Equal limits give 0 bins.
    _binCount = static_cast<std::uint32_t>(std::nearbyint(std::log(double(maxFrequency) / minFrequency) / std::log(double(r))));
    _Q = 1.0 / (double(r) - 1.0);
    // Bin 0 has the lowest centre and so the longest window. At 44100 Hz, 55 Hz and 12 bins per
    // octave, Q is about 16.82 and the length 13484.
    const double longest = std::round(_Q * sampleRate / f0);
    PLATFORM_ASSERT(longest >= 1 && longest <= kLongestWindow);
    _maxWinLen = static_cast<std::int64_t>(longest);

    const double nyquist = double(sampleRate) / 2;
    _kernels.resize(_binCount);
    for (std::uint32_t k = 0; k < _binCount; ++k) {
        const double centre = double(minFrequency) * std::pow(double(r), double(k) - double(_lowestBinOffset));
        if (centre >= nyquist) continue;  // no kernel: the bin stays 0
        const double length = _Q * sampleRate / centre;
        const auto n = static_cast<std::size_t>(std::nearbyint(length));
        Kernel& kernel = _kernels[k];
        kernel.sine.resize(n);
        kernel.cosine.resize(n);
        for (std::size_t j = 0; j < n; ++j) {
            const double t = double(j) - double(n) / 2;
            // Q / length equals centre / sampleRate, so using the unrounded length keeps the exact
            // frequency although n is rounded.
            const double phase = t * (-2 * std::numbers::pi * _Q / length);
            const double window = n > 1 ? 0.54 - 0.46 * std::cos(2 * std::numbers::pi * double(j) / double(n - 1)) : 1.0;
            kernel.sine[j] = static_cast<float>(-std::sin(phase) * window);
            kernel.cosine[j] = static_cast<float>(std::cos(phase) * window);
            kernel.windowSum += static_cast<float>(window);
        }
    }
}

std::shared_ptr<ZOLTRealVector> ZOLTMetalConstantQPlan::constantQTransformForInput(const ZOLTRealVector& input,
                                                                                   std::uint64_t withLeftPadding,
                                                                                   std::uint64_t rightPadding) const {
    PLATFORM_ASSERT(input.length() <= std::uint64_t(_blockLength) + std::uint64_t(_maxWinLen));
    const std::uint64_t length = input.length();
    // Compared before subtracting because the values are unsigned and would wrap. Length 5000 with
    // 1000 on each side and a skip of 512 gives 5 frames.
    const std::uint64_t frames =
        length > withLeftPadding + rightPadding ? (length - withLeftPadding - rightPadding) / _skipLength : 0;
    auto result = ZOLTMutableRealVector::realVectorWithLength(frames * _binCount);
    const float* x = input.components();
    float* out = result->mutableComponents();
    // Each frame writes only its own row of the output, so the workers need no lock.
    Platform::concurrentPerform(frames, [&](std::size_t f) {
        const auto centre = static_cast<std::int64_t>(withLeftPadding + f * _skipLength);
        for (std::uint32_t k = 0; k < _binCount; ++k) {
            const Kernel& kernel = _kernels[k];
            const auto n = static_cast<std::int64_t>(kernel.cosine.size());
            // Skipping also avoids dividing by a window sum of 0.
            if (n == 0) continue;
            const std::int64_t first = centre - n / 2;
            // Clips the kernel to the input. Centre 0 with n = 200 puts first at -100, so the sum
            // starts at kernel index 100.
            const std::int64_t from = std::max<std::int64_t>(0, -first);
            const std::int64_t to = std::min<std::int64_t>(n, static_cast<std::int64_t>(length) - first);
            double re = 0, im = 0;
            for (std::int64_t j = from; j < to; ++j) {
                const double sample = x[first + j];
                re += sample * kernel.cosine[std::size_t(j)];
                im += sample * kernel.sine[std::size_t(j)];
            }
            // Divides by the whole window's sum even when the kernel was clipped, so frames near
            // the ends of the input read lower.
            out[f * _binCount + k] = static_cast<float>(std::sqrt(re * re + im * im) / kernel.windowSum);
        }
    });
    return result;
}

}  // namespace ZOLTMIR
