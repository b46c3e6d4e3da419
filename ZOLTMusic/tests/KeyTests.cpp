/*
 * Covers keys and time signatures. A key is built from a tonic chord, from which its number of
 * fifths is derived; the tests then transpose it, respell notes and chords to suit it, and convert
 * between notes and their distance from the tonic. The hash tests rebuild the expected value by
 * hand and so fix the order in which the fields are fed.
 */
#include <gtest/gtest.h>

#include "Printing.h"
#include "ZOLTMusic/ZKey.h"
#include "ZOLTMusic/ZOLTHasher.h"
#include "ZOLTMusic/ZOLTTimeSignature.h"

namespace {

ZNote note(const char* text) {
    return *ZNote::noteWithString(text);
}
ZChord chord(const char* text) {
    return *ZChord::chordWithString(text);
}
// Passes the fifths in no way, so each test using this sees the number derived from the chord.
ZKey key(const char* tonic) {
    return ZKey(chord(tonic));
}

}  // namespace

TEST(ZKey, FifthsFromTheTonic) {
    struct Case {
        const char* tonic;
        int fifths;
    };
    // Positive numbers are sharps, negative ones flats. Csus4 and C5 are not major and get -3, the
    // value of C minor. D flat minor gives -8 here, whereas the chord's own midiKeyValue gives 4.
    for (const Case& c : {Case{"C", 0}, Case{"Am", 0}, Case{"Eb", -3}, Case{"F#", 6}, Case{"Gb", -6}, Case{"C#m", 4},
                          Case{"Dbm", -8}, Case{"G#", 8}, Case{"D#", 6}, Case{"A#", 7}, Case{"Gbm", 3},
                          Case{"Csus4", -3}, Case{"C5", -3}, Case{"C7", 0}, Case{"Bbm7", -5}}) {
        EXPECT_EQ(key(c.tonic).fifths(), c.fifths) << c.tonic;
    }
}

TEST(ZKey, TonicLists) {
    const auto majors = ZKey::majorTonicChords();
    const auto minors = ZKey::minorTonicChords();
    // The size must hold before the loop indexes both lists.
    ASSERT_EQ(majors.size(), 12u);
    ASSERT_EQ(minors.size(), 12u);
    // Each list is ordered by pitch class, so a tonic can be looked up by its note value.
    for (std::uint8_t p = 0; p < 12; ++p) {
        EXPECT_EQ(majors[p].root().noteValue(), p);
        EXPECT_EQ(majors[p].chordIntervals().mID, 1u);
        EXPECT_EQ(minors[p].root().noteValue(), p);
        EXPECT_EQ(minors[p].chordIntervals().mID, 2u);
    }
    // One spelling is fixed per pitch class, and it differs between the lists: class 1 is D flat
    // in major but C sharp in minor.
    EXPECT_EQ(majors[1], chord("Db"));
    EXPECT_EQ(majors[6], chord("Gb"));
    EXPECT_EQ(minors[1], chord("C#m"));
    EXPECT_EQ(minors[3], chord("Ebm"));
    EXPECT_EQ(minors[10], chord("Bbm"));
}

TEST(ZKey, Transposition) {
    struct Case {
        const char* tonic;
        int offset;
        const char* expected;
        int fifths;
    };
    // Transposing reduces the tonic to a plain major or minor chord, even by 0: Csus4 becomes C,
    // Am7 becomes minor, and the bass of C/E is dropped. The new tonic takes the spelling of the
    // tonic lists, so C moved by 1 is D flat. The offset may exceed an octave: E is 4, 4 + 127 =
    // 131, and 131 mod 12 = 11 is B.
    for (const Case& c :
         {Case{"Db", 1, "D", 2}, Case{"C", 1, "Db", -5}, Case{"Am", 1, "Bbm", -5}, Case{"Csus4", 0, "C", 0},
          Case{"C/E", -1, "B", 5}, Case{"Am7", -10, "Bm", 2}, Case{"E", 127, "B", 5}}) {
        const ZKey moved = key(c.tonic).transposedKeyWithOffset(std::int8_t(c.offset));
        EXPECT_EQ(moved.tonicChord(), chord(c.expected)) << c.tonic << " + " << c.offset;
        EXPECT_EQ(moved.fifths(), c.fifths) << c.tonic << " + " << c.offset;
    }
}

TEST(ZKey, ScaleNormalizedSpelling) {
    const ZKey eFlat = key("Eb");
    EXPECT_EQ(eFlat.scaleNormalizedNote(note("C#")), note("Db"));
    // Naturals have a single spelling and pass unchanged.
    EXPECT_EQ(eFlat.scaleNormalizedNote(note("E")), note("E"));
    // C major has no accidentals of its own and uses sharps.
    EXPECT_EQ(key("C").scaleNormalizedNote(note("Db")), note("C#"));
    EXPECT_EQ(eFlat.scaleNormalizedNote(std::optional<ZNote>()), std::nullopt);
    // Root and bass are respelled alike, and the quality is kept.
    EXPECT_EQ(eFlat.scaleNormalizedChord(chord("G#m7/D#")), chord("Abm7/Eb"));
    EXPECT_EQ(key("A").scaleNormalizedChord(chord("Gb")), chord("F#"));
    EXPECT_EQ(key("A").scaleNormalizedChord(chord("Gb")).addedBase(), std::nullopt);
}

TEST(ZKey, NoteIndexes) {
    EXPECT_EQ(key("C").noteIndexForNote(note("B")), 11);
    // The index counts semitones upward from the tonic: 0 - 4 wraps to 8.
    EXPECT_EQ(key("E").noteIndexForNote(note("C")), 8);
    EXPECT_EQ(key("Eb").noteAtIndex(1), note("E"));
    EXPECT_EQ(key("Eb").noteAtIndex(3), note("Gb"));
    EXPECT_EQ(key("D").noteAtIndex(4), note("F#"));
    // 2 + 255 = 257, and 257 mod 12 = 5 is F. A sum cut to one byte would be 1 and give C sharp
    // instead.
    EXPECT_EQ(key("D").noteAtIndex(255), note("F"));
}

TEST(ZKey, EqualityAndHash) {
    ZKey a = key("C");
    EXPECT_EQ(a, key("C"));
    EXPECT_NE(a, key("Am"));
    ZKey b = key("C");
    // Changes the fifths while the tonic stays the same, which shows that equality looks at both.
    b.setFifths(1);
    EXPECT_NE(a, b);
    b.setFifths(0);
    b.setTonicChord(chord("C/E"));
    EXPECT_NE(a, b);

    ZOLTHasher hasher = ZOLTHasherCreate();
    // The negative number is fed as its 32-bit two's complement pattern, 0xFFFFFFFD, and before
    // the tonic's hash.
    ZOLTHasherAddUnsignedInt(&hasher, std::uint32_t(-3));
    ZOLTHasherAddUnsignedInt(&hasher, std::uint32_t(chord("Eb").hash()));
    EXPECT_EQ(key("Eb").hash(), ZOLTHasherGetResult(&hasher));
}

TEST(ZOLTTimeSignature, EqualityAndHash) {
    const auto threeFour = ZOLTTimeSignature::timeSignatureWithNumerator(3, 4);
    const ZOLTTimeSignature alsoThreeFour(std::int64_t(3), std::int64_t(4));
    EXPECT_EQ(threeFour, alsoThreeFour);
    EXPECT_EQ(threeFour.hash(), alsoThreeFour.hash());
    EXPECT_NE(threeFour, ZOLTTimeSignature::timeSignatureWithNumerator(6, 8));

    ZOLTHasher hasher = ZOLTHasherCreate();
    ZOLTHasherAddUnsignedInt(&hasher, 3);
    ZOLTHasherAddUnsignedInt(&hasher, 4);
    EXPECT_EQ(threeFour.hash(), ZOLTHasherGetResult(&hasher));

    ZOLTTimeSignature copy = threeFour;
    // Copies are independent, so changing one leaves the source at 3.
    copy.setNumerator(5);
    EXPECT_EQ(threeFour.numerator(), 3);

    // A missing number makes the signature unequal to everything, itself included, much like a
    // NaN. Such a value cannot be found again in a container that relies on equality.
    const ZOLTTimeSignature missing(std::nullopt, 4);
    EXPECT_NE(missing, missing);
    EXPECT_NE(missing, threeFour);
    hasher = ZOLTHasherCreate();
    // The missing numerator is hashed as 0, so the hash stays defined.
    ZOLTHasherAddUnsignedInt(&hasher, 0);
    ZOLTHasherAddUnsignedInt(&hasher, 4);
    EXPECT_EQ(missing.hash(), ZOLTHasherGetResult(&hasher));
}
