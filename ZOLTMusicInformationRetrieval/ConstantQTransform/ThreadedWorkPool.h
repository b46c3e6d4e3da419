#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Dispatch.h"
#include "Platform/OperationQueue.h"

namespace ZOLTMIR {

// Runs independent units of work, at most a fixed number at once, and hands back
// every result collected so far when the caller waits. Results stand in the order
// in which their work finished.
//
// Thread-safe. A unit still running when the last outside reference goes away
// still delivers its result: each item holds the pool until it has run.
//
// The items run on worker threads of the pool's own that stay while there is work,
// rather than on a thread per operation: a song queues one item per 128 samples,
// and a reused thread keeps its DFT scratch.
template <typename T>
class ThreadedWorkPool : public std::enable_shared_from_this<ThreadedWorkPool<T>> {
public:
    static int defaultConcurrentOperationCountProducer() {
        return static_cast<int>(Platform::activeProcessorCount());
    }

    // The producer is called once; a count below 1 runs one unit at a time.
    static std::shared_ptr<ThreadedWorkPool> make(
        const std::function<int()>& concurrentOperationCountProducer = defaultConcurrentOperationCountProducer) {
        return std::shared_ptr<ThreadedWorkPool>(new ThreadedWorkPool(concurrentOperationCountProducer()));
    }

    class Item : public Platform::Operation {
    public:
        Item(std::function<void(T)> collectionOperation, std::function<T()> operation)
            : collectionOperation_(std::move(collectionOperation)), operation_(std::move(operation)) {}

    protected:
        void main() override {
            if (operation_) {
                T result = operation_();
                if (collectionOperation_) collectionOperation_(std::move(result));
            }
            // Dropping the closures releases the pool they hold.
            operation_ = nullptr;
            collectionOperation_ = nullptr;
        }

    private:
        std::function<void(T)> collectionOperation_;
        std::function<T()> operation_;
    };

    void addWork(std::function<T()> operation) {
        auto self = this->shared_from_this();
        workers_->submit(std::make_shared<Item>([self](T value) { self->collect(std::move(value)); },
                                                std::move(operation)));
    }

    void collect(T value) {
        outputQueue_.async([this, value = std::move(value)]() mutable { output_.push_back(std::move(value)); });
    }

    std::vector<T> waitForOutput() {
        workers_->waitUntilIdle();
        std::vector<T> copy;
        outputQueue_.sync([&] { copy = output_; });
        return copy;
    }

private:
    // Up to `limit` threads, started as items arrive; each runs items until none is
    // left and then ends, so an idle pool holds no threads and nothing has to be
    // joined. The threads share this state, not the pool.
    class Workers : public std::enable_shared_from_this<Workers> {
    public:
        explicit Workers(int limit) : limit_(limit) {}

        void submit(std::shared_ptr<Platform::Operation> item) {
            std::lock_guard lock(mutex_);
            pending_.push_back(std::move(item));
            if (threads_ < limit_) {
                ++threads_;
                std::thread([self = this->shared_from_this()] { self->run(); }).detach();
            }
        }

        void waitUntilIdle() {
            std::unique_lock lock(mutex_);
            idle_.wait(lock, [&] { return pending_.empty() && running_ == 0; });
        }

    private:
        void run() {
            std::unique_lock lock(mutex_);
            while (!pending_.empty()) {
                std::shared_ptr<Platform::Operation> item = std::move(pending_.front());
                pending_.pop_front();
                ++running_;
                lock.unlock();
                item->start();
                item.reset();
                lock.lock();
                --running_;
                if (running_ == 0 && pending_.empty()) idle_.notify_all();
            }
            --threads_;
        }

        std::mutex mutex_;
        std::condition_variable idle_;
        std::deque<std::shared_ptr<Platform::Operation>> pending_;
        int limit_;
        int threads_ = 0;
        int running_ = 0;
    };

    explicit ThreadedWorkPool(int count) : workers_(std::make_shared<Workers>(count < 1 ? 1 : count)) {}

    std::vector<T> output_;
    Platform::DispatchQueue outputQueue_{"ThreadedWorkPool.outputQueue"};
    std::shared_ptr<Workers> workers_;
};

}  // namespace ZOLTMIR
