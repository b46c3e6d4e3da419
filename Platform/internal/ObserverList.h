#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Platform/Subscription.h"

namespace Platform::internal {

// The observers of one source, in the order they were added: the one piece
// behind notification observers, property observers and signals.
//
// Thread-safe. A delivery copies the list under the lock and calls, with no lock
// held, each observer still registered when its turn comes; so observers may
// add and remove observers (themselves included) and deliver again. An observer
// added during a delivery hears only later ones. Deliveries from several threads
// may call one observer at the same time.
//
// Made by make(): subscriptions hold the list weakly and outlive it safely.
template <typename... Args>
class ObserverList : public std::enable_shared_from_this<ObserverList<Args...>> {
public:
    using Observer = std::function<void(const Args&...)>;

    static std::shared_ptr<ObserverList> make() { return std::shared_ptr<ObserverList>(new ObserverList()); }

    Subscription add(Observer observer) {
        auto entry = std::make_shared<Entry>(std::move(observer));
        {
            std::lock_guard lock(mutex_);
            entries_.push_back(entry);
        }
        std::weak_ptr<ObserverList> list = this->weak_from_this();
        return Subscription([list, entry] {
            entry->active.store(false);
            if (auto self = list.lock()) self->remove(entry);
        });
    }

    void deliver(const Args&... args) {
        for (const auto& entry : snapshot()) {
            if (entry->active.load()) entry->observer(args...);
        }
    }

    bool empty() const {
        std::lock_guard lock(mutex_);
        return entries_.empty();
    }

private:
    struct Entry {
        explicit Entry(Observer o) : observer(std::move(o)) {}
        Observer observer;
        std::atomic<bool> active{true};
    };

    ObserverList() = default;

    std::vector<std::shared_ptr<Entry>> snapshot() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }

    void remove(const std::shared_ptr<Entry>& entry) {
        std::shared_ptr<Entry> removed;  // the observer's captures go outside the lock
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (*it == entry) {
                removed = std::move(*it);
                entries_.erase(it);
                break;
            }
        }
    }

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace Platform::internal
