// The window's commands that reach into the view libraries, in a real document
// window over an analysed song: the key override sheet, and the structure
// buttons of the toolbar and of the heads-up display acting on the structure editor.

#include <gtest/gtest.h>

#include <map>

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTabWidget>
#include <QToolBar>

#include "SongWindowTest.h"
#include "Tesk/HUD/ControlStripButton.h"
#include "Tesk/Window/TeskDocumentWindowController.h"
#include "Tesk/WindowViews/DocumentWindowViews.h"
#include "TestSupport/Qt/WidgetProbe.h"
#include "Tesk/Editors/Core/SongStructureBridges.h"
#include "Tesk/Editors/Core/WaveformPeaks.h"
#include "TeskSongStructure/SongStructureViews.h"
#include "TeskUIKit/Core/ChordChooser/SmallPanels.h"

namespace {

using namespace TeskWindow;
using namespace DocumentTests;

ZKey keyNamed(const char* tonic) { return ZKey(*ZChord::chordWithString(tonic)); }

class WindowCommandsTest : public SongWindowTest {
protected:
    // Runs the main queue and the event loop until the condition holds.
    static bool settleUntil(const std::function<bool()>& condition, int timeoutMs = 20000) {
        return TestSupport::waitFor(
            [&] {
                Platform::drainMainQueue();
                return condition();
            },
            timeoutMs);
    }

    std::vector<std::int64_t> downbeats() const {
        std::vector<std::int64_t> frames;
        for (const auto& beat : document_->noteEntryStorage()->beatEntries())
            if (beat->isDownbeat()) frames.push_back(beat->location());
        return frames;
    }

    std::vector<std::int64_t> sectionStarts() const {
        std::vector<std::int64_t> starts;
        for (const auto& section : document_->songStructureStorage()->sectionEntries())
            starts.push_back(section->location());
        return starts;
    }

    // Shows the structure view and waits for its editor to show the song's bars.
    void showStructure(TeskDocumentWindowController& window) {
        document_->userDidChangeSongViewMode(2);
        QApplication::processEvents();
        auto* editor = window.songViewTabs()->currentWidget()->findChild<TeskSongStructure::SongStructureView*>();
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(settleUntil([&] { return !editor->showsPlaceholder(); }));
    }

    // Selects a bar inside the song by moving the playhead there, presses the
    // button once it allows a section, and checks the one undo step it made. The
    // button is looked up each time: a strip band may swap its strip for a new one
    // of the same kind while the events run, and the old button goes with it.
    void insertSectionWith(const std::function<QWidget*()>& button) {
        ASSERT_NE(button(), nullptr);
        const auto bars = downbeats();
        ASSERT_GE(bars.size(), 4u);
        const std::int64_t bar = bars[2];
        const auto before = sectionStarts();
        ASSERT_EQ(std::count(before.begin(), before.end(), bar), 0);
        document_->playbackController()->seekToFrame(bar + 100);
        const auto enabled = [&] {
            QWidget* shown = button();
            return shown != nullptr && shown->isEnabled();
        };
        ASSERT_TRUE(settleUntil(enabled));
        document_->undoManager()->removeAllActions();

        QTest::mouseClick(button(), Qt::LeftButton);
        ASSERT_TRUE(settleUntil([&] { return sectionStarts().size() == before.size() + 1; }));
        const auto after = sectionStarts();
        EXPECT_EQ(std::count(after.begin(), after.end(), bar), 1);
        // The selected bar now begins a section: another cannot start there.
        EXPECT_TRUE(settleUntil([&] { return button() != nullptr && !enabled(); }));

        ASSERT_TRUE(document_->undoManager()->canUndo());
        document_->undoManager()->undo();
        EXPECT_EQ(sectionStarts(), before);
        EXPECT_FALSE(document_->undoManager()->canUndo());
    }
};

TEST_F(WindowCommandsTest, ChangeKeyShowsTheKeyAsHeardAndStoresTheChoiceAsRecorded) {
    auto* window = openSong(false);
    ASSERT_NE(window, nullptr);
    window->show();
    auto storage = document_->noteEntryStorage();
    auto playback = document_->playbackController();
    const auto& major = CircleOfFifths::major().keys;
    const auto& minor = CircleOfFifths::minor().keys;
    auto indexOf = [](const std::vector<ZKey>& keys, const ZKey& key) {
        return int(std::find(keys.begin(), keys.end(), key) - keys.begin());
    };

    struct Case {
        const char* name;
        const char* songKey;
        std::int64_t transposition;
        int shownTab;
        const char* shownKey;
        int chosenTab;  // -1: cancel
        const char* chosenKey;
        const char* storedKey;
    };
    const Case cases[] = {
        {"major, not transposed", "C", 0, 0, "C", 0, "E", "E"},
        {"two up: shown in D, A chosen is G as recorded", "C", 2, 0, "D", 0, "A", "G"},
        {"minor, three down", "Am", -3, 1, "F#m", 1, "Bm", "Dm"},
        {"cancel keeps the key", "G", 0, 0, "G", -1, nullptr, "G"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storage->overrideGlobalKey(keyNamed(c.songKey));
        playback->setTranspositionInterval(c.transposition);
        document_->undoManager()->removeAllActions();

        window->changeSongKey();
        QDialog* sheet = window->keyOverrideSheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(settleUntil([&] { return sheet->isVisible(); }));
        auto* tabs = sheet->findChild<QTabWidget*>();
        ASSERT_NE(tabs, nullptr);
        EXPECT_EQ(tabs->currentIndex(), c.shownTab);
        auto* shown = tabs->currentWidget()->findChild<QComboBox*>();
        ASSERT_NE(shown, nullptr);
        const auto& shownList = c.shownTab == 0 ? major : minor;
        EXPECT_EQ(shown->currentIndex(), indexOf(shownList, keyNamed(c.shownKey)));

        QPushButton* press = nullptr;
        for (auto* button : sheet->findChildren<QPushButton*>())
            if (button->text() == (c.chosenTab < 0 ? "Cancel" : "Change Key")) press = button;
        ASSERT_NE(press, nullptr);
        if (c.chosenTab >= 0) {
            tabs->setCurrentIndex(c.chosenTab);
            auto* popup = tabs->currentWidget()->findChild<QComboBox*>();
            popup->setCurrentIndex(indexOf(c.chosenTab == 0 ? major : minor, keyNamed(c.chosenKey)));
        }
        QTest::mouseClick(press, Qt::LeftButton);
        ASSERT_TRUE(settleUntil([&] { return window->keyOverrideSheet() == nullptr; }));
        ASSERT_TRUE(storage->globalKey().has_value());
        EXPECT_EQ(storage->globalKey()->tonicChord().description(), keyNamed(c.storedKey).tonicChord().description());
        EXPECT_EQ(playback->transpositionInterval(), c.transposition);
        if (c.chosenTab >= 0) {
            // One undo step gives the song its key back.
            document_->undoManager()->undo();
            EXPECT_EQ(storage->globalKey()->tonicChord().description(), keyNamed(c.songKey).tonicChord().description());
            EXPECT_FALSE(document_->undoManager()->canUndo());
        } else {
            EXPECT_FALSE(document_->undoManager()->canUndo());
        }
    }

    // Without a key entry there is nothing to change.
    storage->removeKeyEntriesInArray(storage->keyEntries());
    window->changeSongKey();
    EXPECT_EQ(window->keyOverrideSheet(), nullptr);
}

TEST_F(WindowCommandsTest, TheTransposePopoversChangeKeyButtonOpensTheKeySheet) {
    auto* window = openSong(false);
    ASSERT_NE(window, nullptr);
    window->show();
    document_->noteEntryStorage()->overrideGlobalKey(keyNamed("E"));
    auto* toolbar = window->findChild<QToolBar*>("PracticeToolbar");
    ASSERT_NE(toolbar, nullptr);
    auto* transpose = toolbar->findChild<QWidget*>("TeskTransposeItem");
    ASSERT_NE(transpose, nullptr);
    auto* button = transpose->findChild<QAbstractButton*>();
    QTest::mouseClick(button ? static_cast<QWidget*>(button) : transpose, Qt::LeftButton);
    QPushButton* change = nullptr;
    ASSERT_TRUE(settleUntil([&] {
        for (auto* top : QApplication::topLevelWidgets())
            for (auto* candidate : top->findChildren<QPushButton*>())
                if (candidate->text() == "Change Key…" && candidate->isVisible()) change = candidate;
        return change != nullptr;
    }));
    QTest::mouseClick(change, Qt::LeftButton);
    ASSERT_TRUE(settleUntil([&] { return window->keyOverrideSheet() != nullptr; }));
    auto* tabs = window->keyOverrideSheet()->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->currentWidget()->findChild<QComboBox*>()->currentText(), "E");
}

// Twelve seconds at 100 beats a minute hold the four bars the section needs.
TEST_F(WindowCommandsTest, TheToolbarsInsertSectionButtonCreatesASectionAtTheSelectedBar) {
    auto* window = openSong(false, 12);
    ASSERT_NE(window, nullptr);
    window->show();
    showStructure(*window);
    auto* toolbar = window->findChild<QToolBar*>("StructureToolbar");
    ASSERT_NE(toolbar, nullptr);
    insertSectionWith([toolbar] { return toolbar->findChild<QWidget*>("TeskInsertNewSectionItem"); });
}

// The bars' waveforms are read for all bars through one opening of the file;
// each cell still shows what reading its bar alone gives, also after a bar line
// moves (the two bars beside it read again, the others kept).
TEST_F(WindowCommandsTest, TheStructureEditorsBarsShowTheirOwnAudio) {
    auto* window = openSong(false, 12);
    ASSERT_NE(window, nullptr);
    window->show();
    showStructure(*window);
    auto* editor = window->songViewTabs()->currentWidget()->findChild<TeskSongStructure::SongStructureView*>();
    ASSERT_NE(editor, nullptr);
    const auto audio = document_->audioFileURL();
    ASSERT_TRUE(audio);
    const auto total = document_->playbackController()->totalFrames();
    // A bar's peaks as read alone: its own opening of the file and conversion.
    auto alone = [&](std::int64_t start, std::int64_t end) {
        std::vector<double> values(TeskEditors::TeskSongStructureBridge::kBarWaveformResolution);
        auto file = ZOLTMIR::AudioFileDataSource::make(*audio);
        if (!file) return std::vector<double>{};
        auto source = TeskEditors::analysisSource(*file, start, end);
        if (!source) return std::vector<double>{};
        TeskEditors::fillPeaks(values.data(), std::int64_t(values.size()), *source, 0, source->frameCount());
        return values;
    };
    // The shown waveform of each bar by its number.
    auto shown = [&] {
        std::map<std::int64_t, std::vector<double>> bars;
        // The views have no meta-object of their own: found by their C++ type.
        for (auto* widget : editor->findChildren<QWidget*>())
            if (auto* view = dynamic_cast<TeskSongStructure::CollectionOfBarsView*>(widget))
                for (const auto& bar : view->model()->bars()) bars[bar.index] = bar.waveform;
        return bars;
    };
    auto expectAsAlone = [&](const char* when) {
        SCOPED_TRACE(when);
        const auto frames = downbeats();
        const auto bars = shown();
        ASSERT_EQ(bars.size(), frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const auto expected = alone(frames[i], i + 1 < frames.size() ? frames[i + 1] : total);
            const auto& got = bars.at(std::int64_t(i + 1));
            ASSERT_EQ(got.size(), expected.size()) << "bar " << i + 1;
            double loudest = 0;
            for (std::size_t k = 0; k < got.size(); ++k) {
                // One conversion walked forward rounds its chunks' floats a little otherwise.
                EXPECT_NEAR(got[k], expected[k], 1e-5) << "bar " << i + 1 << " value " << k;
                loudest = std::max(loudest, got[k]);
            }
            EXPECT_GT(loudest, 0.01) << "bar " << i + 1 << " shows its sound";
        }
    };
    expectAsAlone("opened");
    const auto frames = downbeats();
    ASSERT_GE(frames.size(), 4u);

    std::shared_ptr<TeskBeatEntry> third;
    for (const auto& beat : document_->noteEntryStorage()->beatEntries())
        if (beat->isDownbeat() && beat->location() == frames[2]) third = beat;
    ASSERT_NE(third, nullptr);
    const auto before = shown();
    ASSERT_TRUE(document_->noteEntryStorage()->setLocationOfBarEntry(third->eventId(), frames[2] + 3000, total));
    ASSERT_TRUE(settleUntil([&] {
        const auto now = shown();
        const auto second = now.find(2);
        return second != now.end() && second->second != before.at(2);
    }));
    expectAsAlone("a bar line moved");
}

TEST_F(WindowCommandsTest, TheToolbarsBarButtonsOpenTheEditorsOfTheSelectedBar) {
    auto* window = openSong(false, 12);
    ASSERT_NE(window, nullptr);
    window->show();
    showStructure(*window);
    auto* toolbar = window->findChild<QToolBar*>("StructureToolbar");
    ASSERT_NE(toolbar, nullptr);
    const auto bars = downbeats();
    ASSERT_GE(bars.size(), 3u);
    document_->playbackController()->seekToFrame(bars[1] + 100);
    auto* insert = toolbar->findChild<QWidget*>("TeskInsertNewSectionItem");
    ASSERT_NE(insert, nullptr);
    ASSERT_TRUE(settleUntil([&] { return insert->isEnabled(); }));  // the bar is selected

    auto shown = [](auto* (*cast)(QWidget*)) -> QWidget* {
        for (auto* widget : QApplication::allWidgets())
            if (cast(widget) && widget->isVisible()) return widget;
        return nullptr;
    };
    struct Case {
        const char* item;
        QWidget* (*editor)(QWidget*);
    };
    const Case cases[] = {
        {"TeskEditBeatLocationItem", [](QWidget* w) -> QWidget* { return dynamic_cast<TeskSongStructure::BeatEditorView*>(w); }},
        {"TeskEditBeatCountItem", [](QWidget* w) -> QWidget* { return dynamic_cast<TeskSongStructure::SetBeatCountView*>(w); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        auto* button = toolbar->findChild<QWidget*>(c.item);
        ASSERT_NE(button, nullptr);
        ASSERT_EQ(shown(c.editor), nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        QWidget* editor = nullptr;
        ASSERT_TRUE(settleUntil([&] { return (editor = shown(c.editor)) != nullptr; }));
        editor->window()->close();
        ASSERT_TRUE(settleUntil([&] { return shown(c.editor) == nullptr; }));
    }
}

TEST_F(WindowCommandsTest, TheHeadsUpDisplaysSectionStripCreatesASectionAtTheSelectedBar) {
    auto* window = openSong(true, 12);
    ASSERT_NE(window, nullptr);
    window->show();
    showStructure(*window);
    QWidget* hud = window->headsUpDisplayView();
    ASSERT_NE(hud, nullptr);
    // The user picks the sections strip from the display's strip menu.
    // (The menu is made again for each song view; the structure view's has the sections strip.)
    QAction* sections = nullptr;
    for (auto* strips : hud->findChildren<QMenu*>())
        for (auto* action : strips->actions())
            if (action->text().startsWith("Sections")) sections = action;
    ASSERT_NE(sections, nullptr);
    sections->trigger();
    // The shown one: during a swap the band holds the strip going as well.
    const auto insert = [hud]() -> QWidget* {
        for (auto* button : hud->findChildren<ControlStripButton*>("insert section"))
            if (button->isVisible()) return button;
        return nullptr;
    };
    ASSERT_TRUE(settleUntil([&] { return insert() != nullptr; }));
    insertSectionWith(insert);
}

}  // namespace
