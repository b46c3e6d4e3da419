#include "Tesk/MusicView/MusicViewLanes.h"

#include "TeskUIKit/Timeline/TimelineView.h"

namespace TeskMusicView {

TimelineViewLane::TimelineViewLane() : timeline_(new TimelineView) {
    // The music view's scroller moves every lane.
    timeline_->collectionView()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    timeline_->collectionView()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QObject::connect(timeline_->collectionView(), &Tavrin::CollectionView::contentOffsetChanged, timeline_, [this] {
        if (scrolling_ || !scrollHandler_) return;
        scrollHandler_(timeline_->collectionView()->contentOffset().x - contentInset);
    });
}

TimelineViewLane::~TimelineViewLane() {
    // The view may already be gone with its parent.
    if (timeline_ && !timeline_->parent()) delete timeline_;
}

QWidget* TimelineViewLane::view() const { return timeline_; }

void TimelineViewLane::setSong(std::shared_ptr<TeskNoteEntryStorage> storage,
                               std::shared_ptr<const ZOLTMIR::Waveform> waveform, std::int64_t frameCount,
                               std::int64_t sampleRate) {
    timeline_->setSong(std::move(storage), std::move(waveform), frameCount, sampleRate);
    followZoom();
}

void TimelineViewLane::setTimelineDisplayControl(std::shared_ptr<TimelineDisplayControl> control) {
    timeline_->setTimelineDisplayControl(std::move(control));
}

void TimelineViewLane::setMusicViewportManager(MusicViewportManager* viewport) {
    viewport_ = viewport;
    followZoom();
}

void TimelineViewLane::followZoom() {
    if (!viewport_) return;
    const double pointsPerFrame = viewport_->pointFromFractionalSample(1.0);
    if (pointsPerFrame > 0 && std::isfinite(pointsPerFrame)) timeline_->setFramesPerPoint(1.0 / pointsPerFrame);
}

void TimelineViewLane::scrollToMusicX(double x) {
    scrolling_ = true;
    // The content size of a zoom just made must be known before the offset is clamped to it.
    timeline_->collectionView()->layoutIfNeeded();
    timeline_->collectionView()->setContentOffset({x + contentInset, 0});
    scrolling_ = false;
}

void TimelineViewLane::invalidateLayoutWithWidthChange(double, double) { followZoom(); }

double TimelineViewLane::viewXOfFrame(std::int64_t frame) const {
    auto* collection = timeline_->collectionView();
    const double contentX = timeline_->dataSource()->xOffset(frame);
    return collection->viewportPoint({contentX, 0}).x() + collection->viewport()->x();
}

}  // namespace TeskMusicView
