#pragma once

// The item that shows one region in the timeline lane. It edits nothing
// itself: dragging the body of a selected region asks its delegate to move
// it, dragging one of the handles (shown only while it is selected) to resize
// it, a double click on the title or "Rename…" edits the name in place, the
// context menu deletes it or changes its kind, and a click on the selected
// region deselects everything once the drags and the double click have failed.
// Snapping is on unless Shift is held; each change is reported. Escape cancels
// a drag. While a drag lasts the lane autoscrolls toward the pointer.
//
// Main thread.

#include <memory>
#include <optional>

#include "Tavrin/CollectionView.h"
#include "Tavrin/Gestures.h"
#include "Tavrin/Responder.h"
#include "TeskUIKit/Core/Timeline/RegionsDataSource.h"

class QLineEdit;
class RegionEntryView;
class TimelineRegionView;
class TimelineSectionHandleView;
class TeskInPlaceTextEditingController;

class TimelineRegionViewDelegate {
public:
    virtual ~TimelineRegionViewDelegate() = default;
    virtual bool timelineRegionViewShouldBeginGesture(TimelineRegionView&, const TeskRegionEntry& region) = 0;
    virtual void timelineRegionViewDidBeginResizing(TimelineRegionView&, const std::shared_ptr<TeskRegionEntry>&) = 0;
    virtual void timelineRegionViewDidEnableSnapping(TimelineRegionView&) = 0;
    virtual void timelineRegionViewDidDisableSnapping(TimelineRegionView&) = 0;
    virtual QPointF timelineRegionViewLocationForResizing(TimelineRegionView&, const std::shared_ptr<TeskRegionEntry>&,
                                                          TeskRegionEntryEdge edge, double byOffset, QPointF from,
                                                          bool snapping) = 0;
    virtual void timelineRegionViewDidResize(TimelineRegionView&, const std::shared_ptr<TeskRegionEntry>&,
                                             TeskRegionEntryEdge edge, double byOffset, QPointF from,
                                             bool snapping) = 0;
    virtual void timelineRegionViewDidEndResizing(TimelineRegionView&, const std::shared_ptr<TeskRegionEntry>&) = 0;
    virtual void timelineRegionViewDidCancelResizing(TimelineRegionView&, const std::shared_ptr<TeskRegionEntry>&) = 0;
    virtual bool timelineRegionViewShouldBeginMoving(TimelineRegionView&, const TeskRegionEntry& region) = 0;
    virtual void timelineRegionViewDidBeginMoving(TimelineRegionView&, const std::shared_ptr<TeskRegionEntry>&) = 0;
    virtual void timelineRegionViewDidEndMoving(TimelineRegionView&, const std::shared_ptr<TeskRegionEntry>&) = 0;
    virtual void timelineRegionViewDidCancelMoving(TimelineRegionView&, const std::shared_ptr<TeskRegionEntry>&) = 0;
    virtual void timelineRegionViewDidMove(TimelineRegionView&, const std::shared_ptr<TeskRegionEntry>&,
                                           double byOffset, QPointF from, bool snapping) = 0;
    virtual void timelineRegionViewDelete(TimelineRegionView&, const std::shared_ptr<TeskRegionEntry>&) = 0;
    virtual void timelineRegionViewRename(TimelineRegionView&, const std::shared_ptr<TeskRegionEntry>&,
                                          const std::string& to) = 0;
    virtual void timelineRegionViewChangeType(TimelineRegionView&, const std::shared_ptr<TeskRegionEntry>&,
                                              const TeskRegionEntry& like) = 0;
};

class TimelineRegionView final : public Tavrin::ManuallySizedCollectionViewCell,
                                 public Tavrin::GestureRecognizerDelegate,
                                 public Tavrin::Responder {
public:
    static constexpr const char* reuseIdentifier = "timelineRegion";
    static constexpr double handleWidth = 15;

    TimelineRegionView();
    ~TimelineRegionView() override;

    std::shared_ptr<TimelineRegionViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TimelineRegionViewDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<TeskRegionEntry>& region() const { return region_; }
    // Shows the region: its name, its colours and its handles' colour.
    void configure(const std::shared_ptr<TeskRegionEntry>& region);

    void setSelected(bool selected) override;
    void updateSelectionAppearance();
    void beginEditingTitle();

    RegionEntryView* regionEntryView() const { return regionEntryView_; }
    TimelineSectionHandleView* leftHandleView() const { return leftHandleView_; }
    TimelineSectionHandleView* rightHandleView() const { return rightHandleView_; }
    // The editor while the title is edited in place; none otherwise.
    QLineEdit* titleEditor() const;
    bool isMoving() const { return moveState_.has_value(); }
    bool isResizing() const { return resizeState_.has_value(); }
    bool isAutoscrolling() const { return autoscrollState_ != nullptr; }

    // ---- Tavrin::Responder: the context menu's actions ----
    bool respondsToAction(std::string_view action) const override;
    void performAction(std::string_view action, const Tavrin::ActionSender& sender) override;

    // ---- gesture rules ----
    bool gestureRecognizerShouldBegin(Tavrin::GestureRecognizer& recognizer) override;
    bool shouldAttemptToRecognize(Tavrin::GestureRecognizer& recognizer, const QInputEvent& event) override;
    bool shouldRequireFailureOf(Tavrin::GestureRecognizer& recognizer, Tavrin::GestureRecognizer& other) override;

protected:
    void viewDidLoad() override;
    void addContentSubviewsToContainer(QWidget* container) override;
    bool shouldHitTest(QWidget*) override { return true; }
    QWidget* hitTest(QPointF pointInContainer, QWidget* container) override;

private:
    struct MoveState {
        QPointF startPoint;  // in the collection view's content
        bool snap = true;
    };
    struct ResizeState {
        QPointF startPoint;
        TeskRegionEntryEdge edge = TeskRegionEntryEdge::end;
        bool snap = true;
    };
    class TitleEditor;

    void handleMoveGesture(Tavrin::GestureRecognizer& recognizer);
    void handleResizeGesture(Tavrin::GestureRecognizer& recognizer);
    void handleDrag(Tavrin::GestureRecognizer& recognizer, std::optional<TeskRegionEntryEdge> edge);
    void handleDeselectGesture(Tavrin::GestureRecognizer& recognizer);
    void handleEditTitleGesture(Tavrin::GestureRecognizer& recognizer);
    QPointF contentLocation(const Tavrin::GestureRecognizer& recognizer);
    bool snapChanged(bool& snap, const Tavrin::GestureRecognizer& recognizer);
    std::shared_ptr<TeskRegionEntry> requireRegion() const;
    void layoutContent();

    std::weak_ptr<TimelineRegionViewDelegate> delegate_;
    QWidget* container_ = nullptr;
    RegionEntryView* regionEntryView_ = nullptr;
    TimelineSectionHandleView* leftHandleView_ = nullptr;
    TimelineSectionHandleView* rightHandleView_ = nullptr;
    Tavrin::CancelableDragGestureRecognizer* moveGestureRecognizer_ = nullptr;
    Tavrin::ClickGestureRecognizer* deselectGestureRecognizer_ = nullptr;
    Tavrin::CancelableDragGestureRecognizer* resizeLeftGestureRecognizer_ = nullptr;
    Tavrin::CancelableDragGestureRecognizer* resizeRightGestureRecognizer_ = nullptr;
    Tavrin::ClickGestureRecognizer* editTitleGestureRecognizer_ = nullptr;
    std::shared_ptr<TeskRegionEntry> region_;
    std::optional<MoveState> moveState_;
    // Whether the item was selected when the press began: the press that
    // selects a region does not also move it.
    bool selectedAtPress_ = false;
    std::unique_ptr<Tavrin::AutoscrollTimer> autoscrollState_;
    std::optional<ResizeState> resizeState_;
    // The library's in-place editor over the title pill, made on the first rename.
    std::unique_ptr<TeskInPlaceTextEditingController> titleEditing_;
    std::shared_ptr<TitleEditor> titleEditor_;
};
