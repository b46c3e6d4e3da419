#include "TeskUIKit/Core/Timeline/TimelineWaveformDataSource.h"

#include <cmath>

#include "Platform/Assert.h"
#include "TeskFoundation/TeskOrderedSearch.h"
#include "TeskUIKit/Core/Timeline/TimelineItemSearch.h"

TimelineWaveformDataSource::TimelineWaveformDataSource(std::shared_ptr<const ZOLTMIR::Waveform> waveform,
                                                       std::shared_ptr<const WrappedSongTimeline> songTimeline)
    : SortedTimelineItems(songTimeline), songTimeline_(std::move(songTimeline)), waveform_(std::move(waveform)) {
    reloadTiles();
}

namespace {

// Nothing finer than a frame a point can be drawn: a tile spans at least as many
// frames as it has points, so that no zoom cuts a song into more tiles than that.
double drawnFramesPerPoint(const WrappedSongTimeline& timeline) {
    const double framesPerPoint = timeline.framesPerPoint();
    return framesPerPoint > 0 && framesPerPoint < 1 ? 1.0 : framesPerPoint;
}

}  // namespace

void TimelineWaveformDataSource::reloadTiles() {
    samplesPerTile_ = drawnFramesPerPoint(*songTimeline_) * waveformTileWidth;
    items_ = makeTiles();
}

void TimelineWaveformDataSource::waveformDidGrow() {
    ++revision_;
    reloadTiles();
}

bool TimelineWaveformDataSource::needsReload() const {
    const double width = samplesPerTile_ / drawnFramesPerPoint(*songTimeline_);
    return width > 2 * waveformTileWidth || width < waveformTileWidth / 2;
}

std::vector<WaveformBlock> TimelineWaveformDataSource::makeTiles() const {
    std::vector<WaveformBlock> tiles;
    const std::int64_t frameCount = songTimeline_->frameCount();
    // Also refuses a zoom that is not a number.
    if (frameCount <= 0 || !(samplesPerTile_ > 0)) return tiles;
    const double count = std::floor(double(frameCount) / samplesPerTile_) + 1;
    tiles.reserve(std::size_t(count));
    for (double i = 0; i < count; ++i) {
        const auto start = std::int64_t(i * samplesPerTile_);
        if (start >= frameCount && i > 0) break;  // the last whole tile ended with the song
        const auto end = std::min(std::int64_t(samplesPerTile_ * (i + 1)), frameCount);
        tiles.emplace_back(waveform_, TimelineFrameRange{start, end}, revision_);
    }
    return tiles;
}

std::set<std::int64_t> TimelineWaveformDataSource::indexesOfItems(const TeskFrameInterval& in) const {
    const auto range = TeskUIKit::resolvedFrameRange(in, songTimeline_->frameCount());
    auto lo = lowerBound(items_, range.lowerBound,
                         [](const WaveformBlock& tile, std::int64_t frame) { return tile.range().upperBound < frame; });
    auto hi = upperBound(items_, range.upperBound,
                         [](std::int64_t frame, const WaveformBlock& tile) { return frame < tile.range().lowerBound; });
    std::set<std::int64_t> indexes;
    for (auto it = lo; it < hi; ++it) indexes.insert(indexes.end(), std::int64_t(it - items_.begin()));
    return indexes;
}
