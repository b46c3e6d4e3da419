/*
 * Checks how a song is cut into waveform tiles, when a new zoom calls for another cut, and which
 * tiles a range of frames finds. Each test hands the timeline of a songTimeline() to a data source
 * without a waveform, as only frame ranges are compared. A tile is 256 points wide, so it holds
 * 256 times the frames per point.
 */
#include <gtest/gtest.h>

#include "TeskUIKit/Core/Timeline/TimelineWaveformDataSource.h"
#include "TimelineFixtures.h"

using namespace TimelineTest;

namespace {
std::vector<TimelineFrameRange> ranges(const TimelineWaveformDataSource& source) {
    std::vector<TimelineFrameRange> result;
    for (const auto& tile : source.tiles()) result.push_back(tile.range());
    return result;
}
}  // namespace

// At 100 frames a point a tile is 25600 frames: 60000 frames give two full tiles and one of 8800,
// while 51200 give exactly two, with no empty third. No frames or a zoom of zero gives no tiles.
TEST(WaveformTiles, CutTheSongIntoTilesOfTheTileWidth) {
    const struct {
        std::int64_t frames;
        double framesPerPoint;
        std::vector<TimelineFrameRange> tiles;
    } cases[] = {
        {60000, 100, {{0, 25600}, {25600, 51200}, {51200, 60000}}},
        {1000, 100, {{0, 1000}}},  // shorter than a tile: one tile
        {51200, 100, {{0, 25600}, {25600, 51200}}},
        {0, 100, {}},
        {60000, 0, {}},
    };
    for (const auto& c : cases) {
        auto song = songTimeline(c.frames, c.framesPerPoint);
        TimelineWaveformDataSource source(nullptr, song->timeline);
        EXPECT_EQ(ranges(source), c.tiles) << c.frames << " frames at " << c.framesPerPoint;
        EXPECT_EQ(source.numberOfItems(), std::int64_t(c.tiles.size()));
    }
}

// A zoom from a damaged document asked for a tile every few frames of a song
// until memory ran out: nothing finer than a frame a point is cut.
TEST(WaveformTiles, NoZoomCutsFinerThanAFrameAPoint) {
    const std::int64_t frames = 44100 * 600;
    for (const double framesPerPoint : {1.0, 1e-3, 1e-12}) {
        auto song = songTimeline(frames, framesPerPoint);
        TimelineWaveformDataSource source(nullptr, song->timeline);
        // Rounded up to count the short last tile: 26460000 frames make 103359 full tiles and one
        // of 96 frames, at each of the three zooms.
        EXPECT_EQ(source.tiles().size(), std::size_t((frames + 255) / 256)) << framesPerPoint;
        EXPECT_EQ(source.tiles().front().range(), (TimelineFrameRange{0, 256}));
        // At 1e-12 a tile of 256 frames spans far more than 512 points, but cutting again would
        // give the same tiles, so no reload may be asked for.
        EXPECT_FALSE(source.needsReload());
    }
}

TEST(WaveformTiles, RecutOnlyOutsideHalfToTwiceTheTileWidth) {
    auto song = songTimeline(44100 * 600, 100);
    TimelineWaveformDataSource source(nullptr, song->timeline);
    const struct {
        double framesPerPoint;  // the tile is 25600 frames
        bool needsReload;
    } cases[] = {
        {50, false},            // 512 points
        {25600.0 / 513, true},  // 513 points
        {200, false},           // 128 points
        {25600.0 / 127, true},  // 127 points
        {100, false},
    };
    for (const auto& c : cases) {
        // The tiles are not cut again inside the loop, so each case is measured against the cut
        // made at 100; the last one shows that an earlier true does not stick.
        song->setZoom(c.framesPerPoint);
        EXPECT_EQ(source.needsReload(), c.needsReload) << 25600 / c.framesPerPoint << " points";
    }
    song->setZoom(400);
    source.reloadTiles();
    EXPECT_EQ(source.samplesPerTile(), 102400);
    EXPECT_FALSE(source.needsReload());
}

TEST(WaveformTiles, RangeQueriesIncludeTilesTouchingEitherEnd) {
    auto song = songTimeline(100000, 100);  // tiles of 25600
    TimelineWaveformDataSource source(nullptr, song->timeline);
    EXPECT_EQ(source.indexesOfItems(TeskFrameInterval::halfOpen(30000, 51200)), (std::set<std::int64_t>{1, 2}))
        << "ends where tile 2 starts";
    EXPECT_EQ(source.indexesOfItems(TeskFrameInterval::halfOpen(51200, 60000)), (std::set<std::int64_t>{1, 2}))
        << "starts where tile 1 ends";
    // Tile 3 is the short last one, 76800 to 100000, and the open-ended range starts inside it,
    // clear of tile 2.
    EXPECT_EQ(source.indexesOfItems(TeskFrameInterval::from(90000)), (std::set<std::int64_t>{3}));
    EXPECT_EQ(source.row(3), 0);
    EXPECT_EQ(source[2].location(), 51200);
    EXPECT_EQ(source[1], WaveformBlock(nullptr, {25600, 51200}));
}
