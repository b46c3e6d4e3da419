/*
 * Checks how markers are dragged, queried, added and deleted through a data source that sits
 * between the lane and the note entry storage. During a drag the marker object itself is moved
 * step by step while the storage hears nothing. Ending the drag puts the marker back and stores a
 * moved copy as one change, and cancelling only puts it back. The fixture's delegate reloads the
 * source's list on each change it hears of, so counts and indexes read from the source depend on
 * that call. The last test covers the adapter that wraps the storage for the data source.
 */
#include <gtest/gtest.h>

#include "TeskUIKit/Core/Timeline/MarkersDataSource.h"
#include "TimelineFixtures.h"

using namespace TimelineTest;

namespace {

// Counts the change reports and reloads the source from inside the callback. Without the reload
// the source's list would not follow the edits that the tests make straight on the storage.
struct Delegate final : MarkersDataSourceDelegate {
    int changes = 0;
    void markersDataSource(MarkersDataSource& source, const ChangesetPayload<TeskMarkerEntry>&) override {
        ++changes;
        source.reloadMarkerEntries();
    }
};

// A song of 100 s at 441 frames a point, beats every 0.5 s, and the storage's
// marker notifications counted.
struct Song {
    // The storage and the counter come before the subscription because members are initialised in
    // declaration order. They are also destroyed after it, so the callback has valid members for
    // as long as it is registered.
    std::shared_ptr<TeskNoteEntryStorage> storage = std::make_shared<TeskNoteEntryStorage>();
    std::shared_ptr<SongTimeline> song = songTimeline(44100 * 100, 441);
    std::shared_ptr<MarkersDataSource> markers;
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    int notifications = 0;
    // The callback captures this, so a Song has to stay where it was built: a copied or moved one
    // would go on counting into the old object.
    Platform::Subscription counting = storage->addObserver(TeskNoteEntryStorage::markersDidChangeNotification(),
                                                           [this](const auto&) { ++notifications; });

    Song() {
        // 200 beats from frame 0, one each 22050 frames, so the last lies at 99.5 s and the whole
        // song has beats to snap to.
        addRegularBeats(*storage, 0, 22050, 200, 4);
        markers = std::make_shared<MarkersDataSource>(std::make_shared<NoteEntryMarkersStorage>(storage),
                                                      std::make_shared<SnappingDataSource>(storage), song->timeline);
        markers->setDelegate(delegate);
    }
};

}  // namespace

TEST(MarkerDrag, ACompletedDragIsOneStorageChange) {
    Song s;
    auto marker = addMarker(*s.storage, 44100);
    // Adding the marker has already raised both counters, so they start again from zero for the
    // drag.
    s.notifications = 0;
    s.delegate->changes = 0;
    const auto id = marker->eventId();

    s.markers->beginMovingMarker(marker);
    // 100 points right is 44100 frames: onto the beat at 88200.
    EXPECT_TRUE(s.markers->moveMarker(marker, 100, true));
    EXPECT_EQ(marker->location(), 88200);
    // Offsets count from where the drag began, not from the previous step: 44100 + 130 * 441 =
    // 101430. Added to the 88200 of the step before, it would have been 145530.
    s.markers->moveMarker(marker, 130, true);  // 101430, nearest beat 110250
    EXPECT_EQ(marker->location(), 110250);
    // A free move drops the fraction of a frame: 131.3 * 441 = 57903.3, so the marker lands at
    // 44100 + 57903 = 102003.
    s.markers->moveMarker(marker, 131.3, false);  // free
    EXPECT_EQ(marker->location(), 44100 + std::int64_t(131.3 * 441));
    EXPECT_EQ(s.notifications, 0) << "moves tell the storage nothing";

    s.markers->endMovingMarker(marker);
    // The replacement of the old marker by its copy arrives as one notification, not as a removal
    // followed by an addition.
    EXPECT_EQ(s.notifications, 1);
    EXPECT_EQ(s.delegate->changes, 1);
    EXPECT_FALSE(s.markers->isMoving());
    const auto stored = s.storage->markerEntries();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_NE(stored[0]->eventId(), id) << "the moved marker is a copy";
    EXPECT_EQ(stored[0]->location(), 44100 + std::int64_t(131.3 * 441));
    EXPECT_EQ(marker->location(), 44100) << "the dragged object is as it was, for undo";
}

TEST(MarkerDrag, ADragEndingWhereItBeganStillReplacesTheMarker) {
    Song s;
    auto marker = addMarker(*s.storage, 44100);
    s.notifications = 0;
    s.delegate->changes = 0;
    s.markers->beginMovingMarker(marker);
    // 3 points are 1323 frames, and the beat nearest to 45423 is 44100, where the drag began. The
    // end makes its edit all the same, without comparing locations.
    s.markers->moveMarker(marker, 3, true);
    s.markers->endMovingMarker(marker);
    EXPECT_EQ(s.notifications, 1);
    EXPECT_NE(s.storage->markerEntries()[0]->eventId(), marker->eventId());
    EXPECT_EQ(s.storage->markerEntries()[0]->location(), 44100);
}

TEST(MarkerDrag, ACancelledDragChangesNothingInTheStorage) {
    Song s;
    auto marker = addMarker(*s.storage, 44100);
    s.notifications = 0;
    s.delegate->changes = 0;
    const auto id = marker->eventId();
    s.markers->beginMovingMarker(marker);
    s.markers->moveMarker(marker, 400, true);
    // 44100 + 400 * 441 = 220500, which is the tenth beat interval exactly. The source's list
    // holds the dragged object, so the step is visible there before any edit.
    EXPECT_EQ(s.markers->markerEntries()[0]->location(), 220500);
    s.markers->cancelMovingMarker(marker);
    EXPECT_EQ(s.notifications, 0) << "no edit, so no undo step";
    // The storage sent nothing, so this one report comes from the data source itself.
    EXPECT_EQ(s.delegate->changes, 1) << "the lane still shows the marker back in place";
    EXPECT_EQ(marker->location(), 44100);
    EXPECT_EQ(marker->eventId(), id);
    // Compares pointers: the very same object is still stored, unlike after a completed drag,
    // which leaves a copy.
    EXPECT_EQ(s.storage->markerEntries()[0], marker);
    EXPECT_FALSE(s.markers->isMoving());

    // Ending or cancelling with no drag under way is harmless, whereas a move step in that state
    // stops the program.
    s.markers->endMovingMarker(marker);  // without a drag: nothing
    s.markers->cancelMovingMarker(marker);
    EXPECT_EQ(s.notifications, 0);
}

TEST(MarkerDrag, SnappingMovesAnswerWhetherTheMarkerChangedFrames) {
    Song s;
    auto marker = addMarker(*s.storage, 22050);
    s.markers->beginMovingMarker(marker);
    // The rows share one drag and their order matters, since a snapping move answers by comparing
    // with the location the row before left behind. The second row answers yes because the marker
    // stood at 22050, the third no because it already stood at 44100.
    const struct {
        double offset;
        bool snapping;
        std::int64_t location;
        bool answer;
    } moves[] = {
        {10, true, 22050, false},              // 26460: nearest beat is where it began
        {30, true, 44100, true},               // 35280 → 44100
        {40, true, 44100, false},              // 39690 → still 44100
        {60, false, 48510, false},             // free moves always answer no
        {-100, true, 0, true},                 // before the song: held at its start
        {1e9, false, 44100 * 100 - 1, false},  // past the end: held at the last frame
    };
    for (const auto& m : moves) {
        EXPECT_EQ(s.markers->moveMarker(marker, m.offset, m.snapping), m.answer) << m.offset;
        EXPECT_EQ(marker->location(), m.location) << m.offset;
    }
}

TEST(MarkerDragDeathTest, AMoveWithoutABeginStops) {
    Song s;
    auto marker = addMarker(*s.storage, 100);
    // The statement runs in a child process, so the abort ends only that process and the test
    // itself goes on.
    EXPECT_DEATH(s.markers->moveMarker(marker, 1, false), "Move state not established");
}

TEST(Markers, ItemQueries) {
    Song s;
    auto a = addMarker(*s.storage, 1000);
    auto b = addMarker(*s.storage, 1000);
    auto c = addMarker(*s.storage, 5000);
    EXPECT_EQ(s.delegate->changes, 3);
    ASSERT_EQ(s.markers->numberOfItems(), 3);
    // Both a and b stand at frame 1000, so asking for b gives the position of a.
    EXPECT_EQ(s.markers->indexPath(*b)->item, 0) << "found by location: the first at that frame";
    EXPECT_EQ(s.markers->indexPath(*c)->item, 2);
    // Made by the storage but not added to it, and placed at a frame where no marker stands, so
    // the lookup has nothing to find.
    auto stray = s.storage->newMarkerEntry();
    stray->setLocation(3000);
    EXPECT_FALSE(s.markers->indexPath(*stray));
    // The marker at 5000 is counted although the interval is half open: the end frame takes part
    // in this query. Narrowed by one frame at both ends, the interval matches none.
    EXPECT_EQ(s.markers->indexesOfItems(TeskFrameInterval::halfOpen(1000, 5000)), (std::set<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(s.markers->indexesOfItems(TeskFrameInterval::halfOpen(1001, 4999)), (std::set<std::int64_t>{}));

    // Section 0, item 2 is the marker at 5000, so the two at 1000 remain.
    s.markers->deleteItems({{0, 2}});
    EXPECT_EQ(s.storage->markerEntries().size(), 2u);
    // The batch is taken whole or not at all: the one beat entry keeps the valid marker out too.
    s.markers->addItems({stray, s.storage->newBeatEntry()});
    EXPECT_EQ(s.storage->markerEntries().size(), 2u) << "not all markers: nothing added";
    s.markers->addItems({stray});
    EXPECT_EQ(s.storage->markerEntries().size(), 3u);
}

TEST(Markers, RowsOfAWrappedLane) {
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    auto song = songTimeline(4000, 100, 44100, 10);  // rows of 1000 frames
    // Added out of order on purpose: item 0 below is the marker at 999, so the source numbers
    // markers by location, not by insertion. They are added before the source exists, and it has
    // them without a reload.
    addMarker(*storage, 1000);
    addMarker(*storage, 999);
    addMarker(*storage, 9000);
    MarkersDataSource markers(std::make_shared<NoteEntryMarkersStorage>(storage),
                              std::make_shared<SnappingDataSource>(storage), song->timeline);
    EXPECT_EQ(markers.row(0), 0);
    EXPECT_EQ(markers.row(1), 1) << "on the boundary: the later row";
    // Frame 9000 lies past the song's 4000 frames and thus past its four rows, and the answer
    // falls back to row 0.
    EXPECT_EQ(markers.row(2), 0) << "outside every row";
}

TEST(Markers, AnotherStorageIsNotObserved) {
    // A minimal storage of another type. Removal and replacement can stay empty because the test
    // only builds a data source on it and asks whether that source observes changes.
    struct Plain final : MarkersStorage {
        std::vector<std::shared_ptr<TeskMarkerEntry>> list;
        std::vector<std::shared_ptr<TeskMarkerEntry>> markerEntries() const override { return list; }
        std::vector<std::shared_ptr<TeskMarkerEntry>> markerEntries(TeskFrameRange) const override { return list; }
        void addMarkerEntries(const std::vector<std::shared_ptr<TeskMarkerEntry>>& e) override {
            list.insert(list.end(), e.begin(), e.end());
        }
        void removeMarkerEntries(const std::vector<std::shared_ptr<TeskMarkerEntry>>&) override {}
        void replaceMarkerEntry(const std::shared_ptr<TeskMarkerEntry>&,
                                const std::shared_ptr<TeskMarkerEntry>&) override {}
        std::shared_ptr<TeskMarkerEntry> copyOfMarkerEntry(const TeskMarkerEntry& e) override {
            auto copy = std::make_shared<TeskMarkerEntry>(999);
            e.copyAttributesToEntry(*copy);
            return copy;
        }
    };
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    auto song = songTimeline(4000, 100);
    MarkersDataSource markers(std::make_shared<Plain>(), std::make_shared<SnappingDataSource>(storage), song->timeline);
    EXPECT_FALSE(markers.isObservingChanges());
}

TEST(MarkersStorage, TheDocumentsStorageServesItUnchanged) {
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    NoteEntryMarkersStorage markers(storage);
    auto first = storage->newMarkerEntry();
    first->setLocation(1000);
    markers.addMarkerEntries({first});
    auto copy = markers.copyOfMarkerEntry(*first);
    EXPECT_NE(copy->eventId(), first->eventId());
    EXPECT_EQ(copy->location(), 1000);
    EXPECT_FALSE(storage->containsMarkerEntry(*copy)) << "not added by copying";

    // Declared before the subscription, whose callback holds a reference to it, so it also
    // outlives the subscription. The first marker was added earlier and is not recorded.
    std::vector<ChangesetPayload<TeskMarkerEntry>> changes;
    auto observing = storage->addObserver(TeskNoteEntryStorage::markersDidChangeNotification(),
                                          [&](const ChangesetPayload<TeskMarkerEntry>& p) { changes.push_back(p); });
    copy->setLocation(2000);
    markers.replaceMarkerEntry(first, copy);
    // One payload carries both halves of the replacement, the old entry as removed and the copy as
    // added, so an observer never sees the list between the two.
    ASSERT_EQ(changes.size(), 1u);
    ASSERT_TRUE(changes[0].changeset);
    EXPECT_EQ(changes[0].changeset->removedItems(), (std::vector<std::shared_ptr<TeskMarkerEntry>>{first}));
    EXPECT_EQ(changes[0].changeset->addedItems(), (std::vector<std::shared_ptr<TeskMarkerEntry>>{copy}));
    EXPECT_EQ(markers.markerEntries(), (std::vector<std::shared_ptr<TeskMarkerEntry>>{copy}));
    // The range is a start and a length, 1500 up to 2500, which takes in the copy at 2000.
    EXPECT_EQ(markers.markerEntries(TeskFrameRange{1500, 1000}).size(), 1u);
    markers.removeMarkerEntries({});
    EXPECT_EQ(changes.size(), 2u) << "an empty removal is passed on";
    markers.removeMarkerEntries({copy});
    EXPECT_TRUE(markers.markerEntries().empty());
}
