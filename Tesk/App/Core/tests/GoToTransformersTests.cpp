/*
 * Checks the two converters between positions and the text a user types, one for bars and beats
 * and one for time. Tables of values cover printing and reading separately, because reading
 * accepts shorter forms than printing produces and refuses some long ones that it does produce. A
 * last test repeats one reading under a locale with a decimal comma.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "GoToTransformers.h"

namespace {

TEST(GoToBarBeat, PrintsAndReads) {
    using namespace BarBeatValueTransformer;
    // Positions count from 0 but print from 1, padded to four and two digits: bar 11, beat 2
    // becomes "0012.03".
    EXPECT_EQ(transformedValue({0, 0}), "0001.01");
    EXPECT_EQ(transformedValue({11, 2}), "0012.03");
    EXPECT_EQ(transformedValue({12344, 0}), "12345.01");
    // Adding 1 to the largest 64-bit value would overflow, so no text is given.
    EXPECT_EQ(transformedValue({std::numeric_limits<std::int64_t>::max(), 0}), std::nullopt);
    EXPECT_EQ(transformedValue({0, std::numeric_limits<std::int64_t>::max()}), std::nullopt);

    struct Case {
        const char* text;
        std::optional<BarBeatLocation> location;
    };
    // A missing beat means the first one, and a third part is ignored. Zero is refused because
    // typed numbers start at 1. Seven characters are accepted and eight are not.
    const Case cases[] = {
        {"12.3", BarBeatLocation{11, 2}}, {"12", BarBeatLocation{11, 0}}, {"0001.01", BarBeatLocation{0, 0}},
        {"1.2.3", BarBeatLocation{0, 1}}, {"0.1", std::nullopt},          {"12.", std::nullopt},
        {".5", std::nullopt},             {"12.0", std::nullopt},         {"", std::nullopt},
        {"12345678", std::nullopt},       {"12a", std::nullopt},          {" 12", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(reverseTransformedValue(c.text), c.location) << '"' << c.text << '"';

    // Bars from 10000 on print longer than can be typed back.
    EXPECT_EQ(reverseTransformedValue(*transformedValue({12344, 0})), std::nullopt);
}

TEST(GoToTime, PrintsAndReads) {
    using namespace TimeValueTransformer;
    struct Forward {
        double seconds;
        const char* text;
    };
    // Milliseconds are cut, not rounded: 2.9999 stays at 02.999. Minutes run on past 59, so 6000
    // seconds print as 100:00.000.
    const Forward forward[] = {{0, "00:00.000"},       {83.25, "01:23.250"}, {605.5, "10:05.500"},
                               {3600, "60:00.000"},    {2.9999, "00:02.999"}, {6000, "100:00.000"}};
    for (const auto& c : forward) EXPECT_EQ(transformedValue(c.seconds), c.text) << c.seconds;
    EXPECT_EQ(transformedValue(std::nan("")), std::nullopt);
    EXPECT_EQ(transformedValue(INFINITY), std::nullopt);

    struct Reverse {
        const char* text;
        std::optional<double> seconds;
    };
    // Either side of the colon may be empty: "2:" is 2 * 60 = 120 and ":30" is 30. "1:2:3" uses
    // the first two parts, 60 + 2 = 62. Nine characters are accepted and ten refused, even for
    // "100:00.000", which printing produces.
    const Reverse reverse[] = {{"01:23.250", 83.25}, {"83.25", 83.25},      {"2:", 120},
                               {":30", 30},          {"1:2:3", 62},         {"", 0},
                               {"1:23.2500", 83.25}, {"01:23.2500", std::nullopt}, {"1m", std::nullopt},
                               {"6000", 6000},       {"1.2.3", 1.2},        {"100:00.000", std::nullopt}};
    for (const auto& c : reverse) EXPECT_EQ(reverseTransformedValue(c.text), c.seconds) << '"' << c.text << '"';
}

TEST(GoToTime, ReadsTheSameUnderAnyLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because the next setlocale call may overwrite the string behind the pointer.
    std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale";
    // A reader that followed the locale would stop at the dot and give 83. EXPECT lets the test go
    // on after a failure, so the process-wide locale is still restored.
    EXPECT_EQ(TimeValueTransformer::reverseTransformedValue("83.25"), 83.25);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
