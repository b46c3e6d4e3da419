/*
 * Wraps two ICU services: writing a number as an ordinal and splitting the span between two
 * moments into calendar units. Both functions build their ICU objects afresh on each call and
 * share no state. An ICU failure is not reported to the caller: the ordinal falls back to plain
 * digits and the difference to all zeros, so a zero difference can mean equal times or a failure.
 */
#include "TeskFoundation/internal/Locale.h"

#include <memory>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/rbnf.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace TeskFoundation::detail {

std::string ordinalNumberString(std::int64_t number, const std::optional<std::string>& localeID) {
    const icu::Locale locale = localeID ? icu::Locale(localeID->c_str()) : icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::RuleBasedNumberFormat format(icu::URBNF_ORDINAL, locale, status);
    if (U_FAILURE(status)) return std::to_string(number);
    icu::UnicodeString text;
    format.format(static_cast<int64_t>(number), text);
    std::string result;
    text.toUTF8String(result);
    return result;
}

CalendarDifference calendarDifference(std::chrono::system_clock::time_point from,
                                      std::chrono::system_clock::time_point to,
                                      const std::optional<std::string>& timeZoneID) {
    auto millis = [](std::chrono::system_clock::time_point t) {
        // UDate is a double of milliseconds since the epoch, so parts of a millisecond are kept.
        return UDate(std::chrono::duration_cast<std::chrono::duration<double, std::milli>>(t.time_since_epoch()).count());
    };
    UErrorCode status = U_ZERO_ERROR;
    // createInstance adopts the time zone passed to it, so only the calendar needs an owner here.
    std::unique_ptr<icu::Calendar> calendar(
        timeZoneID ? icu::Calendar::createInstance(icu::TimeZone::createTimeZone(timeZoneID->c_str()), status)
                   : icu::Calendar::createInstance(status));
    CalendarDifference difference;
    if (U_FAILURE(status) || !calendar) return difference;
    calendar->setTime(millis(from), status);
    const UDate target = millis(to);
    // Each difference moves the calendar on by what it counted, so the next,
    // smaller unit counts only the rest.
    for (auto [field, value] : {std::pair{UCAL_YEAR, &difference.year}, std::pair{UCAL_MONTH, &difference.month},
                                std::pair{UCAL_WEEK_OF_YEAR, &difference.weekOfYear}, std::pair{UCAL_DATE, &difference.day},
                                std::pair{UCAL_HOUR_OF_DAY, &difference.hour}, std::pair{UCAL_MINUTE, &difference.minute},
                                std::pair{UCAL_SECOND, &difference.second}}) {
        // From 1 January to 10 February this counts 1 month, then 1 week, then 2 days. A failure
        // at a later unit discards the earlier counts too.
        const std::int32_t counted = calendar->fieldDifference(target, field, status);
        if (U_FAILURE(status)) return CalendarDifference{};
        *value = counted;
    }
    return difference;
}

}  // namespace TeskFoundation::detail
