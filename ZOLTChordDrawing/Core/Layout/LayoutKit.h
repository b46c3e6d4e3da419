#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "ZOLTChordDrawing/Core/AttributedText.h"
#include "ZOLTChordDrawing/Core/Graphics.h"

// A small functional layout kit: an element maps an input and a size proposal to
// a result that knows its size and how to draw itself at a point (its top-left
// corner). Elements are composed and measured before anything is drawn, so pages
// can be broken from sizes alone. Elements keep no caches; laying out the same
// input twice gives equal sizes. Lengths are layout units, y grows downward.

namespace ZOLTChordDrawing {

// How far widths summed in floating point may miss an edge and still meet it: far
// below anything drawn, far above a rounding error (a line of four quarters must
// not break 3 + 1 because their sum came out a hair too wide).
inline constexpr double kLayoutWidthTolerance = 1e-6;

// An absent dimension asks for the element's ideal extent in it.
struct ProposedSize {
    std::optional<double> width;
    std::optional<double> height;
};

struct LayoutResult {
    using Draw = std::function<void(Point, GraphicsContext&)>;
    Size size;
    Draw draw;

    // Size (0, 0), draws nothing.
    static LayoutResult empty() {
        return {Size{0, 0}, [](Point, GraphicsContext&) {}};
    }
};

template <class Input>
struct LayoutElement {
    std::function<LayoutResult(const Input&, ProposedSize)> layout;

    LayoutResult operator()(const Input& input, ProposedSize proposal = {}) const { return layout(input, proposal); }

    // The element over another input, transformed into this one first.
    template <class Other, class Transform>
    LayoutElement<Other> pullback(Transform transform) const {
        auto inner = layout;
        return {[inner, transform](const Other& other, ProposedSize proposal) { return inner(transform(other), proposal); }};
    }
};

// The ideal size of an input.
template <class Input>
struct Fitter {
    std::function<Size(const Input&)> sizeThatFits;

    template <class Other, class Transform>
    Fitter<Other> pullback(Transform transform) const {
        auto inner = sizeThatFits;
        return {[inner, transform](const Other& other) { return inner(transform(other)); }};
    }
};

namespace Layout {

// One line of text: (ceiling of the width, ceiling of ascent + descent); the
// proposal is ignored; the baseline lies at the top + the ascent.
LayoutElement<AttributedText> lineText(TextMeasurerRef measurer);
// (ceiling of the width, ceiling of the ascent); the baseline at the top + that height.
LayoutElement<AttributedText> ascentText(TextMeasurerRef measurer);
// As ascentText with the ascent scaled.
LayoutElement<AttributedText> scaledText(double ascentScale, TextMeasurerRef measurer);

// A horizontal rule of a share of the proposed width, centred, `thickness` high.
template <class Input = std::monostate>
LayoutElement<Input> separatorLine(double widthFraction, double thickness, Color color) {
    return {[=](const Input&, ProposedSize proposal) {
        const double width = proposal.width.value_or(0);
        return LayoutResult{Size{width, thickness}, [=](Point at, GraphicsContext& context) {
                                const double length = widthFraction * width;
                                const double x = at.x + (width - length) / 2;
                                const double y = at.y + thickness / 2;
                                context.strokePath(Path().moveTo({x, y}).lineTo({x + length, y}), color, thickness);
                            }};
    }};
}

template <class Input>
LayoutElement<Input> insets(LayoutElement<Input> child, EdgeInsets e) {
    return {[=](const Input& input, ProposedSize proposal) {
        ProposedSize inner;
        if (proposal.width) inner.width = *proposal.width - e.left - e.right;
        if (proposal.height) inner.height = *proposal.height - e.top - e.bottom;
        LayoutResult r = child(input, inner);
        auto draw = r.draw;
        return LayoutResult{Size{r.size.width + e.left + e.right, r.size.height + e.top + e.bottom},
                            [=](Point at, GraphicsContext& context) { draw(Point{at.x + e.left, at.y + e.top}, context); }};
    }};
}

template <class Input>
LayoutElement<Input> centeredHorizontally(LayoutElement<Input> child) {
    return {[=](const Input& input, ProposedSize proposal) {
        LayoutResult r = child(input, proposal);
        if (!proposal.width) return r;
        const double width = *proposal.width;
        const double offset = (width - r.size.width) / 2;
        auto draw = r.draw;
        return LayoutResult{Size{width, r.size.height},
                            [=](Point at, GraphicsContext& context) { draw(Point{at.x + offset, at.y}, context); }};
    }};
}

// Children from top to bottom, each given the stack's input and the proposed
// width (no height), each centred in the widest child's width.
template <class Input>
LayoutElement<Input> stacked(std::vector<LayoutElement<Input>> children) {
    return {[=](const Input& input, ProposedSize proposal) {
        std::vector<LayoutResult> results;
        double width = 0, height = 0;
        for (const auto& child : children) {
            results.push_back(child(input, ProposedSize{proposal.width, std::nullopt}));
            width = std::max(width, results.back().size.width);
            height += results.back().size.height;
        }
        return LayoutResult{Size{width, height}, [=](Point at, GraphicsContext& context) {
                                double y = at.y;
                                for (const auto& r : results) {
                                    r.draw(Point{at.x + (width - r.size.width) / 2, y}, context);
                                    y += r.size.height;
                                }
                            }};
    }};
}

// One element over each item of a list, stacked with spacing between them.
template <class Item>
LayoutElement<std::vector<Item>> forEachStacked(LayoutElement<Item> child, double spacing) {
    return {[=](const std::vector<Item>& items, ProposedSize proposal) {
        std::vector<LayoutResult> results;
        double width = 0, height = 0;
        for (const auto& item : items) {
            results.push_back(child(item, ProposedSize{proposal.width, std::nullopt}));
            width = std::max(width, results.back().size.width);
            height += results.back().size.height;
        }
        if (results.size() >= 2) height += double(results.size() - 1) * spacing;
        return LayoutResult{Size{width, height}, [=](Point at, GraphicsContext& context) {
                                double y = at.y;
                                for (const auto& r : results) {
                                    r.draw(Point{at.x + (width - r.size.width) / 2, y}, context);
                                    y += r.size.height + spacing;
                                }
                            }};
    }};
}

// Items in rows of equal cells, as many columns as the proposed width holds (at
// least one); each row is centred. Without a proposed width the grid is one
// cell wide.
template <class Item>
LayoutElement<std::vector<Item>> uniformGrid(Size cell, double columnSpacing, double rowSpacing,
                                             LayoutElement<Item> child) {
    return {[=](const std::vector<Item>& items, ProposedSize proposal) {
        if (items.empty()) return LayoutResult::empty();
        const double W = proposal.width.value_or(cell.width);
        const std::size_t n = items.size();
        const auto fitting = std::floor((W + columnSpacing) / (cell.width + columnSpacing));
        const std::size_t columns = fitting >= 1 ? std::size_t(fitting) : 1;
        std::vector<LayoutResult> results;
        for (const auto& item : items) results.push_back(child(item, ProposedSize{cell.width, cell.height}));
        const std::size_t rows = (n + columns - 1) / columns;
        const Size size{W, double(rows) * cell.height + double(rows > 0 ? rows - 1 : 0) * rowSpacing};
        return LayoutResult{size, [=](Point at, GraphicsContext& context) {
                                for (std::size_t i = 0; i < n; ++i) {
                                    const std::size_t row = i / columns, column = i % columns;
                                    const std::size_t k = std::min(n - row * columns, columns);
                                    const double rowStart =
                                        at.x + (W - (double(k - 1) * columnSpacing + double(k) * cell.width)) / 2;
                                    results[i].draw(Point{rowStart + double(column) * (cell.width + columnSpacing),
                                                          at.y + double(row) * (cell.height + rowSpacing)},
                                                    context);
                                }
                            }};
    }};
}

// An element built from the input when it is laid out.
template <class Input>
LayoutElement<Input> deferred(std::function<LayoutElement<Input>(const Input&)> maker) {
    return {[=](const Input& input, ProposedSize proposal) { return maker(input)(input, proposal); }};
}

}  // namespace Layout

}  // namespace ZOLTChordDrawing
