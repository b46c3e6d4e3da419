#include "TeskAudio/AudioEngine/TimeStretcher.h"

#include <rubberband/RubberBandStretcher.h>
#include <samplerate.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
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
          resampled(std::size_t(channels) * resamplerBlock, 0.0f) {
        stretcher.setMaxProcessSize(maximumPull);
        for (std::uint32_t c = 0; c < channels; ++c) {
            inputPointers[c] = input[c].data();
            chunkPointers[c] = chunk[c].data();
        }
        int error = 0;
        resampler = src_callback_new(&Impl::feedResampler, SRC_SINC_MEDIUM_QUALITY, int(channels), &error, this);
        if (stretcher.getEngineVersion() == 2) warmUp();
        startFromSilence();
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

    // Staged by any thread, taken over by process().
    std::atomic<double> stagedTime{1.0};
    std::atomic<double> stagedPitch{1.0};
    std::atomic<std::uint64_t> resetRequests{0};
    std::atomic<std::int64_t> latency{0};

    // Render side.
    double appliedTime = 1.0;
    double appliedPitch = 1.0;
    std::uint64_t resetsTaken = 0;
    std::int64_t silenceToFeed = 0;

    bool resampling() const { return appliedPitch != 1.0; }

    void publishLatency() {
        latency.store(std::llround(double(stretcher.getStartDelay()) / appliedPitch), std::memory_order_release);
    }

    void startFromSilence() {
        silenceToFeed = std::int64_t(stretcher.getPreferredStartPad());
        if (resampler) src_reset(resampler);
        publishLatency();
    }

    void takeStaged() {
        const double time = stagedTime.load(std::memory_order_acquire);
        const double pitch = resampler ? stagedPitch.load(std::memory_order_acquire) : 1.0;
        bool changed = false;
        if (time != appliedTime || pitch != appliedPitch) {
            if (pitch != appliedPitch && appliedPitch == 1.0) src_reset(resampler);
            appliedTime = time;
            appliedPitch = pitch;
            stretcher.setTimeRatio(time * pitch);
            changed = true;
        }
        const std::uint64_t requests = resetRequests.load(std::memory_order_acquire);
        if (requests != resetsTaken) {
            resetsTaken = requests;
            reset();
        } else if (changed) {
            publishLatency();
        }
    }

    void reset() {
        stretcher.reset();
        startFromSilence();
    }

    // Feeds one block of input: the start's silence first, then the song.
    void feed() {
        std::int64_t wanted = std::int64_t(stretcher.getSamplesRequired());
        if (wanted <= 0) wanted = 256;
        wanted = std::min(wanted, maximumPull);
        if (silenceToFeed > 0) {
            wanted = std::min(wanted, silenceToFeed);
            for (std::uint32_t c = 0; c < channels; ++c) std::fill_n(input[c].data(), wanted, 0.0f);
            silenceToFeed -= wanted;
        } else {
            const std::int64_t got = std::clamp<std::int64_t>(pull(inputPointers.data(), wanted, userData), 0, wanted);
            for (std::uint32_t c = 0; c < channels; ++c) std::fill(input[c].data() + got, input[c].data() + wanted, 0.0f);
        }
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
        if (!resampling()) {
            stretch(output, frames);
            return frames;
        }
        std::int64_t done = 0;
        while (done < frames) {
            const std::int64_t n = std::min(frames - done, resamplerBlock);
            const long got = src_callback_read(resampler, 1.0 / appliedPitch, long(n), resampled.data());
            for (long i = 0; i < got; ++i) {
                for (std::uint32_t c = 0; c < channels; ++c) output[c][done + i] = resampled[std::size_t(i) * channels + c];
            }
            for (std::uint32_t c = 0; c < channels; ++c) std::fill(output[c] + done + got, output[c] + done + n, 0.0f);
            done += n;
        }
        return frames;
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
    impl_->takeStaged();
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
