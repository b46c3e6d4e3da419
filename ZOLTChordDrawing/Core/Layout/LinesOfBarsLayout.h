#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "ZOLTChordDrawing/Core/Layout/LayoutKit.h"

// Breaks a sequence of items (bars, or anything a Fitter measures) into lines
// of rectangles, as bars are written across a page. Every line is as high as the
// tallest item; lines follow each other without space. A line policy says what
// one line holds:
//   wrapped     as many as fit, the last stretched to the line's end;
//   justified   the same, at most eight, the free space shared out;
//   subdivided  at most four, each a quarter, a half or the whole line, not stretched.
// Every item appears exactly once, in order.

namespace ZOLTChordDrawing {

template <class Item>
struct LinesOfBarsLayout {
    using Placed = std::pair<Item, Rect>;
    using Line = std::vector<Placed>;
    // Places items from the front of the remainder on the line and removes them.
    using LinePolicy = std::function<Line(std::span<const Item>& remaining, const Rect& line)>;

    Fitter<Item> fitter;

    explicit LinesOfBarsLayout(Fitter<Item> fitter) : fitter(std::move(fitter)) {}

    // Lines of `proposedWidth` (120 without one) from the origin down. The
    // proposed height takes no part. A line rectangle without width takes no
    // item (with the policies here), so the width must be positive.
    std::vector<Line> layoutRectsForSubviews(std::span<const Item> items, Point origin, const LinePolicy& getRects,
                                             std::optional<double> proposedWidth,
                                             std::optional<double> proposedHeight = std::nullopt) const {
        double lineHeight = 0;
        for (const auto& item : items) lineHeight = std::max(lineHeight, fitter.sizeThatFits(item).height);
        const double width = proposedWidth.value_or(120);
        std::vector<Line> lines;
        std::span<const Item> remaining = items;
        double y = origin.y;
        while (!remaining.empty()) {
            const std::size_t before = remaining.size();
            lines.push_back(getRects(remaining, Rect(origin.x, y, width, lineHeight)));
            // A policy that placed nothing would never finish.
            if (remaining.size() == before) {
                lines.pop_back();
                break;
            }
            y += lineHeight;
        }
        return lines;
    }

    Line wrappedRects(std::span<const Item>& remaining, const Rect& line) const { return wrapped(remaining, line, 0); }

    Line justifiedRects(std::span<const Item>& remaining, const Rect& line) const {
        Line placed = wrapped(remaining, line, 8, false);
        double x = placed.empty() ? line.minX() : placed.back().second.maxX();
        if (line.maxX() > x && !placed.empty()) {
            const double share = (line.maxX() - x) / double(placed.size());
            for (std::size_t i = 0; i < placed.size(); ++i) {
                placed[i].second.origin.x += double(i) * share;
                placed[i].second.size.width += share;
            }
        }
        return placed;
    }

    Line subdividedRects(std::span<const Item>& remaining, const Rect& line) const {
        std::span<const Item> candidates = remaining.first(std::min<std::size_t>(4, remaining.size()));
        const double allowed[] = {line.width() / 4, line.width() / 2, line.width()};
        Line placed;
        double x = line.minX();
        std::size_t taken = 0;
        while (line.maxX() - x > kLayoutWidthTolerance && taken < candidates.size()) {
            double w = fitter.sizeThatFits(candidates[taken]).width;
            for (double a : allowed)
                if (a + kLayoutWidthTolerance >= w) {
                    w = a;
                    break;
                }
            if (w <= line.maxX() - x + kLayoutWidthTolerance) {
                placed.push_back({candidates[taken], Rect(x, line.minY(), w, line.height())});
                x += w;
                ++taken;
                continue;
            }
            if (placed.empty()) {
                placed.push_back({candidates[taken], Rect(x, line.minY(), std::min(line.width(), w), line.height())});
                ++taken;
            }
            break;
        }
        remaining = remaining.subspan(taken);
        return placed;
    }

    // The policies as functions for layoutRectsForSubviews.
    LinePolicy wrapped() const {
        return [this](std::span<const Item>& r, const Rect& l) { return wrappedRects(r, l); };
    }
    LinePolicy justified() const {
        return [this](std::span<const Item>& r, const Rect& l) { return justifiedRects(r, l); };
    }
    LinePolicy subdivided() const {
        return [this](std::span<const Item>& r, const Rect& l) { return subdividedRects(r, l); };
    }

private:
    // Items while they fit (at most `limit` when not 0); an item too wide for an
    // empty line gets it alone. Stretches the last to the line's end when asked.
    Line wrapped(std::span<const Item>& remaining, const Rect& line, std::size_t limit, bool stretch = true) const {
        Line placed;
        double x = line.minX();
        while (!remaining.empty() && (limit == 0 || placed.size() < limit)) {
            const double w = fitter.sizeThatFits(remaining.front()).width;
            if (x + w <= line.maxX() + kLayoutWidthTolerance) {
                placed.push_back({remaining.front(), Rect(x, line.minY(), w, line.height())});
                x += w;
                remaining = remaining.subspan(1);
                continue;
            }
            if (placed.empty()) {
                const double width = std::min(w, line.width());
                placed.push_back({remaining.front(), Rect(x, line.minY(), width, line.height())});
                x += width;
                remaining = remaining.subspan(1);
            }
            break;
        }
        if (stretch && line.maxX() > x && !placed.empty()) placed.back().second.size.width += line.maxX() - x;
        return placed;
    }
};

}  // namespace ZOLTChordDrawing
