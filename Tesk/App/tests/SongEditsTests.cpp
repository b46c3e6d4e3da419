// The editors of the running application's song window, opened and left as a
// musician does with real events: leaving one without a change leaves the song
// as it was, with nothing to undo.

#include <QAbstractScrollArea>
#include <QLineEdit>
#include <QPointer>
#include <QToolBar>

#include <functional>
#include <sstream>
#include <string>

#include "Platform/UndoManager.h"
#include "Tavrin/Gestures.h"
#include "TeskSongStructure/ChordSheetViews.h"
#include "TeskSongStructure/SongStructureViews.h"
#include "TeskUIKit/ChordChooser/ChordResultSegmentedControl.h"
#include "TeskUIKit/Timeline/RegionEntryView.h"
#include "TeskUIKit/Timeline/TimelineRegionTitleView.h"
#include "WindowEventsTest.h"
#include "ZOLTChordDrawing/ChordEntryView.h"

namespace {

using namespace DocumentTests;

class SongEditsTest : public WindowEventsTest {
protected:
    // Everything of the song an editor could change, as text.
    static std::string songState(const TeskDocument& document) {
        std::ostringstream out;
        const auto notes = document.noteEntryStorage();
        const auto list = [&](const char* kind, const auto& entries) {
            out << kind << ":\n";
            for (const auto& entry : entries) out << "  " << entry->description() << "\n";
        };
        list("beats", notes->beatEntries());
        list("chords", notes->chordEntries());
        list("keys", notes->keyEntries());
        list("tempos", notes->tempoEntries());
        list("time signatures", notes->timeSignatureEntries());
        list("markers", notes->markerEntries());
        list("notes", notes->noteEntries());
        out << "regions:\n";
        for (const auto& region : notes->regionEntries())
            out << "  " << region->description() << " " << region->name().value_or("(unnamed)") << "\n";
        out << "sections:\n";
        for (const auto& section : document.songStructureStorage()->sectionEntries())
            out << "  " << section->description() << " " << section->name().value_or("(unnamed)") << " "
                << section->colorString().value_or("(no colour)") << "\n";
        const auto& instrument = notes->instrumentDescription();
        out << "instrument: " << instrument.instrumentName() << " " << instrument.tuning().name() << " capo "
            << instrument.tuning().capo() << "\n";
        return out.str();
    }

    // The first visible view of the type inside the widget.
    template <typename View>
    static View* shown(QWidget* window) {
        for (QWidget* child : window->findChildren<QWidget*>())
            if (auto* view = dynamic_cast<View*>(child); view && view->isVisible()) return view;
        return nullptr;
    }

    // Waits for the condition, running the main queue and the event loop.
    static bool settleUntil(const std::function<bool()>& condition, int seconds = 20) {
        return Platform::mainQueue().drainUntil(
            [&] {
                QApplication::processEvents();
                QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return condition();
            },
            std::chrono::seconds(seconds));
    }

    // The song view the keys Ctrl+1 to Ctrl+4 show. The window has the keys
    // again, as a window manager hands them back when a panel of its own closes.
    void showSongView(QWidget* window, int mode) {
        QApplication::setActiveWindow(window);
        QTest::keyClick(window->windowHandle(), Qt::Key(Qt::Key_1 + mode), Qt::ControlModifier);
        ASSERT_TRUE(settleUntil([&] { return front()->songViewMode() == mode; }));
        settle();
    }

    // The item of the open context menu whose text begins so.
    static QAction* itemNamed(QMenu* menu, const QString& text) {
        for (QAction* action : menu->actions())
            if (action->text().startsWith(text)) return action;
        return nullptr;
    }

    // A right click on the point of the window, then a click on the item of the
    // context menu it opened.
    static bool chooseFromContextMenu(QWidget* window, QPoint at, const QString& text) {
        click(window, at, Qt::RightButton);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QAction* action = menu ? itemNamed(menu, text) : nullptr;
        if (!action || !action->isEnabled()) {
            ADD_FAILURE() << "no context menu with " << text.toStdString();
            if (menu) menu->close();
            return false;
        }
        pick(menu, action);
        return true;
    }

    // The structure view's grid that shows the bar, and the bar's cell centre in the window.
    static std::pair<TeskSongStructure::CollectionOfBarsView*, QPoint> barCell(QWidget* window, bool last) {
        TeskSongStructure::CollectionOfBarsView* found = nullptr;
        for (QWidget* child : window->findChildren<QWidget*>())
            if (auto* grid = dynamic_cast<TeskSongStructure::CollectionOfBarsView*>(child);
                grid && grid->isVisible() && !grid->model()->bars().empty() && (!found || last))
                found = grid;
        if (!found) return {nullptr, {}};
        const auto& bars = found->model()->bars();
        const auto cell = found->cellRect(bars[last ? bars.size() - 1 : 0].id);
        if (!cell) return {nullptr, {}};
        return {found, inWindow(found, cell->center())};
    }

    // The popover or sheet that shows a view of the type.
    template <typename View>
    static QWidget* editorShowing(QWidget* window) {
        QWidget* editor = shownEditor(window);
        return editor && shown<View>(editor) ? editor : nullptr;
    }

    // What opens an editor and what leaves it.
    enum class Leave { escape, clickOutside };
    struct Editor {
        const char* name;
        int songView;
        // Opens the editor with real events; answers the window it shows in (or
        // the field, for a title edited in place).
        std::function<QWidget*(QMainWindow*)> open;
        std::vector<Leave> leaves;
        // Where a click leaves it; the empty end of the menu bar unless given.
        std::function<QPoint(QMainWindow*)> outside = {};
    };

    // The popover or sheet that shows now, other than the song's window.
    static QWidget* shownEditor(QWidget* window) {
        if (QWidget* popup = QApplication::activePopupWidget()) return popup;
        if (QWidget* modal = QApplication::activeModalWidget()) return modal;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != window && top->isVisible() && top->isWindow() &&
                (top->windowFlags() & Qt::WindowType_Mask) == Qt::Tool)
                return top;
        return nullptr;
    }
};

// Every popover and sheet of the window that edits the song, opened and then
// left by Escape or by a click outside it without a change: the song is as it
// was and Edit ▸ Undo has nothing to take back.
TEST_F(SongEditsTest, LeavingAnEditorWithoutAChangeLeavesTheSongAsItWas) {
    auto* window = openSong(song(12, "leave.wav"));
    ASSERT_NE(window, nullptr);
    auto document = front();
    ASSERT_GE(document->noteEntryStorage()->chordEntries().size(), 2u) << "the analysis found chords";
    // A section of the song to edit, and a region whose title to edit.
    document->undoManager()->disableUndoRegistration();
    {
        std::vector<std::int64_t> downbeats;
        for (const auto& beat : document->noteEntryStorage()->beatEntries())
            if (beat->isDownbeat()) downbeats.push_back(beat->location());
        ASSERT_GE(downbeats.size(), 4u);
        document->songStructureStorage()->createNewSection(downbeats[1]);
        auto chorus = document->noteEntryStorage()->newChorusRegionEntry();
        chorus->setLocation(downbeats[1]);
        chorus->setLength(downbeats[2] - downbeats[1]);
        document->noteEntryStorage()->addRegionEntry(chorus);
    }
    document->undoManager()->enableUndoRegistration();
    settle();

    // A click on the item of the toolbar: the popover or sheet it opened.
    const auto clickItem = [&](QMainWindow* w, const char* toolbar, const char* item) -> QWidget* {
        auto* bar = w->findChild<QToolBar*>(toolbar);
        QWidget* button = bar ? bar->findChild<QWidget*>(item) : nullptr;
        if (!button) return nullptr;
        click(w, inWindow(button, QRectF(button->rect()).center()));
        QWidget* editor = nullptr;
        settleUntil([&] { return (editor = shownEditor(w)) != nullptr; }, 5);
        return editor;
    };
    // Two clicks on the point, taken as a double click however slowly they come.
    const auto doubleClick = [&](QMainWindow* w, QPoint at) {
        const auto interval = Tavrin::ClickGestureRecognizer::multipleClickInterval();
        Tavrin::ClickGestureRecognizer::setMultipleClickInterval(std::chrono::milliseconds(60000));
        click(w, at);
        click(w, at);
        Tavrin::ClickGestureRecognizer::setMultipleClickInterval(interval);
    };
    // The chord chooser's popover, once it shows.
    const auto chooser = [&](QMainWindow* w) -> QWidget* {
        QWidget* editor = nullptr;
        settleUntil([&] { return (editor = editorShowing<RoundedSegmentedControl>(w)) != nullptr; }, 5);
        return editor;
    };
    const std::vector<Editor> editors = {
        {"the last bar's beat count", 2,
         [&](QMainWindow* w) -> QWidget* {
             auto [grid, at] = barCell(w, true);
             if (!grid || !chooseFromContextMenu(w, at, "Edit Beat Count")) return nullptr;
             QWidget* editor = nullptr;
             settleUntil([&] { return (editor = editorShowing<TeskSongStructure::SetBeatCountView>(w)) != nullptr; });
             return editor;
         },
         {Leave::escape, Leave::clickOutside}},
        {"the first bar's location", 2,
         [&](QMainWindow* w) -> QWidget* {
             auto [grid, at] = barCell(w, false);
             if (!grid || !chooseFromContextMenu(w, at, "Edit Bar Location")) return nullptr;
             QWidget* editor = nullptr;
             settleUntil([&] { return (editor = editorShowing<TeskSongStructure::BeatEditorView>(w)) != nullptr; });
             return editor;
         },
         {Leave::escape, Leave::clickOutside}},
        {"a section's title and colour", 2,
         [&](QMainWindow* w) -> QWidget* {
             // A click selects the section, a click on the selected one edits it
             // (it may be selected already).
             for (int tap = 0; tap < 2; ++tap) {
                 auto* title = shown<TeskSongStructure::SectionTitleView>(w);
                 if (!title) return nullptr;
                 click(w, inWindow(title, QRectF(title->rect()).center()));
                 QWidget* editor = nullptr;
                 if (settleUntil([&] { return (editor = editorShowing<TeskSongStructure::SectionEditorView>(w)); }, 2))
                     return editor;
             }
             return nullptr;
         },
         {Leave::escape, Leave::clickOutside}},
        {"a chord of the chord lane", 0,
         [&](QMainWindow* w) -> QWidget* {
             ZOLTChordDrawing::ChordEntryView* chord = nullptr;
             for (auto* lane : w->findChildren<QAbstractScrollArea*>())
                 if (lane->accessibleName() == "chord entries" && lane->isVisible())
                     for (QWidget* child : lane->viewport()->findChildren<QWidget*>())
                         if (auto* entry = dynamic_cast<ZOLTChordDrawing::ChordEntryView*>(child);
                             entry && entry->isVisible() && !chord && lane->viewport()->rect().contains(
                                 entry->mapTo(lane->viewport(), entry->rect().center())))
                             chord = entry;
             if (!chord) return nullptr;
             doubleClick(w, inWindow(chord, QRectF(chord->rect()).center()));
             return chooser(w);
         },
         {Leave::escape, Leave::clickOutside}},
        {"a chord of the chord sheet", 3,
         [&](QMainWindow* w) -> QWidget* {
             // A click selects the chord, a click on the selected one edits it.
             for (int tap = 0; tap < 2; ++tap) {
                 auto* cell = shown<TeskSongStructure::ChordView>(w);
                 if (!cell) return nullptr;
                 click(w, inWindow(cell, QPointF(5, 5)));
                 if (QWidget* editor = chooser(w)) return editor;
             }
             return nullptr;
         },
         {Leave::escape, Leave::clickOutside}},
        {"a region's title", 0,
         [&](QMainWindow* w) -> QWidget* {
             RegionEntryView* region = nullptr;
             for (QWidget* child : w->findChildren<QWidget*>())
                 if (auto* view = dynamic_cast<RegionEntryView*>(child); view && view->isVisible()) region = view;
             if (!region) return nullptr;
             QWidget* title = region->titleView();
             // Selected by a click, its title edited by a double click.
             if (!region->isSelected()) {
                 click(w, inWindow(title, QRectF(title->rect()).center()));
                 QTest::qWait(QApplication::doubleClickInterval() + 100);
             }
             doubleClick(w, inWindow(title, QRectF(title->rect()).center()));
             QLineEdit* field = nullptr;
             settleUntil([&] { return (field = shown<QLineEdit>(region)) != nullptr; }, 5);
             return field;
         },
         {Leave::escape, Leave::clickOutside},
         // Elsewhere in the timeline, which takes the keys from the title.
         [](QMainWindow* w) {
             for (QWidget* child : w->findChildren<QWidget*>())
                 if (auto* view = dynamic_cast<RegionEntryView*>(child); view && view->isVisible()) {
                     QWidget* lane = view->parentWidget();
                     return inWindow(lane, QPointF(view->x() + view->width() + 40, view->y() + view->height() / 2.0));
                 }
             return QPoint();
         }},
        {"the metronome and time signature", 0,
         [&](QMainWindow* w) { return clickItem(w, "PracticeToolbar", "TeskMetronomeItem"); },
         {Leave::escape, Leave::clickOutside}},
        {"the instrument, tuning and capo", 0,
         [&](QMainWindow* w) { return clickItem(w, "PracticeToolbar", "TeskSongViewSettingsItem"); },
         {Leave::escape, Leave::clickOutside}},
        {"the chord display and instrument", 3,
         [&](QMainWindow* w) { return clickItem(w, "ChordsToolbar", "TeskSongViewSettingsItem"); },
         {Leave::escape, Leave::clickOutside}},
        {"the playback speed", 0,
         [&](QMainWindow* w) { return clickItem(w, "PracticeToolbar", "TeskPlaybackSpeedItem"); },
         {Leave::escape, Leave::clickOutside}},
        {"the transposition", 0,
         [&](QMainWindow* w) { return clickItem(w, "PracticeToolbar", "TeskTransposeItem"); },
         {Leave::escape, Leave::clickOutside}},
        {"the tapped bars", 2,
         [&](QMainWindow* w) { return clickItem(w, "StructureToolbar", "TeskTapBeatsItem"); },
         {Leave::escape}},
        {"the song's key", 0,
         [&](QMainWindow* w) -> QWidget* {
             if (!choose(w, "songMenu", "Change Key…")) return nullptr;
             QWidget* editor = nullptr;
             settleUntil([&] { return (editor = QApplication::activeModalWidget()) != nullptr; }, 5);
             return editor;
         },
         {Leave::escape}},
    };

    for (const Editor& editor : editors) {
        for (const Leave leave : editor.leaves) {
            SCOPED_TRACE(std::string(editor.name) + (leave == Leave::escape ? ", Escape" : ", a click outside"));
            showSongView(window, editor.songView);
            document->undoManager()->removeAllActions();
            const std::string before = songState(*document);
            QPointer<QWidget> shownIn = editor.open(window);
            if (!shownIn || shownIn == window) {
                ADD_FAILURE() << "the editor did not open";
                continue;
            }
            if (leave == Leave::escape) {
                QTest::keyClick(shownIn->window()->windowHandle(), Qt::Key_Escape);
            } else {
                QMenuBar* bar = window->menuBar();
                click(window, editor.outside ? editor.outside(window)
                                             : inWindow(bar, QPointF(bar->width() - 40, bar->height() / 2.0)));
            }
            // A popover's window goes once it has closed.
            if (!settleUntil([&] { return !shownIn || !shownIn->isVisible(); }, 5)) {
                ADD_FAILURE() << "the editor did not close";
                shownIn->close();
                continue;
            }
            // The song changes, if at all, in a task after the editor has gone.
            for (int i = 0; i < 5; ++i) settle();
            EXPECT_FALSE(document->undoManager()->canUndo())
                << "Edit ▸ Undo offers \"" << document->undoManager()->undoActionName() << "\"";
            EXPECT_EQ(songState(*document), before);
        }
    }
}

}  // namespace
