#pragma once

#include <functional>
#include <memory>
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
// A song queues one item per 128 samples; the operation queue reuses its threads,
// so each keeps its DFT scratch from item to item.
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
        operationQueue_.addOperation(
            std::make_shared<Item>([self](T value) { self->collect(std::move(value)); }, std::move(operation)));
    }

    void collect(T value) {
        outputQueue_.async([this, value = std::move(value)]() mutable { output_.push_back(std::move(value)); });
    }

    std::vector<T> waitForOutput() {
        operationQueue_.waitUntilAllOperationsAreFinished();
        std::vector<T> copy;
        outputQueue_.sync([&] { copy = output_; });
        return copy;
    }

private:
    explicit ThreadedWorkPool(int count) : operationQueue_("ThreadedWorkPool", count < 1 ? 1 : count) {}

    std::vector<T> output_;
    Platform::DispatchQueue outputQueue_{"ThreadedWorkPool.outputQueue"};
    // Destroyed first: its operations append to the queue and the output above.
    Platform::OperationQueue operationQueue_;
};

}  // namespace ZOLTMIR
