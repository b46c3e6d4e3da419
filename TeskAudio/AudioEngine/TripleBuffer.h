#pragma once

#include <atomic>
#include <cstdint>

namespace TeskAudio {

// Hands a value from one writer thread to one reader thread without locks:
// the writer fills its slot and swaps it with the middle one; the reader swaps
// its slot with the middle one when something new is there. The "new" mark
// travels in the same atomic as the middle index, so a value published at
// any moment is taken by the reader's next look, never left behind unmarked.
template <typename T>
class TripleBuffer {
public:
    TripleBuffer() = default;
    explicit TripleBuffer(const T& initial) : slots_{initial, initial, initial} {}

    // Writer: the slot to fill, then publish().
    T& writeSlot() { return slots_[writer_]; }
    void publish() { writer_ = middle_.exchange(writer_ | fresh, std::memory_order_acq_rel) & indexMask; }

    // Reader: takes the newest published value when there is one; true then.
    bool update() {
        if (!(middle_.load(std::memory_order_relaxed) & fresh)) return false;
        reader_ = middle_.exchange(reader_, std::memory_order_acq_rel) & indexMask;
        return true;
    }
    const T& readSlot() const { return slots_[reader_]; }

private:
    static constexpr std::int32_t fresh = 4;
    static constexpr std::int32_t indexMask = 3;

    T slots_[3]{};
    std::atomic<std::int32_t> middle_{1};
    std::int32_t writer_ = 0;
    std::int32_t reader_ = 2;
};

}  // namespace TeskAudio
