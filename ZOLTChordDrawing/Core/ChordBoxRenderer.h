#pragma once

#include <functional>

#include "ZOLTChordDrawing/Core/Graphics.h"
#include "ZOLTChordDrawing/Core/Layout/LayoutKit.h"
#include "ZOLTChordDrawing/Core/ZChordViewMetrics.h"
#include "ZOLTChordDrawing/Core/ZOLTChordDrawingStyle.h"
#include "ZOLTGuitar/ZOLTChordShape.h"

// The chord box: strings and frets below a nut, dots for fretted notes, capsules
// for barres, rings for open and crosses for muted strings above the grid, and
// the base fret right of the grid when the shape sits up the neck.
//
// Right-handed, the shape's string 0 (the highest-pitched string) is the
// rightmost line; left-handed the order is mirrored. A box is always five fret
// spaces high: dots and barres on frets beyond it are clipped, never drawn over
// neighbouring content.

namespace ZOLTChordDrawing {

// The geometry of one box (bounds (0, 0, box width, box height)), one shape and
// one set of metrics.
struct ChordGridLayout {
    ChordGridLayout(const Rect& bounds, const ZOLTChordShape& shape, const ZChordViewMetrics& metrics);

    ZOLTChordShape shape;
    ZChordViewMetrics metrics;
    bool drawsLeftHanded = true;
    bool shouldDrawNut = false;  // base fret below 2
    int numberOfFrets = 5;       // fret lines: 5 below a nut, 6 without one
    double left = 0, bottom = 0, right = 0, top = 0;
    int stringCount = 6;
    double fretSpacing = 0;
    double stringSpacing = 0;
};

// Where the parts of a box go, relative to the top-left corner of the box with
// its margins (the view's or element's origin).
class ChordBoxGeometry {
public:
    ChordBoxGeometry(const ZOLTChordShape& shape, const ZChordViewMetrics& metrics, bool leftHanded);

    // The shape's string count, or 6 for a shape that has fewer than two strings.
    int stringCount() const { return strings_; }
    Size boxSize() const { return box_; }
    // The box with its margins, without room for a base-fret label.
    Size elementSize() const;
    // The column a string of the shape is drawn in.
    int column(int string) const;
    double centerX(int string) const;
    // The fret space row of an indicator's fret.
    int row(int fret) const;
    double centerY(int fret) const;
    // The middle of the top margin, where open and muted marks sit.
    double markCenterY() const;
    // The capsule of a barre (its end string is taken as the far end whichever
    // side it lies on).
    Rect barreRect(const ZOLTFretIndicator& barre) const;
    Rect dotRect(const ZOLTFretIndicator& indicator) const;
    // The fret box, widened by a barre on either side: dots and barres beyond
    // the frets are clipped to it.
    Rect indicatorClip() const;
    double stringSpacing() const { return stringSpacing_; }

private:
    ZOLTChordShape shape_;
    ZChordViewMetrics m_;
    bool leftHanded_;
    int strings_;
    Size box_;
    double stringSpacing_;
};

// One drawing of one box: built for a shape, a handedness, metrics and a style,
// drawn as often as needed.
struct Renderer {
    std::function<void(GraphicsContext&)> draw;
};

Renderer chordBoxRenderer(const ZOLTChordShape& shape, bool leftHanded, const ZChordViewMetrics& metrics,
                          const ZOLTChordDrawingStyle& style);

// The box as a layout result: its size with margins (no room for a base-fret
// label) and a drawing at a point.
LayoutResult chordBoxElement(const ZOLTChordShape& shape, const ZChordViewMetrics& metrics,
                             const ZOLTChordDrawingStyle& style, bool leftHanded);

// The size a chord-box view asks for: the box with its margins and room right of
// it for a base-fret label of the shape's digits (one digit: fretMarkerDiameter,
// more: fretMarkerStretchedDiameter), counted even when no label is drawn. A six-
// string box at base fret 0 without a shape.
Size chordBoxIntrinsicSize(const ZOLTChordShape* shape, const ZChordViewMetrics& metrics);

}  // namespace ZOLTChordDrawing
