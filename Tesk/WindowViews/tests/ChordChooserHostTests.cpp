// The chord chooser over a real song in its document window: opened from the
// chord sheet, Apply as one undo step, replace-all, the edit freed when the
// popover closes; and from a double click on the music view's chord lane.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <algorithm>
#include <set>

#include "../../Document/tests/DocumentTestSupport.h"
#include "Platform/UndoManager.h"
#include "Tavrin/CollectionView.h"
#include "Tavrin/Gestures.h"
#include "Tavrin/Popover.h"
#include "Tesk/Window/TeskDocumentWindowController.h"
#include "Tesk/WindowViews/ChordChooserHost.h"
#include "Tesk/WindowViews/DocumentWindowViews.h"
#include "TestSupport/Qt/WidgetProbe.h"
#include "TeskSongStructure/ChordSheetViews.h"
#include "TeskUIKit/ChordChooser/ActionViewController.h"
#include "TeskUIKit/ChordChooser/ChordResultSegmentedControl.h"
#include "TeskUIKit/ChordStrip/TeskChordEntryItemView.h"
#include "ZOLTMusicInformationRetrieval/DetectChordsOperation.h"

namespace {

using namespace TeskWindow;
using namespace DocumentTests;
using TestSupport::waitFor;

// Takes the song's chords as text in storage order. An entry without a chord still gets a place,
// as "-", so two snapshots of equal length can be compared index by index.
std::vector<std::string> chordNames(const TeskDocument& document) {
    std::vector<std::string> names;
    for (const auto& entry : document.noteEntryStorage()->chordEntries())
        names.push_back(entry->chord() ? entry->chord()->stringValue() : "-");
    return names;
}

// Runs pending work to rest without waiting for a condition. Several rounds are needed because a
// Qt event can queue work on the main queue, and that work can post Qt events again.
void settle() {
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        Platform::drainMainQueue();
    }
    // processEvents leaves deleteLater requests pending when no event loop runs, so they are sent
    // here; otherwise closed widgets would linger.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// These widget classes have no meta-object of their own: findChild would take any widget for them.
template <class T>
T* descendant(QWidget* root) {
    // The search covers all levels below `root` but not `root` itself, and the first match wins.
    for (auto* widget : root->findChildren<QWidget*>())
        if (auto* found = dynamic_cast<T*>(widget)) return found;
    return nullptr;
}

// The chooser page of the popover on screen, if one is shown (not the window's own controls).
RoundedSegmentedControl* shownChooser(QWidget* documentWindow) {
    for (auto* top : QApplication::topLevelWidgets()) {
        // A popover that is closed but not yet deleted is still a top-level widget; the visibility
        // test keeps it from counting as shown.
        if (!top->isVisible() || top == documentWindow) continue;
        if (auto* control = descendant<RoundedSegmentedControl>(top)) return control;
    }
    return nullptr;
}

// Searches the whole window around `page`, not just its children, for a button with exactly this
// text; null when there is none.
QPushButton* buttonOf(QWidget* page, const QString& title) {
    for (auto* button : page->window()->findChildren<QPushButton*>())
        if (button->text() == title) return button;
    return nullptr;
}

// Clicks the middle of the segment's layout guide. `at` throws on an index outside the segments,
// so a wrong index cannot turn into a stray click.
void clickSegment(RoundedSegmentedControl* control, int index) {
    const auto guide = control->segmentLayout().guides.at(std::size_t(index));
    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(int(guide.midX()), int(guide.midY())));
}

// Holds one document and its window for a test. Each test calls openChordSheet first, since the
// other helpers read the `document_` and `window_` it sets.
class ChordChooserHostTest : public DocumentTest {
protected:
    // The song in its window, analysed with the chord network, showing the chord sheet.
    TeskSongStructure::ChordsView* openChordSheet() {
        auto env = environment();
        env.analysis.chordWeightsDirectory = ZOLTMIR::DetectChordsOperation::defaultWeightsDirectory();
        TeskDocumentWindowController::Environment windows;
        windows.userDefaults = defaults();
        windows.songViews = TeskWindowViews::documentWindowSongViews(defaults());
        env.makeDocumentWindowController = makeDocumentWindowFactory(windows);
        document_ = TeskDocument::make(env);
        // EXPECT is used because gtest's ASSERT macros need a function returning void; failures
        // further down come back as null, which the tests assert on.
        EXPECT_TRUE(document_->readFromURL(song(20), "com.microsoft.waveform-audio").ok());
        // The window controller may arrive through the main queue after reading has returned, so
        // the queue is drained until it exists, for at most 60 seconds.
        EXPECT_TRUE(Platform::mainQueue().drainUntil([&] { return document_->documentWindowController() != nullptr; },
                                                     std::chrono::seconds(60)));
        waitForAnalysis(document_);
        QApplication::processEvents();
        auto controller = std::dynamic_pointer_cast<TeskDocumentWindow>(document_->documentWindowController());
        window_ = controller ? controller->window() : nullptr;
        if (!window_) return nullptr;
        window_->resize(1100, 800);
        window_->show();
        // The mode has to change before the search below, which looks only in the tab that is
        // current.
        document_->userDidChangeSongViewMode(3);
        QApplication::processEvents();
        auto* sheet = window_->songViewTabs()->currentWidget()->findChild<TeskSongStructure::ChordsView*>();
        if (!sheet) return nullptr;
        // Waits up to 30 seconds for both conditions, as a sheet without its placeholder may still
        // have no cells. The queue is drained on each try so that the sheet's updates can get
        // through.
        const bool shown = waitFor([&] {
            Platform::drainMainQueue();
            return !sheet->showsPlaceholder() && !cells(sheet).empty();
        }, 30000);
        return shown ? sheet : nullptr;
    }

    // The document is finished before it is released, and settle then runs the deletions this
    // queued before the base class tears down. `document_` is still null if a test stopped before
    // making it.
    void TearDown() override {
        if (document_) finish(document_);
        document_.reset();
        settle();
        DocumentTest::TearDown();
    }

    // Flattens the sheet in section, bar and chord order. The pointers belong to the sheet's
    // present layout, so callers should fetch them again after an edit.
    static std::vector<TeskSongStructure::ChordView*> cells(TeskSongStructure::ChordsView* sheet) {
        std::vector<TeskSongStructure::ChordView*> all;
        for (auto* section : sheet->sectionViews())
            for (auto* bar : section->barViews())
                for (auto* cell : bar->chordViews()) all.push_back(cell);
        return all;
    }

    // Finds the stored entry behind a cell, whose model carries the same id; null when the storage
    // has none.
    std::shared_ptr<TeskChordEntry> entryWithId(std::uint64_t id) const {
        for (const auto& entry : document_->noteEntryStorage()->chordEntries())
            if (entry->eventId() == id) return entry;
        return nullptr;
    }

    // The first cell whose entry passes the test.
    TeskSongStructure::ChordView* cellWhere(TeskSongStructure::ChordsView* sheet,
                                            const std::function<bool(const TeskChordEntry&)>& test) const {
        // Cells whose id matches no stored entry are passed over, so `test` always gets a real
        // entry.
        for (auto* cell : cells(sheet)) {
            auto entry = entryWithId(cell->model()->id());
            if (entry && test(*entry)) return cell;
        }
        return nullptr;
    }

    // Counts the alternatives the document offers at the chord's start. A chord can begin before
    // the first sample: a location of -300 is looked up at 0.
    std::size_t candidatesAt(const TeskChordEntry& entry) const {
        return document_->candidateChordResultsAtSample(std::max<std::int64_t>(0, entry.location())).size();
    }

    // A tap selects the chord, a second tap on the selected chord asks for its editor.
    RoundedSegmentedControl* openChooserOn(TeskSongStructure::ChordsView* sheet, std::uint64_t id) {
        // Looks the cell up by id before each tap, because handling the previous tap may have
        // rebuilt the sheet's cells.
        auto find = [&] {
            for (auto* cell : cells(sheet))
                if (cell->model()->id() == id) return cell;
            // The cast gives both returns the same type, which the lambda's deduced return type
            // requires.
            return static_cast<TeskSongStructure::ChordView*>(nullptr);
        };
        // The chord may still be selected from an earlier edit: then one tap opens the editor.
        for (int tap = 0; tap < 2; ++tap) {
            auto* cell = find();
            if (!cell) return nullptr;
            QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(5, 5));
            settle();
            // Stops as soon as the chooser shows, so an already selected chord does not get a
            // second tap.
            if (auto* chooser = shownChooser(window_)) return chooser;
        }
        // After both taps the popover may still need longer than settle allows, so this waits for
        // it before giving up with null.
        RoundedSegmentedControl* chooser = nullptr;
        const bool shown = waitFor([&] { return (chooser = shownChooser(window_)) != nullptr; });
        return shown ? chooser : nullptr;
    }

    std::shared_ptr<TeskDocument> document_;
    // Borrowed from the document's window controller, not owned; null until openChordSheet has
    // run.
    TeskDocumentWindowController* window_ = nullptr;
};

// Follows one edit from the sheet through Apply, then undo and redo, comparing snapshots of all
// chord names at each stage.
TEST_F(ChordChooserHostTest, TheChordSheetsEditOpensTheChooserAndApplyIsOneUndoStep) {
    auto* sheet = openChordSheet();
    ASSERT_NE(sheet, nullptr);
    // Two candidates are the least that leaves something other than the present chord to choose.
    auto* cell = cellWhere(sheet, [&](const TeskChordEntry& e) { return candidatesAt(e) >= 2; });
    ASSERT_NE(cell, nullptr) << "no chord of the song has two candidates";
    const auto id = cell->model()->id();
    const auto entry = entryWithId(id);
    const auto location = entry->location();
    const auto before = chordNames(*document_);
    // No chooser may be open yet, or the one found later could be a leftover.
    ASSERT_EQ(shownChooser(window_), nullptr);

    // The commit makes one step by itself, not by falling into one event's group.
    document_->undoManager()->setGroupsByEvent(false);
    auto* chooser = openChooserOn(sheet, id);
    ASSERT_NE(chooser, nullptr);
    ASSERT_GE(chooser->numberOfSegments(), 2);
    // Another alternative than the entry's own, then Apply.
    const int other = chooser->selectionIndex() == 0 ? 1 : 0;
    clickSegment(chooser, other);
    QPushButton* apply = buttonOf(chooser, "Apply");
    ASSERT_NE(apply, nullptr);
    QTest::mouseClick(apply, Qt::LeftButton);
    settle();
    EXPECT_EQ(shownChooser(window_), nullptr);

    const auto after = chordNames(*document_);
    ASSERT_EQ(after.size(), before.size());
    std::size_t changed = 0;
    // Each comparison adds 1 when the names differ, so the sum is the number of changed chords.
    // The size check above keeps the index valid in both snapshots.
    for (std::size_t i = 0; i < after.size(); ++i) changed += after[i] != before[i];
    EXPECT_EQ(changed, 1u);
    // Reads the chord back from storage at the old location, which also shows that the edit left
    // exactly one entry there.
    auto entries = document_->noteEntryStorage()->chordEntriesInRange({location, 1});
    ASSERT_EQ(entries.size(), 1u);
    const ZChord chosen = *entries.front()->chord();
    // `entry` was fetched before the edit and is expected to keep the old chord, so this compares
    // old with new.
    EXPECT_NE(chosen.stringValue(), entry->chord()->stringValue());
    const auto candidates = document_->candidateChordResultsAtSample(std::max<std::int64_t>(0, location));
    EXPECT_TRUE(std::any_of(candidates.begin(), candidates.end(),
                            [&](const auto& c) { return c.chord() && c.chord()->stringValue() == chosen.stringValue(); }))
        << chosen.stringValue() << " is no candidate there";

    // One undo puts the song back, one redo brings the choice again.
    auto undo = document_->undoManager();
    ASSERT_TRUE(undo->canUndo());
    // A single undo must restore the whole snapshot; a commit split into several steps would fail
    // here.
    undo->undo();
    EXPECT_EQ(chordNames(*document_), before);
    ASSERT_TRUE(undo->canRedo());
    undo->redo();
    EXPECT_EQ(chordNames(*document_), after);
}

// Applies a choice with the replace-all box ticked and checks that every equal chord changes, that
// no other does, and that one undo reverts them all.
TEST_F(ChordChooserHostTest, ReplaceAllChangesEveryEqualChordInOneUndoStep) {
    auto* sheet = openChordSheet();
    ASSERT_NE(sheet, nullptr);
    auto* cell = cellWhere(sheet, [&](const TeskChordEntry& e) {
        // The chord must occur more than once, or replacing all would look the same as replacing
        // one.
        return candidatesAt(e) >= 2 && document_->countOccurrencesOfChord(*e.chord()) > 1;
    });
    ASSERT_NE(cell, nullptr) << ::testing::PrintToString(chordNames(*document_));
    const auto entry = entryWithId(cell->model()->id());
    // Name, count and snapshot are taken as values before the edit, so later changes to the song
    // cannot alter them.
    const std::string old = entry->chord()->stringValue();
    const auto count = document_->countOccurrencesOfChord(*entry->chord());
    const auto before = chordNames(*document_);

    auto* chooser = openChooserOn(sheet, cell->model()->id());
    ASSERT_NE(chooser, nullptr);
    // Searched from the chooser's window, since the replace-all row need not lie inside the
    // segmented control.
    auto* box = descendant<ReplaceAllChordsView>(chooser->window());
    ASSERT_NE(box, nullptr);
    EXPECT_NE(box->checkbox()->text().toStdString().find(std::to_string(count)), std::string::npos);
    clickSegment(chooser, chooser->selectionIndex() == 0 ? 1 : 0);
    // On its box: the row is wider than its label, and a click past the label misses.
    QTest::mouseClick(box->checkbox(), Qt::LeftButton, {}, QPoint(8, box->checkbox()->height() / 2));
    // Stops here if the click missed the box; otherwise Apply would change one chord and the
    // failure would show up far from its cause.
    ASSERT_TRUE(box->checkbox()->isChecked());
    QTest::mouseClick(buttonOf(chooser, "Apply"), Qt::LeftButton);
    settle();

    const auto after = chordNames(*document_);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(std::count(after.begin(), after.end(), old), 0);
    // Every old chord became the same new one; nothing else moved.
    std::set<std::string> replacements;
    // With A, B, A before and A as the old chord, C, B, C afterwards collects only C and passes;
    // C, B, D would collect two names and fail the size check below.
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (before[i] == old) replacements.insert(after[i]);
        else EXPECT_EQ(after[i], before[i]) << i;
    }
    EXPECT_EQ(replacements.size(), 1u);
    // Checks the document's own count against the names in the snapshot.
    EXPECT_EQ(std::count(before.begin(), before.end(), old), count);

    document_->undoManager()->undo();
    EXPECT_EQ(chordNames(*document_), before);
}

// Closes the chooser in two ways without applying. Using the same chord for both rounds also shows
// that the sheet can open an editor again after the first close.
TEST_F(ChordChooserHostTest, ClosingThePopoverFreesTheEditAndTheSheetCanEditAgain) {
    auto* sheet = openChordSheet();
    ASSERT_NE(sheet, nullptr);
    auto* cell = cellWhere(sheet, [](const TeskChordEntry&) { return true; });
    ASSERT_NE(cell, nullptr);
    const auto id = cell->model()->id();
    const auto entry = entryWithId(id);
    const auto before = chordNames(*document_);
    // The baseline already includes this test's own reference, so it has to be read after `entry`
    // is fetched and before a chooser opens.
    const auto idle = entry.use_count();

    for (const char* how : {"cancel", "click outside"}) {
        auto* chooser = openChooserOn(sheet, id);
        ASSERT_NE(chooser, nullptr) << how;
        // The open chooser holds the entry; the count shows whether it lets go.
        EXPECT_GT(entry.use_count(), idle) << how;
        // QPointer turns null if closing deletes the popover, so the checks after settle do not
        // touch a dead widget.
        QPointer<QWidget> popover = chooser->window();
        // Clicking a segment first means the unchanged names below also show that a pick without
        // Apply is not written.
        clickSegment(chooser, chooser->numberOfSegments() - 1);
        if (std::string(how) == "cancel") {
            QTest::mouseClick(buttonOf(chooser, "Cancel"), Qt::LeftButton);
        } else {
            // Qt hands a click outside a popup to the popup, which closes.
            QTest::mouseClick(popover, Qt::LeftButton, {}, QPoint(-20, popover->height() + 20));
        }
        settle();
        // Either outcome counts as closed: the widget has been deleted, or it still exists but is
        // hidden.
        EXPECT_TRUE(!popover || !popover->isVisible()) << how;
        // Back at the baseline means the closed chooser has dropped every reference it took to the
        // entry.
        EXPECT_EQ(entry.use_count(), idle) << how;
        EXPECT_EQ(chordNames(*document_), before) << how;
    }
}

}  // namespace

namespace {

// A chord of the music view's chord lane, shown on screen, with its strip.
std::pair<Tavrin::CollectionView*, TeskChordEntryItemView*> shownChordOfTheLane(QWidget* window) {
    // Hidden collections are skipped, and layout is brought up to date before the visible items
    // are asked for. Without a match both pointers are null, so callers need to test only one.
    for (auto* collection : window->findChildren<Tavrin::CollectionView*>()) {
        if (!collection->isVisible()) continue;
        collection->layoutIfNeeded();
        for (auto* item : collection->visibleItems())
            if (auto* chord = dynamic_cast<TeskChordEntryItemView*>(item); chord && chord->view()->isVisible())
                return {collection, chord};
    }
    return {nullptr, nullptr};
}

}  // namespace

// Takes the other way into the chooser, from the music view. openChordSheet serves here as set-up:
// it loads and analyses the song before the view mode changes.
TEST_F(ChordChooserHostTest, ADoubleClickOnAChordOfTheMusicViewOpensTheChooserAndCancelWritesNothing) {
    ASSERT_NE(openChordSheet(), nullptr);
    document_->userDidChangeSongViewMode(0);
    settle();
    std::pair<Tavrin::CollectionView*, TeskChordEntryItemView*> shown;
    // The lane may fill late, so the search is repeated for up to 30 seconds; the pair found last
    // is kept in `shown`.
    ASSERT_TRUE(waitFor([&] { return (shown = shownChordOfTheLane(window_)).second != nullptr; }, 30000));
    auto [strip, item] = shown;
    const auto before = chordNames(*document_);
    // The clicks go to the strip's viewport, so the centre of the chord's view is converted to
    // viewport coordinates.
    const QPoint at = item->view()->mapTo(strip->viewport(), item->view()->rect().center());

    // A double click on the chord, not selected yet, selects it and asks for its editor.
    const auto interval = Tavrin::ClickGestureRecognizer::multipleClickInterval();
    // With a 60 second interval two simulated clicks count as a double click even on a slow
    // machine. The setting is static and shared by all recognisers, so the old value is put back
    // right after the clicks, before any assertion can leave the test.
    Tavrin::ClickGestureRecognizer::setMultipleClickInterval(std::chrono::milliseconds(60000));
    QTest::mouseClick(strip->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseClick(strip->viewport(), Qt::LeftButton, {}, at);
    Tavrin::ClickGestureRecognizer::setMultipleClickInterval(interval);

    RoundedSegmentedControl* chooser = nullptr;
    ASSERT_TRUE(waitFor([&] { return (chooser = shownChooser(window_)) != nullptr; }));
    QPushButton* cancel = buttonOf(chooser, "Cancel");
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    // Settling inside the condition lets the popover's closing work run on each try.
    EXPECT_TRUE(waitFor([&] {
        settle();
        return shownChooser(window_) == nullptr;
    }));
    // Cancel must leave every chord name as it was before the double click.
    EXPECT_EQ(chordNames(*document_), before);
}
