#pragma once

// Whether the timeline lane counts time or bars, and the streams through which
// the lane follows the document's choice.
//
// The document keeps the mode as a raw integer (TimelineLaneDisplayControl); the
// lane observes it by key ("timelineDisplay") on any control that is
// KeyValueObservable, and follows whichever control its view controller holds
// now (timelineDisplayProducer). Values arrive on the thread that changed the
// value: the main thread in the application.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "Platform/Property.h"
#include "Platform/Signal.h"
#include "Platform/Subscription.h"

enum class TeskTimelineDisplay : std::int64_t {
    time = 0,  // time-based tick marks, minute-and-second labels
    bars = 1,  // tick marks at the beats, bar numbers
};
inline constexpr TeskTimelineDisplay TeskTimelineDisplayTime = TeskTimelineDisplay::time;
inline constexpr TeskTimelineDisplay TeskTimelineDisplayBars = TeskTimelineDisplay::bars;

// 0 and 1 only.
std::optional<TeskTimelineDisplay> timelineDisplayFromRawValue(std::int64_t rawValue);
inline std::int64_t rawValue(TeskTimelineDisplay display) {
    return static_cast<std::int64_t>(display);
}

// An object whose properties can be observed by name: the current value first,
// then every change, each as a std::any of the property's type. None for a key
// the object does not have.
class KeyValueObservable {
public:
    virtual ~KeyValueObservable() = default;
    virtual std::optional<Platform::Signal<std::any>> valueProducer(std::string_view keyPath) const = 0;
};

class TimelineDisplayInfo {
public:
    virtual ~TimelineDisplayInfo() = default;
    // The raw value of a TeskTimelineDisplay (a stored value may be neither).
    virtual std::int64_t timelineDisplay() const = 0;
};

// Adopted by the document, which publishes "timelineDisplay" by key.
class TimelineLaneDisplayControl : public TimelineDisplayInfo {
public:
    virtual void setTimelineDisplay(std::int64_t rawValue) = 0;
    // userDidChangeTimelineDisplay with the other mode.
    virtual void toggleTimelineDisplay() = 0;
    // The user's choice: stored, and remembered as the default for new songs.
    virtual void userDidChangeTimelineDisplay(std::int64_t rawValue) = 0;
};

inline constexpr std::string_view TimelineDisplayKey = "timelineDisplay";

// ---- streams over a property holding an object or none ----

// For every value of the property (the current one first): the transform of the
// object, or none while the property is empty.
template <typename T, typename F>
auto mapWrapped(const Platform::Property<std::shared_ptr<T>>& property, F transform)
    -> Platform::Signal<std::optional<std::decay_t<std::invoke_result_t<F&, const std::shared_ptr<T>&>>>> {
    using U = std::decay_t<std::invoke_result_t<F&, const std::shared_ptr<T>&>>;
    return property.producer().map([transform](const std::shared_ptr<T>& value) mutable -> std::optional<U> {
        if (!value) return std::nullopt;
        return transform(value);
    });
}

// Follows only the stream made from the latest object; an empty property is
// followed by a stream that sends nothing.
template <typename T, typename F>
auto flatMapWrapped(const Platform::Property<std::shared_ptr<T>>& property, F makeSignal)
    -> std::invoke_result_t<F&, const std::shared_ptr<T>&> {
    using Inner = std::invoke_result_t<F&, const std::shared_ptr<T>&>;
    return property.producer().flatMapLatest([makeSignal](const std::shared_ptr<T>& value) mutable -> Inner {
        if (!value) return Inner();
        return makeSignal(value);
    });
}

// As flatMapWrapped, for streams of optional results: an empty property sends
// one empty result.
template <typename T, typename F>
auto flatMapWrappedOptional(const Platform::Property<std::shared_ptr<T>>& property, F makeSignal)
    -> std::invoke_result_t<F&, const std::shared_ptr<T>&> {
    using Inner = std::invoke_result_t<F&, const std::shared_ptr<T>&>;
    using Value = typename Inner::Value;
    return property.producer().flatMapLatest([makeSignal](const std::shared_ptr<T>& value) mutable -> Inner {
        if (!value)
            return Inner([](typename Inner::Observer observer) {
                observer(Value());
                return Platform::Subscription();
            });
        return makeSignal(value);
    });
}

// Applies a setter to the property's object for every value it consumes; does
// nothing while the property is empty or gone (it is held weakly). Runs on the
// sending thread; consuming ends with the returned subscription.
template <typename T, typename V>
class WrappedBindingTarget {
public:
    using Setter = std::function<void(T&, const V&)>;
    WrappedBindingTarget(std::weak_ptr<const Platform::Property<std::shared_ptr<T>>> property, Setter setter)
        : property_(std::move(property)), setter_(std::move(setter)) {}

    void apply(const V& value) const {
        auto property = property_.lock();
        if (!property) return;
        if (auto object = property->get()) setter_(*object, value);
    }
    Platform::Subscription consume(const Platform::Signal<V>& values) const {
        return values.observe([target = *this](const V& value) { target.apply(value); });
    }

private:
    std::weak_ptr<const Platform::Property<std::shared_ptr<T>>> property_;
    Setter setter_;
};

template <typename V, typename T>
WrappedBindingTarget<T, V> wrappedBindingTarget(
    const std::shared_ptr<const Platform::Property<std::shared_ptr<T>>>& property,
    typename WrappedBindingTarget<T, V>::Setter setter) {
    return WrappedBindingTarget<T, V>(property, std::move(setter));
}

// ---- key-value observation ----

// The value of the key now and after every change, as R (none when the value
// is absent or of another type), for an object that is KeyValueObservable; for
// any other object (or none) a stream that never sends.
template <typename R, typename O>
Platform::Signal<std::optional<R>> optionalValueProducer(const std::shared_ptr<O>& object, std::string_view keyPath) {
    std::shared_ptr<const KeyValueObservable> observable;
    if constexpr (std::is_polymorphic_v<O>) observable = std::dynamic_pointer_cast<const KeyValueObservable>(object);
    if (!observable) return {};
    auto values = observable->valueProducer(keyPath);
    if (!values)
        return Platform::Signal<std::optional<R>>([](auto observer) {
            observer(std::nullopt);
            return Platform::Subscription();
        });
    return values->map([](const std::any& value) -> std::optional<R> {
        if constexpr (std::is_same_v<R, std::any>) {
            if (!value.has_value()) return std::nullopt;
            return value;
        }
        if (const R* typed = std::any_cast<R>(&value)) return *typed;
        return std::nullopt;
    });
}

// An integer of any width held in the value; none for anything else.
std::optional<std::int64_t> integerValue(const std::any& value);

// As optionalValueProducer, each value read as an integer and then as a case
// of the enumeration; when either step fails, the default case.
template <typename E, typename O>
Platform::Signal<E> rawValueProducer(const std::shared_ptr<O>& object, std::string_view keyPath, E defaultValue,
                                     std::function<std::optional<E>(std::int64_t)> fromRawValue) {
    return optionalValueProducer<std::any>(object, keyPath)
        .map([defaultValue, fromRawValue](const std::optional<std::any>& value) {
            if (!value) return defaultValue;
            auto raw = integerValue(*value);
            if (!raw) return defaultValue;
            return fromRawValue(*raw).value_or(defaultValue);
        });
}

// The mode of the control the property holds now, then every change of it; a
// value that is no mode reads as time. An empty property, or a control that
// cannot be observed, sends nothing (the mode shown stays).
Platform::Signal<TeskTimelineDisplay> timelineDisplayProducer(
    const Platform::Property<std::shared_ptr<TimelineLaneDisplayControl>>& timelineDisplayControlProperty);
