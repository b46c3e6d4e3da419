// The chord chooser popover over a real song's recognised chords and chord
// scores: the offered candidates, Apply as one undo step, replace-all, the text
// search and the slide between the pages; and the pieces: the segmented
// control, the action row, the key override and region playback panels and
// the shortcut texts.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QTest>

#include <algorithm>

#include "ChooserSong.h"
#include "Tavrin/Events.h"
#include "Tavrin/QtGeometry.h"
#include "Tavrin/Resources.h"
#include "Tavrin/Shortcuts.h"
#include "Tavrin/Views.h"
#include "TeskUIKit/ChordChooser/SmallPanelViews.h"
#include "TeskUIKit/ChordChooser/TeskChordChooserController.h"
#include "TeskUIKit/Core/ChordChooser/MenuKeystrokeFormatter.h"
#include "TestSupport/Qt/WidgetProbe.h"

using ChordChooserTest::waitFor;
using ChordStripTest::chord;

namespace {

// The application's side: dismisses on finish, drops the controller on dismissal.
struct Host final : TeskEditSelectedChordControllerDelegate {
    // The callbacks in the order they arrived. Apply and Cancel both give "finish", "dismiss";
    // closing the popover from outside gives "dismiss" alone.
    std::vector<std::string> calls;
    std::shared_ptr<TeskEditSelectedChordController> editor;
    void editSelectedChordControllerDidFinishEditing(TeskEditSelectedChordController& c) override {
        calls.push_back("finish");
        c.dismiss();
    }
    void editSelectedChordControllerDidDismiss(TeskEditSelectedChordController&) override {
        calls.push_back("dismiss");
        // Gives up the host's hold on the editor. Tests rely on this twice: editor is null after
        // Apply, and the router, page and presenter have expired after a close.
        editor.reset();
    }
};

// Chord names in the order of the entries, copied as strings so that a list taken before an edit
// can be compared with one taken after it.
std::vector<std::string> names(const std::vector<std::shared_ptr<TeskChordEntry>>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e->chord()->stringValue());
    return out;
}

// The popover over a shown anchor, for one entry.
struct Editing {
    // Held by reference, so the Song has to outlive the edit.
    ChooserSong::Song& song;
    QWidget anchor;
    // Declared after anchor and therefore released before it, so the widget the popover was
    // presented from is still there while the host lets go of the editor.
    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::shared_ptr<TeskChordEntry> entry;

    Editing(ChooserSong::Song& s, std::shared_ptr<TeskChordEntry> e) : song(s), entry(std::move(e)) {
        anchor.resize(60, 30);
        anchor.show();
        host->editor = TeskEditSelectedChordController::make(song.document.chordManager, entry, song.document.settings);
        host->editor->setDelegate(host);
        // Without animations the popover does not have to be waited for; one round of event
        // processing afterwards is enough for the tests to start clicking.
        Tavrin::withAnimationsDisabled([&] { host->editor->presentRelativeToView(&anchor); });
        QApplication::processEvents();
    }
    TeskChordChooserController& router() { return *host->editor->chooser(); }
    TeskChordChooserViewController& page() { return *router().chooser(); }
    // Titles as the page's data source would give them. A chord that was added without a score
    // counts as one more segment, so three scored results and an added chord make four.
    std::vector<std::string> segments() {
        std::vector<std::string> out;
        const auto& source = *page().dataSource();
        const int n = int(source.scoredResults.size()) + (source.addedChord ? 1 : 0);
        for (int i = 0; i < n; ++i) out.push_back(source.chord(i).stringValue());
        return out;
    }
    // Sends a real mouse click to the middle of the segment, using the control's own layout
    // guides. An index past the last guide throws from at().
    void clickSegment(int index) {
        auto* control = page().chordResultSelector()->segmentedControl();
        const auto guide = control->segmentLayout().guides.at(std::size_t(index));
        QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(int(guide.midX()), int(guide.midY())));
    }
    // Finds an action button by its visible text and returns null if none matches. It goes through
    // the router, so it can be called only while the host still holds the editor.
    QPushButton* button(const char* title) {
        for (auto* b : router().actionViewController()->buttons()) {
            if (b->text() == title) return b;
        }
        return nullptr;
    }
};

// The first entry with at least two candidates at its position, so that a test has an alternative
// to pick; null if the song has none.
std::shared_ptr<TeskChordEntry> entryWhereCandidatesDiffer(ChooserSong::Song& song) {
    for (const auto& entry : song.document.storage->chordEntries()) {
        // The location is raised to 0 before the cast, because a negative one would wrap round to
        // a huge unsigned sample number.
        if (song.document.chordManager
                ->candidateChordResultsAtSample(std::uint64_t(std::max<std::int64_t>(0, entry->location())))
                .size() >= 2) {
            return entry;
        }
    }
    return nullptr;
}

}  // namespace

TEST(ChordChooserSong, OffersTheRecognisersCandidatesInScoreOrderAndApplyIsOneUndoStep) {
    ChooserSong::Song song;
    ASSERT_EQ(song.failure, "");
    song.document.settings->display = 2;
    const auto entry = entryWhereCandidatesDiffer(song);
    ASSERT_TRUE(entry);
    const auto before = names(song.document.storage->chordEntries());

    // What the chooser must offer: the best four candidates, the entry's own
    // chord in front when it is not among them.
    const auto candidates = song.document.chordManager->candidateChordResultsAtSample(std::uint64_t(entry->location()));
    // Rebuilds the expected segments from the manager's candidates, independently of the page, so
    // that the two can be compared.
    std::vector<std::string> expected;
    bool own = false;
    for (std::size_t i = 0; i < candidates.size() && i < 4; ++i) {
        expected.push_back(candidates[i].chord()->stringValue());
        // Chords are matched by their numeric note strings and not by their printed names.
        own = own || candidates[i].chord()->numericNoteStringValue() == entry->chord()->numericNoteStringValue();
        // Equal scores are allowed; a rise from one candidate to the next is not.
        if (i > 0) {
            EXPECT_GE(candidates[i - 1].score(), candidates[i].score());
        }
    }
    // The row holds four at most, so the entry's own chord pushes out the fourth: candidates A, B,
    // C, D and own chord X give X, A, B, C. With two candidates nothing is dropped and the result
    // is X, A, B.
    if (!own) {
        if (expected.size() > 3) expected.resize(3);
        expected.insert(expected.begin(), entry->chord()->stringValue());
    }

    Editing editing(song, entry);
    ASSERT_TRUE(editing.host->editor->popover() && editing.host->editor->popover()->isShown());
    EXPECT_GE(editing.router().transitioningViewController()->view()->width(), 320);
    EXPECT_EQ(editing.segments(), expected);
    // The first score is hidden exactly when the entry's own chord was put in front, since that
    // chord is not among the scored candidates.
    EXPECT_TRUE(editing.page().chordResultSelector()->scoreViews().at(0)->isHidden() != own);
    // std::get throws if the page's chooser is not the grid, so this line also checks which kind
    // the display setting produced.
    EXPECT_GT(std::get<TeskChordChooserViewController::GridChooser>(editing.page().chooser()).grid->cells().size(), 1u);

    // Another alternative, Apply: the entry changes, the host closes the popover.
    const int other =
        own ? (editing.page().chordResultSelector()->segmentedControl()->selectionIndex() == 0 ? 1 : 0) : 1;
    // If the own chord is a candidate it may be selected at any position, so segment 0 is picked
    // unless it is already selected, and then segment 1. If it was put in front, it sits at 0 and
    // 1 is the best candidate. The name is copied now because the page is gone after Apply.
    const std::string picked = editing.segments().at(std::size_t(other));
    editing.clickSegment(other);
    ASSERT_FALSE(song.document.chordManager->played.empty());  // the choice sounds
    QTest::mouseClick(editing.button("Apply"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ((std::vector<std::string>{"finish", "dismiss"}), editing.host->calls);
    EXPECT_FALSE(editing.host->editor);
    auto after = names(song.document.storage->chordEntries());
    EXPECT_NE(after, before);
    // The picked chord may already occur elsewhere in the song, so the counts are compared: 3
    // before means 4 after. A larger rise would mean that other entries were changed too.
    EXPECT_EQ(std::count(after.begin(), after.end(), picked), std::count(before.begin(), before.end(), picked) + 1);

    // One step undoes it all: chord and shape.
    Platform::drainMainQueue();
    // The main queue has just been drained, so work that Apply left on it has run before the undo
    // manager is asked.
    ASSERT_TRUE(song.undo->canUndo());
    song.undo->undo();
    EXPECT_EQ(names(song.document.storage->chordEntries()), before);
    // The shape chosen along with the chord has to go back in the same step, or it would stay
    // behind for a chord that is no longer there.
    EXPECT_TRUE(song.document.chordManager->userShapes.empty());
    // Nothing is left after a single undo, which shows that Apply registered one step and not one
    // for the chord and another for the shape.
    EXPECT_FALSE(song.undo->canUndo());
}

TEST(ChordChooserSong, ReplaceAllChangesEveryEqualChordAndSaysHowMany) {
    ChooserSong::Song song;
    ASSERT_EQ(song.failure, "");
    song.document.settings->display = 1;
    // A chord the song holds more than once.
    std::shared_ptr<TeskChordEntry> entry;
    std::int64_t count = 0;
    for (const auto& e : song.document.storage->chordEntries()) {
        // More than one occurrence is needed; with a single one, replacing all would look the same
        // as an ordinary Apply.
        const auto n = song.document.chordManager->countOccurencesOfChord(*e->chord());
        if (n > 1) {
            entry = e;
            count = n;
            break;
        }
    }
    ASSERT_TRUE(entry) << "no chord repeats in "
                       << ::testing::PrintToString(names(song.document.storage->chordEntries()));
    Editing editing(song, entry);
    auto* box = editing.page().replaceChordsView()->checkbox();
    // The label uses the chord's description(), while the counts further down use stringValue(),
    // the form that the names helper collects.
    EXPECT_EQ(box->text().toStdString(),
              "Replace all " + std::to_string(count) + " " + entry->chord()->description() + " chords");
    EXPECT_FALSE(box->isChecked());

    QTest::mouseClick(editing.page().searchButton(), Qt::LeftButton);
    Tavrin::withAnimationsDisabled([&] {
        auto search = editing.router().search();
        QTest::keyClicks(search->searchBar(), "Ebmaj7");
        // Results arrive some time after typing, and those for a shorter text such as "Eb" may
        // show up first. Waiting for the first cell to be the wanted chord avoids clicking an
        // outdated list.
        ASSERT_TRUE(waitFor([&] {
            const auto& cells = search->searchResultsViewController()->cells();
            return search->showsResults() && !cells.empty() && cells.front()->titleView()->chord() == chord("Ebmaj7");
        }));
        editing.router().search()->searchResultsViewController()->clickResult(0);
    });
    // The box is ticked after the search, through the pointer taken before it, so the page has to
    // survive the trip to the search and back.
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(box->isChecked());
    const auto others = names(song.document.storage->chordEntries());
    QTest::mouseClick(editing.button("Apply"), Qt::LeftButton);
    const auto after = names(song.document.storage->chordEntries());
    // Equality with count means that every occurrence was replaced and also that the song held no
    // ebmaj7 beforehand; one already present would make this count too high.
    EXPECT_EQ(std::count(after.begin(), after.end(), "ebmaj7"), count);
    EXPECT_EQ(std::count(after.begin(), after.end(), entry->chord()->stringValue()), 0);
    // The number of entries is unchanged, so chords were exchanged and none were added or lost.
    EXPECT_EQ(after.size(), others.size());
}

TEST(ChordChooserSong, ASearchedChordComesFirstAndPickingItCommitsIt) {
    ChooserSong::Song song;
    ASSERT_EQ(song.failure, "");
    song.document.settings->display = 2;
    // The second entry; at() throws if the song has fewer than two. The last check of this test
    // reads the same index again.
    const auto entry = song.document.storage->chordEntries().at(1);
    Editing editing(song, entry);
    auto& container = *editing.router().transitioningViewController();
    // A copy taken before the search opens, to compare with the container's size afterwards.
    const QSize chooserSize = container.view()->size();

    Tavrin::withAnimationsDisabled([&] { QTest::mouseClick(editing.page().searchButton(), Qt::LeftButton); });
    auto search = editing.router().search();
    ASSERT_TRUE(search);
    EXPECT_TRUE(container.isShowingSearch());
    EXPECT_FALSE(search->showsResults());  // the hint first
    EXPECT_EQ(search->placeholderTextView()->text().toStdString(),
              ChordChooserSearchPresenter::PlaceholderText::hint());
    EXPECT_EQ(container.view()->size(), chooserSize);  // comes in at the chooser's size

    QTest::keyClicks(search->searchBar(), "Bbmaj7");
    // Both the result list and its first chord are awaited, since typing letter by letter can
    // bring up lists for unfinished text.
    ASSERT_TRUE(waitFor([&] {
        return search->showsResults() && !search->searchResultsViewController()->cells().empty() &&
               search->searchResultsViewController()->cells().front()->titleView()->chord() == chord("Bbmaj7");
    }));
    // Gives pending layout a chance to run, because the click below is aimed using the cell's
    // geometry.
    QApplication::processEvents();
    // A click on the first pill.
    auto* first = search->searchResultsViewController()->cells().front();
    // The click goes to the cell's parent, because geometry() is in the parent's coordinates. This
    // exercises the mouse handling that clickResult() in the test above does not use.
    Tavrin::withAnimationsDisabled(
        [&] { QTest::mouseClick(first->parentWidget(), Qt::LeftButton, {}, first->geometry().center()); });
    EXPECT_FALSE(container.isShowingSearch());
    // The chord was typed as "Bbmaj7", but its string value is in lower case.
    EXPECT_EQ(editing.segments().front(), "bbmaj7");
    EXPECT_EQ(editing.page().chordResultSelector()->segmentedControl()->selectionIndex(), 0);
    // A searched chord brings no recogniser score, so the first score view is hidden.
    EXPECT_TRUE(editing.page().chordResultSelector()->scoreViews().at(0)->isHidden());
    EXPECT_GE(container.view()->width(), 300);
    QTest::mouseClick(editing.button("Apply"), Qt::LeftButton);
    EXPECT_EQ(song.document.storage->chordEntries().at(1)->chord()->stringValue(), "bbmaj7");
}

TEST(ChordChooserPopover, CancelAndClosingCommitNothingAndTheChooserGoesWithTheEdit) {
    ChooserSong::Song song;
    ASSERT_EQ(song.failure, "");
    const auto before = names(song.document.storage->chordEntries());
    {
        Editing editing(song, song.document.storage->chordEntries().at(0));
        // Selects the last segment so that there is a pending choice which Cancel has to discard.
        editing.clickSegment(int(editing.segments().size()) - 1);
        Tavrin::withAnimationsDisabled([&] {
            QTest::mouseClick(editing.page().searchButton(), Qt::LeftButton);
            auto* cancel = editing.router().search()->cancelButton();
            // Escape belongs to the search's own Cancel button; the Cancel button of the action
            // row has no shortcut.
            EXPECT_EQ(cancel->shortcut(), QKeySequence(Qt::Key_Escape));
            QTest::mouseClick(cancel, Qt::LeftButton);
        });
        // Cancelling the search just leads back to the chooser. The edit itself is still open and
        // is ended by the row's Cancel button on the next line.
        EXPECT_FALSE(editing.router().transitioningViewController()->isShowingSearch());
        QTest::mouseClick(editing.button("Cancel"), Qt::LeftButton);
        // The host hears the same calls as after Apply, so the unchanged storage below is what
        // tells the two apart.
        EXPECT_EQ((std::vector<std::string>{"finish", "dismiss"}), editing.host->calls);
    }
    EXPECT_EQ(names(song.document.storage->chordEntries()), before);

    // A close from outside only reports the dismissal; the whole chooser goes with the edit.
    Editing editing(song, song.document.storage->chordEntries().at(0));
    // Weak pointers, so that the test does not itself keep alive the objects whose release it
    // checks.
    std::weak_ptr<TeskChordChooserController> router = editing.host->editor->chooser();
    std::weak_ptr<TeskChordChooserViewController> page = editing.router().chooser();
    std::weak_ptr<ChordShapeChooserPresenterInput> presenter = editing.page().presenter();
    editing.host->editor->popover()->close();
    QApplication::processEvents();
    // processEvents() does not carry out deleteLater() requests made outside a running event loop,
    // so the deferred deletions are sent explicitly before the pointers are examined.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ((std::vector<std::string>{"dismiss"}), editing.host->calls);
    EXPECT_EQ(names(song.document.storage->chordEntries()), before);
    EXPECT_TRUE(router.expired());
    EXPECT_TRUE(page.expired());
    EXPECT_TRUE(presenter.expired());
}

namespace {
// Data source and delegate in one object: items holds a title and a score for each segment, and
// selected logs the reported indexes in order. The accessors do not check the index, so it has to
// be below numberOfSegments().
struct Segments final : ChordResultSegmentedControlDataSource, RoundedSegmentedControlDelegate {
    std::vector<std::pair<QString, std::int64_t>> items;
    std::vector<int> selected;
    int numberOfSegments(RoundedSegmentedControl&) override { return int(items.size()); }
    QString titleForSegment(int i, RoundedSegmentedControl&) override { return items[std::size_t(i)].first; }
    Tavrin::AttributedString attributedTitleForSegment(int i, RoundedSegmentedControl&) override {
        return Tavrin::AttributedString(items[std::size_t(i)].first, Tavrin::systemFont(13));
    }
    std::int64_t scoreForSegment(int i, ChordResultSegmentedControl&) override { return items[std::size_t(i)].second; }
    void didSelectSegmentAtIndex(int i, RoundedSegmentedControl&) override { selected.push_back(i); }
};
}  // namespace

TEST(ChordResultSegmentedControlTest, ClicksScoresAndReloads) {
    auto segments = std::make_shared<Segments>();
    segments->items = {{"C", 0}, {"Am7", 1}, {"G", 3}, {"F", 7}};
    ChordResultSegmentedControl control;
    // A fixed width gives the segments room and makes their layout the same on each run.
    control.resize(400, control.sizeHint().height());
    control.setDataSource(segments);
    control.setDelegate(segments);
    control.show();
    ASSERT_EQ(control.scoreViews().size(), 4u);
    std::vector<std::int64_t> dots;
    for (auto* v : control.scoreViews()) dots.push_back(SegmentedControlLayout::markedDots(v->score()));
    // The dots stop at four: scores 0, 1 and 3 map to themselves, while 7 gives 4.
    EXPECT_EQ(dots, (std::vector<std::int64_t>{0, 1, 3, 4}));

    auto* inner = control.segmentedControl();
    const auto layout = inner->segmentLayout();
    // Equal segments, each score centred over its segment.
    EXPECT_DOUBLE_EQ(layout.guides[0].width(), layout.guides[3].width());
    // The guides are in the inner control's coordinates and the score views in the outer one's,
    // hence the added inner->x(). One pixel of tolerance covers the rounding of widget positions.
    EXPECT_NEAR(control.scoreViews()[2]->geometry().center().x(), inner->x() + layout.guides[2].midX(), 1.0);
    Tavrin::withAnimationsDisabled([&] {
        QTest::mouseClick(inner, Qt::LeftButton, {}, QPoint(int(layout.guides[2].midX()), inner->height() / 2));
        // In the gap: the selection stays, the delegate still hears it.
        QTest::mouseClick(inner, Qt::LeftButton, {}, QPoint(int(layout.guides[2].maxX() + 8), inner->height() / 2));
    });
    // The second click lands 8 points past the right edge of segment 2 and is reported as segment
    // 2 again, so a delegate has to expect the same index twice in a row.
    EXPECT_EQ(segments->selected, (std::vector<int>{2, 2}));
    EXPECT_EQ(inner->selectionIndex(), 2);
    // With animations off the pill is already at its destination; otherwise it could still be on
    // its way.
    EXPECT_EQ(inner->pillRect(), inner->restingPillRect());

    control.hideScore(true, 0);
    control.hideScore(true, 9);  // ignored
    EXPECT_TRUE(control.scoreViews()[0]->isHidden());
    EXPECT_FALSE(control.scoreViews()[1]->isHidden());

    // A new data source starts at segment 0; none shows nothing.
    segments->items = {{"D", 2}, {"E", 2}, {"F#", 2}};
    // The same object is set again with three items in place of four. Setting it makes the control
    // read the items anew, and the selection returns from 2 to 0.
    control.setDataSource(segments);
    EXPECT_EQ(inner->selectionIndex(), 0);
    EXPECT_EQ(control.scoreViews().size(), 3u);
    // An empty pointer is a valid argument and clears both the segments and the score views.
    control.setDataSource({});
    EXPECT_EQ(inner->numberOfSegments(), 0);
    EXPECT_TRUE(control.scoreViews().empty());
}

TEST(ActionRow, ButtonsRunTheirActionsRightToLeftWithReturnOnDefaults) {
    std::vector<std::string> ran;
    auto apply = std::make_shared<ActionViewControllerAction>("Apply", ActionViewControllerAction::Style::defaultStyle,
                                                              true, [&] { ran.push_back("apply"); });
    auto cancel = std::make_shared<ActionViewControllerAction>("Cancel", ActionViewControllerAction::Style::cancel,
                                                               true, [&] { ran.push_back("cancel"); });
    auto row =
        std::make_shared<ActionViewController>(std::make_shared<Tavrin::ViewController>(),
                                               std::vector<std::shared_ptr<ActionViewControllerAction>>{apply, cancel});
    // The view is loaded first, as the buttons are looked at straight afterwards.
    row->view();
    ASSERT_EQ(row->buttons().size(), 2u);
    // The actions were given as Apply, Cancel and come out reversed, so that the first action
    // stands at the right.
    EXPECT_EQ(row->buttons()[0]->text(), "Cancel");
    EXPECT_EQ(row->buttons()[1]->text(), "Apply");
    // Return goes to the action with the default style; the cancel style gets no shortcut.
    EXPECT_TRUE(row->buttons()[0]->shortcut().isEmpty());
    EXPECT_EQ(row->buttons()[1]->shortcut(), QKeySequence(Qt::Key_Return));
    QTest::mouseClick(row->buttons()[0], Qt::LeftButton);
    QTest::mouseClick(row->buttons()[1], Qt::LeftButton);
    EXPECT_EQ(ran, (std::vector<std::string>{"cancel", "apply"}));

    ReplaceAllChordsView view;
    // The wording does not change for a count of one: the label still ends in "chords".
    view.configure(chord("Cmaj7"), 1);
    EXPECT_EQ(view.checkbox()->text().toStdString(), "Replace all 1 " + chord("Cmaj7").description() + " chords");
}

TEST(KeyOverridePanel, PreselectsTheKeyFollowsRelativeKeysAndReports) {
    // Tab 0 holds the major keys and tab 1 the minor ones. An empty string stands for a popup with
    // nothing selected, as for F#, which matches no item even though G♭, the same pitch, is in the
    // major list.
    struct Case {
        const char* key;
        int tab;
        QString major, minor;
    };
    // The list a key is not in keeps its first item; a key in neither list selects nothing.
    for (const auto& c : std::vector<Case>{{"E", 0, "E", "E♭m"}, {"C#m", 1, "G♭", "C♯m"}, {"F#", 0, "", ""}}) {
        auto controller = TeskKeyOverrideController::make(ZKey(*ZChord::chordWithString(c.key)));
        auto panel = controller->makeViewController();
        panel->view();
        EXPECT_EQ(panel->tabView()->currentIndex(), c.tab) << c.key;
        EXPECT_EQ(panel->majorKeySelectionPopup()->currentText(), c.major) << c.key;
        EXPECT_EQ(panel->minorKeySelectionPopup()->currentText(), c.minor) << c.key;
    }
    auto controller = TeskKeyOverrideController::make(ZKey(*ZChord::chordWithString("Gb")));
    std::vector<std::string> heard;
    auto output = std::make_shared<TeskKeyOverrideControllerOutput>();
    output->userDidChooseKey = [&](const ZKey& k) { heard.push_back("key " + k.tonicChord().stringValue()); };
    output->sessionDidComplete = [&] { heard.push_back("done"); };
    controller->setOutput(output);
    auto panel = controller->makeViewController();
    panel->view();
    // Changing the tab moves to the relative key: G♭ major and E♭ minor share a key signature, so
    // gb becomes ebm, and going back gives gb again.
    panel->tabView()->setCurrentIndex(1);
    EXPECT_EQ(panel->selectedKey()->tonicChord().stringValue(), "ebm");
    panel->tabView()->setCurrentIndex(0);
    EXPECT_EQ(panel->selectedKey()->tonicChord().stringValue(), "gb");
    QTest::mouseClick(panel->changeKeyButton(), Qt::LeftButton);
    QTest::mouseClick(panel->cancelButton(), Qt::LeftButton);
    // Changing the key reports the key and then completion, while Cancel reports completion alone.
    // The order matters to a listener that closes the panel on completion.
    EXPECT_EQ(heard, (std::vector<std::string>{"key gb", "done", "done"}));
}

TEST(RegionPlaybackPanel, ShowsTheControlsValuesAndWritesEveryChange) {
    auto control = std::make_shared<ChooserSong::RegionControl>();
    auto panel = TeskUIKit::RegionPlaybackSettingsViewController::makeViewController();
    panel->view()->show();
    panel->setRegionPlaybackControl(control);
    // The slider runs at 200 steps per unit of level, so 0.25 × 200 = 50. The label shows the
    // level itself with two decimals.
    EXPECT_EQ(panel->quietLevelSlider()->value(), 50);
    EXPECT_EQ(panel->quietLevelLabel()->text(), "0.25");
    EXPECT_FALSE(panel->callAndResponseModeCheckbox()->isChecked());
    EXPECT_EQ(panel->notesPlaybackPopUpButton()->currentData().toLongLong(), 2);
    EXPECT_EQ(control->level, 0.25);  // showing wrote nothing back

    panel->quietLevelSlider()->setValue(100);
    // 100 / 200 = 0.5, which a double holds exactly, so a plain comparison will do.
    EXPECT_EQ(control->level, 0.5);
    EXPECT_EQ(panel->quietLevelLabel()->text(), "0.50");
    panel->callAndResponseModeCheckbox()->click();
    EXPECT_TRUE(control->enabled);
    auto* popup = panel->notesPlaybackPopUpButton();
    // Looks the item up by its stored value, so the test does not depend on the order of the
    // popup's items.
    popup->setCurrentIndex(popup->findData(1));
    // QComboBox emits activated() for a user's choice and not for setCurrentIndex(), so the test
    // emits it by hand.
    Q_EMIT popup->activated(popup->currentIndex());
    EXPECT_EQ(control->mode, 1);

    // Without a control the panel only updates itself.
    control.reset();
    // 20 / 200 = 0.10, so the label goes on following the slider after the test has let go of its
    // control.
    panel->quietLevelSlider()->setValue(20);
    EXPECT_EQ(panel->quietLevelLabel()->text(), "0.10");
}

TEST(MenuKeystrokeFormatterOnQt, ReadsLikeTheMenusOwnShortcuts) {
    using Tavrin::ModifierFlags;
    // The position in this array is the bit number used in the loop below.
    const std::uint64_t flags[] = {ModifierFlags::control, ModifierFlags::option, ModifierFlags::shift,
                                   ModifierFlags::command};
    for (const char* key : {"k", "2", ","}) {
        // Counts through the 16 subsets of the four modifiers, including none. For example, bits =
        // 5 is binary 0101 and gives control and shift.
        for (unsigned bits = 0; bits < 16; ++bits) {
            std::uint64_t mask = 0;
            for (unsigned i = 0; i < 4; ++i)
                if (bits & (1u << i)) mask |= flags[i];
            // The expected text is built from a real key sequence and not written out, so the
            // formatter is held to whatever the menus show.
            const auto menu = Tavrin::shortcutText(Tavrin::keySequence({key, mask})).toStdString();
            EXPECT_EQ(MenuKeystrokeFormatter::stringForKeyboardShortcut(key, mask), menu) << key << " " << mask;
        }
    }
}

// The band as the isolation panel draws it into part of its surface: the
// accent frame with a handle at each end, each handle with its two light
// grips, a translucent band between, and nothing outside the rectangle.
TEST(FrequencyRangeViewTest, DrawsItsBandAndNothingOutsideIt) {
    // Larger than the band on all four sides, so that ink outside the band would be seen.
    QImage image(160, 70, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QRect band(20, 15, 100, 40);
    {
        // The inner block ends the painter before the image is saved and its pixels are read.
        QPainter painter(&image);
        FrequencyRangeView::drawFrequencyRange(painter, QRectF(band));
    }
    TestSupport::savePicture(image, "band");
    // The ink has to reach each edge of the band as well as stay within it: x from 20 to 119 and y
    // from 15 to 54.
    EXPECT_EQ(TestSupport::inkBounds(image, Qt::transparent, 1), band);

    QColor accent = Tavrin::systemColor("controlAccentColor");
    // The expected colours carry alpha because the image starts out transparent, so what is drawn
    // keeps its own opacity.
    accent.setAlphaF(0.9);
    QColor inside = Tavrin::systemColor("selectedContentBackgroundColor");
    inside.setAlphaF(0.2);
    // A handle away from its grips, the frame along the top, the band's middle.
    EXPECT_TRUE(TestSupport::sameColor(TestSupport::pixel(image, band.left() + 8, band.top() + 4), accent, 12));
    EXPECT_TRUE(TestSupport::sameColor(TestSupport::pixel(image, band.center().x(), band.top()), accent, 12));
    EXPECT_TRUE(TestSupport::sameColor(TestSupport::pixel(image, band.center().x(), band.center().y()), inside, 12));

    // The grips: light marks 24 points tall in each handle, none above them.
    auto lightPixels = [&](const QRect& within) {
        // right() and bottom() of a QRect are the last pixels inside it, hence the inclusive
        // loops.
        int count = 0;
        for (int y = within.top(); y <= within.bottom(); ++y)
            for (int x = within.left(); x <= within.right(); ++x)
                if (TestSupport::pixel(image, x, y).lightness() > 200) ++count;
        return count;
    };
    // The band's centre is at y = 34 in whole pixels, so the grips start at 22 and cover the rows
    // up to 45.
    const int gripTop = band.center().y() - 12;
    // Each handle is 10 pixels wide. The band's last column is 119, so the right handle starts at
    // 119 - 9 = 110; the left one starts at 20.
    for (const int handleLeft : {band.left(), band.right() - 9}) {
        SCOPED_TRACE(handleLeft);
        // Two grips with at least 22 of their 24 rows clearly light, 44 pixels in all, which
        // leaves room for blended ends.
        EXPECT_GE(lightPixels(QRect(handleLeft, gripTop, 10, 24)), 2 * 22);
        // The strip above the grips covers rows 15 to 20. Row 21 is left out because a blended
        // edge of a grip may touch it.
        EXPECT_EQ(lightPixels(QRect(handleLeft, band.top(), 10, gripTop - band.top() - 1)), 0);
    }
}

TEST(ChordShapeGrid, SelectingQuietlyClickingTellsTheDelegate) {
    struct Recorder final : ChordShapeChooserViewControllerDelegate {
        std::vector<int> clicks;
        void didSelectShapeAtIndex(int index, ChordShapeChooserViewController&) override { clicks.push_back(index); }
    };
    auto recorder = std::make_shared<Recorder>();
    auto grid = std::make_shared<ChordShapeChooserViewController>();
    grid->setDelegate(recorder);
    grid->selectShape(0);  // before the view exists: nothing
    grid->view()->resize(300, ChordShapeChooserViewController::rowHeight);
    grid->view()->show();
    // An empty list leaves no cells, but the row keeps its height, so the panel does not collapse
    // for a chord without shapes.
    grid->showShapes({});
    EXPECT_TRUE(grid->cells().empty());
    EXPECT_EQ(grid->view()->height(), ChordShapeChooserViewController::rowHeight);

    ChordStripTest::Document document;
    const auto shapes = document.chordManager->shapesForChord(chord("G"));
    // Index 4 is selected below, which takes at least five shapes.
    ASSERT_GE(shapes.size(), 5u);
    grid->showShapes(shapes);
    ASSERT_EQ(grid->cells().size(), shapes.size());
    grid->selectShape(4);
    EXPECT_EQ(grid->selectedIndex(), 4);
    // Selecting from code must not be reported; otherwise a controller that selects a shape would
    // hear its own change as a click.
    EXPECT_TRUE(recorder->clicks.empty());
    EXPECT_EQ(grid->cells()[4]->chordView()->shape(), shapes[4]);

    // A click both moves the selection and reports it, and the background of the former cell has
    // to be hidden again.
    QTest::mouseClick(grid->cells()[1], Qt::LeftButton);
    EXPECT_EQ(recorder->clicks, (std::vector<int>{1}));
    EXPECT_EQ(grid->selectedIndex(), 1);
    EXPECT_TRUE(grid->cells()[4]->selectedBackgroundView()->isHidden());
    EXPECT_FALSE(grid->cells()[1]->selectedBackgroundView()->isHidden());

    // The setting comes before showShapes(), so the boxes shown from then on pick it up.
    grid->setLeftHandedShapes(true);
    grid->showShapes({shapes[0]});
    EXPECT_TRUE(grid->cells()[0]->chordView()->isLeftHanded());
}

// Picking another chord in an open chooser puts that chord's boxes in the
// shown row: every box is laid out inside the row, the first one on screen.
TEST(ChordShapeGrid, ShapesReplacedWhileShownAreLaidOutInTheRow) {
    auto grid = std::make_shared<ChordShapeChooserViewController>();
    grid->view()->resize(300, ChordShapeChooserViewController::rowHeight);
    ChordStripTest::Document document;
    // The first chord's shapes are set before the view is shown, so that the second call below is
    // the one that meets a visible row.
    grid->showShapes(document.chordManager->shapesForChord(chord("D")));
    grid->view()->show();
    ASSERT_TRUE(TestSupport::waitFor([&] { return grid->cells().front()->isVisible(); }));

    const auto shapes = document.chordManager->shapesForChord(chord("Dm"));
    ASSERT_GE(shapes.size(), 3u);
    grid->showShapes(shapes);
    // Layout of the new boxes may come later through the event loop, so the test waits for the
    // last one before it measures them.
    ASSERT_TRUE(TestSupport::waitFor([&] { return grid->cells().back()->isVisible(); }));
    QWidget* row = grid->cells().front()->parentWidget();
    for (auto* cell : grid->cells()) {
        EXPECT_GT(cell->width(), 0);
        EXPECT_LE(cell->geometry().right(), row->width()) << "a box beyond the row's end";
    }
    // isVisible() is also true for a box scrolled out of sight; the visible region is empty in
    // that case, so this is the check that the row starts with its first box on screen.
    EXPECT_FALSE(grid->cells().front()->visibleRegion().isEmpty());
}

TEST(ChooserTransition, TheSearchComesInAtTheChoosersSizeAndANarrowChooserComesBack300Wide) {
    // A page with a fixed minimum size, so that the test can tell a size given by the container
    // from the page's own.
    struct Page final : Tavrin::ViewController {
        QSize hint;
        explicit Page(QSize h) : hint(h) {}
        QWidget* loadView() override {
            auto* w = new QWidget();
            w->setMinimumSize(hint);
            w->resize(hint);
            return w;
        }
    };
    auto container = std::make_shared<TransitioningSearchContainerViewController>();
    auto chooser = std::make_shared<Page>(QSize(220, 90));
    auto search = std::make_shared<Page>(QSize(100, 60));
    container->embedChooser(chooser);
    // Wider than the chooser's own 220 but below the 300 expected on return, so the two widths
    // cannot be confused.
    container->view()->resize(250, 90);
    container->view()->show();
    Tavrin::Popover popover;
    container->setPopover(&popover);

    // The search is prepared before it is presented, and both run without animation so that the
    // final geometry can be read at once.
    Tavrin::withAnimationsDisabled([&] {
        container->prepareSearch(search);
        container->presentSearch();
    });
    // The search takes the container's 250 by 90 and not its own 100 by 60.
    EXPECT_EQ(search->view()->geometry(), QRect(0, 0, 250, 90));
    // right() is x + width - 1, so -1 means that the chooser ends just before column 0; at a width
    // of 250 it would start at -250.
    EXPECT_EQ(chooser->view()->geometry().right(), -1);  // out to the left
    EXPECT_FALSE(popover.contentSize());                 // not resized on the way in

    Tavrin::withAnimationsDisabled([&] { container->dismissSearch(); });
    // Coming back is what sets the popover's size: the container was 250 wide and is raised to
    // 300, and the chooser fills that width from the origin.
    ASSERT_TRUE(popover.contentSize());
    EXPECT_EQ(popover.contentSize()->width, 300);
    EXPECT_EQ(chooser->view()->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(chooser->view()->width(), 300);
    EXPECT_FALSE(search->view()->parentWidget());  // out of the view tree
    EXPECT_FALSE(container->isShowingSearch());
}
