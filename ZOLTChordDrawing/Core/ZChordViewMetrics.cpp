/*
 * Fills in the chord-box presets and works out the fret box size from such metrics. The regular
 * and large presets set every field, print replaces only the margins of regular, and a chord size
 * picks regular or large and then adjusts the string spacing. Box sizes are computed from the
 * current fields on each call, so edits to a copy take effect at once.
 */
#include "ZOLTChordDrawing/Core/ZChordViewMetrics.h"

#include "ZOLTGuitar/ZOLTChordShape.h"

ZChordViewMetrics ZChordViewMetrics::defaultMetrics() {
    // Fields start at zero or empty, so one added to the class needs a value here and in
    // largeMetrics(); printMetrics() inherits it from here.
    ZChordViewMetrics m;
    m.fretBoxMargin = {14, 10, 12, 0};
    m.fretSpaceSize = {10, 11};
    m.fretIndicatorDiameter = 7;
    m.barreIndicatorDiameter = 8;
    m.fretMarkerDiameter = 11;
    m.fretMarkerStretchedDiameter = 18;
    m.fretMarkerBackgroundElementOpacity = 0.4;
    m.fretMarkerFontFace = "CharisSIL";
    m.fretMarkerFontSize = 10.5;
    m.fretMarkerSpacing = 5;
    m.horizontalEdgeInset = 2;
    m.edgeLineThickness = 2;
    m.nutLineThickness = 2;
    m.fretLineThickness = 1;
    m.stringLineThickness = 2;
    m.openStringIndicatorHeight = 7.5;
    m.openStringIndicatorWidth = 7.5;
    m.openStringIndicatorLineThickness = 1;
    m.mutedStringIndicatorHeight = 7;
    m.mutedStringIndicatorWidth = 7;
    m.mutedStringIndicatorLineThickness = 1;
    return m;
}

ZChordViewMetrics ZChordViewMetrics::largeMetrics() {
    ZChordViewMetrics m;
    m.fretBoxMargin = {20, 15, 18, 0};
    m.fretSpaceSize = {15, 18};
    m.fretIndicatorDiameter = 11;
    m.barreIndicatorDiameter = 12;
    m.fretMarkerDiameter = 12;
    m.fretMarkerStretchedDiameter = 24;
    m.fretMarkerBackgroundElementOpacity = 0.4;
    m.fretMarkerFontFace = "CharisSIL";
    m.fretMarkerFontSize = 15.5;
    m.fretMarkerSpacing = 7.5;
    m.horizontalEdgeInset = 3;
    m.edgeLineThickness = 3;
    m.nutLineThickness = 3;
    m.fretLineThickness = 2;
    m.stringLineThickness = 3;
    m.openStringIndicatorHeight = 11;
    m.openStringIndicatorWidth = 11;
    m.openStringIndicatorLineThickness = 2;
    m.mutedStringIndicatorHeight = 11;
    m.mutedStringIndicatorWidth = 11;
    m.mutedStringIndicatorLineThickness = 2;
    return m;
}

ZChordViewMetrics ZChordViewMetrics::printMetrics() {
    ZChordViewMetrics m = defaultMetrics();
    m.fretBoxMargin = {10, 3, 2, 3};
    return m;
}

ZChordViewMetrics ZChordViewMetrics::withSize(ZOLTChordDrawing::ChordSize size, const ZOLTChordShape& shape) {
    const bool large = size == ZOLTChordDrawing::ChordSize::large;
    ZChordViewMetrics m = large ? largeMetrics() : defaultMetrics();
    const int strings = shape.stringCount();
    // Wider gaps bring the box closer to the six-string width of 56: a regular four-string box is
    // 6 + 3 × 14 = 48 wide instead of 36. Other counts keep the preset spacing.
    if (strings == 4) m.fretSpaceSize.width += large ? 6 : 4;
    if (strings == 5) m.fretSpaceSize.width += large ? 3 : 2;
    return m;
}

ZChordViewMetrics::Size ZChordViewMetrics::fretBoxSizeForStringCount(int stringCount) const {
    // Six strings have five gaps, so regular metrics give 4 + 2 + 50 = 56 by 55 + 2 = 57. Expects
    // at least one string: a count of zero would subtract a gap.
    return {2 * horizontalEdgeInset + edgeLineThickness + fretSpaceSize.width * double(stringCount - 1),
            5 * fretSpaceSize.height + nutLineThickness};
}

ZChordViewMetrics::Size ZChordViewMetrics::fretBoxSizeForShape(const ZOLTChordShape& shape) const {
    return fretBoxSizeForStringCount(shape.stringCount());
}

ZChordViewMetrics::Size ZChordViewMetrics::fretBoxSize() const { return fretBoxSizeForStringCount(6); }
