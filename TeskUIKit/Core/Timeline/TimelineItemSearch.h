#pragma once

// The range questions every item list of the lane answers the same way: a range
// expression of frames is made concrete against the song (0 ..< frameCount),
// and an item exactly at the resulting upper bound still counts as inside.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "Platform/Assert.h"
#include "TeskFoundation/TeskEntrySearch.h"
#include "TeskFoundation/TeskOrderedSearch.h"
#include "TeskFoundation/Timeline/CombinedTimelineDataSource.h"
#include "TeskFoundation/Timeline/TimelineProtocol.h"

namespace TeskUIKit {

// The interval as a half-open range within 0 ..< frameCount: a missing end is
// the song's, a closed upper end moves one frame up.
inline TimelineFrameRange resolvedFrameRange(const TeskFrameInterval& interval, std::int64_t frameCount) {
    PLATFORM_ASSERT(frameCount >= 0);
    TimelineFrameRange range{interval.lower.value_or(0), frameCount};
    if (interval.upper) range.upperBound = interval.includesUpper ? *interval.upper + 1 : *interval.upper;
    return range;
}

// Indexes lo ..< hi of a list sorted by `location`, lo the first at or after
// the lower bound, hi the first after the upper bound.
template <typename T, typename Location>
std::set<std::int64_t> indexesBetween(const std::vector<T>& items, TimelineFrameRange range, Location location) {
    auto lo =
        lowerBound(items, range.lowerBound, [&](const T& item, std::int64_t frame) { return location(item) < frame; });
    auto hi =
        upperBound(items, range.upperBound, [&](std::int64_t frame, const T& item) { return frame < location(item); });
    std::set<std::int64_t> indexes;
    for (auto it = lo; it < hi; ++it) indexes.insert(indexes.end(), std::int64_t(it - items.begin()));
    return indexes;
}

// The point of the lane a frame falls in, as a number that never decreases
// as the frame grows: what tells apart entries that draw as one.
using PointOfFrame = std::function<double(std::int64_t frame)>;

// Of the items lo ..< hi of a list sorted by location, the last of each run
// whose locations fall in one point: the one drawn on top of the others. The
// caller ends hi with a point, so that any range that meets a point answers
// the same item of it. Each run's end is found by a search: the cost grows
// with the points met, not with the items.
template <typename Iterator, typename Location>
std::vector<Iterator> lastOfEachPoint(Iterator lo, Iterator hi, Location location, const PointOfFrame& point) {
    std::vector<Iterator> found;
    while (lo < hi) {
        const double run = point(location(*lo));
        lo = std::partition_point(lo + 1, hi, [&](const auto& item) { return point(location(item)) <= run; });
        found.push_back(lo - 1);
    }
    return found;
}

// The indexes of indexesBetween, but of the items at one point only the last:
// a point that meets the range counts whole.
template <typename T, typename Location>
std::set<std::int64_t> lastIndexOfEachPointBetween(const std::vector<T>& items, TimelineFrameRange range,
                                                   Location location, const PointOfFrame& point) {
    const double first = point(range.lowerBound), last = point(range.upperBound);
    const auto lo =
        std::partition_point(items.begin(), items.end(), [&](const T& item) { return point(location(item)) < first; });
    const auto hi = std::partition_point(lo, items.end(), [&](const T& item) { return point(location(item)) <= last; });
    std::set<std::int64_t> indexes;
    for (auto it : lastOfEachPoint(lo, hi, location, point))
        indexes.insert(indexes.end(), std::int64_t(it - items.begin()));
    return indexes;
}

// A list of items sorted by location, answering the item questions of the song
// timeline: an item at the resolved upper bound of a range counts as inside;
// an item's row is the timeline's row of its location.
template <typename Item>
class SortedTimelineItems : public WrappedTimelineDataSource {
public:
    explicit SortedTimelineItems(std::shared_ptr<const WrappedTimelineProtocol> wrappedTimeline)
        : wrappedTimeline_(std::move(wrappedTimeline)) {
        PLATFORM_ASSERT(wrappedTimeline_);
    }

    const Item& operator[](std::int64_t index) const {
        PLATFORM_ASSERT(index >= 0 && index < numberOfItems());
        return items_[std::size_t(index)];
    }

    const WrappedTimelineProtocol& wrappedTimeline() const override { return *wrappedTimeline_; }
    std::int64_t numberOfItems() const override { return std::int64_t(items_.size()); }
    std::shared_ptr<const TimelineItem> item(std::int64_t at) const override {
        return std::make_shared<Item>((*this)[at]);
    }
    std::set<std::int64_t> indexesOfItems(const TeskFrameInterval& in) const override {
        return indexesBetween(items_, resolvedFrameRange(in, wrappedTimeline_->frameCount()),
                              [](const Item& item) { return item.location(); });
    }
    // The same, but of the items at one point only the last.
    std::set<std::int64_t> indexesOfItems(const TeskFrameInterval& in, const PointOfFrame& point) const {
        return lastIndexOfEachPointBetween(
            items_, resolvedFrameRange(in, wrappedTimeline_->frameCount()),
            [](const Item& item) { return item.location(); }, point);
    }
    std::int64_t row(std::int64_t forItemAt) const override {
        return wrappedTimeline_->rowIndex((*this)[forItemAt].location()).value_or(0);
    }

protected:
    std::vector<Item> items_;
    std::shared_ptr<const WrappedTimelineProtocol> wrappedTimeline_;
};

}  // namespace TeskUIKit
