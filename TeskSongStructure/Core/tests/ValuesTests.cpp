/*
 * Checks the module's plain values: equality and hashing, placeholder waveforms, string keys,
 * theme fills and the arithmetic of the bar grid, waveform outline, handle drag and column choice.
 * The tests share no fixture and build what they compare. Most geometry cases sit on or beside a
 * limit, where a changed comparison or rounding shows first.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "TeskSongStructure/Core/Geometry.h"
#include "TeskSongStructure/Core/SectionTheming.h"
#include "TeskSongStructure/Core/Strings.h"
#include "TeskSongStructure/Core/Values.h"

using namespace TeskSongStructure;

namespace {

TEST(Values, BarsCompareAndHashByEveryField) {
    // An explicit empty list means no waveform; leaving the argument out gives a placeholder
    // instead, as the next test shows.
    const Bar plain(Bar::ID(12), 3, {});
    EXPECT_TRUE(plain.waveform.empty());
    EXPECT_FALSE(plain.isSelected);
    EXPECT_EQ(plain.description(), "id: 12, {3, selected=false}\n");

    const Bar withWave(Bar::ID(12), 3, {0.0, 0.5});
    // The copy owns its waveform, so changing one value here leaves withWave as it was.
    Bar otherValue = withWave;
    otherValue.waveform[1] = 0.25;
    Bar selected = withWave;
    selected.isSelected = true;
    EXPECT_NE(withWave, otherValue);
    EXPECT_NE(withWave, selected);
    EXPECT_EQ(withWave, Bar(Bar::ID(12), 3, {-0.0, 0.5}));
    // 0 and -0 hash alike, as they compare.
    EXPECT_EQ(withWave.hashValue(), Bar(Bar::ID(12), 3, {-0.0, 0.5}).hashValue());
}

TEST(Values, PlaceholderBarsHave64ValuesEndingAtOne) {
    const Bar bar(Bar::ID(1), 1);
    ASSERT_EQ(bar.waveform.size(), 64u);
    // Writing i + 1 < size leaves out the last value, which has its own exact check, and avoids
    // subtracting from an unsigned size.
    for (std::size_t i = 0; i + 1 < bar.waveform.size(); ++i) {
        EXPECT_GE(bar.waveform[i], 0.0);
        EXPECT_LE(bar.waveform[i], 1.0);
    }
    EXPECT_EQ(bar.waveform.back(), 1.0);
    // Two calls give different values, so tests that compare bars should pass a waveform of their
    // own.
    EXPECT_NE(placeholderWaveform(64), placeholderWaveform(64));
    EXPECT_EQ(placeholderWaveform(1), std::vector<double>{1.0});
}

TEST(Values, SectionsAndThemes) {
    const auto unassigned = Section::unassigned(Section::ID(5), {Bar::ID(1), Bar::ID(2)});
    const auto assigned = Section::assigned(Section::ID(5), "Verse", {Bar::ID(1), Bar::ID(2)}, SectionTheme::verse);
    EXPECT_EQ(unassigned.theme(), SectionTheme::unassigned);
    EXPECT_EQ(assigned.theme(), SectionTheme::verse);
    EXPECT_EQ(unassigned.id(), assigned.id());
    // The same identifier and bars are not enough for equality: being assigned, with a title and
    // theme, counts too.
    EXPECT_NE(unassigned, assigned);
    EXPECT_NE(unassigned.hashValue(), assigned.hashValue());
    EXPECT_EQ(SectionTheme::chorus, SectionTheme(ColorSet::Chorus));
    EXPECT_NE(SectionTheme::chorus, SectionTheme::other);
    EXPECT_EQ(SectionTheme::chorus.hashValue(), SectionTheme(ColorSet::Chorus).hashValue());
    EXPECT_EQ(ColorSet::Bridge.fillName(3), "bridgeFill3");
    EXPECT_EQ(ColorSet::Unassigned.name(), "unassigned");
}

TEST(Values, ChordItemsAndSections) {
    // The two agree only in the leading 7, and that alone decides equality and hash; title, colour
    // values and list are ignored.
    ChordSection a{7, "Intro", {1, 0, 0, 1}, {1, 2}};
    ChordSection b{7, "Outro", {0, 1, 0, 1}, {}};
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hashValue(), b.hashValue());

    const auto chord = ZChord::chordWithString("am");
    // Stops the test here if the text was not understood, because the chord is dereferenced below.
    ASSERT_TRUE(chord);
    const auto shape = ZOLTChordShape::shapeForFretNumberString("x,0,2,2,1,0");
    const ChordItem name{1, ZOLTChordDrawing::ChordDisplay::name(*chord)};
    const ChordItem guitar{1, ZOLTChordDrawing::ChordDisplay::guitar(*chord, shape, false)};
    EXPECT_EQ(name.title(), guitar.title());
    // Both items show the same chord and so have the same title, but the kind of display is part
    // of equality.
    EXPECT_NE(name, guitar);

    EXPECT_EQ(BarItem::Content::spacer(), BarItem::Content::spacer());
    EXPECT_NE(BarItem::Content::chord(1), BarItem::Content::chord(2));
    EXPECT_NE(BarItem::Content::chord(1).hashValue(), BarItem::Content::spacer().hashValue());
}

TEST(Values, WaveformSegments) {
    int calls = 0;
    std::int64_t seen = -1;
    // The filler runs exactly once even for a count of 0, so it must accept 0 and write nothing.
    auto none = WaveformSegment::make(0, [&](std::int64_t count, double*) {
        ++calls;
        seen = count;
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, 0);
    EXPECT_TRUE(none->waveform().empty());
    auto filled = WaveformSegment::make(3, [](std::int64_t count, double* values) {
        for (std::int64_t i = 0; i < count; ++i) values[i] = double(i);
    });
    EXPECT_EQ(filled->waveform(), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(WaveformSegment::empty(), WaveformSegment::empty());
    EXPECT_TRUE(WaveformSegment::empty()->waveform().empty());
}

TEST(Strings, KeysReadBackExactly) {
    EXPECT_EQ(stringsKeyFromRawValue("song_structure_edit_beat_count"), StringsKey::song_structure_edit_beat_count);
    EXPECT_EQ(int(StringsKey::song_structure_edit_beat_count), 15);
    // Lookup is case-sensitive, and an unknown text yields no key.
    EXPECT_FALSE(stringsKeyFromRawValue("Song_structure_edit_beat_count"));
    // The casts rely on the keys being numbered from 0 without gaps; a gap would produce a value
    // that is no key.
    for (int i = 0; i < kStringsKeyCount; ++i) {
        const auto key = StringsKey(i);
        EXPECT_EQ(stringsKeyFromRawValue(rawValue(key)), key);
        // Every key has a text in the library's table.
        EXPECT_NE(localizedString(key), rawValue(key)) << rawValue(key);
    }
}

TEST(SectionTheming, FillsBySchemeAndSelection) {
    // One row per fill method: its member pointer, then the expected fill number for light and
    // dark, each unselected and selected. An empty optional stands for a clear colour without a
    // fill.
    struct Row {
        PaletteColor (SectionTheming::*member)(bool) const;
        const char* name;
        std::optional<int> lightOff, lightOn, darkOff, darkOn;
    };
    const Row rows[] = {
        {&SectionTheming::text, "text", 0, 4, 2, 4},
        {&SectionTheming::outline, "outline", 1, 1, 1, 1},
        {&SectionTheming::background, "background", 4, 1, std::nullopt, 0},
        {&SectionTheming::waveform, "waveform", 2, 3, 2, 3},
        {&SectionTheming::divider, "divider", 1, 0, 1, 2},
    };
    const SectionTheming light(ColorScheme::light, ColorSet::Chorus), dark(ColorScheme::dark, ColorSet::Chorus);
    for (const auto& row : rows) {
        EXPECT_EQ((light.*row.member)(false).fill, row.lightOff) << row.name;
        EXPECT_EQ((light.*row.member)(true).fill, row.lightOn) << row.name;
        EXPECT_EQ((dark.*row.member)(false).fill, row.darkOff) << row.name;
        EXPECT_EQ((dark.*row.member)(true).fill, row.darkOn) << row.name;
    }
    // The name joins colour set and fill number: the waveform row has 3 for light and selected,
    // hence "chorusFill3".
    EXPECT_EQ(light.waveform(true).colorName(), "chorusFill3");
    EXPECT_TRUE(dark.background(false).isClear());
    EXPECT_EQ(light, SectionTheming(ColorScheme::light, ColorSet::Chorus));
    EXPECT_NE(light, dark);
    EXPECT_NE(light, SectionTheming(ColorScheme::light, ColorSet::Verse));
}

TEST(Geometry, BarGridRows) {
    // 8 values with 4 columns: two full rows; 9: a third row of one quarter-width cell.
    EXPECT_EQ(BarGridGeometry(4, 400, 8).rowCount(), 2u);
    // Cells are 400 / 4 = 100 wide. The ninth value stands alone in its row, so it has no
    // neighbour to be separated from.
    const BarGridGeometry nine(4, 400, 9);
    EXPECT_EQ(nine.rowCount(), 3u);
    EXPECT_EQ(nine.rowStrip(2).width, 100);
    EXPECT_FALSE(nine.hasSeparator(8));
    // 3 values with 4 columns: a strip three quarters wide; only the first two have separators.
    const BarGridGeometry three(4, 400, 3);
    EXPECT_EQ(three.rowStrip(0).width, 300);
    EXPECT_TRUE(three.hasSeparator(0));
    EXPECT_TRUE(three.hasSeparator(1));
    EXPECT_FALSE(three.hasSeparator(2));
    // One column: full-width cells without separators.
    const BarGridGeometry single(1, 300, 2);
    EXPECT_EQ(single.cellRect(1).width, 300);
    EXPECT_FALSE(single.hasSeparator(0));
    // 600 points and 8 columns: 75 by 52 cells; a last row of 3 is 225 wide.
    const BarGridGeometry wide(8, 600, 11);
    // Index 10 with 8 columns is row 1, column 2, so x is 2 * 75 = 150 and y is one row height
    // plus one spacing.
    EXPECT_EQ(wide.cellRect(10), (Rect{150, BarGridGeometry::kRowHeight + BarGridGeometry::kRowSpacing, 75, 52}));
    EXPECT_EQ(wide.rowStrip(1).width, 225);
    EXPECT_EQ(wide.cellRect(0).height * BarGridGeometry::kWaveformHeightFraction, 36.4);
    // x 160 falls in column 2 (150 to 225) and y 70 in the second row: 8 + 2 = 10. At x 400 the
    // column is 5, which would be index 13, beyond the 11 values.
    EXPECT_EQ(wide.cellAt(160, 70), 10u);
    EXPECT_FALSE(wide.cellAt(400, 70));  // past the short last row
    // No values means no rows, and the height must not turn negative through a spacing counted
    // between rows.
    EXPECT_EQ(BarGridGeometry(4, 400, 0).height(), 0);
}

TEST(Geometry, RectifiedWaveformRisesFromTheBottom) {
    EXPECT_TRUE(rectifiedWaveformOutline({}, 100, 10).empty());
    const auto outline = rectifiedWaveformOutline({0, 1, 0.5}, 100, 10);
    // y grows downwards, so value v lies at 10 * (1 - v): 1 is at 0 and 0.5 at 5. The values are
    // spread evenly from x 0 to 100, and a point on the bottom edge is added at either end; the
    // first value is 0, so (0, 10) appears twice.
    const std::vector<std::pair<double, double>> expected{{0, 10}, {0, 10}, {50, 0}, {100, 5}, {100, 10}};
    EXPECT_EQ(outline, expected);
}

TEST(Geometry, HandleDragStaysInTheStrip) {
    BeatHandleDrag drag;
    // Under 5 points the drag is not recognised: nothing is sent.
    drag.press();
    // The distance is the root of 9 + 4, about 3.6 points.
    EXPECT_FALSE(drag.move(3, 2, 360));
    EXPECT_FALSE(drag.release(360));

    // 180 points right of centre is exactly +0.5; beyond, nothing and the handle stays.
    drag.press();
    // The fraction is the horizontal offset over the strip's width, 180 / 360; the 40 points of
    // vertical movement do not count.
    EXPECT_EQ(drag.move(180, 40, 360), 0.5);
    EXPECT_FALSE(drag.move(200, 0, 360));
    EXPECT_EQ(drag.handleOffset(), 180);
    // Release commits the last accepted position, not the rejected 200.
    EXPECT_EQ(drag.release(360), 0.5);

    // A second drag starts where the first left the handle.
    BeatHandleDrag twice;
    twice.press();
    twice.move(30, 0, 360);
    EXPECT_EQ(twice.release(360), 30.0 / 360);
    twice.press();
    // The movement is added to the offset at the press: 30 - 15 = 15 points.
    EXPECT_EQ(twice.move(-15, 0, 360), 15.0 / 360);
    EXPECT_EQ(twice.release(360), 15.0 / 360);

    // A drag whose moves all fall outside commits the unchanged resting fraction.
    twice.press();
    // 15 + 400 lies far beyond the limit of 180, so the move is rejected. It still passes the 5
    // points that make it a drag, which is why the release returns a fraction and not nothing.
    EXPECT_FALSE(twice.move(400, 0, 360));
    EXPECT_EQ(twice.release(360), 15.0 / 360);
}

TEST(Geometry, PopoverAnchorsAndColumns) {
    // The rectangle moves left by half its width and lands on a whole point: 100 - 30.5 = 69.5
    // becomes 69. Its y and size stay.
    EXPECT_EQ(barLocationPopoverAnchor({100, 0, 61, 52}), (Rect{69, 0, 61, 52}));
    const struct {
        double width;
        std::int64_t columns;
    } cases[] = {{1000, 8}, {600, 8}, {599.9, 4}, {300, 4}, {299.9, 2}, {0, 2}};
    // A threshold belongs to its own step: exactly 600 gives 8 columns, 599.9 gives 4, and below
    // 300 the default of 2 applies.
    for (const auto& c : cases) EXPECT_EQ(columnBreakpoints().value(c.width), c.columns) << c.width;
    // Pairs are kept largest threshold first, equal thresholds in their order.
    const Breakpointing<int> mixed(0, {{100, 1}, {300, 3}, {100, 2}});
    EXPECT_EQ(mixed.breakpoints()[0].second, 3);
    EXPECT_EQ(mixed.value(150), 1);
    // Without pairs the default is the answer for a width however large.
    EXPECT_EQ(Breakpointing<int>(7, {}).value(1e9), 7);
}

}  // namespace
