/*
 * Checks that audio processing meets the demands of a device callback: no allocation, lock or wait
 * while running, and no data races with a thread that changes settings. Counting happens inside a
 * scope object whose totals are copied out before it closes and judged afterwards. One test turns
 * the counter on known operations, since a count of zero means little unless the counter can see
 * them. The last test runs a render thread against the main thread on shared effects.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cmath>
#include <thread>

#include "MirethCore/Freezer.h"
#include "MirethCore/Mireth.h"
#include "SignalSupport.h"
#include "TestSupport/RealtimeChecks.h"

using namespace MirethTests;

namespace {

constexpr int kRate = 44100;

}  // namespace

// What runs in the device callback allocates nothing and takes no lock, from the
// first block on, whatever the settings do in between.
TEST(RealtimeSafety, ProcessingAllocatesNothingAndTakesNoLock) {
    // Effects, signals and buffers are made before the scope opens, because making them allocates.
    MirethInstance* isolator = MirethCreate(kRate, 2, 8192);
    ZOLTEffect::Freezer freezer(kRate, 2, 4096);
    const Stereo input = panned(sine(440, kRate, 8192), -0.3) + panned(sine(1200, kRate, 8192), 0.6);
    Signal left(8192), right(8192);
    const Signal window = sine(330, kRate, 4096);
    const Signal otherWindow = sine(550, kRate, 4096);
    // The two windows differ in the left channel alone; the right one is shared.
    const float* windows[2][2] = {{window.data(), window.data()}, {otherWindow.data(), window.data()}};

    TestSupport::RealtimeCounts counts;
    {
        TestSupport::RealtimeScope scope;
        for (int cycle = 0; cycle < 40; ++cycle) {
            // Full blocks of 8192 alternate with an odd size of 511, which does not line up with
            // the transform's frames.
            const int frames = cycle % 3 == 0 ? 8192 : 511;
            // Processing is in place and overwrites the buffers, so the input is copied in again
            // each cycle.
            std::copy(input.left.begin(), input.left.begin() + frames, left.begin());
            std::copy(input.right.begin(), input.right.begin() + frames, right.begin());
            float* channels[2] = {left.data(), right.data()};
            MirethSetBypass(isolator, cycle % 7 == 3);
            MirethSetMute(isolator, cycle % 2);
            // Steps through -0.8, -0.4, 0, 0.4 and 0.8, so the mask keeps changing between blocks.
            MirethSetPan(isolator, float(cycle % 5) * 0.4f - 0.8f);
            MirethSetStartFrequencyHz(isolator, 100.0f + float(cycle));
            MirethProcess(isolator, channels, frames, channels, frames);

            freezer.setPitchShift(float(cycle % 5 - 2));
            // Cycles 0 to 9 pass the first window, 10 to 19 the second, and so on. This covers
            // both setting the same window repeatedly and swapping it while running.
            freezer.setFrozenWindow(windows[cycle / 10 % 2], 4096);
            freezer.process(nullptr, 0, channels, frames);
        }
        counts = scope.counts();
    }
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.locks, 0);
    EXPECT_EQ(counts.waits, 0);
    // Where malloc and locks cannot be watched, the zeros above cover less, so the run says so.
    if (!TestSupport::realtimeChecksSeeMallocAndLocks()) {
        std::printf("only operator new was counted in this build\n");
    }
    MirethDestroy(isolator);
}

// The counter itself sees what it is meant to see.
TEST(RealtimeSafety, TheChecksCountAllocationsAndLocks) {
    std::mutex mutex;
    TestSupport::RealtimeCounts counts;
    {
        TestSupport::RealtimeScope scope;
        // The volatile pointer keeps the compiler from dropping the new and delete as a pair,
        // which the language allows.
        int* volatile p = new int(3);
        delete p;
        mutex.lock();
        mutex.unlock();
        std::condition_variable condition;
        std::unique_lock lock(mutex);
        // Nobody notifies, so the wait ends by its timeout. Taking the mutex back on return is
        // part of the wait and is not counted, which leaves two locks: the explicit one and that
        // of `unique_lock`.
        condition.wait_for(lock, std::chrono::nanoseconds(1));
        counts = scope.counts();
    }
    const bool seen = TestSupport::realtimeChecksSeeMallocAndLocks();
    EXPECT_EQ(counts.allocations, 1);
    EXPECT_EQ(counts.locks, seen ? 2 : 0);
    EXPECT_EQ(counts.waits, seen ? 1 : 0);

    // Also inside other libraries: making an instance plans transforms, which
    // allocates and takes FFTW's planner lock (a semaphore).
    if (TestSupport::realtimeChecksSeeMallocAndLocks()) {
        TestSupport::RealtimeScope scope;
        MirethDestroy(MirethCreate(kRate, 2, 512));
        const auto planning = scope.counts();
        EXPECT_GT(planning.allocations, 10);
        // The two counts are added so that it does not matter under which of them a semaphore is
        // recorded.
        EXPECT_GT(planning.locks + planning.waits, 0);
    }
}

// A render thread processes while the main thread changes every setting and reads
// the spectrum and the spread; run under ThreadSanitizer as well.
TEST(RealtimeSafety, SettingsAndSnapshotsCrossThreadsWithoutRaces) {
    MirethInstance* isolator = MirethCreate(kRate, 2, 8192);
    ZOLTEffect::Freezer freezer(kRate, 2, 4096);
    const Signal window = sine(330, kRate, 4096);
    // Atomic because the render thread clears it while the main loop polls it.
    std::atomic<bool> rendering{true};
    std::thread render([&] {
        const Stereo input = panned(sine(440, kRate, 512), -0.5);
        Signal left(512), right(512), frozenLeft(512), frozenRight(512);
        const float* frozen[2] = {window.data(), window.data()};
        for (int cycle = 0; cycle < 400; ++cycle) {
            std::copy(input.left.begin(), input.left.end(), left.begin());
            std::copy(input.right.begin(), input.right.end(), right.begin());
            float* channels[2] = {left.data(), right.data()};
            MirethProcess(isolator, channels, 512, channels, 512);
            float* frozenChannels[2] = {frozenLeft.data(), frozenRight.data()};
            freezer.setFrozenWindow(frozen, 4096);
            freezer.process(nullptr, 0, frozenChannels, 512);
            for (float v : left) ASSERT_TRUE(std::isfinite(v));
            for (float v : frozenLeft) ASSERT_TRUE(std::isfinite(v));
        }
        rendering = false;
    });

    const std::int32_t length = MirethGetSpectrumLength(isolator);
    std::vector<float> spectrumLeft(static_cast<std::size_t>(length)), spectrumRight(static_cast<std::size_t>(length));
    float* spectrum[2] = {spectrumLeft.data(), spectrumRight.data()};
    MirethPannedPowerSpread spread(128);
    for (int step = 0; rendering; ++step) {
        // The settings repeat at different periods, 21, 11, 2, 13, 100 and 25 steps, so their
        // combinations keep varying. Pan covers -1 to 1 and the end frequency 500 to 10400 Hz.
        MirethSetPan(isolator, float(step % 21) / 10.0f - 1.0f);
        MirethSetPanWidth(isolator, float(step % 11) / 10.0f);
        MirethSetMute(isolator, step % 2);
        MirethSetBypass(isolator, step % 13 == 0);
        MirethSetEndFrequencyHz(isolator, 500.0f + float(step % 100) * 100.0f);
        freezer.setPitchShift(float(step % 25) - 12.0f);
        MirethGetIsolatedSpectrum(isolator, spectrum, length);
        spread.readFromMirethInstance(isolator);
        // Shares may exceed 1 slightly through rounding. NaN fails too, as its comparisons are
        // false.
        for (float v : spread.values()) ASSERT_TRUE(v >= 0.0f && v <= 1.0f + 1e-5f);
        std::this_thread::yield();
    }
    // The thread uses the instance and locals by reference, so it must end before they are
    // destroyed.
    render.join();
    MirethDestroy(isolator);
}
