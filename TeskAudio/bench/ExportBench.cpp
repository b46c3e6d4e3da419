// Exporting a four-minute song to M4A with stretching at 0.75× speed: the
// whole path (decoding, the stretcher, the isolation effect, the mixer, rate
// conversion, the AAC encoder and the tags). "times_real_time" is how many
// times faster than the exported audio plays (the goal is at least 20).
// TESK_EXPORT_BENCH_SECONDS sets another song length.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "TeskAudio/Export/TeskAudioExporter.h"
#include "ZOLTAudio/AudioFileWriter.h"

using namespace TeskAudio;

namespace {

constexpr double kRate = 44100;
const double kSeconds = std::getenv("TESK_EXPORT_BENCH_SECONDS") ? std::atof(std::getenv("TESK_EXPORT_BENCH_SECONDS")) : 240;
constexpr double kSpeed = 0.75;

// A chord on a bass line with noise hits, made here.
std::filesystem::path songFile() {
    static const std::filesystem::path path = [] {
        const auto file = std::filesystem::temp_directory_path() / ("tesk-export-bench-" + std::to_string(::getpid()) + ".wav");
        auto writer = ZOLTAudio::AudioFileWriter::forWriting(file, ZOLTAudio::AudioFileSettings{});
        if (!writer) std::abort();
        auto block = ZOLTAudio::AudioPCMBuffer::create((*writer)->processingFormat(), 44100);
        std::uint32_t seed = 1;
        for (std::int64_t start = 0; start < std::int64_t(kSeconds * kRate); start += 44100) {
            for (std::uint32_t i = 0; i < 44100; ++i) {
                const double t = double(start + i) / kRate;
                const double chord = std::sin(2 * M_PI * 220 * t) + std::sin(2 * M_PI * 277.2 * t) + std::sin(2 * M_PI * 329.6 * t);
                const double bass = std::sin(2 * M_PI * (std::fmod(t, 2.0) < 1 ? 55 : 73.4) * t);
                seed = seed * 1664525u + 1013904223u;
                const double hit = std::fmod(t, 0.5) < 0.03 ? (double(seed >> 8) / 8388608.0 - 1.0) * std::exp(-std::fmod(t, 0.5) * 80) : 0;
                block->channelData(0)[i] = float(0.15 * chord + 0.3 * bass + 0.4 * hit);
                block->channelData(1)[i] = float(0.12 * chord + 0.3 * bass + 0.3 * hit);
            }
            block->setFrameLength(44100);
            if (!(*writer)->writeFromBuffer(*block)) std::abort();
        }
        if (!(*writer)->close()) std::abort();
        return file;
    }();
    return path;
}

void BM_ExportFourMinutesToM4AAtThreeQuarterSpeed(benchmark::State& state) {
    const auto song = songFile();
    const auto destination = std::filesystem::temp_directory_path() / ("tesk-export-bench-" + std::to_string(::getpid()) + ".m4a");
    TeskAudioExportConfiguration config;
    config.destinationURL = destination;
    config.playbackSpeed = kSpeed;
    config.metadata = TeskAudioExportMetadata{"Artist", "Album", "2024", {}};
    for (auto _ : state) {
        auto exporter = TeskAudioExporter::create(song, config);
        if (!exporter || !(*exporter)->runExportOperation()) {
            state.SkipWithError("the export failed");
            break;
        }
    }
    const double exportedSeconds = kSeconds / kSpeed;
    state.counters["times_real_time"] =
        benchmark::Counter(exportedSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
    std::filesystem::remove(destination);
    std::filesystem::remove(song);
}
BENCHMARK(BM_ExportFourMinutesToM4AAtThreeQuarterSpeed)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
