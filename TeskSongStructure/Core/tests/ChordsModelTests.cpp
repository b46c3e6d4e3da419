/*
 * Drives the chord sheet's model through pushes, selection, taps and playback, then checks the
 * layout that cuts bars into lines. Selection changes at once, while calls to the client wait on
 * the main queue until settle() runs it. The tests therefore read selection straight after an
 * action and the recorded calls only after settling. A push rebuilds the tree of sections, bars
 * and chords, and selection is matched to the new objects by identifier. The layout tests need no
 * model: they pass in sizes and compare rectangles.
 */
#include <gtest/gtest.h>

#include "RecordingEnvironment.h"
#include "TeskSongStructure/Core/ChordsModels.h"
#include "TeskSongStructure/Core/Observation.h"

using namespace TeskSongStructure;
using namespace TeskSongStructureTests;
using ZOLTChordDrawing::ChordDisplay;
using ZOLTChordDrawing::ChordSize;
using Slot = BarItem::Content;

namespace {

// The parsed chord is dereferenced unchecked, so the name has to be one that parses.
ChordItem chord(std::uint64_t id, const char* name) { return {id, ChordDisplay::name(*ZChord::chordWithString(name))}; }


// Gives each test a fresh model whose client writes every call into a shared log. The model starts
// empty; a test calls push() or replace() to fill it.
class ChordSheet : public ::testing::Test {
protected:
    // Settling comes first so that work left on the main queue by an earlier test cannot add
    // issues after they are cleared.
    void SetUp() override {
        settle();
        clearReportedIssues();
        ChordsClient client;
        // The handlers capture this copy of the pointer, not the fixture, so each of them shares
        // ownership of the log.
        auto log = calls;
        // Every handler logs and then completes at once, so no call stays pending on the client's
        // side.
        client.auditionChord = [log](std::uint64_t id, Done done) { log->push_back("audition " + std::to_string(id)); done(); };
        client.seekToChord = [log](std::uint64_t id, Done done) { log->push_back("seekChord " + std::to_string(id)); done(); };
        client.seekToBar = [log](std::uint64_t id, Done done) { log->push_back("seekBar " + std::to_string(id)); done(); };
        client.scrollToBar = [log](std::uint64_t id, Done done) { log->push_back("scroll " + std::to_string(id)); done(); };
        client.scrollToTop = [log](Done done) { log->push_back("top"); done(); };
        // The editor answers with the identifier it was given, as if the chord had been kept.
        client.presentChordEditor = [log](std::uint64_t id, Completion<std::uint64_t> done) {
            log->push_back("edit " + std::to_string(id));
            done(id);
        };
        DependencyValues scope;
        scope.chordsClient = client;
        model = ChordsModel::make(scope);
    }
    // Runs what the test left queued while the model and the log still exist.
    void TearDown() override { settle(); }

    // Verse (10): bars 1, 2; Chorus (11): bars 3, 4. Bar 1: a, spacer, b; bar 2: a leading
    // spacer then c; bar 3: empty; bar 4: a chord slot without an item, then d.
    void push() {
        // Bar 5 is listed by no section and so never appears in the tree, even though it holds
        // chord 100. Selecting chord 100 after this push therefore marks it in bar 1 alone.
        model->replace({{1, "1", {Slot::chord(100), Slot::spacer(), Slot::chord(101)}},
                        {2, "2", {Slot::spacer(), Slot::chord(102)}},
                        {3, "3", {}},
                        {4, "4", {Slot::chord(999), Slot::chord(103)}},
                        {5, "5", {Slot::chord(100)}}},
                       {chord(100, "A"), chord(101, "Bm"), chord(102, "C#"), chord(103, "D7")},
                       {{10, "Verse", {0.2, 0.4, 0.9, 1}, {1, 2}}, {11, "Chorus", {1, 0.5, 0, 1}, {3, 4}}});
    }
    // Entries read "section:bar", so a bar shown by two sections yields two entries.
    std::vector<std::string> selectedBars() {
        std::vector<std::string> out;
        for (const auto& s : model->sections())
            for (const auto& b : s->bars())
                if (b->isSelected()) out.push_back(std::to_string(s->id()) + ":" + std::to_string(b->id()));
        return out;
    }
    // Entries read "bar:chord" in sheet order. A chord used in several places gives one entry for
    // each place.
    std::vector<std::string> selectedChords() {
        std::vector<std::string> out;
        for (const auto& s : model->sections())
            for (const auto& b : s->bars())
                for (const auto& c : b->chords())
                    if (c->isSelected()) out.push_back(std::to_string(b->id()) + ":" + std::to_string(c->id()));
        return out;
    }
    // Settles first, so queued calls are included, and leaves the log empty for the next check.
    std::vector<std::string> takeCalls() {
        settle();
        return std::exchange(*calls, {});
    }

    std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<ChordsModel> model;
};
using V = std::vector<std::string>;

TEST_F(ChordSheet, PushesBuildTheTreeFromTheSectionsLists) {
    push();
    ASSERT_EQ(model->sections().size(), 2u);
    const auto& verse = *model->sections()[0];
    EXPECT_EQ(verse.title(), "Verse");
    EXPECT_EQ(verse.color(), (ChordSection::Color{0.2, 0.4, 0.9, 1}));
    ASSERT_EQ(verse.bars().size(), 2u);
    const auto& bar1 = *verse.bars()[0];
    EXPECT_FALSE(bar1.needsLeadingSpacer());
    // Three slots but two chords: the spacer in the middle makes no chord model, and only a spacer
    // in the first slot sets the leading spacer flag.
    ASSERT_EQ(bar1.chords().size(), 2u);
    EXPECT_EQ(bar1.chords()[0]->id(), 100u);
    EXPECT_EQ(bar1.chords()[0]->title(), "A");
    EXPECT_EQ(bar1.chords()[1]->title(), "Bm");
    EXPECT_TRUE(verse.bars()[1]->needsLeadingSpacer());
    EXPECT_EQ(verse.bars()[1]->chords().size(), 1u);
    const auto& chorus = *model->sections()[1];
    // A bar with no slots has no leading spacer either.
    EXPECT_FALSE(chorus.bars()[0]->needsLeadingSpacer());
    EXPECT_TRUE(chorus.bars()[0]->chords().empty());
    // The unknown chord slot is dropped; the bar keeps its other chord.
    ASSERT_EQ(chorus.bars()[1]->chords().size(), 1u);
    EXPECT_EQ(chorus.bars()[1]->chords()[0]->id(), 103u);

    // A section whose bars are all unknown is still shown; no sections empties the sheet.
    model->replace({}, {}, {{12, "Bridge", {}, {77, 78}}});
    ASSERT_EQ(model->sections().size(), 1u);
    EXPECT_TRUE(model->sections()[0]->bars().empty());
    // Bars and chords alone show nothing; sections are what put them on the sheet.
    model->replace({{1, "1", {}}}, {chord(100, "A")}, {});
    EXPECT_TRUE(model->sections().empty());
}

TEST_F(ChordSheet, SelectionCarriesOverPushesByIdentifier) {
    push();
    model->selectBar(2);
    model->selectChord(101);
    // Kept from before the second push, to show that selection moves to a different object with
    // the same identifier.
    const auto oldBar = model->sections()[0]->bars()[1];
    push();
    EXPECT_NE(model->sections()[0]->bars()[1], oldBar);  // new objects every push
    EXPECT_EQ(selectedBars(), (V{"10:2"}));
    EXPECT_EQ(selectedChords(), (V{"1:101"}));
    // A push without them leaves nothing selected.
    model->replace({{1, "1", {Slot::chord(100)}}}, {chord(100, "A")}, {{10, "Verse", {}, {1}}});
    EXPECT_TRUE(selectedBars().empty());
    EXPECT_TRUE(selectedChords().empty());
}

TEST_F(ChordSheet, SelectingBarsAndChordsIsExclusive) {
    // Bar 2 is listed by both sections and chord 100 is in both bars, so one identifier stands for
    // several models at once.
    model->replace({{1, "1", {Slot::chord(100)}}, {2, "2", {Slot::chord(100), Slot::chord(101)}}},
                   {chord(100, "A"), chord(101, "B")}, {{10, "Verse", {}, {1, 2}}, {11, "Again", {}, {2}}});
    model->selectBar(2);
    // A bar listed by two sections is selected in both.
    EXPECT_EQ(selectedBars(), (V{"10:2", "11:2"}));
    EXPECT_TRUE(model->isBarSelected(2));
    // Chord 100 occurs once in bar 1 and once in each of the two models of bar 2, hence three
    // entries.
    model->selectChord(100);
    EXPECT_EQ(selectedChords(), (V{"1:100", "2:100", "2:100"}));
    // Unknown identifiers deselect everything of their kind and leave the other kind.
    model->selectChord(555);
    EXPECT_TRUE(selectedChords().empty());
    EXPECT_EQ(selectedBars(), (V{"10:2", "11:2"}));
    model->selectChord(101);
    // Clearing the bars this way leaves chord 101 selected, in both models of bar 2.
    model->selectBar(555);
    EXPECT_TRUE(selectedBars().empty());
    EXPECT_EQ(selectedChords(), (V{"2:101", "2:101"}));
    model->deselectAllChords();
    EXPECT_TRUE(selectedChords().empty());
    // False because selecting 555 cleared bar 2; an identifier the sheet has never seen also
    // answers false.
    EXPECT_FALSE(model->isBarSelected(2));
    EXPECT_FALSE(model->isBarSelected(12345));
}

TEST_F(ChordSheet, TapsSelectAtOnceAndCallTheClientLater) {
    push();
    model->selectChord(100);
    // Unlike plain selectBar, the action also clears the chord selection.
    model->selectBarAction(2);
    EXPECT_EQ(selectedBars(), (V{"10:2"}));
    EXPECT_TRUE(selectedChords().empty());
    EXPECT_TRUE(calls->empty());  // not before the next turn
    EXPECT_EQ(takeCalls(), (V{"seekBar 2"}));

    // The order of the two calls is part of the check: the chord is auditioned before the seek.
    model->selectChordAction(101);
    EXPECT_EQ(selectedChords(), (V{"1:101"}));
    EXPECT_EQ(selectedBars(), (V{"10:2"}));  // the bar stays
    EXPECT_EQ(takeCalls(), (V{"audition 101", "seekChord 101"}));

    // While playback is active the request is dropped, not postponed: only the later request
    // reaches the client.
    model->setPlaybackActive(true);
    model->presentChordEditorAction(101);
    EXPECT_TRUE(takeCalls().empty());
    model->setPlaybackActive(false);
    model->presentChordEditorAction(101);
    EXPECT_EQ(takeCalls(), (V{"edit 101"}));
}

TEST_F(ChordSheet, PlaybackReflectionScrollsOnlyWhilePlaying) {
    push();
    // The playing bar and chord are marked whether or not playback is active; only the scroll
    // depends on it.
    model->reflectPlaying(4, 103);
    EXPECT_EQ(selectedBars(), (V{"11:4"}));
    EXPECT_EQ(selectedChords(), (V{"4:103"}));
    EXPECT_TRUE(takeCalls().empty());
    model->setPlaybackActive(true);
    model->reflectPlaying(1, 100);
    EXPECT_EQ(selectedChords(), (V{"1:100"}));
    EXPECT_EQ(takeCalls(), (V{"scroll 1"}));
    model->setPlaybackActive(false);
    // Going to the top needs no active playback and leaves bar 1 selected from the step before.
    model->reflectSeekToBeginning();
    EXPECT_EQ(takeCalls(), (V{"top"}));
    EXPECT_EQ(selectedBars(), (V{"10:1"}));
}

TEST_F(ChordSheet, EqualWritesTellNobody) {
    push();
    // A watch covers just the fields its lambda reads, which is why each reads every field under
    // test.
    Watch flags([&] {
        (void)model->isPlaybackActive();
        (void)model->size();
    });
    // These are the values a new model starts with, so neither write changes anything.
    model->setPlaybackActive(false);
    model->setSize(ChordSize::regular);
    settle();
    EXPECT_EQ(flags.changes, 0);
    model->setSize(ChordSize::large);
    settle();
    EXPECT_EQ(flags.changes, 1);

    auto section = model->sections()[0];
    Watch sectionWatch([&] {
        (void)section->title();
        (void)section->color();
    });
    section->setTitle("Verse");
    // The same numbers as the pushed Verse colour, in a new object: the comparison is by value.
    section->setColor(ChordSection::Color{0.2, 0.4, 0.9, 1});
    settle();
    EXPECT_EQ(sectionWatch.changes, 0);
    section->setTitle("Verse 2");
    settle();
    EXPECT_EQ(sectionWatch.changes, 1);

    auto chordModel = section->bars()[0]->chords()[0];
    Watch chordWatch([&] {
        (void)chordModel->title();
        (void)chordModel->display();
        (void)chordModel->isSelected();
    });
    // Built afresh from the same name, so it equals the current display without being the same
    // object.
    chordModel->setDisplay(ChordDisplay::name(*ZChord::chordWithString("A")));
    chordModel->setSelected(false);
    settle();
    EXPECT_EQ(chordWatch.changes, 0);
    // Same chord, but shown as a piano instead of a name, so the displays differ and one change is
    // counted.
    chordModel->setDisplay(ChordDisplay::simplePiano(*ZChord::chordWithString("A"), {}));
    settle();
    EXPECT_EQ(chordWatch.changes, 1);
}

TEST_F(ChordSheet, AModelOutsideTheControllerReportsUnimplementedMembers) {
    // The test dependencies leave the client's handlers unset, so each use reports an issue
    // instead of reaching an application.
    auto bare = ChordsModel::make(DependencyValues::test());
    bare->replace({{1, "1", {Slot::chord(100)}}}, {chord(100, "A")}, {{10, "Verse", {}, {1}}});
    bare->selectBarAction(1);
    settle();
    EXPECT_EQ(reportedIssues(), (V{"Unimplemented: 'ChordsClient.seekToBar'"}));
    // The missing handler does not undo the selection, which was made before the client was
    // called.
    EXPECT_TRUE(bare->isBarSelected(1));
    std::optional<Platform::Result<std::uint64_t>> answer;
    // An unset handler that owes an answer both reports an issue and completes with an error, so
    // the caller is not left waiting.
    bare->editChord(100, [&](Platform::Result<std::uint64_t> r) { answer = std::move(r); });
    settle();
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(answer->ok());
    EXPECT_EQ(answer->error().localizedDescription, "Unimplemented: 'presentChordEditor'");
    EXPECT_EQ(reportedIssues().back(), "Unimplemented: 'ChordsClient.presentChordEditor'");
}

// ---- layout -------------------------------------------------------------------------------

TEST(BarsOfChordsLayoutStrategy, RawValuesAreExact) {
    // Raw values are matched with case. The parser gives nullopt for an unknown name, while the
    // lookup from an optional string falls back to wrapped for a missing or unknown one.
    EXPECT_EQ(barsOfChordsStrategyFromRawValue("Justified"), BarsOfChordsStrategy::justified);
    EXPECT_EQ(barsOfChordsStrategyFromRawValue("justified"), std::nullopt);
    EXPECT_EQ(barsOfChordsStrategyFromRawValue(""), std::nullopt);
    EXPECT_EQ(barsOfChordsStrategy(std::nullopt), BarsOfChordsStrategy::wrapped);
    EXPECT_EQ(barsOfChordsStrategy(std::string("Bogus")), BarsOfChordsStrategy::wrapped);
    EXPECT_EQ(barsOfChordsStrategy(std::string("Subdivided")), BarsOfChordsStrategy::subdivided);
    std::vector<std::string> names;
    // The list's order is checked too, not just its names.
    for (auto s : allBarsOfChordsStrategies) names.emplace_back(rawValue(s));
    EXPECT_EQ(names, (V{"Wrapped", "Justified", "Subdivided"}));
}

TEST(BarsOfChordsLayoutStrategy, EachStrategyCutsLines) {
    using ZOLTChordDrawing::Rect;
    using ZOLTChordDrawing::Size;
    // Bars 100, 150, 80, 200 wide; the tallest 60.
    const std::vector<Size> bars{{100, 40}, {150, 60}, {80, 50}, {200, 30}};
    // Lays the bars out from the origin (10, 5) and drops the bar indexes, keeping only the
    // rectangles of each line. Every line is as tall as the tallest of all the bars, 60, so the
    // second starts at 5 + 60 = 65 even where its own bars are lower.
    auto rects = [&](BarsOfChordsStrategy s, std::optional<double> width) {
        std::vector<std::vector<Rect>> out;
        for (const auto& line : BarsOfChordsLayout{s}.lines(bars, {10, 5}, width)) {
            out.emplace_back();
            for (const auto& [i, r] : line) out.back().push_back(r);
        }
        return out;
    };
    // Wrapped at 300: 100 + 150 fit, the second stretched to 200; then 80 + 200, stretched to 220.
    EXPECT_EQ(rects(BarsOfChordsStrategy::wrapped, 300),
              (std::vector<std::vector<Rect>>{{{10, 5, 100, 60}, {110, 5, 200, 60}},
                                              {{10, 65, 80, 60}, {90, 65, 220, 60}}}));
    // Justified at 300: the 50 points left on the first line shared by two bars.
    EXPECT_EQ(rects(BarsOfChordsStrategy::justified, 300)[0],
              (std::vector<Rect>{{10, 5, 125, 60}, {135, 5, 175, 60}}));
    // Subdivided at 400: a quarter (100), a half (150 -> 200), a quarter (80 -> 100).
    EXPECT_EQ(rects(BarsOfChordsStrategy::subdivided, 400)[0],
              (std::vector<Rect>{{10, 5, 100, 60}, {110, 5, 200, 60}, {310, 5, 100, 60}}));
    // Without a width lines are 120 points wide; a wider bar is cut to the line.
    EXPECT_EQ(rects(BarsOfChordsStrategy::wrapped, std::nullopt)[1], (std::vector<Rect>{{10, 65, 120, 60}}));

    // Counts the calls for a bar's size, to show that a width of 0 returns an empty size without
    // measuring a bar.
    int measured = 0;
    auto size = [&](std::size_t i) {
        ++measured;
        return bars[i];
    };
    EXPECT_EQ(BarsOfChordsLayout{}.sizeThatFits(size, bars.size(), 0.0), (Size{0, 0}));
    EXPECT_EQ(measured, 0);
    EXPECT_EQ(BarsOfChordsLayout{}.sizeThatFits(size, 0, 300.0), (Size{0, 0}));
    // The full width offered is taken, and two lines of 60 make the height 120.
    EXPECT_EQ(BarsOfChordsLayout{}.sizeThatFits(size, bars.size(), 300.0), (Size{300, 120}));
}

}  // namespace
