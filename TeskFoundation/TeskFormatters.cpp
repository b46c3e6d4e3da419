/*
 * Turns numbers and dates into short display texts, keeping no state between calls except one
 * table of localized unit words. Durations are taken apart from the largest group down. Ordinals
 * go through one integer routine, which the JSON entry point reaches after bringing its value into
 * the signed 64-bit range. Relative dates walk the unit table from its first row and stop at the
 * first difference that is not 0, so the table's order decides the wording.
 */
#include "TeskFoundation/TeskFormatters.h"

#include <cmath>
#include <limits>

#include "TeskFoundation/internal/FoundationBundle.h"
#include "TeskFoundation/internal/Locale.h"

using TeskFoundation::detail::localized;

std::string DurationFormatter::durationToString(std::int32_t duration, int style) {
    float d = float(duration);
    std::string text;
    // Primes skip this step, so the hours stay in d and come out as minutes: 3725 gives 62′5″,
    // while letters take off 3600 first and give 1h2m5s.
    if (style != primes) {
        const auto hours = std::int32_t(d / 3600);
        if (hours >= 1) {
            text += std::to_string(hours);
            text += style == words ? " " + localized(hours == 1 ? "hour" : "hours") : std::string("h");
        }
        d -= float(hours) * 3600;
    }
    const auto minutes = std::int32_t(d / 60);
    if (minutes >= 1) {
        text += std::to_string(minutes);
        text += style == primes  ? std::string("\u2032")
                : style == words ? " " + localized(minutes == 1 ? "minute" : "minutes")
                                 : std::string("m");
    }
    d -= float(minutes) * 60;
    if (style == words) {
        if (d < 1) {
            text += localized("less than a second");
        } else {
            text += std::to_string(std::int32_t(std::ceil(d)));
            text += " " + localized(d == 1 ? "second" : "seconds");
        }
    } else {
        text += std::to_string(std::int32_t(std::ceil(d)));
        text += style == primes ? "\u2033" : "s";
    }
    return text;
}

std::string ZOLTOrdinalNumberFormatter::stringForNumber(std::int64_t number) {
    const char* suffix = "th";
    // The last two digits are tested before the last one: 112 leaves 12 and keeps "th", while 122
    // leaves 22 and goes on to "nd".
    if (number >= 0 && !(number % 100 >= 11 && number % 100 <= 13)) {
        switch (number % 10) {
            case 1: suffix = "st"; break;
            case 2: suffix = "nd"; break;
            case 3: suffix = "rd"; break;
            default: break;
        }
    }
    return std::to_string(number) + suffix;
}

std::optional<std::string> ZOLTOrdinalNumberFormatter::stringForObjectValue(const nlohmann::json& value) const {
    // The JSON library also reports an unsigned number as an integer, so this test has to come
    // first; otherwise a value above the signed maximum would miss the clamp.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return stringForNumber(number > std::uint64_t(std::numeric_limits<std::int64_t>::max())
                                   ? std::numeric_limits<std::int64_t>::max()
                                   : std::int64_t(number));
    }
    if (value.is_number_integer()) return stringForNumber(value.get<std::int64_t>());
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // NaN fails both comparisons below, so it is caught first and reads "0th". Converting a
        // double outside the integer's range is undefined, hence the cuts slightly inside ±2^63
        // (about 9.223e18); infinities end there too.
        if (std::isnan(number)) return stringForNumber(0);
        if (number >= 9.2e18) return stringForNumber(std::numeric_limits<std::int64_t>::max());
        if (number <= -9.2e18) return stringForNumber(std::numeric_limits<std::int64_t>::min());
        return stringForNumber(std::int64_t(number));
    }
    return std::nullopt;
}

const std::vector<DateComponentUnitFormat>& DateComponentUnitFormatter::formats() {
    using Unit = DateComponentUnitFormat::Unit;
    // The first call builds the table, and the language guards that against concurrent first
    // calls. The words looked up then stay for the life of the process.
    static const std::vector<DateComponentUnitFormat> table = [] {
        auto row = [](Unit unit, const char* singular, const char* plural, const char* future, const char* past) {
            return DateComponentUnitFormat{unit, localized(singular), localized(plural), localized(future),
                                           localized(past)};
        };
        return std::vector<DateComponentUnitFormat>{
            row(Unit::year, "year", "years", "next year", "last year"),
            row(Unit::month, "month", "months", "next month", "last month"),
            row(Unit::weekOfYear, "week", "weeks", "next week", "last week"),
            row(Unit::day, "day", "days", "tomorrow", "yesterday"),
            row(Unit::hour, "hour", "hours", "in an hour", "an hour ago"),
            row(Unit::minute, "minute", "minutes", "in a minute", "a minute ago"),
            row(Unit::second, "second", "seconds", "just now", "just now"),
        };
    }();
    return table;
}

std::string timeAgoSinceNow(TeskDate date, bool useNumericDates, TeskDate now,
                             const std::optional<std::string>& timeZoneID) {
    using Unit = DateComponentUnitFormat::Unit;
    // Positive differences lie in the past and negative ones ahead: hour −3 with the larger units
    // at 0 reads "in 3 hours".
    const auto difference = TeskFoundation::detail::calendarDifference(date, now, timeZoneID);
    auto valueOf = [&difference](Unit unit) {
        switch (unit) {
            case Unit::year: return difference.year;
            case Unit::month: return difference.month;
            case Unit::weekOfYear: return difference.weekOfYear;
            case Unit::day: return difference.day;
            case Unit::hour: return difference.hour;
            case Unit::minute: return difference.minute;
            case Unit::second: return difference.second;
        }
        return std::int64_t(0);
    };
    // " ago" and "in " stay English: the rows' words carry the translation.
    for (const auto& format : DateComponentUnitFormatter::formats()) {
        // Once a row matches, smaller units are ignored: day 1 with hour 5 gives "yesterday", or
        // "1 day ago" with numeric dates.
        const std::int64_t value = valueOf(format.unit);
        if (value >= 2) return std::to_string(value) + " " + format.pluralUnit + " ago";
        if (value == 1) return useNumericDates ? "1 " + format.singularUnit + " ago" : format.pastSingular;
        if (value == -1) return useNumericDates ? "in 1 " + format.singularUnit : format.futureSingular;
        if (value < -1) return "in " + std::to_string(-value) + " " + format.pluralUnit;
    }
    return localized("just now");
}
