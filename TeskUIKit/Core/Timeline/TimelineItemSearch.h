#pragma once

// The range questions every item list of the lane answers the same way: a range
// expression of frames is made concrete against the song (0 ..< frameCount),
// and an item exactly at the resulting upper bound still counts as inside.

#include <cstdint>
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
    std::int64_t row(std::int64_t forItemAt) const override {
        return wrappedTimeline_->rowIndex((*this)[forItemAt].location()).value_or(0);
    }

protected:
    std::vector<Item> items_;
    std::shared_ptr<const WrappedTimelineProtocol> wrappedTimeline_;
};

}  // namespace TeskUIKit
