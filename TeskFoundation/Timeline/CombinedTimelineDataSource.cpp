/*
 * Answers questions about one section by fetching its source through the weakly held delegate and
 * forwarding the item index, with no range check here. The range query instead walks the sections
 * in order and pairs each hit with its section number.
 */
#include "TeskFoundation/Timeline/CombinedTimelineDataSource.h"

#include "Platform/Assert.h"

std::vector<std::int64_t> WrappedTimelineDataSource::indexesForItems(std::int64_t inRow) const {
    const auto range = wrappedTimeline().frameRange(inRow);
    const auto indexes = indexesOfItems(TeskFrameInterval::halfOpen(range.lowerBound, range.upperBound));
    return {indexes.begin(), indexes.end()};
}

CombinedTimelineDataSource::CombinedTimelineDataSource(std::shared_ptr<const WrappedTimelineProtocol> wrappedTimeline)
    : wrappedTimeline_(std::move(wrappedTimeline)) {
    PLATFORM_ASSERT(wrappedTimeline_ != nullptr);
}

std::shared_ptr<const WrappedTimelineDataSource> CombinedTimelineDataSource::section(std::int64_t index) const {
    // Null comes back both for no delegate and for a section without a source, so callers test
    // once.
    auto delegate = delegate_.lock();
    if (!delegate) return nullptr;
    return delegate->dataSource(index, *this);
}

std::int64_t CombinedTimelineDataSource::numberOfItems(std::int64_t inSection) const {
    const auto source = section(inSection);
    return source ? source->numberOfItems() : 0;
}

std::shared_ptr<const TimelineItem> CombinedTimelineDataSource::item(TimelineIndexPath at) const {
    const auto source = section(at.section);
    return source ? source->item(at.item) : nullptr;
}

std::optional<std::int64_t> CombinedTimelineDataSource::row(TimelineIndexPath forItemAt) const {
    const auto source = section(forItemAt.section);
    if (!source) return std::nullopt;
    return source->row(forItemAt.item);
}

std::set<TimelineIndexPath> CombinedTimelineDataSource::indexPathsOfItems(const TeskFrameInterval& in) const {
    std::set<TimelineIndexPath> paths;
    // Locked once for the whole walk, so the delegate cannot go away between the count and the
    // last source.
    auto delegate = delegate_.lock();
    if (!delegate) return paths;
    const std::int64_t count = delegate->numberOfDataSources(*this);  // a negative count gives nothing
    for (std::int64_t s = 0; s < count; ++s) {
        const auto source = delegate->dataSource(s, *this);
        // A null source is skipped without renumbering: if section 1 has none, item 4 of section 2
        // is still (2, 4).
        if (!source) continue;
        for (const auto i : source->indexesOfItems(in)) paths.insert({s, i});
    }
    return paths;
}
