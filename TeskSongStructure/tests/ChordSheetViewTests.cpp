#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>

#include "Tavrin/SharedViews.h"
#include "Platform/Dispatch.h"
#include "TeskSongStructure/ChordSheetViews.h"
#include "TeskSongStructure/ChordsController.h"
#include "TeskSongStructure/TapBeatsViews.h"
#include "ZOLTChordDrawing/GuitarChordView.h"
#include "ZOLTChordDrawing/PianoChordView.h"
#include "support/ChordSheetSong.h"

using namespace TeskSongStructure;
using namespace TeskSongStructureTests;
using ZOLTChordDrawing::ChordSize;
using ZOLTChordDrawing::ChordsViewDisplay;

namespace {

// Alternates the two queues, since a block from the main queue can post Qt events and an event
// handler can queue a further block. Ten rounds let such a chain run several steps deep, while the
// fixed count keeps work that reschedules itself from hanging the run.
void settle() {
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        Platform::drainMainQueue();
    }
}

// Writes down what the controller asks of the application, as a verb and an id in call order, so
// that one comparison checks which calls came, in what order, and that no others did.
class RecordingChordsEnvironment : public TeskChordsControllerEnvironment {
public:
    std::vector<std::string> log;
    // Empty until an editor is asked for. The override fills it with emplace, which needs the
    // context to be copyable but not assignable.
    std::optional<ChordEditorPresentationContext> lastContext;
    void seekToChordWithIdentifier(std::uint64_t id) override { log.push_back("seekChord " + std::to_string(id)); }
    void seekToBarWithIdentifier(std::uint64_t id) override { log.push_back("seekBar " + std::to_string(id)); }
    void auditionChordWithIdentifier(std::uint64_t id) override { log.push_back("audition " + std::to_string(id)); }
    std::uint64_t presentChordEditorFor(std::uint64_t id, const ChordEditorPresentationContext& context) override {
        log.push_back("edit " + std::to_string(id));
        lastContext.emplace(context);
        // The answer differs from the id asked for, so the two cannot be mistaken for each other:
        // chord 5 is answered with 12.
        return id + 7;
    }
};

// The chord sheet of a 20-bar song hosted in a window: an intro of two bars,
// then Verse (3-10), Chorus (11-18) and Bridge (19-20).
struct Sheet {
    // The number is a section's first bar, counted from 1. Bars 1 and 2 come before the first
    // listed section and still get a section view, so the sheet shows four sections and Verse is
    // at index 1.
    RenderedSong song{20, {{"Verse", "verse", 3}, {"Chorus", "chorus", 11}, {"Bridge", "bridge", 19}}};
    std::shared_ptr<RecordingChordsEnvironment> environment = std::make_shared<RecordingChordsEnvironment>();
    // A separate defaults object for each sheet: the layout strategy one test writes here does not
    // carry over to the next sheet.
    std::shared_ptr<Platform::UserDefaults> defaults = Platform::UserDefaults::inMemory();
    std::unique_ptr<TeskChordsController> controller;
    // Declared after the controller and so destroyed before it. As the Qt parent it deletes the
    // child widgets it still has while the controller exists.
    QWidget window;

    explicit Sheet(int width = 800, int height = 600, ChordsViewDisplay display = ChordsViewDisplay::chordBoxes,
                   bool pushNow = true) {
        // Runs what an earlier test left queued before this sheet's controller exists.
        settle();
        controller = std::make_unique<TeskChordsController>(environment, defaults);
        // Parented before the window is shown, so that window.show() shows the view with it; Qt
        // hides a widget whose parent changes.
        controller->makeViewController()->view()->setParent(&window);
        window.resize(width, height);
        // The window has no layout, so its own resize does not reach the view; the same size is
        // set by hand.
        controller->makeViewController()->view()->resize(width, height);
        window.show();
        // Pushed after the window is shown, because a hidden sheet builds no views. With pushNow
        // false a test can hide the view or change the size before the first song arrives.
        if (pushNow) push(song, *controller, display);
        settle();
    }
    // An unchecked cast: it holds as long as the controller's view is a ChordsView.
    ChordsView& view() { return *static_cast<ChordsView*>(controller->makeViewController()->view()); }
    // Flattens the sections in sheet order, so the index is the bar's number less one: 0 and 1 are
    // the intro, 2 is the first bar of Verse and 19 the last of Bridge. The pointers belong to the
    // sheet and are collected anew at each call.
    std::vector<ChordBarView*> bars() {
        std::vector<ChordBarView*> all;
        for (auto* section : view().sectionViews())
            for (auto* bar : section->barViews()) all.push_back(bar);
        return all;
    }
    // Counts from 0. A missing bar throws from at() instead of reading past the end.
    ChordBarView* bar(std::size_t index) { return bars().at(index); }
    // Settles first so that calls still queued are included, then empties the log, so each check
    // sees just what came since the last one.
    std::vector<std::string> takeLog() {
        settle();
        return std::exchange(environment->log, {});
    }
};
using V = std::vector<std::string>;

// Walks the sheet through four states: no song yet, a full song, a section whose bars are unknown,
// and no sections at all.
TEST(ChordSheetViews, ThePlaceholderStandsInWithoutSections) {
    Sheet sheet(800, 600, ChordsViewDisplay::chordBoxes, false);
    EXPECT_TRUE(sheet.view().showsPlaceholder());
    push(sheet.song, *sheet.controller);
    settle();
    // An assertion that stops the test, since the lines below index into the sections.
    ASSERT_FALSE(sheet.view().showsPlaceholder());
    ASSERT_EQ(sheet.view().sectionViews().size(), 4u);
    EXPECT_EQ(sheet.view().sectionViews()[1]->heading()->text(), "Verse");
    EXPECT_EQ(sheet.bars().size(), 20u);
    // Sections without known bars still show (titles only); no sections bring the placeholder back.
    sheet.controller->replace({}, {}, {{5, "Outro", {}, {12345}}});
    settle();
    EXPECT_FALSE(sheet.view().showsPlaceholder());
    // The section names bar 12345, but the list of bars passed with it is empty, so it gets a view
    // without any bar views.
    EXPECT_TRUE(sheet.view().sectionViews()[0]->barViews().empty());
    sheet.controller->replace({}, {}, {});
    settle();
    EXPECT_TRUE(sheet.view().showsPlaceholder());
    // The same view controller at every call.
    EXPECT_EQ(sheet.controller->makeViewController(), sheet.controller->makeViewController());
}

// A hidden sheet (another song view in front) builds no views for what it is
// given; it builds them, from what it was last given, when it shows.
TEST(ChordSheetViews, AHiddenSheetBuildsItsViewsWhenItShows) {
    Sheet sheet(800, 600, ChordsViewDisplay::chordBoxes, false);
    // Hides the chord view itself while its window stays visible, before it has been given any
    // song.
    sheet.view().hide();
    push(sheet.song, *sheet.controller);
    settle();
    EXPECT_TRUE(sheet.view().sectionViews().empty());
    sheet.view().show();
    settle();
    EXPECT_FALSE(sheet.view().showsPlaceholder());
    ASSERT_EQ(sheet.view().sectionViews().size(), 4u);
    EXPECT_EQ(sheet.bars().size(), 20u);
    // The fourth bar has both its chords, so the late build fills the bars too and does not stop
    // at the sections.
    ASSERT_EQ(sheet.bar(3)->chordViews().size(), 2u);
    // It goes on following the song once shown.
    sheet.controller->replace({}, {}, {{5, "Outro", {}, {12345}}});
    settle();
    // One section and not five: a replacement drops the four that were there.
    EXPECT_EQ(sheet.view().sectionViews().size(), 1u);
}

// A bar of hundreds of chords shows them in one row, never wider than a
// section: only the chords that start within it get views, more once larger
// chords get smaller.
TEST(ChordSheetViews, ABarMakesViewsForTheChordsItsRowCanShow) {
    Sheet sheet(1200, 600, ChordsViewDisplay::chordBoxes, false);
    // Starts large, so that the later change to regular leaves room in the row for more cells.
    sheet.controller->updateChordsSize(ChordSize::large);
    auto values = chordSheetValues(sheet.song, ChordsViewDisplay::chordBoxes);
    for (int i = 0; i < 300; ++i) {
        // A copy and not a reference: the push_back below may reallocate the vector and would
        // leave a reference dangling.
        ChordItem chord = values.chords.front();
        // The copies get ids 2,000,000 to 2,000,299, one each, so that the bar's content refers to
        // 300 separate chords.
        chord.id = 2'000'000 + std::uint64_t(i);
        values.chords.push_back(chord);
        values.bars.at(3).content.push_back(BarItem::Content::chord(chord.id));
    }
    sheet.controller->replace(values.bars, values.chords, values.sections);
    settle();
    // Reads the views afresh at each call, because the change of size below alters how many there
    // are.
    const auto lastStart = [&] {
        const auto& views = sheet.bar(3)->chordViews();
        return views.back()->x();
    };
    const auto large = sheet.bar(3)->chordViews().size();
    EXPECT_GT(large, 3u);
    EXPECT_LT(large, 100u);
    // The limit is on where the last cell starts, not where it ends; that cell may run over the
    // edge.
    EXPECT_LE(lastStart(), ChordsView::kMaximumSectionWidth);
    const auto& last = *sheet.bar(3)->chordViews().back();
    // Together with the check above this fixes the count from both sides. With a limit of 1000 and
    // cells of 90 with 10 trailing, starts run 0, 100 and so on to 1000: the eleventh cell is
    // made, and a twelfth would start at 1100.
    EXPECT_GT(last.x() + last.width() + ChordBarView::kCellTrailing, ChordsView::kMaximumSectionWidth)
        << "the next would start beyond the widest row";
    EXPECT_EQ(sheet.bar(4)->chordViews().size(), 1u) << "the other bars keep all theirs";

    sheet.controller->updateChordsSize(ChordSize::regular);
    settle();
    EXPECT_GT(sheet.bar(3)->chordViews().size(), large);
    EXPECT_LE(lastStart(), ChordsView::kMaximumSectionWidth);
}

TEST(ChordSheetViews, BarsShowTheirChordsAndSpacers) {
    Sheet sheet;
    // The first bar: an empty slot and no chord; the fourth: two chords.
    EXPECT_TRUE(sheet.bar(0)->chordViews().empty());
    ASSERT_EQ(sheet.bar(3)->chordViews().size(), 2u);
    auto* cell = sheet.bar(1)->chordViews()[0];
    EXPECT_EQ(cell->titleView()->state().title, "G");
    ASSERT_NE(cell->chordBox(), nullptr);
    EXPECT_TRUE(cell->chordBox()->isVisible());
    // A cell hosts the diagram of the current display; with chord boxes there is no keyboard.
    EXPECT_EQ(cell->piano(), nullptr);
    // Every cell stands beneath the flag and inside its bar.
    for (auto* bar : sheet.bars()) {
        const QRectF flag = bar->flagRect();
        for (auto* view : bar->chordViews()) {
            EXPECT_GE(view->geometry().top(), flag.bottom());
            // QRect::right() is x + width - 1, so a cell that ends flush with a bar 200 wide
            // reports 199.
            EXPECT_LE(view->geometry().right(), bar->width());
        }
    }
    // The pill is never narrower than its minimum, and centred text fits in it.
    const auto* title = cell->titleView();
    EXPECT_GE(title->width(), 44);
    // Asks for 20 beyond the text, less 1 for rounding to whole pixels: text 50.4 wide needs at
    // least 69.4, so a pill of 70 passes and one of 69 fails.
    EXPECT_GE(title->width(), title->label()->intrinsicContentSize().width + 20 - 1);
}

// The same click has two meanings. On a chord not yet selected it selects, sounds and seeks; on
// the selected one it asks for the editor instead, with no second audition or seek.
TEST(ChordSheetViews, TappingTheSelectedChordAsksForTheEditor) {
    Sheet sheet;
    auto* cell = sheet.bar(2)->chordViews()[0];
    const std::uint64_t chordID = cell->model()->id();
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(cell->model()->isSelected());
    EXPECT_EQ(sheet.takeLog(), (V{"audition " + std::to_string(chordID), "seekChord " + std::to_string(chordID)}));
    settle();
    // Fetched again after settling, because the editor request below is compared with the cell
    // that is on the sheet now.
    cell = sheet.bar(2)->chordViews()[0];
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(sheet.takeLog(), (V{"edit " + std::to_string(chordID)}));
    ASSERT_TRUE(sheet.environment->lastContext.has_value());
    EXPECT_EQ(sheet.environment->lastContext->sourceView(), cell);
    // The rectangle is in the cell's own coordinates, starting at 0, 0, and so is meaningful just
    // together with sourceView().
    EXPECT_EQ(sheet.environment->lastContext->sourceRect(), QRectF(cell->rect()));
    EXPECT_EQ(sheet.environment->lastContext->presentingViewController(), sheet.controller->makeViewController());

    // While the song plays the same tap does nothing.
    sheet.controller->setPlaybackActive(true);
    settle();
    // The chord is still the selected one, so with playback stopped this click would have logged
    // another edit.
    QTest::mouseClick(sheet.bar(2)->chordViews()[0], Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(sheet.takeLog().empty());
}

TEST(ChordSheetViews, TappingAFlagSelectsTheBarAndSeeks) {
    Sheet sheet;
    // Selects through the model so that the flag click has a chord to deselect. This leaves no
    // entry in the log: the check below expects the bar's seek alone.
    sheet.controller->chordsModel()->selectChord(sheet.bar(1)->chordViews()[0]->model()->id());
    auto* bar = sheet.bar(5);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->flagRect().center().toPoint());
    EXPECT_TRUE(bar->model()->isSelected());
    EXPECT_FALSE(sheet.bar(1)->chordViews()[0]->model()->isSelected());
    EXPECT_EQ(sheet.takeLog(), (V{"seekBar " + std::to_string(bar->model()->id())}));
    // Below the flag a bar answers nothing.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 2, bar->height() - 2));
    EXPECT_TRUE(sheet.takeLog().empty());
}

// Right of the number, in the flag's trailing space, is the flag too.
TEST(ChordSheetViews, AClickRightOfTheBarNumberSelectsTheBar) {
    Sheet sheet;
    auto* bar = sheet.bar(5);
    const QRectF flag = bar->flagRect();
    const QPoint beside = QPointF(flag.right() + 12, flag.center().y()).toPoint();
    // Guards the premise: in a bar too narrow to hold the point, the click would say nothing about
    // the flag's trailing space.
    ASSERT_TRUE(bar->rect().contains(beside));
    QTest::mouseClick(bar, Qt::LeftButton, {}, beside);
    EXPECT_TRUE(bar->model()->isSelected());
    EXPECT_EQ(sheet.takeLog(), (V{"seekBar " + std::to_string(bar->model()->id())}));
}

TEST(ChordSheetViews, TheLayoutStrategyFollowsItsUserDefault) {
    Sheet sheet(900, 700);
    EXPECT_EQ(sheet.view().strategy(), BarsOfChordsStrategy::wrapped);
    // The bar's parent is taken as the line's width. It is a double so that the division below
    // keeps its fraction; between integers a quarter would come out as 0.
    auto lineWidth = [&](ChordBarView* bar) { return double(bar->parentWidget()->width()); };
    // Subdivided: every bar a quarter, half or whole line.
    (void)sheet.defaults->setObject("Subdivided", kChordsViewLayoutStrategyKey);
    settle();
    for (auto* section : sheet.view().sectionViews()) EXPECT_EQ(section->barsLayout()->strategy(), BarsOfChordsStrategy::subdivided);
    for (auto* bar : sheet.bars()) {
        const double share = bar->width() / lineWidth(bar);
        EXPECT_TRUE(std::abs(share - 0.25) < 0.01 || std::abs(share - 0.5) < 0.01 || std::abs(share - 1) < 0.01) << share;
    }
    // Justified: every full line ends flush with the line.
    (void)sheet.defaults->setObject("Justified", kChordsViewLayoutStrategyKey);
    settle();
    auto* verse = sheet.view().sectionViews()[1];
    EXPECT_EQ(verse->barsLayout()->strategy(), BarsOfChordsStrategy::justified);
    int lastRight = 0;
    // The 1 turns Qt's inclusive right() into the edge: a bar at 600 with width 200 reports 799
    // and ends at 800. The maximum is that of the bar reaching furthest right, so an overrun would
    // show as well.
    for (auto* bar : verse->barViews()) lastRight = std::max(lastRight, bar->geometry().right() + 1);
    EXPECT_NEAR(lastRight, lineWidth(verse->barViews()[0]), 1);
    // An unknown text reads as wrapped.
    (void)sheet.defaults->setObject("justified", kChordsViewLayoutStrategyKey);
    settle();
    // The match is case-sensitive: "Justified" was accepted above, "justified" falls back.
    EXPECT_EQ(sheet.view().strategy(), BarsOfChordsStrategy::wrapped);
}

TEST(ChordSheetViews, ThePlayingBarScrollsIntoViewOnlyWhilePlaying) {
    Sheet sheet(800, 300);
    QScrollBar* scroll = sheet.view().scrollArea()->verticalScrollBar();
    // The window is only 300 high so that the song overflows it. Without anything to scroll, the
    // checks for 0 below would prove nothing.
    ASSERT_GT(scroll->maximum(), 0);
    auto* last = sheet.bars().back();
    // 0 stands for no chord when the bar is empty.
    const std::uint64_t chord = last->chordViews().empty() ? 0 : last->chordViews()[0]->model()->id();
    sheet.controller->reflectPlaying(last->model()->id(), chord);
    settle();
    // With playback stopped the bar is selected, as the next check shows, but the sheet stays
    // where the user left it.
    EXPECT_EQ(scroll->value(), 0);
    EXPECT_TRUE(sheet.bars().back()->model()->isSelected());

    sheet.controller->setPlaybackActive(true);
    // Bar 15, in the Chorus: far enough from both ends of the song that the scroll range does not
    // keep it from being centred.
    auto* middle = sheet.bars()[14];
    sheet.controller->reflectPlaying(middle->model()->id(), middle->chordViews()[0]->model()->id());
    settle();
    middle = sheet.bars()[14];
    const QPoint top = middle->mapTo(sheet.view().scrollArea()->widget(), QPoint(0, 0));
    // mapTo gives the bar's place in the scrolled content, so the scroll value is taken off to get
    // its place in the viewport. A bar at 500, 80 high and scrolled by 390, has its centre at 150,
    // the middle of a viewport 300 high.
    const int centre = top.y() + middle->height() / 2 - scroll->value();
    EXPECT_NEAR(centre, sheet.view().scrollArea()->viewport()->height() / 2, 2);
    // Back to the beginning, whether or not the song plays.
    sheet.controller->setPlaybackActive(false);
    sheet.controller->reflectSeekToBeginning();
    settle();
    EXPECT_EQ(scroll->value(), 0);
    // Going back to the beginning moves the scroll position and leaves the selection on the bar
    // last reported.
    EXPECT_TRUE(sheet.bars()[14]->model()->isSelected());
}

TEST(ChordSheetViews, PlaybackDimsTheBarsNotPlaying) {
    Sheet sheet;
    auto* playing = sheet.bar(4);
    sheet.controller->reflectPlaying(playing->model()->id(), playing->chordViews()[0]->model()->id());
    settle();
    // A bar is already reported as playing, yet nothing dims: the dimming waits for playback to be
    // active.
    for (auto* bar : sheet.bars()) EXPECT_EQ(bar->barOpacity(), 1.0);
    sheet.controller->setPlaybackActive(true);
    settle();
    EXPECT_EQ(sheet.bar(4)->barOpacity(), 1.0);
    EXPECT_EQ(sheet.bar(5)->barOpacity(), 0.25);
    EXPECT_EQ(sheet.bar(5)->chordOpacity(sheet.bar(5)->chordViews()[0]), 0.25);
    // The selected chord of a bar not playing stays opaque (chord 1 of bar 4 is also in bar 8? no: select one in bar 5).
    sheet.controller->chordsModel()->selectChord(sheet.bar(5)->chordViews()[0]->model()->id());
    settle();
    EXPECT_EQ(sheet.bar(5)->chordOpacity(sheet.bar(5)->chordViews()[0]), 1.0);
    // The bar and its chords have separate opacities, so a selected chord stands out while its bar
    // stays dimmed.
    EXPECT_EQ(sheet.bar(5)->barOpacity(), 0.25);
}

TEST(ChordSheetViews, TheChordSizeSwitchesInPlace) {
    Sheet sheet;
    auto* cell = sheet.bar(1)->chordViews()[0];
    auto* box = cell->chordBox();
    // Read now, because the same box is expected to grow below and its old width would be lost.
    const int regularWidth = box->width();
    sheet.controller->updateChordsSize(ChordSize::large);
    settle();
    cell = sheet.bar(1)->chordViews()[0];
    EXPECT_EQ(cell->chordBox(), box);  // the same hosted view
    EXPECT_EQ(cell->titleView()->state().size, ChordSize::large);
    EXPECT_GT(box->width(), regularWidth);
    // The pill's minimum grows with the size, from 44 at regular to 60 at large.
    EXPECT_GE(cell->titleView()->width(), 60);
}

TEST(ChordSheetViews, PianoCellsHostAKeyboard) {
    Sheet sheet(800, 600, ChordsViewDisplay::simplePiano);
    auto* cell = sheet.bar(1)->chordViews()[0];
    ASSERT_NE(cell->piano(), nullptr);
    EXPECT_EQ(cell->chordBox(), nullptr);
    EXPECT_TRUE(cell->piano()->style().drawsBackground);
    // G: G, B, D.
    const auto& mask = cell->piano()->keyMask().mask;
    // The mask is indexed by semitones above C, within one octave. G is 7, B is 4 higher at 11,
    // and D is 7 higher at 14, which wraps round to 2.
    EXPECT_TRUE(mask[7] && mask[11] && mask[2]);
    EXPECT_EQ(cell->piano()->keyMask().rootIndex, 7);
}

TEST(ChordSheetViews, TheFlagIsSquareOnTheLeftAndRoundOnTheRight) {
    const QPainterPath flag = barFlagBackground(QRectF(0, 0, 40, 20), 2);
    EXPECT_TRUE(flag.contains(QPointF(0.05, 0.05)));
    EXPECT_TRUE(flag.contains(QPointF(0.05, 19.95)));
    // The point lies 0.05 in from both edges. A square corner contains it, but with a corner
    // radius of 2 it is about 2.76 from the arc's centre and so outside.
    EXPECT_FALSE(flag.contains(QPointF(39.95, 0.05)));
    EXPECT_FALSE(flag.contains(QPointF(39.95, 19.95)));
    // Halfway down, the shape still reaches the right edge: the corners are cut, and the side is
    // not drawn in.
    EXPECT_TRUE(flag.contains(QPointF(39.5, 10)));
}

TEST(ChordSheetViews, AChordWithoutAViewCannotBeAnchored) {
    Sheet sheet;
    std::optional<Platform::Result<std::uint64_t>> answer;
    // The callback writes to a local by reference, so it has to run before the test returns;
    // settle() sees to that.
    sheet.controller->chordsModel()->editChord(424242, [&](Platform::Result<std::uint64_t> r) { answer = std::move(r); });
    settle();
    // Tells a request that was never answered from one answered with a failure. The empty log
    // below shows that the failure came without asking the environment to present anything.
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->ok());
    EXPECT_TRUE(sheet.takeLog().empty());
}

// ---- tap beats -----------------------------------------------------------------------------------

struct RecordingDelegate : TeskTapBeatsControllerDelegate {
    int dismissals = 0;
    void dismissTapBeatsView() override { ++dismissals; }
};

// The tap sheet of a 12-bar song without sections, shown as a window of its own. The tests play
// the application's part: they report start, stop and the current frame to the controller
// themselves.
struct TapSheet {
    RenderedSong song{12, {}};
    // Built from the song, which therefore has to be declared first. What it commits shows up in
    // the song's own downbeats and beats.
    std::shared_ptr<TapEnvironment> environment = std::make_shared<TapEnvironment>(song);
    // Held here as well as given to the controller, so the count can still be read once the
    // controller is gone.
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::unique_ptr<TeskTapBeatsController> controller;
    std::shared_ptr<Tavrin::ViewController> hosted;
    // The length of a bar in sample frames: bars of 2 seconds at 44,100 frames a second would give
    // 88,200.
    std::int64_t barFrames = std::int64_t(RenderedSong::kBarSeconds * RenderedSong::kSampleRate);

    // startBar counts from 0, so the default of 2 puts the playhead at the downbeat of bar 3.
    explicit TapSheet(std::int64_t startBar = 2) {
        settle();
        controller = std::make_unique<TeskTapBeatsController>(startBar * barFrames, environment);
        controller->setDelegate(delegate);
        hosted = controller->makeViewController();
        hosted->view()->resize(700, 420);
        hosted->view()->show();
        settle();
    }
    TapBeatsSheetView& sheet() { return *static_cast<TapBeatsSheetView*>(hosted->view()); }
    // Copies the locations out, so a list taken before an attempt stays as it was when a commit
    // rewrites the song.
    std::vector<std::int64_t> downbeats() const {
        std::vector<std::int64_t> out;
        for (const auto& beat : song.downbeats()) out.push_back(beat->location());
        return out;
    }
    std::vector<std::int64_t> beats() const {
        std::vector<std::int64_t> out;
        for (const auto& beat : song.noteEntries->beatEntries()) out.push_back(beat->location());
        return out;
    }
};

TEST(TapBeatsSheet, FourTappedDownbeatsBecomeTheSongsBars) {
    TapSheet tap;
    auto& view = *tap.sheet().tapBeatsView();
    EXPECT_EQ(view.recordButton()->text(), "Start Recording");
    EXPECT_TRUE(tap.sheet().doneButton()->isEnabled());
    // Before an attempt the panel takes no taps.
    QTest::mouseClick(view.waveformView(), Qt::LeftButton);
    EXPECT_TRUE(tap.controller->model()->tappedBarLocations().empty());

    QTest::mouseClick(view.recordButton(), Qt::LeftButton);
    settle();
    // The click asks for playback and no more. The attempt runs from playbackDidStart, which the
    // test calls next in the application's place.
    EXPECT_EQ(tap.environment->log, (V{"start " + std::to_string(2 * tap.barFrames)}));
    tap.controller->playbackDidStart();
    settle();
    EXPECT_EQ(view.recordButton()->text(), "Stop Recording");
    EXPECT_FALSE(tap.sheet().doneButton()->isEnabled());

    // The user taps a little late on bars 4 to 7 (their downbeats + 300 frames).
    const auto before = tap.downbeats();
    std::vector<std::int64_t> taps;
    for (int bar = 3; bar <= 6; ++bar) {
        const std::int64_t frame = before[std::size_t(bar)] + 300;
        tap.controller->updateCurrentFrame(frame);
        settle();
        // Press and release are sent separately, so that the pressed state can be read between
        // them.
        QTest::mousePress(view.waveformView(), Qt::LeftButton);
        EXPECT_TRUE(view.waveformView()->isPressed());
        QTest::mouseRelease(view.waveformView(), Qt::LeftButton);
        taps.push_back(frame);
    }
    EXPECT_EQ(tap.controller->model()->tappedBarLocations(), taps);
    QTest::mouseClick(view.recordButton(), Qt::LeftButton);
    settle();
    // Stopping is a request too: the commit follows once playbackDidStop reports that playback has
    // ended.
    EXPECT_EQ(tap.environment->log.back(), "stop");
    // Just past the downbeat of bar 9 (index 8), so the next downbeat, which closes the attempt,
    // is that of bar 10 (index 9).
    const std::int64_t end = before[8] + 100;
    tap.controller->updateCurrentFrame(end);
    tap.controller->playbackDidStop();
    settle();
    EXPECT_EQ(tap.environment->log.back(), "commit 4");
    EXPECT_EQ(view.recordButton()->text(), "Record Again");
    EXPECT_TRUE(tap.sheet().doneButton()->isEnabled());

    // From the opening downbeat (bar 3) to the closing one (bar 10): bar 3, the four taps, bar 10.
    const auto after = tap.downbeats();
    // Indexes 0 to 2 stay, the four taps take the place of the six downbeats 3 to 8, and 9 to 11
    // stay: 3 + 4 + 3 makes 10 downbeats out of the former 12.
    std::vector<std::int64_t> expected(before.begin(), before.begin() + 3);
    expected.insert(expected.end(), taps.begin(), taps.end());
    expected.insert(expected.end(), before.begin() + 9, before.end());
    EXPECT_EQ(after, expected);
    // Each rebuilt bar counts four beats, its entries evenly spaced.
    const auto beats = tap.beats();
    const auto downbeatEntries = tap.song.downbeats();
    // d runs from 2 to 6, the five rebuilt bars; expected[7] is the downbeat of bar 10 and just
    // ends the last of them. That last bar spans nearly three old ones and is still expected to
    // count four beats.
    for (std::size_t d = 2; d + 1 < 8; ++d) {
        EXPECT_EQ(*tap.song.noteEntries->getNumberOfBeats(downbeatEntries[d]->eventId()), 4) << d;
        std::vector<std::int64_t> inside;
        for (auto b : beats)
            if (b >= expected[d] && b < expected[d + 1]) inside.push_back(b);
        ASSERT_GE(inside.size(), 4u);
        const std::int64_t step = inside[1] - inside[0];
        for (std::size_t i = 1; i < inside.size(); ++i) EXPECT_NEAR(double(inside[i] - inside[i - 1]), double(step), 1.0);
        // The gap to the next downbeat collects the rounding of the steps before it, so it may be
        // off by a frame per entry. In a bar of 1003 frames, four steps of 250 leave a last gap of
        // 253, which is within 4.
        EXPECT_NEAR(double(expected[d + 1] - inside.back()), double(step), double(inside.size()));
    }

    // Done asks the presenter to dismiss the sheet.
    QTest::mouseClick(tap.sheet().doneButton(), Qt::LeftButton);
    EXPECT_EQ(tap.delegate->dismissals, 1);
}

// The playhead reaches the sheet at the screen's rate; a tap between two pushes
// lands on the frame heard, and the attempt ends there too, so that a tap
// just before Stop is kept.
TEST(TapBeatsSheet, ATapLandsOnTheFrameHeardBetweenTwoPushes) {
    TapSheet tap;
    auto& view = *tap.sheet().tapBeatsView();
    QTest::mouseClick(view.recordButton(), Qt::LeftButton);
    settle();
    tap.controller->playbackDidStart();
    settle();
    const auto before = tap.downbeats();
    // The last pushed frame lies before the downbeat and the frame heard after it, 650 frames
    // apart, so the result shows which of the two a tap uses.
    const std::int64_t pushed = before[4] - 400, heard = before[4] + 250;
    tap.controller->updateCurrentFrame(pushed);
    // From here on the environment reports this frame as the one heard, while the controller's
    // last push is still the older one.
    tap.environment->heard = heard;
    QTest::mouseClick(view.waveformView(), Qt::LeftButton);
    EXPECT_EQ(tap.controller->model()->tappedBarLocations(), (std::vector<std::int64_t>{heard}));

    QTest::mouseClick(view.recordButton(), Qt::LeftButton);
    settle();
    tap.environment->heard = heard + 900;  // stopped before the next push
    // No frame is pushed before this, so the last push still lies 650 frames before the tap. An
    // attempt that ended there would leave the tap out.
    tap.controller->playbackDidStop();
    settle();
    EXPECT_EQ(tap.environment->lastCommittedTaps, (std::vector<std::int64_t>{heard}))
        << "the tap after the last push is inside the attempt";
}

TEST(TapBeatsSheet, CancellingChangesNothing) {
    TapSheet tap;
    const auto before = tap.beats();
    // Start, then stop without a single tap... the application commits nothing.
    QTest::mouseClick(tap.sheet().tapBeatsView()->recordButton(), Qt::LeftButton);
    settle();
    // Done can be clicked here because playbackDidStart never came and no attempt is running.
    QTest::mouseClick(tap.sheet().doneButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(tap.delegate->dismissals, 1);
    EXPECT_EQ(tap.beats(), before);
    // Once the controller is gone, done does nothing.
    tap.controller.reset();
    QTest::mouseClick(tap.sheet().doneButton(), Qt::LeftButton);
    EXPECT_EQ(tap.delegate->dismissals, 1);
}

TEST(TapBeatsSheet, TheControllerFollowsPlayback) {
    TapSheet tap;
    auto model = tap.controller->model();
    EXPECT_EQ(model->beatsPerBar(), 4);
    EXPECT_EQ(model->existingBarLocations().size(), 12u);
    tap.controller->playbackDidStop();  // no attempt: nothing
    settle();
    EXPECT_EQ(model->numberOfAttempts(), 0);
    tap.controller->playbackDidStart();
    // A repeated start report must not act as a toggle: the attempt goes on.
    tap.controller->playbackDidStart();
    EXPECT_TRUE(model->isRecording());
    // Two sheets over one controller show the same taps.
    auto second = tap.controller->makeViewController();
    second->view()->resize(700, 420);
    second->view()->show();
    settle();
    auto* other = static_cast<TapBeatsSheetView*>(second->view());
    QTest::mouseClick(other->tapBeatsView()->waveformView(), Qt::LeftButton);
    // The tap was made on the second sheet and is read from the model both sheets share.
    EXPECT_EQ(model->tappedBarLocations().size(), 1u);
    // The song's start sits under the playhead at frame 0.
    tap.controller->updateCurrentFrame(0);
    settle();
    // At frame 0 the song's start is drawn at half the panel's width, for example at 330 in a
    // panel 660 wide. The positions are doubles and not rounded to pixels, hence the tiny
    // tolerance.
    EXPECT_NEAR(tap.sheet().tapBeatsView()->waveformView()->xForPosition(0),
                tap.sheet().tapBeatsView()->waveformView()->width() / 2.0, 1e-9);
}

TEST(TapBeatsSheet, TheBeatsPerBarFieldReportsAndShowsTheClampedValue) {
    TapSheet tap;
    auto* field = tap.sheet().tapBeatsView()->beatsPerBarField();
    field->field()->clear();
    QTest::keyClicks(field->field(), "7");
    // The model follows each keystroke, without Return or a loss of focus.
    EXPECT_EQ(tap.controller->model()->beatsPerBar(), 7);
    QTest::keyClicks(field->field(), "x");
    EXPECT_EQ(tap.controller->model()->beatsPerBar(), 7);
    field->field()->setText("");
    QTest::keyClicks(field->field(), "40");
    // Typing passes through 4 on the way to 40, and 40 is held to the upper limit of 22.
    EXPECT_EQ(tap.controller->model()->beatsPerBar(), 22);
    field->field()->clearFocus();
    settle();
    // Once the focus has left, the field shows the value the model holds and not the 40 that was
    // typed.
    EXPECT_EQ(field->field()->text(), "22");
    field->stepBy(1);
    settle();
    EXPECT_EQ(tap.controller->model()->beatsPerBar(), 22);
    field->stepBy(-1);
    // Stepping up at the limit left 22, and nothing was stored beyond it, so one step down gives
    // 21 at once.
    EXPECT_EQ(tap.controller->model()->beatsPerBar(), 21);
}

// ---- shared helpers --------------------------------------------------------------------------------

TEST(SharedSheetHelpers, TheWatchdogKeepsThePopoverSizedToItsContent) {
    auto content = std::make_shared<Tavrin::ViewController>();
    auto* view = new QWidget();
    view->setMinimumSize(180, 90);
    content->setView(view);
    Tavrin::Popover popover;
    popover.setContentViewController(content);
    auto* watchdog = new PopoverViewControllerWatchdog(&popover);
    // Creating the watchdog is enough to size the popover, before it is shown and before any event
    // is processed.
    ASSERT_TRUE(popover.contentSize().has_value());
    EXPECT_GE(popover.contentSize()->width, 180);
    int closed = 0;
    watchdog->onPopoverWillClose = [&](Tavrin::Popover* p) {
        EXPECT_EQ(p, &popover);
        ++closed;
    };
    QWidget anchor;
    anchor.resize(100, 40);
    anchor.show();
    popover.show(QRectF(0, 0, 100, 40), &anchor, Tavrin::Popover::Edge::maxY);
    settle();
    view->resize(260, 140);
    settle();
    // Resizing the content while the popover is open reaches both the popover and the controller's
    // preferred size.
    EXPECT_EQ(popover.contentSize(), (Tavrin::Size{260, 140}));
    EXPECT_EQ(content->preferredContentSize(), (Tavrin::Size{260, 140}));
    popover.close();
    settle();
    EXPECT_EQ(closed, 1);
}

TEST(SharedSheetHelpers, TheHidingViewTakesTheFocusAndMarksItsChain) {
    QWidget window;
    auto* hiding = new LearnedKeystrokeEventHidingView(&window);
    auto* inner = new QLineEdit(hiding);
    window.show();
    QApplication::setActiveWindow(&window);
    settle();
    // The line edit is an ordinary widget inside the hiding view: the answer for it comes from its
    // ancestor. The window above the hiding view is not covered.
    EXPECT_TRUE(LearnedKeystrokeEventHidingView::hidesEvents(inner));
    EXPECT_FALSE(LearnedKeystrokeEventHidingView::hidesEvents(&window));
    // The mark is the one the application's keyboard monitor reads.
    EXPECT_TRUE(Tavrin::isExcludedFromEventFiltering(inner));
    EXPECT_TRUE(Tavrin::isExcludedFromEventFiltering(hiding));
    EXPECT_FALSE(Tavrin::isExcludedFromEventFiltering(&window));
}

}  // namespace

namespace {

TEST(SharedSheetHelpers, APopoverFollowsItsBoundValue) {
    QWidget window;
    window.resize(300, 200);
    auto* anchor = new QWidget(&window);
    anchor->setGeometry(20, 20, 60, 30);
    window.show();
    settle();
    // The lambdas below hold this model by shared pointer, so it lives as long as they do. It
    // starts at 0, which the second argument maps to no value and therefore no popover.
    auto value = std::make_shared<StepperModel<std::int64_t>>(StepperModel<std::int64_t>::Range{0, 9}, 0);
    int made = 0;
    auto* presentation = new AdaptivePresentation(
        anchor,
        [value]() -> std::optional<AnyHashable> {
            const auto v = value->stepperValue();
            return v == 0 ? std::nullopt : std::optional<AnyHashable>(AnyHashable(v));
        },
        [&made] {
            ++made;
            auto content = std::make_shared<Tavrin::ViewController>();
            auto* view = new QWidget();
            view->setMinimumSize(80, 40);
            content->setView(view);
            return content;
        },
        [value] { value->setStepperValue(0); });
    EXPECT_EQ(presentation->popover(), nullptr);
    value->setStepperValue(3);
    settle();
    ASSERT_NE(presentation->popover(), nullptr);
    EXPECT_TRUE(presentation->popover()->isShown());
    Tavrin::Popover* first = presentation->popover();
    value->setStepperValue(4);
    settle();
    // Going from 3 to 4 counts as a new item: the content is built again for a new popover and not
    // updated in the old one.
    EXPECT_EQ(made, 2);
    EXPECT_NE(presentation->popover(), first);
    value->setStepperValue(0);
    settle();
    EXPECT_EQ(presentation->popover(), nullptr);
    // Closed by the user: the value is cleared.
    value->setStepperValue(5);
    settle();
    ASSERT_NE(presentation->popover(), nullptr);
    presentation->popover()->close();
    settle();
    // The binding works both ways. Closing the popover runs the last lambda, which sets the value
    // back to 0, so that 5 does not linger without a popover.
    EXPECT_EQ(value->stepperValue(), 0);
    EXPECT_EQ(presentation->popover(), nullptr);
}

}  // namespace
