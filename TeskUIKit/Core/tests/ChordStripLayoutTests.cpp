/*
 * Checks how the strip's layout asks, caches and places chords, and what the guitar, piano and
 * name managers answer it. In the layout tests a question goes from the layout through a counting
 * delegate to a real manager, which reads the data source and the viewport; the counts show which
 * answers were kept and which were asked again. The manager tests put the questions directly. A
 * layout works from its last prepare, so changing the viewport or the host has no effect on its
 * items until it is invalidated and prepared again.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <string>

#include "ChordStripFixtures.h"
#include "TeskUIKit/Core/ChordStrip/TeskChordEntryLayoutManagers.h"

using Tavrin::IndexPath;
using Tavrin::Rect;
using Tavrin::Size;
using ZOLTChordDrawing::ChordDisplay;
using ZOLTChordDrawing::ChordSize;
using namespace ChordStripTest;
using Attributes = TeskChordEntryCollectionViewLayoutAttributes;
using Context = TeskChordEntryCollectionViewLayoutInvalidationContext;

namespace {

// Plays the collection view with one section. The item count is a plain number that a test must
// set itself, and the visible rectangle serves as the bounds too, so moving it is a scroll.
struct Host final : Tavrin::CollectionLayoutHost {
    int count = 0;
    Rect visible{0, 0, 800, 118};
    int invalidations = 0;
    Size lastSizeAdjustment;
    int numberOfSections() const override { return 1; }
    int numberOfItems(int) const override { return count; }
    Rect bounds() const override { return visible; }
    Rect visibleRect() const override { return visible; }
    Tavrin::EdgeInsets contentInsets() const override { return {}; }
    void layoutDidInvalidate(const Tavrin::InvalidationContext& context) override {
        ++invalidations;
        lastSizeAdjustment = context.contentSizeAdjustment();
    }
};

// A real manager whose answers are counted by question.
struct Counting final : TeskChordEntryCollectionViewLayoutDelegate {
    // Passes each question on unchanged, so the layout gets real answers while the map counts
    // them. The four vertical measures share the key "metrics"; contentHeight and itemIndexes are
    // passed on uncounted.
    std::shared_ptr<TeskChordEntryLayoutManager> manager;
    std::map<std::string, int> asked;
    double contentWidth(TeskChordEntryCollectionViewLayout& l) override {
        ++asked["contentWidth"];
        return manager->contentWidth(l);
    }
    Size fullSize(std::size_t i, TeskChordEntryCollectionViewLayout& l) override {
        ++asked["fullSize"];
        return manager->fullSize(i, l);
    }
    Size compactSize(std::size_t i, TeskChordEntryCollectionViewLayout& l) override {
        ++asked["compactSize"];
        return manager->compactSize(i, l);
    }
    double xPosition(std::size_t i, TeskChordEntryCollectionViewLayout& l) override {
        ++asked["xPosition"];
        return manager->xPosition(i, l);
    }
    double midlineBottomOffset(TeskChordEntryCollectionViewLayout& l) override {
        ++asked["metrics"];
        return manager->midlineBottomOffset(l);
    }
    double midlineThickness(TeskChordEntryCollectionViewLayout& l) override {
        ++asked["metrics"];
        return manager->midlineThickness(l);
    }
    double itemBottomInset(TeskChordEntryCollectionViewLayout& l) override {
        ++asked["metrics"];
        return manager->itemBottomInset(l);
    }
    double compactItemBottomInset(TeskChordEntryCollectionViewLayout& l) override {
        ++asked["metrics"];
        return manager->compactItemBottomInset(l);
    }
    double contentHeight(TeskChordEntryCollectionViewLayout& l) override { return manager->contentHeight(l); }
    ChordDisplay chordDisplay(std::size_t i, TeskChordEntryCollectionViewLayout& l) override {
        ++asked["chordDisplay"];
        return manager->chordDisplay(i, l);
    }
    ChordSize chordSize(std::size_t i, TeskChordEntryCollectionViewLayout& l) override {
        ++asked["chordSize"];
        return manager->chordSize(i, l);
    }
    std::vector<std::size_t> itemIndexes(const Rect& r, TeskChordEntryCollectionViewLayout& l) override {
        return manager->itemIndexes(r, l);
    }
};

// Wires a document to a layout of its own rather than the manager's, so that the counting delegate
// can sit between the two. The layout refers to its delegate weakly, which is why the strip keeps
// `counting` as a member.
struct Strip {
    Document document;
    std::shared_ptr<TeskChordEntryContainerDataSource> source;
    // A minute at 44100 frames a second and 441 frames a point: 2646000 / 441 = 6000 points.
    std::shared_ptr<LaneViewportMapping> viewport = std::make_shared<LaneViewportMapping>(44100 * 60, 44100, 441);
    std::shared_ptr<TeskChordEntryLayoutManager> manager = TeskLabelOnlyChordEntryLayoutManager::make();
    std::shared_ptr<Counting> counting = std::make_shared<Counting>();
    std::shared_ptr<TeskChordEntryCollectionViewLayout> layout = std::make_shared<TeskChordEntryCollectionViewLayout>();
    Host host;

    explicit Strip(const std::vector<std::pair<std::int64_t, const char*>>& chords) {
        addChords(*document.storage, chords);
        source = document.makeDataSource();
        manager->dataSource = source;
        manager->viewportManager = viewport;
        counting->manager = manager;
        layout->delegate = counting;
        layout->setCollectionView(&host);
        // Set before prepare, which lays out as many items as the host reports.
        host.count = int(source->numberOfChords());
        layout->prepare();
    }
    std::string flags() const {
        std::string text;
        // Hidden is tested first because a hidden item is marked collapsed as well; the other way
        // round it would read as C.
        for (const auto& i : layout->chordItemLayout().items) text += i.isHidden ? 'H' : i.isCollapsed ? 'C' : 'F';
        return text;
    }
};

}  // namespace

TEST(ChordStripLayout, AZoomAsksTheXPositionsOnly) {
    // A second apart at 441 frames a point: 100 points apart, names 41 wide.
    Strip strip({{0, "C"}, {44100, "G"}, {88200, "Am"}, {132300, "F"}});
    EXPECT_EQ(strip.counting->asked["xPosition"], 4);
    EXPECT_EQ(strip.counting->asked["chordDisplay"], 4);
    EXPECT_EQ(strip.flags(), "FFFF");
    strip.counting->asked.clear();

    // Zoomed out ten times: 10 points apart, every chord but the last hidden.
    strip.viewport->setFramesPerPoint(4410);
    auto context = strip.layout->makeInvalidationContext();
    // Marks the places alone as stale. Names and sizes do not depend on the scale, so the layout
    // may keep them.
    static_cast<Context&>(*context).timelineScaleInvalidated = true;
    strip.layout->invalidateLayout(*context);
    strip.layout->prepare();
    EXPECT_EQ(strip.counting->asked["xPosition"], 4);
    // Reading a key that was never counted adds it with 0, so a question not asked since the clear
    // compares equal to 0.
    for (const char* other : {"fullSize", "compactSize", "chordDisplay", "chordSize", "metrics"})
        EXPECT_EQ(strip.counting->asked[other], 0) << other;
    // The last chord, at 38, keeps its full frame from 18 to 59. Even the compact frame of C, 33
    // wide around 8, reaches to 25 and overlaps it, and the chords between are nearer still.
    EXPECT_EQ(strip.flags(), "HHHF");
    // The hidden chords get no views: the one shown and the midline are the elements.
    const auto elements = strip.layout->layoutAttributesForElements({0, 0, 800, 118});
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0]->indexPath(), (IndexPath{0, 3}));
    // The second chord lies 10 points after the timeline's start, which is itself 8 points into
    // the content.
    EXPECT_EQ(strip.layout->chordItemLayout().items[1].xPosition, 8 + 10);
    // Sizes and displays are those from before.
    EXPECT_EQ(strip.layout->chordItemLayout().items[0].fullSize, Size(41, 37));

    // Scrolling asks nothing; a full invalidation asks everything again.
    strip.counting->asked.clear();
    auto scroll = strip.layout->invalidationContextForBoundsChange({300, 0, 800, 118});
    strip.layout->invalidateLayout(*scroll);
    strip.layout->prepare();
    EXPECT_EQ(strip.counting->asked["xPosition"], 0);
    // Without a context nothing is kept: names and sizes are asked again along with the places.
    strip.layout->invalidateLayout();
    strip.layout->prepare();
    EXPECT_EQ(strip.counting->asked["xPosition"], 4);
    EXPECT_EQ(strip.counting->asked["chordDisplay"], 4);
}

TEST(ChordStripLayout, AnswersItemsTheMidlineAndTheDropTarget) {
    Strip strip({{0, "C"}, {44100, "G"}});
    // Names regular: content 58 high, midline 18 above its bottom, items 37 high 4 below.
    auto elements = strip.layout->layoutAttributesForElements({0, 0, 800, 58});
    ASSERT_EQ(elements.size(), 3u);
    // The downcast relies on the items coming before the midline in the result, which is the third
    // element here.
    const auto& first = static_cast<const Attributes&>(*elements[0]);
    // Centred on its place at 8, it would start before the song: it starts at 0.
    EXPECT_EQ(first.frame(), Rect(0, 58 - 37 - 18 + 4, 41, 37));
    EXPECT_EQ(first.zIndex(), 100);
    EXPECT_EQ(first.chordDisplay, ChordDisplay::name(chord("C")));
    EXPECT_EQ(first.regularSize, Size(41, 37));
    EXPECT_EQ(elements[2]->elementKind(), "midline");

    // The second chord spans 88…129: a query ending at 88 misses it.
    EXPECT_EQ(strip.layout->layoutAttributesForElements({42, 0, 46, 58}).size(), 1u);
    EXPECT_EQ(strip.layout->layoutAttributesForElements({42, 0, 47, 58}).size(), 2u);

    // The target is one point wide and centred on the pointer, 250.3 - 0.5 = 249.8. It takes the
    // full content height whatever the pointer's y is.
    auto drop = strip.layout->layoutAttributesForDropTarget({250.3, 12});
    EXPECT_EQ(drop->frame(), Rect(249.8, 0, 1, 58));
    EXPECT_EQ(drop->indexPath(), (IndexPath{0, 0}));

    // The midline spans the content, and the visible width past it.
    const double width = strip.layout->chordItemLayout().contentSize.width;
    // A minute of song gives 8 + 6000 + 8 = 6016 points, so here the content is wider than the
    // visible 800.
    EXPECT_EQ(elements[2]->frame(), Rect(0, 40, std::max(width, 800.0), 2));

    // A scroll keeps the items, and the midline's start.
    strip.host.visible = {300, 0, 800, 58};
    auto scroll = strip.layout->invalidationContextForBoundsChange(strip.host.visible);
    // No list of items means that the scroll leaves all of them as they are.
    EXPECT_FALSE(scroll->invalidatedItemIndexPaths());
    strip.layout->invalidateLayout(*scroll);
    EXPECT_EQ(strip.layout->layoutAttributesForSupplementaryView("midline", {0, 0})->frame(),
              Rect(0, 40, std::max(width, 1100.0), 2));
    // A kind the layout does not know gets no attributes, even at a valid index path.
    EXPECT_FALSE(strip.layout->layoutAttributesForSupplementaryView("other", {0, 0}));
}

// A following view scrolls a point at a time: a scroll within the content
// moves neither the items nor the midline, and must not cost a prepare.
TEST(ChordStripLayout, OnlyABoundsChangeThatMovesTheMidlineOrTheContentInvalidates) {
    Strip strip({{0, "C"}, {44100, "G"}, {88200, "Am"}});
    const double width = strip.layout->chordItemLayout().contentSize.width;  // a minute at 441 frames a point
    ASSERT_GT(width, 2000);
    strip.layout->layoutAttributesForElements(strip.host.visible);  // the midline, as shown
    struct Case {
        Rect bounds;
        bool invalidates;
        const char* what;
    };
    // The cases only ask and apply nothing, so each is judged against the same prepared layout.
    // The fourth rectangle ends at width + 100, past the midline's end, and the last starts at
    // -50, before its start; the first three stay within the content.
    for (const Case& c : {Case{{1, 0, 800, 118}, false, "a point's scroll"},
                          Case{{width - 800, 0, 800, 118}, false, "scrolled to the end"},
                          Case{{0, 0, 900, 118}, false, "wider, within the content"},
                          Case{{width - 700, 0, 800, 118}, true, "past the end: the midline reaches further"},
                          Case{{-50, 0, 800, 118}, true, "before the start"}})
        EXPECT_EQ(strip.layout->shouldInvalidateLayoutForBoundsChange(c.bounds), c.invalidates) << c.what;
    // A zoom changes the content's width: the next bounds change invalidates.
    strip.viewport->setFramesPerPoint(441.0 / 1.5);
    // The same rectangle was a harmless scroll in the first case above. Now 441 / 1.5 = 294 frames
    // a point stretch the minute from 6000 to 9000 points, and the prepared width no longer fits.
    EXPECT_TRUE(strip.layout->shouldInvalidateLayoutForBoundsChange({1, 0, 800, 118}));
}

TEST(ChordStripLayout, AWiderContentInvalidatesEveryItemAndTheScale) {
    Strip strip({{0, "C"}, {44100, "G"}, {88200, "Am"}});
    const double before = strip.layout->chordItemLayout().contentSize.width;
    strip.viewport->setFramesPerPoint(441.0 / 1.5);
    // The visible rectangle is the one the host already has, so the changed content width alone
    // causes what the context reports.
    auto context = strip.layout->invalidationContextForBoundsChange(strip.host.visible);
    ASSERT_TRUE(context->invalidatedItemIndexPaths());
    EXPECT_EQ(context->invalidatedItemIndexPaths()->size(), 3u);
    EXPECT_TRUE(static_cast<Context&>(*context).timelineScaleInvalidated);
    // The adjustment is the difference between the new and the prepared width, not the new width
    // itself.
    EXPECT_EQ(context->contentSizeAdjustment().width, strip.viewport->lastSamplePoint() - before);
}

TEST(ChordStripLayout, AMeasuredSizeReplacesTheAskedOneForThatItemOnly) {
    Strip strip({{0, "C"}, {44100, "G"}});
    auto original = std::static_pointer_cast<Attributes>(strip.layout->layoutAttributesForItem({0, 1}));
    // Changes go into a copy, because the original has to keep the laid out size for the
    // comparison. An untouched copy asks for nothing.
    auto preferred = std::static_pointer_cast<Attributes>(original->copy());
    EXPECT_FALSE(strip.layout->shouldInvalidateLayoutForPreferredLayoutAttributes(*preferred, *original));
    preferred->regularSize = Size{60, 37};
    ASSERT_TRUE(strip.layout->shouldInvalidateLayoutForPreferredLayoutAttributes(*preferred, *original));
    auto context = strip.layout->invalidationContextForPreferredLayoutAttributes(*preferred, *original);
    EXPECT_EQ(*context->invalidatedItemIndexPaths(), (Tavrin::IndexPathSet{{0, 1}}));
    // Read without another invalidate or prepare: the measured width is in the layout once the
    // context has been made.
    EXPECT_EQ(strip.layout->layoutAttributesForItem({0, 1})->frame().width(), 60);
    EXPECT_EQ(strip.layout->layoutAttributesForItem({0, 0})->frame().width(), 41);
    // At 60 wide the second chord starts at 108 - 30 = 78, still clear of the first one's end at
    // 41.
    EXPECT_FALSE(strip.layout->chordItemLayout().items[0].isCollapsed);
}

TEST(ChordStripLayout, WithoutADelegateTheLayoutIsEmpty) {
    TeskChordEntryCollectionViewLayout layout;
    Host host;
    // The host reports items, so the empty result comes from the missing delegate and not from an
    // empty strip.
    host.count = 3;
    layout.setCollectionView(&host);
    layout.prepare();
    EXPECT_EQ(layout.collectionViewContentSize(), Size());
    EXPECT_TRUE(layout.layoutAttributesForElements({0, 0, 800, 100}).empty());
}

// One delegate object serves all three managers in turn, so its size is set before each group of
// questions; otherwise the large size left by one manager would reach the next.
TEST(ChordStripLayoutManagers, MetricsAndEstimatedSizesFollowTheChordSize) {
    Document document;
    addChords(*document.storage, {{44100, "C"}});
    auto source = document.makeDataSource();
    struct SizeDelegate : TeskChordEntryLayoutManagerDelegate {
        ChordSize size = ChordSize::regular;
        double availableHeight(TeskChordEntryLayoutManager&) override { return 100; }
        ChordSize chordSize(TeskChordEntryLayoutManager&) override { return size; }
    };
    auto sizes = std::make_shared<SizeDelegate>();
    struct Case {
        std::shared_ptr<TeskChordEntryLayoutManager> manager;
        double regularHeight, largeHeight;
        Size regularFull, regularCompact, largeFull, largeCompact;
    };
    const std::vector<Case> cases = {
        {TeskGuitarChordEntryLayoutManager::make(), 118, 170, {82, 106}, {42, 66}, {119, 169}, {49, 103}},
        {TeskSimplePianoChordEntryLayoutManager::make(), 96, 131, {87, 68}, {35, 49}, {122, 105}, {49, 71}},
        {TeskLabelOnlyChordEntryLayoutManager::make(), 58, 66, {41, 37}, {33, 33}, {70, 48}, {47, 39}},
    };
    for (const auto& c : cases) {
        c.manager->dataSource = source;
        auto& layout = *c.manager->layout();
        EXPECT_EQ(c.manager->layout()->delegate.lock(), c.manager);
        // Asked before the delegate is set, which shows the size a manager falls back to.
        EXPECT_EQ(c.manager->contentHeight(layout), c.regularHeight);  // no delegate: regular
        c.manager->delegate = sizes;
        sizes->size = ChordSize::regular;
        EXPECT_EQ(c.manager->fullSize(0, layout), c.regularFull);
        EXPECT_EQ(c.manager->compactSize(0, layout), c.regularCompact);
        sizes->size = ChordSize::large;
        EXPECT_EQ(c.manager->contentHeight(layout), c.largeHeight);
        EXPECT_EQ(c.manager->fullSize(0, layout), c.largeFull);
        EXPECT_EQ(c.manager->compactSize(0, layout), c.largeCompact);
        EXPECT_EQ(c.manager->chordSize(0, layout), ChordSize::large);
        // No viewport: nothing is placed.
        EXPECT_EQ(c.manager->contentWidth(layout), 0);
        EXPECT_EQ(c.manager->xPosition(0, layout), 0);
        EXPECT_TRUE(c.manager->itemIndexes({0, 0, 1000, 10}, layout).empty());
    }
    // Names keep their midline when the size changes.
    EXPECT_EQ(cases[2].manager->midlineBottomOffset(*cases[2].manager->layout()), 18);
}

// The items of a fresh layout, all at once: what each question answers, with
// the size read once and each chord's shape asked once.
TEST(ChordStripLayoutManagers, AllItemsAtOnceAreTheAnswersOfEachQuestion) {
    Document document;
    addChords(*document.storage, {{0, "C"}, {44100, "G/B"}, {88200, "Am"}});
    auto source = document.makeDataSource();
    struct SizeDelegate : TeskChordEntryLayoutManagerDelegate {
        int reads = 0;
        double availableHeight(TeskChordEntryLayoutManager&) override { return 100; }
        ChordSize chordSize(TeskChordEntryLayoutManager&) override {
            ++reads;
            return ChordSize::large;
        }
    };
    auto viewport = std::make_shared<LaneViewportMapping>(44100 * 10, 44100, 441);
    for (auto manager : std::vector<std::shared_ptr<TeskChordEntryLayoutManager>>{
             TeskGuitarChordEntryLayoutManager::make(), TeskSimplePianoChordEntryLayoutManager::make(),
             TeskLabelOnlyChordEntryLayoutManager::make()}) {
        // A new counter for each manager, so that its reads start at 0.
        auto sizes = std::make_shared<SizeDelegate>();
        manager->dataSource = source;
        manager->viewportManager = viewport;
        manager->delegate = sizes;
        auto& layout = *manager->layout();
        // Reset for each manager, since all of them ask the same chord manager and the count would
        // otherwise add up.
        document.chordManager->shapeQuestions = 0;
        const auto items = manager->items(3, layout);
        EXPECT_EQ(sizes->reads, 1);
        const int shapes = document.chordManager->shapeQuestions;
        // An upper bound rather than an exact count: three chords allow three questions, but a
        // manager that shows names alone asks for no shape.
        EXPECT_LE(shapes, 3);
        ASSERT_EQ(items.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            // The single questions are compared with the items made above, so a difference between
            // the two ways of answering shows at the chord's index.
            EXPECT_EQ(items[i].xPosition, manager->xPosition(i, layout)) << i;
            EXPECT_EQ(items[i].chordDisplay, manager->chordDisplay(i)) << i;
            EXPECT_EQ(items[i].chordSize, ChordSize::large) << i;
            EXPECT_EQ(items[i].fullSize, manager->fullSize(i, layout)) << i;
            EXPECT_EQ(items[i].compactSize, manager->compactSize(i, layout)) << i;
            // The items come without overlap flags; collapsing and hiding are left to the layout's
            // own pass.
            EXPECT_FALSE(items[i].isHidden || items[i].isCollapsed || items[i].isHidingOthers) << i;
        }
        EXPECT_GT(sizes->reads, 1 + 3) << "each question reads the size again";
    }
}

TEST(ChordStripLayoutManagers, DisplaysShowTheTransposedChordWithTheEntrysShape) {
    Document document;
    auto entries = addChords(*document.storage, {{0, "C"}, {44100, "G/B"}});
    const auto userShape = ZOLTChordShape::shapeForFretNumberString("x32010");
    // Planted directly in the map, so neither an undo step nor a notification is involved.
    document.chordManager->userShapes[entries[0]->eventId()] = userShape;
    document.settings->setLeftHandedChords(true);
    document.transposition->setTranspositionInterval(2);
    auto source = document.makeDataSource();
    auto guitar = TeskGuitarChordEntryLayoutManager::make();
    auto piano = TeskSimplePianoChordEntryLayoutManager::make();
    auto names = TeskLabelOnlyChordEntryLayoutManager::make();
    for (auto manager : std::vector<std::shared_ptr<TeskChordEntryLayoutManager>>{guitar, piano, names})
        manager->dataSource = source;

    // The interval of 2 turns the stored C into D, while the user shape is passed on exactly as it
    // was set: only the chord is transposed.
    EXPECT_EQ(guitar->chordDisplay(0), ChordDisplay::guitar(chord("D"), userShape, true));
    const auto piano1 = piano->chordDisplay(1);
    ASSERT_TRUE(piano1.asSimplePiano());
    EXPECT_EQ(piano1.chord(), chord("A/C#"));
    EXPECT_EQ(piano1.asSimplePiano()->keyMask.rootIndex, 1);  // the bass, C#
    // Cleared after the guitar and piano displays, which may have asked for shapes, so the 0 below
    // belongs to the names manager alone.
    document.chordManager->shapeQuestions = 0;
    EXPECT_EQ(names->chordDisplay(1), ChordDisplay::name(chord("A/C#")));
    EXPECT_EQ(document.chordManager->shapeQuestions, 0);
    // The stored chord is untouched.
    EXPECT_EQ(*source->chordEntry(0)->chord(), chord("C"));
}

TEST(ChordStripLayoutManagers, RectanglesMapToTheEntriesBetweenTheirFrames) {
    Document document;
    addChords(*document.storage, {{0, "C"}, {44100, "G"}, {88200, "Am"}});
    auto source = document.makeDataSource();
    auto manager = TeskLabelOnlyChordEntryLayoutManager::make();
    manager->dataSource = source;
    auto viewport = std::make_shared<LaneViewportMapping>(44100 * 10, 44100, 441);
    manager->viewportManager = viewport;
    auto& layout = *manager->layout();
    // 44100 / 441 = 100 points into the song, plus the 8 points before its start.
    EXPECT_EQ(manager->xPosition(1, layout), 108);
    // Ten seconds make 1000 points, with 8 points left free on either side.
    EXPECT_EQ(manager->contentWidth(layout), 8 + 1000 + 8);
    // The rectangle spans 50…210. Less the 8 points before the song, that is frames 42 * 441 =
    // 18522 to 202 * 441 = 89082, which takes in 44100 and 88200 but not 0.
    EXPECT_EQ(manager->itemIndexes({50, 0, 160, 10}, layout), (std::vector<std::size_t>{1, 2}));
}
