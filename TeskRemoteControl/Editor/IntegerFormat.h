#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace TeskRemoteControl {

// How the editors and the command sentences show a whole number: as an integer
// or as a percentage (the integer is the percentage itself: 80 reads "80%"),
// with the locale's grouping ("1,000" in English), and with or without a sign
// that is always shown ("+0", "+10%"). A value compared for equality.
//
// The locale is the user's current one, read at every call, unless a locale
// identifier ("de_DE") is set. Any thread.
struct IntegerFormat {
    enum class Style { integer, percent };

    Style style = Style::integer;
    bool showsSign = false;
    std::optional<std::string> localeID;

    static IntegerFormat integer() { return {Style::integer, false, std::nullopt}; }
    static IntegerFormat signedInteger() { return {Style::integer, true, std::nullopt}; }
    static IntegerFormat percent() { return {Style::percent, false, std::nullopt}; }
    static IntegerFormat signedPercent() { return {Style::percent, true, std::nullopt}; }

    IntegerFormat inLocale(std::string id) const {
        IntegerFormat copy = *this;
        copy.localeID = std::move(id);
        return copy;
    }

    std::string format(std::int64_t value) const;
    // The number as it stands inside a left-to-right sentence: as `format`
    // gives it, but where the locale marks its sign right to left (Arabic's
    // letter mark before "-"), without the mark and in a left-to-right
    // isolate, so that the sign stays before the digits ("-١", not "١-").
    std::string formatInText(std::int64_t value) const;

    // Reads what a person types: an optional sign, digits (ASCII or the
    // locale's own) with or without the locale's grouping, an optional percent
    // sign before or after them, spaces and direction marks around. A number
    // beyond 64 bits reads as the nearest 64-bit end. None for anything else.
    std::optional<std::int64_t> parse(std::string_view text) const;

    friend bool operator==(const IntegerFormat&, const IntegerFormat&) = default;
};

}  // namespace TeskRemoteControl
