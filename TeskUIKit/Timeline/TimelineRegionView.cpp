/*
 * Shows one region as a body between two handles and passes drags, menu actions and title edits on
 * to a weakly held delegate. The subviews come first, viewDidLoad attaches the recognizers to
 * them, and configure sets the region that gestures and actions need. A move and both resizes run
 * through handleDrag, told apart by an optional edge, with the start point and snap flag kept in
 * moveState_ or resizeState_ while the drag lasts. The title editor reports to a small helper
 * object that points back at the view and is cut off when the view is destroyed.
 */
#include "TeskUIKit/Timeline/TimelineRegionView.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include "Platform/Assert.h"
#include "Tavrin/Events.h"
#include "TeskUIKit/ChordStrip/TeskInPlaceTextEditingController.h"
#include "TeskUIKit/Timeline/RegionEntryView.h"
#include "TeskUIKit/Timeline/TimelineRegionColors.h"
#include "TeskUIKit/Timeline/TimelineRegionTitleView.h"
#include "TeskUIKit/Timeline/TimelineSectionHandleView.h"

namespace {

// Calls back on the container's resizes.
class EventHook final : public QObject {
public:
    explicit EventHook(std::function<bool(QObject*, QEvent*)> hook) : hook_(std::move(hook)) {}
    // The hook's answer decides the event's fate: true would keep it from the watched object.
    bool eventFilter(QObject* watched, QEvent* event) override { return hook_(watched, event); }

private:
    std::function<bool(QObject*, QEvent*)> hook_;
};

}  // namespace

// The editor's result: Return, Tab or a click elsewhere renames the region; Escape,
// or a title left as it was, leaves it.
class TimelineRegionView::TitleEditor final : public TeskInPlaceTextEditingControllerDelegate {
public:
    explicit TitleEditor(TimelineRegionView* owner) : owner_(owner) {}
    void textEditingControllerDidEndEditing(TeskInPlaceTextEditingController&, const QString& text) override {
        // Nothing is renamed here; the delegate gets the new text and the region keeps its name
        // until the delegate changes it.
        if (!owner_ || !owner_->region_ || text == shownTitle) return;
        if (auto delegate = owner_->delegate())
            delegate->timelineRegionViewRename(*owner_, owner_->requireRegion(), text.toStdString());
    }
    void textEditingControllerDidAbortEditing(TeskInPlaceTextEditingController&) override {}
    // Not owned; the view's destructor sets it to null.
    TimelineRegionView* owner_;
    // The title the editor began with.
    QString shownTitle;
};

TimelineRegionView::TimelineRegionView() = default;

TimelineRegionView::~TimelineRegionView() {
    // The helper is shared and could outlive the view; with a null owner, a late end of editing
    // returns at once.
    if (titleEditor_) titleEditor_->owner_ = nullptr;
    // The container's responder link points at this object, so it is cut before the object goes.
    if (container_) Tavrin::setNextResponder(container_, nullptr);
}

void TimelineRegionView::addContentSubviewsToContainer(QWidget* container) {
    container_ = container;
    regionEntryView_ = new RegionEntryView(container);
    leftHandleView_ = new TimelineSectionHandleView(TimelineSectionHandleView::Direction::left, container);
    rightHandleView_ = new TimelineSectionHandleView(TimelineSectionHandleView::Direction::right, container);
    leftHandleView_->setObjectName("regionStartHandle");
    rightHandleView_->setObjectName("regionEndHandle");
    // The handles stay hidden until updateSelectionAppearance shows them for a selected region.
    leftHandleView_->hide();
    rightHandleView_->hide();
    // The context menu's actions come here along the responder chain.
    Tavrin::setNextResponder(container, this);
    auto* hook = new EventHook([this](QObject*, QEvent* event) {
        if (event->type() == QEvent::Resize) layoutContent();
        // False lets the container handle the resize itself as well.
        return false;
    });
    // The container owns the hook, so the hook lasts exactly as long as the widget it watches,
    // unless deleted earlier.
    hook->setParent(container);
    container->installEventFilter(hook);
    // The hook answers only later resizes, so the size the container has now is laid out here.
    layoutContent();
}

void TimelineRegionView::layoutContent() {
    if (!container_) return;
    const int w = container_->width(), h = container_->height();
    const int handle = int(handleWidth);
    // In a container 100 wide the body spans 15 to 85 and the right handle starts at 85. At 20
    // wide the body has no width, and the right handle stays at 15 instead of sliding over the
    // left one.
    regionEntryView_->setGeometry(handle, 0, std::max(0, w - 2 * handle), h);
    const auto size = leftHandleView_->intrinsicContentSize();
    const int y = int(std::lround((h - size.height) / 2));
    leftHandleView_->setGeometry(0, y, handle, int(size.height));
    rightHandleView_->setGeometry(std::max(handle, w - handle), y, handle, int(size.height));
}

void TimelineRegionView::viewDidLoad() {
    using Tavrin::GestureRecognizer;
    resizeLeftGestureRecognizer_ =
        new Tavrin::CancelableDragGestureRecognizer([this](GestureRecognizer& r) { handleResizeGesture(r); });
    resizeRightGestureRecognizer_ =
        new Tavrin::CancelableDragGestureRecognizer([this](GestureRecognizer& r) { handleResizeGesture(r); });
    editTitleGestureRecognizer_ =
        new Tavrin::ClickGestureRecognizer([this](GestureRecognizer& r) { handleEditTitleGesture(r); }, 2);
    moveGestureRecognizer_ =
        new Tavrin::CancelableDragGestureRecognizer([this](GestureRecognizer& r) { handleMoveGesture(r); });
    deselectGestureRecognizer_ =
        new Tavrin::ClickGestureRecognizer([this](GestureRecognizer& r) { handleDeselectGesture(r); }, 1);
    // Only these three ask this object for the gesture rules. The resize drags get no delegate
    // here; their handles are hidden unless the region is selected.
    for (GestureRecognizer* r : std::initializer_list<GestureRecognizer*>{
             moveGestureRecognizer_, deselectGestureRecognizer_, editTitleGestureRecognizer_})
        r->setDelegate(this);
    moveGestureRecognizer_->attach(regionEntryView_);
    deselectGestureRecognizer_->attach(regionEntryView_);
    // The double click belongs to the title alone, while the move and the deselecting click take
    // the whole body.
    editTitleGestureRecognizer_->attach(regionEntryView_->titleView());
    resizeLeftGestureRecognizer_->attach(leftHandleView_);
    resizeRightGestureRecognizer_->attach(rightHandleView_);
}

// Finds the deepest widget under the point, trying the body before the handles. An unselected
// region answers null over the strips at its ends, where the handles would be.
QWidget* TimelineRegionView::hitTest(QPointF point, QWidget* container) {
    const QPoint p = point.toPoint();
    auto hit = [&](QWidget* view) -> QWidget* {
        if (!view || view->isHidden() || !view->geometry().contains(p)) return nullptr;
        // The geometry is in the container's coordinates but childAt wants the view's own: with
        // the body at x 15, container x 20 is x 5 in it.
        QWidget* child = view->childAt(view->mapFrom(container, p));
        return child ? child : view;
    };
    if (auto* body = hit(regionEntryView_)) return body;
    if (!isSelected()) return nullptr;
    if (auto* left = hit(leftHandleView_)) return left;
    return hit(rightHandleView_);
}

void TimelineRegionView::configure(const std::shared_ptr<TeskRegionEntry>& region) {
    PLATFORM_ASSERT(region);
    // Called only for its effect of loading the view, since the lines below use the subviews.
    view();
    regionEntryView_->setRegionEntry(region);
    const auto outline = TimelineRegionColors::regionSelectedOutlineColor(*region);
    leftHandleView_->setFillColor(outline);
    rightHandleView_->setFillColor(outline);
    region_ = region;
    // Also applies a selection made while there was no region, which setSelected left undrawn.
    updateSelectionAppearance();
}

void TimelineRegionView::setSelected(bool selected) {
    ManuallySizedCollectionViewCell::setSelected(selected);
    if (region_) updateSelectionAppearance();
}

void TimelineRegionView::updateSelectionAppearance() {
    if (!regionEntryView_) return;
    regionEntryView_->setSelected(isSelected());
    leftHandleView_->setVisible(isSelected());
    rightHandleView_->setVisible(isSelected());
}

// For paths that cannot work without a region. The returned copy keeps the region alive through a
// delegate call, even if configure replaces region_ in the middle of it.
std::shared_ptr<TeskRegionEntry> TimelineRegionView::requireRegion() const {
    PLATFORM_ASSERT(region_);
    return region_;
}

// ---- actions ----

bool TimelineRegionView::respondsToAction(std::string_view action) const {
    // Keep these names in step with performAction, which does nothing for a name it does not know.
    return action == "renameRegion" || action == "deleteRegion" || action == "changeRegionType";
}

void TimelineRegionView::performAction(std::string_view action, const Tavrin::ActionSender& sender) {
    // Renaming needs no delegate yet; the delegate is asked when the editing ends.
    if (action == "renameRegion") {
        beginEditingTitle();
        return;
    }
    auto delegate = this->delegate();
    if (action == "deleteRegion") {
        if (delegate) delegate->timelineRegionViewDelete(*this, requireRegion());
    } else if (action == "changeRegionType") {
        // The sender carries a sample region of the wanted kind. any_cast matches the exact type,
        // so a shared pointer to const or to a derived class gives null and fails the assertion.
        const auto* sample = std::any_cast<std::shared_ptr<TeskRegionEntry>>(&sender.representedObject);
        PLATFORM_ASSERT(sample && *sample);
        if (delegate) delegate->timelineRegionViewChangeType(*this, requireRegion(), **sample);
    }
}

// ---- gesture rules ----

bool TimelineRegionView::gestureRecognizerShouldBegin(Tavrin::GestureRecognizer& recognizer) {
    // Without a region none of the gestures begins. Without a delegate the selection rules alone
    // decide.
    if (!region_) return false;
    auto delegate = this->delegate();
    // Editing the title depends on the selection only; the delegate has no say in it.
    if (&recognizer == editTitleGestureRecognizer_) return isSelected();
    if (&recognizer == moveGestureRecognizer_)
        return isSelected() && selectedAtPress_ &&
               (!delegate || delegate->timelineRegionViewShouldBeginMoving(*this, *region_));
    // Of the three recognizers that ask here, only the deselecting click gets this far.
    return !delegate || delegate->timelineRegionViewShouldBeginGesture(*this, *region_);
}

bool TimelineRegionView::shouldAttemptToRecognize(Tavrin::GestureRecognizer& recognizer, const QInputEvent&) {
    // Noted at the press because gestureRecognizerShouldBegin runs later, when isSelected() is
    // also true for a region this same press has just selected.
    if (&recognizer == moveGestureRecognizer_) selectedAtPress_ = isSelected();
    // Refused at the press for an unselected region, so the click that selects it does not go on
    // to deselect it.
    if (&recognizer == deselectGestureRecognizer_) return isSelected();
    return true;
}

bool TimelineRegionView::shouldRequireFailureOf(Tavrin::GestureRecognizer& recognizer,
                                                Tavrin::GestureRecognizer& other) {
    // A single click deselects only once the double click and the drags have failed.
    return &recognizer == deselectGestureRecognizer_ && &other != deselectGestureRecognizer_;
}

// ---- gestures ----

QPointF TimelineRegionView::contentLocation(const Tavrin::GestureRecognizer& recognizer) {
    auto* collection = collectionView();
    // Without a collection view there is no content to scroll, and the view's own coordinates
    // serve.
    if (!collection) return recognizer.location(view());
    const auto content = collection->contentPoint(recognizer.location(collection->viewport()));
    return {content.x, content.y};
}

// Brings the flag of the running drag up to date with Shift and reports only a change. If Shift
// goes down and stays down for three pointer moves, the first turns snap from true to false with
// one call and the other two return false.
bool TimelineRegionView::snapChanged(bool& snap, const Tavrin::GestureRecognizer& recognizer) {
    const bool now = !(Tavrin::pointerModifierFlags(recognizer.modifiers()) & Tavrin::ModifierFlags::shift);
    if (now == snap) return false;
    // Stored even without a delegate, and before the report.
    snap = now;
    if (auto delegate = this->delegate()) {
        if (now)
            delegate->timelineRegionViewDidEnableSnapping(*this);
        else
            delegate->timelineRegionViewDidDisableSnapping(*this);
    }
    return true;
}

void TimelineRegionView::handleMoveGesture(Tavrin::GestureRecognizer& recognizer) {
    handleDrag(recognizer, std::nullopt);
}

void TimelineRegionView::handleResizeGesture(Tavrin::GestureRecognizer& recognizer) {
    handleDrag(recognizer,
               &recognizer == resizeLeftGestureRecognizer_ ? TeskRegionEntryEdge::start : TeskRegionEntryEdge::end);
}

// A move (no edge) or a resize of one edge.
void TimelineRegionView::handleDrag(Tavrin::GestureRecognizer& recognizer, std::optional<TeskRegionEntryEdge> edge) {
    using State = Tavrin::GestureRecognizer::State;
    const QPointF p = contentLocation(recognizer);
    auto delegate = this->delegate();
    switch (recognizer.state()) {
        case State::began:
            if (edge)
                resizeState_ = ResizeState{p, *edge, true};
            else
                moveState_ = MoveState{p, true};
            autoscrollState_ = std::make_unique<Tavrin::AutoscrollTimer>(Tavrin::autoscrollTick(collectionView()));
            if (delegate) {
                if (edge)
                    delegate->timelineRegionViewDidBeginResizing(*this, requireRegion());
                else
                    delegate->timelineRegionViewDidBeginMoving(*this, requireRegion());
                // A drag starts with snapping on whatever the keys say. If Shift is already held,
                // the first pointer change reports that snapping is off.
                delegate->timelineRegionViewDidEnableSnapping(*this);
            }
            break;
        case State::changed: {
            // A change must follow a began of the same kind, as the optionals are read below
            // without another check.
            PLATFORM_ASSERT(edge ? resizeState_.has_value() : moveState_.has_value());
            const auto region = requireRegion();
            const QPointF start = edge ? resizeState_->startPoint : moveState_->startPoint;
            // A reference, so that snapChanged writes into the drag's state and the next change
            // compares with it.
            bool& snap = edge ? resizeState_->snap : moveState_->snap;
            double offset = p.x() - start.x();
            // A copy: the delegate may edit the region through the shared pointer, and the old
            // range is needed for the comparison below.
            const auto before = region->range();
            // Runs before the delegate is asked for a location, so that the answer already follows
            // the new mode.
            snapChanged(snap, recognizer);
            if (delegate && edge) {
                // A resize takes two steps: the delegate first turns the raw offset into a
                // location, then is told the offset to it. From x 200 with the pointer at 237 the
                // raw offset is 37; an answer of 240 makes it 40, and 40 is reported. A move
                // passes its raw offset straight on.
                offset =
                    delegate->timelineRegionViewLocationForResizing(*this, region, *edge, offset, start, snap).x() -
                    start.x();
                delegate->timelineRegionViewDidResize(*this, region, *edge, offset, start, snap);
            } else if (delegate) {
                delegate->timelineRegionViewDidMove(*this, region, offset, start, snap);
            }
            // An extra tick on top of the timer's, only when the range really changed; a pointer
            // move that snapping absorbs does not scroll.
            if (region->range() != before && collectionView()) Tavrin::autoscrollTick(collectionView())();
            break;
        }
        case State::ended:
        case State::cancelled: {
            const bool ended = recognizer.state() == State::ended;
            // The drag's state is cleared after these calls, so isMoving() or isResizing() still
            // answers true inside them.
            if (delegate && edge) {
                if (ended)
                    delegate->timelineRegionViewDidEndResizing(*this, requireRegion());
                else
                    delegate->timelineRegionViewDidCancelResizing(*this, requireRegion());
            } else if (delegate) {
                if (ended)
                    delegate->timelineRegionViewDidEndMoving(*this, requireRegion());
                else
                    delegate->timelineRegionViewDidCancelMoving(*this, requireRegion());
            }
            (edge ? resizeState_.reset() : moveState_.reset());
            autoscrollState_.reset();
            break;
        }
        default:
            break;
    }
}

void TimelineRegionView::handleDeselectGesture(Tavrin::GestureRecognizer& recognizer) {
    if (recognizer.state() != Tavrin::GestureRecognizer::State::ended) return;
    // Clears the selection of the whole collection, not just this item's.
    if (auto* collection = collectionView()) collection->deselectAll();
}

void TimelineRegionView::handleEditTitleGesture(Tavrin::GestureRecognizer& recognizer) {
    if (recognizer.state() == Tavrin::GestureRecognizer::State::ended) beginEditingTitle();
}

// ---- the title, edited in place ----

void TimelineRegionView::beginEditingTitle() {
    // A second request during an edit leaves the open editor and its text alone.
    if (!regionEntryView_ || (titleEditing_ && titleEditing_->isEditing())) return;
    // Made once and used again for later edits; only the title and font are handed over anew each
    // time.
    if (!titleEditing_) {
        titleEditing_ = std::make_unique<TeskInPlaceTextEditingController>();
        titleEditor_ = std::make_shared<TitleEditor>(this);
        titleEditing_->delegate = titleEditor_;
    }
    auto* title = regionEntryView_->titleView();
    // Set before the editor opens, because the end of editing compares with it: "Verse 1" left as
    // "Verse 1" renames nothing.
    titleEditor_->shownTitle = title->titleView()->text();
    titleEditing_->handleEditForStaticTextField(title, titleEditor_->shownTitle, title->titleView()->labelFont(),
                                                regionEntryView_);
}

QLineEdit* TimelineRegionView::titleEditor() const {
    // The controller stays after its first edit, so its existence alone does not mean that an
    // editor is open.
    return titleEditing_ && titleEditing_->isEditing() ? titleEditing_->fieldEditor() : nullptr;
}
