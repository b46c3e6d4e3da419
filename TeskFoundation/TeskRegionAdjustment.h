#pragma once

// The vocabulary of region editing: which boundary moves, what a step counts,
// what happens when the edited region runs into a neighbour, the errors of the
// edits, a pending in-place edit, and the element a number of grid steps away
// from a value.
//
// The errors are plain enumerations. As Platform errors their domain is the
// type's name and their code the case's index, in the order declared.

#include <cstdint>
#include <functional>
#include <optional>
#include <ranges>
#include <string_view>

#include "Platform/Error.h"
#include "TeskFoundation/TeskEntrySearch.h"

enum class RegionBoundary { start, end };

// What an edit's step count counts: `none` a signed number of frames; `beat` steps
// between the beats that the time signature counts; `bar` steps between the
// downbeats among those beats.
enum class RegionSnapGrid { none, beat, bar };

// When the edited region would overlap the region before or after it: abandon the
// edit, shorten the neighbour so that the two touch, or remove the neighbour.
enum class RegionNeighborCollisionRule { doNotMove, clipToNeighbor, deleteNeighbor };

// No snap point was found (for callers; this library does not raise it).
enum class SnappingError { missingSnapPoint };
// A boundary adjustment under doNotMove would overlap a neighbour.
enum class AdjustRegionEntryError { abortedOnCollision };
// A shift under doNotMove would overlap a neighbour.
enum class ShiftRegionError { abortedOnCollision };
// Clipping under clipToNeighbor would leave the region with no length.
enum class RegionClippingError { zeroLengthRegion };
// No grid point; the moved boundary would reach or cross the other one; the
// remaining length would be shorter than the caller's threshold.
enum class SnappedAdjustmentError { missingSnapPoints, zeroLengthRegion, lengthBelowThreshold };
// No grid point; the shifted region would have no length; it would end beyond the
// last grid point.
enum class SnappedShiftError { missingSnapPoint, zeroLengthRegion, shiftOutOfBounds };

template <typename E>
struct RegionErrorDomain;
template <>
struct RegionErrorDomain<SnappingError> {
    static constexpr std::string_view name = "SnappingError";
};
template <>
struct RegionErrorDomain<AdjustRegionEntryError> {
    static constexpr std::string_view name = "AdjustRegionEntryError";
};
template <>
struct RegionErrorDomain<ShiftRegionError> {
    static constexpr std::string_view name = "ShiftRegionError";
};
template <>
struct RegionErrorDomain<RegionClippingError> {
    static constexpr std::string_view name = "RegionClippingError";
};
template <>
struct RegionErrorDomain<SnappedAdjustmentError> {
    static constexpr std::string_view name = "SnappedAdjustmentError";
};
template <>
struct RegionErrorDomain<SnappedShiftError> {
    static constexpr std::string_view name = "SnappedShiftError";
};

// The error as a Platform error: domain the type's name, code the case's index.
template <typename E>
Platform::Error makeRegionError(E error) {
    return Platform::Error(std::string(RegionErrorDomain<E>::name), static_cast<std::int64_t>(error),
                           std::string(RegionErrorDomain<E>::name));
}

// Whether `error` is that case.
template <typename E>
bool isRegionError(const Platform::Error& error, E expected) {
    return error.domain == RegionErrorDomain<E>::name && error.code == static_cast<std::int64_t>(expected);
}

// A pending edit of a value in place. `apply` may change the value and may fail;
// a failure reaches the caller unchanged, and the value keeps whatever changes
// were made before it.
template <typename T>
struct Adjustment {
    std::function<Platform::Status(T&)> apply;

    Platform::Status callAsFunction(T& value) const { return apply(value); }
    Platform::Status operator()(T& value) const { return apply(value); }
};

// The element `steps` grid steps away from `value` in an ascending range: from the
// element closest to the value (ties to the later one), where a closest element
// beyond the value already counts as the first step in its direction and an
// element equal to the value never does. Moves stop at either end. None for an
// empty range.
template <std::ranges::random_access_range R, typename V>
std::optional<std::ranges::range_value_t<R>> closest(R&& range, const V& value, std::int64_t steps) {
    auto found = indexOfClosestElement(range, value);
    if (!found) return std::nullopt;
    auto begin = std::ranges::begin(range);
    const auto& nearest = begin[*found];
    std::int64_t n = steps;
    if (steps > 0 && nearest > value) n = steps - 1;
    if (steps < 0 && nearest < value) n = steps + 1;
    const auto last = static_cast<std::int64_t>(std::ranges::size(range)) - 1;
    const auto here = static_cast<std::int64_t>(*found);
    // here + n, kept inside 0 … last without overflow.
    std::int64_t target;
    if (n > 0) target = n > last - here ? last : here + n;
    else target = n < -here ? 0 : here + n;
    return begin[target];
}
