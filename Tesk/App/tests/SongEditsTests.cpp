// The editors of the running application's song window, opened and left as a
// musician does with real events: leaving one without a change leaves the song
// as it was, with nothing to undo.

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolBar>

#include <functional>
#include <sstream>
#include <string>

#include "Platform/UndoManager.h"
#include "Tavrin/Gestures.h"
#include "Tesk/MusicView/TeskNoteEntryContainerView.h"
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
        // On a loaded machine (the whole suite at once) the menu may show seconds after the click.
        settleUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, 10);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QAction* action = menu ? itemNamed(menu, text) : nullptr;
        if (!action || !action->isEnabled()) {
            std::string shown;
            if (menu)
                for (QAction* item : menu->actions()) shown += " \"" + item->text().toStdString() + "\"";
            ADD_FAILURE() << "no context menu with " << text.toStdString() << (menu ? "; it holds" + shown : "; none showed");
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

    // ---- the editors, opened with real events ----

    // A click on the item of the toolbar: the popover or sheet it opened.
    static QWidget* clickToolbarItem(QMainWindow* w, const char* toolbar, const char* item) {
        auto* bar = w->findChild<QToolBar*>(toolbar);
        QWidget* button = bar ? bar->findChild<QWidget*>(item) : nullptr;
        if (!button) return nullptr;
        click(w, inWindow(button, QRectF(button->rect()).center()));
        QWidget* editor = nullptr;
        settleUntil([&] { return (editor = shownEditor(w)) != nullptr; }, 5);
        return editor;
    }

    // Two clicks on the point, taken as a double click however slowly they come.
    static void doubleClick(QMainWindow* w, QPoint at) {
        const auto interval = Tavrin::ClickGestureRecognizer::multipleClickInterval();
        Tavrin::ClickGestureRecognizer::setMultipleClickInterval(std::chrono::milliseconds(60000));
        click(w, at);
        click(w, at);
        Tavrin::ClickGestureRecognizer::setMultipleClickInterval(interval);
    }

    // Waits until the structure view shows the song's bars and has not made its
    // rows anew for half a second. It computes them away from the main thread after
    // every change of the beats, and a row made anew takes an open menu with it.
    static void waitForTheStructure(QMainWindow* w) {
        auto* controller = dynamic_cast<TeskWindow::TeskDocumentWindowController*>(w);
        auto document = controller ? controller->document() : nullptr;
        if (!document) return;
        std::vector<std::uint64_t> downbeats;
        for (const auto& beat : document->noteEntryStorage()->beatEntries())
            if (beat->isDownbeat()) downbeats.push_back(beat->eventId());
        const auto grids = [w] {
            std::vector<TeskSongStructure::CollectionOfBarsView*> found;
            for (QWidget* child : w->findChildren<QWidget*>())
                if (auto* grid = dynamic_cast<TeskSongStructure::CollectionOfBarsView*>(child); grid && grid->isVisible())
                    found.push_back(grid);
            return found;
        };
        auto shown = grids();
        auto since = std::chrono::steady_clock::now();
        settleUntil([&] {
            const auto now = grids();
            if (now != shown) {
                shown = now;
                since = std::chrono::steady_clock::now();
            }
            std::vector<std::uint64_t> bars;
            for (auto* grid : now)
                for (const auto& bar : grid->model()->bars()) bars.push_back(bar.id.rawValue);
            std::sort(bars.begin(), bars.end());
            auto wanted = downbeats;
            std::sort(wanted.begin(), wanted.end());
            return bars == wanted && std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(500);
        });
    }

    // The editor the item of a bar's context menu in the structure view opens.
    template <typename View>
    static QWidget* openBarEditor(QMainWindow* w, bool lastBar, const QString& item) {
        waitForTheStructure(w);
        // A view shown a moment ago may still be moving: the cell where it stays.
        auto cell = barCell(w, lastBar);
        settleUntil(
            [&] {
                const auto again = barCell(w, lastBar);
                const bool still = again == cell;
                cell = again;
                return still;
            },
            2);
        const auto [grid, at] = cell;
        if (!grid || !chooseFromContextMenu(w, at, item)) return nullptr;
        QWidget* editor = nullptr;
        settleUntil([&] { return (editor = editorShowing<View>(w)) != nullptr; });
        return editor;
    }

    // Types the text over what the field holds, as a user selects all and types.
    static void typeOver(QWidget* field, const QString& text) {
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, text);
    }

    // The first or last bar given three beats (two where it has three), from its
    // context menu's beat-count editor; false when the editor did not open.
    static bool changeBeatCount(QMainWindow* w, bool lastBar) {
        QWidget* popover = openBarEditor<TeskSongStructure::SetBeatCountView>(w, lastBar, "Edit Beat Count");
        auto* view = popover ? shown<TeskSongStructure::SetBeatCountView>(popover) : nullptr;
        if (!view) return false;
        QLineEdit* field = view->incrementingView()->field();
        typeOver(field, field->text() == "3" ? "2" : "3");
        QTest::keyClick(popover->windowHandle(), Qt::Key_Escape);
        settle();
        return true;
    }

    // A click selects the section, a click on the selected one edits it (it may
    // be selected already).
    static QWidget* openSectionEditor(QMainWindow* w) {
        for (int tap = 0; tap < 2; ++tap) {
            auto* title = shown<TeskSongStructure::SectionTitleView>(w);
            if (!title) return nullptr;
            click(w, inWindow(title, QRectF(title->rect()).center()));
            QWidget* editor = nullptr;
            if (settleUntil([&] { return (editor = editorShowing<TeskSongStructure::SectionEditorView>(w)); }, 2))
                return editor;
        }
        return nullptr;
    }

    // The chord chooser's popover, once it shows.
    static QWidget* chordChooser(QMainWindow* w) {
        QWidget* editor = nullptr;
        settleUntil([&] { return (editor = editorShowing<RoundedSegmentedControl>(w)) != nullptr; }, 5);
        return editor;
    }

    // A double click on the first chord in sight in the chord lane.
    static QWidget* openChordChooserInTheLane(QMainWindow* w) {
        ZOLTChordDrawing::ChordEntryView* chord = nullptr;
        for (auto* lane : w->findChildren<QAbstractScrollArea*>())
            if (lane->accessibleName() == "chord entries" && lane->isVisible())
                for (QWidget* child : lane->viewport()->findChildren<QWidget*>())
                    if (auto* entry = dynamic_cast<ZOLTChordDrawing::ChordEntryView*>(child);
                        entry && entry->isVisible() && !chord &&
                        lane->viewport()->rect().contains(entry->mapTo(lane->viewport(), entry->rect().center())))
                        chord = entry;
        if (!chord) return nullptr;
        doubleClick(w, inWindow(chord, QRectF(chord->rect()).center()));
        return chordChooser(w);
    }

    // A click selects the chord sheet's first chord, a click on the selected one edits it.
    static QWidget* openChordChooserInTheSheet(QMainWindow* w) {
        for (int tap = 0; tap < 2; ++tap) {
            auto* cell = shown<TeskSongStructure::ChordView>(w);
            if (!cell) return nullptr;
            click(w, inWindow(cell, QPointF(5, 5)));
            if (QWidget* editor = chordChooser(w)) return editor;
        }
        return nullptr;
    }

    static RegionEntryView* shownRegion(QMainWindow* w) { return shown<RegionEntryView>(w); }

    // The region, selected by a click, its title edited by a double click: the field.
    static QLineEdit* openRegionTitle(QMainWindow* w) {
        RegionEntryView* region = shownRegion(w);
        if (!region) return nullptr;
        QWidget* title = region->titleView();
        if (!region->isSelected()) {
            click(w, inWindow(title, QRectF(title->rect()).center()));
            QTest::qWait(QApplication::doubleClickInterval() + 100);
        }
        doubleClick(w, inWindow(title, QRectF(title->rect()).center()));
        QLineEdit* field = nullptr;
        settleUntil([&] { return (field = shown<QLineEdit>(region)) != nullptr; }, 5);
        return field;
    }

    // Song ▸ Change Key…: the sheet.
    static QWidget* openKeySheet(QMainWindow* w) {
        if (!choose(w, "songMenu", "Change Key…")) return nullptr;
        QWidget* editor = nullptr;
        settleUntil([&] { return (editor = QApplication::activeModalWidget()) != nullptr; }, 5);
        return editor;
    }

    // A section at the second bar and a chorus over it, made with undo off.
    void addSectionAndRegion() {
        auto document = front();
        document->undoManager()->disableUndoRegistration();
        std::vector<std::int64_t> downbeats;
        for (const auto& beat : document->noteEntryStorage()->beatEntries())
            if (beat->isDownbeat()) downbeats.push_back(beat->location());
        ASSERT_GE(downbeats.size(), 4u);
        document->songStructureStorage()->createNewSection(downbeats[1]);
        auto chorus = document->noteEntryStorage()->newChorusRegionEntry();
        chorus->setLocation(downbeats[1]);
        chorus->setLength(downbeats[2] - downbeats[1]);
        document->noteEntryStorage()->addRegionEntry(chorus);
        document->undoManager()->enableUndoRegistration();
        settle();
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
    addSectionAndRegion();

    const std::vector<Editor> editors = {
        {"the last bar's beat count", 2,
         [](QMainWindow* w) { return openBarEditor<TeskSongStructure::SetBeatCountView>(w, true, "Edit Beat Count"); },
         {Leave::escape, Leave::clickOutside}},
        {"the first bar's location", 2,
         [](QMainWindow* w) { return openBarEditor<TeskSongStructure::BeatEditorView>(w, false, "Edit Bar Location"); },
         {Leave::escape, Leave::clickOutside}},
        {"a section's title and colour", 2, openSectionEditor, {Leave::escape, Leave::clickOutside}},
        {"a chord of the chord lane", 0, openChordChooserInTheLane, {Leave::escape, Leave::clickOutside}},
        {"a chord of the chord sheet", 3, openChordChooserInTheSheet, {Leave::escape, Leave::clickOutside}},
        {"a region's title", 0, [](QMainWindow* w) -> QWidget* { return openRegionTitle(w); },
         {Leave::escape, Leave::clickOutside},
         // Elsewhere in the timeline, which takes the keys from the title.
         [](QMainWindow* w) {
             RegionEntryView* region = shownRegion(w);
             if (!region) return QPoint();
             return inWindow(region->parentWidget(),
                             QPointF(region->x() + region->width() + 40, region->y() + region->height() / 2.0));
         }},
        {"the metronome and time signature", 0,
         [](QMainWindow* w) { return clickToolbarItem(w, "PracticeToolbar", "TeskMetronomeItem"); },
         {Leave::escape, Leave::clickOutside}},
        {"the instrument, tuning and capo", 0,
         [](QMainWindow* w) { return clickToolbarItem(w, "PracticeToolbar", "TeskSongViewSettingsItem"); },
         {Leave::escape, Leave::clickOutside}},
        {"the chord display and instrument", 3,
         [](QMainWindow* w) { return clickToolbarItem(w, "ChordsToolbar", "TeskSongViewSettingsItem"); },
         {Leave::escape, Leave::clickOutside}},
        {"the playback speed", 0,
         [](QMainWindow* w) { return clickToolbarItem(w, "PracticeToolbar", "TeskPlaybackSpeedItem"); },
         {Leave::escape, Leave::clickOutside}},
        {"the transposition", 0,
         [](QMainWindow* w) { return clickToolbarItem(w, "PracticeToolbar", "TeskTransposeItem"); },
         {Leave::escape, Leave::clickOutside}},
        {"the tapped bars", 2,
         [](QMainWindow* w) { return clickToolbarItem(w, "StructureToolbar", "TeskTapBeatsItem"); }, {Leave::escape}},
        {"the song's key", 0, openKeySheet, {Leave::escape}},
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

// The edit commands of the window, each made with real events: the Edit menu
// then offers to undo it by its name, and once undone to redo it by the same.
TEST_F(SongEditsTest, EveryEditNamesItselfOnTheEditMenu) {
    auto* window = openSong(song(12, "names.wav"));
    ASSERT_NE(window, nullptr);
    auto document = front();
    auto storage = document->noteEntryStorage();
    ASSERT_FALSE(storage->chordEntries().empty()) << "the analysis found chords";
    addSectionAndRegion();

    // The Edit menu's item, as it reads when the menu opens.
    const auto editMenuItem = [&](const char* name) {
        QMenu* edit = openMenu(window, "editMenu");
        QAction* action = edit ? item(edit, name) : nullptr;
        const std::string text = action ? action->text().toStdString() : std::string("(no menu)");
        if (edit) QTest::keyClick(edit, Qt::Key_Escape);
        settle();
        return text;
    };
    // The note surface of the tabbing view, and the point where a note is drawn.
    QPoint noteAt;
    const auto notesInSight = [&](QMainWindow* w) -> QWidget* {
        for (QWidget* child : w->findChildren<QWidget*>())
            if (auto* notes = dynamic_cast<TeskMusicView::TeskNoteEntryContainerView*>(child); notes && notes->isVisible())
                for (QWidget* parent = notes->parentWidget(); parent; parent = parent->parentWidget())
                    if (auto* lane = qobject_cast<QScrollArea*>(parent)) return lane->viewport();
        return nullptr;
    };

    struct Edit {
        const char* name;
        int songView;
        // Makes the edit with real events; false when it could not be made.
        std::function<bool(QMainWindow*)> make;
        const char* undoName;
    };
    const std::vector<Edit> edits = {
        {"drawing a note", 1,
         [&](QMainWindow* w) {
             QWidget* viewport = notesInSight(w);
             if (!viewport) return false;
             noteAt = inWindow(viewport, QPointF(viewport->width() / 2.0, viewport->height() / 2.0));
             press(w, noteAt);
             QTest::qWait(300);
             for (int i = 1; i <= 8; ++i) moveTo(w, noteAt + QPoint(10 * i, 0));
             release(w, noteAt + QPoint(80, 0));
             settle();
             return storage->noteEntries().size() == 1;
         },
         "Note Changes"},
        {"moving the note", 1,
         [&](QMainWindow* w) {
             click(w, noteAt + QPoint(40, 4));
             drag(w, noteAt + QPoint(40, 4), noteAt + QPoint(100, 4));
             noteAt += QPoint(60, 0);
             return !document->selectedNoteEntries().empty();
         },
         "Note Changes"},
        {"Notes ▸ String Position ▸ Next Position", 1,
         [&](QMainWindow* w) {
             click(w, noteAt + QPoint(40, 4));  // the note, selected
             QMenu* notes = openMenu(w, "notesMenu");
             QAction* positions = nullptr;
             for (QAction* action : notes ? notes->actions() : QList<QAction*>())
                 if (action->menu() && action->menu()->objectName() == "stringPositionMenu") positions = action;
             if (!positions) return false;
             pick(notes, positions);
             if (!settleUntil([&] { return positions->menu()->isVisible(); }, 5)) return false;
             QAction* next = item(positions->menu(), "increaseSelectedNotesFretSelection");
             if (!next || !next->isEnabled()) return false;
             pick(positions->menu(), next);
             if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
             settle();
             return true;
         },
         "Note Changes"},
        {"deleting the note from its menu", 1,
         [&](QMainWindow* w) {
             click(w, noteAt + QPoint(40, 4));
             click(w, noteAt + QPoint(40, 4), Qt::RightButton);
             auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
             QAction* remove = menu ? item(menu, "deleteSelectedNoteEntries") : nullptr;
             if (!remove || !remove->isEnabled()) return false;
             pick(menu, remove);
             return storage->noteEntries().empty();
         },
         "Note Changes"},
        {"Notes ▸ Create Chord Notes", 0,
         [&](QMainWindow* w) {
             if (!choose(w, "notesMenu", "createChordNoteEntries")) return false;
             return settleUntil([&] { return !storage->noteEntries().empty(); }, 10);
         },
         "Create Chord Notes"},
        {"Edit ▸ Shift Downbeat Right", 0, [&](QMainWindow* w) { return choose(w, "editMenu", "shiftDownbeatRight"); },
         "Beat Changes"},
        {"Control ▸ Mark Chorus", 0, [&](QMainWindow* w) { return choose(w, "controlMenu", "dropChorusMarker"); },
         "Region Changes"},
        {"Control ▸ Drop Marker", 0, [&](QMainWindow* w) { return choose(w, "controlMenu", "dropMarker"); },
         "Marker Changes"},
        {"Control ▸ Add Chord Here", 0, [&](QMainWindow* w) { return choose(w, "controlMenu", "dropChordMarker"); },
         "Chord Changes"},
        {"a region's title", 0,
         [&](QMainWindow* w) {
             QLineEdit* field = openRegionTitle(w);
             if (!field) return false;
             typeOver(field, "Solo");
             QTest::keyClick(field, Qt::Key_Return);
             settle();
             return true;
         },
         "Region Changes"},
        {"the capo", 0,
         [&](QMainWindow* w) {
             QWidget* popover = clickToolbarItem(w, "PracticeToolbar", "TeskSongViewSettingsItem");
             auto* capo = popover ? popover->findChild<QComboBox*>("capo") : nullptr;
             if (!capo) return false;
             QTest::keyClick(capo, Qt::Key_Down);
             QTest::keyClick(popover->windowHandle(), Qt::Key_Escape);
             settle();
             return true;
         },
         "Instrument Changes"},
        {"Song ▸ Change Key…", 0,
         [&](QMainWindow* w) {
             QWidget* sheet = openKeySheet(w);
             if (!sheet) return false;
             QComboBox* keys = nullptr;
             for (auto* combo : sheet->findChildren<QComboBox*>())
                 if (combo->isVisible() && !keys) keys = combo;
             QPushButton* change = nullptr;
             for (auto* button : sheet->findChildren<QPushButton*>())
                 if (button->text() == "Change Key") change = button;
             if (!keys || !change) return false;
             QTest::keyClick(keys, Qt::Key_Down);
             QTest::mouseClick(change, Qt::LeftButton);
             settle();
             return true;
         },
         "Key Changes"},
        {"Insert New Section", 2,
         [&](QMainWindow* w) {
             auto [grid, at] = barCell(w, false);
             if (!grid) return false;
             click(w, at);
             auto* bar = w->findChild<QToolBar*>("StructureToolbar");
             QWidget* insert = bar ? bar->findChild<QWidget*>("TeskInsertNewSectionItem") : nullptr;
             if (!insert || !settleUntil([&] { return insert->isEnabled(); }, 5)) return false;
             click(w, inWindow(insert, QRectF(insert->rect()).center()));
             return true;
         },
         "Section Changes"},
        {"a section's title", 2,
         [&](QMainWindow* w) {
             QWidget* popover = openSectionEditor(w);
             auto* editor = popover ? shown<TeskSongStructure::SectionEditorView>(popover) : nullptr;
             if (!editor) return false;
             typeOver(editor->titleField(), "Verse");
             QTest::keyClick(editor->titleField(), Qt::Key_Return);
             settle();
             return true;
         },
         "Section Changes"},
        {"deleting the section with the Delete key", 2,
         [&](QMainWindow* w) {
             const auto sections = document->songStructureStorage()->sectionEntries().size();
             // The section, selected by a click on its title.
             auto* title = shown<TeskSongStructure::SectionTitleView>(w);
             if (!title) return false;
             if (!title->isEditing()) click(w, inWindow(title, QRectF(title->rect()).center()));
             QTest::keyClick(w->windowHandle(), Qt::Key_Delete);
             return settleUntil(
                 [&] { return document->songStructureStorage()->sectionEntries().size() < sections; }, 5);
         },
         "Section Changes"},
        {"the last bar's beat count", 2, [](QMainWindow* w) { return changeBeatCount(w, true); }, "Beat Changes"},
    };

    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        showSongView(window, edit.songView);
        document->undoManager()->removeAllActions();
        const std::string before = songState(*document);
        if (!edit.make(window)) {
            ADD_FAILURE() << "the edit could not be made";
            // Whatever it left open goes.
            if (QWidget* editor = shownEditor(window)) editor->close();
            settle();
            continue;
        }
        for (int i = 0; i < 5; ++i) settle();
        if (songState(*document) == before) {
            ADD_FAILURE() << "the edit changed nothing";
            continue;
        }
        EXPECT_EQ(editMenuItem("undo"), std::string("Undo ") + edit.undoName);
        ASSERT_TRUE(choose(window, "editMenu", "undo"));
        EXPECT_EQ(editMenuItem("redo"), std::string("Redo ") + edit.undoName);
        ASSERT_TRUE(choose(window, "editMenu", "redo"));
    }
}

// A song whose last bar holds only its downbeat, as the analysis stored it before
// it left such a bar out, and as the song's storage keeps it when it reads the
// song (its time signature comes after its beats). In 4/4 the storage keeps two
// stored beats to each counted one: an edit of another bar through the window
// keeps that bar, and Edit ▸ Undo brings back every beat as it was, Redo the edit.
TEST_F(SongEditsTest, ABarEditKeepsAnUnpairedLastBarAndUndoBringsBackEveryBeat) {
    auto* window = openSong(song(12, "unpaired.wav"));
    ASSERT_NE(window, nullptr);
    auto document = front();
    auto storage = document->noteEntryStorage();
    ASSERT_TRUE(storage->useQuarterNoteSpacing()) << "the analysis read the song in quarters";
    const auto analysed = storage->beatEntries();
    std::size_t lastDownbeat = analysed.size();
    for (std::size_t i = 0; i < analysed.size(); ++i)
        if (analysed[i]->isDownbeat()) lastDownbeat = i;
    ASSERT_LT(lastDownbeat + 1, analysed.size()) << "the last bar has beats after its downbeat";
    const std::vector<std::shared_ptr<TeskBeatEntry>> unpaired(analysed.begin(),
                                                               analysed.begin() + std::ptrdiff_t(lastDownbeat) + 1);
    const std::int64_t lastBar = unpaired.back()->location();
    const auto storeUnpaired = [&] {
        document->undoManager()->disableUndoRegistration();
        const auto signatures = storage->timeSignatureEntries();
        storage->removeTimeSignatureEntriesInArray(signatures);
        storage->replaceBeatEntriesInArray(storage->beatEntries(), unpaired);
        storage->addTimeSignatureEntriesFromArray(signatures);
        document->undoManager()->enableUndoRegistration();
        settle();
    };
    using Grid = std::vector<std::pair<std::int64_t, bool>>;
    const auto grid = [&] {
        Grid beats;
        for (const auto& beat : storage->beatEntries()) beats.emplace_back(beat->location(), beat->isDownbeat());
        return beats;
    };
    const auto isDownbeat = [&](std::int64_t frame) {
        const auto beats = grid();
        return std::find(beats.begin(), beats.end(), std::pair(frame, true)) != beats.end();
    };

    struct Edit {
        const char* name;
        int songView;
        std::function<bool(QMainWindow*)> make;
        // Whether the edit leaves the last bar's downbeat where it is.
        bool keepsTheLastBar;
    };
    const std::vector<Edit> edits = {
        {"the first bar's beat count", 2, [](QMainWindow* w) { return changeBeatCount(w, false); }, true},
        {"the first bar's location", 2,
         [&](QMainWindow* w) {
             QWidget* popover = openBarEditor<TeskSongStructure::BeatEditorView>(w, false, "Edit Bar Location");
             auto* editor = popover ? shown<TeskSongStructure::BeatEditorView>(popover) : nullptr;
             if (!editor) return false;
             // The handle dragged a little later, as a user moves the bar line.
             QWidget* top = editor->window();
             const QPoint start = editor->mapTo(top, editor->handleRect().center().toPoint());
             drag(top, start, start + QPoint(int(editor->contentRect().width() / 8), 0));
             QTest::keyClick(top->windowHandle(), Qt::Key_Escape);
             settle();
             return true;
         },
         true},
        {"Edit ▸ Shift Downbeat Right", 0, [&](QMainWindow* w) { return choose(w, "editMenu", "shiftDownbeatRight"); },
         false},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        storeUnpaired();
        showSongView(window, edit.songView);
        document->undoManager()->removeAllActions();
        const Grid before = grid();
        ASSERT_TRUE(isDownbeat(lastBar));
        if (!edit.make(window)) {
            ADD_FAILURE() << "the edit could not be made";
            if (QWidget* editor = shownEditor(window)) editor->close();
            settle();
            continue;
        }
        for (int i = 0; i < 5; ++i) settle();
        const Grid after = grid();
        if (after == before) {
            ADD_FAILURE() << "the edit changed nothing";
            continue;
        }
        if (edit.keepsTheLastBar) EXPECT_TRUE(isDownbeat(lastBar)) << "the last bar is gone";
        ASSERT_TRUE(choose(window, "editMenu", "undo"));
        EXPECT_EQ(grid(), before);
        ASSERT_TRUE(choose(window, "editMenu", "redo"));
        EXPECT_EQ(grid(), after);
    }
}

}  // namespace
