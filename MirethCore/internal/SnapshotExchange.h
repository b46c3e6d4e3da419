#pragma once

// Hands the latest array of floats from one writer thread to one reader thread
// without locks or waits: three slots, the writer fills its own and swaps it
// with the middle one; the reader swaps the middle one out when it is fresh.
// The reader always holds a whole array that one publish() wrote.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Mireth::internal {

class SnapshotExchange {
public:
    explicit SnapshotExchange(std::size_t count) : count_(count), storage_(3 * count, 0.0f) {}

    std::size_t count() const { return count_; }

    // Writer: the slot to fill, then publish() it.
    float* writable() { return slot(writeSlot_); }
    void publish() {
        const std::uint32_t previous = middle_.exchange(writeSlot_ | kFresh, std::memory_order_acq_rel);
        writeSlot_ = previous & kSlotMask;
    }

    // Reader: the latest published array (or the last one it read).
    const float* read() {
        if (middle_.load(std::memory_order_relaxed) & kFresh) {
            const std::uint32_t previous = middle_.exchange(readSlot_, std::memory_order_acq_rel);
            readSlot_ = previous & kSlotMask;
        }
        return slot(readSlot_);
    }

private:
    static constexpr std::uint32_t kFresh = 4;
    static constexpr std::uint32_t kSlotMask = 3;

    float* slot(std::uint32_t index) { return storage_.data() + index * count_; }

    std::size_t count_;
    std::vector<float> storage_;
    std::uint32_t writeSlot_ = 0;
    std::uint32_t readSlot_ = 2;
    std::atomic<std::uint32_t> middle_{1};
};

}  // namespace Mireth::internal
