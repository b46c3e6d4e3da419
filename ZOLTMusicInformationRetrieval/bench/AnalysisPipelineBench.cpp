// The analysis front ends over a 4-minute stereo file at 44.1 kHz: the onset-envelope
// chain (both forms) and the chord network's input frames. Each prints frames per
// second and "realtime", seconds of audio analysed per second, on 1 thread and with
// 16 analyses at once (16 threads, each its own file reader and chain); the input
// frames also on one file with 16 working sets (the constant-Q frames of a read spread
// over the threads). The goal is above 100 times real time on 16 cores.
//
// ChordDetection runs the network chord operation end to end from the file (the constant-Q
// spectrogram, the structured chord network with seeded weights on the system default
// device, decoding and spelling) and prints its time beside the realtime factor; the goal
// for a 4-minute song on 16 cores is below one second.
//
// BeatTrackerAgainstAubio times the beat tracker of a file and `aubio beat` (Debian
// aubio-tools) on the same file in alternating rounds and prints the ratio (ours ÷
// aubio's, the fastest round of each; below 1 is faster). Both start from the file.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <numbers>
#include <random>
#include <string>

#include "../tests/SeededChordWeights.h"
#include "ZOLTAudio/AudioFileWriter.h"
#include "ZOLTMusicInformationRetrieval/DetectChordsOperation.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BeatTracker.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/CachingAudioFileDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/OnsetEnvelopeDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/SpectralInputFramesDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/SpectralSources.h"

namespace {

namespace fs = std::filesystem;
using namespace ZOLTMIR;

constexpr double songSeconds = 240;

// A pulse of noise bursts every half second over a changing triad, written once as
// 16-bit WAV and removed when the program ends.
struct Song {
    fs::path path;
    Song() {
        path = fs::temp_directory_path() / ("analysis-bench-" + std::to_string(::getpid()) + ".wav");
        ZOLTAudio::AudioFileSettings settings;
        settings.sampleRate = 44100;
        settings.channelCount = 2;
        auto writer = ZOLTAudio::AudioFileWriter::forWriting(path, settings);
        if (!writer) std::abort();
        auto block = ZOLTAudio::AudioPCMBuffer::create((*writer)->processingFormat(), 44100);
        std::mt19937 generator(4);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        const auto total = std::int64_t(songSeconds * 44100);
        for (std::int64_t start = 0; start < total; start += 44100) {
            for (std::uint32_t i = 0; i < 44100; ++i) {
                const std::int64_t n = start + i;
                const double t = double(n) / 44100;
                const double root = 220.0 * std::exp2(double((n / 88200) % 5) / 12.0);
                const double triad = std::sin(2 * std::numbers::pi * root * t) +
                                     std::sin(2 * std::numbers::pi * root * 1.26 * t) +
                                     std::sin(2 * std::numbers::pi * root * 1.5 * t);
                const std::int64_t sinceBeat = n % 22050;
                const double burst = sinceBeat < 400 ? noise(generator) * std::exp(-double(sinceBeat) / 80.0) : 0.0;
                block->channelData(0)[i] = float(0.15 * triad + 0.5 * burst);
                block->channelData(1)[i] = float(0.12 * triad + 0.4 * burst);
            }
            block->setFrameLength(44100);
            if (!(*writer)->writeFromBuffer(*block)) std::abort();
        }
        if (!(*writer)->close()) std::abort();
    }
    ~Song() { fs::remove(path); }
};

const fs::path& song() {
    static Song made;
    return made.path;
}

void report(benchmark::State& state, std::int64_t framesPerRun) {
    const double runs = double(state.iterations());
    state.counters["frames/s"] = benchmark::Counter(double(framesPerRun) * runs, benchmark::Counter::kIsRate);
    state.counters["realtime"] = benchmark::Counter(songSeconds * runs, benchmark::Counter::kIsRate);
}

void BM_OnsetEnvelopeChain(benchmark::State& state) {
    const fs::path& path = song();
    std::int64_t frames = 0;
    for (auto _ : state) {
        auto file = audioFile(path, 32768);
        if (!file) std::abort();
        onsetEnvelope(*file).run([&](Platform::Result<OnsetEnvelope> result) {
            if (!result) std::abort();
            frames = result->envelope.count();
        });
    }
    report(state, frames);
}
BENCHMARK(BM_OnsetEnvelopeChain)->Threads(1)->Threads(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OnsetEnvelopeDataSource(benchmark::State& state) {
    const fs::path& path = song();
    std::int64_t frames = 0;
    for (auto _ : state) {
        auto file = AudioFileDataSource::make(path);
        if (!file) std::abort();
        auto resampled = std::make_shared<FormatConvertingAudioBufferDataSource>(
            *file, *ZOLTAudio::AudioFormat::standardFormat(8000, 1));
        auto cached = std::make_shared<CachingAudioBufferDataSource>(resampled, 12800);
        auto mel = std::make_shared<MelFrequencySpectrogramDataSource>(
            std::make_shared<STFTDataSource>(cached, 32, 256, 256), 40);
        OnsetEnvelopeDataSource onsets(mel, false);
        auto envelope = onsets.readAllFrames();
        if (!envelope) std::abort();
        frames = envelope->rows();
    }
    report(state, frames);
}
BENCHMARK(BM_OnsetEnvelopeDataSource)->Threads(1)->Threads(16)->Unit(benchmark::kMillisecond)->UseRealTime();

std::shared_ptr<const ConstantQPlan> networkPlan(std::int64_t workingSets) {
    const FrameMetrics& m = FrameMetrics::defaultMetrics();
    const StandardPitchReference a440{440.0};
    auto plan = makeConstantQPlan(22050, 65536, m.skipLength, m.minMIDINote, a440.frequency(m.minMIDINote),
                                  a440.frequency(m.maxMIDINote), m.binsPerOctave, workingSets);
    if (!plan) std::abort();
    return *plan;
}

std::int64_t readAllInputFrames(const std::shared_ptr<const ConstantQPlan>& plan) {
    auto source = SpectralInputFramesDataSource::make(song(), FrameMetrics::defaultMetrics());
    if (!source) std::abort();
    (*source)->prepare(plan);
    auto iterator = (*source)->makeIterator();
    std::int64_t frames = 0;
    while (auto matrix = iterator.next()) {
        benchmark::DoNotOptimize(matrix->storage().buffer().data());
        ++frames;
    }
    return frames;
}

// Each analysis with its own plan of one working set: one thread per file.
void BM_ChordNetworkInputFrames(benchmark::State& state) {
    const auto plan = networkPlan(1);
    std::int64_t frames = 0;
    for (auto _ : state) frames = readAllInputFrames(plan);
    report(state, frames);
}
BENCHMARK(BM_ChordNetworkInputFrames)->Threads(1)->Threads(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// One file, the constant-Q frames of each read spread over as many working sets.
void BM_ChordNetworkInputFramesOneFile(benchmark::State& state) {
    const auto plan = networkPlan(state.range(0));
    std::int64_t frames = 0;
    for (auto _ : state) frames = readAllInputFrames(plan);
    report(state, frames);
    state.SetLabel(std::to_string(state.range(0)) + " working sets");
}
BENCHMARK(BM_ChordNetworkInputFramesOneFile)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Wants every chord, in C major.
class ChordDelegate final : public ChordDetectionOperationDelegate {
public:
    std::size_t chords = 0;
    void chordDetectionDidBeginIn(ChordDetectionOperation&) override {}
    bool requiresChordDetectionIn(ChordDetectionOperation&) override { return true; }
    void chordDetectionDidBeginProcessingIn(ChordDetectionOperation&) override {}
    std::vector<std::int64_t> beatLocationsForChordDetectionOperation(ChordDetectionOperation&) override { return {}; }
    double tuningEstimationForChordDetectionOperation(ChordDetectionOperation&) override { return 440; }
    ZKey keyForChordDetectionOperation(ChordDetectionOperation&) override {
        return ZKey(*ZChord::chordWithString("C"));
    }
    void chordDetectionDidFinishProcessingWithResults(const std::vector<ChordDetectionResult>& results,
                                                      ChordDetectionOperation&) override {
        chords = results.size();
    }
    void chordDetectionDidFinishIn(ChordDetectionOperation&) override {}
    void chordDetectionDidFinishProcessingIn(ChordDetectionOperation&) override {}
};

void BM_ChordDetection(benchmark::State& state) {
    // Seeded weights, written once and removed when the program ends.
    static const struct Weights {
        fs::path path = fs::temp_directory_path() / ("chord-detection-bench-" + std::to_string(::getpid()));
        Weights() {
            fs::create_directories(path);
            chordtest::writeStructuredChordWeights(path, 7);
        }
        ~Weights() { fs::remove_all(path); }
    } written;
    const fs::path& weights = written.path;
    // The song is made before the clock runs, not in the first iteration.
    const fs::path& path = song();
    auto delegate = std::make_shared<ChordDelegate>();
    std::int64_t frames = 0;
    for (auto _ : state) {
        auto operation = DetectChordsOperation::make(path, weights);
        if (!operation) std::abort();
        (*operation)->setDelegate(delegate);
        (*operation)->start();
        frames = std::int64_t((*operation)->topKResults().size());
    }
    report(state, frames);
    state.counters["seconds"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["chords"] = double(delegate->chords);
}
BENCHMARK(BM_ChordDetection)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

double secondsOf(const std::function<void()>& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `aubio beat` over the file, its beat times counted; -1 when the tool is missing or fails.
std::int64_t aubioBeats(const fs::path& path) {
    const std::string command = "aubio beat '" + path.string() + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    std::int64_t lines = 0;
    char line[256];
    while (std::fgets(line, sizeof line, pipe) != nullptr) ++lines;
    return ::pclose(pipe) == 0 ? lines : -1;
}

void BM_BeatTrackerAgainstAubio(benchmark::State& state) {
    const fs::path& path = song();
    double ours = 1e300, aubio = 1e300;
    std::int64_t beats = 0, aubioCount = 0;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            ours = std::min(ours, secondsOf([&] {
                                auto tracker = BeatTracker::make(path);
                                if (!tracker) std::abort();
                                beats = std::int64_t((*tracker)->process().size());
                            }));
            aubio = std::min(aubio, secondsOf([&] { aubioCount = aubioBeats(path); }));
        }
    }
    if (aubioCount < 0) {
        state.SkipWithError("aubio beat did not run (install aubio-tools)");
        return;
    }
    state.counters["ours_s"] = ours;
    state.counters["aubio_s"] = aubio;
    state.counters["ratio"] = ours / aubio;
    state.counters["beats"] = double(beats);
    state.counters["aubio_beats"] = double(aubioCount);
}
BENCHMARK(BM_BeatTrackerAgainstAubio)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
