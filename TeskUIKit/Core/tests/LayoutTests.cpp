/*
 * Checks how the timeline's collection layout builds, caches and drops item attributes, first
 * against a stub host and a delegate that counts every question put to it. The usual path is a
 * prepare pass that fills the cache, an invalidation that empties or alters it, and another pass
 * or query that fills the gaps. Counts are cleared between steps, so each expectation speaks of
 * one step alone. The lane tests then put the real data source in the delegate's place, with a
 * host that takes its item counts from the same source, and check positions in points worked out
 * from frames.
 */
#include <gtest/gtest.h>

#include <map>

#include "TeskUIKit/Core/Timeline/TimelineCollectionViewLayout.h"
#include "TeskUIKit/Core/Timeline/TimelineViewDataSource.h"
#include "TimelineFixtures.h"

using Tavrin::IndexPath;
using Tavrin::Point;
using Tavrin::Rect;
using Tavrin::Size;

namespace {

// The collection view as the layout sees it.
struct Host final : Tavrin::CollectionLayoutHost {
    // Items per section, the index being the section: {3, 2, 1} means three sections and six
    // items.
    std::vector<int> counts;
    Rect visible{0, 0, 800, 60};
    Size content;
    Tavrin::EdgeInsets insets;
    int invalidations = 0;
    Point lastOffsetAdjustment;
    Size lastSizeAdjustment;

    int numberOfSections() const override { return int(counts.size()); }
    int numberOfItems(int section) const override {
        // A section past the end has no items, so a question about one does not read outside the
        // vector.
        return section < int(counts.size()) ? counts[std::size_t(section)] : 0;
    }
    Rect bounds() const override {
        // The bounds are never smaller than the visible rectangle, even while the content size is
        // still zero.
        return {0, 0, std::max(content.width, visible.width()), std::max(content.height, visible.height())};
    }
    Rect visibleRect() const override { return visible; }
    Tavrin::EdgeInsets contentInsets() const override { return insets; }
    void layoutDidInvalidate(const Tavrin::InvalidationContext& context) override {
        // Counts the invalidations that reach the host and keeps the adjustments of the latest, so
        // a test can tell both whether one came and what it carried.
        ++invalidations;
        lastOffsetAdjustment = context.contentOffsetAdjustment();
        lastSizeAdjustment = context.contentSizeAdjustment();
    }
};

// Answers from fixed rules and counts every question by name.
struct CountingDelegate final : TimelineCollectionViewLayoutDelegate {
    std::map<std::string, int> calls;
    double scale = 1;
    double trailing = 5000;
    Size content{5000, 60};

    int total() const {
        int sum = 0;
        for (const auto& [name, count] : calls) sum += count;
        return sum;
    }
    // Sums the four questions that concern one item's attributes. The content size, the edges and
    // the search for index paths are left out, as a pass may ask those again without laying out
    // any item.
    int perItem() const { return count("position") + count("size") + count("alignment") + count("zIndex"); }
    int count(const std::string& name) const {
        auto it = calls.find(name);
        // A question never asked has no entry in the map; looking it up with find reads it as zero
        // without adding one.
        return it == calls.end() ? 0 : it->second;
    }

    Size contentSize(TimelineCollectionViewLayout&, Size visible) override {
        ++calls["contentSize"];
        // The height follows the visible height, so a taller lane gets taller content; just the
        // width is fixed.
        return {content.width, visible.height};
    }
    Point position(TimelineCollectionViewLayout&, const IndexPath& p) override {
        ++calls["position"];
        // Items stand 100 points apart and sections 5 points lower each: item 2 of section 0 is at
        // (200, 0), item 0 of section 2 at (0, 10). The scale stretches x alone.
        return {100.0 * p.item * scale, 5.0 * p.section};
    }
    bool shouldUsePreferredSize(TimelineCollectionViewLayout&, const IndexPath& p) override {
        ++calls["shouldUsePreferredSize"];
        // Section 1 is the one that may take a preferred size; the other sections refuse it.
        return p.section == 1;
    }
    // The comma operator counts the call first and then gives the answer.
    bool itemSpansFrames(TimelineCollectionViewLayout&, const IndexPath&) override { return ++calls["spans"], false; }
    bool itemFollowsSong(TimelineCollectionViewLayout&, const IndexPath&) override { return ++calls["follows"], false; }
    bool itemIsTick(TimelineCollectionViewLayout&, const IndexPath&) override { return ++calls["tick"], false; }
    Size size(TimelineCollectionViewLayout&, const IndexPath& p, Size visible) override {
        ++calls["size"];
        // The height depends on the lane: 60 visible points give 20, and 61 give 21. That makes a
        // change of height show in every item.
        return {11 * scale, visible.height - 40};
    }
    TimelineLayoutAlignment alignment(TimelineCollectionViewLayout&, const IndexPath& p) override {
        ++calls["alignment"];
        // Section 2 is centred and, below, raised to a z index of 100, so one item of the default
        // fixture differs from the rest in both.
        return p.section == 2 ? TimelineLayoutAlignment::center : TimelineLayoutAlignment::leading;
    }
    int zIndex(TimelineCollectionViewLayout&, const IndexPath& p) override {
        ++calls["zIndex"];
        return p.section == 2 ? 100 : 0;
    }
    double leadingContentEdge(TimelineCollectionViewLayout&) override { return ++calls["leading"], 0; }
    double trailingContentEdge(TimelineCollectionViewLayout&) override { return ++calls["trailing"], trailing; }
    // The items whose positions lie between the offsets, as the song's sources find them.
    const std::vector<int>* counts = nullptr;
    // Both ends are included, and it is the position that is compared, not the frame. Without
    // counts it finds nothing.
    std::vector<IndexPath> indexPathsOfItems(TimelineCollectionViewLayout&, double from, double to) override {
        ++calls["indexPaths"];
        std::vector<IndexPath> paths;
        for (int s = 0; counts && s < int(counts->size()); ++s)
            for (int i = 0; i < (*counts)[std::size_t(s)]; ++i)
                if (100.0 * i * scale >= from && 100.0 * i * scale <= to) paths.push_back({s, i});
        return paths;
    }
};

// Wires host, delegate and layout together. The layout and the delegate hold pointers into this
// object, so it must stay where it was built and not be copied. The layout is declared last and so
// is destroyed first, while the host still exists.
struct Fixture {
    Host host;
    std::shared_ptr<CountingDelegate> delegate = std::make_shared<CountingDelegate>();
    TimelineCollectionViewLayout layout;
    Fixture(std::vector<int> counts = {3, 2, 1}) {
        host.counts = std::move(counts);
        // The delegate reads the host's own counts, so the two agree unless a test points it at
        // another list.
        delegate->counts = &host.counts;
        layout.setCollectionView(&host);
        layout.setDelegate(delegate);
    }
    void scroll(double x) {
        const Rect next(x, host.visible.minY(), host.visible.width(), host.visible.height());
        // Follows the order of a collection view: the layout is asked about the new bounds while
        // the host still shows the old ones, is invalidated if it says so, and then the visible
        // rectangle moves.
        if (layout.shouldInvalidateLayoutForBoundsChange(next)) {
            auto context = layout.invalidationContextForBoundsChange(next);
            layout.invalidateLayout(*context);
        }
        host.visible = next;
    }
    // Reads the cache without building anything, so a null result means the item is not laid out.
    std::shared_ptr<TimelineCollectionViewLayoutAttributes> item(int s, int i) { return layout.cachedItem({s, i}); }
};

// Sets the unaligned values alone; the frame is left for the attributes to work out, which is what
// the tests below compare.
TimelineCollectionViewLayoutAttributes attributes(TimelineLayoutAlignment a, Point p, Size s) {
    TimelineCollectionViewLayoutAttributes result;
    result.setAlignment(a);
    result.setUnalignedPosition(p);
    result.setUnalignedSize(s);
    return result;
}

}  // namespace

TEST(TimelineLayoutAttributes, FrameFollowsAlignment) {
    using A = TimelineLayoutAlignment;
    // Centring keeps whole points: a width of 11 has a half of 5.5, yet the frame starts at 95,
    // the same as for a width of 10. A leading item starts at its position whatever its width.
    const struct {
        A alignment;
        Size size;
        Rect frame;
    } cases[] = {
        {A::center, {11, 20}, {95, 5, 11, 20}},
        {A::center, {10, 20}, {95, 5, 10, 20}},
        {A::leading, {11, 20}, {100, 5, 11, 20}},
    };
    for (const auto& c : cases) EXPECT_EQ(attributes(c.alignment, {100, 5}, c.size).frame(), c.frame);
}

TEST(TimelineLayoutAttributes, EqualSettingsLeaveTheFrameAlone) {
    auto a = attributes(TimelineLayoutAlignment::leading, {100, 5}, {11, 20});
    // A frame set by hand marks the object: if setting an equal position worked the frame out
    // again, these numbers would be lost. The first real change, to 101, does replace them.
    a.setFrame({1, 2, 3, 4});
    a.setUnalignedPosition({100, 5});
    EXPECT_EQ(a.frame(), (Rect{1, 2, 3, 4}));
    a.setUnalignedPosition({101, 5});
    EXPECT_EQ(a.frame(), (Rect{101, 5, 11, 20}));
}

TEST(TimelineLayoutAttributes, EqualityComparesTheUnalignedFieldsToo) {
    auto leading = attributes(TimelineLayoutAlignment::leading, {95, 5}, {10, 20});
    auto centred = attributes(TimelineLayoutAlignment::center, {100, 5}, {10, 20});
    // Both frames start at 95, one given directly and one as 100 less half of 10, so the
    // inequality that follows can come from the unaligned fields alone.
    ASSERT_EQ(leading.frame(), centred.frame());
    EXPECT_FALSE(leading.isEqual(centred));
    auto copy = centred.copy();
    EXPECT_TRUE(copy->isEqual(centred));
    EXPECT_TRUE(centred.isEqual(*copy));
    Tavrin::LayoutAttributes plain;
    // Plain attributes lack the alignment fields, so they can't equal timeline ones.
    EXPECT_FALSE(centred.isEqual(plain));
}

TEST(TimelineLayout, PrepareBuildsEveryItemOnceAndTheBackgrounds) {
    Fixture f;
    f.layout.prepare();
    EXPECT_EQ(f.layout.numberOfCachedItems(), 6u);
    EXPECT_EQ(f.delegate->count("position"), 6);
    // Position 0 less half of 11 ends at -5, and y is 5 for each of two sections.
    EXPECT_EQ(f.item(2, 0)->frame(), (Rect{-5, 10, 11, 20})) << "a centred item";
    EXPECT_EQ(f.item(0, 2)->frame(), (Rect{200, 0, 11, 20}));
    EXPECT_EQ(f.item(2, 0)->zIndex(), 100);
    EXPECT_EQ(f.layout.collectionViewContentSize(), (Size{5000, 60}));
    // Each background is one screen wide and lies outside the content: the left one ends at the
    // leading edge, 0, and the right one starts at the trailing edge, 5000.
    EXPECT_EQ(f.layout.cachedBackground(TimelineCollectionViewLayout::indexPathOfLeftBackgroundDecorationView)->frame(),
              (Rect{-800, 0, 800, 60}));
    EXPECT_EQ(
        f.layout.cachedBackground(TimelineCollectionViewLayout::indexPathOfRightBackgroundDecorationView)->frame(),
        (Rect{5000, 0, 800, 60}));
    // Never asked by the layout itself.
    for (const char* name : {"spans", "follows", "tick", "shouldUsePreferredSize"})
        EXPECT_EQ(f.delegate->count(name), 0) << name;

    // Clearing here leaves the questions of the second pass alone in the count.
    f.delegate->calls.clear();
    f.layout.prepare();
    EXPECT_EQ(f.delegate->perItem(), 0) << "a second pass asks about no item";
    EXPECT_EQ(f.delegate->total(), 4) << "only the content size, the two edges and the items near the screen";
}

TEST(TimelineLayout, ScrollingAsksTheDelegateNothing) {
    Fixture f;
    f.layout.prepare();
    auto before = f.item(0, 1);
    f.delegate->calls.clear();
    // Goes past the last item and back to the start, so the first items leave the screen and
    // return.
    for (double x : {50.0, 400.0, 1200.0, 0.0}) {
        f.scroll(x);
        f.layout.layoutAttributesForElements(f.host.visible);
    }
    // A move along x with the height unchanged must not invalidate; the cached attributes stay
    // good.
    EXPECT_EQ(f.host.invalidations, 0);
    EXPECT_EQ(f.delegate->perItem(), 0) << "every item was laid out already";
    // Compares pointers: the object itself has to survive, not merely an equal one.
    EXPECT_EQ(f.item(0, 1), before) << "the same attributes object";
}

TEST(TimelineLayout, ALongSongIsLaidOutWhereItIsSeen) {
    Fixture f(std::vector<int>{20000, 3});  // items every 100 points over 2 000 000 points
    f.layout.prepare();
    // The screen (0 to 800) and as much again either side.
    EXPECT_EQ(f.layout.numberOfCachedItems(), 17u + 3u);
    EXPECT_EQ(f.delegate->count("position"), 20);
    EXPECT_FALSE(f.item(0, 17));

    f.delegate->calls.clear();
    f.scroll(1'000'000);
    // No prepare comes between the scroll and this query, so the query itself has to lay out what
    // it meets.
    const auto shown = f.layout.layoutAttributesForElements(f.host.visible);
    std::set<IndexPath> paths;
    for (const auto& a : shown) paths.insert(a->indexPath());
    std::set<IndexPath> expected;
    // Item 10007 stands at 1,000,700. Item 10008 would start at 1,000,800, exactly on the right
    // edge, and touching the edge does not count as shown.
    for (int i = 10000; i < 10008; ++i) expected.insert({0, i});
    EXPECT_EQ(paths, expected) << "the items on screen, made as it scrolled there";
    EXPECT_EQ(f.item(0, 10003)->frame(), (Rect{1'000'300, 0, 11, 20}));
    EXPECT_LE(f.delegate->count("position"), 20) << "only the items near the screen were asked about";

    // Items the sources name beyond the counts the collection view has taken are left alone.
    Fixture behind(std::vector<int>{5});
    const std::vector<int> sources{20000};
    // The delegate now names 20000 items while the host admits 5, as when the sources are ahead of
    // the collection view.
    behind.delegate->counts = &sources;
    behind.layout.prepare();
    EXPECT_EQ(behind.layout.numberOfCachedItems(), 5u);
}

TEST(TimelineLayout, ATallerLaneRebuildsEverything) {
    Fixture f;
    f.layout.prepare();
    // Holding the old object also keeps its address from being reused, which the comparison of
    // pointers at the end relies on.
    auto before = f.item(0, 1);
    const Rect taller(0, 0, 800, 61);
    ASSERT_TRUE(f.layout.shouldInvalidateLayoutForBoundsChange(taller));
    auto context = f.layout.invalidationContextForBoundsChange(taller);
    // Sizes depend on the visible height, so one point more makes every cached frame stale; items
    // and backgrounds go at once, before the next pass.
    f.layout.invalidateLayout(*context);
    EXPECT_EQ(f.layout.numberOfCachedItems(), 0u);
    EXPECT_EQ(f.layout.numberOfCachedBackgrounds(), 0u);
    // The host must show the new height before the pass, since the sizes are worked out from it:
    // 61 less 40 is 21.
    f.host.visible = taller;
    f.delegate->calls.clear();
    f.layout.prepare();
    EXPECT_EQ(f.delegate->count("size"), 6);
    EXPECT_EQ(f.item(0, 1)->frame().height(), 21);
    EXPECT_NE(f.item(0, 1), before);
}

TEST(TimelineLayout, AZoomRebuildsEveryItemOnceAndAdjustsTheScroll) {
    Fixture f;
    f.layout.prepare();
    f.delegate->calls.clear();
    f.delegate->scale = 2;
    // The width change and the origin change go to the host as adjustments along x; neither
    // touches the y values.
    f.layout.invalidateTimelineScale(120, -35);
    EXPECT_EQ(f.host.lastSizeAdjustment, (Size{120, 0}));
    EXPECT_EQ(f.host.lastOffsetAdjustment, (Point{-35, 0}));
    EXPECT_EQ(f.layout.numberOfCachedItems(), 0u);
    EXPECT_EQ(f.delegate->total(), 0) << "nothing is asked before the next pass";
    f.layout.prepare();
    EXPECT_EQ(f.delegate->count("position"), 6);
    EXPECT_EQ(f.delegate->count("size"), 6);
    // At scale 2 the position 200 becomes 400 and the width 11 becomes 22, while the height stays
    // 20.
    EXPECT_EQ(f.item(0, 2)->frame(), (Rect{400, 0, 22, 20}));

    Fixture empty(std::vector<int>{});
    empty.layout.invalidateTimelineScale(0, 0);
    EXPECT_EQ(empty.host.invalidations, 1) << "an empty cache still invalidates";
}

TEST(TimelineLayout, RecordedUpdatesChangeItemsInPlace) {
    Fixture f;
    f.layout.prepare();
    auto p = f.item(0, 0), q = f.item(0, 1);
    f.delegate->calls.clear();
    TimelineCollectionViewLayoutInvalidationContext context;
    // Records made inside this call are committed when the layout takes the context. The second
    // size for the same item replaces the first.
    context.performItemUpdates([](auto& c) {
        c.updateSize({0, 0}, {10, 20});
        c.updateSize({0, 0}, {12, 20});
    });
    // An item that is invalidated without a recorded update has no new value to take, so it leaves
    // the cache and is built again by the next pass.
    context.invalidateItems({{0, 1}});
    f.layout.invalidateLayout(context);
    EXPECT_EQ(f.item(0, 0), p) << "updated in place";
    EXPECT_EQ(p->unalignedSize(), (Size{12, 20})) << "the last record wins";
    EXPECT_FALSE(f.item(0, 1)) << "no update recorded: dropped";
    f.layout.prepare();
    EXPECT_EQ(f.delegate->count("position"), 1) << "only the dropped item is asked again";

    TimelineCollectionViewLayoutInvalidationContext positions;
    positions.performItemUpdates([](auto& c) { c.updatePosition({0, 2}, {7, 8}); });
    f.layout.invalidateLayout(positions);
    // A position update moves the cached item directly: it stands at (7, 8) though the delegate
    // would still answer (200, 0).
    EXPECT_EQ(f.item(0, 2)->frame().origin, (Point{7, 8}));

    TimelineCollectionViewLayoutInvalidationContext uncommitted;
    // Recorded outside performItemUpdates, so it never becomes part of what the layout applies.
    uncommitted.updateSize({0, 2}, {1, 1});
    f.layout.invalidateLayout(uncommitted);
    EXPECT_EQ(f.item(0, 2)->unalignedSize(), (Size{11, 20})) << "an uncommitted record changes nothing";
}

TEST(TimelineLayout, PreferredSizesOnlyWhereTheDelegateAllows) {
    Fixture f;
    f.layout.prepare();
    auto label = f.item(1, 0);
    // The copy comes back as the base type; the cast holds because a timeline object was copied.
    // Changing the copy leaves the cached label as it was.
    auto preferred = std::static_pointer_cast<TimelineCollectionViewLayoutAttributes>(label->copy());
    preferred->setSize({30, 13});
    ASSERT_TRUE(f.layout.shouldInvalidateLayoutForPreferredLayoutAttributes(*preferred, *label));
    auto context = f.layout.invalidationContextForPreferredLayoutAttributes(*preferred, *label);
    f.layout.invalidateLayout(*context);
    // The new size is written into the cached object rather than into a replacement.
    EXPECT_EQ(f.item(1, 0), label);
    EXPECT_EQ(label->frame().size, (Size{30, 13}));
    f.layout.prepare();
    // A cached item is not asked about again, so the delegate's own size of 11 by 20 does not come
    // back with the pass.
    EXPECT_EQ(f.item(1, 0)->frame().size, (Size{30, 13})) << "kept across passes";

    auto same = label->copy();
    // An equal size is no reason to invalidate, even in the section that allows preferred sizes.
    EXPECT_FALSE(f.layout.shouldInvalidateLayoutForPreferredLayoutAttributes(*same, *label));
    auto tick = f.item(0, 0);
    auto bigger = tick->copy();
    bigger->setSize({40, 40});
    // Here the size does differ, but the item is in section 0, where the delegate answers no.
    EXPECT_FALSE(f.layout.shouldInvalidateLayoutForPreferredLayoutAttributes(*bigger, *tick)) << "the delegate refuses";
}

TEST(TimelineLayout, SingleItemsAndQueries) {
    Fixture f;
    auto early = f.layout.layoutAttributesForItem({0, 1});
    EXPECT_TRUE(early) << "an item query builds before any pass";
    // The rectangle also covers the place of the left background, but no pass has made the
    // backgrounds yet, so just the six items are found.
    EXPECT_EQ(f.layout.layoutAttributesForElements({-1000, 0, 10000, 100}).size(), 6u)
        << "a query lays out the items it meets";
    f.layout.prepare();
    f.layout.invalidateItem({7, 7});  // not cached: nothing removed
    EXPECT_EQ(f.layout.numberOfCachedItems(), 6u);
    f.layout.invalidateItem({0, 1});
    EXPECT_EQ(f.layout.numberOfCachedItems(), 5u);
    // The dropped item is built again by the query, without a pass.
    EXPECT_TRUE(f.layout.layoutAttributesForItem({0, 1}));

    // Covers x from 150 to 250. The items at 100 end at 111, before it starts, which leaves the
    // one at 200.
    const auto found = f.layout.layoutAttributesForElements({150, 0, 100, 60});
    std::set<IndexPath> paths;
    for (const auto& a : found) paths.insert(a->indexPath());
    EXPECT_EQ(paths, (std::set<IndexPath>{{0, 2}}));
    // The kind has to match to the letter, so a capital C finds nothing.
    EXPECT_FALSE(f.layout.layoutAttributesForDecorationView("ContentBackground", {0, 0}));
    // The item number 5 is answered with the background at the right, starting at 5000.
    auto far = f.layout.layoutAttributesForDecorationView("contentBackground", {0, 5});
    ASSERT_TRUE(far);
    EXPECT_EQ(far->frame(), (Rect{5000, 0, 800, 60}));

    // Without a context everything is dropped, the content size as well, which reads as zero until
    // the next pass.
    f.layout.invalidateLayout();
    EXPECT_EQ(f.layout.numberOfCachedItems(), 0u);
    EXPECT_EQ(f.layout.collectionViewContentSize(), (Size{}));
}

TEST(TimelineLayout, ContentSizeTakesTheInsets) {
    Fixture f(std::vector<int>{});
    f.host.insets = {1, 2, 3, 4};
    f.layout.prepare();
    // Left and right insets add 2 and 4 to the width of 5000; top and bottom add 1 and 3 to the
    // height of 60.
    EXPECT_EQ(f.layout.collectionViewContentSize(), (Size{5006, 64}));
    EXPECT_EQ(f.layout.layoutAttributesForElements({-10, 0, 20, 10}).size(), 1u) << "only the left background";
    TimelineCollectionViewLayout alone;
    alone.prepare();  // no collection view: nothing happens
    EXPECT_EQ(alone.collectionViewContentSize(), (Size{}));
}

TEST(TimelineDecorationKind, RawValue) {
    EXPECT_EQ(TimelineDecorationView(TimelineDecorationView::contentBackground).rawValue(), "contentBackground");
    EXPECT_TRUE(TimelineDecorationView::fromRawValue("contentBackground"));
    EXPECT_FALSE(TimelineDecorationView::fromRawValue("ContentBackground"));
}

// ---- the lane's own answers ----

namespace {

// Stands in for the view: it runs each step it is handed, since the step is what carries out the
// change, and notes which sections were reloaded. Marker changes run their step but are not noted.
struct Lane final : TimelineViewDataSourceDelegate {
    std::vector<std::set<TimelineSection>> reloads;
    void reloadSections(TimelineViewDataSource&, const std::set<TimelineSection>& sections,
                        const std::function<void()>& step) override {
        step();
        reloads.push_back(sections);
    }
    void markersDidChange(TimelineViewDataSource&, const ChangesetPayload<TeskMarkerEntry>&,
                          const std::function<void()>& step) override {
        step();
    }
    void relayoutItem(TimelineViewDataSource&, IndexPath) override {}
};

// The lane's host: counts from the data source.
struct LaneHost final : Tavrin::CollectionLayoutHost {
    // Shared with the layout's delegate, so the counts the host gives and the items the delegate
    // names come from one place.
    std::shared_ptr<TimelineViewDataSource> source;
    Rect visible{0, 0, 800, 60};
    int numberOfSections() const override { return source->numberOfSections(); }
    int numberOfItems(int s) const override { return source->numberOfItems(TimelineSection(s)); }
    Rect bounds() const override { return visible; }
    Rect visibleRect() const override { return visible; }
    Tavrin::EdgeInsets contentInsets() const override { return {}; }
    void layoutDidInvalidate(const Tavrin::InvalidationContext&) override {}
};

}  // namespace

TEST(TimelineLane, AZoomWithinTheThresholdsReloadsNoSource) {
    auto song = TimelineTest::songTimeline(44100 * 60, 1102.5);  // 40 points a second
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    // A hundred beats, one every half second, with a downbeat every fourth.
    TimelineTest::addRegularBeats(*storage, 0, 22050, 100, 4);
    TimelineTest::addMarker(*storage, 44100 * 3);
    auto source = TimelineViewDataSource::make(song->timeline);
    auto lane = std::make_shared<Lane>();
    source->setDelegate(lane);
    source->setNoteEntryStorage(storage);
    source->setWaveform(nullptr);
    // Setting the storage and the waveform may reload sections; those are forgotten, so what is
    // noted from here on comes from the zooms.
    lane->reloads.clear();

    EXPECT_EQ(source->numberOfItems(TimelineSection::tickMark), 120);  // every 0.5 s
    EXPECT_EQ(source->numberOfItems(TimelineSection::tickLabel), 60);
    EXPECT_EQ(source->numberOfItems(TimelineSection::marker), 1);

    song->setZoom(1000);  // 44 points a second: same spacings, tiles 282 points wide
    EXPECT_TRUE(source->timelineScaleDidChange().empty());
    EXPECT_TRUE(lane->reloads.empty());
    song->setZoom(300);  // 147 points a second: 0.1 s marks, tiles 940 points
    EXPECT_EQ(
        source->timelineScaleDidChange(),
        (std::set<TimelineSection>{TimelineSection::tickMark, TimelineSection::tickLabel, TimelineSection::waveform}));
    // Sixty seconds with a mark every 0.1 s.
    EXPECT_EQ(source->numberOfItems(TimelineSection::tickMark), 600);

    source->setTimelineDisplay(TeskTimelineDisplay::bars);
    // In bars the marks come from the beats and not from the clock: a mark for each of the 100
    // beats and a label for each of the 25 downbeats.
    EXPECT_EQ(source->numberOfItems(TimelineSection::tickMark), 100);
    EXPECT_EQ(source->numberOfItems(TimelineSection::tickLabel), 25);

    // Where the items stand.
    TimelineCollectionViewLayout layout;
    LaneHost host;
    host.source = source;
    layout.setCollectionView(&host);
    layout.setDelegate(source);
    layout.prepare();
    // The song starts 8 points in; marker heads have the top 12 points, the ruler the next 18.
    EXPECT_EQ(layout.collectionViewContentSize().width, 44100 * 60 / 300.0 + 16);
    // Three seconds are 132,300 frames, or 441 points. The head is 9 wide and centred, so it
    // starts 4 points before that.
    EXPECT_EQ(layout.cachedItem({int(TimelineSection::marker), 0})->frame(), (Rect{8 + 441 - 4, 0, 9, 60}));
    EXPECT_EQ(layout.cachedItem({int(TimelineSection::tickMark), 4})->frame(), (Rect{8 + 294, 12, 1, 18}))
        << "a downbeat";
    // Beat 5 is at 110,250 frames, or 367.5 points. It is no downbeat, so it is 4 points high
    // against 18, and both end at 30, where the waveform starts.
    EXPECT_EQ(layout.cachedItem({int(TimelineSection::tickMark), 5})->frame(), (Rect{8 + 367.5, 26, 1, 4}));
    EXPECT_EQ(layout.cachedItem({int(TimelineSection::tickLabel), 1})->frame().origin, (Point{8 + 294 + 3, 12}));
    EXPECT_EQ(layout.cachedItem({int(TimelineSection::waveform), 1})->frame().minY(), 30);
    EXPECT_EQ(layout.cachedBackground(TimelineCollectionViewLayout::indexPathOfLeftBackgroundDecorationView)->frame(),
              (Rect{8 - 800, 0, 800, 60}));
    // At 147 points a second the beats lie at 8, 81.5 and 155, so the third is found because the
    // far end is included.
    const auto visible = source->indexPathsOfItems(layout, 8, 8 + 147);  // the first second, both ends
    EXPECT_EQ(std::count_if(visible.begin(), visible.end(), [](auto& p) { return p.section == 0; }), 3) << "beats";
}

// Of the tick marks, markers and regions that start at one point, the lane
// lays out only the one drawn on top (the last), whatever part of the point a
// range meets; a selected or dragged marker beneath it shows too.
TEST(TimelineLane, OneItemOfEachPointIsLaidOutWithTheChosenOnesBeneath) {
    auto song = TimelineTest::songTimeline(44100 * 60, 441);  // x = 8 + frame / 441
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    TimelineTest::addRegularBeats(*storage, 0, 50, 400, 4);  // a downbeat every 0.45 points
    // At points 8, 8, 9, 18, 18 and 19 (the pixel each rounds to).
    const std::vector<std::int64_t> at{0, 100, 300, 4410, 4610, 4631};
    std::vector<std::shared_ptr<TeskMarkerEntry>> markers;
    for (auto frame : at) markers.push_back(TimelineTest::addMarker(*storage, frame));
    // Two short regions at point 10, then one at 13.
    for (auto [start, length] : {std::pair<std::int64_t, std::int64_t>{1000, 50}, {1100, 50}, {2000, 44100}}) {
        // The starts fall at 10.27, 10.49 and 12.54, so the first two share point 10 and the third
        // rounds to 13.
        auto region = storage->newVerseRegionEntry();
        region->setRange({start, length});
        storage->addRegionEntry(region);
    }
    auto source = TimelineViewDataSource::make(song->timeline);
    auto lane = std::make_shared<Lane>();
    source->setDelegate(lane);
    source->setNoteEntryStorage(storage);
    source->setTimelineDisplay(TeskTimelineDisplay::bars);
    TimelineCollectionViewLayout layout;
    LaneHost host;
    host.source = source;
    layout.setCollectionView(&host);
    layout.setDelegate(source);
    // Collects the item numbers of one section in a range, taken straight from the source; the
    // layout needs no pass for this.
    const auto items = [&](double from, double to, TimelineSection section) {
        std::set<int> found;
        for (const auto& p : source->indexPathsOfItems(layout, from, to))
            if (p.section == int(section)) found.insert(p.item);
        return found;
    };

    // A point reaches half a point to either side. Thus 18.2 takes in point 18 but not 19, which
    // starts at 18.5, and 17.4 stops short of 18, which starts at 17.5.
    const struct {
        double from, to;
        std::set<int> markers;
    } ranges[] = {
        {0, 200, {1, 2, 4, 5}},
        {8.3, 200, {1, 2, 4, 5}},  // from within point 8: its last marker all the same
        {8.4, 18.2, {1, 2, 4}},
        {8.6, 17.4, {2}},  // point 9 alone: x 8.5 already rounds to it
    };
    for (const auto& r : ranges)
        EXPECT_EQ(items(r.from, r.to, TimelineSection::marker), r.markers) << r.from << " to " << r.to;
    // Region 0 shares point 10 with region 1, which lies on top of it, so region 0 is left out.
    EXPECT_EQ(items(0, 200, TimelineSection::region), (std::set<int>{1, 2}));
    // Downbeats 0.45 points apart keep a tick every 32 of them (14.4 points, past the
    // least minor spacing), a full one where a bar number stands, every 64.
    ASSERT_EQ(source->numberOfItems(TimelineSection::tickMark), 4);
    // Of the 100 downbeats, numbers 0, 32, 64 and 96 keep a tick. A bar is 200 frames, so the
    // second tick is at frame 6400, and the third, bar 64, is a full one.
    EXPECT_EQ(source->tickMarks()[1].location(), 32 * 200);
    EXPECT_TRUE(source->tickMarks()[2].isMajor());
    EXPECT_FALSE(source->tickMarks()[1].isMajor());
    // The tick at 8 is in the range; the next stands near 22.5, past its end.
    EXPECT_EQ(items(8, 18, TimelineSection::tickMark).size(), 1u);

    // The first marker chosen, the fourth dragged: both show beneath the others of their points.
    source->markItemSelected({int(TimelineSection::marker), 0});
    // Markers 0 and 3 are the ones covered at points 8 and 18. Being chosen adds them without
    // hiding the markers on top of them.
    source->beginMovingMarker(markers[3]);
    EXPECT_EQ(items(0, 200, TimelineSection::marker), (std::set<int>{0, 1, 2, 3, 4, 5}));
    // The range starts after point 8 has ended, so marker 0 stays out although it is still
    // selected.
    EXPECT_EQ(items(8.6, 200, TimelineSection::marker), (std::set<int>{2, 3, 4, 5})) << "only where they are";
    // Both states have to be undone for the covered markers to disappear again.
    source->cancelMovingMarker(markers[3]);
    source->markItemDeselected({int(TimelineSection::marker), 0});
    EXPECT_EQ(items(0, 200, TimelineSection::marker), (std::set<int>{1, 2, 4, 5}));
}

TEST(TimelineLayout, TheDebugLogTellsEachStepWhenSwitchedOn) {
    setenv("TESK_TIMELINE_LAYOUT_DEBUG", "", 1);  // present, even empty, switches it on
    // The layout has to be built while the variable is set: it is removed again before the first
    // logged step, and the log is still expected.
    Fixture f(std::vector<int>{});
    unsetenv("TESK_TIMELINE_LAYOUT_DEBUG");
    testing::internal::CaptureStderr();
    // Moves along x alone, so the logged answer is 0 and no invalidation follows.
    f.scroll(100);
    f.layout.invalidateTimelineScale(120, -35);
    const std::string log = testing::internal::GetCapturedStderr();
    for (const char* line :
         {"shouldInvalidateLayoutForBoundsChange: 0, newBounds {{100.000000, 0.000000} {800.000000, 60.000000}}",
          "invalidateTimelineScale entry, 0 items in cache, 120.000000 widthChange, -35.000000 originChange",
          "Adjusting content offset by {-35.000000,0.000000}", "Adjusting content size by {120.000000,0.000000}",
          "invalidateTimelineScale exit"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

    // Built after the variable was removed, so the same zoom step must write nothing.
    Fixture quiet(std::vector<int>{});
    testing::internal::CaptureStderr();
    quiet.layout.invalidateTimelineScale(120, -35);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
