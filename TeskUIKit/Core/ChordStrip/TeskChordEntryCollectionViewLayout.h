#pragma once

// The chord strip's collection layout: one section of chord items along the
// timeline, each centred on its chord's place, a midline across the content
// (and the visible width) and a one-point drop indicator under the pointer during a drag.
//
// Everything comes from the delegate (a layout manager) and is kept in a
// ChordItemLayout. A zoom is cheap: a scale invalidation asks the delegate for
// the x positions only and runs the overlap pass again; sizes and display forms
// are asked again only when everything or the item counts are invalidated.
// Item views report their measured sizes, and where in them they draw, as
// preferred attributes, which replace the asked ones; a chord moved in at the
// song's start moves again for them.
//
// Main thread.

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Tavrin/Collection/CollectionViewLayout.h"
#include "TeskUIKit/Core/ChordStrip/ChordItemLayout.h"

// The strip's element kinds.
struct TeskChordEntryCollectionViewSupplementaryElementKind {
    static constexpr const char* midline = "midline";
    static constexpr const char* dragIndicator = Tavrin::kInterItemGapIndicatorKind;
};

class TeskChordEntryCollectionViewLayoutAttributes final : public Tavrin::LayoutAttributes {
public:
    TAVRIN_LAYOUT_ATTRIBUTES(TeskChordEntryCollectionViewLayoutAttributes)

    bool isCompact = false;
    bool isHidingOthers = false;
    std::optional<ZOLTChordDrawing::ChordDisplay> chordDisplay;
    std::optional<ZOLTChordDrawing::ChordSize> chordSize;
    std::optional<Tavrin::Size> regularSize;  // an item view may replace it by its measured size
    std::optional<Tavrin::Size> compactSize;
    // Where the item starts drawing in each frame; an item view measures them with its sizes.
    std::optional<ChordItemLayout::DrawnInset> regularInset;
    std::optional<ChordItemLayout::DrawnInset> compactInset;
    std::optional<Tavrin::Point> origin;  // carried and compared only
    double startShift = 0;  // how far right of its chord's place the item was moved (ChordItemLayout)

    bool isEqual(const Tavrin::LayoutAttributes& other) const override;
};

class TeskChordEntryCollectionViewLayoutInvalidationContext final : public Tavrin::InvalidationContext {
public:
    std::int64_t visibleStartFrame = 0;
    // The timeline's horizontal scale changed.
    bool timelineScaleInvalidated = false;
};

class TeskChordEntryCollectionViewLayout;

// Every requirement gets the asking layout; item indexes lie within the
// collection view's item count of section 0.
class TeskChordEntryCollectionViewLayoutDelegate {
public:
    virtual ~TeskChordEntryCollectionViewLayoutDelegate() = default;
    virtual double contentWidth(TeskChordEntryCollectionViewLayout& layout) = 0;
    virtual Tavrin::Size fullSize(std::size_t item, TeskChordEntryCollectionViewLayout& layout) = 0;
    virtual Tavrin::Size compactSize(std::size_t item, TeskChordEntryCollectionViewLayout& layout) = 0;
    virtual double xPosition(std::size_t item, TeskChordEntryCollectionViewLayout& layout) = 0;
    virtual double midlineBottomOffset(TeskChordEntryCollectionViewLayout& layout) = 0;
    virtual double midlineThickness(TeskChordEntryCollectionViewLayout& layout) = 0;
    virtual double itemBottomInset(TeskChordEntryCollectionViewLayout& layout) = 0;
    virtual double compactItemBottomInset(TeskChordEntryCollectionViewLayout& layout) = 0;
    virtual double contentHeight(TeskChordEntryCollectionViewLayout& layout) = 0;
    virtual ZOLTChordDrawing::ChordDisplay chordDisplay(std::size_t item,
                                                        TeskChordEntryCollectionViewLayout& layout) = 0;
    virtual ZOLTChordDrawing::ChordSize chordSize(std::size_t item, TeskChordEntryCollectionViewLayout& layout) = 0;
    // For other users of the delegate; the layout never asks it.
    virtual std::vector<std::size_t> itemIndexes(const Tavrin::Rect& rect,
                                                 TeskChordEntryCollectionViewLayout& layout) = 0;
    // Items 0 ..< count with their places, displays and sizes, flags clear:
    // what the five questions above answer for each, which a delegate may
    // answer at less cost for a song of many chords.
    virtual std::vector<ChordItemLayout::Item> items(std::size_t count, TeskChordEntryCollectionViewLayout& layout);
};

class TeskChordEntryCollectionViewLayout : public Tavrin::CollectionViewLayout {
public:
    static constexpr int itemZIndex = 100;
    static constexpr int midlineZIndex = 0;

    std::weak_ptr<TeskChordEntryCollectionViewLayoutDelegate> delegate;

    const ChordItemLayout& chordItemLayout() const { return chordItemLayout_; }
    ChordItemLayout& chordItemLayout() { return chordItemLayout_; }
    const std::map<Tavrin::IndexPath, std::shared_ptr<TeskChordEntryCollectionViewLayoutAttributes>>&
    supplementaryLayoutCache() const {
        return supplementaryLayoutCache_;
    }

    // Items asked from the delegate for every item of section 0, flags clear.
    virtual std::vector<ChordItemLayout::Item> makeItems();
    // New x positions and a new overlap pass; nothing else is asked.
    virtual void updateItemPositions();

    Tavrin::ScrollDirection scrollDirection() const override { return Tavrin::ScrollDirection::horizontal; }
    void prepare() override;
    Tavrin::Size collectionViewContentSize() const override;
    std::vector<Tavrin::LayoutAttributesPtr> layoutAttributesForElements(const Tavrin::Rect& rect) override;
    Tavrin::LayoutAttributesPtr layoutAttributesForItem(const Tavrin::IndexPath& path) override;
    Tavrin::LayoutAttributesPtr layoutAttributesForSupplementaryView(const std::string& kind,
                                                                     const Tavrin::IndexPath& path) override;
    Tavrin::LayoutAttributesPtr layoutAttributesForDropTarget(Tavrin::Point point) override;

    std::unique_ptr<Tavrin::InvalidationContext> makeInvalidationContext() const override {
        return std::make_unique<TeskChordEntryCollectionViewLayoutInvalidationContext>();
    }
    void invalidateLayout(Tavrin::InvalidationContext& context) override;
    using Tavrin::CollectionViewLayout::invalidateLayout;
    // Only when the midline or the content width would change: a plain scroll
    // within the content moves neither.
    bool shouldInvalidateLayoutForBoundsChange(const Tavrin::Rect& newBounds) override;
    std::unique_ptr<Tavrin::InvalidationContext> invalidationContextForBoundsChange(
        const Tavrin::Rect& newBounds) override;
    bool shouldInvalidateLayoutForPreferredLayoutAttributes(const Tavrin::LayoutAttributes& preferred,
                                                            const Tavrin::LayoutAttributes& original) override;
    std::unique_ptr<Tavrin::InvalidationContext> invalidationContextForPreferredLayoutAttributes(
        const Tavrin::LayoutAttributes& preferred, const Tavrin::LayoutAttributes& original) override;

private:
    std::shared_ptr<TeskChordEntryCollectionViewLayoutAttributes> itemAttributes(std::size_t index) const;

    std::map<Tavrin::IndexPath, std::shared_ptr<TeskChordEntryCollectionViewLayoutAttributes>>
        supplementaryLayoutCache_;
    std::map<Tavrin::IndexPath, std::shared_ptr<TeskChordEntryCollectionViewLayoutAttributes>>
        dragIndicatorLayoutCache_;
    ChordItemLayout chordItemLayout_;
};
