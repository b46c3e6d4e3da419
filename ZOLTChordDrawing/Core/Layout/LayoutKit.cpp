/*
 * Builds the layout elements for a single line of text: layout typesets the line and fixes its
 * size, and the draw function of the result keeps that line for later.
 */
#include "ZOLTChordDrawing/Core/Layout/LayoutKit.h"

#include <memory>

namespace ZOLTChordDrawing::Layout {

namespace {
// The line is typeset once, here; drawing places its baseline `baseline` below the top.
LayoutResult textResult(std::shared_ptr<const TypesetLine> line, double height, double baseline) {
    return {Size{std::ceil(line->width()), height},
            [line, baseline](Point at, GraphicsContext& context) { line->draw(context, Point{at.x, at.y + baseline}); }};
}
}  // namespace

LayoutElement<AttributedText> lineText(TextMeasurerRef measurer) {
    return {[measurer](const AttributedText& text, ProposedSize) {
        // Shared because std::function needs a copyable target; copies of the result then draw the
        // same line.
        auto line = std::make_shared<const TypesetLine>(text, *measurer);
        return textResult(line, std::ceil(line->ascent() + line->descent()), line->ascent());
    }};
}

LayoutElement<AttributedText> ascentText(TextMeasurerRef measurer) { return scaledText(1, std::move(measurer)); }

LayoutElement<AttributedText> scaledText(double ascentScale, TextMeasurerRef measurer) {
    return {[=](const AttributedText& text, ProposedSize) {
        auto line = std::make_shared<const TypesetLine>(text, *measurer);
        const double height = std::ceil(ascentScale * line->ascent());
        // The height is also the baseline, so descenders hang below the reported size: an ascent
        // of 9.3 at scale 1 gives 10 for both.
        return textResult(line, height, height);
    }};
}

}  // namespace ZOLTChordDrawing::Layout
