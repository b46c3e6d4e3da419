/*
 * Checks where tick marks and labels fall at a given zoom, how they thin out when they crowd, and
 * when they have to be made again. A Zoom acts as the delegate that turns frames into points;
 * tests change its numbers in place and then ask needsReload. The spacing is settled while
 * tickMarks() or labels() runs, so the getters and needsReload speak of the last such call. Time
 * labels take their spacing from a source of time marks, which has to run first. The adapters put
 * a source and a timeline together and keep items until a reload.
 */
#include <gtest/gtest.h>

#include "TeskUIKit/Core/Timeline/TickLabels.h"
#include "TeskUIKit/Core/Timeline/TickMarks.h"
#include "TimelineFixtures.h"

using namespace TimelineTest;

namespace {

// The lane's answers at a zoom given in points per second.
struct Zoom final : TimelineTickMarksDataSourceDelegate, TimelineLabelsDataSourceDelegate {
    double pointsPerSecond;
    std::int64_t rate;
    int markChanges = 0;
    int labelChanges = 0;
    Zoom(double pointsPerSecond, std::int64_t rate = 44100) : pointsPerSecond(pointsPerSecond), rate(rate) {}

    // The thresholds the cases below turn on: 40 points between major marks, 12 between minor
    // ones, 24 between labels. For marks, a width equal to the threshold is enough.
    double minimumMajorTickSpacing(const TimelineTickMarksDataSource&) override { return 40; }
    double minimumMinorTickSpacing(const TimelineTickMarksDataSource&) override { return 12; }
    double width(std::int64_t frames, const TimelineTickMarksDataSource&) override { return points(frames); }
    void tickMarksDataSourceDidChange(TimelineTickMarksDataSource&) override { ++markChanges; }
    double minimumLabelSpacing(const TimelineLabelsDataSource&) override { return 24; }
    // The room every label takes, whatever its text.
    double room = 0;
    double labelRoom(const std::string&, const TimelineLabelsDataSource&) override { return room; }
    double width(std::int64_t frames, const TimelineLabelsDataSource&) override { return points(frames); }
    void labelsDataSourceDidChange(TimelineLabelsDataSource&) override { ++labelChanges; }

    // The division is done in doubles, since parts of a second matter: 4410 frames at 40 points a
    // second are 4 points, where whole numbers would give 0.
    double points(std::int64_t frames) const { return double(frames) / double(rate) * pointsPerSecond; }
};

std::vector<std::int64_t> locations(const std::vector<TickMark>& marks, bool majorOnly = false) {
    std::vector<std::int64_t> result;
    for (const auto& mark : marks)
        if (!majorOnly || mark.isMajor()) result.push_back(mark.location());
    return result;
}

std::vector<std::string> texts(const std::vector<TickLabel>& labels) {
    std::vector<std::string> result;
    for (const auto& label : labels) result.push_back(label.text());
    return result;
}

}  // namespace

TEST(TimeTickMarks, SpacingFollowsTheZoom) {
    // Major and minor spacings are picked from fixed candidates. At 30 points a second, 1 s is too
    // narrow, so 2 s (60 points) is major; 0.1 s is 3 points, so 0.5 s (15 points) is minor. Not
    // every round number is on offer: at 10 points a second 5 s would take 50 points, yet the
    // major spacing is 10 s.
    const struct {
        double pointsPerSecond;
        double major, minor;  // seconds
    } cases[] = {
        {200, 1, 0.1}, {120, 1, 0.1}, {40, 1, 0.5},  // 1 s is exactly the minimum major width
        {30, 2, 0.5},  {20, 2, 1},    {10, 10, 2},  {5, 10, 5},
        {2, 20, 10},   {1.5, 30, 15}, {1, 30, 15},  {0.01, 30, 15},  // even 30 s too narrow: the last candidate
    };
    auto song = songTimeline(44100 * 600, 441);
    for (const auto& c : cases) {
        auto zoom = std::make_shared<Zoom>(c.pointsPerSecond);
        TimeBasedTickMarksDataSource source(song->timeline);
        source.setDelegate(zoom);
        source.tickMarks();
        EXPECT_EQ(source.majorSpacing(), std::int64_t(44100 * c.major)) << c.pointsPerSecond << " points a second";
        EXPECT_EQ(source.minorSpacing(), std::int64_t(44100 * c.minor)) << c.pointsPerSecond << " points a second";
        EXPECT_FALSE(source.needsReload());
    }
}

TEST(TimeTickMarks, MarksCoverTheSongAndReloadOnlyAcrossAThreshold) {
    auto zoom = std::make_shared<Zoom>(40);  // 1 s major, 0.5 s minor
    auto song = songTimeline(22050 * 10, 441);
    TimeBasedTickMarksDataSource source(song->timeline);
    // The starting values, 1 s and 0.1 s. At this zoom 0.1 s is only 4 points wide, so making the
    // marks below moves the minor spacing on to 0.5 s.
    EXPECT_EQ(source.majorSpacing(), 44100);
    EXPECT_EQ(source.minorSpacing(), 4410);
    source.setDelegate(zoom);
    const auto marks = source.tickMarks();
    // Exactly ten minor steps long: ten marks, none at the song's end.
    EXPECT_EQ(locations(marks),
              (std::vector<std::int64_t>{0, 22050, 44100, 66150, 88200, 110250, 132300, 154350, 176400, 198450}));
    EXPECT_EQ(locations(marks, true), (std::vector<std::int64_t>{0, 44100, 88200, 132300, 176400}));

    zoom->pointsPerSecond = 45;  // still 1 s and 0.5 s
    EXPECT_FALSE(source.needsReload());
    // 0.1 s is now 13 points, past the minimum of 12, so the choice differs from the one the marks
    // were made with.
    zoom->pointsPerSecond = 130;  // now 0.1 s fits
    EXPECT_TRUE(source.needsReload());
}

TEST(TimeTickMarks, WithoutADelegateOrARateTheFallbackSpacing) {
    // The timeline runs at 48000 frames a second, but with no delegate to ask for widths the
    // spacing is 44100 and 2205 frames, not a whole second of this song.
    auto song = songTimeline(48000 * 3, 441, 48000);
    TimeBasedTickMarksDataSource source(song->timeline);
    source.tickMarks();
    EXPECT_EQ(source.majorSpacing(), 44100);
    EXPECT_EQ(source.minorSpacing(), 2205);

    auto empty = songTimeline(0, 441);
    TimeBasedTickMarksDataSource none(empty->timeline);
    EXPECT_TRUE(none.tickMarks().empty());
}

TEST(BeatTickMarks, EveryBeatUntilTheyCrowdThenDownbeatsOnly) {
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    addRegularBeats(*storage, 0, 11025, 16, 4);  // a beat every 0.25 s
    auto zoom = std::make_shared<Zoom>(100);     // 25 points a beat
    BeatBasedTickMarksDataSource source(storage);
    source.setDelegate(zoom);
    auto marks = source.tickMarks();
    EXPECT_EQ(marks.size(), 16u);
    EXPECT_FALSE(source.skipsIntermediateBeats());
    EXPECT_EQ(locations(marks, true), (std::vector<std::int64_t>{0, 44100, 88200, 132300}));

    zoom->pointsPerSecond = 40;  // 10 points a beat, below 12
    EXPECT_TRUE(source.needsReload());
    marks = source.tickMarks();
    EXPECT_EQ(locations(marks), (std::vector<std::int64_t>{0, 44100, 88200, 132300}));
    EXPECT_FALSE(source.needsReload());
}

TEST(BeatTickMarks, SkippingLooksAtTheShortestRealDistanceButTheLast) {
    // The deciding width is that of the shortest distance above one frame, leaving out the last
    // distance, held against the minor minimum of 12 points. For 0, 100, 100000 that leaves 100
    // frames, or 0.1 points, so beats are skipped; for 0, 100000, 100100 it leaves 100 points and
    // none are. Where no distance qualifies, as with beats one frame apart, they are skipped, but
    // two beats are exempt.
    const struct {
        std::vector<std::int64_t> beats;
        bool skips;
    } cases[] = {
        {{0, 100, 100000}, true},      // only 100 is considered: 0.1 points
        {{0, 100000, 100100}, false},  // the last distance is left out
        {{0, 1, 2, 3, 4}, true},       // no distance above one frame
        {{0, 10}, false},              // two beats never skip
    };
    auto zoom = std::make_shared<Zoom>(44.1);  // 1000 frames a point
    for (const auto& c : cases) {
        auto storage = std::make_shared<TeskNoteEntryStorage>();
        addBeats(*storage, c.beats, 4);
        BeatBasedTickMarksDataSource source(storage);
        source.setDelegate(zoom);
        source.tickMarks();
        EXPECT_EQ(source.skipsIntermediateBeats(), c.skips) << c.beats.size() << " beats";
    }
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    addBeats(*storage, {0, 100, 100000}, 4);
    BeatBasedTickMarksDataSource alone(storage);
    alone.tickMarks();
    EXPECT_FALSE(alone.skipsIntermediateBeats()) << "without a delegate nothing is skipped";
}

TEST(BeatTickMarks, ABeatChangeAsksForAReload) {
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    auto zoom = std::make_shared<Zoom>(100);
    auto source = std::make_unique<BeatBasedTickMarksDataSource>(storage);
    source->setDelegate(zoom);
    EXPECT_TRUE(source->isObservingChanges());
    // Four beats added in one call make one notice, not four.
    addRegularBeats(*storage, 0, 22050, 4, 4);
    EXPECT_EQ(zoom->markChanges, 1);
    // The source has to stop observing when it is destroyed, or the next change in the storage
    // would call into a dead object.
    source.reset();
    addRegularBeats(*storage, 100000, 22050, 4, 4);
    EXPECT_EQ(zoom->markChanges, 1) << "a source that is gone hears nothing";

    // Answers the beat queries but offers no change notices, so a source has to work with it
    // without observing.
    struct Plain final : BeatsStorage {
        std::vector<std::shared_ptr<TeskBeatEntry>> beatEntries() const override { return {}; }
        std::vector<std::shared_ptr<TeskBeatEntry>> beatEntriesFilteredByTimeSignature() const override { return {}; }
        std::vector<std::shared_ptr<TeskBeatEntry>> beatEntriesInRange(TeskFrameRange) const override { return {}; }
    };
    BeatBasedTickMarksDataSource other(std::make_shared<Plain>());
    EXPECT_FALSE(other.isObservingChanges());
    EXPECT_TRUE(other.tickMarks().empty());
}

TEST(TickMarksAdapter, RangeAndRowQueries) {
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    addBeats(*storage, {0, 1000, 2000, 3000, 5000}, 2);
    // Rows of 10 points at 100 frames a point: 1000 frames each.
    auto song = songTimeline(4000, 100, 44100, 10);
    auto adapter = TickMarksDataSource(std::make_shared<BeatBasedTickMarksDataSource>(storage), song->timeline);
    ASSERT_EQ(adapter.numberOfItems(), 5);
    EXPECT_EQ(adapter.indexesOfItems(TeskFrameInterval::halfOpen(1000, 3000)), (std::set<std::int64_t>{1, 2, 3}))
        << "a mark at the upper bound is inside";
    EXPECT_EQ(adapter.indexesOfItems(TeskFrameInterval::halfOpen(1000, 2999)), (std::set<std::int64_t>{1, 2}));
    // The interval ends at frame 4000, so the mark at 3000 is in and the one at 5000 is out.
    EXPECT_EQ(adapter.indexesOfItems(TeskFrameInterval::from(2500)), (std::set<std::int64_t>{3}))
        << "resolved against the song's end";
    EXPECT_EQ(adapter.row(1), 1);
    EXPECT_EQ(adapter.row(4), 3) << "a beat after the song is in the last row";
    // Row 2 runs from 2000 to 3000, and a mark on its upper edge counts, so index 3 is given here.
    // The order of the answer is not checked, hence the sort.
    auto inRow = adapter.indexesForItems(2);
    std::sort(inRow.begin(), inRow.end());
    EXPECT_EQ(inRow, (std::vector<std::int64_t>{2, 3}));
}

TEST(TickMarksAdapter, ANewSourceTellsTheDelegateButWaitsForAReload) {
    struct Delegate final : TickMarksDataSourceDelegate {
        int calls = 0;
        void tickMarksDataSourceDidChangeDataSource(TickMarksDataSource&) override { ++calls; }
    };
    auto song = songTimeline(44100 * 4, 441);
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    addRegularBeats(*storage, 0, 44100, 3, 2);
    TickMarksDataSource adapter(std::make_shared<TimeBasedTickMarksDataSource>(song->timeline), song->timeline);
    auto delegate = std::make_shared<Delegate>();
    adapter.setDelegate(delegate);
    // A copy, so that the comparison after the change is not made against the adapter's own list.
    const auto before = adapter.tickMarks();
    // Only the delegate is told; the items stay those of the time source until reloadTickMarks, so
    // a delegate that wants the new marks has to reload.
    adapter.setDataSource(std::make_shared<BeatBasedTickMarksDataSource>(storage));
    EXPECT_EQ(delegate->calls, 1);
    EXPECT_EQ(adapter.tickMarks(), before);
    adapter.reloadTickMarks();
    EXPECT_EQ(adapter.numberOfItems(), 3);
}

TEST(BarLabels, EveryBarThenThinnedOutByPowersOfTwo) {
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    addRegularBeats(*storage, 0, 22050, 4 * 12, 4);  // twelve bars of 88200 frames
    // A bar lasts 2 s, and the step doubles until it is at least 24 points wide. At 5 points a
    // second a bar takes 10 points, two take 20 and four take 40, so every fourth bar is labelled,
    // counting from bar 1.
    const struct {
        double pointsPerSecond;
        std::vector<std::string> labels;
    } cases[] = {
        {20, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}},  // 40 points a bar
        {5, {"1", "5", "9"}},                                                   // 10 points: every fourth
        {2.5, {"1", "9"}},                                                      // 5 points: every eighth
        {0.01, {"1"}},  // even the whole song too narrow: its first bar alone
    };
    for (const auto& c : cases) {
        auto zoom = std::make_shared<Zoom>(c.pointsPerSecond);
        BarBasedLabelsDataSource source(storage);
        source.setDelegate(zoom);
        EXPECT_EQ(texts(source.labels()), c.labels) << c.pointsPerSecond << " points a second";
        EXPECT_FALSE(source.needsReload());
    }
    // Where 32 bars are too narrow the factor goes on doubling.
    auto many = std::make_shared<TeskNoteEntryStorage>();
    addRegularBeats(*many, 0, 22050, 4 * 200, 4);  // two hundred bars of 2 s
    auto coarse = std::make_shared<Zoom>(0.2);     // 12.8 points for 32 bars, 25.6 for 64
    BarBasedLabelsDataSource thinned(many);
    thinned.setDelegate(coarse);
    EXPECT_EQ(texts(thinned.labels()), (std::vector<std::string>{"1", "65", "129", "193"}));

    auto zoom = std::make_shared<Zoom>(20);
    BarBasedLabelsDataSource source(storage);
    source.setDelegate(zoom);
    EXPECT_EQ(source.labels()[1].location(), 88200);
    zoom->pointsPerSecond = 5;
    EXPECT_TRUE(source.needsReload());
}

// Labels wider than the least spacing stand far enough apart for the widest.
TEST(LabelRoom, ThinsTheBarsAndTheMinutesWhereTheWidestLabelNeedsIt) {
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    addRegularBeats(*storage, 0, 22050, 4 * 1200, 4);  // 1,200 bars of 2 s
    // The step has to hold both the least spacing of 24 and the room of the widest label. At 0.425
    // points a second 32 bars take 27.2 points: enough for a room of 27, not for 30, which doubles
    // the step to 64.
    const struct {
        double pointsPerSecond, room;
        std::int64_t factor;
    } bars[] = {
        {0.425, 0, 32},   // 27.2 points for 32 bars: the least spacing alone
        {0.425, 30, 64},  // wider than 32 bars
        {0.425, 27, 32},
        {20, 30, 1},      // 40 points a bar
    };
    for (const auto& c : bars) {
        auto zoom = std::make_shared<Zoom>(c.pointsPerSecond);
        zoom->room = c.room;
        BarBasedLabelsDataSource source(storage);
        source.setDelegate(zoom);
        source.labels();
        EXPECT_EQ(source.skipFactor(), c.factor) << c.pointsPerSecond << " points a second, room " << c.room;
    }

    auto song = songTimeline(44100 * 3 * 3600, 441);
    auto zoom = std::make_shared<Zoom>(1.4);  // 42 points for 30 s, the coarsest marks
    auto marks = std::make_shared<TimeBasedTickMarksDataSource>(song->timeline);
    marks->setDelegate(zoom);
    marks->tickMarks();
    ASSERT_EQ(marks->majorSpacing(), 44100 * 30);
    auto labels = std::make_shared<TimeBasedLabelsDataSource>(marks);
    labels->setDelegate(zoom);
    EXPECT_EQ(labels->labels().size(), 360u) << "every mark where the labels fit";
    // Marks stand 42 points apart, less than 46, so every second one is labelled: 360 marks give
    // 180 labels a minute apart.
    zoom->room = 46;
    EXPECT_TRUE(labels->needsReload()) << "the marks stay, the labels do not";
    const auto thinned = texts(labels->labels());
    ASSERT_EQ(thinned.size(), 180u);
    EXPECT_EQ(thinned[1], "01:00");
    EXPECT_EQ(labels->labelledMarks(), 2);
    EXPECT_FALSE(labels->needsReload());
    // Four marks would take 24 points and eight take 48, the first step to hold a room of 46.
    zoom->pointsPerSecond = 0.2;  // 6 points for 30 s
    marks->tickMarks();
    EXPECT_EQ(labels->labels().size(), 45u) << "every eighth mark";
}

TEST(BarLabels, FewBarsAreAllLabelledAndBeatChangesAreTold) {
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    auto zoom = std::make_shared<Zoom>(0.01);
    BarBasedLabelsDataSource source(storage);
    source.setDelegate(zoom);
    // At this zoom a bar takes 0.02 points, yet both keep their labels, while twelve bars are cut
    // down to the first.
    addRegularBeats(*storage, 0, 44100, 4, 2);  // two bars
    EXPECT_EQ(zoom->labelChanges, 1);
    EXPECT_EQ(texts(source.labels()), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(source.skipFactor(), 1);
}

TEST(TimeLabels, AtEveryMajorMarkThatStartsInsideTheSong) {
    // A label needs a whole major spacing of song after its mark. In 85 s at 20 s apart four
    // spacings fit, so the mark at 80 s gets none although it lies inside the song.
    const struct {
        double pointsPerSecond;
        std::int64_t frames;
        std::vector<std::string> labels;
    } cases[] = {
        {2, 44100 * 85, {"00:00", "00:20", "00:40", "01:00"}},
        {2, 44100 * 80, {"00:00", "00:20", "00:40", "01:00"}},  // exactly four spacings: no label at the end
        {40, 44100 * 3 + 100, {"00:00", "00:01", "00:02"}},     // the mark at 3 s has no label
        {1, 44100 * 3700, {}},                                  // filled below
    };
    for (const auto& c : cases) {
        auto song = songTimeline(c.frames, 441);
        auto zoom = std::make_shared<Zoom>(c.pointsPerSecond);
        auto marks = std::make_shared<TimeBasedTickMarksDataSource>(song->timeline);
        marks->setDelegate(zoom);
        marks->tickMarks();
        TimeBasedLabelsDataSource labels(marks);
        const auto made = texts(labels.labels());
        // An empty list marks the long song, which is checked by count and samples: 3700 s hold
        // 123 whole spacings of 30 s.
        if (c.labels.empty()) {
            ASSERT_EQ(made.size(), 123u);  // every 30 s of 3700 s
            EXPECT_EQ(made[2], "01:00");
            EXPECT_EQ(made[120], "60:00") << "minutes go on past an hour";
            continue;
        }
        EXPECT_EQ(made, c.labels) << c.frames;
    }
}

TEST(TimeLabels, FollowTheMarksSpacingOnceTheMarksReload) {
    auto song = songTimeline(44100 * 100, 441);
    auto zoom = std::make_shared<Zoom>(40);
    auto marks = std::make_shared<TimeBasedTickMarksDataSource>(song->timeline);
    marks->setDelegate(zoom);
    marks->tickMarks();
    TickLabelsDataSource adapter(std::make_shared<TimeBasedLabelsDataSource>(marks), song->timeline);
    EXPECT_EQ(adapter.numberOfItems(), 100);
    zoom->pointsPerSecond = 2;
    EXPECT_FALSE(adapter.needsReload()) << "the marks have not reloaded yet";
    // The order matters: labels reloaded before the marks would still be laid out 1 s apart.
    marks->tickMarks();
    EXPECT_TRUE(adapter.needsReload());
    adapter.reloadLabels();
    EXPECT_EQ(adapter.numberOfItems(), 5);
    EXPECT_EQ(adapter.indexesOfItems(TeskFrameInterval::halfOpen(0, 44100 * 40)), (std::set<std::int64_t>{0, 1, 2}));
}

TEST(LabelFormatters, MinutesAndSecondsAndBarNumbers) {
    EXPECT_EQ(formattedMinutesAndSeconds(0), "00:00");
    // Both parts are filled up to two digits, and minutes are not turned into hours.
    EXPECT_EQ(formattedMinutesAndSeconds(65), "01:05");
    EXPECT_EQ(formattedMinutesAndSeconds(3600), "60:00");
    EXPECT_EQ(formattedBarNumber(7), "7");
}
