// The chord chooser without views: the manager's candidates, shapes and commits
// over a storage, the presenter's sequences against it, and the text search.

#include <gtest/gtest.h>

#include <optional>
#include <tuple>

#include "ChordChooserFixtures.h"

using namespace ChordChooserTest;
using ChordStripTest::addChords;
using ChordStripTest::Document;

namespace {

// The text comes out in lower case, so expected lists say "am" where a fixture was given "Am".
std::vector<std::string> names(const std::vector<ScoredChordResult>& results) {
    std::vector<std::string> out;
    for (const auto& r : results) out.push_back(r.chord.stringValue());
    return out;
}

// Reads the chords as stored, before transposition and capo, which lets a test tell what a commit
// wrote from what was shown.
std::vector<std::string> names(const std::vector<std::shared_ptr<TeskChordEntry>>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e->chord()->stringValue());
    return out;
}

// A song of chords with a recogniser, a chooser manager for one entry and a presenter over it.
struct Chooser {
    // Declared first and so destroyed last, after the manager and presenter that are built over
    // its parts.
    Document document;
    std::shared_ptr<Recogniser> recogniser = std::make_shared<Recogniser>();
    std::vector<std::shared_ptr<TeskChordEntry>> entries;
    // Null until edit() runs, like the presenter.
    std::shared_ptr<TeskChordChooserManager> manager;
    std::shared_ptr<View> view = std::make_shared<View>();
    std::shared_ptr<Router> router = std::make_shared<Router>();
    std::shared_ptr<ChordShapeChooserPresenter> presenter;

    // C stands at both 0 and 2000, so that counts of equal chords and replace-all have more than
    // one entry to find. The tests rely on the order: entry 1 is the G at 1000, entry 3 the Am at
    // 3000.
    explicit Chooser(std::vector<std::pair<std::int64_t, const char*>> chords = {
                         {0, "C"}, {1000, "G"}, {2000, "C"}, {3000, "Am"}}) {
        // The recogniser is shared with the chord manager, so candidates set later through this
        // fixture still reach it.
        document.chordManager->candidates = recogniser;
        entries = addChords(*document.storage, chords);
    }
    // Builds a new manager and presenter for the entry at this index; at() throws if there is
    // none. Nothing is loaded yet, so a test can use the manager alone. The view and router stay
    // the same, and what they recorded is kept.
    void edit(std::size_t entry) {
        manager =
            std::make_shared<TeskChordChooserManager>(document.chordManager, entries.at(entry), document.settings);
        presenter = ChordShapeChooserPresenter::make(manager, view);
        presenter->setRouter(router);
    }
    // Needs edit() first, since the presenter is null before it. Together the two calls give the
    // view its display mode, the existing chord, the row of results and the shapes.
    void open() {
        presenter->viewDidLoad();
        presenter->loadInitialResults();
    }
};

}  // namespace

TEST(ChordChooserManager, OffersTheBestFourCandidatesWithTheEntrysChordAddedWhenMissing) {
    // An added chord stands in front of the results in the row, and the selected index counts it:
    // with C added, 0 means C.
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, float>> candidates;
        std::vector<std::string> results;
        std::optional<std::string> added;
        std::int64_t selected;
    };
    // The row holds at most four chords. If the entry's C is among the best four, they are offered
    // as they are and C is selected where it stands, 2 in the first case. Otherwise C is added and
    // takes one of the four places, so of Am, F, G and Em the last is dropped. With just two other
    // candidates nothing has to go.
    const std::vector<Case> cases{
        {"third of five",
         {{"Am", .5f}, {"F", .2f}, {"C", .1f}, {"Em", .1f}, {"G", .05f}},
         {"am", "f", "c", "em"},
         {},
         2},
        {"first", {{"C", .9f}, {"Am", .05f}}, {"c", "am"}, {}, 0},
        {"fifth", {{"Am", .5f}, {"F", .2f}, {"G", .1f}, {"Em", .1f}, {"C", .05f}}, {"am", "f", "g"}, "c", 0},
        {"not a candidate", {{"Am", .5f}, {"F", .2f}, {"G", .1f}, {"Em", .1f}}, {"am", "f", "g"}, "c", 0},
        {"two others", {{"Am", .5f}, {"F", .2f}}, {"am", "f"}, "c", 0},
        {"no candidates", {}, {}, "c", 0},
    };
    for (const auto& c : cases) {
        Chooser chooser;
        // Location 0 is where entry 0, a C, begins; candidates set elsewhere would not be found
        // for it.
        chooser.recogniser->set(0, c.candidates);
        chooser.edit(0);
        // The callback has to run before loadChordResults returns, because the flag is checked
        // right after the call.
        bool answered = false;
        chooser.manager->loadChordResults(
            [&](std::vector<ScoredChordResult> results, std::optional<ZChord> added, std::int64_t selected) {
                answered = true;
                std::vector<std::string> got;
                for (const auto& r : results) got.push_back(r.chord.stringValue());
                EXPECT_EQ(got, c.results) << c.what;
                EXPECT_EQ(added ? std::optional(added->stringValue()) : std::nullopt, c.added) << c.what;
                EXPECT_EQ(selected, c.selected) << c.what;
            });
        EXPECT_TRUE(answered) << c.what;
    }
}

TEST(ChordChooserManager, ConvertsAtItsEdgesUnderATranspositionAndACapo) {
    Chooser chooser;
    // Transposition and capo work against each other: 5 - 3 = 2 semitones up between a stored
    // chord and the one shown.
    chooser.document.transposition->setTranspositionInterval(5);
    chooser.document.chordManager->capo = 3;  // shown two semitones up
    // Candidates are given at stored pitch. G and C should be offered as A and D, and the entry's
    // own C is then the D at index 1.
    chooser.recogniser->set(0, {{"G", .6f}, {"C", .3f}});
    chooser.edit(0);
    // Each answer is checked after it came: a callback never called would check nothing.
    std::optional<std::tuple<std::vector<ScoredChordResult>, std::optional<ZChord>, std::int64_t>> results;
    chooser.manager->loadChordResults(
        [&](std::vector<ScoredChordResult> got, std::optional<ZChord> added, std::int64_t selected) {
            results.emplace(std::move(got), added, selected);
        });
    ASSERT_TRUE(results);
    ASSERT_EQ(names(std::get<0>(*results)), (std::vector<std::string>{"a", "d"}));
    // No chord is added, because the entry's C is found among the candidates once both are at the
    // same pitch.
    EXPECT_FALSE(std::get<1>(*results));
    EXPECT_EQ(std::get<2>(*results), 1);
    // Converting the chord must leave its score alone.
    EXPECT_FLOAT_EQ(std::get<0>(*results)[0].score, .6f);
    // Counted on the stored chord, shown transposed.
    std::optional<std::pair<std::string, std::int64_t>> toReplace;
    // C is stored at 0 and 2000, hence a count of 2 under the shown name D.
    chooser.manager->loadChordToReplace(
        [&](ZChord shown, std::int64_t count) { toReplace.emplace(shown.stringValue(), count); });
    EXPECT_EQ(toReplace, std::optional(std::pair<std::string, std::int64_t>{"d", 2}));
    // The piano lights the keys of the chord named in the row.
    std::optional<ZOLTChordDrawing::PianoKeyMask> mask;
    // The name passed in is already the shown one and must not be shifted again: D lights 2, 6 and
    // 9, whereas a second shift would light E's 4, 8 and 11.
    chooser.manager->loadPianoKeyMaskForChord(chord("D"), [&](ZOLTChordDrawing::PianoKeyMask got) { mask = got; });
    ASSERT_TRUE(mask);
    EXPECT_TRUE(mask->mask[2] && mask->mask[6] && mask->mask[9]);
    EXPECT_EQ(mask->rootIndex, 2);
    // Stored untransposed: D shown is C stored, E shown is D stored.
    chooser.manager->commitSelectionOfChord(chord("E"), std::nullopt, false);
    EXPECT_EQ(names(chooser.document.storage->chordEntries()), (std::vector<std::string>{"d", "g", "c", "am"}));
    // Feedback in name mode sounds the default shape of the chord as shown.
    chooser.manager->playChord(chord("E"), ChordShapeChooserShape::label());
    ASSERT_EQ(chooser.document.chordManager->played.size(), 1u);
    EXPECT_EQ(chooser.document.chordManager->played[0], chooser.document.chordManager->shapeForChord(chord("D")));
}

TEST(ChordChooserManager, TransposingAndUntransposingRoundTrip) {
    Document document;
    const char* chords[] = {"C", "C#m7", "Bb/D", "F#sus4", "Ebmaj7", "G7", "Abm", "B/F#"};
    // Negative, zero and large intervals are crossed with the capos so that their difference falls
    // below zero as well as above it.
    for (std::int64_t transposition : {-7, -1, 0, 1, 5, 11}) {
        for (std::int64_t capo : {0, 2, 7}) {
            document.transposition->setTranspositionInterval(transposition);
            document.chordManager->capo = capo;
            for (const char* name : chords) {
                const ZChord stored = chord(name);
                const ZChord shown = document.chordManager->transposedChordForDisplay(stored);
                // Compared by note numbers rather than by name, so that a different spelling of
                // the same notes after the round trip does not count as a failure.
                EXPECT_EQ(document.chordManager->untransposedChord(shown).numericNoteStringValue(),
                          stored.numericNoteStringValue())
                    << name << " transposed " << transposition << " capo " << capo << " shown " << shown.stringValue();
                // In C++ the remainder of a negative number is not positive, so 12 is added before
                // the second remainder. For -7 with capo 7: -14 % 12 = -2, and -2 + 12 = 10.
                const int offset = int(((transposition - capo) % 12 + 12) % 12);
                // The round trip alone would also pass if neither direction moved the chord, so
                // the shown root is checked by itself. B with an offset of 10 gives (11 + 10) % 12
                // = 9, an A.
                EXPECT_EQ(shown.root().noteValue(), (stored.root().noteValue() + offset) % 12) << name;
            }
        }
    }
}

TEST(ChordChooserManager, ShapesPreselectTheEntrysOwnAndCommitsKeepOrReplaceTheEntry) {
    Chooser chooser;
    auto& manager = *chooser.document.chordManager;
    const auto shapes = manager.shapesForChord(chord("C"));
    // The entry gets the shape at index 2, so at least three are needed. An index other than 0
    // also tells a real preselection from the fallback to the first shape.
    ASSERT_GT(shapes.size(), 2u);
    // Stored before the chooser is made, as if the user had picked this shape earlier.
    manager.setShapeForChordEntry(shapes[2], chooser.entries[0]);
    chooser.edit(0);
    // The answers are checked after they came: a callback never called would check nothing.
    std::optional<std::pair<std::vector<ZOLTChordShape>, std::int64_t>> offered;
    chooser.manager->loadShapesForChord(chord("C"), [&](std::vector<ZOLTChordShape> got, std::int64_t selected) {
        offered.emplace(std::move(got), selected);
    });
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->first, shapes);
    EXPECT_EQ(offered->second, 2);
    // A chord the entry's shape does not play: the first shape.
    offered.reset();
    // The stored shape belongs to C and is not found among G's shapes, so the selection falls back
    // to 0.
    chooser.manager->loadShapesForChord(chord("G"), [&](std::vector<ZOLTChordShape> got, std::int64_t selected) {
        offered.emplace(std::move(got), selected);
    });
    ASSERT_TRUE(offered);
    EXPECT_FALSE(offered->first.empty());
    EXPECT_EQ(offered->second, 0);

    // The same chord with another shape only changes the shape; the entry stays.
    chooser.manager->commitSelectionOfChord(chord("C"), shapes[1], false);
    // Shared pointers compare by identity, so this demands the very same entry and not an equal
    // copy.
    EXPECT_EQ(chooser.document.storage->chordEntries()[0], chooser.entries[0]);
    EXPECT_EQ(manager.shapeForChordEntry(*chooser.entries[0]), shapes[1]);

    // Another chord replaces the entry, which takes the shape.
    const auto gShapes = manager.shapesForChord(chord("G"));
    // A different chord cannot go into the existing entry: a new one with its own event id takes
    // its place.
    chooser.manager->commitSelectionOfChord(chord("G"), gShapes[1], false);
    const auto now = chooser.document.storage->chordEntries();
    EXPECT_NE(now[0]->eventId(), chooser.entries[0]->eventId());
    // The first two are the replaced C and the G that was there before; the C at 2000 stays, since
    // replace-all is off.
    EXPECT_EQ(names(now), (std::vector<std::string>{"g", "g", "c", "am"}));
    // The shape must be found under the new entry.
    EXPECT_EQ(manager.shapeForChordEntry(*now[0]), gShapes[1]);
}

TEST(ChordChooserManager, ReplaceAllChangesEveryEqualChordWithTheChosenShape) {
    Chooser chooser;
    auto& manager = *chooser.document.chordManager;
    // The later of the two Cs is edited, so replace-all also has to reach back to the one before
    // it.
    chooser.edit(2);
    std::optional<std::pair<std::string, std::int64_t>> toReplace;
    chooser.manager->loadChordToReplace(
        [&](ZChord c, std::int64_t count) { toReplace.emplace(c.stringValue(), count); });
    EXPECT_EQ(toReplace, std::optional(std::pair<std::string, std::int64_t>{"c", 2}));
    const auto shapes = manager.shapesForChord(chord("F"));
    // Replace-all gives the chosen shape to both entries it changes, not just to the edited one,
    // as the shape checks below demand.
    chooser.manager->commitSelectionOfChord(chord("F"), shapes[1], true);
    const auto now = chooser.document.storage->chordEntries();
    EXPECT_EQ(names(now), (std::vector<std::string>{"f", "g", "f", "am"}));
    EXPECT_EQ(manager.shapeForChordEntry(*now[0]), shapes[1]);
    EXPECT_EQ(manager.shapeForChordEntry(*now[2]), shapes[1]);
    // Counted anew after the commit: no stored C may be left behind.
    EXPECT_EQ(manager.countOccurencesOfChord(chord("C")), 0);
}

TEST(ChordChooserManager, DisplaySettingsChooseHowShapesAreOffered) {
    struct Case {
        std::int64_t chordsDisplay;
        ChordShapeChooserDisplay display;
    };
    // Values 0 and 1 both give the name display, and so does 9, which stands for a value without a
    // display of its own.
    for (const auto& c : std::vector<Case>{{0, ChordShapeChooserDisplay::name},
                                           {1, ChordShapeChooserDisplay::name},
                                           {2, ChordShapeChooserDisplay::chordBox},
                                           {3, ChordShapeChooserDisplay::simplePiano},
                                           {9, ChordShapeChooserDisplay::name}}) {
        Chooser chooser;
        chooser.document.settings->display = c.chordsDisplay;
        chooser.edit(0);
        std::optional<ChordShapeChooserDisplay> shown;
        chooser.manager->loadChordDisplay([&](ChordShapeChooserDisplay d) { shown = d; });
        // If the callback never ran, the optional would still be empty and this comparison would
        // fail, so no separate check is needed.
        EXPECT_EQ(shown, std::optional(c.display)) << c.chordsDisplay;
    }
}

TEST(ChordShapeChooserPresenterTest, OpeningShowsTheRowAndShapesAndPlaysNothing) {
    Chooser chooser;
    // The entry is a C, second in this list, so nothing is added and index 1 is expected to be
    // selected.
    chooser.recogniser->set(0, {{"Am", .5f}, {"C", .3f}, {"F", .1f}});
    chooser.document.settings->display = 2;
    chooser.document.settings->setLeftHandedChords(true);
    chooser.edit(0);
    chooser.open();
    const auto& calls = chooser.view->calls;
    // The calls are read by index up to 5 below, so a shorter list has to stop the test here.
    ASSERT_GE(calls.size(), 6u);
    // The order matters: the display mode comes before the shapes that depend on it, and the
    // results before the selection that points into them.
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4),
              (std::vector<std::string>{"display 1", "existing c 2", "results am c f", "select 1"}));
    // Searching backwards from position 0 is a test for the prefix. The number of shapes is left
    // open because it depends on the chord's shape list.
    EXPECT_EQ(calls[4].rfind("shapes ", 0), 0u);
    EXPECT_EQ(calls[5], "shape 0");
    // Opening selects a chord and a shape too, but feedback must wait for a choice by the user.
    EXPECT_TRUE(chooser.view->played.empty());
    ASSERT_FALSE(chooser.view->shapes.empty());
    // The handedness set before opening must arrive in the chord boxes. The pointer is followed
    // unchecked, so a shape of another kind would break the test here.
    for (const auto& s : chooser.view->shapes) EXPECT_EQ(s.asChordBox()->handedness, Handedness::left);
    EXPECT_EQ(chooser.presenter->selectedChord(), chord("C"));
}

TEST(ChordShapeChooserPresenterTest, NameAndPianoDisplaysOfferOneShape) {
    for (std::int64_t display : {1, 3}) {
        Chooser chooser;
        chooser.document.settings->display = display;
        // Entry 3 is the Am; the piano check below looks for two of its notes, A at 9 and C at 0.
        chooser.edit(3);
        chooser.open();
        ASSERT_EQ(chooser.presenter->chordShapes().size(), 1u) << display;
        EXPECT_EQ(chooser.presenter->indexOfSelectedChordShape(), 0);
        const auto& shape = chooser.presenter->chordShapes()[0];
        if (display == 1) {
            EXPECT_TRUE(shape.isLabel());
        } else {
            ASSERT_TRUE(shape.asSimplePiano());
            EXPECT_TRUE(shape.asSimplePiano()->keyMask.mask[9] && shape.asSimplePiano()->keyMask.mask[0]);
        }
        // Committing hands the manager no shape: the default one is stored.
        chooser.presenter->commitSelection();
        // at() throws when nothing was stored, so this also proves that the commit wrote a shape
        // for the entry.
        EXPECT_EQ(chooser.document.chordManager->userShapes.at(chooser.entries[3]->eventId()),
                  chooser.document.chordManager->shapeForChord(chord("Am")));
    }
}

TEST(ChordShapeChooserPresenterTest, SelectingPlaysAndSearchedChordsReplaceTheAddedOne) {
    Chooser chooser;
    // The entry at 1000 is a G, which is not among these four. It is added in front and D drops
    // out, so the row reads G, Em, Am, F.
    chooser.recogniser->set(1000, {{"Em", .4f}, {"Am", .3f}, {"F", .2f}, {"D", .1f}});
    chooser.document.settings->display = 2;
    chooser.edit(1);
    chooser.open();
    EXPECT_EQ(chooser.presenter->addedChord(), chord("G"));
    // Cleared so that the count of "select 2" below covers the user's choice alone and nothing
    // recorded during opening.
    chooser.view->calls.clear();

    chooser.presenter->selectResultAtIndex(2);  // Am, after the added G and Em
    EXPECT_EQ(chooser.presenter->selectedChord(), chord("Am"));
    ASSERT_EQ(chooser.view->played.size(), 1u);
    EXPECT_EQ(chooser.view->played[0].first, chord("Am"));
    // A newly selected chord starts with its first shape, and that is the one played.
    EXPECT_EQ(chooser.view->played[0].second, chooser.presenter->chordShapes()[0]);
    // The view made this selection itself, so the presenter does not send it back.
    EXPECT_EQ(std::count(chooser.view->calls.begin(), chooser.view->calls.end(), "select 2"), 0);

    // Choosing another shape plays it at once, with the chord left as it was.
    chooser.presenter->selectShapeAtIndex(1);
    EXPECT_EQ(chooser.view->played.back().second, chooser.presenter->chordShapes()[1]);

    chooser.presenter->performChordSearch();
    EXPECT_EQ(chooser.router->searches, 1);
    // There is a single place for an added chord: Bb pushes out G, then Dm7 pushes out Bb. The
    // newest one is selected at index 0 and played.
    chooser.presenter->addChordToResults(chord("Bb"));
    chooser.presenter->addChordToResults(chord("Dm7"));
    EXPECT_EQ(chooser.presenter->addedChord(), chord("Dm7"));
    EXPECT_EQ(chooser.presenter->indexOfSelectedChord(), 0);
    EXPECT_EQ(chooser.view->results.size(), 3u);  // the loaded results stay
    EXPECT_EQ(chooser.view->played.back().first, chord("Dm7"));

    // The replace-all box changes nothing until Apply.
    chooser.presenter->setShouldReplaceAllChords(true);
    EXPECT_EQ(names(chooser.document.storage->chordEntries()), (std::vector<std::string>{"c", "g", "c", "am"}));
    // The edited G occurs once, so even with replace-all set one entry becomes Dm7 and both Cs
    // stay.
    chooser.presenter->commitSelection();
    EXPECT_EQ(names(chooser.document.storage->chordEntries()), (std::vector<std::string>{"c", "dm7", "c", "am"}));
}

TEST(ShapeChooserCycle, PresenterAndInteractorGoWithTheirViewAndNeverKeepTheRouter) {
    Chooser chooser;
    chooser.edit(0);
    std::weak_ptr<ChordShapeChooserPresenter> presenter = chooser.presenter;
    std::weak_ptr<Router> router = chooser.router;
    // This drops the one reference the fixture holds. The view, router and manager are still
    // alive, so an expired presenter means that none of them keeps it.
    chooser.presenter.reset();
    EXPECT_TRUE(presenter.expired());
    // The view and manager outlive the router here, so neither may hold a strong reference to it.
    chooser.router.reset();
    EXPECT_TRUE(router.expired());
}

TEST(ChordSearch, TypedChordsComeFirstAndEmptyTextBringsTheHintBack) {
    struct Page final : ChordChooserSearchPresenterOutput {
        std::vector<std::string> texts;
        std::vector<ZChord> results;
        // Counts answers, empty ones included. The results alone would not show that a search was
        // answered when they are empty before and after it.
        int answers = 0;
        void showPlaceholderText(const std::string& t) override { texts.push_back("hint:" + t); }
        void showNoResultsText(const std::string& t) override { texts.push_back("none:" + t); }
        void showSearchResults(const std::vector<ZChord>& r) override {
            results = r;
            ++answers;
        }
    };
    auto page = std::make_shared<Page>();
    auto router = std::make_shared<Router>();
    auto interactor = std::make_shared<ChordChooserSearchInteractor>(TeskChordSearchManager::make());
    auto presenter = std::make_shared<ChordChooserSearchPresenter>(interactor);
    // Answers travel from interactor to presenter to page, and requests to leave go to the router.
    // The links must be in place before viewDidLoad, which already sends the hint to the page.
    interactor->setOutput(presenter);
    presenter->setOutput(page);
    presenter->setRouter(router);

    presenter->viewDidLoad();
    ASSERT_EQ(page->texts.size(), 1u);
    EXPECT_EQ(page->texts[0], "hint:" + ChordChooserSearchPresenter::PlaceholderText::hint());

    struct Case {
        const char* text;
        std::optional<std::string> first;
    };
    // Typed text that is a chord must come back as the first result, in lower case: "Am7" gives
    // "am7". The empty text stands last, so the page has no results when the loop ends.
    for (const auto& c :
         std::vector<Case>{{"bbmaj7", "bbmaj7"}, {"d/f#", "d/f#"}, {"Am7", "am7"}, {"xyz", {}}, {"", {}}}) {
        // The search answers later, on the main queue, so the count is taken first and an increase
        // shows that this text's answer has come.
        const int before = page->answers;
        page->texts.clear();
        presenter->setSearchString(c.text);
        ASSERT_TRUE(waitFor([&] { return page->answers > before; })) << c.text;
        if (c.first) {
            ASSERT_FALSE(page->results.empty()) << c.text;
            EXPECT_EQ(page->results.front().stringValue(), *c.first) << c.text;
            // With results on show, neither the hint nor the no-results text may be sent.
            EXPECT_TRUE(page->texts.empty());
        } else {
            EXPECT_TRUE(page->results.empty()) << c.text;
            ASSERT_EQ(page->texts.size(), 1u);
            // Cleared text brings the hint back in the no-results place.
            EXPECT_EQ(page->texts[0], "none:" + (*c.text ? std::string("No results matching search")
                                                         : ChordChooserSearchPresenter::PlaceholderText::hint()));
        }
    }

    // The loop ended with an empty list, so a filled one can only come from this search.
    presenter->setSearchString("g");
    ASSERT_TRUE(waitFor([&] { return !page->results.empty(); }));
    presenter->selectResultAtIndex(0);
    ASSERT_EQ(router->picked.size(), 1u);
    EXPECT_EQ(router->picked[0], page->results[0]);
    // Giving up reports an abort and must not add a pick.
    presenter->abortSelection();
    EXPECT_EQ(router->aborts, 1);
    EXPECT_EQ(router->picked.size(), 1u);
}

TEST(ChordSearch, QuickSearchesAnswerOnceWithTheLatestTextsResults) {
    auto manager = TeskChordSearchManager::make();
    int calls = 0;
    std::vector<ZChord> got;
    // Three searches start without the main queue running in between, so the last one replaces the
    // callbacks of the first two. Those two fail the test if they ever run.
    manager->searchForChords("c", [&](std::vector<ZChord>) { ADD_FAILURE() << "the replaced callback ran"; });
    manager->searchForChords("d#", [&](std::vector<ZChord>) { ADD_FAILURE() << "the replaced callback ran"; });
    manager->searchForChords("d", [&](std::vector<ZChord> chords) {
        ++calls;
        got = chords;
    });
    ASSERT_TRUE(waitFor([&] { return calls > 0; }));
    // Let the other answer arrive too: it is dropped.
    waitFor([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(manager->isPending());
    ASSERT_FALSE(got.empty());
    // All roots must be D, note 2. A leftover from "c" would show as 0 and one from "d#" as 3.
    for (const auto& c : got) EXPECT_EQ(c.root().noteValue(), 2) << c.stringValue();
}

TEST(ChordChooserManager, TheChordShownCommittedUnderATranspositionKeepsTheEntryAndItsSpelling) {
    // Two equal chords with a flat spelling, so that the replace-all at the end has a second entry
    // whose spelling could change.
    Chooser chooser({{0, "Bb"}, {1000, "Bb"}});
    chooser.document.transposition->setTranspositionInterval(3);  // shown as C#
    // A# and Bb are the same note, 10, under different names. Comparing names would miss the match
    // and add the entry's chord a second time.
    chooser.recogniser->set(0, {{"A#", .7f}, {"F", .2f}});
    chooser.edit(0);
    std::optional<std::pair<std::optional<ZChord>, std::int64_t>> answer;
    chooser.manager->loadChordResults(
        [&](std::vector<ScoredChordResult>, std::optional<ZChord> added, std::int64_t selected) {
            answer.emplace(added, selected);
        });
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->first);  // the recogniser's A# is the entry's Bb
    EXPECT_EQ(answer->second, 0);
    const ZChord shown = chooser.document.chordManager->transposedChordForDisplay(chord("Bb"));
    const auto shapes = chooser.document.chordManager->shapesForChord(chord("Bb"));
    // The shown chord is 10 + 3 = 13, note 1. Taken back to stored pitch it must count as the
    // entry's Bb, however it is then spelled, so just the shape changes.
    chooser.manager->commitSelectionOfChord(shown, shapes[1], false);
    EXPECT_EQ(chooser.document.storage->chordEntries()[0], chooser.entries[0]);
    EXPECT_EQ(chooser.document.chordManager->userShapes.at(chooser.entries[0]->eventId()), shapes[1]);
    // Even with replace-all, committing the chord already there must not rewrite the entries as
    // A#.
    chooser.manager->commitSelectionOfChord(shown, std::nullopt, true);
    EXPECT_EQ(names(chooser.document.storage->chordEntries()), (std::vector<std::string>{"bb", "bb"}));
}

TEST(ChordShapeChooserPresenterTest, ApplyWithoutAChangeStillStoresTheEntrysShape) {
    Chooser chooser;
    chooser.document.settings->display = 2;
    chooser.edit(1);
    chooser.open();
    // Makes sure that the shape found after the commit was not there before it.
    ASSERT_FALSE(chooser.document.chordManager->userShapes.count(chooser.entries[1]->eventId()));
    chooser.presenter->commitSelection();
    // Neither chord nor shape was changed, so the entry itself must remain; what the commit adds
    // is the stored default shape of G.
    EXPECT_EQ(chooser.document.storage->chordEntries()[1], chooser.entries[1]);
    EXPECT_EQ(chooser.document.chordManager->userShapes.at(chooser.entries[1]->eventId()),
              chooser.document.chordManager->shapeForChord(chord("G")));
}
