#include "Tavrin/Observation.h"

#include <QCoreApplication>
#include <QThread>

#include "Platform/Dispatch.h"

namespace Tavrin {

bool Observation::onGuiThread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

void driveMainQueueWithEventLoop() {
    // The application object outlives every turn of its loop, so any thread may
    // ask it to drain.
    Platform::mainQueue().setDriver([] {
        if (auto* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [] { Platform::mainQueue().drain(); }, Qt::QueuedConnection);
    });
    // The GUI thread is the main thread from now on.
    Platform::mainQueue().drain();
}

Observation::Observation(QObject* receiver) : state_(std::make_shared<State>()) {
    std::weak_ptr<State> weak = state_;
    // ~QObject emits destroyed() on the GUI thread, before the object's memory goes.
    state_->destroyed = QObject::connect(receiver, &QObject::destroyed, [weak] {
        if (auto state = weak.lock()) {
            state->alive = false;
            state->subscription.cancel();
        }
    });
}

void Observation::end() {
    if (!state_) return;
    state_->alive = false;
    QObject::disconnect(state_->destroyed);
    state_->subscription.cancel();
    state_.reset();
}

bool Observation::isActive() const { return state_ && state_->alive; }

void Observation::deliver(const std::weak_ptr<State>& weak, std::function<void()> call) {
    if (onGuiThread()) {
        auto state = weak.lock();
        if (state && state->alive) call();
        return;
    }
    // The check happens on the GUI thread, where the observation ends.
    Platform::mainQueue().async([weak, call = std::move(call)] {
        auto state = weak.lock();
        if (state && state->alive) call();
    });
}

Observation observe(QObject* receiver, Platform::NotificationCenter& center, const std::string& name, const void* sender,
                    std::function<void(const Platform::Notification&)> handler) {
    return Observation::of(receiver, center.signal(name, sender), std::move(handler));
}

}  // namespace Tavrin
