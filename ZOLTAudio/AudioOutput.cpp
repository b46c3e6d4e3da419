#include "ZOLTAudio/AudioOutput.h"

#include <portaudio.h>
#include <pthread.h>
#include <sched.h>
#include <soxr.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Assert.h"
#include "Platform/Log.h"
#include "ZOLTAudio/AudioError.h"

namespace ZOLTAudio {

namespace {

const Platform::Logger& outputLog() {
    static const Platform::Logger logger("com.quorvane.ZOLTAudio", "Output");
    return logger;
}

// Frames a converting source renders at a time.
constexpr std::uint32_t conversionChunk = 256;
// How long stop() and disconnecting wait for a device callback under way.
constexpr auto callbackWaitLimit = std::chrono::seconds(1);

// PortAudio is set up once per process and never torn down: streams of the
// shared output live until exit.
bool initializePortAudio() {
    static const bool ready = [] {
        const PaError err = Pa_Initialize();
        if (err != paNoError) outputLog().warning("PortAudio could not start: {}", Pa_GetErrorText(err));
        return err == paNoError;
    }();
    return ready;
}

// The real-time priority the render thread asks for: low among real-time
// threads (the sound server's and the kernel's stay above), above every
// ordinary one.
constexpr int renderThreadPriority = 10;

// Asks for real-time (FIFO) scheduling of the calling thread: 0 when granted,
// else the error (EPERM without the right, as for most users without a limit
// for real-time priorities).
int requestRealtimeScheduling() {
    sched_param parameter{};
    parameter.sched_priority = std::min(renderThreadPriority, sched_get_priority_max(SCHED_FIFO));
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter);
}

bool nullRequested() {
    const char* value = std::getenv("TESK_AUDIO_OUTPUT");
    return value && std::strcmp(value, "null") == 0;
}

}  // namespace

// A connected source and what converting its rate needs. Everything here is
// made before the place is published to the render thread.
struct AudioOutputConnection::Place {
    std::shared_ptr<AudioOutputSource> source;
    double sourceRate = 0;
    double ratio = 1;  // device frames per source frame
    soxr_t converter = nullptr;
    // The converter is run on silence before the render thread sees it.
    bool priming = false;
    std::vector<float> chunkLeft, chunkRight, chunkInterleaved, converted;
    std::atomic<bool> running{false};
    std::int64_t latency = 0;
    int index = -1;

    ~Place() {
        if (converter) soxr_delete(converter);
    }

    static std::size_t feed(void* data, soxr_in_t* out, std::size_t requested) {
        auto* place = static_cast<Place*>(data);
        const auto n = std::uint32_t(std::min<std::size_t>(requested, conversionChunk));
        if (place->priming) {
            std::fill_n(place->chunkInterleaved.data(), 2 * std::size_t(n), 0.0f);
        } else {
            place->source->renderOutput(place->chunkLeft.data(), place->chunkRight.data(), n);
            for (std::uint32_t i = 0; i < n; ++i) {
                place->chunkInterleaved[2 * i] = place->chunkLeft[i];
                place->chunkInterleaved[2 * i + 1] = place->chunkRight[i];
            }
        }
        *out = place->chunkInterleaved.data();
        return n;
    }

    // Render thread: adds `frames` device frames of the source into the mix.
    void mixInto(float* left, float* right, std::uint32_t frames, float* scratchLeft, float* scratchRight) {
        if (!converter) {
            source->renderOutput(scratchLeft, scratchRight, frames);
            for (std::uint32_t i = 0; i < frames; ++i) {
                left[i] += scratchLeft[i];
                right[i] += scratchRight[i];
            }
            return;
        }
        const std::size_t got = soxr_output(converter, converted.data(), frames);
        for (std::size_t i = 0; i < got; ++i) {
            left[i] += converted[2 * i];
            right[i] += converted[2 * i + 1];
        }
    }
};

struct AudioOutput::Engine {
    double rate = 48000;
    std::uint32_t bufferFrames = 512;
    bool isNull = true;
    NullClock clock = NullClock::realTime;
    std::string name = "Null Output";
    double latency = 0;

    std::array<std::atomic<AudioOutputConnection::Place*>, maximumSources> slots{};
    std::atomic<std::uint64_t> epoch{0};  // odd while a callback runs
    std::atomic<std::uint64_t> callbacks{0};
    std::atomic<std::uint64_t> frames{0};
    // Callbacks that came late or after a gap the device filled (drop-outs).
    std::atomic<std::uint64_t> dropOuts{0};
    // The render thread's scheduling: -2 not asked yet, 0 real-time, else the
    // error of the request. Set by the render thread before its first callback
    // after each start of the driver.
    std::atomic<int> realtimeRequest{-2};
    std::vector<float> scratchLeft = std::vector<float>(maximumFramesPerRender);
    std::vector<float> scratchRight = std::vector<float>(maximumFramesPerRender);

    // Owner side, under `control`.
    std::mutex control;
    std::array<std::shared_ptr<AudioOutputConnection::Place>, maximumSources> places{};
    int runningCount = 0;

    // Drivers: the PortAudio stream, or the clock thread of a null device (also
    // the stand-in when the stream will not start).
    PaStream* stream = nullptr;
    std::thread clockThread;
    std::atomic<bool> clockStop{false};

    ~Engine() {
        stopDriver();
        if (stream) Pa_CloseStream(stream);
    }

    // Render thread: one device callback; `late` when the device reports that
    // it ran out of sound before it (or the callback came after its time).
    void deviceCallback(float* left, float* right, std::uint32_t count, bool late) {
        // A manual device renders on its caller's thread, which is not ours to change.
        if (clock != NullClock::manual && realtimeRequest.load(std::memory_order_relaxed) == -2) {
            realtimeRequest.store(requestRealtimeScheduling(), std::memory_order_relaxed);
        }
        if (late) dropOuts.fetch_add(1, std::memory_order_relaxed);
        mix(left, right, count);
    }

    // Render thread: the mix of one callback.
    void mix(float* left, float* right, std::uint32_t count) {
        epoch.fetch_add(1, std::memory_order_seq_cst);
        std::uint32_t done = 0;
        while (done < count) {
            const std::uint32_t n = std::min(count - done, maximumFramesPerRender);
            std::fill_n(left + done, n, 0.0f);
            std::fill_n(right + done, n, 0.0f);
            for (auto& slot : slots) {
                AudioOutputConnection::Place* place = slot.load(std::memory_order_seq_cst);
                if (place && place->running.load(std::memory_order_seq_cst)) {
                    place->mixInto(left + done, right + done, n, scratchLeft.data(), scratchRight.data());
                }
            }
            done += n;
        }
        callbacks.fetch_add(1, std::memory_order_relaxed);
        frames.fetch_add(count, std::memory_order_relaxed);
        epoch.fetch_add(1, std::memory_order_seq_cst);
    }

    // Waits, sleeping, until a callback that may have seen the state before
    // the caller's last store has ended. False when it did not end in time.
    bool waitForCallbackToEnd() const {
        const std::uint64_t seen = epoch.load(std::memory_order_seq_cst);
        if (!(seen & 1u)) return true;
        const auto deadline = std::chrono::steady_clock::now() + callbackWaitLimit;
        while (epoch.load(std::memory_order_seq_cst) == seen) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    static int streamCallback(const void*, void* output, unsigned long frameCount, const PaStreamCallbackTimeInfo*,
                              PaStreamCallbackFlags flags, void* data) {
        auto* engine = static_cast<Engine*>(data);
        auto** channels = static_cast<float**>(output);
        engine->deviceCallback(channels[0], channels[1], std::uint32_t(frameCount), (flags & paOutputUnderflow) != 0);
        return paContinue;
    }

    // A callback a whole buffer or more after its time is one a sound card
    // would have missed; the clock then catches up, as before.
    void runClock() {
        std::vector<float> left(bufferFrames), right(bufferFrames);
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(double(bufferFrames) / rate));
        auto next = std::chrono::steady_clock::now();
        while (!clockStop.load(std::memory_order_acquire)) {
            const bool late = std::chrono::steady_clock::now() - next >= period;
            deviceCallback(left.data(), right.data(), bufferFrames, late);
            next += period;
            std::this_thread::sleep_until(next);
        }
    }

    void startClockThread() {
        clockStop.store(false, std::memory_order_release);
        clockThread = std::thread([this] { runClock(); });
    }

    void startDriver() {
        // Each start may bring a new render thread (PortAudio's, or the clock's): it asks again.
        realtimeRequest.store(-2, std::memory_order_relaxed);
        if (stream) {
            const PaError err = Pa_StartStream(stream);
            if (err == paNoError) return;
            outputLog().error("The output “{}” did not start ({}); playing on the null device.", name, Pa_GetErrorText(err));
            Pa_CloseStream(stream);
            stream = nullptr;
            isNull = true;
            clock = NullClock::realTime;
            name = "Null Output";
        }
        if (isNull && clock == NullClock::realTime && !clockThread.joinable()) startClockThread();
    }

    void stopDriver() {
        if (stream && Pa_IsStreamActive(stream) == 1) Pa_StopStream(stream);
        if (clockThread.joinable()) {
            clockStop.store(true, std::memory_order_release);
            clockThread.join();
        }
    }
};

std::shared_ptr<AudioOutput> AudioOutput::shared() {
    static std::mutex opening;
    static std::shared_ptr<AudioOutput> output;
    std::lock_guard lock(opening);
    if (output) return output;
    if (!nullRequested()) {
        auto device = openDefaultDevice();
        if (device) {
            output = *device;
            outputLog().info("Playing on “{}” at {} Hz.", output->deviceName(), output->sampleRate());
            return output;
        }
        outputLog().info("No audio device opened ({}); playing on the null device.", device.error().localizedDescription);
    }
    output = makeNull(48000, 512, NullClock::realTime);
    return output;
}

Platform::Result<std::shared_ptr<AudioOutput>> AudioOutput::openDefaultDevice() {
    if (!initializePortAudio()) return audioError(AudioErrorCode::openFailed, "The audio system could not start.");
    const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    if (device == paNoDevice) return audioError(AudioErrorCode::openFailed, "There is no audio output device.");
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    if (!info || info->maxOutputChannels < 2) {
        return audioError(AudioErrorCode::openFailed, "The audio output device has no stereo output.");
    }
    auto engine = std::make_shared<Engine>();
    engine->rate = info->defaultSampleRate > 0 ? info->defaultSampleRate : 48000;
    engine->bufferFrames = 512;
    engine->isNull = false;
    engine->name = info->name ? info->name : "Audio Output";
    PaStreamParameters parameters{};
    parameters.device = device;
    parameters.channelCount = 2;
    parameters.sampleFormat = paFloat32 | paNonInterleaved;
    parameters.suggestedLatency = info->defaultLowOutputLatency;
    const PaError err = Pa_OpenStream(&engine->stream, nullptr, &parameters, engine->rate, engine->bufferFrames, paNoFlag,
                                      &Engine::streamCallback, engine.get());
    if (err != paNoError) {
        engine->stream = nullptr;
        return audioError(AudioErrorCode::openFailed, fmt::format("The audio output could not be opened: {}", Pa_GetErrorText(err)));
    }
    const PaStreamInfo* streamInfo = Pa_GetStreamInfo(engine->stream);
    engine->latency = streamInfo ? streamInfo->outputLatency : double(engine->bufferFrames) / engine->rate;
    if (streamInfo && streamInfo->sampleRate > 0) engine->rate = streamInfo->sampleRate;
    return std::shared_ptr<AudioOutput>(new AudioOutput(std::move(engine)));
}

std::shared_ptr<AudioOutput> AudioOutput::makeNull(double sampleRate, std::uint32_t bufferFrames, NullClock clock) {
    PLATFORM_ASSERT(sampleRate > 0 && bufferFrames > 0);
    auto engine = std::make_shared<Engine>();
    engine->rate = sampleRate;
    engine->bufferFrames = bufferFrames;
    engine->clock = clock;
    engine->latency = double(bufferFrames) / sampleRate;
    return std::shared_ptr<AudioOutput>(new AudioOutput(std::move(engine)));
}

AudioOutput::AudioOutput(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {}
AudioOutput::~AudioOutput() = default;

double AudioOutput::sampleRate() const { return engine_->rate; }
bool AudioOutput::isNullDevice() const { return engine_->isNull; }
std::string AudioOutput::deviceName() const { return engine_->name; }
std::uint32_t AudioOutput::bufferFrames() const { return engine_->bufferFrames; }
double AudioOutput::deviceLatency() const { return engine_->latency; }
std::uint64_t AudioOutput::callbackCount() const { return engine_->callbacks.load(std::memory_order_relaxed); }
std::uint64_t AudioOutput::framesRendered() const { return engine_->frames.load(std::memory_order_relaxed); }
std::uint64_t AudioOutput::dropOutCount() const { return engine_->dropOuts.load(std::memory_order_relaxed); }

std::optional<int> AudioOutput::realtimeSchedulingResult() const {
    const int result = engine_->realtimeRequest.load(std::memory_order_relaxed);
    if (result == -2) return std::nullopt;
    return result;
}

void AudioOutput::renderManually(float* left, float* right, std::uint32_t frames, bool late) {
    PLATFORM_ASSERT(engine_->isNull && engine_->clock == NullClock::manual);
    engine_->deviceCallback(left, right, frames, late);
}

namespace {

// soxr at its high quality with a minimum-phase filter: about half the
// cost of libsamplerate's medium sinc with a passband as wide, and of the
// filters of that quality the one that holds back the least.
soxr_t makeConverter(double sourceRate, double deviceRate, soxr_input_fn_t feed, void* state) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, SOXR_MINIMUM_PHASE);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_t converter = soxr_create(sourceRate, deviceRate, 2, &error, &io, &quality, &runtime);
    if (error || !converter) return nullptr;
    if (soxr_set_input_fn(converter, feed, state, conversionChunk)) {
        soxr_delete(converter);
        return nullptr;
    }
    return converter;
}

// soxr sizes its buffers on its first outputs: it makes them here, on silence,
// at the largest render and at the device's buffer, so that the render thread
// allocates nothing. What it then holds of that silence is part of the lead.
void primeConverter(soxr_t converter, std::uint32_t bufferFrames) {
    std::vector<float> out(2 * std::size_t(AudioOutput::maximumFramesPerRender));
    for (int i = 0; i < 8; ++i) soxr_output(converter, out.data(), AudioOutput::maximumFramesPerRender);
    for (int i = 0; i < 64; ++i) soxr_output(converter, out.data(), std::min(bufferFrames, AudioOutput::maximumFramesPerRender));
}

// Source frames a converting place renders ahead of what the device has
// taken, on average, and what the converter's filter and the silence it was
// primed on delay the sound by: found by running a converter made and primed
// the same way on silence with a click in the first frame after the priming.
double conversionLead(double sourceRate, double deviceRate, std::uint32_t bufferFrames) {
    struct Silence {
        std::vector<float> chunk = std::vector<float>(2 * conversionChunk, 0.0f);
        std::vector<float> click = std::vector<float>(2 * conversionChunk, 0.0f);
        bool clickNext = false;
        std::int64_t fed = 0;
    } silence;
    silence.click[0] = silence.click[1] = 1.0f;
    auto feed = [](void* data, soxr_in_t* out, std::size_t requested) -> std::size_t {
        auto* s = static_cast<Silence*>(data);
        const std::size_t n = std::min<std::size_t>(requested, conversionChunk);
        s->fed += std::int64_t(n);
        *out = s->clickNext ? s->click.data() : s->chunk.data();
        s->clickNext = false;
        return n;
    };
    soxr_t converter = makeConverter(sourceRate, deviceRate, feed, &silence);
    if (!converter) return 0;
    primeConverter(converter, bufferFrames);
    silence.fed = 0;
    silence.clickNext = true;
    const std::uint32_t frames = std::min(bufferFrames, AudioOutput::maximumFramesPerRender);
    const int rounds = std::max(32, int(16384 / frames));
    std::vector<float> out(2 * std::size_t(frames) * std::size_t(rounds));
    const double ratio = deviceRate / sourceRate;
    double lead = 0;
    std::int64_t produced = 0;
    for (int i = 0; i < rounds; ++i) {
        produced += std::int64_t(soxr_output(converter, out.data() + 2 * produced, frames));
        lead += double(silence.fed) - double(produced) / ratio;
    }
    soxr_delete(converter);
    // The click is heard where the filter's response peaks.
    std::int64_t heard = 0;
    for (std::int64_t i = 0; i < produced; ++i) {
        if (std::fabs(out[std::size_t(2 * i)]) > std::fabs(out[std::size_t(2 * heard)])) heard = i;
    }
    return lead / rounds + double(heard) / ratio;
}

}  // namespace

std::unique_ptr<AudioOutputConnection> AudioOutput::connect(std::shared_ptr<AudioOutputSource> source, double sourceRate) {
    if (!source || !(sourceRate > 0)) return nullptr;
    auto place = std::make_shared<AudioOutputConnection::Place>();
    place->source = std::move(source);
    place->sourceRate = sourceRate;
    place->ratio = engine_->rate / sourceRate;
    double lead = 0;
    if (sourceRate != engine_->rate) {
        place->converter = makeConverter(sourceRate, engine_->rate, &AudioOutputConnection::Place::feed, place.get());
        if (!place->converter) {
            outputLog().error("No rate conversion from {} Hz to {} Hz.", sourceRate, engine_->rate);
            return nullptr;
        }
        place->chunkLeft.assign(conversionChunk, 0.0f);
        place->chunkRight.assign(conversionChunk, 0.0f);
        place->chunkInterleaved.assign(2 * conversionChunk, 0.0f);
        place->converted.assign(2 * std::size_t(maximumFramesPerRender), 0.0f);
        place->priming = true;
        primeConverter(place->converter, engine_->bufferFrames);
        place->priming = false;
        lead = conversionLead(sourceRate, engine_->rate, engine_->bufferFrames);
    }
    place->latency = std::llround(engine_->latency * sourceRate + lead);

    std::lock_guard lock(engine_->control);
    for (std::size_t i = 0; i < maximumSources; ++i) {
        if (engine_->places[i]) continue;
        place->index = int(i);
        engine_->places[i] = place;
        engine_->slots[i].store(place.get(), std::memory_order_seq_cst);
        return std::unique_ptr<AudioOutputConnection>(new AudioOutputConnection(engine_, std::move(place)));
    }
    outputLog().error("Every one of the {} output places is taken.", maximumSources);
    return nullptr;
}

AudioOutputConnection::AudioOutputConnection(std::shared_ptr<AudioOutput::Engine> engine, std::shared_ptr<Place> place)
    : engine_(std::move(engine)), place_(std::move(place)) {}

AudioOutputConnection::~AudioOutputConnection() {
    stop();
    std::lock_guard lock(engine_->control);
    engine_->slots[place_->index].store(nullptr, std::memory_order_seq_cst);
    if (!engine_->waitForCallbackToEnd()) {
        // The callback hangs: keep the place alive rather than free it under it.
        outputLog().error("A device callback did not end; an output place is left behind.");
        static std::vector<std::shared_ptr<Place>> leftBehind;
        leftBehind.push_back(place_);
    }
    engine_->places[place_->index].reset();
}

void AudioOutputConnection::start() {
    std::lock_guard lock(engine_->control);
    if (place_->running.exchange(true, std::memory_order_seq_cst)) return;
    if (++engine_->runningCount == 1) engine_->startDriver();
}

void AudioOutputConnection::stop() {
    std::lock_guard lock(engine_->control);
    if (!place_->running.exchange(false, std::memory_order_seq_cst)) return;
    engine_->waitForCallbackToEnd();
    if (--engine_->runningCount == 0) engine_->stopDriver();
}

bool AudioOutputConnection::isRunning() const { return place_->running.load(std::memory_order_acquire); }
double AudioOutputConnection::sourceSampleRate() const { return place_->sourceRate; }
std::int64_t AudioOutputConnection::latencyFrames() const { return place_->latency; }

std::int32_t ZOLTAudioHardware::defaultOutputDeviceID() {
    const auto output = AudioOutput::shared();
    if (output->isNullDevice()) return nullDeviceID;
    return std::int32_t(Pa_GetDefaultOutputDevice());
}

}  // namespace ZOLTAudio
