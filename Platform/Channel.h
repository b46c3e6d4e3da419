#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "Platform/Dispatch.h"
#include "Platform/Error.h"

namespace Platform {

// An unbounded channel: a producer on any thread yields elements, one consumer
// takes them one at a time. Each next() hands over the next element, or the end
// (with the error when the producer failed), through the consumer's executor
// (the main queue unless told otherwise). The stand-in for an asynchronous
// sequence fed by callbacks from other threads (MIDI input, set-up changes).
//
// The buffer has no limit, except for elements that have a coalescing key: of
// those, at most one per key waits, so that a flood of timing messages cannot
// grow it while the consumer is busy.
//
// The termination handler runs once, on the thread that ends the channel: when
// the producer finishes, when the consumer cancels, or when the last owner lets
// the channel go, whichever comes first. It must not hold the channel itself.
// Cancelling ends a waiting next() with the end; elements still buffered are
// dropped.
//
// Thread-safe: producer and consumer may be on different threads; one next()
// may wait at a time.
template <typename T>
class Channel {
public:
    using Handler = std::function<void(std::optional<T> element, std::optional<Error> failure)>;

    static std::shared_ptr<Channel> make(Executor executor = {}) {
        auto channel = std::shared_ptr<Channel>(new Channel());
        channel->executor_ = executor ? std::move(executor) : mainQueueExecutor();
        return channel;
    }

    ~Channel() {
        if (onTermination_) onTermination_();
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // ---- producer side

    // Ignored once the channel has ended.
    void yield(T element) {
        std::unique_lock lock(mutex_);
        if (ended_) return;
        if (coalescingKey_) {
            if (auto key = coalescingKey_(element)) {
                if (waitingByKey_[*key] > 0) return;
                ++waitingByKey_[*key];
            }
        }
        buffer_.push_back(std::move(element));
        deliverLocked(lock);
    }

    // The consumer still receives what is buffered, then the end.
    void finish(std::optional<Error> failure = std::nullopt) {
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

    // ---- consumer side

    void next(Handler handler) {
        std::unique_lock lock(mutex_);
        if (cancelled_) {
            lock.unlock();
            executor_([handler = std::move(handler)] { handler(std::nullopt, std::nullopt); });
            return;
        }
        pending_ = std::move(handler);
        deliverLocked(lock);
    }

    // The consumer stops: the buffer is dropped, a waiting next() gets the end,
    // and the termination handler runs.
    void cancel() {
        std::function<void()> termination;
        Handler waiting;
        {
            std::lock_guard lock(mutex_);
            if (cancelled_) return;
            cancelled_ = true;
            ended_ = true;
            waiting = std::exchange(pending_, nullptr);
            buffer_.clear();
            waitingByKey_.clear();
            termination = std::exchange(onTermination_, nullptr);
        }
        if (termination) termination();
        if (waiting) executor_([waiting = std::move(waiting)] { waiting(std::nullopt, std::nullopt); });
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
    Channel() = default;

    // Hands the next element, or the end, to the waiting handler through the
    // executor, outside the lock.
    void deliverLocked(std::unique_lock<std::mutex>& lock) {
        if (!pending_ || cancelled_) return;
        Task delivery;
        if (!buffer_.empty()) {
            T element = std::move(buffer_.front());
            buffer_.pop_front();
            if (coalescingKey_) {
                if (auto key = coalescingKey_(element)) --waitingByKey_[*key];
            }
            delivery = [handler = std::exchange(pending_, nullptr), element = std::move(element)]() mutable {
                handler(std::move(element), std::nullopt);
            };
        } else if (ended_) {
            delivery = [handler = std::exchange(pending_, nullptr), failure = failure_] { handler(std::nullopt, failure); };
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
    std::optional<Error> failure_;
    std::function<void()> onTermination_;
    std::function<std::optional<int>(const T&)> coalescingKey_;
    std::unordered_map<int, int> waitingByKey_;
};

}  // namespace Platform
