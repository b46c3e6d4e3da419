#pragma once

// Small pieces the library's editors share: the stepper's value model, the
// width breakpoints of a layout, and the registry through which views are
// scrolled into sight by an identifier.

#include <algorithm>
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "TeskSongStructure/Core/Observation.h"

namespace TeskSongStructure {

// The value of a number field with a stepper, kept within its range by whoever
// writes it. Observed: an equal write is stored without telling observers.
template <class Value>
class StepperModel {
public:
    struct Range {
        Value lower, upper;
        Value clamp(Value v) const { return std::clamp(v, lower, upper); }
    };
    StepperModel(Range valueRange, Value value) : valueRange_(valueRange), stepperValue_(value) {}

    Range valueRange() const { return valueRange_; }
    Value stepperValue() const {
        registrar_.access(0);
        return stepperValue_;
    }
    void setStepperValue(Value value) {
        if (value != stepperValue_) registrar_.willSet(0);
        stepperValue_ = value;
    }

private:
    ObservationRegistrar registrar_;
    Range valueRange_;
    Value stepperValue_;
};

// A value chosen by width: the value of the largest threshold at or below the
// width, else `minimum`.
template <class Value>
class Breakpointing {
public:
    Breakpointing(Value minimum, std::vector<std::pair<double, Value>> breakpoints)
        : minimum_(std::move(minimum)), breakpoints_(std::move(breakpoints)) {
        std::stable_sort(breakpoints_.begin(), breakpoints_.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
    }
    const Value& minimum() const { return minimum_; }
    const std::vector<std::pair<double, Value>>& breakpoints() const { return breakpoints_; }
    Value value(double width) const {
        for (const auto& [threshold, v] : breakpoints_)
            if (threshold <= width) return v;
        return minimum_;
    }

private:
    Value minimum_;
    std::vector<std::pair<double, Value>> breakpoints_;
};

// A hashable identifier of any type: equal only to an identifier of the same
// type and equal value.
class AnyHashable {
public:
    template <class T>
    explicit AnyHashable(T value)
        : type_(typeid(T)), hash_(std::hash<T>()(value)), value_(value),
          equal_([](const std::any& a, const std::any& b) { return std::any_cast<const T&>(a) == std::any_cast<const T&>(b); }) {}

    friend bool operator==(const AnyHashable& a, const AnyHashable& b) {
        return a.type_ == b.type_ && a.hash_ == b.hash_ && a.equal_(a.value_, b.value_);
    }
    // The value's hash mixed with its type's.
    std::size_t hash() const { return hash_ ^ (type_.hash_code() * 0x9e3779b97f4a7c15ULL); }
    struct Hasher {
        std::size_t operator()(const AnyHashable& value) const { return value.hash(); }
    };

private:
    std::type_index type_;
    std::size_t hash_;
    std::any value_;
    bool (*equal_)(const std::any&, const std::any&);
};

// Maps identifiers to the views that stand behind elements, held weakly, so that
// an element can be scrolled into sight by its identifier. Main thread only.
class ScrollingRegistry {
public:
    // A registered view's scrolling, done by the toolkit layer.
    class Element {
    public:
        virtual ~Element() = default;
        // Makes the element's bounds visible in its enclosing scroll view.
        virtual void scrollIntoView(bool centered) = 0;
        // Scrolls the enclosing scroll view's document to its top; false without one.
        virtual bool scrollEnclosingToTop() = 0;
    };

    void registerElement(const std::shared_ptr<Element>& element, const AnyHashable& identifier);
    // The first still-alive element of the identifier, in registration order.
    std::shared_ptr<Element> lookUp(const AnyHashable& identifier) const;
    // The first live element, in the order the identifiers were first registered.
    std::shared_ptr<Element> firstRegisteredView() const;
    void scroll(const AnyHashable& identifier, bool centered) const;
    void scrollToTop() const;
    std::size_t identifierCount() const { return elements_.size(); }

private:
    // In order of first registration; lookup compares whole identifiers.
    std::vector<std::pair<AnyHashable, std::vector<std::weak_ptr<Element>>>> elements_;
    // Where each identifier stands in elements_: a song of thousands of bars
    // registers each without a walk through the others.
    std::unordered_map<AnyHashable, std::size_t, AnyHashable::Hasher> places_;
};

}  // namespace TeskSongStructure
