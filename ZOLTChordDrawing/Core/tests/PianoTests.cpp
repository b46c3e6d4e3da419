/*
 * Checks how chords become piano key masks and how those masks are drawn on a one-octave keyboard.
 * Chords are parsed, reduced to twelve pitch-class flags plus a bass note, rendered into a
 * recording context, and the recorded fills are then picked out by colour, clip, shape or order.
 * Several checks therefore depend on the order in which the keyboard paints its parts and on the
 * regular metrics, where white keys lie 10 apart. The last tests cover the display values that
 * wrap a chord with a shape or a mask.
 */
#include <gtest/gtest.h>

#include "RecordingContext.h"
#include "ZOLTChordDrawing/Core/ChordDisplay.h"
#include "ZOLTChordDrawing/Core/PianoDrawing.h"
#include "ZOLTMusic/ZChord.h"

using namespace ZOLTChordDrawing;
using ZOLTChordDrawing::Testing::RecordingContext;

namespace {
// The result is dereferenced unchecked, so the name must be one that parses.
ZChord chord(const char* name) { return *ZChord::chordWithString(name); }

// Takes pitch classes from 0 (C) to 11 (B) in whatever order; they are used directly as indices,
// so other values are not allowed.
std::array<bool, 12> keys(std::initializer_list<int> pitchClasses) {
    std::array<bool, 12> mask{};
    for (int k : pitchClasses) mask[std::size_t(k)] = true;
    return mask;
}

// Also checks that each saved graphics state was restored, so every test that draws through here
// covers that balance too.
RecordingContext draw(const PianoKeyMask& mask, PianoDrawingStyle style = {}) {
    RecordingContext context;
    pianoRenderer(mask.rootIndex, mask.mask, PianoDrawingMetrics::regular(), style).draw(context);
    EXPECT_EQ(context.depth(), 0);
    return context;
}

// The fills of the foreground colour whose shapes lie within a white key's column.
std::vector<RecordingContext::Fill> fillsOnWhiteKey(const RecordingContext& context, int whiteKey) {
    std::vector<RecordingContext::Fill> out;
    // Matches the default style's foreground, so it finds nothing in a drawing made with another
    // one.
    const Color fg = *PianoDrawingStyle().foregroundColor;
    for (const auto& f : context.fills) {
        if (!(f.color == fg) || f.clips.size() < 2) continue;  // a key's own clip inside the frame's
        const Rect clip = f.clips.back();
        // The innermost clip identifies the key: white key 2 has its clip starting at 2 * 10 + 2 =
        // 22. The comparison is exact, which works for the whole-number regular metrics.
        if (clip.minX() == whiteKey * 10 + 2) out.push_back(f);
    }
    return out;
}
}  // namespace

TEST(PianoKeyMask, ChordsMarkTheirPitchClassesAndTheBassNote) {
    struct Case {
        const char* chord;
        std::array<bool, 12> mask;
        int root;
    };
    // The root field holds the bass, not the chord's own root: "c" and "c/e" share the flags 0, 4
    // and 7, but the first gives 0 and the second 4.
    const Case cases[] = {
        {"c", keys({0, 4, 7}), 0},        {"c/e", keys({0, 4, 7}), 4},    {"am/e", keys({9, 0, 4}), 4},
        {"ebm", keys({3, 6, 10}), 3},     {"g7", keys({7, 11, 2, 5}), 7}, {"b/d#", keys({11, 3, 6}), 3},
        {"d/f#", keys({2, 6, 9}), 6},
    };
    for (const auto& c : cases) {
        const PianoKeyMask m = pianoKeyMask(chord(c.chord));
        EXPECT_EQ(m.mask, c.mask) << c.chord;
        EXPECT_EQ(m.rootIndex, c.root) << c.chord;
    }
}

TEST(PianoKeyMask, KeysMapToPitchClassesAndEqualityIgnoresTheRoot) {
    // The pressed note 6 and the root 5 differ on purpose, so a method that reads the wrong one of
    // the two fails. White key 3 is then the root without being pressed, and black key 3 is
    // pressed without being the root.
    PianoKeyMask m(keys({6}), 5);
    EXPECT_TRUE(m.isRootWhiteKey(3));   // F
    EXPECT_TRUE(m.pressedBlackKey(3));  // F♯
    EXPECT_FALSE(m.pressedWhiteKey(3));
    EXPECT_FALSE(m.isRootBlackKey(2 + 1));
    EXPECT_EQ(PianoKeyMask::pitchClassOfWhiteKey(6), 11);
    // Black keys are numbered by the white key to their left, so number 2 is skipped, there being
    // no black key between E and F.
    EXPECT_EQ(PianoKeyMask::pitchClassOfBlackKey(5), 10);
    EXPECT_EQ(pianoKeyMask(chord("c")), pianoKeyMask(chord("c/e")));
    // Values that compare equal must hash alike, so the hash has to leave out the root as equality
    // does.
    EXPECT_EQ(pianoKeyMask(chord("c")).hash(), pianoKeyMask(chord("c/e")).hash());
    EXPECT_NE(pianoKeyMask(chord("c")), pianoKeyMask(chord("cm")));
    EXPECT_EQ(PianoKeyMask().mask, (std::array<bool, 12>{}));
}

TEST(Piano, TheBassKeyIsAFilledShapeNotchedForItsBlackNeighboursAndOtherNotesAreDots) {
    struct Case {
        const char* chord;
        int bassWhiteKey;
        int notches;  // rounded rectangles cut from the key
        std::vector<int> dotKeys;
    };
    // A D chord has F♯ on a black key, so A on white key 5 is its one dot. D itself lies between
    // two black keys and has two notches, while C and E touch one black key each.
    const Case cases[] = {{"c", 0, 1, {2, 4}}, {"c/e", 2, 1, {0, 4}}, {"d", 1, 2, {5}}};
    for (const auto& c : cases) {
        const RecordingContext context = draw(pianoKeyMask(chord(c.chord)));
        const auto bass = fillsOnWhiteKey(context, c.bassWhiteKey);
        ASSERT_EQ(bass.size(), 1u) << c.chord;
        // With the even-odd rule, areas covered twice are left unfilled, which is how shapes added
        // to the same path cut notches out of the key.
        EXPECT_EQ(bass[0].rule, FillRule::evenOdd);
        const auto& elements = bass[0].path.elements();
        EXPECT_EQ(elements[0].kind, Path::Element::Kind::rect);
        EXPECT_EQ(bass[0].transform.map(elements[0].rect), Rect(c.bassWhiteKey * 10 + 2, 2, 7, 35)) << c.chord;
        // The first element is the key itself, so the rest of the path is the notches.
        EXPECT_EQ(int(elements.size()) - 1, c.notches) << c.chord;
        for (int w : c.dotKeys) {
            const auto dot = fillsOnWhiteKey(context, w);
            ASSERT_EQ(dot.size(), 1u) << c.chord << " key " << w;
            ASSERT_EQ(dot[0].path.elements().size(), 1u);
            EXPECT_EQ(dot[0].path.elements()[0].kind, Path::Element::Kind::ellipse);
            // For white key 2 the dot is expected at x = 23, 5 wide, near the bottom of the key.
            EXPECT_EQ(dot[0].transform.map(dot[0].path.elements()[0].rect), Rect(w * 10 + 3, 31, 5, 5)) << c.chord;
        }
    }
}

TEST(Piano, BlackKeysShowTheBassAsAnOutlineAndOtherNotesAsHoles) {
    // E♭ minor: E♭ (black key 1) is the bass, G♭ (3) and B♭ (5) are chord notes.
    const RecordingContext context = draw(pianoKeyMask(chord("ebm")));
    std::map<int, std::vector<Path::Element::Kind>> blackKeys;  // by left edge
    for (const auto& f : context.fills) {
        const auto& e = f.path.elements();
        // A black key is recognised by a first element that is a rounded rectangle 25 high,
        // measured in the path's own coordinates. This passes over the frame, separators and felt.
        if (e.empty() || e[0].kind != Path::Element::Kind::roundedRect || e[0].rect.height() != 25) continue;
        std::vector<Path::Element::Kind> kinds;
        for (const auto& element : e) kinds.push_back(element.kind);
        // The edge is doubled before it is cut to an integer, so a key drawn half a unit off, at
        // 7.5 say, would give 15 and not pass for the expected 14.
        blackKeys[int(f.transform.map(e[0].rect).minX() * 2)] = kinds;
    }
    using K = Path::Element::Kind;
    const std::map<int, std::vector<K>> expected = {
        {2 * 7, {K::roundedRect}},                  // C♯, centred (+0.5) on x = 10
        {2 * 17, {K::roundedRect, K::roundedRect}}, // E♭: outline
        {2 * 37, {K::roundedRect, K::ellipse}},     // G♭: hole
        {2 * 47, {K::roundedRect}},                 // A♭
        {2 * 57, {K::roundedRect, K::ellipse}},     // B♭: hole
    };
    EXPECT_EQ(blackKeys, expected);
    // The three notes all fall on black keys, so no white key may carry a foreground fill.
    for (int w = 0; w <= 6; ++w) EXPECT_TRUE(fillsOnWhiteKey(context, w).empty()) << w;
}

TEST(Piano, AnEmptyMaskDrawsTheBareKeyboard) {
    const RecordingContext context = draw(PianoKeyMask());
    // Frame, six separators, five black keys and the felt.
    EXPECT_EQ(context.fills.size(), 1u + 6 + 5 + 1);
    // The felt comes last so that it covers the top ends of the keys.
    const auto& felt = context.fills.back();
    EXPECT_EQ(felt.rects(), std::vector<Rect>{Rect(0, 0, 71, 3)});
    // The E-F separator runs from the top; the others start below the black keys.
    std::vector<Rect> separators;
    // Among the fills that hold a single shape, a width of 1 marks out the separators.
    for (const auto& f : context.fills)
        if (f.rects().size() == 1 && f.rects()[0].width() == 1) separators.push_back(f.rects()[0]);
    ASSERT_EQ(separators.size(), 6u);
    // Index 2 is the line between white keys 2 and 3, at x = 30. The others start at 25, where the
    // black keys end, and run 13 further to the same bottom edge at 38.
    EXPECT_EQ(separators[2], Rect(30, 0, 1, 38));
    EXPECT_EQ(separators[0], Rect(10, 25, 1, 13));
}

TEST(Piano, WithItsBackgroundTheKeyboardUsesTheOutlineAndSeparatorColours) {
    PianoDrawingStyle style;
    style.drawsBackground = true;
    const RecordingContext context = draw(PianoKeyMask(), style);
    // The background takes index 0 and pushes the frame to 1 and the first separator to 2.
    EXPECT_EQ(context.fills[0].color, style.backgroundColor);
    EXPECT_EQ(context.fills[1].color, ZOLTChordColor::colorNamed("pianoOutline"));
    EXPECT_EQ(context.fills[2].color, ZOLTChordColor::colorNamed("pianoKeySeparator"));
}

TEST(Piano, MetricsGiveTheDrawingSize) {
    // Seven white keys 10 apart and one closing unit give 71; at 15 apart the large width is 106.
    EXPECT_EQ(PianoDrawingMetrics::regular().drawingSize(), (Size{71, 39}));
    EXPECT_EQ(PianoDrawingMetrics::large().drawingSize(), (Size{106, 65}));
    EXPECT_EQ(keyboardElement(PianoDrawingMetrics::large(), PianoKeyMask(), {}).size, (Size{106, 65}));
}

TEST(ChordDisplay, FormsCompareByEveryPartButAKeyMaskRoot) {
    const ZOLTChordShape c = ZOLTChordShape::shapeForFretNumberString("x,3,2,0,1,0");
    const ZOLTChordShape c2 = ZOLTChordShape::shapeForFretNumberString("x,3,5,5,5,3");
    EXPECT_EQ(ChordDisplay::name(chord("c")), ChordDisplay::name(chord("c")));
    EXPECT_NE(ChordDisplay::name(chord("c")), ChordDisplay::name(chord("cm")));
    EXPECT_NE(ChordDisplay::guitar(chord("c"), c, false), ChordDisplay::guitar(chord("c"), c, true));
    EXPECT_NE(ChordDisplay::guitar(chord("c"), c, false), ChordDisplay::guitar(chord("c"), c2, false));
    // The same flags with roots 0 and 4 still compare equal, because the mask's own equality
    // ignores the root.
    EXPECT_EQ(ChordDisplay::simplePiano(chord("c"), PianoKeyMask(keys({0, 4, 7}), 0)),
              ChordDisplay::simplePiano(chord("c"), PianoKeyMask(keys({0, 4, 7}), 4)));
    EXPECT_NE(ChordDisplay::name(chord("c")), ChordDisplay::simplePiano(chord("c"), pianoKeyMask(chord("c"))));
    EXPECT_EQ(ChordDisplay::guitar(chord("c"), c, true).chord(), chord("c"));
}

TEST(ChordDisplay, RawValuesOutsideTheCasesGiveNoValue) {
    // Both conversions return an optional, so a stored number beyond the known cases gives no
    // value instead of an invalid enumerator.
    EXPECT_EQ(chordSizeFromRawValue(1), ChordSize::large);
    EXPECT_FALSE(chordSizeFromRawValue(2));
    EXPECT_EQ(chordsViewDisplayFromRawValue(2), ChordsViewDisplay::simplePiano);
    EXPECT_FALSE(chordsViewDisplayFromRawValue(3));
    EXPECT_FALSE(chordsViewDisplayFromRawValue(-1));
    EXPECT_EQ(allChordsViewDisplays.size(), 3u);
}
