#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "Platform/Dispatch.h"
#include "Platform/Error.h"

namespace TeskRemoteControl {

// An element without a value (a set-up change).
struct Unit {
    friend bool operator==(Unit, Unit) { return true; }
};

// A buffered, possibly failing sequence fed by a producer on any thread and read
// by one consumer, one element at a time: each `next` hands over the next element,
// or the end (with the error, if it failed), on the consumer's executor (the main
// queue unless told otherwise).
//
// The buffer has no limit except for elements with a coalescing key: of those, at
// most one per key waits in the buffer, so that a flood of timing messages cannot
// grow it while the consumer is busy.
//
// The termination handler runs once, when the producer finishes the stream or the
// consumer cancels it, whichever comes first.
template <typename T>
class AsyncStream {
public:
    using Handler = std::function<void(std::optional<T> element, std::optional<Platform::Error> failure)>;
    using Executor = std::function<void(Platform::Task)>;

    static std::shared_ptr<AsyncStream> make(Executor executor = {}) {
        auto stream = std::shared_ptr<AsyncStream>(new AsyncStream());
        stream->executor_ = executor ? std::move(executor) : [](Platform::Task t) { Platform::mainQueue().async(std::move(t)); };
        return stream;
    }

    // Producer side.
    void yield(T value) {
        std::unique_lock lock(mutex_);
        if (ended_) return;
        if (coalescingKey_) {
            if (auto key = coalescingKey_(value)) {
                if (waitingByKey_[*key] > 0) return;
                ++waitingByKey_[*key];
            }
        }
        buffer_.push_back(std::move(value));
        deliverLocked(lock);
    }

    void finish(std::optional<Platform::Error> failure = std::nullopt) {
        std::function<void()> termination;
        {
            std::unique_lock lock(mutex_);
            if (ended_) return;
            ended_ = true;
            failure_ = std::move(failure);
            termination = std::exchange(onTermination_, nullptr);
            deliverLocked(lock);
        }
        if (termination) termination();
    }

    void setOnTermination(std::function<void()> handler) {
        std::lock_guard lock(mutex_);
        onTermination_ = std::move(handler);
    }

    void setCoalescingKey(std::function<std::optional<int>(const T&)> key) {
        std::lock_guard lock(mutex_);
        coalescingKey_ = std::move(key);
    }

    // Consumer side. One request at a time.
    void next(Handler handler) {
        std::unique_lock lock(mutex_);
        if (cancelled_) return;
        pending_ = std::move(handler);
        deliverLocked(lock);
    }

    // The consumer stops: nothing more is delivered and the producer's
    // termination handler runs.
    void cancel() {
        std::function<void()> termination;
        {
            std::lock_guard lock(mutex_);
            if (cancelled_) return;
            cancelled_ = true;
            pending_ = nullptr;
            buffer_.clear();
            waitingByKey_.clear();
            ended_ = true;
            termination = std::exchange(onTermination_, nullptr);
        }
        if (termination) termination();
    }

    bool isCancelled() const {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

    std::size_t bufferedCount() const {
        std::lock_guard lock(mutex_);
        return buffer_.size();
    }

private:
    AsyncStream() = default;

    // Hands the next element or the end to the waiting handler through the
    // executor, outside the lock.
    void deliverLocked(std::unique_lock<std::mutex>& lock) {
        if (!pending_ || cancelled_) return;
        Platform::Task delivery;
        if (!buffer_.empty()) {
            T value = std::move(buffer_.front());
            buffer_.pop_front();
            if (coalescingKey_) {
                if (auto key = coalescingKey_(value)) --waitingByKey_[*key];
            }
            delivery = [handler = std::exchange(pending_, nullptr), value = std::move(value)]() mutable {
                handler(std::move(value), std::nullopt);
            };
        } else if (ended_) {
            delivery = [handler = std::exchange(pending_, nullptr), failure = failure_]() { handler(std::nullopt, failure); };
        } else {
            return;
        }
        auto executor = executor_;
        lock.unlock();
        executor(std::move(delivery));
        lock.lock();
    }

    mutable std::mutex mutex_;
    Executor executor_;
    std::deque<T> buffer_;
    Handler pending_;
    bool ended_ = false;
    bool cancelled_ = false;
    std::optional<Platform::Error> failure_;
    std::function<void()> onTermination_;
    std::function<std::optional<int>(const T&)> coalescingKey_;
    std::unordered_map<int, int> waitingByKey_;
};

}  // namespace TeskRemoteControl
