#pragma once

// Predicates that combine with and and or, and ready-made ones on compute devices, for
// choosing a device (for instance the one preferred for training).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/ComputeDevice.h"

namespace ZOLTMIR {

using DeviceHandle = std::shared_ptr<ComputeDevice>;

template <class T>
struct Predicate {
    std::function<bool(const T&)> test;

    bool operator()(const T& value) const { return test(value); }

    // Every predicate holds (true for none); each one is evaluated, in order, even after
    // one has failed.
    static Predicate allOf(std::vector<Predicate> predicates) {
        return {[predicates = std::move(predicates)](const T& value) {
            bool result = true;
            for (const auto& p : predicates) result = p.test(value) && result;
            return result;
        }};
    }
    // At least one holds (false for none); each one is evaluated.
    static Predicate anyOf(std::vector<Predicate> predicates) {
        return {[predicates = std::move(predicates)](const T& value) {
            bool result = false;
            for (const auto& p : predicates) result = p.test(value) || result;
            return result;
        }};
    }
    friend Predicate operator&&(Predicate a, Predicate b) { return allOf({std::move(a), std::move(b)}); }
    friend Predicate operator||(Predicate a, Predicate b) { return anyOf({std::move(a), std::move(b)}); }

    // Devices: the neural-network kernels run on it; it can be removed; it drives no
    // display; it can run the kernels and is removable or headless; its name is exactly
    // the given one.
    static Predicate supportsMPS() requires std::same_as<T, DeviceHandle> {
        return {[](const DeviceHandle& d) { return d && d->supportsNeuralNetworks(); }};
    }
    static Predicate removable() requires std::same_as<T, DeviceHandle> {
        return {[](const DeviceHandle& d) { return d && d->isRemovable(); }};
    }
    static Predicate headless() requires std::same_as<T, DeviceHandle> {
        return {[](const DeviceHandle& d) { return d && d->isHeadless(); }};
    }
    static const Predicate& preferredForTraining() requires std::same_as<T, DeviceHandle> {
        static const Predicate predicate = allOf({supportsMPS(), anyOf({removable(), headless()})});
        return predicate;
    }
    static Predicate matchingName(std::string name) requires std::same_as<T, DeviceHandle> {
        return {[name = std::move(name)](const DeviceHandle& d) { return d && d->name() == name; }};
    }
};

// The elements for which the predicate holds, in their order.
template <class T>
std::vector<T> filtered(const std::vector<T>& elements, const Predicate<T>& predicate) {
    std::vector<T> result;
    for (const auto& e : elements)
        if (predicate.test(e)) result.push_back(e);
    return result;
}

}  // namespace ZOLTMIR
