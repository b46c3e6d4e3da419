/*
 * Checks the string tuning model: its pitches, the note string derived from them, fret look-ups
 * with and without a capo, the optional string order, and equality with hashing. Strings are
 * numbered from 0 at the highest pitch, while note strings read from the lowest string up. The
 * helpers build the standard six strings, so most expected frets are a MIDI difference: E4 is 64
 * and the open second string 59, which gives fret 5. A fret of -1 means the pitch cannot be played
 * on that string.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ZOLTGuitar/ZStringedInstrumentTuning.h"

namespace {

ZPitch spelled(const char* note, int octave) {
    // Both results are dereferenced unchecked, so the note name must parse. The pitch keeps its
    // spelling, which matters for eb against d#.
    return *ZPitch::pitchWithNote(*ZNote::noteWithString(note), octave);
}

std::vector<ZPitch> standardPitches() {
    return {spelled("e", 4), spelled("b", 3), spelled("g", 3), spelled("d", 3), spelled("a", 2), spelled("e", 2)};
}

ZStringedInstrumentTuning withCapo(std::uint8_t capo) {
    // Everything but the capo matches the default tuning, so tests can compare the two directly.
    return ZStringedInstrumentTuning(standardPitches(), 22, capo, "Standard", "EADGBE", std::nullopt);
}

std::vector<int> ints(const std::vector<std::int8_t>& values) {
    // Widened to int because int8_t is a character type to streams, and a failed comparison should
    // print numbers.
    return {values.begin(), values.end()};
}

}  // namespace

TEST(StringedInstrumentTuning, StandardTuning) {
    const auto tuning = ZStringedInstrumentTuning::stringedInstrumentTuning();
    EXPECT_EQ(tuning.stringCount(), 6);
    EXPECT_EQ(tuning.asciiNoteString(), "eadgbe");
    EXPECT_EQ(tuning.noteString(), "EADGBE");
    EXPECT_EQ(tuning.fretCount(), 22);
    EXPECT_EQ(tuning.capo(), 0);
    EXPECT_EQ(tuning.name(), "Standard");
    EXPECT_FALSE(tuning.stringOrderTransform());
    EXPECT_EQ(tuning.pitchForString(0)->midiNote(), 64);
    EXPECT_EQ(tuning.pitchForString(5)->midiNote(), 40);
    // Indexes on either side of 0 to 5 give no pitch rather than a neighbouring string's.
    EXPECT_FALSE(tuning.pitchForString(6));
    EXPECT_FALSE(tuning.pitchForString(-1));
    EXPECT_EQ(ZStringedInstrumentDescription::stringedInstrumentDescription().instrumentName(), "Guitar");
}

TEST(StringedInstrumentTuning, AsciiNoteStringFollowsTheSpelling) {
    const std::vector<ZPitch> flats{spelled("eb", 4), spelled("bb", 3), spelled("gb", 3),
                                    spelled("db", 3), spelled("ab", 2), spelled("eb", 2)};
    const ZStringedInstrumentTuning halfStepDown(flats, 22, 0, "Half Step Down", "", std::nullopt);
    // A minus marks a flat and a plus a sharp, one after each letter. The pitches were listed from
    // the top, so the text is the list in reverse.
    EXPECT_EQ(halfStepDown.asciiNoteString(), "e-a-d-g-b-e-");

    // Pitches without a kept spelling spell themselves with sharps.
    std::vector<ZPitch> bare;
    // Only the MIDI number is carried over, which drops the spelling: 39 was eb and now comes out
    // as d+.
    for (const auto& pitch : flats) bare.emplace_back(pitch.midiNote());
    EXPECT_EQ(ZStringedInstrumentTuning(bare, 22, 0, "", "", std::nullopt).asciiNoteString(), "d+g+c+f+a+d+");
}

TEST(StringedInstrumentTuning, FretLookUps) {
    const auto tuning = withCapo(0);
    const ZPitch e4(64);
    // One entry per string, highest first: 64 less 59, 55, 50 and 45 gives 5, 9, 14 and 19. The
    // lowest string would need 64 - 40 = 24, past the 22 frets, so it gets -1.
    EXPECT_EQ(ints(possibleFretsWithTuning(e4, tuning)), (std::vector<int>{0, 5, 9, 14, 19, -1}));

    struct Selection {
        std::int8_t selection;
        int fret;
        int string;
    };
    // The selection indexes the playable positions only. Both 10, which is past the end, and -1
    // yield the last one, fret 19 on string 4.
    for (const auto& c : std::vector<Selection>{{1, 5, 1}, {10, 19, 4}, {0, 0, 0}, {-1, 19, 4}}) {
        std::uint8_t string = 99;
        EXPECT_EQ(fretWithTuning(e4, tuning, c.selection, &string), c.fret) << int(c.selection);
        EXPECT_EQ(string, c.string) << int(c.selection);
    }
    std::uint8_t untouched = 99;
    // MIDI 20 lies below the lowest open string, so nothing is found and the output argument must
    // keep its old value.
    EXPECT_EQ(fretWithTuning(ZPitch(20), tuning, 0, &untouched), -1);
    EXPECT_EQ(untouched, 99);
    // The string output is optional, so a null pointer has to be accepted.
    EXPECT_EQ(fretWithTuning(e4, tuning, 0, nullptr), 0);

    const auto e = *ZNote::noteWithString("e");
    // An E sounds at frets 0, 12 and 24 of the lowest string, and the last is beyond fret 22.
    EXPECT_EQ(ints(fretsForString(e, 5, tuning, false)), (std::vector<int>{0, 12}));
    EXPECT_EQ(ints(fretsForString(e, 4, tuning, false)), (std::vector<int>{7, 19}));
    // Without a capo these are frets 7 and 19; counted from a capo at 2 they become 5 and 17.
    EXPECT_EQ(ints(fretsForString(e, 4, withCapo(2), true)), (std::vector<int>{5, 17}));
    // A string the tuning lacks holds no frets.
    EXPECT_TRUE(fretsForString(e, 6, tuning, false).empty());
    EXPECT_EQ(fretForString(e4, 6, tuning), -1);
}

TEST(StringedInstrumentTuning, FretsCountFromTheCapo) {
    const auto tuning = withCapo(2);
    EXPECT_EQ(fretForString(ZPitch(59), 1, tuning), -1);  // below the capo
    // The third string is 55 open and 57 at the capo, so 57 counts as fret 0.
    EXPECT_EQ(fretForString(ZPitch(57), 2, tuning), 0);
    EXPECT_EQ(fretForString(ZPitch(64 + 2 + 20), 0, tuning), 20);  // 22 - 2 is still on the neck
    // Fret 21 from the capo would be fret 23 of the neck, one past its end.
    EXPECT_EQ(fretForString(ZPitch(64 + 2 + 21), 0, tuning), -1);
}

TEST(StringedInstrumentTuning, StringOrderMustBeAPermutation) {
    // Each entry is an index into the pitch list: string 1 maps to 3, the pitch 50, and string 4
    // maps to 5, the pitch 40.
    const ZStringedInstrumentTuning::StringOrder order{0, 3, 1, 2, 5, 4};
    const ZStringedInstrumentTuning ordered(standardPitches(), 22, 0, "", "", order);
    ASSERT_TRUE(ordered.stringOrderTransform());
    EXPECT_EQ(ordered.pitchForString(1)->midiNote(), 50);
    EXPECT_EQ(ordered.pitchForString(4)->midiNote(), 40);

    // In turn: too short, an index past the end, a negative index, a repeated index, and an empty
    // order.
    for (const auto& bad : std::vector<ZStringedInstrumentTuning::StringOrder>{
             {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4, 6}, {0, 1, 2, 3, 4, -1}, {0, 0, 1, 2, 3, 4}, {}}) {
        ZStringedInstrumentTuning tuning(standardPitches(), 22, 0, "", "", bad);
        EXPECT_FALSE(tuning.stringOrderTransform()) << bad.size();
        EXPECT_FALSE(tuning.setStringOrderTransform(bad));
        EXPECT_TRUE(tuning.setStringOrderTransform(order));
        // A refused order must leave the one already set in place, which the next check confirms.
        EXPECT_FALSE(tuning.setStringOrderTransform(bad));
        EXPECT_EQ(tuning.stringOrderTransform(), order);
    }
}

TEST(StringedInstrumentTuning, EqualityAndHash) {
    const auto a = withCapo(0);
    EXPECT_EQ(a, ZStringedInstrumentTuning::stringedInstrumentTuning());
    EXPECT_EQ(a.hash(), ZStringedInstrumentTuning::stringedInstrumentTuning().hash());
    EXPECT_NE(a, withCapo(1));
    EXPECT_NE(a, ZStringedInstrumentTuning(standardPitches(), 21, 0, "Standard", "EADGBE", std::nullopt));
    EXPECT_NE(a, ZStringedInstrumentTuning(standardPitches(), 22, 0, "Other", "EADGBE", std::nullopt));
    // Even the order that moves nothing counts as different from having no order, for equality and
    // for the hash.
    const ZStringedInstrumentTuning ordered(standardPitches(), 22, 0, "Standard", "EADGBE",
                                            ZStringedInstrumentTuning::StringOrder{0, 1, 2, 3, 4, 5});
    EXPECT_NE(a, ordered);
    EXPECT_NE(a.hash(), ordered.hash());
}

TEST(StringedInstrumentDescription, CopyWithoutCapoAndEquality) {
    const ZStringedInstrumentDescription guitar(withCapo(3), "Guitar");
    const auto bare = guitar.copyWithoutCapo();
    EXPECT_EQ(bare.instrumentName(), "Guitar");
    EXPECT_EQ(bare.tuning().capo(), 0);
    // Only the capo is reset; pitches, fret count and instrument name carry over.
    EXPECT_EQ(bare.tuning().stringPitches(), guitar.tuning().stringPitches());
    EXPECT_EQ(bare.tuning().fretCount(), 22);
    EXPECT_NE(bare, guitar);
    EXPECT_EQ(bare, ZStringedInstrumentDescription(withCapo(0), "Guitar"));
    EXPECT_EQ(bare.hash(), ZStringedInstrumentDescription(withCapo(0), "Guitar").hash());
    // The instrument name takes part in equality, so equal tunings alone are not enough.
    EXPECT_NE(bare, ZStringedInstrumentDescription(withCapo(0), "Lute"));
}
