// The timeline lane of the music view in a real document window: clicks,
// drags and keys at the lane's coordinates reach the song's playback, and the
// lane follows what is chosen elsewhere.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include <cmath>
#include <vector>

#include "SongWindowTest.h"
#include "Tavrin/CollectionView.h"
#include "Tavrin/Gestures.h"
#include "Tesk/Window/TeskDocumentWindowController.h"
#include "TeskUIKit/Core/Timeline/TimelineDisplay.h"
#include "TeskUIKit/Core/Timeline/TimelineViewDataSource.h"
#include "TeskUIKit/Timeline/RegionEntryView.h"
#include "TeskUIKit/Timeline/TimelineMarkerView.h"
#include "TeskUIKit/Timeline/TimelineRegionColors.h"
#include "TeskUIKit/Timeline/TimelineRegionView.h"
#include "Tesk/MusicView/TeskPlayheadContainerView.h"
#include "TestSupport/Qt/WidgetProbe.h"

namespace {

using namespace TeskWindow;
using TestSupport::waitFor;

// Sections of the lane's collection view.
constexpr int kMarkers = 2, kRegions = 4;
// The ruler, below the marker strip: a click there seeks, a drag scrubs.
constexpr int kRulerY = 21;

class TimelineLaneWindowTest : public SongWindowTest {
protected:
    void SetUp() override {
        SongWindowTest::SetUp();
        window_ = openSong(false, 8);
        ASSERT_NE(window_, nullptr);
        window_->resize(1200, 800);
        window_->show();
        document_->userDidChangeSongViewMode(0);
        settle();
        playback_ = document_->playbackController();
        ASSERT_TRUE(playback_);
        unit_ = playback_->totalFrames() / 8;
        for (auto* view : window_->findChildren<Tavrin::CollectionView*>())
            if (view->accessibleName() == "timeline") lane_ = view;
        ASSERT_NE(lane_, nullptr);
        // The whole song across the window.
        window_->spectrogramViewController()->zoomToFitRange(0, playback_->totalFrames());
        settle();
    }

    // Bounded: while the song plays, its frame updates keep posting events,
    // which a slow (sanitised) build may never catch up with.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            Platform::drainMainQueue();
            QApplication::processEvents(QEventLoop::AllEvents, 100);
        }
    }

    TeskNoteEntryStorage& storage() const { return *document_->noteEntryStorage(); }

    std::shared_ptr<TeskMarkerEntry> addMarker(double at) {
        auto marker = storage().newMarkerEntry();
        marker->setLocation(std::int64_t(at * unit_));
        storage().addMarkerEntry(marker);
        settle();
        return marker;
    }
    std::shared_ptr<TeskRegionEntry> addRegion(double from, double to, const char* name = nullptr) {
        auto region = storage().newVerseRegionEntry();
        region->setRange({std::int64_t(from * unit_), std::int64_t((to - from) * unit_)});
        if (name) region->setName(std::string(name));
        storage().addRegionEntry(region);
        settle();
        return region;
    }

    // The shown item of the entry, in the lane's viewport.
    QRect itemRect(int section, const std::shared_ptr<TeskUserEntry>& entry) const {
        lane_->layoutIfNeeded();
        for (int i = 0; i < lane_->numberOfItems(section); ++i) {
            auto* item = lane_->item({section, i});
            if (!item || !item->view()->isVisible()) continue;
            const bool same = section == kMarkers
                                  ? dynamic_cast<TimelineMarkerView*>(item)->marker() == entry
                                  : dynamic_cast<TimelineRegionView*>(item)->region() == entry;
            if (same) return QRect(item->view()->mapTo(lane_->viewport(), QPoint(0, 0)), item->view()->size());
        }
        return {};
    }
    QPoint markerPoint(const std::shared_ptr<TeskMarkerEntry>& marker) const {
        return itemRect(kMarkers, marker).center();
    }
    // Frames a point of the lane spans, from two markers' x.
    double framesPerPoint(const std::shared_ptr<TeskMarkerEntry>& a, const std::shared_ptr<TeskMarkerEntry>& b) const {
        return double(b->location() - a->location()) / double(markerPoint(b).x() - markerPoint(a).x());
    }
    std::optional<int> selectedSection() const {
        const auto& selection = lane_->selectionIndexPaths();
        if (selection.empty()) return std::nullopt;
        return selection.begin()->section;
    }

    void click(QPoint at) {
        QTest::mouseClick(lane_->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        settle();
    }
    void press(QPoint at) { QTest::mousePress(lane_->viewport(), Qt::LeftButton, Qt::NoModifier, at); }
    void move(QWidget* target, QPoint to) {
        QMouseEvent event(QEvent::MouseMove, QPointF(to), target->mapToGlobal(QPointF(to)), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
        settle();
    }
    void release(QWidget* target, QPoint at) {
        QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, at);
        settle();
    }
    void key(Qt::Key key) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, key);
        settle();
    }

    TeskDocumentWindowController* window_ = nullptr;
    std::shared_ptr<TeskAudio::TeskPlaybackController> playback_;
    Tavrin::CollectionView* lane_ = nullptr;
    // Places below are in eighths of the song.
    std::int64_t unit_ = 0;
};

}  // namespace

TEST_F(TimelineLaneWindowTest, AClickInTheRulerSeeksAndADragFromThePlayheadScrubs) {
    auto one = addMarker(1), five = addMarker(5);
    const double perPoint = framesPerPoint(one, five);
    ASSERT_GT(perPoint, 0);
    const double tolerance = 3 * perPoint;

    // A click in the ruler just right of each marker's line seeks there (on
    // the line it would pick the marker).
    for (const auto& marker : {one, five}) {
        click({markerPoint(marker).x() + 10, kRulerY});
        const double expected = double(marker->location()) + 10 * perPoint;
        EXPECT_TRUE(waitFor([&] { return std::abs(double(playback_->currentFrame()) - expected) <= tolerance; }))
            << playback_->currentFrame() << " for " << expected;
    }
    EXPECT_EQ(playback_->selectedMarker(), nullptr) << "a seek selects nothing";

    // Halfway between the markers, then the playhead's knob dragged back to
    // the first: the playback scrubs on the way and ends there.
    click({(markerPoint(one).x() + markerPoint(five).x()) / 2, kRulerY});
    EXPECT_NEAR(double(playback_->currentFrame()), 3.0 * unit_, tolerance);
    TeskMusicView::TeskPlayheadView* playhead = nullptr;
    for (auto* view : window_->findChildren<QWidget*>())
        if (auto* cursor = dynamic_cast<TeskMusicView::TeskPlayheadView*>(view); cursor && cursor->isVisible())
            playhead = cursor;
    ASSERT_NE(playhead, nullptr);
    const QPoint knob = lane_->viewport()->mapFromGlobal(playhead->thumb()->mapToGlobal(playhead->thumb()->rect().center()));
    ASSERT_NEAR(knob.x(), (markerPoint(one).x() + markerPoint(five).x()) / 2, 2);
    const QPoint from = knob, to{markerPoint(one).x(), knob.y()};
    press(from);
    move(lane_->viewport(), from + QPoint(-20, 0));
    EXPECT_TRUE(playback_->isScrubbing());
    const auto midway = playback_->currentFrame();
    EXPECT_LT(midway, 3 * unit_);
    EXPECT_GT(midway, one->location());
    move(lane_->viewport(), to);
    release(lane_->viewport(), to);
    EXPECT_FALSE(playback_->isScrubbing());
    EXPECT_LE(std::abs(double(playback_->currentFrame() - one->location())), tolerance) << playback_->currentFrame();
    EXPECT_EQ(storage().markerEntries().front()->location(), one->location()) << "the marker stays where it was";
}

TEST_F(TimelineLaneWindowTest, AClickedRegionIsTheLoopUntilEscapeOrASeekOutsideIt) {
    auto region = addRegion(2, 4);
    auto marker = addMarker(6);
    playback_->seekToFrame(7 * unit_);
    settle();
    const QRect box = itemRect(kRegions, region);
    ASSERT_FALSE(box.isEmpty());

    // A click on the region chooses it as the loop and brings the playhead to it.
    click(box.center());
    EXPECT_EQ(playback_->activeRegion(), region);
    EXPECT_EQ(playback_->currentFrame(), region->location());
    EXPECT_EQ(selectedSection(), kRegions);

    // Escape ends the choice.
    key(Qt::Key_Escape);
    EXPECT_FALSE(playback_->hasActiveRegion());
    EXPECT_EQ(selectedSection(), std::nullopt);

    // A seek inside the loop keeps it, one outside ends it.
    click(box.center());
    ASSERT_EQ(playback_->activeRegion(), region);
    const double perPoint = double(region->length()) / box.width();
    click({box.center().x(), kRulerY});
    EXPECT_EQ(playback_->activeRegion(), region);
    EXPECT_NEAR(double(playback_->currentFrame()), 3.0 * unit_, 3 * perPoint);
    click({markerPoint(marker).x() + 20, kRulerY});
    EXPECT_FALSE(playback_->hasActiveRegion());
    EXPECT_EQ(selectedSection(), std::nullopt) << "the lane follows the playback";
}

TEST_F(TimelineLaneWindowTest, TheLaneFollowsTheLoopAndTheMarkerChosenElsewhere) {
    auto first = addRegion(1, 2), second = addRegion(4, 5);
    auto marker = addMarker(6);
    // As the toolbar's and the heads-up display's region and marker buttons choose them.
    const struct {
        const char* how;
        std::function<void()> choose;
        std::optional<int> section;
        std::shared_ptr<TeskUserEntry> shown;
    } steps[] = {
        {"next region", [&] { playback_->setActiveRegion(second); }, kRegions, second},
        {"other region", [&] { playback_->setActiveRegion(first); }, kRegions, first},
        {"a marker", [&] { playback_->setSelectedMarker(marker); }, kMarkers, marker},
        {"no marker", [&] { playback_->setSelectedMarker(nullptr); }, std::nullopt, nullptr},
        {"region again", [&] { playback_->setActiveRegion(second); }, kRegions, second},
        {"no region", [&] { playback_->setActiveRegion(nullptr); }, std::nullopt, nullptr},
    };
    for (const auto& step : steps) {
        step.choose();
        settle();
        EXPECT_EQ(selectedSection(), step.section) << step.how;
        if (!step.shown) continue;
        const auto& selection = lane_->selectionIndexPaths();
        ASSERT_EQ(selection.size(), 1u) << step.how;
        auto* item = lane_->item(*selection.begin());
        auto* marker = dynamic_cast<TimelineMarkerView*>(item);
        auto* region = dynamic_cast<TimelineRegionView*>(item);
        EXPECT_EQ(marker ? std::shared_ptr<TeskUserEntry>(marker->marker())
                         : region ? std::shared_ptr<TeskUserEntry>(region->region()) : nullptr,
                  step.shown)
            << step.how;
    }
    // A loop chosen elsewhere while the playhead is outside it brings the playhead to its start.
    playback_->seekToFrame(7 * unit_);
    playback_->setActiveRegion(first);
    settle();
    EXPECT_EQ(playback_->currentFrame(), first->location());
}

TEST_F(TimelineLaneWindowTest, AMarkerPickedInTheLaneIsTheOneDeleteRemoves) {
    auto keep = addMarker(1), pick = addMarker(5);
    auto region = addRegion(2, 4);

    click(markerPoint(pick));
    EXPECT_EQ(playback_->selectedMarker(), pick);
    EXPECT_EQ(selectedSection(), kMarkers);
    key(Qt::Key_Escape);
    EXPECT_EQ(playback_->selectedMarker(), nullptr);

    // Not while the song plays.
    playback_->startFilePlaying();
    settle();
    click(markerPoint(pick));
    EXPECT_EQ(playback_->selectedMarker(), nullptr);
    playback_->stopFilePlaying();
    settle();

    // The loop chosen in the lane, the marker from the transport: one Delete removes both.
    click(itemRect(kRegions, region).center());
    ASSERT_EQ(playback_->activeRegion(), region);
    playback_->setSelectedMarker(pick);
    settle();
    EXPECT_EQ(selectedSection(), kMarkers);
    key(Qt::Key_Delete);
    EXPECT_TRUE(storage().regionEntries().empty());
    ASSERT_EQ(storage().markerEntries().size(), 1u);
    EXPECT_EQ(storage().markerEntries().front(), keep);

    // Picked in the lane, then deleted with Backspace.
    click(markerPoint(keep));
    ASSERT_EQ(playback_->selectedMarker(), keep);
    key(Qt::Key_Backspace);
    EXPECT_TRUE(storage().markerEntries().empty());
    EXPECT_TRUE(document_->undoManager()->canUndo());

    // The toolbar's marker button removes the marker picked in the lane, not another.
    auto other = addMarker(2), picked = addMarker(6);
    click(markerPoint(picked));
    ASSERT_EQ(playback_->selectedMarker(), picked);
    auto* button = window_->findChild<QAbstractButton*>("TeskMarkersItemGroup.place");
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
    ASSERT_EQ(storage().markerEntries().size(), 1u);
    EXPECT_EQ(storage().markerEntries().front(), other);
}

TEST_F(TimelineLaneWindowTest, ResizingTheLoopingRegionMovesTheLoopWhileItPlays) {
    auto region = addRegion(2, 4);
    click(itemRect(kRegions, region).center());
    ASSERT_EQ(playback_->activeRegion(), region);
    playback_->startFilePlaying();
    settle();
    ASSERT_TRUE(playback_->isLooping());
    EXPECT_EQ(playback_->loopRange(), region->range());

    QWidget* handle = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (auto* w : lane_->findChildren<QWidget*>("regionEndHandle"))
            if (w->isVisible()) handle = w;
        return handle != nullptr;
    }));
    const double perPoint = double(region->length()) / itemRect(kRegions, region).width();
    const QPoint grip = handle->rect().center();
    const int travel = int(std::lround(unit_ / perPoint));  // an eighth of the song further
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, grip);
    for (int step = 1; step <= 8; ++step) move(handle, grip + QPoint(travel * step / 8, 0));
    // Before the release the loop already runs to the new end.
    EXPECT_GT(playback_->loopRange().length, 2 * unit_ + unit_ / 2);
    release(handle, grip + QPoint(travel, 0));
    ASSERT_EQ(storage().regionEntries().size(), 1u);
    const auto resized = storage().regionEntries().front();
    EXPECT_GT(resized->length(), 2 * unit_ + unit_ / 2);
    EXPECT_EQ(playback_->loopRange(), resized->range());
    EXPECT_TRUE(playback_->activeRegion() && playback_->activeRegion()->range() == resized->range());
    playback_->stopFilePlaying();
}

TEST_F(TimelineLaneWindowTest, TheRegionMenuExportsThatRegionAndShowsTheKindsInTheirColours) {
    auto region = addRegion(2, 4, "Second Verse");
    const QRect box = itemRect(kRegions, region);
    ASSERT_FALSE(box.isEmpty());
    RegionEntryView* body = nullptr;
    for (auto* view : lane_->findChildren<QWidget*>())
        if (auto* entry = dynamic_cast<RegionEntryView*>(view); entry && entry->regionEntry() == region && entry->isVisible())
            body = entry;
    ASSERT_NE(body, nullptr);

    // The right click's menu.
    QContextMenuEvent ask(QContextMenuEvent::Mouse, body->rect().center(), body->mapToGlobal(body->rect().center()));
    QApplication::sendEvent(body, &ask);
    QMenu* menu = nullptr;
    ASSERT_TRUE(waitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }));

    // Each kind's item shows a bar of its colour across the icon column, not a dash.
    const QImage picture = menu->grab().toImage();
    int kinds = 0;
    for (QAction* action : menu->actions()) {
        if (!action->text().isEmpty() || action->isSeparator()) continue;
        ++kinds;
        const QRect row = menu->actionGeometry(action);
        const QColor expected = action->icon().pixmap(QSize(80, 80)).toImage().pixelColor(40, 10);
        int run = 0, longest = 0;
        const double ratio = picture.devicePixelRatio();
        for (int x = row.left(); x < row.right(); ++x) {
            const QColor seen = picture.pixelColor(int(x * ratio), int(row.center().y() * ratio));
            const bool same = std::abs(seen.red() - expected.red()) < 16 && std::abs(seen.green() - expected.green()) < 16 &&
                              std::abs(seen.blue() - expected.blue()) < 16;
            run = same ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        EXPECT_GE(longest, 60) << "kind item " << kinds;
    }
    EXPECT_EQ(kinds, 4);

    // Export Region… opens the song's export over that region.
    QAction* exportItem = nullptr;
    for (QAction* action : menu->actions())
        if (action->text().startsWith("Export Region")) exportItem = action;
    ASSERT_NE(exportItem, nullptr);
    menu->close();
    exportItem->trigger();
    settle();
    ASSERT_NE(window_->savePanel(), nullptr);
    const QStringList chosen = window_->savePanel()->selectedFiles();
    ASSERT_FALSE(chosen.isEmpty());
    EXPECT_TRUE(chosen.front().contains("Second Verse")) << chosen.front().toStdString();
    window_->savePanel()->reject();
    settle();
}

TEST_F(TimelineLaneWindowTest, RenameInTheRegionMenuEditsTheTitleWhereItStands) {
    auto region = addRegion(1, 6, "Verse");
    RegionEntryView* body = nullptr;
    for (auto* view : lane_->findChildren<QWidget*>())
        if (auto* entry = dynamic_cast<RegionEntryView*>(view); entry && entry->regionEntry() == region && entry->isVisible())
            body = entry;
    ASSERT_NE(body, nullptr);
    const auto rename = [&](const QString& text, Qt::Key end) {
        std::unique_ptr<QMenu> menu(body->makeContextMenu());
        menu->actions().front()->trigger();  // Rename…
        settle();
        auto* editor = dynamic_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->selectedText(), QString::fromStdString(storage().regionEntries().front()->name().value_or("")));
        // Over the title pill, inside the region.
        EXPECT_TRUE(body->rect().contains(QRect(editor->mapTo(body, QPoint(0, 0)), editor->size())));
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, end);
        settle();
    };
    rename("Chorus", Qt::Key_Return);
    ASSERT_EQ(storage().regionEntries().size(), 1u);
    EXPECT_EQ(storage().regionEntries().front()->name(), std::optional<std::string>("Chorus"));
    rename("never", Qt::Key_Escape);
    EXPECT_EQ(storage().regionEntries().front()->name(), std::optional<std::string>("Chorus"));
    document_->undoManager()->undo();
    EXPECT_EQ(storage().regionEntries().front()->name(), std::optional<std::string>("Verse"));
}

// A song of thousands of markers, regions, beats and chords, the whole song in
// sight: the lanes make views for what they can show apart, at most one a
// point (the chord strip one for each chord not hidden by its neighbours),
// not one for every entry; a marker chosen elsewhere still shows chosen.
TEST_F(TimelineLaneWindowTest, ThousandsOfEntriesGetTheViewsTheLanesCanShow) {
    constexpr int count = 3000;
    const std::int64_t frames = playback_->totalFrames();
    const auto at = [&](int i, int of) { return std::int64_t(double(frames) * i / of); };
    std::vector<std::shared_ptr<TeskMarkerEntry>> markers;
    std::vector<std::shared_ptr<TeskRegionEntry>> regions;
    std::vector<std::shared_ptr<TeskChordEntry>> chords;
    std::vector<std::shared_ptr<TeskBeatEntry>> beats;
    for (int i = 0; i < count; ++i) {
        markers.push_back(storage().newMarkerEntry());
        markers.back()->setLocation(at(i, count));
        regions.push_back(storage().newVerseRegionEntry());
        regions.back()->setRange({at(i, count), std::max<std::int64_t>(1, at(1, count) - 1)});
        chords.push_back(storage().newChordEntry());
        chords.back()->setLocation(at(i, count) + 1);
        chords.back()->setChord(ZChord::chordWithString(i % 2 ? "G" : "C"));
    }
    // Four beats to a bar: a downbeat every 0.4 points.
    storage().removeBeatEntriesInArray(storage().beatEntries());
    for (int i = 0; i < 4 * count; ++i) {
        beats.push_back(storage().newBeatEntry());
        beats.back()->setLocation(at(i, 4 * count));
        beats.back()->setDownbeat(i % 4 == 0);
    }
    storage().addMarkerEntriesFromArray(markers);
    storage().addRegionEntriesFromArray(regions);
    storage().addChordEntriesFromArray(chords);
    storage().addBeatEntriesFromArray(beats);
    document_->userDidChangeTimelineDisplay(int(TeskTimelineDisplay::bars));
    settle();
    lane_->layoutIfNeeded();

    Tavrin::CollectionView* strip = nullptr;
    for (auto* view : window_->findChildren<Tavrin::CollectionView*>())
        if (view->accessibleName() == "chord entries") strip = view;
    ASSERT_NE(strip, nullptr);
    strip->layoutIfNeeded();
    const auto shown = [](Tavrin::CollectionView* view, int section) {
        int n = 0;
        for (const auto& p : view->indexPathsForVisibleItems()) n += p.section == section;
        return n;
    };
    const int width = lane_->viewport()->width();
    ASSERT_GT(width, 500);
    // One a point, with those that stand partly in sight at either edge (a
    // region's frame takes its handles' width on either side).
    const int points = width + 2 * int(TimelineViewDataSource::regionHandleWidth) + 1;
    ASSERT_EQ(lane_->numberOfItems(kMarkers), count);
    constexpr int kTickMarks = 0, kTickLabels = 1;
    const struct {
        const char* what;
        int shown, most;
    } lanes[] = {
        {"markers", shown(lane_, kMarkers), points},
        {"regions", shown(lane_, kRegions), points},
        {"tick marks", shown(lane_, kTickMarks), points},
        // Bar numbers stand at least 24 points apart.
        {"bar numbers", shown(lane_, kTickLabels), width / 24 + 1},
        // A chord's name is wider than ten points.
        {"chords", shown(strip, 0), width / 10},
    };
    for (const auto& lane : lanes) {
        EXPECT_GT(lane.shown, 0) << lane.what;
        EXPECT_LE(lane.shown, lane.most) << lane.what;
    }

    // The first marker, under the next one at its point, chosen from the toolbar.
    EXPECT_EQ(lane_->item({kMarkers, 0}), nullptr);
    const auto chosen = storage().markerEntries()[0];
    playback_->setSelectedMarker(chosen);
    settle();
    EXPECT_FALSE(itemRect(kMarkers, chosen).isEmpty());
    const auto& selection = lane_->selectionIndexPaths();
    ASSERT_EQ(selection.size(), 1u);
    ASSERT_NE(lane_->item(*selection.begin()), nullptr);
    EXPECT_TRUE(lane_->item(*selection.begin())->isSelected());
}
