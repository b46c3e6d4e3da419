/*
 * Runs a table of chord names and semitone steps through transposedBy and checks how the result is
 * spelled, not just which pitch it has. The expected name supplies root and bass, while the
 * quality is held against the source chord. Each row also goes through transposedBySemitones,
 * which must give an equal chord.
 */
#include <gtest/gtest.h>

#include <vector>

#include "TeskFoundation/TeskChordTransposition.h"
#include "TestHelpers.h"

using TeskTest::chord;

TEST(ChordTransposition, SpelledIntervals) {
    struct Case {
        const char* from;
        int semitones;
        const char* expected;  // compared with its spelling
    };
    const std::vector<Case> cases = {
        {"C", 1, "Db"},     {"C", 6, "Gb"},      {"C", -1, "B"},     {"A", 1, "Bb"},    {"F#", 1, "G"},
        {"Bb", 2, "C"},     {"C#", 11, "C"},     {"C/E", 3, "Eb/G"}, {"C", 13, "Db"},   {"Am7", 5, "Dm7"},
        {"Db/F", 0, "Db/F"}, {"Db/F", 12, "Db/F"}, {"Db/F", -12, "Db/F"}, {"E", 1, "F"}, {"G#m", 4, "C"},
        {"Eb", 4, "G"},      {"F", 6, "B"},       {"D", 3, "F"},      {"Ebm7/Bb", -2, "Dbm7/Ab"},
    };
    for (const auto& c : cases) {
        const ZChord moved = transposedBy(chord(c.from), std::int8_t(c.semitones));
        const ZChord expected = chord(c.expected);
        // Same root and bass spellings (flat flags included) and the same quality.
        EXPECT_TRUE(moved.root().isEqualToNote(expected.root())) << c.from << " + " << c.semitones << " → "
                                                                  << moved.description();
        EXPECT_EQ(moved.addedBase().has_value(), expected.addedBase().has_value()) << c.from;
        if (moved.addedBase() && expected.addedBase()) {
            EXPECT_TRUE(moved.addedBase()->isEqualToNote(*expected.addedBase())) << c.from << " bass";
        }
        // Quality is compared with the source chord, so the expected name only has to give the
        // right notes: G#m up 4 is listed as plain C.
        EXPECT_EQ(moved.chordIntervals().mID, chord(c.from).chordIntervals().mID) << c.from;
        EXPECT_EQ(transposedBySemitones(chord(c.from), std::int8_t(c.semitones)), moved);
    }
}
