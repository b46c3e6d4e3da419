/*
 * Pins the numbers and colours that chord diagrams are drawn with, and the stored left-handed
 * setting. Metrics are checked through the fret box size they give for shapes with different
 * string counts, and styles by comparing their colours with each other, with the colour catalogue
 * or with fixed greys. The last test uses its own in-memory defaults and notification center, so
 * it neither reads nor changes settings kept elsewhere.
 */
#include <gtest/gtest.h>

#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "ZOLTChordDrawing/Core/ZChordViewMetrics.h"
#include "ZOLTChordDrawing/Core/ZOLTChordDrawingStyle.h"
#include "ZOLTGuitar/ZOLTChordShape.h"

using namespace ZOLTChordDrawing;

namespace {
// Frets as guitarists write them, lowest string first; "x" mutes.
ZOLTChordShape shape(const std::string& frets) { return ZOLTChordShape::shapeForFretNumberString(frets); }
}  // namespace

// The box's width follows the gaps between strings: at the regular spacing of 10, six strings give
// 5 × 10 + 6 = 56 and four give 3 × 10 + 6 = 36. The height does not change with the string count.
TEST(ChordViewMetrics, PresetsGiveTheBoxSizesOfTheirStringCounts) {
    struct Case {
        const char* name;
        ZChordViewMetrics metrics;
        const char* frets;
        Size box;
    };
    const Case cases[] = {
        {"regular, six strings", ZChordViewMetrics::defaultMetrics(), "x,3,2,0,1,0", {56, 57}},
        {"regular, four strings", ZChordViewMetrics::defaultMetrics(), "0,0,0,3", {36, 57}},
        {"large, six strings", ZChordViewMetrics::largeMetrics(), "x,3,2,0,1,0", {84, 93}},
        {"print, six strings", ZChordViewMetrics::printMetrics(), "x,3,2,0,1,0", {56, 57}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.metrics.fretBoxSizeForShape(shape(c.frets)), c.box) << c.name;
        // Without a shape the box is sized as for six strings.
        EXPECT_EQ(c.metrics.fretBoxSize(), c.metrics.fretBoxSizeForShape(shape("x,3,2,0,1,0"))) << c.name;
    }
    // The insets run top, left, bottom, right. They lie outside the box size, so a print diagram
    // is 10 + 57 + 2 = 69 high, the figure the lead sheet's vocabulary test uses.
    EXPECT_EQ(ZChordViewMetrics::printMetrics().fretBoxMargin, (EdgeInsets{10, 3, 2, 3}));
    EXPECT_EQ(ZChordViewMetrics::largeMetrics().fretBoxMargin, (EdgeInsets{20, 15, 18, 0}));
    EXPECT_EQ(ZChordViewMetrics::defaultMetrics().fretMarkerFontFace, "CharisSIL");
    // A default-constructed object is all but blank, with a box of zero size; usable values come
    // from the presets.
    EXPECT_EQ(ZChordViewMetrics().fretBoxSize(), (Size{0, 0}));
}

TEST(ChordViewMetrics, EachPresetCallAnswersItsOwnCopy) {
    ZChordViewMetrics a = ZChordViewMetrics::defaultMetrics();
    // Changes the caller's object, then asks for the preset again: if the presets handed out
    // shared state, the 30 would show up there.
    a.fretSpaceSize.width = 30;
    EXPECT_EQ(ZChordViewMetrics::defaultMetrics().fretSpaceSize.width, 10);
}

// Fewer strings get wider gaps, so narrow instruments do not look cramped: three gaps of 14 make
// 42 and four of 12 make 48, close to the 50 of six strings. Large sizes are 1.5 times the regular
// ones. Seven strings stay at 10, so the widening applies below six.
TEST(ChordViewMetrics, ChordSizesWidenTheStringSpacingOfFourAndFiveStringShapes) {
    struct Case {
        ChordSize size;
        const char* frets;
        double spacing;
    };
    const Case cases[] = {
        {ChordSize::regular, "0,0,0,3", 14},   {ChordSize::large, "0,0,0,3", 21},
        {ChordSize::regular, "0,2,2,1,0", 12}, {ChordSize::large, "0,2,2,1,0", 18},
        {ChordSize::regular, "x,3,2,0,1,0", 10}, {ChordSize::large, "x,3,2,0,1,0", 15},
        {ChordSize::regular, "0,2,2,1,0,0,0", 10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZChordViewMetrics::withSize(c.size, shape(c.frets)).fretSpaceSize.width, c.spacing) << c.frets;
}

TEST(ChordDrawingStyle, NormalDiffersFromBaseInTheLinesMarkerBackgroundAndNutOnly) {
    const auto base = ZOLTChordDrawingStyle::baseStyle();
    auto normal = ZOLTChordDrawingStyle::normalStyle();
    // These come before the fields are overwritten below; afterwards the four colours would be
    // equal whatever the presets contain.
    EXPECT_NE(base.innerLineColor, normal.innerLineColor);
    EXPECT_NE(base.outerLineColor, normal.outerLineColor);
    EXPECT_NE(base.markerBackgroundColor, normal.markerBackgroundColor);
    EXPECT_NE(base.nutIndicatorColor, normal.nutIndicatorColor);
    normal.innerLineColor = base.innerLineColor;
    normal.outerLineColor = base.outerLineColor;
    normal.markerBackgroundColor = base.markerBackgroundColor;
    normal.nutIndicatorColor = base.nutIndicatorColor;
    // With the four known differences evened out, comparing the whole objects shows that no other
    // field differs, including any added to the comparison later.
    EXPECT_EQ(normal, base);
    EXPECT_FALSE(base.drawsBackground);
}

TEST(ChordDrawingStyle, EveryNamedColourOfTheStylesIsInTheCatalogue) {
    for (const auto& style : {ZOLTChordDrawingStyle::baseStyle(), ZOLTChordDrawingStyle::normalStyle()}) {
        // A colour left out of this list is not checked, so a new named colour in the style has to
        // be added here.
        for (const auto& color : {style.fretboardColor, style.fretMarkerColor, style.innerLineColor,
                                  style.outerLineColor, style.markerBackgroundColor, style.nutIndicatorColor,
                                  style.indicatorColor, style.chordLabelColor}) {
            // Stops the test on a missing colour, because the next lines dereference it.
            ASSERT_TRUE(color);
            EXPECT_TRUE(color->isNamed());
            EXPECT_EQ(color->bundle(), kBundle);
        }
    }
    // The piano colours are not fields of the style, so they are looked up by name, which must
    // match the catalogue exactly.
    for (const char* name : {"pianoForeground", "pianoBackground", "pianoOutline", "pianoKeySeparator"})
        EXPECT_TRUE(ZOLTChordColor::colorNamed(name)) << name;
    EXPECT_FALSE(ZOLTChordColor::colorNamed("noSuchColour"));
}

// The print style uses fixed greys where the screen styles use named colours. White levels run
// from 0 to 1, so 0.85 for the inner lines is lighter than 0.65 for the outer ones. The lead sheet
// takes this style as its default for chord boxes.
TEST(ChordDrawingStyle, ThePrintStyleIsBlackAndGreys) {
    const auto print = ZOLTChordDrawingStyle::printStyle();
    EXPECT_EQ(print.fretboardColor, Color::white(1));
    EXPECT_EQ(print.fretMarkerColor, Color::white(0.5));
    EXPECT_EQ(print.innerLineColor, Color::white(0.85));
    EXPECT_EQ(print.outerLineColor, Color::white(0.65));
    EXPECT_EQ(print.nutIndicatorColor, Color::white(0.6));
    EXPECT_EQ(print.indicatorColor, Color::black());
}

// The setter compares with the current value first and, if it is the same, neither stores nor
// notifies. An unset value reads as false, so setting false at the start leaves the key absent.
TEST(ChordDrawingStyle, TheLeftHandedSettingIsWrittenAndAnnouncedOnlyWhenItChanges) {
    auto defaults = Platform::UserDefaults::inMemory();
    Platform::NotificationCenter center;
    std::vector<bool> seen;  // the stored value as each notification arrives
    auto subscription = center.addObserver(ZOLTChordDrawingStyleLeftHandedDrawingDidChangeNotification, nullptr,
                                           [&](const Platform::Notification& n) {
                                               // The notification carries neither a sender nor
                                               // details, so an observer has to read the setting
                                               // for itself.
                                               EXPECT_EQ(n.object, nullptr);
                                               EXPECT_FALSE(n.userInfo.has_value());
                                               // Reads the stored value from inside the callback,
                                               // which proves that it is written before the change
                                               // is announced; in the other order this would record
                                               // the old value.
                                               seen.push_back(ZOLTChordDrawingStyle::drawsLeftHanded(*defaults));
                                           });
    EXPECT_FALSE(ZOLTChordDrawingStyle::drawsLeftHanded(*defaults));
    ZOLTChordDrawingStyle::setDrawsLeftHanded(false, *defaults, center);
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(defaults->objectForKey("leftHandedChordShapes"));
    ZOLTChordDrawingStyle::setDrawsLeftHanded(true, *defaults, center);
    // Repeats the call on purpose: the single true in the list below shows that the second one
    // announced nothing.
    ZOLTChordDrawingStyle::setDrawsLeftHanded(true, *defaults, center);
    EXPECT_EQ(seen, std::vector<bool>{true});
    // Going back to false is a real change now that true is stored, so it is announced, unlike the
    // first call with false.
    ZOLTChordDrawingStyle::setDrawsLeftHanded(false, *defaults, center);
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}
