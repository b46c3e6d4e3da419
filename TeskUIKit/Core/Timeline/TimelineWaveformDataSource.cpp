#include "TeskUIKit/Core/Timeline/TimelineWaveformDataSource.h"

#include <cmath>

#include "Platform/Assert.h"
#include "TeskFoundation/TeskOrderedSearch.h"
#include "TeskUIKit/Core/Timeline/TimelineItemSearch.h"

TimelineWaveformDataSource::TimelineWaveformDataSource(std::shared_ptr<const ZOLTMIR::Waveform> waveform,
                                                       std::shared_ptr<const WrappedSongTimeline> songTimeline)
    : songTimeline_(std::move(songTimeline)), waveform_(std::move(waveform)) {
    PLATFORM_ASSERT(songTimeline_);
    reloadTiles();
}

void TimelineWaveformDataSource::reloadTiles() {
    samplesPerTile_ = songTimeline_->framesPerPoint() * waveformTileWidth;
    tiles_ = makeTiles();
}

bool TimelineWaveformDataSource::needsReload() const {
    const double width = samplesPerTile_ / songTimeline_->framesPerPoint();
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
        tiles.emplace_back(waveform_, TimelineFrameRange{start, end});
    }
    return tiles;
}

const WaveformBlock& TimelineWaveformDataSource::operator[](std::int64_t index) const {
    PLATFORM_ASSERT(index >= 0 && index < numberOfItems());
    return tiles_[std::size_t(index)];
}

std::shared_ptr<const TimelineItem> TimelineWaveformDataSource::item(std::int64_t at) const {
    return std::make_shared<WaveformBlock>((*this)[at]);
}

std::set<std::int64_t> TimelineWaveformDataSource::indexesOfItems(const TeskFrameInterval& in) const {
    const auto range = TeskUIKit::resolvedFrameRange(in, songTimeline_->frameCount());
    auto lo = lowerBound(tiles_, range.lowerBound,
                         [](const WaveformBlock& tile, std::int64_t frame) { return tile.range().upperBound < frame; });
    auto hi = upperBound(tiles_, range.upperBound,
                         [](std::int64_t frame, const WaveformBlock& tile) { return frame < tile.range().lowerBound; });
    std::set<std::int64_t> indexes;
    for (auto it = lo; it < hi; ++it) indexes.insert(indexes.end(), std::int64_t(it - tiles_.begin()));
    return indexes;
}

std::int64_t TimelineWaveformDataSource::row(std::int64_t forItemAt) const {
    return songTimeline_->rowIndex((*this)[forItemAt].range().lowerBound).value_or(0);
}
