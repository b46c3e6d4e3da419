#pragma once

// Number and calendar services of the user's locale, on ICU. Any thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace TeskFoundation::detail {

// The number as an ordinal of the locale ("3rd" in English, "3." in German);
// `localeID` none means the user's locale. Falls back to the plain number when
// the locale has no ordinal rules.
std::string ordinalNumberString(std::int64_t number, const std::optional<std::string>& localeID);

// The calendar difference from `from` to `to` in the largest units first (a date
// in the past gives positive values, one in the future negative ones).
struct CalendarDifference {
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t weekOfYear = 0;
    std::int64_t day = 0;
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    std::int64_t second = 0;
};
// In the user's calendar; `timeZoneID` (an Olson name such as "Europe/Berlin")
// none means the user's zone.
CalendarDifference calendarDifference(std::chrono::system_clock::time_point from,
                                      std::chrono::system_clock::time_point to,
                                      const std::optional<std::string>& timeZoneID);

}  // namespace TeskFoundation::detail
