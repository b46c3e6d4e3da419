#include "TeskAudio/AudioEngine/TimeStretcher.h"

#include <rubberband/RubberBandStretcher.h>
#include <samplerate.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <numbers>
#include <vector>

namespace TeskAudio {

namespace {

using RubberBand::RubberBandStretcher;

// Input frames passed to the library per call at most.
constexpr std::int64_t maximumPull = 8192;
// Frames the pitch resampler takes from the stretcher at a time, and gives
// per call at most.
constexpr std::int64_t resamplerChunk = 256;
constexpr std::int64_t resamplerBlock = 4096;

// Input kept for the switches between stretching and passing the song
// through (a power of two).
constexpr std::int64_t historyFrames = std::int64_t(1) << 17;
// Output frames over which a switch crosses from one to the other.
constexpr std::int64_t crossfadeFrames = 512;
// Output frames the stretcher makes and drops beyond its start delay when it
// starts again from the song's recent input: its first windows overlap
// nothing before them.
constexpr std::int64_t primingFrames = 2048;
// Frames of a crossfade or a priming made at a time.
constexpr std::int64_t scratchFrames = 512;
// Frames either side of the expected place searched for the input that
// lines up best with the stretcher's output at a switch.
constexpr std::int64_t alignmentSearch = 64;

constexpr double minimumTimeFactor = 1.0 / 8.0;
constexpr double maximumTimeFactor = 8.0;
constexpr double minimumPitchFactor = 0.25;
constexpr double maximumPitchFactor = 4.0;

double sanitized(double factor, double low, double high) {
    if (!std::isfinite(factor) || factor <= 0) return 1.0;
    return std::clamp(factor, low, high);
}

RubberBandStretcher::Options optionsFor(std::int64_t lambda, std::int64_t quality) {
    RubberBandStretcher::Options options = RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionThreadingNever |
                                           RubberBandStretcher::OptionChannelsTogether;
    if (quality >= 303) return options | RubberBandStretcher::OptionEngineFiner;
    // The faster engine's phase resets at transients put steady tones off
    // pitch by up to a sixth of a semitone; without them pitch is exact.
    options |= RubberBandStretcher::OptionEngineFaster | RubberBandStretcher::OptionTransientsSmooth;
    // Adjusting each bin's phase on its own is the cheapest setting (its
    // shorter window is dearer than the standard one).
    if (lambda <= 200) options |= RubberBandStretcher::OptionPhaseIndependent;
    return options;
}

// The library's messages go to standard error, also from the thread that
// processes; none of them is news to a listener.
struct SilentLogger final : RubberBandStretcher::Logger {
    void log(const char*) override {}
    void log(const char*, double) override {}
    void log(const char*, double, double) override {}
};

// The faster engine resizes its buffers the first time a ratio needs them
// larger; going through the largest ratio once makes that happen here. Below
// a ratio of about 0.2 it still changes its window, allocating, whenever the
// ratio crosses one of its steps.
constexpr double largestStretch = maximumTimeFactor * maximumPitchFactor;

}  // namespace

// Pitch shifting is time stretching by the time factor times the pitch
// factor followed by resampling by the pitch factor. The library could do
// both, but its resampler allocates whenever the pitch ratio changes, on the
// thread that processes; libsamplerate changes ratio without allocating.
struct TimeStretcher::Impl {
    Impl(std::uint32_t channels, float sampleRate, RubberBandStretcher::Options options, StretcherPullCallback pull, void* userData)
        : channels(channels), pull(pull), userData(userData),
          stretcher(std::size_t(sampleRate), channels, std::make_shared<SilentLogger>(), options, 1.0, 1.0),
          input(channels, std::vector<float>(maximumPull, 0.0f)),
          chunk(channels, std::vector<float>(resamplerChunk, 0.0f)),
          chunkInterleaved(std::size_t(channels) * resamplerChunk, 0.0f),
          resampled(std::size_t(channels) * resamplerBlock, 0.0f),
          history(channels, std::vector<float>(historyFrames, 0.0f)),
          pulled(channels, std::vector<float>(maximumPull, 0.0f)),
          scratch(channels, std::vector<float>(scratchFrames, 0.0f)) {
        stretcher.setMaxProcessSize(maximumPull);
        for (std::uint32_t c = 0; c < channels; ++c) {
            inputPointers[c] = input[c].data();
            chunkPointers[c] = chunk[c].data();
            pulledPointers[c] = pulled[c].data();
            scratchPointers[c] = scratch[c].data();
        }
        int error = 0;
        resampler = src_callback_new(&Impl::feedResampler, SRC_SINC_MEDIUM_QUALITY, int(channels), &error, this);
        if (stretcher.getEngineVersion() == 2) warmUp();
        reset();
    }

    void warmUp() {
        stretcher.setTimeRatio(largestStretch);
        std::vector<std::vector<float>> output(channels, std::vector<float>(maximumPull));
        std::array<float*, maximumChannels> outputPointers{};
        for (std::uint32_t c = 0; c < channels; ++c) outputPointers[c] = output[c].data();
        for (int i = 0; i < 16; ++i) {
            const auto wanted = std::clamp<std::size_t>(stretcher.getSamplesRequired(), 256, maximumPull);
            stretcher.process(inputPointers.data(), wanted, false);
            while (stretcher.available() > 0) {
                stretcher.retrieve(outputPointers.data(), std::min<std::size_t>(std::size_t(stretcher.available()), maximumPull));
            }
        }
        stretcher.setTimeRatio(1.0);
        stretcher.reset();
    }

    ~Impl() {
        if (resampler) src_delete(resampler);
    }

    const std::uint32_t channels;
    const StretcherPullCallback pull;
    void* const userData;
    RubberBandStretcher stretcher;
    std::vector<std::vector<float>> input;
    std::array<float*, maximumChannels> inputPointers{};
    SRC_STATE* resampler = nullptr;
    std::vector<std::vector<float>> chunk;
    std::array<float*, maximumChannels> chunkPointers{};
    std::vector<float> chunkInterleaved;
    std::vector<float> resampled;

    // Every input frame pulled (the start's silence included) goes through
    // the history, indexed by its place in the input since the last reset;
    // the stretcher and the pass-through both read from there.
    std::vector<std::vector<float>> history;
    std::vector<std::vector<float>> pulled;
    std::array<float*, maximumChannels> pulledPointers{};
    std::vector<std::vector<float>> scratch;
    std::array<float*, maximumChannels> scratchPointers{};
    std::int64_t historyEnd = 0;  // input frames in the history so far
    std::int64_t feedNext = 0;    // the stretcher's next input frame
    // The input frame the next output frame sounds: (frame − latency) ×
    // time factor⁻¹ after the start's silence, moving on by time factor⁻¹
    // per output frame.
    double position = 0;
    // At time and pitch factor 1 the song passes through, delayed as the
    // stretcher would delay it, and nothing is stretched; a change crosses
    // over in crossfadeFrames.
    bool passing = false;
    double stretchedShare = 0;  // 0 passing through, 1 stretched
    // No output since the last reset: a change of ratios starts afresh.
    bool fresh = true;

    // Staged by any thread, taken over by process().
    std::atomic<double> stagedTime{1.0};
    std::atomic<double> stagedPitch{1.0};
    std::atomic<std::uint64_t> resetRequests{0};
    std::atomic<std::int64_t> latency{0};

    // Render side.
    double appliedTime = 1.0;
    double appliedPitch = 1.0;
    // What the stretcher runs at: the applied ratios, but for passing
    // through, where it keeps those it fades out with.
    double stretcherTime = 1.0;
    double stretcherPitch = 1.0;
    std::uint64_t resetsTaken = 0;

    bool resampling() const { return stretcherPitch != 1.0; }

    void runStretcherAt(double time, double pitch) {
        if (pitch != stretcherPitch && stretcherPitch == 1.0) src_reset(resampler);
        stretcherTime = time;
        stretcherPitch = pitch;
        stretcher.setTimeRatio(time * pitch);
    }

    void publishLatency() {
        latency.store(std::llround(double(stretcher.getStartDelay()) / stretcherPitch), std::memory_order_release);
    }

    // Takes over the ratios and a requested reset; `switching` lets a change
    // of ratios move between stretching and passing through (a reset that
    // follows at once settles that itself, and must pull no input before).
    void takeStaged(bool switching = true) {
        const double time = stagedTime.load(std::memory_order_acquire);
        const double pitch = resampler ? stagedPitch.load(std::memory_order_acquire) : 1.0;
        bool changed = false;
        if (time != appliedTime || pitch != appliedPitch) {
            appliedTime = time;
            appliedPitch = pitch;
            if (!passesThrough()) runStretcherAt(time, pitch);
            changed = true;
        }
        const std::uint64_t requests = resetRequests.load(std::memory_order_acquire);
        if (requests != resetsTaken) {
            resetsTaken = requests;
            reset();
            return;
        }
        if (!changed) return;
        if (fresh) {
            reset();
            return;
        }
        publishLatency();
        const bool pass = passesThrough();
        if (!switching || pass == passing) return;
        passing = pass;
        // What passes through must still be in the history.
        if (passing) position = std::max(position, double(historyEnd - historyFrames / 2));
        // Stretching again after passing through alone: the stretcher starts
        // from the song's recent input, lined up with what passes through.
        if (!passing && stretchedShare == 0.0) prime();
    }

    bool passesThrough() const { return appliedTime == 1.0 && appliedPitch == 1.0; }

    void reset() {
        runStretcherAt(appliedTime, appliedPitch);
        stretcher.reset();
        if (resampler) src_reset(resampler);
        publishLatency();
        // The start's silence, so that the first input frame is centred in
        // the stretcher's first window.
        const auto pad = std::int64_t(stretcher.getPreferredStartPad());
        for (std::uint32_t c = 0; c < channels; ++c) std::fill_n(history[c].data(), std::min(pad, historyFrames), 0.0f);
        historyEnd = pad;
        feedNext = 0;
        position = double(pad) - double(latency.load(std::memory_order_relaxed)) / appliedTime;
        passing = passesThrough();
        stretchedShare = passing ? 0.0 : 1.0;
        fresh = true;
    }

    // The input up to frame `end` is in the history.
    void pullUpTo(std::int64_t end) {
        while (historyEnd < end) {
            const std::int64_t wanted = std::min(end - historyEnd, maximumPull);
            const std::int64_t got = std::clamp<std::int64_t>(pull(pulledPointers.data(), wanted, userData), 0, wanted);
            for (std::uint32_t c = 0; c < channels; ++c) std::fill(pulled[c].data() + got, pulled[c].data() + wanted, 0.0f);
            const std::int64_t at = historyEnd & (historyFrames - 1);
            const std::int64_t first = std::min(wanted, historyFrames - at);
            for (std::uint32_t c = 0; c < channels; ++c) {
                std::copy_n(pulled[c].data(), first, history[c].data() + at);
                std::copy_n(pulled[c].data() + first, wanted - first, history[c].data());
            }
            historyEnd += wanted;
        }
    }

    // Input frames [from, from + frames) into the arrays (before the start:
    // silence).
    void readHistory(std::int64_t from, std::int64_t frames, float* const* into) {
        pullUpTo(from + frames);
        std::int64_t done = 0;
        if (from < 0) {
            done = std::min(frames, -from);
            for (std::uint32_t c = 0; c < channels; ++c) std::fill_n(into[c], done, 0.0f);
        }
        while (done < frames) {
            const std::int64_t at = (from + done) & (historyFrames - 1);
            const std::int64_t n = std::min(frames - done, historyFrames - at);
            for (std::uint32_t c = 0; c < channels; ++c) std::copy_n(history[c].data() + at, n, into[c] + done);
            done += n;
        }
    }

    // Restarts the stretcher where the output stands: it is fed from far
    // enough back that, once the output its windows build up over is
    // dropped, its next output frame sounds `position`.
    void prime() {
        stretcher.reset();
        if (resampler) src_reset(resampler);
        publishLatency();
        const auto pad = double(stretcher.getPreferredStartPad());
        const double delay = double(latency.load(std::memory_order_relaxed));
        const double dropped = delay + double(primingFrames);
        const auto start = std::int64_t(std::llround(position - pad - (dropped - delay) / appliedTime));
        feedNext = std::max(start, historyEnd - historyFrames + maximumPull);
        for (auto drop = std::int64_t(std::llround(dropped)); drop > 0;) {
            const std::int64_t n = std::min(drop, scratchFrames);
            stretched(scratchPointers.data(), n);
            drop -= n;
        }
    }

    // Feeds one block of input from the history.
    void feed() {
        std::int64_t wanted = std::int64_t(stretcher.getSamplesRequired());
        if (wanted <= 0) wanted = 256;
        wanted = std::min(wanted, maximumPull);
        readHistory(feedNext, wanted, inputPointers.data());
        feedNext += wanted;
        stretcher.process(inputPointers.data(), std::size_t(wanted), false);
    }

    // Exactly `frames` frames of the stretcher's output.
    void stretch(float* const* output, std::int64_t frames) {
        std::array<float*, maximumChannels> out{};
        std::int64_t produced = 0;
        // A stretcher that stops giving output would otherwise spin forever.
        int feedsWithoutOutput = 0;
        while (produced < frames) {
            const int available = stretcher.available();
            if (available > 0) {
                for (std::uint32_t c = 0; c < channels; ++c) out[c] = output[c] + produced;
                const auto n = std::min<std::int64_t>(available, frames - produced);
                produced += std::int64_t(stretcher.retrieve(out.data(), std::size_t(n)));
                feedsWithoutOutput = 0;
                continue;
            }
            if (++feedsWithoutOutput > 64) break;
            feed();
        }
        for (std::uint32_t c = 0; c < channels; ++c) std::fill(output[c] + produced, output[c] + frames, 0.0f);
    }

    static long feedResampler(void* data, float** out) {
        auto* impl = static_cast<Impl*>(data);
        impl->stretch(impl->chunkPointers.data(), resamplerChunk);
        for (std::int64_t i = 0; i < resamplerChunk; ++i) {
            for (std::uint32_t c = 0; c < impl->channels; ++c) impl->chunkInterleaved[std::size_t(i) * impl->channels + c] = impl->chunk[c][i];
        }
        *out = impl->chunkInterleaved.data();
        return long(resamplerChunk);
    }

    std::int64_t process(float* const* output, std::int64_t frames) {
        takeStaged();
        fresh = false;
        const double target = passing ? 0.0 : 1.0;
        std::array<float*, maximumChannels> out{};
        std::int64_t done = 0;
        while (done < frames) {
            for (std::uint32_t c = 0; c < channels; ++c) out[c] = output[c] + done;
            if (stretchedShare == target) {
                const std::int64_t n = frames - done;
                if (passing) {
                    readHistory(std::llround(position), n, out.data());
                } else {
                    stretched(out.data(), n);
                }
                position += double(n) / appliedTime;
                break;
            }
            // A crossfade.
            const std::int64_t n = std::min(frames - done, scratchFrames);
            stretched(out.data(), n);
            const bool samePitch = stretcherPitch == 1.0;
            if (passing && stretchedShare == 1.0 && samePitch) {
                // The stretcher's output lies within some rounding of where
                // the ratios say: what passes through from now on starts
                // lined up with it.
                position += double(bestOffset(out.data(), n));
            }
            readHistory(std::llround(position), n, scratchPointers.data());
            const double step = (target > stretchedShare ? 1.0 : -1.0) / double(crossfadeFrames);
            for (std::int64_t i = 0; i < n; ++i) {
                stretchedShare = std::clamp(stretchedShare + step, 0.0, 1.0);
                // Equal in gain where the two are the same sound lined up,
                // equal in power where their pitches differ.
                const double angle = 0.5 * std::numbers::pi * stretchedShare;
                const auto stretchedGain = float(samePitch ? std::sin(angle) * std::sin(angle) : std::sin(angle));
                const auto passingGain = float(samePitch ? 1.0 - double(stretchedGain) : std::cos(angle));
                for (std::uint32_t c = 0; c < channels; ++c) out[c][i] = stretchedGain * out[c][i] + passingGain * scratch[c][i];
            }
            position += double(n) / appliedTime;
            done += n;
        }
        return frames;
    }

    // The shift of the input, within alignmentSearch frames of `position`,
    // that best matches the stretcher's output.
    std::int64_t bestOffset(float* const* output, std::int64_t frames) {
        const auto from = std::llround(position) - alignmentSearch;
        const std::int64_t span = frames + 2 * alignmentSearch;
        if (span > historyFrames / 4) return 0;
        pullUpTo(from + span);
        double best = 0;
        std::int64_t bestShift = 0;
        for (std::int64_t shift = -alignmentSearch; shift <= alignmentSearch; ++shift) {
            double product = 0, energy = 1e-12;
            for (std::uint32_t c = 0; c < channels; ++c) {
                for (std::int64_t i = 0; i < frames; ++i) {
                    const float h = history[c][(from + alignmentSearch + shift + i) & (historyFrames - 1)];
                    product += double(h) * double(output[c][i]);
                    energy += double(h) * double(h);
                }
            }
            const double score = product / std::sqrt(energy);
            if (score > best) {
                best = score;
                bestShift = shift;
            }
        }
        return bestShift;
    }

    // The stretcher's output (resampled when the pitch moves).
    void stretched(float* const* output, std::int64_t frames) {
        if (!resampling()) {
            stretch(output, frames);
            return;
        }
        std::int64_t done = 0;
        while (done < frames) {
            const std::int64_t n = std::min(frames - done, resamplerBlock);
            const long got = src_callback_read(resampler, 1.0 / stretcherPitch, long(n), resampled.data());
            for (long i = 0; i < got; ++i) {
                for (std::uint32_t c = 0; c < channels; ++c) output[c][done + i] = resampled[std::size_t(i) * channels + c];
            }
            for (std::uint32_t c = 0; c < channels; ++c) std::fill(output[c] + done + got, output[c] + done + n, 0.0f);
            done += n;
        }
    }
};

std::unique_ptr<TimeStretcher> TimeStretcher::create(std::int64_t lambda, std::int64_t quality, std::uint32_t channels,
                                                     float sampleRate, StretcherPullCallback pull, void* userData) {
    if (channels < 1 || channels > maximumChannels || !(sampleRate >= 8000 && sampleRate <= 192000) || !pull) return nullptr;
    auto impl = std::make_unique<Impl>(channels, sampleRate, optionsFor(lambda, quality), pull, userData);
    if (!impl->resampler) return nullptr;
    return std::unique_ptr<TimeStretcher>(new TimeStretcher(std::move(impl)));
}

TimeStretcher::TimeStretcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TimeStretcher::~TimeStretcher() = default;

std::int64_t TimeStretcher::process(float* const* output, std::int64_t frames) { return impl_->process(output, frames); }

void TimeStretcher::resetNow() {
    impl_->takeStaged(false);
    impl_->reset();
}

void TimeStretcher::setProperty(StretcherProperty property, double value) {
    if (property == StretcherProperty::timeFactor) {
        impl_->stagedTime.store(sanitized(value, minimumTimeFactor, maximumTimeFactor), std::memory_order_release);
    } else {
        impl_->stagedPitch.store(sanitized(value, minimumPitchFactor, maximumPitchFactor), std::memory_order_release);
    }
}

double TimeStretcher::property(StretcherProperty property) const {
    return (property == StretcherProperty::timeFactor ? impl_->stagedTime : impl_->stagedPitch).load(std::memory_order_acquire);
}

void TimeStretcher::requestReset() { impl_->resetRequests.fetch_add(1, std::memory_order_acq_rel); }
std::int64_t TimeStretcher::latency() const { return impl_->latency.load(std::memory_order_acquire); }
int TimeStretcher::engineVersion() const { return impl_->stretcher.getEngineVersion(); }
std::uint32_t TimeStretcher::channelCount() const { return impl_->channels; }

}  // namespace TeskAudio
