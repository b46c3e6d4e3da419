#pragma once

// Questions asked of arrays sorted ascending (by value, or by entry location):
// which element lies at or before a frame, which comes next or last, which is
// nearest, which fall into a stretch of frames, which beat is the downbeat or the
// quarter-note beat around a frame. Every caller answers them the same way, with
// the same tie-breaks and the same answers for empty arrays and frames outside
// the song.
//
// The searches assume, and never check, that the range is sorted; on an unsorted
// range their answers carry no meaning (but never read outside it). A position is
// an offset from the range's beginning; none when nothing qualifies (no search
// answers the end). They read only the range passed in, so they are safe on any
// thread for a range the caller owns (the storage's sorted list reads are new
// arrays). Value and location searches are binary; identifier and downbeat
// searches are linear.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <ranges>
#include <type_traits>
#include <vector>

#include "TeskFoundation/TeskOrderedSearch.h"
#include "TeskFoundation/TeskUserEntry.h"

// A stretch of frames as a range expression: half-open (a ..< b), closed (a ... b)
// or open at one end.
struct TeskFrameInterval {
    std::optional<std::int64_t> lower;  // none: no lower end
    std::optional<std::int64_t> upper;  // none: no upper end
    bool includesUpper = false;

    static TeskFrameInterval halfOpen(std::int64_t lower, std::int64_t upper) { return {lower, upper, false}; }
    static TeskFrameInterval closed(std::int64_t lower, std::int64_t upper) { return {lower, upper, true}; }
    static TeskFrameInterval from(std::int64_t lower) { return {lower, std::nullopt, false}; }
    static TeskFrameInterval upTo(std::int64_t upper) { return {std::nullopt, upper, false}; }
    static TeskFrameInterval through(std::int64_t upper) { return {std::nullopt, upper, true}; }

    bool contains(std::int64_t frame) const {
        if (lower && frame < *lower) return false;
        if (upper && (includesUpper ? frame > *upper : frame >= *upper)) return false;
        return true;
    }
    friend bool operator==(const TeskFrameInterval&, const TeskFrameInterval&) = default;
};

namespace TeskSearchDetail {

template <typename R>
using Element = std::ranges::range_value_t<R>;

// |a − b| without overflow: exact for every pair of 64-bit integers.
template <typename T>
auto distanceBetween(const T& a, const T& b) {
    if constexpr (std::is_integral_v<T>) {
        using U = std::make_unsigned_t<T>;
        return a >= b ? U(U(a) - U(b)) : U(U(b) - U(a));
    } else {
        return a >= b ? a - b : b - a;
    }
}

template <typename R, typename It>
std::optional<std::size_t> positionOf(R& range, It it) {
    if (it == std::ranges::end(range)) return std::nullopt;
    return static_cast<std::size_t>(std::distance(std::ranges::begin(range), it));
}

template <typename E>
std::int64_t locationOf(const std::shared_ptr<E>& entry) {
    return entry->location();
}

}  // namespace TeskSearchDetail

// ---- values ----

// The first element greater than the value.
template <std::ranges::random_access_range R, typename V>
std::optional<std::size_t> indexOfElementPast(R&& range, const V& value) {
    if (std::ranges::empty(range)) return std::nullopt;
    auto first = std::ranges::begin(range);
    if (!(*first <= value)) return 0;
    auto p = upperBound(range, value, [](const V& v, const auto& element) { return v < element; });
    return TeskSearchDetail::positionOf(range, p);
}

// The last element less than the value.
template <std::ranges::random_access_range R, typename V>
std::optional<std::size_t> indexOfElementBefore(R&& range, const V& value) {
    const auto count = static_cast<std::size_t>(std::ranges::size(range));
    if (count == 0) return std::nullopt;
    if (std::ranges::begin(range)[count - 1] < value) return count - 1;
    auto p = lowerBound(range, value, [](const auto& element, const V& v) { return element < v; });
    const auto offset = static_cast<std::size_t>(std::distance(std::ranges::begin(range), p));
    if (offset == 0) return std::nullopt;
    return offset - 1;
}

// The nearest element; at equal distance the later one; among equal elements the
// last. None only for an empty range.
template <std::ranges::random_access_range R, typename V>
std::optional<std::size_t> indexOfClosestElement(R&& range, const V& value) {
    const auto count = static_cast<std::size_t>(std::ranges::size(range));
    if (count == 0) return std::nullopt;
    auto p = indexOfElementPast(range, value);
    if (!p) return count - 1;
    if (*p == 0) return 0;
    const std::size_t b = *p - 1;
    auto begin = std::ranges::begin(range);
    using T = std::common_type_t<V, TeskSearchDetail::Element<R>>;
    const auto back = TeskSearchDetail::distanceBetween<T>(T(value), T(begin[b]));
    const auto forward = TeskSearchDetail::distanceBetween<T>(T(begin[*p]), T(value));
    return back < forward ? b : *p;
}

// The elements whose key lies in the interval, in range order. `key` maps an
// element to a 64-bit integer (the range must be sorted by it). An interval whose
// lower end lies above its upper end holds nothing.
template <std::ranges::random_access_range R, typename Key>
std::vector<TeskSearchDetail::Element<R>> entriesIn(R&& range, const TeskFrameInterval& interval, Key key) {
    using Element = TeskSearchDetail::Element<R>;
    auto before = [&](const Element& element, std::int64_t value) { return key(element) < value; };
    auto begin = std::ranges::begin(range);
    auto end = std::ranges::end(range);
    auto lo = interval.lower ? lowerBound(begin, end, *interval.lower, before) : begin;
    auto hi = end;
    if (interval.upper) {
        hi = interval.includesUpper
                 ? upperBound(begin, end, *interval.upper, [&](std::int64_t value, const Element& element) {
                       return value < key(element);
                   })
                 : lowerBound(begin, end, *interval.upper, before);
    }
    if (lo >= hi) return {};
    return std::vector<Element>(lo, hi);
}

// ---- entries (ranges of std::shared_ptr to entries, sorted by location) ----

// The first entry with the identifier (linear).
template <std::ranges::random_access_range R>
std::optional<std::size_t> firstIndexOfEntryWithId(R&& range, std::uint64_t eventId) {
    std::size_t i = 0;
    for (const auto& entry : range) {
        if (entry->eventId() == eventId) return i;
        ++i;
    }
    return std::nullopt;
}

// The position after the entry with the same identifier.
template <std::ranges::random_access_range R, typename E>
std::optional<std::size_t> indexOfEntryAfter(R&& range, const E& entry) {
    auto i = firstIndexOfEntryWithId(range, entry.eventId());
    if (!i || *i + 1 >= static_cast<std::size_t>(std::ranges::size(range))) return std::nullopt;
    return *i + 1;
}

// The position before the entry with the same identifier.
template <std::ranges::random_access_range R, typename E>
std::optional<std::size_t> indexOfEntryBefore(R&& range, const E& entry) {
    auto i = firstIndexOfEntryWithId(range, entry.eventId());
    if (!i || *i == 0) return std::nullopt;
    return *i - 1;
}

// The last entry located at or before the frame (among entries at one location,
// the last).
template <std::ranges::random_access_range R>
std::optional<std::size_t> indexForSample(R&& range, std::int64_t frame) {
    auto p = lowerBound(range, frame,
                        [](const auto& entry, std::int64_t s) { return TeskSearchDetail::locationOf(entry) <= s; });
    const auto offset = static_cast<std::size_t>(std::distance(std::ranges::begin(range), p));
    if (offset == 0) return std::nullopt;
    return offset - 1;
}

// The identifier of the entry indexForSample finds.
template <std::ranges::random_access_range R>
std::optional<std::uint64_t> identifierForSample(R&& range, std::int64_t frame) {
    auto i = indexForSample(range, frame);
    if (!i) return std::nullopt;
    return std::ranges::begin(range)[*i]->eventId();
}

// The first entry located after the frame.
template <std::ranges::random_access_range R>
std::optional<std::size_t> indexOfElementPastSampleLocation(R&& range, std::int64_t frame) {
    if (std::ranges::empty(range)) return std::nullopt;
    if (TeskSearchDetail::locationOf(*std::ranges::begin(range)) > frame) return 0;
    auto p = upperBound(range, frame,
                        [](std::int64_t s, const auto& entry) { return s < TeskSearchDetail::locationOf(entry); });
    return TeskSearchDetail::positionOf(range, p);
}

// The last entry located before the frame.
template <std::ranges::random_access_range R>
std::optional<std::size_t> indexOfElementBeforeSampleLocation(R&& range, std::int64_t frame) {
    const auto count = static_cast<std::size_t>(std::ranges::size(range));
    if (count == 0) return std::nullopt;
    if (TeskSearchDetail::locationOf(std::ranges::begin(range)[count - 1]) < frame) return count - 1;
    auto p = lowerBound(range, frame,
                        [](const auto& entry, std::int64_t s) { return TeskSearchDetail::locationOf(entry) < s; });
    const auto offset = static_cast<std::size_t>(std::distance(std::ranges::begin(range), p));
    if (offset == 0) return std::nullopt;
    return offset - 1;
}

// The nearest of the entry at or before the frame and its two neighbours; every
// tie goes to the entry at or before the frame. None for a frame before the first
// entry. Distances are exact for any 64-bit frames.
template <std::ranges::random_access_range R>
std::optional<std::size_t> indexOfClosestEntry(R&& range, std::int64_t frame) {
    auto found = indexForSample(range, frame);
    if (!found) return std::nullopt;
    const std::size_t i = *found;
    const auto count = static_cast<std::size_t>(std::ranges::size(range));
    auto begin = std::ranges::begin(range);
    auto distanceTo = [&](std::size_t k) {
        return TeskSearchDetail::distanceBetween<std::int64_t>(TeskSearchDetail::locationOf(begin[k]), frame);
    };
    const auto here = distanceTo(i);
    const std::optional<std::uint64_t> previous = i > 0 ? std::optional<std::uint64_t>(distanceTo(i - 1)) : std::nullopt;
    if (i + 1 >= count) {
        if (!previous) return i;
        return *previous < here ? i - 1 : i;
    }
    const auto next = distanceTo(i + 1);
    if (previous && *previous < next && *previous < here) return i - 1;
    if ((!previous || next < *previous) && next < here) return i + 1;
    return i;
}

// The entries located in the interval, in range order.
template <std::ranges::random_access_range R>
auto entriesIn(R&& range, const TeskFrameInterval& interval) {
    return entriesIn(range, interval, [](const auto& entry) { return TeskSearchDetail::locationOf(entry); });
}

// From the entry's location up to the next entry's location (half-open); the last
// entry's stretch reaches to the largest frame. None for an entry located before
// the first entry (and, on an unsorted range, where the stretch would be inverted).
template <std::ranges::random_access_range R, typename E>
std::optional<TeskFrameInterval> rangeFor(R&& range, const E& entry) {
    auto i = indexForSample(range, entry.location());
    if (!i) return std::nullopt;
    const auto count = static_cast<std::size_t>(std::ranges::size(range));
    const std::int64_t upper = *i + 1 < count ? TeskSearchDetail::locationOf(std::ranges::begin(range)[*i + 1])
                                              : std::numeric_limits<std::int64_t>::max();
    if (upper < entry.location()) return std::nullopt;
    return TeskFrameInterval::halfOpen(entry.location(), upper);
}

// ---- beats (ranges of std::shared_ptr<TeskBeatEntry> at eighth-note spacing) ----

// The last downbeat located at or before the frame.
template <std::ranges::random_access_range R>
std::optional<std::size_t> indexOfDownbeatEntryBefore(R&& range, std::int64_t frame) {
    auto i = indexForSample(range, frame);
    if (!i) return std::nullopt;
    auto begin = std::ranges::begin(range);
    for (std::size_t k = *i + 1; k-- > 0;)
        if (begin[k]->isDownbeat()) return k;
    return std::nullopt;
}

// The first downbeat located after the frame; when every beat lies after the
// frame, the first downbeat of all.
template <std::ranges::random_access_range R>
std::optional<std::size_t> indexOfDownbeatEntryAfter(R&& range, std::int64_t frame) {
    const auto count = static_cast<std::size_t>(std::ranges::size(range));
    auto begin = std::ranges::begin(range);
    auto i = indexForSample(range, frame);
    const std::size_t start = i ? *i + 1 : 0;
    for (std::size_t k = start; k < count; ++k)
        if (begin[k]->isDownbeat()) return k;
    return std::nullopt;
}

// The last quarter-note beat of the bar grid located at or before the frame:
// every second beat counted from the downbeat at or before it (from the first
// beat when there is none, whose own location is then not compared). None only
// for an empty range.
template <std::ranges::random_access_range R>
std::optional<std::size_t> indexOfQuarterNoteEntryBefore(R&& range, std::int64_t frame) {
    const auto count = static_cast<std::size_t>(std::ranges::size(range));
    if (count == 0) return std::nullopt;
    auto begin = std::ranges::begin(range);
    std::size_t c = indexOfDownbeatEntryBefore(range, frame).value_or(0);
    while (true) {
        const std::size_t n = c + 2;
        if (n >= count || begin[n]->location() > frame) return c;
        c = n;
    }
}

// The first quarter-note beat of the bar grid located after the frame.
template <std::ranges::random_access_range R>
std::optional<std::size_t> indexOfQuarterNoteEntryAfter(R&& range, std::int64_t frame) {
    const auto count = static_cast<std::size_t>(std::ranges::size(range));
    if (count == 0) return std::nullopt;
    auto begin = std::ranges::begin(range);
    for (std::size_t c = indexOfDownbeatEntryBefore(range, frame).value_or(0); c < count; c += 2)
        if (begin[c]->location() > frame) return c;
    return std::nullopt;
}

// The same three searches under the names the bar edits give them.
template <std::ranges::random_access_range R>
std::optional<std::size_t> lastBeatIndex(std::int64_t atOrBefore, R&& beats) {
    return indexForSample(beats, atOrBefore);
}
template <std::ranges::random_access_range R>
std::optional<std::size_t> lastDownbeatIndex(std::int64_t atOrBefore, R&& beats) {
    return indexOfDownbeatEntryBefore(beats, atOrBefore);
}
template <std::ranges::random_access_range R>
std::optional<std::size_t> firstDownbeatIndex(std::int64_t after, R&& beats) {
    return indexOfDownbeatEntryAfter(beats, after);
}

// ---- regions ----

// The regions whose start lies in the interval, in range order (linear).
template <std::ranges::input_range R>
auto entriesBeginning(R&& range, const TeskFrameInterval& interval) {
    std::vector<std::ranges::range_value_t<R>> result;
    for (const auto& region : range)
        if (interval.contains(region->location())) result.push_back(region);
    return result;
}

// The regions whose end (location + length) lies in the interval, in range order.
template <std::ranges::input_range R>
auto entriesEnding(R&& range, const TeskFrameInterval& interval) {
    std::vector<std::ranges::range_value_t<R>> result;
    for (const auto& region : range)
        if (interval.contains(region->end())) result.push_back(region);
    return result;
}
