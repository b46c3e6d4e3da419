#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace Platform {

using Task = std::function<void()>;

// Where a task runs: a function that hands the task to a queue (or runs it at
// once). Executors never block, so any thread may call them.
using Executor = std::function<void(Task)>;

// A value that carries nothing: the element of a stream of bare events.
struct Unit {
    friend bool operator==(Unit, Unit) { return true; }
};

// A serial queue: tasks run one at a time, in order, on the queue's own thread.
// Because every serial queue has a thread of its own, work on the parallel loop
// may wait on a serial queue without starving it.
//
// Thread-safe: any thread may submit. Destruction runs the tasks already queued,
// then joins the thread.
class DispatchQueue {
public:
    explicit DispatchQueue(std::string label);
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    const std::string& label() const;

    void async(Task task);
    // Runs the task on the queue and waits for it. Calling this from a task of the
    // same queue would wait forever, so it runs the task at once instead.
    void sync(const Task& task);

    // True when the caller runs on this queue's thread.
    bool isCurrent() const;

    // Submits to this queue. A task handed over after the queue is gone is
    // dropped without running.
    Executor executor() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// The main queue: tasks submitted from any thread run on the thread that drains
// it. The application installs a driver that asks its event loop to drain soon;
// tests call drainMainQueue() by hand.
class MainQueue {
public:
    void async(Task task);
    // Runs the task on the main thread and waits; runs it at once when called on
    // the main thread.
    void sync(const Task& task);

    // Called after every submission (from the submitting thread); the driver must
    // arrange for drain() to be called on the main thread.
    void setDriver(std::function<void()> wake);

    // Runs every task queued so far on the calling thread, which becomes the main
    // thread. Returns how many ran.
    std::size_t drain();

    // Drains until `done` is true or the timeout passes; for tests that wait on
    // work that finishes on the main queue.
    bool drainUntil(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

    bool isMainThread() const;

private:
    friend MainQueue& mainQueue();
    MainQueue() = default;
    struct State;
    State& state() const;
};

MainQueue& mainQueue();
inline std::size_t drainMainQueue() { return mainQueue().drain(); }

// Submits to the main queue.
Executor mainQueueExecutor();
// Runs the task at once on the calling thread: work stays on the thread that
// produced it.
Executor immediateExecutor();

// A counting semaphore that can be waited on without a time limit.
class DispatchSemaphore {
public:
    explicit DispatchSemaphore(long value = 0) : count_(value) {}
    void signal();
    void wait();
    // False when the timeout passed first.
    bool waitFor(std::chrono::nanoseconds timeout);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    long count_;
};

// A set of tasks to wait for as a whole.
class DispatchGroup {
public:
    DispatchGroup();
    void enter();
    void leave();
    void wait();
    bool waitFor(std::chrono::nanoseconds timeout);
    // Runs `task` on `queue` once the group is empty (at once if it is empty now).
    void notify(DispatchQueue& queue, Task task);
    void notify(MainQueue& queue, Task task);

    // Submits `task` to `queue` as a member of the group.
    void async(DispatchQueue& queue, Task task);

private:
    void notifyWhenEmpty(Task post);
    struct State;
    std::shared_ptr<State> state_;
};

// Runs body(0) ... body(iterations - 1) in parallel on a process-wide pool with
// one worker per CPU the process may use, and returns when all have run. The
// calling thread works too, so nested calls never deadlock.
void concurrentPerform(std::size_t iterations, const std::function<void(std::size_t)>& body);

// The number of CPUs this process may run on.
unsigned activeProcessorCount();

}  // namespace Platform
