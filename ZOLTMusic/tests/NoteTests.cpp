/*
 * Exercises notes, which are a pitch class from 0 to 11 plus a flat flag, and pitches, which are a
 * one-byte number with a remembered spelling. For notes the spelling counts in equality and hash;
 * for pitches it affects the printed name but neither of those. Out-of-range input gives an empty
 * optional when a note or pitch is created, is ignored by the note's setter, and wraps in pitch
 * arithmetic.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "Printing.h"
#include "ZOLTMusic/ZNote.h"
#include "ZOLTMusic/ZOLTHasher.h"
#include "ZOLTMusic/ZPitch.h"

namespace {

ZNote note(const char* text) {
    return *ZNote::noteWithString(text);
}

}  // namespace

TEST(ZNote, ParsesEveryAsciiSpellingInAnyCaseWithSpaces) {
    // The spelling, display, value and flat tables run in parallel, so one row index must describe
    // the same note in all of them.
    for (std::size_t row = 0; row < kNamedNoteEntriesCount; ++row) {
        std::string upper = kNamedNoteEntries[row];
        // Raises just the letter name, since a following "b" is the flat sign.
        upper[0] = char(upper[0] - 'a' + 'A');
        // The bytes C2 A0 are a no-break space, which is trimmed like a plain space or tab.
        for (const std::string& text : {std::string(kNamedNoteEntries[row]), upper, " \t" + upper + "\xC2\xA0 "}) {
            auto parsed = ZNote::noteWithString(text);
            ASSERT_TRUE(parsed) << text;
            EXPECT_EQ(parsed->string(), kNamedNoteEntries[row]);
            EXPECT_EQ(parsed->displayString(), gNoteDisplayStrings[row]);
            EXPECT_EQ(parsed->noteValue(), gNoteValueIndexes[row]);
            EXPECT_EQ(parsed->isFlat(), gFlatNoteMapping[row]);
        }
    }
}

TEST(ZNote, RejectsOtherSpellings) {
    // E sharp, C flat, F flat and B sharp exist in music but are not in the spelling table. A
    // space between characters is not skipped, and the lone byte FF is not valid UTF-8.
    for (const char* text : {"C♯", "E#", "H", "Cb", "Fb", "B#", "c##", "", " ", "c d", "\xFF", "cb\n"}) {
        EXPECT_FALSE(ZNote::noteWithString(text)) << text;
    }
}

TEST(ZNote, SharpAndFlatSpellingsAreEnharmonicButNotEqual) {
    const ZNote cSharp = note("C#");
    const ZNote dFlat = note("Db");
    EXPECT_EQ(cSharp.string(), "c#");
    EXPECT_EQ(cSharp.description(), "C♯");
    EXPECT_EQ(dFlat.string(), "db");
    EXPECT_EQ(dFlat.description(), "D♭");
    EXPECT_EQ(cSharp.noteValue(), 1);
    EXPECT_EQ(dFlat.noteValue(), 1);
    EXPECT_TRUE(dFlat.isFlat());
    EXPECT_FALSE(cSharp.isEqualToNote(dFlat));
    EXPECT_TRUE(cSharp.isEnharmonicallyEquivalentToNote(dFlat));
    EXPECT_FALSE(cSharp.isEqualToNote(std::nullopt));
    EXPECT_FALSE(cSharp.isEnharmonicallyEquivalentToNote(std::nullopt));
    // The flat flag is part of the hash, so the two spellings differ there as they do in equality.
    EXPECT_NE(cSharp.hash(), dFlat.hash());
}

TEST(ZNote, FromValue) {
    // A natural has no flat spelling, so the requested flag is dropped. Keeping it would make this
    // C unequal to a parsed one.
    auto cFlat = ZNote::noteWithValue(0, true);
    ASSERT_TRUE(cFlat);
    EXPECT_EQ(cFlat->string(), "c");
    EXPECT_FALSE(cFlat->isFlat());
    EXPECT_EQ(ZNote::noteWithValue(10, true)->string(), "bb");
    EXPECT_EQ(ZNote::noteWithValue(10)->string(), "a#");
    EXPECT_FALSE(ZNote::noteWithValue(12));
    EXPECT_FALSE(ZNote::noteWithValue(255, true));
    for (std::uint8_t value = 0; value < 12; ++value) {
        EXPECT_EQ(ZNote::noteWithValue(value)->noteValue(), value);
        EXPECT_EQ(ZNote::noteWithValue(value)->hasAccidental(), gNoteHasAccidentalMapping[value]);
        // 0xAB5 has the bits 0, 2, 4, 5, 7, 9 and 11 set, the natural notes. Bit 1 is clear, so
        // value 1 has an accidental.
        EXPECT_EQ(ZNote::noteWithValue(value)->hasAccidental(), ((0xAB5 >> value) & 1) == 0);
    }
}

TEST(ZNote, Offsets) {
    EXPECT_EQ(note("Db").noteWithOffset(2), note("Eb"));
    // Landing on a natural loses the flat flag.
    EXPECT_EQ(note("Db").noteWithOffset(1), note("D"));
    EXPECT_EQ(note("E").noteWithOffset(2), note("F#"));
    EXPECT_EQ(note("C").noteWithOffset(-1), note("B"));
    // 1 - 14 = -13 has to wrap upward to 11. The % operator of C++ alone would leave -1.
    EXPECT_EQ(note("Db").noteWithOffset(-14), note("B"));
    EXPECT_EQ(note("Eb").noteWithOffset(-13), note("D"));
    // From B up to C is 0 - 11, wrapped to 1. The opposite direction below gives 11, and the two
    // add up to 12 unless the notes are the same.
    EXPECT_EQ(note("B").offsetToNote(note("C")), 1);
    EXPECT_EQ(note("B").offsetFromNote(note("C")), 11);
    EXPECT_EQ(note("C").offsetToNote(note("C")), 0);
}

TEST(ZNote, HashFeedsPitchClassThenFlatFlag) {
    EXPECT_EQ(note("C").hash(), 0x770210F7u);
    // Feeds the pitch class first and the flat flag second; swapping them would change the hash.
    ZOLTHasher hasher = ZOLTHasherCreate();
    ZOLTHasherAddUnsignedInt(&hasher, 3);
    ZOLTHasherAddUnsignedInt(&hasher, 1);
    EXPECT_EQ(note("Eb").hash(), ZOLTHasherGetResult(&hasher));
}

TEST(ZNote, SetNoteValueKeepsAPitchClass) {
    ZNote n = note("E");
    // A value above 11 is ignored, neither wrapped nor clamped, so E stays at 4.
    n.setNoteValue(12);
    EXPECT_EQ(n.noteValue(), 4);
    n.setNoteValue(200);
    EXPECT_EQ(n.noteValue(), 4);
    EXPECT_FALSE(n.hasAccidental());
    n.setNoteValue(11);
    EXPECT_EQ(n.noteValue(), 11);
}

TEST(ZNote, AllNoteNamesIsOneSharedList) {
    // Sized before the threads start, so each one writes its own element and the vector never
    // reallocates under them.
    std::vector<const std::vector<std::string>*> seen(8);
    std::vector<std::thread> threads;
    // Several threads may make the first call at the same time, and all must get the same list.
    // The index is captured by value because the loop goes on changing it.
    for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &ZNote::allNoteNames(); });
    // All threads must be joined before their results are read.
    for (auto& thread : threads) thread.join();
    for (auto* list : seen) EXPECT_EQ(list, seen[0]);
    // Seven naturals plus five sharp and five flat spellings.
    ASSERT_EQ(seen[0]->size(), 17u);
    EXPECT_EQ(seen[0]->front(), "c");
    EXPECT_EQ((*seen[0])[2], "db");
    EXPECT_EQ(seen[0]->back(), "b");
}

TEST(ZPitch, FromNoteAndOctave) {
    struct Case {
        const char* note;
        int octave;
        int midi;
    };
    // The number is 12 * (octave + 1) + pitch class: A4 is 60 + 9 = 69, and D sharp in octave 20
    // is 252 + 3 = 255, the highest that fits.
    for (const Case& c : {Case{"C", 4, 60}, Case{"A", 4, 69}, Case{"C", -1, 0}, Case{"E", 2, 40}, Case{"B", 9, 131},
                          Case{"D#", 19, 243}, Case{"D#", 20, 255}}) {
        auto pitch = ZPitch::pitchWithNote(note(c.note), std::int8_t(c.octave));
        ASSERT_TRUE(pitch) << c.note << c.octave;
        EXPECT_EQ(pitch->midiNote(), c.midi) << c.note << c.octave;
    }
    EXPECT_DOUBLE_EQ(ZPitch::pitchWithNote(note("A"), 4)->frequency(), 440.0);
    // 57 lies 12 semitones below A4, which halves the frequency.
    EXPECT_DOUBLE_EQ(ZPitch(57).frequency(), 220.0);
}

TEST(ZPitch, BadOctaveGivesNone) {
    // 12 * (-2 + 1) = -12 is below the lowest number.
    EXPECT_FALSE(ZPitch::pitchWithNote(note("C"), -2));
    EXPECT_FALSE(ZPitch::pitchWithNote(note("B"), -128));
    // Beyond what one byte holds, rather than wrapping to a low pitch.
    EXPECT_FALSE(ZPitch::pitchWithNote(note("E"), 20));
    // 12 * 128 = 1536 is a multiple of 256 and would wrap to 0.
    EXPECT_FALSE(ZPitch::pitchWithNote(note("C"), 127));
}

TEST(ZPitch, OctaveNoteNumberAndDescription) {
    const ZPitch lowest(0);
    EXPECT_EQ(lowest.octave(), -1);
    // The minus sign belongs to the octave number -1.
    EXPECT_EQ(lowest.description(), "C-1");
    const ZPitch cSharp4 = *ZPitch::pitchWithNote(note("C#"), 4);
    EXPECT_EQ(cSharp4.description(), "C♯4");
    EXPECT_EQ(cSharp4.noteNumber(), 1);
    // A pitch made from a bare number is spelled with a sharp.
    EXPECT_EQ(ZPitch(61).note(), note("C#"));
    // 255 / 12 is 21 in whole numbers, less 1 gives 20.
    EXPECT_EQ(ZPitch(255).octave(), 20);
}

TEST(ZPitch, SpellingIsKeptButIgnoredByEquality) {
    ZPitch dFlat4 = *ZPitch::pitchWithNote(note("Db"), 4);
    EXPECT_EQ(dFlat4.description(), "D♭4");
    EXPECT_EQ(dFlat4, ZPitch(61));
    // Equality ignores the spelling, so the hash must ignore it too.
    EXPECT_EQ(dFlat4.hash(), ZPitch(61).hash());
    EXPECT_EQ(ZPitch(60).hash(), 0x270011BAu);

    // The new note has the same pitch class, so the name changes and the number stays 61.
    dFlat4.setNote(note("C#"));
    EXPECT_EQ(dFlat4.description(), "C♯4");
    EXPECT_EQ(dFlat4.midiNote(), 61);
}

TEST(ZPitch, ArithmeticWrapsInOneByte) {
    EXPECT_EQ(ZPitch(255).pitchAtOffset(1).midiNote(), 0);
    EXPECT_EQ(ZPitch(0).pitchAtOffset(-1).midiNote(), 255);
    EXPECT_EQ(ZPitch(60).pitchAtOffset(7).midiNote(), 67);
    // Even an offset of 0 builds the result from the number alone, so the flat spelling is lost.
    EXPECT_EQ(ZPitch::pitchWithNote(note("Db"), 4)->pitchAtOffset(0).description(), "C♯4");
    EXPECT_EQ(ZPitch(64).offsetFromPitch(ZPitch(60)), 4);
    EXPECT_EQ(ZPitch(60).offsetFromPitch(ZPitch(64)), -4);
    // The difference is a signed byte: 200 does not fit and becomes 200 - 256 = -56.
    EXPECT_EQ(ZPitch(200).offsetFromPitch(ZPitch(0)), -56);
}

TEST(ZPitch, CompareSortsHighestFirst) {
    std::vector<ZPitch> pitches = {ZPitch(40), ZPitch(64), ZPitch(52)};
    // A negative result puts the higher pitch first, so this sort runs from high to low.
    std::sort(pitches.begin(), pitches.end(), [](const ZPitch& a, const ZPitch& b) { return a.compare(b) < 0; });
    EXPECT_EQ(pitches, (std::vector<ZPitch>{ZPitch(64), ZPitch(52), ZPitch(40)}));
    EXPECT_EQ(ZPitch(60).compare(ZPitch(60)), 0);
    // Positive because the other pitch is higher, the reverse of the usual numeric order.
    EXPECT_EQ(ZPitch(60).compare(ZPitch(61)), 1);
}
