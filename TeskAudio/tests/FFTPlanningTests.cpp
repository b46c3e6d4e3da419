#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "MirethCore/Mireth.h"
#include "ZOLTMusicInformationRetrieval/Vectors/DFTEngine.h"

// FFTW keeps one planner and one store of wisdom per precision for the whole
// process. The isolation effect and the analysis' transforms both plan through
// it, from different threads: opening a song makes the player's effect on the
// main thread while the analysis plans on its workers, with its own wisdom in
// place. Planning at once must not crash.

TEST(FFTPlanning, EveryUserOfTheLibraryPlansAtOnceWithoutHarm) {
    constexpr int kRounds = 150;
    std::atomic<int> ready{0};
    auto together = [&] {
        ready.fetch_add(1);
        while (ready.load() < 3) std::this_thread::yield();
    };
    std::vector<std::thread> threads;
    // The isolation effect: single-precision plans.
    threads.emplace_back([&] {
        together();
        for (int i = 0; i < kRounds; ++i) MirethDestroy(MirethCreate(i % 2 ? 44100 : 22050, 2, 4096));
    });
    // The analysis: single-precision plans with the library's kept wisdom.
    threads.emplace_back([&] {
        together();
        for (int i = 0; i < kRounds; ++i) {
            auto setup = ZOLTMIR::dftCreateRealSetup<float>(nullptr, std::size_t(4096) << (i % 3), ZOLTMIR::DFTDirection::forward);
            ASSERT_NE(setup, nullptr);
            ZOLTMIR::dftDestroySetup<float>(setup);
        }
    });
    // The analysis' kernel design: double-precision plans.
    threads.emplace_back([&] {
        together();
        for (int i = 0; i < kRounds; ++i) {
            auto setup = ZOLTMIR::dftCreateComplexSetup<double>(nullptr, std::size_t(1024) << (i % 4), ZOLTMIR::DFTDirection::forward);
            ASSERT_NE(setup, nullptr);
            ZOLTMIR::dftDestroySetup<double>(setup);
        }
    });
    for (auto& thread : threads) thread.join();
}
