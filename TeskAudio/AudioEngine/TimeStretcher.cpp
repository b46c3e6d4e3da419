#include "TeskAudio/AudioEngine/TimeStretcher.h"

#include <rubberband/RubberBandStretcher.h>
#include <samplerate.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <numbers>
#include <thread>
#include <tuple>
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

// Stretched output kept to hold it back by the library's lead (a power of
// two); a hold leaves room for the largest block written at once.
constexpr std::int64_t holdRingFrames = std::int64_t(1) << 14;
constexpr std::int64_t holdBlock = 4096;
constexpr std::int64_t maximumHold = holdRingFrames - holdBlock;
constexpr int calibrationSlots = 8;

// The finer engine, asked for input while it holds no output, analyses its
// next window from `fed` − (window − required) on (it wants a window's worth,
// `2 × pad`, before it analyses); the window's centre, a pad later, is
// that input frame counted after the pad.
std::int64_t windowCentre(std::int64_t fed, std::int64_t required, std::int64_t pad) {
    return fed - (2 * pad - required);
}

// Where the library sounds attacks at one ratio, in its output frames: on
// average `lead` ahead of its start delay plus input frame × ratio. Where
// the finer engine's hops are long, an attack also comes out later the
// further it lies before the centre of the next window analysed: by `slope`
// × its phase, the input frames from the attack to that centre, plus `shift`,
// modulo the hop (no such law found: slope 0).
struct Placement {
    double lead = 0;
    double slope = 0;
    std::int64_t shift = 0;
    std::int64_t hop = 0;
    double meanPhase = 0;
};

// The law's phase of an attack at input frame x, with window centres at
// `anchor` + k × hop.
std::int64_t phaseOf(std::int64_t x, std::int64_t anchor, std::int64_t hop, std::int64_t shift) {
    const std::int64_t toCentre = ((anchor - x) % hop + hop) % hop;
    return (toCentre + shift) % hop;
}

// A law of phase for the errors: the shift and slope that leave the least
// spread, kept only where the spread without it is `wide` or more and the law
// leaves under half of it. (Where attacks are close together already, a law
// adds an error of a whole hop's worth at the rare attack on the wrap.)
void fitPhaseLaw(const std::vector<double>& errors, const std::vector<std::int64_t>& toCentre, std::int64_t hop, double wide,
                 Placement& placement) {
    if (errors.size() < 8 || hop < 2) return;
    auto spread = [](const std::vector<double>& v) {
        const auto [low, high] = std::minmax_element(v.begin(), v.end());
        return *high - *low;
    };
    const double plain = spread(errors);
    if (plain < wide) return;
    double best = plain;
    const double n = double(errors.size());
    std::vector<double> residual(errors.size());
    for (std::int64_t shift = 0; shift < hop; ++shift) {
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (std::size_t i = 0; i < errors.size(); ++i) {
            const auto p = double((toCentre[i] + shift) % hop);
            sx += p;
            sy += errors[i];
            sxx += p * p;
            sxy += p * errors[i];
        }
        const double denominator = n * sxx - sx * sx;
        if (denominator <= 0) continue;
        const double slope = (n * sxy - sx * sy) / denominator;
        if (slope <= 0) continue;
        for (std::size_t i = 0; i < errors.size(); ++i) residual[i] = errors[i] - slope * double((toCentre[i] + shift) % hop);
        const double left = spread(residual);
        if (left < best) {
            best = left;
            placement.slope = slope;
            placement.shift = shift;
            placement.meanPhase = sx / n;
        }
    }
    if (best > 0.5 * plain) placement.slope = 0;
    if (placement.slope > 0) placement.hop = hop;
}

// Bursts of noise with a sharp attack, spaced by a
// number of frames that shares no factor with the library's hops, so that
// the attacks fall at every place between two hops and the mean is not one
// hop's rounding. Onset: the first frame at a fifth of the burst's peak.
Placement placementOf(RubberBandStretcher::Options options, float sampleRate, double ratio) {
    RubberBandStretcher stretcher(std::size_t(sampleRate), 1, std::make_shared<SilentLogger>(), options, ratio, 1.0);
    const auto pad = std::int64_t(stretcher.getPreferredStartPad());
    const auto delay = double(stretcher.getStartDelay());
    // Bursts apart by more than the library's longest window, and fewer at
    // great ratios, where each costs more. The faster engine places each
    // attack less alike and costs less: more of them.
    const bool faster = stretcher.getEngineVersion() == 2;
    const int bursts = (ratio > 8 ? 4 : ratio > 4.5 ? 8 : 12) * (faster ? 2 : 1);
    const auto spacing = std::int64_t(std::llround(0.227 * sampleRate)) | 1;
    const auto burstFrames = std::int64_t(0.04 * sampleRate);
    const double decay = 0.008 * double(sampleRate);

    std::vector<float> input(std::size_t(pad + spacing * (bursts + 1)), 0.0f);
    // A faint held tone under the bursts, as music has: over digital
    // silence the faster engine places attacks otherwise.
    for (std::size_t i = std::size_t(pad); i < input.size(); ++i) {
        input[i] = float(0.01 * std::sin(2 * std::numbers::pi * 220.0 * double(i) / double(sampleRate)));
    }
    std::uint32_t seed = 12345;
    for (int b = 0; b < bursts; ++b) {
        const std::int64_t at = pad + spacing * (b + 1);
        for (std::int64_t i = 0; i < burstFrames; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = double(seed >> 8) / 8388608.0 - 1.0;
            input[std::size_t(at + i)] += float(0.5 * noise * std::exp(-double(i) / decay));
        }
    }
    const double half = 0.5 * double(spacing) * ratio;
    const auto needed = std::int64_t(std::ceil(delay + double(spacing * bursts) * ratio + half)) + 1;
    std::vector<float> output;
    output.reserve(std::size_t(needed) + maximumPull);
    std::vector<float> silence(maximumPull, 0.0f);
    std::vector<float> got(maximumPull);
    std::size_t fed = 0;
    // The finer engine's window centres, in input frames after the pad.
    const bool finer = stretcher.getEngineVersion() == 3;
    std::vector<std::int64_t> centres;
    // A stretcher that stops giving output would otherwise spin forever.
    for (int idle = 0; std::int64_t(output.size()) < needed && idle < 64;) {
        const auto required = std::int64_t(stretcher.getSamplesRequired());
        if (finer) centres.push_back(windowCentre(std::int64_t(fed), required, pad));
        auto wanted = std::clamp<std::size_t>(std::size_t(required), 1, maximumPull);
        const float* from = silence.data();
        if (fed < input.size()) {
            wanted = std::min(wanted, input.size() - fed);
            from = input.data() + fed;
            fed += wanted;
        }
        stretcher.process(&from, wanted, false);
        ++idle;
        while (stretcher.available() > 0) {
            float* into = got.data();
            const auto n = stretcher.retrieve(&into, std::min<std::size_t>(std::size_t(stretcher.available()), maximumPull));
            output.insert(output.end(), got.begin(), got.begin() + std::ptrdiff_t(n));
            idle = 0;
        }
    }

    std::vector<double> errors;
    std::vector<std::int64_t> toCentre;
    for (int b = 0; b < bursts; ++b) {
        const std::int64_t x = spacing * (b + 1);
        const double expected = delay + double(x) * ratio;
        const auto from = std::max<std::int64_t>(0, std::llround(expected - half));
        const auto to = std::min<std::int64_t>(std::int64_t(output.size()), std::llround(expected + half));
        float peak = 0;
        for (std::int64_t i = from; i < to; ++i) peak = std::max(peak, std::fabs(output[std::size_t(i)]));
        if (peak < 1e-3f) continue;
        for (std::int64_t i = from; i < to; ++i) {
            if (std::fabs(output[std::size_t(i)]) >= 0.2f * peak) {
                const auto next = std::lower_bound(centres.begin(), centres.end(), x);
                errors.push_back(double(i) - expected);
                toCentre.push_back(next == centres.end() ? 0 : *next - x);
                break;
            }
        }
    }
    Placement placement;
    if (errors.empty()) return placement;
    double mean = 0;
    for (double e : errors) mean += e / double(errors.size());
    placement.lead = -mean;
    // The hop: the most common step between window centres.
    std::map<std::int64_t, int> steps;
    for (std::size_t i = 1; i < centres.size(); ++i) {
        if (centres[i] > centres[i - 1]) ++steps[centres[i] - centres[i - 1]];
    }
    std::int64_t hop = 0;
    int seen = 0;
    for (const auto& [step, count] : steps) {
        if (count > seen) {
            hop = step;
            seen = count;
        }
    }
    // Attacks spread over 4 ms or more (±2 ms about their mean).
    fitPhaseLaw(errors, toCentre, hop, 0.004 * double(sampleRate), placement);
    return placement;
}

// Placements measured in this process, by options, rate and ratio.
std::mutex placementsMutex;
std::map<std::tuple<int, float, double>, Placement>& measuredPlacements() {
    static std::map<std::tuple<int, float, double>, Placement> placements;
    return placements;
}

Placement cachedPlacement(RubberBandStretcher::Options options, float sampleRate, double ratio) {
    const auto key = std::make_tuple(int(options), sampleRate, ratio);
    {
        std::lock_guard lock(placementsMutex);
        if (auto found = measuredPlacements().find(key); found != measuredPlacements().end()) return found->second;
    }
    const Placement placement = placementOf(options, sampleRate, ratio);
    std::lock_guard lock(placementsMutex);
    measuredPlacements()[key] = placement;
    return placement;
}

}  // namespace

// Pitch shifting is time stretching by the time factor times the pitch
// factor followed by resampling by the pitch factor. The library could do
// both, but its resampler allocates whenever the pitch ratio changes, on the
// thread that processes; libsamplerate changes ratio without allocating.
struct TimeStretcher::Impl {
    Impl(std::uint32_t channels, float sampleRate, RubberBandStretcher::Options options, StretcherPullCallback pull, void* userData)
        : channels(channels), pull(pull), userData(userData), options(options), sampleRate(sampleRate),
          stretcher(std::size_t(sampleRate), channels, std::make_shared<SilentLogger>(), options, 1.0, 1.0),
          input(channels, std::vector<float>(maximumPull, 0.0f)),
          chunk(channels, std::vector<float>(resamplerChunk, 0.0f)),
          chunkInterleaved(std::size_t(channels) * resamplerChunk, 0.0f),
          resampled(std::size_t(channels) * resamplerBlock, 0.0f),
          history(channels, std::vector<float>(historyFrames, 0.0f)),
          pulled(channels, std::vector<float>(maximumPull, 0.0f)),
          scratch(channels, std::vector<float>(scratchFrames, 0.0f)),
          held(channels, std::vector<float>(holdRingFrames, 0.0f)) {
        stretcher.setMaxProcessSize(maximumPull);
        for (std::uint32_t c = 0; c < channels; ++c) {
            inputPointers[c] = input[c].data();
            chunkPointers[c] = chunk[c].data();
            pulledPointers[c] = pulled[c].data();
            scratchPointers[c] = scratch[c].data();
        }
        int error = 0;
        resampler = src_callback_new(&Impl::feedResampler, SRC_SINC_MEDIUM_QUALITY, int(channels), &error, this);
        finer = stretcher.getEngineVersion() == 3;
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
        {
            std::lock_guard lock(jobsMutex);
            stopping = true;
        }
        jobsChanged.notify_all();
        if (worker.joinable()) worker.join();
        if (resampler) src_delete(resampler);
    }

    const std::uint32_t channels;
    const StretcherPullCallback pull;
    void* const userData;
    const RubberBandStretcher::Options options;
    const float sampleRate;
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

    // The stretched output goes through a ring that holds it back by the
    // library's lead at the ratios in force; a change of the hold crosses
    // from the old to the new in crossfadeFrames.
    std::vector<std::vector<float>> held;
    std::int64_t heldWritten = 0;
    std::int64_t holdNow = 0;
    std::int64_t holdBefore = 0;
    std::int64_t holdFadeLeft = 0;
    std::atomic<std::int64_t> holdPublished{0};

    // Leads calibrated by the owner (stretch ratio, lead in the library's
    // frames), each slot guarded by its version: odd while being written.
    struct CalibrationSlot {
        std::atomic<std::uint32_t> version{0};
        std::atomic<double> ratio{0.0};
        // Library frames to hold back by: the lead, and where a phase law
        // was found, its mean, so that clicks need only come later.
        std::atomic<double> hold{0.0};
        std::atomic<double> slope{0.0};
        std::atomic<std::int64_t> shift{0};
        std::atomic<std::int64_t> hop{0};
        std::atomic<double> meanDelay{0.0};
    };
    // The calibration of the ratios the stretcher runs at, as the last
    // process() found it.
    struct Calibration {
        double hold = 0;
        double slope = 0;
        std::int64_t shift = 0;
        std::int64_t hop = 0;
        double meanDelay = 0;
    };
    Calibration current;
    // The finer engine's window centres, by the input frame counted from the
    // first pulled: the last one and the step to it.
    std::int64_t centreAnchor = 0;
    std::int64_t centreStep = 0;
    bool haveCentre = false;
    bool finer = false;
    std::int64_t historyStart = 0;  // history index of the first input pulled
    std::array<CalibrationSlot, calibrationSlots> calibrations;
    std::mutex calibrationMutex;  // owner side only
    int nextCalibration = 0;
    std::atomic<int> calibrationCount{0};

    // Calibrations asked for with calibrateLater(), made on a worker of
    // their own: at most the one running and the newest one asked for.
    std::mutex jobsMutex;
    std::condition_variable jobsChanged;
    std::deque<std::pair<double, double>> jobs;
    bool jobRunning = false;
    bool stopping = false;
    std::thread worker;

    void work() {
        std::unique_lock lock(jobsMutex);
        for (;;) {
            jobsChanged.wait(lock, [&] { return stopping || !jobs.empty(); });
            if (stopping) return;
            const auto [time, pitch] = jobs.front();
            jobs.pop_front();
            jobRunning = true;
            lock.unlock();
            calibrateNow(time, pitch);
            lock.lock();
            jobRunning = false;
            jobsChanged.notify_all();
        }
    }

    void calibrateNow(double timeFactor, double pitchFactor);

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
        historyStart = pad;
        haveCentre = false;
        centreStep = 0;
        feedNext = 0;
        position = double(pad) - double(latency.load(std::memory_order_relaxed)) / appliedTime;
        passing = passesThrough();
        stretchedShare = passing ? 0.0 : 1.0;
        fresh = true;
        for (auto& channel : held) std::fill(channel.begin(), channel.end(), 0.0f);
        heldWritten = 0;
        settleHold();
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
        // What is dropped fills the ring, so what follows comes out held.
        settleHold();
        haveCentre = false;
        centreStep = 0;
        for (auto drop = std::int64_t(std::llround(dropped)); drop > 0;) {
            const std::int64_t n = std::min(drop, scratchFrames);
            stretched(scratchPointers.data(), n);
            drop -= n;
        }
    }

    // Feeds one block of input from the history.
    void feed() {
        std::int64_t wanted = std::int64_t(stretcher.getSamplesRequired());
        if (finer && wanted > 0) {
            // Its next window's centre, counted from the first input pulled.
            const auto pad = std::int64_t(stretcher.getPreferredStartPad());
            const std::int64_t centre = windowCentre(feedNext, wanted, pad) + pad - historyStart;
            centreStep = haveCentre && centre > centreAnchor ? centre - centreAnchor : 0;
            centreAnchor = centre;
            haveCentre = true;
        }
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

    // Output frames to hold the stretched sound back by at the ratios the
    // stretcher runs at: their calibrated lead, else none.
    std::int64_t targetHold() {
        const double ratio = stretcherTime * stretcherPitch;
        current = Calibration{};
        for (const CalibrationSlot& slot : calibrations) {
            const std::uint32_t before = slot.version.load(std::memory_order_acquire);
            if (before & 1u) continue;
            const double slotRatio = slot.ratio.load(std::memory_order_relaxed);
            const Calibration found{slot.hold.load(std::memory_order_relaxed), slot.slope.load(std::memory_order_relaxed),
                                    slot.shift.load(std::memory_order_relaxed), slot.hop.load(std::memory_order_relaxed),
                                    slot.meanDelay.load(std::memory_order_relaxed)};
            std::atomic_thread_fence(std::memory_order_acquire);
            if (slot.version.load(std::memory_order_relaxed) != before || slotRatio != ratio) continue;
            current = found;
            return std::clamp<std::int64_t>(std::llround(found.hold / stretcherPitch), 0, maximumHold);
        }
        return 0;
    }

    // Output frames after where latency() puts it that an attack at input
    // frame `x` (counted from the first pulled) is heard: the phase law of
    // the ratios in force, while the engine's hop is the calibrated one.
    std::int64_t attackDelay(std::int64_t x) const {
        if (current.slope <= 0 || current.hop != centreStep || passing) return 0;
        const auto phase = phaseOf(x, centreAnchor, current.hop, current.shift);
        return std::llround(current.slope * double(phase) / stretcherPitch);
    }

    std::int64_t meanAttackDelay() const {
        if (current.slope <= 0 || passing) return 0;
        return std::llround(current.meanDelay / stretcherPitch);
    }

    // Starts at the hold of the ratios in force, with nothing to cross from.
    void settleHold() {
        holdNow = targetHold();
        holdBefore = holdNow;
        holdFadeLeft = 0;
        holdPublished.store(holdNow, std::memory_order_relaxed);
    }

    // Holds the stretched output back: writes it into the ring and reads it
    // out `holdNow` frames later.
    void hold(float* const* output, std::int64_t frames) {
        for (std::int64_t done = 0; done < frames;) {
            if (holdFadeLeft == 0) {
                const std::int64_t target = targetHold();
                if (target != holdNow) {
                    holdBefore = holdNow;
                    holdNow = target;
                    holdFadeLeft = crossfadeFrames;
                    holdPublished.store(holdNow, std::memory_order_relaxed);
                }
            }
            const std::int64_t n = std::min(frames - done, holdBlock);
            const std::int64_t at = heldWritten & (holdRingFrames - 1);
            const std::int64_t first = std::min(n, holdRingFrames - at);
            for (std::uint32_t c = 0; c < channels; ++c) {
                std::copy_n(output[c] + done, first, held[c].data() + at);
                std::copy_n(output[c] + done + first, n - first, held[c].data());
            }
            for (std::uint32_t c = 0; c < channels; ++c) {
                const float* ring = held[c].data();
                float* out = output[c] + done;
                for (std::int64_t i = 0; i < n; ++i) out[i] = ring[(heldWritten + i - holdNow) & (holdRingFrames - 1)];
            }
            const std::int64_t fading = std::min(n, holdFadeLeft);
            for (std::int64_t i = 0; i < fading; ++i) {
                // Equal in power: the two reads are the same sound shifted.
                const double share = double(crossfadeFrames - holdFadeLeft + i + 1) / double(crossfadeFrames);
                const auto newGain = float(std::sin(0.5 * std::numbers::pi * share));
                const auto oldGain = float(std::cos(0.5 * std::numbers::pi * share));
                const std::int64_t from = (heldWritten + i - holdBefore) & (holdRingFrames - 1);
                for (std::uint32_t c = 0; c < channels; ++c) {
                    output[c][done + i] = newGain * output[c][done + i] + oldGain * held[c][from];
                }
            }
            holdFadeLeft -= fading;
            heldWritten += n;
            done += n;
        }
    }

    // The stretcher's output (resampled when the pitch moves), held back by
    // the library's lead.
    void stretched(float* const* output, std::int64_t frames) {
        unheldStretched(output, frames);
        hold(output, frames);
    }

    void unheldStretched(float* const* output, std::int64_t frames) {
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

void TimeStretcher::calibrate(double timeFactor, double pitchFactor) { impl_->calibrateNow(timeFactor, pitchFactor); }

void TimeStretcher::calibrateLater(double timeFactor, double pitchFactor) {
    std::lock_guard lock(impl_->jobsMutex);
    // Only the newest ratios are played: those asked for before them and not
    // begun yet are dropped, so a speed slider dragged through fifty values
    // costs at most two measurements, and a start waits for no more than that.
    impl_->jobs.clear();
    impl_->jobs.emplace_back(timeFactor, pitchFactor);
    if (!impl_->worker.joinable()) impl_->worker = std::thread([impl = impl_.get()] { impl->work(); });
    impl_->jobsChanged.notify_all();
}

void TimeStretcher::waitForCalibrations() {
    std::unique_lock lock(impl_->jobsMutex);
    impl_->jobsChanged.wait(lock, [&] { return impl_->jobs.empty() && !impl_->jobRunning; });
}

int TimeStretcher::calibrationCount() const { return impl_->calibrationCount.load(std::memory_order_relaxed); }

void TimeStretcher::Impl::calibrateNow(double timeFactor, double pitchFactor) {
    const double time = sanitized(timeFactor, minimumTimeFactor, maximumTimeFactor);
    const double pitch = sanitized(pitchFactor, minimumPitchFactor, maximumPitchFactor);
    // Passing through needs no hold.
    if (time == 1.0 && pitch == 1.0) return;
    const double ratio = time * pitch;
    std::lock_guard lock(calibrationMutex);
    for (const auto& slot : calibrations) {
        if (slot.ratio.load(std::memory_order_relaxed) == ratio) return;
    }
    const Placement placement = cachedPlacement(options, sampleRate, ratio);
    calibrationCount.fetch_add(1, std::memory_order_relaxed);
    auto& slot = calibrations[std::size_t(nextCalibration)];
    nextCalibration = (nextCalibration + 1) % calibrationSlots;
    const std::uint32_t version = slot.version.load(std::memory_order_relaxed);
    slot.version.store(version + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    slot.ratio.store(ratio, std::memory_order_relaxed);
    slot.hold.store(placement.lead + placement.slope * placement.meanPhase, std::memory_order_relaxed);
    slot.slope.store(placement.slope, std::memory_order_relaxed);
    slot.shift.store(placement.shift, std::memory_order_relaxed);
    slot.hop.store(placement.hop, std::memory_order_relaxed);
    slot.meanDelay.store(placement.slope * placement.meanPhase, std::memory_order_relaxed);
    slot.version.store(version + 2, std::memory_order_release);
}

double TimeStretcher::measuredLead(std::int64_t lambda, std::int64_t quality, float sampleRate, double stretchRatio) {
    return cachedPlacement(optionsFor(lambda, quality), sampleRate, stretchRatio).lead;
}

std::int64_t TimeStretcher::attackDelay(std::int64_t inputFrame) const { return impl_->attackDelay(inputFrame); }
std::int64_t TimeStretcher::meanAttackDelay() const { return impl_->meanAttackDelay(); }

std::int64_t TimeStretcher::heldBack() const { return impl_->holdPublished.load(std::memory_order_relaxed); }
int TimeStretcher::engineVersion() const { return impl_->stretcher.getEngineVersion(); }
std::uint32_t TimeStretcher::channelCount() const { return impl_->channels; }

}  // namespace TeskAudio
