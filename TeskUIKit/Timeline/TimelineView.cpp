/*
 * Joins a song timeline, a data source, a layout and a collection view into one lane. The song's
 * length, rate and zoom sit in a Geometry that the timeline reads when reloadValues() is called,
 * so a change is written there first and then announced to the data source and the layout. One
 * Adapter answers the collection view from the data source, carries the data source's change
 * requests back to the collection view and the layout, and passes marker drags from the items to
 * the data source.
 */
#include "TeskUIKit/Timeline/TimelineView.h"

#include <QEvent>
#include <QVBoxLayout>

#include "Platform/Assert.h"
#include "TeskUIKit/Timeline/TimelineColors.h"
#include "TeskUIKit/Timeline/TimelineItemViews.h"
#include "TeskUIKit/Timeline/TimelineMarkerView.h"

// The song's length and the zoom, as the song timeline reads them; one row.
class TimelineView::Geometry final : public WrappedSongTimelineDelegate {
public:
    // The timeline pulls these values through the overrides below. Whoever writes one must call
    // timeline->reloadValues() afterwards, as setSong and setFramesPerPoint do.
    std::int64_t frames = 0;
    std::int64_t rate = 44100;
    // Frames per point, so a larger number shows more of the song: at 44100 frames a second, 441
    // gives 100 points a second.
    double zoom = 441;
    std::shared_ptr<WrappedSongTimeline> timeline = std::make_shared<WrappedSongTimeline>();

    std::int64_t firstRowOffset(const WrappedSongTimeline&) override { return 0; }
    std::int64_t frameCount(const WrappedSongTimeline&) override { return frames; }
    std::int64_t sampleRate(const WrappedSongTimeline&) override { return rate; }
    double rowWidth(const WrappedSongTimeline&) override { return 0; }
    double framesPerPoint(const WrappedSongTimeline&) override { return zoom; }
};

// The collection view's data source and delegate, the data source's delegate
// and every marker item's delegate.
class TimelineView::Adapter final : public Tavrin::CollectionViewDataSource,
                                    public Tavrin::CollectionViewDelegate,
                                    public TimelineViewDataSourceDelegate,
                                    public TimelineMarkerViewDelegate,
                                    public std::enable_shared_from_this<Adapter> {
public:
    // Has to be created through make_shared, since item() hands out weak_from_this().
    Adapter(TimelineView& owner) : owner_(owner) {}

    // ---- collection view ----
    int numberOfSections(Tavrin::CollectionView&) override { return owner_.dataSource_->numberOfSections(); }
    // Section numbers are the values of TimelineSection, so the two convert by a plain cast here
    // and in the methods below.
    int numberOfItems(Tavrin::CollectionView&, int section) override {
        return owner_.dataSource_->numberOfItems(TimelineSection(section));
    }
    // Fills a reused cell from the data source's lists. The path's item number indexes them
    // directly, so the lists must still match the counts given to the collection view.
    Tavrin::CollectionViewItem* item(Tavrin::CollectionView& view, const Tavrin::IndexPath& path) override {
        const auto& source = *owner_.dataSource_;
        switch (TimelineSection(path.section)) {
            case TimelineSection::tickMark: {
                auto* item = Tavrin::dequeueReusableCell<TimelineTickMarkView>(view, path);
                item->setMajor(source.tickMarks()[path.item].isMajor());
                return item;
            }
            case TimelineSection::tickLabel: {
                auto* item = Tavrin::dequeueReusableCell<TimelineTickLabelView>(view, path);
                item->setText(source.tickLabels()[path.item].text());
                return item;
            }
            case TimelineSection::marker: {
                auto* item = Tavrin::dequeueReusableCell<TimelineMarkerView>(view, path);
                // Set at each dequeue, as the cell may be new. The item gets a weak reference and
                // so does not keep the adapter alive.
                item->setDelegate(weak_from_this());
                item->setMarker(source.markerEntry(path.item));
                return item;
            }
            case TimelineSection::waveform: {
                auto* item = Tavrin::dequeueReusableCell<WaveformBlockView>(view, path);
                // The tile list is dereferenced unchecked: the data source may count waveform
                // items only while it has tiles.
                item->setBlock((*source.waveformTiles())[path.item]);
                return item;
            }
            // The constructor registers no cell for regions, so a region item would have to end in
            // the fatal error below.
            case TimelineSection::region:
                break;
        }
        PLATFORM_FATAL("No items in the region section");
    }
    // Ticks, labels and waveform tiles are dropped from the proposal. A click on one of them
    // therefore proposes an empty set, not a selection.
    Tavrin::IndexPathSet shouldSelectItems(Tavrin::CollectionView&, const Tavrin::IndexPathSet& proposed) override {
        Tavrin::IndexPathSet markers;
        for (const auto& p : proposed)
            if (p.section == int(TimelineSection::marker)) markers.insert(p);
        return markers;
    }
    void didSelectItems(Tavrin::CollectionView& view, const Tavrin::IndexPathSet& paths) override {
        selectionChanged(view, paths);
    }
    void didDeselectItems(Tavrin::CollectionView& view, const Tavrin::IndexPathSet& paths) override {
        selectionChanged(view, paths);
    }

    // ---- data source ----
    void reloadSections(TimelineViewDataSource&, const std::set<TimelineSection>& sections,
                        const std::function<void()>& step) override {
        // The step changes the data, so it runs before the reload that reads it.
        step();
        std::set<int> numbers;
        for (auto s : sections) numbers.insert(int(s));
        owner_.collectionView_->reloadSections(numbers);
    }
    void markersDidChange(TimelineViewDataSource&, const ChangesetPayload<TeskMarkerEntry>&,
                          const std::function<void()>& step) override {
        // The step runs inside the batch, which makes the change of the markers and the reload of
        // their section one update.
        owner_.collectionView_->performBatchUpdates([&] {
            step();
            owner_.collectionView_->reloadSections({int(TimelineSection::marker)});
        });
    }
    void relayoutItem(TimelineViewDataSource&, Tavrin::IndexPath at) override { owner_.layout_->invalidateItem(at); }

    // ---- marker items ----
    bool timelineMarkerView(TimelineMarkerView&, const TeskMarkerEntry&) override { return true; }
    QPointF timelineMarkerView(TimelineMarkerView&, double offset, QPointF from) override {
        // Markers move sideways: the offset is added to x and y stays as it was.
        return from + QPointF(offset, 0);
    }
    bool timelineMarkerView(TimelineMarkerView&, const std::shared_ptr<TeskMarkerEntry>& marker, double offset, QPointF,
                            bool snapping) override {
        return owner_.dataSource_->moveMarker(marker, offset, snapping);
    }
    void timelineMarkerViewDidEnableSnapping(TimelineMarkerView&) override {}
    void timelineMarkerViewDidDisableSnapping(TimelineMarkerView&) override {}
    void timelineMarkerView(TimelineMarkerView&, const std::shared_ptr<TeskMarkerEntry>& marker) override {
        owner_.dataSource_->beginMovingMarker(marker);
    }
    void timelineMarkerViewDidEndMovingMarker(TimelineMarkerView&,
                                              const std::shared_ptr<TeskMarkerEntry>& marker) override {
        owner_.dataSource_->endMovingMarker(marker);
    }
    void timelineMarkerViewDidCancelMovingMarker(TimelineMarkerView&,
                                                 const std::shared_ptr<TeskMarkerEntry>& marker) override {
        owner_.dataSource_->cancelMovingMarker(marker);
    }

private:
    // Serves selecting and deselecting alike, as it passes on the view's whole selection. The
    // paths are just the items that changed; they are laid out again after the data source knows
    // the new selection.
    void selectionChanged(Tavrin::CollectionView& view, const Tavrin::IndexPathSet& paths) {
        owner_.dataSource_->setSelection(view.selectionIndexPaths());
        for (const auto& p : paths) owner_.layout_->invalidateItem(p);
    }
    // A plain reference, so the adapter must not be called once the view is gone.
    TimelineView& owner_;
};

TimelineView::TimelineView(QWidget* parent)
    : QWidget(parent),
      geometry_(std::make_shared<Geometry>()),
      layout_(std::make_shared<TimelineCollectionViewLayout>()) {
    // The delegate comes first, because reloadValues() reads the length, rate and zoom through it.
    geometry_->timeline->setDelegate(geometry_);
    geometry_->timeline->reloadValues();
    dataSource_ = TimelineViewDataSource::make(geometry_->timeline);
    adapter_ = std::make_shared<Adapter>(*this);
    dataSource_->setDelegate(adapter_);
    // The data source also answers the layout's questions, so the layout and the cells work from
    // the same lists.
    layout_->setDelegate(dataSource_);
    Tavrin::registerDecorationView<TimelineContentBackgroundView>(*layout_);

    collectionView_ = new Tavrin::CollectionView(this);
    collectionView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The cell classes are registered before the data source is set, so that item() can dequeue
    // from the first request on.
    Tavrin::registerReusableCell<TimelineTickMarkView>(*collectionView_);
    Tavrin::registerReusableCell<TimelineTickLabelView>(*collectionView_);
    Tavrin::registerReusableCell<TimelineMarkerView>(*collectionView_);
    Tavrin::registerReusableCell<WaveformBlockView>(*collectionView_);
    collectionView_->setDataSource(adapter_);
    collectionView_->setDelegate(adapter_);
    collectionView_->setCollectionViewLayout(layout_);
    collectionView_->setBackgroundColor(TimelineColors::lane().resolve(this));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(collectionView_);
}

// Left to QWidget, the collection view would be deleted as a child after the members, adapter
// included, had been destroyed.
TimelineView::~TimelineView() {
    // The items hold the adapter weakly; the collection view goes first.
    delete collectionView_;
}

void TimelineView::setSong(std::shared_ptr<TeskNoteEntryStorage> storage,
                           std::shared_ptr<const ZOLTMIR::Waveform> waveform, std::int64_t frameCount,
                           std::int64_t sampleRate) {
    // Length and rate are in place before the data source receives the new storage and waveform,
    // and a single reload at the end shows all of it.
    geometry_->frames = frameCount;
    geometry_->rate = sampleRate;
    geometry_->timeline->reloadValues();
    dataSource_->setNoteEntryStorage(std::move(storage));
    dataSource_->setWaveform(std::move(waveform));
    collectionView_->reloadData();
}

double TimelineView::framesPerPoint() const {
    return geometry_->zoom;
}

// The zoom must be above zero, as it divides the offset below. Going from 441 to 882 with the lane
// scrolled to 1000 gives 1000 * 441 / 882 = 500, and frame 441000 is at the left edge both times.
void TimelineView::setFramesPerPoint(double framesPerPoint) {
    PLATFORM_ASSERT(framesPerPoint > 0);
    const double oldZoom = geometry_->zoom;
    const double oldX = collectionView_->contentOffset().x;
    // Measured before the zoom changes: the layout is told differences, and the old width cannot
    // be read once the timeline has reloaded.
    const double oldWidth = dataSource_->xOffset(geometry_->frames);
    geometry_->zoom = framesPerPoint;
    geometry_->timeline->reloadValues();
    const double newX = oldX * oldZoom / framesPerPoint;
    const double newWidth = dataSource_->xOffset(geometry_->frames);
    dataSource_->timelineScaleDidChange();
    layout_->invalidateTimelineScale(newWidth - oldWidth, newX - oldX);
}

void TimelineView::setTimelineDisplayControl(std::shared_ptr<TimelineDisplayControl> control) {
    // The observation is made once, on the first call, and follows the property, not one control.
    // Later calls just put another control into the property.
    if (!displayObservation_.isActive())
        displayObservation_ = Tavrin::observe(this, timelineDisplayProducer(timelineDisplayControlProperty_),
                                              [this](const TeskTimelineDisplay& display) {
                                                  // An equal display is ignored, which spares the data
                                                  // source a needless change.
                                                  if (display != dataSource_->timelineDisplay())
                                                      dataSource_->setTimelineDisplay(display);
                                              });
    timelineDisplayControlProperty_.set(std::move(control));
}

void TimelineView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The collection view was given a resolved colour, so it has to be resolved again for the new
    // palette.
    if (event->type() == QEvent::PaletteChange)
        collectionView_->setBackgroundColor(TimelineColors::lane().resolve(this));
}
