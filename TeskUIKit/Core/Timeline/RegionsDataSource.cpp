/*
 * Serves the timeline's regions from a local list and turns drags into region edits. Creating,
 * resizing and moving each run as a begin, any number of updates, then an end or a cancel; the
 * updates change a live entry directly, and the storage hears of the result only at the end. A
 * region being created stands in the list as a placeholder that the storage does not hold, so
 * reloadRegionEntries() puts it back after each fetch. A finished resize or move restores the old
 * attributes and has the storage replace the entry by a copy with the new ones.
 */
#include "TeskUIKit/Core/Timeline/RegionsDataSource.h"

#include <algorithm>
#include <limits>

#include "Platform/Assert.h"
#include "TeskFoundation/TeskOrderedSearch.h"
#include "TeskUIKit/Core/Timeline/MarkersDataSource.h"
#include "TeskUIKit/Core/Timeline/TimelineItemSearch.h"

namespace {

// Stands in for the start of the next region when there is none, so that the end of a new region
// has no limit.
constexpr std::int64_t largestFrame = std::numeric_limits<std::int64_t>::max();

// The smaller of the value and b − 1, then the larger of that and a: an empty range gives a.
std::int64_t clampTo(std::int64_t value, std::int64_t a, std::int64_t b) {
    // The upper bound is exclusive and, unlike with std::clamp, the range may be empty: 100 in
    // 10…50 gives 49, while 100 in 50…50 gives 50.
    return std::max(std::min(value, b - 1), a);
}

bool sameEntry(const TeskRegionEntry& a, const TeskRegionEntry& b) {
    // The event id alone decides, so two objects with one id count as the same region even when
    // their locations or lengths differ.
    return a.eventId() == b.eventId();
}

}  // namespace

TeskRegionEntryType regionEntryType(const TeskRegionEntry& entry) {
    if (dynamic_cast<const TeskBridgeRegionEntry*>(&entry)) return TeskRegionEntryType::bridge;
    if (dynamic_cast<const TeskChorusRegionEntry*>(&entry)) return TeskRegionEntryType::chorus;
    if (dynamic_cast<const TeskVerseRegionEntry*>(&entry)) return TeskRegionEntryType::verse;
    if (dynamic_cast<const TeskMarkerRegionEntry*>(&entry)) return TeskRegionEntryType::marker;
    PLATFORM_FATAL("Unexpected region entry type");
}

std::shared_ptr<TeskRegionEntry> RegionsStorage::newRegionEntry(TeskRegionEntryType ofType) {
    switch (ofType) {
        case TeskRegionEntryType::marker:
            return newMarkerRegionEntry();
        case TeskRegionEntryType::chorus:
            return newChorusRegionEntry();
        case TeskRegionEntryType::verse:
            return newVerseRegionEntry();
        case TeskRegionEntryType::bridge:
            return newBridgeRegionEntry();
    }
    // Reached only by a value outside the listed enumerators, as each case above returns.
    PLATFORM_FATAL("Unexpected region entry type");
}

RegionsDataSource::RegionsDataSource(std::shared_ptr<RegionsStorage> regionsStorage,
                                     std::shared_ptr<SnappingDataSource> snappingDataSource,
                                     std::shared_ptr<const WrappedSongTimeline> songTimeline)
    : songTimeline_(std::move(songTimeline)),
      regionsStorage_(std::move(regionsStorage)),
      snappingDataSource_(std::move(snappingDataSource)) {
    PLATFORM_ASSERT(songTimeline_ && regionsStorage_ && snappingDataSource_);
    // With any other kind of RegionsStorage there is no observer, and the delegate hears only what
    // announce() sends.
    if (auto document = std::dynamic_pointer_cast<NoteEntryRegionsStorage>(regionsStorage_)) {
        // The subscription is this object's own, so the handler never outlives it.
        observer_ = document->noteEntryStorage()->addObserver(TeskNoteEntryStorage::regionsDidChangeNotification(),
                                                              [this](const ChangesetPayload<TeskRegionEntry>& payload) {
                                                                  if (auto delegate = this->delegate())
                                                                      delegate->regionsDataSource(*this, payload);
                                                              });
    }
    regionEntries_ = regionsStorage_->regionEntries();
}

void RegionsDataSource::reloadRegionEntries() {
    // Starting from a fresh fetch drops the placeholder from its former place, so the insertion
    // below can't leave it in the list twice.
    regionEntries_ = regionsStorage_->regionEntries();
    if (!createState_) return;
    const auto& placeholder = createState_->placeholderRegion;
    auto at =
        upperBound(regionEntries_, placeholder->location(),
                   [](std::int64_t frame, const std::shared_ptr<TeskRegionEntry>& r) { return frame < r->location(); });
    // upperBound puts the placeholder behind stored regions that start on the same frame: with
    // regions at 100 and 300, a placeholder at 100 becomes item 1.
    regionEntries_.insert(at, placeholder);
}

bool RegionsDataSource::containsRegionEntry(const TeskRegionEntry& entry) const {
    return index(entry).has_value();
}

std::optional<std::int64_t> RegionsDataSource::index(const TeskRegionEntry& ofRegion) const {
    // A scan by event id finds the region whatever its location is now, which a search by location
    // could not promise.
    auto it = std::find_if(regionEntries_.begin(), regionEntries_.end(),
                           [&](const auto& r) { return sameEntry(*r, ofRegion); });
    if (it == regionEntries_.end()) return std::nullopt;
    return std::int64_t(it - regionEntries_.begin());
}

std::optional<TimelineIndexPath> RegionsDataSource::indexPath(const TeskRegionEntry& forRegionEntry) const {
    const std::int64_t location = forRegionEntry.location();
    // Searches by start frame only, so the answer is the first region starting there and need not
    // be the entry passed in; index() tells entries apart.
    auto it = lowerBound(regionEntries_, location,
                         [](const std::shared_ptr<TeskRegionEntry>& r, std::int64_t f) { return r->location() < f; });
    if (it == regionEntries_.end() || (*it)->location() != location) return std::nullopt;
    return TimelineIndexPath{0, std::int64_t(it - regionEntries_.begin())};
}

void RegionsDataSource::deleteItems(const std::set<TimelineIndexPath>& at) {
    std::vector<std::shared_ptr<TeskRegionEntry>> entries;
    for (const auto& path : at) {
        PLATFORM_ASSERT(path.item >= 0 && path.item < numberOfItems());
        // Resolved to entries before the storage is called, since a reload caused by the removal
        // would renumber the items.
        entries.push_back(regionEntries_[std::size_t(path.item)]);
    }
    regionsStorage_->removeRegionEntries(entries);
}

void RegionsDataSource::renameRegionEntry(const std::shared_ptr<TeskRegionEntry>& entry, const std::string& to) {
    PLATFORM_ASSERT(entry);
    // The name is set on a copy, so the entry being replaced keeps its old name and the storage
    // sees a single replacement.
    auto copy = regionsStorage_->copyOfRegionEntry(*entry);
    copy->setName(to);
    regionsStorage_->replaceRegionEntry(entry, copy);
}

void RegionsDataSource::changeTypeOfRegionEntry(const std::shared_ptr<TeskRegionEntry>& entry,
                                                const TeskRegionEntry& like) {
    PLATFORM_ASSERT(entry);
    // The default for anything but the three classes tested below, marker regions included.
    TeskRegionEntryType type = TeskRegionEntryType::marker;
    if (dynamic_cast<const TeskVerseRegionEntry*>(&like))
        type = TeskRegionEntryType::verse;
    else if (dynamic_cast<const TeskChorusRegionEntry*>(&like))
        type = TeskRegionEntryType::chorus;
    else if (dynamic_cast<const TeskBridgeRegionEntry*>(&like))
        type = TeskRegionEntryType::bridge;
    // A region's type is its class and can't be changed in place, so a new object of the wanted
    // class takes over the attributes and replaces the entry.
    auto changed = regionsStorage_->newRegionEntry(type);
    entry->copyAttributesToEntry(*changed);
    regionsStorage_->replaceRegionEntry(entry, changed);
}

// ---- frames from points ----

std::int64_t RegionsDataSource::frame(double atOffset, bool snapping) const {
    std::int64_t f = songTimeline_->locationForOffset(atOffset, 0);
    // snap() changes the frame in place.
    if (snapping) snappingDataSource_->snap(f);
    return f;
}

// The drags pass the frame from before they began, so successive offsets don't add up: 10 points
// and then 15 end 15 points from the start.
std::int64_t RegionsDataSource::frame(std::int64_t from, double byOffset, bool snapping) const {
    std::int64_t f = songTimeline_->locationOffsetBy(from, byOffset);
    if (snapping) snappingDataSource_->snap(f);
    return f;
}

bool RegionsDataSource::isStored(const TeskRegionEntry& region) const {
    // Asks the storage instead of regionEntries_, because that list can hold a placeholder that
    // was never stored, or a region removed since the last reload.
    const auto stored = regionsStorage_->regionEntries();
    return std::any_of(stored.begin(), stored.end(), [&](const auto& r) { return sameEntry(*r, region); });
}

// The caller must copy the list into `before` ahead of changing createState_: the difference from
// the reloaded list is what tells the delegate that a placeholder came or went.
void RegionsDataSource::announce(const std::vector<std::shared_ptr<TeskRegionEntry>>& before) {
    reloadRegionEntries();
    if (auto delegate = this->delegate())
        delegate->regionsDataSource(*this, {makeEntryChangeset<TeskRegionEntry>(before, regionEntries_)});
}

// ---- creating ----

void RegionsDataSource::beginCreatingRegion(TeskRegionEntryType type, double atOffset, bool snapping) {
    auto entry = regionsStorage_->newRegionEntry(type);
    const std::int64_t f = frame(atOffset, snapping);
    // Fetched once, around the starting frame, and kept in createState_, so that each later update
    // is held to the same limits.
    const auto safety = snappingDataSource_->safetyRange(f);
    entry->setLocation(clampTo(f, safety.lowerBound, safety.upperBound));
    entry->setLength(1);
    // Copied before createState_ is set, so the new placeholder is missing here and announce()
    // reports it as added.
    const auto before = regionEntries_;
    createState_ = CreateRegionState{entry, f, safety};
    announce(before);
}

void RegionsDataSource::updateCreatingRegion(double toOffset, bool snapping) {
    PLATFORM_ASSERT(createState_);
    const auto& state = *createState_;
    const std::int64_t c =
        clampTo(frame(toOffset, snapping), state.safetyRange.lowerBound, state.safetyRange.upperBound);
    // Dragging back past the start turns the region round, and the start becomes its end. With a
    // start of 1000 and a range of 400…1500, a drag to 200 is held at 400 and gives 400 to 1000; a
    // drag to 2000 is held at 1499 and gives 1000 to 1499.
    if (c < state.startLocation) {
        state.placeholderRegion->setLocation(c);
        state.placeholderRegion->setLength(state.startLocation - c);
    } else {
        state.placeholderRegion->setLocation(state.startLocation);
        state.placeholderRegion->setLength(c - state.startLocation);
    }
    // Puts the placeholder at its new place in the order. Nothing is announced to the delegate for
    // an update.
    reloadRegionEntries();
}

std::shared_ptr<TeskRegionEntry> RegionsDataSource::endCreatingRegion() {
    PLATFORM_ASSERT(createState_);
    auto placeholder = createState_->placeholderRegion;
    // Taken while the placeholder is still listed, so that giving it up can be announced as a
    // removal.
    const auto before = regionEntries_;
    // Cleared before the storage is called: a reload during the addition would otherwise insert
    // the placeholder next to its stored self.
    createState_.reset();
    // Where it would stand among the stored regions.
    const auto stored = regionsStorage_->regionEntries();
    auto next = upperBound(stored, placeholder->location(),
                           [](std::int64_t f, const std::shared_ptr<TeskRegionEntry>& r) { return f < r->location(); });
    const std::int64_t previousEnd = next == stored.begin() ? 0 : (*std::prev(next))->end();
    const std::int64_t nextStart = next == stored.end() ? largestFrame : (*next)->location();
    // Touching neighbours is allowed. Between regions 0 to 500 and 900 to 1200, a placeholder from
    // 500 to 900 fits, while one starting at 450 does not. With no region before it, it must not
    // start below 0.
    const bool fits = placeholder->location() >= previousEnd && placeholder->end() <= nextStart;
    if (fits && placeholder->length() >= minimumRegionLength) {
        regionsStorage_->addRegionEntries({placeholder});
        return placeholder;
    }
    // The storage has not changed on this path and so sends nothing, which is why the
    // placeholder's removal is announced here.
    announce(before);
    return nullptr;
}

void RegionsDataSource::cancelCreatingRegion() {
    PLATFORM_ASSERT(createState_);
    // Must precede the reset for the same reason as in endCreatingRegion(): the list still shows
    // the placeholder.
    const auto before = regionEntries_;
    createState_.reset();
    announce(before);
}

TimelineIndexPath RegionsDataSource::indexPathOfRegionInProgress() const {
    if (!createState_) PLATFORM_FATAL("Failed to obtain the in-progress region");
    // Looked up on each call, because an update can carry the placeholder past stored regions and
    // change its number.
    const auto at = index(*createState_->placeholderRegion);
    if (!at) PLATFORM_FATAL("Failed to obtain the in-progress region");
    return {0, *at};
}

const std::shared_ptr<TeskRegionEntry>& RegionsDataSource::regionInProgress() const {
    if (!createState_) PLATFORM_FATAL("Failed to obtain the in-progress region");
    return createState_->placeholderRegion;
}

// ---- resizing ----

void RegionsDataSource::beginResizingRegion(const std::shared_ptr<TeskRegionEntry>& region) {
    PLATFORM_ASSERT(region);
    // The copy serves both as the fixed reference for every update and as the attributes to
    // restore at the end or on cancel.
    regionBeforeResize_ = regionsStorage_->copyOfRegionEntry(*region);
    // Taken before the region changes and then kept, so the limits don't drift with the edge being
    // dragged.
    regionResizeRange_ = snappingDataSource_->resizeRange(*region);
}

void RegionsDataSource::resizeRegion(const std::shared_ptr<TeskRegionEntry>& region, TeskRegionEntryEdge edge,
                                     double byOffset, bool snapping) {
    PLATFORM_ASSERT(region && regionBeforeResize_ && regionResizeRange_);
    // Both edges come from the copy, so the edge that is not dragged is set to its old frame again
    // on each update.
    const std::int64_t s = regionBeforeResize_->location();
    const std::int64_t e = regionBeforeResize_->end();
    const std::int64_t lo = regionResizeRange_->lowerBound;
    const std::int64_t hi = regionResizeRange_->upperBound;
    constexpr std::int64_t m = minimumRegionLength;
    if (edge == TeskRegionEntryEdge::end) {
        std::int64_t t = clampTo(frame(e, byOffset, snapping), lo, hi);
        // The end stays at least m after the start, or goes to hi when there is less room. Taking
        // m as 50 and s as 100, a drag to 120 gives 150 when hi is 1000, and 130 when hi is 130.
        const std::int64_t least = hi - s < m ? hi : s + m;
        t = std::max(t, least);
        region->setLocation(s);
        region->setLength(t - s);
    } else {
        std::int64_t t = clampTo(frame(s, byOffset, snapping), lo, hi);
        // The start stays at least m before the end, or goes to lo when there is less room. Taking
        // m as 50, e as 500 and lo as 480, the start is 480 whatever the offset.
        const std::int64_t most = e - m < lo ? lo : e - m;
        t = clampTo(t, lo, most);
        region->setLocation(t);
        region->setLength(e - t);
    }
    reloadRegionEntries();
}

std::shared_ptr<TeskRegionEntry> RegionsDataSource::endResizingRegion(const std::shared_ptr<TeskRegionEntry>& region) {
    PLATFORM_ASSERT(region && regionBeforeResize_);
    // Moving the pointer out leaves the member null, so the resize is over on both paths below.
    auto before = std::move(regionBeforeResize_);
    regionResizeRange_.reset();
    // The region can have left the storage during the drag; there is then nothing to replace, and
    // the caller gets null.
    if (!isStored(*region)) return nullptr;
    // The order matters: the copy must be taken while the region has its new edges, and the old
    // ones must be back before the replacement, so that the entry given up is as it was before the
    // drag.
    auto resized = regionsStorage_->copyOfRegionEntry(*region);
    before->copyAttributesToEntry(*region);
    regionsStorage_->replaceRegionEntry(region, resized);
    return resized;
}

void RegionsDataSource::cancelResizingRegion(const std::shared_ptr<TeskRegionEntry>& region) {
    PLATFORM_ASSERT(region && regionBeforeResize_);
    // The updates never reached the storage, so restoring the live entry undoes all of them
    // without an edit.
    regionBeforeResize_->copyAttributesToEntry(*region);
    regionBeforeResize_.reset();
    regionResizeRange_.reset();
    reloadRegionEntries();
}

// ---- moving ----

void RegionsDataSource::beginMovingRegion(const std::shared_ptr<TeskRegionEntry>& region) {
    PLATFORM_ASSERT(region);
    // Holds the region as it was, to measure offsets from and to restore, and the range it may
    // move in, which stays fixed during the drag.
    moveState_ =
        RegionMoveState{regionsStorage_->copyOfRegionEntry(*region), snappingDataSource_->resizeRange(*region)};
}

void RegionsDataSource::moveRegion(const std::shared_ptr<TeskRegionEntry>& region, double byOffset, bool snapping) {
    if (!moveState_) PLATFORM_FATAL("Move state not established");
    PLATFORM_ASSERT(region);
    const std::int64_t s = moveState_->regionBeforeMoving->location();
    const std::int64_t length = moveState_->regionBeforeMoving->length();
    const std::int64_t lo = moveState_->safeRegionRange.lowerBound;
    const std::int64_t hi = moveState_->safeRegionRange.upperBound;
    std::int64_t t = clampTo(frame(s, byOffset, snapping), lo, hi);
    // The second clamp leaves room for the length. A region longer than its range is held at lo:
    // with 100…300 and a length of 250, hi − length is 50, so the start becomes 100.
    t = clampTo(t, lo, std::max(hi - length, lo));
    region->setLocation(t);
    reloadRegionEntries();
}

std::shared_ptr<TeskRegionEntry> RegionsDataSource::endMovingRegion(const std::shared_ptr<TeskRegionEntry>& region) {
    PLATFORM_ASSERT(region);
    auto state = std::move(moveState_);
    // A moved-from optional still holds a value, so without the reset moveRegion() would carry on
    // as if a drag were under way.
    moveState_.reset();
    if (!isStored(*region)) return nullptr;
    auto moved = regionsStorage_->copyOfRegionEntry(*region);
    // Comes after the copy and before the replacement, as in endResizingRegion(). With no move
    // begun, nothing is restored and the entry is replaced by a plain copy.
    if (state) state->regionBeforeMoving->copyAttributesToEntry(*region);
    regionsStorage_->replaceRegionEntry(region, moved);
    return moved;
}

void RegionsDataSource::cancelMovingRegion(const std::shared_ptr<TeskRegionEntry>& region) {
    PLATFORM_ASSERT(region);
    // Without a move in progress the region is left as it is, and only the list is reloaded.
    if (moveState_) moveState_->regionBeforeMoving->copyAttributesToEntry(*region);
    moveState_.reset();
    reloadRegionEntries();
}

// ---- items ----

std::shared_ptr<const TimelineItem> RegionsDataSource::item(std::int64_t at) const {
    PLATFORM_ASSERT(at >= 0 && at < numberOfItems());
    return std::make_shared<TimelineEntryItem>(regionEntries_[std::size_t(at)]);
}

std::set<std::int64_t> RegionsDataSource::indexesOfItems(const TeskFrameInterval& in) const {
    const auto range = TeskUIKit::resolvedFrameRange(in, songTimeline_->frameCount());
    // A binary search by end needs the ends to rise in list order, as they do while regions are
    // sorted and don't overlap. A region ending exactly on the lower bound counts: with regions 0
    // to 100 and 100 to 200, the range 100…150 gives both.
    auto lo = lowerBound(regionEntries_, range.lowerBound,
                         [](const std::shared_ptr<TeskRegionEntry>& r, std::int64_t f) { return r->end() < f; });
    auto hi = upperBound(regionEntries_, range.upperBound,
                         [](std::int64_t f, const std::shared_ptr<TeskRegionEntry>& r) { return f < r->location(); });
    std::set<std::int64_t> indexes;
    // The indexes rise, so hinting at the end makes each insertion cheap.
    for (auto it = lo; it < hi; ++it) indexes.insert(indexes.end(), std::int64_t(it - regionEntries_.begin()));
    return indexes;
}

std::set<std::int64_t> RegionsDataSource::indexesOfItems(const TeskFrameInterval& in,
                                                         const TeskUIKit::PointOfFrame& point) const {
    const auto range = TeskUIKit::resolvedFrameRange(in, songTimeline_->frameCount());
    const auto lo = lowerBound(regionEntries_, range.lowerBound,
                               [](const std::shared_ptr<TeskRegionEntry>& r, std::int64_t f) { return r->end() < f; });
    // The far limit is compared in points, not frames, so a region starting just past the range is
    // still included when it shares the last point. If `point` rounds down at 100 frames a point,
    // a range up to 950 ends at point 9, and so a region starting at 980 is included.
    const double last = point(range.upperBound);
    // Needs `point` never to fall as frames rise. Searching from lo keeps hi from landing before
    // it.
    const auto hi = std::partition_point(lo, regionEntries_.end(),
                                         [&](const auto& region) { return point(region->location()) <= last; });
    const auto location = [](const std::shared_ptr<TeskRegionEntry>& region) { return region->location(); };
    std::set<std::int64_t> indexes;
    for (auto it : TeskUIKit::lastOfEachPoint(lo, hi, location, point))
        indexes.insert(indexes.end(), std::int64_t(it - regionEntries_.begin()));
    return indexes;
}

std::int64_t RegionsDataSource::row(std::int64_t forItemAt) const {
    PLATFORM_ASSERT(forItemAt >= 0 && forItemAt < numberOfItems());
    // Only the start decides the row: with rows of 1000 frames, a region from 900 to 1100 belongs
    // to row 0. A start outside every row's range also gives row 0.
    const std::int64_t location = regionEntries_[std::size_t(forItemAt)]->location();
    const auto ranges = songTimeline_->rowRanges();
    for (std::size_t row = 0; row < ranges.size(); ++row)
        if (ranges[row].contains(location)) return std::int64_t(row);
    return 0;
}
