/*
 * Drives a timeline lane with simulated mouse, key and command input and checks the results in
 * three places: the calls its delegate hears, the regions in the storage, and the undo steps their
 * changes make. A gesture enters at the collection view's viewport; the controller asks the
 * delegate for consent, changes the storage and reports back. Application logs the reports as
 * strings in order, and DocumentUndo turns storage notifications into undo steps. Both records
 * last as long as their lane, so tests clear them between phases. Some tests build single views
 * without a lane and check geometry, text or painted pixels.
 */
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include "LaneFixture.h"
#include "Platform/UndoManager.h"
#include "Tavrin/Events.h"
#include "Tavrin/Resources.h"
#include "Tavrin/Responder.h"
#include "TeskUIKit/Timeline/RegionEntryView.h"
#include "TeskUIKit/Timeline/TimelineItemViews.h"
#include "TeskUIKit/Timeline/TimelineRegionTitleView.h"
#include "TeskUIKit/Timeline/TimelineRegionView.h"
#include "TeskUIKit/Timeline/TimelineSectionHandleView.h"
#include "TeskUIKit/Timeline/WaveformOverviewDrawing.h"
#include "TestSupport/Qt/WidgetProbe.h"

using LaneTest::pressEscape;

namespace {

// What the application hears, and its answers.
struct Application final : TimelineViewControllerDelegate {
    // One list for all kinds of report, so a comparison checks their order as well as their
    // content.
    std::vector<std::string> calls;
    // Read at the moment the controller asks, so a test can change an answer between two gestures
    // on the same lane.
    bool allowSeek = true, allowCreate = true, allowRegionSelection = true;
    bool timelineViewControllerShouldCreateRegionInteractively(TimelineViewController&) override { return allowCreate; }
    bool timelineViewControllerPlayheadCanSeekToFrame(TimelineViewController&, std::int64_t) override {
        return allowSeek;
    }
    void timelineViewControllerSeekPlayheadToFrame(TimelineViewController&, std::int64_t frame) override {
        calls.push_back("seek " + std::to_string(frame));
    }
    void timelineViewControllerPlayheadDidBeginScrubbing(TimelineViewController&) override {
        calls.push_back("scrub begin");
    }
    void timelineViewControllerScrubPlayheadToFrame(TimelineViewController&, std::int64_t frame) override {
        calls.push_back("scrub " + std::to_string(frame));
    }
    void timelineViewControllerPlayheadDidEndScrubbing(TimelineViewController&, std::int64_t frame) override {
        calls.push_back("scrub end " + std::to_string(frame));
    }
    bool timelineViewControllerShouldSelectRegion(TimelineViewController&,
                                                  const std::shared_ptr<TeskRegionEntry>&) override {
        return allowRegionSelection;
    }
    void timelineViewControllerDidSelectRegion(TimelineViewController&,
                                               const std::shared_ptr<TeskRegionEntry>& region) override {
        // A null region is the report of a deselection. A region without a name is logged as
        // "select " with nothing after it.
        calls.push_back(region ? "select " + region->name().value_or("") : "deselect");
    }
    void timelineViewControllerDidSelectMarker(TimelineViewController&,
                                               const std::shared_ptr<TeskMarkerEntry>& marker) override {
        calls.push_back(marker ? "select marker " + std::to_string(marker->location()) : "deselect marker");
    }
    void timelineViewControllerRegionDidBeginResize(TimelineViewController&,
                                                    const std::shared_ptr<TeskRegionEntry>&) override {
        calls.push_back("edit begin");
    }
    void timelineViewControllerRegionDidEndResize(TimelineViewController&,
                                                  const std::shared_ptr<TeskRegionEntry>&) override {
        calls.push_back("edit end");
    }
    void timelineViewControllerDidEnableRegionSnapping(TimelineViewController&) override { calls.push_back("snap on"); }
    void timelineViewControllerDidDisableRegionSnapping(TimelineViewController&) override {
        calls.push_back("snap off");
    }
};

// The document's part: every storage change of the regions is one undo step
// that puts the list back as it was.
struct DocumentUndo {
    std::shared_ptr<TeskNoteEntryStorage> storage;
    // Filled by the recording below and emptied by RegionLane::addRegion(), so a test starts with
    // no steps to undo.
    std::shared_ptr<Platform::UndoManager> undo = Platform::UndoManager::create();
    // The regions as they were after the last notification. They are copies because a drag edits
    // the live entries in place without a notification; held pointers would already show the new
    // values when the drag ends.
    std::vector<std::shared_ptr<TeskRegionEntry>> before;
    Platform::Subscription recording;

    explicit DocumentUndo(std::shared_ptr<TeskNoteEntryStorage> s) : storage(std::move(s)) {
        // Without grouping by event, steps() counts storage changes and not passes of the event
        // loop, so an edit that wrongly changes the storage twice shows up as two steps.
        undo->setGroupsByEvent(false);
        // The first snapshot has to exist before the subscription starts, as the first
        // notification takes it for the state to go back to.
        before = copies();
        recording = storage->addObserver(TeskNoteEntryStorage::regionsDidChangeNotification(), [this](const auto&) {
            // The notification comes after the change, so the state to restore is the older
            // snapshot. It is copied into the undo action, and the snapshot then moves on to the
            // present list for the next change.
            auto previous = before;
            before = copies();
            // Undoing replaces the whole list. That replacement is a storage change too, so this
            // handler runs again during the undo and registers the way back, which the redo in
            // steps() relies on.
            undo->registerUndo(storage, [previous](TeskNoteEntryStorage& s) {
                s.replaceRegionEntriesInArray(s.regionEntries(), previous);
            });
        });
    }
    std::vector<std::shared_ptr<TeskRegionEntry>> copies() const {
        std::vector<std::shared_ptr<TeskRegionEntry>> list;
        for (const auto& r : storage->regionEntries()) list.push_back(storage->copyOfRegionEntry(*r));
        return list;
    }
    // How many steps undo can take.
    int steps() {
        // Undoes to the end to count, then redoes as many, so the regions end as they were. The
        // undos and redos are real storage changes: check regionNotifications before calling this,
        // not after.
        int count = 0;
        while (undo->canUndo()) {
            undo->undo();
            ++count;
        }
        for (int i = 0; i < count; ++i) undo->redo();
        return count;
    }
};

// A lane tall enough for regions: the band is 30 points, regions fill the 80 below.
struct RegionLane : LaneTest::Lane {
    std::shared_ptr<Application> application = std::make_shared<Application>();
    // The base class is built first, so the storage exists here and already holds the beats.
    DocumentUndo document{storage};

    RegionLane() : LaneTest::Lane(44100 * 60, 441, 110) { controller->setDelegate(application); }

    std::shared_ptr<TeskRegionEntry> addRegion(std::int64_t location, std::int64_t length, const char* name) {
        auto region = storage->newVerseRegionEntry();
        region->setLocation(location);
        region->setLength(length);
        region->setName(std::string(name));
        storage->addRegionEntry(region);
        settle();
        // Adding the region is preparation: its notification and its undo step are dropped, so
        // that a test counts from zero. The snapshot in document keeps the new region, and undo
        // therefore goes back to it. The application's calls are not cleared.
        regionNotifications = 0;
        document.undo->removeAllActions();
        return region;
    }
    TimelineRegionView* regionItem(int item = 0) {
        // Gives null where there is no such item or it is of another class. Tests fetch the item
        // again after an edit, since the region it showed may have been replaced in the storage.
        return dynamic_cast<TimelineRegionView*>(collectionView()->item({int(TimelineSection::region), item}));
    }
    // A drag whose first move (3 points and more begins a drag) is 4 points on.
    void dragFrom(QPoint from, std::vector<QPoint> tos, Qt::KeyboardModifiers modifiers = {}, bool release = true) {
        // Distances count from the point 4 to the right of the press, where the drag begins: a
        // press at 108 draws from 112. Without release the button stays down and nothing is
        // settled, so the caller can look at the gesture half way and has to send the release
        // itself.
        QTest::mousePress(viewport_(), Qt::LeftButton, modifiers, from);
        move(from + QPoint(4, 0), modifiers);
        for (const auto& to : tos) move(to, modifiers);
        if (release) {
            QTest::mouseRelease(viewport_(), Qt::LeftButton, modifiers, tos.empty() ? from : tos.back());
            settle();
        }
    }
    void click(QPoint at) {
        QTest::mouseClick(viewport_(), Qt::LeftButton, {}, at);
        settle();
    }
};

std::int64_t frameAt(int x) {
    // At 441 frames a point, x 208 is 200 points into the song: frame 88200, two seconds. It holds
    // for an unscrolled lane at the default zoom.
    return std::int64_t(x - 8) * 441;  // the song starts 8 points in
}

}  // namespace

TEST(TimelineViewController, AClickInTheTickBandSeeksNowhereElse) {
    RegionLane lane;
    lane.addMarker(44100 * 5);
    // The band is the top 30 points, so y 20 is inside it. The marker at five seconds stands at x
    // 508, well away from this click.
    lane.click(QPoint(208, 20));
    EXPECT_EQ(lane.application->calls, (std::vector<std::string>{"seek " + std::to_string(frameAt(208))}));
    lane.application->calls.clear();
    // Of the next three clicks just the one on the marker leaves a trace, and that is a selection.
    // The last is in the band at a free place, but the delegate refuses the seek.
    lane.click(QPoint(208, 80));         // below the band
    lane.click(lane.at(44100 * 5, 20));  // on a marker
    lane.application->allowSeek = false;
    lane.click(QPoint(308, 20));
    EXPECT_EQ(lane.application->calls, (std::vector<std::string>{"select marker 220500"})) << "no seek";
}

TEST(TimelineViewController, ADragInTheTickBandScrubs) {
    RegionLane lane;
    lane.dragFrom(QPoint(108, 20), {QPoint(150, 22), QPoint(208, 25)});
    // The first scrub is at 112, frame 45864, since the drag begins with the move 4 points on. The
    // end repeats the last frame, so a listener gets the final position even if it ignores the
    // scrubs between.
    EXPECT_EQ(lane.application->calls,
              (std::vector<std::string>{
                  "scrub begin", "scrub " + std::to_string(frameAt(112)), "scrub " + std::to_string(frameAt(150)),
                  "scrub " + std::to_string(frameAt(208)), "scrub end " + std::to_string(frameAt(208))}));
    EXPECT_TRUE(lane.storage->regionEntries().empty());
    lane.application->calls.clear();
    // The button is held here so that Escape arrives in the middle of the scrub.
    lane.dragFrom(QPoint(108, 20), {QPoint(150, 22)}, {}, false);
    pressEscape(lane.viewport_());  // a scrub is not cancellable: it goes on
    QTest::mouseRelease(lane.viewport_(), Qt::LeftButton, {}, QPoint(150, 22));
    EXPECT_EQ(lane.application->calls.back(), "scrub end " + std::to_string(frameAt(150)));
}

TEST(TimelineViewController, ADragBelowTheBandDrawsOutARegionOfTheKindTheKeysChoose) {
    struct Case {
        const char* what;
        Qt::KeyboardModifiers keys;
        TeskRegionEntryType type;
        bool snapped;
    };
    // Each row with Shift turns snapping off. The kind does not simply follow from the single
    // keys: Ctrl gives a verse and Ctrl+Shift a bridge, while Shift takes the chorus away from Alt
    // and leaves the plain marker kind.
    const Case cases[] = {
        {"no keys", {}, TeskRegionEntryType::marker, true},
        {"Alt", Qt::AltModifier, TeskRegionEntryType::chorus, true},
        {"Super, where the desktop keeps Alt-drags", Qt::MetaModifier, TeskRegionEntryType::chorus, true},
        {"Ctrl", Qt::ControlModifier, TeskRegionEntryType::verse, true},
        {"Ctrl+Shift", Qt::ControlModifier | Qt::ShiftModifier, TeskRegionEntryType::bridge, false},
        {"Shift", Qt::ShiftModifier, TeskRegionEntryType::marker, false},
        {"Shift+Alt", Qt::ShiftModifier | Qt::AltModifier, TeskRegionEntryType::marker, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new lane for each case, so the counts of notifications and undo steps below start at
        // zero.
        RegionLane lane;
        // Begins at x 112 (45864: the beat at 44100 is nearest), ends at 312 (134064: 132300).
        lane.dragFrom(QPoint(108, 80), {QPoint(200, 85), QPoint(312, 90)}, c.keys);
        const auto regions = lane.storage->regionEntries();
        ASSERT_EQ(regions.size(), 1u);
        EXPECT_EQ(regionEntryType(*regions[0]), c.type);
        // Without snapping the edges are the exact frames under the pointer, 45864 and 134064. The
        // start comes from x 112, where the drag began, and not from the press at 108.
        EXPECT_EQ(regions[0]->location(), c.snapped ? 44100 : frameAt(112));
        EXPECT_EQ(regions[0]->end(), c.snapped ? 132300 : frameAt(312));
        // The moves in between change what is shown but tell the storage's observers nothing; the
        // finished region is the one notification.
        EXPECT_EQ(lane.regionNotifications, 1);
        EXPECT_EQ(lane.document.steps(), 1) << "one undo step";
        // steps() has redone what it undid, so the region is there again to be taken away.
        lane.document.undo->undo();
        EXPECT_TRUE(lane.storage->regionEntries().empty());
    }
}

TEST(TimelineViewController, ShortEscapedOrRefusedDrawingsLeaveNothing) {
    RegionLane lane;
    lane.dragFrom(QPoint(108, 80), {QPoint(120, 80), QPoint(128, 80)});  // 20 points
    EXPECT_TRUE(lane.storage->regionEntries().empty());

    lane.dragFrom(QPoint(108, 80), {QPoint(200, 80), QPoint(300, 80)}, {}, false);
    // While the button is down the region being drawn is already an item of the data source, so
    // the lane can show it.
    EXPECT_EQ(lane.dataSource()->numberOfItems(TimelineSection::region), 1);
    pressEscape(lane.viewport_());
    // The release that follows an Escape must not finish the drawing after all.
    QTest::mouseRelease(lane.viewport_(), Qt::LeftButton, {}, QPoint(300, 80));
    lane.settle();
    EXPECT_EQ(lane.dataSource()->numberOfItems(TimelineSection::region), 0);

    lane.application->allowCreate = false;
    lane.dragFrom(QPoint(108, 80), {QPoint(200, 80), QPoint(300, 80)});
    EXPECT_TRUE(lane.storage->regionEntries().empty());
    // The counter was not reset in this test, so zero covers all three attempts: too short,
    // escaped and refused.
    EXPECT_EQ(lane.regionNotifications, 0);
    EXPECT_EQ(lane.document.steps(), 0);
}

TEST(TimelineViewController, AnUnselectedRegionCanBeSelectedButNotMovedOrResized) {
    RegionLane lane;
    // 88200 frames are 200 points, and the song starts at 8: hence 208, and 200 points more to
    // 408.
    auto region = lane.addRegion(22050 * 4, 22050 * 4, "Verse");  // x 208 ..< 408
    auto* item = lane.regionItem();
    ASSERT_NE(item, nullptr);
    // The handles show only on a selected region, which is why the same test looks at one again
    // after the selection.
    EXPECT_FALSE(item->leftHandleView()->isVisible());
    lane.dragFrom(QPoint(300, 80), {QPoint(340, 80)});  // selects on the press, moves nothing
    EXPECT_EQ(region->location(), 22050 * 4);
    EXPECT_EQ(lane.regionNotifications, 0);
    // There is a selection but no "edit begin": the press selected the region, and the rest of the
    // drag was not taken for an edit.
    EXPECT_EQ(lane.application->calls, (std::vector<std::string>{"select Verse"}));
    EXPECT_TRUE(lane.regionItem()->isSelected());
    EXPECT_TRUE(lane.regionItem()->rightHandleView()->isVisible());
    EXPECT_EQ(lane.dataSource()->zIndex(*lane.controller->layout(), {int(TimelineSection::region), 0}), 110);
}

TEST(TimelineViewController, ResizingSnapsShiftFreesItAndEscapeRestores) {
    RegionLane lane;
    lane.addRegion(22050 * 4, 22050 * 4, "Verse");  // x 208 ..< 408, handles at 193 and 408
    // Selected first, because the handles of an unselected region are hidden and a drag on it
    // changes nothing.
    lane.click(QPoint(300, 80));
    ASSERT_TRUE(lane.regionItem()->isSelected());
    lane.application->calls.clear();

    // The right handle, from x 415 (the drag begins at 419): 60 points on is
    // 202860, snapped to 198450; with Shift it stays free.
    lane.dragFrom(QPoint(415, 70), {QPoint(479, 70)}, {}, false);
    EXPECT_EQ(lane.regionNotifications, 0) << "the storage is told nothing while the drag lasts";
    // Kept through the drag: the entry is edited in place, so this pointer shows the end moving
    // from one step to the next.
    auto live = lane.regionItem()->region();
    EXPECT_EQ(live->end(), 22050 * 9);
    // The pointer stays where it is and only the key changes. The end goes from 198450 back to
    // 202860, so the free position is worked out afresh and not from the snapped one.
    lane.move(QPoint(479, 70), Qt::ShiftModifier);
    EXPECT_EQ(live->end(), 22050 * 8 + 26460);
    QTest::mouseRelease(lane.viewport_(), Qt::LeftButton, Qt::ShiftModifier, QPoint(479, 70));
    lane.settle();
    EXPECT_EQ(lane.regionNotifications, 1);
    // The release with Shift held stores the free end, 176400 + 26460 = 202860, and does not snap
    // it once more.
    EXPECT_EQ(lane.storage->regionEntries()[0]->end(), 22050 * 8 + 26460);
    EXPECT_EQ(lane.document.steps(), 1);
    // Snapping is reported when it changes and not at each move: on with the first snapped step,
    // off when Shift goes down.
    EXPECT_EQ(lane.application->calls, (std::vector<std::string>{"edit begin", "snap on", "snap off", "edit end"}));
    EXPECT_TRUE(lane.regionItem()->isSelected()) << "the selection survives the replacement";

    // The left handle, then Escape.
    lane.regionNotifications = 0;
    lane.document.undo->removeAllActions();
    const auto stored = lane.storage->regionEntries()[0];
    // The range is copied out before the drag, since the entry itself is about to change.
    const auto range = stored->range();
    // The left handle lies at 193 to 208. The drag begins at 204 and goes 54 points left, 23814
    // frames, which puts the start at 64386 and, snapped, on the beat at 66150.
    lane.dragFrom(QPoint(200, 70), {QPoint(150, 70)}, {}, false);
    EXPECT_NE(stored->location(), range.location);
    pressEscape(lane.viewport_());
    // Cancelling restores the very entry that was edited, so whoever holds it sees the old range
    // without a notification.
    EXPECT_EQ(stored->range(), range);
    EXPECT_FALSE(lane.regionItem()->isResizing());
    EXPECT_FALSE(lane.regionItem()->isAutoscrolling());
    // After the Escape the release has nothing left to commit: no notification and no undo step
    // may come of it.
    QTest::mouseRelease(lane.viewport_(), Qt::LeftButton, {}, QPoint(150, 70));
    lane.settle();
    EXPECT_EQ(lane.regionNotifications, 0);
    EXPECT_EQ(lane.document.steps(), 0);
}

TEST(TimelineViewController, MovingASelectedRegionIsOneEdit) {
    RegionLane lane;
    lane.addRegion(22050 * 4, 22050 * 4, "Verse");
    lane.click(QPoint(300, 80));
    lane.dragFrom(QPoint(300, 80), {QPoint(350, 80), QPoint(382, 80)});  // 78 points: 34398, snapped to 33075?
    const auto regions = lane.storage->regionEntries();
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0]->location() % 22050, 0) << "on a beat";
    // The drag runs from 304 to 382, 78 points or 34398 frames, so the start comes to 122598. That
    // is 12348 past the beat at 110250 and 9702 short of the one at 132300, and the nearer one
    // wins: two beats on.
    EXPECT_EQ(regions[0]->location(), 22050 * 4 + 22050 * 2);
    // A move takes both edges along, so the length stays as it was.
    EXPECT_EQ(regions[0]->length(), 22050 * 4);
    EXPECT_EQ(lane.regionNotifications, 1);
    EXPECT_EQ(lane.document.steps(), 1);
}

TEST(TimelineViewController, TheContextMenuAndTheTitleEditorEditThroughTheLane) {
    RegionLane lane;
    lane.addRegion(22050 * 4, 22050 * 4, "Verse");
    auto* body = lane.regionItem()->regionEntryView();
    // The menu is built but not shown, and triggering an action stands for choosing it. The caller
    // owns the menu, and the actions live no longer than it does.
    std::unique_ptr<QMenu> menu(body->makeContextMenu());
    const auto actions = menu->actions();
    // The test picks actions by position, so the order matters. A region too narrow for its title
    // has no rename entry, and the positions after it then move up by one.
    ASSERT_EQ(actions.size(), 9);
    EXPECT_EQ(actions[0]->text(), QString::fromUtf8("Rename\u2026"));
    EXPECT_EQ(actions[1]->text(), "Delete Region");
    EXPECT_EQ(actions[8]->text(), QString::fromUtf8("Export Region\u2026"));
    actions[5]->trigger();  // the chorus swatch
    lane.settle();
    ASSERT_EQ(lane.storage->regionEntries().size(), 1u);
    EXPECT_EQ(regionEntryType(*lane.storage->regionEntries()[0]), TeskRegionEntryType::chorus);
    // Changing the kind must keep the name the region already has.
    EXPECT_EQ(lane.storage->regionEntries()[0]->name(), std::optional<std::string>("Verse"));

    lane.regionItem()->beginEditingTitle();
    auto* editor = lane.regionItem()->titleEditor();
    ASSERT_NE(editor, nullptr);
    editor->setText("Chorus 1");
    // Return commits the text and Escape, below, throws it away; both are sent to the editor
    // itself, which has to handle them before the lane does.
    QTest::keyClick(editor, Qt::Key_Return);
    lane.settle();
    EXPECT_EQ(lane.storage->regionEntries()[0]->name(), std::optional<std::string>("Chorus 1"));
    lane.regionItem()->beginEditingTitle();
    lane.regionItem()->titleEditor()->setText("never");
    QTest::keyClick(lane.regionItem()->titleEditor(), Qt::Key_Escape);
    lane.settle();
    EXPECT_EQ(lane.storage->regionEntries()[0]->name(), std::optional<std::string>("Chorus 1"));

    // The first menu was made before the region's kind and name changed, so a new one is taken
    // from the present item.
    std::unique_ptr<QMenu> again(lane.regionItem()->regionEntryView()->makeContextMenu());
    again->actions()[1]->trigger();  // Delete Region
    lane.settle();
    EXPECT_TRUE(lane.storage->regionEntries().empty());
    // The change of kind, the new name and the deletion make three. The abandoned title adds
    // neither a notification nor an undo step.
    EXPECT_EQ(lane.regionNotifications, 3);
    EXPECT_EQ(lane.document.steps(), 3);
}

TEST(TimelineViewController, SelectionNeedsTheApplicationsConsentAndEscapeDeselects) {
    RegionLane lane;
    lane.addRegion(22050 * 4, 22050 * 4, "Verse");
    lane.application->allowRegionSelection = false;
    lane.click(QPoint(300, 80));
    // A refused selection leaves the collection view without one, so the view never disagrees with
    // what the application allowed.
    EXPECT_TRUE(lane.collectionView()->selectionIndexPaths().empty());
    lane.application->allowRegionSelection = true;
    lane.click(QPoint(300, 80));
    EXPECT_EQ(lane.collectionView()->selectionIndexPaths().size(), 1u);
    // sendAction() tells whether somebody took the command. With a selection the lane claims it
    // and deselects; without one, below, it lets the command go on to others.
    EXPECT_TRUE(Tavrin::sendAction("cancelOperation", lane.collectionView()));
    EXPECT_TRUE(lane.collectionView()->selectionIndexPaths().empty());
    EXPECT_EQ(lane.application->calls.back(), "deselect");
    EXPECT_FALSE(Tavrin::sendAction("cancelOperation", lane.collectionView())) << "nothing selected: not claimed";

    lane.controller->selectRegionEntry(lane.storage->regionEntries()[0]);
    EXPECT_EQ(lane.collectionView()->selectionIndexPaths().size(), 1u);
    // Null is a valid argument and clears the selection.
    lane.controller->selectRegionEntry(nullptr);
    EXPECT_TRUE(lane.collectionView()->selectionIndexPaths().empty());
}

TEST(TimelineSectionHandleView, TheRightHandleMirrorsTheLeft) {
    TimelineSectionHandleView left(TimelineSectionHandleView::Direction::left);
    TimelineSectionHandleView right(TimelineSectionHandleView::Direction::right);
    for (auto* handle : {&left, &right}) {
        handle->resize(15, 45);
        handle->show();
        EXPECT_EQ(handle->intrinsicContentSize(), (Tavrin::Size{15, 45}));
    }
    // Two bars 1 point wide and 17 high, centred vertically: (45 - 17) / 2 = 14. For the right
    // handle x becomes 15 - x - 1, so 6 and 9 turn into 8 and 5, and the first bar is still the
    // one nearer the outer edge.
    EXPECT_EQ(left.handleViews()[0]->geometry(), QRect(6, 14, 1, 17));
    EXPECT_EQ(left.handleViews()[1]->geometry(), QRect(9, 14, 1, 17));
    EXPECT_EQ(right.handleViews()[0]->geometry(), QRect(15 - 6 - 1, 14, 1, 17));
    EXPECT_EQ(right.handleViews()[1]->geometry(), QRect(15 - 9 - 1, 14, 1, 17));
    const QRectF r(0, 0, 15, 45);
    const auto a = TimelineSectionHandleView::handleShape(TimelineSectionHandleView::Direction::left, {}, r);
    const auto b = TimelineSectionHandleView::handleShape(TimelineSectionHandleView::Direction::right, {}, r);
    // This transform maps x to 15 - x, a mirror image within the handle's own width.
    EXPECT_EQ(QTransform(-1, 0, 0, 1, 15, 0).map(a).boundingRect(), b.boundingRect());
    EXPECT_TRUE(a.contains(QPointF(2, 22))) << "the body";
    EXPECT_FALSE(a.contains(QPointF(2, 2))) << "inset from the top";
    // The left handle touches its region with its right side, so the shape is at its full height
    // there: y 2 is inside at x 14.9 but already outside at x 12.
    EXPECT_TRUE(a.contains(QPointF(14.9, 2))) << "the flare widens to the attached side's corner";
    EXPECT_FALSE(a.contains(QPointF(12, 2)));
}

TEST(RegionEntryView, TheTitleNeedsFortyEightPoints) {
    TeskNoteEntryStorage storage;
    auto region = storage.newBridgeRegionEntry();
    RegionEntryView body;
    body.setRegionEntry(region);
    body.show();
    // 47 and 48 are the two sides of the limit.
    body.resize(47, 60);
    EXPECT_TRUE(body.titleView()->isHidden());
    // The same limit decides about renaming, so "Delete Region" takes the first place in a narrow
    // region's menu.
    std::unique_ptr<QMenu> narrow(body.makeContextMenu());
    EXPECT_EQ(narrow->actions()[0]->text(), "Delete Region") << "no rename without a title";
    body.resize(48, 60);
    EXPECT_FALSE(body.titleView()->isHidden());
    // Even a body of no size has a background of 2 by 2, so the background's size is never just
    // the body's.
    body.resize(0, 0);
    EXPECT_EQ(body.backgroundView()->size(), QSize(2, 2));
    body.setRegionEntry(nullptr);
    EXPECT_EQ(body.titleView()->titleView()->text(), "Bridge") << "none leaves the name shown";

    TimelineRegionTitleView empty;
    empty.setText("");
    EXPECT_EQ(empty.sizeHint().width(), empty.sizeHint().height()) << "an empty name: a circle's width";
    empty.setText("Chorus");
    EXPECT_GT(empty.sizeHint().width(), empty.sizeHint().height());
}

namespace {

// One object plays both roles, so marker and region commands land in one list and their order can
// be checked.
struct Movement final : TeskAudio::MarkerMovement, TeskAudio::RegionMovement {
    std::vector<std::string> calls;
    Platform::Signal<TeskAudio::TeskPlaybackKey> keyChanges() const override { return {}; }
    const void* notificationSender() const override { return this; }
    void seekToPreviousMarker() override { calls.push_back("previous marker"); }
    void seekToNextMarker() override { calls.push_back("next marker"); }
    void seekToPreviousRegionLocation() override { calls.push_back("previous region"); }
    void seekToNextRegionLocation() override { calls.push_back("next region"); }
    std::optional<std::int64_t> regionSeekLocationBeforeFrame(std::int64_t) const override { return std::nullopt; }
    std::optional<std::int64_t> regionSeekLocationAfterFrame(std::int64_t) const override { return std::nullopt; }
};

}  // namespace

TEST(TimelineViewController, RewindAndFastForwardGoFromTheSelectedMarkerOrRegion) {
    RegionLane lane;
    auto movement = std::make_shared<Movement>();
    lane.controller->setMarkerMovement(movement);
    lane.controller->setRegionMovement(movement);
    auto* collection = lane.collectionView();
    // False means unclaimed, and no seek may have been made either: the list at the end of the
    // test has no entry for it.
    EXPECT_FALSE(Tavrin::sendAction("fastForward", collection)) << "nothing selected: the command travels on";
    auto marker = lane.addMarker(44100 * 6);
    lane.controller->selectMarkerEntry(marker);
    EXPECT_TRUE(lane.application->calls.empty()) << "a selection made by the application is not reported back";
    EXPECT_TRUE(Tavrin::sendAction("fastForward", collection));
    EXPECT_TRUE(Tavrin::sendAction("rewind", collection));
    auto region = lane.addRegion(22050 * 4, 22050 * 4, "Verse");
    lane.controller->selectRegionEntry(lane.storage->regionEntries()[0]);
    // Selecting the region takes over from the marker: this rewind makes a region call and no
    // marker call with it.
    EXPECT_TRUE(Tavrin::sendAction("rewind", collection));
    EXPECT_EQ(movement->calls, (std::vector<std::string>{"next marker", "previous marker", "previous region"}));
}

TEST(TimelineViewController, ALaneWithoutAllThreeInputsStaysEmpty) {
    // Built by hand, because Lane would supply all three inputs at once.
    auto controller = std::make_shared<TimelineViewController>();
    controller->view()->resize(400, 80);
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    auto viewport = std::make_shared<LaneTest::Viewport>();
    viewport->frames = 44100 * 10;
    controller->setNoteEntryStorage(storage);
    controller->setMusicViewportManager(viewport);
    // Must be harmless while an input is still lacking; the lane has no sections yet.
    controller->invalidateLayout(0, 0);  // before binding: nothing
    EXPECT_EQ(controller->collectionView()->numberOfSections(), 0);
    // The third input completes the set, and the sections appear without any further call.
    controller->setWaveform(LaneTest::cachedWaveform(viewport->frames, 0.5f));
    EXPECT_EQ(controller->collectionView()->numberOfSections(), 5);
    EXPECT_EQ(controller->timelineLayoutGuide().height(), 30);
    const auto lines = controller->dataSource()->majorLinePoints();
    ASSERT_FALSE(lines.empty());
    EXPECT_FLOAT_EQ(lines[0], 8) << "the first major mark is the song's start";
    // There is no Lane here whose destructor would do this.
    controller->teardownBindings();
}

// The window's viewport has no zoom until the spectrogram begins (every point is
// frame 0): the lane then cuts the waveform at the timeline's default zoom, not a
// tile every 256 frames (620 000 tiles for an hour, cut again at each scan step),
// and at the real one once it comes.
TEST(TimelineViewController, ALaneBeforeItsZoomCutsTheWaveformAtTheDefaultZoom) {
    const std::int64_t hour = 44100 * 3600;
    // A zoom of 0 stands for none yet: the viewport then answers frame 0 for each point.
    LaneTest::Lane lane(hour, 0);
    const auto* tiles = lane.dataSource()->waveformTiles();
    ASSERT_NE(tiles, nullptr);
    EXPECT_EQ(tiles->samplesPerTile(), WrappedSongTimeline::defaultFramesPerPoint * waveformTileWidth);
    // A tile covers 441 * 256 = 112896 frames. An hour has 158760000, which makes 1406 whole tiles
    // and one more for the 28224 frames left: 1407.
    EXPECT_EQ(tiles->tiles().size(), std::size_t(hour / (441 * 256) + 1));
    // A repeated update, as during a scan, must come to the same tiles and not fall back to finer
    // ones.
    lane.controller->waveformNeedsUpdate();
    lane.settle();
    EXPECT_EQ(lane.dataSource()->waveformTiles()->tiles().size(), std::size_t(hour / (441 * 256) + 1));
    // The first real zoom takes the place of the default, and the tiles are cut anew for it.
    lane.setFramesPerPoint(2000);
    lane.settle();
    EXPECT_EQ(lane.dataSource()->waveformTiles()->samplesPerTile(), 2000 * waveformTileWidth);
}

TEST(WaveformBlockView, AnEqualTileKeepsItsEnvelope) {
    auto waveform = LaneTest::cachedWaveform(44100 * 10, 1.0f);
    WaveformBlockView block;
    // The range is a start and a length in frames. 512 * 256 frames are 256 peaks, one for each
    // column of the reference square.
    block.setBlock(WaveformBlock(waveform, {0, 512 * 256}));
    const auto* renderer = block.renderer();
    ASSERT_NE(renderer, nullptr);
    const auto path = block.path();
    block.setBlock(WaveformBlock(waveform, {0, 512 * 256}));
    // The same pointer means that an equal block was recognised and its envelope not computed
    // again.
    EXPECT_EQ(block.renderer(), renderer);
    block.setBlock(WaveformBlock(waveform, {512 * 256, 512 * 256}));  // empty: the last envelope stays
    EXPECT_EQ(block.path(), path);
    // The envelope fills the reference square less 4 points at top and bottom, mirrored about its middle.
    const auto bounds = path.boundingRect();
    // Top and bottom adding up to 256 puts the middle at 128, as with 4 and 252.
    EXPECT_NEAR(bounds.top() + bounds.bottom(), 256, 1e-6);
    EXPECT_NEAR(bounds.width(), 256, 1e-6);
}

// A tile keeps its drawing between paints (the lane repaints a strip of it at
// each scroll step): it shows what filling its envelope afresh shows.
TEST(WaveformBlockView, TheKeptDrawingFollowsTheBlockTheSizeAndTheAppearance) {
    auto waveform = LaneTest::cachedWaveform(44100 * 10, 1.0f);
    auto quiet = LaneTest::cachedWaveform(44100 * 10, 0.3f);
    // Two blocks that begin alike: one keeps its drawing, the other paints directly each time and
    // serves as the standard.
    WaveformBlockView blocks[2];
    for (auto& block : blocks) {
        block.setBlock(WaveformBlock(waveform, {0, 512 * 256}));
        block.view()->resize(120, 40);
    }
    auto* kept = dynamic_cast<Tavrin::CustomView*>(blocks[0].view());
    auto* direct = dynamic_cast<Tavrin::CustomView*>(blocks[1].view());
    ASSERT_TRUE(kept && direct);
    // The rest of the test depends on keeping being the default here.
    ASSERT_TRUE(kept->keepsDrawing());
    direct->setKeepsDrawing(false);
    // The comparison hands over widgets, while some of the changes need the block that owns the
    // widget.
    const auto blockOf = [&](QWidget* v) -> WaveformBlockView& { return v == kept ? blocks[0] : blocks[1]; };
    TestSupport::expectSamePicturesThroughChanges(
        kept, direct,
        {{"frames", [&](QWidget* v) { blockOf(v).setBlock(WaveformBlock(waveform, {512 * 64, 512 * 256})); }},
         {"waveform", [&](QWidget* v) { blockOf(v).setBlock(WaveformBlock(quiet, {512 * 64, 512 * 256})); }},
         {"size", [&](QWidget* v) { v->resize(200, 60); }},
         {"appearance", [&](QWidget* v) { v->setPalette(Tavrin::palette(Tavrin::Appearance::dark)); }}});
    // Without a kept drawing at the end, the comparison would have been between two direct
    // paintings.
    EXPECT_TRUE(kept->hasKeptDrawing());
}

TEST(WaveformOverviewDrawing, FillsTheEnvelopeInTheStylesColour) {
    auto waveform = LaneTest::cachedWaveform(44100 * 2, 1.0f);
    WaveformOverviewRenderer renderer(waveform, WaveformOverviewRenderStyle{1, 1, "#FF0000", "clear"});
    QImage image(200, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is read.
        QPainter painter(&image);
        renderWaveformOverview(renderer, painter, QRectF(0, 0, 200, 60), nullptr);
    }
    EXPECT_EQ(image.pixelColor(100, 30), QColor(Qt::red)) << "the middle line";
    // The clear background leaves the white of the image untouched here, in the margin above the
    // envelope.
    EXPECT_EQ(image.pixelColor(100, 1), QColor(Qt::white)) << "4 points off the top";
    // Eight digits are read as red, green, blue, alpha. Qt's own parser takes the first pair for
    // alpha, so the string cannot simply be passed on to QColor.
    EXPECT_EQ(styleColor("#11223344", nullptr), QColor(0x11, 0x22, 0x33, 0x44));
    EXPECT_EQ(styleColor("clear", nullptr).alpha(), 0);
}

TEST(TimelineViewController, AClickOnTheSelectedRegionDeselectsIt) {
    RegionLane lane;
    lane.addRegion(22050 * 4, 22050 * 4, "Verse");
    // The interval is shared by all click recognizers, so the old value is kept and put back at
    // the end.
    const auto interval = Tavrin::ClickGestureRecognizer::multipleClickInterval();
    Tavrin::ClickGestureRecognizer::setMultipleClickInterval(std::chrono::milliseconds(50));
    lane.click(QPoint(300, 80));
    ASSERT_TRUE(lane.regionItem()->isSelected());
    // Longer than the 50 ms set above. Otherwise the next click would count as the second of a
    // double click and not as a click of its own.
    QTest::qWait(120);
    lane.click(QPoint(300, 80));
    QTest::qWait(120);  // the single click waits until no second click can come
    lane.settle();
    EXPECT_TRUE(lane.collectionView()->selectionIndexPaths().empty());
    EXPECT_EQ(lane.application->calls, (std::vector<std::string>{"select Verse", "deselect"}));
    Tavrin::ClickGestureRecognizer::setMultipleClickInterval(interval);
}

TEST(TimelineViewController, ASelectedMarkerStaysSelectedWhenItsSectionReloads) {
    RegionLane lane;
    lane.addMarker(44100 * 2);
    auto second = lane.addMarker(44100 * 6);
    // y 60 is below the band: a marker can be clicked there too, not just in the ticks.
    lane.click(lane.at(second->location(), 60));
    EXPECT_EQ(lane.application->calls, (std::vector<std::string>{"select marker 264600"}));
    lane.addMarker(44100);  // before it: the selected marker is item 2 now
    // Reloading drops the item's old place, so the lane selects the marker again, and the delegate
    // hears of it a second time. A listener has to put up with a repeated report for the same
    // marker.
    EXPECT_EQ(lane.application->calls, (std::vector<std::string>{"select marker 264600", "select marker 264600"}));
    const auto selected = lane.collectionView()->selectionIndexPaths();
    ASSERT_EQ(selected.size(), 1u);
    // The markers are now at 44100, 88200 and 264600. The selection followed the entry from item 1
    // to item 2 and did not stay with the number.
    EXPECT_EQ(*selected.begin(), (Tavrin::IndexPath{int(TimelineSection::marker), 2}));
}

TEST(TimelineTickLabelView, MeasuresAgainOnlyForAnotherLength) {
    TimelineTickLabelView label;
    label.view()->resize(60, 13);
    // Goes the way the collection view does: set the text, then ask which size the label would
    // like in place of the 10 points offered.
    auto measure = [&](const char* text) {
        label.setText(text);
        auto attributes = Tavrin::LayoutAttributes::forItem(Tavrin::IndexPath{1, 0});
        attributes->setSize({10, 13});
        return label.preferredLayoutAttributesFitting(attributes)->size().width;
    };
    const double empty = measure("");
    EXPECT_EQ(label.sizedLabelText(), "");
    const double one = measure("1");
    EXPECT_GT(one, empty);
    measure("11");
    // labelSize() gives the width of the label as last measured, here for two characters.
    const double two = label.labelSize().width;
    EXPECT_GT(two, one);
    // The width hangs on the number of characters, not on their shapes, so "WW" gets the width of
    // "11". The order of calls matters: it is the last measured length that counts.
    EXPECT_EQ(measure("WW"), two) << "as many characters: not measured again";
    EXPECT_EQ(label.sizedLabelText(), "11");
}

TEST(TimelineViewController, ALaneKeepsScrollingWhileARegionIsDraggedBeyondIt) {
    RegionLane lane;
    lane.addRegion(441 * 680, 441 * 60, "Outro");  // x 688 ..< 748 of the 800-point lane
    lane.click(QPoint(720, 80));
    ASSERT_TRUE(lane.regionItem()->isSelected());
    // The pointer is still inside the lane at 740. Autoscrolling is already on at this point,
    // ready for when the pointer leaves.
    lane.dragFrom(QPoint(720, 80), {QPoint(740, 80)}, {}, false);
    ASSERT_TRUE(lane.regionItem()->isMoving());
    ASSERT_TRUE(lane.regionItem()->isAutoscrolling());
    const QPoint outside = lane.viewport_()->mapToGlobal(QPoint(lane.viewport_()->width() + 40, 80));
    // No mouse event arrives while the pointer rests outside, so the scrolling has to ask for its
    // position. This supplies one 40 points beyond the right edge, in global coordinates.
    Tavrin::setCurrentEvent(Tavrin::CurrentEvent{outside, Qt::LeftButton, {}});
    const double before = lane.collectionView()->contentOffset().x;
    // The third tick comes at 0.375 s, within the wait. The song is 6000 points wide, so there is
    // room to scroll.
    QTest::qWait(400);  // three ticks at 0.125 s
    EXPECT_GE(lane.collectionView()->contentOffset().x - before, 80);
    pressEscape(lane.viewport_());
    EXPECT_FALSE(lane.regionItem()->isAutoscrolling());
    EXPECT_EQ(lane.storage->regionEntries()[0]->location(), 441 * 680) << "Escape put it back";
    // The supplied event is global state and would otherwise still be there for the next test.
    Tavrin::setCurrentEvent(std::nullopt);
    QTest::mouseRelease(lane.viewport_(), Qt::LeftButton, {}, QPoint(740, 80));
}

TEST(TimelineViewController, ATallerLaneGivesItsRegionsTheHeight) {
    RegionLane lane;
    lane.addRegion(22050 * 4, 22050 * 4, "Verse");
    const int before = lane.regionItem()->view()->height();
    lane.controller->view()->resize(800, 160);
    lane.settle();
    // All 50 added points go to the region; the tick band keeps its 30.
    EXPECT_EQ(lane.regionItem()->view()->height(), before + 50);
}

// Clicks of one peak each, accented and plain by turns, four peaks to a column of the
// tile's square, as a click track zoomed out shows them: every accent stands taller
// than every plain click at any tile width, and equal clicks stand equally tall where
// the tile is no wider than its square.
TEST(WaveformBlockView, EveryAccentedClickStandsTallerThanEveryPlainOne) {
    std::vector<float> peaks(1025, 0.0f);
    std::vector<std::pair<int, bool>> clicks;  // the peak, accented
    // Thirteen clicks from 37 to 937, seven accented and six plain. The step of 75 leaves 3 when
    // divided by 4, so the clicks fall on each of the four places within a column: 1, 0, 3, 2 and
    // round again.
    for (int at = 37, n = 0; at < 1000; at += 75, ++n) {
        const bool accent = n % 2 == 0;
        peaks[std::size_t(at)] = accent ? 0.7f : 0.4f;
        clicks.emplace_back(at, accent);
    }
    auto waveform = LaneTest::cachedWaveform(peaks);
    WaveformBlockView block;
    // 1024 peaks over a square of 256 columns make the four peaks to a column.
    block.setBlock(WaveformBlock(waveform, {0, 512 * 1024}));
    QWidget* canvas = block.view();
    const int height = 128;
    // Widths that halve and double the square, and others such as 171 and 300 that are no whole
    // multiple, where columns and pixels do not line up.
    for (int width : {128, 171, 200, 256, 300, 384, 450, 512}) {
        SCOPED_TRACE(width);
        canvas->resize(width, height);
        const QImage image = canvas->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // The corner has no click near it and gives the background that ink() measures against.
        const QRgb empty = image.pixel(0, 0);
        const auto ink = [&](int x, int y) {
            const QRgb p = image.pixel(x, y);
            return std::abs(qRed(p) - qRed(empty)) + std::abs(qGreen(p) - qGreen(empty)) +
                   std::abs(qBlue(p) - qBlue(empty)) + std::abs(qAlpha(p) - qAlpha(empty));
        };
        int full = 0;
        // The strongest ink on the middle row sets the scale for "filled", so the test does not
        // depend on the colours of the palette.
        for (int x = 0; x < image.width(); ++x) full = std::max(full, ink(x, height / 2));
        ASSERT_GT(full, 0) << "nothing drawn";
        // The rows a click fills at least half, about its place.
        std::vector<int> accented, plain;
        for (const auto& [at, accent] : clicks) {
            // Peak 37 comes to x 9 at width 256 and to x 19 at width 512. Two pixels to either
            // side allow for rounding; at the narrowest width the clicks are still more than 9
            // pixels apart, so neighbours stay out.
            const int centre = int(std::lround(at * double(width) / 1024));
            int rows = 0;
            for (int y = 0; y < image.height(); ++y) {
                int most = 0;
                for (int x = std::max(0, centre - 2); x <= std::min(image.width() - 1, centre + 2); ++x)
                    most = std::max(most, ink(x, y));
                // Adds 1 for a row whose ink is at least half the full value; doubling avoids the
                // rounding of an integer division.
                rows += 2 * most >= full;
            }
            (accent ? accented : plain).push_back(rows);
        }
        const auto [lowAccent, highAccent] = std::minmax_element(accented.begin(), accented.end());
        const auto [lowPlain, highPlain] = std::minmax_element(plain.begin(), plain.end());
        // The lowest accent against the highest plain click, so a single pair in the wrong order
        // fails the width.
        EXPECT_GT(*lowAccent, *highPlain) << "accents " << *lowAccent << " to " << *highAccent << " rows, plain clicks "
                                          << *lowPlain << " to " << *highPlain;
        // Up to the square's own width equal clicks may differ by one row. Wider tiles are held
        // only to the order above.
        if (width <= 256) {
            EXPECT_LE(*highAccent - *lowAccent, 1);
            EXPECT_LE(*highPlain - *lowPlain, 1);
        }
    }
}
