#pragma once

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Platform {

class OperationQueue;

// A unit of work with dependencies. An operation becomes ready when every
// dependency has finished (finished includes cancelled). A cancelled operation
// that has not started never runs its body; it still finishes, so that what
// depends on it goes on. Subclasses override main() and check isCancelled()
// during long work.
class Operation : public std::enable_shared_from_this<Operation> {
public:
    Operation();
    virtual ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // Adds a dependency; call before the operation is added to a queue.
    void addDependency(std::shared_ptr<Operation> operation);
    std::vector<std::shared_ptr<Operation>> dependencies() const;

    void cancel();
    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }
    bool isExecuting() const { return state_.load(std::memory_order_acquire) == State::executing; }
    bool isFinished() const { return state_.load(std::memory_order_acquire) == State::finished; }
    bool isReady() const;

    // Runs after the operation finishes, on the thread that ran it.
    void setCompletionBlock(std::function<void()> block);

    void setName(std::string name);
    std::string name() const;

    // Blocks until the operation has finished.
    void waitUntilFinished();

    // Runs the operation on the calling thread (what a queue does on its worker).
    void start();

protected:
    virtual void main() = 0;

private:
    friend class OperationQueue;
    enum class State { pending, executing, finished };

    void finish();
    void addFinishObserver(std::function<void()> observer);

    mutable std::mutex mutex_;
    std::condition_variable finishedCondition_;
    std::atomic<State> state_{State::pending};
    std::atomic<bool> cancelled_{false};
    std::vector<std::shared_ptr<Operation>> dependencies_;
    std::vector<std::function<void()>> finishObservers_;
    std::function<void()> completionBlock_;
    std::string name_;
};

// An operation that runs a closure.
class BlockOperation : public Operation {
public:
    explicit BlockOperation(std::function<void()> block) : block_(std::move(block)) {}
    static std::shared_ptr<BlockOperation> make(std::function<void()> block) {
        return std::make_shared<BlockOperation>(std::move(block));
    }

protected:
    void main() override { block_(); }

private:
    std::function<void()> block_;
};

// Runs operations on threads of its own, at most maxConcurrentOperationCount at
// once, each when it is ready.
//
// Thread-safe. Destruction cancels what has not started and waits for the rest.
class OperationQueue {
public:
    static constexpr int defaultMaxConcurrentOperationCount = -1;  // one per CPU

    explicit OperationQueue(std::string name = {}, int maxConcurrentOperationCount = defaultMaxConcurrentOperationCount);
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    const std::string& name() const { return name_; }
    void setMaxConcurrentOperationCount(int count);
    int maxConcurrentOperationCount() const;

    void addOperation(std::shared_ptr<Operation> operation);
    std::shared_ptr<BlockOperation> addOperation(std::function<void()> block);

    // The operations added and not yet finished.
    std::vector<std::shared_ptr<Operation>> operations() const;
    std::size_t operationCount() const;

    void cancelAllOperations();
    void waitUntilAllOperationsAreFinished();

    // Cancels the queue's operations and lets it go on another thread, which
    // waits for those running: for an owner that may be released inside one of
    // them, or while they wait for the main queue.
    static void releaseOnAnotherThread(std::unique_ptr<OperationQueue> queue);
    // Cancels the operations of every queue still alive (one whose owner lives
    // on, or is let go only later) and waits, draining the main queue, until
    // none of them runs or waits and every queue released on another thread is
    // gone, or the timeout passed (false then). What the process calls last: an
    // analysis still running then would compute on while the libraries it uses
    // are finalized.
    static bool cancelAndWaitForAllOperations(std::chrono::milliseconds timeout);

private:
    struct Impl;
    struct LiveQueues;
    static LiveQueues& liveQueues();
    std::string name_;
    std::shared_ptr<Impl> impl_;
};

}  // namespace Platform
