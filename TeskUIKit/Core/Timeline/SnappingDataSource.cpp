/*
 * Pulls frames onto beats by binary search and finds the free room around regions by looking at
 * their neighbours. The beat search and the region scans rely on the storage's lists being in
 * ascending order of location. Both range methods fall back to 0 and largestFrame where no
 * neighbour sets a bound.
 */
#include "TeskUIKit/Core/Timeline/SnappingDataSource.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "Platform/Assert.h"

namespace {
constexpr std::int64_t largestFrame = std::numeric_limits<std::int64_t>::max();
}

SnappingDataSource::SnappingDataSource(std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage)
    : noteEntryStorage_(std::move(noteEntryStorage)) {
    PLATFORM_ASSERT(noteEntryStorage_);
}

std::int64_t SnappingDataSource::nearestBeatLocation(std::int64_t f) const {
    const auto beats = noteEntryStorage_->beatEntries();
    std::vector<std::int64_t> b;
    b.reserve(beats.size());
    for (const auto& beat : beats) b.push_back(beat->location());
    const std::size_t n = b.size();
    if (n < 2) return f;
    // Narrows lo ..< hi to the two beats around f; on a beat both meet.
    std::size_t lo = 0, hi = n, len = n;
    // With beats 100, 200, 300 and f = 250, lo moves to 1, then hi to 2; both differences are 50,
    // so the tie goes to 300.
    while (len > 1) {
        const std::size_t mid = lo + len / 2;
        if (b[mid] >= f) hi = mid;
        if (b[mid] <= f) lo = mid;
        len = hi - lo;
    }
    if (hi == lo || hi == n) return f;
    // Differences in unsigned arithmetic: exact for any two frames.
    const std::uint64_t back = std::uint64_t(f) - std::uint64_t(b[lo]);
    const std::uint64_t forward = std::uint64_t(b[hi]) - std::uint64_t(f);
    // Must precede the comparison: with f below b[lo], back has wrapped around to a huge value.
    if (b[lo] > f) return b[lo];  // before the first beat
    return back < forward ? b[lo] : b[hi];
}

bool SnappingDataSource::snap(std::int64_t& frame) const {
    const std::int64_t nearest = nearestBeatLocation(frame);
    if (nearest == frame) return false;
    frame = nearest;
    return true;
}

TimelineFrameRange SnappingDataSource::resizeRange(const TeskRegionEntry& region) const {
    const auto regions = noteEntryStorage_->regionEntries();
    auto it =
        std::find_if(regions.begin(), regions.end(), [&](const auto& r) { return r->eventId() == region.eventId(); });
    if (it == regions.end()) PLATFORM_FATAL("Resizing region not found!");
    const std::size_t i = std::size_t(it - regions.begin());
    // If the previous region ends at 500 but this one starts at 400, the bound is 400, so the
    // current edge stays inside the range.
    const std::int64_t lower = i > 0 ? std::min(regions[i - 1]->end(), region.location()) : 0;
    const std::int64_t upper =
        i + 1 < regions.size() ? std::max(region.end(), regions[i + 1]->location()) : largestFrame;
    return {lower, upper};
}

TimelineFrameRange SnappingDataSource::safetyRange(std::int64_t f) const {
    const auto regions = noteEntryStorage_->regionEntries();
    std::int64_t upper = largestFrame;
    for (const auto& region : regions)
        if (region->location() >= f) {
            upper = region->location();
            break;
        }
    // Scanning from the back finds the latest end first, provided regions do not overlap. Where
    // two regions touch at f, both bounds equal f and the range is empty.
    std::int64_t lower = 0;
    for (auto it = regions.rbegin(); it != regions.rend(); ++it)
        if ((*it)->end() <= f) {
            lower = (*it)->end();
            break;
        }
    return {lower, upper};
}
