// The constant-Q calculator over whole songs, each run beside its floor in the same
// run: a 4-minute stereo file at 44.1 kHz on 1 and on 16 threads against the FFTs
// alone (one 65536-point real FFT per 128-sample hop, raw FFTW on as many threads),
// and the peak resident size while a 10-minute file is processed against the size
// of its result matrix. The files are generated once, as 16-bit WAV.

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Dispatch.h"
#include "ZOLTAudio/AudioFileWriter.h"
#include "ZOLTAudio/AudioPCMBuffer.h"
#include "ZOLTAudio/AudioFile.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/AudioFileBlockReader.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/ConstantQCalculator.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/FastConstantQPlan.h"
#include "ZOLTMusicInformationRetrieval/Vectors/DFTEngine.h"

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

// A number from /proc/self/status: kilobytes for VmRSS and VmHWM, a count for Threads.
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

// User and system time of the whole process.
double processCPUSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double secondsOf(const std::function<void()>& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The floor: `frames` real FFTs of `size` points with the plan the vector layer
// makes (its kept plans where it has them), spread over `threads` threads with
// arrays of their own.
double secondsOfFFTsAlone(std::int64_t frames, int size, int threads) {
    auto setup = ZOLTMIR::dftCreateRealSetup<float>(nullptr, static_cast<std::size_t>(size),
                                                    ZOLTMIR::DFTDirection::forward);
    if (setup == nullptr) std::abort();
    const double seconds = secondsOf([&] {
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                float* samples = fftwf_alloc_real(static_cast<std::size_t>(size));
                fftwf_complex* spectrum = fftwf_alloc_complex(static_cast<std::size_t>(size / 2 + 1));
                std::mt19937 generator(static_cast<unsigned>(t));
                std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
                for (int i = 0; i < size; ++i) samples[i] = uniform(generator);
                for (std::int64_t k = t; k < frames; k += threads) {
                    ZOLTMIR::dftExecuteRealSamplesToHalfSpectrum(setup, samples, static_cast<std::size_t>(size),
                                                                 reinterpret_cast<float*>(spectrum));
                }
                fftwf_free(samples);
                fftwf_free(spectrum);
            });
        }
        for (auto& worker : workers) worker.join();
    });
    ZOLTMIR::dftDestroySetup(setup);
    return seconds;
}

// The result alone holds frames x 174 floats (about 137 MiB for 10 minutes); the rest
// of the peak is the plan, the working sets and the segments queued for the workers.
// Runs first, so that no earlier case's freed memory hides in the figures.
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
    state.counters["ratio"] = (peakMegabytes - baseMegabytes) / resultMegabytes;
}
BENCHMARK(BM_ConstantQCalculatorTenMinutesMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_ConstantQCalculatorFourMinutes(benchmark::State& state) {
    const fs::path path = songFile(4);
    const int threads = static_cast<int>(state.range(0));
    auto calculator = calculatorOf(path, threads);
    auto file = ZOLTAudio::AudioFile::forReading(path);
    if (!file) std::abort();
    std::int64_t frames = ((*file)->length() + 127) / 128;
    double calculatorSeconds = 0, floorSeconds = 0, calculatorCPU = 0, floorCPU = 0;
    auto floor = [&] {
        const double cpu = processCPUSeconds();
        const double seconds = secondsOfFFTsAlone(frames, 65536, threads);
        return std::pair(seconds, processCPUSeconds() - cpu);
    };
    for (auto _ : state) {
        // The machine is shared: the floor is taken before and after, and averaged.
        const auto before = floor();
        const double cpu = processCPUSeconds();
        calculatorSeconds = secondsOf([&] {
            const ZOLTMIR::Matrix<float> result = calculator->process();
            frames = result.rows();
            benchmark::DoNotOptimize(result.storage().buffer().data());
        });
        calculatorCPU = processCPUSeconds() - cpu;
        const auto after = floor();
        floorSeconds = (before.first + after.first) / 2;
        floorCPU = (before.second + after.second) / 2;
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["frames/s"] = static_cast<double>(frames) / calculatorSeconds;
    state.counters["calculator_s"] = calculatorSeconds;
    state.counters["ffts_s"] = floorSeconds;
    state.counters["ratio"] = calculatorSeconds / floorSeconds;
    // CPU time of the whole process, the reading thread included: the ratio that
    // other work on the machine disturbs least.
    state.counters["ratio_cpu"] = calculatorCPU / floorCPU;
    state.SetLabel(std::to_string(threads) + " thread(s)");
}
BENCHMARK(BM_ConstantQCalculatorFourMinutes)->Arg(1)->Arg(16)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The serial part of the calculator: one pass of the block reader with the mono mix,
// on this thread alone. The process's CPU time over the pass's wall time shows what
// else burns CPU beside it (1 when nothing does), and Threads how many threads the
// process holds.
void BM_BlockReaderPassFourMinutes(benchmark::State& state) {
    auto file = ZOLTAudio::AudioFile::forReading(songFile(4));
    if (!file) std::abort();
    const ZOLTMIR::AudioFileBlockReader reader(*file, 65536, 128);
    std::int64_t blocks = 0;
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        const double cpuBefore = processCPUSeconds();
        wall = secondsOf([&] {
            auto pass = reader.makeIterator();
            blocks = 0;
            while (auto block = pass.next()) {
                ZOLTMIR::Vector<float> mono = ZOLTMIR::monoVector(*block, reader.audioFormat());
                benchmark::DoNotOptimize(mono.storage().buffer().data());
                ++blocks;
            }
        });
        cpu = processCPUSeconds() - cpuBefore;
    }
    state.counters["blocks/s"] = static_cast<double>(blocks) / wall;
    state.counters["process_cpu_over_wall"] = cpu / wall;
    state.counters["threads"] = static_cast<double>(statusKilobytes("Threads"));
}
BENCHMARK(BM_BlockReaderPassFourMinutes)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The plan's own transform of a 30-second mono signal into a matrix, on a pool of
// 1 and of 16 working sets, beside the same number of FFTs alone on as many threads:
// the chords' geometry (44.1 kHz, 24 bins an octave; second argument 0) and the
// spectrogram's (11,025 Hz, 60 bins an octave, whose kernel is several times larger;
// second argument 1).
void BM_FastConstantQPlanTransform(benchmark::State& state) {
    const int poolSize = static_cast<int>(state.range(0));
    const bool spectrogram = state.range(1) == 1;
    const std::int64_t rate = spectrogram ? 11025 : 44100;
    const ZOLTMIR::FastConstantQPlan plan(rate, 65536, 128, 21, 27.5, spectrogram ? 2793.83 : 4186.009044809578,
                                          spectrogram ? 60 : 24, poolSize);
    state.SetLabel(spectrogram ? "spectrogram geometry" : "chord geometry");
    std::mt19937 generator(2);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    const ZOLTMIR::Vector<float> signal(30 * rate, [&](std::ptrdiff_t) { return uniform(generator); });
    const std::int64_t frames = plan.outputFrameCount(signal, 0, 0);
    ZOLTMIR::Matrix<float> out = ZOLTMIR::Matrix<float>::zeros(frames, plan.binCount());
    double transformSeconds = 0, floorSeconds = 0, transformCPU = 0, floorCPU = 0;
    const int threads = std::min(poolSize, allCores());
    auto floor = [&] {
        const double cpu = processCPUSeconds();
        const double seconds = secondsOfFFTsAlone(frames, int(plan.fftSize()), threads);
        return std::pair(seconds, processCPUSeconds() - cpu);
    };
    for (auto _ : state) {
        const auto before = floor();
        const double cpu = processCPUSeconds();
        transformSeconds = secondsOf([&] { plan.transform(signal, 0, 0, out); });
        transformCPU = processCPUSeconds() - cpu;
        benchmark::DoNotOptimize(out.storage().buffer().data());
        const auto after = floor();
        floorSeconds = (before.first + after.first) / 2;
        floorCPU = (before.second + after.second) / 2;
    }
    state.counters["frames/s"] = static_cast<double>(frames) / transformSeconds;
    state.counters["transform_s"] = transformSeconds;
    state.counters["ffts_s"] = floorSeconds;
    state.counters["ratio"] = transformSeconds / floorSeconds;
    state.counters["ratio_cpu"] = transformCPU / floorCPU;
}
BENCHMARK(BM_FastConstantQPlanTransform)
    ->Args({1, 0})
    ->Args({16, 0})
    ->Args({1, 1})
    ->Args({16, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Short calls, as the key detection makes them: 160 calls of 32 frames each with the
// key's plan (11,025 Hz, C3 to C7 at 36 bins an octave, hop 512, 8,192-point FFT) and
// its pool of 4 working sets, against the same calls with a pool of 1 (one frame at a
// time); "ratio" is pool 4 ÷ pool 1 (below 1: the processors help).
void BM_FastConstantQPlanShortCalls(benchmark::State& state) {
    auto plan = [](std::int64_t pool) {
        return ZOLTMIR::FastConstantQPlan(11025, 65536, 512, 48, 440 * 0.29730177875068026, 440 * 4.756828460010884,
                                          36, pool);
    };
    const ZOLTMIR::FastConstantQPlan four = plan(4), one = plan(1);
    std::mt19937 generator(3);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    const std::int64_t samples = four.maximumWindowLength() + 31 * four.skipLength();
    const ZOLTMIR::Vector<float> block(samples, [&](std::ptrdiff_t) { return uniform(generator); });
    ZOLTMIR::Matrix<float> out = ZOLTMIR::Matrix<float>::zeros(32, four.binCount());
    auto calls = [&](const ZOLTMIR::FastConstantQPlan& p) {
        return secondsOf([&] {
            const std::int64_t left = p.maximumWindowLength() / 2;
            for (int call = 0; call < 160; ++call) p.transform(block, left, p.maximumWindowLength() - left, out);
        });
    };
    double parallel = 0, serial = 0;
    for (auto _ : state) {
        parallel = calls(four);
        serial = calls(one);
    }
    state.counters["pool4_s"] = parallel;
    state.counters["pool1_s"] = serial;
    state.counters["ratio"] = parallel / serial;
}
BENCHMARK(BM_FastConstantQPlanShortCalls)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// A plan built with its kernel designed afresh, and built again where a plan of
// its geometry was built before (the kernel is reused).
void BM_FastConstantQPlanBuild(benchmark::State& state) {
    for (auto _ : state) {
        ZOLTMIR::FastConstantQPlan::forgetKeptKernels();
        ZOLTMIR::FastConstantQPlan plan(44100, 65536, 128, 21, 27.5, 4186.009044809578, 24, 1);
        benchmark::DoNotOptimize(plan.binCount());
    }
}
BENCHMARK(BM_FastConstantQPlanBuild)->Unit(benchmark::kMillisecond);

void BM_FastConstantQPlanBuildAgain(benchmark::State& state) {
    ZOLTMIR::FastConstantQPlan first(44100, 65536, 128, 21, 27.5, 4186.009044809578, 24, 1);
    for (auto _ : state) {
        ZOLTMIR::FastConstantQPlan plan(44100, 65536, 512, 21, 27.5, 4186.009044809578, 24, 1);
        benchmark::DoNotOptimize(plan.binCount());
    }
}
BENCHMARK(BM_FastConstantQPlanBuildAgain)->Unit(benchmark::kMillisecond);

}  // namespace
