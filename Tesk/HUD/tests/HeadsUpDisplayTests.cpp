/*
 * Drives the heads-up display through real widgets and checks what can be seen on them: digits,
 * button looks, strip titles, menus and colours. A typical test builds a Stage, hands the display
 * a TestDocument, lets it settle and reads the result back through the view controllers. Changes
 * go in from either side, as clicks and keys on the widgets or as values set on the document and
 * its audio controller. They spread through the event loop and the main queue, so a test settles
 * between acting and looking. Smaller tests take a time readout, a button, a digit or the backing
 * alone.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>

#include "HUDTestSupport.h"
#include "HeadsUpDisplayViewController.h"
#include "Platform/Dispatch.h"
#include "TestSupport/Qt/WidgetProbe.h"
#include "TeskUIKit/ChordStrip/TeskColor.h"
#include "support/SampleControlSets.h"

namespace {

using HUDTests::Song;
using HUDTests::TestDocument;

// The display on its backing, as the document window places it.
struct Stage {
    // The default argument is evaluated on each call, so a Stage built without defaults gets a
    // store of its own and remembers nothing from other tests. Passing one store to two stages
    // lets the second read what the first saved.
    explicit Stage(std::shared_ptr<Platform::UserDefaults> defaults = Platform::UserDefaults::inMemory())
        : defaults(defaults),
          hud(std::make_shared<HeadsUpDisplayViewController>(
              [](HeadsUpDisplayRoles& roles) { return HUDTests::sampleControlSets(roles); }, defaults)),
          backing(HeadsUpDisplay::Style::defaultStyle()) {
        auto* layout = new QVBoxLayout(backing.contentView());
        layout->setContentsMargins(0, 0, 0, 0);
        // Adding the view to the layout also makes it a child of the backing's content view, so
        // the two form one window: showing, activating or recolouring the backing takes the
        // display with it.
        layout->addWidget(hud->view());
        backing.resize(560, 130);
        backing.show();
        QApplication::processEvents();
    }
    // Lets the observations, swaps and animations run for a while.
    void settle(int milliseconds = 0) {
        // The wait runs the event loop, then the main queue is drained, and the last pass delivers
        // widget events that the drained work posted. With 0 milliseconds all three steps still
        // happen, which is enough for a change of state but not for a strip's transition.
        QTest::qWait(milliseconds);
        Platform::drainMainQueue();
        QApplication::processEvents();
    }
    std::shared_ptr<Platform::UserDefaults> defaults;
    std::shared_ptr<HeadsUpDisplayViewController> hud;
    TeskHeadsUpDisplayBackgroundView backing;
};

// Collects the ten sample buttons, four for markers, four for regions and two for chords. That is
// not the order in which the display lists its strips. The cast fits only strips over
// RoleViewModel, so the display must be built from sampleControlSets, as in Stage.
std::vector<ControlStripButton*> stripButtons(HeadsUpDisplayViewController& hud) {
    std::vector<ControlStripButton*> buttons;
    for (const auto& strip : {hud.controlSets().markers, hud.controlSets().regions, hud.controlSets().chords}) {
        auto* item = dynamic_cast<ControlStripItemViewController<HUDTests::RoleViewModel>*>(strip.get());
        for (auto* b : item->buttons()) buttons.push_back(b);
    }
    return buttons;
}

// Leading zeros are kept, so an expected list also fixes how many digits the readout has.
std::vector<int> shownDigits(DigitDisplayViewController& display) {
    std::vector<int> digits;
    for (auto* d : display.digits()) digits.push_back(d->digit());
    return digits;
}

// Covers the state before a document is set. The strips already exist, since their buttons can be
// visited, but none of them is selected or shown.
TEST(HeadsUpDisplay, WithoutADocumentEveryControlIsDisabled) {
    Stage stage;
    auto& hud = *stage.hud;
    EXPECT_FALSE(hud.transportControls().playPauseButton()->isEnabled());
    for (auto* button : stripButtons(hud)) EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    EXPECT_EQ(hud.controlStripSelection().titleLabel()->text(), "EMPTY");
    EXPECT_EQ(hud.controlStripSelection().menu(), nullptr);
    EXPECT_FALSE(hud.controlStrip().visibleStrip());
    // A click on the readout toggles nothing: it stays on bars.
    QTest::mouseClick(hud.positionDisplay().view(), Qt::LeftButton);
    stage.settle();
    EXPECT_EQ(hud.positionDisplay().activeDisplayView(), hud.positionDisplay().barBeatDisplay().view());
}

// Checks both directions: a click must change the controller, and a change in the controller must
// change the button. The test holds its own pointer to the controller, so it can stop playback
// without going through the button.
TEST(HeadsUpDisplay, ThePlayButtonDrivesTheRealControllerAndFollowsIt) {
    Song song("hud-play", 4);
    auto document = std::make_shared<TestDocument>();
    document->controller.set(song.makeController());
    auto controller = document->controller.get();
    Stage stage;
    stage.hud->setHeadsUpDisplayDocument(document);
    stage.settle();
    auto* button = stage.hud->transportControls().playPauseButton();
    ASSERT_TRUE(button->isEnabled());
    for (auto* b : stripButtons(*stage.hud)) EXPECT_TRUE(b->isEnabled());
    EXPECT_EQ(stage.hud->transportControls().look(), TransportControlsViewModel::Button::play);

    QTest::mouseClick(button, Qt::LeftButton);
    stage.settle();
    EXPECT_TRUE(controller->isPlaying());
    EXPECT_EQ(stage.hud->transportControls().look(), TransportControlsViewModel::Button::pause);

    // Stopped elsewhere (a menu, a remote command): the button follows.
    controller->stopFilePlaying();
    stage.settle();
    EXPECT_EQ(stage.hud->transportControls().look(), TransportControlsViewModel::Button::play);
    QTest::mouseClick(button, Qt::LeftButton);
    stage.settle();
    EXPECT_TRUE(controller->isPlaying());
    // The button shows pause at this point, so the same click that started playback now ends it:
    // what a click does depends on the controller's state.
    QTest::mouseClick(button, Qt::LeftButton);
    stage.settle();
    EXPECT_FALSE(controller->isPlaying());

    // The test leaves the controller in the document. The button is disabled because teardown
    // empties the display's role, not because the song is gone.
    stage.hud->teardownBindings();
    stage.settle();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(stage.hud->viewModel().roles.playbackControl.get());
}

// The document's timelineDisplay links click and view: 0 shows the time, 1 the bars. The test
// checks the number and the visible view together, so neither can change without the other.
TEST(HeadsUpDisplay, APositionShowsAsTimeAndAClickTogglesBars) {
    Song song("hud-time", 90);
    auto document = std::make_shared<TestDocument>();
    document->controller.set(song.makeController());
    document->timelineDisplay.set(0);
    Stage stage;
    stage.hud->setHeadsUpDisplayDocument(document);
    stage.settle();
    auto& position = stage.hud->positionDisplay();
    EXPECT_EQ(position.activeDisplayView(), position.timeDisplay().view());

    // 83.456 * 44100 is 3,680,409.6, which the cast cuts to 3,680,409, a little before 83.456
    // seconds. One more frame puts the position just past it, so a readout that cuts off fractions
    // shows 456 and not 455 milliseconds.
    document->controller.get()->seekToFrame(std::int64_t(83.456 * 44100) + 1);
    stage.settle();
    EXPECT_EQ(shownDigits(position.timeDisplay()), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));  // 01:23.456
    EXPECT_EQ(shownDigits(position.barBeatDisplay()), (std::vector<int>{0, 0, 1, 0, 1}));     // no beats: bar 1, beat 1

    // Far enough apart not to make a double click.
    const int apart = QApplication::doubleClickInterval() + 50;
    stage.settle(apart);
    QTest::mouseClick(position.view(), Qt::LeftButton);
    stage.settle(apart);
    EXPECT_EQ(document->timelineDisplay.get(), 1);
    EXPECT_EQ(position.activeDisplayView(), position.barBeatDisplay().view());
    // Without a point mouseClick aims at the middle, as in the first click. This one lands near
    // the top left corner, so the toggle can't depend on hitting the centre.
    QTest::mouseClick(position.view(), Qt::LeftButton, {}, QPoint(20, 20));
    stage.settle(apart);
    EXPECT_EQ(document->timelineDisplay.get(), 0);
    EXPECT_EQ(position.activeDisplayView(), position.timeDisplay().view());
}

// The document's timelineDisplay is left untouched here, and the bars show. The readout starts
// with three bar digits and must gain a fourth once the bar passes 999.
TEST(HeadsUpDisplay, BarOneThousandWidensTheBarsAndTheBeatMovesOver) {
    Song song("hud-bars", 8);
    auto document = std::make_shared<TestDocument>();
    document->controller.set(song.makeController());
    Stage stage;
    stage.hud->setHeadsUpDisplayDocument(document);
    stage.settle();
    auto& position = stage.hud->positionDisplay();
    ASSERT_EQ(position.activeDisplayView(), position.barBeatDisplay().view());
    // 4,008 beats 80 frames apart, four to the bar, within the 8-second song.
    constexpr std::int64_t gap = 80;
    std::vector<std::shared_ptr<TeskBeatEntry>> beats;
    for (int i = 0; i < 4008; ++i) {
        auto beat = song.storage->newBeatEntry();
        // Beat i sits at frame 80 + 80 * i, in bar i / 4 + 1 as beat i % 4 + 1. The last one, i =
        // 4007, is at frame 320,640, short of the 352,800 frames that eight seconds have at 44,100
        // a second.
        beat->setLocation(gap + std::int64_t(i) * gap);
        beat->setDownbeat(i % 4 == 0);
        beats.push_back(beat);
    }
    song.storage->addBeatEntriesFromArray(beats);
    auto controller = document->controller.get();
    // The beats went straight into the song's storage after the controller was made, so the reload
    // has to come before any seek whose bar is to be counted from them.
    controller->reloadPlaybackState();
    // Measured with all the beats loaded but before the seek. The growth checked below therefore
    // comes from the position reaching bar 1001, not from the song having that many bars.
    const int narrow = position.barBeatDisplay().view()->width();
    const int beatLabelAt = position.barBeatDisplay().labels()[1]->x();

    // Half a gap past beat i = 4001 is frame 320,200, well between two beats, so rounding can't
    // pick a neighbour. The bar is 4001 / 4 + 1 = 1001 and the beat 4001 % 4 + 1 = 2.
    controller->seekToFrame(gap + 4001 * gap + gap / 2);  // bar 1001, beat 2
    stage.settle();
    auto& bars = position.barBeatDisplay();
    EXPECT_EQ(shownDigits(bars), (std::vector<int>{1, 0, 0, 1, 0, 2}));
    EXPECT_EQ(bars.view()->width(), narrow + 22);
    // Within the display, which is as wide as its wider readout.
    EXPECT_GE(position.view()->width(), bars.view()->width());
    // The beat digits and their label moved right by the bar's new digit.
    ASSERT_EQ(bars.labels().size(), 2u);
    EXPECT_GT(bars.labels()[1]->x(), beatLabelAt);
    // digits[3] is the last bar digit and digits[4] the first beat digit. Less than 22 between
    // them, the width one digit adds, would mean that the new bar digit covers the beat.
    EXPECT_GE(bars.digits()[4]->x(), bars.digits()[3]->x() + 22);
    for (auto* digit : bars.digits()) EXPECT_TRUE(digit->isVisible());

    // Beat i = 5 gives bar 5 / 4 + 1 = 2 and beat 5 % 4 + 1 = 2. The fourth bar digit stays as a
    // leading zero, so the layout doesn't jump back when the position does.
    controller->seekToFrame(gap + 5 * gap + gap / 2);  // bar 2, beat 2: the readout stays wide
    stage.settle();
    EXPECT_EQ(shownDigits(bars), (std::vector<int>{0, 0, 0, 2, 0, 2}));
}

// The time readout works without a document and takes its location in milliseconds. 6,083,456 is
// 101 * 60,000 + 23,456, which needs three minute digits; 83,456 is 60,000 + 23,456, which would
// fit in two, yet the third stays as a zero.
TEST(HeadsUpDisplay, AHundredMinutesTakeAThirdMinuteDigit) {
    TimeDisplayViewController time;
    const int narrow = time.view()->width();
    time.setLocation(6'083'456.0);  // 101:23.456
    EXPECT_EQ(shownDigits(time), (std::vector<int>{1, 0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(time.view()->width(), narrow + 22);
    time.setLocation(83'456.0);  // 001:23.456
    EXPECT_EQ(shownDigits(time), (std::vector<int>{0, 0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(time.view()->width(), narrow + 22);
}

// The strips are listed as regions, markers, chords, so the indexes 1, 2, 0 ask for markers,
// chords and regions again. The last request names the strip already shown at the start; jumping
// straight to it would lose the two in between.
TEST(HeadsUpDisplay, RapidStripChangesSwapInOrder) {
    auto document = std::make_shared<TestDocument>();
    Stage stage;
    stage.hud->setHeadsUpDisplayDocument(document);
    // Showing the first strip runs a transition too. It has to be over before the requests below,
    // or the first of them would have to wait and the log would not yet hold a second entry.
    stage.settle(ControlStripViewController::kTransitionMilliseconds + 100);
    auto& strip = stage.hud->controlStrip();
    auto source = stage.hud->viewModel().controlStripDataSource.get();
    ASSERT_TRUE(source);
    ASSERT_TRUE(strip.visibleStrip());
    EXPECT_EQ(strip.swapLog(), std::vector<std::string>{"regions"});  // no "speed" among these: the first

    source->setIndexOfSelectedControlStrip(1);
    source->setIndexOfSelectedControlStrip(2);
    source->setIndexOfSelectedControlStrip(0);
    // The first swap is under way; the others wait for its transition.
    EXPECT_TRUE(strip.isSwapping());
    EXPECT_EQ(strip.swapLog().size(), 2u);
    // The three transitions run one after another, so the wait is three times their length plus
    // some slack.
    stage.settle(3 * ControlStripViewController::kTransitionMilliseconds + 300);
    EXPECT_EQ(strip.swapLog(), (std::vector<std::string>{"regions", "markers", "chords", "regions"}));
    EXPECT_FALSE(strip.isSwapping());
    EXPECT_EQ(*strip.visibleStrip()->stripIdentifier(), "regions");
    // The host of an outgoing strip must be gone once its transition ends; leftovers from the
    // quick swaps would show up in this count.
    EXPECT_EQ(strip.hostCount(), 1);
}

TEST(HeadsUpDisplay, AShortcutSelectsAStripAndTheChoiceIsRemembered) {
    auto defaults = Platform::UserDefaults::inMemory();
    auto document = std::make_shared<TestDocument>();
    {
        // The inner scope destroys this stage before another is built on the same defaults, so no
        // part of the first display is left to pass the choice on.
        Stage stage(defaults);
        stage.hud->setHeadsUpDisplayDocument(document);
        stage.settle();
        // Qt fires a window's shortcut only while that window is active. Without this the key
        // press below could be lost and the first strip would stay selected.
        stage.backing.activateWindow();
        QApplication::setActiveWindow(&stage.backing);
        auto& selection = stage.hud->controlStripSelection();
        ASSERT_EQ(selection.shortcutActions().size(), 3u);
        EXPECT_EQ(selection.shortcutActions()[2]->shortcut(), QKeySequence(Qt::ALT | Qt::Key_3));
        QTest::keyClick(&stage.backing, Qt::Key_3, Qt::AltModifier);
        stage.settle(ControlStripViewController::kTransitionMilliseconds + 100);
        EXPECT_EQ(stage.hud->viewModel().controlStripDataSource.get()->indexOfSelectedControlStrip(), 2);
        EXPECT_EQ(selection.titleLabel()->text(), "CHORDS");
        EXPECT_EQ(selection.pageIndicator()->activeDots(), (std::vector<bool>{false, false, true}));
        EXPECT_EQ(*stage.hud->controlStrip().visibleStrip()->stripIdentifier(), "chords");
        // The menu lists every strip with its shortcut, the selected one checked.
        ASSERT_TRUE(selection.menu());
        ASSERT_EQ(selection.menu()->actions().size(), 3);
        EXPECT_TRUE(selection.menu()->actions()[2]->isChecked());
        // The menu writes the name as "Regions" where the title label uses capitals. Only the
        // start is compared, because the shortcut may follow the name in the same text.
        EXPECT_TRUE(selection.menu()->actions()[0]->text().startsWith("Regions"));

        // The application's submenu lists the same strips and selects them too.
        QMenu submenu;
        selection.populateMenu(submenu);
        ASSERT_EQ(submenu.actions().size(), 3);
        // The key shows in the title; the display's own shortcut keeps it, so
        // that one key never belongs to two actions.
        EXPECT_EQ(submenu.actions()[1]->text(), "Markers\t" + QKeySequence(Qt::ALT | Qt::Key_2).toString(QKeySequence::NativeText));
        EXPECT_TRUE(submenu.actions()[1]->shortcut().isEmpty());
        submenu.actions()[1]->trigger();
        stage.settle(ControlStripViewController::kTransitionMilliseconds + 100);
        EXPECT_EQ(selection.titleLabel()->text(), "MARKERS");
        // Ends on chords rather than on the first strip, regions, which a display with nothing
        // saved would show. The title read from the second stage can then come only from the saved
        // choice.
        submenu.actions()[2]->trigger();
        stage.settle(ControlStripViewController::kTransitionMilliseconds + 100);
    }
    // The choice is stored as the strip's identifier, not its index, under a key that names the
    // practice source.
    EXPECT_EQ(defaults->stringForKey("ControlStripDataSource_practice.selectedControlStripIdentifier"), "chords");
    Stage again(defaults);
    again.hud->setHeadsUpDisplayDocument(document);
    again.settle();
    EXPECT_EQ(again.hud->controlStripSelection().titleLabel()->text(), "CHORDS");
}

// The document's songViewMode picks the data source: its starting value and 1 both give the
// practice strips, while 2 gives none here. Without a source the title must fall back to EMPTY
// instead of keeping the last strip's name.
TEST(HeadsUpDisplay, TheSongViewChoosesTheStripsAndTeardownDetachesThem) {
    auto document = std::make_shared<TestDocument>();
    Stage stage;
    stage.hud->setHeadsUpDisplayDocument(document);
    stage.settle();
    auto& vm = stage.hud->viewModel();
    EXPECT_EQ(vm.controlStripDataSource.get(), vm.dataSources().practice);
    document->songViewMode.set(2);  // the sample sets have no structure strips
    stage.settle();
    EXPECT_EQ(vm.controlStripDataSource.get(), nullptr);
    EXPECT_EQ(stage.hud->controlStripSelection().titleLabel()->text(), "EMPTY");
    document->songViewMode.set(1);
    stage.settle();
    EXPECT_EQ(vm.controlStripDataSource.get(), vm.dataSources().practice);
    // Each switch replaced the strip menu: one is left, not one per switch.
    EXPECT_EQ(stage.hud->view()->findChildren<QMenu*>().size(), 1);
    stage.hud->teardownBindings();
    stage.settle();
    EXPECT_EQ(stage.hud->controlStrip().dataSource(), nullptr);
    EXPECT_EQ(stage.hud->controlStripSelection().dataSource(), nullptr);
    EXPECT_EQ(vm.controlStripDataSource.get(), vm.dataSources().practice);  // the last one stays named
}

TEST(ControlStripButton, ImagesForActiveAndDisabled) {
    const auto& style = HeadsUpDisplay::Style::defaultStyle();
    std::unique_ptr<ControlStripButton> button(ControlStripButton::fromGlyph("csAdd", false, style));
    // The images are compared pixel by pixel as QImage. This first one is the reference for both
    // later checks: active must differ from it, disabled must equal it.
    const auto inactive = button->currentImage().toImage();
    button->setActive(true);
    EXPECT_NE(button->currentImage().toImage(), inactive);
    // Disabled and active, without a disabled-active image: the inactive image.
    button->setEnabled(false);
    EXPECT_EQ(button->currentImage().toImage(), inactive);
}

// contentsRect is the part of a ten-digit picture that shows, in fractions of its width: digit n
// starts at n / 10, so 9 gives 0.9 and 0 gives 0. Setting 9 a second time must not add a display
// request.
TEST(DigitView, OnlyAChangedDigitIsDrawnAgain) {
    DigitView view;
    view.setDigit(9);
    EXPECT_EQ(view.contentsRect(), QRectF(0.9, 0, 0.1, 1));
    view.setDigit(9);
    EXPECT_EQ(view.displayRequests(), 1);
    view.setDigit(0);
    EXPECT_EQ(view.contentsRect().x(), 0);
}

TEST(HeadsUpDisplayBackground, FollowsTheAppearance) {
    TeskHeadsUpDisplayBackgroundView backing(HeadsUpDisplay::Style::defaultStyle());
    backing.setPalette(Tavrin::palette(Tavrin::Appearance::light));
    EXPECT_EQ(backing.material(), TeskHeadsUpDisplayBackgroundView::Material::selection);
    EXPECT_EQ(backing.contentFillColor(), QColor("#303841"));
    backing.setPalette(Tavrin::palette(Tavrin::Appearance::dark));
    EXPECT_EQ(backing.material(), TeskHeadsUpDisplayBackgroundView::Material::sidebar);
    // Only the alpha matters here: in the dark appearance the fill is fully transparent, which
    // leaves the sidebar material to show.
    EXPECT_EQ(backing.contentFillColor().alpha(), 0);
}

// The display reads its colours from the application's catalogue: its box and
// its white ink in the light appearance, the sidebar material in the dark.
TEST(HeadsUpDisplay, DrawsInTheCatalogueColoursInEitherAppearance) {
    Stage stage;
    for (auto appearance : {Tavrin::Appearance::light, Tavrin::Appearance::dark}) {
        SCOPED_TRACE(appearance == Tavrin::Appearance::dark ? "dark" : "light");
        // One stage goes through both appearances, so the dark pass also proves that colours are
        // looked up again after a palette change and not kept from the light pass.
        stage.backing.setPalette(Tavrin::palette(appearance));
        stage.settle(50);
        const QImage shot = TestSupport::grab(&stage.backing);
        const QColor box = appearance == Tavrin::Appearance::light
                               ? TeskColor::color("hudBackgroundColor", &stage.backing)
                               : TeskColor::color("hudSidebarMaterial", &stage.backing);
        // The pixel near the bottom left corner lies clear of the controls, so it holds the
        // background colour alone.
        EXPECT_TRUE(TestSupport::sameColor(TestSupport::pixel(shot, 3, shot.height() - 3), box))
            << qPrintable(TestSupport::pixel(shot, 3, shot.height() - 3).name());
        // The ink is resolved for the dark appearance on both passes, because it stays white even
        // when the application is light.
        EXPECT_GT(TestSupport::countPixels(shot, TeskColor::colorRef("hudHighlightColor", Tavrin::Appearance::dark).resolve(nullptr)), 20)
            << "the display's white ink";
    }
}

}  // namespace
