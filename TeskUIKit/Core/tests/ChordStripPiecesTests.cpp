// The strip's small pieces: piano key masks, spoken descriptions, the sizer's
// measuring and the pasteboard format.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChordStripFixtures.h"
#include "TeskUIKit/Core/ChordStrip/ChordEntryPasteboard.h"
#include "TeskUIKit/Core/ChordStrip/SpokenChordDescriptions.h"
#include "TeskUIKit/Core/ChordStrip/TeskFastChordViewSizer.h"

using namespace ChordStripTest;
using Tavrin::Size;
using ZOLTChordDrawing::ChordDisplay;
using ZOLTChordDrawing::ChordSize;

namespace {

// Turns the twelve flags into an ascending list of lit indices, so a case can state its keys as a
// plain list such as {0, 4, 7}.
std::vector<int> lit(const ZOLTChordDrawing::PianoKeyMask& mask) {
    std::vector<int> keys;
    for (int i = 0; i < 12; ++i)
        if (mask.mask[std::size_t(i)]) keys.push_back(i);
    return keys;
}

}  // namespace

TEST(ChordStripPianoKeyMask, LightsTheDisplayedChordWithItsBass) {
    Document document;
    struct Case {
        const char* chord;
        std::int64_t transposition;
        std::vector<int> keys;
        int root;
    };
    // The root column follows the bass and not the chord's name: "C/E" lights the same keys as "C"
    // but expects 4, and "Am7/G" expects 7 where A would be 9. With a transposition of 2, C (0, 4,
    // 7) has to light as D (2, 6, 9).
    for (const auto& c : std::vector<Case>{{"C", 0, {0, 4, 7}, 0},
                                           {"C/E", 0, {0, 4, 7}, 4},
                                           {"C", 2, {2, 6, 9}, 2},
                                           {"Cadd9", 0, {0, 2, 4, 7}, 0},
                                           {"Am7/G", 0, {0, 4, 7, 9}, 7}}) {
        // The document is shared by all the cases, so each one sets the transposition again, zero
        // included; otherwise the 2 of the third case would carry into the fourth.
        document.transposition->setTranspositionInterval(c.transposition);
        auto entry = document.storage->newChordEntry();
        entry->setChord(chord(c.chord));
        const auto mask = pianoKeyMaskForChordEntry(*document.chordManager, *entry);
        EXPECT_EQ(lit(mask), c.keys) << c.chord;
        EXPECT_EQ(mask.rootIndex, c.root) << c.chord;
        // The mask is worked out for the displayed chord, while the entry must keep the chord as
        // written, even when a transposition is set.
        EXPECT_EQ(*entry->chord(), chord(c.chord));
    }
}

TEST(ChordStripSpokenDescriptions, NotesAndChordsReadAsWords) {
    // The result is dereferenced without a check, so each name given here has to parse as a note.
    const auto note = [](const char* name) { return *ZNote::noteWithString(name); };
    EXPECT_EQ(accessibilityDescription(note("Bb")), "\"b\"-flat");
    EXPECT_EQ(accessibilityDescription(note("C")), "\"c\"");
    EXPECT_EQ(speechSynthesisDescription(note("F#")), "[[char ltrl]] F [[char norm]]-sharp");
    // A natural note has no accidental to describe, and the answer is then empty rather than an
    // empty word.
    EXPECT_FALSE(accidentalAccessibilityDescription(note("D")));

    struct Case {
        const char* chord;
        const char* accessible;
        const char* speech;
    };
    // The two texts differ in more than markup: for "G/B" the accessible one stops after the G,
    // while the spoken one goes on with "over" and the bass. A plain major chord such as "C" keeps
    // the space after its note though no quality follows.
    for (const auto& c : std::vector<Case>{
             {"C", "\"c\" ", "[[char ltrl]] C [[char norm]] "},
             {"Am7", "\"a\" minor 7", "[[char ltrl]] A [[char norm]] minor 7"},
             {"Dm", "\"d\" minor", "[[char ltrl]] D [[char norm]] [[emph -]] minor"},
             {"Esus4", "\"e\" sus 4", "[[char ltrl]] E [[char norm]] [[inpt PHON]] sUXs [[inpt TEXT]] 4"},
             {"Bbmaj7", "\"b\"-flat major 7", "[[char ltrl]] B [[char norm]]-flat major 7"},
             {"G/B", "\"g\" ",
              "[[char ltrl]] G [[char norm]]  [[emph -]] [[rate +100]] over [[char ltrl]] B [[char norm]] [[rate "
              "-100]]"},
         }) {
        EXPECT_EQ(accessibilityDescription(chord(c.chord)), c.accessible) << c.chord;
        EXPECT_EQ(speechSynthesisDescription(chord(c.chord)), c.speech) << c.chord;
    }
}

TEST(ChordStripSizer, EachChordIsMeasuredOncePerSlot) {
    // Both sizers write to this one log, so its order shows which of them measured and when. The
    // measurers hold it by reference, so it is declared before the sizers and outlives them.
    std::vector<std::string> measured;
    const auto factory = [&](ChordTitleMetrics metrics) -> TeskFastChordViewSizer::TitleMeasurer {
        return [&measured, metrics](const ZChord& c) {
            // One record is the metrics slot and the chord's text, as in "1:c"; a chord answered
            // from a sizer's cache leaves no record.
            measured.push_back(std::to_string(int(metrics)) + ":" + c.stringValue());
            // Long names are wide: fifteen points a character.
            return Size{double(c.stringValue().size()) * 15 + (metrics == ChordTitleMetrics::large ? 50 : 0), 20};
        };
    };
    TeskFastChordViewSizer full(false, factory), compact(true, factory);
    const auto c = ChordDisplay::name(chord("C"));
    // The title of "C" is 15 by 20 here, so the full form adds 26 to the width and 17 to the
    // height; the compact form below adds 18 and 13.
    EXPECT_EQ(full.size(c, ChordSize::regular), Size(41, 37));
    // A new but equal display must hit the same cache entry, since chords are matched by value and
    // not by object.
    EXPECT_EQ(full.size(ChordDisplay::name(chord("C")), ChordSize::regular), Size(41, 37));
    EXPECT_EQ(compact.size(c, ChordSize::regular), Size(33, 33));
    // A wide title sets the width; the height is the diagram's.
    const auto wide = ChordDisplay::guitar(chord("C#m7/G#"), ZOLTChordShape(), false);
    // Seven characters at 15 points give 105, which is the whole width: nothing is added around a
    // title wider than its diagram.
    EXPECT_EQ(full.size(wide, ChordSize::regular).width, 105.0);
    EXPECT_EQ(full.size(wide, ChordSize::regular).height, 106);
    EXPECT_EQ(full.size(wide, ChordSize::large).height, 169);
    // A transposed chord is another key.
    full.size(ChordDisplay::name(chord("D")), ChordSize::regular);
    // The same chord in another display shares its measurement.
    full.size(ChordDisplay::guitar(chord("C"), ZOLTChordShape(), true), ChordSize::regular);
    // Five records for eight calls: compact measures in a slot of its own, and the large size asks
    // again for a chord already measured at regular size.
    EXPECT_EQ(measured, (std::vector<std::string>{"1:c", "2:c", "1:c#m7/g#", "0:c#m7/g#", "1:d"}));
}

TEST(ChordStripPasteboard, AnEntryTravelsAsAKeyedArchive) {
    Document document;
    auto entries = addChords(*document.storage, {{123456, "Gb/Bb"}, {789, "Em"}});
    EXPECT_EQ(TeskChordEntryPasteboard::writableTypes(), (std::vector<std::string>{"com.quorvane.tesk.chordEntry"}));
    EXPECT_EQ(TeskChordEntryPasteboard::readableTypes(), TeskChordEntryPasteboard::writableTypes());
    auto data = TeskChordEntryPasteboard::propertyList(entries[0]);
    ASSERT_TRUE(data);
    auto back = TeskChordEntryPasteboard::entry(*data);
    ASSERT_TRUE(back.ok()) << back.error().debugDescription();
    EXPECT_EQ((*back)->eventId(), entries[0]->eventId());
    EXPECT_EQ((*back)->location(), 123456);
    EXPECT_EQ(*(*back)->chord(), chord("Gb/Bb"));
    // Checks the spelling and not just the pitch: G flat must not come back as F sharp, nor the
    // bass B flat as A sharp.
    EXPECT_TRUE((*back)->chord()->root().isFlat());
    EXPECT_TRUE((*back)->chord()->addedBase()->isFlat());

    auto both = TeskChordEntryPasteboard::entries(TeskChordEntryPasteboard::items(entries));
    ASSERT_EQ(both.size(), 2u);
    // "Em" has no bass, and the absence has to survive the trip as well.
    EXPECT_FALSE(both[1]->chord()->addedBase());
    EXPECT_EQ(both[1]->eventId(), entries[1]->eventId());
    // Damaged payloads give what still reads, and garbage gives nothing.
    auto cut = TeskChordEntryPasteboard::items(entries);
    // The three bytes come off the end, so the second entry is spoiled while the first can still
    // be read whole.
    cut.resize(cut.size() - 3);
    EXPECT_EQ(TeskChordEntryPasteboard::entries(cut).size(), 1u);
    EXPECT_TRUE(TeskChordEntryPasteboard::entries({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}).empty());
    // A single entry reports failure through its result, whereas the list form above just comes
    // back empty.
    EXPECT_FALSE(TeskChordEntryPasteboard::entry({0, 1, 2}).ok());
}
