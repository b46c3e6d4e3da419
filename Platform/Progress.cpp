/*
 * Keeps a thread-safe tree of unit counts. A change is stored under the object's own mutex, then
 * changed() runs with the lock released and climbs from child to parent. Fractions are computed on
 * demand in the other direction, with a parent's lock held while each child's is taken. Cancelling
 * also goes down the tree.
 */
#include "Platform/Progress.h"

#include <algorithm>

namespace Platform {

std::shared_ptr<Progress> Progress::make(std::int64_t totalUnitCount) {
    return std::make_shared<Progress>(totalUnitCount);
}

Progress::Progress(std::int64_t totalUnitCount) : total_(std::max<std::int64_t>(0, totalUnitCount)) {}

std::int64_t Progress::totalUnitCount() const {
    std::lock_guard lock(mutex_);
    return total_;
}

void Progress::setTotalUnitCount(std::int64_t count) {
    {
        std::lock_guard lock(mutex_);
        total_ = std::max<std::int64_t>(0, count);
    }
    changed();
}

std::int64_t Progress::completedUnitCount() const {
    std::lock_guard lock(mutex_);
    return completed_;
}

void Progress::setCompletedUnitCount(std::int64_t count) {
    {
        std::lock_guard lock(mutex_);
        completed_ = std::max<std::int64_t>(0, count);
    }
    changed();
}

void Progress::incrementCompletedUnitCount(std::int64_t by) {
    {
        std::lock_guard lock(mutex_);
        // The sum is formed under one lock, so concurrent increments add up. A negative step is
        // allowed and stops at zero.
        completed_ = std::max<std::int64_t>(0, completed_ + by);
    }
    changed();
}

double Progress::fractionLocked() const {
    if (total_ <= 0) return 0.0;
    // Completed units are capped at the total. With total 10, 2 completed and a half-done child
    // worth 4, the result is (2 + 4 * 0.5) / 10 = 0.4.
    double units = static_cast<double>(std::min(completed_, total_));
    for (const auto& child : children_) {
        // A finished child's units count once it completes; until then, its share.
        units += static_cast<double>(child.pendingUnitCount) * child.progress->fractionCompleted();
    }
    return std::clamp(units / static_cast<double>(total_), 0.0, 1.0);
}

double Progress::fractionCompleted() const {
    std::lock_guard lock(mutex_);
    return fractionLocked();
}

bool Progress::isFinished() const {
    std::lock_guard lock(mutex_);
    return total_ > 0 && fractionLocked() >= 1.0;
}

void Progress::addChild(const std::shared_ptr<Progress>& child, std::int64_t pendingUnitCount) {
    {
        std::lock_guard lock(mutex_);
        children_.push_back({child, std::max<std::int64_t>(0, pendingUnitCount)});
    }
    bool cancelChild = false;
    {
        std::lock_guard lock(child->mutex_);
        // The back link is weak because the parent already owns the child; two strong links would
        // keep both alive.
        child->parent_ = weak_from_this();
    }
    {
        std::lock_guard lock(mutex_);
        // Read after the child is listed: a concurrent cancel() either finds the child in its copy
        // or has already set this flag.
        cancelChild = cancelled_;
    }
    if (cancelChild) child->cancel();
    changed();
}

void Progress::cancel() {
    std::vector<std::shared_ptr<Progress>> children;
    {
        std::lock_guard lock(mutex_);
        // A repeated cancel stops here, without notifying again.
        if (cancelled_) return;
        cancelled_ = true;
        for (auto& child : children_) children.push_back(child.progress);
    }
    for (auto& child : children) child->cancel();
    changed();
}

bool Progress::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void Progress::setLocalizedDescription(std::string text) {
    {
        std::lock_guard lock(mutex_);
        description_ = std::move(text);
    }
    changed();
}

std::string Progress::localizedDescription() const {
    std::lock_guard lock(mutex_);
    return description_;
}

std::uint64_t Progress::addObserver(Observer observer) {
    std::lock_guard lock(mutex_);
    auto token = nextToken_++;
    observers_.emplace_back(token, std::move(observer));
    return token;
}

void Progress::removeObserver(std::uint64_t token) {
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [&](auto& entry) { return entry.first == token; });
}

void Progress::changed() {
    std::vector<Observer> observers;
    std::shared_ptr<Progress> parent;
    {
        std::lock_guard lock(mutex_);
        // Observers are copied so they can add or remove observers while being called. One removed
        // meanwhile may still get this call.
        for (auto& entry : observers_) observers.push_back(entry.second);
        parent = parent_.lock();
    }
    for (auto& observer : observers) observer(*this);
    // No lock is held here, since locking child before parent would oppose fractionLocked() and
    // could deadlock.
    if (parent) parent->changed();
}

}  // namespace Platform
