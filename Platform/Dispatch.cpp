#include "Platform/Dispatch.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>

namespace Platform {

// ---- serial queues -------------------------------------------------------

struct DispatchQueue::Impl {
    std::string label;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> tasks;
    bool stopping = false;
    std::thread thread;

    void run() {
        for (;;) {
            Task task;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return stopping || !tasks.empty(); });
                if (tasks.empty()) return;  // stopping and drained
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            task();
        }
    }
};

DispatchQueue::DispatchQueue(std::string label) : impl_(std::make_shared<Impl>()) {
    impl_->label = std::move(label);
    // The thread shares the state: a task may release the last owner of its own queue.
    impl_->thread = std::thread([impl = impl_] {
        // Thread names are limited to 15 characters; the end of a label is the telling part.
        std::string name = impl->label.size() > 15 ? impl->label.substr(impl->label.size() - 15) : impl->label;
        pthread_setname_np(pthread_self(), name.c_str());
        impl->run();
    });
}

DispatchQueue::~DispatchQueue() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->wake.notify_one();
    if (impl_->thread.get_id() == std::this_thread::get_id()) {
        impl_->thread.detach();  // the last task released its own queue
    } else {
        impl_->thread.join();
    }
}

const std::string& DispatchQueue::label() const { return impl_->label; }

void DispatchQueue::async(Task task) {
    // Woken under the lock: the task cannot run, and let its queue be destroyed, before
    // this call has stopped touching the queue.
    std::lock_guard lock(impl_->mutex);
    impl_->tasks.push_back(std::move(task));
    impl_->wake.notify_one();
}

Executor DispatchQueue::executor() const {
    return [weak = std::weak_ptr<Impl>(impl_)](Task task) {
        auto impl = weak.lock();
        if (!impl) return;
        {
            std::lock_guard lock(impl->mutex);
            // After the destructor has drained the queue no thread is left to run it.
            if (impl->stopping) return;
            impl->tasks.push_back(std::move(task));
        }
        impl->wake.notify_one();
    };
}

namespace {

// Runs the task through `submit` and waits for it; at once when already on the target.
template <typename Submit>
void runAndWait(bool onTarget, const Task& task, Submit&& submit) {
    if (onTarget) {
        task();
        return;
    }
    DispatchSemaphore done;
    submit([&] {
        task();
        done.signal();
    });
    done.wait();
}

}  // namespace

void DispatchQueue::sync(const Task& task) {
    runAndWait(isCurrent(), task, [this](Task t) { async(std::move(t)); });
}

bool DispatchQueue::isCurrent() const { return impl_->thread.get_id() == std::this_thread::get_id(); }

// ---- main queue ----------------------------------------------------------

struct MainQueue::State {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<Task> tasks;
    std::function<void()> driver;
    std::atomic<std::thread::id> mainThread{};
};

MainQueue::State& MainQueue::state() const {
    // Left to the end of the process: the live clock's thread may still hand
    // over a timer's work while static objects are destroyed.
    static State* state = new State();
    return *state;
}

MainQueue& mainQueue() {
    static MainQueue queue;
    return queue;
}

void MainQueue::async(Task task) {
    auto& s = state();
    std::function<void()> driver;
    {
        std::lock_guard lock(s.mutex);
        s.tasks.push_back(std::move(task));
        driver = s.driver;
    }
    s.arrived.notify_all();
    if (driver) driver();
}

void MainQueue::sync(const Task& task) {
    runAndWait(isMainThread(), task, [this](Task t) { async(std::move(t)); });
}

void MainQueue::setDriver(std::function<void()> wake) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.driver = std::move(wake);
}

std::size_t MainQueue::drain() {
    auto& s = state();
    s.mainThread.store(std::this_thread::get_id());
    std::deque<Task> batch;
    {
        std::lock_guard lock(s.mutex);
        batch.swap(s.tasks);
    }
    for (auto& task : batch) task();
    return batch.size();
}

bool MainQueue::drainUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto& s = state();
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // `done` may turn true on another thread without a task arriving, so look
    // again every few milliseconds.
    for (;;) {
        drain();
        if (done()) return true;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        std::unique_lock lock(s.mutex);
        s.arrived.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(2)),
                             [&] { return !s.tasks.empty(); });
    }
}

Executor mainQueueExecutor() {
    return [](Task task) { mainQueue().async(std::move(task)); };
}

Executor immediateExecutor() {
    return [](Task task) { task(); };
}

bool MainQueue::isMainThread() const { return state().mainThread.load() == std::this_thread::get_id(); }

// ---- semaphores and groups -----------------------------------------------

void DispatchSemaphore::signal() {
    // Notify under the lock: a waiter may destroy the semaphore as soon as it wakes.
    std::lock_guard lock(mutex_);
    ++count_;
    changed_.notify_one();
}

void DispatchSemaphore::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return count_ > 0; });
    --count_;
}

bool DispatchSemaphore::waitFor(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return count_ > 0; })) return false;
    --count_;
    return true;
}

struct DispatchGroup::State {
    std::mutex mutex;
    std::condition_variable empty;
    long count = 0;
    std::vector<Task> notifications;
};

DispatchGroup::DispatchGroup() : state_(std::make_shared<State>()) {}

void DispatchGroup::enter() {
    std::lock_guard lock(state_->mutex);
    ++state_->count;
}

void DispatchGroup::leave() {
    auto state = state_;  // a waiter may destroy this group as soon as it wakes
    std::vector<Task> ready;
    {
        std::lock_guard lock(state->mutex);
        if (--state->count > 0) return;
        state->count = 0;
        ready.swap(state->notifications);
        state->empty.notify_all();
    }
    for (auto& task : ready) task();
}

void DispatchGroup::wait() {
    std::unique_lock lock(state_->mutex);
    state_->empty.wait(lock, [&] { return state_->count == 0; });
}

bool DispatchGroup::waitFor(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(state_->mutex);
    return state_->empty.wait_for(lock, timeout, [&] { return state_->count == 0; });
}

void DispatchGroup::notifyWhenEmpty(Task post) {
    std::unique_lock lock(state_->mutex);
    if (state_->count == 0) {
        lock.unlock();
        post();
        return;
    }
    state_->notifications.push_back(std::move(post));
}

// The queue must outlive the group's members; the posting is what is deferred.
void DispatchGroup::notify(DispatchQueue& queue, Task task) {
    notifyWhenEmpty([&queue, task = std::move(task)]() mutable { queue.async(std::move(task)); });
}

void DispatchGroup::notify(MainQueue& queue, Task task) {
    notifyWhenEmpty([&queue, task = std::move(task)]() mutable { queue.async(std::move(task)); });
}

void DispatchGroup::async(DispatchQueue& queue, Task task) {
    enter();
    queue.async([self = *this, task = std::move(task)]() mutable {
        task();
        self.leave();
    });
}

// ---- parallel loop -------------------------------------------------------

unsigned activeProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    unsigned hardware = std::thread::hardware_concurrency();
    return hardware ? hardware : 1;
}

namespace {

// One loop in flight: iterations are claimed from a counter by the caller and by
// whichever workers pick up a helper task.
struct Loop {
    std::size_t iterations;
    const std::function<void(std::size_t)>* body;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> finished{0};
    std::mutex mutex;
    std::condition_variable allDone;

    void work() {
        std::size_t done = 0;
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < iterations; ++done) (*body)(i);
        if (done && finished.fetch_add(done, std::memory_order_acq_rel) + done == iterations) {
            std::lock_guard lock(mutex);
            allDone.notify_all();
        }
    }
};

class WorkerPool {
public:
    explicit WorkerPool(unsigned workers) {
        for (unsigned i = 0; i < workers; ++i) {
            threads_.emplace_back([this] { run(); });
        }
    }
    ~WorkerPool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }

    std::size_t size() const { return threads_.size(); }

    void submit(std::shared_ptr<Loop> loop, std::size_t helpers) {
        {
            std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i < helpers; ++i) pending_.push_back(loop);
        }
        if (helpers == 1) {
            wake_.notify_one();
        } else {
            wake_.notify_all();
        }
    }

private:
    void run() {
        pthread_setname_np(pthread_self(), "concurrentPerf");
        for (;;) {
            std::shared_ptr<Loop> loop;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
                if (stopping_ && pending_.empty()) return;
                loop = std::move(pending_.front());
                pending_.pop_front();
            }
            loop->work();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Loop>> pending_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

WorkerPool& workerPool() {
    // The calling thread is one of the workers of every loop.
    static WorkerPool pool(activeProcessorCount() > 1 ? activeProcessorCount() - 1 : 0);
    return pool;
}

}  // namespace

void concurrentPerform(std::size_t iterations, const std::function<void(std::size_t)>& body) {
    if (iterations == 0) return;
    if (iterations == 1) {
        body(0);
        return;
    }
    auto loop = std::make_shared<Loop>();
    loop->iterations = iterations;
    loop->body = &body;
    auto& pool = workerPool();
    std::size_t helpers = std::min(pool.size(), iterations - 1);
    if (helpers) pool.submit(loop, helpers);
    loop->work();
    std::unique_lock lock(loop->mutex);
    loop->allDone.wait(lock, [&] { return loop->finished.load(std::memory_order_acquire) == iterations; });
}

}  // namespace Platform
