/*
 * Follows chords from text through printing, transposition, tones, pitches, key signature and
 * hash. Most tests parse a chord, act on it and compare the result with another parsed chord, so
 * they lean on the parsing tests near the top. Where every quality matters, the tests walk the
 * table gChords directly, whose index is also the record's ID. Chord equality covers root
 * spelling, bass and quality but not the typed modifier, so differently typed names can be
 * compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "Printing.h"
#include "ZOLTMusic/ZChord.h"
#include "ZOLTMusic/ZOLTHasher.h"

namespace {

// Dereferences without a check; the text must name a note.
ZNote note(const char* text) {
    return *ZNote::noteWithString(text);
}
ZChord chord(const char* text) {
    return *ZChord::chordWithString(text);
}

// The cast matters: the names may hold UTF-8 signs whose bytes are negative as plain char, and
// std::tolower is undefined for such values.
std::string lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::vector<int> midiNumbers(const std::vector<ZPitch>& pitches) {
    std::vector<int> numbers;
    for (const auto& pitch : pitches) numbers.push_back(pitch.midiNote());
    return numbers;
}

}  // namespace

TEST(ChordQualityTable, LookUpAndNoteCounts) {
    // A lookup by ID must return the record at that index, so a record inserted in the middle of
    // the table without renumbering fails here.
    for (std::uint32_t id = 0; id < kChordIntervalsCount; ++id) {
        EXPECT_EQ(gChords[id].mID, id);
        EXPECT_EQ(ZChordIntervalsWithID(id), &gChords[id]);
        EXPECT_NE(gChords[id].mIntervals[0], 0) << id;
        ASSERT_NE(gChords[id].mAlternateModifiers[0], nullptr) << id;
    }
    EXPECT_EQ(ZChordIntervalsWithID(45), nullptr);
    // The largest ID, which is also what -1 becomes when converted to unsigned.
    EXPECT_EQ(ZChordIntervalsWithID(0xFFFFFFFF), nullptr);
    EXPECT_STREQ(ZChordIntervalsWithID(0)->mDisplayModifier, "5");
    EXPECT_STREQ(gChords[1].mAlternateModifiers[0], "");
    EXPECT_STREQ(gChords[2].mAlternateModifiers[0], "m");

    struct Case {
        std::uint32_t id;
        std::uint32_t count;
    };
    // The count includes the root: the "5" quality has 2 notes and the major triad has 3.
    for (const Case& c : {Case{0, 2}, Case{1, 3}, Case{13, 4}, Case{24, 7}, Case{25, 7}, Case{26, 7}, Case{34, 7}}) {
        EXPECT_EQ(ZChordIntervalNoteCount(&gChords[c.id]), c.count) << c.id;
    }
    EXPECT_EQ(ZChordIntervalNoteCount(nullptr), 0u);
}

TEST(ChordQualityTable, NoNameBelongsToTwoRecords) {
    std::set<std::string> seen;
    for (const auto& record : gChords) {
        // Names are compared in lower case because parsing ignores case. Collecting them in a set
        // first lets one record repeat a name, for instance as both display and alternate name,
        // while a name shared by two records still fails.
        std::set<std::string> own = {lower(record.mDisplayModifier)};
        for (const char* name : record.mAlternateModifiers) {
            if (name) own.insert(lower(name));
        }
        for (const auto& name : own)
            EXPECT_TRUE(seen.insert(name).second) << "\"" << name << "\" in record " << record.mID;
    }
}

TEST(ChordName, WorkedExamples) {
    struct Case {
        const char* text;
        std::uint32_t id;
        const char* root;
        const char* bass;  // null: no bass
    };
    // "C6/9" is cut at the slash into quality "6" and bass "9", and "9" is dropped because it is
    // no note. "bb" is the note B flat, not B followed by a modifier. The bytes E2 80 83 are an em
    // space, which is removed like a plain one.
    const std::vector<Case> cases = {
        {"CM7", 11, "c", nullptr},                                  // the capital M reads as minor
        {"C-7", 9, "c", nullptr},                                   // "-" names belong to diminished
        {"C6/9", 37, "c", nullptr},                                 // the slash always splits off the bass
        {"Cmaj7/E", 14, "c", "e"},     {"Db/F#/G", 1, "db", "f#"},  // parts after the second are ignored
        {"C/x", 1, "c", nullptr},                                   // bass text that is no note is dropped
        {"G 7 / B", 13, "g", "b"},     {"Caugmented7", 15, "c", nullptr},
        {"C0", 4, "c", nullptr},       {"C5", 0, "c", nullptr},
        {"C4", 6, "c", nullptr},       {"C", 1, "c", nullptr},
        {"C/", 1, "c", nullptr},       {"bb", 1, "bb", nullptr},
        {"B", 1, "b", nullptr},        {"\tF#\xE2\x80\x83m7(b5)", 10, "f#", nullptr},
        {"Cm7(♭5)", 10, "c", nullptr}, {"C°Maj7", 39, "c", nullptr},
    };
    for (const auto& c : cases) {
        auto parsed = ZChord::chordWithString(c.text);
        // Stops the test here on failure, since the next lines dereference the result.
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->chordIntervals().mID, c.id) << c.text;
        EXPECT_EQ(parsed->root(), note(c.root)) << c.text;
        if (c.bass) {
            EXPECT_EQ(parsed->addedBase(), note(c.bass)) << c.text;
        } else {
            EXPECT_FALSE(parsed->addedBase()) << c.text;
        }
    }
}

TEST(ChordName, TextsThatNameNoChord) {
    // The sign ♯ is refused in a root, although ♭ is accepted inside a quality such as "m7(♭5)". C
    // flat is not among the known note spellings, a line break is not trimmed as a space is, and a
    // text that starts with the slash has no root.
    for (const char* text : {"C♯m", "cb", "H", "", "  \t", "Cxyz", "/E", "Cm\n", "♯c", "6/9"}) {
        EXPECT_FALSE(ZChord::chordWithString(text)) << text;
    }
}

TEST(ChordName, ModifierKeepsTheTypedQualityButNotEquality) {
    const ZChord minA = chord("Cmin");
    const ZChord minB = chord("CMIN");
    const ZChord minC = chord("Cminor");
    const ZChord m = chord("cm");
    EXPECT_EQ(minA.modifier(), "min");
    // The modifier keeps the typed word but in lower case, so "CMIN" gives "min".
    EXPECT_EQ(minB.modifier(), "min");
    EXPECT_EQ(minC.modifier(), "minor");
    EXPECT_EQ(m.modifier(), "m");
    for (const auto& other : {minA, minB, minC}) {
        EXPECT_EQ(other, m);
        // Equal chords must hash alike, so the modifier has to stay out of the hash too.
        EXPECT_EQ(other.hash(), m.hash());
        // Printing takes the name from the quality record, not from the typed modifier.
        EXPECT_EQ(other.stringValue(), "cm");
    }
    EXPECT_EQ(chord("G 7 / B").modifier(), "7");
    // A chord built from a note was never typed, so it has no modifier.
    EXPECT_FALSE(ZChord::majorChordWithRootNote(note("C")).modifier());
}

// Every ASCII chord name of every root and quality, with and without a bass, parses
// back to an equal chord; so does every name the table lists, except "6/9".
TEST(ChordName, EveryRootAndQualityParsesBack) {
    for (const char* rootText : kNamedNoteEntries) {
        const ZNote root = note(rootText);
        for (const auto& record : gChords) {
            const ZChord plain(root, record);
            // A bass of E flat is added to every root, including E flat itself, so the slash form
            // is also tried with bass and root the same.
            const ZChord slashed(root, record, note("eb"));
            for (const ZChord& original : {plain, slashed}) {
                auto parsed = ZChord::chordWithString(original.stringValue());
                ASSERT_TRUE(parsed) << original.stringValue();
                EXPECT_EQ(*parsed, original) << original.stringValue();
                EXPECT_EQ(parsed->chordIntervals().mID, record.mID);
            }

            std::vector<std::string> names = {record.mDisplayModifier};
            for (const char* name : record.mAlternateModifiers) {
                // "6/9" is left out because its slash would be taken for the start of a bass.
                if (name && std::string(name) != "6/9") names.emplace_back(name);
            }
            for (const auto& name : names) {
                // No bass is appended, so each name must lead back to the plain chord.
                auto parsed = ZChord::chordWithString(std::string(rootText) + name);
                ASSERT_TRUE(parsed) << rootText << name;
                EXPECT_EQ(*parsed, plain) << rootText << name;
            }
        }
    }
}

TEST(ChordPrinting, ThreeForms) {
    struct Case {
        ZChord chord;
        const char* ascii;
        const char* display;
        const char* numeric;
    };
    // The numeric form replaces root and bass by their pitch classes: C sharp over E prints 1 and
    // 4. The spelling is lost there, so D flat prints 1 as well.
    const std::vector<Case> cases = {
        {ZChord(note("c#"), gChords[11], note("e")), "c#m7/e", "C♯m7/E", "1m7/4"},
        {ZChord::majorChordWithRootNote(note("db")), "db", "D♭", "1"},
        {ZChord(note("c"), gChords[14]), "cmaj7", "CMaj7", "0maj7"},
        {ZChord(note("c"), gChords[9]), "c-7", "C°7", "0-7"},
        {ZChord::majorChordWithRootNote(note("d")), "d", "D", "2"},
        {ZChord::minorChordWithRootNote(note("bb")), "bbm", "B♭m", "10m"},
        {ZChord(note("a"), gChords[10], note("eb")), "am7(b5)/eb", "Am7(♭5)/E♭", "9m7(b5)/3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.chord.stringValue(), c.ascii);
        EXPECT_EQ(c.chord.description(), c.display);
        EXPECT_EQ(c.chord.numericNoteStringValue(), c.numeric);
    }
    // A missing modifier or bass adds nothing, and the slash appears together with a bass.
    EXPECT_EQ(ZChord::formatStringWithRoot("C", std::nullopt, std::nullopt), "C");
    EXPECT_EQ(ZChord::formatStringWithRoot("C", std::string("m"), std::string("G")), "Cm/G");
}

TEST(ChordTransposition, SpellingFollowsTheOldRoot) {
    const ZChord c = chord("C");
    EXPECT_EQ(c.chordWithOffset(0), c);
    // A flat root stays flat when moved and a sharp one stays sharp: both start at pitch class 1
    // and land on 3, once as E flat and once as D sharp.
    EXPECT_EQ(chord("Db").chordWithOffset(2), chord("Eb"));
    EXPECT_EQ(chord("C#").chordWithOffset(2), chord("D#"));
    // Natural notes move to sharp spellings, here C to C sharp. The bass moves by the same offset,
    // from 4 to 5.
    EXPECT_EQ(chord("C/E").chordWithOffset(1), chord("C#/F"));
    // The root wraps below zero: 1 - 2 = -1 becomes 11, which is B. The bass goes from 8 to 6 and
    // keeps its flat spelling.
    EXPECT_EQ(chord("Dbm7/Ab").chordWithOffset(-2), chord("Bm7/Gb"));
    // With the root alone given, the bass keeps its distance: C to D is 2, so E at 4 moves to F
    // sharp at 6.
    EXPECT_EQ(chord("C/E").chordWithNewRoot(note("D")), chord("D/F#"));
    EXPECT_EQ(chord("Cm").chordWithNewRoot(note("Eb")), chord("Ebm"));
    // With a second argument the bass is replaced, not moved, and an empty optional removes it.
    EXPECT_EQ(chord("Cm7/Bb").chordWithNewRoot(note("A"), std::nullopt), chord("Am7"));
    EXPECT_EQ(chord("Cm7").chordWithNewRoot(note("A"), note("G")), chord("Am7/G"));
}

TEST(ChordNotes, NotesRequiredAndCharacteristic) {
    using Notes = std::vector<ZNote>;
    // The bass E is already a chord tone, so it is not listed again.
    EXPECT_EQ(chord("C/E").notes(), (Notes{note("c"), note("e"), note("g")}));
    // The chord's own seventh is spelled A sharp because the root C is not flat. It differs from
    // the bass B flat by spelling, so both are listed.
    EXPECT_EQ(chord("C7/Bb").notes(), (Notes{note("c"), note("e"), note("g"), note("a#"), note("bb")}));
    EXPECT_EQ(chord("Cmaj11").requiredNotes(), (Notes{note("b"), note("b")}));
    EXPECT_EQ(chord("C7").characteristicNotes(), (Notes{note("e"), note("a#")}));
    EXPECT_EQ(chord("C4").characteristicNotes(), (Notes{note("f")}));
    EXPECT_EQ(chord("Cm4").characteristicNotes(), (Notes{note("d#"), note("f")}));
    EXPECT_EQ(chord("C5").requiredNotes(), Notes{});
    // A flat root gives its chord tones flat spellings, so the fifth is B flat.
    EXPECT_EQ(chord("Eb").notes(), (Notes{note("eb"), note("g"), note("bb")}));
}

TEST(ChordPitches, AtOctave) {
    using Numbers = std::vector<int>;
    // Octave 3 starts at 12 * (3 + 1) = 48.
    EXPECT_EQ(midiNumbers(chord("C").pitchesAtOctave(3)), (Numbers{48, 52, 55}));
    // The bass comes first at 52. The root at 48 would lie below it and is raised to 60, while G
    // at 55 already lies above and stays.
    EXPECT_EQ(midiNumbers(chord("C/E").pitchesAtOctave(3)), (Numbers{52, 60, 55}));
    // The ninth is 14 semitones above the root: 48 + 14 = 62. It is not folded back into the
    // octave.
    EXPECT_EQ(midiNumbers(chord("Cadd9").pitchesAtOctave(3)), (Numbers{48, 52, 55, 62}));
    EXPECT_EQ(midiNumbers(chord("C13").pitchesAtOctave(3)), (Numbers{48, 52, 55, 58, 62, 65, 69}));
    // The bass at 59 lies above the whole triad 48, 52, 55, so all three tones go up an octave.
    EXPECT_EQ(midiNumbers(chord("C/B").pitchesAtOctave(3)), (Numbers{59, 60, 64, 67}));
    EXPECT_EQ(midiNumbers(chord("C").pitchesAtOctave(-1)), (Numbers{0, 4, 7}));
    // A tone spelled differently from an equal-sounding bass sounds twice.
    EXPECT_EQ(midiNumbers(chord("C7/Bb").pitchesAtOctave(3)), (Numbers{58, 60, 64, 67, 58}));

    const auto pitches = chord("Db/F").pitchesAtOctave(3);
    // Must stop the test on a wrong size, since the elements are indexed next.
    ASSERT_EQ(pitches.size(), 3u);
    EXPECT_EQ(pitches[0].description(), "F3");
    // D flat in octave 3 is 49, below the bass at 53, so it moves up to 61.
    EXPECT_EQ(pitches[1].description(), "D♭4");
    EXPECT_EQ(pitches[2].description(), "A♭3");  // already above the bass
}

TEST(ChordPitches, OctavesThatCannotBeBuiltGiveNoPitches) {
    // Octave -2 would start at 12 * (-2 + 1) = -12, below the lowest pitch number.
    EXPECT_TRUE(chord("C").pitchesAtOctave(-2).empty());
    EXPECT_TRUE(chord("C/E").pitchesAtOctave(-128).empty());
    // Octave 19 starts at 240, and the top tone at 240 + 21 = 261 does not fit in a byte. One tone
    // out of range empties the whole result; the plain triad ends at 247 and passes below.
    EXPECT_TRUE(chord("C13").pitchesAtOctave(19).empty());
    // Here the bass itself is out of range: 252 + 10 = 262.
    EXPECT_TRUE(chord("B/A#").pitchesAtOctave(20).empty());
    EXPECT_FALSE(chord("C").pitchesAtOctave(19).empty());
}

TEST(ChordKeySignature, MidiKeyValue) {
    struct Case {
        const char* chord;
        int value;
    };
    // Positive values count sharps and negative ones flats. D flat minor gives the 4 of C sharp
    // minor, while F sharp and G flat major keep opposite signs. Sevenths follow their triad: Em7
    // counts as minor and G7 as major.
    for (const Case& c :
         {Case{"C", 0}, Case{"Am", 0}, Case{"Eb", -3}, Case{"C#m", 4}, Case{"Dbm", 4}, Case{"Abm", -7}, Case{"F#", 6},
          Case{"Gb", -6}, Case{"B", 5}, Case{"Bbm", -5}, Case{"Em7", 1}, Case{"G7", 1}}) {
        EXPECT_EQ(chord(c.chord).midiKeyValue(), c.value) << c.chord;
    }
}

TEST(ChordEquality, FieldsAndHash) {
    EXPECT_NE(chord("C#"), chord("Db"));
    EXPECT_NE(chord("C"), chord("C/E"));
    EXPECT_NE(chord("C/E"), chord("C/G"));
    EXPECT_NE(chord("C"), chord("Cmaj7"));
    EXPECT_FALSE(chord("C").isEqualToChord(std::nullopt));
    EXPECT_TRUE(chord("C").isMajor());
    EXPECT_FALSE(chord("C").isMinor());
    // Minor covers more than the plain minor triad, and a suspended chord below is neither major
    // nor minor.
    EXPECT_TRUE(chord("Cm7(b5)").isMinor());
    EXPECT_FALSE(chord("Csus4").isMajor());
    EXPECT_FALSE(chord("Csus4").isMinor());

    // The order of the hashed fields is fixed: root hash, bass hash, quality ID. The casts lose
    // nothing because a hasher result fits in 32 bits.
    const ZChord cOverE = chord("C/E");
    ZOLTHasher hasher = ZOLTHasherCreate();
    ZOLTHasherAddUnsignedInt(&hasher, std::uint32_t(note("c").hash()));
    ZOLTHasherAddUnsignedInt(&hasher, std::uint32_t(note("e").hash()));
    ZOLTHasherAddUnsignedInt(&hasher, 1);
    EXPECT_EQ(cOverE.hash(), ZOLTHasherGetResult(&hasher));

    // Values accumulate in a hasher, so the second chord needs a new one.
    hasher = ZOLTHasherCreate();
    ZOLTHasherAddUnsignedInt(&hasher, std::uint32_t(note("c").hash()));
    // A missing bass still feeds a 0, which keeps the number of hashed values constant.
    ZOLTHasherAddUnsignedInt(&hasher, 0);
    ZOLTHasherAddUnsignedInt(&hasher, 2);
    EXPECT_EQ(chord("Cm").hash(), ZOLTHasherGetResult(&hasher));
}
