#pragma once

#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "ZOLTChordDrawing/Core/Layout/LayoutKit.h"

// Pours a flow of blocks onto pages: boxes that stay whole, sequences of rows
// that may break between rows (the first row on a new page can be rebuilt, to
// repeat a title with a continuation mark), and chrome built for every page.
// Page breaks are decided from laid-out sizes alone.

namespace ZOLTChordDrawing {

// A page in layout units, y downward from the page's top edge.
struct PageMetrics {
    Size pageSize;
    EdgeInsets contentInsets;  // the margins
    double headerHeight = 0;   // a band at the top of the content area
    double footerHeight = 0;   // a band at its bottom

    Rect contentRect() const;
    Rect bodyRect() const;
    Size bodySize() const { return bodyRect().size; }
    Rect footerRect() const;
    // Every length divided by the scale; the same metrics for a scale of exactly 1.
    PageMetrics scaledForLayout(double scale) const;
};

enum class FirstItemPolicy { normal, keepWithNext, forceForwardProgress };

// How a sequence continues on a new page: its first row there rebuilt from the
// row's index in the sequence, or left as it is.
struct ContinuationStrategy {
    std::function<LayoutResult(int)> rebuildFirstItem;  // none: left as it is
    static ContinuationStrategy none() { return {}; }
    static ContinuationStrategy rebuild(std::function<LayoutResult(int)> f) { return {std::move(f)}; }
};

struct PageContext {
    int pageIndex = 0;
    int pageCount = 0;
    Size pageSize;  // the body's size (content width × body height)
    Rect bodyRect;
    Rect headerRect;
    Rect footerRect;
};

struct FlowNode {
    struct Box {
        LayoutResult result;
    };
    struct BreakableSequence {
        std::vector<LayoutResult> items;
        double spacing = 0;  // above the sequence, unless it starts a page
        FirstItemPolicy firstItemPolicy = FirstItemPolicy::normal;
        ContinuationStrategy continuation;
    };
    struct PageChrome {
        std::function<std::optional<LayoutResult>(const PageContext&)> make;
    };
    std::variant<Box, BreakableSequence, PageChrome> value;

    static FlowNode box(LayoutResult r) { return {Box{std::move(r)}}; }
    static FlowNode breakableSequence(std::vector<LayoutResult> items, double spacing, FirstItemPolicy policy,
                                      ContinuationStrategy continuation) {
        return {BreakableSequence{std::move(items), spacing, policy, std::move(continuation)}};
    }
    static FlowNode pageChrome(std::function<std::optional<LayoutResult>(const PageContext&)> make) {
        return {PageChrome{std::move(make)}};
    }
};

// One page while paginating: body items with their offsets from the body's top.
struct PageFragment {
    std::vector<std::pair<LayoutResult, double>> bodyItems;
    std::vector<LayoutResult> chromeItems;
};

// One result per page, each the size of the body; drawn at the content area's
// top-left corner, it draws the page's body and chrome. No nodes, or only
// chrome: no pages.
std::vector<LayoutResult> paginate(const std::vector<FlowNode>& nodes, const PageMetrics& metrics);

}  // namespace ZOLTChordDrawing
