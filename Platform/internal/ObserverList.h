#pragma once

#include <algorithm>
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
// Thread-safe. A delivery takes the list as it stands (adding and removing
// make a new list, so a delivery shares it, with no copy: the playhead's
// signals deliver hundreds of times a second) and calls, with no lock held,
// each observer still registered when its turn comes; so observers may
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
            auto entries = std::make_shared<Entries>(*entries_);
            entries->push_back(entry);
            entries_ = std::move(entries);
        }
        std::weak_ptr<ObserverList> list = this->weak_from_this();
        return Subscription([list, entry] {
            entry->active.store(false);
            if (auto self = list.lock()) self->remove(entry);
        });
    }

    void deliver(const Args&... args) {
        const auto entries = snapshot();
        for (const auto& entry : *entries) {
            if (entry->active.load()) entry->observer(args...);
        }
    }

    bool empty() const {
        std::lock_guard lock(mutex_);
        return entries_->empty();
    }

private:
    struct Entry {
        explicit Entry(Observer o) : observer(std::move(o)) {}
        Observer observer;
        std::atomic<bool> active{true};
    };

    using Entries = std::vector<std::shared_ptr<Entry>>;

    ObserverList() = default;

    std::shared_ptr<const Entries> snapshot() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }

    void remove(const std::shared_ptr<Entry>& entry) {
        std::shared_ptr<const Entries> removed;  // the observer's captures go outside the lock
        std::lock_guard lock(mutex_);
        auto found = std::find(entries_->begin(), entries_->end(), entry);
        if (found == entries_->end()) return;
        auto entries = std::make_shared<Entries>();
        entries->reserve(entries_->size() - 1);
        for (const auto& kept : *entries_)
            if (kept != entry) entries->push_back(kept);
        removed = std::exchange(entries_, std::move(entries));
    }

    mutable std::mutex mutex_;
    std::shared_ptr<const Entries> entries_ = std::make_shared<const Entries>();
};

}  // namespace Platform::internal
