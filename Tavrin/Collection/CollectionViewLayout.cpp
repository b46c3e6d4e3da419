/*
 * Places equally sized items in lines that wrap across the scroll direction, section after
 * section. prepare() has to run first: it settles how many items fit on a line and records where
 * each section starts and ends. Frames are not stored but computed from those figures on request,
 * so a query for a rectangle visits only the sections and lines near it. After a change to the
 * sizes, insets or item counts, prepare() must run again, or the queries mix old and new figures.
 */
#include "Tavrin/Collection/CollectionViewLayout.h"

#include <algorithm>
#include <cmath>

namespace Tavrin {

namespace {
// Along and across the scroll direction, so one computation serves both.
struct Axes {
    bool vertical;
    double along(Size s) const { return vertical ? s.height : s.width; }
    double across(Size s) const { return vertical ? s.width : s.height; }
    double alongStart(const EdgeInsets& e) const { return vertical ? e.top : e.left; }
    double alongEnd(const EdgeInsets& e) const { return vertical ? e.bottom : e.right; }
    double acrossStart(const EdgeInsets& e) const { return vertical ? e.left : e.top; }
    double acrossEnd(const EdgeInsets& e) const { return vertical ? e.right : e.bottom; }
    // Takes the scroll position first, so when vertical, along 30 and across 10 become x 10 and y
    // 30.
    Rect rect(double along, double across, Size s) const {
        return vertical ? Rect(across, along, s.width, s.height) : Rect(along, across, s.width, s.height);
    }
    Size size(double along, double across) const { return vertical ? Size{across, along} : Size{along, across}; }
};
}  // namespace

void FlowLayout::prepare() {
    sections_.clear();
    contentSize_ = {};
    auto* host = collectionView();
    // Without a host the layout stays empty, and item queries return null.
    if (!host) return;
    const Axes axes{direction == ScrollDirection::vertical};
    across_ = axes.across(host->visibleRect().size);
    const double item = axes.across(itemSize);
    const double room = across_ - axes.acrossStart(sectionInset) - axes.acrossEnd(sectionInset);
    // n items have only n - 1 gaps, so one gap is added to the room before dividing: room 320,
    // items of 100 and spacing 10 give 330 / 110 = 3. At least 1 is kept because later code
    // divides by it.
    perLine_ = item + interItemSpacing > 0 ? std::max(1, int(std::floor((room + interItemSpacing) / (item + interItemSpacing)))) : 1;
    double position = 0;
    int line = 0;
    for (int s = 0; s < host->numberOfSections(); ++s) {
        Section section;
        section.count = host->numberOfItems(s);
        section.firstLine = line;
        section.start = position;
        // Rounds up: 7 items at 3 per line take 3 lines.
        const int lines = (section.count + perLine_ - 1) / perLine_;
        position += axes.alongStart(sectionInset);
        // Without the check an empty section would subtract one line spacing; it still takes up
        // its insets.
        if (lines > 0) position += lines * axes.along(itemSize) + (lines - 1) * lineSpacing;
        position += axes.alongEnd(sectionInset);
        section.end = position;
        line += lines;
        sections_.push_back(section);
    }
    contentSize_ = axes.size(position, across_);
}

Rect FlowLayout::frameOf(const IndexPath& path) const {
    const Axes axes{direction == ScrollDirection::vertical};
    const Section& section = sections_[std::size_t(path.section)];
    const int line = path.item / perLine_, column = path.item % perLine_;
    const double along = section.start + axes.alongStart(sectionInset) + line * (axes.along(itemSize) + lineSpacing);
    const double across = axes.acrossStart(sectionInset) + column * (axes.across(itemSize) + interItemSpacing);
    return axes.rect(along, across, itemSize);
}

std::vector<LayoutAttributesPtr> FlowLayout::layoutAttributesForElements(const Rect& rect) {
    std::vector<LayoutAttributesPtr> result;
    const Axes axes{direction == ScrollDirection::vertical};
    const double lo = axes.vertical ? rect.minY() : rect.minX();
    const double hi = axes.vertical ? rect.maxY() : rect.maxX();
    const double step = axes.along(itemSize) + lineSpacing;
    // Sections are in order along the scroll direction: skip those before the rectangle.
    auto first = std::upper_bound(sections_.begin(), sections_.end(), lo,
                                  [](double v, const Section& s) { return v < s.end; });
    for (auto it = first; it != sections_.end() && it->start < hi; ++it) {
        const int s = int(it - sections_.begin());
        const double top = it->start + axes.alongStart(sectionInset);
        const int lines = (it->count + perLine_ - 1) / perLine_;
        const int firstLine = step > 0 ? std::clamp(int(std::floor((lo - top) / step)), 0, std::max(0, lines - 1)) : 0;
        for (int line = firstLine; line < lines && top + line * step < hi; ++line) {
            for (int i = line * perLine_; i < std::min(it->count, (line + 1) * perLine_); ++i) {
                auto a = LayoutAttributes::forItem({s, i});
                a->setFrame(frameOf({s, i}));
                // The line search looks only along the scroll direction, so this drops items
                // beside the rectangle or just before it.
                if (a->frame().intersects(rect)) result.push_back(a);
            }
        }
    }
    return result;
}

LayoutAttributesPtr FlowLayout::layoutAttributesForItem(const IndexPath& path) {
    if (path.section < 0 || std::size_t(path.section) >= sections_.size() || path.item < 0 ||
        path.item >= sections_[std::size_t(path.section)].count)
        return nullptr;
    auto a = LayoutAttributes::forItem(path);
    a->setFrame(frameOf(path));
    return a;
}

bool FlowLayout::shouldInvalidateLayoutForBoundsChange(const Rect& newBounds) {
    const Axes axes{direction == ScrollDirection::vertical};
    // Scrolling or resizing along the scroll direction keeps every frame; only the size across it
    // decides the items per line.
    return axes.across(newBounds.size) != across_;
}

}  // namespace Tavrin
