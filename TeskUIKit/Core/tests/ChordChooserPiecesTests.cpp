// The chooser's segmented-control geometry and the library's small panels:
// shortcut texts, the key override lists and the frequency range band.

#include <gtest/gtest.h>

#include "TeskUIKit/Core/ChordChooser/MenuKeystrokeFormatter.h"
#include "TeskUIKit/Core/ChordChooser/SegmentedControlLayout.h"
#include "TeskUIKit/Core/ChordChooser/SmallPanels.h"
#include "ZOLTMusic/ZChord.h"

namespace {
// The parse result is dereferenced without a check, so a tonic must be text that chordWithString
// accepts. A trailing m, as in "C#m", makes the key minor.
ZKey key(const char* tonic) {
    return ZKey(*ZChord::chordWithString(tonic));
}
}  // namespace

TEST(SegmentedControlLayoutTest, SegmentsShareTheWidthEquallyAndThePillCoversOne) {
    // The margins and gaps leave 300 - 20 - 32 = 248 points, about 82.67 for a segment. The widest
    // title needs 50, so the title widths play no part until the control gets narrow.
    const auto layout = SegmentedControlLayout::layout({20, 50, 30}, {300, 26});
    ASSERT_EQ(layout.guides.size(), 3u);
    // 10 in from each end, 16 apart, equal widths.
    const double width = (300 - 20 - 32) / 3.0;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(layout.guides[i].minX(), 10 + double(i) * (width + 16));
        EXPECT_DOUBLE_EQ(layout.guides[i].width(), width);
        EXPECT_DOUBLE_EQ(layout.guides[i].minY(), 2);
        EXPECT_DOUBLE_EQ(layout.guides[i].height(), 22);
    }
    // The pill reaches 8 points past its segment on both sides, half of the 16-point gap, which
    // makes it 16 wider than the segment.
    const auto pill = layout.pillRect(1, {300, 26});
    ASSERT_TRUE(pill);
    EXPECT_DOUBLE_EQ(pill->minX(), layout.guides[1].minX() - 8);
    EXPECT_DOUBLE_EQ(pill->width(), width + 16);
    EXPECT_DOUBLE_EQ(pill->minY(), 2);
    EXPECT_DOUBLE_EQ(pill->height(), 22);
    // Index 3 is one past the last segment and must give no pill.
    EXPECT_FALSE(layout.pillRect(3, {300, 26}));

    // A narrow control still gives the widest title its room.
    EXPECT_DOUBLE_EQ(SegmentedControlLayout::minimumWidth({20, 50, 30}), 20 + 32 + 150);
    // At 10 points the equal share would be negative, (10 - 52) / 3, so the widest title's 50
    // takes over as the segment width.
    const auto narrow = SegmentedControlLayout::layout({20, 50, 30}, {10, 26});
    EXPECT_DOUBLE_EQ(narrow.guides[0].width(), 50);
    EXPECT_TRUE(SegmentedControlLayout::layout({}, {300, 26}).guides.empty());
}

TEST(SegmentedControlLayoutTest, ClicksFindTheirSegmentAndGapsFindNone) {
    // Two segments share 200 - 20 - 16 = 164 points, 82 apiece: the first spans 10 to 92, the gap
    // 92 to 108, the second 108 to 190. The clicks at 15, 149, 100 and 4 are chosen from these.
    const auto layout = SegmentedControlLayout::layout({30, 30}, {200, 26});
    EXPECT_EQ(layout.segmentAt({15, 10}), 0);
    EXPECT_EQ(layout.segmentAt({layout.guides[1].midX(), 10}), 1);
    EXPECT_EQ(layout.segmentAt({layout.guides[0].maxX() + 8, 10}), std::nullopt);  // the gap
    EXPECT_EQ(layout.segmentAt({4, 10}), std::nullopt);                            // the margin
    // Scores are clamped to 0 to 4 dots: -2 marks none and 7 marks four.
    for (const auto& [score, dots] :
         std::vector<std::pair<int, int>>{{-2, 0}, {0, 0}, {1, 1}, {3, 3}, {4, 4}, {7, 4}}) {
        EXPECT_EQ(SegmentedControlLayout::markedDots(score), dots) << score;
    }
}

TEST(MenuKeystrokeFormatterTest, NamesModifiersAsTheLinuxMenusDo) {
    constexpr std::uint64_t shift = 0x20000, control = 0x40000, option = 0x80000, command = 0x100000, caps = 0x10000;
    struct Case {
        const char* key;
        std::uint64_t mask;
        const char* text;
    };
    // Names come in the order Super, Ctrl, Alt, Shift, whatever the order of the bits. Control
    // alone reads Alt with the digit 2 but Super with a letter. Caps adds no name, a capital
    // letter does not imply Shift, and an empty key leaves the plus at the end.
    for (const auto& c : std::vector<Case>{{"2", control, "Alt+2"},
                                           {"k", control, "Super+K"},
                                           {"K", shift | command, "Ctrl+Shift+K"},
                                           {"s", command | option, "Ctrl+Alt+S"},
                                           {"x", control | option | shift | command, "Super+Ctrl+Alt+Shift+X"},
                                           {"p", 0, "P"},
                                           {"", command, "Ctrl+"},
                                           {"q", caps, "Q"},
                                           {",", command, "Ctrl+,"}}) {
        EXPECT_EQ(MenuKeystrokeFormatter::stringForKeyboardShortcut(c.key, c.mask), c.text) << c.key << " " << c.mask;
    }
    // The way back follows the Linux names, so "Ctrl" means the command modifier. An ordinary
    // letter names no modifier.
    EXPECT_EQ(MenuKeystrokeFormatter::modifierKeyNamed("Ctrl"), MenuKeystrokeFormatter::ModifierKey::command);
    EXPECT_EQ(MenuKeystrokeFormatter::modifierKeyNamed("Esc"), MenuKeystrokeFormatter::ModifierKey::escape);
    EXPECT_EQ(MenuKeystrokeFormatter::modifierKeyNamed("A"), std::nullopt);
}

TEST(KeyOverride, ListsPreselectionAndRelativeKeys) {
    ASSERT_EQ(CircleOfFifths::major().keys.size(), 12u);
    ASSERT_EQ(CircleOfFifths::minor().keys.size(), 12u);
    // Equal fifths at equal indexes put relative keys in the same row, so that C and Am both stand
    // at 6.
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(CircleOfFifths::major().keys[i].fifths(), CircleOfFifths::minor().keys[i].fifths()) << i;
    }
    // The lists climb in fifths from Gb at 0, which puts C at 6 and E at 10. C#m shares E's
    // signature and so its index, in the other tab.
    EXPECT_EQ(keyOverrideSelection(key("E")), (KeyOverrideSelection{KeyOverrideTab::major, 10}));
    EXPECT_EQ(keyOverrideSelection(key("C#m")), (KeyOverrideSelection{KeyOverrideTab::minor, 10}));
    EXPECT_EQ(keyOverrideSelection(key("F#")), std::nullopt);  // the list spells it Gb
    // Gb major to minor: Ebm; back: Gb. C major to minor: Am; F#m to major: A.
    EXPECT_EQ(relativeKeyIndex(key("Gb"), KeyOverrideTab::minor), 0);
    EXPECT_EQ(relativeKeyIndex(key("Ebm"), KeyOverrideTab::major), 0);
    EXPECT_EQ(relativeKeyIndex(key("C"), KeyOverrideTab::minor), 6);
    EXPECT_EQ(relativeKeyIndex(key("F#m"), KeyOverrideTab::major), 9);
}

TEST(FrequencyRange, FrameBandAndGripsOfABand) {
    // The inner band is inset by 10 at the left and right and by 1.5 at the top and bottom: 100 -
    // 20 = 80 and 40 - 3 = 37.
    const auto g = TeskUIKit::FrequencyRangeGeometry::forRect({0, 0, 100, 40});
    EXPECT_DOUBLE_EQ(g.inner.minX(), 10);
    EXPECT_DOUBLE_EQ(g.inner.minY(), 1.5);
    EXPECT_DOUBLE_EQ(g.inner.width(), 80);
    EXPECT_DOUBLE_EQ(g.inner.height(), 37);
    const double xs[] = {2.5, 5.5, 92.5, 95.5};
    // The right pair repeats the left one 90 points further on, where the right handle starts; it
    // is not mirrored.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(g.grips[i].minX(), xs[i]);
        EXPECT_DOUBLE_EQ(g.grips[i].minY(), 8);
        EXPECT_DOUBLE_EQ(g.grips[i].maxY(), 32);
        EXPECT_DOUBLE_EQ(g.grips[i].width(), 1);
    }
    EXPECT_DOUBLE_EQ(g.rightHandle.minX(), 90);
}
