/*
 * Checks the geometry of chord boxes by drawing them into a recording context and comparing the
 * recorded shapes with coordinates worked out by hand. The helpers sort the recording into dots,
 * barres, rings and crosses by the kind of path element and by whether it was filled or stroked.
 * Expected numbers are in the context's coordinates, after each recorded transform is applied. The
 * other tests ask the geometry and size functions directly, or compare two drawings of the same
 * element.
 */
#include <gtest/gtest.h>

#include <map>

#include "RecordingContext.h"
#include "ZOLTChordDrawing/Core/ChordBoxRenderer.h"

using namespace ZOLTChordDrawing;
using ZOLTChordDrawing::Testing::RecordingContext;

namespace {
ZOLTChordShape shape(const std::string& frets) { return ZOLTChordShape::shapeForFretNumberString(frets); }

// Drawn dots (ellipse fills) by their centres, and barres (rounded rectangles).
std::vector<Point> dotCentres(const RecordingContext& context) {
    // Ellipses also occur as open-string rings, but those are stroked, so looking at fills alone
    // keeps the two apart.
    std::vector<Point> out;
    for (const auto& fill : context.fills)
        for (const auto& e : fill.path.elements())
            if (e.kind == Path::Element::Kind::ellipse) out.push_back(fill.transform.map(Point{e.rect.midX(), e.rect.midY()}));
    return out;
}
std::vector<Rect> barres(const RecordingContext& context) {
    std::vector<Rect> out;
    for (const auto& fill : context.fills)
        for (const auto& e : fill.path.elements())
            if (e.kind == Path::Element::Kind::roundedRect) out.push_back(fill.transform.map(e.rect));
    return out;
}
// Open-string rings and the centres of muted-string crosses.
std::vector<Point> rings(const RecordingContext& context) {
    std::vector<Point> out;
    for (const auto& s : context.strokes)
        for (const auto& e : s.path.elements())
            if (e.kind == Path::Element::Kind::ellipse) out.push_back(s.transform.map(Point{e.rect.midX(), e.rect.midY()}));
    return out;
}
// A cross is recognised as a stroke of exactly four points, two for each diagonal. The midpoint of
// the first diagonal is taken as its centre, so a change in how crosses are built must keep that
// point order.
std::vector<Point> crosses(const RecordingContext& context) {
    std::vector<Point> out;
    for (const auto& s : context.strokes) {
        const auto p = s.points();
        if (p.size() == 4) out.push_back({(p[0].x + p[1].x) / 2, (p[0].y + p[1].y) / 2});
    }
    return out;
}

// The print style gives each part a fixed colour without consulting the catalogue, so no part goes
// undrawn for want of a colour. Each drawing must also leave the context's depth at zero.
RecordingContext draw(const ZOLTChordShape& s, bool leftHanded, ZChordViewMetrics m = ZChordViewMetrics::defaultMetrics()) {
    RecordingContext context;
    chordBoxRenderer(s, leftHanded, m, ZOLTChordDrawingStyle::printStyle()).draw(context);
    EXPECT_EQ(context.depth(), 0);
    return context;
}
}  // namespace

// Mirroring maps a column x to 76 - x, as the outer columns are 13 and 63: the open C dot at 53
// moves to 23 while its row stays at 21. The F barre spans x from 9 to 67, which is centred on 38,
// so it mirrors onto itself. The strings it stops at fret 1 get no dots of their own.
TEST(ChordBox, DotsBarresAndMarksSitOnTheirStringsAndFretsMirroredWhenLeftHanded) {
    struct Case {
        const char* name;
        const char* frets;
        bool leftHanded;
        std::vector<Point> dots;
        std::vector<Point> rings;
        std::vector<Point> crosses;
        std::vector<Rect> barres;
    };
    // Regular metrics: string columns at x = 13, 23, ... 63; fret rows (first
    // space) at y = 21, 32, 43, ...; marks at y = 7.
    const Case cases[] = {
        {"open C", "x,3,2,0,1,0", false, {{53, 21}, {33, 32}, {23, 43}}, {{63, 7}, {43, 7}}, {{13, 7}}, {}},
        {"open C, left-handed", "x,3,2,0,1,0", true, {{23, 21}, {43, 32}, {53, 43}}, {{13, 7}, {33, 7}}, {{63, 7}}, {}},
        {"F barre", "1,3,3,2,1,1", false, {{43, 32}, {33, 43}, {23, 43}}, {}, {}, {{9, 17, 58, 8}}},
        {"F barre, left-handed", "1,3,3,2,1,1", true, {{33, 32}, {43, 43}, {53, 43}}, {}, {}, {{9, 17, 58, 8}}},
    };
    for (const auto& c : cases) {
        const RecordingContext context = draw(shape(c.frets), c.leftHanded);
        // The order in which dots and rings are drawn is not part of the contract, so both sides
        // are sorted. Crosses and barres are compared unsorted, which works because no case has
        // more than one of either.
        auto sorted = [](std::vector<Point> v) {
            std::sort(v.begin(), v.end(), [](Point a, Point b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
            return v;
        };
        EXPECT_EQ(sorted(dotCentres(context)), sorted(c.dots)) << c.name;
        EXPECT_EQ(sorted(rings(context)), sorted(c.rings)) << c.name;
        EXPECT_EQ(crosses(context), c.crosses) << c.name;
        EXPECT_EQ(barres(context), c.barres) << c.name;
    }
}

TEST(ChordBox, HighShapesLoseTheNutGainAFretLineAndShowTheBaseFret) {
    struct Case {
        const char* frets;
        bool nut;
        int fretLines;
        std::string label;
    };
    // The label is the lowest fretted position, 2 for x,x,4,4,4,2. The F barre starts at fret 1
    // and so keeps the nut and has no label.
    const Case cases[] = {{"x,3,2,0,1,0", true, 5, ""},
                          {"1,3,3,2,1,1", true, 5, ""},
                          {"x,x,4,4,4,2", false, 6, "2"},
                          {"12,14,14,13,12,12", false, 6, "12"}};
    for (const auto& c : cases) {
        const RecordingContext context = draw(shape(c.frets), false);
        const Color outer = *ZOLTChordDrawingStyle::printStyle().outerLineColor;
        const Color inner = *ZOLTChordDrawingStyle::printStyle().innerLineColor;
        std::vector<Rect> outerRects, innerRects;
        // Parts are found by colour, which relies on the print style's inner and outer line
        // colours (0.85 and 0.65) differing from each other and from its other colours. If several
        // fills shared a colour, the last would win.
        for (const auto& f : context.fills) {
            if (f.color == outer) outerRects = f.rects();
            if (f.color == inner) innerRects = f.rects();
        }
        // The nut is a bar across the top of the box, 2 high.
        const bool hasNut = std::any_of(outerRects.begin(), outerRects.end(),
                                        [](const Rect& r) { return r == Rect(10, 14, 56, 2); });
        EXPECT_EQ(hasNut, c.nut) << c.frets;
        int frets = 0;
        double firstFretY = 1e9;
        // The inner rectangles hold strings as well as frets; a height of 1 picks out the frets.
        // Both the count and the minimum belong to the if, being joined by a comma.
        for (const auto& r : innerRects)
            if (r.height() == 1) ++frets, firstFretY = std::min(firstFretY, r.minY());
        EXPECT_EQ(frets, c.fretLines) << c.frets;
        // Without a nut the first fret line lies just under the top of the box.
        EXPECT_EQ(firstFretY, c.nut ? 14 + 2 - 1 + 11 : 14 + 2 - 1) << c.frets;
        EXPECT_EQ(context.drawnText(), c.label) << c.frets;
        if (!c.label.empty()) {
            // Right of the box; the top of the digits at the top of the first fret space.
            EXPECT_EQ(context.texts[0].baseline.x, 10 + 56 + 5);
            // The ink is 7.35 high, so a top edge at 16 puts the baseline at 23.35.
            const double inkHeight = 0.7 * 10.5;  // the fixed measurer's digits
            EXPECT_DOUBLE_EQ(context.texts[0].baseline.y - inkHeight, 14 + 2);
            EXPECT_EQ(context.texts[0].run.font, (FontSpec{"CharisSIL", 10.5}));
        }
    }
}

TEST(ChordBox, FrettedIndicatorsBeyondTheBoxAreClippedToIt) {
    ZOLTChordShape s = shape("x,3,2,0,1,0");
    s.addIndicatorForFret(9, 1);  // far below the five fret spaces
    const RecordingContext context = draw(s, false);
    bool sawDot = false;
    // Row nine would be centred at 21 + 8 × 11 = 109, while the box ends at 14 + 57 = 71, so the
    // height test singles out the added dot. The dot is still issued as a fill; it is the clip in
    // force that hides it, hence the check that the two do not intersect.
    for (const auto& fill : context.fills)
        for (const auto& e : fill.path.elements())
            if (e.kind == Path::Element::Kind::ellipse && fill.transform.map(e.rect).minY() > 14 + 57) {
                sawDot = true;
                ASSERT_FALSE(fill.clips.empty());
                EXPECT_FALSE(fill.clips.back().intersects(fill.transform.map(e.rect)));
            }
    // Without this the test would pass if the dot were never drawn, since the loop would then
    // check nothing.
    EXPECT_TRUE(sawDot);
}

TEST(ChordBox, ABarreCoversTheSameStringsWhicheverWayItIsWritten) {
    ZOLTChordShape forward, backward;
    forward.addBarreIndicatorForFret(2, 1, 4);
    forward.addIndicatorForFret(1, 5);
    backward.addIndicatorForFret(1, 5);
    backward.addBarreIndicatorForFret(2, 1, 4);
    // The ends are given in descending order, 4 then 1, and must yield the same rectangle as 1
    // then 4.
    auto broken = ZOLTFretIndicator::barreForFret(2, 4, 1);
    const ChordBoxGeometry geometry(forward, ZChordViewMetrics::defaultMetrics(), false);
    EXPECT_EQ(geometry.barreRect(broken), geometry.barreRect(ZOLTFretIndicator::barreForFret(2, 1, 4)));
    for (bool left : {false, true}) {
        const ChordBoxGeometry g(forward, ZChordViewMetrics::defaultMetrics(), left);
        // Strings count from 0, so 1 to 4 are the columns from 23 to 53, and the barre reaches 4
        // beyond each: 19 to 57. Its middle is the second row, 32, with 4 above and below. The
        // span is symmetric about 38, so both hands share one rectangle.
        EXPECT_EQ(g.barreRect(ZOLTFretIndicator::barreForFret(2, 1, 4)), Rect(19, 28, 38, 8)) << left;
    }
}

TEST(ChordBox, IntrinsicSizeReservesRoomForTheBaseFretLabel) {
    const ZOLTChordShape open = shape("x,3,2,0,1,0");
    const ZOLTChordShape twelve = shape("12,14,14,13,12,12");
    struct Case {
        const char* name;
        const ZOLTChordShape* shape;
        ZChordViewMetrics metrics;
        Size size;
    };
    // A missing shape is sized like an open one. A label at fret 12 widens the regular box by 7
    // and the large one by 12, and the height stays the same.
    const Case cases[] = {
        {"regular, no shape", nullptr, ZChordViewMetrics::defaultMetrics(), {82, 83}},
        {"regular, open", &open, ZChordViewMetrics::defaultMetrics(), {82, 83}},
        {"regular, fret 12", &twelve, ZChordViewMetrics::defaultMetrics(), {89, 83}},
        {"large, open", &open, ZChordViewMetrics::largeMetrics(), {118.5, 131}},
        {"large, fret 12", &twelve, ZChordViewMetrics::largeMetrics(), {130.5, 131}},
    };
    for (const auto& c : cases) EXPECT_EQ(chordBoxIntrinsicSize(c.shape, c.metrics), c.size) << c.name;
    // The layout element has no room for a label.
    EXPECT_EQ(chordBoxElement(twelve, ZChordViewMetrics::printMetrics(), ZOLTChordDrawingStyle::printStyle(), false).size,
              (Size{3 + 56 + 3, 10 + 57 + 2}));
}

TEST(ChordBox, TheElementDrawsTheBoxAtItsOrigin) {
    const ZOLTChordShape open = shape("x,3,2,0,1,0");
    const auto element = chordBoxElement(open, ZChordViewMetrics::defaultMetrics(), ZOLTChordDrawingStyle::printStyle(), false);
    RecordingContext atOrigin, moved;
    element.draw(Point{0, 0}, atOrigin);
    element.draw(Point{100, 50}, moved);
    const auto a = dotCentres(atOrigin), b = dotCentres(moved);
    ASSERT_EQ(a.size(), b.size());
    // Dots are paired by drawing order, which is the same in both drawings because only the origin
    // differs.
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(b[i], (Point{a[i].x + 100, a[i].y + 50}));
    EXPECT_EQ(moved.depth(), 0);
}
