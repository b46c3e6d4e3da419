#pragma once

// The item that shows one marker in the timeline lane and turns a sideways drag
// into delegate calls: begin (then snapping on), a move on every pointer change
// with the distance from where the drag began, end, or cancel on Escape.
// Snapping is on unless Shift is held; each change of that is reported. While
// the drag lasts the collection view autoscrolls toward the pointer, on moves
// that changed the marker and eight times a second from a timer.
//
// Main thread.

#include <memory>
#include <optional>

#include "Tavrin/CollectionView.h"
#include "Tavrin/Gestures.h"
#include "TeskFoundation/TeskUserEntry.h"

class TeskMarkerView;
class TimelineMarkerView;

class TimelineMarkerViewDelegate {
public:
    virtual ~TimelineMarkerViewDelegate() = default;
    virtual bool timelineMarkerView(TimelineMarkerView& view, const TeskMarkerEntry& canMoveMarker) = 0;
    virtual QPointF timelineMarkerView(TimelineMarkerView& view, double offset, QPointF movedFrom) = 0;
    // The offset is in points from the start point; the answer is not used.
    virtual bool timelineMarkerView(TimelineMarkerView& view, const std::shared_ptr<TeskMarkerEntry>& didMoveMarker,
                                    double byOffset, QPointF from, bool snapping) = 0;
    virtual void timelineMarkerViewDidEnableSnapping(TimelineMarkerView& view) = 0;
    virtual void timelineMarkerViewDidDisableSnapping(TimelineMarkerView& view) = 0;
    virtual void timelineMarkerView(TimelineMarkerView& view,
                                    const std::shared_ptr<TeskMarkerEntry>& didBeginMovingMarker) = 0;
    virtual void timelineMarkerViewDidEndMovingMarker(TimelineMarkerView& view,
                                                      const std::shared_ptr<TeskMarkerEntry>& marker) = 0;
    virtual void timelineMarkerViewDidCancelMovingMarker(TimelineMarkerView& view,
                                                         const std::shared_ptr<TeskMarkerEntry>& marker) = 0;
};

class TimelineMarkerView final : public Tavrin::ManuallySizedCollectionViewCell,
                                 public Tavrin::GestureRecognizerDelegate {
public:
    static constexpr const char* reuseIdentifier = "timelineMarker";

    TimelineMarkerView();
    ~TimelineMarkerView() override;

    // Held weakly.
    std::shared_ptr<TimelineMarkerViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TimelineMarkerViewDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<TeskMarkerEntry>& marker() const { return marker_; }
    void setMarker(std::shared_ptr<TeskMarkerEntry> marker) { marker_ = std::move(marker); }

    void setSelected(bool selected) override;
    TeskMarkerView* markerView() const { return markerView_; }
    Tavrin::CancelableDragGestureRecognizer* moveGestureRecognizer() const { return moveGestureRecognizer_; }
    bool isDragging() const { return moveState_.has_value(); }
    bool isAutoscrolling() const { return autoscrollState_ != nullptr; }

protected:
    void viewDidLoad() override;
    void addContentSubviewsToContainer(QWidget* container) override;

private:
    struct MoveState {
        QPointF startPoint;  // in the collection view's content
        bool snap = true;
    };
    void handleMoveGestureRecognizer(Tavrin::GestureRecognizer& recognizer);
    std::shared_ptr<TeskMarkerEntry> requireMarker() const;

    std::weak_ptr<TimelineMarkerViewDelegate> delegate_;
    std::shared_ptr<TeskMarkerEntry> marker_;
    Tavrin::CancelableDragGestureRecognizer* moveGestureRecognizer_ = nullptr;
    std::unique_ptr<Tavrin::AutoscrollTimer> autoscrollState_;
    std::optional<MoveState> moveState_;
    TeskMarkerView* markerView_ = nullptr;
};
