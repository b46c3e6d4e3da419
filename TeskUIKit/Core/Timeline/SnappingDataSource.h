#pragma once

// Where the drags of the timeline lane land: a frame is pulled onto the nearest
// beat (there is no distance threshold), and regions learn between which frames
// they may be drawn out or resized. Every question reads the storage afresh.
//
// Main thread.

#include <cstdint>
#include <memory>

#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TeskFoundation/Timeline/TimelineProtocol.h"

class SnappingDataSource {
public:
    explicit SnappingDataSource(std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage);

    const std::shared_ptr<TeskNoteEntryStorage>& noteEntryStorage() const { return noteEntryStorage_; }

    // The nearest beat (the later one at equal distance). The frame itself with
    // fewer than two beats, on a beat, or after the last beat.
    std::int64_t nearestBeatLocation(std::int64_t to) const;
    // Moves the frame to its nearest beat; true when it moved.
    bool snap(std::int64_t& frame) const;

    // From where the previous region ends (or 0) to where the next one starts
    // (or the largest frame), never narrower than the region itself. The region
    // must be in the storage.
    TimelineFrameRange resizeRange(const TeskRegionEntry& forRegion) const;
    // The gap between regions around the frame: from the latest end at or before
    // it (or 0) to the first start at or after it (or the largest frame).
    TimelineFrameRange safetyRange(std::int64_t at) const;

private:
    std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage_;
};
