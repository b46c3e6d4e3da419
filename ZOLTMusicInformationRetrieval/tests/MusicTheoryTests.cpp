// Spelled pitch classes, intervals, pitches, chords, scales, key signatures and
// durations.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ZOLTMusic/ZChordIntervals.h"
#include "ZOLTMusicInformationRetrieval/MusicTheory/Chord.h"
#include "ZOLTMusicInformationRetrieval/MusicTheory/Duration.h"
#include "ZOLTMusicInformationRetrieval/MusicTheory/PitchClass.h"
#include "ZOLTMusicInformationRetrieval/MusicTheory/ZOLTMusicConversions.h"

using namespace ZOLTMIR;
using P = PitchClass;
using I = Interval;

namespace {

// An absent list gives "none" and an empty list gives "", so the tests can tell a failed spelling
// from a result that holds no pitch classes, such as the signature of C major.
std::string names(const std::optional<std::vector<PitchClass>>& classes) {
    if (!classes) return "none";
    std::string text;
    // The space goes in front of each entry but the first, so the text has no trailing blank and
    // compares directly with literals such as "C E G".
    for (PitchClass p : *classes) text += (text.empty() ? "" : " ") + p.displayString();
    return text;
}

// Works like the overload above, with the octave number written straight after the spelling. A
// minor at octave 4 becomes "A4 C5 E5".
std::string names(const std::optional<std::vector<Pitch>>& pitches) {
    if (!pitches) return "none";
    std::string text;
    for (const Pitch& p : *pitches)
        text += (text.empty() ? "" : " ") + p.pitchClass().displayString() + std::to_string(p.octave());
    return text;
}

}  // namespace

TEST(PitchClass, EveryCodeAgreesWithItsLetterAndAlteration) {
    // The code table, value and flag of every spelling, and the five codes between letters.
    struct Case {
        PitchClass pitchClass;
        int value;
        // True for a single flat only; the double flat rows expect false even though their
        // modifier is also a flat one.
        bool flat;
        Modifier modifier;
        const char* display;
    };
    // A value is the semitone above C, wrapped into 0 to 11. C double flat is 0 - 2 = -2 and wraps
    // to 10, while B double sharp is 11 + 2 = 13 and wraps to 1.
    const Case cases[] = {
        {P::cff, 10, false, Modifier::doubleFlat, "C\U0001D12B"},
        {P::cf, 11, true, Modifier::flat, "C\u266D"},
        {P::c, 0, false, Modifier::none, "C"},
        {P::bs, 0, false, Modifier::sharp, "B\u266F"},
        {P::bss, 1, false, Modifier::doubleSharp, "B\U0001D12A"},
        {P::fff, 3, false, Modifier::doubleFlat, "F\U0001D12B"},
        {P::ess, 6, false, Modifier::doubleSharp, "E\U0001D12A"},
        {P::bf, 10, true, Modifier::flat, "B\u266D"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.pitchClass.value(), c.value) << c.display;
        EXPECT_EQ(c.pitchClass.flat(), c.flat) << c.display;
        EXPECT_EQ(c.pitchClass.modifier(), c.modifier) << c.display;
        EXPECT_EQ(c.pitchClass.displayString(), c.display);
        EXPECT_EQ(c.pitchClass.description(), c.display);
    }
    int count = 0;
    // The range runs one code past each end of 0 to 39, so the refusal of codes just outside the
    // table is tested together with the gaps inside it.
    for (int code = -1; code <= 40; ++code) {
        const auto p = PitchClass::fromRawValue(code);
        // The gaps separate the letter blocks of five codes: C has 0 to 4, D has 6 to 10, E has 12
        // to 16. F follows E directly at 17, so no gap lies between those two.
        const bool gap = code == 5 || code == 11 || code == 22 || code == 28 || code == 34 || code < 0 || code > 39;
        EXPECT_EQ(p.has_value(), !gap) << code;
        if (p) {
            // The count is raised before it is used as an index, so the first code found is
            // compared with entry 0. This also ties the order of allCases() to ascending codes.
            ++count;
            EXPECT_EQ(p->rawValue(), code);
            EXPECT_EQ(PitchClass::allCases()[std::size_t(count - 1)], *p);
        }
    }
    // Seven letters with five spellings each give 35, which is also the 40 codes from 0 to 39 less
    // the five gaps.
    EXPECT_EQ(count, 35);
    // Letter blocks: D's naturals and accidentals, and the codes of the naturals.
    EXPECT_EQ(P(P::d).rawValue(), 8);
    // A natural sits in the middle of its block, after the double flat and the flat. The block of
    // G is 23 to 27, so its natural is 25.
    EXPECT_EQ(P(P::g).rawValue(), 25);
    EXPECT_EQ(P(P::a).rawValue(), 31);
    EXPECT_EQ(P(P::b).base(), "B");
}

// Asking for sharps gives a spelling for each value from 0 to 11. Asking for flats gives one for
// the five black keys only, and callers must expect an empty result for the rest.
TEST(PitchClass, FromValueSpellsNaturalsSharpsAndBlackKeyFlats) {
    const char* sharps[12] = {"C", "C♯", "D", "D♯", "E", "F", "F♯", "G", "G♯", "A", "A♯", "B"};
    // A null entry stands for a white key, where a request for a flat spelling has no answer.
    const char* flats[12] = {nullptr, "D♭", nullptr, "E♭", nullptr, nullptr, "G♭", nullptr, "A♭", nullptr, "B♭", nullptr};
    for (int v = 0; v < 12; ++v) {
        EXPECT_EQ(PitchClass::fromValue(v, false)->displayString(), sharps[v]);
        const auto flat = PitchClass::fromValue(v, true);
        EXPECT_EQ(flat.has_value(), flats[v] != nullptr) << v;
        if (flat) {
            EXPECT_EQ(flat->displayString(), flats[v]);
        }
    }
    // Values outside 0 to 11 are refused and not wrapped, so 12 does not become C. Callers have to
    // reduce a sum to the range first.
    EXPECT_FALSE(PitchClass::fromValue(12, false));
    EXPECT_FALSE(PitchClass::fromValue(-1, false));
}

TEST(PitchClass, TextParsing) {
    struct Case {
        const char* text;
        std::optional<PitchClass> expected;
    };
    // Blanks and tabs around the text are dropped and case is ignored, but a newline, an inner
    // space or trailing text such as the 7 in "Db7" makes the whole text fail. The first letter is
    // the note and what follows is the alteration, so "BB" is B flat, "Bbb" is B double flat and
    // "B" alone is the natural.
    const Case cases[] = {
        {" c#\t", P::cs},       {"C♯", P::cs},  {"Db", P::df},   {"d♭", P::df},    {"Bb", P::bf},
        {"BB", P::bf},          {"CX", P::css}, {"c##", P::css}, {"C𝄪", P::css},   {"Bbb", P::bff},
        {"e𝄫", P::eff},         {"B", P::b},    {"", std::nullopt}, {"  \t", std::nullopt},
        {"C♮", std::nullopt},   {"Db7", std::nullopt}, {"C #", std::nullopt}, {"H", std::nullopt},
        {"c#\n", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = PitchClass::fromString(c.text);
        EXPECT_EQ(parsed.has_value(), c.expected.has_value()) << c.text;
        // The values are compared only when both sides hold one; a mismatch in presence has
        // already been reported by the check above, and reading an empty optional would be
        // undefined.
        if (parsed && c.expected) {
            EXPECT_EQ(*parsed, *c.expected) << c.text;
        }
    }
    // parse() neither lower-cases nor trims.
    EXPECT_TRUE(P(P::cs).parse("c#"));
    // parse() asks whether the text spells this one pitch class, and accepts the ASCII sign as
    // well as the musical one. Because case counts here, "Cx" matches C double sharp and "CX" does
    // not.
    EXPECT_TRUE(P(P::cs).parse("C♯"));
    EXPECT_FALSE(P(P::cs).parse(" C#"));
    EXPECT_FALSE(P(P::css).parse("CX"));
    EXPECT_TRUE(P(P::css).parse("Cx"));
    EXPECT_FALSE(P(P::c).parse(""));
    // The comparison is by spelling and not by sound, so the D flat object refuses "C#".
    EXPECT_FALSE(P(P::df).parse("C#"));
    // The result for a letter runs from its double flat at index 0 to its double sharp at index 4.
    // A character that names no letter gives an empty result.
    const auto letters = possiblePitchClasses('g');
    ASSERT_TRUE(letters);
    EXPECT_EQ((*letters)[0], P::gff);
    EXPECT_EQ((*letters)[4], P::gss);
    EXPECT_FALSE(possiblePitchClasses('h'));
}

// A sum keeps the musical spelling: the interval decides the letter and the alteration makes up
// the semitones. F less an augmented fourth is 5 - 6 = -1, which wraps to 11 and is written as C
// flat, not B.
TEST(PitchClass, SpelledSumsAndOffsets) {
    struct Case {
        PitchClass from;
        char op;
        Interval interval;
        std::optional<PitchClass> expected;
    };
    // Whole octaves drop out because a pitch class has none, so C plus an octave is C again and G
    // plus an eleventh is C. C double sharp raised by an augmented unison has no spelling, and the
    // sum is empty.
    const Case cases[] = {
        {P::c, '+', I::majorThird, P::e},           {P::a, '+', I::minorThird, P::c},
        {P::b, '+', I::minorSecond, P::c},          {P::c, '-', I::minorSecond, P::b},
        {P::f, '-', I::augmentedFourth, P::cf},     {P::e, '+', I::augmentedUnison, P::es},
        {P::c, '+', I::augmentedNinth, P::ef},      {P::c, '+', I::augmentedEleventh, P::gf},
        {P::ess, '+', I::augmentedUnison, P::fff},  {P::css, '+', I::augmentedUnison, std::nullopt},
        {P::c, '+', I::perfectOctave, P::c},        {P::g, '+', I::perfectEleventh, P::c},
    };
    for (const Case& c : cases) {
        const auto sum = c.op == '+' ? c.from + c.interval : c.from - c.interval;
        EXPECT_EQ(sum.has_value(), c.expected.has_value()) << c.from.displayString() << c.op << c.interval.rawValue();
        if (sum && c.expected) {
            EXPECT_EQ(*sum, *c.expected) << c.from.displayString() << c.op << c.interval.rawValue();
        }
    }
    // Offsets are plain differences of the values, signed and not wrapped. From C to B is 11 - 0 =
    // 11, and from B to C is 0 - 11 = -11 and not 1.
    EXPECT_EQ(P(P::c).offsetToPitchClass(P::b), 11);
    EXPECT_EQ(P(P::b).offsetToPitchClass(P::c), -11);
    // This is the same difference seen from the other end: the receiver's value less the
    // argument's, 11 - 0.
    EXPECT_EQ(P(P::b).offsetFromPitchClass(P::c), 11);
    // Two relations must be kept apart: isEnharmonicTo() compares the sound, while equality
    // compares the spelling, so C sharp and D flat are different pitch classes.
    EXPECT_TRUE(P(P::c).isEnharmonicTo(P::bs));
    EXPECT_NE(P(P::cs), P(P::df));
}

TEST(Interval, SizesOctavesAndSemitones) {
    // Raw values have holes, so a number between two valid ones can still be refused and
    // fromRawValue() has to be checked.
    EXPECT_FALSE(Interval::fromRawValue(47));
    EXPECT_FALSE(Interval::fromRawValue(58));
    EXPECT_EQ(*Interval::fromRawValue(51), I::augmentedNinth);
    EXPECT_EQ(Interval::allCases().size(), 33u);
    // Starting at 1 lets each entry be compared with the one before it. The strict comparison
    // proves ascending order and the absence of duplicates at once.
    for (std::size_t k = 1; k < Interval::allCases().size(); ++k)
        EXPECT_LT(Interval::allCases()[k - 1], Interval::allCases()[k]);
    // octaves() counts complete octaves: the perfect octave gives 1 and the diminished octave,
    // with 11 semitones, gives 0.
    EXPECT_EQ(I(I::perfectOctave).octaves(), 1);
    EXPECT_EQ(I(I::diminishedOctave).octaves(), 0);
    // The semitones agree with the spelled sum above C for every interval.
    for (Interval interval : Interval::allCases()) {
        const auto top = P(P::c) + interval;
        ASSERT_TRUE(top);
        EXPECT_EQ(interval.semitones() % 12, top->value()) << interval.rawValue();
        // The augmented seventh is the exception to the rule that 12 or more semitones mean one
        // octave: it spans 11 + 1 = 12 semitones but is still a seventh, so its octaves() is 0.
        EXPECT_EQ(interval.semitones() >= 12, interval.octaves() == 1 || interval == I::augmentedSeventh)
            << interval.rawValue();
    }
}

TEST(Pitch, MidiNumbersFrequenciesAndDescriptions) {
    // The note number is (octave + 1) * 12 plus the value of the pitch class, here 5 * 12 + 0 =
    // 60.
    EXPECT_EQ(Pitch(P::c, 4).midiNote(), 60);
    EXPECT_EQ(Pitch(P::a, 4).midiNote(), 69);
    // The octave number goes with the wrapped value, not with the written letter. C flat 4 is 5 *
    // 12 + 11 = 71, and B sharp 3 is 4 * 12 + 0 = 48.
    EXPECT_EQ(Pitch(P::cf, 4).midiNote(), 71);
    EXPECT_EQ(Pitch(P::bs, 3).midiNote(), 48);
    EXPECT_DOUBLE_EQ(Pitch(P::a, 4).frequency(), 440.0);
    // The description names the sound with sharps and loses the spelling, so it cannot serve to
    // restore a pitch.
    EXPECT_EQ(Pitch(P::df, 4).description(), "C♯4");
    // Note 0 is the C of octave -1, because the formula adds one to the octave. Black keys come
    // back as sharps, and a negative number gives no pitch.
    EXPECT_EQ(Pitch::fromMidiNote(0)->pitchClass(), P::c);
    EXPECT_EQ(Pitch::fromMidiNote(0)->octave(), -1);
    EXPECT_EQ(Pitch::fromMidiNote(61)->pitchClass(), P::cs);
    EXPECT_EQ(Pitch::fromMidiNote(61)->octave(), 4);
    EXPECT_FALSE(Pitch::fromMidiNote(-5));
    // Pitches are equal when they sound the same, unlike pitch classes, which are equal only when
    // spelled the same.
    EXPECT_EQ(Pitch(P::cs, 4), Pitch(P::df, 4));
    EXPECT_EQ(Pitch(P::bs, 3), Pitch(P::c, 3));
    // Equal pitches must hash alike or unordered containers would lose them, so the hash must not
    // depend on the spelling.
    EXPECT_EQ(std::hash<Pitch>()(Pitch(P::cs, 4)), std::hash<Pitch>()(Pitch(P::df, 4)));
}

TEST(Pitch, IntervalsKeepTheSound) {
    struct Case {
        Pitch from;
        char op;
        Interval interval;
        PitchClass pitchClass;
        std::int64_t octave;
    };
    // The expected octave follows from the sound. B4 is 71, and an augmented unison above it is 72
    // = 6 * 12 + 0, which makes B sharp 5. C4 less an augmented unison is 59 = 4 * 12 + 11, which
    // makes C flat 3.
    const Case cases[] = {
        {Pitch(P::a, 4), '+', I::majorThird, P::cs, 5},       {Pitch(P::c, 4), '+', I::perfectOctave, P::c, 5},
        {Pitch(P::c, 4), '+', I::majorNinth, P::d, 5},        {Pitch(P::b, 4), '+', I::augmentedUnison, P::bs, 5},
        {Pitch(P::c, 5), '-', I::minorSecond, P::b, 4},       {Pitch(P::c, 5), '-', I::perfectOctave, P::c, 4},
        {Pitch(P::c, 4), '-', I::augmentedUnison, P::cf, 3},  {Pitch(P::a, 4), '+', I::perfectEleventh, P::d, 6},
        {Pitch(P::c, 4), '+', I::augmentedSeventh, P::bs, 5}, {Pitch(P::d, 6), '-', I::perfectEleventh, P::a, 4},
    };
    for (const Case& c : cases) {
        const auto moved = c.op == '+' ? c.from + c.interval : c.from - c.interval;
        ASSERT_TRUE(moved);
        EXPECT_EQ(moved->pitchClass(), c.pitchClass) << c.interval.rawValue();
        EXPECT_EQ(moved->octave(), c.octave) << c.interval.rawValue();
        const std::int64_t sign = c.op == '+' ? 1 : -1;
        // This ties the spelled result to the plain arithmetic: the note number must move by
        // exactly the interval's semitones, upwards or downwards.
        EXPECT_EQ(moved->midiNote(), c.from.midiNote() + sign * c.interval.semitones());
    }
    // When the pitch class sum has no spelling, the pitch sum is empty too.
    EXPECT_FALSE(Pitch(P::css, 4) + I::augmentedUnison);
}

TEST(ChordQuality, ListsAndPitchClasses) {
    EXPECT_EQ(ChordQuality::allCases().size(), 30u);
    // Each list starts with the unison, a rule the chord table test at the end relies on when it
    // skips entry 0.
    for (ChordQuality quality : ChordQuality::allCases()) EXPECT_EQ(quality.intervals().front(), I::perfectUnison);
    EXPECT_EQ(names(ChordQuality(ChordQuality::major).pitchClasses(P::c)), "C E G");
    // A quality keeps its own list order, with the fourth after the fifth. A Chord built from the
    // same quality sorts it, giving C E F G.
    EXPECT_EQ(names(ChordQuality(ChordQuality::major4).pitchClasses(P::c)), "C E G F");
    EXPECT_EQ(ChordQuality(ChordQuality::minor11).intervals()[4], I::minorNinth);
    EXPECT_EQ(ChordQuality(ChordQuality::minor9).intervals()[4], I::majorNinth);
}

// The constructor adds the unison and the bass interval given last, sorts the intervals and
// removes duplicates. Equality and hashing can then work on one normal form.
TEST(Chord, ConstructionNormalisesTheIntervals) {
    const Chord fromList(P::c, {I::majorThird, I::perfectFifth}, I::minorSeventh);
    EXPECT_EQ(fromList.intervals(),
              (std::vector<Interval>{I::perfectUnison, I::majorThird, I::perfectFifth, I::minorSeventh}));
    // The bass here is the minor seventh and not the unison, which is what makes the chord count
    // as inverted.
    EXPECT_TRUE(fromList.isInverted());
    EXPECT_EQ(Chord(P::c, ChordQuality::major4, I::perfectUnison).intervals(),
              (std::vector<Interval>{I::perfectUnison, I::majorThird, I::perfectFourth, I::perfectFifth}));
    EXPECT_EQ(names(Chord(P::c, ChordQuality::major4, I::perfectUnison).pitchClasses()), "C E F G");
    // Even an empty list yields the unison, so the root is part of the chord.
    EXPECT_EQ(Chord(P::d, {}, I::perfectUnison).intervals(), std::vector<Interval>{I::perfectUnison});
    // The doubled third is stored once, leaving unison, third and fifth.
    EXPECT_EQ(Chord(P::c, {I::majorThird, I::majorThird, I::perfectFifth}, I::perfectUnison).intervals().size(), 3u);
    // Built from a quality or from its intervals in any order: equal, with equal hashes.
    const Chord minor(P::a, ChordQuality::minor, I::perfectUnison);
    const Chord same(P::a, {I::perfectFifth, I::minorThird}, I::perfectUnison);
    EXPECT_EQ(minor, same);
    EXPECT_EQ(minor.hash(), same.hash());
    // Roots compare by spelling, so C sharp major differs from D flat major although both sound
    // the same.
    EXPECT_NE(Chord(P::cs, ChordQuality::major, I::perfectUnison), Chord(P::df, ChordQuality::major, I::perfectUnison));
    // The bass takes part in equality. Both chords hold the same three intervals, as the minor
    // third already belongs to A minor, yet they differ.
    EXPECT_NE(minor, Chord(P::a, ChordQuality::minor, I::minorThird));
}

TEST(Chord, Descriptions) {
    struct Case {
        Chord chord;
        const char* text;
    };
    // The suffix comes from the full set of intervals. A third in the bass adds nothing new, so
    // the chord still reads "C", whereas a major second in the bass changes the set into one
    // without a suffix and gives "<unknown>".
    const Case cases[] = {
        {Chord(P::c, ChordQuality::major, I::perfectUnison), "C"},
        {Chord(P::c, ChordQuality::major, I::majorThird), "C"},
        {Chord(P::fs, ChordQuality::minor, I::perfectUnison), "F♯m"},
        {Chord(P::bf, ChordQuality::dominant7, I::perfectUnison), "B♭7"},
        {Chord(P::c, ChordQuality::major7, I::perfectUnison), "Cmaj7"},
        {Chord(P::c, ChordQuality::minor7, I::perfectUnison), "Cmin7"},
        {Chord(P::c, ChordQuality::sus4, I::perfectUnison), "Csus4"},
        {Chord(P::c, ChordQuality::sus2, I::perfectUnison), "Csus2"},
        {Chord(P::c, ChordQuality::major, I::majorSecond), "C<unknown>"},
        {Chord(P::c, ChordQuality::diminished, I::perfectUnison), "C<unknown>"},
        {Chord(P::e, {}, I::perfectUnison), "E<unknown>"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.chord.description(), c.text);
}

TEST(Chord, PitchesAndNotesAtAnOctave) {
    // Each interval is added to the root placed at the given octave, so the octave number rises
    // once the chord passes B: a minor third above A4 is C5.
    EXPECT_EQ(names(Chord(P::a, ChordQuality::minor, I::perfectUnison).pitchesAtOctave(4)), "A4 C5 E5");
    EXPECT_EQ(names(Chord(P::c, ChordQuality::add9, I::perfectUnison).pitchesAtOctave(4)), "C4 E4 G4 D5");
    // An eleventh is 17 semitones, so above G3 it is 55 + 17 = 72, which is C5.
    EXPECT_EQ(names(Chord(P::g, ChordQuality::dominant11, I::perfectUnison).pitchesAtOctave(3)),
              "G3 B3 D4 F4 A4 C5");
    EXPECT_EQ(names(Chord(P::css, {I::augmentedSecond}, I::perfectUnison).pitchesAtOctave(4)), "none");
    EXPECT_EQ(names(Chord(P::css, {I::augmentedSecond}, I::perfectUnison).pitchClasses()), "none");
    const auto notes = Chord(P::c, ChordQuality::major, I::perfectUnison).notesAtOctave(4, Duration::half());
    // The size checks are fatal because the line after them reads entry 2.
    ASSERT_TRUE(notes);
    ASSERT_EQ(notes->size(), 3u);
    EXPECT_EQ((*notes)[2], Note(Pitch(P::g, 4), Duration::half()));
}

TEST(Scale, DegreesAndDescriptions) {
    EXPECT_EQ(names(Scale(P::c, ScaleIntervalPattern::major).pitchClasses()), "C D E F G A B");
    EXPECT_EQ(names(Scale(P::a, ScaleIntervalPattern::minor).pitchClasses()), "A B C D E F G");
    // Degrees keep one letter each, so the seventh of F sharp major is E sharp and not F.
    EXPECT_EQ(names(Scale(P::fs, ScaleIntervalPattern::major).pitchClasses()), "F♯ G♯ A♯ B C♯ D♯ E♯");
    // The seventh degree would need F with three sharps, which has no spelling, and one missing
    // degree empties the whole result.
    EXPECT_EQ(names(Scale(P::gss, ScaleIntervalPattern::major).pitchClasses()), "none");
    // The degrees of a scale share the octave number passed in, unlike chord pitches, which climb:
    // here C4 follows B4.
    EXPECT_EQ(names(Scale(P::a, ScaleIntervalPattern::minor).pitchesAtOctave(4)), "A4 B4 C4 D4 E4 F4 G4");
    EXPECT_EQ(Scale(P::cs, ScaleIntervalPattern::major).description(), "C♯ Major");
    EXPECT_EQ(Scale(P::a, ScaleIntervalPattern::minor).description(), "A Minor");
}

// Each mode has fifteen signatures: none, one to seven sharps and one to seven flats. Other tonics
// are refused with an error.
TEST(KeySignature, FifteenSpellingsPerMode) {
    struct Case {
        PitchClass tonic;
        ScaleIntervalPattern mode;
        const char* letters;  // nullptr: no signature
        Modifier modifier;
    };
    const auto major = ScaleIntervalPattern::major, minor = ScaleIntervalPattern::minor;
    // Sharps are listed in the order F C G D A E B and flats in the reverse order. D sharp major
    // would need 2 + 7 = 9 sharps, which is beyond seven, so it has no signature.
    const Case cases[] = {
        {P::c, major, "", Modifier::none},          {P::a, minor, "", Modifier::none},
        {P::g, major, "F", Modifier::sharp},        {P::f, major, "B", Modifier::flat},
        {P::cs, major, "F C G D A E B", Modifier::sharp},
        {P::ef, minor, "B E A D G C", Modifier::flat},
        {P::cf, major, "B E A D G C F", Modifier::flat},
        {P::as, minor, "F C G D A E B", Modifier::sharp},
        {P::ds, major, nullptr, Modifier::none},    {P::gf, minor, nullptr, Modifier::none},
        {P::es, major, nullptr, Modifier::none},    {P::css, major, nullptr, Modifier::none},
    };
    for (const Case& c : cases) {
        const auto signature = KeySignature::make(c.tonic, c.mode);
        ASSERT_EQ(signature.ok(), c.letters != nullptr) << c.tonic.displayString();
        if (!signature) {
            EXPECT_EQ(signature.error().code, std::int64_t(KeySignatureError::UnknownKeySignature));
            // A refused signature holds no pitch classes to read, so the checks below must be
            // skipped.
            continue;
        }
        EXPECT_EQ(names(signature->pitchClasses()), c.letters);
        EXPECT_EQ(signature->modifier(), c.modifier);
    }
}

TEST(Duration, FractionsTempoAndEquality) {
    struct Case {
        Duration duration;
        double fraction;
    };
    // Each dot adds half of what was added before: a half with one dot is 0.5 + 0.25 = 0.75, and
    // with two dots 0.875. An absolute duration is no fraction of a whole note and reports 0.
    const Case cases[] = {
        {Duration::doubleWhole(), 2.0},
        {Duration::whole(), 1.0},
        {Duration::quarter(), 0.25},
        {Duration::sixtyFourth(), 0.015625},
        {Duration::dotted(Duration::Kind::half, 0), 0.5},
        {Duration::dotted(Duration::Kind::half, 1), 0.75},
        {Duration::dotted(Duration::Kind::half, 2), 0.875},
        {Duration::dotted(Duration::Kind::quarter, 1), 0.375},
        {Duration::absolute(1.5), 0.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(c.duration.fractionalValue(), c.fraction);

    const TimeSignature fourFour = *TimeSignature::make(4, Duration::quarter());
    const TimeSignature sixEight = *TimeSignature::make(6, Duration::eighth());
    // The tempo counts beats of the signature per minute. A quarter in 4/4 at 120 lasts 60 / 120 =
    // 0.5 seconds.
    EXPECT_DOUBLE_EQ(Duration::quarter().timeIntervalWithTempo(120, fourFour), 0.5);
    EXPECT_DOUBLE_EQ(Duration::whole().timeIntervalWithTempo(60, fourFour), 4.0);
    // In 6/8 the beat is the eighth, so a dotted quarter is 0.375 / 0.125 = 3 beats, and at 180
    // beats a minute that is 3 * 60 / 180 = 1 second.
    EXPECT_DOUBLE_EQ(Duration::dotted(Duration::Kind::quarter, 1).timeIntervalWithTempo(180, sixEight), 1.0);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Equality follows floating point rules, so a NaN duration is not even equal to itself.
    EXPECT_NE(Duration::absolute(nan), Duration::absolute(nan));
    EXPECT_NE(Duration::dotted(Duration::Kind::half, 1), Duration::dotted(Duration::Kind::half, 2));
    EXPECT_EQ(Duration::absolute(0.0), Duration::absolute(-0.0));
    // The two zeros compare equal but differ in their sign bit, so a hash of the raw bits would
    // break the rule that equal values hash alike.
    EXPECT_EQ(Duration::absolute(0.0).hash(), Duration::absolute(-0.0).hash());
    // Notes take over the equality of their pitches, so the spelling does not matter, but the
    // durations must match.
    EXPECT_EQ(Note(Pitch(P::cs, 4), Duration::quarter()), Note(Pitch(P::df, 4), Duration::quarter()));
    EXPECT_NE(Note(Pitch(P::cs, 4), Duration::quarter()), Note(Pitch(P::cs, 4), Duration::half()));
    EXPECT_EQ(Rest(Duration::eighth()), Rest(Duration::eighth()));
}

TEST(TimeSignature, BeatValuesDenominatorsAndTheSharedCommonTime) {
    EXPECT_EQ(TimeSignature::make(6, Duration::eighth())->denominator(), 8);
    EXPECT_EQ(TimeSignature::make(3, Duration::quarter())->denominator(), 4);
    // A beat count of zero is accepted; it is the beat value that make() is choosy about.
    EXPECT_EQ(TimeSignature::make(0, Duration::quarter())->beatCount(), 0);
    // make() refuses a half, a dotted quarter and an absolute duration as beat values. Cut time
    // has the denominator 2 all the same, so it has to be taken from cutTime().
    EXPECT_FALSE(TimeSignature::make(2, Duration::half()));
    EXPECT_FALSE(TimeSignature::make(2, Duration::dotted(Duration::Kind::quarter, 1)));
    EXPECT_FALSE(TimeSignature::make(2, Duration::absolute(1)));
    EXPECT_EQ(TimeSignature::cutTime().beatCount(), 2);
    EXPECT_EQ(TimeSignature::cutTime().denominator(), 2);

    // The common time is shared by the whole process. This copy is put back at the end, as later
    // tests would otherwise see three beats, and the checks in between are non-fatal so that the
    // restoring line is reached.
    const TimeSignature original = TimeSignature::commonTime();
    EXPECT_EQ(original, *TimeSignature::make(4, Duration::quarter()));
    TimeSignature::setCommonTime(*TimeSignature::make(3, Duration::quarter()));
    EXPECT_EQ(TimeSignature::commonTime().beatCount(), 3);
    TimeSignature::setCommonTime(original);
}

TEST(ZOLTMusicConversions, NotesAndChordTableRows) {
    EXPECT_EQ(*pitchClass(*ZNote::noteWithValue(1, true)), P::df);
    EXPECT_EQ(*pitchClass(*ZNote::noteWithValue(1, false)), P::cs);
    EXPECT_EQ(*pitchClass(*ZNote::noteWithValue(4, false)), P::e);
    EXPECT_EQ(zNote(P::bf), *ZNote::noteWithValue(10, true));
    // A ZNote keeps the value and a flat flag but not the letter, so B sharp becomes value 0 and C
    // double sharp becomes value 2. Converting back cannot bring the old spelling home.
    EXPECT_EQ(zNote(P::bs), *ZNote::noteWithValue(0, false));
    EXPECT_EQ(zNote(P::css), *ZNote::noteWithValue(2, false));
    // Every quality's row holds the quality's intervals in semitones, in list order,
    // except that the minor eleventh and thirteenth rows have the major ninth where the
    // qualities list the minor ninth.
    for (ChordQuality quality : ChordQuality::allCases()) {
        const ZChordIntervals* row = ZChordIntervalsWithID(zChordIntervalsIdentifier(quality));
        ASSERT_NE(row, nullptr);
        const auto& intervals = quality.intervals();
        // The rows leave out the unison, so interval k of the quality is found at entry k - 1 of
        // the row.
        for (std::size_t k = 1; k < intervals.size(); ++k) {
            const bool minorNinth = intervals[k] == I::minorNinth &&
                                    (quality == ChordQuality::minor11 || quality == ChordQuality::minor13);
            // The correction turns the 13 semitones of a minor ninth into the 14 of a major ninth
            // for the two qualities named above.
            EXPECT_EQ(row->mIntervals[k - 1], intervals[k].semitones() + (minorNinth ? 1 : 0)) << row->mID;
        }
        // The identifier must lead back to the same quality, which also shows that no two
        // qualities share a row.
        EXPECT_EQ(*chordQuality(row->mID), quality);
    }
    EXPECT_EQ(zChordIntervalsIdentifier(ChordQuality::major9), 19u);
    EXPECT_EQ(zChordIntervalsIdentifier(ChordQuality::minor9), 17u);
    EXPECT_FALSE(chordQuality(27));
}
