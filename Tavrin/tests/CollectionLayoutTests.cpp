// The Qt-free half of the collection surface: layouts, attributes and
// invalidation contexts, against a host that is a plain object.

#include <gtest/gtest.h>

#include "Tavrin/Collection/CollectionViewLayout.h"

using namespace Tavrin;

namespace {
struct Host : CollectionLayoutHost {
    std::vector<int> counts{0};
    Rect visible{0, 0, 300, 200};
    std::vector<InvalidationContext> invalidations;
    int numberOfSections() const override { return int(counts.size()); }
    int numberOfItems(int section) const override { return counts[std::size_t(section)]; }
    Rect bounds() const override { return visible; }
    Rect visibleRect() const override { return visible; }
    EdgeInsets contentInsets() const override { return {}; }
    void layoutDidInvalidate(const InvalidationContext& c) override { invalidations.push_back(c); }
};

struct Ranged : LayoutAttributes {
    double value = 0;
    TAVRIN_LAYOUT_ATTRIBUTES(Ranged)
    bool isEqual(const LayoutAttributes& other) const override {
        auto* o = dynamic_cast<const Ranged*>(&other);
        return o && o->value == value && LayoutAttributes::isEqual(other);
    }
};
}  // namespace

TEST(CollectionLayout, FlowLayoutPlacesRowsAndAnswersOnlyTheAskedRectangle) {
    Host host;
    host.counts = {10, 3};
    FlowLayout layout;
    layout.itemSize = {50, 20};
    layout.interItemSpacing = 10;
    layout.lineSpacing = 5;
    layout.sectionInset = {2, 4, 2, 4};
    layout.setCollectionView(&host);
    layout.prepare();
    // 300 wide: (300 - 8 + 10) / 60 = 5 per row.
    struct Case {
        IndexPath path;
        Rect frame;
    } cases[] = {
        {{0, 0}, {4, 2, 50, 20}},   {{0, 4}, {244, 2, 50, 20}}, {{0, 5}, {4, 27, 50, 20}},
        {{0, 9}, {244, 27, 50, 20}}, {{1, 0}, {4, 51, 50, 20}},  {{1, 2}, {124, 51, 50, 20}},
    };
    for (const auto& c : cases) {
        auto a = layout.layoutAttributesForItem(c.path);
        ASSERT_TRUE(a) << toString(c.path);
        EXPECT_EQ(a->frame(), c.frame) << toString(c.path);
    }
    EXPECT_EQ(layout.collectionViewContentSize(), (Size{300, 73}));
    EXPECT_FALSE(layout.layoutAttributesForItem({1, 3}));

    // A band across the second row of section 0 only.
    auto in = layout.layoutAttributesForElements({0, 30, 300, 10});
    ASSERT_EQ(in.size(), 5u);
    for (const auto& a : in) EXPECT_EQ(a->indexPath().section, 0);
    EXPECT_EQ(in.front()->indexPath().item, 5);
    // A rectangle that ends where an item starts does not hold it.
    EXPECT_TRUE(layout.layoutAttributesForElements({0, 0, 4, 2}).empty());
}

TEST(CollectionLayout, FlowLayoutWrapsAgainWhenTheWidthChanges) {
    Host host;
    host.counts = {6};
    FlowLayout layout;
    layout.itemSize = {100, 10};
    layout.setCollectionView(&host);
    layout.prepare();
    EXPECT_EQ(layout.collectionViewContentSize().height, 20);  // three per row
    EXPECT_FALSE(layout.shouldInvalidateLayoutForBoundsChange({0, 50, 300, 200}));  // scrolling
    EXPECT_TRUE(layout.shouldInvalidateLayoutForBoundsChange({0, 0, 200, 200}));
    host.visible = {0, 0, 200, 200};
    layout.prepare();
    EXPECT_EQ(layout.collectionViewContentSize().height, 30);
}

TEST(CollectionLayout, InvalidationContextsRecordWhatTheyDrop) {
    InvalidationContext c;
    EXPECT_FALSE(c.invalidatedItemIndexPaths().has_value());
    c.invalidateItems({});
    ASSERT_TRUE(c.invalidatedItemIndexPaths().has_value());  // an empty set is still an invalidation
    EXPECT_TRUE(c.invalidatedItemIndexPaths()->empty());
    c.invalidateItems({{0, 1}, {2, 3}});
    c.invalidateItems({{0, 1}});
    EXPECT_EQ(c.invalidatedItemIndexPaths()->size(), 2u);
    struct Kind {
        std::string_view rawValue() const { return "background"; }
        static std::optional<Kind> fromRawValue(std::string_view) { return Kind{}; }
    };
    static_assert(DecorationViewKind<Kind>);
    c.invalidateDecorationElements(Kind{}, {{0, 0}, {0, 1}});
    EXPECT_EQ(c.invalidatedDecorationIndexPaths().at("background").size(), 2u);
    EXPECT_FALSE(c.invalidateDataSourceCounts());
    c.setInvalidateEverything(true);
    EXPECT_TRUE(c.invalidateDataSourceCounts());  // everything includes the counts
}

TEST(CollectionLayout, DerivedAttributesCopyAndCompareTheirOwnFields) {
    auto a = LayoutAttributes::forItem<Ranged>({0, 4});
    a->value = 2.5;
    a->setFrame({1, 2, 3, 4});
    auto copy = a->copy();
    auto* typed = dynamic_cast<Ranged*>(copy.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->value, 2.5);
    EXPECT_TRUE(copy->isEqual(*a));
    typed->value = 3;
    EXPECT_FALSE(copy->isEqual(*a));
    // A base attributes object with the same fields is not equal to a derived one.
    auto plain = LayoutAttributes::forItem({0, 4});
    plain->setFrame({1, 2, 3, 4});
    EXPECT_FALSE(plain->isEqual(*a));
    EXPECT_FALSE(a->isEqual(*plain));

    auto d = LayoutAttributes::forDecorationView("background", {0, 1});
    EXPECT_EQ(d->category(), ElementCategory::decorationView);
    EXPECT_EQ(d->elementKind(), "background");
}

TEST(CollectionLayout, InvalidatingTellsTheHost) {
    Host host;
    FlowLayout layout;
    layout.setCollectionView(&host);
    layout.invalidateLayout();
    ASSERT_EQ(host.invalidations.size(), 1u);
    EXPECT_TRUE(host.invalidations[0].invalidateEverything());
    auto context = layout.invalidationContextForPreferredLayoutAttributes(*LayoutAttributes::forItem({0, 7}),
                                                                          *LayoutAttributes::forItem({0, 7}));
    ASSERT_TRUE(context->invalidatedItemIndexPaths());
    EXPECT_EQ(*context->invalidatedItemIndexPaths(), (IndexPathSet{{0, 7}}));
}
