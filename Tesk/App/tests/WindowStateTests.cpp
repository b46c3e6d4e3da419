// The song window says what is true after each change, read where the user
// reads it: the title and the header after Save As, the toolbar's images after
// a switch of appearance, the Play buttons while the song plays, the count-in's
// need of the metronome; and MIDI learn without a MIDI system. Real events
// through the running application (WindowEventsTest.h).

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>

#include <unistd.h>

#include "Tavrin/Resources.h"
#include "Tesk/Window/MetadataViewController.h"
#include "TeskFoundation/TeskUserDefaults.h"
#include "TeskRemoteControlQt/BindingViews.h"
#include "TeskRemoteControlQt/TriggerEditorViews.h"
#include "WindowEventsTest.h"

namespace {

using namespace DocumentTests;

class WindowStateTest : public WindowEventsTest {
protected:
    void TearDown() override {
        QApplication::setPalette(Tavrin::palette(Tavrin::Appearance::light));
        WindowEventsTest::TearDown();
    }

    // The visible widget of that name and type in any window (popovers and sheets are windows of their own).
    template <typename W = QWidget>
    static W* visible(const QString& name) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            for (W* widget : top->findChildren<W*>(name))
                if (widget->isVisible()) return widget;
        }
        return nullptr;
    }

    static void clickWidget(QWidget* widget) {
        ASSERT_NE(widget, nullptr);
        click(widget->window(), inWindow(widget, QRectF(widget->rect()).center()));
    }

    // A key pressed in the window, once it is the active one.
    static void key(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        window->activateWindow();
        QApplication::setActiveWindow(window);
        QTest::keyClick(window->windowHandle(), key, modifiers);
        settle();
    }

    // The toolbar the song view shows, under the song information.
    static QToolBar* songViewToolbar(QMainWindow* window) {
        for (auto* toolbar : window->findChildren<QToolBar*>())
            if (toolbar->isVisible() && toolbar->objectName() != "songInformationToolbar") return toolbar;
        return nullptr;
    }

    // Edit ▸ Remote Control…, clicked: the window it shows.
    static TeskRemoteControlQt::RemoteControlConfigurationWindow* openRemoteControlWindow(QMainWindow* window) {
        if (!choose(window, "editMenu", "showPlaybackCommandEditorWindow")) return nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->objectName() == "remoteControlWindow")
                return dynamic_cast<TeskRemoteControlQt::RemoteControlConfigurationWindow*>(top);
        return nullptr;
    }

    // How light the image an icon draws is, over its painted pixels (0 black, 1 white).
    static double inkLightness(const QIcon& icon) {
        const QImage image = icon.pixmap(QSize(20, 20)).toImage().convertToFormat(QImage::Format_ARGB32);
        double sum = 0;
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const QColor c = image.pixelColor(x, y); c.alphaF() > 0.5) {
                    sum += c.lightnessF();
                    ++count;
                }
        return count ? sum / count : -1;
    }
};

// Save As… gives the song a new name: the window's title and the header take
// it, and again at the next Save As.
TEST_F(WindowStateTest, TheTitleAndTheHeaderFollowSaveAs) {
    auto* window = openSong(song(6, "dev_000.wav"));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "dev_000");
    for (const char* name : {"two", "three"}) {
        SCOPED_TRACE(name);
        answerSavePanelWith(folder() / (std::string(name) + ".teskbundle"));
        ASSERT_TRUE(choose(window, "fileMenu", "saveDocumentAs"));
        ASSERT_TRUE(Platform::mainQueue().drainUntil(
            [&] { return front()->fileURL() == folder() / (std::string(name) + ".teskbundle"); }, std::chrono::seconds(30)));
        settle();
        EXPECT_EQ(front()->displayName(), name);
        EXPECT_EQ(window->windowTitle(), name);
        EXPECT_EQ(window->metadataViewController()->titleTextField()->text(), name);
    }
}

// The toolbar's images are drawn in the appearance's text colour: dark on the
// light toolbar, light on the dark one, each time the appearance changes.
TEST_F(WindowStateTest, TheToolbarsImagesFollowTheAppearance) {
    auto* window = openSong(song(6, "appearance.wav"));
    ASSERT_NE(window, nullptr);
    QToolBar* toolbar = songViewToolbar(window);
    ASSERT_NE(toolbar, nullptr);
    std::vector<QToolButton*> buttons;
    for (auto* button : toolbar->findChildren<QToolButton*>())
        if (button->isVisible() && button->isEnabled() && !button->icon().isNull()) buttons.push_back(button);
    ASSERT_GE(buttons.size(), 5u);
    ASSERT_NE(std::find_if(buttons.begin(), buttons.end(),
                           [](QToolButton* b) { return b->objectName() == "TeskSongViewItem"; }),
              buttons.end())
        << "the song view's pop-up is among them";
    for (auto appearance : {Tavrin::Appearance::dark, Tavrin::Appearance::light, Tavrin::Appearance::dark}) {
        const bool dark = appearance == Tavrin::Appearance::dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(Tavrin::palette(appearance));
        settle();
        for (QToolButton* button : buttons) {
            SCOPED_TRACE(button->objectName().toStdString());
            const double ink = inkLightness(button->icon());
            if (dark) {
                EXPECT_GT(ink, 0.7);
            } else {
                EXPECT_LT(ink, 0.3);
            }
        }
    }
}

// While the song plays, its Play button shows that a press pauses: in the
// toolbar and in the heads-up display, after Control ▸ Loop as after Play. A
// press pauses, where the playhead is, and the button shows play again.
class PlayButtonTest : public WindowStateTest, public testing::WithParamInterface<bool> {};

TEST_P(PlayButtonTest, ShowsThatTheSongPlays) {
    const bool headsUp = GetParam();
    (void)defaults()->setBool(headsUp, std::string(TeskUserDefaultsKeyAlwaysUseHeadsUpDisplay.rawValue));
    auto* window = openSong(song(12, "play.wav"));
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->usesHeadsUpDisplay(), headsUp);
    auto playback = front()->playbackController();
    QAbstractButton* play = nullptr;
    for (auto* button : window->findChildren<QAbstractButton*>())
        if (button->isVisible() && (button->objectName() == (headsUp ? "play" : "TeskPlayButtonItem"))) play = button;
    ASSERT_NE(play, nullptr);
    const auto shows = [&] { return play->property("imageName").toString().toStdString(); };
    const std::string pause = headsUp ? "btnPause" : "pause.fill";
    EXPECT_EQ(shows(), headsUp ? "btnPlay" : "play.fill");

    // A region over the playhead's bar, placed from the Control menu; the loop over it.
    ASSERT_TRUE(choose(window, "controlMenu", "dropGenericMarker"));
    ASSERT_EQ(front()->noteEntryStorage()->regionEntries().size(), 1u);
    key(window, Qt::Key_Home, Qt::ControlModifier);
    ASSERT_TRUE(choose(window, "controlMenu", "loop"));
    ASSERT_TRUE(playback->isPlaying());
    ASSERT_TRUE(playback->isLooping());
    EXPECT_EQ(shows(), pause) << "Control ▸ Loop plays";
    if (!headsUp) {
        EXPECT_EQ(play->toolTip(), "Pause");
    }

    // A press pauses.
    QTest::qWait(300);
    settle();
    clickWidget(play);
    EXPECT_FALSE(playback->isPlaying());
    EXPECT_GT(playback->currentFrame(), 0) << "paused where it was";
    const std::string paused = shows();
    EXPECT_NE(paused, pause);

    // Play, by its key, and the press again.
    key(window, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(playback->isPlaying());
    EXPECT_EQ(shows(), pause);
    clickWidget(play);
    EXPECT_FALSE(playback->isPlaying());
    EXPECT_EQ(shows(), paused);
}

INSTANTIATE_TEST_SUITE_P(WindowStateTest, PlayButtonTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "InTheHeadsUpDisplay" : "InTheToolbar"; });

// A count-in counts on the metronome: with the metronome off, the popover says
// that Play starts at once and offers to turn the metronome on; with it on,
// Play counts in.
TEST_F(WindowStateTest, ACountInWithTheMetronomeOffSaysSoAndOffersIt) {
    auto* window = openSong(song(12, "count-in.wav"));
    ASSERT_NE(window, nullptr);
    auto playback = front()->playbackController();
    ASSERT_FALSE(playback->isMetronomeEnabled());
    clickWidget(visible("TeskMetronomeItem"));
    auto* countIn = visible<QComboBox>("countIn");
    ASSERT_NE(countIn, nullptr) << "the metronome popover is open";
    EXPECT_EQ(visible("countInNote"), nullptr) << "no count-in, nothing to say";

    // One bar, picked from the list with the keys.
    countIn->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(countIn, Qt::Key_Down);
    settle();
    ASSERT_EQ(countIn->currentData().toInt(), 1);
    ASSERT_EQ(playback->countInMode(), 1);
    QWidget* note = visible("countInNote");
    ASSERT_NE(note, nullptr) << "the popover says why Play will not count in";
    EXPECT_GE(note->window()->height(), note->mapTo(note->window(), QPoint(0, note->height())).y())
        << "the popover grew to show it";

    // Without the metronome Play starts at once.
    key(window, Qt::Key_Escape);
    key(window, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(playback->isPlaying());
    EXPECT_FALSE(playback->prerollDisplayFrame().has_value());
    key(window, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_FALSE(playback->isPlaying());
    key(window, Qt::Key_Home, Qt::ControlModifier);

    // Turned on from the popover, the metronome counts Play in.
    clickWidget(visible("TeskMetronomeItem"));
    clickWidget(visible<QPushButton>("turnOnMetronome"));
    EXPECT_TRUE(playback->isMetronomeEnabled());
    ASSERT_NE(visible<QAbstractButton>("metronomeEnabled"), nullptr);
    EXPECT_TRUE(visible<QAbstractButton>("metronomeEnabled")->isChecked());
    EXPECT_EQ(visible("countInNote"), nullptr);
    key(window, Qt::Key_Escape);
    key(window, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(playback->isPlaying());
    EXPECT_TRUE(playback->prerollDisplayFrame().has_value()) << "a count-in";
    key(window, Qt::Key_Return, Qt::ControlModifier);
}

// On a computer without a MIDI system, MIDI learn says that no message can
// arrive, and why, instead of waiting for ever.
TEST_F(WindowStateTest, MIDILearnWithoutAMIDISystemSaysWhy) {
    if (::access("/dev/snd/seq", F_OK) == 0) GTEST_SKIP() << "this computer has a MIDI system";
    auto* window = openSong(song(6, "learn.wav"));
    ASSERT_NE(window, nullptr);
    auto* remote = openRemoteControlWindow(window);
    ASSERT_NE(remote, nullptr);
    QListWidget* sidebar = remote->content()->sidebar();
    click(remote, inWindow(sidebar->viewport(), QRectF(sidebar->visualItemRect(sidebar->item(1))).center()));
    auto* page = remote->content()->midiPage();
    ASSERT_TRUE(page->isVisible());
    clickWidget(page->addButton());
    ASSERT_NE(page->editorSheet(), nullptr);
    auto* editor = dynamic_cast<TeskRemoteControlQt::BindingEditorView*>(page->editorSheet()->content());
    ASSERT_NE(editor, nullptr);
    clickWidget(editor->triggerButton());
    ASSERT_NE(editor->triggerSheet(), nullptr);
    auto* trigger = dynamic_cast<TeskRemoteControlQt::EditMIDIMessageView*>(editor->triggerSheet()->content());
    ASSERT_NE(trigger, nullptr);
    clickWidget(trigger->learnButton());
    ASSERT_NE(trigger->learnSheet(), nullptr);
    auto* learn = dynamic_cast<TeskRemoteControlQt::LearnMIDIMessageView*>(trigger->learnSheet()->content());
    ASSERT_NE(learn, nullptr);
    ASSERT_TRUE(Platform::mainQueue().drainUntil(
        [&] {
            QApplication::processEvents();
            return learn->waitingTitle()->text() != "Waiting for Messages";
        },
        std::chrono::seconds(5)))
        << "still waiting";
    EXPECT_EQ(learn->waitingTitle()->text(), "No MIDI System");
    EXPECT_TRUE(learn->waitingDescription()->text().contains("ALSA sequencer")) << learn->waitingDescription()->text().toStdString();
    EXPECT_TRUE(learn->waitingDescription()->isVisible());
    QTest::keyClick(trigger->learnSheet(), Qt::Key_Escape);
    settle();
    remote->close();
    settle();
}

}  // namespace
