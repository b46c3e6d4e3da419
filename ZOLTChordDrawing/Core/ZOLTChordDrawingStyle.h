#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ZOLTChordDrawing/Core/Graphics.h"

namespace Platform {
class NotificationCenter;
class UserDefaults;
}  // namespace Platform

// The colours of a chord box, with three presets, and the process-wide setting
// that chord boxes are drawn left-handed. A value with public fields; a colour
// the library's catalogue lacks stays empty, and that part of the box is not drawn.
class ZOLTChordDrawingStyle {
public:
    using Color = ZOLTChordDrawing::Color;

    static ZOLTChordDrawingStyle baseStyle();
    // The base style with the normal line, marker-background and nut colours.
    static ZOLTChordDrawingStyle normalStyle();
    // Black and greys on white, for paper.
    static ZOLTChordDrawingStyle printStyle();

    bool drawsBackground = false;
    std::optional<Color> fretboardColor;
    std::optional<Color> fretMarkerColor;        // base-fret label
    std::optional<Color> innerLineColor;         // frets and inner strings
    std::optional<Color> outerLineColor;         // nut and the two outer strings
    std::optional<Color> markerBackgroundColor;  // carried; not drawn
    std::optional<Color> nutIndicatorColor;      // open rings and muted crosses
    std::optional<Color> indicatorColor;         // dots and barres
    std::optional<Color> chordLabelColor;        // carried; not drawn

    // The user default "leftHandedChordShapes" (false when never written), read
    // on every call. Any thread.
    static bool drawsLeftHanded();
    // Writes the default and posts "leftHandedDrawingChanged" (no object, no
    // user info) when the value changes; does nothing otherwise.
    static void setDrawsLeftHanded(bool leftHanded);
    // The same on given defaults and notification centre.
    static bool drawsLeftHanded(const Platform::UserDefaults& defaults);
    static void setDrawsLeftHanded(bool leftHanded, Platform::UserDefaults& defaults,
                                   Platform::NotificationCenter& center);

    friend bool operator==(const ZOLTChordDrawingStyle&, const ZOLTChordDrawingStyle&) = default;
};

inline constexpr const char* ZOLTChordDrawingStyleLeftHandedDrawingDidChangeNotification = "leftHandedDrawingChanged";
inline constexpr const char* ZOLTChordDrawingLeftHandedChordShapesKey = "leftHandedChordShapes";

// The named colours of this library's catalogue (chord boxes and small pianos)
// and the system colours of chord labels and their selection. Named colours
// follow the appearance they are drawn in.
class ZOLTChordColor {
public:
    using Color = ZOLTChordDrawing::Color;

    ZOLTChordColor() = delete;

    // The colour of that name in this library's catalogue; none (logged) when the
    // catalogue lacks it. The application's catalogue is never asked.
    static std::optional<Color> colorNamed(std::string_view name);

    static Color chordTextColor();                    // the control text colour
    static Color chordSelectedTextColor();            // the alternate selected control text colour
    static Color chordSelectedTextBackgroundColor();  // the selected content background colour
    static Color chordSelectionBackgroundColor();     // the control accent colour
};

namespace ZOLTChordDrawing {
// The resources of this library (colour catalogue, string tables).
inline constexpr const char* kBundle = "ZOLTChordDrawing";
}  // namespace ZOLTChordDrawing
