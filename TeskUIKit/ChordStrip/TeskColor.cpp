/*
 * Looks up colours by name in one resource catalogue or among the system colours, and parses hex
 * strings. Functions returning a QColor resolve it at the call, while those returning a ColorRef
 * hand back a reference by name.
 */
#include "TeskUIKit/ChordStrip/TeskColor.h"

#include "Tavrin/Resources.h"

namespace {
// The application's named colours live in this library's catalogue.
const std::string applicationBundle = "TeskUIKit";
}  // namespace

// The name is checked first, so an unknown one gives nullopt and the caller can choose a fallback;
// color() makes the same lookup without that check.
std::optional<QColor> TeskColor::colorNamed(std::string_view name, const QWidget* widget) {
    if (!Tavrin::hasColorNamed(applicationBundle, name)) return std::nullopt;
    return Tavrin::colorNamed(applicationBundle, name, widget);
}

QColor TeskColor::color(std::string_view name, const QWidget* widget) {
    return Tavrin::colorNamed(applicationBundle, name, widget);
}
Tavrin::ColorRef TeskColor::colorRef(std::string name) { return Tavrin::ColorRef::named(applicationBundle, std::move(name)); }
Tavrin::ColorRef TeskColor::colorRef(std::string name, Tavrin::Appearance appearance) {
    return Tavrin::ColorRef::named(applicationBundle, std::move(name), appearance);
}

Tavrin::ColorRef TeskColor::markerColor() { return Tavrin::systemColorRef("systemOrange"); }
QColor TeskColor::chordTextColor(const QWidget* widget) {
    return Tavrin::systemColor("controlTextColor", widget);
}
QColor TeskColor::chordSelectedTextColor(const QWidget* widget) {
    return Tavrin::systemColor("alternateSelectedControlTextColor", widget);
}
QColor TeskColor::chordSelectedTextBackgroundColor(const QWidget* widget) {
    return Tavrin::systemColor("selectedContentBackgroundColor", widget);
}

// Digits that don't parse give black, so a caller can't tell a failed parse from a real black.
QColor TeskColor::hex(std::string_view digits) {
    return Tavrin::colorFromHexString(digits).value_or(QColor(Qt::black));
}
