#include "Tesk/MusicView/MusicViewLanes.h"

#include <QEvent>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <functional>

#include "Tavrin/Resources.h"
#include "TeskUIKit/ChordStrip/TeskChordEntryContainerViewController.h"
#include "TeskUIKit/ChordStrip/LaneScrolling.h"
#include "TeskUIKit/Core/MusicViewportManager.h"
#include "TeskUIKit/Timeline/TimelineViewController.h"

namespace TeskMusicView {

namespace {
// Calls back after every event of one type of the widget it watches.
class EventWatcher : public QObject {
public:
    EventWatcher(QObject* parent, QEvent::Type type, std::function<void()> happened)
        : QObject(parent), type_(type), happened_(std::move(happened)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == type_) happened_();
        return false;
    }

private:
    QEvent::Type type_;
    std::function<void()> happened_;
};

// The music view's mapping as a lane of the user-interface library reads it.
// Without the music view the lane keeps the song's length and rate.
class LaneMapping : public ::MusicViewportManager {
public:
    TeskMusicView::MusicViewportManager* music = nullptr;
    std::int64_t frames = 0;
    std::int64_t rate = 44100;
    // The content is at least as wide as this view, so the lane scrolls as far as the note lane.
    QPointer<QWidget> widthFloor;

    std::int64_t totalFrames() const override { return music ? music->totalFrames() : frames; }
    std::int64_t sampleRate() const override { return music ? music->sampleRate() : rate; }
    double pointFromSample(std::int64_t frame) const override { return music ? music->pointFromSample(frame) : 0; }
    std::int64_t sampleFromPoint(double x) const override { return music ? music->sampleFromPoint(x) : 0; }
    double fractionalSampleFromPoint(double x) const override { return music ? music->fractionalSampleFromPoint(x) : 0; }
    double lastSamplePoint() const override {
        const double last = music ? music->lastSamplePoint() : 0;
        return widthFloor ? std::max(last, double(widthFloor->width())) : last;
    }
};

// After the lane's layout has run, its new width is known: the lane scrolls in
// step again then, unless its owner has gone.
void scrollAgainAfterLayout(Tavrin::CollectionView* collection, std::weak_ptr<const void> owner,
                            std::function<void()> scroll) {
    QMetaObject::invokeMethod(
        collection,
        [owner = std::move(owner), scroll = std::move(scroll)] {
            if (owner.lock()) scroll();
        },
        Qt::QueuedConnection);
}

// Where content x shows, in the collection view's own coordinates.
double viewXOfContentX(const Tavrin::CollectionView& collection, double contentX) {
    return collection.viewportPoint({contentX, 0}).x() + collection.viewport()->x();
}

}  // namespace

class TimelineViewLane::LaneViewport final : public LaneMapping {};

TimelineViewLane::TimelineViewLane()
    : timeline_(std::make_shared<TimelineViewController>()), laneViewport_(std::make_shared<LaneViewport>()) {
    timeline_->view();  // loads the lane and its collection view
    auto* collection = timeline_->collectionView();
    // The music view's scroller moves every lane.
    collection->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    collection->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Installed before the music view's own filters, so that its Ctrl + wheel zoom still comes first.
    holdHorizontalPositionDuringPlayback(collection, {});
    // A new width changes how far the lane can scroll: it scrolls in step again.
    collection->installEventFilter(new EventWatcher(collection, QEvent::Resize, [this] { scrollToMusicX(musicX_); }));
    QObject::connect(collection, &Tavrin::CollectionView::contentOffsetChanged, collection, [this] {
        if (scrolling_) return;
        const double x = timeline_->collectionView()->contentOffset().x - contentInset;
        // The lane's own margin never comes into sight: the music view starts at the song.
        if (x < 0) {
            scrollToMusicX(std::max(0.0, musicX_));
            return;
        }
        if (scrollHandler_) scrollHandler_(x);
    });
}

TimelineViewLane::~TimelineViewLane() = default;

QWidget* TimelineViewLane::view() const { return timeline_->view(); }

void TimelineViewLane::setSong(std::shared_ptr<TeskNoteEntryStorage> storage,
                               std::shared_ptr<const ZOLTMIR::Waveform> waveform, std::int64_t frameCount,
                               std::int64_t sampleRate) {
    laneViewport_->frames = frameCount;
    laneViewport_->rate = sampleRate;
    timeline_->setNoteEntryStorage(std::move(storage));
    timeline_->setWaveform(std::move(waveform));
    if (viewport_) timeline_->setMusicViewportManager(laneViewport_);
}

void TimelineViewLane::setWaveform(std::shared_ptr<const ZOLTMIR::Waveform> waveform) {
    timeline_->setWaveform(std::move(waveform));
}

void TimelineViewLane::setTimelineDisplayControl(std::shared_ptr<TimelineLaneDisplayControl> control) {
    displayControl_ = control;
    timeline_->setTimelineDisplayControl(std::move(control));
}

void TimelineViewLane::setMusicViewportManager(MusicViewportManager* viewport) {
    viewport_ = viewport;
    laneViewport_->music = viewport;
    // The lane lays itself out once it has a mapping.
    timeline_->setMusicViewportManager(viewport ? laneViewport_ : nullptr);
    // The lane's margin starts out of sight, in step with the music view.
    if (viewport) scrollToMusicX(musicX_);
}

void TimelineViewLane::scrollToMusicX(double x) {
    musicX_ = x;
    scrolling_ = true;
    // The content size of a zoom just made must be known before the offset is clamped to it.
    timeline_->collectionView()->layoutIfNeeded();
    timeline_->collectionView()->setContentOffset({x + contentInset, 0});
    scrolling_ = false;
}

void TimelineViewLane::invalidateLayoutWithWidthChange(double widthChange, double) {
    // The music view scrolls the lane itself (scrollToMusicX); the lane moves no origin of its own.
    timeline_->invalidateLayout(widthChange, 0);
    scrollToMusicX(musicX_);
    scrollAgainAfterLayout(timeline_->collectionView(), timeline_, [this] { scrollToMusicX(musicX_); });
}

double TimelineViewLane::viewXOfFrame(std::int64_t frame) const {
    return viewXOfContentX(*timeline_->collectionView(), timeline_->dataSource()->xOffset(frame));
}

void TimelineViewLane::setPlaybackInfoManager(std::weak_ptr<TeskAudio::PlaybackInfoManager> manager) {
    holdHorizontalPositionDuringPlayback(timeline_->collectionView(), std::move(manager));
}

bool TimelineViewLane::performTransportStep(bool forward) {
    const std::string_view action = forward ? "fastForward" : "rewind";
    if (!timeline_->respondsToAction(action)) return false;
    timeline_->performAction(action, {});
    return true;
}

bool TimelineViewLane::setOverlay(QWidget* view) {
    auto* collection = timeline_->collectionView();
    if (!collection) return false;
    if (view) {
        view->setParent(collection->viewport());
        view->show();
    }
    collection->setTopView(view);
    return true;
}

// ---- the chord strip ----

class ChordStripLane::LaneViewport final : public LaneMapping {};

class ChordStripLane::Delegate final : public TeskChordEntryContainerViewControllerDelegate {
public:
    Requests requests;
    void seekToChordEntry(TeskChordEntryContainerViewController&, const std::shared_ptr<TeskChordEntry>& entry) override {
        if (requests.seek) requests.seek(entry);
    }
    void playFeedbackForChordEntry(TeskChordEntryContainerViewController&,
                                   const std::shared_ptr<TeskChordEntry>& entry) override {
        if (requests.playFeedback) requests.playFeedback(entry);
    }
    void editChordEntry(TeskChordEntryContainerViewController&, const std::shared_ptr<TeskChordEntry>& entry,
                        QWidget* relativeToView) override {
        if (requests.edit) requests.edit(entry, relativeToView);
    }
};

ChordStripLane::ChordStripLane()
    : laneViewport_(std::make_shared<LaneViewport>()),
      strip_(TeskChordEntryContainerViewController::make(laneViewport_)),
      delegate_(std::make_shared<Delegate>()) {
    strip_->delegate = delegate_;
    QWidget* view = strip_->view();
    laneViewport_->widthFloor = view;
    auto* collection = strip_->collectionView();
    holdHorizontalPositionDuringPlayback(collection, {});
    collection->installEventFilter(new EventWatcher(collection, QEvent::Resize, [this] { scrollToMusicX(musicX_); }));
    // The strip paints the notation's background itself, in the appearance of
    // the moment: opaque, its scroll moves its pixels and repaints only the
    // strip that comes into sight.
    const auto paintBackground = [collection] {
        collection->setBackgroundColor(Tavrin::systemColor("windowBackgroundColor", collection));
    };
    paintBackground();
    collection->installEventFilter(new EventWatcher(collection, QEvent::PaletteChange, paintBackground));
    QObject::connect(collection, &Tavrin::CollectionView::contentOffsetChanged, collection, [this] {
        if (!scrolling_ && scrollHandler_) scrollHandler_(strip_->collectionView()->contentOffset().x);
    });
}

ChordStripLane::~ChordStripLane() {
    // The items must not call back into a lane that is going.
    strip_->delegate.reset();
    if (auto source = strip_->dataSource()) source->setDelegate({});
}

QWidget* ChordStripLane::view() const { return strip_->view(); }

void ChordStripLane::setRequests(Requests requests) { delegate_->requests = std::move(requests); }

void ChordStripLane::setDataSource(std::shared_ptr<TeskChordEntryContainerDataSource> source) {
    if (auto old = strip_->dataSource()) old->setDelegate({});
    strip_->setDataSource(source);
    if (source) source->setDelegate(strip_);
    scrollToMusicX(musicX_);
}

void ChordStripLane::setMusicViewportManager(MusicViewportManager* viewport) {
    laneViewport_->music = viewport;
    strip_->invalidateLayoutWithWidthChange(0, 0);
    scrollToMusicX(musicX_);
}

void ChordStripLane::scrollToMusicX(double x) {
    musicX_ = x;
    scrolling_ = true;
    // The content size of a zoom just made must be known before the offset is clamped to it.
    strip_->collectionView()->layoutIfNeeded();
    strip_->collectionView()->setContentOffset({x, 0});
    scrolling_ = false;
}

void ChordStripLane::invalidateLayoutWithWidthChange(double widthChange, double originChange) {
    strip_->invalidateLayoutWithWidthChange(widthChange, originChange);
    scrollToMusicX(musicX_);
    scrollAgainAfterLayout(strip_->collectionView(), strip_, [this] { scrollToMusicX(musicX_); });
}

double ChordStripLane::viewXOfFrame(std::int64_t frame) const {
    return viewXOfContentX(*strip_->collectionView(), laneViewport_->pointFromSample(frame));
}

void ChordStripLane::didChangeChordDisplayModeTo(std::int64_t display) {
    const auto setting = TeskChordsDisplay::fromRawValue(display);
    if (!setting) return;
    strip_->didChangeChordDisplayModeTo(*setting);
    scrollToMusicX(musicX_);
}

void ChordStripLane::setPlaybackInfoManager(std::weak_ptr<TeskAudio::PlaybackInfoManager> manager) {
    holdHorizontalPositionDuringPlayback(strip_->collectionView(), std::move(manager));
}

bool ChordStripLane::performTransportStep(bool forward) {
    if (forward ? !strip_->respondsToFastForward() : !strip_->respondsToRewind()) return false;
    // At either end the strip keeps the command: the selection stays and the song does not move.
    forward ? strip_->fastForward() : strip_->rewind();
    return true;
}

double ChordStripLane::heightForChordDisplay(std::int64_t display) const {
    const auto setting = TeskChordsDisplay::fromRawValue(display);
    return setting ? strip_->heightForChordDisplay(*setting) : 0;
}

}  // namespace TeskMusicView
