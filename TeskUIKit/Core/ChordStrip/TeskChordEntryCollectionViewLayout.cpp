/*
 * Lays out the chord strip for a collection view. The prepare method takes metrics and items from
 * the delegate and has ChordItemLayout settle which chords show and in which form; the attribute
 * methods then read that result. Items outlive a layout pass: invalidateLayout either empties the
 * list, so that prepare builds it again, or moves the items in place when the content width has
 * changed. Measured sizes return through the preferred-attributes methods, which store them in the
 * items. The midline's attributes sit in a cache of their own and must be erased whenever its
 * frame may change.
 */
#include "TeskUIKit/Core/ChordStrip/TeskChordEntryCollectionViewLayout.h"

#include <cmath>

using Tavrin::IndexPath;
using Tavrin::LayoutAttributes;
using Tavrin::LayoutAttributesPtr;
using Tavrin::Rect;
using Attributes = TeskChordEntryCollectionViewLayoutAttributes;
using Context = TeskChordEntryCollectionViewLayoutInvalidationContext;
using Kind = TeskChordEntryCollectionViewSupplementaryElementKind;

namespace {

// The midline is requested, cached and erased under this one path; a different path in one of
// those places would leave an old frame in the cache.
const IndexPath midlinePath{0, 0};

}  // namespace

// Attributes of another type are unequal. A field added to the class needs a term here too, or two
// attributes that differ only in that field would compare as equal.
bool TeskChordEntryCollectionViewLayoutAttributes::isEqual(const LayoutAttributes& other) const {
    const auto* o = dynamic_cast<const Attributes*>(&other);
    if (!o) return false;
    return isCompact == o->isCompact && isHidingOthers == o->isHidingOthers && chordDisplay == o->chordDisplay &&
           chordSize == o->chordSize && compactSize == o->compactSize && regularSize == o->regularSize &&
           regularInset == o->regularInset && compactInset == o->compactInset && origin == o->origin && startShift == o->startShift && LayoutAttributes::isEqual(other);
}

// Asks for each chord's values one index at a time. The insets stay at zero, so the whole frame
// counts as drawn until measured insets arrive through
// invalidationContextForPreferredLayoutAttributes.
std::vector<ChordItemLayout::Item> TeskChordEntryCollectionViewLayoutDelegate::items(
    std::size_t count, TeskChordEntryCollectionViewLayout& layout) {
    std::vector<ChordItemLayout::Item> items;
    items.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        ChordItemLayout::Item item;
        item.xPosition = xPosition(i, layout);
        item.chordDisplay = chordDisplay(i, layout);
        item.chordSize = chordSize(i, layout);
        item.fullSize = fullSize(i, layout);
        item.compactSize = compactSize(i, layout);
        items.push_back(std::move(item));
    }
    return items;
}

// Without a delegate or a collection view the result is empty, and since prepare builds whenever
// the list is empty, the next pass tries again. The count is held at zero or more because a
// negative one would become a huge std::size_t.
std::vector<ChordItemLayout::Item> TeskChordEntryCollectionViewLayout::makeItems() {
    auto d = delegate.lock();
    auto* host = collectionView();
    if (!d || !host) return {};
    const int count = host->numberOfSections() > 0 ? host->numberOfItems(0) : 0;
    return d->items(std::size_t(std::max(0, count)), *this);
}

// Keeps the sizes and insets already measured, but runs the overlap pass again because new
// distances change which chords collide. Two chords 40 wide at x = 100 and 130 span 80 to 120 and
// 110 to 150, so the left one cannot stay full; at 200 and 260 they span 180 to 220 and 240 to
// 280, and both can.
void TeskChordEntryCollectionViewLayout::updateItemPositions() {
    auto d = delegate.lock();
    if (!d || chordItemLayout_.items.empty()) return;
    chordItemLayout_.updateXPositions([&](std::size_t i) { return d->xPosition(i, *this); });
    chordItemLayout_.resolveOverlaps();
}

void TeskChordEntryCollectionViewLayout::prepare() {
    auto d = delegate.lock();
    if (!d) return;
    // Refreshed on every pass, even when the items are kept: the bounds-change methods compare the
    // delegate's width with this one to notice a new scale.
    chordItemLayout_.contentSize = {d->contentWidth(*this), d->contentHeight(*this)};
    // The steps below run only with an empty list, so a changed metric takes effect here only
    // after invalidateLayout has cleared the items.
    if (!chordItemLayout_.items.empty()) return;
    chordItemLayout_.metrics = {d->midlineBottomOffset(*this), d->itemBottomInset(*this),
                                d->compactItemBottomInset(*this), d->midlineThickness(*this)};
    chordItemLayout_.items = makeItems();
    chordItemLayout_.resolveOverlaps();
}

Tavrin::Size TeskChordEntryCollectionViewLayout::collectionViewContentSize() const {
    auto d = delegate.lock();
    if (!d) return {};
    // The delegate's methods take a layout that is not const. The size is asked for afresh, so it
    // can be ahead of the stored contentSize until the next prepare.
    auto& self = const_cast<TeskChordEntryCollectionViewLayout&>(*this);
    return {d->contentWidth(self), d->contentHeight(self)};
}

// The index must be in range, since at() throws otherwise. Both sizes and both insets travel with
// the attributes, whichever form is shown, so that
// shouldInvalidateLayoutForPreferredLayoutAttributes can compare them with newly measured ones.
std::shared_ptr<Attributes> TeskChordEntryCollectionViewLayout::itemAttributes(std::size_t index) const {
    const auto& item = chordItemLayout_.items.at(index);
    auto attributes = LayoutAttributes::forItem<Attributes>({0, int(index)});
    attributes->chordDisplay = item.chordDisplay;
    attributes->chordSize = item.chordSize;
    attributes->setFrame(chordItemLayout_.frameOfItem(index));
    attributes->compactSize = item.compactSize;
    attributes->regularSize = item.fullSize;
    attributes->compactInset = item.compactInset;
    attributes->regularInset = item.fullInset;
    attributes->isCompact = item.isCollapsed;
    attributes->setHidden(item.isHidden);
    attributes->isHidingOthers = item.isHidingOthers;
    attributes->startShift = item.isCollapsed ? item.compactShift : item.fullShift;
    attributes->setZIndex(itemZIndex);
    return attributes;
}

std::vector<LayoutAttributesPtr> TeskChordEntryCollectionViewLayout::layoutAttributesForElements(const Rect& rect) {
    std::vector<LayoutAttributesPtr> result;
    const auto& items = chordItemLayout_.items;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // A hidden chord draws nothing: a song of many chords gets views for
        // the few that show, not for every chord in the rectangle.
        if (items[i].isHidden) continue;
        // Only the horizontal extent decides: every displayed frame lies at y = 0.
        const Rect displayed = items[i].displayedFrame();
        // Taking y and height from rect leaves only x to decide. The frame handed out comes from
        // frameOfItem, which places the chord vertically by the midline.
        const Rect probe{displayed.minX(), rect.minY(), displayed.width(), rect.height()};
        if (probe.intersects(rect)) result.push_back(itemAttributes(i));
    }
    if (auto midline = layoutAttributesForSupplementaryView(Kind::midline, midlinePath)) result.push_back(midline);
    return result;
}

LayoutAttributesPtr TeskChordEntryCollectionViewLayout::layoutAttributesForItem(const IndexPath& path) {
    // Out-of-range paths give null here instead of reaching at() in itemAttributes. A hidden chord
    // still gets attributes, marked hidden, though layoutAttributesForElements leaves it out.
    if (path.section != 0 || path.item < 0 || std::size_t(path.item) >= chordItemLayout_.items.size()) return nullptr;
    return itemAttributes(std::size_t(path.item));
}

LayoutAttributesPtr TeskChordEntryCollectionViewLayout::layoutAttributesForSupplementaryView(const std::string& kind,
                                                                                             const IndexPath& path) {
    auto* host = collectionView();
    if (!host || delegate.expired() || kind != Kind::midline) return nullptr;
    if (auto cached = supplementaryLayoutCache_.find(path); cached != supplementaryLayoutCache_.end())
        return cached->second;
    auto attributes = LayoutAttributes::forSupplementaryView<Attributes>(Kind::midline, path);
    // The frame depends on the visible rectangle at the time of the first request, and is then
    // kept until invalidateLayout erases it.
    attributes->setFrame(chordItemLayout_.midlineFrame(host->visibleRect()));
    attributes->setZIndex(midlineZIndex);
    supplementaryLayoutCache_[path] = attributes;
    return attributes;
}

// A line one point wide centred on the point: x = 120 gives a frame from 119.5 to 120.5, as tall
// as the content. Without a delegate there is no height to ask for, and no frame is set.
LayoutAttributesPtr TeskChordEntryCollectionViewLayout::layoutAttributesForDropTarget(Tavrin::Point point) {
    auto attributes = LayoutAttributes::forInterItemGap<Attributes>({0, 0});
    auto d = delegate.lock();
    if (!d) return attributes;
    attributes->setIndexPath({0, 0});
    attributes->setFrame({point.x - 0.5, 0, 1.0, d->contentHeight(*this)});
    return attributes;
}

bool TeskChordEntryCollectionViewLayout::shouldInvalidateLayoutForBoundsChange(const Rect& newBounds) {
    auto d = delegate.lock();
    if (!d) return true;
    const double oldWidth = chordItemLayout_.contentSize.width;
    const double newWidth = d->contentWidth(*this);
    if (oldWidth != newWidth || std::isnan(oldWidth) || std::isnan(newWidth)) return true;
    // The midline spans the content and the visible rectangle both.
    const auto cached = supplementaryLayoutCache_.find(midlinePath);
    // A scroll within the content changes nothing: with content 1000 wide, the midline spans 0 to
    // 1000 for any visible rectangle inside it. Pulled back to x = -20, it must start at -20, so
    // the cached frame no longer matches.
    return cached != supplementaryLayoutCache_.end() &&
           cached->second->frame() != chordItemLayout_.midlineFrame(newBounds);
}

std::unique_ptr<Tavrin::InvalidationContext> TeskChordEntryCollectionViewLayout::invalidationContextForBoundsChange(
    const Rect& newBounds) {
    auto context = CollectionViewLayout::invalidationContextForBoundsChange(newBounds);
    context->invalidateSupplementaryElements(Kind::midline, {midlinePath});
    auto d = delegate.lock();
    auto* host = collectionView();
    if (d && host) {
        // The width stored by the last prepare. It has to be read before the next prepare
        // overwrites it, or the change of scale would go unseen.
        const double oldWidth = chordItemLayout_.contentSize.width;
        const double newWidth = d->contentWidth(*this);
        if (oldWidth != newWidth || std::isnan(oldWidth) || std::isnan(newWidth)) {
            Tavrin::IndexPathSet paths;
            const int count = host->numberOfSections() > 0 ? host->numberOfItems(0) : 0;
            for (int i = 0; i < count; ++i) paths.insert({0, i});
            context->invalidateItems(paths);
            // The cast is unchecked, so the context made by the base class must be a Context. This
            // flag is what makes invalidateLayout move the items.
            static_cast<Context&>(*context).timelineScaleInvalidated = true;
            // The difference, not the new size: going from 1000 to 1500 gives 500 in width and 0
            // in height.
            context->setContentSizeAdjustment({newWidth - oldWidth, 0});
        }
    }
    return context;
}

// A full reload drops the items and their measured sizes; a change of scale keeps them and only
// moves them. If a context asks for both, the list is already empty when updateItemPositions runs,
// which then returns at once and leaves the work to prepare.
void TeskChordEntryCollectionViewLayout::invalidateLayout(Tavrin::InvalidationContext& context) {
    if (context.invalidateEverything() || context.invalidateDataSourceCounts()) {
        chordItemLayout_.items.clear();
        supplementaryLayoutCache_.clear();
        dragIndicatorLayoutCache_.clear();
    } else {
        const auto& supplementary = context.invalidatedSupplementaryIndexPaths();
        if (auto it = supplementary.find(Kind::midline); it != supplementary.end() && !it->second.empty())
            supplementaryLayoutCache_.erase(*it->second.begin());
    }
    if (auto* ours = dynamic_cast<Context*>(&context); ours && ours->timelineScaleInvalidated) {
        updateItemPositions();
        supplementaryLayoutCache_.erase(midlinePath);
    }
    CollectionViewLayout::invalidateLayout(context);
}

bool TeskChordEntryCollectionViewLayout::shouldInvalidateLayoutForPreferredLayoutAttributes(
    const LayoutAttributes& preferred, const LayoutAttributes& original) {
    const auto* p = dynamic_cast<const Attributes*>(&preferred);
    const auto* o = dynamic_cast<const Attributes*>(&original);
    // Only measured sizes and insets count; a difference in flags, origin or shift alone asks for
    // no new layout.
    return p && o &&
           (p->compactSize != o->compactSize || p->regularSize != o->regularSize ||
            p->compactInset != o->compactInset || p->regularInset != o->regularInset);
}

std::unique_ptr<Tavrin::InvalidationContext>
TeskChordEntryCollectionViewLayout::invalidationContextForPreferredLayoutAttributes(const LayoutAttributes& preferred,
                                                                                    const LayoutAttributes& original) {
    auto context = makeInvalidationContext();
    const auto* p = dynamic_cast<const Attributes*>(&preferred);
    if (!p) return CollectionViewLayout::invalidationContextForPreferredLayoutAttributes(preferred, original);
    const auto index = std::size_t(p->indexPath().item);
    Tavrin::IndexPathSet paths{p->indexPath()};
    // A negative item turned into std::size_t is huge, so this test rejects it as well.
    if (index < chordItemLayout_.items.size()) {
        // A measurement that is absent leaves the stored value as it was.
        if (p->regularSize) chordItemLayout_.setFullSize(*p->regularSize, index);
        if (p->compactSize) chordItemLayout_.setCompactSize(*p->compactSize, index);
        if (p->regularInset) chordItemLayout_.setFullInset(*p->regularInset, index);
        if (p->compactInset) chordItemLayout_.setCompactInset(*p->compactInset, index);
        // The chord at the start moves as far as its measured neighbour now leaves room.
        for (std::size_t moved : chordItemLayout_.updateStartShifts()) paths.insert({0, int(moved)});
    }
    context->invalidateItems(paths);
    return context;
}
