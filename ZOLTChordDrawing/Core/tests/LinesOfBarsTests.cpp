/*
 * Checks how LinesOfBarsLayout breaks a sequence of items into lines and sizes them under its
 * three policies: wrapped, justified and subdivided. Items are plain width and height pairs, and
 * the layout's fitter returns them as their own size, so a result depends on nothing but the
 * numbers in the test. A layout call takes the items, an origin, a policy and an optional width,
 * and gives back lines of items paired with rectangles. Besides the breaking rules, the tests
 * cover rounding errors, line heights and a width of zero.
 */
#include <gtest/gtest.h>

#include "ZOLTChordDrawing/Core/Layout/LinesOfBarsLayout.h"

using namespace ZOLTChordDrawing;

namespace {
// Items are (width, height) pairs measured as themselves.
using Item = std::pair<double, double>;
// One constant layout serves all the tests; what varies between calls is the policy, origin, width
// and items.
const LinesOfBarsLayout<Item> layout{Fitter<Item>{[](const Item& i) { return Size{i.first, i.second}; }}};

std::vector<Item> widths(std::initializer_list<double> w, double height = 20) {
    std::vector<Item> items;
    for (double x : w) items.emplace_back(x, height);
    return items;
}

// Each line as the x and width of its rectangles.
std::vector<std::vector<std::pair<double, double>>> shapeOf(const std::vector<LinesOfBarsLayout<Item>::Line>& lines) {
    std::vector<std::vector<std::pair<double, double>>> out;
    for (const auto& line : lines) {
        out.emplace_back();
        for (const auto& [item, rect] : line) out.back().emplace_back(rect.minX(), rect.width());
    }
    return out;
}

// Lets a table row name its policy as a plain value; policy() then asks the layout for the
// matching object.
enum class Policy { wrapped, justified, subdivided };
LinesOfBarsLayout<Item>::LinePolicy policy(Policy p) {
    switch (p) {
        case Policy::wrapped: return layout.wrapped();
        case Policy::justified: return layout.justified();
        case Policy::subdivided: return layout.subdivided();
    }
    // The three enumerators have all returned by now; this covers the path after the switch, since
    // an enum can hold other values.
    return layout.wrapped();
}
}  // namespace

// Wrapped lines stretch their last item to the line's end, so 30, 30, 30 in 100 becomes 30, 30,
// 40. Justified lines hold at most eight items and split the spare width evenly: 10 and 30 leave
// 60, so they become 40 and 60. Subdivided items snap to 25, 50 or 100 and are not stretched, so a
// lone quarter stays 25. An item wider than the line is cut to the line's width.
TEST(LinesOfBars, EachPolicyBreaksLinesAsBarsAreWritten) {
    using Lines = std::vector<std::vector<std::pair<double, double>>>;
    struct Case {
        const char* name;
        Policy policy;
        std::vector<Item> items;
        // Empty when no width is proposed. The expected lines then end at 120: items of 50 give 50
        // and 70, then a line of 120.
        std::optional<double> width;
        Lines lines;
    };
    const Case cases[] = {
        {"wrapped, all fit", Policy::wrapped, widths({30, 30, 30}), 100, {{{0, 30}, {30, 30}, {60, 40}}}},
        {"wrapped, second too wide", Policy::wrapped, widths({30, 80}), 100, {{{0, 100}}, {{0, 100}}}},
        {"wrapped, wider than a line", Policy::wrapped, widths({150, 10}), 100, {{{0, 100}}, {{0, 100}}}},
        {"justified, wider than a line", Policy::justified, widths({150}), 100, {{{0, 100}}}},
        {"justified, eight a line",
         Policy::justified,
         widths({5, 5, 5, 5, 5, 5, 5, 5, 5, 5}),
         100,
         {{{0, 12.5}, {12.5, 12.5}, {25, 12.5}, {37.5, 12.5}, {50, 12.5}, {62.5, 12.5}, {75, 12.5}, {87.5, 12.5}},
          {{0, 50}, {50, 50}}}},
        {"justified, keeps relative widths", Policy::justified, widths({10, 30}), 100, {{{0, 40}, {40, 60}}}},
        {"subdivided, snapped",
         Policy::subdivided,
         widths({10, 30, 60, 10}),
         100,
         {{{0, 25}, {25, 50}}, {{0, 100}}, {{0, 25}}}},
        {"subdivided, at most four", Policy::subdivided, widths({1, 1, 1, 1, 1}), 100,
         {{{0, 25}, {25, 25}, {50, 25}, {75, 25}}, {{0, 25}}}},
        {"subdivided, wider than a line", Policy::subdivided, widths({130}), 100, {{{0, 100}}}},
        {"no width proposed", Policy::wrapped, widths({50, 50, 50}), std::nullopt, {{{0, 50}, {50, 70}}, {{0, 120}}}},
        {"no items", Policy::justified, {}, 100, {}},
    };
    for (const auto& c : cases) {
        const auto lines = layout.layoutRectsForSubviews(c.items, Point{0, 0}, policy(c.policy), c.width);
        EXPECT_EQ(shapeOf(lines), c.lines) << c.name;
        // Every item once, in order.
        std::vector<Item> placed;
        for (const auto& line : lines)
            for (const auto& [item, rect] : line) placed.push_back(item);
        EXPECT_EQ(placed, c.items) << c.name;
    }
}

// Widths summed in floating point miss the line's end by a rounding error: four
// quarters still share one line, and an item a rounding error wider than a quarter
// is still a quarter.
TEST(LinesOfBars, QuartersFillALineDespiteRoundingErrors) {
    for (const double width : {200.02, 100.1, 333.3, 612.7 * 0.7}) {
        SCOPED_TRACE(width);
        // The second item is wider than a quarter by one part in 10¹². Without a tolerance it
        // would snap to a half, and the four items would take two lines.
        for (const double item : {width / 4, width / 4 * (1 + 1e-12)}) {
            const auto lines =
                layout.layoutRectsForSubviews(widths({item, item, item, item}), Point{0, 0}, layout.subdivided(), width);
            EXPECT_EQ(lines.size(), 1u) << item;
            // EXPECT_EQ does not stop the test, so the check for emptiness keeps lines[0] from
            // being read when there are no lines.
            if (!lines.empty()) EXPECT_EQ(lines[0].size(), 4u) << item;
        }
    }
}

// Two items of 60 exceed 100, so each gets its own line. All three lines are 35 high, the height
// of the tallest item of the whole layout and not of their own line, so they start at 100, 135 and
// 170.
TEST(LinesOfBars, LinesAreAsHighAsTheTallestItemAndStartAtTheOrigin) {
    std::vector<Item> items = {{60, 20}, {60, 35}, {60, 10}};
    const auto lines = layout.layoutRectsForSubviews(items, Point{5, 100}, layout.wrapped(), 100);
    ASSERT_EQ(lines.size(), 3u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i][0].second.minY(), 100 + 35.0 * double(i));
        EXPECT_EQ(lines[i][0].second.height(), 35);
        EXPECT_EQ(lines[i][0].second.minX(), 5);
    }
}

// No item can make progress on a line of width 0. The layout gives up and returns no lines, so a
// caller cannot count on finding its items in the result.
TEST(LinesOfBars, ALineWithoutWidthEndsTheLayoutInsteadOfLoopingForEver) {
    const auto lines = layout.layoutRectsForSubviews(widths({10, 10}), Point{0, 0}, layout.subdivided(), 0);
    EXPECT_TRUE(lines.empty());
}
