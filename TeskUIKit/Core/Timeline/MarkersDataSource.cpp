/*
 * Answers the timeline's questions about markers from a local list, while additions and removals
 * go to the storage and leave that list alone. A storage change comes back through the observer to
 * the delegate, which reloads the list when it applies the change, so item numbers switch at a
 * moment the delegate chooses. The entries are shared objects, so a location set during a drag
 * shows at once in what item() and row() answer.
 */
#include "TeskUIKit/Core/Timeline/MarkersDataSource.h"

#include <algorithm>

#include "Platform/Assert.h"
#include "TeskFoundation/TeskOrderedSearch.h"
#include "TeskUIKit/Core/Timeline/TimelineItemSearch.h"

MarkersDataSource::MarkersDataSource(std::shared_ptr<MarkersStorage> markersStorage,
                                     std::shared_ptr<SnappingDataSource> snappingDataSource,
                                     std::shared_ptr<const WrappedSongTimeline> songTimeline)
    : songTimeline_(std::move(songTimeline)),
      markersStorage_(std::move(markersStorage)),
      snappingDataSource_(std::move(snappingDataSource)) {
    PLATFORM_ASSERT(songTimeline_ && markersStorage_ && snappingDataSource_);
    // With any other kind of MarkersStorage, observer_ stays empty and storage changes are not
    // passed on from here.
    if (auto document = std::dynamic_pointer_cast<NoteEntryMarkersStorage>(markersStorage_)) {
        // The subscription is this object's own, so the handler never outlives it.
        observer_ = document->noteEntryStorage()->addObserver(TeskNoteEntryStorage::markersDidChangeNotification(),
                                                              [this](const ChangesetPayload<TeskMarkerEntry>& payload) {
                                                                  // With no delegate the change is dropped, and
                                                                  // markerEntries_ stays as it was until something
                                                                  // reloads it.
                                                                  if (auto delegate = this->delegate())
                                                                      delegate->markersDataSource(*this, payload);
                                                              });
    }
    markerEntries_ = markersStorage_->markerEntries();
}

void MarkersDataSource::reloadMarkerEntries() {
    markerEntries_ = markersStorage_->markerEntries();
}

std::optional<TimelineIndexPath> MarkersDataSource::indexPath(const TeskMarkerEntry& forMarkerEntry) const {
    const std::int64_t location = forMarkerEntry.location();
    auto it = lowerBound(
        markerEntries_, location,
        [](const std::shared_ptr<TeskMarkerEntry>& entry, std::int64_t frame) { return entry->location() < frame; });
    // The search stops at the first entry not before the frame, so the location must be compared
    // to tell a hit from a neighbour: with markers at 100 and 300, looking for 200 stops at 300
    // and gives none.
    if (it == markerEntries_.end() || (*it)->location() != location) return std::nullopt;
    return TimelineIndexPath{0, std::int64_t(it - markerEntries_.begin())};
}

void MarkersDataSource::addItems(const std::vector<std::shared_ptr<TeskUserEntry>>& items) {
    std::vector<std::shared_ptr<TeskMarkerEntry>> markers;
    for (const auto& item : items) {
        auto marker = std::dynamic_pointer_cast<TeskMarkerEntry>(item);
        // The storage is called only after the loop, so one item of another kind leaves it
        // untouched instead of adding half the batch.
        if (!marker) return;
        markers.push_back(std::move(marker));
    }
    markersStorage_->addMarkerEntries(markers);
}

void MarkersDataSource::deleteItems(const std::set<TimelineIndexPath>& at) {
    std::vector<std::shared_ptr<TeskMarkerEntry>> markers;
    for (const auto& path : at) {
        PLATFORM_ASSERT(path.item >= 0 && path.item < numberOfItems());
        // Entries are gathered by number before the storage is called, since a removal can lead to
        // a reload that shifts the numbers.
        markers.push_back(markerEntries_[std::size_t(path.item)]);
    }
    markersStorage_->removeMarkerEntries(markers);
}

void MarkersDataSource::beginMovingMarker(const std::shared_ptr<TeskMarkerEntry>& marker) {
    PLATFORM_ASSERT(marker);
    // The state copies the marker's attributes here, so this must come before the first
    // moveMarker(). A second begin drops the earlier copy and starts from the marker as it is
    // then.
    moveState_.emplace(*marker, MovableUserEntryStorage<TeskMarkerEntry>::markers(markersStorage_));
}

bool MarkersDataSource::moveMarker(const std::shared_ptr<TeskMarkerEntry>& marker, double byOffset, bool snapping) {
    if (!moveState_) PLATFORM_FATAL("Move state not established");
    PLATFORM_ASSERT(marker);
    // Offsets count from the drag's start, not from the last move: 10 points and then 15 leave the
    // marker 15 points from its start.
    std::int64_t location = songTimeline_->locationOffsetBy(moveState_->entryBeforeMoving()->location(), byOffset);
    // A marker stays on the song: one dragged past either end waits at it.
    const std::int64_t frameCount = songTimeline_->frameCount();
    // In a song of 1000 frames the last place is 999. An empty song skips this, as the upper bound
    // would be -1 and std::clamp needs it to be no lower than the other bound.
    if (frameCount > 0) location = std::clamp<std::int64_t>(location, 0, frameCount - 1);
    bool moved = false;
    if (snapping) {
        snappingDataSource_->snap(location);
        // Must be compared before setLocation() below overwrites the previous location. Without
        // snapping the result stays false, even when the marker moves.
        moved = location != marker->location();
    }
    // The list keeps its order until the drag ends: item i stays the entry it
    // showed, so a marker dragged past another does not swap items with it.
    marker->setLocation(location);
    return moved;
}

void MarkersDataSource::endMovingMarker(const std::shared_ptr<TeskMarkerEntry>& marker) {
    // commit() copies the moved marker, puts the old attributes back and only then replaces, so
    // the entry the storage gives up has its location from before the drag.
    if (moveState_) moveState_->commit(marker);
    moveState_.reset();
}

void MarkersDataSource::cancelMovingMarker(const std::shared_ptr<TeskMarkerEntry>& marker) {
    if (!moveState_) return;
    moveState_->cancel(marker);
    moveState_.reset();
    // Fetched after the old location is back, so the list holds the marker as it was.
    markerEntries_ = markersStorage_->markerEntries();
    if (auto delegate = this->delegate()) {
        const auto entries = markersStorage_->markerEntries();
        delegate->markersDataSource(*this, {makeEntryChangeset<TeskMarkerEntry>(entries, entries)});
    }
}

std::shared_ptr<const TimelineItem> MarkersDataSource::item(std::int64_t at) const {
    PLATFORM_ASSERT(at >= 0 && at < numberOfItems());
    // The wrapper is new on each call but holds the live entry, so its location follows later
    // moves.
    return std::make_shared<TimelineEntryItem>(markerEntries_[std::size_t(at)]);
}

std::set<std::int64_t> MarkersDataSource::indexesOfItems(const TeskFrameInterval& in) const {
    return TeskUIKit::indexesBetween(markerEntries_, TeskUIKit::resolvedFrameRange(in, songTimeline_->frameCount()),
                                     [](const std::shared_ptr<TeskMarkerEntry>& entry) { return entry->location(); });
}

std::set<std::int64_t> MarkersDataSource::indexesOfItems(const TeskFrameInterval& in,
                                                         const TeskUIKit::PointOfFrame& point) const {
    return TeskUIKit::lastIndexOfEachPointBetween(
        markerEntries_, TeskUIKit::resolvedFrameRange(in, songTimeline_->frameCount()),
        [](const std::shared_ptr<TeskMarkerEntry>& entry) { return entry->location(); }, point);
}

std::int64_t MarkersDataSource::row(std::int64_t forItemAt) const {
    PLATFORM_ASSERT(forItemAt >= 0 && forItemAt < numberOfItems());
    // Read from the live entry: a dragged marker can change row while it keeps its item number.
    const std::int64_t location = markerEntries_[std::size_t(forItemAt)]->location();
    const auto ranges = songTimeline_->rowRanges();
    for (std::size_t row = 0; row < ranges.size(); ++row)
        if (ranges[row].contains(location)) return std::int64_t(row);
    return 0;
}
