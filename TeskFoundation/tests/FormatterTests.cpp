/*
 * Runs the formatters for durations, ordinals and relative dates, and the mappings between values
 * and points, against tables of expected results. Relative dates are given a fixed present and the
 * UTC zone, so the outcome depends neither on the clock nor on the place.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "TeskFoundation/TeskFormatters.h"
#include "TeskFoundation/ZOLTMapping.h"

using namespace std::chrono_literals;

TEST(DurationFormatter, ThreeStyles) {
    struct Case {
        std::int32_t seconds;
        int style;
        std::string text;
    };
    // 3725 is 1 × 3600 + 2 × 60 + 5. The primes style has no hours and shows 62 minutes instead.
    // Hours are not turned into days, so 90061 gives 25h. Zero minutes are left out, but seconds
    // are written even when they are 0, as in "1h0s".
    const std::vector<Case> cases{
        {3725, DurationFormatter::letters, "1h2m5s"},
        {3725, DurationFormatter::primes, "62\u20325\u2033"},
        {3725, DurationFormatter::words, "1 hour2 minutes5 seconds"},
        {3661, DurationFormatter::words, "1 hour1 minute1 second"},
        {7322, DurationFormatter::words, "2 hours2 minutes2 seconds"},
        {0, DurationFormatter::letters, "0s"},
        {0, DurationFormatter::primes, "0\u2033"},
        {0, DurationFormatter::words, "less than a second"},
        {60, DurationFormatter::letters, "1m0s"},
        {60, DurationFormatter::words, "1 minuteless than a second"},
        {3600, DurationFormatter::letters, "1h0s"},
        {3600, DurationFormatter::primes, "60\u20320\u2033"},
        {59, 7, "59s"},  // any other style is letters
        {90061, DurationFormatter::letters, "25h1m1s"},
    };
    for (const auto& c : cases) EXPECT_EQ(DurationFormatter::durationToString(c.seconds, c.style), c.text) << c.seconds;
    // Letters are the default style.
    EXPECT_EQ(DurationFormatter::durationToString(3725), "1h2m5s");
}

TEST(OrdinalNumberFormatter, EnglishSuffixes) {
    const ZOLTOrdinalNumberFormatter formatter;
    // The last two digits are looked at first: 11, 12, 13, 111 and 112 take "th", although 21 and
    // 101 take "st". Negative numbers take "th" whatever their last digit.
    for (auto [number, text] : std::vector<std::pair<std::int64_t, std::string>>{
             {1, "1st"},     {2, "2nd"},     {3, "3rd"},   {4, "4th"},     {11, "11th"},   {12, "12th"},
             {13, "13th"},   {21, "21st"},   {101, "101st"}, {111, "111th"}, {112, "112th"}, {1002, "1002nd"},
             {0, "0th"},     {-1, "-1th"},   {-22, "-22th"}})
        EXPECT_EQ(formatter.stringForObjectValue(number), text) << number;
    EXPECT_EQ(formatter.stringForObjectValue(2.9), "2nd");  // its integer value
    // Text is not parsed, even when it spells a number, and null gives no string either.
    EXPECT_EQ(formatter.stringForObjectValue("3"), std::nullopt);
    EXPECT_EQ(formatter.stringForObjectValue(nullptr), std::nullopt);
}

TEST(RelativeDates, TheLargestUnitThatIsNotZeroDecides) {
    // 15 March 2024, 12:00 UTC.
    const TeskDate now = std::chrono::sys_days{std::chrono::year{2024} / 3 / 15} + 12h;
    struct Case {
        TeskDate::duration fromNow;
        std::string text;
        std::string numeric;
    };
    // Whole units count and the rest is dropped: 2 days and 12 hours are "2 days ago". Half a
    // second is zero in every unit, hence "just now" in both directions. 3 × 366 days cover three
    // full calendar years, leap day included.
    const std::vector<Case> cases{
        {-25h, "yesterday", "1 day ago"},  // the day row comes before the hour row
        {-(48h + 12h), "2 days ago", "2 days ago"},
        {3h + 30min, "in 3 hours", "in 3 hours"},
        {1h + 30min, "in an hour", "in 1 hour"},
        {-(1h + 30min), "an hour ago", "1 hour ago"},
        {-500ms, "just now", "just now"},
        {500ms, "just now", "just now"},
        {-1s, "just now", "1 second ago"},
        {-45s, "45 seconds ago", "45 seconds ago"},
        {2min + 5s, "in 2 minutes", "in 2 minutes"},
        {-std::chrono::days{10}, "last week", "1 week ago"},
        {std::chrono::days{8}, "next week", "in 1 week"},
        {-std::chrono::days{40}, "last month", "1 month ago"},
        {std::chrono::days{40}, "next month", "in 1 month"},
        {-std::chrono::days{400}, "last year", "1 year ago"},
        {-std::chrono::days{3 * 366}, "3 years ago", "3 years ago"},
        {std::chrono::days{2 * 366}, "in 2 years", "in 2 years"},
    };
    for (const auto& c : cases) {
        const auto date = now + c.fromNow;
        // The flag asks for numbers: false allows wording such as "yesterday", true gives "1 day
        // ago".
        EXPECT_EQ(timeAgoSinceNow(date, false, now, "UTC"), c.text) << c.text;
        EXPECT_EQ(timeAgoSinceNow(date, true, now, "UTC"), c.numeric) << c.numeric;
    }
    // One row for each unit from year down to second, the year in front because larger units are
    // tried first.
    EXPECT_EQ(DateComponentUnitFormatter::formats().size(), 7u);
    EXPECT_EQ(DateComponentUnitFormatter::formats().front().pastSingular, "last year");
}

TEST(Mappings, LinearAndLogarithmic) {
    ZOLTLogarithmicMapping log;
    log.setMinValue(20);
    log.setMaxValue(20000);
    log.setMinPoint(0);
    log.setMaxPoint(300);
    // 20 to 20000 spans three powers of ten, so 300 points give 100 per power. 200 is one power
    // above 20 and lands at 100.
    EXPECT_NEAR(log.scaler(), 100, 1e-3);
    EXPECT_NEAR(log.pointForValue(200), 100, 1e-3);
    EXPECT_NEAR(log.pointForValue(2000), 200, 1e-3);
    EXPECT_NEAR(log.valueForPoint(100), 200, 1e-2);
    EXPECT_NEAR(log.valueForPoint(log.pointForValue(440)), 440, 1e-2);

    ZOLTLinearMapping linear;
    linear.setMaxPoint(100);
    EXPECT_EQ(linear.scaler(), 0);  // values span nothing yet
    EXPECT_EQ(linear.pointForValue(3), 0);
    // Going back from a point would divide by the scaler of 0, so no finite value can come out.
    EXPECT_TRUE(std::isinf(linear.valueForPoint(50)) || std::isnan(linear.valueForPoint(50)));
    linear.setMinValue(-10);
    linear.setMaxValue(10);
    // 100 points over 20 units give 5 per unit, so point 75 is 75 / 5 − 10 = 5.
    EXPECT_FLOAT_EQ(linear.scaler(), 5);
    EXPECT_FLOAT_EQ(linear.pointForValue(0), 50);
    EXPECT_FLOAT_EQ(linear.pointForValue(-10), 0);
    EXPECT_FLOAT_EQ(linear.valueForPoint(75), 5);
    linear.setMinPoint(20);  // every setter recomputes the scaler
    // Now 80 points cover the 20 units, 4 per unit, and value 0 lands at 20 + 10 × 4 = 60.
    EXPECT_FLOAT_EQ(linear.scaler(), 4);
    EXPECT_FLOAT_EQ(linear.pointForValue(0), 60);

    ZOLTLogarithmicMapping empty;
    empty.setMinValue(100);
    empty.setMaxValue(100);
    empty.setMaxPoint(300);
    // Equal limits leave no range to divide by, so the scaler is 0 and any value maps to the
    // lowest point.
    EXPECT_EQ(empty.scaler(), 0);
    EXPECT_EQ(empty.pointForValue(1000), 0);
}
