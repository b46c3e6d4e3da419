#pragma once

// The waveform under the tick marks, cut into tiles of equal frame length, each
// about waveformTileWidth points wide at the zoom of the last reload and never
// shorter than waveformTileWidth frames (so at most a tile per that many frames,
// whatever the zoom). A tile only
// names its frames, the shared waveform (the block view draws from it) and how
// often the waveform grew, so tiles are cheap; the song is cut again when the
// zoom has made a tile narrower than 128 or wider than 512 points (needsReload)
// and when the waveform grew (waveformDidGrow).
//
// Main thread; observes nothing.

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "TeskFoundation/Timeline/CombinedTimelineDataSource.h"
#include "TeskFoundation/Timeline/WrappedSongTimeline.h"
#include "TeskUIKit/Core/Timeline/TimelineItemSearch.h"

namespace ZOLTMIR {
class Waveform;
}

// Points.
inline constexpr double waveformTileWidth = 256;

class WaveformBlock final : public TimelineItem {
public:
    WaveformBlock(std::shared_ptr<const ZOLTMIR::Waveform> waveform, TimelineFrameRange range,
                  std::uint64_t revision = 0)
        : waveform_(std::move(waveform)), range_(range), revision_(revision) {}
    std::int64_t location() const override { return range_.lowerBound; }
    const std::shared_ptr<const ZOLTMIR::Waveform>& waveform() const { return waveform_; }
    const TimelineFrameRange& range() const { return range_; }
    // Counts the times the waveform grew while it was scanned: a view of an
    // equal tile of an older revision draws its envelope again.
    std::uint64_t revision() const { return revision_; }
    // The same waveform object, equal frames and the same revision.
    friend bool operator==(const WaveformBlock& a, const WaveformBlock& b) {
        return a.waveform_ == b.waveform_ && a.range_ == b.range_ && a.revision_ == b.revision_;
    }

private:
    std::shared_ptr<const ZOLTMIR::Waveform> waveform_;
    TimelineFrameRange range_;
    std::uint64_t revision_ = 0;
};

class TimelineWaveformDataSource;

class TimelineWaveformDataSourceDelegate {
public:
    virtual ~TimelineWaveformDataSourceDelegate() = default;
    virtual void waveformDataSourceDidChange(TimelineWaveformDataSource& source) = 0;
};

class TimelineWaveformDataSource final : public TeskUIKit::SortedTimelineItems<WaveformBlock> {
public:
    // Cuts the tiles at once. The waveform may be none (tiles then draw nothing).
    TimelineWaveformDataSource(std::shared_ptr<const ZOLTMIR::Waveform> waveform,
                               std::shared_ptr<const WrappedSongTimeline> songTimeline);

    std::shared_ptr<TimelineWaveformDataSourceDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TimelineWaveformDataSourceDelegate> delegate) { delegate_ = std::move(delegate); }

    const std::shared_ptr<const ZOLTMIR::Waveform>& waveform() const { return waveform_; }
    double samplesPerTile() const { return samplesPerTile_; }
    const std::vector<WaveformBlock>& tiles() const { return items_; }

    // Cuts the song again at the current zoom.
    void reloadTiles();
    // The waveform has more samples: the tiles are cut again under a new revision.
    void waveformDidGrow();
    // A tile would now be narrower than 128 or wider than 512 points.
    bool needsReload() const;

    // Tiles that overlap the range, a tile ending exactly at its lower bound or
    // starting exactly at its upper bound included.
    std::set<std::int64_t> indexesOfItems(const TeskFrameInterval& in) const override;

private:
    std::vector<WaveformBlock> makeTiles() const;

    std::weak_ptr<TimelineWaveformDataSourceDelegate> delegate_;
    std::shared_ptr<const WrappedSongTimeline> songTimeline_;
    std::shared_ptr<const ZOLTMIR::Waveform> waveform_;
    double samplesPerTile_ = 0;
    std::uint64_t revision_ = 0;
};
