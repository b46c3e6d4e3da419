// Regions and markers: lookups in location order, moving a boundary or the whole
// region by frames or grid steps with a rule for the neighbours, a region fitted
// to the bar around a frame, and a marker where none is yet.
//
// Edits never change a region in place: a copy with a new identifier replaces it
// (and any neighbour the rule deletes) in one replace, so observers see one region
// notification per successful edit and none for a failed one. Frame arithmetic is
// checked: an edit that would leave the 64-bit range fails.

#include <algorithm>
#include <limits>

#include "TeskFoundation/TeskNoteEntryStorage.h"

namespace {

using RegionPointer = std::shared_ptr<TeskRegionEntry>;

// Shared by the edits below for each sum or difference of frames that does not fit 64 bits.
Platform::Error overflowError() {
    return Platform::Error(TeskNoteEntryStorageErrorDomain,
                           static_cast<std::int64_t>(TeskNoteEntryStorageErrorCode::frameOverflow),
                           "The frames lie beyond the range of a song.");
}

// A region's boundaries as plain frames, so that the edits can check their sums.
struct Bounds {
    std::int64_t start = 0;
    // Exclusive: location plus length. A region at 100 of length 50 ends at 150, and a neighbour
    // that starts at 150 only touches it.
    std::int64_t end = 0;

    // Empty when location plus length overflows. Callers must test the result before they use
    // either boundary.
    static std::optional<Bounds> of(const TeskRegionEntry& region) {
        std::int64_t end = 0;
        if (__builtin_add_overflow(region.location(), region.length(), &end)) return std::nullopt;
        return Bounds{region.location(), end};
    }
    // The boundary setters keep the region well formed when one passes the other.
    void moveStart(std::int64_t x) {
        // A boundary moved past the other one swaps roles with it, so start <= end holds
        // afterwards. With 0..100, moveStart(150) gives 100..150: the old end becomes the start.
        // Callers that move both boundaries must therefore order the two calls so that they never
        // cross on the way.
        if (x <= end) start = x;
        else start = std::exchange(end, x);
    }
    // The mirror of moveStart: with 100..200, moveEnd(40) gives 40..100.
    void moveEnd(std::int64_t x) {
        if (x >= start) end = x;
        else end = std::exchange(start, x);
    }
    // False when the length does not fit 64 bits.
    bool store(TeskRegionEntry& region) const {
        std::int64_t length = 0;
        // A far negative start with a far positive end can overflow here although both fit on
        // their own. The region is left untouched in that case.
        if (__builtin_sub_overflow(end, start, &length)) return false;
        region.setRange({start, length});
        return true;
    }
};

std::optional<std::int64_t> checkedAdd(std::int64_t a, std::int64_t b) {
    std::int64_t result = 0;
    if (__builtin_add_overflow(a, b, &result)) return std::nullopt;
    return result;
}

// to − from < threshold, without overflow.
bool shorterThan(std::int64_t from, std::int64_t to, std::int64_t threshold) {
    std::int64_t length = 0;
    if (__builtin_sub_overflow(to, from, &length)) return to < from;  // the true difference is beyond any threshold
    return length < threshold;
}

}  // namespace

// ---- lookups ----

std::shared_ptr<TeskRegionEntry> TeskNoteEntryStorage::regionEntryContaining(std::int64_t frame) const {
    // A linear scan; where regions overlap, the first in array order wins.
    for (const auto& region : regionEntries())
        if (region->containsLocation(frame)) return region;
    return nullptr;
}

std::shared_ptr<TeskRegionEntry> TeskNoteEntryStorage::regionEntryOccurringAfter(const RegionPointer& region) const {
    if (!region) return nullptr;
    // Held in a local so that the index found below refers to this very array and not to a second
    // read of the storage.
    const auto regions = regionEntries();
    auto next = indexOfEntryAfter(regions, *region);
    return next ? regions[*next] : nullptr;
}

std::shared_ptr<TeskRegionEntry> TeskNoteEntryStorage::regionEntryOccurringBefore(const RegionPointer& region) const {
    if (!region) return nullptr;
    const auto regions = regionEntries();
    auto previous = indexOfEntryBefore(regions, *region);
    return previous ? regions[*previous] : nullptr;
}

// ---- markers ----

Platform::Result<std::shared_ptr<TeskMarkerEntry>> TeskNoteEntryStorage::insertMarkerEntry(std::int64_t frame) {
    // Only an exact match blocks the insert; a marker one frame away does not.
    for (const auto& marker : markerEntries()) {
        if (marker->location() == frame)
            return Platform::Error(NoteEntryStorageErrorDomain, 0,
                                   "An entry already exists in markers at " + std::to_string(frame));
    }
    auto marker = newMarkerEntry();
    marker->setLocation(frame);
    addMarkerEntry(marker);
    return marker;
}

// ---- region edits ----

std::vector<std::int64_t> TeskNoteEntryStorage::snapPoints(RegionSnapGrid grid) const {
    std::vector<std::int64_t> points;
    // An empty result makes both edits count delta in frames. That happens for none, and also when
    // the song has no beats, or no downbeats for a grid other than beat.
    if (grid == RegionSnapGrid::none) return points;
    for (const auto& beat : beatEntriesFilteredByTimeSignature())
        if (grid == RegionSnapGrid::beat || beat->isDownbeat()) points.push_back(beat->location());
    return points;
}

// Moves one boundary and leaves the other where it is. The region must not be null. The threshold,
// in frames, is tested before the neighbour rule runs, so clipToNeighbor can still shorten the
// result further.
Platform::Result<std::shared_ptr<TeskRegionEntry>> TeskNoteEntryStorage::adjustRegionEntry(
    const RegionPointer& region, RegionBoundary boundary, std::int64_t delta, RegionSnapGrid grid,
    RegionNeighborCollisionRule rule, std::int64_t threshold) {
    auto copy = copyOfRegionEntry(*region);
    auto bounds = Bounds::of(*copy);
    if (!bounds) return overflowError();
    const auto points = snapPoints(grid);
    const std::int64_t from = boundary == RegionBoundary::start ? bounds->start : bounds->end;
    std::optional<std::int64_t> target;
    if (points.empty()) {
        // A delta of 0 without grid points leaves target empty: the length checks are skipped and
        // an unchanged copy goes on to the commit.
        if (delta != 0) {
            target = checkedAdd(from, delta);
            if (!target) return overflowError();
        }
    } else {
        // Unlike the frame case, a delta of 0 also gets a target here, so the boundary can still
        // move onto the grid.
        target = closest(points, from, delta);
        if (!target) return makeRegionError(SnappedAdjustmentError::missingSnapPoints);
    }
    if (target) {
        const std::int64_t x = *target;
        if (boundary == RegionBoundary::start) {
            // Testing before the move keeps moveStart from swapping the boundaries. For 100..200
            // with a threshold of 30, a start at 200 fails as zero length, 180 fails as too short
            // (20), and 170 passes with exactly 30.
            if (x >= bounds->end) return makeRegionError(SnappedAdjustmentError::zeroLengthRegion);
            if (shorterThan(x, bounds->end, threshold)) return makeRegionError(SnappedAdjustmentError::lengthBelowThreshold);
            bounds->moveStart(x);
        } else {
            if (x <= bounds->start) return makeRegionError(SnappedAdjustmentError::zeroLengthRegion);
            if (shorterThan(bounds->start, x, threshold))
                return makeRegionError(SnappedAdjustmentError::lengthBelowThreshold);
            bounds->moveEnd(x);
        }
        if (!bounds->store(*copy)) return overflowError();
    }
    return commitRegionEdit(region, copy, rule, true);
}

// Without grid points both boundaries move by delta and the length is kept. With them the start
// lands on a grid point, the end follows by the same distance and then snaps to its closest point,
// so the length may change. The region must not be null.
Platform::Result<std::shared_ptr<TeskRegionEntry>> TeskNoteEntryStorage::shiftRegionEntry(const RegionPointer& region,
                                                                                         std::int64_t delta,
                                                                                         RegionSnapGrid grid,
                                                                                         RegionNeighborCollisionRule rule) {
    auto copy = copyOfRegionEntry(*region);
    auto bounds = Bounds::of(*copy);
    if (!bounds) return overflowError();
    const auto points = snapPoints(grid);
    const auto n = std::int64_t(points.size());
    if (points.empty()) {
        auto start = checkedAdd(bounds->start, delta);
        auto end = checkedAdd(bounds->end, delta);
        if (!start || !end) return overflowError();
        *bounds = {*start, *end};
    } else if (delta != 0) {
        // Dereferences without a test, which relies on points being non-empty in this branch.
        const auto nearestIndex = [&](std::int64_t x) { return std::int64_t(*indexOfClosestElement(points, x)); };
        if (delta > 0) {
            auto first = indexOfElementPast(points, bounds->start);
            if (!first) return makeRegionError(SnappedShiftError::missingSnapPoint);
            std::int64_t j = 0;
            // The first point after the start is already step 1, hence delta - 1. With points 0,
            // 100, 200, 300, 400, region 110..190 and delta 2, first is 2 and j is 3, so the start
            // goes to 300. The end moves by the same 190 to 380 and snaps to 400.
            if (__builtin_add_overflow(std::int64_t(*first), delta - 1, &j) || j >= n)
                return makeRegionError(SnappedShiftError::shiftOutOfBounds);
            std::int64_t d = 0;  // > 0: points[j] lies after start
            if (__builtin_sub_overflow(points[std::size_t(j)], bounds->start, &d)) return overflowError();
            auto end = checkedAdd(bounds->end, d);
            if (!end) return overflowError();
            // The end has to move first. In the example above, moving the start to 300 while the
            // end is still 190 would swap the two and lose the region's shape.
            bounds->moveEnd(*end);
            bounds->moveStart(points[std::size_t(j)]);
            const std::int64_t k = nearestIndex(bounds->end);
            // An end beyond the last grid point is refused instead of being pulled back onto it.
            if (k == n - 1 && points.back() < bounds->end) return makeRegionError(SnappedShiftError::shiftOutOfBounds);
            bounds->moveEnd(points[std::size_t(k)]);
        } else {
            auto last = indexOfElementBefore(points, bounds->start);
            if (!last) return makeRegionError(SnappedShiftError::missingSnapPoint);
            std::int64_t j = 0;
            // Mirrors the step count above: the last point before the start is step -1, so delta
            // -1 adds 0. With the same points, region 310..390 and delta -2, last is 3 and j is 2,
            // so the start goes to 200 and the end to 280, then to 300.
            if (__builtin_add_overflow(std::int64_t(*last), delta + 1, &j) || j < 0)
                return makeRegionError(SnappedShiftError::shiftOutOfBounds);
            std::int64_t d = 0, end = 0;  // d > 0: points[j] lies before start
            if (__builtin_sub_overflow(bounds->start, points[std::size_t(j)], &d) ||
                __builtin_sub_overflow(bounds->end, d, &end))
                return overflowError();
            // Here the start moves first, because an end of 280 set while the start is still 310
            // would swap them.
            bounds->moveStart(points[std::size_t(j)]);
            bounds->moveEnd(end);
            bounds->moveEnd(points[std::size_t(nearestIndex(bounds->end))]);
        }
        // A region shorter than half the grid spacing can snap onto itself.
        if (bounds->end == bounds->start) return makeRegionError(SnappedShiftError::zeroLengthRegion);
    }
    if (!bounds->store(*copy)) return overflowError();
    return commitRegionEdit(region, copy, rule, false);
}

// The last step of both edits: applies the neighbour rule to the copy's new bounds, then swaps the
// copy in for the region. Every error returns before the replace, so a failed edit leaves the
// storage as it was. The adjusting flag only selects which abort error is reported.
Platform::Result<std::shared_ptr<TeskRegionEntry>> TeskNoteEntryStorage::commitRegionEdit(const RegionPointer& region,
                                                                                         const RegionPointer& copy,
                                                                                         RegionNeighborCollisionRule rule,
                                                                                         bool adjusting) {
    auto collision = [&] {
        return adjusting ? makeRegionError(AdjustRegionEntryError::abortedOnCollision)
                         : makeRegionError(ShiftRegionError::abortedOnCollision);
    };
    // The neighbours of the region itself, however far the copy moved.
    const auto previous = regionEntryOccurringBefore(region);
    // Both lookups use the original region, which is still stored at this point; the copy is not.
    const auto next = regionEntryOccurringAfter(region);
    std::optional<Bounds> previousBounds = previous ? Bounds::of(*previous) : std::nullopt;
    std::optional<Bounds> nextBounds = next ? Bounds::of(*next) : std::nullopt;
    if ((previous && !previousBounds) || (next && !nextBounds)) return overflowError();
    auto bounds = *Bounds::of(*copy);  // stored by the edit, so it fits
    std::vector<RegionPointer> removals = {region};
    switch (rule) {
    case RegionNeighborCollisionRule::doNotMove:
        // Strict comparisons let regions touch. With a previous region 0..100, a copy starting at
        // 100 is accepted and one starting at 99 collides.
        if (previous && bounds.start < previousBounds->end) return collision();
        if (next && nextBounds->start < bounds.end) return collision();
        break;
    case RegionNeighborCollisionRule::clipToNeighbor:
        if (previous) {
            // A copy that starts before its previous neighbour has passed it, and clipping could
            // not restore their order.
            if (bounds.start < previousBounds->start) return makeRegionError(RegionClippingError::zeroLengthRegion);
            if (bounds.start < previousBounds->end) {
                // Wholly inside the previous region: nothing of it is left outside.
                if (bounds.end <= previousBounds->end) return makeRegionError(RegionClippingError::zeroLengthRegion);
                // With a previous region 0..100, a copy 60..150 becomes 100..150.
                bounds.moveStart(previousBounds->end);
            }
        }
        if (next) {
            if (nextBounds->start < bounds.start) return makeRegionError(RegionClippingError::zeroLengthRegion);
            if (nextBounds->start < bounds.end) bounds.moveEnd(nextBounds->start);
        }
        // Reached when the neighbours leave no gap: if the previous region ends at 100 and the
        // next starts at 100, the copy is clipped to 100..100.
        if (bounds.end == bounds.start) return makeRegionError(RegionClippingError::zeroLengthRegion);
        // The result needs no test, since clipping only narrows a range whose length already
        // fitted.
        bounds.store(*copy);
        break;
    case RegionNeighborCollisionRule::deleteNeighbor:
        // A neighbour that is merely touched stays. With overlaps on both sides, three regions are
        // replaced by one.
        if (previous && bounds.start < previousBounds->end) removals.push_back(previous);
        if (next && nextBounds->start < bounds.end) removals.push_back(next);
        break;
    }
    replaceRegionEntriesInArray(removals, {copy});
    return copy;
}

// ---- a region fitted to a bar ----

void TeskNoteEntryStorage::addRegionEntry(const RegionPointer& region, std::int64_t frame, std::int64_t frameCount) {
    if (!region) return;
    const auto beats = beatEntries();
    if (beats.empty()) return;
    if (regionEntryForLocation(frame)) return;
    const auto b = indexForSample(beats, frame);
    // Stays 0 when no downbeat is found at or before the frame, so the stretch before the first
    // downbeat counts from the song's start.
    std::int64_t barStart = 0;
    if (b) {
        // Counts down through index 0 without wrapping the unsigned k: for *b = 2 it visits 2, 1
        // and 0.
        for (std::size_t k = *b + 1; k-- > 0;) {
            if (beats[k]->isDownbeat()) {
                barStart = beats[k]->location();
                break;
            }
        }
    }
    auto nextDownbeat = indexOfDownbeatEntryAfter(beats, frame);
    // Before the first downbeat: a stretch shorter than the song's first beat is
    // no bar of its own (the song starts on that downbeat), so the first bar
    // takes it in.
    if (nextDownbeat && barStart == 0 && *nextDownbeat + 1 < beats.size()) {
        const std::int64_t downbeat = beats[*nextDownbeat]->location();
        const bool first = std::none_of(beats.begin(), beats.begin() + std::ptrdiff_t(*nextDownbeat),
                                        [](const auto& beat) { return beat->isDownbeat(); });
        // With the first downbeat at 300 and the next beat at 800, 300 < 500 extends the bar to
        // the following downbeat. With the next beat at 500, 300 < 200 fails and the bar stays
        // 0..300.
        if (first && downbeat < beats[*nextDownbeat + 1]->location() - downbeat)
            nextDownbeat = indexOfDownbeatEntryAfter(beats, downbeat);
    }
    // The last bar has no closing downbeat and runs to frameCount.
    const std::int64_t barEnd = nextDownbeat ? beats[*nextDownbeat]->location() : frameCount;
    const auto regions = regionEntries();
    // Existing regions narrow the bar from both sides of the frame. In a bar 1000..2000 with frame
    // 1500, regions 900..1200 and 1800..2500 leave 1200..1800.
    std::int64_t start = barStart;
    for (const auto& before : entriesEnding(regions, TeskFrameInterval::closed(barStart, frame)))
        start = std::max(start, before->end());
    std::int64_t end = barEnd;
    for (const auto& after : entriesBeginning(regions, TeskFrameInterval::closed(frame, barEnd)))
        end = std::min(end, after->location());
    // Also covers a frameCount at or before the start of the last bar.
    if (start >= end) return;
    std::int64_t length = 0;
    if (__builtin_sub_overflow(end, start, &length)) return;
    // The range is set before the add, so the region enters the storage with its final place.
    region->setRange({start, length});
    addRegionEntry(region);
}
