/*
 * Checks the beat label sequences and the two fixups that write them into beat items. The sequence
 * tests read labels through an iterator or by index. The fixup tests build items from a pattern
 * string, relabel them in place and compare the labels, since ids and downbeat flags must come
 * through unchanged. A provider chooses the sequence from a bar's length, so labels depend on
 * where the downbeats fall.
 */
#include <gtest/gtest.h>

#include "TeskSongStructure/Core/BeatLabels.h"

using namespace TeskSongStructure;

namespace {

// One iterator serves the whole run, so each next() goes on from the label before it.
std::vector<std::string> labels(BeatValue value, int count) {
    auto it = BeatLabelSequence(value).makeIterator();
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(it.next());
    return out;
}

// "Dbbb" -> items with ids 0..n, downbeats labelled "D", other beats "b".
std::vector<BeatItem> items(const std::string& pattern) {
    // Ids equal positions, which lets a test notice items that were moved or rebuilt.
    std::vector<BeatItem> out;
    for (std::size_t i = 0; i < pattern.size(); ++i) out.push_back({i, pattern[i] == 'D' ? "D" : "b", pattern[i] == 'D'});
    return out;
}
std::vector<std::string> labelsOf(const std::vector<BeatItem>& beats) {
    std::vector<std::string> out;
    for (const auto& b : beats) out.push_back(b.label);
    return out;
}
using L = std::vector<std::string>;

TEST(BeatLabels, SequencesOfEachNoteValue) {
    // Four labels to a beat: index 8 is 8 / 4 = 2 full beats in, hence "3".
    EXPECT_EQ(labels(BeatValue::sixteenth, 9), (L{"1", "e", "&", "a", "2", "e", "&", "a", "3"}));
    EXPECT_EQ(labels(BeatValue::eighthTriplet, 7), (L{"1", "&", "a", "2", "&", "a", "3"}));
    EXPECT_EQ(labels(BeatValue::eighth, 6), (L{"1", "&", "2", "&", "3", "&"}));
    // The count runs on past any bar length.
    EXPECT_EQ(labels(BeatValue::quarter, 10).back(), "10");
    // Indexes count from 0. For sixteenths 401 = 4 * 100 + 1, the second label of its beat.
    EXPECT_EQ(BeatLabelSequence(BeatValue::quarter).label(6), "7");
    EXPECT_EQ(BeatLabelSequence(BeatValue::sixteenth).label(401), "e");
}

TEST(BeatLabels, ProvidersPickTheNoteValueFromTheBarLength) {
    // The range takes in lengths no real bar has. 0 divides by three and still gets plain eighths.
    for (int beats = -2; beats <= 14; ++beats) {
        const bool triplets = beats == 3 || beats == 6 || beats == 9 || beats == 12;
        EXPECT_EQ(BeatLabelSequence::eighthNoteBarProvider(beats).value(),
                  triplets ? BeatValue::eighthTriplet : BeatValue::eighth)
            << beats;
        EXPECT_EQ(BeatLabelSequence::quarterNoteBarProvider(beats).value(), BeatValue::quarter);
    }
}

// A downbeat keeps its own label but uses up index 0 of its bar's sequence, so the beat after it
// gets the second label: "Dbbb" in quarters gives D, 2, 3, 4.
TEST(BeatLabels, BeatFixupsCountEachBarFromItsStart) {
    const struct {
        const char* pattern;
        const BeatLabelSequence::Provider& provider;
        L expected;
    } cases[] = {
        {"DbbbDbb", BeatLabelSequence::quarterNoteBarProvider, {"D", "2", "3", "4", "D", "2", "3"}},
        // Pick-up beats form a bar of their own, counted from 1.
        {"bbDb", BeatLabelSequence::quarterNoteBarProvider, {"1", "2", "D", "2"}},
        {"Dbbbbb", BeatLabelSequence::eighthNoteBarProvider, {"D", "&", "a", "2", "&", "a"}},
        {"Dbbbbbbb", BeatLabelSequence::eighthNoteBarProvider, {"D", "&", "2", "&", "3", "&", "4", "&"}},
        // Two downbeats in a row: a bar of one beat, nothing relabelled.
        {"DDb", BeatLabelSequence::quarterNoteBarProvider, {"D", "D", "2"}},
        // No downbeat at all: one provider answer for 4 beats (eighths) over everything.
        {"bbbbb", BeatLabelSequence::eighthNoteBarProvider, {"1", "&", "2", "&", "3"}},
        {"", BeatLabelSequence::eighthNoteBarProvider, {}},
    };
    for (const auto& c : cases) {
        auto beats = items(c.pattern);
        fixupBeatLabels(beats, c.provider);
        EXPECT_EQ(labelsOf(beats), c.expected) << c.pattern;
        for (std::size_t i = 0; i < beats.size(); ++i) {
            EXPECT_EQ(beats[i].id, i);
            EXPECT_EQ(beats[i].isDownbeat, c.pattern[i] == 'D');
        }
    }
}

TEST(BeatLabels, TheEmptyArrayStillAsksTheProviderOnce) {
    std::vector<std::int64_t> asked;
    std::vector<BeatItem> none;
    // The lambda records each length it is asked about; with no items that is a single question,
    // for 4 beats.
    fixupBeatLabels(none, [&](std::int64_t n) {
        asked.push_back(n);
        return BeatLabelSequence(BeatValue::quarter);
    });
    EXPECT_EQ(asked, (std::vector<std::int64_t>{4}));
    EXPECT_TRUE(none.empty());
    fixupBarLabels(none, BeatLabelSequence(BeatValue::quarter));
    fixupBeatLabels(none, BeatLabelSequence(BeatValue::eighth));
    EXPECT_TRUE(none.empty());
}

TEST(BeatLabels, BarFixupLabelsOnlyDownbeats) {
    // The sequence advances once per downbeat, not per beat: in eighths the third downbeat has
    // index 2 and reads "2".
    auto beats = items("DbDbD");
    fixupBarLabels(beats, BeatLabelSequence(BeatValue::quarter));
    EXPECT_EQ(labelsOf(beats), (L{"1", "b", "2", "b", "3"}));
    beats = items("DbDbD");
    fixupBarLabels(beats, BeatLabelSequence(BeatValue::eighth));
    EXPECT_EQ(labelsOf(beats), (L{"1", "b", "&", "b", "2"}));
    // With a fixed sequence every bar counts in it.
    beats = items("Dbbb");
    fixupBeatLabels(beats, BeatLabelSequence(BeatValue::sixteenth));
    EXPECT_EQ(labelsOf(beats), (L{"D", "e", "&", "a"}));
}

TEST(BeatLabels, ItemsCompareAndHashByAllFields) {
    const BeatItem a{1, "1", true};
    EXPECT_EQ(a, (BeatItem{1, "1", true}));
    EXPECT_NE(a, (BeatItem{1, "1", false}));
    EXPECT_NE(a, (BeatItem{1, "2", true}));
    EXPECT_EQ(std::hash<BeatItem>()(a), std::hash<BeatItem>()(BeatItem{1, "1", true}));
    // Only the id differs here, so the id must feed the hash.
    EXPECT_NE(std::hash<BeatItem>()(a), std::hash<BeatItem>()(BeatItem{2, "1", true}));
}

}  // namespace
