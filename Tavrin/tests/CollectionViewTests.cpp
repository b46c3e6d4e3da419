#include <QApplication>
#include <QMimeData>
#include <QPaintEvent>
#include <QTest>

#include <gtest/gtest.h>

#include "Tavrin/CollectionView.h"
#include "TestSupport/Qt/WidgetProbe.h"
#include "gallery/GalleryWindow.h"

using namespace Tavrin;

namespace {

// An item whose view counts its paints and remembers which element it shows.
class CountingItem : public CollectionViewItem {
public:
    static inline std::set<IndexPath> painted;
    static inline int made = 0;
    CountingItem() { ++made; }
    IndexPath shown;
    void apply(const LayoutAttributes& a) override { shown = a.indexPath(); }

protected:
    QWidget* loadView() override {
        class V : public QWidget {
        public:
            explicit V(CountingItem* item) : item_(item) {}
            void paintEvent(QPaintEvent*) override { painted.insert(item_->shown); }
            CountingItem* item_;
        };
        return new V(this);
    }
};

class CountingSource : public CollectionViewDataSource {
public:
    explicit CountingSource(int count) : count(count) {}
    int numberOfItems(CollectionView&, int) override { return count; }
    CollectionViewItem* item(CollectionView& view, const IndexPath& path) override {
        ++asked;
        return view.makeItem("cell", path);
    }
    int count;
    int asked = 0;
};

struct Selections : CollectionViewDelegate {
    std::vector<std::string> calls;
    IndexPathSet refuse;
    IndexPathSet shouldSelectItems(CollectionView&, const IndexPathSet& p) override {
        IndexPathSet allowed;
        for (const auto& x : p)
            if (!refuse.count(x)) allowed.insert(x);
        return allowed;
    }
    void didSelectItems(CollectionView&, const IndexPathSet& p) override {
        for (const auto& x : p) calls.push_back("select " + toString(x));
    }
    void didDeselectItems(CollectionView&, const IndexPathSet& p) override {
        for (const auto& x : p) calls.push_back("deselect " + toString(x));
    }
};

// Shows a collection view of counting items at a size, laid out.
void present(CollectionView& view, QSize size, std::shared_ptr<CollectionViewLayout> layout,
             std::shared_ptr<CollectionViewDataSource> source) {
    view.resize(size);
    view.registerItem<CountingItem>("cell");
    view.setCollectionViewLayout(std::move(layout));
    view.setDataSource(std::move(source));
    view.show();
    view.layoutIfNeeded();
}

std::shared_ptr<FlowLayout> rows(Size item) {
    auto layout = std::make_shared<FlowLayout>();
    layout->itemSize = item;
    return layout;
}

// A lane of the gallery's kind in a window of its width, laid out.
std::unique_ptr<Gallery::Lane> showLane(QWidget& window, int width, double contentWidth) {
    auto lane = Gallery::Lane::make(&window, contentWidth);
    lane->view->setGeometry(0, 0, width, 140);
    window.resize(width, 140);
    window.show();
    lane->view->layoutIfNeeded();
    return lane;
}

}  // namespace

TEST(CollectionView, OfTenThousandItemsOnlyTheVisibleOnesAreMadeAndPainted) {
    CountingItem::painted.clear();
    CountingItem::made = 0;
    CollectionView view;
    auto source = std::make_shared<CountingSource>(10000);
    present(view, {400, 300}, rows({50, 20}), source);
    view.grab();  // paints what is shown

    const Rect visible = view.documentVisibleRect();
    const int perRow = int(visible.width() / 50);
    const int rows = int(std::ceil(visible.height() / 20));
    const int visibleCount = perRow * rows;
    EXPECT_EQ(view.contentSize().height, std::ceil(10000.0 / perRow) * 20);
    EXPECT_EQ(int(view.indexPathsForVisibleItems().size()), visibleCount);
    EXPECT_EQ(source->asked, visibleCount);
    EXPECT_EQ(CountingItem::made, visibleCount);
    ASSERT_FALSE(CountingItem::painted.empty());
    for (const auto& p : CountingItem::painted) EXPECT_LT(p.item, visibleCount) << toString(p);

    // Far down: the views of the first rows are reused, not made anew.
    CountingItem::painted.clear();
    view.setContentOffset({0, 20000});
    view.grab();
    const int firstRow = int(20000 / 20);
    EXPECT_LE(CountingItem::made, visibleCount + perRow);  // at most one row more while a row is cut
    ASSERT_FALSE(CountingItem::painted.empty());
    for (const auto& p : CountingItem::painted) {
        EXPECT_GE(p.item, firstRow * perRow) << toString(p);
        EXPECT_LT(p.item, (firstRow + rows + 1) * perRow) << toString(p);
    }
    EXPECT_LE(int(view.indexPathsForVisibleItems().size()), visibleCount + perRow);
}

TEST(CollectionView, HitTestingTakesTheTopmostItemAndPassesBelowWhereAnItemAnswersNone) {
    QWidget window;
    auto lane = Gallery::Lane::make(&window, 800);
    // A region from 100 to 400 (its item reaches 12 points further on each side)
    // and a marker inside it, above it.
    lane->model[1] = {{100, 300, "Verse"}};
    lane->model[2] = {{200, 0, {}}};
    lane->view->reloadData();
    lane->view->setGeometry(0, 0, 600, 140);
    window.resize(600, 140);
    window.show();
    lane->view->layoutIfNeeded();
    struct Case {
        const char* what;
        Point at;
        std::optional<IndexPath> item;
    } cases[] = {
        {"the marker above the region", {200, 60}, IndexPath{2, 0}},
        {"the region's body", {150, 60}, IndexPath{1, 0}},
        {"a hidden handle: nothing below", {95, 60}, std::nullopt},
        {"a tick mark", {100, 5}, IndexPath{0, 4}},
        {"empty lane", {500, 115}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(lane->view->indexPathForItem(c.at), c.item) << c.what;

    // Clicks go where hit testing says: the body selects the region, and once
    // selected its handle takes clicks too.
    auto click = [&](Point p) { QTest::mouseClick(lane->view->viewport(), Qt::LeftButton, {}, QPoint(int(p.x), int(p.y))); };
    click({95, 60});
    EXPECT_TRUE(lane->view->selectionIndexPaths().empty());
    click({150, 60});
    EXPECT_EQ(lane->view->selectionIndexPaths(), (IndexPathSet{{1, 0}}));
    EXPECT_EQ(lane->view->indexPathForItem({95, 60}), (IndexPath{1, 0}));
    auto* region = static_cast<Gallery::RegionItem*>(lane->view->item({1, 0}));
    EXPECT_EQ(lane->view->hitTarget(QPoint(95, 60)), region->leftHandle());
    click({500, 115});
    EXPECT_TRUE(lane->view->selectionIndexPaths().empty());
}

TEST(CollectionView, ClickSelectionAsksTheDelegate) {
    QWidget window;
    auto lane = showLane(window, 900, 1200);
    auto selections = std::make_shared<Selections>();
    lane->view->setDelegate(selections);
    auto click = [&](int x, int y) { QTest::mouseClick(lane->view->viewport(), Qt::LeftButton, {}, QPoint(x, y)); };
    click(200, 60);  // the first region
    click(600, 60);  // the second
    selections->refuse = {{1, 0}};
    click(200, 60);  // refused: the second stays
    click(600, 60);  // already selected: nothing
    click(800, 115); // empty: deselects
    EXPECT_EQ(selections->calls, (std::vector<std::string>{"select [1,0]", "deselect [1,0]", "select [1,1]", "deselect [1,1]"}));
}

TEST(CollectionView, BatchUpdatesCarryTheSelectionAndTheShownItemsAlong) {
    CountingItem::made = 0;
    CollectionView view;
    auto source = std::make_shared<CountingSource>(10);
    present(view, {200, 400}, rows({200, 20}), source);
    view.selectItems({{0, 5}});
    CollectionViewItem* fifth = view.item({0, 5});
    ASSERT_NE(fifth, nullptr);
    EXPECT_TRUE(fifth->isSelected());
    const int asked = source->asked;

    source->count = 12;
    std::vector<bool> completions;
    view.performBatchUpdates([&] { view.insertItems({{0, 0}, {0, 3}}); },
                             [&](bool finished) { completions.push_back(finished); });
    EXPECT_EQ(completions, (std::vector<bool>{true}));
    EXPECT_EQ(view.selectionIndexPaths(), (IndexPathSet{{0, 7}}));
    EXPECT_EQ(view.item({0, 7}), fifth);  // the same view, moved with its data
    EXPECT_EQ(source->asked, asked + 2);   // only the new ones were asked for

    source->count = 11;
    view.deleteItems({{0, 1}});
    view.layoutIfNeeded();
    EXPECT_EQ(view.selectionIndexPaths(), (IndexPathSet{{0, 6}}));

    source->count = 10;
    view.deleteItems({{0, 6}});
    view.layoutIfNeeded();
    EXPECT_TRUE(view.selectionIndexPaths().empty());

    const int before = source->asked;
    view.reloadItems({{0, 2}});
    view.layoutIfNeeded();
    EXPECT_EQ(source->asked, before + 1);
}

namespace {
// A row of items whose widths their views decide; counts its passes.
class SelfSizingRow : public CollectionViewLayout {
public:
    std::vector<double> widths;
    int prepares = 0, boundsQuestions = 0;
    void prepare() override {
        ++prepares;
        widths.resize(std::size_t(collectionView()->numberOfItems(0)), 10);
    }
    Size collectionViewContentSize() const override {
        double w = 0;
        for (double x : widths) w += x;
        return {w, 30};
    }
    Rect frameOf(int i) const {
        double x = 0;
        for (int k = 0; k < i; ++k) x += widths[std::size_t(k)];
        return {x, 0, widths[std::size_t(i)], 30};
    }
    std::vector<LayoutAttributesPtr> layoutAttributesForElements(const Rect& rect) override {
        std::vector<LayoutAttributesPtr> result;
        for (int i = 0; i < int(widths.size()); ++i)
            if (frameOf(i).intersects(rect)) result.push_back(layoutAttributesForItem({0, i}));
        return result;
    }
    LayoutAttributesPtr layoutAttributesForItem(const IndexPath& p) override {
        auto a = LayoutAttributes::forItem(p);
        a->setFrame(frameOf(p.item));
        return a;
    }
    bool shouldInvalidateLayoutForBoundsChange(const Rect& b) override {
        ++boundsQuestions;
        return b.size != collectionView()->visibleRect().size;
    }
    bool shouldInvalidateLayoutForPreferredLayoutAttributes(const LayoutAttributes& preferred,
                                                            const LayoutAttributes& original) override {
        return preferred.size().width != original.size().width;
    }
    std::unique_ptr<InvalidationContext> invalidationContextForPreferredLayoutAttributes(
        const LayoutAttributes& preferred, const LayoutAttributes& original) override {
        widths[std::size_t(preferred.indexPath().item)] = preferred.size().width;
        return CollectionViewLayout::invalidationContextForPreferredLayoutAttributes(preferred, original);
    }
};
}  // namespace

TEST(CollectionView, SelfSizingItemsTakeTheirFittingWidthWhenTheLayoutAgrees) {
    CollectionView view;
    view.resize(800, 60);
    auto layout = std::make_shared<SelfSizingRow>();
    auto source = std::make_shared<Gallery::GridDataSource>(3);
    view.registerItem<Gallery::PillItem>("pill");
    view.setCollectionViewLayout(layout);
    view.setDataSource(source);
    view.show();
    view.layoutIfNeeded();
    double x = 0;
    for (int i = 0; i < 3; ++i) {
        auto* item = static_cast<Gallery::PillItem*>(view.item({0, i}));
        ASSERT_NE(item, nullptr);
        const double fitting = item->contentView()->sizeHint().width();
        EXPECT_GT(fitting, 40);  // "Item n" with its padding
        EXPECT_EQ(layout->widths[std::size_t(i)], fitting);
        EXPECT_EQ(item->view()->geometry(), QRect(int(x), 0, int(fitting), 30));
        x += fitting;
    }
}

TEST(CollectionView, ScrollingAsksTheLayoutButInvalidatesOnlyWhenItSaysSo) {
    CollectionView view;
    auto layout = std::make_shared<SelfSizingRow>();
    present(view, {300, 60}, layout, std::make_shared<CountingSource>(100));
    const int prepares = layout->prepares;
    view.setContentOffset({200, 0});
    view.layoutIfNeeded();
    EXPECT_GT(layout->boundsQuestions, 0);
    EXPECT_EQ(layout->prepares, prepares);
    EXPECT_EQ(view.contentOffset(), (Point{200, 0}));
    view.resize(400, 80);
    view.layoutIfNeeded();
    EXPECT_EQ(layout->prepares, prepares + 1);
}

namespace {
// An item that counts what the collection view asks of it; the widths it
// prefers are set by index, the others keep the layout's.
class MeasuredItem : public CollectionViewItem {
public:
    static inline int made = 0, applied = 0, measured = 0;
    static inline std::map<int, double> prefers;
    MeasuredItem() { ++made; }
    int index = -1;
    void apply(const LayoutAttributes& a) override {
        ++applied;
        index = a.indexPath().item;
    }
    LayoutAttributesPtr preferredLayoutAttributesFitting(LayoutAttributesPtr a) override {
        ++measured;
        if (auto it = prefers.find(a->indexPath().item); it != prefers.end()) a->setSize({it->second, a->size().height});
        return a;
    }
};
}  // namespace

// A scroll step asks for, applies and measures only the items that come into
// sight, in the same pass as the scroll: the others only move with the pixels.
TEST(CollectionView, AScrollStepTouchesOnlyTheItemsThatComeIntoSight) {
    MeasuredItem::made = MeasuredItem::applied = MeasuredItem::measured = 0;
    MeasuredItem::prefers.clear();
    for (int i = 40; i < 100; ++i) MeasuredItem::prefers[i] = 40;  // wider than the layout thinks
    CollectionView view;
    view.resize(300, 60);
    auto layout = std::make_shared<SelfSizingRow>();
    layout->widths.assign(100, 25);
    auto source = std::make_shared<CountingSource>(100);
    view.registerItem<MeasuredItem>("cell");
    view.setCollectionViewLayout(layout);
    view.setDataSource(source);
    view.show();
    view.layoutIfNeeded();
    std::size_t mostShown = view.visibleItems().size();

    struct Step {
        double x;
        bool sizesChange;  // an item that comes in prefers another width
    };
    for (const Step step : {Step{1, false}, Step{4, false}, Step{30, false}, Step{200, false}, Step{90, false},
                            Step{900, true}, Step{895, false}}) {
        SCOPED_TRACE(step.x);
        const IndexPathSet before = view.indexPathsForVisibleItems();
        MeasuredItem::applied = MeasuredItem::measured = source->asked = 0;
        const int prepares = layout->prepares;
        view.setContentOffset({step.x, 0});
        const IndexPathSet after = view.indexPathsForVisibleItems();  // no layoutIfNeeded: the same frame
        IndexPathSet entering;
        for (const auto& p : after)
            if (!before.count(p)) entering.insert(p);
        if (!step.sizesChange) {
            EXPECT_EQ(source->asked, int(entering.size()));
            EXPECT_EQ(MeasuredItem::applied, int(entering.size()));
            EXPECT_EQ(MeasuredItem::measured, int(entering.size()));
            EXPECT_EQ(layout->prepares, prepares);
        }
        mostShown = std::max(mostShown, after.size());
        // Every shown item is where the layout puts it, at the width it prefers.
        ASSERT_FALSE(after.empty());
        for (const auto& p : after) {
            auto* item = static_cast<MeasuredItem*>(view.item(p));
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->index, p.item);
            const Rect frame = layout->frameOf(p.item);
            EXPECT_EQ(frame.width(), p.item >= 40 ? 40 : 25) << toString(p);
            EXPECT_EQ(item->view()->geometry(), QRect(int(frame.minX() - step.x), 0, int(frame.width()), 30))
                << toString(p);
        }
    }
    // The views of the items that left were reused for those that came in.
    EXPECT_LE(MeasuredItem::made, int(mostShown));
}

TEST(CollectionView, DecorationViewsComeFromTheKindTheLayoutRegistered) {
    QWidget window;
    auto lane = Gallery::Lane::make(&window, 200);
    lane->model[1].clear();
    lane->model[2].clear();
    lane->view->reloadData();
    lane->view->setGeometry(0, 0, 600, 140);
    window.resize(600, 140);
    window.show();
    lane->view->layoutIfNeeded();
    std::vector<QWidget*> backgrounds;
    for (auto* child : lane->view->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (dynamic_cast<Gallery::LaneBackgroundView*>(child) && child->isVisible()) backgrounds.push_back(child);
    ASSERT_EQ(backgrounds.size(), 1u);  // the one beyond the end; the one before the start lies left of the view
    EXPECT_EQ(backgrounds[0]->geometry().left(), 201);  // the content ends after the last tick (200 + 1)
    const QImage picture = TestSupport::grab(lane->view);
    TestSupport::savePicture(picture, "lane");
    EXPECT_TRUE(TestSupport::sameColor(TestSupport::pixel(picture, 400, 60), systemColor("underPageBackgroundColor", lane->view), 12));
}

TEST(CollectionView, AutoscrollMovesTowardAPointOutsideTheView) {
    CollectionView view;
    present(view, {300, 60}, std::make_shared<SelfSizingRow>(), std::make_shared<CountingSource>(100));  // 1000 points wide
    EXPECT_FALSE(view.autoscroll(QPoint(150, 20)));  // inside: stays
    EXPECT_TRUE(view.autoscroll(QPoint(view.viewport()->width() + 39, 20)));
    EXPECT_EQ(view.contentOffset().x, 40);
    EXPECT_TRUE(view.autoscroll(QPoint(-10, 20)));
    EXPECT_EQ(view.contentOffset().x, 30);
    EXPECT_FALSE(view.autoscroll(QPoint(-100, 20)) && view.contentOffset().x < 0);
    EXPECT_EQ(view.contentOffset().x, 0);  // never before the start
}

TEST(CollectionView, AWrapperForwardsToTheDataSourceItWrapsWhileThatLives) {
    CollectionView view;
    view.resize(200, 100);
    auto layout = std::make_shared<FlowLayout>();
    layout->itemSize = {200, 20};
    auto source = std::make_shared<CountingSource>(3);
    auto wrapper = std::make_shared<CollectionViewDataSourceWrapper>(source);
    registerReusableCell<CountingItem>(view);
    view.registerItem<CountingItem>("cell");
    view.setCollectionViewLayout(layout);
    view.setDataSource(wrapper);
    view.show();
    view.layoutIfNeeded();
    EXPECT_EQ(view.indexPathsForVisibleItems().size(), 3u);
    EXPECT_NE(dequeueReusableCell<CountingItem>(view, {0, 0}), nullptr);
    source.reset();
    view.reloadData();
    view.layoutIfNeeded();
    EXPECT_TRUE(view.indexPathsForVisibleItems().empty());
}

namespace {
// A row whose drop target is a one-point line under the pointer.
class DropRow : public SelfSizingRow {
public:
    LayoutAttributesPtr layoutAttributesForDropTarget(Point p) override {
        auto a = LayoutAttributes::forInterItemGap({0, 0});
        a->setFrame({p.x - 0.5, 0, 1, 30});
        return a;
    }
};

struct Dropping : CollectionViewDelegate {
    std::vector<std::string> calls;
    Qt::DropAction validateDrop(CollectionView&, const QMimeData& data, Point, IndexPath& proposed,
                                DropOperation& operation) override {
        if (!data.hasFormat("application/x-chord")) return Qt::IgnoreAction;
        operation = DropOperation::before;
        return Qt::MoveAction;
    }
    bool acceptDrop(CollectionView&, const QMimeData& data, Point at, const IndexPath&, DropOperation) override {
        calls.push_back(data.data("application/x-chord").toStdString() + " at " + std::to_string(int(at.x)));
        return true;
    }
};

struct GapSource : CountingSource {
    using CountingSource::CountingSource;
    CollectionReusableView* supplementaryView(CollectionView& view, const std::string& kind, const IndexPath& path) override {
        return view.makeSupplementaryView(kind, "gap", path);
    }
};
}  // namespace

TEST(CollectionView, ADropIsValidatedShownAtTheLayoutsTargetAndAccepted) {
    CollectionView view;
    view.resize(300, 60);
    auto layout = std::make_shared<DropRow>();
    auto source = std::make_shared<GapSource>(5);
    auto delegate = std::make_shared<Dropping>();
    view.registerItem<CountingItem>("cell");
    view.registerSupplementaryView<CollectionReusableView>(kInterItemGapIndicatorKind, "gap");
    view.setCollectionViewLayout(layout);
    view.setDataSource(source);
    view.setDelegate(delegate);
    view.show();
    view.layoutIfNeeded();
    view.setContentOffset({0, 0});

    QMimeData other;
    other.setText("not a chord");
    QDragEnterEvent refused(QPoint(20, 10), Qt::MoveAction, &other, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view.viewport(), &refused);
    EXPECT_FALSE(refused.isAccepted());

    QMimeData chord;
    chord.setData("application/x-chord", "Am7");
    QDragEnterEvent enter(QPoint(20, 10), Qt::MoveAction, &chord, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(QPoint(25, 10), Qt::MoveAction, &chord, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view.viewport(), &move);
    EXPECT_TRUE(move.isAccepted());
    EXPECT_EQ(move.dropAction(), Qt::MoveAction);
    // The gap indicator stands where the layout put the drop target.
    CollectionReusableView* gap = nullptr;
    for (auto* child : view.viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible() && child->width() == 1) gap = static_cast<CollectionReusableView*>(child);
    ASSERT_NE(gap, nullptr);
    EXPECT_EQ(gap->geometry(), QRect(25, 0, 1, 30));

    QDropEvent drop(QPointF(25, 10), Qt::MoveAction, &chord, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view.viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"Am7 at 25"}));
    EXPECT_FALSE(gap->isVisible());
}

// A zoom keeps the point under the view's origin in place: the layout's
// invalidation carries the change of content width and of the scroll origin.
TEST(CollectionView, ContentAdjustmentsOfAnInvalidationMoveTheScrollOrigin) {
    CollectionView view;
    auto layout = std::make_shared<SelfSizingRow>();
    present(view, {300, 60}, layout, std::make_shared<CountingSource>(100));  // 1000 points wide
    view.setContentOffset({200, 0});
    const int prepares = layout->prepares;
    for (double& w : layout->widths) w *= 2;
    auto context = layout->makeInvalidationContext();
    context->setContentSizeAdjustment({1000, 0});
    context->setContentOffsetAdjustment({200, 0});
    layout->invalidateLayout(*context);
    view.layoutIfNeeded();
    EXPECT_EQ(view.contentOffset(), (Point{400, 0}));
    EXPECT_EQ(view.contentSize(), (Size{2000, 30}));
    EXPECT_EQ(layout->prepares, prepares + 1);
    // The items shown are those now under the view: 20 points each from 400.
    const auto shown = view.indexPathsForVisibleItems();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.begin()->item, 20);
}

// A content that shrinks under the scroll origin cuts it to the start; scrolled back
// there, every item shown moves with the scroll, none stays where the cut left it.
TEST(CollectionView, ItemsFollowAScrollBackToWhereTheContentCutTheOrigin) {
    CollectionView view;
    auto layout = std::make_shared<SelfSizingRow>();
    present(view, {300, 60}, layout, std::make_shared<CountingSource>(100));  // 1000 points wide
    view.setContentOffset({8, 0});
    view.layoutIfNeeded();
    const auto resize = [&](double width, double change) {
        for (double& w : layout->widths) w = width;
        auto context = layout->makeInvalidationContext();
        context->setContentSizeAdjustment({change, 0});
        layout->invalidateLayout(*context);
        view.layoutIfNeeded();
    };
    resize(2, -800);  // 200 points: nothing to scroll
    ASSERT_EQ(view.contentOffset(), (Point{0, 0}));
    resize(10, 800);
    view.setContentOffset({8, 0});
    view.layoutIfNeeded();
    ASSERT_EQ(view.contentOffset(), (Point{8, 0}));
    for (int i : {1, 5, 20}) {
        ASSERT_NE(view.item({0, i}), nullptr);
        EXPECT_EQ(view.item({0, i})->view()->geometry(), QRect(10 * i - 8, 0, 10, 30)) << "item " << i;
    }
}

namespace {
// A row of self-sizing items whose layout invalidates on every scroll, as a
// layout with an element pinned to the visible rectangle does.
class PinningRow : public SelfSizingRow {
public:
    bool shouldInvalidateLayoutForBoundsChange(const Rect&) override { return true; }
};

// The area of every paint a widget gets.
class PaintedArea : public QObject {
public:
    explicit PaintedArea(QWidget* widget) { widget->installEventFilter(this); }
    double area = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region()) area += double(r.width()) * r.height();
        return false;
    }
};

// Every change of a widget's place in its parent's stack.
class Restacks : public QObject {
public:
    explicit Restacks(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::ZOrderChange;
        return false;
    }
};
}  // namespace

// With an opaque background the viewport's pixels move as it scrolls: each
// step repaints the strip that comes in, not the viewport, even where the
// layout invalidates on every scroll; a view kept on top stays above the
// elements that come in without changing its own place (which would repaint it).
TEST(CollectionView, AnOpaqueViewportScrollsByMovingItsPixelsUnderTheViewKeptOnTop) {
    CollectionView view;
    view.setBackgroundColor(QColor(Qt::white));
    present(view, {300, 60}, std::make_shared<PinningRow>(), std::make_shared<CountingSource>(300));
    auto* top = new QWidget(view.viewport());
    top->setAttribute(Qt::WA_TransparentForMouseEvents);
    top->setGeometry(0, 0, 3000, 60);
    top->show();
    view.setTopView(top);
    QTest::qWait(50);
    PaintedArea painted(view.viewport());
    Restacks restacks(top);
    const int steps = 40, step = 5;
    for (int i = 1; i <= steps; ++i) {
        view.setContentOffset({double(i * step), 0});
        QTest::qWait(5);
    }
    QTest::qWait(50);
    ASSERT_EQ(view.contentOffset().x, steps * step);
    const double whole = 300.0 * 60;
    EXPECT_LT(painted.area / steps, whole / 4) << "the viewport repaints whole at each step";
    EXPECT_GT(painted.area, 0) << "what came in was painted";
    EXPECT_EQ(restacks.count, 0) << "the view kept on top moved in the stack";
    const QObjectList& children = view.viewport()->children();
    for (int i = int(children.indexOf(top)) + 1; i < children.size(); ++i) {
        if (auto* w = qobject_cast<QWidget*>(children[i])) {
            EXPECT_FALSE(w->isVisible()) << "a shown element above it";
        }
    }
}
