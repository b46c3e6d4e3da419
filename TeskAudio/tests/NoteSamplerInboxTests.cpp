/*
 * Checks that note starts and stops sent to a NoteSamplerInbox reach the wrapped sampler when the
 * inbox renders, in order and at their offsets. One test measures real clicks; the others log ids.
 * A send returns false while the ring is full, and a render makes room again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "SignalTestSupport.h"
#include "TeskAudio/Samplers/NoteSamplerInbox.h"

using namespace TeskAudio;
using namespace TeskAudioTests;

namespace {

// Records what reaches it, in order.
class RecordingSampler : public NoteSampler {
public:
    std::uint32_t startNote(float, std::uint8_t, std::uint8_t, std::uint32_t, std::uint32_t instanceId) override {
        // Starts are logged as the id and stops as its negative, so one list shows kind and order;
        // id 0 looks the same either way.
        events.push_back(std::int64_t(instanceId));
        return instanceId;
    }
    void stopNote(std::uint8_t, std::uint32_t instanceId, std::uint32_t) override { events.push_back(-std::int64_t(instanceId)); }
    void render(float* left, float* right, std::uint32_t frames) override {
        std::fill_n(left, frames, 0.0f);
        std::fill_n(right, frames, 0.0f);
        ++renders;
    }
    void allNotesOff() override {}

    std::vector<std::int64_t> events;
    int renders = 0;
};

// A strum sent from the main thread sounds from the next render on, each
// string at its offset.
TEST(NoteSamplerInbox, AStrumSoundsAtItsOffsetsInTheNextRender) {
    auto sampler = makeMetronomeClickPlayer(44100);
    NoteSamplerInbox inbox(*sampler);
    for (std::uint32_t i = 0; i < 6; ++i) ASSERT_TRUE(inbox.startNote(24, 127, 0, 441 * i, i));
    std::vector<float> left(4096), right(4096);
    inbox.render(left.data(), right.data(), 4096);
    // Each click starts at full level on its first frame.
    for (std::uint32_t i = 0; i < 6; ++i) {
        // String 0 has no frame before it, so its jump is measured against silence.
        EXPECT_GT(std::fabs(left[441 * i] - (i ? left[441 * i - 1] : 0.0f)), 0.3f) << "string " << i;
    }
    EXPECT_LT(std::fabs(left[440]), std::fabs(left[441]));
}

TEST(NoteSamplerInbox, AFullRingRefusesNotes) {
    RecordingSampler sampler;
    NoteSamplerInbox inbox(sampler);
    // Stops take room in the same ring as starts, so these leave none for the start that follows.
    for (std::uint32_t i = 0; i < NoteSamplerInbox::capacity; ++i) ASSERT_TRUE(inbox.stopNote(0, i, 0));
    EXPECT_FALSE(inbox.startNote(60, 100, 0, 0, 999));
    float left[16], right[16];
    inbox.render(left, right, 16);
    EXPECT_EQ(sampler.events.size(), NoteSamplerInbox::capacity);
    EXPECT_TRUE(inbox.startNote(60, 100, 0, 0, 999));
}

// A producer thread and the render thread at full speed: every note arrives,
// once and in order.
TEST(NoteSamplerInbox, EveryNoteArrivesInOrderAcrossThreads) {
    RecordingSampler sampler;
    NoteSamplerInbox inbox(sampler);
    constexpr std::int64_t notes = 20000;
    std::atomic<bool> sent{false};
    std::thread producer([&] {
        for (std::int64_t i = 1; i <= notes; ++i) {
            // A refused note is retried with the same i, which keeps the order; odd ids start,
            // even ids stop.
            while (!(i % 2 ? inbox.startNote(60, 100, 0, 0, std::uint32_t(i)) : inbox.stopNote(0, std::uint32_t(i), 0))) {
                std::this_thread::yield();
            }
        }
        sent.store(true, std::memory_order_release);
    });
    float left[64], right[64];
    while (!sent.load(std::memory_order_acquire)) inbox.render(left, right, 64);
    producer.join();
    // Notes may have been sent after the loop's last render began, so one more render collects
    // them before the count is checked.
    inbox.render(left, right, 64);
    ASSERT_EQ(std::int64_t(sampler.events.size()), notes);
    for (std::int64_t i = 1; i <= notes; ++i) ASSERT_EQ(sampler.events[std::size_t(i - 1)], i % 2 ? i : -i);
}

}  // namespace
