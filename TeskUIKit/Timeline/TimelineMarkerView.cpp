/*
 * Turns the states of one drag recognizer into delegate calls and keeps the marker's own view
 * centred in the cell. The start point and snap flag live in moveState_ from began until ended or
 * cancelled, and the autoscroll timer is made and dropped with them. The marker's location is not
 * written here: the delegate gets the offset, and the location is compared around that call to see
 * whether the marker moved.
 */
#include "TeskUIKit/Timeline/TimelineMarkerView.h"

#include "Platform/Assert.h"
#include "Tavrin/Constraints.h"
#include "Tavrin/Events.h"
#include "TeskUIKit/Timeline/TeskMarkerView.h"

TimelineMarkerView::TimelineMarkerView() = default;
TimelineMarkerView::~TimelineMarkerView() = default;

void TimelineMarkerView::viewDidLoad() {
    moveGestureRecognizer_ = new Tavrin::CancelableDragGestureRecognizer(
        [this](Tavrin::GestureRecognizer& recognizer) { handleMoveGestureRecognizer(recognizer); });
    moveGestureRecognizer_->setDelegate(this);
    moveGestureRecognizer_->attach(contentView());
}

void TimelineMarkerView::addContentSubviewsToContainer(QWidget* container) {
    markerView_ = new TeskMarkerView(container);
    using namespace Tavrin;
    // Sideways only the centre is tied, so the marker's width does not follow the container's.
    activate({centerX(markerView_).equalTo(centerX(container)), top(markerView_).equalTo(top(container)),
              bottom(markerView_).equalTo(bottom(container))});
}

void TimelineMarkerView::setSelected(bool selected) {
    ManuallySizedCollectionViewCell::setSelected(selected);
    // Null until the container is filled; a selection set before then reaches only the base class.
    if (markerView_) markerView_->setSelected(isSelected());
}

// Returned by value, so the marker stays alive through a delegate call even if setMarker replaces
// it meanwhile.
std::shared_ptr<TeskMarkerEntry> TimelineMarkerView::requireMarker() const {
    PLATFORM_ASSERT(marker_);
    return marker_;
}

void TimelineMarkerView::handleMoveGestureRecognizer(Tavrin::GestureRecognizer& recognizer) {
    auto* collection = collectionView();
    // Measured in content coordinates, so the offset grows while the lane scrolls under a still
    // pointer: begun at x 100 and scrolled by 40, it is 40.
    const QPointF local = recognizer.location(collection ? collection->viewport() : view());
    const QPointF p = collection ? [&] {
        const auto content = collection->contentPoint(local);
        return QPointF(content.x, content.y);
    }()
                                 : local;
    auto delegate = this->delegate();
    using State = Tavrin::GestureRecognizer::State;
    switch (recognizer.state()) {
        case State::began:
            moveState_ = MoveState{p, true};
            // Dropped first, because plain assignment would build the new timer while the old one
            // still ran.
            autoscrollState_.reset();
            autoscrollState_ = std::make_unique<Tavrin::AutoscrollTimer>(Tavrin::autoscrollTick(collection));
            if (delegate) {
                delegate->timelineMarkerView(*this, requireMarker());
                delegate->timelineMarkerViewDidEnableSnapping(*this);
            }
            break;
        case State::changed: {
            PLATFORM_ASSERT(moveState_);
            const auto marker = requireMarker();
            const double offset = p.x() - moveState_->startPoint.x();
            const std::int64_t before = marker->location();
            const bool snap = !(Tavrin::pointerModifierFlags(recognizer.modifiers()) & Tavrin::ModifierFlags::shift);
            // Reported ahead of the move below, so the delegate knows the new mode before it gets
            // an offset that uses it.
            if (snap != moveState_->snap) {
                if (delegate) {
                    if (snap)
                        delegate->timelineMarkerViewDidEnableSnapping(*this);
                    else
                        delegate->timelineMarkerViewDidDisableSnapping(*this);
                }
                moveState_->snap = snap;
            }
            if (delegate) delegate->timelineMarkerView(*this, marker, offset, moveState_->startPoint, snap);
            // A move that snapping left at the same location does not scroll the lane.
            if (marker->location() != before && collection) Tavrin::autoscrollTick(collection)();
            break;
        }
        case State::ended:
            if (delegate) delegate->timelineMarkerViewDidEndMovingMarker(*this, requireMarker());
            // Cleared after the delegate call, during which isDragging() is still true.
            moveState_.reset();
            autoscrollState_.reset();
            break;
        case State::cancelled:
            if (delegate) delegate->timelineMarkerViewDidCancelMovingMarker(*this, requireMarker());
            moveState_.reset();
            autoscrollState_.reset();
            break;
        default:
            break;
    }
}
