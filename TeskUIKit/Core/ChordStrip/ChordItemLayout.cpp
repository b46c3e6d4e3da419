#include "TeskUIKit/Core/ChordStrip/ChordItemLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

double centredLeft(double x, double width) { return x - std::floor(width * 0.5); }

Tavrin::Rect centredFrame(double x, Tavrin::Size size, double shift) {
    return {centredLeft(x, size.width) + shift, 0, size.width, size.height};
}

// How far right a frame centred at x moves so as not to start before the
// song's start (0), where a chord at 0:00 would show only the right half of its
// name; never into the room of the visible item to its right (which starts at
// `room`), so that the move hides no chord.
double startShift(double x, double width, double room) {
    const double left = centredLeft(x, width);
    return std::clamp(room - (left + width), 0.0, std::max(0.0, -left));
}

}  // namespace

Tavrin::Rect ChordItemLayout::Item::fullFrame() const {
    return centredFrame(xPosition, fullSize, fullShift);
}
Tavrin::Rect ChordItemLayout::Item::compactFrame() const {
    return centredFrame(xPosition, compactSize, compactShift);
}

Tavrin::Rect ChordItemLayout::frameOfItem(std::size_t index) const {
    const Item& item = items.at(index);
    const Tavrin::Size size = item.isCollapsed ? item.compactSize : item.fullSize;
    const double inset = item.isCollapsed ? metrics.compactItemBottomInset : metrics.itemBottomInset;
    return {centredLeft(item.xPosition, size.width) + (item.isCollapsed ? item.compactShift : item.fullShift),
            contentSize.height - size.height - metrics.midlineBottomOffset + inset, size.width, size.height};
}

Tavrin::Rect ChordItemLayout::midlineFrame(const Tavrin::Rect& visibleRect) const {
    const double x0 = std::min(0.0, visibleRect.minX());
    const double x1 = std::max(contentSize.width, visibleRect.maxX());
    return {x0, contentSize.height - metrics.midlineBottomOffset, x1 - x0, metrics.midlineThickness};
}

std::vector<ChordItemLayout::Item> ChordItemLayout::resolvingOverlaps(const std::vector<Item>& items) {
    std::vector<Item> result;
    result.reserve(items.size());
    const Item* nearestKept = nullptr;  // the nearest visible item to the right
    std::vector<Item> kept;
    kept.reserve(items.size());
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        Item item = *it;
        item.isCollapsed = item.isHidden = item.isHidingOthers = false;
        const double room = nearestKept ? nearestKept->displayedFrame().minX() : std::numeric_limits<double>::infinity();
        item.fullShift = startShift(item.xPosition, item.fullSize.width, room);
        item.compactShift = startShift(item.xPosition, item.compactSize.width, room);
        if (nearestKept) {
            const Tavrin::Rect right = nearestKept->displayedFrame();
            if (right.intersects(item.fullFrame())) item.isCollapsed = true;
            if (right.intersects(item.displayedFrame())) item.isHidden = true;
        }
        result.push_back(item);
        if (!item.isHidden) {
            kept.push_back(item);
            nearestKept = &kept.back();
        }
    }
    std::reverse(result.begin(), result.end());
    return result;
}

void ChordItemLayout::updateHidingOthers() {
    for (std::size_t i = 1; i < items.size(); ++i)
        if (!items[i].isHidden) items[i].isHidingOthers = items[i - 1].isHidden;
}

void ChordItemLayout::resolveOverlaps() {
    if (items.empty()) return;
    items = resolvingOverlaps(items);
    updateHidingOthers();
}

void ChordItemLayout::updateXPositions(const std::function<double(std::size_t)>& xPosition) {
    for (std::size_t i = 0; i < items.size(); ++i) items[i].xPosition = xPosition(i);
}
