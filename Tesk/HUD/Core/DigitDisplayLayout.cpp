/*
 * Turns the description of a readout into frames, and numbers into the digits that fill them.
 * layOutDigitDisplay asks a data source for counts, metrics and offsets; the base class answers
 * with the default spacing, and the two readouts override the offsets so that later groups move
 * right when the first one grows. For the content, barBeatDigits and timeDigits give one text per
 * group, fitDigits joins these at the readout's widths, and assignDigits turns the result into one
 * number per view. A data source's digit counts are fixed when it is made, so a wider number needs
 * a new source and a new layout.
 */
#include "DigitDisplayLayout.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <limits>

#include "Platform/Assert.h"

// Of the width of 39, insets take 8 on the left and 9 on the right, which leaves an advance of 22.
// Two digits thus cover 44, and the next group at 53 leaves a gap of 9 for a separator.
DigitMetrics DigitDisplayDataSource::digitMetrics(std::int64_t, std::int64_t) const { return {39, 52, 8, 9}; }
double DigitDisplayDataSource::horizontalOffsetForGroup(std::int64_t group) const { return 53.0 * double(group); }
SeparatorMetrics DigitDisplayDataSource::separatorMetrics(std::int64_t) const { return {4, 52, 6, 1}; }
double DigitDisplayDataSource::horizontalOffsetForSeparator(std::int64_t separator) const {
    return 53.0 * double(separator + 1);
}
double DigitDisplayDataSource::labelRise(std::int64_t) const { return 13; }
double DigitDisplayDataSource::horizontalOffsetForLabel(std::int64_t label) const { return 53.0 * double(label); }

DigitDisplayGeometry layOutDigitDisplay(const DigitDisplayDataSource& source) {
    DigitDisplayGeometry geometry;
    const auto groups = source.numberOfGroups();
    PLATFORM_ASSERT(groups >= 0);
    double height = 0;
    std::optional<double> end;
    double glyphsEnd = 0;
    for (std::int64_t g = 0; g < groups; ++g) {
        const auto count = source.numberOfDigits(g);
        PLATFORM_ASSERT(count >= 0);
        const double offset = source.horizontalOffsetForGroup(g);
        for (std::int64_t i = 0; i < count; ++i) {
            const auto m = source.digitMetrics(i, g);
            // Taking off the leading inset puts the glyph, not its cell, on the group's offset:
            // with the default metrics the first digit of group 0 lies at x = -8 and the second at
            // 22 - 8 = 14. Neighbouring cells therefore overlap.
            const double x = (m.width - (m.leadingInset + m.trailingInset)) * double(i) + offset - m.leadingInset;
            geometry.digits.push_back({x, 0, m.width, m.height});
            glyphsEnd = std::max(glyphsEnd, x + m.width - m.trailingInset);
            height = std::max(height, m.height);
        }
        // The readout ends where the last group's last glyph ends.
        if (g == groups - 1 && count > 0) {
            // With default metrics and groups of 2, 2 and 3 digits, the last digit lies at 106 +
            // 44 - 8 = 142, so the readout ends at 142 + 39 - 9 = 172.
            const auto m = source.digitMetrics(count - 1, g);
            end = geometry.digits.back().x + m.width - m.trailingInset;
        }
    }
    const auto separators = source.numberOfSeparators();
    PLATFORM_ASSERT(separators >= 0);
    for (std::int64_t s = 0; s < separators; ++s) {
        const auto m = source.separatorMetrics(s);
        const double x = source.horizontalOffsetForSeparator(s) - m.leadingInset;
        // Separators and labels are measured up from the bottom, so the digit loop must already
        // have found the tallest digit. A default label hangs from 52 - 13 = 39.
        geometry.separators.push_back({x, height - m.bottomInset - m.height, m.width, m.height});
    }
    const auto labels = source.numberOfLabels();
    PLATFORM_ASSERT(labels >= 0);
    for (std::int64_t l = 0; l < labels; ++l)
        geometry.labels.push_back({source.horizontalOffsetForLabel(l), height - source.labelRise(l)});
    geometry.height = height;
    // Without a last glyph to end on, the readout holds all of its glyphs.
    geometry.width = end.value_or(glyphsEnd);
    return geometry;
}

namespace {
// How far a digit's successor starts after it.
double digitAdvance(const DigitDisplayDataSource& source) {
    // The first digit stands for all of them; a source whose digits differ in width could not use
    // this to work out how far a wider group pushes the rest.
    const auto m = source.digitMetrics(0, 0);
    return m.width - (m.leadingInset + m.trailingInset);
}
}  // namespace

// The lower bounds keep the count of extra bar digits from going negative, so the beat never moves
// left of its usual place at 96.
BarBeatDisplayDataSource::BarBeatDisplayDataSource(std::int64_t barDigits, std::int64_t beatDigits)
    : barDigits_(std::max<std::int64_t>(barDigits, 3)), beatDigits_(std::max<std::int64_t>(beatDigits, 2)) {}

std::int64_t BarBeatDisplayDataSource::numberOfDigits(std::int64_t group) const {
    if (group == 0) return barDigits_;
    if (group == 1) return beatDigits_;
    PLATFORM_FATAL("Invalid invocation of numberOfDigits(inGroup:in:). Bad group specified.");
}

// A bar of four digits puts the beat at 96 + 22 = 118. The label offsets come from here too, so
// "beat" moves along with its digits.
double BarBeatDisplayDataSource::horizontalOffsetForGroup(std::int64_t group) const {
    return group == 0 ? 0 : 96.0 * double(group) + digitAdvance(*this) * double(barDigits_ - 3);
}

std::string BarBeatDisplayDataSource::imageForSeparator(std::int64_t) const {
    PLATFORM_FATAL("Invalid invocation of image(forSeparatorAt:in:). Bad group specified.");
}

std::string BarBeatDisplayDataSource::textKeyForLabel(std::int64_t label) const {
    if (label == 0) return "bar";
    if (label == 1) return "beat";
    PLATFORM_FATAL("Invalid invocation of text(forLabelAt:in:). Out-of-bounds label specified");
}

TimeDisplayDataSource::TimeDisplayDataSource(std::int64_t minuteDigits)
    : minuteDigits_(std::max<std::int64_t>(minuteDigits, 2)) {}

std::int64_t TimeDisplayDataSource::numberOfDigits(std::int64_t group) const {
    if (group == 0) return minuteDigits_;
    if (group == 1) return 2;
    if (group == 2) return 3;
    PLATFORM_FATAL("Invalid invocation of numberOfDigits(inGroup:in:). Bad group specified.");
}

// Never negative, since the constructor keeps at least two minute digits; three of them give 22.
double TimeDisplayDataSource::extra() const {
    return digitAdvance(*this) * double(minuteDigits_ - 2);
}

// The base class is named outright because a plain call would dispatch back to this override
// without end. With three minute digits the seconds start at 53 + 22 = 75 and the milliseconds at
// 106 + 22 = 128.
double TimeDisplayDataSource::horizontalOffsetForGroup(std::int64_t group) const {
    return group == 0 ? 0 : DigitDisplayDataSource::horizontalOffsetForGroup(group) + extra();
}

double TimeDisplayDataSource::horizontalOffsetForSeparator(std::int64_t separator) const {
    return DigitDisplayDataSource::horizontalOffsetForSeparator(separator) + extra();
}

std::string TimeDisplayDataSource::imageForSeparator(std::int64_t separator) const {
    if (separator == 0) return "hud_digits_colon";
    if (separator == 1) return "hud_digits_dot";
    PLATFORM_FATAL("Invalid invocation of image(forSeparatorAt:in:). Bad group specified.");
}

std::string TimeDisplayDataSource::textKeyForLabel(std::int64_t label) const {
    if (label == 0) return "min";
    if (label == 1) return "sec";
    PLATFORM_FATAL("Invalid invocation of text(forLabelAt:in:). Out-of-bounds label specified");
}

std::optional<std::vector<std::string>> barBeatDigits(const std::vector<std::int64_t>& location) {
    if (location.size() != 2) return std::nullopt;
    constexpr auto notFound = std::numeric_limits<std::int64_t>::max();
    const auto bar = location[0], beat = location[1];
    // The not-found marker, and numbers too large to print, cannot be shown.
    constexpr std::int64_t limit = 1'000'000'000;
    // This must come before the 1 is added below, which would overflow on the largest 64-bit
    // value. Small negative indexes pass: -1 prints as "000" for a bar and "00" for a beat.
    if (bar == notFound || beat == notFound || bar >= limit || beat >= limit || bar < -limit || beat < -limit)
        return std::nullopt;
    char barText[32], beatText[32];
    std::snprintf(barText, sizeof barText, "%03lld", static_cast<long long>(bar + 1));
    std::snprintf(beatText, sizeof beatText, "%02lld", static_cast<long long>(beat + 1));
    return std::vector<std::string>{barText, beatText};
}

std::optional<std::vector<std::string>> barBeatDigits(const TeskBarBeatIndexPath& location) {
    // The beat's all-ones (a frame before its bar's downbeat) reads as -1.
    return barBeatDigits(std::vector<std::int64_t>{std::int64_t(location.bar), std::int64_t(location.beat)});
}

std::optional<std::vector<std::string>> timeDigits(double milliseconds) {
    // The negated comparison also turns away NaN, which a plain test for less than 0 would let
    // through.
    if (!(milliseconds >= 0) || !std::isfinite(milliseconds)) return std::nullopt;
    const double seconds = std::floor(milliseconds / 1000);
    const double minutes = std::floor(seconds / 60);
    const auto secondsDigit = static_cast<long long>(seconds - 60 * minutes);
    // Cut, not rounded, so this group cannot reach 1000: 59,999.9 reads "00", "59", "999".
    const auto millisecondsDigit = static_cast<long long>(std::fmod(milliseconds, 1000));
    // Beyond the digits of a long long there is nothing sensible to show.
    if (minutes > 1e15) return std::nullopt;
    char minutesText[32], secondsText[8], millisecondsText[8];
    std::snprintf(minutesText, sizeof minutesText, "%02lld", static_cast<long long>(minutes));
    std::snprintf(secondsText, sizeof secondsText, "%02lld", secondsDigit);
    std::snprintf(millisecondsText, sizeof millisecondsText, "%03lld", millisecondsDigit);
    return std::vector<std::string>{minutesText, secondsText, millisecondsText};
}

std::string fitDigits(const std::vector<std::string>& groups, const std::vector<std::int64_t>& widths) {
    std::string text;
    // The widths alone decide the length of the text: surplus groups are dropped, missing ones
    // become zeros and a negative width counts as 0. "005" and "03" at widths 4 and 2 give
    // "000503"; "1234" at width 3 gives "234".
    for (std::size_t g = 0; g < widths.size(); ++g) {
        const auto width = std::size_t(std::max<std::int64_t>(widths[g], 0));
        const std::string_view digits = g < groups.size() ? std::string_view(groups[g]) : std::string_view();
        if (digits.size() >= width)
            text += digits.substr(digits.size() - width);
        else
            text += std::string(width - digits.size(), '0') + std::string(digits);
    }
    return text;
}

// Works on its own copy of the digits, and views beyond a short text keep theirs: "12" over 9, 9,
// 9 gives 1, 2, 9. A minus sign shows as 0.
std::vector<int> assignDigits(std::string_view text, std::vector<int> current) {
    for (std::size_t i = 0; i < text.size() && i < current.size(); ++i)
        current[i] = text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : 0;
    return current;
}
