#include "TeskUIKit/Core/ChordStrip/ChordItemLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

double centredLeft(double x, double width) { return x - std::floor(width * 0.5); }

Tavrin::Rect centredFrame(double x, Tavrin::Size size, double shift) {
    return {centredLeft(x, size.width) + shift, 0, size.width, size.height};
}

// What an item moving in at the start meets: the frame of the visible item to
// its right and where that item starts drawing.
struct Room {
    double frame = std::numeric_limits<double>::infinity();
    double drawn = std::numeric_limits<double>::infinity();
};

Room roomLeftBy(const ChordItemLayout::Item* right) {
    if (!right) return {};
    const Tavrin::Rect frame = right->displayedFrame();
    return {frame.minX(), frame.minX() + right->displayedInset().leading};
}

// How far right a frame centred at x moves so as not to start before the
// song's start (0), where a chord at 0:00 would show only the right half of its
// name. Its frame stops at what the item to its right draws, and what it draws
// at that item's frame, so that the move covers nothing of either: the frames
// meet only where neither draws.
double startShift(double x, double width, ChordItemLayout::DrawnInset inset, Room room) {
    const double left = centredLeft(x, width);
    const double limit = std::min(room.drawn - (left + width), room.frame - (left + width - inset.trailing));
    return std::clamp(limit, 0.0, std::max(0.0, -left));
}

void shiftAtTheStart(ChordItemLayout::Item& item, Room room) {
    item.fullShift = startShift(item.xPosition, item.fullSize.width, item.fullInset, room);
    item.compactShift = startShift(item.xPosition, item.compactSize.width, item.compactInset, room);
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
        item.fullShift = item.compactShift = 0;
        if (nearestKept) {
            const Tavrin::Rect right = nearestKept->displayedFrame();
            if (right.intersects(item.fullFrame())) item.isCollapsed = true;
            if (right.intersects(item.displayedFrame())) item.isHidden = true;
        }
        shiftAtTheStart(item, roomLeftBy(nearestKept));
        result.push_back(item);
        if (!item.isHidden) {
            kept.push_back(item);
            nearestKept = &kept.back();
        }
    }
    std::reverse(result.begin(), result.end());
    return result;
}

std::vector<std::size_t> ChordItemLayout::updateStartShifts() {
    std::vector<std::size_t> moved;
    const Item* nearestKept = nullptr;
    for (std::size_t i = items.size(); i-- > 0;) {
        Item& item = items[i];
        const double before = item.displayedFrame().minX();
        shiftAtTheStart(item, roomLeftBy(nearestKept));
        if (item.displayedFrame().minX() != before) moved.push_back(i);
        if (!item.isHidden) nearestKept = &item;
    }
    return moved;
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
