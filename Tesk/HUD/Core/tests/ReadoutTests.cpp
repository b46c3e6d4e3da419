/*
 * Checks the path from a playback position to the digits on a readout. `timeDigits` and
 * `barBeatDigits` turn a position into groups of text, or into nothing when it can't be shown.
 * `fitDigits` makes one string of the groups to suit the field widths, and `assignDigits` spreads
 * that string over the digit views. The geometry tests cover the frames of those views, worked out
 * from a data source that says how many groups, digits, separators and labels there are.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "DigitDisplayLayout.h"

namespace {

using Groups = std::optional<std::vector<std::string>>;

TEST(TimeDigits, MinutesSecondsAndMilliseconds) {
    struct Case {
        double milliseconds;
        Groups digits;
    };
    // 83,456.7 ms is 83 whole seconds, so 1 minute and 23 seconds, with 456 ms left. The fraction
    // is dropped, not rounded up to 457. Minutes aren't wrapped into hours, so the first group
    // grows past two digits.
    const Case cases[] = {
        {83'456.7, Groups{{"01", "23", "456"}}},
        {83'456.0, Groups{{"01", "23", "456"}}},
        {0, Groups{{"00", "00", "000"}}},
        {59'999, Groups{{"00", "59", "999"}}},
        {60'000, Groups{{"01", "00", "000"}}},
        {6'000'000, Groups{{"100", "00", "000"}}},      // 100 minutes: a third minute digit
        {600'000'000, Groups{{"10000", "00", "000"}}},  // a week
        {-1, std::nullopt},                             // negative: the digits stay
        {std::nan(""), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(timeDigits(c.milliseconds), c.digits) << c.milliseconds;
}

TEST(BarBeatDigits, BarAndBeatFromOne) {
    constexpr auto notFound = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::vector<std::int64_t> location;
        Groups digits;
    };
    // Bar and beat are stored from 0 and shown from 1: {4, 2} becomes "005" and "03", and a beat
    // of -1 becomes "00". A location needs exactly two parts, and a `notFound` beat gives no
    // digits.
    const Case cases[] = {
        {{0, 0}, Groups{{"001", "01"}}},
        {{4, 2}, Groups{{"005", "03"}}},
        {{0, -1}, Groups{{"001", "00"}}},    // before the bar's first beat
        {{999, 0}, Groups{{"1000", "01"}}},  // bar 1000: a fourth bar digit
        {{2, 99}, Groups{{"003", "100"}}},
        {{}, std::nullopt},
        {{1}, std::nullopt},
        {{1, 2, 3}, std::nullopt},
        {{3, notFound}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(barBeatDigits(c.location), c.digits);
    // The locator's all-ones beat is the −1 of a frame before the downbeat.
    EXPECT_EQ(barBeatDigits(TeskBarBeatIndexPath{2, ~std::uint64_t(0)}), (Groups{{"003", "00"}}));
}

TEST(FitDigits, EachGroupEndsAtTheEndOfItsWidth) {
    // Digits are aligned to the right of each group. Spare places on the left are filled with
    // zeros, and surplus digits are cut from the left, so "1000" in three places leaves "000".
    EXPECT_EQ(fitDigits({"005", "03"}, {3, 2}), "00503");
    EXPECT_EQ(fitDigits({"005", "03"}, {4, 2}), "000503");  // a readout widened for bar 1000, back at bar 5
    EXPECT_EQ(fitDigits({"1000", "01"}, {3, 2}), "00001");  // not widened: the last digits
    // A width without a group of its own is filled with zeros, which keeps the string as long as
    // the row of views.
    EXPECT_EQ(fitDigits({"01"}, {2, 2}), "0100");
}

TEST(AssignDigits, FillsTheViewsInTurnNonDigitsAsZero) {
    // The views start at 9 so that an untouched one stands out: "12" over four views gives 1, 2,
    // 9, 9. Surplus text is ignored, as the last case shows.
    EXPECT_EQ(assignDigits("0123456", std::vector<int>(7, 9)), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(assignDigits("12", std::vector<int>(4, 9)), (std::vector<int>{1, 2, 9, 9}));
    EXPECT_EQ(assignDigits("1-345", std::vector<int>(3, 9)), (std::vector<int>{1, 0, 3}));
}

TEST(DigitDisplayGeometry, TimeAndBarBeatReadouts) {
    // Digits advance by 22 points, but each frame is 39 wide and starts 8 points before its glyph,
    // so neighbouring frames overlap. The first digit is at -8 and the second at -8 + 22 = 14. The
    // width counts advances, not frames: the milliseconds start at 106, and 106 + 3 × 22 = 172.
    auto time = layOutDigitDisplay(TimeDisplayDataSource());
    EXPECT_EQ(time.width, 172);
    EXPECT_EQ(time.height, 52);
    ASSERT_EQ(time.digits.size(), 7u);
    EXPECT_EQ(time.digits[0], (Frame{-8, 0, 39, 52}));
    EXPECT_EQ(time.digits[1].x, 14);
    EXPECT_EQ(time.digits[2].x, 45);   // the seconds at 53
    EXPECT_EQ(time.digits[4].x, 98);   // the milliseconds at 106
    ASSERT_EQ(time.separators.size(), 2u);
    EXPECT_EQ(time.separators[0].x, 47);
    EXPECT_EQ(time.separators[1].x, 100);
    EXPECT_EQ(time.separators[0].y, -1);  // one point above the bottom
    ASSERT_EQ(time.labels.size(), 2u);
    EXPECT_EQ(time.labels[1].x, 53);
    EXPECT_EQ(time.labels[0].top, 39);  // over the lowest 13 points

    // The beats start at 96, so their first frame is at 96 - 8 = 88 and the width is 96 + 2 × 22 =
    // 140.
    auto bars = layOutDigitDisplay(BarBeatDisplayDataSource());
    EXPECT_EQ(bars.width, 140);
    ASSERT_EQ(bars.digits.size(), 5u);
    EXPECT_EQ(bars.digits[3].x, 88);
    EXPECT_TRUE(bars.separators.empty());
    EXPECT_EQ(bars.labels[1].x, 96);

    // A wider field pushes what follows it right by one digit's advance (22) a digit.
    auto longTime = layOutDigitDisplay(TimeDisplayDataSource(3));
    ASSERT_EQ(longTime.digits.size(), 8u);
    EXPECT_EQ(longTime.width, 172 + 22);
    // -8 + 2 × 22 = 36. The added digit goes at the end of its own group, so the first two minute
    // digits stay where they were.
    EXPECT_EQ(longTime.digits[2].x, 36);  // the third minute digit
    EXPECT_EQ(longTime.digits[3].x, 45 + 22);
    EXPECT_EQ(longTime.separators[0].x, 47 + 22);
    EXPECT_EQ(longTime.separators[1].x, 100 + 22);
    EXPECT_EQ(longTime.labels[0].x, 0);
    EXPECT_EQ(longTime.labels[1].x, 53 + 22);

    auto longBars = layOutDigitDisplay(BarBeatDisplayDataSource(4, 2));
    ASSERT_EQ(longBars.digits.size(), 6u);
    EXPECT_EQ(longBars.width, 140 + 22);
    EXPECT_EQ(longBars.digits[4].x, 88 + 22);
    EXPECT_EQ(longBars.labels[1].x, 96 + 22);
    // Fewer digits than the format's are not offered.
    EXPECT_EQ(layOutDigitDisplay(BarBeatDisplayDataSource(1, 1)).digits.size(), 5u);
}

TEST(DigitDisplayGeometry, AnEmptyLastGroupLeavesTheReadoutAroundItsGlyphs) {
    // The second group exists but has no digits. The width must then be the first group's two
    // advances, 2 × 22 = 44, with no gap left for the empty group.
    struct Source : TimeDisplayDataSource {
        std::int64_t numberOfGroups() const override { return 2; }
        std::int64_t numberOfDigits(std::int64_t group) const override { return group == 0 ? 2 : 0; }
        std::int64_t numberOfSeparators() const override { return 0; }
        std::int64_t numberOfLabels() const override { return 0; }
    };
    auto geometry = layOutDigitDisplay(Source());
    EXPECT_EQ(geometry.digits.size(), 2u);
    EXPECT_EQ(geometry.width, 44);
    EXPECT_TRUE(geometry.labels.empty());
}

TEST(DigitDisplayDataSources, AskingForWhatIsNotThereIsAProgrammingError) {
    // Index 2 is one past the end of two groups. `EXPECT_DEATH` runs the call in a child process,
    // so the abort doesn't end the test run, and it matches the text as a regular expression,
    // hence the escaped brackets below.
    EXPECT_DEATH(BarBeatDisplayDataSource().numberOfDigits(2), "Bad group specified");
    EXPECT_DEATH(BarBeatDisplayDataSource().imageForSeparator(0), "image\\(forSeparatorAt:in:\\)");
    EXPECT_DEATH(TimeDisplayDataSource().textKeyForLabel(2), "Out-of-bounds label specified");
    EXPECT_EQ(TimeDisplayDataSource().imageForSeparator(1), "hud_digits_dot");
}

}  // namespace
