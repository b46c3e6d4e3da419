// The metronome, isolation and mixer panels of a real document window, opened
// from the toolbar and from the heads-up display: one panel of each, whose
// every control reaches the song's playback.

#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QSlider>
#include <QTest>
#include <QToolBar>

#include <cmath>

#include "SongWindowTest.h"
#include "Tesk/HUD/BeatSettingsViewController.h"
#include "Tesk/HUD/ControlStripButton.h"
#include "Tesk/HUD/IsolationPanel.h"
#include "Tesk/Toolbar/Core/ToolbarLayout.h"
#include "Tesk/Toolbar/TeskToolbarItems.h"
#include "Tavrin/Resources.h"
#include "TestSupport/Qt/WidgetProbe.h"
#include "TeskAudio/PlaybackController/TeskPlaybackController.h"

namespace {

using namespace TeskWindow;

// Opens each panel the way a user does, works its controls with simulated mouse and key input, and
// checks that the playback controller or the isolation settings took the value. `open` stores the
// toolbar layout and shows the song, `openPanel` clicks the control that `opener` finds, and
// `closePanel` dismisses the panel again. `openPanel` recognises a panel only as another visible
// top-level window with buttons, so one panel has to be closed before the next is opened. `settle`
// follows each input, because changes travel through the main queue and Qt's event loop before
// they can be checked.
class PlaybackPanelsTest : public BothWindowModesTest {
protected:
    // The layout goes into the defaults before `showSong`, since `openSong` hands those same
    // defaults to the window it creates.
    TeskDocumentWindowController* open() {
        // The user's practice toolbar, with the mixer added.
        auto items = TeskToolbar::defaultItemIdentifiers(TeskToolbar::ToolbarKind::practice);
        items.push_back(TeskToolbar::ItemIdentifier::mixer);
        (void)defaults()->setObject(nlohmann::json(items), TeskToolbar::toolbarIdentifier(TeskToolbar::ToolbarKind::practice));
        // Long enough for three whole bars before its end, where the count-in test starts.
        return showSong(8);
    }

    // The control that opens a panel: the toolbar item's button, or the
    // heads-up display's button on its playback strip.
    QWidget* opener(const char* toolbarItem, const char* hudButton) {
        // Plain toolbar actions fail the cast and are skipped, as are items whose view is missing
        // or hidden. A null result therefore means that no visible item carries the identifier.
        if (!headsUp()) {
            for (auto* toolbar : window_->findChildren<QToolBar*>())
                for (auto* action : toolbar->actions())
                    if (auto* item = dynamic_cast<TeskToolbar::ToolbarItem*>(action);
                        item && item->identifier() == toolbarItem && item->view() && item->view()->isVisible())
                        return item->view();
            return nullptr;
        }
        // The display's single menu chooses which control strip is shown. The lookup gives up
        // unless there is exactly one menu, because with several it could not tell which one holds
        // the `playback` action.
        QWidget* hud = window_->headsUpDisplayView();
        if (!hud) return nullptr;
        const auto menus = hud->findChildren<QMenu*>();
        if (menus.size() != 1) return nullptr;
        if (auto* playback = menus.front()->findChild<QAction*>("playback")) playback->trigger();
        // The strip change has to be worked through before its button is looked up and clicked.
        settle();
        return hud->findChild<ControlStripButton*>(hudButton);
    }

    // Clicks the opener; the panel's top-level window.
    QWidget* openPanel(const char* toolbarItem, const char* hudButton) {
        QWidget* button = opener(toolbarItem, hudButton);
        if (!button) return nullptr;
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
        // The panel is a window of its own and not a child of the song's window, so it is searched
        // for among all top-level widgets. Asking for at least one button passes over other
        // visible windows, such as a bare tooltip.
        for (auto* top : QApplication::topLevelWidgets())
            if (top != window_ && top->isVisible() && !top->findChildren<QAbstractButton*>().isEmpty()) return top;
        return nullptr;
    }

    static void closePanel(QWidget* panel) {
        QTest::keyClick(panel, Qt::Key_Escape);
        settle();
    }

    // A click on the box itself (a form row may stretch the check box past its text).
    static void click(QCheckBox* box) {
        // Eight pixels from the left edge and halfway down lands on the box. The centre of a
        // stretched check box could fall on empty space beyond its label, where a click does
        // nothing.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        settle();
    }

    static void choose(QComboBox* box, int index) {
        // A real pick: open the list and take the item with the keyboard.
        box->setFocus();
        // `setCurrentIndex` alone emits only the change signals. Qt sends `activated` just for a
        // user's pick, so it is emitted here by hand to reach handlers that listen for that
        // signal.
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
        settle();
    }

    // Metronome clicks heard from a start at the playhead, the music and the
    // notes muted, the metronome muted after the count-in: the count-in alone.
    int countInClicksHeard(TeskAudio::TeskPlaybackController& controller, std::int64_t from) {
        // The seek comes first, so that playback, and with it the count-in, starts from the wanted
        // frame.
        controller.seekToFrame(from);
        controller.startFilePlaying();
        std::vector<float> heard, left(512), right(512);
        // The output is pulled by hand, so the length is fixed by the block count and not by a
        // clock: 900 blocks of 512 frames are 460,800 frames, about 10.4 seconds at 44.1 kHz. A
        // count-in longer than that would be cut short and counted too low.
        for (int block = 0; block < 900; ++block) {
            output_->renderManually(left.data(), right.data(), 512);
            // The left channel alone is kept; the right buffer is only there because the renderer
            // fills both.
            heard.insert(heard.end(), left.begin(), left.end());
        }
        controller.stopFilePlaying();
        settle();
        int clicks = 0;
        // Starting at the full gap lets a click on the very first sample count.
        std::size_t quiet = 4000;
        for (float sample : heard) {
            // A click is an oscillation that passes through zero many times, so single loud
            // samples can't be counted. A new click starts only after at least 4000 samples in a
            // row at or below 0.02, about 91 ms at 44.1 kHz. A loud sample 300 samples after the
            // last one belongs to the same click; one 20,000 samples later adds another.
            if (std::fabs(sample) > 0.02f) {
                if (quiet >= 4000) ++clicks;
                quiet = 0;
            } else {
                ++quiet;
            }
        }
        return clicks;
    }
};

// Runs the panel twice, for a count-in of one bar and then of two. The first pass sets everything
// from the initial state, and the second also proves that a reopened panel shows what the first
// one left.
TEST_P(PlaybackPanelsTest, TheMetronomePanelSetsEveryMetronomeSettingAndTheCountInIsHeard) {
    ASSERT_NE(open(), nullptr);
    auto controller = document_->playbackController();
    ASSERT_NE(controller, nullptr);
    // Only the metronome is heard.
    controller->setPlaybackMuted(true);
    // The counting in `countInClicksHeard` takes any loud sample for a click, so the music and the
    // entered notes both have to be silent.
    controller->setNoteEntryPlaybackMuted(true);

    // A start on the song's third downbeat: the count-in takes the bars before it.
    std::vector<std::int64_t> downbeats;
    for (const auto& beat : document_->noteEntryStorage()->beatEntries())
        if (beat->isDownbeat()) downbeats.push_back(beat->location());
    // The third downbeat is picked by index, which needs the locations in ascending order.
    // `downbeats[2]` has two whole bars before it, as many as the longest count-in tried here.
    std::sort(downbeats.begin(), downbeats.end());
    ASSERT_GE(downbeats.size(), 3u);
    std::vector<int> clicks;
    for (const int bars : {1, 2}) {
        SCOPED_TRACE(bars);
        QWidget* panel = openPanel(TeskToolbar::ItemIdentifier::metronome, "metronome settings");
        ASSERT_NE(panel, nullptr);
        auto* metronome = panel->findChild<QCheckBox*>("metronomeEnabled");
        auto* sound = panel->findChild<QComboBox*>("metronomeSound");
        auto* accents = panel->findChild<QCheckBox*>("accentsDownbeat");
        auto* countIn = panel->findChild<QComboBox*>("countIn");
        auto* mutesAfter = panel->findChild<QCheckBox*>("mutesAfterCountIn");
        ASSERT_TRUE(metronome && sound && accents && countIn && mutesAfter);
        ASSERT_EQ(countIn->count(), 4) << "off, 1, 2 and 4 bars";
        // These checks rely on the metronome and the count-in being off at first, which holds for
        // the first pass only.
        if (bars == 1) {
            EXPECT_FALSE(sound->isEnabled()) << "the sound is chosen while the metronome is on";
            click(metronome);
            EXPECT_TRUE(controller->isMetronomeEnabled());
            EXPECT_TRUE(sound->isEnabled());
            choose(sound, 4);
            EXPECT_EQ(controller->metronomeInstrumentIdentifier(), 4) << "Wood Block";
            // Back to the first sound, so both passes are heard with the same one.
            choose(sound, 0);
            // The starting value is read and not assumed; the check is only that the click flipped
            // it.
            const bool accented = controller->metronomeAccentsDownbeat();
            click(accents);
            EXPECT_NE(controller->metronomeAccentsDownbeat(), accented);
            EXPECT_FALSE(mutesAfter->isEnabled()) << "muting after needs a count-in";
        } else {
            EXPECT_TRUE(metronome->isChecked()) << "the panel opens on the song's settings";
            // The item's data holds the number of bars, so this is the one-bar choice of the first
            // pass.
            EXPECT_EQ(countIn->currentData().toInt(), 1);
        }
        // The row is found by its data, the number of bars, and not by its position in the list.
        choose(countIn, countIn->findData(bars));
        // The controller keeps the length in two values: the mode is 1 for either length, while
        // the duration is a code and not a bar count, 0 for one bar and 1 for two.
        EXPECT_EQ(controller->countInMode(), 1);
        EXPECT_EQ(controller->countInDuration(), bars == 1 ? 0 : 1) << "the duration code of the length";
        EXPECT_TRUE(mutesAfter->isEnabled());
        // The second pass finds the box already checked, and a click would turn the muting off.
        // The regular metronome would then go on after the count-in and add to the clicks counted.
        if (!mutesAfter->isChecked()) click(mutesAfter);
        EXPECT_TRUE(controller->metronomeMutesAfterCountIn());
        // Closed before the next pass, whose `openPanel` could otherwise return this window
        // without the click having opened anything.
        closePanel(panel);
        clicks.push_back(countInClicksHeard(*controller, downbeats[2]));
    }
    // The song is in 4/4: four clicks a bar.
    EXPECT_EQ(clicks[0], 4) << "a one-bar count-in";
    // Two bars of four beats give eight clicks. A ninth would mean the metronome was still heard
    // once the song itself began.
    EXPECT_EQ(clicks[1], 8) << "a two-bar count-in";
}

// Picks the second cell of the time signature picker and expects the controller to take exactly
// that signature.
TEST_P(PlaybackPanelsTest, TheMetronomePanelOffersTheTimeSignatureWhereTheSongTakesOne) {
    ASSERT_NE(open(), nullptr);
    auto controller = document_->playbackController();
    ASSERT_NE(controller, nullptr);
    // With this filtering on, the controller allows a time signature to be chosen, as the next
    // line confirms. It is set before the panel opens, so the panel is built with the picker
    // showing.
    document_->noteEntryStorage()->setUseLegacyBeatFiltering(true);
    ASSERT_TRUE(controller->allowsTimeSignatureSelection());
    QWidget* panel = openPanel(TeskToolbar::ItemIdentifier::metronome, "metronome settings");
    ASSERT_NE(panel, nullptr);
    auto* picker = panel->findChild<TeskTimeSignaturePicker*>("timeSignaturePicker");
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(picker->isVisible());
    // Each cell pairs a time signature with the rectangle it is drawn in, in the picker's own
    // coordinates, so the centre of a rectangle can be clicked directly.
    const auto cells = picker->cellRects();
    ASSERT_GE(cells.size(), 2u);
    // Copied before the click, so the comparison doesn't depend on what the picker holds
    // afterwards.
    const auto chosen = cells[1].first;
    QTest::mouseClick(picker, Qt::LeftButton, {}, cells[1].second.center());
    settle();
    EXPECT_EQ(controller->timeSignature(), ZOLTTimeSignature(chosen.numerator, chosen.denominator));
    closePanel(panel);
}

// Moves each slider with the keyboard, clicks the mute beside it where there is one, and compares
// both with the controller.
TEST_P(PlaybackPanelsTest, TheMixerSetsEachVolumeAndMute) {
    ASSERT_NE(open(), nullptr);
    auto controller = document_->playbackController();
    ASSERT_NE(controller, nullptr);
    QWidget* panel = openPanel(TeskToolbar::ItemIdentifier::mixer, "mixer");
    ASSERT_NE(panel, nullptr);
    // One mixer row: the object names of its widgets and the controller getters they should drive.
    // Member function pointers let one loop body serve every row.
    struct Row {
        const char* slider;
        double (TeskAudio::TeskPlaybackController::*volume)() const;
        const char* mute;
        bool (TeskAudio::TeskPlaybackController::*muted)() const;
    };
    using C = TeskAudio::TeskPlaybackController;
    // The metronome row has no mute box, so its last two fields are null and the loop moves on
    // before using them.
    for (const Row& row : {Row{"playbackVolume", &C::playbackVolume, "playbackVolume.mute", &C::isPlaybackMuted},
                           Row{"noteEntryPlaybackVolume", &C::noteEntryPlaybackVolume, "noteEntryPlaybackVolume.mute",
                               &C::isNoteEntryPlaybackMuted},
                           Row{"metronomePlaybackVolume", &C::metronomePlaybackVolume, nullptr, nullptr}}) {
        SCOPED_TRACE(row.slider);
        auto* slider = panel->findChild<QSlider*>(row.slider);
        ASSERT_NE(slider, nullptr);
        slider->setFocus();
        // Page Down lowers the slider by its page step through the same signals as a user's key
        // press, which setting the value from code would not prove.
        QTest::keyClick(slider, Qt::Key_PageDown);
        settle();
        // The slider counts in percent and the controller in fractions, so a slider at 90 has to
        // give 0.9. The check below 1.0 rules out a volume left at full.
        EXPECT_NEAR(((*controller).*row.volume)(), slider->value() / 100.0, 1e-9);
        EXPECT_LT(((*controller).*row.volume)(), 1.0);
        if (!row.mute) continue;
        auto* mute = panel->findChild<QCheckBox*>(row.mute);
        ASSERT_NE(mute, nullptr);
        click(mute);
        EXPECT_TRUE(((*controller).*row.muted)());
    }
    // A change made elsewhere shows in the open mixer.
    controller->setPlaybackVolume(0.25);
    // The open panel hears of the change through queued work, so the slider is read only after
    // that has run; 0.25 shows as 25.
    settle();
    EXPECT_EQ(panel->findChild<QSlider*>("playbackVolume")->value(), 25);
    closePanel(panel);
}

// Goes through the effect buttons, the frequency band and the two sliders in turn, comparing each
// with the document's isolation settings.
TEST_P(PlaybackPanelsTest, TheIsolationPanelWritesTheSongsIsolation) {
    ASSERT_NE(open(), nullptr);
    auto settings = document_->mirethSettingsController();
    ASSERT_NE(settings, nullptr);
    QWidget* panel = openPanel(TeskToolbar::ItemIdentifier::isolation, "isolation settings");
    ASSERT_NE(panel, nullptr);
    // The full panel: the band over the spectrum, the pan envelope, the effect state.
    auto* band = panel->findChild<TeskVocalRemovalSettingsView*>();
    ASSERT_NE(band, nullptr);
    EXPECT_NE(panel->findChild<QLabel*>("panEnvelope"), nullptr);
    auto* solo = panel->findChild<QAbstractButton*>("effect.Solo");
    ASSERT_NE(solo, nullptr);
    // Solo means the effect is active and keeps the isolated part: neither bypassed nor muted. The
    // Mute segment, clicked at the end, sets `mute` instead.
    QTest::mouseClick(solo, Qt::LeftButton);
    settle();
    EXPECT_FALSE(settings->bypass().get());
    EXPECT_FALSE(settings->mute().get());

    // The band's low edge, dragged toward 1 kHz on the logarithmic axis.
    const auto& g = band->frequencyGeometry();
    // Three pixels inside the low edge's handle, at mid-height, so that the press takes hold of
    // that edge.
    const QPoint grab(int(g.lowFrequencyRect().x + 3), band->height() / 2);
    // The distance is the difference between two points on the axis, from the current low
    // frequency to 1 kHz, and is added to the grab point. The pointer keeps its small offset from
    // the edge for the whole drag.
    const QPoint to = grab + QPoint(int(std::lround(g.pointForFrequency(1000) - g.pointForFrequency(g.lowFrequency))), 0);
    QTest::mousePress(band, Qt::LeftButton, {}, grab);
    // The moves go out at a quarter, half, three quarters and the whole of the way. Each event is
    // built by hand so that it reports the left button as held, which tells a drag from a plain
    // hover.
    for (int step = 1; step <= 4; ++step) {
        const QPointF p = QPointF(grab) + QPointF(to - grab) * step / 4.0;
        QMouseEvent move(QEvent::MouseMove, p, band->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(band, &move);
    }
    QTest::mouseRelease(band, Qt::LeftButton, {}, to);
    settle();
    // The drag ends on a whole pixel, and on a logarithmic axis one pixel spans several hertz or
    // more, hence the tolerance of 40 Hz.
    EXPECT_NEAR(settings->startFrequency().get(), 1000, 40);

    // Position and width of the isolated part.
    for (const char* name : {"pan", "width"}) {
        auto* slider = panel->findChild<QSlider*>(name);
        ASSERT_NE(slider, nullptr) << name;
        // Both values are read before the key press, though only the one named by this round is
        // compared afterwards.
        const float pan = settings->pan().get(), width = settings->panWidth().get();
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_PageUp);
        settle();
        EXPECT_NE(std::string(name) == "pan" ? settings->pan().get() : settings->panWidth().get(),
                  std::string(name) == "pan" ? pan : width)
            << name;
    }
    // Remove the isolated part.
    QTest::mouseClick(panel->findChild<QAbstractButton*>("effect.Mute"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(settings->mute().get());
    closePanel(panel);
}

// The Off, Solo and Mute segments take an appearance change, made while the
// panel is open, as the panel around them does, and their titles stay readable.
TEST_P(PlaybackPanelsTest, TheIsolationPanelsSegmentsFollowTheAppearance) {
    using Tavrin::Appearance;
    // The palette belongs to the whole application and not to this window, so the starting one is
    // kept for the last line to put back.
    const QPalette original = QApplication::palette();
    QApplication::setPalette(Tavrin::palette(Appearance::light));
    ASSERT_NE(open(), nullptr);
    QWidget* panel = openPanel(TeskToolbar::ItemIdentifier::isolation, "isolation settings");
    ASSERT_NE(panel, nullptr);
    // The window opens light, so going to dark and then back to light makes both rounds a real
    // change.
    for (Appearance to : {Appearance::dark, Appearance::light}) {
        SCOPED_TRACE(to == Appearance::dark ? "to dark" : "to light");
        QApplication::setPalette(Tavrin::palette(to));
        // The panel takes the new palette through events. A picture grabbed before it reports the
        // new appearance could still show the old colours.
        ASSERT_TRUE(TestSupport::waitFor([&] { return Tavrin::appearance(panel) == to; }));
        settle();
        const QImage shot = TestSupport::grab(panel);
        const bool darkPanel = panel->palette().color(QPalette::Window).lightnessF() < 0.5;
        for (const char* name : {"effect.Off", "effect.Solo", "effect.Mute"}) {
            SCOPED_TRACE(name);
            auto* segment = panel->findChild<QAbstractButton*>(name);
            ASSERT_NE(segment, nullptr);
            // The picture is of the whole panel, so the segment's corner is mapped into the
            // panel's coordinates before any pixel is read.
            const QRect area(segment->mapTo(panel, QPoint(0, 0)), segment->size());
            // Four pixels in from the corner, past the border and clear of the centred title,
            // gives the segment's background.
            const QColor fill = shot.pixelColor(area.topLeft() + QPoint(4, 4));
            // Only unchecked segments have to match the panel's lightness, as the checked one may
            // be filled with a highlight. The contrast check below covers all three.
            if (!segment->isChecked()) EXPECT_EQ(fill.lightnessF() < 0.5, darkPanel) << qPrintable(fill.name());
            // The strongest contrast against the fill within the segment stands for its title. The
            // picture is saved only when the check fails, because the streamed message isn't
            // evaluated otherwise.
            EXPECT_GE(TestSupport::strongestContrast(shot, area, fill), 4.5)
                << TestSupport::savePicture(shot, "isolation-segments");
        }
    }
    closePanel(panel);
    QApplication::setPalette(original);
}

// Each test runs twice; the parameter becomes `headsUp()`, and the suffix in the test's name tells
// which mode failed.
INSTANTIATE_TEST_SUITE_P(BothWindowModes, PlaybackPanelsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "HeadsUp" : "Toolbar"; });

}  // namespace

namespace {

// Works the heads-up display's region strip directly. It has no mode parameter, since these strips
// belong to the display and not to the toolbars.
class HeadsUpControlSetsTest : public SongWindowTest {
protected:
    static void settle() {
        Platform::drainMainQueue();
        QApplication::processEvents();
    }
    // The display's strip `name`, shown; its button `button`.
    ControlStripButton* button(const char* strip, const char* name) {
        QWidget* hud = window_->headsUpDisplayView();
        const auto menus = hud->findChildren<QMenu*>();
        if (menus.size() != 1) return nullptr;
        // A strip's button can be clicked only while its strip is shown, so the menu action for
        // the strip is triggered first. The visible button is then taken, in case a hidden strip
        // has one of the same name.
        if (auto* item = menus.front()->findChild<QAction*>(strip)) item->trigger();
        settle();
        for (auto* b : hud->findChildren<ControlStripButton*>(name))
            if (b->isVisible()) return b;
        return nullptr;
    }
    TeskDocumentWindowController* window_ = nullptr;
};

// The region strip's Remove Region is usable while a region is active and
// removes it; Place Region places one at the playhead.
TEST_F(HeadsUpControlSetsTest, TheRegionStripPlacesAndRemovesARegion) {
    window_ = openSong(true);
    ASSERT_NE(window_, nullptr);
    window_->resize(1400, 900);
    window_->show();
    settle();
    auto controller = document_->playbackController();
    auto* place = button("regions", "place region");
    auto* remove = button("regions", "remove region");
    ASSERT_TRUE(place && remove);
    EXPECT_FALSE(remove->isEnabled()) << "no active region";
    // Frame 88,200, two seconds in at 44.1 kHz. The region is placed at the playhead, so the same
    // frame finds it again further down.
    controller->seekToFrame(2 * 44100);
    const auto before = document_->noteEntryStorage()->regionEntries().size();
    QTest::mouseClick(place, Qt::LeftButton);
    settle();
    ASSERT_EQ(document_->noteEntryStorage()->regionEntries().size(), before + 1);
    EXPECT_FALSE(remove->isEnabled()) << "placed, not chosen";
    // The region chosen, as a click on it in the timeline does.
    controller->setActiveRegion(document_->noteEntryStorage()->regionEntryContaining(2 * 44100));
    settle();
    ASSERT_TRUE(controller->hasActiveRegion());
    EXPECT_TRUE(remove->isEnabled());
    // Removing takes the active region away, so the count returns to `before` and the button is
    // disabled again.
    QTest::mouseClick(remove, Qt::LeftButton);
    settle();
    EXPECT_EQ(document_->noteEntryStorage()->regionEntries().size(), before);
    EXPECT_FALSE(remove->isEnabled());
}

}  // namespace
