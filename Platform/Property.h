#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "Platform/Signal.h"
#include "Platform/Subscription.h"
#include "Platform/internal/ObserverList.h"

namespace Platform {

// An observable value: what a controller exposes for views and other
// controllers to follow (the playing state, the current frame, the isolation
// settings, the control of the front document). Every set() tells the observers
// the old and the new value, also when they are equal; skipRepeats() on a
// signal of the property leaves out the repeats where that matters.
//
// A controller hands out a const reference to keep the setting to itself: get(),
// observe(), signal() and producer() are const.
//
// Thread-safe: any thread may get and set; observers run on the setting thread,
// after the value is stored, with no lock held (an observer may set the property
// again). Sets from several threads at once may reach observers in either order.
template <typename T>
class Property {
public:
    using Observer = std::function<void(const T& oldValue, const T& newValue)>;

    explicit Property(T initial = T()) : core_(std::make_shared<Core>(std::move(initial))) {}
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;

    T get() const { return core_->read(); }

    void set(T value) { store(*core_, std::move(value)); }

    // Called after every set with the old and the new value.
    Subscription observe(Observer observer) const { return core_->observers->add(std::move(observer)); }

    // The new value of every set.
    Signal<T> signal() const {
        return Signal<T>([core = core_](typename Signal<T>::Observer observer) {
            return core->observers->add([observer = std::move(observer)](const T&, const T& value) { observer(value); });
        });
    }

    // The value when the observation starts, then the new value of every set.
    Signal<T> producer() const {
        return Signal<T>([core = core_](typename Signal<T>::Observer observer) {
            // Registered before reading: a set that comes meanwhile is not missed.
            auto subscription = core->observers->add([observer](const T&, const T& value) { observer(value); });
            observer(core->read());
            return subscription;
        });
    }

    // Sets the property to every value the signal sends, while the subscription lasts.
    Subscription bind(const Signal<T>& source) {
        std::weak_ptr<Core> weak = core_;
        return source.observe([weak](const T& value) {
            if (auto core = weak.lock()) Property::store(*core, value);
        });
    }

private:
    struct Core {
        explicit Core(T initial) : value(std::move(initial)) {}
        T read() {
            std::lock_guard lock(mutex);
            return value;
        }
        std::mutex mutex;
        T value;
        std::shared_ptr<internal::ObserverList<T, T>> observers = internal::ObserverList<T, T>::make();
    };

    static void store(Core& core, T value) {
        std::unique_lock lock(core.mutex);
        T old = std::exchange(core.value, value);
        lock.unlock();
        core.observers->deliver(old, value);
    }

    std::shared_ptr<Core> core_;
};

}  // namespace Platform
