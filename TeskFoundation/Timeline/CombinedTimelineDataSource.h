#pragma once

// The items of a timeline lane by kind (tick marks, labels, markers, regions,
// waveform tiles), each kind from a data source of its own, joined into one list
// of sections for a collection view: section s is the delegate's s-th data
// source, item i of section s its item i.
//
// Nothing is cached: every call asks the delegate afresh. Without a delegate (or
// after it has gone) there are no sections: no items, no rows, no index paths.
// Main thread; no locking.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "TeskFoundation/TeskEntrySearch.h"
#include "TeskFoundation/Timeline/TimelineProtocol.h"

class TimelineItem {
public:
    virtual ~TimelineItem() = default;
    // The item's frame.
    virtual std::int64_t location() const = 0;
};

// One kind of item on a timeline.
class TimelineDataSource {
public:
    virtual ~TimelineDataSource() = default;
    virtual const TimelineProtocol& timeline() const = 0;
    virtual std::int64_t numberOfItems() const = 0;
    virtual std::shared_ptr<const TimelineItem> item(std::int64_t at) const = 0;
    // The indexes of the items whose frames lie in the range.
    virtual std::set<std::int64_t> indexesOfItems(const TeskFrameInterval& in) const = 0;
};

// One kind of item on a wrapped timeline.
class WrappedTimelineDataSource : public TimelineDataSource {
public:
    virtual const WrappedTimelineProtocol& wrappedTimeline() const = 0;
    const TimelineProtocol& timeline() const override { return wrappedTimeline(); }
    // The items in the row's frame range (indexesOfItems of it), in no particular order.
    virtual std::vector<std::int64_t> indexesForItems(std::int64_t inRow) const;
    // The row that holds the item.
    virtual std::int64_t row(std::int64_t forItemAt) const = 0;
};

// (section, item).
struct TimelineIndexPath {
    std::int64_t section = 0;
    std::int64_t item = 0;
    friend auto operator<=>(const TimelineIndexPath&, const TimelineIndexPath&) = default;
};

template <>
struct std::hash<TimelineIndexPath> {
    std::size_t operator()(const TimelineIndexPath& path) const {
        return std::hash<std::int64_t>()(path.section) * 31 + std::hash<std::int64_t>()(path.item);
    }
};

class CombinedTimelineDataSource;

class CombinedTimelineDataSourceDelegate {
public:
    virtual ~CombinedTimelineDataSourceDelegate() = default;
    virtual std::int64_t numberOfDataSources(const CombinedTimelineDataSource& in) = 0;
    virtual std::shared_ptr<const WrappedTimelineDataSource> dataSource(std::int64_t at,
                                                                        const CombinedTimelineDataSource& in) = 0;
};

class CombinedTimelineDataSource {
public:
    // `wrappedTimeline` must not be null.
    explicit CombinedTimelineDataSource(std::shared_ptr<const WrappedTimelineProtocol> wrappedTimeline);

    const WrappedTimelineProtocol& wrappedTimeline() const { return *wrappedTimeline_; }
    const TimelineProtocol& timeline() const { return *wrappedTimeline_; }

    // Held weakly.
    std::shared_ptr<CombinedTimelineDataSourceDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<CombinedTimelineDataSourceDelegate> delegate) { delegate_ = std::move(delegate); }

    // 0 for a section the delegate does not supply.
    std::int64_t numberOfItems(std::int64_t inSection) const;
    // Null for a section the delegate does not supply.
    std::shared_ptr<const TimelineItem> item(TimelineIndexPath at) const;
    // None for a section the delegate does not supply.
    std::optional<std::int64_t> row(TimelineIndexPath forItemAt) const;
    // (s, i) for every item i in the range of every section s.
    std::set<TimelineIndexPath> indexPathsOfItems(const TeskFrameInterval& in) const;

private:
    std::shared_ptr<const WrappedTimelineDataSource> section(std::int64_t index) const;

    std::shared_ptr<const WrappedTimelineProtocol> wrappedTimeline_;
    std::weak_ptr<CombinedTimelineDataSourceDelegate> delegate_;
};
