#pragma once

// Binary search over any random-access range ordered by a caller's predicate.
// Both functions answer an iterator of the range itself, so a subrange's answers
// are positions of that subrange (not offsets from 0), and the end iterator when
// nothing qualifies. The predicate is called at most ⌊log2(n)⌋ + 1 times.
//
// The range must be partitioned by the predicate, as a list sorted by the same
// ordering is. With the ordering "location less than", lowerBound finds the first
// entry at or after a frame and upperBound the first entry after it.

#include <iterator>
#include <ranges>

// The first element for which `elementBeforeValue(element, value)` is false.
template <std::random_access_iterator It, typename V, typename Predicate>
It lowerBound(It first, It last, const V& value, Predicate elementBeforeValue) {
    auto count = std::distance(first, last);
    while (count > 0) {
        const auto step = count / 2;
        It middle = std::next(first, step);
        if (elementBeforeValue(*middle, value)) {
            first = std::next(middle);
            count -= step + 1;
        } else {
            count = step;
        }
    }
    return first;
}

// The first element for which `valueBeforeElement(value, element)` is true.
template <std::random_access_iterator It, typename V, typename Predicate>
It upperBound(It first, It last, const V& value, Predicate valueBeforeElement) {
    auto count = std::distance(first, last);
    while (count > 0) {
        const auto step = count / 2;
        It middle = std::next(first, step);
        if (valueBeforeElement(value, *middle)) {
            count = step;
        } else {
            first = std::next(middle);
            count -= step + 1;
        }
    }
    return first;
}

template <std::ranges::random_access_range R, typename V, typename Predicate>
auto lowerBound(R&& range, const V& value, Predicate elementBeforeValue) {
    return lowerBound(std::ranges::begin(range), std::ranges::end(range), value, elementBeforeValue);
}

template <std::ranges::random_access_range R, typename V, typename Predicate>
auto upperBound(R&& range, const V& value, Predicate valueBeforeElement) {
    return upperBound(std::ranges::begin(range), std::ranges::end(range), value, valueBeforeElement);
}
