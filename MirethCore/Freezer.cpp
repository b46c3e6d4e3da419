/*
 * Turns a stored window of samples into an endless sound in two stages. setWindow() keeps a copy
 * and analyse() reduces it to magnitudes, a phase difference between the channels and one gain;
 * process() then calls synthesiseHop() whenever the reader is about to run out of ring samples.
 * Both stages use the time and spectrum buffers as scratch space, so they must not overlap. The
 * public methods check their arguments and forward to Impl, where the pitch shift is the one
 * atomic value.
 */
#include "MirethCore/Freezer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <vector>

#include "MirethCore/internal/RealFFT.h"
#include "MirethCore/internal/SpectralFrame.h"

namespace ZOLTEffect {

using Mireth::internal::AlignedArray;
using Mireth::internal::RealFFT;

namespace {

// The hop is 4096 / 8 = 512 samples, and once the sound has built up, every output sample is the
// sum of eight frames.
constexpr int kOverlap = 8;
constexpr int kPhaseTableSize = 4096;
// Holds the synthesised sound between the hops that make it and the reads that
// resample it: a hop plus the interpolation's four points, rounded up.
constexpr std::int64_t kRingSize = 2048;
// Wraps a running index into the ring, which works only while kRingSize is a power of two: index
// 2050 lands on slot 2.
constexpr std::int64_t kRingMask = kRingSize - 1;

// Four-point, third-order Hermite interpolation between b and c.
inline float hermite(float a, float b, float c, float d, float t) {
    const float c1 = 0.5f * (c - a);
    const float c2 = a - 2.5f * b + 2.0f * c - 0.5f * d;
    const float c3 = 0.5f * (d - a) + 1.5f * (b - c);
    // At t = 0 this gives b and at t = 1 it gives c, so neighbouring segments join. Points on a
    // line stay on it: 0, 1, 2, 3 give c1 = 1 and c2 = c3 = 0, so t = 0.5 yields 1.5.
    return ((c3 * t + c2) * t + c1) * t + b;
}

}  // namespace

struct Freezer::Impl {
    // Analysis and synthesis only reuse the buffers made here. hop and bins are computed from
    // frameSize, so frameSize has to stay declared before them. The per-channel arrays have two
    // entries, so channels must not exceed 2.
    explicit Impl(int channels)
        : channels(channels),
          frameSize(kWindowFrames),
          hop(frameSize / kOverlap),
          bins(frameSize / 2 + 1),
          fft(frameSize),
          synthesisWindow(Mireth::internal::hannWindow(frameSize)),
          time(static_cast<std::size_t>(frameSize)),
          phases(kPhaseTableSize) {
        for (int c = 0; c < channels; ++c) {
            frozen[c] = AlignedArray<float>(static_cast<std::size_t>(frameSize));
            magnitude[c] = AlignedArray<float>(static_cast<std::size_t>(bins));
            accumulator[c] = AlignedArray<float>(static_cast<std::size_t>(frameSize));
            ring[c] = AlignedArray<float>(static_cast<std::size_t>(kRingSize));
            spectrum[c] = AlignedArray<std::complex<float>>(static_cast<std::size_t>(bins));
        }
        stereoPhase = AlignedArray<std::complex<float>>(static_cast<std::size_t>(bins));
        for (int i = 0; i < kPhaseTableSize; ++i) {
            phases[std::size_t(i)] = std::polar(1.0f, float(2.0 * std::numbers::pi * i / kPhaseTableSize));
        }
        for (float w : synthesisWindow) synthesisSumOfSquares += double(w) * w;
        reset();
    }

    // Drops the sound already made but leaves the window's analysis and the random state alone.
    // With an empty accumulator the first frames enter under the rising synthesis window, so the
    // sound fades in.
    void reset() {
        for (int c = 0; c < channels; ++c) {
            accumulator[c].clear();
            ring[c].clear();
        }
        written = 0;
        // Starts at 1 because the interpolation also reads the sample before readIndex.
        readIndex = 1;
        readFraction = 0.0f;
    }

    // Compares with the raw samples kept from the last call, so a repeated window costs no
    // transform. The ring and the accumulator are left alone: frames already added die away while
    // frames of the new window build up.
    void setWindow(const float* const* source, std::int32_t frames) {
        const std::int32_t used = std::clamp(frames, 0, frameSize);
        bool same = used == frozenFrames;
        for (int c = 0; c < channels && same; ++c) {
            same = source[c] == nullptr ||
                   std::memcmp(frozen[c].data(), source[c], sizeof(float) * std::size_t(used)) == 0;
        }
        if (same) return;
        for (int c = 0; c < channels; ++c) {
            float* into = frozen[c].data();
            if (source[c] != nullptr && used > 0) std::memcpy(into, source[c], sizeof(float) * std::size_t(used));
            else std::fill(into, into + used, 0.0f);
            // A longer window may have left samples here. analyse() weighs them with 0, but a
            // leftover NaN times 0 would still be NaN.
            std::fill(into + used, into + frameSize, 0.0f);
        }
        frozenFrames = used;
        analyse();
    }

    void analyse() {
        // A Hann window over the frames given, so that a short window is not
        // weighed by the rising edge of a long one.
        const int length = std::max(frozenFrames, 1);
        double analysisSumOfSquares = 0.0;
        for (int c = 0; c < channels; ++c) {
            const float* samples = frozen[c].data();
            for (int n = 0; n < frameSize; ++n) {
                const float w = n < frozenFrames
                                    ? float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / length))
                                    : 0.0f;
                time[n] = samples[n] * w;
                // Both channels get the same weights, so their power is summed for the first one
                // only.
                if (c == 0) analysisSumOfSquares += double(w) * w;
            }
            fft.forward(time.data(), spectrum[c].data());
        }
        bool finite = true;
        for (int c = 0; c < channels; ++c) {
            float* m = magnitude[c].data();
            for (int k = 0; k < bins; ++k) {
                m[k] = std::abs(spectrum[c][k]);
                finite &= std::isfinite(m[k]);
            }
        }
        // A window holding samples that are not numbers sounds as silence.
        if (!finite) {
            for (int c = 0; c < channels; ++c) magnitude[c].clear();
        }
        for (int k = 0; k < bins; ++k) {
            // A unit vector whose angle is the second channel's phase minus the first's: 90 and 30
            // degrees give 60. A product that is zero or not finite leaves it at 1, meaning no
            // difference, and avoids a division by zero.
            std::complex<float> relative(1.0f, 0.0f);
            if (channels == 2) {
                const std::complex<float> product = spectrum[1][k] * std::conj(spectrum[0][k]);
                const float size = std::abs(product);
                if (size > 0.0f && std::isfinite(size)) relative = product / size;
            }
            stereoPhase[k] = relative;
        }
        // Frames with random phases add up by power: a steady signal keeps its power
        // when scaled by sqrt(N H / (sum wa^2 sum ws^2)); the inverse transform adds
        // a factor of N.
        gain = analysisSumOfSquares > 0.0
                   ? float(std::sqrt(double(frameSize) * hop / (analysisSumOfSquares * synthesisSumOfSquares)) /
                           frameSize)
                   : 0.0f;
    }

    std::uint32_t nextRandom() {
        // xorshift32: cheap, no allocation, the same sound for the same window.
        random ^= random << 13;
        random ^= random >> 17;
        random ^= random << 5;
        return random;
    }

    // One hop of the sustained sound, at the window's own pitch, into the ring.
    void synthesiseHop(float ratio) {
        // Read faster by `ratio`, everything above this bin would fold back.
        const int highest = ratio > 1.0f ? int(float(bins - 1) / ratio) : bins - 1;
        // At ratio 2 the highest bin kept is 2048 / 2 = 1024. Bins above it still draw a random
        // number, so the sequence does not depend on the pitch.
        for (int k = 0; k < bins; ++k) {
            const std::uint32_t r = nextRandom();
            // The first and last bins of a real signal's spectrum are real, so they get a random
            // sign instead of an angle. For the others, r >> 20 leaves 12 bits, 0 to 4095, which
            // is exactly the range of the phase table.
            const std::complex<float> phase = (k == 0 || k == bins - 1)
                                                  ? std::complex<float>((r & 1) ? 1.0f : -1.0f, 0.0f)
                                                  : phases[r >> 20];
            for (int c = 0; c < channels; ++c) {
                std::complex<float> value = k <= highest ? magnitude[c][k] * phase : std::complex<float>(0.0f);
                if (c == 1) value *= stereoPhase[k];
                if (k == 0 || k == bins - 1) value = std::complex<float>(value.real(), 0.0f);
                // This overwrites what analyse() left in spectrum, which is why the magnitudes and
                // the phase difference have arrays of their own.
                spectrum[c][k] = value;
            }
        }
        for (int c = 0; c < channels; ++c) {
            fft.inverse(spectrum[c].data(), time.data());
            float* sum = accumulator[c].data();
            for (int n = 0; n < frameSize; ++n) sum[n] += time[n] * synthesisWindow[n] * gain;
            float* into = ring[c].data();
            // No later frame reaches the first hop of the sum, so it can go to the ring. The rest
            // then moves down by a hop, and the freed end is zeroed because the next frame is
            // added to it.
            for (int n = 0; n < hop; ++n) into[(written + n) & kRingMask] = sum[n];
            std::memmove(sum, sum + hop, sizeof(float) * std::size_t(frameSize - hop));
            std::fill(sum + (frameSize - hop), sum + frameSize, 0.0f);
        }
        written += hop;
    }

    void process(float* const* out, std::int32_t frames) {
        // Read once, so the ratio holds for the whole block: 12 semitones give 2, -12 give 0.5.
        const float ratio = std::exp2(pitchShift.load(std::memory_order_relaxed) / 12.0f);
        for (std::int32_t i = 0; i < frames; ++i) {
            while (written < readIndex + 3) synthesiseHop(ratio);
            for (int c = 0; c < channels; ++c) {
                // A channel without an output is skipped, but the shared read position moves on
                // all the same.
                if (out[c] == nullptr) continue;
                const float* from = ring[c].data();
                out[c][i] = hermite(from[(readIndex - 1) & kRingMask], from[readIndex & kRingMask],
                                    from[(readIndex + 1) & kRingMask], from[(readIndex + 2) & kRingMask],
                                    readFraction);
            }
            // Keeping the fraction apart from the integer index preserves its precision however
            // long the sound runs. A fraction of 0.75 at ratio 1.5 becomes 2.25: the index moves
            // on by 2 and 0.25 remains.
            readFraction += ratio;
            const float whole = std::floor(readFraction);
            readIndex += std::int64_t(whole);
            readFraction -= whole;
        }
    }

    const int channels;
    const int frameSize;
    const int hop;
    const int bins;
    RealFFT fft;
    const std::vector<float> synthesisWindow;
    double synthesisSumOfSquares = 0.0;
    AlignedArray<float> time;
    AlignedArray<float> frozen[2];
    AlignedArray<float> magnitude[2];
    AlignedArray<float> accumulator[2];
    AlignedArray<float> ring[2];
    AlignedArray<std::complex<float>> spectrum[2];
    AlignedArray<std::complex<float>> stereoPhase;
    std::vector<std::complex<float>> phases;
    float gain = 0.0f;
    std::int32_t frozenFrames = 0;
    // Samples of the sustained sound made so far, and where reading has got to.
    std::int64_t written = 0;
    std::int64_t readIndex = 1;
    float readFraction = 0.0f;
    // Must not be 0, since xorshift would then return 0 for ever.
    std::uint32_t random = 0x2545F491u;
    std::atomic<float> pitchShift{0.0f};
};

Freezer::Freezer(std::int32_t sampleRate, std::int32_t channels, std::int32_t maximumFrames)
    : SpectralProcessor(sampleRate, channels, maximumFrames), impl_(std::make_unique<Impl>(processedChannels())) {}

Freezer::~Freezer() = default;

void Freezer::reset() { impl_->reset(); }

void Freezer::process(const float* const*, std::int32_t, float* const* output, std::int32_t outputFrames) {
    if (output == nullptr || outputFrames <= 0) return;
    impl_->process(output, outputFrames);
}

float Freezer::pitchShift() const { return impl_->pitchShift.load(std::memory_order_relaxed); }

void Freezer::setPitchShift(float semitones) {
    // std::clamp would pass a NaN through, and the read position in process() would then become
    // NaN as well.
    if (std::isnan(semitones)) return;
    impl_->pitchShift.store(std::clamp(semitones, -kMaximumPitchShift, kMaximumPitchShift), std::memory_order_relaxed);
}

void Freezer::setFrozenWindow(const float* const* channels, std::int32_t frames) {
    if (channels == nullptr) return;
    impl_->setWindow(channels, frames);
}

}  // namespace ZOLTEffect
