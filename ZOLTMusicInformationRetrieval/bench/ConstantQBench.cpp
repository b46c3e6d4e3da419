// The constant-Q calculator over whole songs: frames per second on one thread and on
// every core for a 4-minute stereo file at 44.1 kHz, and the peak resident size while
// a 10-minute file is processed. The files are generated once, as 16-bit WAV.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Platform/Dispatch.h"
#include "ZOLTAudio/AudioFileWriter.h"
#include "ZOLTAudio/AudioPCMBuffer.h"
#include "ZOLTAudio/AudioFile.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/AudioFileBlockReader.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/ConstantQCalculator.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/FastConstantQPlan.h"

namespace {

namespace fs = std::filesystem;
constexpr double kSampleRate = 44100;

// Removes the generated files when the program ends.
struct GeneratedFiles {
    std::vector<fs::path> paths;
    ~GeneratedFiles() {
        for (const auto& path : paths) fs::remove(path);
    }
};
GeneratedFiles generated;

// A chord of three tones with a slow tremolo and some noise in each channel.
fs::path songFile(int minutes) {
    const fs::path path = fs::temp_directory_path() /
                          ("constantq-bench-" + std::to_string(::getpid()) + "-" + std::to_string(minutes) + ".wav");
    if (fs::exists(path)) return path;
    ZOLTAudio::AudioFileSettings settings;
    settings.sampleRate = kSampleRate;
    settings.channelCount = 2;
    auto writer = ZOLTAudio::AudioFileWriter::forWriting(path, settings);
    if (!writer) std::abort();
    auto block = ZOLTAudio::AudioPCMBuffer::create((*writer)->processingFormat(), 44100);
    std::mt19937 generator(1);
    std::uniform_real_distribution<float> noise(-0.02f, 0.02f);
    const std::int64_t total = static_cast<std::int64_t>(minutes * 60 * kSampleRate);
    for (std::int64_t start = 0; start < total; start += 44100) {
        const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(44100, total - start));
        for (std::uint32_t i = 0; i < n; ++i) {
            const double t = double(start + i) / kSampleRate;
            const double tremolo = 0.6 + 0.4 * std::sin(2 * M_PI * 0.5 * t);
            const double chord = std::sin(2 * M_PI * 220 * t) + std::sin(2 * M_PI * 277.18 * t) +
                                 std::sin(2 * M_PI * 329.63 * t);
            block->channelData(0)[i] = static_cast<float>(0.2 * tremolo * chord) + noise(generator);
            block->channelData(1)[i] = static_cast<float>(0.15 * chord) + noise(generator);
        }
        block->setFrameLength(n);
        if (!(*writer)->writeFromBuffer(*block)) std::abort();
    }
    if (!(*writer)->close()) std::abort();
    generated.paths.push_back(path);
    return path;
}

// Kilobytes from /proc/self/status (VmRSS, VmHWM).
long statusKilobytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
    }
    return -1;
}

// Starts a new peak: the kernel then counts VmHWM from the current resident size.
void resetPeakResidentSize() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::shared_ptr<ZOLTMIR::ConstantQCalculator> calculatorOf(const fs::path& path, int threads) {
    auto made = ZOLTMIR::ConstantQCalculator::make(path, [threads] { return threads; });
    if (!made) std::abort();
    return *made;
}

int allCores() { return static_cast<int>(Platform::activeProcessorCount()); }

void BM_ConstantQCalculatorFourMinutes(benchmark::State& state) {
    const fs::path path = songFile(4);
    const int threads = state.range(0) == 0 ? allCores() : static_cast<int>(state.range(0));
    auto calculator = calculatorOf(path, threads);
    std::size_t frames = 0;
    for (auto _ : state) {
        const ZOLTMIR::Matrix<float> result = calculator->process();
        frames = static_cast<std::size_t>(result.rows());
        benchmark::DoNotOptimize(result.storage().buffer().data());
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frames) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(std::to_string(threads) + " thread(s)");
}
// 0 stands for every core.
BENCHMARK(BM_ConstantQCalculatorFourMinutes)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The serial part of the calculator: one pass of the block reader with the mono mix.
void BM_BlockReaderPassFourMinutes(benchmark::State& state) {
    auto file = ZOLTAudio::AudioFile::forReading(songFile(4));
    if (!file) std::abort();
    const ZOLTMIR::AudioFileBlockReader reader(*file, 65536, 128);
    std::int64_t blocks = 0;
    for (auto _ : state) {
        auto pass = reader.makeIterator();
        blocks = 0;
        while (auto block = pass.next()) {
            ZOLTMIR::Vector<float> mono = ZOLTMIR::monoVector(*block, reader.audioFormat());
            benchmark::DoNotOptimize(mono.storage().buffer().data());
            ++blocks;
        }
    }
    state.counters["blocks/s"] =
        benchmark::Counter(static_cast<double>(blocks) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BlockReaderPassFourMinutes)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The result alone holds frames x 174 floats (about 137 MiB for 10 minutes); the rest
// of the peak is the plan, the working sets and the blocks queued for the workers.
void BM_ConstantQCalculatorTenMinutesMemory(benchmark::State& state) {
    const fs::path path = songFile(10);
    auto calculator = calculatorOf(path, allCores());
    double peakMegabytes = 0, baseMegabytes = 0, resultMegabytes = 0;
    for (auto _ : state) {
        resetPeakResidentSize();
        baseMegabytes = double(statusKilobytes("VmRSS")) / 1024;
        const ZOLTMIR::Matrix<float> result = calculator->process();
        peakMegabytes = double(statusKilobytes("VmHWM")) / 1024;
        resultMegabytes = double(result.rows()) * double(result.columns()) * sizeof(float) / (1024 * 1024);
        benchmark::DoNotOptimize(result.storage().buffer().data());
    }
    state.counters["peak_MB"] = peakMegabytes;
    state.counters["before_MB"] = baseMegabytes;
    state.counters["result_MB"] = resultMegabytes;
}
BENCHMARK(BM_ConstantQCalculatorTenMinutesMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The plan's own transform of a 30-second mono signal into a matrix.
void BM_FastConstantQPlanTransform(benchmark::State& state) {
    const ZOLTMIR::FastConstantQPlan plan(44100, 65536, 128, 21, 27.5, 4186.009044809578, 24, state.range(0));
    std::mt19937 generator(2);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    const ZOLTMIR::Vector<float> signal(30 * 44100, [&](std::ptrdiff_t) { return uniform(generator); });
    const std::int64_t frames = plan.outputFrameCount(signal, 0, 0);
    ZOLTMIR::Matrix<float> out = ZOLTMIR::Matrix<float>::zeros(frames, plan.binCount());
    for (auto _ : state) {
        plan.transform(signal, 0, 0, out);
        benchmark::DoNotOptimize(out.storage().buffer().data());
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frames) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FastConstantQPlanTransform)->Arg(1)->Arg(16)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_FastConstantQPlanBuild(benchmark::State& state) {
    for (auto _ : state) {
        ZOLTMIR::FastConstantQPlan plan(44100, 65536, 128, 21, 27.5, 4186.009044809578, 24, 1);
        benchmark::DoNotOptimize(plan.binCount());
    }
}
BENCHMARK(BM_FastConstantQPlanBuild)->Unit(benchmark::kMillisecond);

}  // namespace
