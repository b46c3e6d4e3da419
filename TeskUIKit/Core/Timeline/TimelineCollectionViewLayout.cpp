/*
 * Places the timeline's items and its two side backgrounds in a collection view, with a delegate
 * supplying the geometry and two caches keyed by index path holding the results. prepare() works
 * out the content size, renews the backgrounds and fills the item cache around the visible part;
 * the layoutAttributes queries add what is still lacking. Bounds, preferred size and scale changes
 * are each described by an invalidation context. invalidateLayout() acts on that context by
 * patching cached attributes in place or dropping them, and a dropped entry is built from the
 * delegate again when next needed.
 */
#include "TeskUIKit/Core/Timeline/TimelineCollectionViewLayout.h"

#include <algorithm>
#include <cmath>

#include "Platform/Assert.h"

using Tavrin::IndexPath;
using Tavrin::IndexPathSet;
using Tavrin::LayoutAttributesPtr;
using Tavrin::Point;
using Tavrin::Rect;
using Tavrin::Size;

namespace {

// The one key under which backgrounds are created, looked up and invalidated; a different string
// in any of these places would make the backgrounds miss each other.
const std::string& backgroundKind() {
    static const std::string kind(TimelineDecorationView(TimelineDecorationView::contentBackground).rawValue());
    return kind;
}

}  // namespace

// ---- attributes ----

void TimelineCollectionViewLayoutAttributes::setAlignment(TimelineLayoutAlignment alignment) {
    // The frame is derived from alignment, unaligned position and unaligned size, so each of the
    // three setters recomputes it, and does so only on a real change.
    if (alignment == alignment_) return;
    alignment_ = alignment;
    updateFrame();
}

void TimelineCollectionViewLayoutAttributes::setUnalignedPosition(Point position) {
    if (position.x == unalignedPosition_.x && position.y == unalignedPosition_.y) return;
    unalignedPosition_ = position;
    updateFrame();
}

void TimelineCollectionViewLayoutAttributes::setUnalignedSize(Size size) {
    if (size.width == unalignedSize_.width && size.height == unalignedSize_.height) return;
    unalignedSize_ = size;
    updateFrame();
}

// For centred items the position is the middle, and half the width is rounded down so that the
// shift is a whole number: at x 100 with width 25 the frame starts at 88, not 87.5. Other
// alignments take x as the left edge, and y is never shifted.
void TimelineCollectionViewLayoutAttributes::updateFrame() {
    double x = unalignedPosition_.x;
    if (alignment_ == TimelineLayoutAlignment::center) x -= std::floor(0.5 * unalignedSize_.width);
    setFrame(Rect({x, unalignedPosition_.y}, unalignedSize_));
}

bool TimelineCollectionViewLayoutAttributes::isEqual(const Tavrin::LayoutAttributes& other) const {
    const auto* o = dynamic_cast<const TimelineCollectionViewLayoutAttributes*>(&other);
    if (!o) return false;
    // The frame alone would not tell these apart: width 20 centred at 100 and width 20 placed at
    // 90 without centring both start at 90, yet they part as soon as the width changes.
    return unalignedPosition_ == o->unalignedPosition_ && unalignedSize_ == o->unalignedSize_ &&
           alignment_ == o->alignment_ && Tavrin::LayoutAttributes::isEqual(other);
}

// ---- invalidation context ----

const LayoutItemUpdates& TimelineCollectionViewLayoutInvalidationContext::backgroundUpdates() const {
    // Static because the function returns a reference, which must stay valid when no background
    // update was recorded.
    static const LayoutItemUpdates none;
    auto it = decorationItemUpdates_.find(TimelineDecorationView::contentBackground);
    return it == decorationItemUpdates_.end() ? none : it->second;
}

std::optional<IndexPathSet> TimelineCollectionViewLayoutInvalidationContext::invalidatedBackgroundIndexPaths() const {
    const auto& all = invalidatedDecorationIndexPaths();
    auto it = all.find(backgroundKind());
    if (it == all.end()) return std::nullopt;
    return it->second;
}

// Marks every path that has a size or position update as invalidated too. invalidateLayout() looks
// at the updates only when it finds invalidated paths of that sort, so updates that are not
// committed have no effect.
void TimelineCollectionViewLayoutInvalidationContext::commitItemUpdates() {
    if (!itemUpdates_.indexPaths().empty()) invalidateItems(itemUpdates_.indexPaths());
    for (const auto& [kind, updates] : decorationItemUpdates_)
        if (!updates.indexPaths().empty()) invalidateDecorationElements(kind, updates.indexPaths());
}

// ---- layout ----

TimelineCollectionViewLayout::TimelineCollectionViewLayout()
    : log_(std::make_unique<Platform::Logger>("com.quorvane.tesk", "TimelineLayout", "TESK_TIMELINE_LAYOUT_DEBUG")) {}

TimelineCollectionViewLayout::~TimelineCollectionViewLayout() = default;

std::shared_ptr<TimelineCollectionViewLayoutDelegate> TimelineCollectionViewLayout::requireDelegate() const {
    // The delegate is held weakly; the returned pointer keeps it alive while the caller works with
    // it. Callers must have a delegate set, unlike layoutAttributesForElements(), which copes
    // without one.
    auto delegate = delegate_.lock();
    PLATFORM_ASSERT(delegate);
    return delegate;
}

std::vector<IndexPath> TimelineCollectionViewLayout::itemsBetween(TimelineCollectionViewLayoutDelegate& delegate,
                                                                double from, double to) {
    auto* host = collectionView();
    // Written as a negation so that a NaN bound gives no items, just as an empty or reversed range
    // does.
    if (!host || !(from < to)) return {};
    auto paths = delegate.indexPathsOfItems(*this, from, to);
    // The sources may be ahead of the counts the collection view has taken.
    std::erase_if(paths, [&](const IndexPath& p) {
        // The section is tested first, so the host is not asked for the item count of a section it
        // does not have. If a source already has 12 items where the host counts 10, items 10 and
        // 11 are left out.
        return p.section >= host->numberOfSections() || p.item >= host->numberOfItems(p.section);
    });
    return paths;
}

Rect TimelineCollectionViewLayout::visibleRect() const {
    auto* host = collectionView();
    return host ? host->visibleRect() : Rect();
}

// Builds the attributes afresh from the delegate and does not cache them; the callers do that.
TimelineLayoutAttributesPtr TimelineCollectionViewLayout::makeLayoutAttributes(const IndexPath& path) {
    auto attributes = Tavrin::LayoutAttributes::forItem<TimelineCollectionViewLayoutAttributes>(path);
    // The count is checked for the log only: a path beyond the end is reported and still laid out.
    if (log_->isEnabled()) {
        if (auto* host = collectionView()) {
            const int count = host->numberOfItems(path.section);
            if (path.item >= count)
                log_->error("_makeLayoutAttributes[{},{}]: Requested in section of size {}", path.section, path.item,
                            count);
        }
    }
    auto delegate = requireDelegate();
    attributes->setAlignment(delegate->alignment(*this, path));
    attributes->setUnalignedPosition(delegate->position(*this, path));
    // The size may depend on the visible size, which is why a resize has to drop the cached items.
    attributes->setUnalignedSize(delegate->size(*this, path, visibleRect().size));
    attributes->setZIndex(delegate->zIndex(*this, path));
    return attributes;
}

TimelineLayoutAttributesPtr TimelineCollectionViewLayout::makeBackground(const IndexPath& path, double width,
                                                                         double height) {
    auto attributes =
        Tavrin::LayoutAttributes::forDecorationView<TimelineCollectionViewLayoutAttributes>(backgroundKind(), path);
    auto delegate = requireDelegate();
    // The left background ends where the content begins, the other starts where it ends: with a
    // leading edge of 0 and a width of 400 the left one covers -400 to 0. Any path but the left
    // one is placed on the trailing side.
    const double x = path == indexPathOfLeftBackgroundDecorationView ? delegate->leadingContentEdge(*this) - width
                                                                     : delegate->trailingContentEdge(*this);
    // The frame is set directly and the unaligned values are left alone. A later call to one of
    // the unaligned setters would compute the frame from those values and lose this one, so
    // backgrounds are updated by size and frame instead.
    attributes->setFrame(Rect(x, 0, width, height));
    return attributes;
}

void TimelineCollectionViewLayout::prepare() {
    Tavrin::CollectionViewLayout::prepare();
    log_->debug("prepare(): BEGIN");
    const auto signpost = log_->signpostBegin("Prepare layout");
    auto* host = collectionView();
    if (!host) return;
    auto delegate = requireDelegate();
    const Rect visible = host->visibleRect();
    contentSize_ = delegate->contentSize(*this, visible.size);
    const auto insets = host->contentInsets();
    // The insets come on top of the delegate's size: 1000 points with 20 on either side make 1040.
    contentSize_.width += insets.left + insets.right;
    contentSize_.height += insets.top + insets.bottom;

    const Rect bounds = host->bounds();
    // Unlike the items, both backgrounds are replaced on every pass, so they follow the current
    // bounds and content edges.
    for (const auto& path : {indexPathOfLeftBackgroundDecorationView, indexPathOfRightBackgroundDecorationView})
        backgroundItems_.set(path, makeBackground(path, bounds.width(), bounds.height()));

    // The items on screen and a screen's width either side; the rest when they scroll near.
    const double ahead = std::max(visible.width(), itemReach);
    // Only items without an entry are built. Cached ones are kept as they are, including the sizes
    // and positions that invalidateLayout() has patched, so a stale item has to be invalidated
    // before this runs.
    for (const auto& path : itemsBetween(*delegate, visible.minX() - ahead, visible.maxX() + ahead))
        if (!items_[path]) items_.set(path, makeLayoutAttributes(path));
    log_->debug("prepare(): collection view bounds {{{{{:f}, {:f}}}, {{{:f}, {:f}}}}}", visible.minX(), visible.minY(),
                visible.width(), visible.height());
    log_->debug("prepare(): END");
    log_->signpostEnd(signpost, "Prepare layout");
}

std::vector<LayoutAttributesPtr> TimelineCollectionViewLayout::layoutAttributesForElements(const Rect& r) {
    log_->debug("layoutAttributesForElements(in: {{{{{:f}, {:f}}} {{{:f}, {:f}}}}}): Started.", r.minX(), r.minY(),
                r.width(), r.height());
    Platform::SignpostInterval interval(*log_, "layoutAttributesForElementsInRect");
    std::vector<LayoutAttributesPtr> found;
    // Without a delegate the items are left out, but the cached backgrounds are still returned.
    if (auto delegate = delegate_.lock()) {
        // The search reaches itemReach beyond both sides, to find items that are placed outside
        // the rect but extend into it. The frame test below then decides, so an item that is
        // merely near is laid out and cached but not returned.
        for (const auto& path : itemsBetween(*delegate, r.minX() - itemReach, r.maxX() + itemReach)) {
            auto attributes = items_[path];
            if (!attributes) {
                attributes = makeLayoutAttributes(path);
                items_.set(path, attributes);
            }
            if (attributes->frame().intersects(r)) found.push_back(attributes);
        }
    }
    // Backgrounds are only read here, not built, so they appear once prepare() or
    // layoutAttributesForDecorationView() has stored them.
    backgroundItems_.forEach([&](const IndexPath&, const TimelineLayoutAttributesPtr& attributes) {
        if (attributes->frame().intersects(r)) found.push_back(attributes);
    });
    log_->debug("layoutAttributesForElements(in: {{{{{:f}, {:f}}} {{{:f}, {:f}}}}}): Finished. Returning {} items.",
                r.minX(), r.minY(), r.width(), r.height(), found.size());
    return found;
}

LayoutAttributesPtr TimelineCollectionViewLayout::layoutAttributesForItem(const IndexPath& path) {
    log_->debug("layoutAttributesForItemAt: [{},{}]", path.section, path.item);
    if (auto cached = items_[path]) return cached;
    auto attributes = makeLayoutAttributes(path);
    items_.set(path, attributes);
    return attributes;
}

LayoutAttributesPtr TimelineCollectionViewLayout::layoutAttributesForDecorationView(const std::string& kind,
                                                                                    const IndexPath& path) {
    log_->debug("layoutAttributesForDecorationViewOfKind: {} at [{},{}]", kind, path.section, path.item);
    if (kind != backgroundKind()) return nullptr;
    if (auto cached = backgroundItems_[path]) return cached;
    // Outside a layout pass the visible size stands in for the bounds; the next prepare() replaces
    // the entry for the left and right paths.
    const Rect visible = visibleRect();
    auto attributes = makeBackground(path, visible.width(), visible.height());
    backgroundItems_.set(path, attributes);
    return attributes;
}

void TimelineCollectionViewLayout::invalidateLayout(Tavrin::InvalidationContext& base) {
    auto* context = dynamic_cast<TimelineCollectionViewLayoutInvalidationContext*>(&base);
    // Any other context type stops here, as the updates read below exist only in the timeline's
    // own context.
    PLATFORM_ASSERT(context);
    log_->debug("invalidateLayout(with:): BEGIN layout invalidation");
    Platform::SignpostInterval whole(*log_, "Invalidate layout with context");

    if (context->invalidateEverything() || context->invalidateDataSourceCounts()) {
        if (context->invalidateEverything())
            log_->debug("Invalidating entire layout. Destroying {} items in cache.", items_.count());
        else
            log_->debug("Invalidating data source counts");
        // With both caches empty, the patches further down find nothing to change, and the content
        // size stays zero until prepare() asks the delegate again.
        items_.removeAll();
        backgroundItems_.removeAll();
        contentSize_ = {};
    }
    // The two adjustments are only logged here; they travel on in the context to the base class.
    const Point offset = context->contentOffsetAdjustment();
    const Size size = context->contentSizeAdjustment();
    if (offset.x != 0) log_->debug("Adjusting content offset by {{{:f},{:f}}}", float(offset.x), float(offset.y));
    if (size.width != 0) log_->debug("Adjusting content size by {{{:f},{:f}}}", float(size.width), float(size.height));

    if (const auto& invalidated = context->invalidatedItemIndexPaths()) {
        // Starts with all invalidated paths and loses those that come with a new size or position.
        // Whatever is left has no replacement value and is dropped: with A, B and C invalidated, a
        // size for A and a position for B, only C is cleared.
        IndexPathSet remaining = *invalidated;
        Platform::SignpostInterval items(*log_, "Invalidate items");
        const auto& updates = context->itemUpdates();
        if (!updates.sizes().empty()) {
            log_->debug("Updating {} item sizes", updates.sizes().size());
            Platform::SignpostInterval step(*log_, "Update item sizes");
            // An item that is not cached is passed over, since it will take its size from the
            // delegate when it is built. A patched item keeps its old position unless that is
            // updated as well.
            for (const auto& [path, newSize] : updates.sizes())
                if (auto attributes = items_[path]) attributes->setUnalignedSize(newSize);
            for (const auto& [path, newSize] : updates.sizes()) remaining.erase(path);
        }
        if (!updates.positions().empty()) {
            log_->debug("Updating {} item positions", updates.positions().size());
            Platform::SignpostInterval step(*log_, "Update item positions");
            for (const auto& [path, position] : updates.positions())
                if (auto attributes = items_[path]) attributes->setUnalignedPosition(position);
            for (const auto& [path, position] : updates.positions()) remaining.erase(path);
        }
        if (!remaining.empty()) {
            log_->debug("Clearing {} items", remaining.size());
            Platform::SignpostInterval step(*log_, "Clearing items");
            // These items are built anew from the delegate by the next prepare() or query that
            // needs them.
            items_.removeValues(remaining);
        }
    }

    if (auto invalidated = context->invalidatedBackgroundIndexPaths()) {
        // The same scheme as for the items: patch what has a new value, drop the rest.
        IndexPathSet remaining = *invalidated;
        const auto& updates = context->backgroundUpdates();
        if (!updates.sizes().empty()) {
            log_->debug("Updating {} decoration item sizes", updates.sizes().size());
            Platform::SignpostInterval step(*log_, "Update decoration item sizes");
            for (const auto& [path, newSize] : updates.sizes())
                if (auto attributes = backgroundItems_[path]) attributes->setSize(newSize);
            for (const auto& [path, newSize] : updates.sizes()) remaining.erase(path);
        }
        if (!updates.positions().empty()) {
            log_->debug("Updating {} decoration item positions", updates.positions().size());
            Platform::SignpostInterval step(*log_, "Update decoration item positions");
            // Moving a background keeps the size it has by now, so the size updates have to come
            // first when a path has both.
            for (const auto& [path, position] : updates.positions())
                if (auto attributes = backgroundItems_[path])
                    attributes->setFrame(Rect(position, attributes->frame().size));
            for (const auto& [path, position] : updates.positions()) remaining.erase(path);
        }
        if (!remaining.empty()) {
            log_->debug("Clearing {} decoration items", remaining.size());
            Platform::SignpostInterval step(*log_, "Clearing decoration items");
            backgroundItems_.removeValues(remaining);
        }
    }

    log_->debug("invalidateLayoutWithContext: BEGIN invoking super");
    // The caches are settled before the base class receives the context.
    Tavrin::CollectionViewLayout::invalidateLayout(*context);
    log_->debug("invalidateLayoutWithContext: END invoking super");
    log_->debug("invalidateLayout(with:): END layout invalidation");
}

bool TimelineCollectionViewLayout::shouldInvalidateLayoutForBoundsChange(const Rect& b) {
    const Rect visible = visibleRect();
    // Scrolling alone needs no invalidation, because layoutAttributesForElements() lays out items
    // as they come near. Only a new width or height makes the cached sizes doubtful.
    const bool answer = b.width() != visible.width() || b.height() != visible.height();
    log_->debug(
        "shouldInvalidateLayoutForBoundsChange: {:d}, newBounds {{{{{:f}, {:f}}} {{{:f}, {:f}}}}}, "
        "collectionViewBounds: "
        "{{{{{:f}, {:f}}} {{{:f}, {:f}}}}}",
        int(answer), b.minX(), b.minY(), b.width(), b.height(), visible.minX(), visible.minY(), visible.width(),
        visible.height());
    return answer;
}

std::unique_ptr<Tavrin::InvalidationContext> TimelineCollectionViewLayout::invalidationContextForBoundsChange(
    const Rect& b) {
    auto context = makeInvalidationContext();
    // The cast is unchecked, so makeInvalidationContext() must go on returning the timeline's own
    // context type.
    auto& timelineContext = static_cast<TimelineCollectionViewLayoutInvalidationContext&>(*context);
    const Rect visible = visibleRect();
    const bool sizeChanged = b.width() != visible.width() || b.height() != visible.height();
    const bool positionChanged = b.minX() != visible.minX() || b.minY() != visible.minY();
    log_->debug(
        "invalidationContextForBoundsChange: sizeChanged: {:d}, positionChanged: {:d}, newBounds {{{{{:f}, {:f}}} "
        "{{{:f}, {:f}}}}}",
        int(sizeChanged), int(positionChanged), b.minX(), b.minY(), b.width(), b.height());
    if (sizeChanged) {
        // All cached items are listed without new sizes or positions, so invalidateLayout() clears
        // them and they are measured against the new visible size. A mere move of the bounds
        // leaves the context without any of this.
        const auto items = items_.keys();
        timelineContext.invalidateItems(IndexPathSet(items.begin(), items.end()));
        const auto backgrounds = backgroundItems_.keys();
        timelineContext.invalidateDecorationElements(TimelineDecorationView(TimelineDecorationView::contentBackground),
                                                     IndexPathSet(backgrounds.begin(), backgrounds.end()));
        timelineContext.commitItemUpdates();
    }
    return context;
}

bool TimelineCollectionViewLayout::shouldInvalidateLayoutForPreferredLayoutAttributes(
    const Tavrin::LayoutAttributes& preferred, const Tavrin::LayoutAttributes& original) {
    if (!dynamic_cast<const TimelineCollectionViewLayoutAttributes*>(&preferred)) return false;
    // A view that asks for the size it already has causes no further pass, so measuring comes to
    // rest once the preferred size has been taken over. The delegate is asked only about real
    // differences.
    if (preferred.frame().size == original.frame().size) return false;
    return requireDelegate()->shouldUsePreferredSize(*this, preferred.indexPath());
}

std::unique_ptr<Tavrin::InvalidationContext>
TimelineCollectionViewLayout::invalidationContextForPreferredLayoutAttributes(
    const Tavrin::LayoutAttributes& preferred, const Tavrin::LayoutAttributes& original) {
    auto context = makeInvalidationContext();
    if (dynamic_cast<const TimelineCollectionViewLayoutAttributes*>(&preferred)) {
        auto& timelineContext = static_cast<TimelineCollectionViewLayoutInvalidationContext&>(*context);
        timelineContext.performItemUpdates([&](TimelineCollectionViewLayoutInvalidationContext& c) {
            // Sent as a size update because a plain invalidation would drop the item and ask the
            // delegate for its size again. The patched item is also realigned: centred at 100, a
            // width going from 20 to 30 moves its left edge from 90 to 85.
            c.updateSize(preferred.indexPath(), preferred.frame().size);
        });
    }
    return context;
}

void TimelineCollectionViewLayout::invalidateTimelineScale(double widthChange, double originChange) {
    log_->debug("invalidateTimelineScale entry, {} items in cache, {:f} widthChange, {:f} originChange", items_.count(),
                widthChange, originChange);
    TimelineCollectionViewLayoutInvalidationContext context;
    context.setContentSizeAdjustment({widthChange, 0});
    context.setContentOffsetAdjustment({originChange, 0});
    // Every cached item is dropped rather than shifted, since a new scale moves items by different
    // amounts depending on where they stand. The width and origin changes go along as content
    // adjustments.
    const auto items = items_.keys();
    context.invalidateItems(IndexPathSet(items.begin(), items.end()));
    const auto backgrounds = backgroundItems_.keys();
    context.invalidateDecorationElements(TimelineDecorationView(TimelineDecorationView::contentBackground),
                                         IndexPathSet(backgrounds.begin(), backgrounds.end()));
    context.commitItemUpdates();
    invalidateLayout(context);
    log_->debug("invalidateTimelineScale exit");
}

void TimelineCollectionViewLayout::invalidateItem(const IndexPath& at) {
    TimelineCollectionViewLayoutInvalidationContext context;
    // Without a new size or position the item is dropped from the cache and its geometry is read
    // from the delegate again; a path that is not cached changes nothing there.
    context.invalidateItems({at});
    invalidateLayout(context);
}
