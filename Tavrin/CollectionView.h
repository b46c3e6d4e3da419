#pragma once

#include <QAbstractScrollArea>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "Tavrin/Collection/CollectionViewLayout.h"
#include "Tavrin/QtGeometry.h"

class QMimeData;

namespace Tavrin {

class CollectionView;

// One item of a collection view: a small controller that owns the item's view
// and shows what the layout attributes say. The collection view makes items
// through the factories registered for an identifier, reuses them when they
// scroll away, and owns them.
class CollectionViewItem {
public:
    CollectionViewItem();
    virtual ~CollectionViewItem();
    CollectionViewItem(const CollectionViewItem&) = delete;
    CollectionViewItem& operator=(const CollectionViewItem&) = delete;

    // Loads the view on first use: loadView(), then viewDidLoad().
    QWidget* view();
    bool isViewLoaded() const { return view_ != nullptr; }
    CollectionView* collectionView() const { return collectionView_; }

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected) { selected_ = selected; }

    // Called with a copy of the element's attributes whenever they change.
    virtual void apply(const LayoutAttributes& attributes) {}
    // Self-sizing items answer attributes with their own size; the layout decides
    // whether to take them. The default keeps what the layout gave.
    virtual LayoutAttributesPtr preferredLayoutAttributesFitting(LayoutAttributesPtr attributes) { return attributes; }
    // Before the item shows another element.
    virtual void prepareForReuse() {}

    // The widget a click at the point (in the view's coordinates) reaches, or none
    // to let it pass to what lies below the item. The default takes the deepest
    // visible child there, or the view itself.
    virtual QWidget* hitTest(QPointF pointInView);

protected:
    virtual QWidget* loadView();
    virtual void viewDidLoad() {}

private:
    friend class CollectionView;
    QWidget* view_ = nullptr;  // owned by the collection view's viewport once shown
    CollectionView* collectionView_ = nullptr;
    std::string reuseIdentifier_;
    bool selected_ = false;
};

// An item whose view holds one container that fills it; subclasses build their
// content into it once, and may answer hit tests in the container's coordinates.
class ManuallySizedCollectionViewCell : public CollectionViewItem {
public:
    // The container, once the view is loaded.
    QWidget* contentView() const { return container_; }

    QWidget* hitTest(QPointF pointInView) final;

protected:
    QWidget* loadView() override;
    virtual void addContentSubviewsToContainer(QWidget* container) {}
    // True to decide hits with hitTest(point, container) below.
    virtual bool shouldHitTest(QWidget* container) { return false; }
    virtual QWidget* hitTest(QPointF pointInContainer, QWidget* container) { return nullptr; }

private:
    QWidget* container_ = nullptr;
};

// A cell whose size is what its content needs: it answers preferred attributes
// with the container's fitting size (its layout's size hint).
class AutomaticallySizedCollectionViewCell : public ManuallySizedCollectionViewCell {
public:
    LayoutAttributesPtr preferredLayoutAttributesFitting(LayoutAttributesPtr attributes) override;
};

// Base of supplementary and decoration views.
class CollectionReusableView : public QWidget {
public:
    explicit CollectionReusableView(QWidget* parent = nullptr) : QWidget(parent) {}
    virtual void apply(const LayoutAttributes& attributes) {}
    virtual LayoutAttributesPtr preferredLayoutAttributesFitting(LayoutAttributesPtr attributes) { return attributes; }
    virtual void prepareForReuse() {}

private:
    friend class CollectionView;
    std::string reuseIdentifier_;
};

// Decoration views: a class with `using Kind = ...` (a DecorationViewKind) and a
// static `Kind kind()` ties itself to its kind when registered with a layout.
class ReusableCollectionDecorationView : public CollectionReusableView {
public:
    using CollectionReusableView::CollectionReusableView;
};

template <class V>
concept ReusableDecoration = std::derived_from<V, ReusableCollectionDecorationView> && requires {
    { V::kind() } -> DecorationViewKind;
};

using DecorationViewFactory = std::function<ReusableCollectionDecorationView*()>;

// Registers the view class under its kind's raw value.
template <ReusableDecoration V>
void registerDecorationView(CollectionViewLayout& layout) {
    layout.registerDecorationFactory(std::string(V::kind().rawValue()),
                                     DecorationViewFactory([] { return new V(); }));
}

// Attributes for a decoration element of a typed kind.
template <class A = LayoutAttributes, DecorationViewKind K>
std::shared_ptr<A> decorationAttributes(const K& kind, IndexPath path) {
    return LayoutAttributes::forDecorationView<A>(std::string(kind.rawValue()), path);
}

// Where a drop lands relative to the proposed index path.
enum class DropOperation { on, before };

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfSections(CollectionView&) { return 1; }
    virtual int numberOfItems(CollectionView&, int section) = 0;
    // Usually CollectionView::makeItem() with a registered identifier, configured.
    virtual CollectionViewItem* item(CollectionView&, const IndexPath& path) = 0;
    virtual CollectionReusableView* supplementaryView(CollectionView&, const std::string& kind, const IndexPath& path) {
        return nullptr;
    }
};

// The name the data source questions go by where an object answers them for another.
using CollectionViewDataSourceProtocol = CollectionViewDataSource;

// Answers the collection view's data source questions by forwarding them to the
// object it wraps (held weakly, as the collection view holds its data source);
// with none it answers an empty collection. Subclasses add questions of their own.
class CollectionViewDataSourceWrapper : public CollectionViewDataSource {
public:
    explicit CollectionViewDataSourceWrapper(std::weak_ptr<CollectionViewDataSourceProtocol> dataSource)
        : dataSource(std::move(dataSource)) {}
    int numberOfSections(CollectionView& v) override {
        auto d = dataSource.lock();
        return d ? d->numberOfSections(v) : 0;
    }
    int numberOfItems(CollectionView& v, int section) override {
        auto d = dataSource.lock();
        return d ? d->numberOfItems(v, section) : 0;
    }
    CollectionViewItem* item(CollectionView& v, const IndexPath& path) override {
        auto d = dataSource.lock();
        return d ? d->item(v, path) : nullptr;
    }
    CollectionReusableView* supplementaryView(CollectionView& v, const std::string& kind, const IndexPath& path) override {
        auto d = dataSource.lock();
        return d ? d->supplementaryView(v, kind, path) : nullptr;
    }
    std::weak_ptr<CollectionViewDataSourceProtocol> dataSource;
};

// Every question has an answer that lets the user do what the platform would.
class CollectionViewDelegate {
public:
    virtual ~CollectionViewDelegate() = default;
    virtual IndexPathSet shouldSelectItems(CollectionView&, const IndexPathSet& proposed) { return proposed; }
    virtual void didSelectItems(CollectionView&, const IndexPathSet&) {}
    virtual IndexPathSet shouldDeselectItems(CollectionView&, const IndexPathSet& proposed) { return proposed; }
    virtual void didDeselectItems(CollectionView&, const IndexPathSet&) {}

    // Dragging items out.
    virtual bool canDragItems(CollectionView&, const IndexPathSet&) { return false; }
    virtual bool writeItems(CollectionView&, const IndexPathSet&, QMimeData&) { return false; }
    // The image that follows the pointer; the default is the items' views.
    virtual QPixmap draggingImage(CollectionView&, const IndexPathSet&, QPoint& hotSpot);
    virtual void draggingSessionEnded(CollectionView&, Point endPoint, Qt::DropAction) {}

    // Dropping onto the collection view; the point is in content coordinates.
    virtual Qt::DropAction validateDrop(CollectionView&, const QMimeData&, Point, IndexPath& proposed,
                                        DropOperation& operation) {
        return Qt::IgnoreAction;
    }
    virtual bool acceptDrop(CollectionView&, const QMimeData&, Point, const IndexPath&, DropOperation) { return false; }
};

enum class ScrollPosition { nearestVerticalEdge, nearestHorizontalEdge, centeredHorizontally, centeredVertically, leadingEdge };

// A scroll area that shows the elements of a layout: it asks the layout for the
// elements in the visible rectangle only, makes or reuses a view for each, and
// recycles the views that leave it, so a collection of any size costs what its
// visible part costs. Clicks reach the topmost element whose hit test answers,
// and pass below where an item answers none.
//
// Main thread only.
class CollectionView : public QAbstractScrollArea, private CollectionLayoutHost {
    Q_OBJECT
public:
    explicit CollectionView(QWidget* parent = nullptr);
    ~CollectionView() override;

    void setDataSource(std::weak_ptr<CollectionViewDataSource> dataSource);
    void setDelegate(std::weak_ptr<CollectionViewDelegate> delegate);

    // The collection view keeps the layout; the caller may keep it too.
    void setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout);
    const std::shared_ptr<CollectionViewLayout>& collectionViewLayout() const { return layout_; }

    // Factories by identifier (items) and by kind and identifier (supplementary views).
    void registerItem(const std::string& identifier, std::function<std::unique_ptr<CollectionViewItem>()> factory);
    template <class T>
    void registerItem(const std::string& identifier) {
        registerItem(identifier, [] { return std::make_unique<T>(); });
    }
    void registerSupplementaryView(const std::string& kind, const std::string& identifier,
                                   std::function<CollectionReusableView*()> factory);
    template <class T>
    void registerSupplementaryView(const std::string& kind, const std::string& identifier) {
        registerSupplementaryView(kind, identifier, [] { return new T(); });
    }
    // A reused or new item for the data source to configure.
    CollectionViewItem* makeItem(const std::string& identifier, const IndexPath& path);
    template <class T>
    T* makeItem(const std::string& identifier, const IndexPath& path) {
        return dynamic_cast<T*>(makeItem(identifier, path));
    }
    CollectionReusableView* makeSupplementaryView(const std::string& kind, const std::string& identifier,
                                                  const IndexPath& path);

    // Data changes. Inside performBatchUpdates they are applied together at the end.
    void reloadData();
    // The completion runs once the changes are applied (after the nested batches too).
    void performBatchUpdates(const std::function<void()>& updates, std::function<void(bool finished)> completion = {});
    void insertItems(const IndexPathSet& paths);
    void deleteItems(const IndexPathSet& paths);
    void reloadItems(const IndexPathSet& paths);
    void insertSections(const std::set<int>& sections);
    void deleteSections(const std::set<int>& sections);
    void reloadSections(const std::set<int>& sections);
    int numberOfSections() const override;
    int numberOfItems(int section) const override;

    // Selection. The user's clicks ask the delegate; these calls do not.
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool v) { selectable_ = v; }
    bool allowsMultipleSelection() const { return multiple_; }
    void setAllowsMultipleSelection(bool v) { multiple_ = v; }
    bool allowsEmptySelection() const { return emptySelection_; }
    void setAllowsEmptySelection(bool v) { emptySelection_ = v; }
    const IndexPathSet& selectionIndexPaths() const { return selection_; }
    void selectItems(const IndexPathSet& paths, std::optional<ScrollPosition> scroll = std::nullopt);
    void deselectItems(const IndexPathSet& paths);
    void setSelectionIndexPaths(const IndexPathSet& paths);
    // The user's "deselect all": asks the delegate and reports to it.
    void deselectAll();

    // Elements shown now.
    CollectionViewItem* item(const IndexPath& path) const;
    std::vector<CollectionViewItem*> visibleItems() const;
    IndexPathSet indexPathsForVisibleItems() const;
    CollectionReusableView* supplementaryView(const std::string& kind, const IndexPath& path) const;
    // The topmost item whose frame holds the point (content coordinates) and whose
    // hit test answers there.
    std::optional<IndexPath> indexPathForItem(Point point) const;
    LayoutAttributesPtr layoutAttributesForItem(const IndexPath& path) const;
    LayoutAttributesPtr layoutAttributesForSupplementaryElement(const std::string& kind, const IndexPath& path) const;

    // Scrolling, in content coordinates.
    Point contentOffset() const { return offset_; }
    void setContentOffset(Point offset);
    // The part of the content shown now.
    Rect documentVisibleRect() const;
    Size contentSize() const { return contentSize_; }
    EdgeInsets contentInsets() const override { return insets_; }
    void setContentInsets(EdgeInsets insets) { insets_ = insets; }
    void scrollToItems(const IndexPathSet& paths, ScrollPosition position);
    // Scrolls toward a point outside the visible rectangle (viewport coordinates),
    // by as far as it lies outside; true when it moved.
    bool autoscroll(QPoint viewportPoint);

    // Content point of a point of the viewport, and back.
    Point contentPoint(QPointF viewportPoint) const { return {viewportPoint.x() + offset_.x, viewportPoint.y() + offset_.y}; }
    QPointF viewportPoint(Point contentPoint) const { return {contentPoint.x - offset_.x, contentPoint.y - offset_.y}; }

    // Lays out now when an invalidation or a scroll is pending.
    void layoutIfNeeded();

    // An opaque colour makes the viewport opaque: a scroll then moves its
    // pixels and repaints only the strip that comes into sight.
    void setBackgroundColor(std::optional<QColor> color);
    // A view of the viewport's own (not an element) kept above every element;
    // a scroll moves it with them. None for none.
    void setTopView(QWidget* view);

    // The collection view whose viewport this widget is, if any.
    static CollectionView* forViewport(const QWidget* widget);
    // The widget a mouse event at the viewport point reaches.
    QWidget* hitTarget(QPoint viewportPoint) const;
    // True while a rerouted event is being delivered (its second delivery must not
    // be handled again by filters that saw the first).
    static bool isForwardingEvent();

Q_SIGNALS:
    void contentOffsetChanged();
    void liveScrollStarted();
    void liveScrollEnded();

protected:
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct ElementKey {
        ElementCategory category;
        std::string kind;
        IndexPath path;
        friend auto operator<=>(const ElementKey&, const ElementKey&) = default;
    };
    struct Shown {
        QWidget* widget = nullptr;
        CollectionViewItem* item = nullptr;          // items only
        CollectionReusableView* reusable = nullptr;  // the others
        LayoutAttributesPtr attributes;              // as applied
        std::string identifier;                      // reuse pool
        unsigned seen = 0;                           // the last round the layout listed it in
        unsigned applied = 0;                        // the last round its attributes were looked at
    };
    struct Batch {
        std::set<int> deletedSections, insertedSections, reloadedSections;
        IndexPathSet deleted, inserted, reloaded;
        std::vector<std::function<void(bool)>> completions;
    };

    // The shown element of each widget, for the hit tests.
    std::unordered_map<const QWidget*, std::pair<const ElementKey*, const Shown*>> shownByWidget() const;
    Rect bounds() const override;
    Rect visibleRect() const override { return reportedVisible_; }
    void layoutDidInvalidate(const InvalidationContext& context) override;
    void scheduleLayout();
    void layoutPass();
    // Shows the element at its place in shown_ (end() for one not shown yet);
    // answers it when its attributes were applied anew, else none.
    Shown* showElement(const LayoutAttributesPtr& attributes, std::map<ElementKey, Shown>::iterator shown);
    void recycle(Shown& shown);
    void place(QWidget* widget, const LayoutAttributes& attributes);
    void restack();
    void applyBatch(const Batch& batch);
    void updateScrollBars();
    void boundsDidChange();
    bool handleMouse(QMouseEvent* event);
    // Sends a rerouted copy of an event to the widget an element's hit test named.
    void deliver(QWidget* target, QEvent* event);
    void clickSelect(const std::optional<IndexPath>& path, Qt::KeyboardModifiers modifiers);
    void changeSelection(const IndexPathSet& add, const IndexPathSet& remove);
    void showDropIndicator(Point point, bool show);
    void startDrag();
    int cachedCount(int section) const;

    std::weak_ptr<CollectionViewDataSource> dataSource_;
    std::weak_ptr<CollectionViewDelegate> delegate_;
    std::shared_ptr<CollectionViewLayout> layout_;
    std::map<std::string, std::function<std::unique_ptr<CollectionViewItem>()>> itemFactories_;
    std::map<std::pair<std::string, std::string>, std::function<CollectionReusableView*()>> supplementaryFactories_;
    std::vector<std::unique_ptr<CollectionViewItem>> items_;  // every item made
    std::map<std::string, std::vector<CollectionViewItem*>> itemPool_;
    std::map<std::string, std::vector<CollectionReusableView*>> reusablePool_;
    std::vector<CollectionViewItem*> vended_;  // made during this layout pass, not yet placed
    std::map<std::string, std::string> lastSupplementaryIdentifier_;
    std::map<ElementKey, Shown> shown_;
    unsigned round_ = 0;  // numbers the layout rounds, for Shown::seen and Shown::applied
    mutable std::vector<int> counts_;  // item counts per section, cached until the data changes
    mutable bool countsValid_ = false;

    std::optional<Batch> batch_;
    bool needsPrepare_ = true;
    bool layoutScheduled_ = false;
    bool inLayout_ = false;
    // A scroll's own invalidation: its views move and repaint themselves, the viewport needs none.
    bool scrollingBounds_ = false;
    Point offset_;
    Size contentSize_;
    EdgeInsets insets_;
    Rect reportedVisible_;  // what the layout was last told it shows
    std::vector<QWidget*> stacking_;
    bool forwarding_ = false;
    IndexPathSet selection_;
    bool selectable_ = true;
    bool multiple_ = false;
    bool emptySelection_ = true;
    std::optional<QColor> background_;

    // The press being routed to an element.
    QPointer<QWidget> mouseTarget_;
    std::optional<IndexPath> pressedItem_;
    QPoint pressPoint_;
    bool dragStarted_ = false;
    QPointer<CollectionReusableView> dropIndicator_;
    QPointer<QWidget> topView_;
};

// Registration and dequeuing by a class's own identifier: its static
// `reuseIdentifier` when it declares one, else its class name.
template <class T>
std::string reuseIdentifier() {
    if constexpr (requires { T::reuseIdentifier; })
        return std::string(T::reuseIdentifier);
    else
        return typeid(T).name();
}
template <class T>
void registerReusableCell(CollectionView& view) {
    view.registerItem<T>(reuseIdentifier<T>());
}
template <class T>
T* dequeueReusableCell(CollectionView& view, const IndexPath& path) {
    return view.makeItem<T>(reuseIdentifier<T>(), path);
}
template <class T>
void registerReusableSupplementaryView(CollectionView& view, const std::string& kind) {
    view.registerSupplementaryView<T>(kind, reuseIdentifier<T>());
}
template <class T>
T* dequeueReusableSupplementaryView(CollectionView& view, const std::string& kind, const IndexPath& path) {
    return dynamic_cast<T*>(view.makeSupplementaryView(kind, reuseIdentifier<T>(), path));
}

}  // namespace Tavrin
