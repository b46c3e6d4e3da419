#pragma once

// The order of strip swaps: each requested swap runs only after the previous
// one's transition has finished, in the order requested, and nothing waits on
// the thread that asks. A swap is handed a completion to call when its
// transition ends (at once when there is nothing to animate).
//
// Main thread only.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Platform/Assert.h"

// Hands out its elements in turn, from the first again after the last.
template <typename T>
class RingBuffer {
public:
    RingBuffer() = default;
    explicit RingBuffer(std::vector<T> elements) : array_(std::move(elements)) {}
    T& next() {
        PLATFORM_ASSERT(!array_.empty());
        T& element = array_[readIndex_];
        readIndex_ = (readIndex_ + 1) % array_.size();
        return element;
    }
    std::size_t readIndex() const { return readIndex_; }
    std::size_t size() const { return array_.size(); }

private:
    std::vector<T> array_;
    std::size_t readIndex_ = 0;
};

class StripSwapQueue {
public:
    using Completion = std::function<void()>;
    using Swap = std::function<void(Completion done)>;

    // Runs the swap now when none is under way, else after those before it.
    // A completion called after the queue is gone does nothing.
    void enqueue(Swap swap);
    bool isBusy() const { return state_->busy; }
    std::size_t waitingCount() const { return state_->waiting.size(); }

private:
    struct State {
        std::deque<Swap> waiting;
        bool busy = false;
        std::size_t generation = 0;
    };
    static void runNext(const std::shared_ptr<State>& state);
    std::shared_ptr<State> state_ = std::make_shared<State>();
};
