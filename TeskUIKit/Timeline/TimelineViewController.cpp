/*
 * Runs the full timeline lane: it loads the collection view, feeds it from the data source, and
 * turns pointer gestures and key commands into edits, selection and playhead requests. Storage,
 * waveform and viewport manager may arrive in any order; bind() connects them once the view is
 * loaded and all three are there. The Adapter stands in the middle: items and recognisers call it,
 * it passes edits to the data source, and the data source's events go through it to the
 * application's delegate. Reloads go through methods that run the data change they are given and
 * then put the selection back where needed.
 */
#include "TeskUIKit/Timeline/TimelineViewController.h"

#include <QEvent>
#include <QInputEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <cmath>

#include "Platform/Assert.h"
#include "Platform/NotificationCenter.h"
#include "Tavrin/Events.h"
#include "Tavrin/Gestures.h"
#include "TeskUIKit/Timeline/TimelineColors.h"
#include "TeskUIKit/Timeline/TimelineItemViews.h"
#include "TeskUIKit/Timeline/TimelineMarkerView.h"
#include "TeskUIKit/Timeline/TimelineRegionView.h"
#include "ZOLTMusicInformationRetrieval/Spectrogram/Waveform.h"

namespace {

// The lane's root: keeps the collection view's background in the palette's appearance.
class LaneView final : public QWidget {
public:
    // May stay empty; changeEvent tests it before the call.
    std::function<void()> paletteChanged;

protected:
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::PaletteChange && paletteChanged) paletteChanged();
    }
};

// Keeps from the watched widget the left presses that `keeps` picks.
class PressFilter final : public QObject {
public:
    PressFilter(QObject* parent, std::function<bool(const QMouseEvent&)> keeps)
        : QObject(parent), keeps_(std::move(keeps)) {}
    // Returning true ends the event's delivery to the watched widget. Qt sends a double-click
    // event in place of the second press, so both types are tested; moves, releases and the other
    // buttons pass through.
    bool eventFilter(QObject*, QEvent* event) override {
        const auto type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick) return false;
        const auto& mouse = static_cast<const QMouseEvent&>(*event);
        return mouse.button() == Qt::LeftButton && keeps_(mouse);
    }

private:
    std::function<bool(const QMouseEvent&)> keeps_;
};

}  // namespace

// The collection view's data source and delegate, the data source's delegate,
// every marker and region item's delegate, and the lane recognisers' delegate.
class TimelineViewController::Adapter final : public Tavrin::CollectionViewDataSource,
                                              public Tavrin::CollectionViewDelegate,
                                              public TimelineViewDataSourceDelegate,
                                              public TimelineMarkerViewDelegate,
                                              public TimelineRegionViewDelegate,
                                              public Tavrin::GestureRecognizerDelegate,
                                              public std::enable_shared_from_this<Adapter> {
public:
    // Must be created through make_shared, since marker and region items are given
    // weak_from_this().
    explicit Adapter(TimelineViewController& owner) : owner_(owner) {}

    TimelineViewDataSource& source() const { return *owner_.dataSource_; }
    // May be null. Then the questions put to the application below count as answered with yes, and
    // notifications are dropped.
    std::shared_ptr<TimelineViewControllerDelegate> delegate() const { return owner_.delegate(); }

    // ---- collection view ----
    int numberOfSections(Tavrin::CollectionView&) override { return source().numberOfSections(); }
    int numberOfItems(Tavrin::CollectionView&, int section) override {
        return source().numberOfItems(TimelineSection(section));
    }
    // Configures a reused cell from the data source. The item number indexes the section's list
    // directly, so the list must still agree with the count the collection view was given.
    Tavrin::CollectionViewItem* item(Tavrin::CollectionView& view, const Tavrin::IndexPath& at) override {
        switch (TimelineSection(at.section)) {
            case TimelineSection::tickMark: {
                auto* item = Tavrin::dequeueReusableCell<TimelineTickMarkView>(view, at);
                item->setMajor(source().tickMarks()[at.item].isMajor());
                return item;
            }
            case TimelineSection::tickLabel: {
                auto* item = Tavrin::dequeueReusableCell<TimelineTickLabelView>(view, at);
                item->setText(source().tickLabels()[at.item].text());
                return item;
            }
            case TimelineSection::marker: {
                auto* item = Tavrin::dequeueReusableCell<TimelineMarkerView>(view, at);
                // Cells are reused, so the delegate is set at each dequeue; the item holds it
                // weakly.
                item->setDelegate(weak_from_this());
                item->setMarker(source().markerEntry(at.item));
                return item;
            }
            case TimelineSection::waveform: {
                auto* item = Tavrin::dequeueReusableCell<WaveformBlockView>(view, at);
                // Dereferenced unchecked: waveform items may be counted only while the data source
                // has tiles.
                item->setBlock((*source().waveformTiles())[at.item]);
                return item;
            }
            case TimelineSection::region: {
                auto* item = Tavrin::dequeueReusableCell<TimelineRegionView>(view, at);
                item->setDelegate(weak_from_this());
                item->configure(source().regionEntry(at.item));
                return item;
            }
        }
        PLATFORM_FATAL("No such timeline section");
    }

    // ---- selection: one marker or region at most, with the application's consent ----
    Tavrin::IndexPathSet shouldSelectItems(Tavrin::CollectionView& view,
                                           const Tavrin::IndexPathSet& proposed) override {
        // Two or more proposed items are refused as a whole instead of being cut down to one.
        if (proposed.size() > 1) return {};
        // An empty proposal, such as a click beside the items, clears the selection here, and
        // there is nothing left to approve.
        if (proposed.empty()) {
            view.deselectAll();
            return {};
        }
        const auto p = *proposed.begin();
        // A click on the selected item returns nothing to select, so the application is not asked
        // about it again.
        if (view.selectionIndexPaths().count(p)) return {};
        if (!TimelineViewDataSource::isSelectable(p.section)) return {};
        if (auto d = delegate()) {
            // The section decides which of the two questions is asked, and the cast gives the
            // entry the type that question takes.
            const auto entry = source().selectableItem(p);
            const bool allowed = p.section == int(TimelineSection::region)
                                     ? d->timelineViewControllerShouldSelectRegion(
                                           owner_, std::dynamic_pointer_cast<TeskRegionEntry>(entry))
                                     : d->timelineViewControllerShouldSelectMarker(
                                           owner_, std::dynamic_pointer_cast<TeskMarkerEntry>(entry));
            if (!allowed) return {};
        }
        return {p};
    }
    // Stops at the first marker or region, in line with the single selection that
    // shouldSelectItems allows. reloadSections and reloadItem also call this directly after
    // restoring a selection.
    void didSelectItems(Tavrin::CollectionView&, const Tavrin::IndexPathSet& paths) override {
        for (const auto& p : paths)
            if (TimelineViewDataSource::isSelectable(p.section)) {
                owner_.didSelect(p);
                return;
            }
    }
    // Without a marker or region among the paths nothing may be deselected.
    Tavrin::IndexPathSet shouldDeselectItems(Tavrin::CollectionView&, const Tavrin::IndexPathSet& proposed) override {
        const auto p = firstSelectable(proposed);
        if (!p) return {};
        // Deselecting is put to the application as selecting a null entry, of the kind that is
        // selected now.
        if (auto d = delegate()) {
            const bool allowed = p->section == int(TimelineSection::region)
                                     ? d->timelineViewControllerShouldSelectRegion(owner_, nullptr)
                                     : d->timelineViewControllerShouldSelectMarker(owner_, nullptr);
            if (!allowed) return {};
        }
        return proposed;
    }
    void didDeselectItems(Tavrin::CollectionView&, const Tavrin::IndexPathSet& paths) override {
        const auto p = firstSelectable(paths);
        if (!p) return;
        // The mark is removed before the item is laid out again, so the layout sees the new state,
        // and the application hears of it last.
        source().markItemDeselected(*p);
        owner_.layout_->invalidateItem(*p);
        if (auto d = delegate()) {
            if (p->section == int(TimelineSection::region))
                d->timelineViewControllerDidSelectRegion(owner_, nullptr);
            else
                d->timelineViewControllerDidSelectMarker(owner_, nullptr);
        }
    }
    // Paths come in the set's order; ticks, labels and tiles are passed over. The result is empty
    // if nothing selectable is left.
    static std::optional<Tavrin::IndexPath> firstSelectable(const Tavrin::IndexPathSet& paths) {
        for (const auto& p : paths)
            if (TimelineViewDataSource::isSelectable(p.section)) return p;
        return std::nullopt;
    }

    // ---- the data source's requests ----
    void reloadSections(TimelineViewDataSource&, const std::set<TimelineSection>& sections,
                        const std::function<void()>& step) override {
        owner_.reloadSections(sections, step);
    }
    void markersDidChange(TimelineViewDataSource&, const ChangesetPayload<TeskMarkerEntry>&,
                          const std::function<void()>& step) override {
        // The changeset is not used: the whole marker section is reloaded, and the owner finds the
        // selected marker again afterwards.
        owner_.reloadSections({TimelineSection::marker}, step);
    }
    void relayoutItem(TimelineViewDataSource&, Tavrin::IndexPath at) override {
        // Without animation, so that an item follows its new position at once.
        Tavrin::withAnimationsDisabled([&] { owner_.layout_->invalidateItem(at); });
    }
    void reloadItem(TimelineViewDataSource&, Tavrin::IndexPath at, const std::function<void()>& step) override {
        owner_.reloadItem(at, step);
    }
    void refreshShownItems(TimelineViewDataSource&, TimelineSection section, const std::function<void()>& step) override {
        owner_.refreshShownItems(section, step);
    }
    // From here on the data source reports what has happened to its entries, and each report is
    // passed to the application if there is one.
    void regionDidBeginResize(const std::shared_ptr<TeskRegionEntry>& r) override {
        if (auto d = delegate()) d->timelineViewControllerRegionDidBeginResize(owner_, r);
    }
    void didEnableRegionSnapping() override {
        if (auto d = delegate()) d->timelineViewControllerDidEnableRegionSnapping(owner_);
    }
    void didDisableRegionSnapping() override {
        if (auto d = delegate()) d->timelineViewControllerDidDisableRegionSnapping(owner_);
    }
    void regionDidResize(const std::shared_ptr<TeskRegionEntry>& r) override {
        if (auto d = delegate()) d->timelineViewControllerRegionDidResize(owner_, r);
    }
    void regionDidEndResize(const std::shared_ptr<TeskRegionEntry>& r) override {
        if (auto d = delegate()) d->timelineViewControllerRegionDidEndResize(owner_, r);
    }
    void didRequestExport(const std::shared_ptr<TeskRegionEntry>& r) override {
        if (auto d = delegate()) d->timelineViewControllerDidRequestExportForRegion(owner_, r);
    }
    void didBeginMovingMarker(const std::shared_ptr<TeskMarkerEntry>& m) override {
        if (auto d = delegate()) d->timelineViewControllerDidBeginMovingMarker(owner_, m);
    }
    void didEndMovingMarker(const std::shared_ptr<TeskMarkerEntry>& m) override {
        if (auto d = delegate()) d->timelineViewControllerDidEndMovingMarker(owner_, m);
    }
    void didCancelMovingMarker(const std::shared_ptr<TeskMarkerEntry>& m) override {
        if (auto d = delegate()) d->timelineViewControllerDidCancelMovingMarker(owner_, m);
    }
    void didEnableMarkerSnapping() override {
        if (auto d = delegate()) d->timelineViewControllerDidEnableMarkerSnapping(owner_);
    }
    void didDisableMarkerSnapping() override {
        if (auto d = delegate()) d->timelineViewControllerDidDisableMarkerSnapping(owner_);
    }

    // ---- marker items ----
    bool timelineMarkerView(TimelineMarkerView&, const TeskMarkerEntry&) override { return true; }
    QPointF timelineMarkerView(TimelineMarkerView&, double offset, QPointF from) override {
        // Markers move sideways: the offset changes x, and y stays.
        return from + QPointF(offset, 0);
    }
    bool timelineMarkerView(TimelineMarkerView&, const std::shared_ptr<TeskMarkerEntry>& marker, double offset, QPointF,
                            bool snapping) override {
        // Drags go to the data source and not to the application, which hears of them through the
        // data source's own callbacks above.
        return source().moveMarker(marker, offset, snapping);
    }
    void timelineMarkerViewDidEnableSnapping(TimelineMarkerView&) override { source().markerSnappingChanged(true); }
    void timelineMarkerViewDidDisableSnapping(TimelineMarkerView&) override { source().markerSnappingChanged(false); }
    void timelineMarkerView(TimelineMarkerView&, const std::shared_ptr<TeskMarkerEntry>& marker) override {
        source().beginMovingMarker(marker);
    }
    void timelineMarkerViewDidEndMovingMarker(TimelineMarkerView&,
                                              const std::shared_ptr<TeskMarkerEntry>& marker) override {
        source().endMovingMarker(marker);
    }
    void timelineMarkerViewDidCancelMovingMarker(TimelineMarkerView&,
                                                 const std::shared_ptr<TeskMarkerEntry>& marker) override {
        source().cancelMovingMarker(marker);
    }

    // ---- region items ----
    bool timelineRegionViewShouldBeginGesture(TimelineRegionView&, const TeskRegionEntry& r) override {
        // The same test guards resizing here and moving below, so a region the data source will
        // not edit starts neither gesture.
        return source().canEditRegion(r);
    }
    void timelineRegionViewDidBeginResizing(TimelineRegionView&, const std::shared_ptr<TeskRegionEntry>& r) override {
        source().beginResizingRegion(r);
    }
    void timelineRegionViewDidEnableSnapping(TimelineRegionView&) override { source().regionSnappingChanged(true); }
    void timelineRegionViewDidDisableSnapping(TimelineRegionView&) override { source().regionSnappingChanged(false); }
    QPointF timelineRegionViewLocationForResizing(TimelineRegionView&, const std::shared_ptr<TeskRegionEntry>&,
                                                  TeskRegionEntryEdge, double offset, QPointF from, bool) override {
        // Edges move sideways too, whichever edge is dragged and whether or not it snaps; snapping
        // is left to resizeRegion.
        return from + QPointF(offset, 0);
    }
    void timelineRegionViewDidResize(TimelineRegionView&, const std::shared_ptr<TeskRegionEntry>& r,
                                     TeskRegionEntryEdge edge, double offset, QPointF, bool snapping) override {
        source().resizeRegion(r, edge, offset, snapping);
    }
    void timelineRegionViewDidEndResizing(TimelineRegionView&, const std::shared_ptr<TeskRegionEntry>& r) override {
        source().endResizingRegion(r);
    }
    void timelineRegionViewDidCancelResizing(TimelineRegionView&, const std::shared_ptr<TeskRegionEntry>& r) override {
        source().cancelResizingRegion(r);
    }
    bool timelineRegionViewShouldBeginMoving(TimelineRegionView&, const TeskRegionEntry& r) override {
        return source().canEditRegion(r);
    }
    void timelineRegionViewDidBeginMoving(TimelineRegionView&, const std::shared_ptr<TeskRegionEntry>& r) override {
        source().beginMovingRegion(r);
    }
    void timelineRegionViewDidEndMoving(TimelineRegionView&, const std::shared_ptr<TeskRegionEntry>& r) override {
        source().endMovingRegion(r);
    }
    void timelineRegionViewDidCancelMoving(TimelineRegionView&, const std::shared_ptr<TeskRegionEntry>& r) override {
        source().cancelMovingRegion(r);
    }
    void timelineRegionViewDidMove(TimelineRegionView&, const std::shared_ptr<TeskRegionEntry>& r, double offset,
                                   QPointF, bool snapping) override {
        source().moveRegion(r, offset, snapping);
    }
    void timelineRegionViewDelete(TimelineRegionView&, const std::shared_ptr<TeskRegionEntry>& r) override {
        source().deleteRegion(r);
    }
    void timelineRegionViewRename(TimelineRegionView&, const std::shared_ptr<TeskRegionEntry>& r,
                                  const std::string& to) override {
        source().renameRegion(r, to);
    }
    void timelineRegionViewChangeType(TimelineRegionView&, const std::shared_ptr<TeskRegionEntry>& r,
                                      const TeskRegionEntry& like) override {
        source().changeTypeOfRegion(r, like);
    }

    // ---- the lane's recognisers ----
    bool shouldRequireFailureOf(Tavrin::GestureRecognizer& recognizer, Tavrin::GestureRecognizer& other) override {
        // Creating a region waits until scrubbing has failed. A drag in the tick band can thus
        // become a scrub, while one below the band, which gestureRecognizerShouldBegin refuses to
        // the scrub, is left to create a region.
        return &recognizer == owner_.createRegionGestureRecognizer_ && &other == owner_.scrubGestureRecognizer_;
    }
    bool shouldRecognizeSimultaneously(Tavrin::GestureRecognizer& recognizer, Tavrin::GestureRecognizer&) override {
        // Region creation shares a press with no other recogniser; for seek and scrub the answer
        // is yes.
        return &recognizer != owner_.createRegionGestureRecognizer_;
    }
    // Asked with the event itself, before gestureRecognizerShouldBegin. The application can turn a
    // gesture down here by its kind or by the frame under the pointer.
    bool shouldAttemptToRecognize(Tavrin::GestureRecognizer& recognizer, const QInputEvent& event) override {
        auto d = delegate();
        if (!d) return true;
        if (&recognizer == owner_.createRegionGestureRecognizer_)
            return d->timelineViewControllerShouldCreateRegionInteractively(owner_);
        const auto* mouse = dynamic_cast<const QMouseEvent*>(&event);
        // Without a mouse position there is no frame to ask about, so the recogniser may try.
        if (!mouse || !owner_.collectionView_) return true;
        // Global position to viewport, viewport to scrolled content, content x to frame.
        const QPointF local = owner_.collectionView_->viewport()->mapFromGlobal(mouse->globalPosition());
        const std::int64_t frame = source().frame(owner_.collectionView_->contentPoint(local).x);
        if (&recognizer == owner_.scrubGestureRecognizer_)
            return d->timelineViewControllerPlayheadCanScrubToFrame(owner_, frame);
        if (&recognizer == owner_.seekGestureRecognizer_)
            return d->timelineViewControllerPlayheadCanSeekToFrame(owner_, frame);
        return true;
    }
    // Decides by place. Seek and scrub belong to the tick band and region creation may start at
    // any height, but none of the three starts on a marker or region, which handle their own
    // drags.
    bool gestureRecognizerShouldBegin(Tavrin::GestureRecognizer& recognizer) override {
        const QPointF at = owner_.contentLocation(recognizer);
        const bool seek = &recognizer == owner_.seekGestureRecognizer_;
        const bool scrub = &recognizer == owner_.scrubGestureRecognizer_;
        if (seek || scrub) {
            // The band includes its lower border, as in the press filter set up in viewDidLoad.
            if (at.y() > TimelineViewController::timelineBandHeight()) return false;
            if (owner_.selectableItemAt(at)) return false;
            auto d = delegate();
            if (!d) return true;
            // The application is asked once more, now for the frame where the gesture is about to
            // begin.
            const std::int64_t frame = source().frame(at.x());
            return seek ? d->timelineViewControllerPlayheadCanSeekToFrame(owner_, frame)
                        : d->timelineViewControllerPlayheadCanScrubToFrame(owner_, frame);
        }
        if (&recognizer == owner_.createRegionGestureRecognizer_) return !owner_.selectableItemAt(at);
        return true;
    }

private:
    // A plain reference: the adapter must not be called after the controller is gone.
    TimelineViewController& owner_;
};

// Connects layout, data source and adapter before there is a widget; loadView and viewDidLoad
// supply the collection view later.
TimelineViewController::TimelineViewController()
    : dataSource_(TimelineViewDataSource::make()), layout_(std::make_shared<TimelineCollectionViewLayout>()) {
    adapter_ = std::make_shared<Adapter>(*this);
    layout_->setDelegate(dataSource_);
    dataSource_->setDelegate(adapter_);
    // The data source measures tick labels with the label view's own function, so the widths it
    // reckons with are those of the text as shown.
    dataSource_->setLabelWidth(&TimelineTickLabelView::textWidth);
}

// The check covers a controller whose view was not loaded. The deletion runs in the body, while
// adapter_ and the other members are still alive.
TimelineViewController::~TimelineViewController() {
    // The items hold the adapter weakly; the collection view goes first.
    if (collectionView_) delete collectionView_.data();
}

// Creates the widgets and nothing more. The root is returned without a parent, so the caller takes
// charge of it.
QWidget* TimelineViewController::loadView() {
    auto* root = new LaneView();
    collectionView_ = new Tavrin::CollectionView(root);
    collectionView_->setAccessibleName(QStringLiteral("timeline"));
    collectionView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* box = new QVBoxLayout(root);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(collectionView_);
    root->paletteChanged = [this, root] {
        // The collection view holds a resolved colour, which has to be worked out again when the
        // palette changes.
        if (collectionView_) collectionView_->setBackgroundColor(TimelineColors::lane().resolve(root));
    };
    return root;
}

// Needs the collection view that loadView creates. Layout and cell classes are set up here, while
// the data source is attached by bind() when the inputs are complete.
void TimelineViewController::viewDidLoad() {
    auto& view = *collectionView_;
    view.setCollectionViewLayout(layout_);
    Tavrin::registerDecorationView<TimelineContentBackgroundView>(*layout_);
    Tavrin::registerReusableCell<TimelineTickLabelView>(view);
    Tavrin::registerReusableCell<TimelineTickMarkView>(view);
    Tavrin::registerReusableCell<TimelineMarkerView>(view);
    Tavrin::registerReusableCell<WaveformBlockView>(view);
    Tavrin::registerReusableCell<TimelineRegionView>(view);
    view.setBackgroundColor(TimelineColors::lane().resolve(&view));

    // The three recognisers are kept in members because the adapter tells them apart by address.
    createRegionGestureRecognizer_ = new Tavrin::CancelableDragGestureRecognizer(
        [this](Tavrin::GestureRecognizer& r) { handleCreateRegionGesture(r); });
    scrubGestureRecognizer_ =
        new Tavrin::PanGestureRecognizer([this](Tavrin::GestureRecognizer& r) { handleScrubGesture(r); });
    seekGestureRecognizer_ =
        new Tavrin::ClickGestureRecognizer([this](Tavrin::GestureRecognizer& r) { handleSeekGesture(r); });
    for (Tavrin::GestureRecognizer* r : std::initializer_list<Tavrin::GestureRecognizer*>{
             createRegionGestureRecognizer_, scrubGestureRecognizer_, seekGestureRecognizer_}) {
        // A raw pointer, so the adapter has to outlive the recognisers' use of it.
        r->setDelegate(adapter_.get());
        r->attach(&view);
    }
    // A press in the tick band off the markers and regions is the seek's or
    // the scrub's alone (the recognisers see every press first): the
    // collection view would take it as a click on nothing and end the loop's
    // selection, where a seek inside the loop keeps it.
    view.viewport()->installEventFilter(new PressFilter(&view, [this](const QMouseEvent& press) {
        const auto content = collectionView_->contentPoint(press.position());
        const QPointF at(content.x, content.y);
        // This must match the place test for seek and scrub in gestureRecognizerShouldBegin. If
        // this one reached further, presses would be kept from the collection view with neither
        // gesture to take them.
        return at.y() <= timelineBandHeight() && !selectableItemAt(at);
    }));
    // Inputs set before the view was loaded are still waiting; this picks them up.
    bind();
}

// ---- inputs and binding ----

void TimelineViewController::setNoteEntryStorage(std::shared_ptr<TeskNoteEntryStorage> storage) {
    noteEntryStorage_ = std::move(storage);
    bind();
}

void TimelineViewController::setWaveform(std::shared_ptr<const ZOLTMIR::Waveform> waveform) {
    waveform_ = std::move(waveform);
    // Done apart from bind(), which returns early while another input is missing: the scan has to
    // be followed from now on regardless.
    followWaveformScan();
    bind();
}

// Redraws the waveform while its file is still being scanned. The tokens of the previous waveform
// are dropped first; a missing or fully scanned waveform needs no observers.
void TimelineViewController::followWaveformScan() {
    waveformBlocksRead_ = {};
    waveformScanEnded_ = {};
    if (!waveform_ || waveform_->isProcessingComplete()) return;
    // Tiles drawn before the scan reached their frames stay empty unless they are drawn again.
    auto grew = [this](const Platform::Notification&) {
        // Gathers notifications: if ten blocks arrive before the event loop's next turn, the first
        // queues an update and the other nine return here.
        if (waveformUpdatePending_) return;
        waveformUpdatePending_ = true;
        QPointer<QWidget> lane = view();
        QMetaObject::invokeMethod(
            lane,
            [this, lane] {
                if (!lane) return;
                // Cleared before the update, so a block announced from now on queues a new one.
                waveformUpdatePending_ = false;
                // The scan may run ahead of bind(); until then there are no tiles on show to
                // refresh.
                if (bound_) waveformNeedsUpdate();
            },
            Qt::QueuedConnection);
    };
    auto& center = Platform::NotificationCenter::defaultCenter();
    // Both observers are tied to this waveform object, so the scan of another one does not trigger
    // them. The second catches the end of the scan.
    waveformBlocksRead_ = center.addObserver(ZOLTMIR::WaveformHasAvailableFramesNotification, waveform_.get(), grew);
    waveformScanEnded_ = center.addObserver(ZOLTMIR::WaveformDidFinishScanningFileNotification, waveform_.get(), grew);
}

void TimelineViewController::setMusicViewportManager(std::shared_ptr<MusicViewportManager> manager) {
    musicViewportManager_ = std::move(manager);
    bind();
}

// Does nothing until the view is loaded and all three inputs are present, which is why each setter
// can simply call it. After that, each call hands over all inputs again and reloads the lane.
void TimelineViewController::bind() {
    if (!isViewLoaded() || !musicViewportManager_ || !noteEntryStorage_ || !waveform_) return;
    dataSource_->setMusicViewportManager(musicViewportManager_);
    dataSource_->setWaveform(waveform_);
    dataSource_->setNoteEntryStorage(noteEntryStorage_);
    // The collection view gets its data source and delegate once, after the inputs are in place,
    // so its first questions meet a filled data source. Much of this class tests bound_ for that
    // reason.
    if (!bound_) {
        collectionView_->setDataSource(adapter_);
        collectionView_->setDelegate(adapter_);
        bound_ = true;
    }
    collectionView_->reloadData();
}

// Observes the property on the first call and just replaces the control in it on later ones. The
// observation thus survives a change of control.
void TimelineViewController::setTimelineDisplayControl(std::shared_ptr<TimelineLaneDisplayControl> control) {
    if (!displayProducerDisposable_.isActive()) {
        QPointer<QWidget> lane = view();
        displayProducerDisposable_ = Tavrin::observe(view(), timelineDisplayProducer(timelineDisplayControlProperty_),
                                                     [this, lane](const TeskTimelineDisplay& display) {
                                                         // Always a turn of the main queue later.
                                                         QMetaObject::invokeMethod(
                                                             lane,
                                                             [this, lane, display] {
                                                                 // Compared when the queued call runs, not when it is
                                                                 // queued: if the same display is queued twice, the
                                                                 // second call finds it already set and does nothing.
                                                                 if (lane && display != dataSource_->timelineDisplay())
                                                                     dataSource_->setTimelineDisplay(display);
                                                             },
                                                             Qt::QueuedConnection);
                                                     });
    }
    timelineDisplayControlProperty_.set(std::move(control));
}

// Lets go of the inputs, the movement objects and the display control. With its three inputs gone,
// bind() does nothing until all of them are set again.
void TimelineViewController::teardownBindings() {
    waveformBlocksRead_ = {};
    waveformScanEnded_ = {};
    waveform_.reset();
    noteEntryStorage_.reset();
    regionMovement_.reset();
    markerMovement_.reset();
    timelineDisplayControlProperty_.set(nullptr);
    musicViewportManager_.reset();
}

// ---- zoom, reloads and selection ----

void TimelineViewController::invalidateLayout(double widthChange, double originChange) {
    // Before binding there is no laid-out content to adjust.
    if (!collectionView_ || !bound_) return;
    // The order matters: the timeline rereads its scale, the data source adapts to it, and the
    // layout is invalidated last, with the changes of width and origin that the caller worked out.
    dataSource_->songTimeline()->reloadValues();
    dataSource_->timelineScaleDidChange();
    layout_->invalidateTimelineScale(widthChange, originChange);
}

void TimelineViewController::waveformNeedsUpdate() {
    dataSource_->waveformNeedsUpdate();
}

// Reloads whole sections and keeps the selected entry selected, even if its position changes.
void TimelineViewController::reloadSections(const std::set<TimelineSection>& sections,
                                            const std::function<void()>& updates) {
    // The updates carry the data change itself, so they must run even when there is nothing to
    // redraw.
    if (!collectionView_ || !bound_) {
        updates();
        return;
    }
    // Remembers the entry and not its index path, which the updates may make stale. If marker 3 is
    // selected and marker 1 is removed, the same entry is found at 2 afterwards.
    std::shared_ptr<TeskUserEntry> remembered;
    const auto& selection = collectionView_->selectionIndexPaths();
    if (!selection.empty()) remembered = dataSource_->selectableItem(*selection.begin());
    std::set<int> numbers;
    for (auto s : sections) numbers.insert(int(s));
    Tavrin::withAnimationsDisabled([&] {
        // Data change and reload form one batch, so the collection view takes in the new counts
        // together with the reload.
        collectionView_->performBatchUpdates([&] {
            updates();
            collectionView_->reloadSections(numbers);
        });
    });
    if (!remembered) return;
    // An entry that the updates removed has no path any more, and the selection is not restored.
    if (auto at = dataSource_->indexPath(*remembered)) {
        collectionView_->selectItems({*at});
        // Called by hand to mark the entry in the data source and lay it out as selected. The
        // application is told of the selection again as well.
        adapter_->didSelectItems(*collectionView_, {*at});
    }
}

// A lighter reload for changes that usually keep the number of items: the cells on screen are
// reloaded and the rest of the section is left alone.
void TimelineViewController::refreshShownItems(TimelineSection section, const std::function<void()>& updates) {
    if (!collectionView_ || !bound_) {
        updates();
        return;
    }
    const int number = int(section);
    // The count as the collection view knows it, taken before the updates so that a change can be
    // noticed.
    const int before = collectionView_->numberOfItems(number);
    updates();
    if (dataSource_->numberOfItems(section) != before) {
        // The items no longer line up, so the section is reloaded whole. The updates have already
        // run, hence the empty step; running them twice would apply the change twice.
        reloadSections({section}, [] {});
        return;
    }
    Tavrin::IndexPathSet shown;
    for (const auto& path : collectionView_->indexPathsForVisibleItems())
        if (path.section == number) shown.insert(path);
    // With the section scrolled out of sight there is nothing to redraw.
    if (shown.empty()) return;
    Tavrin::withAnimationsDisabled([&] { collectionView_->performBatchUpdates([&] { collectionView_->reloadItems(shown); }); });
}

// Reloads one item in place. The updates must leave the positions of the items as they are,
// because both the path and the remembered selection are used again afterwards.
void TimelineViewController::reloadItem(Tavrin::IndexPath at, const std::function<void()>& updates) {
    if (!collectionView_ || !bound_) {
        updates();
        return;
    }
    // A copy, as the reload may empty the selection it is taken from.
    const auto remembered = collectionView_->selectionIndexPaths();
    Tavrin::withAnimationsDisabled([&] {
        collectionView_->performBatchUpdates([&] {
            updates();
            collectionView_->reloadItems({at});
        });
        // A second batch, so the item is laid out again after its reload has finished.
        collectionView_->performBatchUpdates([&] { layout_->invalidateItem(at); });
    });
    // Restores the selection only if the reload lost it; otherwise the application would be told
    // of a selection that did not change.
    if (collectionView_->selectionIndexPaths().empty() && !remembered.empty()) {
        collectionView_->selectItems(remembered);
        adapter_->didSelectItems(*collectionView_, remembered);
    }
}

// The common end of a selection by the user and of one restored after a reload: mark, lay out,
// then tell the application, which by then finds the data source up to date.
void TimelineViewController::didSelect(const Tavrin::IndexPath& at) {
    dataSource_->markItemSelected(at);
    layout_->invalidateItem(at);
    auto d = delegate();
    if (!d) return;
    const auto entry = dataSource_->selectableItem(at);
    if (at.section == int(TimelineSection::region))
        d->timelineViewControllerDidSelectRegion(*this, std::dynamic_pointer_cast<TeskRegionEntry>(entry));
    else
        d->timelineViewControllerDidSelectMarker(*this, std::dynamic_pointer_cast<TeskMarkerEntry>(entry));
}

// Selects on the application's behalf. It marks the entries itself and does not call didSelect,
// which would report the choice back to the delegate. No path means no selection.
void TimelineViewController::selectEntry(const std::optional<Tavrin::IndexPath>& at) {
    if (!collectionView_) return;
    if (!at) {
        collectionView_->deselectAll();
        return;
    }
    const auto current = collectionView_->selectionIndexPaths();
    // Old marks go before the new one is set. If the same item is selected again, it is unmarked
    // here and marked below, and so ends up selected; the other way round it would lose its mark.
    for (const auto& p : current) dataSource_->markItemDeselected(p);
    collectionView_->setSelectionIndexPaths({*at});
    dataSource_->markItemSelected(*at);
    // Both the items left and the one entered are laid out again, once all marks are final.
    for (const auto& p : current) layout_->invalidateItem(p);
    layout_->invalidateItem(*at);
}

void TimelineViewController::selectRegionEntry(const std::shared_ptr<TeskRegionEntry>& entry) {
    // A null entry clears the selection, and so does one that the data source cannot find.
    selectEntry(entry ? dataSource_->indexPath(*entry) : std::nullopt);
}

void TimelineViewController::selectMarkerEntry(const std::shared_ptr<TeskMarkerEntry>& entry) {
    // Follows the same rule as for regions: null or unknown clears the selection.
    selectEntry(entry ? dataSource_->indexPath(*entry) : std::nullopt);
}

// Takes a point in content coordinates. Tick marks, labels and waveform tiles count as empty
// space, and before binding the answer is no.
bool TimelineViewController::selectableItemAt(QPointF contentPoint) const {
    if (!collectionView_ || !bound_) return false;
    const auto at = collectionView_->indexPathForItem({contentPoint.x(), contentPoint.y()});
    return at && TimelineViewDataSource::isSelectable(at->section);
}

// The point is in the root view's coordinates; it is converted to the viewport and from there to
// the scrolled content before the test.
bool TimelineViewController::selectableItemsIntersect(QPointF point) {
    if (!collectionView_) return false;
    const QPointF local = collectionView_->viewport()->mapFrom(view(), point);
    return selectableItemAt(QPointF(collectionView_->contentPoint(local).x, collectionView_->contentPoint(local).y));
}

QRect TimelineViewController::timelineLayoutGuide() {
    // In the root view's coordinates: the tick band at the top over the full width, its height cut
    // to whole pixels.
    return QRect(0, 0, view()->width(), int(timelineBandHeight()));
}

// ---- gestures ----

QPointF TimelineViewController::contentLocation(const Tavrin::GestureRecognizer& recognizer) const {
    // Taken relative to the viewport and then converted, so the result allows for scrolling and
    // can be compared with item positions.
    const auto content = collectionView_->contentPoint(recognizer.location(collectionView_->viewport()));
    return {content.x, content.y};
}

std::int64_t TimelineViewController::frameUnder(const Tavrin::GestureRecognizer& recognizer) const {
    // Only x matters for the frame.
    return dataSource_->frame(contentLocation(recognizer).x());
}

void TimelineViewController::handleSeekGesture(Tavrin::GestureRecognizer& recognizer) {
    // A click seeks when it is complete; the earlier states are ignored.
    if (recognizer.state() != Tavrin::GestureRecognizer::State::ended) return;
    if (auto d = delegate()) d->timelineViewControllerSeekPlayheadToFrame(*this, frameUnder(recognizer));
}

// Translates the gesture's states into one scrub for the application: a beginning, a frame for
// each move, and an end. Without a delegate there is nothing to drive.
void TimelineViewController::handleScrubGesture(Tavrin::GestureRecognizer& recognizer) {
    auto d = delegate();
    if (!d) return;
    using State = Tavrin::GestureRecognizer::State;
    switch (recognizer.state()) {
        case State::began:
            d->timelineViewControllerPlayheadDidBeginScrubbing(*this);
            // The first frame is sent at once, so the playhead goes to the pointer without waiting
            // for a further move.
            d->timelineViewControllerScrubPlayheadToFrame(*this, frameUnder(recognizer));
            break;
        case State::changed:
            d->timelineViewControllerScrubPlayheadToFrame(*this, frameUnder(recognizer));
            break;
        case State::ended:
            // The last frame travels with the end message, with no separate scrub before it.
            d->timelineViewControllerPlayheadDidEndScrubbing(*this, frameUnder(recognizer));
            break;
        default:
            break;
    }
}

// Creates a region by dragging. The modifiers at the start choose its type; whether it snaps is
// read afresh on each event, so Shift can be pressed or released during the drag.
void TimelineViewController::handleCreateRegionGesture(Tavrin::GestureRecognizer& recognizer) {
    using State = Tavrin::GestureRecognizer::State;
    using Flags = Tavrin::ModifierFlags;
    // Bits outside the mask are cleared, because the comparisons below ask for exact equality.
    const std::uint64_t flags = Tavrin::pointerModifierFlags(recognizer.modifiers()) & Flags::deviceIndependentMask;
    const bool snapping = !(flags & Flags::shift);
    const double x = contentLocation(recognizer).x();
    switch (recognizer.state()) {
        case State::began: {
            // The type for no modifier and for combinations not listed. Shift alone gives this
            // type without snapping, Shift with Command a bridge without snapping, and Shift with
            // Option falls back to this type too.
            TeskRegionEntryType type = TeskRegionEntryType::marker;
            if (flags == Flags::option)
                type = TeskRegionEntryType::chorus;
            else if (flags == Flags::command)
                type = TeskRegionEntryType::verse;
            else if (flags == (Flags::shift | Flags::command))
                type = TeskRegionEntryType::bridge;
            dataSource_->beginCreatingRegion(type, snapping, x);
            break;
        }
        case State::changed:
            // The data source may not be creating a region even though the drag goes on, so it is
            // asked before each step.
            if (dataSource_->isCreatingRegion()) dataSource_->continueCreatingRegion(snapping, x);
            break;
        case State::ended: {
            if (!dataSource_->isCreatingRegion()) break;
            // The cast is unchecked: it relies on this handler being installed on the
            // region-creating recogniser alone and on that one being a pan recogniser.
            const auto* pan = static_cast<const Tavrin::PanGestureRecognizer*>(&recognizer);
            // What counts is the distance between start and end, in either direction. A drag of 80
            // points to the right and 80 back has travelled 0, however far it went in between.
            if (std::abs(pan->translation(collectionView_).x()) < minimumCreateTravel)
                dataSource_->cancelCreatingRegion();
            else
                dataSource_->finishCreatingRegion();
            break;
        }
        case State::cancelled:
            // Drops the region begun so far instead of finishing it.
            dataSource_->cancelCreatingRegion();
            break;
        default:
            break;
    }
}

// ---- key commands ----

bool TimelineViewController::respondsToAction(std::string_view action) const {
    // The three commands work on the selection, so without one they are left for others to handle.
    // Other names are not answered here.
    if (action == "rewind" || action == "fastForward" || action == "cancelOperation")
        return collectionView_ && !collectionView_->selectionIndexPaths().empty();
    return false;
}

void TimelineViewController::performAction(std::string_view action, const Tavrin::ActionSender&) {
    // Tested again, as an action can be performed without respondsToAction having been asked; the
    // first path is read below and must exist.
    if (!collectionView_ || collectionView_->selectionIndexPaths().empty()) return;
    if (action == "cancelOperation") {
        collectionView_->deselectAll();
        return;
    }
    const bool forward = action == "fastForward";
    // Past this line the action is one of the two directions; unknown names end here.
    if (!forward && action != "rewind") return;
    // At most one item can be selected by the user, so the first path stands for the selection.
    const auto entry = dataSource_->selectableItem(*collectionView_->selectionIndexPaths().begin());
    // The kind of the selected entry decides whether the playhead steps between regions or between
    // markers. If the movement object for that kind is not set, the command has no effect.
    if (std::dynamic_pointer_cast<TeskRegionEntry>(entry)) {
        if (regionMovement_)
            forward ? regionMovement_->seekToNextRegionLocation() : regionMovement_->seekToPreviousRegionLocation();
    } else if (std::dynamic_pointer_cast<TeskMarkerEntry>(entry)) {
        if (markerMovement_) forward ? markerMovement_->seekToNextMarker() : markerMovement_->seekToPreviousMarker();
    }
}
