/*
 * Checks the layout combinators by giving them children of known size and comparing the sizes and
 * drawing positions that come out. Layout runs in two steps: an element called with an input and a
 * proposed size returns a result, and that result is later drawn at a point. Either proposed
 * dimension may be absent, and several tests cover both cases. The last test puts the pieces
 * together in the heading of a lead sheet.
 */
#include <gtest/gtest.h>

#include "RecordingContext.h"
#include "ZOLTChordDrawing/Core/Layout/LayoutKit.h"
#include "ZOLTChordDrawing/Core/LeadSheet/LeadSheetStyle.h"

using namespace ZOLTChordDrawing;
using ZOLTChordDrawing::Testing::RecordingContext;

namespace {
// A block of a fixed size that records the proposal it got and where it is drawn.
struct Probe {
    Size size;
    // Held by shared pointers because element() copies the probe into its closure: the copies
    // write to the same lists that the test reads.
    std::shared_ptr<std::vector<ProposedSize>> proposals = std::make_shared<std::vector<ProposedSize>>();
    std::shared_ptr<std::vector<Point>> drawnAt = std::make_shared<std::vector<Point>>();
    template <class Input = std::monostate>
    LayoutElement<Input> element() const {
        return {[=, *this](const Input&, ProposedSize p) {
            proposals->push_back(p);
            // The result holds its own reference to the list, so it can be drawn after the element
            // that made it is gone.
            return LayoutResult{size, [drawnAt = drawnAt](Point at, GraphicsContext&) { drawnAt->push_back(at); }};
        }};
    }
};

// Items that are their own heights.
LayoutElement<double> block(double width) {
    return {[width](const double& height, ProposedSize) {
        return LayoutResult{Size{width, height}, [](Point, GraphicsContext&) {}};
    }};
}
}  // namespace

TEST(LayoutKit, InsetsOfferTheChildWhatIsLeftAndOnlyWhereProposed) {
    Probe probe{{50, 10}};
    auto inset = Layout::insets(probe.element(), EdgeInsets{2, 6, 4, 6});
    const LayoutResult r = inset(std::monostate{}, {100, std::nullopt});
    // The left and right insets take 6 each from the proposed 100, which leaves 88. The absent
    // height must stay absent and not become a negative number.
    EXPECT_EQ(probe.proposals->back().width, 88);
    EXPECT_FALSE(probe.proposals->back().height);
    // The child's own 50 by 10 grows by the insets, 12 across and 2 + 4 down; the 88 it was
    // offered does not count.
    EXPECT_EQ(r.size, (Size{62, 16}));
    inset(std::monostate{}, {});
    EXPECT_FALSE(probe.proposals->back().width);
    RecordingContext context;
    r.draw(Point{10, 20}, context);
    EXPECT_EQ(probe.drawnAt->back(), (Point{16, 22}));
}

TEST(LayoutKit, CentringUsesTheProposedWidthOrKeepsTheChild) {
    Probe probe{{40, 10}};
    auto centred = Layout::centeredHorizontally(probe.element());
    const LayoutResult wide = centred(std::monostate{}, {100, std::nullopt});
    EXPECT_EQ(wide.size, (Size{100, 10}));
    RecordingContext context;
    wide.draw(Point{0, 0}, context);
    // The space left over is 60, and half of it lies on the left.
    EXPECT_EQ(probe.drawnAt->back(), (Point{30, 0}));
    EXPECT_EQ(centred(std::monostate{}, {}).size, (Size{40, 10}));
}

TEST(LayoutKit, StacksAddHeightsAndSpacingAndCentreEachItem) {
    auto stack = Layout::forEachStacked(block(20), 4);
    // Spacing goes between items only: 10 + 12 + 14 + 2 × 4 = 44, while a single item adds none.
    EXPECT_EQ(stack(std::vector<double>{10, 12, 14}, {}).size, (Size{20, 44}));
    EXPECT_EQ(stack(std::vector<double>{10}, {}).size, (Size{20, 10}));
    EXPECT_EQ(stack(std::vector<double>{}, {}).size, (Size{0, 0}));

    Probe narrow{{10, 5}}, wide{{30, 7}};
    auto fixed = Layout::stacked<std::monostate>({narrow.element(), wide.element()});
    const LayoutResult r = fixed(std::monostate{}, {});
    // The stack is as wide as its widest child, so the narrow one is moved in by (30 - 10) / 2 =
    // 10.
    EXPECT_EQ(r.size, (Size{30, 12}));
    RecordingContext context;
    r.draw(Point{100, 0}, context);
    EXPECT_EQ(narrow.drawnAt->back(), (Point{110, 0}));
    EXPECT_EQ(wide.drawnAt->back(), (Point{100, 5}));
}

TEST(LayoutKit, AUniformGridFillsRowsAndCentresEachRow) {
    Probe cell{{30, 20}};
    auto grid = Layout::uniformGrid<int>(Size{30, 20}, 0, 0, cell.element<int>());
    const LayoutResult r = grid(std::vector<int>(7), {100, std::nullopt});
    // Three columns of 30 fit in 100, so seven cells need three rows of 20. The grid keeps the
    // whole proposed width.
    EXPECT_EQ(r.size, (Size{100, 60}));
    RecordingContext context;
    r.draw(Point{0, 0}, context);
    ASSERT_EQ(cell.drawnAt->size(), 7u);
    // A full row is 90 wide, which leaves 5 on each side; the second row starts at the same x.
    EXPECT_EQ((*cell.drawnAt)[0], (Point{5, 0}));
    EXPECT_EQ((*cell.drawnAt)[3], (Point{5, 20}));
    EXPECT_EQ((*cell.drawnAt)[6], (Point{35, 40}));  // the last row's single cell, centred
    EXPECT_EQ(cell.proposals->back().width, 30);
    EXPECT_EQ(cell.proposals->back().height, 20);

    // Spacing between cells and rows.
    auto spaced = Layout::uniformGrid<int>(Size{30, 20}, 5, 3, cell.element<int>());
    // Three cells and two gaps take 3 × 30 + 2 × 5 = 100 and just fit. Counting a gap after the
    // last cell would leave two columns and make a third row.
    EXPECT_EQ(spaced(std::vector<int>(5), {100, std::nullopt}).size, (Size{100, 20 + 3 + 20}));
    // A cell wider than the proposal still takes one column.
    auto tooWide = Layout::uniformGrid<int>(Size{150, 20}, 0, 0, cell.element<int>());
    EXPECT_EQ(tooWide(std::vector<int>(3), {100, std::nullopt}).size, (Size{100, 60}));
    // An empty grid takes no space at all, not even the proposed width.
    EXPECT_EQ(grid(std::vector<int>(), {100, std::nullopt}).size, (Size{0, 0}));
}

TEST(LayoutKit, TextSizesAreRoundedUpButTheBaselineIsNot) {
    auto measurer = std::make_shared<FixedAdvanceTextMeasurer>();
    const AttributedText text("Abc", TextAttributes{FontSpec{"Any", 15}, std::nullopt});
    // Advance 3 × 7.5 = 22.5, ascent 12, descent 3.
    const LayoutResult line = Layout::lineText(measurer)(text, {5, 5});
    // The proposal of 5 by 5 is ignored: text is neither wrapped nor cut to fit. The width of 22.5
    // becomes 23.
    EXPECT_EQ(line.size, (Size{23, 15}));
    const LayoutResult ascent = Layout::ascentText(measurer)(text, {});
    // Same width, but the descent of 3 is left out of the height.
    EXPECT_EQ(ascent.size, (Size{23, 12}));
    const LayoutResult scaled = Layout::scaledText(0.67, measurer)(text, {});
    EXPECT_EQ(scaled.size, (Size{23, 9}));  // ceil(8.04)
    RecordingContext context;
    line.draw(Point{0, 100}, context);
    scaled.draw(Point{0, 200}, context);
    // The line's baseline is its ascent below the origin, 100 + 12. The scaled one lies at the
    // bottom of its box, 200 + 9.
    EXPECT_EQ(context.texts[0].baseline, (Point{0, 112}));
    EXPECT_EQ(context.texts[1].baseline, (Point{0, 209}));
}

TEST(LayoutKit, FittersAndElementsPullBackThroughATransform) {
    Fitter<double> square{[](const double& side) { return Size{side, side}; }};
    // The function runs from the new input to the old one, here from a string to its length, so
    // the original fitter is reused unchanged.
    const Fitter<std::string> byLength = square.pullback<std::string>([](const std::string& s) { return double(s.size()); });
    EXPECT_EQ(byLength.sizeThatFits("four"), (Size{4, 4}));
    const LayoutElement<std::string> tall = block(10).pullback<std::string>([](const std::string& s) { return double(s.size()); });
    EXPECT_EQ(tall("abc", {}).size, (Size{10, 3}));
    int made = 0;
    auto lazily = Layout::deferred<double>([&made](const double&) {
        ++made;
        return block(5);
    });
    EXPECT_EQ(lazily(8.0, {}).size, (Size{5, 8}));
    // One layout call builds the inner element exactly once.
    EXPECT_EQ(made, 1);
}

TEST(LayoutKit, AHeadingWithoutSubheadingsIsTheTitleAndTheRule) {
    auto measurer = std::make_shared<FixedAdvanceTextMeasurer>();
    const HeadingStyle style;
    const auto element = style.makeHeadingElement(measurer);
    // Title: ceil(0.67 × 0.8 × 28) = 16; then 6, 14, 1.5 and 14.
    const LayoutResult bare = element(ArrangedLeadSheetHeading{"Song", {}}, {468, std::nullopt});
    EXPECT_EQ(bare.size, (Size{468, 16 + 6 + 14 + 1.5 + 14}));
    // Each subheading: ceil(0.67 × 0.8 × 14) = 8, 4 between them.
    const LayoutResult full = element(ArrangedLeadSheetHeading{"Song", {"Artist", "Album"}}, {468, std::nullopt});
    // Two subheadings add 20 in all; the gaps around the rule stay as they were.
    EXPECT_EQ(full.size.height, bare.size.height + 8 + 4 + 8);
    RecordingContext context;
    full.draw(Point{72, 72}, context);
    ASSERT_EQ(context.strokes.size(), 1u);
    const auto rule = context.strokes[0].points();
    EXPECT_DOUBLE_EQ(rule[1].x - rule[0].x, 0.4 * 468);
    // The rule takes 0.4 of the width and is centred, which leaves 0.3 on each side: it starts at
    // 72 + 140.4 = 212.4.
    EXPECT_DOUBLE_EQ(rule[0].x, 72 + 0.3 * 468);
    EXPECT_EQ(context.strokes[0].color, style.separatorColor);
    EXPECT_EQ(context.drawnText(), "SongArtistAlbum");
    // The factor 0.67 reduces only the height reserved for the title; the font is still drawn at
    // its full 28.
    EXPECT_EQ(context.texts[0].run.font, (FontSpec{"CharisSIL-Bold", 28}));
}
