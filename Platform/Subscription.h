#pragma once

#include <functional>
#include <utility>

namespace Platform {

// The handle of one observation (a notification observer, a property observer,
// a signal's observer). Cancelling it, reassigning it or letting it go ends the
// observation; keep it as long as the observation should last, typically as a
// member of the observing object.
//
// Once cancel() returns, the observer is not called again by a delivery that
// starts afterwards, nor by the rest of a delivery under way on the same thread;
// a call already running on another thread may finish. An observer may cancel
// its own subscription or another one while it is being called.
//
// One owner uses a Subscription object; the observation it ends may be fed from
// any thread.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    // `cancel` runs once, at the first of cancel(), reassignment or destruction.
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    ~Subscription() { cancel(); }

    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    void cancel() {
        if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
    }
    bool isActive() const { return static_cast<bool>(cancel_); }

private:
    std::function<void()> cancel_;
};

}  // namespace Platform
