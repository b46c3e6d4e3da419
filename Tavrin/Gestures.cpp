/*
 * Turns mouse and key events into recogniser states and runs their actions. A press collects the
 * recognisers from the target up to its window; later events feed that list, and each recogniser
 * asks the dispatcher before it leaves the possible state. The dispatcher grants, parks or refuses
 * the request by looking at the other recognisers' states, so a failure can release a parked one.
 * When nothing is under way, parked or waiting for another click, and no press is held, settle()
 * returns all to possible and empties the list. Pan, click and autoscroll support follow.
 */
#include "Tavrin/Gestures.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>

#include "Tavrin/CollectionView.h"
#include "Tavrin/Events.h"

namespace Tavrin {

// Feeds every mouse sequence to the recognisers of the widget it starts on and
// of that widget's ancestors, deepest first, and arbitrates between them. One
// application-wide filter sees each event once, before its receiver.
class GestureDispatcher : public QObject {
public:
    // Created by the first recogniser's constructor, so the QApplication must exist before any
    // recogniser does.
    static GestureDispatcher& instance() {
        static GestureDispatcher* dispatcher = [] {
            auto* d = new GestureDispatcher();
            qApp->installEventFilter(d);
            return d;
        }();
        return *dispatcher;
    }

    bool eventFilter(QObject* object, QEvent* event) override;

    // The arbitration of one recogniser's request.
    void request(GestureRecognizer& r, GestureRecognizer::State wanted);
    void failed(GestureRecognizer& r);
    void settle();

private:
    // A copy of the list without the destroyed entries. Callers loop over it because actions and
    // nested calls can reach settle(), which clears recognizers_ and would invalidate an iterator
    // into it.
    std::vector<GestureRecognizer*> live() const {
        std::vector<GestureRecognizer*> result;
        for (const auto& r : recognizers_)
            if (r) result.push_back(r);
        return result;
    }
    // The dependency can come from the recogniser's own list or from its delegate, which is asked
    // anew at each check.
    static bool waitsFor(GestureRecognizer& r, GestureRecognizer& other) {
        if (std::find(r.requirements_.begin(), r.requirements_.end(), &other) != r.requirements_.end()) return true;
        return r.delegate_ && r.delegate_->shouldRequireFailureOf(r, other);
    }
    // One delegate's consent is enough; without any, the two exclude each other.
    static bool simultaneous(GestureRecognizer& a, GestureRecognizer& b) {
        return (a.delegate_ && a.delegate_->shouldRecognizeSimultaneously(a, b)) ||
               (b.delegate_ && b.delegate_->shouldRecognizeSimultaneously(b, a));
    }
    static bool underWay(GestureRecognizer::State s) {
        return s == GestureRecognizer::State::began || s == GestureRecognizer::State::changed;
    }
    static bool succeeded(GestureRecognizer::State s) { return underWay(s) || s == GestureRecognizer::State::ended; }
    void begin(QWidget* target, QMouseEvent* event);

    // In arbitration order, the deepest widget's recognisers first. Entries turn null when a
    // recogniser is destroyed.
    std::vector<QPointer<GestureRecognizer>> recognizers_;
    QPointer<QWidget> pressReceiver_;
    bool pressed_ = false;
    // Compared by address and never dereferenced, since the event is gone after its delivery. The
    // timestamp tells apart a later event that reuses the address.
    const QKeyEvent* lastKey_ = nullptr;
    quint64 lastKeyTimestamp_ = 0;
};

namespace {
// The widget Qt delivered a mouse event to first; propagated copies reach its
// ancestors and are not new events.
bool isFirstDelivery(QWidget* receiver, const QMouseEvent* event) {
    QWidget* window = receiver->window();
    const QPoint at = window->mapFromGlobal(event->globalPosition().toPoint());
    QWidget* picked = window->childAt(at);
    return (picked ? picked : window) == receiver;
}

// Follows collection views' hit testing down to the widget a press reaches.
QWidget* routedTarget(QWidget* widget, QPoint globalPosition) {
    while (auto* view = CollectionView::forViewport(widget)) {
        QWidget* next = view->hitTarget(widget->mapFromGlobal(globalPosition));
        // A view that answers the same widget has nothing deeper at this point; without the break
        // the loop would ask it forever.
        if (next == widget) break;
        widget = next;
    }
    return widget;
}
}  // namespace

bool GestureDispatcher::eventFilter(QObject* object, QEvent* event) {
    const QEvent::Type type = event->type();
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
                       type == QEvent::MouseMove || type == QEvent::MouseButtonRelease;
    if (mouse && object->isWidgetType()) {
        auto* e = static_cast<QMouseEvent*>(event);
        auto* widget = static_cast<QWidget*>(object);
        if (CollectionView::isForwardingEvent()) return false;
        const bool first = (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
                            e->buttons() == Qt::NoButton)
                               ? isFirstDelivery(widget, e)
                               : widget == pressReceiver_;
        if (!first) return false;
        // Recorded for moves without a button too, and before any recogniser runs, so that actions
        // already read the new position.
        setCurrentEvent(CurrentEvent{e->globalPosition().toPoint(), e->buttons(), e->modifiers()});
        switch (type) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
                // Qt reports the second press of a double click twice: as a press, then as a double click.
                if (type == QEvent::MouseButtonDblClick && pressed_) return false;
                pressed_ = true;
                // Kept apart from the routed target: Qt goes on delivering the drag to this
                // widget, whichever widget the gesture search starts from.
                pressReceiver_ = widget;
                begin(routedTarget(widget, e->globalPosition().toPoint()), e);
                break;
            case QEvent::MouseMove:
                if (e->buttons() == Qt::NoButton) break;
                for (auto* r : live()) {
                    // Position and modifiers are refreshed even for recognisers that have failed
                    // or been cancelled; only the handler call is withheld from them.
                    r->globalLocation_ = e->globalPosition();
                    r->modifiers_ = e->modifiers();
                    if (r->state_ != GestureRecognizer::State::failed && r->state_ != GestureRecognizer::State::cancelled)
                        r->mouseDragged(*e);
                }
                break;
            case QEvent::MouseButtonRelease:
                for (auto* r : live()) {
                    r->globalLocation_ = e->globalPosition();
                    r->modifiers_ = e->modifiers();
                    if (r->state_ != GestureRecognizer::State::failed && r->state_ != GestureRecognizer::State::cancelled)
                        r->mouseUp(*e);
                }
                // buttons() no longer holds the released button, so this is the last one going up.
                // The receiver is cleared before settle(), which otherwise leaves the sequence
                // open.
                if (e->buttons() == Qt::NoButton) {
                    pressReceiver_ = nullptr;
                    pressed_ = false;
                }
                settle();
                break;
            default: break;
        }
        return false;
    }
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && !recognizers_.empty()) {
        auto* e = static_cast<QKeyEvent*>(event);
        // A key event bubbles up its receiver's ancestors as the same object.
        if (e == lastKey_ && e->timestamp() == lastKeyTimestamp_) return false;
        lastKey_ = e;
        lastKeyTimestamp_ = e->timestamp();
        bool used = false;
        // Both key events refresh the modifiers, but only a press can be used. A used press is
        // swallowed, so the Escape that cancels a drag does not also reach the focused widget.
        for (auto* r : live()) {
            r->modifiers_ = e->modifiers();
            if (type == QEvent::KeyPress && r->keyDown(*e)) used = true;
        }
        if (used) settle();
        return used;
    }
    return false;
}

void GestureDispatcher::begin(QWidget* target, QMouseEvent* event) {
    // A click recogniser that waits for its next click keeps the sequence going.
    bool continuing = false;
    for (auto* r : live())
        if (auto* click = qobject_cast<ClickGestureRecognizer*>(r); click && click->waiting()) continuing = true;
    // While a click is awaited the old list stays and the new target is not searched. Rebuilding
    // would call reset() and set the click count back to zero, so a double click could not
    // complete.
    if (!continuing) {
        for (auto* r : live()) {
            r->state_ = GestureRecognizer::State::possible;
            r->pending_.reset();
            r->reset();
        }
        recognizers_.clear();
        // The window's own recognisers are included, but the climb ends there and does not enter a
        // parent window.
        for (QWidget* w = target; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
            for (QObject* child : w->children()) {
                auto* r = qobject_cast<GestureRecognizer*>(child);
                if (!r || !r->enabled_ || !(r->buttons_ & event->button())) continue;
                // A refusal here leaves the recogniser out for the whole sequence, not just for
                // this press.
                if (r->delegate_ && !r->delegate_->shouldAttemptToRecognize(*r, *event)) continue;
                recognizers_.push_back(r);
            }
        }
    }
    for (auto* r : live()) {
        r->globalLocation_ = event->globalPosition();
        r->modifiers_ = event->modifiers();
        // On a continued sequence, recognisers that failed during the first click stay out of the
        // second.
        if (r->state_ == GestureRecognizer::State::possible) r->mouseDown(*event);
    }
}

// Grants, parks or refuses the move out of possible. One it must wait for refuses it by having
// succeeded and parks it while still possible; one that failed or was cancelled no longer matters.
// Repeated requests are harmless: a parked recogniser simply goes through all checks again.
void GestureDispatcher::request(GestureRecognizer& r, GestureRecognizer::State wanted) {
    using S = GestureRecognizer::State;
    if (r.state_ != S::possible) return;
    const auto others = live();
    for (auto* o : others) {
        if (o == &r) continue;
        if (waitsFor(r, *o)) {
            if (succeeded(o->state_)) return failed(r);
            if (o->state_ == S::possible) {
                r.pending_ = wanted;  // asked again once `o` fails
                return;
            }
        }
        if (underWay(o->state_) && !simultaneous(r, *o)) return failed(r);
    }
    r.pending_.reset();
    // The delegate is asked last, once no other recogniser stands in the way, and its refusal
    // counts as a failure that can release those waiting.
    if (r.delegate_ && !r.delegate_->gestureRecognizerShouldBegin(r)) return failed(r);
    // Set before the action runs, so the action reads the new state.
    r.state_ = wanted;
    QPointer<GestureRecognizer> guard(&r);
    r.fire();
    // The others that cannot run beside it give up, unless they wait on it.
    for (auto* o : live())
        if (o != guard && o->state_ == S::possible && !o->pending_ && !simultaneous(*o, r) && !waitsFor(*o, r))
            failed(*o);
    // Parked recognisers that waited for this one to fail have lost their chance, since it
    // succeeded.
    for (auto* o : live())
        if (o != guard && o->pending_ && waitsFor(*o, r)) failed(*o);
}

// Only a possible recogniser can fail; for one under way the call does nothing. The state changes
// before the parked ones ask again, because request() would otherwise find this one still possible
// and park them once more. Example: a single click that requires a double click to fail is parked
// at the first release and fires when the double click's timer runs out.
void GestureDispatcher::failed(GestureRecognizer& r) {
    using S = GestureRecognizer::State;
    if (r.state_ != S::possible) return;
    r.state_ = S::failed;
    r.pending_.reset();
    // Those that waited on it may go now.
    for (auto* o : live())
        if (o->pending_ && waitsFor(*o, r)) request(*o, *o->pending_);
}

void GestureDispatcher::settle() {
    using S = GestureRecognizer::State;
    for (auto* r : live()) {
        if (underWay(r->state_) || r->pending_) return;
        if (auto* click = qobject_cast<ClickGestureRecognizer*>(r); click && click->waiting()) return;
    }
    // After a cancel in mid-drag the button is still down. Leaving here keeps the recogniser
    // cancelled, so the remaining moves cannot start it again.
    if (pressReceiver_) return;
    for (auto* r : live()) {
        r->state_ = S::possible;
        r->reset();
    }
    recognizers_.clear();
}

// ---------------------------------------------------------------------------

GestureRecognizer::GestureRecognizer(Action action) : action_(std::move(action)) { GestureDispatcher::instance(); }

GestureRecognizer::~GestureRecognizer() = default;

// Parenthood is the whole registration: begin() finds recognisers among a widget's direct
// children, and the widget deletes them with itself.
void GestureRecognizer::attach(QWidget* view) { setParent(view); }

QWidget* GestureRecognizer::view() const { return qobject_cast<QWidget*>(parent()); }

QPointF GestureRecognizer::location(const QWidget* in) const { return in->mapFromGlobal(globalLocation_); }

void GestureRecognizer::fire() {
    if (action_) action_(*this);
}

// Cannot start a gesture: began or ended asked of a possible recogniser falls through to
// advance(), which ignores it. Cancelling takes effect only while under way, and going back to
// possible resets without running the action.
void GestureRecognizer::setState(State state) {
    if (state == state_) return;
    if (state == State::cancelled && (state_ == State::began || state_ == State::changed)) {
        state_ = State::cancelled;
        fire();
        GestureDispatcher::instance().settle();
        return;
    }
    if (state == State::failed) return GestureDispatcher::instance().failed(*this);
    if (state == State::possible) {
        state_ = State::possible;
        pending_.reset();
        reset();
        return;
    }
    advance(state);
}

void GestureRecognizer::requestRecognition(State state) { GestureDispatcher::instance().request(*this, state); }

// Moves a gesture already under way and runs its action. Unlike setState() it does not skip an
// equal state, so each drag step reports changed again.
void GestureRecognizer::advance(State state) {
    if (state == State::failed) return GestureDispatcher::instance().failed(*this);
    if (state_ != State::began && state_ != State::changed) return;
    state_ = state;
    fire();
}

QPointF PanGestureRecognizer::translation(const QWidget* in) const {
    return in->mapFromGlobal(globalLocation_) - in->mapFromGlobal(startGlobal_);
}

// Shifts the start point so that translation() answers the given value from now on. With the
// pointer at (130, 90), setting (5, 0) puts the start at (125, 90) for an unscaled view; setting
// zero after each step yields increments.
void PanGestureRecognizer::setTranslation(QPointF translation, const QWidget* in) {
    startGlobal_ = in->mapToGlobal(in->mapFromGlobal(globalLocation_) - translation);
}

void PanGestureRecognizer::mouseDown(const QMouseEvent& e) { startGlobal_ = e.globalPosition(); }

void PanGestureRecognizer::mouseDragged(const QMouseEvent& e) {
    if (state() == State::possible) {
        const QPointF travel = e.globalPosition() - startGlobal_;
        // Horizontal and vertical travel are summed. The start point stays where it was, so the
        // first translation includes the travel that reached the threshold. While parked, each
        // further move asks again.
        if (std::abs(travel.x()) + std::abs(travel.y()) >= beginThreshold) requestRecognition(State::began);
    } else if (state() == State::began || state() == State::changed) {
        advance(State::changed);
    }
}

// A release short of the threshold fails the pan, which lets recognisers waiting on it go ahead.
void PanGestureRecognizer::mouseUp(const QMouseEvent&) {
    if (state() == State::began || state() == State::changed)
        advance(State::ended);
    else if (state() == State::possible)
        advance(State::failed);
}

bool CancelableDragGestureRecognizer::keyDown(const QKeyEvent& e) {
    if (e.key() != Qt::Key_Escape) return false;
    if (state() == State::began || state() == State::changed) {
        setState(State::cancelled);
        return true;
    }
    return false;
}

namespace {
// Shared by all click recognisers; while unset, the application's double-click interval is read at
// each use.
std::optional<std::chrono::milliseconds> clickInterval;
}

ClickGestureRecognizer::ClickGestureRecognizer(Action action, int clicks)
    : GestureRecognizer(std::move(action)), required_(clicks) {}

ClickGestureRecognizer::~ClickGestureRecognizer() = default;

void ClickGestureRecognizer::setMultipleClickInterval(std::chrono::milliseconds interval) { clickInterval = interval; }

std::chrono::milliseconds ClickGestureRecognizer::multipleClickInterval() {
    return clickInterval.value_or(std::chrono::milliseconds(QApplication::doubleClickInterval()));
}

bool ClickGestureRecognizer::waiting() const { return timer_ && timer_->isActive(); }

void ClickGestureRecognizer::mouseDown(const QMouseEvent& e) {
    if (timer_) timer_->stop();
    // Only the first press sets the origin, so the later clicks of a sequence must also stay near
    // it.
    if (clicks_ == 0) pressGlobal_ = e.globalPosition();
    ++clicks_;
    // One press too many: a single click still parked when the second press comes has 2 > 1 and
    // fails.
    if (clicks_ > required_) advance(State::failed);
}

void ClickGestureRecognizer::mouseDragged(const QMouseEvent& e) {
    const QPointF travel = e.globalPosition() - pressGlobal_;
    // Travel of (3, 1) sums to 4 and is still a click; (3, 2) sums to 5 and fails.
    if (std::abs(travel.x()) + std::abs(travel.y()) > 4) advance(State::failed);
}

void ClickGestureRecognizer::mouseUp(const QMouseEvent&) {
    if (state() != State::possible) return;
    if (clicks_ >= required_) {
        requestRecognition(State::ended);
        return;
    }
    if (!timer_) {
        timer_ = new QTimer(this);
        timer_->setSingleShot(true);
        // No further click came in time. Failing releases those parked on this recogniser, and
        // settle() is called here because no mouse event will follow to close the sequence.
        connect(timer_, &QTimer::timeout, this, [this] {
            advance(State::failed);
            GestureDispatcher::instance().settle();
        });
    }
    timer_->start(multipleClickInterval());
}

void ClickGestureRecognizer::reset() {
    clicks_ = 0;
    if (timer_) timer_->stop();
}

// ---------------------------------------------------------------------------

AutoscrollTimer::AutoscrollTimer(std::function<void()> tick) : tick_(std::move(tick)), timer_(std::make_unique<QTimer>()) {
    timer_->setInterval(interval);
    // Connected without a context object; the connection ends with the timer, which this object
    // owns, so destroying the object stops the ticks.
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { tick_(); });
    timer_->start();
}

AutoscrollTimer::~AutoscrollTimer() = default;

// The tick may outlive the view and then does nothing, as it does before any mouse event is
// recorded. The global position is mapped anew each time, so a resting pointer keeps scrolling.
std::function<void()> autoscrollTick(CollectionView* view) {
    QPointer<CollectionView> guard(view);
    return [guard] {
        auto event = currentEvent();
        if (!guard || !event) return;
        guard->autoscroll(guard->viewport()->mapFromGlobal(event->globalPosition));
    };
}

}  // namespace Tavrin
