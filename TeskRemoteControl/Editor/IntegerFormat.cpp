/*
 * Turns whole numbers into localized text with ICU and reads typed text back. Formatting builds an
 * ICU formatter from the style, sign setting and locale, and falls back to plain ASCII digits if
 * ICU fails; the form for sentences is made from that result. Parsing is a scan of its own: it
 * walks the input once by code point, compares it with the locale's symbols and clamps the result
 * to the 64-bit range. No state is kept between calls.
 */
#include "TeskRemoteControl/Editor/IntegerFormat.h"

#include <limits>

#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace TeskRemoteControl {

namespace {
icu::Locale localeOf(const IntegerFormat& format) {
    return format.localeID ? icu::Locale(format.localeID->c_str()) : icu::Locale::getDefault();
}

// Zero gets a plus too, as with UNUM_SIGN_ALWAYS: 0 reads "+0". A negative value has its "-" from
// to_string.
std::string plainDigits(std::int64_t value, bool showsSign, bool percent) {
    return std::string(showsSign && value >= 0 ? "+" : "") + std::to_string(value) + (percent ? "%" : "");
}
}  // namespace

std::string IntegerFormat::format(std::int64_t value) const {
    UErrorCode status = U_ZERO_ERROR;
    auto formatter = icu::number::NumberFormatter::withLocale(localeOf(*this))
                         .sign(showsSign ? UNUM_SIGN_ALWAYS : UNUM_SIGN_AUTO);
    // The percent unit adds the sign without scaling: 80 reads "80%", not "8000%".
    if (style == Style::percent) formatter = formatter.unit(icu::MeasureUnit::getPercent());
    const icu::UnicodeString text = formatter.formatInt(value, status).toString(status);
    // ICU calls do nothing once status holds a failure, so one check after the whole chain is
    // enough.
    if (U_FAILURE(status)) return plainDigits(value, showsSign, style == Style::percent);
    std::string result;
    text.toUTF8String(result);
    return result;
}

std::string IntegerFormat::formatInText(std::int64_t value) const {
    const std::string text = format(value);
    const icu::UnicodeString number = icu::UnicodeString::fromUTF8(text);
    icu::UnicodeString kept;
    bool marked = false;
    for (std::int32_t i = 0; i < number.length(); i = number.moveIndex32(i, 1)) {
        const UChar32 c = number.char32At(i);
        // Arabic letter mark and right-to-left mark: they turn the sign and the
        // digits into a right-to-left run, which a left-to-right line reverses.
        if (c == 0x061C || c == 0x200F) marked = true;
        else kept.append(c);
    }
    if (!marked) return text;
    std::string result = "\u2066";  // left-to-right isolate
    kept.toUTF8String(result);
    result += "\u2069";  // pop directional isolate
    return result;
}

std::optional<std::int64_t> IntegerFormat::parse(std::string_view text) const {
    UErrorCode status = U_ZERO_ERROR;
    const icu::DecimalFormatSymbols symbols(localeOf(*this), status);
    auto symbol = [&](icu::DecimalFormatSymbols::ENumberFormatSymbol which) {
        // Without symbols the strings are empty, and matches() turns down an empty string, so
        // ASCII signs and digits still parse.
        return U_SUCCESS(status) ? symbols.getConstSymbol(which) : icu::UnicodeString();
    };
    const icu::UnicodeString grouping = symbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol);
    const icu::UnicodeString percentSign = symbol(icu::DecimalFormatSymbols::kPercentSymbol);
    const icu::UnicodeString minusSign = symbol(icu::DecimalFormatSymbols::kMinusSignSymbol);
    const icu::UnicodeString plusSign = symbol(icu::DecimalFormatSymbols::kPlusSignSymbol);

    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), std::int32_t(text.size())));
    bool negative = false, signSeen = false, digitSeen = false, percentSeen = false, overflow = false;
    // Digits typed after a percent sign only when it led ("%50" in Turkish).
    bool digitsBeforePercent = false;
    std::uint64_t magnitude = 0;
    for (std::int32_t i = 0; i < input.length();) {
        const UChar32 c = input.char32At(i);
        const std::int32_t next = input.moveIndex32(i, 1);
        auto matches = [&](const icu::UnicodeString& s) { return !s.isEmpty() && input.compare(i, s.length(), s) == 0; };
        // The locale's own digits count as well as ASCII ones (Arabic, Persian, Bengali ...).
        const std::int32_t digitValue = u_charType(c) == U_DECIMAL_DIGIT_NUMBER ? u_charDigitValue(c) : -1;
        // Tested first, so a grouping separator that is a no-break space is skipped here, and the
        // letter mark before an Arabic minus is passed over before the "-" itself is read.
        if (u_isWhitespace(c) || c == 0x00A0 || c == 0x202F || u_charType(c) == U_FORMAT_CHAR) {
            i = next;  // spaces, and the direction marks around right-to-left signs
        } else if (digitValue >= 0 && digitValue <= 9) {
            // "50%5" gives none.
            if (percentSeen && digitsBeforePercent) return std::nullopt;
            digitSeen = true;
            const std::uint64_t digit = std::uint64_t(digitValue);
            // Tested before multiplying, because unsigned arithmetic would wrap silently. The flag
            // stays set whatever later digits do to magnitude.
            if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
            else magnitude = magnitude * 10 + digit;
            i = next;
        } else if (!digitSeen && !signSeen && (c == '+' || c == '-' || c == 0x2212 || matches(minusSign) || matches(plusSign))) {
            // One sign, ahead of the digits: "--5" and "5-" reach the last branch and give none.
            signSeen = true;
            negative = c == '-' || c == 0x2212 || (matches(minusSign) && !matches(plusSign));
            i = matches(minusSign) || matches(plusSign) ? i + (matches(minusSign) ? minusSign : plusSign).length() : next;
        } else if (digitSeen && !(percentSeen && digitsBeforePercent) && matches(grouping)) {
            // Group sizes are not checked: in English "1,0" reads as 10.
            i += grouping.length();
        } else if (style == Style::percent && !percentSeen && (c == '%' || c == 0x066A || matches(percentSign))) {
            percentSeen = true;
            // True for "50%", which bars further digits; false for "%50", whose digits are still
            // to come.
            digitsBeforePercent = digitSeen;
            i = matches(percentSign) ? i + percentSign.length() : next;
        } else {
            return std::nullopt;
        }
    }
    if (!digitSeen) return std::nullopt;
    constexpr std::uint64_t maxMagnitude = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (overflow || magnitude > maxMagnitude + 1) return std::numeric_limits<std::int64_t>::min();
        // The lowest int64_t has no positive counterpart, so it is returned directly instead of by
        // negation.
        return magnitude == maxMagnitude + 1 ? std::numeric_limits<std::int64_t>::min() : -std::int64_t(magnitude);
    }
    if (overflow || magnitude > maxMagnitude) return std::numeric_limits<std::int64_t>::max();
    return std::int64_t(magnitude);
}

}  // namespace TeskRemoteControl
