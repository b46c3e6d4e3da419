#pragma once

// Small texts the views show: durations in three styles, English ordinal
// numbers, and how long ago (or ahead) a date is. Unit words are looked up in
// the library's strings with the English text as key; numbers are written as
// plain integers.
//
// Any thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class DurationFormatter {
public:
    enum Style : int {
        letters = 0,  // 1h2m5s
        words = 1,    // 1 hour2 minutes5 seconds
        primes = 2,   // 62′5″ (minutes are not folded into hours)
    };

    // Whole seconds as hours, minutes and seconds, groups of 0 left out (the
    // seconds always shown); any style number but 1 and 2 means letters. In words,
    // a remainder below one second reads "less than a second".
    static std::string durationToString(std::int32_t duration, int style);
    static std::string durationToString(std::int32_t duration) { return durationToString(duration, letters); }
};

class ZOLTOrdinalNumberFormatter {
public:
    // A number's integer value (toward zero) with its English suffix: 1st, 2nd,
    // 3rd, 4th, 11th, 12th, 13th, 21st, 112th; negative numbers always take "th".
    // None for anything but a number.
    std::optional<std::string> stringForObjectValue(const nlohmann::json& value) const;
    static std::string stringForNumber(std::int64_t number);
};

// One row of the relative-date texts: a calendar unit's words.
struct DateComponentUnitFormat {
    enum class Unit { year, month, weekOfYear, day, hour, minute, second };
    Unit unit;
    std::string singularUnit;
    std::string pluralUnit;
    std::string futureSingular;
    std::string pastSingular;
};

class DateComponentUnitFormatter {
public:
    // The rows from year down to second, localized once on first use.
    static const std::vector<DateComponentUnitFormat>& formats();
};

using TeskDate = std::chrono::system_clock::time_point;

// The date measured against `now` in the user's calendar: the largest unit that
// is not 0 decides ("2 days ago", "yesterday", "in 3 hours", "in an hour";
// numeric dates write "1 day ago" and "in 1 hour" instead); "just now" within a
// second. `timeZoneID` (such as "Europe/Berlin") none means the user's zone.
std::string timeAgoSinceNow(TeskDate date, bool useNumericDates, TeskDate now = std::chrono::system_clock::now(),
                            const std::optional<std::string>& timeZoneID = std::nullopt);
