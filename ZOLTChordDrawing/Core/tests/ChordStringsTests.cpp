/*
 * Checks how chord names are typeset: which font, kerning, size and baseline offset each character
 * of the attributed text receives. Most checks read the run that covers a given character. The
 * last test is about identity instead, and compares the addresses of cached attributes.
 */
#include <gtest/gtest.h>

#include "ZOLTChordDrawing/Core/ChordStrings.h"
#include "ZOLTMusic/ZChord.h"

using namespace ZOLTChordDrawing;

namespace {
// The two fonts differ only in name, so the name alone tells which one a character was given.
const FontSpec base{"Base", 18};
const FontSpec accidental{"Accidental", 18};

// Per character: the font name and the kerning, as "name:kern".
std::vector<std::string> layout(const AttributedText& text) {
    std::vector<std::string> out;
    // Indices count characters and not bytes: the double flat takes four bytes in UTF-8 but gives
    // a single entry in the cases below.
    for (std::size_t i = 0; i < text.length(); ++i) {
        const TextRun* run = text.runAt(i);
        out.push_back(run->font.name + ":" + std::to_string(int(run->kern)));
    }
    return out;
}
}  // namespace

TEST(ChordStrings, AccidentalsTakeTheAccidentalFontAndAPointOfSpaceEitherSide) {
    struct Case {
        const char* text;
        std::vector<std::string> characters;
    };
    // Kerning adds space after a character, so space before an accidental has to be set on the
    // character in front of it. In C♯m7 both C and ♯ therefore carry 1 and m carries 0. A leading
    // accidental has nothing in front, so ♭9 has only its own 1.
    const Case cases[] = {
        {"C♯m7", {"Base:1", "Accidental:1", "Base:0", "Base:0"}},
        {"E𝄫", {"Base:1", "Accidental:1"}},
        {"F𝄪", {"Base:1", "Accidental:1"}},
        {"Am7", {"Base:0", "Base:0", "Base:0"}},
        {"♭9", {"Accidental:1", "Base:0"}},
        {"D♭♭", {"Base:1", "Accidental:1", "Accidental:1"}},
        {"G𝄫/B♮", {"Base:1", "Accidental:1", "Base:0", "Base:1", "Accidental:1"}},
    };
    for (const auto& c : cases) {
        const AttributedText text = attributedChordString(c.text, base, accidental, Color::black());
        EXPECT_EQ(text.string(), c.text);
        EXPECT_EQ(layout(text), c.characters) << c.text;
        for (const auto& run : text.runs()) EXPECT_EQ(run.color, Color::black());
    }
    // Without accidentals the text is one run.
    EXPECT_EQ(attributedChordString("Am7", base, accidental, std::nullopt).runs().size(), 1u);
}

TEST(ChordStrings, RootAndModifierAreTypesetAlikeAndAlignmentCoversTheWhole) {
    const AttributedText text = stringForChord("B♭", "maj7", base, accidental, Color::black());
    EXPECT_EQ(text.string(), "B♭maj7");
    EXPECT_EQ(layout(text), (std::vector<std::string>{"Base:1", "Accidental:1", "Base:0", "Base:0", "Base:0", "Base:0"}));
    EXPECT_EQ(withParagraphAlignment(text, TextAlignment::center).alignment(), TextAlignment::center);
    // Aligning an empty text must leave it empty, without inventing a run to hold the alignment.
    EXPECT_TRUE(withParagraphAlignment(AttributedText(), TextAlignment::center).isEmpty());
    // The short form supplies its own pair of fonts, both at size 18.
    const AttributedText standard = stringForChord("F♯", "");
    EXPECT_EQ(standard.runAt(0)->font, (FontSpec{"CharisSIL", 18}));
    EXPECT_EQ(standard.runAt(1)->font, (FontSpec{"BravuraText", 18}));
}

TEST(ChordStrings, TheChordCategorySetsTheNoteAccidentalSmallerAndRaised) {
    const AttributedText root = ZChordDrawing::attributedStringForRoot("F♯", 15, std::nullopt, "Named");
    ASSERT_EQ(root.runs().size(), 2u);
    EXPECT_EQ(root.runs()[0].font, (FontSpec{"Named", 15}));
    EXPECT_EQ(root.runs()[1].font, (FontSpec{"AppleSymbols", 14}));
    // At base size 15 the accidental is one point smaller and raised by 4.
    EXPECT_EQ(root.runs()[1].baselineOffset, 4);

    const auto chord = ZChord::chordWithString("c#m7/g#");
    ASSERT_TRUE(chord);
    const AttributedText description = ZChordDrawing::attributedStringDescription(*chord, 20, Color::black(), "Named");
    // Input in lower case with # comes out with capitals and real sharp signs. The characters are
    // C, ♯, m, 7, /, G, ♯, so index 4 is the slash and 5 begins the bass note.
    EXPECT_EQ(description.string(), "C♯m7/G♯");
    EXPECT_EQ(description.runAt(2)->font.name, "HelveticaNeue");  // the quality
    EXPECT_EQ(description.runAt(4)->font.name, "HelveticaNeue");  // the slash
    EXPECT_EQ(description.runAt(5)->font.name, "Named");
    EXPECT_EQ(description.runAt(6)->font.name, "AppleSymbols");
    // Defaults: size 15, black at 0.7 opacity.
    const AttributedText plain = ZChordDrawing::attributedStringDescription(*ZChord::chordWithString("c"));
    EXPECT_EQ(plain.string(), "C");
    EXPECT_EQ(plain.runs()[0].font.size, 15);
    EXPECT_EQ(plain.runs()[0].color, Color::white(0, 0.7));
}

TEST(ChordStrings, CachedAttributesAreSharedPerSizeColourAndFont) {
    // No colour and black are separate cache keys, even if they might look the same when drawn.
    EXPECT_NE(ZChordDrawing::keyForSize(12, std::nullopt), ZChordDrawing::keyForSize(12, Color::black()));
    const auto& a = ZChordDrawing::textAttributesWithFontSize(12, Color::black(), "One");
    const auto& b = ZChordDrawing::textAttributesWithFontSize(12, Color::black(), "Two");
    EXPECT_NE(a.font, b.font);
    // The first reference is compared after a second entry has been added, so the cache must keep
    // its entries at fixed addresses as it grows.
    EXPECT_EQ(&a, &ZChordDrawing::textAttributesWithFontSize(12, Color::black(), "One"));
    EXPECT_EQ(&ZChordDrawing::modAttributesFromBaseSize(12, std::nullopt),
              &ZChordDrawing::modAttributesFromBaseSize(12, std::nullopt));
    EXPECT_NE(&ZChordDrawing::modAttributesFromBaseSize(12, std::nullopt),
              &ZChordDrawing::modAttributesFromBaseSize(12, Color::black()));
}
