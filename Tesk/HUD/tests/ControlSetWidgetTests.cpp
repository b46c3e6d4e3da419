/*
 * Drives the heads-up display's widgets and view controllers with synthetic mouse, key and signal
 * input, and checks both what a widget shows and what the song's controller holds. Tests that need
 * an engine build a Song, make its controller and put it into the role properties the controls
 * observe; two others use small local implementations of the document's control interfaces
 * instead. Controls are often built with empty roles first, so that a test sees them idle before
 * it connects them. settle() lets queued updates arrive before a check; a check made without it
 * requires the effect to be immediate.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "ControlSets.h"
#include "HUDTestSupport.h"
#include "Platform/Dispatch.h"
#include "Platform/UserDefaults.h"
#include "SongViewSelection.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"

namespace {

using HUDTests::Song;

// Waits first so that timers can fire, then runs what they or the test left on the main queue, and
// last handles the Qt events that this work posted. With the default of 0 it only flushes pending
// work.
void settle(int milliseconds = 0) {
    QTest::qWait(milliseconds);
    Platform::drainMainQueue();
    QApplication::processEvents();
}

// A window with one view in it, shown offscreen.
struct Window {
    QWidget widget;
    // The layout makes the content a child of this window, so destroying the window deletes the
    // view as well. Showing it and settling here means the view has its final size before a test
    // asks for positions inside it.
    explicit Window(QWidget* content, QSize size = {420, 90}) {
        auto* layout = new QVBoxLayout(&widget);
        layout->setContentsMargins(10, 30, 10, 10);
        layout->addWidget(content);
        widget.resize(size);
        widget.show();
        settle();
    }
};

// Presses, then sends four evenly spaced moves, so a drag from x 0 to x 40 passes 10, 20, 30 and
// 40. With release set to false the button stays down, which lets a test look at the state in
// mid-drag; that test must send the release itself.
void drag(QWidget* view, QPoint from, QPoint to, bool release = true) {
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 4; ++step) {
        const QPointF p = QPointF(from) + (QPointF(to - from) * step / 4.0);
        // A move event names no button of its own; the held left button goes into the buttons
        // mask, which is where a widget looks for a drag in progress. sendEvent delivers it before
        // returning.
        QMouseEvent move(QEvent::MouseMove, p, view->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
    }
    if (release) QTest::mouseRelease(view, Qt::LeftButton, {}, to);
}

// The numbers here fit a scale on which speed is slider value plus 0.25: value 0 is 25 %, 0.25 is
// 50 %, 0.26 is 51 % and 0.75 is 100 %. The role is filled only after the control exists, so the
// first value checked has to arrive through the observation.
TEST(SliderView, DragShowsTheCalloutAndWritesTheEngineSpeed) {
    Song song("widget-speed");
    auto controller = song.makeController();
    ASSERT_TRUE(controller);
    Platform::Property<std::shared_ptr<TeskAudio::PlaybackControl>> role;
    auto speed = makeSpeedControl(role);
    Window window(speed->view());
    auto* slider = speed->slider();
    role.set(controller);
    settle();
    EXPECT_DOUBLE_EQ(slider->value(), 0.75);
    EXPECT_FALSE(slider->isCalloutVisible());

    // This geometry() is the slider's own, with knob, slot, ticks and glyphs, not the rectangle of
    // a plain widget. Its points are in the slider's coordinates, as the mouse helpers expect, and
    // the copy taken here serves the clicks further down too.
    const auto g = slider->geometry();
    const QPoint knob(int(g.knob(0.75).midX()), int(g.slot.midY()));
    // Drag toward 51 %: the callout shows while dragging, and the 50 % snap catches it.
    const QPoint target(int(g.slot.x + g.slot.width * 0.26), knob.y());
    // The button stays down after this drag, so the next checks see the callout and the
    // continuous-update state before the release ends both.
    drag(slider, knob, target, false);
    settle(300);
    EXPECT_TRUE(slider->isPerformingContinuousUpdates());
    EXPECT_TRUE(slider->isCalloutVisible());
    EXPECT_EQ(slider->calloutText(), "50%");
    EXPECT_DOUBLE_EQ(controller->playbackSpeed(), 0.5);
    EXPECT_EQ(slider->callout()->parentWidget(), &window.widget) << "the bubble lives in the window";
    // The callout is a child of the window, not of the slider, so the knob's top edge is mapped
    // into window coordinates before the two are compared. knob(0.25) is the place of the snapped
    // 50 %, not of the 0.26 the mouse went to.
    EXPECT_LT(slider->callout()->geometry().bottom(), slider->mapTo(&window.widget, QPoint(0, int(g.knob(0.25).y))).y());
    QTest::mouseRelease(slider, Qt::LeftButton, {}, target);
    settle(350);
    EXPECT_FALSE(slider->isPerformingContinuousUpdates());
    EXPECT_FALSE(slider->isCalloutVisible());

    // A drag that starts far from the slot does not begin.
    drag(slider, QPoint(knob.x(), int(g.slot.y) + 25), QPoint(knob.x() + 60, int(g.slot.y) + 25));
    // The press lands 25 pixels below the top of the slot and moves 60 pixels to the right, which
    // would have changed the speed had the drag begun.
    EXPECT_DOUBLE_EQ(controller->playbackSpeed(), 0.5);

    // A click on the primary tick jumps exactly to 100 %, and flashes the callout.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(int(g.ticks[3].midX()) + 6, int(g.ticks[3].midY())));
    settle(100);
    // The click was 6 pixels to the right of the tick's centre, so an exact 1.0 shows that the
    // tick sets its own value and the mouse position does not.
    EXPECT_DOUBLE_EQ(controller->playbackSpeed(), 1.0);
    EXPECT_TRUE(slider->isCalloutVisible());
    EXPECT_EQ(slider->calloutText(), "100%");

    // Keyboard and accessory steps: one percent each.
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_NEAR(controller->playbackSpeed(), 1.01, 1e-9);
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(int(g.decrementGlyph.midX()), int(g.decrementGlyph.midY())));
    // Two steps down from 1.01 give 1.00 and then 0.99. The small tolerance absorbs the rounding
    // of repeated 0.01 steps in floating point.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(int(g.decrementGlyph.midX()), int(g.decrementGlyph.midY())));
    EXPECT_NEAR(controller->playbackSpeed(), 0.99, 1e-9);
    EXPECT_EQ(slider->accessibleName().toStdString(), "playback speed");

    // A change made elsewhere moves the knob.
    controller->setPlaybackSpeed(0.25);
    settle();
    // The speed was written to the controller, not to the slider, so the value 0.0, the low end of
    // the scale, can only have come back through the observed role.
    EXPECT_DOUBLE_EQ(slider->value(), 0.0);
}

TEST(SliderView, ValueLabelMovesAwayFromTheKnob) {
    Song song("widget-label");
    auto controller = song.makeController();
    Platform::Property<std::shared_ptr<TeskAudio::PitchAdjustmentControl>> role;
    auto pitch = makePitchControl(role);
    Window window(pitch->view());
    role.set(controller);
    settle();
    auto* slider = pitch->slider();
    // The starting state matters: the label must not be pinned while the knob is in the middle, or
    // the check after the drag would prove nothing.
    EXPECT_FALSE(slider->isValueLabelPinnedRight());
    const auto g = slider->geometry();
    // The drag ends 3 pixels beyond the left end of the slot, so the value has to be held at the
    // lower limit, -100, instead of running past it.
    drag(slider, QPoint(int(g.knob(0.5).midX()), int(g.slot.midY())), QPoint(int(g.slot.x) - 3, int(g.slot.midY())));
    EXPECT_DOUBLE_EQ(controller->pitchAdjustment(), -100);
    EXPECT_TRUE(slider->isValueLabelPinnedRight()) << "the knob reached the label's end";
}

// Checks that buttons are disabled while their roles are empty, become enabled as roles and
// selection allow, and act once per click. The markers set is a view controller class of its own
// and the regions set is built from a view model, so both kinds are covered.
TEST(ControlSets, ButtonsFollowTheirRolesAndRunOnce) {
    Song song("widget-sets");
    auto controller = song.makeController();
    ASSERT_TRUE(controller);
    HeadsUpDisplayRoles roles;
    auto sets = makeHeadsUpDisplayControlSets(roles, Platform::UserDefaults::inMemory());
    std::vector<std::string> ids;
    // Dereferencing the identifier requires all nine sets to have one. The expected list fixes
    // their spelling; the transpose set, for example, goes by "key".
    for (const auto& s : {sets.regions, sets.markers, sets.chords, sets.playback, sets.speed, sets.transpose, sets.pitch, sets.sections,
                          sets.bars})
        ids.push_back(*s->stripIdentifier());
    EXPECT_EQ(ids, (std::vector<std::string>{"regions", "markers", "chords", "playback", "speed", "key", "pitch", "sections", "bars"}));

    auto markers = std::dynamic_pointer_cast<MarkerControlsViewController>(sets.markers);
    ASSERT_TRUE(markers);
    // The view is asked for before buttons() is read, because the buttons belong to the loaded
    // view.
    Window window(markers->view());
    const auto buttons = markers->buttons();
    for (auto* b : buttons) EXPECT_FALSE(b->isEnabled());
    EXPECT_EQ(buttons[1]->toolTip().toStdString(), "Place Marker");
    EXPECT_EQ(buttons[0]->accessibleDescription().toStdString(), "seek to the previous marker");
    roles.markerControl.set(controller);
    // One controller fills both roles: one for placing and removing markers, the other for moving
    // between them.
    roles.markerMovement.set(controller);
    settle();
    EXPECT_TRUE(buttons[0]->isEnabled());
    EXPECT_TRUE(buttons[1]->isEnabled());
    // Roles alone do not enable the remove button; it also needs a selected marker, which is set
    // further down.
    EXPECT_FALSE(buttons[2]->isEnabled());
    controller->seekToFrame(4410);
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    // No settle() comes between click and check, so the action must run within the click. A size
    // of exactly 1 also rules out a button wired up twice.
    EXPECT_EQ(controller->noteEntryStorage()->markerEntries().size(), 1u);
    controller->setSelectedMarker(controller->noteEntryStorage()->markerEntries().front());
    settle();
    EXPECT_TRUE(buttons[2]->isEnabled());
    QTest::mouseClick(buttons[2], Qt::LeftButton);
    EXPECT_TRUE(controller->noteEntryStorage()->markerEntries().empty());
    // The marker is gone at once, but the button learns of it through an observation, so its state
    // is read only after settling.
    settle();
    EXPECT_FALSE(buttons[2]->isEnabled());

    // The declarative regions set: identifiers and hints on every button.
    using RegionItem = ControlStripItemViewController<RegionControls::ViewModel>;
    auto regions = std::dynamic_pointer_cast<RegionItem>(sets.regions);
    ASSERT_TRUE(regions);
    // Called for its effect alone: it loads the view, and with it the buttons that the loop below
    // walks through.
    regions->view();
    std::vector<std::string> names;
    for (auto* b : regions->buttons()) {
        names.push_back(b->objectName().toStdString());
        EXPECT_FALSE(b->accessibleDescription().isEmpty());
        EXPECT_FALSE(b->isEnabled());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"previous region", "place region", "remove region", "next region"}));
    roles.regionControl.set(controller);
    roles.regionMovement.set(controller);
    settle();
    // As with the markers, the roles are enough for moving to the previous region but not for
    // removing one.
    EXPECT_TRUE(regions->buttons()[0]->isEnabled());
    EXPECT_FALSE(regions->buttons()[2]->isEnabled());
}

// Goes from no document to a connected one and ends with the document window closing. Button state
// is checked in both directions: changes made on the controller must show on the buttons, and
// clicks must change the controller. Each popover is closed before the next is opened, so that a
// check cannot find a leftover one.
TEST(PlaybackControls, ButtonsShowWhatIsInEffectAndOpenTheirPopovers) {
    Song song("widget-playback");
    auto controller = song.makeController();
    ASSERT_TRUE(controller);
    auto defaults = Platform::UserDefaults::inMemory();
    auto playback = std::make_shared<PlaybackControlsViewController>(HeadsUpDisplay::Style::defaultStyle(), defaults);
    Window window(playback->view());
    EXPECT_FALSE(playback->transcriptionPlayheadButton()->isEnabled());
    EXPECT_FALSE(playback->mixerButton()->isActive());
    // No document: the isolation popover still opens, with no settings.
    QTest::mouseClick(playback->mirethButton(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(playback->mirethPopover());
    playback->mirethPopover()->close();
    settle();

    // A single controller serves four of these roles; the isolation settings come from its
    // spectrum manager instead.
    auto& vm = playback->viewModel();
    vm.transcriptionCursorControl.set(controller);
    vm.metronomeControl.set(controller);
    vm.beatsSettings.set(controller);
    vm.playbackControl.set(controller);
    vm.mirethSettingsController.set(controller->spectrumManager()->mirethSettingsController());
    settle();
    controller->setTranscriptionCursorEnabled(true);
    settle();
    EXPECT_TRUE(playback->transcriptionPlayheadButton()->isActive());
    // The click inverts the state in effect: the cursor was switched on through the controller, so
    // this press switches it off.
    QTest::mouseClick(playback->transcriptionPlayheadButton(), Qt::LeftButton);
    EXPECT_FALSE(controller->isTranscriptionCursorEnabled());
    // A volume of 0.99 is enough to make the mixer button active, so a small departure counts as
    // well as a large one.
    controller->setNoteEntryPlaybackVolume(0.99);
    settle();
    EXPECT_TRUE(playback->mixerButton()->isActive());
    controller->setCountInMode(1);
    settle();
    EXPECT_TRUE(playback->showsCountIn());
    EXPECT_FALSE(playback->metronomeButton()->isActive()) << "active only while the metronome plays";

    // The mixer popover works on the document's volumes.
    QTest::mouseClick(playback->mixerButton(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(playback->lastPopover());
    auto mixer = std::dynamic_pointer_cast<VolumeSettingsViewController>(playback->lastPopover()->contentViewController());
    ASSERT_TRUE(mixer);
    EXPECT_EQ(mixer->representedObject(), controller);
    auto* music = mixer->view()->findChild<QSlider*>("playbackVolume");
    ASSERT_TRUE(music);
    // The slider counts in hundredths, so 40 becomes a volume of 0.4. The controller is read
    // straight after, which means the mixer has to write while the slider moves and not when the
    // popover closes.
    music->setValue(40);
    EXPECT_DOUBLE_EQ(controller->playbackVolume(), 0.4);
    playback->lastPopover()->close();
    settle();

    // The isolation popover, torn off: the button does nothing until it closes;
    // the document window closing closes it.
    QTest::mouseClick(playback->mirethButton(), Qt::LeftButton);
    settle();
    // Held by QPointer because closing may delete the popover; the pointer then turns null, and
    // the later check accepts either a deleted popover or a hidden one.
    QPointer<Tavrin::Popover> popover = playback->mirethPopover();
    ASSERT_TRUE(popover);
    popover->detach();
    settle();
    EXPECT_TRUE(playback->isMirethWindowDetached());
    QTest::mouseClick(playback->mirethButton(), Qt::LeftButton);
    // The same popover is still there, so the click on the button neither closed the detached
    // panel nor put a new one in its place.
    EXPECT_EQ(playback->mirethPopover(), popover.data());
    // The panel goes to a known place before the document window closes, so the stored frame can
    // be told apart from a default one.
    popover->window()->move(140, 90);
    window.widget.close();
    settle();
    EXPECT_FALSE(playback->isMirethWindowDetached());
    EXPECT_TRUE(!popover || !popover->isShown());
    // Reads the same in-memory defaults that were handed to the controls at the start, which is
    // where the panel's place must have been written. The x position is compared to within 12
    // pixels of the 140 it was moved to.
    auto frame = DetachedPanelFrame::load(*defaults);
    ASSERT_TRUE(frame) << "the torn-off panel's place is remembered";
    EXPECT_NEAR(frame->x, 140, 12);
}

// A remembered torn-off panel reopens on a screen, whatever became of the one it was on.
TEST(IsolationPanel, ARememberedPlaceIsKeptOnAScreen) {
    // The second screen begins where the wide one ends, at x 2560, so a panel at x 2700 lies
    // wholly on it and is off screen once only the wide one is left.
    const QRect wide(0, 0, 2560, 1440), second(2560, 0, 1280, 1024), small(0, 0, 1024, 768);
    struct Case {
        const char* what;
        QRect remembered;
        std::vector<QRect> screens;
        QRect expected;
    };
    // A panel that fits keeps its size and is shifted just far enough: with the wide screen alone
    // the x becomes 2560 - 450 = 2110, and on the small one the corner becomes 1024 - 450 = 574
    // and 768 - 430 = 338. Only a panel taller than the screen is cut, from 900 to 768, and then
    // starts at y 0. The text in each case is printed on failure.
    for (const auto& c : {
             Case{"on screen: kept", {140, 90, 450, 430}, {wide}, {140, 90, 450, 430}},
             Case{"on the second screen: kept", {2700, 100, 450, 430}, {wide, second}, {2700, 100, 450, 430}},
             Case{"the second screen unplugged", {2700, 100, 450, 430}, {wide}, {2110, 100, 450, 430}},
             Case{"left of every screen", {-900, 300, 450, 430}, {wide}, {0, 300, 450, 430}},
             Case{"below a smaller resolution", {800, 1200, 450, 430}, {small}, {574, 338, 450, 430}},
             Case{"taller than the screen", {10, 10, 450, 900}, {small}, {10, 0, 450, 768}},
         })
        EXPECT_EQ(placeOnScreen(c.remembered, c.screens), c.expected) << c.what;
}

TEST(IsolationPanel, ControlsWriteTheEngineAndTheLabelFollowsTheBand) {
    Song song("widget-isolation");
    auto controller = song.makeController();
    auto settings = controller->spectrumManager()->mirethSettingsController();
    // Bypass is set before the panel gets the settings, so the panel must take over a state that
    // already exists and not only later changes.
    settings->bypass().set(true);
    auto popover = std::make_shared<MirethViewController>(Platform::UserDefaults::inMemory());
    Window window(popover->view(), {MirethViewController::kWidth, MirethViewController::kHeight});
    popover->setSettingsController(settings);
    settle();
    auto& panel = popover->settingsPanel();
    // The segments stand for bypass (0), the isolation effect (1) and mute (2). The frequency
    // slider is enabled for the effect but not under bypass.
    EXPECT_EQ(panel.effectSegmentedControl()->checkedId(), 0);
    EXPECT_FALSE(panel.frequencyRangeSlider()->isEnabledForSpectrum());
    panel.effectSegmentedControl()->button(2)->click();
    EXPECT_FALSE(settings->bypass().get());
    EXPECT_TRUE(settings->mute().get());
    panel.effectSegmentedControl()->button(1)->click();
    EXPECT_FALSE(settings->mute().get());
    EXPECT_TRUE(panel.frequencyRangeSlider()->isEnabledForSpectrum());

    auto* range = panel.frequencyRangeSlider();
    const auto& g = range->frequencyGeometry();
    const QPoint low(int(g.lowFrequencyRect().x + 3), range->height() / 2);
    // A click on a handle, or on the band, without moving changes nothing and writes nothing to the engine.
    for (const QPoint at : {low, QPoint(int(g.pointForFrequency(std::sqrt(g.lowFrequency * g.highFrequency))), low.y())}) {
        // Start and end are compared exactly afterwards: even a shift of the band by a rounding
        // error would count as a change. The second click point uses the geometric mean of the two
        // ends, which lies between them whatever they are; for 100 and 10000 Hz it is 1000.
        const float start = settings->startFrequency().get(), end = settings->endFrequency().get();
        int writes = 0;
        // Observing delivers the present value at once, so the count is already 1 before the
        // click, and a write by the click would raise it to 2.
        auto counting = settings->startFrequency().producer().observe([&](float) { ++writes; });
        QTest::mouseClick(range, Qt::LeftButton, {}, at);
        EXPECT_EQ(writes, 1) << "only the value sent at once on observing";
        EXPECT_EQ(settings->startFrequency().get(), start);
        EXPECT_EQ(settings->endFrequency().get(), end);
    }
    // Drag the low handle: the engine's band and the label follow at every step, the
    // handle keeping where it was grabbed.
    const int toward = int(std::lround(g.pointForFrequency(1000) - g.pointForFrequency(g.lowFrequency)));
    // The offset is the distance from the present low edge to 1000 Hz, not a position. The press
    // is 3 pixels inside the handle, so the edge arrives at 1000 only if the handle keeps that
    // grab distance. The 30 Hz tolerance covers rounding to whole pixels.
    drag(range, low, low + QPoint(toward, 0));
    EXPECT_NEAR(settings->startFrequency().get(), 1000, 30);
    EXPECT_EQ(panel.frequencyRangeLabel()->text().toStdString(),
              MirethViewData::frequencyRangeText(settings->startFrequency().get(), settings->endFrequency().get()));
    EXPECT_GT(popover->renderCount(), 0) << "the pan envelope is drawn when the panel shows";

    // A change from elsewhere: the label follows, the controls keep their values.
    const int panBefore = panel.panSlider()->value();
    // Both values are written to the settings directly, past the panel. The new upper frequency
    // must reach the label, while the pan slider has to stay where the user left it.
    settings->pan().set(0.5f);
    settings->endFrequency().set(8000);
    settle();
    EXPECT_EQ(panel.panSlider()->value(), panBefore);
    EXPECT_NE(panel.frequencyRangeLabel()->text().indexOf("8000.0Hz"), -1);
}

// Modes 0 and 1, practice and tabbing, share one set, mode 2 has none and mode 3 shows the chord
// set. The test walks through these changes and also checks what becomes of the set that was just
// replaced.
TEST(SongViewSelection, EachSongViewShowsItsSet) {
    auto* popUp = new QLabel("PRACTICE");
    auto selection = std::make_shared<TeskSongViewSelectionViewController>(popUp);
    Window window(selection->view(), {300, 60});
    EXPECT_TRUE(selection->view()->isAncestorOf(popUp)) << "the window's pop-up shows in the selection";
    // Reads, user changes and the change signal all go through one property, so the reported mode
    // and the announced mode cannot differ. It starts at 2, a view without a set, so the first set
    // shown must come from a change.
    struct Modes : TeskSongViewControl {
        std::int64_t songViewMode() const override { return mode.get(); }
        void userDidChangeSongViewMode(std::int64_t m) override { mode.set(m); }
        Platform::Property<std::int64_t> mode{2};
    };
    auto modes = std::make_shared<Modes>();
    selection->setSongViewControl(modes, modes->mode.producer());
    settle();
    EXPECT_EQ(selection->visibleControls(), nullptr) << "structure: no set";
    // From here on the mode changes are checked without settling, so the selection has to swap its
    // controls while set() is still running.
    modes->mode.set(0);
    QWidget* practice = selection->visibleControls();
    EXPECT_EQ(practice, selection->practiceViewController().view());
    modes->mode.set(1);
    // Tabbing shows the very same widget as practice, not a second copy of it.
    EXPECT_EQ(selection->visibleControls(), practice);
    modes->mode.set(3);
    EXPECT_EQ(selection->visibleControls(), selection->chordsViewController().view());
    // The set not shown is hidden in the selection, never a window of its own.
    EXPECT_TRUE(practice->isHidden());
    EXPECT_TRUE(selection->view()->isAncestorOf(practice));
    // In Qt a widget without a parent counts as a top-level window, even while hidden. A set
    // detached from the selection when it was replaced would therefore turn up in this list.
    const auto tops = QApplication::topLevelWidgets();
    EXPECT_FALSE(tops.contains(practice));
    modes->mode.set(2);
    EXPECT_TRUE(selection->chordsViewController().view()->isHidden());
    EXPECT_TRUE(selection->view()->isAncestorOf(selection->chordsViewController().view()));
    modes->mode.set(0);
    // Going back shows the widget from the first visit again, and it must have been made visible
    // once more, not merely recorded as the current one.
    EXPECT_EQ(selection->visibleControls(), practice);
    EXPECT_FALSE(practice->isHidden());
    modes->mode.set(3);
    EXPECT_EQ(selection->practiceViewController().viewportSettingsButton()->objectName().toStdString(), "notationSettings");

    // Without the window's panels the buttons open nothing; chord settings open
    // nothing before the document gives storage and display settings.
    selection->practiceViewController().presentViewportSettings(selection->practiceViewController().viewportSettingsButton());
    EXPECT_EQ(selection->practiceViewController().popover(), nullptr);
    auto* chordsButton = selection->chordsViewController().buttons().front();
    selection->chordsViewController().viewModel()->presentChordSettings(chordsButton);
    // Neither a panel factory nor storage and display settings were given, so the call has to
    // return without making a popover.
    EXPECT_EQ(selection->chordsViewController().viewModel()->watchdog(), nullptr);
}

// Three chord display values cover the row combinations tested: 3 hides the left-handed switch and
// keeps the size row, 0 hides both, and 2 shows both.
TEST(DisplaySettingsPanel, RowsFollowTheChordDisplay) {
    // Keeps the values in plain members, so a check can read what the panel wrote without going
    // through the interface. The initial 3 differs from a combo box's usual first index 0, which
    // shows that the panel really loads it.
    struct Display : TeskNoteDisplaySettingsControl {
        std::int64_t chords = 3, size = 0, notation = 1;
        bool left = false;
        int calls = 0;
        std::int64_t chordsSize() const override { return size; }
        std::int64_t chordsDisplay() const override { return chords; }
        bool leftHandedChords() const override { return left; }
        std::int64_t notationDisplay() const override { return notation; }
        void setChordsSize(std::int64_t v) override { size = v; }
        void setChordsDisplay(std::int64_t v) override { chords = v; }
        void setLeftHandedChords(bool v) override { left = v; }
        void setNotationDisplay(std::int64_t v) override { notation = v; }
        void userDidChangeChordsDisplay(std::int64_t v) override {
            ++calls;
            chords = v;
        }
        void userDidChangeNotationDisplay(std::int64_t v) override { notation = v; }
        void userDidChangeLeftHandedChords(bool v) override { left = v; }
        void userDidChangeChordsSize(std::int64_t v) override { size = v; }
    };
    auto control = std::make_shared<Display>();
    auto panel = std::make_shared<TeskNoteDisplaySettingsViewController>();
    Window window(panel->view(), {300, 200});
    panel->setNoteDisplaySettingsControl(control);
    EXPECT_EQ(panel->chordsDisplayPopUpButton()->currentIndex(), 3);
    EXPECT_FALSE(panel->isLeftHandedRowVisible());
    EXPECT_TRUE(panel->isChordsSizeRowVisible());
    panel->chordsDisplayPopUpButton()->setCurrentIndex(0);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the test
    // emits it by hand to act as the user.
    panel->chordsDisplayPopUpButton()->activated(0);
    EXPECT_EQ(control->chords, 0);
    EXPECT_FALSE(panel->isChordsSizeRowVisible());
    // Only the signal is sent here and the combo box index is left alone, so the panel has to go
    // by the value the signal carries.
    panel->chordsDisplayPopUpButton()->activated(2);
    EXPECT_TRUE(panel->isLeftHandedRowVisible());
    EXPECT_TRUE(panel->isChordsSizeRowVisible());
    panel->setNoteDisplaySettingsControl(nullptr);
    panel->chordsDisplayPopUpButton()->activated(1);  // inert without a control
    // The 2 is what the last choice stored; the panel no longer holds this control, so the
    // activation with 1 must not reach it.
    EXPECT_EQ(control->chords, 2);
}

TEST(PlainSlider, TrackIsOneFlatColour) {
    PlainSlider slider(Qt::Horizontal);
    slider.setRange(0, 100);
    slider.resize(200, 24);
    // Looks down one pixel column for the exact track colour. Any row may match, so the test does
    // not depend on where the style puts the track vertically.
    auto trackAt = [&](const QImage& image, int x) {
        for (int y = 0; y < image.height(); ++y)
            if (QColor(image.pixel(x, y)) == PlainSlider::trackColor()) return true;
        return false;
    };
    for (int value : {0, 100}) {
        slider.setValue(value);
        const QImage image = slider.grab().toImage();
        // Away from the knob, before it and after it: the same light grey.
        EXPECT_TRUE(trackAt(image, value == 0 ? 180 : 20)) << value;
        // With value 0 the knob is at the left and columns 180 and 140 lie beyond it; with value
        // 100 it is at the right and columns 20 and 60 lie before it. Two distances per side would
        // expose a track that is coloured in only part of its length.
        EXPECT_TRUE(trackAt(image, 100 + (value == 0 ? 40 : -40))) << value;
    }
}

}  // namespace

namespace {

// The control sets are made from the roles and defaults alone, with nothing that could present a
// tap sheet. The test checks that this keeps the button disabled and also makes the action itself
// do nothing.
TEST(BarControls, WithoutTheWindowsBridgesThereIsNoTapSheet) {
    Song song("widget-bars", 4);
    auto controller = song.makeController();
    ASSERT_TRUE(controller);
    HeadsUpDisplayRoles roles;
    auto sets = makeHeadsUpDisplayControlSets(roles, Platform::UserDefaults::inMemory());
    using BarsItem = ControlStripItemViewController<ModifyBeatsControls::ViewModel>;
    auto bars = std::dynamic_pointer_cast<BarsItem>(sets.bars);
    ASSERT_TRUE(bars);
    Window window(bars->view());
    auto* record = bars->buttons().front();
    EXPECT_EQ(record->objectName().toStdString(), "record bars");
    // Storage and playback are supplied so that a missing song cannot be the reason why the button
    // stays disabled.
    roles.noteEntryStorage.set(controller->noteEntryStorage());
    roles.playbackControl.set(controller);
    settle();
    EXPECT_FALSE(record->isEnabled()) << "a song, stopped, but nothing to record with";
    // Calls the action directly, past the disabled button, so the view model must refuse by
    // itself: it may leave behind neither a presented controller nor a tap controller.
    bars->viewModel()->recordBeats({controller->noteEntryStorage(), controller, false});
    EXPECT_FALSE(bars->viewModel()->presentedViewController());
    EXPECT_FALSE(bars->viewModel()->tapBeatsController());
}

}  // namespace
