/*
 * Runs the chord strip: a collection view whose items come from the data source and whose geometry
 * comes from one of three layout managers. loadView() creates the managers and the view, and
 * setDataSource() may follow only after that, choosing the manager from the display setting.
 * Selections and steps pass from the view to the delegate for seeking and sound, while changes to
 * the chords come back from the data source as batch updates. Moves and drops never alter a stored
 * entry; they put changed copies in its place or add them.
 */
#include "TeskUIKit/ChordStrip/TeskChordEntryContainerViewController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>

#include "Platform/Assert.h"
#include "TeskUIKit/ChordStrip/TeskChordEntryContainerSupplementaryViews.h"
#include "TeskUIKit/ChordStrip/LaneScrolling.h"
#include "TeskUIKit/Core/ChordStrip/ChordEntryPasteboard.h"
#include "ZOLTChordDrawing/ChordEntryTitleView.h"

using Tavrin::IndexPath;
using Tavrin::IndexPathSet;
using ZOLTChordDrawing::ChordSize;
using Kind = TeskChordEntryCollectionViewSupplementaryElementKind;

// The sizer receives a factory: given a choice of metrics, it returns a function that puts a chord
// into a title view and reports the view's size hint.
std::shared_ptr<TeskFastChordViewSizer> makeChordViewSizer(bool isCompact) {
    return std::make_shared<TeskFastChordViewSizer>(isCompact, [](ChordTitleMetrics which) {
        using Metrics = ZOLTChordDrawing::ChordEntryTitleView::Metrics;
        const Metrics metrics = which == ChordTitleMetrics::large     ? Metrics::large()
                                : which == ChordTitleMetrics::regular ? Metrics::regular()
                                                                      : Metrics::compact();
        // One off-screen title view per slot, kept for the sizer's life.
        auto title = std::make_shared<ZOLTChordDrawing::ChordEntryTitleView>(metrics);
        // The lambda holds the title view by shared_ptr, so the view lives as long as a copy of
        // the measuring function does. The chord must be set before the hint is read.
        return TeskFastChordViewSizer::TitleMeasurer([title](const ZChord& chord) {
            title->setChord(chord);
            title->setHidingOthers(true);
            const QSize size = title->sizeHint();
            return Tavrin::Size{double(size.width()), double(size.height())};
        });
    });
}

// Delete keys on the strip.
class TeskChordEntryContainerViewController::KeyFilter final : public QObject {
public:
    explicit KeyFilter(TeskChordEntryContainerViewController& owner, QObject* parent)
        : QObject(parent), owner_(owner) {}
    bool eventFilter(QObject*, QEvent* event) override {
        // True consumes the key press, so the collection view does not see a delete key. Other
        // keys and event types go on to it as usual.
        return event->type() == QEvent::KeyPress && owner_.handleKey(static_cast<QKeyEvent*>(event));
    }

private:
    TeskChordEntryContainerViewController& owner_;
};

std::shared_ptr<TeskChordEntryContainerViewController> TeskChordEntryContainerViewController::make(
    std::weak_ptr<MusicViewportManager> viewportManager) {
    // The object has to be owned by a shared_ptr, because self() uses shared_from_this() and
    // loadView() hands the result out as delegate and data source.
    return std::shared_ptr<TeskChordEntryContainerViewController>(
        new TeskChordEntryContainerViewController(std::move(viewportManager)));
}

// One compact and one full-size sizer are made here and shared by all three layout managers.
TeskChordEntryContainerViewController::TeskChordEntryContainerViewController(
    std::weak_ptr<MusicViewportManager> viewportManager)
    : viewportManager_(std::move(viewportManager)),
      compactSizer_(makeChordViewSizer(true)),
      sizer_(makeChordViewSizer(false)) {}

TeskChordEntryContainerViewController::~TeskChordEntryContainerViewController() = default;

std::shared_ptr<TeskChordEntryContainerViewController> TeskChordEntryContainerViewController::self() {
    return std::static_pointer_cast<TeskChordEntryContainerViewController>(shared_from_this());
}

QWidget* TeskChordEntryContainerViewController::loadView() {
    auto me = self();
    guitar_ = TeskGuitarChordEntryLayoutManager::make();
    piano_ = TeskSimplePianoChordEntryLayoutManager::make();
    labels_ = TeskLabelOnlyChordEntryLayoutManager::make();
    for (const std::shared_ptr<TeskChordEntryLayoutManager>& manager :
         std::vector<std::shared_ptr<TeskChordEntryLayoutManager>>{guitar_, piano_, labels_}) {
        // Each manager gets the same surroundings, so switching the display later only means
        // choosing another one. The data source may still be null here; setDataSource() hands it
        // out again.
        manager->viewportManager = viewportManager_;
        manager->dataSource = dataSource_;
        manager->sizer = sizer_;
        manager->compactSizer = compactSizer_;
        manager->delegate = me;
    }
    // A starting layout only; setDataSource() replaces it according to the display setting.
    activeLayoutManager_ = guitar_;

    auto* view = new Tavrin::CollectionView();
    collectionView_ = view;
    view->setCollectionViewLayout(activeLayoutManager_->layout());
    view->setAccessibleName(QStringLiteral("chord entries"));
    view->setAllowsMultipleSelection(false);
    view->setSelectable(true);
    view->setDelegate(me);
    view->setDataSource(me);
    view->setFocusPolicy(Qt::StrongFocus);
    // The identifiers registered here are the ones item() and supplementaryView() ask for, so a
    // new kind of view needs a change in both places.
    view->registerItem<TeskChordEntryItemView>(ReuseIdentifier::item);
    view->registerSupplementaryView<TeskChordEntryContainerMidlineView>(Kind::midline, ReuseIdentifier::midline);
    view->registerSupplementaryView<TeskChordEntryContainerDragIndicatorView>(Kind::dragIndicator,
                                                                              ReuseIdentifier::dragIndicator);
    // The lanes scroll together through the music view's scroller: this one takes no room.
    view->setHorizontalScrollBar(new ZOLTInvisibleScroller(Qt::Horizontal));
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view is the filter's parent and deletes it.
    view->installEventFilter(new KeyFilter(*this, view));
    return view;
}

void TeskChordEntryContainerViewController::viewDidLoad() {
    collectionView_->reloadData();
}

void TeskChordEntryContainerViewController::setDataSource(
    std::shared_ptr<TeskChordEntryContainerDataSource> dataSource) {
    // The managers and the collection view used below are created in loadView(), so an earlier
    // call would find null pointers.
    if (!isViewLoaded()) PLATFORM_FATAL("The chord strip's data source was set before its view loaded");
    // The source goes to all three managers and not just the active one, so a later change of
    // display finds its manager ready. Null is passed on too, which makes them let go of the old
    // source.
    dataSource_ = std::move(dataSource);
    for (const std::shared_ptr<TeskChordEntryLayoutManager>& manager :
         std::vector<std::shared_ptr<TeskChordEntryLayoutManager>>{guitar_, piano_, labels_})
        manager->dataSource = dataSource_;
    if (!dataSource_) {
        // numberOfItems() now answers 0, so the reload empties the strip. The layout stays as it
        // was.
        collectionView_->reloadData();
        return;
    }
    const auto display = TeskChordsDisplay::fromRawValue(dataSource_->noteDisplaySettings()->chordsDisplay());
    // A stored value that fromRawValue() does not recognise falls back to chord names, and so to
    // the label layout.
    activeLayoutManager_ = managerFor(display.value_or(TeskChordsDisplay(TeskChordsDisplay::chordNames)));
    if (!activeLayoutManager_) activeLayoutManager_ = labels_;
    // The layout is exchanged before the reload, so the new items are placed by the right manager.
    collectionView_->setCollectionViewLayout(activeLayoutManager_->layout());
    collectionView_->reloadData();
}

std::shared_ptr<TeskChordEntryLayoutManager> TeskChordEntryContainerViewController::managerFor(
    TeskChordsDisplay display) const {
    switch (display.value()) {
        case TeskChordsDisplay::off:
        // Off shares the label manager, so callers that treat off differently test for it before
        // they ask.
        case TeskChordsDisplay::chordNames:
            return labels_;
        case TeskChordsDisplay::chordBoxes:
            return guitar_;
        case TeskChordsDisplay::simplePiano:
            return piano_;
    }
    return labels_;
}

double TeskChordEntryContainerViewController::heightForChordDisplay(TeskChordsDisplay display) {
    if (display.value() == TeskChordsDisplay::off) return 0;
    auto manager = managerFor(display);
    if (!manager) return 0;
    // The same test as in chordSize(): zero is regular, anything else large. The two must agree,
    // or the strip's height would not fit the items laid out in it.
    const bool large = dataSource_ && dataSource_->chordsSize() != 0;
    return large ? manager->largeMetrics().contentHeight : manager->regularMetrics().contentHeight;
}

void TeskChordEntryContainerViewController::didChangeChordDisplayModeTo(TeskChordsDisplay display) {
    // Off keeps the current manager, so the layout is not exchanged for labels while
    // heightForChordDisplay() reports 0.
    if (display.value() != TeskChordsDisplay::off) activeLayoutManager_ = managerFor(display);
    // The offset is read before the layout is exchanged and put back only after the new layout has
    // run, so the strip stays at the same place in the song.
    const Tavrin::Point origin = collectionView_->contentOffset();
    collectionView_->setCollectionViewLayout(activeLayoutManager_->layout());
    activeLayoutManager_->layout()->invalidateLayout();
    collectionView_->layoutIfNeeded();
    collectionView_->setContentOffset(origin);
}

void TeskChordEntryContainerViewController::invalidateLayoutWithWidthChange(double, double) {
    TeskChordEntryCollectionViewLayoutInvalidationContext context;
    // Marks the timeline scale as what changed. The two widths are not used, since the layout gets
    // no numbers from here.
    context.timelineScaleInvalidated = true;
    activeLayoutManager_->layout()->invalidateLayout(context);
}

std::optional<int> TeskChordEntryContainerViewController::selectedItem() const {
    const auto& selection = collectionView_->selectionIndexPaths();
    if (selection.empty()) return std::nullopt;
    // Multiple selection is off and the code here sets at most one path, so the first path is the
    // selection.
    return selection.begin()->item;
}

bool TeskChordEntryContainerViewController::respondsToRewind() const {
    auto item = selectedItem();
    return item && *item < collectionView_->numberOfItems(0);
}

bool TeskChordEntryContainerViewController::respondsToFastForward() const {
    auto item = selectedItem();
    return item && *item >= 0;
}

void TeskChordEntryContainerViewController::rewind() {
    step(-1);
}
void TeskChordEntryContainerViewController::fastForward() {
    step(+1);
}

void TeskChordEntryContainerViewController::step(int by) {
    auto item = selectedItem();
    if (!item) return;
    const int next = *item + by;
    // A step past either end is dropped: with five items, going forward from item 4 gives 5 and
    // returns, leaving the selection alone.
    if (next < 0 || next >= collectionView_->numberOfItems(0)) return;
    collectionView_->setSelectionIndexPaths({{0, next}});
    // The view's item count and the source's chord count are kept separately, so the index is
    // checked against both before the entry is read.
    if (dataSource_ && std::size_t(next) < dataSource_->numberOfChords()) {
        const auto entry = dataSource_->chordEntry(std::size_t(next));
        if (auto d = delegate.lock()) d->seekToChordEntry(*this, entry);
        // The weak delegate is locked again for this call, so one that goes away during the seek
        // is not asked to play.
        if (auto d = delegate.lock()) d->playFeedbackForChordEntry(*this, entry);
    }
    collectionView_->scrollToItems(collectionView_->selectionIndexPaths(), Tavrin::ScrollPosition::nearestVerticalEdge);
}

void TeskChordEntryContainerViewController::deleteSelection() {
    if (!dataSource_) return;
    std::vector<std::size_t> items;
    // All indexes are collected first and passed in one call, so each refers to the list as it was
    // before the deletion. With nothing selected the list is empty.
    for (const auto& path : collectionView_->selectionIndexPaths()) items.push_back(std::size_t(path.item));
    dataSource_->deleteChordEntries(items);
}

bool TeskChordEntryContainerViewController::handleKey(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        deleteSelection();
        // The key counts as handled even when nothing was selected.
        return true;
    }
    return false;
}

void TeskChordEntryContainerViewController::moveItem(const IndexPath& path, Tavrin::Point point) {
    auto viewport = viewportManager_.lock();
    // Without a viewport the point cannot be turned into a sample position, so the entry stays
    // where it is.
    if (!dataSource_ || !viewport) return;
    const auto entry = dataSource_->chordEntry(std::size_t(path.item));
    const auto& manager = dataSource_->chordManager();
    const auto shape = manager->shapeForChordEntry(*entry);
    // The stored entry is left untouched: a copy gets the new location and then replaces it in one
    // step.
    auto moved = dataSource_->noteEntryStorage()->copyOfChordEntry(*entry);
    moved->setLocation(viewport->sampleFromPoint(point.x));
    // The chord manager looks shapes up by entry, so the shape is carried over to the copy. This
    // is done before the replacement, so that the shape is in place when the new entry enters the
    // storage.
    manager->setShapeForChordEntry(shape, moved);
    dataSource_->noteEntryStorage()->replaceChordEntry(entry, moved);
}

// ---- collection view data source

int TeskChordEntryContainerViewController::numberOfItems(Tavrin::CollectionView&, int) {
    return dataSource_ ? int(dataSource_->numberOfChords()) : 0;
}

Tavrin::CollectionViewItem* TeskChordEntryContainerViewController::item(Tavrin::CollectionView& view,
                                                                        const IndexPath& path) {
    auto* item = view.makeItem<TeskChordEntryItemView>(ReuseIdentifier::item, path);
    // Set each time an item is fetched; editing requests reach
    // chordEntryItemViewDidRequestEditing() through it.
    if (item) item->delegate = self();
    return item;
}

Tavrin::CollectionReusableView* TeskChordEntryContainerViewController::supplementaryView(Tavrin::CollectionView& view,
                                                                                         const std::string& kind,
                                                                                         const IndexPath& path) {
    if (kind == Kind::dragIndicator) return view.makeSupplementaryView(kind, ReuseIdentifier::dragIndicator, path);
    if (kind == Kind::midline) return view.makeSupplementaryView(kind, ReuseIdentifier::midline, path);
    // A kind that was not registered in loadView() gets no view.
    return nullptr;
}

// ---- selection

void TeskChordEntryContainerViewController::didSelectItems(Tavrin::CollectionView& view, const IndexPathSet&) {
    // Reads the view's whole selection, not the paths passed in, so the rest works on what is
    // selected now.
    const auto& selection = view.selectionIndexPaths();
    if (!selection.empty() && dataSource_ && std::size_t(selection.begin()->item) < dataSource_->numberOfChords()) {
        const auto entry = dataSource_->chordEntry(std::size_t(selection.begin()->item));
        if (auto d = delegate.lock()) d->seekToChordEntry(*this, entry);
        if (auto d = delegate.lock()) d->playFeedbackForChordEntry(*this, entry);
        // Comes after seeking and sound, with the entry fetched before them, so the same chord is
        // used throughout even if the list changes meanwhile.
        dataSource_->selectChordEntry(entry);
    }
    view.scrollToItems(view.selectionIndexPaths(), Tavrin::ScrollPosition::nearestVerticalEdge);
}

void TeskChordEntryContainerViewController::didDeselectItems(Tavrin::CollectionView&, const IndexPathSet&) {
    // Clears the source's selection whichever paths were deselected.
    if (dataSource_) dataSource_->clearSelectedChordEntry();
}

void TeskChordEntryContainerViewController::reflectSelection(std::size_t item, TeskChordEntryContainerDataSource&) {
    // The opposite direction to didSelectItems(): here the data source leads and the view follows.
    collectionView_->setSelectionIndexPaths({{0, int(item)}});
}

void TeskChordEntryContainerViewController::clearSelection(TeskChordEntryContainerDataSource&) {
    collectionView_->setSelectionIndexPaths({});
}

// ---- keeping the items in step

void TeskChordEntryContainerViewController::needsReloadData(TeskChordEntryContainerDataSource& source) {
    collectionView_->performBatchUpdates([&] {
        // The source reads its chords again inside the batch, so the item count changes between
        // the start and the end of the update and not before it.
        source.reloadChords();
        collectionView_->reloadSections({0});
    });
}

void TeskChordEntryContainerViewController::needsReload(std::size_t item, TeskChordEntryContainerDataSource&) {
    // For one item whose position is unchanged, so the chord list is not read again.
    collectionView_->performBatchUpdates([&] { collectionView_->reloadItems({{0, int(item)}}); });
}

void TeskChordEntryContainerViewController::didChangeChords(const TeskEntryChangeset<TeskChordEntry>& changeset,
                                                            TeskChordEntryContainerDataSource& source) {
    collectionView_->performBatchUpdates([&] {
        // As in needsReloadData(), the list is refreshed inside the batch. The paths below then
        // tell the view how the old count becomes the new one, so they have to match the refreshed
        // list: 6 chords with one removed and two added must leave 7.
        source.reloadChords();
        const auto paths = [](const ZOLTIndexSet& indexes) {
            IndexPathSet set;
            // The strip has a single section, so index 5 becomes the path {0, 5}.
            for (std::size_t i : indexes) set.insert({0, int(i)});
            return set;
        };
        collectionView_->deleteItems(paths(changeset.removed()));
        collectionView_->insertItems(paths(changeset.added()));
        collectionView_->reloadItems(paths(changeset.changed()));
    });
}

// ---- layout managers

double TeskChordEntryContainerViewController::availableHeight(TeskChordEntryLayoutManager&) {
    // loadView() makes this object the managers' delegate before it creates the view; a question
    // in between gets 0.
    return collectionView_ ? collectionView_->height() : 0;
}

ChordSize TeskChordEntryContainerViewController::chordSize(TeskChordEntryLayoutManager&) {
    return dataSource_ && dataSource_->chordsSize() != 0 ? ChordSize::large : ChordSize::regular;
}

// ---- editing

void TeskChordEntryContainerViewController::chordEntryItemViewDidRequestEditing(TeskChordEntryItemView& item) {
    std::optional<IndexPath> path;
    // An item does not carry its index, so it is found by comparing addresses among the visible
    // items. One that is not among them is a programming error.
    for (const auto& p : collectionView_->indexPathsForVisibleItems())
        if (collectionView_->item(p) == &item) path = p;
    if (!path) PLATFORM_FATAL("The editing item view is not in our collection view!");
    if (!dataSource_) PLATFORM_FATAL("There is no chord entry corresponding to the editing item!");
    const auto entry = dataSource_->chordEntry(std::size_t(path->item));
    if (auto d = delegate.lock()) d->editChordEntry(*this, entry, item.view());
}

// ---- dragging and dropping

void TeskChordEntryContainerViewController::writeEntries(const std::vector<std::shared_ptr<TeskChordEntry>>& entries,
                                                         const TeskNoteEntryStorage* storage, QMimeData& data) {
    const auto bytes = TeskChordEntryPasteboard::items(entries);
    // Removes formats left from an earlier write, so the data holds just the two set below.
    data.clear();
    data.setData(QString::fromLatin1(TeskChordEntryPasteboard::pasteboardType),
                 QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    // Marks where the entries come from: the process id in decimal, a colon and the storage's
    // address in hexadecimal, such as "4242:7f10". The process id matters because two processes
    // may use the same address. A null storage gives "4242:0".
    data.setData(QString::fromLatin1(sourceStorageFormat), QByteArray::number(QCoreApplication::applicationPid()) +
                                                               ":" + QByteArray::number(quintptr(storage), 16));
}

std::vector<std::shared_ptr<TeskChordEntry>> TeskChordEntryContainerViewController::readEntries(const QMimeData& data) {
    const QByteArray bytes = data.data(QString::fromLatin1(TeskChordEntryPasteboard::pasteboardType));
    // QMimeData returns an empty array for a format it does not have, so the decoder is then given
    // an empty vector.
    return TeskChordEntryPasteboard::entries(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

bool TeskChordEntryContainerViewController::writeItems(Tavrin::CollectionView&, const IndexPathSet& paths,
                                                       QMimeData& data) {
    std::vector<std::shared_ptr<TeskChordEntry>> entries;
    if (dataSource_)
        for (const auto& path : paths) entries.push_back(dataSource_->chordEntry(std::size_t(path.item)));
    // Without a data source the entry list is empty and the storage null, but both formats are
    // still written.
    writeEntries(entries, dataSource_ ? dataSource_->noteEntryStorage().get() : nullptr, data);
    return true;
}

QPixmap TeskChordEntryContainerViewController::draggingImage(Tavrin::CollectionView& view, const IndexPathSet& paths,
                                                             QPoint& hotSpot) {
    // The picture is taken before the items are hidden below; afterwards they would be missing
    // from it.
    QPixmap image = CollectionViewDelegate::draggingImage(view, paths, hotSpot);
    // Holds the image by its centre: one of 120 by 60 gets the hot spot (60, 30).
    hotSpot = QPoint(image.width() / 2, image.height() / 2);
    // Kept so that draggingSessionEnded() can show the same items again.
    dragged_ = paths;
    for (const auto& path : paths)
        if (auto* item = view.item(path)) item->view()->hide();
    return image;
}

void TeskChordEntryContainerViewController::draggingSessionEnded(Tavrin::CollectionView& view, Tavrin::Point,
                                                                 Qt::DropAction) {
    // The dragged items too: a drag may start from an item that is not selected.
    IndexPathSet shown = view.selectionIndexPaths();
    shown.insert(dragged_.begin(), dragged_.end());
    // Emptied so that the next drag starts without paths from this one.
    dragged_.clear();
    for (const auto& path : shown)
        if (auto* item = view.item(path)) item->view()->show();
}

Qt::DropAction TeskChordEntryContainerViewController::validateDrop(Tavrin::CollectionView&, const QMimeData& data,
                                                                   Tavrin::Point, IndexPath& proposed,
                                                                   Tavrin::DropOperation& operation) {
    if (!data.hasFormat(QString::fromLatin1(TeskChordEntryPasteboard::pasteboardType))) return Qt::IgnoreAction;
    operation = Tavrin::DropOperation::before;
    // The proposed place is the end of the list wherever the pointer is; with 7 chords it is {0,
    // 7}. The time at which the chord lands comes from the pointer's x in acceptDrop().
    proposed = {0, dataSource_ ? int(dataSource_->numberOfChords()) : 0};
    return Qt::MoveAction;
}

bool TeskChordEntryContainerViewController::acceptDrop(Tavrin::CollectionView&, const QMimeData& data, Tavrin::Point at,
                                                       const IndexPath&, Tavrin::DropOperation) {
    if (!dataSource_) return false;
    const auto& storage = dataSource_->noteEntryStorage();
    const auto& manager = dataSource_->chordManager();
    auto viewport = viewportManager_.lock();
    // Every dropped entry gets this one frame. Without a viewport it is 0, the start.
    const std::int64_t frame = viewport ? viewport->sampleFromPoint(at.x) : 0;
    // Entries of another document are added as copies: their identifiers name nothing here.
    QMimeData ours;
    // Written with no entries, just to obtain this storage's marker in the same form as the one
    // dropped.
    writeEntries({}, storage.get(), ours);
    const bool fromHere =
        data.data(QString::fromLatin1(sourceStorageFormat)) == ours.data(QString::fromLatin1(sourceStorageFormat));
    std::vector<std::shared_ptr<TeskChordEntry>> oldEntries, newEntries;
    for (const auto& entry : readEntries(data)) {
        auto copy = storage->copyOfChordEntry(*entry);
        // Only the copy is moved; the decoded entry keeps its old location and stands for the
        // original in the replacement below.
        copy->setLocation(frame);
        if (fromHere) oldEntries.push_back(entry);
        newEntries.push_back(copy);
        // The shape is set on the copy before it enters the storage, as in moveItem().
        manager->setShapeForChordEntry(manager->shapeForChordEntry(*entry), copy);
    }
    // Both lists are filled in the same loop, so old and new entries match by position. A drop
    // from another storage leaves oldEntries empty and only adds.
    if (fromHere)
        storage->replaceChordEntriesInArray(oldEntries, newEntries);
    else if (!newEntries.empty())
        storage->addChordEntriesFromArray(newEntries);
    // The drop counts as accepted even when no entry could be read from it.
    return true;
}
