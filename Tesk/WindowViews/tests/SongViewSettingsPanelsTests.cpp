// The song views' settings panels of a real document window: the instrument
// panel with the notation display settings it embeds, from the toolbar's
// settings item and from the heads-up display's song view set, and the chord
// settings of the heads-up display's chords set.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTest>
#include <QToolBar>

#include "SongWindowTest.h"
#include "Tesk/Editors/ChordViewSettingsView.h"
#include "Tesk/HUD/ControlStripButton.h"
#include "Tesk/MusicView/TeskTabNotationView.h"
#include "Tesk/Toolbar/TeskToolbarItems.h"
#include "TestSupport/Qt/WidgetProbe.h"
#include "ZOLTChordDrawing/Core/ZOLTChordDrawingStyle.h"

namespace {

using namespace TeskWindow;

// Opens the settings panel that belongs to the shown song view, picks values in it and checks that
// the document follows, and that the panel follows the document in turn. `openPanel` clicks the
// button that `settingsButton` finds and returns the other visible top-level window that has a
// combo box. `choose` stands for a user's pick and settles afterwards, so the document can be read
// right after it. The suite after these tests leaves the panels aside and checks, in heads-up mode
// only, which set of controls stands beside the display and that nothing there is cut off.
class SongViewSettingsPanelsTest : public BothWindowModesTest {
protected:
    TeskDocumentWindowController* open() { return showSong(); }

    // The settings button of the shown song view: the toolbar's item, or the
    // set beside the heads-up display.
    QWidget* settingsButton(const char* hudButton) {
        // With the heads-up display the button sits in the song view selection, which is looked up
        // from the window. The name matters in this mode only; the toolbar has one kind of
        // settings item, found by its type.
        if (headsUp()) {
            QWidget* selection = window_->findChild<QWidget*>("songViewSelection");
            return selection ? selection->findChild<ControlStripButton*>(hudButton) : nullptr;
        }
        for (auto* toolbar : window_->findChildren<QToolBar*>())
            for (auto* action : toolbar->actions())
                if (auto* item = dynamic_cast<TeskToolbar::SongViewSettingsItem*>(action); item && item->view()->isVisible())
                    return item->view();
        return nullptr;
    }

    // A hidden button counts as missing, so a null result can also mean that the current song view
    // doesn't offer these settings.
    QWidget* openPanel(const char* hudButton) {
        QWidget* button = settingsButton(hudButton);
        if (!button || !button->isVisible()) return nullptr;
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
        for (auto* top : QApplication::topLevelWidgets())
            if (top != window_ && top->isVisible() && !top->findChildren<QComboBox*>().isEmpty()) return top;
        return nullptr;
    }

    // How much of the widget its ancestors leave in sight.
    static int shownHeight(QWidget* widget) {
        QRect shown = widget->rect();
        // Carries the rectangle up one parent at a time, moving it into the parent's coordinates
        // and cutting it to the parent's bounds. A widget 100 high placed at 60 in a parent 120
        // high has 60 in sight. Once nothing overlaps, the rectangle stays empty and the height is
        // 0, even though `isVisible` may still be true.
        for (QWidget* w = widget; w->parentWidget(); w = w->parentWidget())
            shown = shown.translated(w->pos()).intersected(w->parentWidget()->rect());
        return widget->isVisible() ? shown.height() : 0;
    }

    // Qt emits `activated` only for a user's pick, so it is sent by hand after the index is set.
    static void choose(QComboBox* box, int index) {
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
        settle();
    }
};

// Works through the panel's controls in one session, so later steps start from what earlier ones
// chose.
TEST_P(SongViewSettingsPanelsTest, TheInstrumentPanelSetsTheInstrumentAndEveryDisplaySetting) {
    ASSERT_NE(open(), nullptr);
    // The lane's class has no meta-object of its own, so it is found by its type.
    QWidget* lane = nullptr;
    for (auto* widget : window_->findChildren<QWidget*>())
        if (dynamic_cast<TeskMusicView::TeskTabNotationView*>(widget)) lane = widget;
    ASSERT_NE(lane, nullptr);
    // The layout may need several event rounds to give the lane its height, hence a wait. Without
    // this check the later one for height 0 could pass for a lane that never showed.
    ASSERT_TRUE(TestSupport::waitFor([&] { return shownHeight(lane) > 0; })) << "the tablature lane shows at first";

    QWidget* panel = openPanel("notationSettings");
    ASSERT_NE(panel, nullptr);
    auto* instrument = panel->findChild<QComboBox*>("instrument");
    auto* tuning = panel->findChild<QComboBox*>("tuning");
    auto* chords = panel->findChild<QComboBox*>("chordsDisplay");
    auto* leftHanded = panel->findChild<QCheckBox*>("leftHandedChords");
    auto* size = panel->findChild<QComboBox*>("chordsSize");
    auto* notation = panel->findChild<QComboBox*>("notationDisplay");
    ASSERT_TRUE(instrument && tuning && chords && leftHanded && size && notation);

    // Another tuning of the instrument reaches the song.
    ASSERT_GE(tuning->count(), 2);
    // Always differs from the current row: 0 when row 1 is chosen, otherwise 1. Picking the
    // current tuning again would prove nothing.
    const int other = tuning->currentIndex() == 1 ? 0 : 1;
    const auto name = tuning->itemData(other).toString().toStdString();
    choose(tuning, other);
    EXPECT_EQ(document_->noteEntryStorage()->instrumentDescription().tuning().name(), name);

    // Display 2 draws chord boxes, which brings the left-handed option into view for the next
    // steps.
    choose(chords, 2);
    EXPECT_EQ(document_->chordsDisplay(), 2);
    ASSERT_TRUE(leftHanded->isVisible()) << "chord boxes can be left-handed";
    const bool left = document_->leftHandedChords();
    QTest::mouseClick(leftHanded, Qt::LeftButton, {}, QPoint(8, leftHanded->height() / 2));
    settle();
    EXPECT_NE(document_->leftHandedChords(), left);
    // The drawing style keeps this flag for all chord diagrams and not per document, so it has to
    // agree with the document after the click.
    EXPECT_EQ(ZOLTChordDrawingStyle::drawsLeftHanded(), document_->leftHandedChords()) << "every chord diagram follows";
    choose(size, 1);
    EXPECT_EQ(document_->chordsSize(), 1);
    choose(chords, 0);
    EXPECT_EQ(document_->chordsDisplay(), 0);
    EXPECT_FALSE(size->isVisible()) << "no chords: no chord size";

    // Hiding the notation lane hides the tablature.
    choose(notation, 0);
    EXPECT_EQ(document_->notationDisplay(), 0);
    // The lane may be squeezed to nothing by its parents and not hidden itself, so its height in
    // sight is checked and not `isVisible`.
    EXPECT_TRUE(TestSupport::waitFor([&] { return shownHeight(lane) == 0; }));
    choose(notation, 1);
    EXPECT_EQ(document_->notationDisplay(), 1);

    // A change made elsewhere shows in the open panel.
    document_->userDidChangeChordsDisplay(3);
    // The document's change reaches the combo box through queued work; row 3 stands for display 3.
    settle();
    EXPECT_EQ(chords->currentIndex(), 3);
    QTest::keyClick(panel, Qt::Key_Escape);
    settle();
}

// Song view mode 3 is the chords view, and the settings button then opens the chord form in place
// of the instrument panel.
TEST_P(SongViewSettingsPanelsTest, TheChordsViewOpensTheChordSettings) {
    ASSERT_NE(open(), nullptr);
    document_->userDidChangeSongViewMode(3);
    settle();
    // Set before the panel opens, so the text checked below shows that the form starts from the
    // document's value and not from its own first row.
    document_->setChordsDisplay(1);
    QWidget* panel = openPanel("chord settings");
    ASSERT_NE(panel, nullptr);
    auto* form = panel->findChild<TeskEditors::ChordsViewSettingsView*>();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->displayPicker()->currentText(), "Chord Names");
    // The row is found by its text, and the document has to end up with 2, the value for chord
    // boxes.
    choose(form->displayPicker(), form->displayPicker()->findText("Chord Boxes"));
    // Settling inside the condition runs the queued work on each try, so the wait also covers a
    // form that passes its change on later.
    ASSERT_TRUE(TestSupport::waitFor([&] {
        settle();
        return document_->chordsDisplay() == 2;
    }));
    QTest::keyClick(panel, Qt::Key_Escape);
    settle();
}

INSTANTIATE_TEST_SUITE_P(BothWindowModes, SongViewSettingsPanelsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "HeadsUp" : "Toolbar"; });

// With the heads-up display the window's song-view pop-up stands beside the
// display with the current song view's set.
class SongViewSelectionInTheWindow : public SongWindowTest {};

// Steps through the song views and checks that the selection shows the matching set of controls
// and that the pop-up names the same view.
TEST_F(SongViewSelectionInTheWindow, ThePopUpAndEachSongViewsSet) {
    auto* window = openSong(true);
    ASSERT_NE(window, nullptr);
    window->show();
    QApplication::processEvents();
    QWidget* selection = window->findChild<QWidget*>("songViewSelection");
    ASSERT_NE(selection, nullptr);
    ASSERT_NE(window->songViewSelection(), nullptr);
    EXPECT_TRUE(selection->isAncestorOf(window->songViewSelection())) << "one song-view pop-up, in the selection";
    auto* controls = selection->findChild<QWidget*>("controlsContainer");
    ASSERT_NE(controls, nullptr);
    struct Step {
        std::int64_t mode;
        const char* button;  // the shown set's button, none for structure
    };
    // Modes 0 and 1 share the notation settings, mode 2 has no button and mode 3 has the chord
    // settings. Mode 0 comes again at the end, to show that its set returns after others have
    // replaced it.
    for (const Step& step : {Step{0, "notationSettings"}, Step{1, "notationSettings"}, Step{2, nullptr},
                             Step{3, "chord settings"}, Step{0, "notationSettings"}}) {
        document_->userDidChangeSongViewMode(step.mode);
        Platform::drainMainQueue();
        QApplication::processEvents();
        QWidget* shown = nullptr;
        // Looks at visible buttons only, as the sets for other views may stay in the container
        // while hidden.
        for (auto* button : controls->findChildren<ControlStripButton*>())
            if (button->isVisible()) shown = button;
        if (step.button) {
            ASSERT_NE(shown, nullptr) << step.mode;
            EXPECT_EQ(shown->objectName().toStdString(), step.button) << step.mode;
        } else {
            EXPECT_EQ(shown, nullptr) << step.mode;
        }
        EXPECT_EQ(window->songViewSelection()->viewMode(), step.mode);
    }
}

}  // namespace

namespace {

// The heads-up area takes the height its content needs: every label of the
// position readout, the strip band and the song view selection in full.
TEST_F(SongViewSelectionInTheWindow, TheHeadsUpAreaIsAsTallAsItsContent) {
    // Needs the window shown and its events processed before anything is measured, because the
    // layout sets the final sizes only then.
    auto* window = openSong(true);
    ASSERT_NE(window, nullptr);
    window->resize(1200, 760);
    window->show();
    Platform::drainMainQueue();
    QApplication::processEvents();
    QWidget* area = window->playbackControlsContainerView();
    QWidget* hud = window->headsUpDisplayView();
    ASSERT_TRUE(area && hud);
    EXPECT_GE(hud->height(), hud->minimumSizeHint().height());
    const QRect inside = area->rect();
    // True when the widget lies entirely inside the controls area. Its corner is mapped into the
    // area's coordinates, since each widget's own position is relative to its direct parent.
    auto whole = [&](QWidget* widget) {
        return inside.contains(QRect(widget->mapTo(area, QPoint(0, 0)), widget->size()));
    };
    int labels = 0;
    for (auto* label : hud->findChildren<QLabel*>()) {
        if (!label->isVisible() || (label->text() != "bar" && label->text() != "beat")) continue;
        ++labels;
        EXPECT_TRUE(whole(label)) << label->text().toStdString() << " is cut";
    }
    // Without this count the loop would also pass if it had found no label at all.
    EXPECT_EQ(labels, 2) << "the readout's bar and beat labels";
    for (auto* button : hud->findChildren<ControlStripButton*>())
        if (button->isVisible()) EXPECT_TRUE(whole(button)) << button->objectName().toStdString();
    QWidget* selection = window->findChild<QWidget*>("songViewSelection");
    ASSERT_NE(selection, nullptr);
    EXPECT_TRUE(whole(selection));
}

}  // namespace
