/*
 * Checks the arithmetic that wraps a song into rows, the spacing of grid lines, and the merging of
 * several item sources into sections. A Layout delegate supplies the song's measurements, which a
 * WrappedSongTimeline takes in when reloadValues is called; row ranges, row lookups and point
 * offsets then follow from them. Ticks places items on such a timeline, and Sections hands Ticks
 * to a CombinedTimelineDataSource. Both delegates are held weakly, so a test must keep its own
 * shared pointer for as long as it needs the values.
 */
#include <gtest/gtest.h>

#include <memory>

#include "TeskFoundation/Timeline/CombinedTimelineDataSource.h"
#include "TeskFoundation/Timeline/WrappedSongTimeline.h"

namespace {

using Range = TimelineFrameRange;
using Ranges = std::vector<TimelineFrameRange>;

// The default values give round numbers: 50 points at 441 frames per point make a row of 22050
// frames, so the 44100 frames fill exactly two rows. Tests change single fields before laying out.
struct Layout final : WrappedSongTimelineDelegate {
    std::int64_t offset = 0;
    std::int64_t frames = 44100;
    std::int64_t rate = 44100;
    double width = 50;
    double zoom = 441;
    std::int64_t firstRowOffset(const WrappedSongTimeline&) override { return offset; }
    std::int64_t frameCount(const WrappedSongTimeline&) override { return frames; }
    std::int64_t sampleRate(const WrappedSongTimeline&) override { return rate; }
    double rowWidth(const WrappedSongTimeline&) override { return width; }
    double framesPerPoint(const WrappedSongTimeline&) override { return zoom; }
};

// Fields of the layout must be set before this call, since the reload here is what brings them
// into the timeline. The caller keeps the layout alive.
std::shared_ptr<WrappedSongTimeline> laidOut(const std::shared_ptr<Layout>& layout) {
    auto timeline = std::make_shared<WrappedSongTimeline>(layout);
    timeline->reloadValues();
    return timeline;
}

}  // namespace

TEST(WrappedSongTimeline, StartsWithNothingLaidOut) {
    WrappedSongTimeline timeline;
    EXPECT_EQ(timeline.sampleRate(), 44100);
    EXPECT_EQ(timeline.framesPerPoint(), 441);
    EXPECT_EQ(timeline.framesPerRow(), 0);
    // The row count is 1 even while a row has 0 frames, so it cannot be a plain division by the
    // row length.
    EXPECT_EQ(timeline.continuousRowCount(), 1);
    EXPECT_EQ(timeline.rowCount(), 1);
    EXPECT_EQ(timeline.frameRange(0), (Range{0, 0}));
    EXPECT_EQ(timeline.frameRange(), (Range{0, 0}));
}

TEST(WrappedSongTimeline, RowsCoverTheSongFromTheFirstRowOffset) {
    struct Case {
        std::int64_t offset;
        double continuousRows;
        Ranges rows;
    };
    // The offset is the part of the first row that lies before the song. With 11025, row 0 holds
    // only 22050 - 11025 = 11025 frames, and (44100 + 11025) / 22050 = 2.5 rounds up to 3 rows.
    // With 22049, a single frame is left for row 0. The first and last ranges are cut to the song.
    const std::vector<Case> cases{
        {0, 2, {{0, 22050}, {22050, 44100}}},
        {11025, 2.5, {{0, 11025}, {11025, 33075}, {33075, 44100}}},
        {22049, (44100.0 + 22049) / 22050, {{0, 1}, {1, 22051}, {22051, 44100}}},
    };
    for (const auto& c : cases) {
        auto layout = std::make_shared<Layout>();
        layout->offset = c.offset;
        auto timeline = laidOut(layout);
        EXPECT_EQ(timeline->framesPerRow(), 22050);
        EXPECT_NEAR(timeline->continuousRowCount(), c.continuousRows, 1e-12);
        EXPECT_EQ(timeline->rowCount(), std::int64_t(c.rows.size()));
        EXPECT_EQ(timeline->rowRanges(), c.rows) << c.offset;
        // Every frame of the song lies in exactly the row that holds it.
        for (std::int64_t frame : {std::int64_t(0), c.offset, std::int64_t(22050), std::int64_t(44099)}) {
            // Ranges exclude their end, so a frame on a boundary belongs to the later row: with
            // offset 11025, frame 11025 is in row 1.
            const auto row = timeline->rowIndex(frame);
            ASSERT_TRUE(row);
            EXPECT_TRUE(c.rows[std::size_t(*row)].contains(frame)) << frame;
        }
        // Frames outside the song are clamped to the first or last row instead of giving no row.
        EXPECT_EQ(timeline->rowIndex(-5), 0);
        EXPECT_EQ(timeline->rowIndex(50000), std::int64_t(c.rows.size()) - 1);
    }
}

TEST(WrappedSongTimeline, FramesAndPointsWithinARow) {
    auto layout = std::make_shared<Layout>();
    layout->offset = 11025;
    auto timeline = laidOut(layout);
    // A point offset is (frame + first row offset - row × 22050) / 441. Frame 0 in row 0 gives
    // 11025 / 441 = 25, and frame 22050 in row 1 gives the same.
    EXPECT_DOUBLE_EQ(timeline->offset(0, 0), 25);
    EXPECT_DOUBLE_EQ(timeline->offset(11025, 1), 0);
    EXPECT_DOUBLE_EQ(timeline->offset(22050, 1), 25);
    EXPECT_EQ(timeline->locationForOffset(25, 0), 0);
    // The inverse is not clamped to the song: 10 × 441 - 11025 = -6615, a place in the blank lead
    // of row 0.
    EXPECT_EQ(timeline->locationForOffset(10, 0), -6615);
    // Row 1 starts at frame 11025, and 25.5 × 441 = 11245.5 loses its fraction.
    EXPECT_EQ(timeline->locationForOffset(25.5, 1), 11025 + 11245);
    EXPECT_EQ(timeline->locationOffsetBy(20000, 10), 20000 - 11025 + 4410);
    EXPECT_EQ(timeline->locationOffsetBy(20000, -0.001), 20000 - 11025);  // points × zoom truncated

    for (auto [by, offset] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {22050, 11025}, {-22050, 11025}, {15000, 3975}, {-15000, 18075}, {0, 11025}, {-11025, 0}})
        EXPECT_EQ(timeline->newFirstRowOffset(by), offset) << by;
    EXPECT_EQ(timeline->firstRowOffset(), 11025);  // not stored
    // Adding 11025 to the largest value would overflow, so the shift has to be reduced by the row
    // length before the addition, as the expected value does.
    EXPECT_EQ(timeline->newFirstRowOffset(std::numeric_limits<std::int64_t>::max()),
              (11025 + std::numeric_limits<std::int64_t>::max() % 22050) % 22050);
}

TEST(WrappedSongTimeline, WithoutAWidthOrAZoomTheSongIsOneRow) {
    // One of the two factors is zero or negative in each pair, so their product is no usable row
    // length. The row then takes the length of the whole song, 44100 frames.
    for (auto [width, zoom] : std::vector<std::pair<double, double>>{{0, 441}, {-10, 441}, {50, 0}, {50, -1}}) {
        auto layout = std::make_shared<Layout>();
        layout->width = width;
        layout->zoom = zoom;
        auto timeline = laidOut(layout);
        EXPECT_EQ(timeline->rowCount(), 1);
        EXPECT_EQ(timeline->framesPerRow(), 44100);
        EXPECT_EQ(timeline->rowRanges(), (Ranges{{0, 44100}}));
        EXPECT_EQ(timeline->rowIndex(30000), 0);
    }
}

TEST(WrappedSongTimeline, ReloadingReadsTheDelegateWhileItLives) {
    auto layout = std::make_shared<Layout>();
    layout->rate = 48000;
    layout->frames = 96000;
    layout->offset = 100;
    layout->width = 80;
    layout->zoom = 300;
    auto timeline = laidOut(layout);
    EXPECT_EQ(timeline->sampleRate(), 48000);
    EXPECT_EQ(timeline->frameCount(), 96000);
    EXPECT_EQ(timeline->firstRowOffset(), 100);
    EXPECT_EQ(timeline->rowWidth(), 80);
    EXPECT_EQ(timeline->framesPerPoint(), 300);
    // A row is 80 × 300 = 24000 frames. The song alone would fill exactly 4 rows, but the offset
    // of 100 pushes its last frames into a fifth.
    EXPECT_EQ(timeline->rowCount(), 5);
    EXPECT_EQ(timeline->delegate(), layout);

    layout.reset();  // held weakly: the timeline neither keeps it nor keeps its values
    EXPECT_FALSE(timeline->delegate());
    // Reloading after the delegate is gone puts back the starting values: the standard rate, no
    // frames, no offset and one row.
    timeline->reloadValues();
    EXPECT_EQ(timeline->sampleRate(), 44100);
    EXPECT_EQ(timeline->frameCount(), 0);
    EXPECT_EQ(timeline->firstRowOffset(), 0);
    EXPECT_EQ(timeline->rowCount(), 1);
}

TEST(WrappedSongTimeline, AFrameNoRowHoldsStillGetsARow) {
    // An offset that moves the first row back by more than the song leaves no
    // rows at all, so no row holds the song's frames.
    auto layout = std::make_shared<Layout>();
    // (44100 - 50000) / 22050 is about -0.27, which rounds up to 0 rows. The lookup still answers
    // 0, so an index from rowIndex does not prove that rowRanges has such an element.
    layout->offset = -50000;
    auto timeline = laidOut(layout);
    EXPECT_EQ(timeline->rowCount(), 0);
    EXPECT_TRUE(timeline->rowRanges().empty());
    EXPECT_EQ(timeline->rowIndex(100), 0);
}

// The lines are multiples of the spacing, wherever the range starts: from 5 to 95 they run from 10
// to 90. A range whose start equals its end gives none, even when it sits on a multiple.
TEST(TimelineMetrics, GridLinesLeaveOutTheStartAndIncludeTheEnd) {
    using Frames = std::vector<std::int64_t>;
    EXPECT_EQ(TimelineMetrics::frames(10, {0, 100}), (Frames{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    EXPECT_EQ(TimelineMetrics::frames(10, {5, 95}), (Frames{10, 20, 30, 40, 50, 60, 70, 80, 90}));
    EXPECT_EQ(TimelineMetrics::frames(10, {10, 10}), (Frames{}));
    EXPECT_EQ(TimelineMetrics::frames(10, {-25, 5}), (Frames{-10, 0}));  // division toward zero below 0
    // A spacing of zero cannot be divided by, and a negative one would never step toward the end,
    // so both give no lines.
    EXPECT_TRUE(TimelineMetrics::frames(0, {0, 100}).empty());
    EXPECT_TRUE(TimelineMetrics::frames(-10, {0, 100}).empty());
    const std::int64_t top = std::numeric_limits<std::int64_t>::max();
    // top is odd, so top / 2 * 2 is top - 1, the last multiple that fits. One more step would
    // overflow, so the walk must stop without computing it.
    EXPECT_EQ(TimelineMetrics::frames(top / 2, {top - 10, top}), (Frames{top / 2 * 2}));
    EXPECT_EQ(TimelineMetrics::frames(top / 2, {0, top}), (Frames{top / 2, top / 2 * 2}));

    // Supplies only the two spacings; majorFrames and minorFrames are inherited and must each pick
    // the matching one.
    struct Metrics final : TimelineMetrics {
        std::int64_t majorGridSpacing() const override { return 44100; }
        std::int64_t minorGridSpacing() const override { return 11025; }
    } metrics;
    EXPECT_EQ(metrics.majorFrames({0, 88200}), (Frames{44100, 88200}));
    EXPECT_EQ(metrics.minorFrames({0, 22050}), (Frames{11025, 22050}));
}

namespace {

struct Tick final : TimelineItem {
    explicit Tick(std::int64_t frame) : frame(frame) {}
    std::int64_t location() const override { return frame; }
    std::int64_t frame;
};

// Items at sorted frames on a wrapped timeline.
struct Ticks final : WrappedTimelineDataSource {
    Ticks(std::shared_ptr<const WrappedTimelineProtocol> timeline, std::vector<std::int64_t> frames)
        : timeline_(std::move(timeline)) {
        for (auto frame : frames) items.push_back(std::make_shared<Tick>(frame));
    }
    // Returns a reference into the shared timeline, which the stored pointer keeps alive as long
    // as this source exists.
    const WrappedTimelineProtocol& wrappedTimeline() const override { return *timeline_; }
    std::int64_t numberOfItems() const override { return std::int64_t(items.size()); }
    // The bounds-checked access throws for a bad index, a negative one included, since it turns
    // into a huge unsigned value.
    std::shared_ptr<const TimelineItem> item(std::int64_t at) const override { return items.at(std::size_t(at)); }
    // Whether the end frame counts is left to the interval, so half-open and closed intervals both
    // work here.
    std::set<std::int64_t> indexesOfItems(const TeskFrameInterval& in) const override {
        std::set<std::int64_t> found;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (in.contains(items[i]->location())) found.insert(std::int64_t(i));
        return found;
    }
    // Falls back to row 0 when the timeline reports no row for the item's frame.
    std::int64_t row(std::int64_t forItemAt) const override {
        return timeline_->rowIndex(items.at(std::size_t(forItemAt))->location()).value_or(0);
    }

    std::shared_ptr<const WrappedTimelineProtocol> timeline_;
    std::vector<std::shared_ptr<Tick>> items;
};

// The reported count is kept apart from the list of sources, so a test can claim zero or a
// negative number of sections while the sources are still there. An index outside the list gives
// null.
struct Sections final : CombinedTimelineDataSourceDelegate {
    std::int64_t numberOfDataSources(const CombinedTimelineDataSource&) override { return count; }
    std::shared_ptr<const WrappedTimelineDataSource> dataSource(std::int64_t at,
                                                                const CombinedTimelineDataSource&) override {
        ++asked;
        return at >= 0 && at < std::int64_t(sources.size()) ? sources[std::size_t(at)] : nullptr;
    }
    std::int64_t count = 0;
    std::vector<std::shared_ptr<Ticks>> sources;
    int asked = 0;
};

}  // namespace

TEST(CombinedTimelineDataSource, SectionsAreTheDelegatesDataSources) {
    auto layout = std::make_shared<Layout>();
    auto timeline = laidOut(layout);
    CombinedTimelineDataSource combined(timeline);
    auto sections = std::make_shared<Sections>();
    sections->sources = {std::make_shared<Ticks>(timeline, std::vector<std::int64_t>{100, 5000}),
                         std::make_shared<Ticks>(timeline, std::vector<std::int64_t>{200, 30000})};
    sections->count = 2;
    combined.setDelegate(sections);

    using Paths = std::set<TimelineIndexPath>;
    // Paths are section first, then item. Frames 100 and 200 are the first items of their
    // sections, hence {0, 0} and {1, 0}.
    EXPECT_EQ(combined.indexPathsOfItems(TeskFrameInterval::halfOpen(0, 1000)), (Paths{{0, 0}, {1, 0}}));
    // Both ends of the closed interval count: 5000 and 30000 are themselves items and must be
    // found.
    EXPECT_EQ(combined.indexPathsOfItems(TeskFrameInterval::closed(5000, 30000)), (Paths{{0, 1}, {1, 1}}));
    EXPECT_EQ(combined.numberOfItems(0), 2);
    EXPECT_EQ(combined.item({0, 1})->location(), 5000);
    EXPECT_EQ(combined.item({1, 1})->location(), 30000);
    // Frame 30000 lies past the row boundary at 22050, so it is in row 1.
    EXPECT_EQ(combined.row({1, 1}), 1);
    EXPECT_EQ(&combined.timeline(), timeline.get());

    // Every call asks afresh: a new source shows at once.
    sections->sources[0] = std::make_shared<Ticks>(timeline, std::vector<std::int64_t>{7});
    EXPECT_EQ(combined.numberOfItems(0), 1);

    // The items of a row, and of a row without items.
    EXPECT_EQ(sections->sources[1]->indexesForItems(1), (std::vector<std::int64_t>{1}));
    // Source 0 now holds only the tick at frame 7, which is in row 0.
    EXPECT_TRUE(sections->sources[0]->indexesForItems(1).empty());

    sections->count = 0;
    EXPECT_TRUE(combined.indexPathsOfItems(TeskFrameInterval::from(0)).empty());
    // A negative count must act like zero, not be used as a size or an index.
    sections->count = -3;
    EXPECT_TRUE(combined.indexPathsOfItems(TeskFrameInterval::from(0)).empty());

    // Without a delegate there are no sections.
    sections.reset();
    // The test held the only strong reference, so dropping it ends the delegate. The queries below
    // then give zero or empty results instead of failing.
    EXPECT_FALSE(combined.delegate());
    EXPECT_EQ(combined.numberOfItems(0), 0);
    EXPECT_FALSE(combined.item({0, 0}));
    EXPECT_FALSE(combined.row({0, 0}));
    EXPECT_TRUE(combined.indexPathsOfItems(TeskFrameInterval::from(0)).empty());
}
