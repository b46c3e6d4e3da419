/*
 * Turns a chord shape, metrics and a style into drawing calls, and reports the space the drawing
 * needs. ChordGridLayout measures the bare grid from its own corner, while ChordBoxGeometry
 * measures from the corner of the surrounding margins, so chordBoxRenderer shifts the context by
 * the margins for the grid only. The grid is painted first, the indicators over it and the base
 * fret label last. Both classes replace a string count below two with six, which keeps the spacing
 * division valid. A colour absent from the style leaves its part undrawn.
 */
#include "ZOLTChordDrawing/Core/ChordBoxRenderer.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace ZOLTChordDrawing {

namespace {
int validStringCount(const ZOLTChordShape& shape) {
    const int n = shape.stringCount();
    return n >= 2 ? n : 6;
}

void fill(GraphicsContext& context, const Path& path, const std::optional<Color>& color,
          FillRule rule = FillRule::winding) {
    if (color) context.fillPath(path, *color, rule);
}
}  // namespace

ChordGridLayout::ChordGridLayout(const Rect& bounds, const ZOLTChordShape& shape, const ZChordViewMetrics& metrics)
    : shape(shape), metrics(metrics) {
    // The base fret label uses the same limit of 2, so nut and label exclude each other: base 1
    // gives a nut and five fret lines, base 5 gives six fret lines and room for a number.
    shouldDrawNut = shape.baseFret() < 2;
    numberOfFrets = shouldDrawNut ? 5 : 6;
    left = bounds.minX();
    top = bounds.minY();
    right = bounds.maxX();
    bottom = bounds.maxY();
    stringCount = validStringCount(shape);
    fretSpacing = (std::abs(top - bottom) - metrics.nutLineThickness / 2 - metrics.fretLineThickness / 2) / 5;
    // This is the distance between string centres, measured between the middles of the two edge
    // lines. With a width of 110, insets of 4 and an edge line of 2, six strings are (110 - 8 - 2)
    // / 5 = 20 apart.
    stringSpacing = (bounds.width() - 2 * metrics.horizontalEdgeInset - metrics.edgeLineThickness) /
                    double(stringCount - 1);
}

ChordBoxGeometry::ChordBoxGeometry(const ZOLTChordShape& shape, const ZChordViewMetrics& metrics, bool leftHanded)
    : shape_(shape), m_(metrics), leftHanded_(leftHanded), strings_(validStringCount(shape)) {
    // The box size must be known before the temporary layout on the next line derives the string
    // spacing from it.
    box_ = m_.fretBoxSizeForStringCount(strings_);
    stringSpacing_ = ChordGridLayout(Rect(Point{}, box_), shape, metrics).stringSpacing;
}

Size ChordBoxGeometry::elementSize() const {
    return {m_.fretBoxMargin.left + box_.width + m_.fretBoxMargin.right,
            m_.fretBoxMargin.top + box_.height + m_.fretBoxMargin.bottom};
}

// With six strings, string 0 lands in column 5 right-handed and in column 0 left-handed.
int ChordBoxGeometry::column(int string) const { return leftHanded_ ? string : strings_ - 1 - string; }

// Steps by the width of a fret space, whereas barreRect spans by stringSpacing_; the far end of a
// barre meets the dot position of its string only while the two values agree.
double ChordBoxGeometry::centerX(int string) const {
    return m_.fretBoxMargin.left + m_.horizontalEdgeInset + m_.edgeLineThickness / 2 +
           double(column(string)) * m_.fretSpaceSize.width;
}

// At base fret 0 the frets count from 1, so fret 1 is row 0. At any other base they count from 0,
// so fret 0 is row 0.
int ChordBoxGeometry::row(int fret) const { return shape_.baseFret() == 0 ? fret - 1 : fret; }

// The fret lines of drawGrid have their centres at nut - fretLine / 2 plus whole multiples of h,
// so adding h / 2 puts the result midway between two of them.
double ChordBoxGeometry::centerY(int fret) const {
    const double h = m_.fretSpaceSize.height;
    return m_.fretBoxMargin.top + m_.nutLineThickness - m_.fretLineThickness / 2 + h / 2 + double(row(fret)) * h;
}

double ChordBoxGeometry::markCenterY() const { return m_.fretBoxMargin.top / 2; }

Rect ChordBoxGeometry::barreRect(const ZOLTFretIndicator& barre) const {
    const int from = std::min<int>(barre.string(), barre.endString());
    const int to = std::max<int>(barre.string(), barre.endString());
    const double span = stringSpacing_ * double(to - from);
    // The lower string number is the right end of the barre in a right-handed box and the left end
    // in a left-handed one, hence the subtraction below. Strings 1 to 4 at a spacing of 20 give a
    // span of 60, and half a diameter is then added at both ends.
    const double startX = centerX(from);
    const double leftX = leftHanded_ ? startX : startX - span;
    const double d = m_.barreIndicatorDiameter;
    return {leftX - d / 2, centerY(barre.fret()) - d / 2, span + d, d};
}

Rect ChordBoxGeometry::dotRect(const ZOLTFretIndicator& indicator) const {
    const double d = m_.fretIndicatorDiameter;
    return {centerX(indicator.string()) - d / 2, centerY(indicator.fret()) - d / 2, d, d};
}

// Only the sides are widened, so a capsule's round ends on the outer strings survive while rows
// above or below the box are cut off.
Rect ChordBoxGeometry::indicatorClip() const {
    const double d = m_.barreIndicatorDiameter;
    return {m_.fretBoxMargin.left - d, m_.fretBoxMargin.top, box_.width + 2 * d, box_.height};
}

namespace {

// Expects the context to be translated to the corner of the box, since its coordinates start at 0
// and leave out the margins.
void drawGrid(GraphicsContext& context, const ChordGridLayout& grid, const ZChordViewMetrics& m,
              const ZOLTChordDrawingStyle& style) {
    const double W = grid.right - grid.left, H = grid.bottom - grid.top;
    const double inset = m.horizontalEdgeInset, edge = m.edgeLineThickness, nut = m.nutLineThickness;
    const double h = m.fretSpaceSize.height;
    if (style.drawsBackground) {
        // Reaches two points beyond the outer strings on both sides.
        Path board;
        board.addRect({inset - 2, 0, W - 2 * inset + 4, H});
        fill(context, board, style.fretboardColor);
        const double between = W - 2 * (inset + edge);
        const double y = grid.shouldDrawNut ? nut : 0;
        fill(context, Path::rect({inset + edge, y, between, H - y}), style.fretboardColor);
    }
    // Nut and edge lines overlap at the top corners. Filling them as one path with the winding
    // rule paints the overlap once, so a translucent colour stays even.
    Path outer;
    if (grid.shouldDrawNut) outer.addRect({0, 0, W, nut});
    outer.addRect({inset, 0, edge, H});
    outer.addRect({W - inset - edge, 0, edge, H});
    fill(context, outer, style.outerLineColor);

    Path inner;
    const double lineX = inset + edge, lineW = W - 2 * (inset + edge);
    for (int i = 0; i < grid.numberOfFrets; ++i) {
        // Without a nut an extra line closes the top, and the others keep their place. With h 20,
        // a nut of 3 and fret lines of 1, the tops are 22, 42 and so on to 102 below a nut, and 2,
        // 22 and so on to 102 without one.
        const double y = nut - m.fretLineThickness + (grid.shouldDrawNut ? double(i + 1) : double(i)) * h;
        inner.addRect({lineX, y, lineW, m.fretLineThickness});
    }
    const double stringTop = grid.shouldDrawNut ? nut : 0;
    // Strings 0 and stringCount - 1 are skipped because the edge lines stand for them. A
    // two-string box therefore gets no inner strings.
    for (int i = 1; i <= grid.stringCount - 2; ++i) {
        const double x = inset + edge / 2 + double(i) * grid.stringSpacing;
        inner.addRect({x - m.stringLineThickness / 2, stringTop, m.stringLineThickness, H - stringTop});
    }
    fill(context, inner, style.innerLineColor);
}

void drawIndicators(GraphicsContext& context, const ChordBoxGeometry& geometry, const ZOLTChordShape& shape,
                    const ZChordViewMetrics& m, const ZOLTChordDrawingStyle& style) {
    for (const auto& indicator : shape.indicators()) {
        if (indicator.isMuted() || indicator.isOpen()) {
            // The two indicator colours are tested separately, so a style may show dots without
            // marks or marks without dots.
            if (!style.nutIndicatorColor) continue;
            const double cx = geometry.centerX(indicator.string()), cy = geometry.markCenterY();
            if (indicator.isMuted()) {
                const double w = m.mutedStringIndicatorWidth, hh = m.mutedStringIndicatorHeight;
                const Rect r{cx - w / 2, cy - hh / 2, w, hh};
                Path cross;
                cross.moveTo({r.minX(), r.minY()}).lineTo({r.maxX(), r.maxY()});
                cross.moveTo({r.minX(), r.maxY()}).lineTo({r.maxX(), r.minY()});
                context.strokePath(cross, *style.nutIndicatorColor, m.mutedStringIndicatorLineThickness, LineCap::round);
            } else {
                const double w = m.openStringIndicatorWidth, hh = m.openStringIndicatorHeight;
                context.strokePath(Path::ellipse({cx - w / 2, cy - hh / 2, w, hh}), *style.nutIndicatorColor,
                                   m.openStringIndicatorLineThickness);
            }
            continue;
        }
        if (!style.indicatorColor) continue;
        // The clip stays inside the isolated context so that it cannot affect later indicators or
        // the label. Open and muted marks are drawn without it, because they sit in the top
        // margin, above the clip's upper edge.
        inIsolatedContext(context, [&] {
            context.clip(Path::rect(geometry.indicatorClip()));
            if (indicator.isBarre()) {
                const Rect r = geometry.barreRect(indicator);
                context.fillPath(Path::roundedRect(r, m.barreIndicatorDiameter / 2), *style.indicatorColor);
            } else {
                context.fillPath(Path::ellipse(geometry.dotRect(indicator)), *style.indicatorColor);
            }
        });
    }
}

void drawBaseFretLabel(GraphicsContext& context, const ZOLTChordShape& shape, const ChordBoxGeometry& geometry,
                       const ZChordViewMetrics& m, const ZOLTChordDrawingStyle& style) {
    if (shape.baseFret() < 2 || !style.fretMarkerColor) return;
    const AttributedText text(std::to_string(shape.baseFret()),
                              TextAttributes{FontSpec{m.fretMarkerFontFace, m.fretMarkerFontSize}, style.fretMarkerColor});
    const TypesetLine line(text, context.textMeasurer());
    // The top of the digits lines up with the top of the first fret space.
    const double inkHeight = line.inkBounds().height();
    // The y axis points down, so the baseline lies one ink height below the top of the first fret
    // space.
    const double baseline = inkHeight + m.fretBoxMargin.top + m.nutLineThickness;
    inIsolatedContext(context, [&] {
        line.draw(context, Point{m.fretBoxMargin.left + geometry.boxSize().width + m.fretMarkerSpacing, baseline});
    });
}

}  // namespace

Renderer chordBoxRenderer(const ZOLTChordShape& shape, bool leftHanded, const ZChordViewMetrics& metrics,
                          const ZOLTChordDrawingStyle& style) {
    // Everything is captured by value, so the renderer can outlive the arguments it was built
    // from.
    return {[shape, leftHanded, metrics, style](GraphicsContext& context) {
        const ChordBoxGeometry geometry(shape, metrics, leftHanded);
        ChordGridLayout grid(Rect(Point{}, geometry.boxSize()), shape, metrics);
        grid.drawsLeftHanded = leftHanded;
        // Isolation undoes the translation before the indicators are drawn. ChordBoxGeometry
        // already includes the margins, so a lasting shift would apply them twice.
        inIsolatedContext(context, [&] {
            context.translate(metrics.fretBoxMargin.left, metrics.fretBoxMargin.top);
            drawGrid(context, grid, metrics, style);
        });
        drawIndicators(context, geometry, shape, metrics, style);
        drawBaseFretLabel(context, shape, geometry, metrics, style);
    }};
}

LayoutResult chordBoxElement(const ZOLTChordShape& shape, const ZChordViewMetrics& metrics,
                             const ZOLTChordDrawingStyle& style, bool leftHanded) {
    const Renderer renderer = chordBoxRenderer(shape, leftHanded, metrics, style);
    return {ChordBoxGeometry(shape, metrics, leftHanded).elementSize(), [renderer](Point at, GraphicsContext& context) {
                inIsolatedContext(context, [&] {
                    context.translate(at.x, at.y);
                    renderer.draw(context);
                });
            }};
}

Size chordBoxIntrinsicSize(const ZOLTChordShape* shape, const ZChordViewMetrics& m) {
    const Size box = shape ? m.fretBoxSizeForStringCount(validStringCount(*shape)) : m.fretBoxSize();
    const std::string digits = std::to_string(shape ? shape->baseFret() : 0);
    // The room depends on the digit count alone: frets 0 to 9 reserve the same width, so a box
    // does not change size when its label appears at fret 2, and fret 10 switches to the stretched
    // value.
    const double reserve = digits.size() > 1 ? m.fretMarkerStretchedDiameter : m.fretMarkerDiameter;
    return {m.fretBoxMargin.left + box.width + m.fretMarkerSpacing + reserve + m.fretBoxMargin.right,
            m.fretBoxMargin.top + box.height + m.fretBoxMargin.bottom};
}

}  // namespace ZOLTChordDrawing
