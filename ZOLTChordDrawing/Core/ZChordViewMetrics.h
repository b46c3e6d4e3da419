#pragma once

#include <string>

#include "ZOLTChordDrawing/Core/ChordDisplayModes.h"
#include "ZOLTChordDrawing/Core/Graphics.h"

class ZOLTChordShape;

// The geometry of a chord box, in points: margins around the fret box (the open
// and muted marks sit in the top margin), string and fret spacing, line widths,
// mark and dot sizes and the base-fret label. A value with public fields; the
// presets answer new values, so a caller may change its copy.
class ZChordViewMetrics {
public:
    using EdgeInsets = ZOLTChordDrawing::EdgeInsets;
    using Size = ZOLTChordDrawing::Size;

    // All zeros and no font name.
    ZChordViewMetrics() = default;

    static ZChordViewMetrics defaultMetrics();  // regular
    static ZChordViewMetrics largeMetrics();
    static ZChordViewMetrics printMetrics();

    // Regular or large metrics for a chord size, with the string spacing widened
    // for four-string (by 4 or 6 points) and five-string shapes (by 2 or 3).
    static ZChordViewMetrics withSize(ZOLTChordDrawing::ChordSize size, const ZOLTChordShape& shape);

    // Width: the outer insets, one outer line and a string space between each two
    // strings of the shape; height: five fret spaces and the nut, whatever the shape.
    Size fretBoxSizeForShape(const ZOLTChordShape& shape) const;
    // The same for six strings, when no shape is set.
    Size fretBoxSize() const;
    Size fretBoxSizeForStringCount(int stringCount) const;

    EdgeInsets fretBoxMargin;
    Size fretSpaceSize;  // width: between strings; height: between frets
    double fretIndicatorDiameter = 0;
    double barreIndicatorDiameter = 0;
    double fretMarkerDiameter = 0;           // label reserve for one character
    double fretMarkerStretchedDiameter = 0;  // for two or more
    double fretMarkerBackgroundElementOpacity = 0;
    std::string fretMarkerFontFace;
    double fretMarkerFontSize = 0;
    double fretMarkerSpacing = 0;
    double horizontalEdgeInset = 0;
    double edgeLineThickness = 0;
    double nutLineThickness = 0;
    double fretLineThickness = 0;
    double stringLineThickness = 0;
    double openStringIndicatorHeight = 0;
    double openStringIndicatorWidth = 0;
    double openStringIndicatorLineThickness = 0;
    double mutedStringIndicatorHeight = 0;
    double mutedStringIndicatorWidth = 0;
    double mutedStringIndicatorLineThickness = 0;

    friend bool operator==(const ZChordViewMetrics&, const ZChordViewMetrics&) = default;
};
