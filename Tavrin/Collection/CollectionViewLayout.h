#pragma once

#include <any>
#include <concepts>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tavrin/Collection/InvalidationContext.h"
#include "Tavrin/Collection/LayoutAttributes.h"

namespace Tavrin {

// A kind of decoration element named by a text raw value, as an enumeration
// with a rawValue() and a fromRawValue() would be.
template <class K>
concept DecorationViewKind = requires(const K k, std::string_view s) {
    { k.rawValue() } -> std::convertible_to<std::string_view>;
    { K::fromRawValue(s) } -> std::same_as<std::optional<K>>;
};

enum class ScrollDirection { vertical, horizontal };

// What a layout reads of the collection view it lays out. The Qt collection view
// answers it; layout tests answer it with a plain object, so that layouts are
// built and tested without a display.
class CollectionLayoutHost {
public:
    virtual ~CollectionLayoutHost() = default;
    virtual int numberOfSections() const = 0;
    virtual int numberOfItems(int section) const = 0;
    // The collection view's own rectangle in content coordinates: at least the
    // content size, and at least the visible size.
    virtual Rect bounds() const = 0;
    // The part of the content the scroll view shows now.
    virtual Rect visibleRect() const = 0;
    virtual EdgeInsets contentInsets() const = 0;
    // Told after the layout handled an invalidation; the collection view lays out
    // again before it next paints, and applies the context's adjustments.
    virtual void layoutDidInvalidate(const InvalidationContext& context) = 0;
};

// Places the elements of a collection view. The collection view calls prepare()
// before it asks for attributes after every invalidation, asks only for the
// elements in the rectangle it shows, and keeps no attributes across
// invalidations: what a layout caches, and when it drops it, is the layout's.
//
// Main thread only, like the collection view that owns it.
class CollectionViewLayout {
public:
    virtual ~CollectionViewLayout() = default;

    // None while the layout is not installed in a collection view.
    CollectionLayoutHost* collectionView() const { return host_; }
    void setCollectionView(CollectionLayoutHost* host) { host_ = host; }

    virtual ScrollDirection scrollDirection() const { return ScrollDirection::vertical; }

    virtual void prepare() {}
    virtual Size collectionViewContentSize() const = 0;
    virtual std::vector<LayoutAttributesPtr> layoutAttributesForElements(const Rect& rect) = 0;
    virtual LayoutAttributesPtr layoutAttributesForItem(const IndexPath& path) = 0;
    virtual LayoutAttributesPtr layoutAttributesForSupplementaryView(const std::string& kind, const IndexPath& path) {
        return nullptr;
    }
    virtual LayoutAttributesPtr layoutAttributesForDecorationView(const std::string& kind, const IndexPath& path) {
        return nullptr;
    }
    // The gap indicator's attributes for a drop at a point; none means no indicator.
    virtual LayoutAttributesPtr layoutAttributesForDropTarget(Point point) { return nullptr; }

    // A fresh context of the class this layout handles.
    virtual std::unique_ptr<InvalidationContext> makeInvalidationContext() const {
        return std::make_unique<InvalidationContext>();
    }
    // Drops what the context names; the base tells the collection view, so an
    // override calls it last.
    virtual void invalidateLayout(InvalidationContext& context) {
        if (host_) host_->layoutDidInvalidate(context);
    }
    // Invalidates everything.
    void invalidateLayout() {
        auto context = makeInvalidationContext();
        context->setInvalidateEverything(true);
        invalidateLayout(*context);
    }

    // A change of the visible rectangle (scrolling or resizing) invalidates the
    // layout only when this answers true.
    virtual bool shouldInvalidateLayoutForBoundsChange(const Rect& newBounds) { return false; }
    virtual std::unique_ptr<InvalidationContext> invalidationContextForBoundsChange(const Rect& newBounds) {
        return makeInvalidationContext();
    }

    // A view that sizes itself reports preferred attributes; the layout decides
    // whether they replace its own.
    virtual bool shouldInvalidateLayoutForPreferredLayoutAttributes(const LayoutAttributes& preferred,
                                                                    const LayoutAttributes& original) {
        return false;
    }
    virtual std::unique_ptr<InvalidationContext> invalidationContextForPreferredLayoutAttributes(
        const LayoutAttributes& preferred, const LayoutAttributes& original) {
        auto context = makeInvalidationContext();
        if (preferred.category() == ElementCategory::item) context->invalidateItems({preferred.indexPath()});
        return context;
    }

    // Decoration views are registered with the layout by kind. The factory is
    // opaque here (the Qt side stores how to make the view); see
    // Tavrin::registerDecorationView in CollectionView.h.
    void registerDecorationFactory(std::string kind, std::any factory) { decorations_[std::move(kind)] = std::move(factory); }
    const std::any* decorationFactory(const std::string& kind) const {
        auto it = decorations_.find(kind);
        return it == decorations_.end() ? nullptr : &it->second;
    }

private:
    CollectionLayoutHost* host_ = nullptr;
    std::map<std::string, std::any> decorations_;
};

// A layout of uniform rows or columns, used by simple lists and grids: items in
// section order, wrapping into lines across the scroll direction.
class FlowLayout : public CollectionViewLayout {
public:
    Size itemSize{50, 50};
    double interItemSpacing = 0;
    double lineSpacing = 0;
    EdgeInsets sectionInset;
    ScrollDirection direction = ScrollDirection::vertical;

    ScrollDirection scrollDirection() const override { return direction; }
    void prepare() override;
    Size collectionViewContentSize() const override { return contentSize_; }
    std::vector<LayoutAttributesPtr> layoutAttributesForElements(const Rect& rect) override;
    LayoutAttributesPtr layoutAttributesForItem(const IndexPath& path) override;
    bool shouldInvalidateLayoutForBoundsChange(const Rect& newBounds) override;

private:
    struct Section {
        int firstLine = 0;  // within the whole layout
        int count = 0;
        double start = 0;   // along the scroll direction
        double end = 0;
    };
    Rect frameOf(const IndexPath& path) const;
    int perLine_ = 1;
    double across_ = 0;  // available extent across the scroll direction
    std::vector<Section> sections_;
    Size contentSize_;
};

}  // namespace Tavrin
