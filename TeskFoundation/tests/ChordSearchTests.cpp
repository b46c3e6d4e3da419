/*
 * Compares the results of textual chord queries, order included, first through the static search
 * functions and then through the controller that delivers them to a delegate. names() turns a
 * result list into plain strings, so a whole answer is checked in one expression. The controller
 * test drains the main queue itself before it looks at what the delegate received.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Dispatch.h"
#include "TeskFoundation/Analysis/ZOLTTextualChordSearch.h"

namespace {

// Keeps the order of the results. A result without a chord becomes "none", so it shows up as a
// readable mismatch instead of a null dereference.
std::vector<std::string> names(const ChordDetectionResults::Results& results) {
    std::vector<std::string> out;
    for (const auto& result : results) out.push_back(result.chord() ? result.chord()->description() : "none");
    return out;
}

// Dereferences the parsed chord at once, so the text must be a chord name that parses.
ZChord chord(const char* text) { return *ZChord::chordWithString(text); }

}  // namespace

TEST(ChordSearch, QueryGrammar) {
    struct Case {
        const char* query;
        std::vector<std::string> expected;
    };
    // Order is part of each expectation. An unknown bass empties the list: "Am7/X" does not fall
    // back to the matches of "Am7".
    const std::vector<Case> cases = {
        {"", {}},
        {"H", {}},
        {"1", {}},
        {"C/", {"C/E", "C/G"}},
        {"C/e", {"C/E", "C/E♭"}},
        {"Am7/G", {"Am7/G", "Am7(♭5)/G", "Am7(♭9)/G", "Am7(♯9)/G"}},
        {"Am7/X", {}},
        // Slash basses are spelled from the root: C's are sharp.
        {"Cm7/", {"Cm7/D♯", "Cm7/G", "Cm7/A♯"}},
        {"Bbm7/", {"B♭m7/D♭", "B♭m7/F", "B♭m7/A♭"}},
        // The bass prefix lists D♭, D, D♯; the exact match moves to the front.
        {"C/d", {"C/D", "C/D♭", "C/D♯"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names(ChordDetectionResults::arrayWithChordsMatchingSearchString(c.query)), c.expected)
            << "query \"" << c.query << "\"";
    }
}

TEST(ChordSearch, RootAloneListsEveryQualityWithTheTriadFirst) {
    const auto results = ChordDetectionResults::arrayWithChordsMatchingSearchString("C");
    // Asserted, since the lines below index the list and take positions for table rows.
    ASSERT_EQ(results.size(), kChordIntervalsCount);
    EXPECT_TRUE(results[0].chord()->isEqualToChord(chord("C")));
    // The rest keep the table's order: the power chord (row 0) comes next, then row 2.
    EXPECT_EQ(results[1].chord()->chordIntervals().mID, 0u);
    // With ids 0, 2, 3 and on behind it, the triad in front is row 1, moved there from its place
    // between them.
    EXPECT_EQ(results[2].chord()->chordIntervals().mID, 2u);
    for (std::size_t i = 3; i < results.size(); ++i) {
        EXPECT_EQ(results[i].chord()->chordIntervals().mID, i) << i;
    }
    for (const auto& result : results) {
        // The score is the same for each match, so the ranking lies in the order alone.
        EXPECT_EQ(result.score(), -1.0f);
        EXPECT_EQ(result.chord()->root().noteValue(), 0);
    }
}

TEST(ChordSearch, TwoLetterRootsAndQualityPrefixes) {
    const auto flat = ChordDetectionResults::arrayWithChordsMatchingSearchString("Bbm");
    ASSERT_FALSE(flat.empty());
    EXPECT_TRUE(flat[0].chord()->isEqualToChord(chord("Bbm")));
    // "m" also begins "maj" and "major", so B♭ major and its relatives are offered too.
    bool offersMajor = false;
    for (const auto& result : flat) {
        // 10 is B♭ in semitones above C. A♯ has the same value, so the spelling is checked
        // separately.
        EXPECT_EQ(result.chord()->root().noteValue(), 10);
        EXPECT_TRUE(result.chord()->root().isFlat());
        offersMajor = offersMajor || result.chord()->isEqualToChord(chord("Bb"));
    }
    EXPECT_TRUE(offersMajor);
    // "cm" is no note, so C is the root and "m" the quality.
    const auto minor = ChordDetectionResults::arrayWithChordsMatchingSearchString("Cm");
    ASSERT_FALSE(minor.empty());
    EXPECT_TRUE(minor[0].chord()->isEqualToChord(chord("Cm")));
    // Qualities are matched in any letter case, once per row.
    EXPECT_EQ(names(ChordDetectionResults::arrayWithChordsMatchingSearchString("cMAJ7")),
              names(ChordDetectionResults::arrayWithChordsMatchingSearchString("Cmaj7")));
}

TEST(ChordSearch, UntransposingKeepsScores) {
    // A fixed shift of two semitones down: D/F♯ becomes C/E, and E becomes D.
    struct Down : ZOLTChordUntransposing {
        ZChord untransposedChord(const ZChord& chord) const override { return chord.chordWithOffset(-2); }
    };
    auto results = ChordDetectionResults::arrayWithChordsMatchingSearchString("D/");
    // A score other than -1 tells a score carried over from one that was set anew.
    results.push_back(ZOLTMIR::ZOLTChordDetectionResult::resultForChord(chord("E"), 0.5f));
    const auto untransposed = ChordDetectionResults::arrayOfUntransposedResultsUsingChordManager(results, Down());
    EXPECT_EQ(names(untransposed), (std::vector<std::string>{"C/E", "C/G", "D"}));
    EXPECT_EQ(untransposed[0].score(), -1.0f);
    EXPECT_EQ(untransposed[2].score(), 0.5f);
}

TEST(ChordSearch, ControllerDeliversOnTheMainQueueWhileItLives) {
    // Records one element per delivery, empty ones included, so received.size() counts callbacks
    // and not chords.
    struct Recorder : ZOLTTextualChordSearchControllerDelegate {
        std::vector<std::vector<std::string>> received;
        void chordSearchController(ZOLTTextualChordSearchController&,
                                   const std::vector<ZOLTMIR::ZOLTChordDetectionResult>& results) override {
            EXPECT_TRUE(Platform::mainQueue().isMainThread());
            received.push_back(names(results));
        }
    };
    // Runs what earlier tests may have left on the main queue before deliveries are counted.
    Platform::drainMainQueue();
    auto recorder = std::make_shared<Recorder>();
    auto controller = ZOLTTextualChordSearchController::make();
    controller->setDelegate(recorder);
    controller->performSearchUsingString("C/");
    controller->performSearchUsingString("H");
    // Asserted because both elements are indexed next. The two searches may finish in either
    // order, so both orders are accepted.
    ASSERT_TRUE(Platform::mainQueue().drainUntil([&] { return recorder->received.size() == 2; }));
    EXPECT_TRUE((recorder->received[0] == std::vector<std::string>{"C/E", "C/G"} && recorder->received[1].empty()) ||
                (recorder->received[1] == std::vector<std::string>{"C/E", "C/G"} && recorder->received[0].empty()));

    // A controller released before its results arrive delivers nothing.
    controller->performSearchUsingString("C");
    controller.reset();
    // The predicate is never true, so the queue is served for the full 200 ms; a late delivery
    // would become a third element.
    Platform::mainQueue().drainUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(recorder->received.size(), 2u);
}
