#pragma once

// The running application's song window driven as a musician drives it: real
// mouse and key events sent to the window at window coordinates (the window
// system's path, which finds the widget under the pointer as a click would),
// menus opened by a click on their title and items chosen by a click.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>
#include <memory>
#include <filesystem>

#include "../../Document/tests/DocumentTestSupport.h"
#include "RunningTeskTest.h"
#include "Tesk/Window/TeskDocumentWindowController.h"
#include "TeskApplication.h"
#include "TeskDocumentController.h"
#include "Tavrin/CollectionView.h"
#include "Tesk/MusicView/TeskNoteEntryContainerView.h"
#include "ZOLTChordDrawing/ChordEntryView.h"

class WindowEventsTest : public RunningTeskTest {
protected:
    void TearDown() override {
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        for (const auto& document : app_->documentController()->documents())
            if (auto song = std::dynamic_pointer_cast<TeskDocument>(document)) finish(song);
        QApplication::closeAllWindows();
        settle();
        releaseApplication();
        settle();
        RunningTeskTest::TearDown();
    }

    // As the event loop would: widgets let go of with deleteLater are gone too.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            Platform::drainMainQueue();
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    std::shared_ptr<TeskDocument> front() const { return app_->frontDocument(); }

    // Whether the application has started: the next song opens in it.
    bool launched_ = false;

    // Launches with the recording (or song) and waits for its analysis; a later one opens
    // as File ▸ Open opens it. Its window, shown and active, or null.
    TeskWindow::TeskDocumentWindowController* openSong(const DocumentTests::fs::path& audio) {
        // The song's own window: not one of those shown before.
        QWidgetList before;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible()) before.push_back(top);
        if (launched_) {
            app_->openFile(audio);
        } else if (app_->launch({QString::fromStdString(audio.string())})) {
            launched_ = true;
        } else {
            return nullptr;
        }
        TeskWindow::TeskDocumentWindowController* window = nullptr;
        const auto opens = [&](const std::shared_ptr<TeskDocument>& song) {
            return song && (song->fileURL() == audio || (!song->fileURL() && song->audioFileURL() == audio));
        };
        const auto found = [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* w = dynamic_cast<TeskWindow::TeskDocumentWindowController*>(top);
                    w && w->isVisible() && !before.contains(top) && opens(w->document()))
                    window = w;
            return window && window->document() && window->document()->playbackController();
        };
        if (!Platform::mainQueue().drainUntil(found, std::chrono::seconds(60))) return nullptr;
        waitForAnalysis(window->document());
        window->resize(1200, 800);
        window->activateWindow();
        QApplication::setActiveWindow(window);
        settle();
        return window->spectrogramViewController() ? window : nullptr;
    }

    // ---- real events ----

    static QPoint inWindow(const QWidget* widget, QPointF at) {
        return widget->mapTo(widget->window(), at.toPoint());
    }
    // The pointer goes where the events are, as on a desktop: views that follow
    // a held button by a timer read it (the offscreen platform moves it only so).
    static void pointTo(QWidget* window, QPoint at) { QCursor::setPos(window->mapToGlobal(at)); }
    static void press(QWidget* window, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        pointTo(window, at);
        QTest::mousePress(window->windowHandle(), button, Qt::NoModifier, at);
    }
    static void moveTo(QWidget* window, QPoint at) {
        pointTo(window, at);
        QTest::mouseMove(window->windowHandle(), at);
    }
    static void release(QWidget* window, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        pointTo(window, at);
        QTest::mouseRelease(window->windowHandle(), button, Qt::NoModifier, at);
    }
    static void click(QWidget* window, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        pointTo(window, at);
        QTest::mouseClick(window->windowHandle(), button, Qt::NoModifier, at);
        settle();
    }
    static void drag(QWidget* window, QPoint from, QPoint to) {
        press(window, from);
        for (int i = 1; i <= 8; ++i) moveTo(window, from + (to - from) * i / 8);
        release(window, to);
        settle();
    }

    // Opens the menu by a click on its title in the window's menu bar: the menu, open.
    static QMenu* openMenu(QMainWindow* window, const QString& menuName) {
        QMenuBar* bar = window->menuBar();
        for (QAction* title : bar->actions()) {
            if (!title->menu() || title->menu()->objectName() != menuName) continue;
            click(window, inWindow(bar, bar->actionGeometry(title).center()));
            return title->menu()->isVisible() ? title->menu() : nullptr;
        }
        return nullptr;
    }
    static QAction* item(QMenu* menu, const QString& name) {
        for (QAction* action : menu->actions())
            if (action->objectName() == name || action->property("baseTitle").toString() == name) return action;
        return nullptr;
    }
    // Clicks the item of the open menu, as a user picks it.
    static void pick(QMenu* menu, QAction* action) {
        QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
        settle();
    }
    // Opens the open menu's submenu of this title by a click on its item: the item,
    // its submenu shown; null when there is none.
    static QAction* openSubmenu(QMenu* menu, const QString& title) {
        QAction* parent = nullptr;
        for (QAction* action : menu->actions())
            if (action->menu() && action->text() == title) parent = action;
        if (!parent) return nullptr;
        pick(menu, parent);
        const bool shown = Platform::mainQueue().drainUntil(
            [&] {
                QApplication::processEvents();
                return parent->menu()->isVisible();
            },
            std::chrono::seconds(5));
        return shown ? parent : nullptr;
    }
    // Opens the menu and picks the item; false when either is missing or disabled.
    static bool choose(QMainWindow* window, const QString& menuName, const QString& name) {
        QMenu* menu = openMenu(window, menuName);
        QAction* action = menu ? item(menu, name) : nullptr;
        if (!action || !action->isEnabled()) {
            ADD_FAILURE() << "menu " << menuName.toStdString() << (menu ? " opened" : " did not open") << ", item "
                          << name.toStdString() << (!action ? " missing" : " disabled");
            if (menu) menu->close();
            return false;
        }
        pick(menu, action);
        return true;
    }

    // ---- the note lane ----

    // The note surface in sight and the scroll area it scrolls in; null where missing.
    struct NoteLane {
        TeskMusicView::TeskNoteEntryContainerView* surface = nullptr;
        QScrollArea* lane = nullptr;
    };
    static NoteLane noteLane(QWidget* window) {
        NoteLane found;
        for (QWidget* child : window->findChildren<QWidget*>())
            if (auto* notes = dynamic_cast<TeskMusicView::TeskNoteEntryContainerView*>(child);
                notes && notes->isVisible())
                found.surface = notes;
        for (QWidget* parent = found.surface ? found.surface->parentWidget() : nullptr; parent && !found.lane;
             parent = parent->parentWidget())
            found.lane = qobject_cast<QScrollArea*>(parent);
        return found;
    }

    // ---- the chord lane ----

    // The song's chords, in place of what the analysis heard: (seconds, name).
    static void setChords(const std::shared_ptr<TeskDocument>& document,
                          const std::vector<std::pair<double, const char*>>& chords) {
        auto storage = document->noteEntryStorage();
        const auto rate = double(document->playbackController()->sampleRate());
        document->undoManager()->disableUndoRegistration();
        storage->removeChordEntriesInArray(storage->chordEntries());
        for (const auto& [seconds, name] : chords) {
            auto chord = storage->newChordEntry();
            chord->setLocation(std::int64_t(std::lround(seconds * rate)));
            chord->setChord(ZChord::chordWithString(name));
            storage->addChordEntry(chord);
        }
        document->undoManager()->enableUndoRegistration();
        settle();
    }
    static Tavrin::CollectionView* chordLane(QWidget* window) {
        for (auto* lane : window->findChildren<Tavrin::CollectionView*>())
            if (lane->accessibleName() == "chord entries" && lane->isVisible()) return lane;
        return nullptr;
    }
    // A chord as the lane shows it: its name, whether compact, and the parts it
    // draws (the name's text, the chord box) in the lane's content coordinates.
    struct ShownChord {
        std::string name;
        bool compact = false;
        QRect frame, text, box;
        friend bool operator==(const ShownChord&, const ShownChord&) = default;
        friend void PrintTo(const ShownChord& c, std::ostream* out) {
            *out << c.name << (c.compact ? " (compact)" : "") << " at " << c.frame.x() << ", " << c.frame.width()
                 << " wide";
        }
    };
    static std::vector<ShownChord> shownChords(Tavrin::CollectionView* lane) {
        std::vector<ShownChord> chords;
        if (!lane) return chords;
        QWidget* viewport = lane->viewport();
        const QPoint scrolled(int(std::lround(lane->contentOffset().x)), int(std::lround(lane->contentOffset().y)));
        const auto inContent = [&](const QWidget* part) {
            return QRect(part->mapTo(viewport, QPoint(0, 0)) + scrolled, part->size());
        };
        for (QWidget* child : viewport->findChildren<QWidget*>()) {
            if (!child->isVisibleTo(viewport)) continue;
            if (auto* full = dynamic_cast<ZOLTChordDrawing::ChordEntryView*>(child))
                chords.push_back({full->chordDisplay().chord().description(), false, inContent(full),
                                  inContent(full->titleView()->label()), inContent(full->knockoutBox())});
            else if (auto* compact = dynamic_cast<ZOLTChordDrawing::CompactChordEntryView*>(child))
                chords.push_back({compact->chordDisplay().chord().description(), true, inContent(compact),
                                  inContent(compact->titleView()->label()), QRect()});
        }
        std::sort(chords.begin(), chords.end(), [](const auto& a, const auto& b) { return a.frame.x() < b.frame.x(); });
        return chords;
    }
    // Once the lane has laid them out: the same twice in a row, after the queued layouts.
    static std::vector<ShownChord> settledChords(Tavrin::CollectionView* lane) {
        std::vector<ShownChord> last = shownChords(lane);
        Platform::mainQueue().drainUntil(
            [&] {
                settle();
                auto now = shownChords(lane);
                const bool same = !now.empty() && now == last;
                last = std::move(now);
                return same;
            },
            std::chrono::seconds(10));
        return last;
    }
    static std::string describe(const std::vector<ShownChord>& chords) {
        std::string text;
        for (const auto& c : chords)
            text += c.name + (c.compact ? " (compact)" : "") + " at " + std::to_string(c.frame.x()) + ", " +
                    std::to_string(c.frame.width()) + " wide; ";
        return text;
    }
};
