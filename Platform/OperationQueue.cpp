#include "Platform/OperationQueue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Dispatch.h"

namespace Platform {

namespace {
// The queue whose operation the current thread is running, if any.
thread_local const void* currentQueueImpl = nullptr;
}  // namespace

// ---- operations ----------------------------------------------------------

Operation::Operation() = default;
Operation::~Operation() = default;

void Operation::addDependency(std::shared_ptr<Operation> operation) {
    std::lock_guard lock(mutex_);
    dependencies_.push_back(std::move(operation));
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const {
    std::lock_guard lock(mutex_);
    return dependencies_;
}

bool Operation::isReady() const {
    std::lock_guard lock(mutex_);
    return std::all_of(dependencies_.begin(), dependencies_.end(), [](auto& d) { return d->isFinished(); });
}

void Operation::cancel() { cancelled_.store(true, std::memory_order_release); }

void Operation::setCompletionBlock(std::function<void()> block) {
    std::lock_guard lock(mutex_);
    completionBlock_ = std::move(block);
}

void Operation::setName(std::string name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
}

std::string Operation::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

void Operation::waitUntilFinished() {
    std::unique_lock lock(mutex_);
    finishedCondition_.wait(lock, [&] { return isFinished(); });
}

void Operation::start() {
    State expected = State::pending;
    if (!state_.compare_exchange_strong(expected, State::executing)) return;  // ran already
    if (!isCancelled()) main();
    finish();
}

void Operation::addFinishObserver(std::function<void()> observer) {
    std::unique_lock lock(mutex_);
    if (isFinished()) {
        lock.unlock();
        observer();
        return;
    }
    finishObservers_.push_back(std::move(observer));
}

void Operation::finish() {
    std::function<void()> completion;
    std::vector<std::function<void()>> observers;
    {
        std::lock_guard lock(mutex_);
        state_.store(State::finished, std::memory_order_release);
        completion = std::move(completionBlock_);
        observers.swap(finishObservers_);
    }
    finishedCondition_.notify_all();
    if (completion) completion();
    for (auto& observer : observers) observer();
}

// ---- queue ---------------------------------------------------------------

struct OperationQueue::Impl : std::enable_shared_from_this<OperationQueue::Impl> {
    std::string name;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Operation>> waiting;  // added, not started, in order
    std::vector<std::shared_ptr<Operation>> running;
    int maxConcurrent = defaultMaxConcurrentOperationCount;

    std::size_t limit() const {
        return maxConcurrent < 0 ? activeProcessorCount() : static_cast<std::size_t>(std::max(1, maxConcurrent));
    }

    // Worker threads are reused: one that finishes an operation takes the next
    // ready one, and waits a little for more before it ends. Operations are often
    // many and small, and a thread per operation costs more than the work.
    std::condition_variable workAvailable;
    std::size_t threads = 0;  // live workers, busy or idle; never above limit()
    bool closing = false;

    // Whether the operation may start now. A cancelled operation need not wait
    // for its dependencies: it will not run its body.
    static bool startable(const std::shared_ptr<Operation>& operation) {
        return operation->isCancelled() || operation->isReady();
    }

    // Moves the first startable operation to the running list. Lock held.
    std::shared_ptr<Operation> takeStartable() {
        if (running.size() >= limit()) return nullptr;
        for (auto it = waiting.begin(); it != waiting.end(); ++it) {
            if (startable(*it)) {
                auto operation = *it;
                waiting.erase(it);
                running.push_back(operation);
                return operation;
            }
        }
        return nullptr;
    }

    // Wakes idle workers and starts new ones for what is ready. Lock held.
    void schedule() {
        std::size_t ready = static_cast<std::size_t>(std::count_if(waiting.begin(), waiting.end(), startable));
        std::size_t idle = threads - running.size();
        if (ready > idle) {
            std::size_t room = limit() > threads ? limit() - threads : 0;
            for (std::size_t n = std::min(ready - idle, room); n > 0; --n) {
                ++threads;
                // The worker keeps the queue's state alive until its last touch of it.
                std::thread([self = shared_from_this()] { self->work(); }).detach();
            }
        }
        workAvailable.notify_all();
    }

    void work() {
        currentQueueImpl = this;
        std::unique_lock lock(mutex);
        for (;;) {
            if (auto operation = takeStartable()) {
                lock.unlock();
                operation->start();
                lock.lock();
                running.erase(std::find(running.begin(), running.end(), operation));
                changed.notify_all();
                continue;
            }
            if (closing) break;
            auto hasWork = [&] {
                return closing || (running.size() < limit() && std::any_of(waiting.begin(), waiting.end(), startable));
            };
            if (!workAvailable.wait_for(lock, std::chrono::milliseconds(100), hasWork)) break;
        }
        --threads;
        currentQueueImpl = nullptr;
    }
};

// Every queue alive, for the process to stop them all before it ends.
struct OperationQueue::LiveQueues {
    std::mutex mutex;
    std::vector<Impl*> queues;
};

OperationQueue::LiveQueues& OperationQueue::liveQueues() {
    // Left to the end of the process: queues may go while statics are destroyed.
    static auto* live = new LiveQueues();
    return *live;
}

OperationQueue::OperationQueue(std::string name, int maxConcurrentOperationCount)
    : name_(std::move(name)), impl_(std::make_shared<Impl>()) {
    impl_->name = name_;
    impl_->maxConcurrent = maxConcurrentOperationCount;
    auto& live = liveQueues();
    std::lock_guard lock(live.mutex);
    live.queues.push_back(impl_.get());
}

namespace {
std::atomic<int> releasedQueues{0};
}  // namespace

void OperationQueue::releaseOnAnotherThread(std::unique_ptr<OperationQueue> queue) {
    if (!queue) return;
    queue->cancelAllOperations();
    releasedQueues.fetch_add(1);
    std::thread([queue = std::move(queue)]() mutable {
        queue.reset();
        releasedQueues.fetch_sub(1);
    }).detach();
}

bool OperationQueue::cancelAndWaitForAllOperations(std::chrono::milliseconds timeout) {
    auto& live = liveQueues();
    auto idle = [&live](bool cancel) {
        std::lock_guard lock(live.mutex);
        bool none = true;
        for (Impl* impl : live.queues) {
            std::lock_guard queueLock(impl->mutex);
            if (cancel) {
                for (auto& operation : impl->running) operation->cancel();
                for (auto& operation : impl->waiting) operation->cancel();
                impl->schedule();
            }
            none = none && impl->running.empty() && impl->waiting.empty();
        }
        return none;
    };
    (void)idle(true);
    // Operations added meanwhile (a completion starting the next step) are cancelled too.
    return mainQueue().drainUntil([&] { return idle(true) && releasedQueues.load() == 0; }, timeout);
}

OperationQueue::~OperationQueue() {
    {
        auto& live = liveQueues();
        std::lock_guard lock(live.mutex);
        std::erase(live.queues, impl_.get());
    }
    cancelAllOperations();
    // The last owner may go away inside one of the queue's own operations (the
    // operation held it); that operation is not waited for.
    std::size_t own = currentQueueImpl == impl_.get() ? 1 : 0;
    std::unique_lock lock(impl_->mutex);
    impl_->changed.wait(lock, [&] { return impl_->running.size() <= own && impl_->waiting.empty(); });
    impl_->closing = true;
    impl_->workAvailable.notify_all();
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
    std::lock_guard lock(impl_->mutex);
    impl_->maxConcurrent = count;
    impl_->schedule();
}

int OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->maxConcurrent;
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation) {
    std::weak_ptr<Impl> weak = impl_;
    // When a dependency finishes (on any queue), this queue looks again.
    for (auto& dependency : operation->dependencies()) {
        dependency->addFinishObserver([weak] {
            if (auto impl = weak.lock()) {
                std::lock_guard lock(impl->mutex);
                impl->schedule();
            }
        });
    }
    std::lock_guard lock(impl_->mutex);
    impl_->waiting.push_back(std::move(operation));
    impl_->schedule();
}

std::shared_ptr<BlockOperation> OperationQueue::addOperation(std::function<void()> block) {
    auto operation = BlockOperation::make(std::move(block));
    addOperation(operation);
    return operation;
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::shared_ptr<Operation>> all(impl_->running.begin(), impl_->running.end());
    all.insert(all.end(), impl_->waiting.begin(), impl_->waiting.end());
    return all;
}

std::size_t OperationQueue::operationCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->running.size() + impl_->waiting.size();
}

void OperationQueue::cancelAllOperations() {
    std::lock_guard lock(impl_->mutex);
    for (auto& operation : impl_->running) operation->cancel();
    for (auto& operation : impl_->waiting) operation->cancel();
    impl_->schedule();  // cancelled operations finish without waiting for their dependencies
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    std::unique_lock lock(impl_->mutex);
    impl_->changed.wait(lock, [&] { return impl_->running.empty() && impl_->waiting.empty(); });
}

}  // namespace Platform
