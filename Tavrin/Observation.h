#pragma once

#include <QObject>

#include <functional>
#include <memory>

#include "Platform/NotificationCenter.h"
#include "Platform/Property.h"
#include "Platform/Signal.h"
#include "Platform/Subscription.h"

namespace Tavrin {

// Drives the platform's main queue from the Qt event loop: tasks queued from any
// thread run on the GUI thread at the next turn of the loop. The application
// calls it once after making its QApplication (the view tests do too).
void driveMainQueueWithEventLoop();

// An observation of an engine value (a Platform property, signal or
// notification) by a QObject. Values reach the handler on the GUI thread: at
// once when sent from it, otherwise through the main queue. The observation
// ends when this object is destroyed or the QObject is, whichever comes first,
// and from then on the handler is never called, also for values already on
// their way from another thread.
//
// Keep it as a member of the observing class, declared after what the handler
// uses: it is then ended before the class's own destructor body has torn
// anything down.
//
// GUI thread only (made, moved and destroyed there).
class [[nodiscard]] Observation {
public:
    Observation() = default;
    Observation(Observation&&) noexcept = default;
    Observation& operator=(Observation&& other) noexcept {
        end();
        state_ = std::move(other.state_);
        return *this;
    }
    ~Observation() { end(); }

    void end();
    bool isActive() const;

    template <typename T>
    static Observation of(QObject* receiver, const Platform::Signal<T>& signal, std::function<void(const T&)> handler) {
        Observation o(receiver);
        std::weak_ptr<State> weak = o.state_;
        auto shared = std::make_shared<std::function<void(const T&)>>(std::move(handler));
        o.state_->subscription = signal.observe([weak, shared](const T& value) {
            // Sent on the GUI thread (the playhead's 120 updates a second
            // among them): called at once, with nothing wrapped or queued.
            if (onGuiThread()) {
                if (auto state = weak.lock(); state && state->alive) (*shared)(value);
                return;
            }
            deliver(weak, [shared, value] { (*shared)(value); });
        });
        return o;
    }

private:
    struct State {
        bool alive = true;  // read and written on the GUI thread only
        Platform::Subscription subscription;
        QMetaObject::Connection destroyed;
    };
    explicit Observation(QObject* receiver);
    static bool onGuiThread();
    // Runs the call on the GUI thread while the observation is alive.
    static void deliver(const std::weak_ptr<State>& state, std::function<void()> call);
    std::shared_ptr<State> state_;
};

// The value of a property now and after every set.
template <typename T, typename Handler>
Observation observe(QObject* receiver, const Platform::Property<T>& property, Handler&& handler) {
    return Observation::of<T>(receiver, property.producer(), std::function<void(const T&)>(std::forward<Handler>(handler)));
}

// Every value the signal sends from now on.
template <typename T, typename Handler>
Observation observe(QObject* receiver, const Platform::Signal<T>& signal, Handler&& handler) {
    return Observation::of<T>(receiver, signal, std::function<void(const T&)>(std::forward<Handler>(handler)));
}

// The notifications of a name (from one sender, or any when null).
Observation observe(QObject* receiver, Platform::NotificationCenter& center, const std::string& name,
                    const void* sender, std::function<void(const Platform::Notification&)> handler);

}  // namespace Tavrin
