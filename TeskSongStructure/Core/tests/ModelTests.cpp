/*
 * Runs the song structure editor through its controller, with a recording environment in place of
 * the application, and then checks the default dependencies, the scrolling registry and
 * observation. Pushes and clicks change the models at once, whereas requests to the application,
 * scrolls and flag updates wait for the main queue. Tests therefore read state directly, call
 * settle(), and only then compare messages and flags. Selection is held by identifier, so it
 * outlives pushes and may name something no longer shown. Editors send their result when their
 * destination is cleared, and the identifier that comes back becomes the selection.
 */
#include <gtest/gtest.h>

#include "RecordingEnvironment.h"
#include "TeskSongStructure/Core/Controller.h"
#include "TeskSongStructure/Core/Dependencies.h"

using namespace TeskSongStructure;
using namespace TeskSongStructureTests;

namespace {

// Holds a controller, its model and a log of the flags it publishes. Each flag update adds three
// entries, in the order bar, section, create, with a leading "-" for false; tests count updates by
// dividing the log's size by three.
class SongStructure : public ::testing::Test {
protected:
    void SetUp() override {
        settle();  // this thread runs the main queue
        clearReportedIssues();
        environment = std::make_shared<RecordingEnvironment>();
        controller = std::make_unique<TeskSongStructureController>(environment);
        model = controller->model();
        // The subscriptions are stored because the observation is tied to them; their callbacks
        // write into this fixture.
        subscriptions.push_back(controller->hasSingleBarSelection().observe([this](bool v) { flags.push_back(v ? "bar" : "-bar"); }));
        subscriptions.push_back(controller->isSectionSelected().observe([this](bool v) { flags.push_back(v ? "section" : "-section"); }));
        subscriptions.push_back(controller->canCreateSection().observe([this](bool v) { flags.push_back(v ? "create" : "-create"); }));
    }
    // The order matters: observers go first so none writes to flags during shutdown, then the
    // controller, then whatever is still queued. The thread check comes last so that it covers
    // this late work too.
    void TearDown() override {
        subscriptions.clear();
        controller.reset();
        settle();
        EXPECT_TRUE(environment->allOnMainThread);
    }

    // Verse (bars 1-3, section 10), Chorus (bars 4-6, section 11), then bars 7-8 in no section (section 107).
    void pushThreeSections() {
        // Bars 107 and 108 carry the highest numbers, and the unassigned section takes the raw
        // value of its first bar, 107. The tests use these identifiers as literals.
        controller->replace({Section::assigned(Section::ID(10), "Verse", barIDs({101, 102, 103}), SectionTheme::verse),
                             Section::assigned(Section::ID(11), "Chorus", barIDs({104, 105, 106}), SectionTheme::chorus),
                             Section::unassigned(Section::ID(107), barIDs({107, 108}))},
                            bars(8));
    }
    // The lookup is dereferenced at once, so the section must be in the latest push.
    std::shared_ptr<AssignedSectionModel> assigned(std::uint64_t id) { return model->sections().find(Section::ID(id))->assigned(); }
    std::shared_ptr<CollectionOfBarsModel> collection(std::uint64_t id) {
        return model->sections().find(Section::ID(id))->collectionOfBars();
    }
    // Lists marked bars in the order shown. A selected bar that is in no section does not appear
    // here, though it is still selected.
    std::vector<std::uint64_t> markedBars() {
        std::vector<std::uint64_t> marked;
        for (const auto& section : model->sections())
            for (const auto& bar : section.collectionOfBars()->bars())
                if (bar.isSelected) marked.push_back(bar.id.rawValue);
        return marked;
    }
    // Does not settle, unlike the chord sheet's counterpart; call settle() first or queued
    // requests will be missed.
    std::vector<std::string> takeMessages() { return std::exchange(environment->messages, {}); }

    std::shared_ptr<RecordingEnvironment> environment;
    std::unique_ptr<TeskSongStructureController> controller;
    std::shared_ptr<SongStructureModel> model;
    std::vector<Platform::Subscription> subscriptions;
    std::vector<std::string> flags;
};

TEST_F(SongStructure, PushesBuildSectionModels) {
    // No sections and three bars: one unassigned section named after the first bar.
    controller->replace({}, bars(3));
    ASSERT_EQ(model->sections().size(), 1u);
    const auto& only = model->sections()[0];
    // The section made for loose bars borrows the raw value of its first bar, 101.
    EXPECT_EQ(only.id, Section::ID(101));
    ASSERT_TRUE(only.unassigned());
    EXPECT_EQ(only.collectionOfBars()->theme(), SectionTheme::unassigned);
    EXPECT_EQ(barIdentifiers(only.collectionOfBars()->bars()), barIDs({101, 102, 103}));

    controller->replace({}, {});
    EXPECT_TRUE(model->sections().empty());

    // Bars come in pushed order; unknown listed ids are ignored.
    controller->replace({Section::assigned(Section::ID(9), "A", barIDs({103, 101, 999, 102}), SectionTheme::bridge)}, bars(3));
    EXPECT_EQ(barIdentifiers(collection(9)->bars()), barIDs({101, 102, 103}));
    EXPECT_TRUE(collection(9)->isAssigned());
    EXPECT_EQ(assigned(9)->theme(), SectionTheme::bridge);
    settle();
    // Pushes alone publish no flags, even after three of them.
    EXPECT_TRUE(flags.empty());  // nothing selected: no flags
}

// The selection holds identifiers and outlives every push.
TEST_F(SongStructure, PushesKeepTheSelection) {
    // One way to select, one push after it, and what should be marked then. A section that is gone
    // leaves markedSection empty.
    struct Case {
        const char* name;
        std::function<void()> select;
        std::function<void()> push;
        std::optional<std::uint64_t> markedSection;
        std::vector<std::uint64_t> marked;
    };
    // Swaps the two named sections and no longer lists the unassigned one.
    auto reorderedPush = [this] {
        controller->replace({Section::assigned(Section::ID(11), "Chorus", barIDs({104, 105, 106}), SectionTheme::chorus),
                             Section::assigned(Section::ID(10), "Verse", barIDs({101, 102, 103}), SectionTheme::verse)},
                            bars(8));
    };
    // Bars 104 to 106 are still pushed but belong to no named section, which is what makes the
    // selected section disappear.
    auto withoutChorus = [this] {
        controller->replace({Section::assigned(Section::ID(10), "Verse", barIDs({101, 102, 103}), SectionTheme::verse)},
                            bars(8));
    };
    // The third case selects bar 105 through the collection of section 107, which does not contain
    // it: the identifier goes to the shared selection, so any collection will do.
    const Case cases[] = {
        {"section kept", [this] { assigned(11)->toggleSelection(); }, reorderedPush, 11, {104, 105, 106}},
        {"section gone", [this] { assigned(11)->toggleSelection(); }, withoutChorus, std::nullopt, {}},
        {"bar kept", [this] { collection(107)->toggleBarSelection(Bar::ID(105)); }, reorderedPush, std::nullopt, {105}},
        {"playing bar kept", [this] { controller->reflectPlayingBar(102); }, withoutChorus, std::nullopt, {102}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts all three sections back, since the case before may have pushed fewer. The selection
        // is not reset, so each case has to make its own.
        pushThreeSections();
        c.select();
        c.push();
        std::optional<std::uint64_t> markedSection;
        for (const auto& s : model->sections())
            if (auto a = s.assigned(); a && a->isSelected()) markedSection = a->id().rawValue;
        EXPECT_EQ(markedSection, c.markedSection);
        EXPECT_EQ(markedBars(), c.marked);
        settle();
    }
}

TEST_F(SongStructure, ClicksSelectAndSeek) {
    pushThreeSections();
    // Selecting a section marks all of its bars, though no single bar is selected.
    assigned(10)->toggleSelection();
    EXPECT_TRUE(assigned(10)->isSelected());
    EXPECT_EQ(markedBars(), (std::vector<std::uint64_t>{101, 102, 103}));
    // A bar click unmarks the section, marks the bar and seeks to it, each time.
    collection(11)->toggleBarSelection(Bar::ID(104));
    EXPECT_FALSE(assigned(10)->isSelected());
    EXPECT_EQ(markedBars(), std::vector<std::uint64_t>{104});
    // Clicking the same bar again does not pass for "no change": it seeks a second time.
    collection(11)->toggleBarSelection(Bar::ID(104));
    settle();
    EXPECT_EQ(takeMessages(), (std::vector<std::string>{"seek 104", "seek 104"}));
}

TEST_F(SongStructure, ThePlayingBarScrollsIntoViewWithoutSeeking) {
    // Stands in for a bar's view and counts both kinds of scrolling. It also requires that
    // following playback never asks for centring.
    struct ScrollProbe : ScrollingRegistry::Element {
        int scrolls = 0, tops = 0;
        void scrollIntoView(bool centered) override {
            EXPECT_FALSE(centered);
            ++scrolls;
        }
        bool scrollEnclosingToTop() override {
            ++tops;
            return true;
        }
    };
    auto bar9 = std::make_shared<ScrollProbe>();
    // Keys keep their type: Bar::ID(109) and the plain number 109 are different keys.
    controller->scrollRegistry()->registerElement(bar9, AnyHashable(Bar::ID(109)));
    // A raw number does not find a bar's view.
    controller->scrollRegistry()->registerElement(std::make_shared<ScrollProbe>(), AnyHashable(std::uint64_t(109)));
    controller->replace({}, bars(9));
    controller->reflectPlayingBar(109);
    EXPECT_EQ(markedBars(), std::vector<std::uint64_t>{109});
    EXPECT_EQ(bar9->scrolls, 0);  // on a later turn
    settle();
    EXPECT_EQ(bar9->scrolls, 1);
    EXPECT_TRUE(takeMessages().empty());  // no seek
    // The bar is in the unassigned run, where a section may start at any bar, hence "create".
    EXPECT_EQ(flags, (std::vector<std::string>{"bar", "-section", "create"}));

    // The same bar again on another turn: another scroll and another flag update.
    controller->reflectPlayingBar(109);
    settle();
    EXPECT_EQ(bar9->scrolls, 2);
    // Two updates of three flags each: values are published again even when they are the same as
    // before.
    EXPECT_EQ(flags.size(), 6u);
    // Twice before the update runs: one update.
    controller->reflectPlayingBar(109);
    controller->reflectPlayingBar(109);
    settle();
    // The two calls fell in the same turn and were merged, so the count grows by three, not six.
    EXPECT_EQ(flags.size(), 9u);

    // A bar that was never pushed: selected, nothing marked, no creation; no view to scroll.
    controller->reflectPlayingBar(555);
    settle();
    EXPECT_TRUE(markedBars().empty());
    // Only the last three entries belong to this update. The bar flag is true although no such bar
    // is shown, because it follows the selection and not the bars.
    EXPECT_EQ(std::vector<std::string>(flags.end() - 3, flags.end()), (std::vector<std::string>{"bar", "-section", "-create"}));

    // A seek to the beginning scrolls to the top and leaves the selection.
    controller->reflectSeekToBeginning();
    settle();
    EXPECT_EQ(bar9->tops, 1);
    // Four updates so far, the last of them for bar 555; the seek to the beginning added none.
    EXPECT_EQ(flags.size(), 12u);
}

TEST_F(SongStructure, CreatingASection) {
    pushThreeSections();
    struct Case {
        const char* name;
        std::function<void()> select;
        bool canCreate;
    };
    // The order counts: selection carries over from case to case, so "nothing selected" must come
    // first. A section can start at the second bar of a named one but not at its first, where one
    // starts already.
    const Case cases[] = {
        {"nothing selected", [] {}, false},
        {"section selected", [this] { assigned(10)->toggleSelection(); }, false},
        {"first bar of a section", [this] { controller->reflectPlayingBar(104); }, false},
        {"second bar of a section", [this] { controller->reflectPlayingBar(105); }, true},
        {"unassigned bar", [this] { controller->reflectPlayingBar(107); }, true},
        {"bar in no section", [this] { controller->reflectPlayingBar(900); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.select();
        // The answer is available at once, without waiting for the flag update.
        EXPECT_EQ(controller->canCreateSectionValue(), c.canCreate);
        controller->createNewSection();
        EXPECT_TRUE(environment->messages.empty());  // after the call has returned
        settle();
        if (c.canCreate) {
            ASSERT_EQ(environment->messages.size(), 1u);
            // Only the start of the message is compared; the check does not depend on how the rest
            // is written.
            EXPECT_EQ(environment->messages[0].substr(0, 7), "create ");
        } else {
            EXPECT_TRUE(environment->messages.empty());
        }
        // The latest flags agree with the synchronous value.
        if (!flags.empty()) {
            // The create flag is the last of each update, so back() is the newest one. The log is
            // still empty in the first case, where nothing has been selected.
            EXPECT_EQ(flags.back() == "create", controller->canCreateSectionValue());
        }
        // Empties the log, since the next case expects no messages before it settles.
        takeMessages();
    }

    // In the grids: an unassigned collection allows every bar, a named one all but its first.
    EXPECT_TRUE(collection(107)->canCreateSection(Bar::ID(107)));
    EXPECT_FALSE(collection(10)->canCreateSection(Bar::ID(101)));
    EXPECT_TRUE(collection(10)->canCreateSection(Bar::ID(102)));
    // The collection only rules out its own first bar, so a bar it does not contain is allowed
    // here, while the controller refuses a bar that is in no section.
    EXPECT_TRUE(collection(10)->canCreateSection(Bar::ID(999)));
}

TEST_F(SongStructure, DeletingASection) {
    pushThreeSections();
    controller->deleteSection();  // nothing selected
    // This selects the run by its identifier, so it is the deletion that has to notice it is not a
    // named section.
    model->selectSection(Section::ID(107));  // the unassigned run is never deleted
    controller->deleteSection();
    settle();
    EXPECT_TRUE(takeMessages().empty());
    assigned(11)->toggleSelection();
    controller->deleteSection();
    settle();
    EXPECT_EQ(takeMessages(), std::vector<std::string>{"delete 11"});
    // Deleting only sends the request. The model keeps the section and its mark until the
    // application pushes sections without it.
    EXPECT_TRUE(assigned(11)->isSelected());  // until the next push
    // After a push without it, the stale selection does nothing.
    controller->replace({}, bars(8));
    // The selection still names section 11, but no pushed section answers to it, so no request is
    // sent.
    controller->deleteSection();
    settle();
    EXPECT_TRUE(takeMessages().empty());
}

TEST_F(SongStructure, SectionEditorCommitsOnceWhenItCloses) {
    struct Case {
        const char* name;
        std::function<void(SectionEditorModel&)> edit;
        std::vector<std::string> sent;
    };
    // Messages read title, palette, identifier. A change to either value sends both. An empty
    // title cancels the commit along with the colour change, whereas a title of spaces counts as a
    // title. Colour index 1 is verse, 2 chorus and 3 bridge.
    const Case cases[] = {
        {"title", [](SectionEditorModel& e) { e.setTitle("Verse 2"); }, {"title+color Verse 2 verse 10"}},
        {"colour", [](SectionEditorModel& e) { e.setColorIndex(3); }, {"title+color Verse bridge 10"}},
        {"nothing", [](SectionEditorModel&) {}, {}},
        {"cleared title", [](SectionEditorModel& e) { e.setTitle(""); e.setColorIndex(2); }, {}},
        {"spaces", [](SectionEditorModel& e) { e.setTitle("  "); }, {"title+color    verse 10"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pushThreeSections();
        auto verse = assigned(10);
        verse->editSection();
        ASSERT_TRUE(verse->destination());
        // The editor starts from the section's own theme and title; a commit is judged by what
        // differs from these.
        EXPECT_EQ(verse->destination()->colorIndex(), 1);
        EXPECT_EQ(verse->destination()->title(), "Verse");
        c.edit(*verse->destination());
        // Clearing the destination is what commits; there is no separate save call.
        verse->setDestination(nullptr);  // the commit action or the popover's dismissal
        verse->setDestination(nullptr);  // a second close sends nothing more
        // Read before settling, because the queued commit uses this identifier for its answer.
        // Read afterwards, it would already be the one after.
        const auto nextID = environment->nextID;
        settle();
        EXPECT_EQ(takeMessages(), c.sent);
        if (!c.sent.empty()) {
            // The section comes back under a new identifier, which is selected.
            EXPECT_EQ(model->selection().kind, SongStructureModel::Selection::Kind::section);
            EXPECT_EQ(model->selection().section, Section::ID(nextID));
        }
    }

    // Opening the editor again drops the first editor's changes.
    pushThreeSections();
    assigned(10)->editSection();
    assigned(10)->destination()->setTitle("Dropped");
    // The second call replaces the editor without clearing the destination first, so the new title
    // is lost, and closing the untouched second editor sends nothing.
    assigned(10)->editSection();
    assigned(10)->setDestination(nullptr);
    settle();
    EXPECT_TRUE(takeMessages().empty());

    // The untracked palette has no colour index: no editor opens.
    controller->replace({Section::assigned(Section::ID(3), "X", barIDs({101}), SectionTheme::untracked)}, bars(1));
    // The editor needs a colour index to start from, and without one the destination stays empty.
    assigned(3)->editSection();
    EXPECT_FALSE(assigned(3)->destination());
}

TEST_F(SongStructure, BeatCountEditorAppliesAClampedCountOnClose) {
    pushThreeSections();
    controller->reflectPlayingBar(105);
    // The editor opens only after the bar's current count has come back, so it has to settle
    // before it can be looked at.
    controller->editBeatCountForSelectedBar();
    settle();
    auto bars = collection(11);
    auto editor = bars->beatCountEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->stepper()->stepperValue(), 4);
    EXPECT_EQ(bars->destinationBarID(), Bar::ID(105));
    takeMessages();

    // The value typed into the stepper and the value sent. The limits are 1 and 16, so 40 becomes
    // 16 and both 0 and -3 become 1.
    struct Case {
        std::int64_t typed, applied;
    };
    // A count of 4 equals the starting value and is sent all the same, unlike an unchanged section
    // editor, which sends nothing.
    for (const auto& c : {Case{4, 4}, Case{6, 6}, Case{0, 1}, Case{40, 16}, Case{-3, 1}}) {
        SCOPED_TRACE(c.typed);
        // Selects bar 105 again, since the case before left the selection on a new identifier.
        controller->reflectPlayingBar(105);
        bars = collection(11);
        bars->beginEditingBeatCount(Bar::ID(105));
        settle();
        takeMessages();
        bars->beatCountEditor()->stepper()->setStepperValue(c.typed);
        // The identifier the environment will give the changed bar; it must be read before
        // settle() uses it up.
        const auto nextID = environment->nextID;
        bars->setDestination(std::nullopt);
        settle();
        // The changed bar's new identifier becomes the selection, which seeks to it.
        EXPECT_EQ(takeMessages(), (std::vector<std::string>{"beats " + std::to_string(c.applied) + " 105",
                                                            "seek " + std::to_string(nextID)}));
        // The selection moves to the new identifier before any push contains that bar.
        EXPECT_EQ(model->selection().bars, std::set<Bar::ID>{Bar::ID(nextID)});
    }
}

TEST_F(SongStructure, BarLocationDragAuditionsEachMoveAndCommitsOnce) {
    pushThreeSections();
    controller->reflectPlayingBar(102);
    // Opening this editor loads the bar's waveform first, which is why one "waveform" message is
    // expected after settling.
    controller->editSelectedBar();
    settle();
    auto bars = collection(10);
    auto editor = bars->barLocationEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->beatLabel(), "2");
    EXPECT_EQ(editor->waveform().size(), 512u);
    EXPECT_EQ(takeMessages(), std::vector<std::string>{"waveform 102"});

    // A drag: one audition per move (repeats too), one end when it stops.
    editor->audition(0.1);
    editor->audition(0.2);
    editor->audition(0.2);
    // Ending the drag ends the audition and stores the value, but nothing is applied until the
    // editor closes.
    editor->commit(0.2);
    settle();
    EXPECT_EQ(takeMessages(), (std::vector<std::string>{"audition 0.1 102", "audition 0.2 102", "audition 0.2 102", "end 102"}));
    // Closing applies the committed value once, and ends the auditions.
    const auto nextID = environment->nextID;
    // The first close sends everything; the second finds no destination and adds nothing.
    bars->setDestination(std::nullopt);
    bars->setDestination(std::nullopt);
    settle();
    EXPECT_EQ(takeMessages(), (std::vector<std::string>{"end 102", "apply 0.2 102", "seek " + std::to_string(nextID)}));
    EXPECT_EQ(model->selection().bars, std::set<Bar::ID>{Bar::ID(nextID)});

    struct Case {
        const char* name;
        std::function<void(BeatEditorModel&)> drag;
        std::vector<std::string> onClose;
    };
    // A final value of 0 means no move, and -0.0 compares equal to it, so neither is applied. The
    // 1001 in the last case is the second identifier handed out in this test, so a case added
    // before it that applies a change would shift that number.
    const Case cases[] = {
        {"back on the centre", [](BeatEditorModel& e) { e.audition(0.3); e.commit(0); }, {}},
        {"minus zero", [](BeatEditorModel& e) { e.commit(-0.0); }, {}},
        // Closed mid-drag (Escape): nothing applied, but the frozen sound ends.
        {"still dragging", [](BeatEditorModel& e) { e.audition(0.3); }, {"end 102"}},
        {"a quarter", [](BeatEditorModel& e) { e.commit(0.25); }, {"end 102", "apply 0.25 102", "seek 1001"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case opens a new editor on the same collection; no push comes in between.
        bars->beginEditingBarLocation(Bar::ID(102));
        settle();
        c.drag(*bars->barLocationEditor());
        settle();
        // Drops the messages of the drag itself, leaving only what closing sends.
        takeMessages();
        bars->setDestination(std::nullopt);
        settle();
        EXPECT_EQ(takeMessages(), c.onClose);
    }

    // Another editor over an open one replaces it without applying it.
    bars->beginEditingBarLocation(Bar::ID(102));
    settle();
    bars->barLocationEditor()->commit(0.4);
    // The first editor held a committed 0.4, which is dropped: only clearing the destination
    // applies a value, not replacing it.
    bars->beginEditingBeatCount(Bar::ID(103));
    settle();
    EXPECT_TRUE(bars->beatCountEditor());
    takeMessages();
    // A push closes every editor without applying it.
    pushThreeSections();
    settle();
    EXPECT_TRUE(takeMessages().empty());
    // Looked up again, because the push put a new state in place of the one the old pointer was
    // taken from.
    EXPECT_FALSE(collection(10)->destination());
}

// Compares two sets of defaults. The test values answer quietly with fixed or placeholder data,
// while the live ones and an empty SectionEditing report an issue for each handler nobody
// supplied.
TEST(EditingClients, DefaultsReportWhatIsMissing) {
    // There is no fixture here, so the queue is drained by hand, repeatedly, because work that
    // runs may queue more.
    while (Platform::drainMainQueue() > 0) {
    }
    clearReportedIssues();
    const auto test = DependencyValues::test();
    auto barEditing = test.barEditingValue();
    std::optional<Platform::Result<std::int64_t>> count;
    barEditing.getBeatCount(Bar::ID(1), [&](Platform::Result<std::int64_t> r) { count = r; });
    ASSERT_TRUE(count && *count);
    EXPECT_EQ(**count, 4);
    std::optional<Platform::Result<Bar::ID>> same;
    // The unchanged identifier comes back: with the test value no new bar is made.
    barEditing.setBeatCount(Bar::ID(7), 3, [&](Platform::Result<Bar::ID> r) { same = r; });
    EXPECT_EQ(**same, Bar::ID(7));
    std::vector<double> waveform;
    barEditing.loadBarAdjustmentWaveform(Bar::ID(1), [&](Platform::Result<std::vector<double>> r) { waveform = *r; });
    // The last value of a placeholder waveform is exactly 1, the rest are random, so only the size
    // and the end can be checked.
    ASSERT_EQ(waveform.size(), 128u);
    EXPECT_EQ(waveform.back(), 1.0);
    EXPECT_TRUE(reportedIssues().empty());

    const auto live = DependencyValues::live();
    live.scrollControlValue().scrollToBar(Bar::ID(1));
    live.scrollControlValue().scrollToTop();
    // The completion is empty here, so the default has to cope with having nothing to call.
    live.seekToBarValue()(Bar::ID(1), {});
    SectionEditing unset;
    bool deleted = false;
    // A handler with no result still calls its completion after reporting, so a caller waiting on
    // it goes on.
    unset.deleteSection(Section::ID(1), [&] { deleted = true; });
    std::optional<Platform::Result<Section::ID>> created;
    unset.createSectionAtBar(Bar::ID(1), [&](Platform::Result<Section::ID> r) { created = r; });
    std::optional<Platform::Result<std::int64_t>> liveCount;
    // A value was asked for and there is none to give, so the live default completes with an
    // error, where the test value answered 4.
    live.barEditingValue().getBeatCount(Bar::ID(1), [&](Platform::Result<std::int64_t> r) { liveCount = r; });
    EXPECT_TRUE(deleted);
    ASSERT_TRUE(created);
    EXPECT_FALSE(*created);
    EXPECT_EQ(created->error().localizedDescription, "Unimplemented: 'createSectionAtBar'");
    EXPECT_FALSE(*liveCount);
    // One report per call, in the order of the calls; the completions add none.
    EXPECT_EQ(reportedIssues(), (std::vector<std::string>{
                                    "ScrollControl.scrollToBar not supplied",
                                    "ScrollControl.scrollToTop not supplied",
                                    "seekToBar implementation not supplied",
                                    "Unimplemented: 'SectionEditing.deleteSection'",
                                    "Unimplemented: 'SectionEditing.createSectionAtBar'",
                                    "BarEditing handlers not initialized",
                                }));
    // The test value of the selection client ignores both calls.
    test.songStructureClientValue().toggleBarSelection(Bar::ID(1));
    test.songStructureClientValue().toggleSectionSelection(Section::ID(1));
    clearReportedIssues();
}

// The registry does not keep views alive. Lookup returns the first registered view that still
// exists under a key, and passes over those that are gone.
TEST(ScrollingRegistry, LooksUpTheFirstLiveView) {
    struct Probe : ScrollingRegistry::Element {
        int scrolls = 0;
        void scrollIntoView(bool) override { ++scrolls; }
        bool scrollEnclosingToTop() override { return false; }
    };
    ScrollingRegistry registry;
    // Neither a missing key nor an empty registry is an error.
    registry.scroll(AnyHashable(Bar::ID(1)), false);  // unknown: nothing
    registry.scrollToTop();
    auto first = std::make_shared<Probe>(), second = std::make_shared<Probe>();
    registry.registerElement(first, AnyHashable(Bar::ID(1)));
    // Registered twice on purpose: once the view is gone, neither entry may hide the second view.
    registry.registerElement(first, AnyHashable(Bar::ID(1)));
    registry.registerElement(second, AnyHashable(Bar::ID(1)));
    EXPECT_EQ(registry.lookUp(AnyHashable(Bar::ID(1))), first);
    // The same raw number under another identifier type is another key.
    EXPECT_FALSE(registry.lookUp(AnyHashable(Section::ID(1))));
    // Drops the last owner of the first view, so its entries no longer count.
    first.reset();
    EXPECT_EQ(registry.lookUp(AnyHashable(Bar::ID(1))), second);
    second.reset();
    EXPECT_FALSE(registry.lookUp(AnyHashable(Bar::ID(1))));
    EXPECT_FALSE(registry.firstRegisteredView());

    // Bar 1 edited comes back as bar 9 (a new identifier): back to the start still scrolls.
    struct Top : ScrollingRegistry::Element {
        int tops = 0;
        void scrollIntoView(bool) override {}
        bool scrollEnclosingToTop() override { return ++tops > 0; }
    };
    auto renamed = std::make_shared<Top>();
    registry.registerElement(renamed, AnyHashable(Bar::ID(9)));
    // Scrolling to the top uses the first live view, whatever its key, so it still works when no
    // view is registered for bar 1.
    registry.scrollToTop();
    EXPECT_EQ(renamed->tops, 1);
    EXPECT_EQ(registry.firstRegisteredView(), renamed);
}

// Which writes tell observers: most fields only when the value changes.
TEST(Observation, EqualWritesTellNobody) {
    while (Platform::drainMainQueue() > 0) {
    }
    // Each tracking counts into its own counter: one that never fires stays registered.
    auto counting = [](const std::function<void()>& read, const std::function<void()>& write) {
        // Shared with the callback, because a tracking that never fires keeps its callback after
        // this lambda has returned.
        auto changes = std::make_shared<int>(0);
        withObservationTracking(read, [changes] { ++*changes; });
        write();
        // Read without draining the queue: the callback has to run during the write itself.
        return *changes;
    };
    SectionEditorModel editor(Section::ID(1), "Verse", 1);
    EXPECT_EQ(counting([&] { (void)editor.title(); }, [&] { editor.setTitle("Verse"); }), 0);
    EXPECT_EQ(counting([&] { (void)editor.title(); }, [&] { editor.setTitle("Verse 2"); }), 1);
    // The palette is derived from the colour index, so writing the index tells whoever read the
    // palette.
    EXPECT_EQ(counting([&] { (void)editor.palette(); }, [&] { editor.setColorIndex(2); }), 1);
    EXPECT_EQ(editor.palette(), ColorSet::Chorus);

    auto beat = BeatEditorModel::make(Bar::ID(1), "1", {}, DependencyValues::test());
    beat->audition(0.2);
    EXPECT_EQ(counting([&] { (void)beat->adjustment(); }, [&] { beat->audition(0.2); }), 0);
    // commit() tells observers even when the value stays 0.2, while audition() with the same value
    // does not.
    EXPECT_EQ(counting([&] { (void)beat->adjustment(); }, [&] { beat->commit(0.2); }), 1);
    EXPECT_EQ(counting([&] { (void)beat->delegate(); }, [&] { beat->setDelegate(std::nullopt); }), 1);

    auto bars = CollectionOfBarsModel::make(SectionTheme::verse, BarCollection(), true, DependencyValues::test());
    EXPECT_EQ(counting([&] { (void)bars->theme(); }, [&] { bars->setTheme(SectionTheme::verse); }), 0);
    // Clearing a destination that is already empty still counts as a change, unlike writing an
    // equal theme.
    EXPECT_EQ(counting([&] { (void)bars->destination(); }, [&] { bars->setDestination(std::nullopt); }), 1);
    // Cleared again after draining, since the queued work of these models can report issues of its
    // own, which would otherwise reach a later test.
    clearReportedIssues();
    while (Platform::drainMainQueue() > 0) {
    }
    clearReportedIssues();
}

TEST(Observation, TellsEachTrackingOnceAboutTheFieldsItRead) {
    // The range is 1 to 16 and the start value 4.
    StepperModel<int> stepper({1, 16}, 4);
    int changes = 0;
    withObservationTracking([&] { (void)stepper.stepperValue(); }, [&] { ++changes; });
    stepper.setStepperValue(4);  // equal: nothing
    EXPECT_EQ(changes, 0);
    stepper.setStepperValue(5);
    // The tracking was spent on the write of 5, so this one goes unnoticed; an observer that wants
    // more has to track again.
    stepper.setStepperValue(6);
    EXPECT_EQ(changes, 1);
}

}  // namespace
