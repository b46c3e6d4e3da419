// Exporting a four-minute song: to M4A with stretching at 0.75× speed (the
// whole render path: decoding, the stretcher, the isolation effect, the mixer,
// rate conversion, the AAC encoder and the tags), and at its own speed to WAV
// and to M4A, where the song goes from the decoder to the encoder.
// "times_real_time" is how many times faster than the exported audio plays
// (goals: at least 20 rendered, at least 50 for WAV at its own speed). The
// stretched export also runs the `ffmpeg` → `rubberband` → `ffmpeg` chain
// (the same engine, the same speed, the same AAC at 44.1 kHz) in the same
// run and reports "ratio_to_chain", our wall time over the chain's (goal: at
// most 0.5); TESK_EXPORT_BENCH_SKIP_CHAIN=1 leaves the chain out. The
// copies also run `ffmpeg` on the same conversion in the same run and report
// "ratio_to_ffmpeg", our CPU time over its (goal for M4A: at most 1.3).
// TESK_EXPORT_BENCH_SECONDS sets another song length.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Platform/UserDefaults.h"
#include "TeskAudio/AudioEngine/TeskSlowingAudioQuality.h"
#include "TeskAudio/Export/TeskAudioExporter.h"
#include "ZOLTAudio/AudioFileWriter.h"

using namespace TeskAudio;

namespace {

constexpr double kRate = 48000;
const double kSeconds = std::getenv("TESK_EXPORT_BENCH_SECONDS") ? std::atof(std::getenv("TESK_EXPORT_BENCH_SECONDS")) : 240;
constexpr double kSpeed = 0.75;

// A chord on a bass line with noise hits, made here at 48 kHz so that the
// export converts the rate as well.
std::filesystem::path songFile() {
    static const std::filesystem::path path = [] {
        const auto file = std::filesystem::temp_directory_path() / ("tesk-export-bench-" + std::to_string(::getpid()) + ".wav");
        ZOLTAudio::AudioFileSettings settings;
        settings.sampleRate = kRate;
        auto writer = ZOLTAudio::AudioFileWriter::forWriting(file, settings);
        if (!writer) std::abort();
        const auto second = std::uint32_t(kRate);
        auto block = ZOLTAudio::AudioPCMBuffer::create((*writer)->processingFormat(), second);
        std::uint32_t seed = 1;
        for (std::int64_t start = 0; start < std::int64_t(kSeconds * kRate); start += second) {
            for (std::uint32_t i = 0; i < second; ++i) {
                const double t = double(start + i) / kRate;
                const double chord = std::sin(2 * M_PI * 220 * t) + std::sin(2 * M_PI * 277.2 * t) + std::sin(2 * M_PI * 329.6 * t);
                const double bass = std::sin(2 * M_PI * (std::fmod(t, 2.0) < 1 ? 55 : 73.4) * t);
                seed = seed * 1664525u + 1013904223u;
                const double hit = std::fmod(t, 0.5) < 0.03 ? (double(seed >> 8) / 8388608.0 - 1.0) * std::exp(-std::fmod(t, 0.5) * 80) : 0;
                block->channelData(0)[i] = float(0.15 * chord + 0.3 * bass + 0.4 * hit);
                block->channelData(1)[i] = float(0.12 * chord + 0.3 * bass + 0.3 * hit);
            }
            block->setFrameLength(second);
            if (!(*writer)->writeFromBuffer(*block)) std::abort();
        }
        if (!(*writer)->close()) std::abort();
        return file;
    }();
    return path;
}

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// CPU seconds of `ffmpeg` converting the song to 44.1 kHz 16-bit stereo in
// the given format (its own AAC encoder, one thread), or a negative number.
double ffmpegCPUSeconds(const std::filesystem::path& song, const std::filesystem::path& destination, bool aac) {
    const std::string codec = aac ? "-c:a aac -aac_pns 0" : "-c:a pcm_s16le";
    const std::string command = "ffmpeg -nostdin -v error -y -threads 1 -i '" + song.string() + "' -ar 44100 -ac 2 " + codec +
                                " '" + destination.string() + "'";
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    if (std::system(command.c_str()) != 0) return -1;
    return cpuSeconds(RUSAGE_CHILDREN) - before;
}

void exportOnce(benchmark::State& state, const std::filesystem::path& destination, double speed, bool tags) {
    TeskAudioExportConfiguration config;
    config.destinationURL = destination;
    config.playbackSpeed = speed;
    if (tags) config.metadata = TeskAudioExportMetadata{"Artist", "Album", "2024", {}};
    auto exporter = TeskAudioExporter::create(songFile(), config);
    if (!exporter || !(*exporter)->runExportOperation()) state.SkipWithError("the export failed");
}

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Wall seconds of the command-line chain doing our stretched export: `ffmpeg`
// decodes to float WAV, `rubberband` stretches with the engine and the mode
// our export uses (real-time mode, the player's quality), `ffmpeg` converts
// to 44.1 kHz and encodes AAC; a negative number when a step fails.
double chainWallSeconds(const std::filesystem::path& song, const std::filesystem::path& base, double speed) {
    const auto decoded = base.string() + "-chain-in.wav";
    const auto stretched = base.string() + "-chain-out.wav";
    const auto encoded = base.string() + "-chain.m4a";
    const auto setting = TeskAudio::StretcherSetting::stored(*Platform::UserDefaults::standardUserDefaults());
    const std::string engine = setting.quality >= 303 ? "--fine" : "--fast";
    const std::string steps[] = {
        "ffmpeg -nostdin -v error -y -i '" + song.string() + "' -c:a pcm_f32le '" + decoded + "'",
        "rubberband -q --realtime " + engine + " --tempo " + std::to_string(speed) + " '" + decoded + "' '" + stretched + "' > /dev/null",
        "ffmpeg -nostdin -v error -y -i '" + stretched + "' -ar 44100 -ac 2 -c:a aac -aac_pns 0 '" + encoded + "'",
    };
    const double start = wallSeconds();
    bool failed = false;
    for (const auto& step : steps) failed = failed || std::system(step.c_str()) != 0;
    const double seconds = wallSeconds() - start;
    for (const auto& file : {decoded, stretched, encoded}) std::filesystem::remove(file);
    return failed ? -1 : seconds;
}

void BM_ExportFourMinutesToM4AAtThreeQuarterSpeed(benchmark::State& state) {
    const auto base = std::filesystem::temp_directory_path() / ("tesk-export-bench-" + std::to_string(::getpid()));
    const auto destination = base.string() + ".m4a";
    const bool withChain = !std::getenv("TESK_EXPORT_BENCH_SKIP_CHAIN");
    songFile();
    double ours = 0, chain = 0;
    for (auto _ : state) {
        const double start = wallSeconds();
        exportOnce(state, destination, kSpeed, true);
        ours += wallSeconds() - start;
        if (!withChain) continue;
        state.PauseTiming();
        const double theirs = chainWallSeconds(songFile(), base, kSpeed);
        state.ResumeTiming();
        if (theirs < 0) {
            state.SkipWithError("the ffmpeg and rubberband chain failed");
            break;
        }
        chain += theirs;
    }
    const double exportedSeconds = kSeconds / kSpeed;
    state.counters["times_real_time"] =
        benchmark::Counter(exportedSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["wall_seconds"] = ours / double(state.iterations());
    if (chain > 0) {
        state.counters["chain_wall_seconds"] = chain / double(state.iterations());
        state.counters["ratio_to_chain"] = ours / chain;
    }
    std::filesystem::remove(destination);
}
BENCHMARK(BM_ExportFourMinutesToM4AAtThreeQuarterSpeed)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The same stretched export to WAV: the render in sections without the AAC
// encoder, which runs on one thread beside it.
void BM_ExportFourMinutesToWAVAtThreeQuarterSpeed(benchmark::State& state) {
    const auto destination = std::filesystem::temp_directory_path() / ("tesk-export-bench-" + std::to_string(::getpid()) + "-slow.wav");
    for (auto _ : state) exportOnce(state, destination, kSpeed, false);
    state.counters["times_real_time"] = benchmark::Counter(kSeconds / kSpeed * double(state.iterations()), benchmark::Counter::kIsRate);
    std::filesystem::remove(destination);
}
BENCHMARK(BM_ExportFourMinutesToWAVAtThreeQuarterSpeed)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// At its own speed: our export and ffmpeg's, side by side.
void exportAsRecorded(benchmark::State& state, const char* extension) {
    const bool aac = std::string(extension) == "m4a";
    const auto base = std::filesystem::temp_directory_path() / ("tesk-export-bench-" + std::to_string(::getpid()));
    const auto ours = base.string() + "-ours." + extension;
    const auto theirs = base.string() + "-ffmpeg." + extension;
    songFile();
    double ourCPU = 0, ffmpegCPU = 0;
    for (auto _ : state) {
        const double before = cpuSeconds(RUSAGE_SELF);
        exportOnce(state, ours, 1.0, false);
        ourCPU += cpuSeconds(RUSAGE_SELF) - before;
        state.PauseTiming();
        const double theirCPU = ffmpegCPUSeconds(songFile(), theirs, aac);
        state.ResumeTiming();
        if (theirCPU < 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        ffmpegCPU += theirCPU;
    }
    state.counters["times_real_time"] = benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["cpu_seconds"] = ourCPU / double(state.iterations());
    state.counters["ffmpeg_cpu_seconds"] = ffmpegCPU / double(state.iterations());
    if (ffmpegCPU > 0) state.counters["ratio_to_ffmpeg"] = ourCPU / ffmpegCPU;
    std::filesystem::remove(ours);
    std::filesystem::remove(theirs);
}

// The same WAV export at its own speed through the render path, as every
// export went before the copy: the copy's gain.
void BM_ExportFourMinutesToWAVThroughTheRender(benchmark::State& state) {
    const auto destination = std::filesystem::temp_directory_path() / ("tesk-export-bench-" + std::to_string(::getpid()) + "-render.wav");
    for (auto _ : state) {
        TeskAudioExportConfiguration config;
        config.destinationURL = destination;
        auto exporter = TeskAudioExporter::create(songFile(), config);
        if (!exporter) {
            state.SkipWithError("the song could not be opened");
            break;
        }
        auto& player = *(*exporter)->playbackController();
        if (!writeSamplesInRange(player, {0, player.totalFrames()}, destination, TeskAudioExportFileType::wav, {}, {})) {
            state.SkipWithError("the render failed");
            break;
        }
    }
    state.counters["times_real_time"] = benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
    std::filesystem::remove(destination);
}
BENCHMARK(BM_ExportFourMinutesToWAVThroughTheRender)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_ExportFourMinutesToWAVAsRecorded(benchmark::State& state) { exportAsRecorded(state, "wav"); }
void BM_ExportFourMinutesToM4AAsRecorded(benchmark::State& state) { exportAsRecorded(state, "m4a"); }
BENCHMARK(BM_ExportFourMinutesToWAVAsRecorded)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ExportFourMinutesToM4AAsRecorded)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The song made for the run goes with it.
struct SongRemover {
    ~SongRemover() {
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::temp_directory_path() / ("tesk-export-bench-" + std::to_string(::getpid()) + ".wav"),
                                ignored);
    }
} songRemover;

}  // namespace
