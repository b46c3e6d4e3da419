#pragma once

// The library's named and fixed interface colours.

#include <QColor>
#include <QWidget>

#include "Tavrin/Resources.h"

#include <optional>
#include <string_view>

struct TeskColor {
    // A colour of the application's catalogue (this library's Colors.json, the
    // one catalogue of the application's named interface colours), in the
    // widget's appearance; none when it has no such name.
    static std::optional<QColor> colorNamed(std::string_view name, const QWidget* widget = nullptr);
    // A catalogue colour the caller relies on: a missing name is reported as a
    // missing resource (and drawn magenta).
    static QColor color(std::string_view name, const QWidget* widget = nullptr);
    // A catalogue colour a view keeps, resolved when it draws: in the view's
    // appearance, or always in the one given.
    static Tavrin::ColorRef colorRef(std::string name);
    static Tavrin::ColorRef colorRef(std::string name, Tavrin::Appearance appearance);
    // The system orange, in the appearance of the view that draws it (the timeline's markers).
    static Tavrin::ColorRef markerColor();
    static QColor chordTextColor(const QWidget* widget = nullptr);
    static QColor chordSelectedTextColor(const QWidget* widget = nullptr);
    static QColor chordSelectedTextBackgroundColor(const QWidget* widget = nullptr);
    static std::optional<QColor> timelineEditColor(const QWidget* widget = nullptr) {
        return colorNamed("timelineEditColor", widget);
    }
    static QColor standardButtonColor() { return hex("007AFF"); }
    static QColor waveformColor() { return hex("6c7d90"); }
    static QColor tintColor() { return hex("828f9f"); }
    static QColor teskDarkColor() { return hex("303841"); }
    static QColor teskHighlightColor() { return hex("fa4d6e"); }
    static QColor tabBarBlueColor() { return hex("28d1d6"); }
    static QColor tabBarCyanColor() { return hex("5ddbdf"); }
    static QColor tabBarOrangeColor() { return hex("fc8d32"); }
    static QColor tabBarMagentaColor() { return hex("fb63f9"); }
    static QColor tabBarPurpleColor() { return hex("fb63f9"); }
    static QColor tabBarGreenColor() { return hex("4fcc2c"); }
    static QColor tabBarRedColor() { return hex("ff5252"); }
    static QColor popMagenta() { return hex("e45778"); }
    static QColor barTintColor() { return QColor::fromRgbF(0.103f, 0.137f, 0.175f, 1.0f); }
    static QColor cellDetailFontColor() { return QColor(130, 143, 159); }

private:
    static QColor hex(std::string_view digits);
};
