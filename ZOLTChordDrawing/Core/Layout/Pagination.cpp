/*
 * Pours flow nodes onto pages in two passes. The first walks the nodes in order, keeping a running
 * offset from the top of the body, and closes the current fragment when the next rows of a
 * sequence do not fit. The second runs once the number of fragments is known, because the chrome
 * is built from a context that carries the page count. Drawing happens later, in closures that own
 * the results they draw. The metrics methods give the page's rectangles in the same units as the
 * laid-out sizes.
 */
#include "ZOLTChordDrawing/Core/Layout/Pagination.h"

namespace ZOLTChordDrawing {

Rect PageMetrics::contentRect() const {
    const auto& i = contentInsets;
    return {i.left, i.top, pageSize.width - i.left - i.right, pageSize.height - i.top - i.bottom};
}

Rect PageMetrics::bodyRect() const {
    const auto& i = contentInsets;
    // A page 800 high with insets of 50 at top and bottom, a header of 30 and a footer of 20
    // leaves a body of 650 that starts at 80.
    return {i.left, i.top + headerHeight, pageSize.width - i.left - i.right,
            pageSize.height - i.top - i.bottom - (headerHeight + footerHeight)};
}

Rect PageMetrics::footerRect() const {
    const Rect c = contentRect();
    return {c.minX(), c.maxY() - footerHeight, c.width(), footerHeight};
}

// Dividing enlarges the page for scales below 1: at 0.5, a page 600 wide offers 1200 units to lay
// out in, which fill it again when drawn at that scale.
PageMetrics PageMetrics::scaledForLayout(double scale) const {
    if (scale == 1) return *this;
    PageMetrics m = *this;
    m.pageSize = {pageSize.width / scale, pageSize.height / scale};
    m.contentInsets = {contentInsets.top / scale, contentInsets.left / scale, contentInsets.bottom / scale,
                       contentInsets.right / scale};
    m.headerHeight = headerHeight / scale;
    m.footerHeight = footerHeight / scale;
    return m;
}

namespace {
// Rows drawn one below the other.
LayoutResult column(std::vector<LayoutResult> items, double width) {
    double height = 0;
    for (const auto& r : items) height += r.size.height;
    // The height is summed before the rows move into the closure, which needs them for as long as
    // the result can be drawn.
    return {Size{width, height}, [items = std::move(items)](Point at, GraphicsContext& context) {
                double y = at.y;
                for (const auto& r : items) {
                    r.draw(Point{at.x, y}, context);
                    y += r.size.height;
                }
            }};
}
}  // namespace

std::vector<LayoutResult> paginate(const std::vector<FlowNode>& nodes, const PageMetrics& metrics) {
    const auto& insets = metrics.contentInsets;
    const double bodyHeight =
        metrics.pageSize.height - insets.top - insets.bottom - (metrics.headerHeight + metrics.footerHeight);
    const double contentWidth = metrics.pageSize.width - insets.left - insets.right;

    // These point into `nodes`, which stays unchanged for the whole call.
    std::vector<const FlowNode::PageChrome*> chrome;
    std::vector<PageFragment> fragments;
    PageFragment current;
    double y = 0;
    bool pageEmpty = true;
    auto finishPage = [&] {
        // An empty fragment is dropped, so calling this twice in a row, or at the very end, adds
        // no blank page.
        if (!current.bodyItems.empty()) fragments.push_back(std::move(current));
        current = PageFragment();
        y = 0;
        pageEmpty = true;
    };

    for (const auto& node : nodes) {
        if (const auto* c = std::get_if<FlowNode::PageChrome>(&node.value)) {
            chrome.push_back(c);
            continue;
        }
        if (const auto* box = std::get_if<FlowNode::Box>(&node.value)) {
            current.bodyItems.emplace_back(box->result, y);
            y += box->result.size.height;
            pageEmpty = false;
            continue;
        }
        const auto& sequence = std::get<FlowNode::BreakableSequence>(node.value);
        const std::size_t n = sequence.items.size();
        if (n == 0) continue;
        // If the sequence then has to start on the next page, finishPage resets y and this spacing
        // is gone with it.
        if (!pageEmpty) y += sequence.spacing;
        std::size_t next = 0, placed = 0;
        bool split = false;
        while (next < n) {
            // Once part of the sequence is placed, whatever is left did not fit below it and needs
            // a fresh page. With a body of 100 and rows of 30, three rows go on an empty page and
            // the fourth opens the next.
            if (bodyHeight - y <= 0 || split) finishPage();
            std::size_t fit = 0;
            double used = 0;
            while (next + fit < n && used + sequence.items[next + fit].size.height <= bodyHeight - y) {
                used += sequence.items[next + fit].size.height;
                ++fit;
            }
            std::size_t take = 0;
            const std::size_t left = n - next;
            // A row with others after it is not left alone at the foot of a used page: at least
            // two must fit. An empty page takes one row in either branch, even one taller than the
            // body; otherwise the loop would never end.
            if (sequence.firstItemPolicy == FirstItemPolicy::keepWithNext && left > 1) {
                if (fit >= 2) take = fit;
                else if (pageEmpty) take = 1;
            } else {
                if (fit >= 1) take = fit;
                else if (pageEmpty) take = 1;
            }
            // `split` stays false here, so a sequence that only moves to the next page keeps its
            // original first row.
            if (take == 0) {
                // Nothing goes here: the sequence starts (or goes on) on the next page.
                finishPage();
                continue;
            }
            std::vector<LayoutResult> slice(sequence.items.begin() + std::ptrdiff_t(next),
                                            sequence.items.begin() + std::ptrdiff_t(next + take));
            // The fit was decided with the original row's height, so a rebuilt row has to be just
            // as high to stay within the body.
            if (split && sequence.continuation.rebuildFirstItem)
                slice.front() = sequence.continuation.rebuildFirstItem(int(placed));
            LayoutResult block = column(std::move(slice), contentWidth);
            const double h = block.size.height;
            current.bodyItems.emplace_back(std::move(block), y);
            next += take;
            placed += take;
            split = true;
            y += h;
            pageEmpty = false;
        }
    }
    finishPage();

    std::vector<LayoutResult> pages;
    const int count = int(fragments.size());
    const Rect content = metrics.contentRect();
    for (int t = 0; t < count; ++t) {
        // These rectangles are measured from the page's edge, while chrome is drawn from the
        // content area's corner.
        PageContext context{t,
                            count,
                            metrics.bodySize(),
                            Rect(insets.left, insets.top + metrics.headerHeight, contentWidth, bodyHeight),
                            Rect(insets.left, insets.top, contentWidth, metrics.headerHeight),
                            Rect(insets.left, content.maxY() - metrics.footerHeight, contentWidth, metrics.footerHeight)};
        std::vector<LayoutResult> chromeItems;
        for (const auto* c : chrome)
            if (auto r = c->make(context)) chromeItems.push_back(std::move(*r));
        const double headerHeight = metrics.headerHeight;
        pages.push_back({metrics.bodySize(), [body = std::move(fragments[std::size_t(t)].bodyItems),
                                              chromeItems = std::move(chromeItems),
                                              headerHeight](Point at, GraphicsContext& g) {
                             for (const auto& [r, offset] : body) r.draw(Point{at.x, at.y + headerHeight + offset}, g);
                             for (const auto& r : chromeItems) r.draw(at, g);
                         }});
    }
    return pages;
}

}  // namespace ZOLTChordDrawing
