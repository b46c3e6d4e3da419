/*
 * Keeps one observer list per notification name and delivers each post to the list of its name,
 * where a wrapper around each observer filters by sender. Every way of observing here ends in
 * observe(), which creates the list if needed, while post() only looks it up. The lists live in a
 * shared Impl that signals hold too, so a signal can still be observed after its centre is gone.
 */
#include "Platform/NotificationCenter.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "Platform/internal/ObserverList.h"

namespace Platform {

struct NotificationCenter::Impl {
    using List = internal::ObserverList<Notification>;

    std::mutex mutex;
    // One list per name; names are few and fixed, so lists stay once made.
    std::unordered_map<std::string, std::shared_ptr<List>> lists;

    // The mutex covers the lookup only; callers use the returned pointer after it is released, so
    // an observer may come back here during a delivery.
    std::shared_ptr<List> list(const std::string& name, bool create) {
        std::lock_guard lock(mutex);
        auto found = lists.find(name);
        if (found != lists.end()) return found->second;
        if (!create) return nullptr;
        return lists.emplace(name, List::make()).first->second;
    }
};

NotificationCenter::NotificationCenter() : impl_(std::make_shared<Impl>()) {}
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    // Left to the end of the process: observers may be removed during exit.
    static auto* center = new NotificationCenter();
    return *center;
}

Subscription NotificationCenter::addObserver(const std::string& name, const void* sender, Observer observer) {
    return observe(impl_, name, sender, std::move(observer));
}

Subscription NotificationCenter::observe(const std::shared_ptr<Impl>& impl, const std::string& name, const void* sender,
                                         Observer observer) {
    return impl->list(name, true)->add([sender, observer = std::move(observer)](const Notification& notification) {
        // A null sender passes everything; an observer of A skips a post from B, and also one
        // whose object is null.
        if (!sender || notification.object == sender) observer(notification);
    });
}

Subscription NotificationCenter::addObserver(const std::string& name, const void* sender, Executor executor,
                                             Observer observer) {
    // A copy waiting in the executor is dropped once the subscription ends.
    auto live = std::make_shared<std::atomic<bool>>(true);
    auto shared = std::make_shared<Observer>(std::move(observer));
    auto inner = std::make_shared<Subscription>(
        addObserver(name, sender, [live, shared, executor = std::move(executor)](const Notification& notification) {
            // Captures the notification by value, since the poster's reference may be gone by the
            // time the executor runs this.
            executor([live, shared, notification] {
                if (live->load()) (*shared)(notification);
            });
        }));
    return Subscription([live, inner] {
        // Cleared first so that calls already queued are dropped; cancelling the inner
        // subscription only concerns later deliveries.
        live->store(false);
        inner->cancel();
    });
}

Signal<Notification> NotificationCenter::signal(const std::string& name, const void* sender) const {
    return Signal<Notification>([impl = impl_, name, sender](Signal<Notification>::Observer observer) {
        return observe(impl, name, sender, std::move(observer));
    });
}

void NotificationCenter::post(const Notification& notification) {
    if (auto list = impl_->list(notification.name, false)) list->deliver(notification);
}

void NotificationCenter::post(std::string name, const void* object, std::any userInfo) {
    post(Notification{std::move(name), object, std::move(userInfo)});
}

}  // namespace Platform
