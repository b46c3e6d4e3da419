/*
 * Keeps a cancelled flag and the callbacks to run on cancellation under one mutex, and calls those
 * callbacks only after releasing it.
 */
#include "Platform/MainTask.h"

#include <utility>

namespace Platform {

std::shared_ptr<MainTask> MainTask::start(Body body) {
    auto task = std::shared_ptr<MainTask>(new MainTask());
    mainQueue().async([task, body = std::move(body)] { body(task); });
    return task;
}

void MainTask::cancel() {
    std::vector<std::function<void()>> handlers;
    std::function<void()> cancelRead;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
        // Taken out under the lock but run after it, so a callback may call isCancelled() or
        // onCancel() on this task without deadlock.
        handlers = std::exchange(onCancel_, {});
        cancelRead = std::exchange(cancelRead_, nullptr);
    }
    if (cancelRead) cancelRead();
    for (auto& handler : handlers) handler();
}

bool MainTask::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void MainTask::onCancel(std::function<void()> handler) {
    {
        std::lock_guard lock(mutex_);
        // Test and insertion share one lock, so a handler is either in the list cancel() takes or
        // runs below.
        if (!cancelled_) {
            onCancel_.push_back(std::move(handler));
            return;
        }
    }
    handler();
}

bool MainTask::readFrom(std::function<void()> cancelRead) {
    std::lock_guard lock(mutex_);
    if (cancelled_) return false;
    cancelRead_ = std::move(cancelRead);
    return true;
}

}  // namespace Platform
