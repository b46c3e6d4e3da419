#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "Platform/Dispatch.h"
#include "Platform/Signal.h"
#include "Platform/Subscription.h"

namespace Platform {

// A named announcement from a sender. The user info is a value of a type the
// posting code defines (a struct with the fields it announces, such as a change
// set and the entries added and removed), read back with userInfoAs<T>(); it is
// empty when the notification carries nothing.
struct Notification {
    std::string name;
    // The sender, by identity only: compared, never dereferenced by the centre.
    // Poster and observers pass the same pointer (the object as its own class):
    // under multiple inheritance a base-class pointer may hold another address.
    const void* object = nullptr;
    std::any userInfo;

    template <typename T>
    const T* userInfoAs() const {
        return std::any_cast<T>(&userInfo);
    }
};

// A notification name together with the reading of its user info into a typed
// payload, so that observers receive the payload instead of the notification.
template <typename Payload>
struct NotificationDescriptor {
    std::string name;
    std::function<Payload(const std::any& userInfo)> make;
};

// Hands each posted notification to the observers of its name and sender.
//
// Delivery is synchronous on the posting thread, in the order the observers were
// added, with no lock held: an observer may post, add observers and remove
// observers (itself included) while it is called. An observer removed during a
// delivery is not called by the rest of it; one added during a delivery hears
// only later notifications. An observer added with an executor receives a copy
// of the notification through it instead, and not at all once its subscription
// has been cancelled.
//
// Thread-safe: any thread may post, add and remove at the same time. An observer
// runs on whatever thread posts; one that may run on another thread than its
// owner's should hold its owner weakly, since removal does not wait for a call
// in progress elsewhere.
class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process's centre, for notifications between subsystems.
    static NotificationCenter& defaultCenter();

    // Observes the notifications named `name` whose object is `sender`, or of any
    // object when `sender` is null, until the subscription ends.
    Subscription addObserver(const std::string& name, const void* sender, Observer observer);
    Subscription addObserver(const std::string& name, const void* sender, Executor executor, Observer observer);

    // The same for a typed payload: `handler` receives descriptor.make(userInfo).
    template <typename Payload>
    Subscription addObserver(const NotificationDescriptor<Payload>& descriptor, const void* sender,
                             std::type_identity_t<std::function<void(const Payload&)>> handler) {
        return addObserver(descriptor.name, sender, [make = descriptor.make, handler = std::move(handler)](const Notification& n) {
            handler(make(n.userInfo));
        });
    }
    template <typename Payload>
    Subscription addObserver(const NotificationDescriptor<Payload>& descriptor, const void* sender, Executor executor,
                             std::type_identity_t<std::function<void(const Payload&)>> handler) {
        return addObserver(descriptor.name, sender, std::move(executor),
                           [make = descriptor.make, handler = std::move(handler)](const Notification& n) {
                               handler(make(n.userInfo));
                           });
    }

    // The notifications named `name` from `sender` (any when null), as a signal;
    // each observation of it is an observer of this centre.
    Signal<Notification> signal(const std::string& name, const void* sender = nullptr) const;

    void post(const Notification& notification);
    void post(std::string name, const void* object = nullptr, std::any userInfo = {});

private:
    struct Impl;
    static Subscription observe(const std::shared_ptr<Impl>& impl, const std::string& name, const void* sender,
                                Observer observer);
    std::shared_ptr<Impl> impl_;
};

}  // namespace Platform
