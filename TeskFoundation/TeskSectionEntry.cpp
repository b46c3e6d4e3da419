/*
 * Turns section colours into stored text and back, and copies and describes section entries. A
 * section keeps its colour as text, which sectionColor parses on each call with initWithRawValue,
 * while rawValue writes the form that this parser reads. mutableCopy makes an entry from the
 * identifier alone, then has copyAttributesToEntry fill it.
 */
#include "TeskFoundation/TeskSectionEntry.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace {

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

unsigned hexValue(char c) {
    if (c >= '0' && c <= '9') return unsigned(c - '0');
    if (c >= 'a' && c <= 'f') return unsigned(c - 'a' + 10);
    return unsigned(c - 'A' + 10);
}

// Counts UTF-8 characters rather than bytes by skipping continuation bytes (10xxxxxx), so "é"
// counts as one.
std::size_t characterCount(std::string_view text) {
    return std::size_t(std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Reads a hexadecimal number as a text scanner does: leading white space skipped,
// an optional "0x", then digits up to the first other character. None without a
// digit; a number past 32 bits reads as the largest one.
std::optional<std::uint32_t> scanHexInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    // The prefix is skipped only when a digit follows it; otherwise the 0 is itself the number and
    // the scan stops at the x.
    if (text.size() - i >= 3 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') && isHexDigit(text[i + 2]))
        i += 2;
    std::uint64_t value = 0;
    bool any = false;
    for (; i < text.size() && isHexDigit(text[i]); ++i) {
        any = true;
        // Held at one past the 32-bit maximum, the value cannot overflow 64 bits however many
        // digits follow, and still shows below that it was too large.
        value = std::min<std::uint64_t>(value * 16 + hexValue(text[i]), 0xFFFFFFFFull + 1);
    }
    if (!any) return std::nullopt;
    return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : std::uint32_t(value);
}

// Clamps to 0 … 255, so that a component fills exactly two hexadecimal digits; 0.5 becomes 127.5,
// then 128, written as 80.
unsigned componentByte(float component) {
    if (!(component > 0.0f)) return 0;  // NaN too
    if (component >= 1.0f) return 255;
    return unsigned(std::lround(double(component) * 255.0));
}

}  // namespace

std::optional<TeskSectionColor> TeskSectionColor::initWithRawValue(std::string_view text) {
    // Leading colons are ignored: ":named:red" has the piece "named" and the value "red".
    const std::size_t first = text.find_first_not_of(':');
    if (first == std::string_view::npos) return std::nullopt;
    // Without a colon after it, the piece runs to the end of the text and the value comes out
    // empty, which is no colour.
    std::size_t pieceEnd = text.find(':', first);
    if (pieceEnd == std::string_view::npos) pieceEnd = text.size();
    const std::string_view piece = text.substr(first, pieceEnd - first);
    // Everything after the first piece and its colon, further colons included.
    const std::string_view value = text.substr(std::min(pieceEnd + 1, text.size()));
    if (value.empty()) return std::nullopt;
    if (piece == "named") return named(std::string(value));
    if (piece == "rgba" && characterCount(value) == 8) {
        auto number = scanHexInt(value);
        if (!number) return std::nullopt;
        // "FF8000FF" gives red 1, green 128/255, blue 0 and alpha 1.
        auto byte = [&](int shift) { return float((*number >> shift) & 0xFF) / 255.0f; };
        return rgba(byte(24), byte(16), byte(8), byte(0));
    }
    return std::nullopt;
}

std::string TeskSectionColor::rawValue() const {
    if (const auto* name = std::get_if<std::string>(&value_)) return "named:" + *name;
    const auto& c = std::get<RGBA>(value_);
    return fmt::format("rgba:{:02X}{:02X}{:02X}{:02X}", componentByte(c.red), componentByte(c.green),
                       componentByte(c.blue), componentByte(c.alpha));
}

std::optional<std::string> TeskSectionColor::name() const {
    if (const auto* name = std::get_if<std::string>(&value_)) return *name;
    return std::nullopt;
}

std::optional<TeskSectionColor::RGBA> TeskSectionColor::components() const {
    if (const auto* rgba = std::get_if<RGBA>(&value_)) return *rgba;
    return std::nullopt;
}

TeskSectionColor TeskSectionEntry::sectionColor() const {
    if (colorString_) {
        if (auto color = TeskSectionColor::initWithRawValue(*colorString_)) return *color;
    }
    return TeskSectionColor::named(std::string(TeskSectionColor::other));
}

std::shared_ptr<TeskMutableSectionEntry> TeskSectionEntry::mutableCopy() const {
    auto copy = std::make_shared<TeskMutableSectionEntry>(eventId());
    copyAttributesToEntry(*copy);
    return copy;
}

void TeskSectionEntry::copyAttributesToEntry(TeskUserEntry& entry) const {
    TeskUserEntry::copyAttributesToEntry(entry);
    // An entry that is no section gets the base attributes only; a mutable section passes the cast
    // too, so this one override serves both classes.
    if (auto* section = dynamic_cast<TeskSectionEntry*>(&entry)) {
        section->name_ = name_;
        section->colorString_ = colorString_;
    }
}

std::string TeskSectionEntry::description() const {
    return fmt::format("<{}: >: EventID: {}, {{{}}}: {}, {}", className(), eventId(), location(),
                       name_ ? *name_ : "(null)", colorString_ ? *colorString_ : "(null)");
}

std::shared_ptr<TeskUserEntry> TeskSectionEntry::newEntryOfSameClass(std::uint64_t eventId) const {
    return std::make_shared<TeskSectionEntry>(eventId);
}

// Without this override the inherited one would make a plain TeskSectionEntry, and the new entry
// would lack setSectionColor.
std::shared_ptr<TeskUserEntry> TeskMutableSectionEntry::newEntryOfSameClass(std::uint64_t eventId) const {
    return std::make_shared<TeskMutableSectionEntry>(eventId);
}
