/*
 * Shows the elements a layout places, as child widgets of a scroll area's viewport, and makes
 * widgets only for the part in view. Changes in data, layout, size or offset end in layoutPass(),
 * which prepares the layout if it was invalidated, asks it for the elements in the visible
 * rectangle, pools what left, and shows what came in. The shown_ map, keyed by category, kind and
 * index path, is the shared state that selection, hit testing, batch updates and stacking work
 * from. Element widgets are transparent to Qt's mouse routing, so input arrives at the viewport,
 * is hit tested here and sent on as a copy. The data source and the delegate are held weakly and
 * locked at each use.
 */
#include "Tavrin/CollectionView.h"

#include <QApplication>
#include <QDrag>
#include <QGraphicsOpacityEffect>
#include <QHelpEvent>
#include <QLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "Platform/Assert.h"

namespace Tavrin {

namespace {
// Names the property that links a viewport back to its collection view: the constructor sets it
// and forViewport() reads it.
const char* const kViewportProperty = "tavrinCollectionView";
// Counts the deliver() calls now running in all collection views together, where the member
// forwarding_ tells of one view. It is a count because a delivered event can reach a nested
// collection view that delivers again.
int forwardingDepth = 0;

// Rounds the edges, not the size, so that frames that touch still touch in pixels. A frame from
// 10.4 to 30.8 becomes 10 to 31, and its neighbour starting at 30.8 also begins at 31. Rounding
// the width of 20.4 to 20 would leave a gap of one pixel. A negative extent becomes zero.
QRect pixelRect(const Rect& frame, Point offset) {
    const int left = int(std::lround(frame.minX() - offset.x));
    const int top = int(std::lround(frame.minY() - offset.y));
    const int right = int(std::lround(frame.maxX() - offset.x));
    const int bottom = int(std::lround(frame.maxY() - offset.y));
    return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

// Decoration views are reused by kind; their pool keys cannot clash with an
// identifier a caller registers.
std::string decorationPoolKey(const std::string& kind) { return std::string("\x01") + "decoration:" + kind; }

// Events that reach an element are delivered to the widget its hit test names;
// the elements themselves are transparent to Qt's own routing.
void makeElementWidget(QWidget* widget, QWidget* viewport) {
    // A change of parent hides a widget. Callers therefore run place() afterwards, which makes it
    // visible when its attributes say so.
    if (widget->parentWidget() != viewport) widget->setParent(viewport);
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
}
}  // namespace

// ---------------------------------------------------------------------------
// Items

CollectionViewItem::CollectionViewItem() = default;

CollectionViewItem::~CollectionViewItem() { delete view_; }

// Loads the view on first use. view_ is set before viewDidLoad() runs, so an override of that can
// call view() without loading a second time. During loadView() it is not yet set, and calling
// view() from there would recurse.
QWidget* CollectionViewItem::view() {
    if (!view_) {
        view_ = loadView();
        PLATFORM_ASSERT(view_ != nullptr);
        viewDidLoad();
    }
    return view_;
}

QWidget* CollectionViewItem::loadView() { return new QWidget(); }

// Takes a point in the view's own coordinates. Outside the view the answer is null, which lets the
// collection view try what lies below; inside it is the deepest child at the point, or the view
// itself where there is no child.
QWidget* CollectionViewItem::hitTest(QPointF pointInView) {
    QWidget* v = view();
    if (!v->rect().contains(pointInView.toPoint())) return nullptr;
    QWidget* child = v->childAt(pointInView.toPoint());
    return child ? child : v;
}

// Runs inside view(), before the root is stored, so addContentSubviewsToContainer() has to build
// on the container it is handed and must not ask for view().
QWidget* ManuallySizedCollectionViewCell::loadView() {
    auto* root = new QWidget();
    container_ = new QWidget(root);
    // The container always fills the item.
    auto* layout = new QGridLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(container_, 0, 0);
    addContentSubviewsToContainer(container_);
    return root;
}

// view() comes first because loading it is what creates container_. When shouldHitTest() agrees,
// the container's own hit test decides alone, with the point mapped to its coordinates; a null
// answer there is final and does not fall back to the base.
QWidget* ManuallySizedCollectionViewCell::hitTest(QPointF pointInView) {
    QWidget* root = view();
    if (container_ && shouldHitTest(container_)) {
        return hitTest(container_->mapFrom(root, pointInView), container_);
    }
    return CollectionViewItem::hitTest(pointInView);
}

// Activates a pending Qt layout first, so that the size hint reflects content set just before. A
// hint with a width or height of zero or less, such as the (-1, -1) of a plain widget without a
// layout, leaves the size as it was; the collection view then sees equal attributes and
// invalidates nothing.
LayoutAttributesPtr AutomaticallySizedCollectionViewCell::preferredLayoutAttributesFitting(LayoutAttributesPtr attributes) {
    QWidget* root = view();
    if (root->layout()) root->layout()->activate();
    const QSize fitting = contentView() ? contentView()->sizeHint() : root->sizeHint();
    if (fitting.width() > 0 && fitting.height() > 0) attributes->setSize({double(fitting.width()), double(fitting.height())});
    return attributes;
}

// Draws the dragged items that are shown now into one image; paths scrolled out of view add
// nothing, and with none shown the pixmap is null and hotSpot stays untouched. Two views of 100 by
// 20 at y 0 and y 40 give an image of 100 by 60, the second drawn at (0, 40), with the hot spot at
// (50, 30).
QPixmap CollectionViewDelegate::draggingImage(CollectionView& view, const IndexPathSet& paths, QPoint& hotSpot) {
    QRect bounds;
    std::vector<CollectionViewItem*> items;
    for (const auto& p : paths)
        if (auto* item = view.item(p)) {
            items.push_back(item);
            bounds = bounds.united(item->view()->geometry());
        }
    if (bounds.isEmpty()) return {};
    QPixmap image(bounds.size());
    image.fill(Qt::transparent);
    for (auto* item : items) item->view()->render(&image, item->view()->geometry().topLeft() - bounds.topLeft());
    hotSpot = QPoint(bounds.width() / 2, bounds.height() / 2);
    return image;
}

// ---------------------------------------------------------------------------
// Collection view

CollectionView::CollectionView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    viewport()->setProperty(kViewportProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    // Without tracking, Qt sends no moves while no button is down, and handleMouse() needs those
    // to show the cursor of the element under the pointer.
    viewport()->setMouseTracking(true);
    viewport()->setAcceptDrops(true);
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
        // Dragging a slider has a clear start and end, which become the live scroll signals. Wheel
        // scrolling has neither, so viewportEvent() emits the pair around each wheel event.
        connect(bar, &QScrollBar::sliderPressed, this, &CollectionView::liveScrollStarted);
        connect(bar, &QScrollBar::sliderReleased, this, &CollectionView::liveScrollEnded);
    }
}

CollectionView::~CollectionView() {
    // The layout is shared and may outlive the view, so its pointer back is cleared.
    if (layout_) layout_->setCollectionView(nullptr);
    // Items own their views: they go first, each leaving the viewport as it
    // is deleted, so that the viewport does not delete them a second time.
    // (Taking a view out of the window first walked every widget of it, for
    // each view.)
    items_.clear();
}

// Gives null for a null widget and for one that does not carry the property, so it can be asked
// about an arbitrary widget.
CollectionView* CollectionView::forViewport(const QWidget* widget) {
    if (!widget) return nullptr;
    const QVariant v = widget->property(kViewportProperty);
    return v.isValid() ? qobject_cast<CollectionView*>(v.value<QObject*>()) : nullptr;
}

bool CollectionView::isForwardingEvent() { return forwardingDepth > 0; }

void CollectionView::setDataSource(std::weak_ptr<CollectionViewDataSource> dataSource) {
    dataSource_ = std::move(dataSource);
    reloadData();
}

void CollectionView::setDelegate(std::weak_ptr<CollectionViewDelegate> delegate) { delegate_ = std::move(delegate); }

// Setting the same layout again does nothing. Otherwise the old one is detached before it is
// released, since others may still hold it, and the new one gets its host before anything can ask
// it to prepare.
void CollectionView::setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout) {
    if (layout_ == layout) return;
    if (layout_) layout_->setCollectionView(nullptr);
    layout_ = std::move(layout);
    if (layout_) layout_->setCollectionView(this);
    // Views of another layout's decorations do not belong to this one.
    for (auto& [key, shown] : shown_) recycle(shown);
    shown_.clear();
    needsPrepare_ = true;
    // bounds() answers from this rectangle, so it is brought up to date before the new layout's
    // first pass.
    reportedVisible_ = documentVisibleRect();
    scheduleLayout();
}

void CollectionView::registerItem(const std::string& identifier,
                                  std::function<std::unique_ptr<CollectionViewItem>()> factory) {
    itemFactories_[identifier] = std::move(factory);
}

void CollectionView::registerSupplementaryView(const std::string& kind, const std::string& identifier,
                                               std::function<CollectionReusableView*()> factory) {
    supplementaryFactories_[{kind, identifier}] = std::move(factory);
}

// Called by the data source while showElement() waits for an item. A pooled item is told to
// prepare for reuse; a new one is owned by items_ until the collection view goes, while the pools
// and shown_ hold plain pointers to it. An identifier that was not registered is fatal.
CollectionViewItem* CollectionView::makeItem(const std::string& identifier, const IndexPath& path) {
    CollectionViewItem* item = nullptr;
    auto& pool = itemPool_[identifier];
    if (!pool.empty()) {
        item = pool.back();
        pool.pop_back();
        item->prepareForReuse();
    } else {
        auto factory = itemFactories_.find(identifier);
        if (factory == itemFactories_.end())
            PLATFORM_FATAL("no item registered for the identifier \"" + identifier + "\"");
        items_.push_back(factory->second());
        item = items_.back().get();
        item->collectionView_ = this;
        item->reuseIdentifier_ = identifier;
    }
    // The data source may make several items and return one. showElement() reads this list
    // afterwards and puts the others back into their pools.
    vended_.push_back(item);
    return item;
}

CollectionReusableView* CollectionView::makeSupplementaryView(const std::string& kind, const std::string& identifier,
                                                              const IndexPath& path) {
    // The separator keeps pairs apart that would join to the same text, such as "a" with "bc" and
    // "ab" with "c". The key is also stored in the view, which is how recycle() finds the pool
    // again.
    const std::string poolKey = kind + '\x02' + identifier;
    auto& pool = reusablePool_[poolKey];
    CollectionReusableView* view = nullptr;
    if (!pool.empty()) {
        view = pool.back();
        pool.pop_back();
        view->prepareForReuse();
    } else {
        auto factory = supplementaryFactories_.find({kind, identifier});
        if (factory == supplementaryFactories_.end())
            PLATFORM_FATAL("no supplementary view registered for the kind \"" + kind + "\" and the identifier \"" +
                           identifier + "\"");
        view = factory->second();
        view->reuseIdentifier_ = poolKey;
        makeElementWidget(view, viewport());
    }
    return view;
}

// ---------------------------------------------------------------------------
// Data

int CollectionView::cachedCount(int section) const {
    // Fills the counts of all sections at once, on the first question after they were dropped. The
    // flag is set only after the data source has answered, so numberOfSections() and
    // numberOfItems() of the data source must not ask this view for its counts. Negative counts
    // are taken as zero, and without a data source there are no sections. A section out of range
    // has no items.
    if (!countsValid_) {
        counts_.clear();
        if (auto ds = dataSource_.lock()) {
            auto* self = const_cast<CollectionView*>(this);
            const int sections = std::max(0, ds->numberOfSections(*self));
            for (int s = 0; s < sections; ++s) counts_.push_back(std::max(0, ds->numberOfItems(*self, s)));
        }
        countsValid_ = true;
    }
    return section >= 0 && std::size_t(section) < counts_.size() ? counts_[std::size_t(section)] : 0;
}

int CollectionView::numberOfSections() const {
    // Called for its effect of filling counts_; the result is not needed.
    cachedCount(0);
    return int(counts_.size());
}

int CollectionView::numberOfItems(int section) const { return cachedCount(section); }

// Drops the counts before it looks at the selection, so the selection is checked against the new
// data. With three items left in section 0, a selection of [0,2] and [0,5] keeps [0,2]. Paths are
// kept by position, not by the data they stood for, and the delegate is not told of those that go.
void CollectionView::reloadData() {
    countsValid_ = false;
    for (auto& [key, shown] : shown_) recycle(shown);
    shown_.clear();
    IndexPathSet kept;
    for (const auto& p : selection_)
        if (p.section < numberOfSections() && p.item < numberOfItems(p.section)) kept.insert(p);
    selection_ = kept;
    if (layout_) {
        auto context = layout_->makeInvalidationContext();
        context->setInvalidateEverything(true);
        layout_->invalidateLayout(*context);
    }
}

// Collects changes and applies them together; a call made inside another joins the outer batch,
// and its completion waits for the outer end. The data source must give the new counts by the time
// the outermost updates() returns, because applyBatch() drops the old ones and the layout then
// asks again.
void CollectionView::performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion) {
    const bool outermost = !batch_;
    if (outermost) batch_.emplace();
    if (completion) batch_->completions.push_back(std::move(completion));
    updates();
    if (!outermost) return;
    // The batch is taken out before it is applied. Updates started by a completion, or by a
    // callback during the layout, then open a batch of their own and do not add to one already
    // being used.
    Batch batch = std::move(*batch_);
    batch_.reset();
    applyBatch(batch);
    layoutIfNeeded();
    for (auto& done : batch.completions) done(true);
}

void CollectionView::insertItems(const IndexPathSet& paths) {
    // batch_ is filled by performBatchUpdates() before it runs the function, so it can be
    // dereferenced here and in the methods below. A lone call is a batch of one change.
    performBatchUpdates([&] { batch_->inserted.insert(paths.begin(), paths.end()); });
}
void CollectionView::deleteItems(const IndexPathSet& paths) {
    performBatchUpdates([&] { batch_->deleted.insert(paths.begin(), paths.end()); });
}
void CollectionView::reloadItems(const IndexPathSet& paths) {
    performBatchUpdates([&] { batch_->reloaded.insert(paths.begin(), paths.end()); });
}
void CollectionView::insertSections(const std::set<int>& sections) {
    performBatchUpdates([&] { batch_->insertedSections.insert(sections.begin(), sections.end()); });
}
void CollectionView::deleteSections(const std::set<int>& sections) {
    performBatchUpdates([&] { batch_->deletedSections.insert(sections.begin(), sections.end()); });
}
void CollectionView::reloadSections(const std::set<int>& sections) {
    performBatchUpdates([&] { batch_->reloadedSections.insert(sections.begin(), sections.end()); });
}

// Where an element of the old data lies in the new data: deletions count in the
// old numbering, insertions in the new one. None when it was deleted.
namespace {
// With [0,1] deleted and [0,0] inserted, the old [0,3] first drops to item 2, for the one deletion
// before it, and then rises to 3 for the insertion at 0. Insertions must be walked in ascending
// order against the running result: with items 2 and 3 inserted, an old item 2 moves to 3 and then
// to 4. Item insertions are looked up under the new section number, item deletions under the old
// one.
std::optional<IndexPath> mapPath(const IndexPath& p, const std::set<int>& deletedSections,
                                 const std::set<int>& insertedSections, const IndexPathSet& deleted,
                                 const IndexPathSet& inserted) {
    if (deletedSections.count(p.section) || deleted.count(p)) return std::nullopt;
    int section = p.section - int(std::distance(deletedSections.begin(), deletedSections.lower_bound(p.section)));
    for (int s : insertedSections)
        if (s <= section) ++section;
    int item = p.item - int(std::distance(deleted.lower_bound({p.section, 0}), deleted.lower_bound(p)));
    for (auto it = inserted.lower_bound({section, 0}); it != inserted.end() && it->section == section; ++it)
        if (it->item <= item) ++item;
    return IndexPath{section, item};
}
}  // namespace

void CollectionView::applyBatch(const Batch& batch) {
    // These changes can alter the counts, and a reloaded section may come back with another number
    // of items. Reloaded items alone leave the counts as they are, so the layout is then told just
    // their paths.
    const bool structural = !batch.deleted.empty() || !batch.inserted.empty() || !batch.deletedSections.empty() ||
                            !batch.insertedSections.empty() || !batch.reloadedSections.empty();
    auto mapped = [&](const IndexPath& p) {
        return mapPath(p, batch.deletedSections, batch.insertedSections, batch.deleted, batch.inserted);
    };
    // Shown elements follow their data; reloaded and deleted ones are asked for anew.
    std::map<ElementKey, Shown> next;
    // Builds a new map because a renamed key can meet one not yet moved: an insertion at the top
    // sends [0,0] to [0,1] while the old [0,1] is still there.
    for (auto& [key, shown] : shown_) {
        const bool reloaded = batch.reloaded.count(key.path) || batch.reloadedSections.count(key.path.section);
        // The index paths of decoration views are the layout's own and do not follow the data, so
        // they stay as they are.
        auto to = key.category == ElementCategory::decorationView ? std::optional<IndexPath>(key.path) : mapped(key.path);
        if (!to || (reloaded && key.category == ElementCategory::item)) {
            recycle(shown);
            continue;
        }
        ElementKey moved = key;
        moved.path = *to;
        // The moved entry keeps the attributes last applied, which still carry the old index path.
        // If the path changed, showElement() finds them unequal and applies the new ones to the
        // same view.
        next.emplace(moved, shown);
    }
    shown_ = std::move(next);
    IndexPathSet selection;
    for (const auto& p : selection_)
        if (auto to = mapped(p)) selection.insert(*to);
    selection_ = selection;
    countsValid_ = false;
    if (!layout_) return;
    auto context = layout_->makeInvalidationContext();
    if (structural) {
        context->setInvalidateDataSourceCounts(true);
    } else {
        context->invalidateItems(batch.reloaded);
    }
    layout_->invalidateLayout(*context);
}

// ---------------------------------------------------------------------------
// Selection

void CollectionView::changeSelection(const IndexPathSet& add, const IndexPathSet& remove) {
    for (const auto& p : remove) selection_.erase(p);
    selection_.insert(add.begin(), add.end());
    for (auto& [key, shown] : shown_)
        if (shown.item) {
            const bool selected = selection_.count(key.path) > 0;
            if (shown.item->isSelected() != selected) shown.item->setSelected(selected);
        }
}

void CollectionView::selectItems(const IndexPathSet& paths, std::optional<ScrollPosition> scroll) {
    IndexPathSet remove;
    if (!multiple_) {
        remove = selection_;
        for (const auto& p : paths) remove.erase(p);
    }
    IndexPathSet add = paths;
    // The set is ordered, so this takes the path with the lowest section and item. The scroll
    // below still uses all the given paths.
    if (!multiple_ && add.size() > 1) add = {*add.begin()};
    changeSelection(add, remove);
    if (scroll) scrollToItems(paths, *scroll);
}

void CollectionView::deselectItems(const IndexPathSet& paths) { changeSelection({}, paths); }

void CollectionView::setSelectionIndexPaths(const IndexPathSet& paths) {
    IndexPathSet remove = selection_;
    changeSelection(paths, remove);
}

void CollectionView::deselectAll() {
    if (selection_.empty()) return;
    IndexPathSet allowed = selection_;
    if (auto d = delegate_.lock()) allowed = d->shouldDeselectItems(*this, selection_);
    if (allowed.empty()) return;
    changeSelection({}, allowed);
    if (auto d = delegate_.lock()) d->didDeselectItems(*this, allowed);
}

// With Control or Shift and multiple selection, a click toggles the item; otherwise it selects the
// item and releases the rest. With A, B and C selected, a plain click on B releases A and C, and
// as B is not fresh, didSelectItems() is not called. The delegate is asked about the new item
// before the others are released, so a refusal leaves the selection untouched.
void CollectionView::clickSelect(const std::optional<IndexPath>& path, Qt::KeyboardModifiers modifiers) {
    if (!selectable_) return;
    auto d = delegate_.lock();
    if (!path) {
        if (emptySelection_) deselectAll();
        return;
    }
    const bool extend = multiple_ && (modifiers & (Qt::ControlModifier | Qt::ShiftModifier));
    if (extend && selection_.count(*path)) {
        IndexPathSet allowed = d ? d->shouldDeselectItems(*this, {*path}) : IndexPathSet{*path};
        changeSelection({}, allowed);
        if (d && !allowed.empty()) d->didDeselectItems(*this, allowed);
        return;
    }
    if (selection_.count(*path) && (selection_.size() == 1 || extend)) return;
    IndexPathSet proposed{*path};
    IndexPathSet allowed = d ? d->shouldSelectItems(*this, proposed) : proposed;
    if (allowed.empty()) return;
    if (!extend) {
        IndexPathSet others = selection_;
        for (const auto& p : allowed) others.erase(p);
        if (!others.empty()) {
            IndexPathSet released = d ? d->shouldDeselectItems(*this, others) : others;
            changeSelection({}, released);
            if (d && !released.empty()) d->didDeselectItems(*this, released);
            if (!multiple_ && !selection_.empty()) return;  // the delegate kept the other selection
        }
    }
    IndexPathSet fresh;
    for (const auto& p : allowed)
        if (!selection_.count(p)) fresh.insert(p);
    changeSelection(fresh, {});
    if (d && !fresh.empty()) d->didSelectItems(*this, fresh);
}

// ---------------------------------------------------------------------------
// Shown elements

CollectionViewItem* CollectionView::item(const IndexPath& path) const {
    auto it = shown_.find({ElementCategory::item, {}, path});
    return it == shown_.end() ? nullptr : it->second.item;
}

std::vector<CollectionViewItem*> CollectionView::visibleItems() const {
    std::vector<CollectionViewItem*> result;
    for (const auto& [key, shown] : shown_)
        if (shown.item) result.push_back(shown.item);
    return result;
}

IndexPathSet CollectionView::indexPathsForVisibleItems() const {
    IndexPathSet result;
    for (const auto& [key, shown] : shown_)
        if (shown.item) result.insert(key.path);
    return result;
}

CollectionReusableView* CollectionView::supplementaryView(const std::string& kind, const IndexPath& path) const {
    auto it = shown_.find({ElementCategory::supplementaryView, kind, path});
    return it == shown_.end() ? nullptr : it->second.reusable;
}

LayoutAttributesPtr CollectionView::layoutAttributesForItem(const IndexPath& path) const {
    return layout_ ? layout_->layoutAttributesForItem(path) : nullptr;
}

LayoutAttributesPtr CollectionView::layoutAttributesForSupplementaryElement(const std::string& kind,
                                                                           const IndexPath& path) const {
    return layout_ ? layout_->layoutAttributesForSupplementaryView(kind, path) : nullptr;
}

// The pointers lead into shown_ and hold only until their entries are erased, so callers build the
// table for one hit test and drop it. It spares them a search of shown_ for each child of the
// viewport.
std::unordered_map<const QWidget*, std::pair<const CollectionView::ElementKey*, const CollectionView::Shown*>>
CollectionView::shownByWidget() const {
    std::unordered_map<const QWidget*, std::pair<const ElementKey*, const Shown*>> byWidget;
    byWidget.reserve(shown_.size());
    for (const auto& [key, shown] : shown_)
        if (shown.widget) byWidget[shown.widget] = {&key, &shown};
    return byWidget;
}

// Takes a point in content coordinates. Elements that are not items are passed over, so an item
// below a supplementary view is still found; so is one below an item whose hitTest() gives null.
// Pooled views are still children of the viewport, but hidden.
std::optional<IndexPath> CollectionView::indexPathForItem(Point point) const {
    const QPoint at = viewportPoint(point).toPoint();
    const auto byWidget = shownByWidget();
    // Children are stacked in order; the last one is on top.
    const auto children = viewport()->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        auto* widget = qobject_cast<QWidget*>(*it);
        if (!widget || widget->isHidden() || !widget->geometry().contains(at)) continue;
        const auto element = byWidget.find(widget);
        if (element == byWidget.end() || !element->second.second->item) continue;
        if (element->second.second->item->hitTest(widget->mapFrom(viewport(), QPointF(at))))
            return element->second.first->path;
    }
    return std::nullopt;
}

// Finds the widget that should get an event at a viewport position. Unlike in indexPathForItem(),
// a supplementary or decoration view stops the search. The viewport itself is the answer for
// "nothing hit", and callers compare against it.
QWidget* CollectionView::hitTarget(QPoint at) const {
    const auto byWidget = shownByWidget();
    const auto children = viewport()->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        auto* widget = qobject_cast<QWidget*>(*it);
        if (!widget || widget->isHidden() || widget->isWindow() || !widget->geometry().contains(at)) continue;
        const QPoint local = widget->mapFrom(viewport(), at);
        const auto found = byWidget.find(widget);
        const Shown* element = found == byWidget.end() ? nullptr : found->second.second;
        if (element && element->item) {
            if (QWidget* hit = element->item->hitTest(QPointF(local))) return hit;
            continue;
        }
        // Shown elements carry this attribute too, so it counts only for other widgets. The drop
        // indicator is one: it has the attribute but no entry in shown_, and events go to what
        // lies under it.
        if (!element && widget->testAttribute(Qt::WA_TransparentForMouseEvents)) continue;
        QWidget* child = widget->childAt(local);
        return child ? child : widget;
    }
    return viewport();
}

// Hides the view and returns it to its pool, still a child of the viewport, then empties the
// entry. The caller has to erase or replace the entry afterwards. An item is deselected first, so
// it does not carry the old selection to its next index path.
void CollectionView::recycle(Shown& shown) {
    if (shown.item) {
        if (shown.item->isSelected()) shown.item->setSelected(false);
        shown.widget->hide();
        itemPool_[shown.item->reuseIdentifier_].push_back(shown.item);
    } else if (shown.reusable) {
        shown.reusable->hide();
        reusablePool_[shown.reusable->reuseIdentifier_].push_back(shown.reusable);
    }
    shown = {};
}

void CollectionView::place(QWidget* widget, const LayoutAttributes& attributes) {
    // Attributes that changed in anything but the frame leave the view where it is.
    if (const QRect at = pixelRect(attributes.frame(), offset_); widget->geometry() != at) widget->setGeometry(at);
    // An alpha of zero or less counts as hidden. An opacity effect is thus needed only strictly
    // between 0 and 1: at 0.5 one is installed or reused, while at 1 or 0 an existing one is
    // removed.
    const bool hidden = attributes.isHidden() || attributes.alpha() <= 0;
    if (widget->isHidden() != hidden) widget->setVisible(!hidden);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (attributes.alpha() < 1 && attributes.alpha() > 0) {
        if (!effect) {
            effect = new QGraphicsOpacityEffect(widget);
            widget->setGraphicsEffect(effect);
        }
        effect->setOpacity(attributes.alpha());
    } else if (effect) {
        widget->setGraphicsEffect(nullptr);
    }
}

// Shows one element and returns its entry if attributes were applied, or null if nothing changed
// or it could not be shown. The iterator is the element's place in shown_, or end() if it needs a
// view. Items, supplementary views and gap indicators come from the data source, and decoration
// views from the factory registered with the layout.
CollectionView::Shown* CollectionView::showElement(const LayoutAttributesPtr& attributes,
                                                  std::map<ElementKey, Shown>::iterator it) {
    if (it == shown_.end()) {
        ElementKey key{attributes->category(), attributes->elementKind(), attributes->indexPath()};
        // An element the layout lists twice is shown once, as it was first listed.
        if (shown_.count(key)) return nullptr;
        Shown shown;
        auto ds = dataSource_.lock();
        switch (key.category) {
            case ElementCategory::item: {
                if (!ds) return nullptr;
                vended_.clear();
                CollectionViewItem* item = ds->item(*this, key.path);
                for (auto* other : vended_)
                    if (other != item) itemPool_[other->reuseIdentifier_].push_back(other);
                vended_.clear();
                if (!item) return nullptr;
                shown.item = item;
                shown.widget = item->view();
                break;
            }
            case ElementCategory::supplementaryView:
            case ElementCategory::interItemGap: {
                if (!ds) return nullptr;
                shown.reusable = ds->supplementaryView(*this, key.kind, key.path);
                if (!shown.reusable) return nullptr;
                shown.widget = shown.reusable;
                break;
            }
            case ElementCategory::decorationView: {
                const std::string poolKey = decorationPoolKey(key.kind);
                auto& pool = reusablePool_[poolKey];
                if (!pool.empty()) {
                    shown.reusable = pool.back();
                    pool.pop_back();
                    shown.reusable->prepareForReuse();
                } else {
                    const std::any* factory = layout_->decorationFactory(key.kind);
                    if (!factory) PLATFORM_FATAL("no decoration view registered for the kind \"" + key.kind + "\"");
                    // The cast needs the stored type to match exactly; another type in the
                    // std::any makes it throw.
                    shown.reusable = std::any_cast<const DecorationViewFactory&>(*factory)();
                    shown.reusable->reuseIdentifier_ = poolKey;
                }
                shown.widget = shown.reusable;
                break;
            }
        }
        makeElementWidget(shown.widget, viewport());
        it = shown_.emplace(std::move(key), shown).first;
    } else if (it->second.applied == round_) {
        return nullptr;  // listed twice
    }
    Shown& shown = it->second;
    // The round number marks this entry as handled in this pass. A second listing of the same
    // element is recognised by it, and nothing has to be reset between passes.
    shown.seen = shown.applied = round_;
    bool changed = false;
    // A layout may hand out new objects with equal fields after each prepare; comparing fields
    // leaves such views untouched. A scroll also gets by without place(), since scrolling the
    // viewport moves its child widgets.
    if (!shown.attributes || !attributes->isEqual(*shown.attributes)) {
        auto applied = attributes->copy();
        if (shown.item) shown.item->apply(*applied);
        if (shown.reusable) shown.reusable->apply(*applied);
        place(shown.widget, *applied);
        shown.attributes = applied;
        changed = true;
    }
    if (shown.item) {
        const bool selected = selection_.count(it->first.path) > 0;
        if (shown.item->isSelected() != selected) shown.item->setSelected(selected);
    }
    return changed ? &shown : nullptr;
}

void CollectionView::restack() {
    std::vector<std::pair<const ElementKey*, Shown*>> order;
    for (auto& [key, shown] : shown_) order.emplace_back(&key, &shown);
    auto rank = [](ElementCategory c) {
        switch (c) {
            case ElementCategory::decorationView: return 0;
            case ElementCategory::item: return 1;
            case ElementCategory::supplementaryView: return 2;
            case ElementCategory::interItemGap: return 3;
        }
        return 0;
    };
    // Orders by z index, then by category, with decorations lowest. The sort is stable, so
    // elements equal in both keep the order of their keys in shown_.
    std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
        const int za = a.second->attributes->zIndex(), zb = b.second->attributes->zIndex();
        if (za != zb) return za < zb;
        return rank(a.first->category) < rank(b.first->category);
    });
    std::vector<QWidget*> stacking;
    for (auto& [key, shown] : order) stacking.push_back(shown->widget);
    if (stacking == stacking_) return;
    // A view that changes its place in the stack repaints whole, so the fewest
    // move: the longest run already in order (and under the views kept on top)
    // stays, and each other view goes just under the one that follows it.
    if (dropIndicator_ && topView_) dropIndicator_->stackUnder(topView_);
    QWidget* ceiling = dropIndicator_ ? static_cast<QWidget*>(dropIndicator_) : topView_.data();
    const QObjectList& children = viewport()->children();
    const qsizetype ceilingAt = ceiling ? children.indexOf(ceiling) : children.size();
    std::vector<qsizetype> at;
    for (QWidget* w : stacking) at.push_back(children.indexOf(w));
    // The longest increasing run of places (patience sorting), as indices into the stacking.
    std::vector<std::size_t> tails, previous(stacking.size(), stacking.size());
    for (std::size_t i = 0; i < stacking.size(); ++i) {
        if (at[i] < 0 || at[i] > ceilingAt) continue;
        auto it = std::lower_bound(tails.begin(), tails.end(), at[i], [&](std::size_t t, qsizetype v) { return at[t] < v; });
        if (it != tails.begin()) previous[i] = *(it - 1);
        if (it == tails.end()) tails.push_back(i);
        else *it = i;
    }
    std::vector<bool> stays(stacking.size(), false);
    for (std::size_t i = tails.empty() ? stacking.size() : tails.back(); i < stacking.size(); i = previous[i]) stays[i] = true;
    // Goes from the top down, so the view that each one is put under already has its final place.
    for (std::size_t i = stacking.size(); i-- > 0;) {
        if (stays[i]) continue;
        QWidget* above = i + 1 < stacking.size() ? stacking[i + 1] : ceiling;
        if (above) stacking[i]->stackUnder(above);
        else stacking[i]->raise();
    }
    stacking_ = std::move(stacking);
}

// ---------------------------------------------------------------------------
// Layout passes

Rect CollectionView::documentVisibleRect() const {
    return {offset_.x, offset_.y, double(viewport()->width()), double(viewport()->height())};
}

// With content of 300 by 2000 and a visible size of 400 by 600 this is 400 by 2000. It uses the
// rectangle last reported to the layout, which layoutPass() sets before it calls prepare().
Rect CollectionView::bounds() const {
    const Rect visible = reportedVisible_;
    return {0, 0, std::max(contentSize_.width, visible.width()), std::max(contentSize_.height, visible.height())};
}

void CollectionView::layoutDidInvalidate(const InvalidationContext& context) {
    if (context.invalidateDataSourceCounts()) countsValid_ = false;
    // Before the adjustments: a scroll they cause lays out, and must prepare first.
    needsPrepare_ = true;
    const Point adjustOffset = context.contentOffsetAdjustment();
    const Size adjustSize = context.contentSizeAdjustment();
    // The size goes first because the offset is cut to the range that follows from it. With
    // content 1000 high, 400 visible and the offset at the end, 600, a growth of 30 raises the
    // limit to 630, and an offset adjustment of 30 then fits. The next prepare replaces this size
    // with the layout's own.
    if (adjustSize.width != 0 || adjustSize.height != 0) {
        contentSize_.width += adjustSize.width;
        contentSize_.height += adjustSize.height;
        updateScrollBars();
    }
    if (adjustOffset.x != 0 || adjustOffset.y != 0)
        setContentOffset({offset_.x + adjustOffset.x, offset_.y + adjustOffset.y});
    scheduleLayout();
}

void CollectionView::scheduleLayout() {
    // Skipped for an invalidation caused by a change of bounds, so that a scroll step does not
    // repaint the whole viewport.
    if (!scrollingBounds_) viewport()->update();
    if (layoutScheduled_ || inLayout_) return;
    layoutScheduled_ = true;
    // Queued, so several invalidations in a row share one pass. If layoutIfNeeded() runs before
    // the queued call arrives, it clears the flag, and the queued call finds nothing left to do.
    QMetaObject::invokeMethod(this, [this] { layoutIfNeeded(); }, Qt::QueuedConnection);
}

void CollectionView::layoutIfNeeded() {
    if (layoutScheduled_ || needsPrepare_) layoutPass();
}

void CollectionView::layoutPass() {
    // Scrolling, or a call back into this view, can lead here again during a pass. A nested pass
    // would change shown_ while this one iterates over it. An invalidation made meanwhile is not
    // lost, since needsPrepare_ brings another round.
    if (inLayout_) return;
    inLayout_ = true;
    layoutScheduled_ = false;
    // A view's preferred size may invalidate the layout again; a few rounds settle it.
    for (int round = 0; round < 8; ++round) {
        if (!layout_) {
            for (auto& [key, shown] : shown_) recycle(shown);
            shown_.clear();
            break;
        }
        reportedVisible_ = documentVisibleRect();
        // After an invalidation every shown element is measured again; a plain
        // scroll measures only what it shows anew or with new attributes.
        const bool invalidated = needsPrepare_;
        if (needsPrepare_) {
            // Cleared before prepare(), so that an invalidation later in the round sets it again
            // and is seen at the end of the loop.
            needsPrepare_ = false;
            layout_->prepare();
            contentSize_ = layout_->collectionViewContentSize();
            updateScrollBars();
            // Read again because updateScrollBars() cuts the offset if the content became shorter.
            reportedVisible_ = documentVisibleRect();
        }
        const Rect visible = reportedVisible_;
        ++round_;
        std::vector<LayoutAttributesPtr> elements = layout_->layoutAttributesForElements(visible);
        // These iterators stay usable through the erasing below: a std::map invalidates only those
        // of erased entries, and each entry found here is marked as seen and therefore kept.
        std::vector<std::map<ElementKey, Shown>::iterator> found;
        found.reserve(elements.size());
        for (const auto& attributes : elements) {
            auto it = shown_.end();
            if (attributes) {
                it = shown_.find({attributes->category(), attributes->elementKind(), attributes->indexPath()});
                if (it != shown_.end()) it->second.seen = round_;
            }
            found.push_back(it);
        }
        // What left the visible rectangle goes back to the pools first, so the
        // elements that come in reuse its views.
        bool restacks = invalidated;
        for (auto it = shown_.begin(); it != shown_.end();) {
            if (it->second.seen == round_) {
                ++it;
                continue;
            }
            recycle(it->second);
            it = shown_.erase(it);
            restacks = true;
        }
        std::vector<Shown*> applied;
        for (std::size_t i = 0; i < elements.size(); ++i)
            if (elements[i])
                if (Shown* shown = showElement(elements[i], found[i])) applied.push_back(shown);
        restacks = restacks || !applied.empty();
        // Asks a view for its preferred size and lets the layout decide. If a row is placed 44
        // high and its view prefers 60, the attributes differ, and a layout that accepts is
        // invalidated, which starts another round. Once the layout itself gives 60, the two are
        // equal and the rounds end. The view gets a copy, so the applied attributes stay as they
        // are for the comparison.
        auto measure = [&](Shown& shown) {
            if (shown.attributes->category() == ElementCategory::decorationView) return;
            auto preferred = shown.item ? shown.item->preferredLayoutAttributesFitting(shown.attributes->copy())
                                        : shown.reusable->preferredLayoutAttributesFitting(shown.attributes->copy());
            if (preferred && !preferred->isEqual(*shown.attributes) &&
                layout_->shouldInvalidateLayoutForPreferredLayoutAttributes(*preferred, *shown.attributes)) {
                auto context = layout_->invalidationContextForPreferredLayoutAttributes(*preferred, *shown.attributes);
                layout_->invalidateLayout(*context);
            }
        };
        if (invalidated) {
            for (auto& [key, shown] : shown_) measure(shown);
        } else {
            for (Shown* shown : applied) measure(*shown);
        }
        if (restacks) restack();
        if (!needsPrepare_) break;
    }
    inLayout_ = false;
}

void CollectionView::updateScrollBars() {
    const QSize page = viewport()->size();
    // The content size is rounded up so that its last part can be reached: 1000.2 in a page of 400
    // gives a maximum of 601.
    const int maxX = std::max(0, int(std::ceil(contentSize_.width)) - page.width());
    const int maxY = std::max(0, int(std::ceil(contentSize_.height)) - page.height());
    QScrollBar* const h = horizontalScrollBar();
    QScrollBar* const v = verticalScrollBar();
    const Point clamped{std::clamp(offset_.x, 0.0, double(maxX)), std::clamp(offset_.y, 0.0, double(maxY))};
    // Every scroll step comes through here; the bars change only when the sizes do.
    const bool same = h->minimum() == 0 && h->maximum() == maxX && h->pageStep() == page.width() &&
                      h->singleStep() == 20 && v->singleStep() == 20 && v->minimum() == 0 && v->maximum() == maxY && v->pageStep() == page.height() &&
                      h->value() == int(clamped.x) && v->value() == int(clamped.y);
    if (!same) {
        // With signals on, a changed value would reach scrollContentsBy() and start a layout from
        // inside this update. The offset and the child widgets are therefore brought in line by
        // hand below.
        QSignalBlocker bh(h), bv(v);
        h->setRange(0, maxX);
        h->setPageStep(page.width());
        h->setSingleStep(20);
        v->setRange(0, maxY);
        v->setPageStep(page.height());
        v->setSingleStep(20);
        // The range may have cut the offset.
        h->setValue(int(clamped.x));
        v->setValue(int(clamped.y));
    }
    if (clamped.x != offset_.x || clamped.y != offset_.y) {
        // An offset of 700 cut to 600 gives a dy of 100, which moves the children down by as much.
        // The visible rectangle is not reported from here; layoutPass() reads it again, and the
        // resize handler calls boundsDidChange().
        const int dx = int(offset_.x - clamped.x), dy = int(offset_.y - clamped.y);
        offset_ = clamped;
        viewport()->scroll(dx, dy);
        Q_EMIT contentOffsetChanged();
    }
}

void CollectionView::setContentOffset(Point offset) {
    // The scroll bars' ranges follow the content size as it is now, so that an
    // offset is never cut to a range of an earlier, smaller size.
    updateScrollBars();
    const int x = std::clamp(int(std::lround(offset.x)), horizontalScrollBar()->minimum(), horizontalScrollBar()->maximum());
    const int y = std::clamp(int(std::lround(offset.y)), verticalScrollBar()->minimum(), verticalScrollBar()->maximum());
    // Each bar whose value changes calls scrollContentsBy() at once, so a move along both axes is
    // handled in two steps. A bar already at the value does nothing.
    horizontalScrollBar()->setValue(x);
    verticalScrollBar()->setValue(y);
}

void CollectionView::scrollContentsBy(int, int) {
    // The step from the offset the items were placed at: the scroll area's own count
    // misses the values updateScrollBars sets with the bars' signals blocked.
    const Point next{double(horizontalScrollBar()->value()), double(verticalScrollBar()->value())};
    // Going from offset 100 to 130 gives -30, which moves the children up. They are moved before
    // boundsDidChange() lays out, because views placed in that pass already use the new offset and
    // would otherwise be shifted twice.
    const int dx = int(offset_.x - next.x), dy = int(offset_.y - next.y);
    offset_ = next;
    if (dx != 0 || dy != 0) viewport()->scroll(dx, dy);
    boundsDidChange();
    Q_EMIT contentOffsetChanged();
}

void CollectionView::resizeEvent(QResizeEvent* event) { QAbstractScrollArea::resizeEvent(event); }

void CollectionView::boundsDidChange() {
    const Rect visible = documentVisibleRect();
    // Compares with what the layout last saw, so a call without a real change does not ask it to
    // invalidate. The pass below runs even if the layout declines, since scrolling can bring in
    // elements whose attributes it already has.
    if (layout_ && visible != reportedVisible_) {
        if (layout_->shouldInvalidateLayoutForBoundsChange(visible)) {
            auto context = layout_->invalidationContextForBoundsChange(visible);
            scrollingBounds_ = true;
            layout_->invalidateLayout(*context);
            scrollingBounds_ = false;
        }
    }
    // New elements appear in the same frame as the scroll.
    if (!inLayout_) layoutPass();
}

void CollectionView::scrollToItems(const IndexPathSet& paths, ScrollPosition position) {
    // Brings pending changes in first, so the frames below belong to the current data.
    layoutIfNeeded();
    Rect target;
    for (const auto& p : paths)
        if (auto a = layoutAttributesForItem(p)) target = target.united(a->frame());
    if (target.isEmpty()) return;
    const Rect visible = documentVisibleRect();
    Point offset = offset_;
    // Gives the start of the visible range that shows lo to hi with the least movement. With 100
    // to 500 visible, a target from 480 to 540 gives 480 - (400 - 60) = 140, so its end meets the
    // edge at 540. A target before the range goes to its start, and one inside it moves nothing.
    auto nearest = [](double lo, double hi, double vlo, double vhi) {
        if (lo < vlo) return lo;
        if (hi > vhi) return lo - ((vhi - vlo) - (hi - lo));
        return vlo;
    };
    switch (position) {
        case ScrollPosition::nearestVerticalEdge:
            offset.y = nearest(target.minY(), target.maxY(), visible.minY(), visible.maxY());
            offset.x = nearest(target.minX(), target.maxX(), visible.minX(), visible.maxX());
            break;
        case ScrollPosition::nearestHorizontalEdge:
            offset.x = nearest(target.minX(), target.maxX(), visible.minX(), visible.maxX());
            break;
        case ScrollPosition::centeredHorizontally: offset.x = target.midX() - visible.width() / 2; break;
        case ScrollPosition::centeredVertically: offset.y = target.midY() - visible.height() / 2; break;
        case ScrollPosition::leadingEdge: offset.x = target.minX(); break;
    }
    setContentOffset(offset);
}

// Scrolls by the distance the position lies outside the viewport, so a pointer further out scrolls
// faster. In a viewport 300 high the last row is 299, and a y of 310 scrolls by 11. The result is
// false once the end of the content stops the movement, which tells the caller that nothing moved.
bool CollectionView::autoscroll(QPoint at) {
    const QRect area = viewport()->rect();
    int dx = 0, dy = 0;
    if (at.x() < area.left()) dx = at.x() - area.left();
    if (at.x() > area.right()) dx = at.x() - area.right();
    if (at.y() < area.top()) dy = at.y() - area.top();
    if (at.y() > area.bottom()) dy = at.y() - area.bottom();
    const Point before = offset_;
    if (dx || dy) setContentOffset({offset_.x + dx, offset_.y + dy});
    return offset_ != before;
}

void CollectionView::setBackgroundColor(std::optional<QColor> color) {
    background_ = color;
    // Tells Qt that painting covers every pixel, so it need not draw what lies behind. That holds
    // only for a fully opaque colour; with a translucent one or none, the background behind must
    // be drawn first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, color && color->alpha() == 255);
    viewport()->update();
}

void CollectionView::setTopView(QWidget* view) {
    // Remembered because restack() keeps the elements below this view; raising it once would not
    // be enough when elements are added later.
    topView_ = view;
    if (view) view->raise();
}

// ---------------------------------------------------------------------------
// Events

bool CollectionView::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) layoutIfNeeded();
    return QAbstractScrollArea::event(event);
}

bool CollectionView::viewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::Resize:
            // The viewport, not the scroll area, is what the layout shows.
            updateScrollBars();
            boundsDidChange();
            break;
        case QEvent::Paint: {
            if (background_) {
                QPainter painter(viewport());
                painter.fillRect(viewport()->rect(), *background_);
            }
            return true;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            if (forwarding_) return false;  // our own rerouted event, bubbling up
            if (handleMouse(static_cast<QMouseEvent*>(event))) return true;
            break;
        case QEvent::ContextMenu: {
            if (forwarding_) return false;
            auto* e = static_cast<QContextMenuEvent*>(event);
            QWidget* target = hitTarget(e->pos());
            if (target == viewport()) break;
            // The copy carries the position in the target's coordinates. It can live on the stack
            // because deliver() sends it synchronously.
            QContextMenuEvent copy(e->reason(), target->mapFrom(viewport(), e->pos()), e->globalPos(), e->modifiers());
            deliver(target, &copy);
            return true;
        }
        case QEvent::ToolTip: {
            if (forwarding_) return false;
            auto* e = static_cast<QHelpEvent*>(event);
            QWidget* target = hitTarget(e->pos());
            if (target == viewport()) break;
            QHelpEvent copy(QEvent::ToolTip, target->mapFrom(viewport(), e->pos()), e->globalPos());
            deliver(target, &copy);
            return true;
        }
        case QEvent::Wheel:
            Q_EMIT liveScrollStarted();
            QAbstractScrollArea::viewportEvent(event);
            Q_EMIT liveScrollEnded();
            return true;
        default: break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void CollectionView::deliver(QWidget* target, QEvent* event) {
    // Unhandled, the copy bubbles up to the viewport, which must let it pass.
    forwarding_ = true;
    ++forwardingDepth;
    QCoreApplication::sendEvent(target, event);
    --forwardingDepth;
    forwarding_ = false;
}

// Returns true when an element took the event and false when the scroll area should go on with it.
// The target is chosen at the press and kept in mouseTarget_, so it gets the moves and the release
// even when the pointer has left it.
bool CollectionView::handleMouse(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    auto forward = [&](QWidget* target) {
        QMouseEvent copy(event->type(), target->mapFrom(viewport(), event->position()), event->scenePosition(),
                         event->globalPosition(), event->button(), event->buttons(), event->modifiers(),
                         event->pointingDevice());
        copy.setTimestamp(event->timestamp());
        deliver(target, &copy);
    };
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            QWidget* target = hitTarget(at);
            // A double click is forwarded but leaves the selection and the drag state to the press
            // before it.
            if (event->type() == QEvent::MouseButtonPress) {
                pressPoint_ = at;
                dragStarted_ = false;
                pressedItem_ = target == viewport() ? std::nullopt : indexPathForItem(contentPoint(event->position()));
                // Selects before the press is forwarded, so the element already has its new state
                // when it handles the press. Where no item is found, clickSelect() gets none and
                // clears the selection if an empty one is allowed.
                if (event->button() == Qt::LeftButton) clickSelect(pressedItem_, event->modifiers());
            }
            mouseTarget_ = target == viewport() ? nullptr : target;
            if (!mouseTarget_) return false;
            // Qt sees the click on the viewport, so focus for the element's widget has to be set
            // by hand, following its focus policy.
            if ((target->focusPolicy() & Qt::ClickFocus) && event->type() == QEvent::MouseButtonPress)
                target->setFocus(Qt::MouseFocusReason);
            forward(target);
            event->accept();
            return true;
        }
        case QEvent::MouseMove: {
            if (event->buttons() == Qt::NoButton) {
                QWidget* target = hitTarget(at);
                // Qt shows the viewport's cursor here, since the elements are transparent to the
                // mouse, so the target's cursor is copied to it.
                viewport()->setCursor(target == viewport() ? QCursor() : target->cursor());
                return false;
            }
            if (pressedItem_ && !dragStarted_ && (event->buttons() & Qt::LeftButton) &&
                (at - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
                // Set before the drag starts, since the drag runs its own event loop and further
                // moves must not start a second one. It also means that a refused drag is not
                // tried again until the next press.
                dragStarted_ = true;
                startDrag();
            }
            if (!mouseTarget_) return false;
            forward(mouseTarget_);
            return true;
        }
        case QEvent::MouseButtonRelease: {
            // Taken before the state is cleared, so the element still gets its release. buttons()
            // names those still down: with two pressed, the first release keeps the target and the
            // second clears it.
            QPointer<QWidget> target = mouseTarget_;
            if (event->buttons() == Qt::NoButton) {
                mouseTarget_ = nullptr;
                pressedItem_.reset();
            }
            if (!target) return false;
            forward(target);
            return true;
        }
        default: return false;
    }
}

// ---------------------------------------------------------------------------
// Drag and drop

void CollectionView::startDrag() {
    auto d = delegate_.lock();
    if (!d || !pressedItem_) return;
    // Pressing an item of the selection drags the whole selection; pressing another drags that
    // item alone.
    IndexPathSet paths = selection_.count(*pressedItem_) ? selection_ : IndexPathSet{*pressedItem_};
    if (!d->canDragItems(*this, paths)) return;
    auto* mime = new QMimeData();
    if (!d->writeItems(*this, paths, *mime)) {
        // Until setMimeData() hands it to the drag, the data has no owner and must be deleted
        // here. The drag itself is left to Qt after exec().
        delete mime;
        return;
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    QPoint hotSpot;
    const QPixmap image = d->draggingImage(*this, paths, hotSpot);
    if (!image.isNull()) {
        drag->setPixmap(image);
        drag->setHotSpot(hotSpot);
    }
    // The press ends inside the drag loop; the element that had it is done too.
    mouseTarget_ = nullptr;
    const Qt::DropAction action = drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    pressedItem_.reset();
    // The delegate is read again because exec() runs an event loop, in which another one may have
    // been set.
    if (auto again = delegate_.lock())
        again->draggingSessionEnded(*this, contentPoint(viewport()->mapFromGlobal(QCursor::pos())), action);
}

// Places the indicator for a drop at a content point, or hides it when show is false or the layout
// gives no attributes. The view is made once by the data source and then kept, hidden between
// drags. It stays out of shown_, so layout passes do not recycle it.
void CollectionView::showDropIndicator(Point point, bool show) {
    LayoutAttributesPtr attributes = show && layout_ ? layout_->layoutAttributesForDropTarget(point) : nullptr;
    if (!attributes) {
        if (dropIndicator_) dropIndicator_->hide();
        return;
    }
    if (!dropIndicator_) {
        auto ds = dataSource_.lock();
        CollectionReusableView* view =
            ds ? ds->supplementaryView(*this, kInterItemGapIndicatorKind, attributes->indexPath()) : nullptr;
        if (!view) return;
        dropIndicator_ = view;
        makeElementWidget(view, viewport());
    }
    dropIndicator_->apply(*attributes);
    place(dropIndicator_, *attributes);
    dropIndicator_->raise();
}

// Qt sends the moves that follow only if the enter event is accepted, so entering is judged just
// as a move is.
void CollectionView::dragEnterEvent(QDragEnterEvent* event) {
    dragMoveEvent(event);
}

void CollectionView::dragMoveEvent(QDragMoveEvent* event) {
    auto d = delegate_.lock();
    const Point at = contentPoint(event->position());
    if (!d) {
        event->ignore();
        return;
    }
    // Passed by reference, so the delegate can put its own target in place of these starting
    // values.
    IndexPath proposed{0, 0};
    DropOperation operation = DropOperation::before;
    const Qt::DropAction action = d->validateDrop(*this, *event->mimeData(), at, proposed, operation);
    if (action == Qt::IgnoreAction) {
        showDropIndicator(at, false);
        event->ignore();
        return;
    }
    showDropIndicator(at, true);
    event->setDropAction(action);
    event->accept();
}

void CollectionView::dragLeaveEvent(QDragLeaveEvent*) { showDropIndicator({}, false); }

void CollectionView::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so the indicator is hidden here.
    showDropIndicator({}, false);
    auto d = delegate_.lock();
    const Point at = contentPoint(event->position());
    if (!d) return event->ignore();
    IndexPath proposed{0, 0};
    DropOperation operation = DropOperation::before;
    // Validated again because the target found during the moves is not kept; acceptDrop() gets the
    // path and operation as this call left them. If validation refuses, acceptDrop() is not
    // called.
    const Qt::DropAction action = d->validateDrop(*this, *event->mimeData(), at, proposed, operation);
    if (action == Qt::IgnoreAction || !d->acceptDrop(*this, *event->mimeData(), at, proposed, operation))
        return event->ignore();
    event->setDropAction(action);
    event->accept();
}

}  // namespace Tavrin
