#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "../tests/ProgressionSong.h"
#include "Platform/Dispatch.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "TeskFoundation/Analysis/TeskMusicInformationRetrievalController.h"

// The whole analysis of a 4-minute song (FluidSynth render, 44.1 kHz stereo), wall
// time: from a cold cache and a new song, as when a recording is first opened, and
// from a warm cache with the song's entries, as when it is opened again.

namespace fs = std::filesystem;

namespace {

struct Fixture {
    fs::path folder;
    fs::path audio;
    bool ready = false;

    Fixture() {
        folder = fs::temp_directory_path() / ("tesk-analysis-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        audio = folder / "song.wav";
        ::setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
        ready = TeskTest::renderProgressionSong(240, "/usr/share/sounds/sf2/TimGM6mb.sf2", audio);
    }
    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Runs one analysis to its finish notification, draining the main queue meanwhile.
bool analyse(const std::shared_ptr<TeskNoteEntryStorage>& storage) {
    TeskMusicInformationRetrievalController::Options options;
    options.userDefaults = Platform::UserDefaults::inMemory();
    auto controller = TeskMusicInformationRetrievalController::make(fixture().audio,
                                                                    "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", storage, options);
    bool finished = false;
    auto subscription = Platform::NotificationCenter::defaultCenter().addObserver(
        TeskMusicInformationRetrievalDidFinishProcessingNotification, controller.get(),
        [&](const Platform::Notification&) { finished = true; });
    // Like the document: the entries the notifications carry go into the song.
    auto tuning = Platform::NotificationCenter::defaultCenter().addObserver(
        TeskTuningEstimationDidFinishProcessingNotification, controller.get(), [&](const Platform::Notification& n) {
            storage->addStandardPitchEntry(n.userInfoAs<TeskTuningInfo>()->standardPitch);
        });
    auto tempo = Platform::NotificationCenter::defaultCenter().addObserver(
        TeskBeatDetectionDidFinishProcessingNotification, controller.get(), [&](const Platform::Notification& n) {
            if (const auto* info = n.userInfoAs<TeskTempoInfo>()) storage->addTempoEntry(info->tempo);
        });
    auto bars = Platform::NotificationCenter::defaultCenter().addObserver(
        TeskBeatAlignmentDidFinishProcessingNotification, controller.get(), [&](const Platform::Notification& n) {
            if (const auto* info = n.userInfoAs<TeskBeatAlignmentInfo>()) {
                storage->addBeatEntriesFromArray(info->beatEntries);
                storage->addTimeSignatureEntry(info->timeSignature);
            }
        });
    if (!controller->beginProcessing()) return false;
    return Platform::mainQueue().drainUntil([&] { return finished; }, std::chrono::minutes(10));
}

void clearCaches() {
    std::error_code ignored;
    fs::remove_all(fixture().folder / "cache", ignored);
}

void BM_AnalysisColdCache(benchmark::State& state) {
    if (!fixture().ready) return state.SkipWithError("FluidSynth could not render the song");
    for (auto _ : state) {
        state.PauseTiming();
        clearCaches();
        auto storage = std::make_shared<TeskNoteEntryStorage>();
        state.ResumeTiming();
        if (!analyse(storage)) return state.SkipWithError("the analysis did not finish");
    }
}
BENCHMARK(BM_AnalysisColdCache)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_AnalysisWarmCache(benchmark::State& state) {
    if (!fixture().ready) return state.SkipWithError("FluidSynth could not render the song");
    clearCaches();
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    if (!analyse(storage)) return state.SkipWithError("the first analysis did not finish");
    for (auto _ : state) {
        if (!analyse(storage)) return state.SkipWithError("the analysis did not finish");
    }
}
BENCHMARK(BM_AnalysisWarmCache)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
