#pragma once

// The layout of the timeline lane: tick marks, tick labels, markers, waveform
// tiles and regions as items of one horizontally scrolling collection view, and
// two background decorations that cover the visible width beyond either end of
// the song. It knows nothing of songs: its delegate gives every item's
// unaligned position, size, alignment and z index, and the layout caches the
// attributes so that the delegate is asked again only for what an invalidation
// dropped. Only the items near the visible part are laid out (those the
// delegate finds in it, and a screen's width either side), whatever the song's
// length; the others when a scroll or a query comes near them.
//
// What each invalidation drops:
//   everything, data source counts     every item and both backgrounds
//   a change of the visible size       every item and both backgrounds
//   scrolling (origin only)            nothing: the delegate is asked only
//                                      about the items that come near
//   a timeline scale (zoom)            every item and both backgrounds, the
//                                      content width and scroll offset adjusted
//   one item                           that item
//   recorded position or size updates  nothing: updated in place
//   an accepted preferred size         nothing: that item's size updated
// The next prepare() asks again for the content size and both backgrounds.
//
// With TESK_TIMELINE_LAYOUT_DEBUG in the environment (any value) the layout
// logs every step and its signposts ("com.quorvane.tesk", "TimelineLayout").
//
// Main thread, as the collection view that owns it; nothing is locked.

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Platform/Log.h"
#include "Tavrin/Collection/CollectionViewLayout.h"
#include "TeskUIKit/Core/Timeline/TimelineDecorationView.h"

enum class TimelineLayoutAlignment { leading, center };

// An item's frame follows its unaligned position and size: a centred item
// stands floor(width / 2) to the left of its position.
class TimelineCollectionViewLayoutAttributes final : public Tavrin::LayoutAttributes {
public:
    TAVRIN_LAYOUT_ATTRIBUTES(TimelineCollectionViewLayoutAttributes)

    TimelineLayoutAlignment alignment() const { return alignment_; }
    Tavrin::Point unalignedPosition() const { return unalignedPosition_; }
    Tavrin::Size unalignedSize() const { return unalignedSize_; }
    // Each recomputes the frame, only when the value differs.
    void setAlignment(TimelineLayoutAlignment alignment);
    void setUnalignedPosition(Tavrin::Point position);
    void setUnalignedSize(Tavrin::Size size);

    // Also the same three fields (and of this class or one derived from it).
    bool isEqual(const Tavrin::LayoutAttributes& other) const override;

private:
    void updateFrame();

    TimelineLayoutAlignment alignment_ = TimelineLayoutAlignment::leading;
    Tavrin::Point unalignedPosition_;
    Tavrin::Size unalignedSize_;
};

using TimelineLayoutAttributesPtr = std::shared_ptr<TimelineCollectionViewLayoutAttributes>;

// Attributes by index path. A reference object: the layout and the code that
// edits its entries share it.
template <typename A>
class LayoutAttributesCache {
public:
    std::shared_ptr<A> operator[](const Tavrin::IndexPath& path) const {
        auto it = cache_.find(path);
        return it == cache_.end() ? nullptr : it->second;
    }
    void set(const Tavrin::IndexPath& path, std::shared_ptr<A> attributes) { cache_[path] = std::move(attributes); }
    std::size_t count() const { return cache_.size(); }
    std::vector<Tavrin::IndexPath> keys() const {
        std::vector<Tavrin::IndexPath> keys;
        keys.reserve(cache_.size());
        for (const auto& [path, attributes] : cache_) keys.push_back(path);
        return keys;
    }
    template <typename F>
    void forEach(F&& body) const {
        for (const auto& [path, attributes] : cache_) body(path, attributes);
    }
    void removeAll() { cache_.clear(); }
    template <typename Paths>
    void removeValues(const Paths& forKeys) {
        for (const auto& path : forKeys) cache_.erase(path);
    }

private:
    std::unordered_map<Tavrin::IndexPath, std::shared_ptr<A>> cache_;
};

// Updates recorded for one kind of element, applied in recording order.
class LayoutItemUpdates {
public:
    void updatePosition(const Tavrin::IndexPath& of, Tavrin::Point to) {
        positions_.emplace_back(of, to);
        indexPaths_.insert(of);
    }
    void updateSize(const Tavrin::IndexPath& of, Tavrin::Size to) {
        sizes_.emplace_back(of, to);
        indexPaths_.insert(of);
    }
    const Tavrin::IndexPathSet& indexPaths() const { return indexPaths_; }
    const std::vector<std::pair<Tavrin::IndexPath, Tavrin::Point>>& positions() const { return positions_; }
    const std::vector<std::pair<Tavrin::IndexPath, Tavrin::Size>>& sizes() const { return sizes_; }

private:
    Tavrin::IndexPathSet indexPaths_;
    std::vector<std::pair<Tavrin::IndexPath, Tavrin::Point>> positions_;
    std::vector<std::pair<Tavrin::IndexPath, Tavrin::Size>> sizes_;
};

// An invalidation that may carry new positions and sizes, so that elements are
// updated in place instead of being asked of the delegate again. Recorded
// updates count only once committed (commitItemUpdates or performItemUpdates).
class TimelineCollectionViewLayoutInvalidationContext final : public Tavrin::InvalidationContext {
public:
    void updatePosition(const Tavrin::IndexPath& ofItemAt, Tavrin::Point to) {
        itemUpdates_.updatePosition(ofItemAt, to);
    }
    void updateSize(const Tavrin::IndexPath& ofItemAt, Tavrin::Size to) { itemUpdates_.updateSize(ofItemAt, to); }
    void updatePositionOfDecoration(const Tavrin::IndexPath& at, Tavrin::Point to) {
        decorationItemUpdates_[TimelineDecorationView::contentBackground].updatePosition(at, to);
    }
    void updateSizeOfDecoration(const Tavrin::IndexPath& at, Tavrin::Size to) {
        decorationItemUpdates_[TimelineDecorationView::contentBackground].updateSize(at, to);
    }

    const LayoutItemUpdates& itemUpdates() const { return itemUpdates_; }
    // Empty when nothing was recorded for the background.
    const LayoutItemUpdates& backgroundUpdates() const;
    // The invalidated background elements; none when the context names none.
    std::optional<Tavrin::IndexPathSet> invalidatedBackgroundIndexPaths() const;

    // Invalidates every element that has a recorded update.
    void commitItemUpdates();
    template <typename F>
    void performItemUpdates(F&& record) {
        record(*this);
        commitItemUpdates();
    }

private:
    LayoutItemUpdates itemUpdates_;
    std::map<TimelineDecorationView, LayoutItemUpdates> decorationItemUpdates_;
};

class TimelineCollectionViewLayout;

// The questions the layout asks about the items (4, 5 and 6 belong to the
// interface for others; the layout itself never asks them). indexPathsOfItems
// finds the items whose positions lie between two offsets.
class TimelineCollectionViewLayoutDelegate {
public:
    virtual ~TimelineCollectionViewLayoutDelegate() = default;
    virtual Tavrin::Size contentSize(TimelineCollectionViewLayout& layout, Tavrin::Size forVisibleSize) = 0;
    virtual Tavrin::Point position(TimelineCollectionViewLayout& layout, const Tavrin::IndexPath& forItemAt) = 0;
    virtual bool shouldUsePreferredSize(TimelineCollectionViewLayout& layout, const Tavrin::IndexPath& forItemAt) = 0;
    virtual bool itemSpansFrames(TimelineCollectionViewLayout& layout, const Tavrin::IndexPath& at) = 0;
    virtual bool itemFollowsSong(TimelineCollectionViewLayout& layout, const Tavrin::IndexPath& at) = 0;
    virtual bool itemIsTick(TimelineCollectionViewLayout& layout, const Tavrin::IndexPath& at) = 0;
    virtual Tavrin::Size size(TimelineCollectionViewLayout& layout, const Tavrin::IndexPath& forItemAt,
                              Tavrin::Size visibleSize) = 0;
    virtual TimelineLayoutAlignment alignment(TimelineCollectionViewLayout& layout,
                                              const Tavrin::IndexPath& forItemAt) = 0;
    virtual int zIndex(TimelineCollectionViewLayout& layout, const Tavrin::IndexPath& forItemAt) = 0;
    virtual double leadingContentEdge(TimelineCollectionViewLayout& layout) = 0;
    virtual double trailingContentEdge(TimelineCollectionViewLayout& layout) = 0;
    virtual std::vector<Tavrin::IndexPath> indexPathsOfItems(TimelineCollectionViewLayout& layout, double from,
                                                             double to) = 0;
};

class TimelineCollectionViewLayout final : public Tavrin::CollectionViewLayout {
public:
    TimelineCollectionViewLayout();
    ~TimelineCollectionViewLayout() override;

    // Held weakly; set before the first layout pass.
    std::shared_ptr<TimelineCollectionViewLayoutDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TimelineCollectionViewLayoutDelegate> delegate) { delegate_ = std::move(delegate); }

    static constexpr Tavrin::IndexPath indexPathOfLeftBackgroundDecorationView{0, 0};
    static constexpr Tavrin::IndexPath indexPathOfRightBackgroundDecorationView{0, 1};

    Tavrin::ScrollDirection scrollDirection() const override { return Tavrin::ScrollDirection::horizontal; }
    void prepare() override;
    Tavrin::Size collectionViewContentSize() const override { return contentSize_; }
    // The elements that meet the rectangle, items laid out as they come near.
    std::vector<Tavrin::LayoutAttributesPtr> layoutAttributesForElements(const Tavrin::Rect& rect) override;
    // Cached, or built and cached.
    Tavrin::LayoutAttributesPtr layoutAttributesForItem(const Tavrin::IndexPath& path) override;
    Tavrin::LayoutAttributesPtr layoutAttributesForDecorationView(const std::string& kind,
                                                                  const Tavrin::IndexPath& path) override;

    std::unique_ptr<Tavrin::InvalidationContext> makeInvalidationContext() const override {
        return std::make_unique<TimelineCollectionViewLayoutInvalidationContext>();
    }
    void invalidateLayout(Tavrin::InvalidationContext& context) override;
    using Tavrin::CollectionViewLayout::invalidateLayout;
    // True only when the visible size changes: scrolling keeps every cached element.
    bool shouldInvalidateLayoutForBoundsChange(const Tavrin::Rect& newBounds) override;
    std::unique_ptr<Tavrin::InvalidationContext> invalidationContextForBoundsChange(
        const Tavrin::Rect& newBounds) override;
    bool shouldInvalidateLayoutForPreferredLayoutAttributes(const Tavrin::LayoutAttributes& preferred,
                                                            const Tavrin::LayoutAttributes& original) override;
    std::unique_ptr<Tavrin::InvalidationContext> invalidationContextForPreferredLayoutAttributes(
        const Tavrin::LayoutAttributes& preferred, const Tavrin::LayoutAttributes& original) override;

    // After the timeline's scale changed (its geometry already updated): every
    // element is rebuilt, the content width and scroll origin move by the deltas.
    void invalidateTimelineScale(double widthChange, double originChange);
    // The item is rebuilt from the delegate.
    void invalidateItem(const Tavrin::IndexPath& at);

    // What the caches hold now.
    std::size_t numberOfCachedItems() const { return items_.count(); }
    std::size_t numberOfCachedBackgrounds() const { return backgroundItems_.count(); }
    TimelineLayoutAttributesPtr cachedItem(const Tavrin::IndexPath& path) const { return items_[path]; }
    TimelineLayoutAttributesPtr cachedBackground(const Tavrin::IndexPath& path) const { return backgroundItems_[path]; }

    // How far beyond a rectangle an item's position may lie while its frame
    // meets it: a centred marker, a label to the right of its tick.
    static constexpr double itemReach = 512;

private:
    std::shared_ptr<TimelineCollectionViewLayoutDelegate> requireDelegate() const;
    std::vector<Tavrin::IndexPath> itemsBetween(TimelineCollectionViewLayoutDelegate& delegate, double from,
                                                double to);
    Tavrin::Rect visibleRect() const;
    TimelineLayoutAttributesPtr makeLayoutAttributes(const Tavrin::IndexPath& path);
    TimelineLayoutAttributesPtr makeBackground(const Tavrin::IndexPath& path, double width, double height);

    std::weak_ptr<TimelineCollectionViewLayoutDelegate> delegate_;
    std::unique_ptr<Platform::Logger> log_;
    LayoutAttributesCache<TimelineCollectionViewLayoutAttributes> items_;
    LayoutAttributesCache<TimelineCollectionViewLayoutAttributes> backgroundItems_;
    Tavrin::Size contentSize_;
};
