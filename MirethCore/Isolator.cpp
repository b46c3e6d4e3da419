/*
 * Filters a stream by stereo position and frequency in overlapping spectral frames. process()
 * moves samples in and out, and each full hop runs processFrame(), which measures every bin,
 * builds a mask and feeds the averages for the displays; completeOldestHop() then releases the
 * next hop of output. Settings arrive through atomics and are read once per frame, so a change
 * takes hold at a hop boundary. Reading a display also marks it as watched, and that mark decides
 * whether a bypassed frame is analysed at all.
 */
#include "MirethCore/Isolator.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <vector>

#include "MirethCore/internal/RealFFT.h"
#include "MirethCore/internal/SnapshotExchange.h"
#include "MirethCore/internal/SpectralFrame.h"

namespace ZOLTEffect {

using Mireth::internal::AlignedArray;
using Mireth::internal::RealFFT;
using Mireth::internal::SnapshotExchange;
using Limits = IsolatorLimits;

namespace {

constexpr int kOverlap = 4;
constexpr double kSpectrumSeconds = 0.1;
constexpr double kSpreadSeconds = 0.3;
// A bypassed effect analyses only for a display read within this long: playing
// through it unwatched costs no more than the delay that keeps its latency.
constexpr double kWatchedSeconds = 2.0;

// The shorter frame keeps the window's duration in a similar range at low rates: 4096 frames at 32
// kHz last 128 ms, 2048 at 22.05 kHz about 93 ms.
int frameSizeFor(std::int32_t sampleRate) { return sampleRate >= 32000 ? 4096 : 2048; }

// Stores a clamped value; a value that is not a number leaves the setting alone.
void storeClamped(std::atomic<float>& target, float value, float low, float high) {
    // std::clamp returns a NaN unchanged because its comparisons are false, so the test has to
    // come first. An infinity does end up at one of the bounds.
    if (std::isnan(value)) return;
    target.store(std::clamp(value, low, high), std::memory_order_relaxed);
}

// 1 at or below 0, 0 at or above `shoulder`, a raised cosine between.
float shoulderGain(float beyond, float shoulder) {
    if (beyond <= 0.0f) return 1.0f;
    if (beyond >= shoulder) return 0.0f;
    // Halfway through the shoulder this gives 0.5, a quarter of the way 0.5 + 0.5 cos(45 degrees),
    // about 0.85. The slope is 0 at both ends, so the gain has no kink there.
    return 0.5f + 0.5f * std::cos(std::numbers::pi_v<float> * beyond / shoulder);
}

}  // namespace

struct Isolator::Impl {
    // Members are initialised in the order of their declaration, and the buffers, decays and
    // watchedHops use frameSize, hop, bins and spectrumLength, so those must stay declared first.
    // At 48 kHz the hop is 1024, which makes the decays per hop exp(-1024 / 4800), about 0.81, for
    // the spectrum and exp(-1024 / 14400), about 0.93, for the spread.
    Impl(std::int32_t sampleRate, std::int32_t channels)
        : channels(channels),
          frameSize(frameSizeFor(sampleRate)),
          hop(frameSize / kOverlap),
          bins(frameSize / 2 + 1),
          spectrumLength(frameSize / 2),
          fft(frameSize),
          window(Mireth::internal::hannWindow(frameSize)),
          windowed(static_cast<std::size_t>(frameSize)),
          binFrequency(static_cast<std::size_t>(bins)),
          band(static_cast<std::size_t>(bins)),
          mask(static_cast<std::size_t>(bins)),
          spectrumState(2 * static_cast<std::size_t>(spectrumLength)),
          spectrumSnapshot(2 * static_cast<std::size_t>(spectrumLength)),
          frameSpread(kPannedPowerSpreadLength),
          spreadState(kPannedPowerSpreadLength),
          spreadSnapshot(kPannedPowerSpreadLength),
          spectrumDecay(float(std::exp(-double(hop) / (kSpectrumSeconds * sampleRate)))),
          spreadDecay(float(std::exp(-double(hop) / (kSpreadSeconds * sampleRate)))),
          watchedHops(std::int64_t(std::ceil(kWatchedSeconds * sampleRate / hop))) {
        for (int c = 0; c < channels; ++c) {
            input[c] = AlignedArray<float>(static_cast<std::size_t>(frameSize));
            accumulator[c] = AlignedArray<float>(static_cast<std::size_t>(frameSize));
            ready[c] = AlignedArray<float>(static_cast<std::size_t>(hop));
            spectrum[c] = AlignedArray<std::complex<float>>(static_cast<std::size_t>(bins));
        }
        for (int k = 0; k < bins; ++k) binFrequency[k] = float(double(k) * sampleRate / frameSize);
        // Hann analysis and synthesis windows at 75 % overlap sum (squared) to 3/2;
        // the inverse transform adds a factor of frameSize.
        synthesisScale = 1.0f / (1.5f * float(frameSize));
        // Magnitudes as a 4096-point Hann transform gives them, whatever the frame
        // size: a full-scale sine peaks at 1024 (60 dB), so that music fills the
        // display's range of decibels.
        magnitudeScale = 4096.0f / float(frameSize);
    }

    // Settings, hop counters and the snapshots already published stay as they are. The arrays
    // cleared here are the plain ones process() works on, so the two must not run at the same
    // time.
    void reset() {
        for (int c = 0; c < channels; ++c) {
            input[c].clear();
            accumulator[c].clear();
            ready[c].clear();
        }
        filled = 0;
        std::fill(spectrumState.begin(), spectrumState.end(), 0.0f);
        std::fill(spreadState.begin(), spreadState.end(), 0.0f);
    }

    // Called by a display's read, from any thread.
    void markWatched() { watchedUntil.store(hopsDone.load(std::memory_order_relaxed) + watchedHops, std::memory_order_relaxed); }

    void process(const float* const* in, std::int32_t inputFrames, float* const* out, std::int32_t frames) {
        std::int32_t done = 0;
        while (done < frames) {
            // No step crosses a hop boundary, so blocks of any size work. With a hop of 1024,
            // filled at 1000 and 480 frames to do, the first step takes 24, processFrame() runs,
            // and the second takes 456.
            const std::int32_t count = std::min(hop - filled, frames - done);
            for (int c = 0; c < channels; ++c) {
                // New samples enter the last hop of the frame. Each processFrame() moves them one
                // hop towards the front, the fourth one copies them to ready, and they are read
                // during the hop after that: four hops, or frameSize samples, after they came in.
                float* into = input[c].data() + (frameSize - hop + filled);
                const float* from = in != nullptr ? in[c] : nullptr;
                // Input past inputFrames, or a channel without input, counts as silence.
                const std::int32_t available = from != nullptr ? std::clamp(inputFrames - done, 0, count) : 0;
                if (available > 0) std::memcpy(into, from + done, sizeof(float) * std::size_t(available));
                // With inputFrames 100, done 64 and count 64, 36 samples are copied and the other
                // 28 become zeros. Without this the samples of an earlier hop would still be
                // there.
                std::fill(into + available, into + count, 0.0f);
                // Read before written, so in-place processing works.
                std::memcpy(out[c] + done, ready[c].data() + filled, sizeof(float) * std::size_t(count));
            }
            filled += count;
            done += count;
            if (filled == hop) {
                processFrame();
                filled = 0;
            }
        }
    }

    // The order matters: the bins are measured while spectrum still holds the input, the change is
    // added to the accumulator next, and only then may the oldest hop leave.
    void processFrame() {
        const bool bypassed = bypass.load(std::memory_order_relaxed);
        const std::int64_t hopIndex = hopsDone.load(std::memory_order_relaxed);
        hopsDone.store(hopIndex + 1, std::memory_order_relaxed);
        // Both counters start at 0, so a bypassed effect whose displays have not been read skips
        // the analysis from its first hop.
        if (bypassed && hopIndex >= watchedUntil.load(std::memory_order_relaxed)) {
            // Nothing to change and no one looking: the input only goes through
            // the delay (with what is left of earlier changes).
            completeOldestHop();
            analysisSkipped = true;
            return;
        }
        if (analysisSkipped) {
            // What the display kept is from before the pause: start it afresh.
            std::fill(spectrumState.begin(), spectrumState.end(), 0.0f);
            std::fill(spreadState.begin(), spreadState.end(), 0.0f);
            analysisSkipped = false;
        }
        const bool muted = mute.load(std::memory_order_relaxed);
        const float centre = pan.load(std::memory_order_relaxed);
        const float width = panWidth.load(std::memory_order_relaxed);
        const float a = startFrequency.load(std::memory_order_relaxed);
        const float b = endFrequency.load(std::memory_order_relaxed);
        // The edges are two separate atomics, so a frame can meet a new start with an old end;
        // sorting them gives a valid band in either case.
        const float low = std::min(a, b);
        const float high = std::max(a, b);

        for (int c = 0; c < channels; ++c) {
            const float* samples = input[c].data();
            // The window is applied to a copy, because the untouched samples are needed by later
            // frames and for the delayed output.
            for (int n = 0; n < frameSize; ++n) windowed[n] = samples[n] * window[n];
            fft.forward(windowed.data(), spectrum[c].data());
        }

        // The edges start at -1 and the settings cannot go below 20 Hz, so the first analysed
        // frame always fills the band table.
        if (low != bandLow || high != bandHigh) updateBand(low, high);

        std::fill(frameSpread.begin(), frameSpread.end(), 0.0f);
        bool changesSomething = false;
        const std::complex<float>* left = spectrum[0].data();
        // With one channel this is the left spectrum again, so l equals r.
        const std::complex<float>* right = spectrum[channels - 1].data();
        for (int k = 0; k < bins; ++k) {
            const float l = std::sqrt(std::norm(left[k]));
            const float r = std::sqrt(std::norm(right[k]));
            // Magnitudes 1 and 0 give -1, equal ones 0, and 1 and 0.6 about -0.31. The test for a
            // positive sum puts silent bins, and bins that are NaN, at the centre.
            const float position = (channels == 2 && l + r > 0.0f)
                                       ? float(4.0 / std::numbers::pi) * std::atan2(r, l) - 1.0f
                                       : 0.0f;
            // With pan 0 and width 0.25, the position -0.31 lies about 0.06 beyond the width,
            // which on a shoulder of 0.1 gives a gain of about 0.32.
            const float panGain = shoulderGain(std::abs(position - centre) - width, Limits::panShoulder);
            const float bandGain = band[std::size_t(k)];
            const float keep = panGain * bandGain;
            // Mute is the exact complement of solo: a bin that solo keeps at 0.32 is kept at 0.68.
            // A bypassed frame that is being watched gets 1 throughout, so the display shows the
            // input.
            const float gain = bypassed ? 1.0f : (muted ? 1.0f - keep : keep);
            mask[k] = gain;
            changesSomething |= gain != 1.0f;

            // What the effect lets through, for the spectrum display.
            if (k < spectrumLength) {
                float& shownLeft = spectrumState[std::size_t(k)];
                float& shownRight = spectrumState[std::size_t(spectrumLength + k)];
                // A running average per hop. A single NaN or infinity would stay in it for good,
                // hence finiteOrZero().
                shownLeft = spectrumDecay * shownLeft + (1.0f - spectrumDecay) * finiteOrZero(gain * l * magnitudeScale);
                shownRight =
                    spectrumDecay * shownRight + (1.0f - spectrumDecay) * finiteOrZero(gain * r * magnitudeScale);
            }

            // The input's power within the band, spread linearly between the two
            // nearest pan positions.
            const float power = finiteOrZero(bandGain * (l * l + r * r));
            if (power > 0.0f) {
                // Maps a position to slot centres: 0 gives 63.5, so slots 63 and 64 get half each.
                // At -1 the result is -0.5 and at +1 it is 127.5; the share that would fall
                // outside then goes to the end slot, so no power is lost.
                const float x = (position + 1.0f) * 0.5f * kPannedPowerSpreadLength - 0.5f;
                const float lower = std::floor(x);
                const float upperShare = x - lower;
                const int i = int(lower);
                if (i >= 0) frameSpread[std::size_t(i)] += power * (1.0f - upperShare);
                else frameSpread[0] += power * (1.0f - upperShare);
                if (i + 1 < kPannedPowerSpreadLength) frameSpread[std::size_t(i + 1)] += power * upperShare;
                else frameSpread[kPannedPowerSpreadLength - 1] += power * upperShare;
            }
        }

        // In solo this holds for every frame, because bin 0 lies below the lowest possible edge
        // and has gain 0. The inverse transforms are saved in bypass and when mute selects no bin.
        if (changesSomething) {
            for (int c = 0; c < channels; ++c) {
                std::complex<float>* values = spectrum[c].data();
                // mask - 1 turns the spectrum into the change alone: gain 1 adds nothing, and gain
                // 0 adds the negated bin, which cancels the delayed input.
                for (int k = 0; k < bins; ++k) values[k] *= mask[k] - 1.0f;
                fft.inverse(values, windowed.data());
                float* sum = accumulator[c].data();
                for (int n = 0; n < frameSize; ++n) sum[n] += windowed[n] * window[n] * synthesisScale;
            }
        }

        completeOldestHop();
        publishSpectrum();
        publishSpread();
    }

    // The oldest hop is complete: the delayed input plus what the mask changed.
    void completeOldestHop() {
        for (int c = 0; c < channels; ++c) {
            float* samples = input[c].data();
            float* sum = accumulator[c].data();
            float* out = ready[c].data();
            // This also runs for skipped frames, so a change made before the bypass fades out with
            // the frames still in the accumulator instead of stopping short.
            for (int n = 0; n < hop; ++n) out[n] = samples[n] + sum[n];
            std::memmove(samples, samples + hop, sizeof(float) * std::size_t(frameSize - hop));
            std::memmove(sum, sum + hop, sizeof(float) * std::size_t(frameSize - hop));
            // The end of the sum is cleared because the next frame is added to it. The end of the
            // input needs no clearing, as process() overwrites that whole hop before the next
            // frame.
            std::fill(sum + (frameSize - hop), sum + frameSize, 0.0f);
        }
    }

    // The band's gain per bin, kept until the edges change.
    void updateBand(float low, float high) {
        bandLow = low;
        bandHigh = high;
        for (int k = 0; k < bins; ++k) {
            const float f = binFrequency[std::size_t(k)];
            float gain = 1.0f;
            if (f < low) {
                // Bin 0 is handled apart because low / f would divide by zero. The shoulder is
                // measured in octaves: for an edge at 100 Hz the gain is 0.5 near 94.4 Hz and
                // reaches 0 near 89.1 Hz.
                gain = f <= 0.0f ? 0.0f : shoulderGain(std::log2(low / f), Limits::bandShoulderOctaves);
            } else if (f > high) {
                gain = shoulderGain(std::log2(f / high), Limits::bandShoulderOctaves);
            }
            band[std::size_t(k)] = gain;
        }
    }

    static float finiteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }

    void publishSpectrum() {
        // The slot is filled completely before publish() hands it over. It holds the left bins
        // first and the right ones after them, the layout getIsolatedSpectrum() relies on.
        float* slot = spectrumSnapshot.writable();
        std::memcpy(slot, spectrumState.data(), sizeof(float) * spectrumState.size());
        spectrumSnapshot.publish();
    }

    void publishSpread() {
        float total = 0.0f;
        for (int j = 0; j < kPannedPowerSpreadLength; ++j) {
            float& kept = spreadState[std::size_t(j)];
            // Power is averaged before it is turned into shares, so a loud frame counts for more
            // than a quiet one.
            kept = spreadDecay * kept + (1.0f - spreadDecay) * frameSpread[std::size_t(j)];
            total += kept;
        }
        float* slot = spreadSnapshot.writable();
        // Only the published copy is scaled; the average itself keeps its raw power. When next to
        // nothing is left of it, the shares become 0 instead of being divided by almost nothing.
        const float scale = total > 1e-20f ? 1.0f / total : 0.0f;
        for (int j = 0; j < kPannedPowerSpreadLength; ++j) slot[j] = spreadState[std::size_t(j)] * scale;
        spreadSnapshot.publish();
    }

    const int channels;
    const int frameSize;
    const int hop;
    const int bins;
    // Half the frame size, one less than bins: the bin at half the sample rate is filtered but not
    // displayed.
    const int spectrumLength;
    RealFFT fft;
    const std::vector<float> window;
    AlignedArray<float> windowed;
    AlignedArray<float> input[2];
    AlignedArray<float> accumulator[2];
    AlignedArray<float> ready[2];
    AlignedArray<std::complex<float>> spectrum[2];
    std::vector<float> binFrequency;
    std::vector<float> band;
    float bandLow = -1.0f;
    float bandHigh = -1.0f;
    std::vector<float> mask;
    std::vector<float> spectrumState;
    SnapshotExchange spectrumSnapshot;
    std::vector<float> frameSpread;
    std::vector<float> spreadState;
    SnapshotExchange spreadSnapshot;
    const float spectrumDecay;
    const float spreadDecay;
    float synthesisScale = 0.0f;
    float magnitudeScale = 0.0f;
    int filled = 0;
    // At 48 kHz two seconds are 93.75 hops, rounded up to 94.
    const std::int64_t watchedHops;
    // Stored by processFrame() alone, so a separate load and store suffice to count up. Relaxed
    // order is enough for this and for watchedUntil, as neither one guards other data.
    std::atomic<std::int64_t> hopsDone{0};
    std::atomic<std::int64_t> watchedUntil{0};
    bool analysisSkipped = false;

    std::atomic<bool> bypass{false};
    std::atomic<bool> mute{false};
    std::atomic<float> pan{Limits::defaultPan};
    std::atomic<float> panWidth{Limits::defaultPanWidth};
    std::atomic<float> startFrequency{Limits::defaultStartFrequencyHz};
    std::atomic<float> endFrequency{Limits::defaultEndFrequencyHz};
};

Isolator::Isolator(std::int32_t sampleRate, std::int32_t channels, std::int32_t maximumFrames)
    : SpectralProcessor(sampleRate, channels, maximumFrames),
      impl_(std::make_unique<Impl>(sampleRate, processedChannels())) {}

Isolator::~Isolator() = default;

void Isolator::reset() { impl_->reset(); }

void Isolator::process(const float* const* input, std::int32_t inputFrames, float* const* output,
                       std::int32_t outputFrames) {
    if (output == nullptr || outputFrames <= 0) return;
    impl_->process(input, inputFrames, output, outputFrames);
}

std::int32_t Isolator::latency() const { return impl_->frameSize; }

bool Isolator::bypass() const { return impl_->bypass.load(std::memory_order_relaxed); }
void Isolator::setBypass(bool bypass) { impl_->bypass.store(bypass, std::memory_order_relaxed); }
bool Isolator::mute() const { return impl_->mute.load(std::memory_order_relaxed); }
void Isolator::setMute(bool mute) { impl_->mute.store(mute, std::memory_order_relaxed); }

float Isolator::pan() const { return impl_->pan.load(std::memory_order_relaxed); }
void Isolator::setPan(float pan) { storeClamped(impl_->pan, pan, Limits::minimumPan, Limits::maximumPan); }
float Isolator::panWidth() const { return impl_->panWidth.load(std::memory_order_relaxed); }
void Isolator::setPanWidth(float width) {
    storeClamped(impl_->panWidth, width, Limits::minimumPanWidth, Limits::maximumPanWidth);
}
float Isolator::startFrequencyHz() const { return impl_->startFrequency.load(std::memory_order_relaxed); }
void Isolator::setStartFrequencyHz(float hertz) {
    storeClamped(impl_->startFrequency, hertz, Limits::minimumFrequencyHz, Limits::maximumFrequencyHz);
}
float Isolator::endFrequencyHz() const { return impl_->endFrequency.load(std::memory_order_relaxed); }
void Isolator::setEndFrequencyHz(float hertz) {
    storeClamped(impl_->endFrequency, hertz, Limits::minimumFrequencyHz, Limits::maximumFrequencyHz);
}

std::int32_t Isolator::spectrumLength() const { return impl_->spectrumLength; }

// Asking for the spectrum keeps the analysis of a bypassed effect running, even when both arrays
// are null. Both channels are copied from a single read(), so they belong to the same hop.
void Isolator::getIsolatedSpectrum(float* left, float* right, std::int32_t length) {
    if (length <= 0) return;
    impl_->markWatched();
    const float* snapshot = impl_->spectrumSnapshot.read();
    const std::int32_t bins = impl_->spectrumLength;
    // With 2048 bins and a length of 3000, 2048 values are copied and the last 952 are set to 0.
    const std::int32_t copied = std::min(length, bins);
    if (left != nullptr) {
        std::memcpy(left, snapshot, sizeof(float) * std::size_t(copied));
        std::fill(left + copied, left + length, 0.0f);
    }
    if (right != nullptr) {
        std::memcpy(right, snapshot + bins, sizeof(float) * std::size_t(copied));
        std::fill(right + copied, right + length, 0.0f);
    }
}

void Isolator::getPannedPowerSpread(float* values, std::int32_t length) {
    // Returning here, ahead of markWatched(), means a call without a usable array does not count
    // as watching.
    if (values == nullptr || length <= 0) return;
    impl_->markWatched();
    const float* shares = impl_->spreadSnapshot.read();
    Mireth::internal::rebin(shares, kPannedPowerSpreadLength, values, length);
}

}  // namespace ZOLTEffect
