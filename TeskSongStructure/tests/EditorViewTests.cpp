/*
 * Drives the song structure editor with Qt mouse and key events and checks both what it shows and
 * what reaches the song. Each test builds its own Stage: a twelve-bar song, an environment that
 * logs calls, a controller and a hosted view. An edit runs from widget to controller to
 * environment, which changes the song's storages and queues didEdit; that pushes fresh bars and
 * sections back into the controller. Because this work is deferred, a test calls settle() before
 * it reads a result. An edit can replace an identifier, so the tests look bars and sections up
 * again afterwards.
 */
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

#include "Tavrin/SharedViews.h"
#include "Platform/Dispatch.h"
#include "TestSupport/Qt/WidgetProbe.h"
#include "TeskSongStructure/Core/Strings.h"
#include "TeskSongStructure/SongStructureViews.h"
#include "support/RenderedSong.h"

using namespace TeskSongStructure;
using namespace TeskSongStructureTests;

namespace {

// Alternates between Qt's event loop and the platform's main queue, because work done on one can
// post to the other: a click handled by Qt queues a push, and the push can schedule layout and
// repaint events. Ten rounds let such chains run out; the loop doesn't wait for timers that are
// not yet due.
void settle() {
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        Platform::drainMainQueue();
    }
}

// The editor hosted in a window over a rendered song: an intro of two bars, then
// Verse (bars 3-6), Chorus (7-10) and Bridge (11-12). Every edit is pushed back.
struct Stage {
    RenderedSong song{12, {{"Verse", "verse", 3}, {"Chorus", "chorus", 7}, {"Bridge", "bridge", 11}}};
    std::shared_ptr<SongEnvironment> environment;
    std::unique_ptr<TeskSongStructureController> controller;
    QWidget window;
    std::shared_ptr<Tavrin::ViewController> hosted;

    explicit Stage(int width = 700, int height = 700) {
        // The freezer sounds on the null device.
        ::setenv("TESK_AUDIO_OUTPUT", "null", 1);
        // Runs whatever an earlier test in the same process left queued, before this stage has
        // objects that could be affected.
        settle();
        environment = std::make_shared<SongEnvironment>(song);
        controller = std::make_unique<TeskSongStructureController>(environment);
        // The callback captures this Stage, so it must not run after the Stage is gone; the
        // destructor's settle() takes care of pushes still waiting.
        environment->didEdit = [this] { song.push(*environment, *controller); };
        hosted = makeViewController(*controller);
        hosted->view()->setParent(&window);
        window.resize(width, height);
        hosted->view()->resize(width, height);
        window.show();
        // The first push fills the editor. Until then the controller has been given no bars or
        // sections by this stage.
        song.push(*environment, *controller);
        settle();
    }
    // Popups are top-level widgets that the window doesn't necessarily take with it, so those
    // still visible are closed first. The settle() then runs close events and queued pushes while
    // the song, environment and controller still exist.
    ~Stage() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != &window && w->isVisible() && w->windowFlags().testFlag(Qt::Popup)) w->close();
        settle();
    }
    SongStructureView& view() { return *static_cast<SongStructureView*>(hosted->view()); }
    std::shared_ptr<SongStructureModel> model() { return controller->model(); }
    std::vector<Bar> bars() { return song.bars(); }
    // Finds a grid through the model, not through the drawn title: the first bar of the grid
    // identifies its section, and that section's title is compared. An empty title asks for the
    // run of bars before the first section. Returns null when nothing matches, and assumes that an
    // assigned grid has at least one bar.
    CollectionOfBarsView* grid(const std::string& title) {
        for (QWidget* v : view().sectionViews()) {
            if (auto* a = dynamic_cast<AssignedSectionView*>(v); a && a->barsView()->model()) {
                const auto section = model()->sectionContainingBar(a->barsView()->model()->bars()[0].id);
                if (section && section->assigned() && section->assigned()->title() == title) return a->barsView();
            }
            if (auto* u = dynamic_cast<UnassignedSectionView*>(v); u && title.empty()) return u->barsView();
        }
        return nullptr;
    }
    // Looks up the section view itself, for tests that need its title or popover. The model must
    // already know the view's first bar, since the lookup result is dereferenced at once; call it
    // after settle().
    AssignedSectionView* section(const std::string& title) {
        for (QWidget* v : view().sectionViews())
            if (auto* a = dynamic_cast<AssignedSectionView*>(v))
                if (a->titleView() && model()->sectionContainingBar(a->barsView()->model()->bars()[0].id)->assigned()->title() == title)
                    return a;
        return nullptr;
    }
    // The bar has to belong to the given grid, as cellRect yields an optional-like result that is
    // dereferenced here. The point is in the grid's own coordinates, which is what QTest expects
    // for a click on that grid.
    QPoint centreOf(CollectionOfBarsView* grid, Bar::ID id) { return grid->cellRect(id)->center().toPoint(); }
};

TEST(SongStructureView, ShowsThePlaceholderUntilSectionsArrive) {
    Stage stage;
    EXPECT_FALSE(stage.view().showsPlaceholder());
    // Empties the controller directly and leaves the song alone, so the later push can bring back
    // the same content.
    stage.controller->replace({}, {});
    settle();
    EXPECT_TRUE(stage.view().showsPlaceholder());
    stage.song.push(*stage.environment, *stage.controller);
    settle();
    EXPECT_FALSE(stage.view().showsPlaceholder());
    // The three named sections plus the unassigned two-bar intro.
    EXPECT_EQ(stage.view().sectionViews().size(), 4u);
}

TEST(SongStructureView, EachViewControllerShowsTheSameModel) {
    // A height of 220 is too little for the four sections, so the last bar lies below the visible
    // part and scrolling can be observed.
    Stage stage(700, 220);
    auto second = makeViewController(*stage.controller);
    ASSERT_NE(second, stage.hosted);
    auto* other = static_cast<SongStructureView*>(second->view());
    other->resize(700, 220);
    other->show();
    settle();
    ASSERT_EQ(other->sectionViews().size(), stage.view().sectionViews().size());
    // Index 0 is the intro, so index 1 is Verse in both views.
    auto* mine = dynamic_cast<AssignedSectionView*>(stage.view().sectionViews()[1]);
    auto* theirs = dynamic_cast<AssignedSectionView*>(other->sectionViews()[1]);
    ASSERT_TRUE(mine && theirs);
    // Compares pointers: the two views must share one bars model, not hold equal copies.
    EXPECT_EQ(mine->barsView()->model(), theirs->barsView()->model());
    // One registry: the playing bar scrolls the view whose cells registered first.
    stage.controller->reflectPlayingBar(stage.bars().back().id.rawValue);
    settle();
    EXPECT_GT(stage.view().scrollArea()->verticalScrollBar()->value(), 0);
    // Drops the second view while the first is still alive, then lets events run so that anything
    // still pointing at the removed view would show up here.
    second.reset();
    settle();
}

// 8 bars a row from 600 points, 4 from 300, else 2; sections at most 900 wide, centred.
TEST(SongStructureView, ColumnsFollowTheWidth) {
    Stage stage(1000, 600);
    const struct {
        int width;
        // The pairs 600/599 and 300/299 sit on either side of the two limits. The closing 650
        // comes straight after 120, so the grid must also grow from 2 columns back to 8, not just
        // shrink.
        std::int64_t columns;
    } cases[] = {{1000, 8}, {600, 8}, {599, 4}, {300, 4}, {299, 2}, {120, 2}, {650, 8}};
    for (const auto& c : cases) {
        // The hosted view is a plain child without a layout, so resizing the window doesn't resize
        // it; both are set by hand.
        stage.window.resize(c.width, 600);
        stage.hosted->view()->resize(c.width, 600);
        settle();
        EXPECT_EQ(stage.view().columns(), c.columns) << c.width;
        for (QWidget* section : stage.view().sectionViews()) {
            if (auto* a = dynamic_cast<AssignedSectionView*>(section)) {
                EXPECT_EQ(a->barsView()->columns(), c.columns);
            }
        }
    }
    stage.window.resize(1000, 600);
    stage.hosted->view()->resize(1000, 600);
    settle();
    QWidget* first = stage.view().sectionViews().front();
    EXPECT_EQ(first->width(), SongStructureView::kMaximumSectionWidth);
    // Maps the section's left edge into the viewport and compares the space on both sides. In a
    // viewport 1000 wide, a section of 900 leaves 50 left and 50 right; the tolerance of 2 allows
    // for rounding.
    const QPoint left = first->mapTo(stage.view().scrollArea()->viewport(), QPoint(0, 0));
    const int right = stage.view().scrollArea()->viewport()->width() - (left.x() + first->width());
    EXPECT_NEAR(left.x(), right, 2);
}

TEST(CollectionOfBarsView, ClicksAndTheContextMenu) {
    Stage stage;
    auto* verse = stage.grid("Verse");
    ASSERT_TRUE(verse);
    // Indices run one behind bar numbers: bars[2] is bar 3, the first of Verse, and bars[3] is bar
    // 4.
    const auto bars = stage.bars();
    // A click selects the bar and seeks to it.
    QTest::mouseClick(verse, Qt::LeftButton, {}, stage.centreOf(verse, bars[3].id));
    settle();
    EXPECT_EQ(stage.model()->selection().bars, std::set<Bar::ID>{bars[3].id});
    EXPECT_EQ(stage.environment->log.back(), "seek " + std::to_string(bars[3].id.rawValue));
    EXPECT_EQ(stage.environment->lastSeekFrame, stage.song.downbeats()[3]->location());
    // The selected cell draws its selected background (fill1 in the light scheme).
    const QImage picture = TestSupport::grab(verse);
    // A point 30 to the right and 20 below the cell's corner, used to sample the background
    // colour.
    const QPoint probe = verse->cellRect(bars[3].id)->topLeft().toPoint() + QPoint(30, 20);
    EXPECT_TRUE(TestSupport::sameColor(TestSupport::pixel(picture, probe.x(), probe.y()),
                                       paletteFill(ColorSet::Verse, 1, verse)));

    // The first bar of a named section cannot start a section; the others can.
    // The menus go with their grid.
    QMenu* first = verse->makeContextMenu(bars[2].id);
    QMenu* second = verse->makeContextMenu(bars[3].id);
    ASSERT_EQ(first->actions().size(), 3);
    EXPECT_FALSE(first->actions()[0]->isEnabled());
    EXPECT_TRUE(second->actions()[0]->isEnabled());
    EXPECT_TRUE(first->actions()[1]->isEnabled());
    EXPECT_EQ(first->actions()[2]->text().toStdString(), localizedString(StringsKey::song_structure_edit_beat_count));
    // Bar 1 is the first of its run too, but the run has no section entry, so a section may start
    // there.
    QMenu* intro = stage.grid("")->makeContextMenu(bars[0].id);
    EXPECT_TRUE(intro->actions()[0]->isEnabled());

    // Creating a section at bar 5: the new section arrives with the push, the bar stays selected.
    second->actions()[0]->trigger();
    settle();
    EXPECT_EQ(stage.song.songStructure->sectionEntries().size(), 4u);
    EXPECT_EQ(stage.view().sectionViews().size(), 5u);
    EXPECT_EQ(stage.model()->selection().bars, std::set<Bar::ID>{bars[3].id});
}

// A drag of the downbeat auditions every accepted move through the freezer and
// moves the bar once, when the editor closes.
TEST(BeatEditorView, DragAuditionsThroughTheFreezerAndCommitsOnce) {
    Stage stage;
    const auto bars = stage.bars();
    const Bar::ID bar = bars[7].id;  // bar 8, in the chorus
    // Reporting the bar as playing also makes it the selected one, which editSelectedBar then
    // opens. The tests use this to open an editor without a click.
    stage.controller->reflectPlayingBar(bar.rawValue);
    stage.controller->editSelectedBar();
    settle();
    auto* chorus = stage.grid("Chorus");
    ASSERT_TRUE(chorus && chorus->popover() && chorus->popover()->isShown());
    auto* editor = dynamic_cast<BeatEditorView*>(chorus->popover()->contentViewController()->view());
    ASSERT_TRUE(editor);
    // The strip is centred on the downbeat: 256 values before it, 256 after.
    ASSERT_EQ(chorus->model()->barLocationEditor()->waveform().size(), 512u);
    EXPECT_EQ(chorus->model()->barLocationEditor()->beatLabel(), "8");

    // The handle's travel is measured as a fraction of the strip: a move of 60 on a strip 480 wide
    // is an adjustment of 0.125. adjustedLocation doubles it, so the downbeat moves a quarter of
    // the way to the next one.
    const double width = editor->contentRect().width();
    const QPoint start = editor->handleRect().center().toPoint();
    // Drops earlier entries so that the log can be compared as a whole after the drag.
    stage.environment->log.clear();
    QTest::mousePress(editor, Qt::LeftButton, {}, start);
    QTest::mouseMove(editor, start + QPoint(3, 0));  // not yet a drag
    for (int dx : {20, 40, 60}) QTest::mouseMove(editor, start + QPoint(dx, 0));
    QTest::mouseMove(editor, start + QPoint(int(width), 0));  // past the strip: ignored
    settle();
    ASSERT_TRUE(stage.environment->freezer());
    EXPECT_TRUE(stage.environment->freezer()->isPlaying());
    // Worked out before the popover closes, because adjustedLocation needs the bar's present
    // identifier and neighbours. Once the move is applied the old identifier is no longer found
    // and the result would be 0.
    const auto expectedFrame = stage.environment->adjustedLocation(60.0 / width, bar.rawValue);
    // The frame still belongs to the move of 60, which shows that the move past the strip changed
    // nothing.
    EXPECT_EQ(stage.environment->lastFrozenFrame, expectedFrame);
    EXPECT_GT(expectedFrame, stage.song.downbeats()[7]->location());
    QTest::mouseRelease(editor, Qt::LeftButton, {}, start + QPoint(int(width), 0));
    settle();
    EXPECT_FALSE(stage.environment->freezer()->isPlaying());
    // Three accepted moves and one end. The 3-point move and the one past the strip leave no
    // entry, and there is no "apply" yet: releasing the mouse commits the adjustment in the model,
    // not in the song.
    const std::vector<std::string> drag{"audition " + std::to_string(bar.rawValue),
                                        "audition " + std::to_string(bar.rawValue),
                                        "audition " + std::to_string(bar.rawValue), "end"};
    EXPECT_EQ(stage.environment->log, drag);
    EXPECT_EQ(chorus->model()->barLocationEditor()->adjustment(), BeatEditorModel::Adjustment::committed(60.0 / width));

    // Closing the popover moves the bar, once.
    stage.environment->log.clear();
    chorus->popover()->performClose();
    settle();
    std::size_t applies = 0;
    // rfind with position 0 tests for a prefix; the comparison adds 1 for each line that starts
    // with "apply".
    for (const auto& line : stage.environment->log) applies += line.rfind("apply", 0) == 0;
    EXPECT_EQ(applies, 1u);
    // Looked up by position, as the identifier has changed. The bar stays between its neighbours,
    // so it is still the eighth downbeat.
    const auto moved = stage.song.downbeats()[7];
    EXPECT_EQ(moved->location(), expectedFrame);
    // The moved bar comes back under a new identifier, which is selected.
    EXPECT_NE(moved->eventId(), bar.rawValue);
    EXPECT_EQ(stage.model()->selection().bars, std::set<Bar::ID>{Bar::ID(moved->eventId())});
}

// Escape while the handle is dragged closes the popover: the frozen sound ends
// with it and the bar stays where it was.
TEST(BeatEditorView, EscapeDuringADragEndsTheAuditionAndMovesNothing) {
    Stage stage;
    const auto bars = stage.bars();
    const Bar::ID bar = bars[7].id;
    const auto before = stage.song.downbeats()[7]->location();
    stage.controller->reflectPlayingBar(bar.rawValue);
    stage.controller->editSelectedBar();
    settle();
    auto* chorus = stage.grid("Chorus");
    ASSERT_TRUE(chorus && chorus->popover() && chorus->popover()->isShown());
    auto* editor = dynamic_cast<BeatEditorView*>(chorus->popover()->contentViewController()->view());
    ASSERT_TRUE(editor);
    // The sheet keeps its keys from remote control: it hosts the hiding view.
    auto* hiding = editor->findChild<LearnedKeystrokeEventHidingView*>();
    ASSERT_NE(hiding, nullptr);
    EXPECT_TRUE(Tavrin::isExcludedFromEventFiltering(hiding));
    const QPoint start = editor->handleRect().center().toPoint();
    QTest::mousePress(editor, Qt::LeftButton, {}, start);
    for (int dx : {20, 40}) QTest::mouseMove(editor, start + QPoint(dx, 0));
    settle();
    ASSERT_TRUE(stage.environment->freezer());
    // Sound has to be running here, or the check after Escape would pass without proving anything.
    ASSERT_TRUE(stage.environment->freezer()->isPlaying());

    // Sends the key where a user's key press would go, the focused widget, and falls back to the
    // editor when no widget has focus.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : editor, Qt::Key_Escape);
    settle();
    // The popover may be either destroyed or just hidden after closing, so both count as closed.
    EXPECT_TRUE(!chorus->popover() || !chorus->popover()->isShown());
    EXPECT_FALSE(stage.environment->freezer()->isPlaying());
    EXPECT_EQ(stage.song.downbeats()[7]->location(), before);
    for (const auto& line : stage.environment->log) EXPECT_NE(line.rfind("apply", 0), 0u) << line;
}

TEST(SetBeatCountView, TypedCountsAreClampedAndAppliedOnClose) {
    Stage stage;
    const auto bars = stage.bars();
    const struct {
        const char* typed;
        int steps;
        std::int64_t beats;
    } cases[] = {{"", 0, 4}, {"", 2, 6}, {"3", 0, 3}, {"40", 0, 16}, {"0", -1, 1}, {"x", 0, 4}};
    // Each case edits a bar of its own, so an earlier result can't affect the starting value. The
    // six cases use indices 4 to 9: bars 5 and 6 in Verse, then bars 7 to 10 in Chorus.
    int index = 4;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " " + std::to_string(c.steps));
        // Read afresh in each round, because changing a beat count can replace the bar's
        // identifier.
        const auto down = stage.song.downbeats();
        const Bar::ID bar(down[std::size_t(index)]->eventId());
        stage.controller->reflectPlayingBar(bar.rawValue);
        stage.controller->editBeatCountForSelectedBar();
        settle();
        CollectionOfBarsView* grid = index < 6 ? stage.grid("Verse") : stage.grid("Chorus");
        ASSERT_TRUE(grid && grid->popover() && grid->popover()->isShown());
        auto* view = dynamic_cast<SetBeatCountView*>(grid->popover()->contentViewController()->view());
        ASSERT_TRUE(view);
        EXPECT_EQ(view->incrementingView()->field()->text(), "4");
        if (*c.typed) {
            view->incrementingView()->field()->selectAll();
            QTest::keyClicks(view->incrementingView()->field(), c.typed);
        }
        for (int i = 0; i < std::abs(c.steps); ++i) view->incrementingView()->stepBy(c.steps > 0 ? 1 : -1);
        // Nothing is confirmed with Return; closing the popover is what applies the count.
        grid->popover()->performClose();
        settle();
        const auto after = stage.song.downbeats();
        EXPECT_EQ(*stage.song.noteEntries->getNumberOfBeats(after[std::size_t(index)]->eventId()), c.beats);
        ++index;
    }
}

TEST(AssignedSectionView, TitleClicksSelectThenEdit) {
    Stage stage;
    auto* chorus = stage.section("Chorus");
    ASSERT_TRUE(chorus);
    QTest::mouseClick(chorus->titleView(), Qt::LeftButton);
    settle();
    // The view is looked up again after settling, so the test doesn't depend on the old view
    // having survived the selection change.
    chorus = stage.section("Chorus");
    EXPECT_TRUE(chorus->titleView()->isEditing());
    EXPECT_EQ(stage.model()->selection().kind, SongStructureModel::Selection::Kind::section);
    // The section is already selected, so this second click opens the editor instead.
    QTest::mouseClick(chorus->titleView(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(chorus->popover() && chorus->popover()->isShown());
    auto* editor = dynamic_cast<SectionEditorView*>(chorus->popover()->contentViewController()->view());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->titleField()->text(), "Chorus");
    // The bridge swatch, a new title and Return: one edit, and the popover closes.
    QTest::mouseClick(editor->swatches(), Qt::LeftButton, {}, editor->swatches()->swatchRect(3).center().toPoint());
    editor->titleField()->selectAll();
    QTest::keyClicks(editor->titleField(), "Outro");
    QTest::keyClick(editor->titleField(), Qt::Key_Return);
    settle();
    // The whole log is compared, so the title clicks must not have caused a seek, and the new
    // title and colour must arrive together in a single setTitle call.
    EXPECT_EQ(stage.environment->log, std::vector<std::string>{"title+color Outro bridge"});
    const auto entries = stage.song.songStructure->sectionEntries();
    EXPECT_EQ(entries[1]->name(), "Outro");
    EXPECT_EQ(entries[1]->sectionColor().name(), "bridge");
    // The edited section stays selected under its new identifier.
    EXPECT_EQ(stage.model()->selection().section, Section::ID(entries[1]->eventId()));
    EXPECT_TRUE(stage.section("Outro")->titleView()->isEditing());
}

TEST(AssignedSectionView, TheDeleteKeyDeletesTheSelectedSection) {
    Stage stage;
    QTest::keyClick(&stage.window, Qt::Key_Delete);  // nothing selected: nothing happens
    settle();
    EXPECT_EQ(stage.song.songStructure->sectionEntries().size(), 3u);
    QTest::mouseClick(stage.section("Bridge")->titleView(), Qt::LeftButton);
    settle();
    stage.window.activateWindow();
    // The key goes to the hosting window, not to the clicked title, so deletion has to work from
    // anywhere in the window.
    QTest::keyClick(&stage.window, Qt::Key_Delete);
    settle();
    const auto entries = stage.song.songStructure->sectionEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1]->name(), "Chorus");
}

TEST(SongStructureView, ThePlayingBarScrollsIntoViewWithoutSeeking) {
    Stage stage(700, 220);
    auto* scroll = stage.view().scrollArea()->verticalScrollBar();
    EXPECT_EQ(scroll->value(), 0);
    const auto bars = stage.bars();
    stage.controller->reflectPlayingBar(bars.back().id.rawValue);
    settle();
    EXPECT_GT(scroll->value(), 0);
    auto* bridge = stage.grid("Bridge");
    const QRect cell = bridge->cellRect(bars.back().id)->toRect();
    // The cell rectangle is relative to the grid. Mapping its corner to the viewport takes the
    // scroll position into account, so contains() tells whether the whole cell can be seen.
    const QRect inViewport(bridge->mapTo(stage.view().scrollArea()->viewport(), cell.topLeft()), cell.size());
    EXPECT_TRUE(stage.view().scrollArea()->viewport()->rect().contains(inViewport))
        << inViewport.y() << "+" << inViewport.height() << " in " << stage.view().scrollArea()->viewport()->height();
    // The log has been empty since the stage was built, so following playback must not call back
    // into the environment with a seek.
    EXPECT_TRUE(stage.environment->log.empty());  // no seek
    stage.controller->reflectSeekToBeginning();
    settle();
    EXPECT_EQ(scroll->value(), 0);
}

}  // namespace
