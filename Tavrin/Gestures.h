#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QInputEvent;
class QKeyEvent;
class QMouseEvent;
class QTimer;

namespace Tavrin {

class CollectionView;
class GestureRecognizer;

// Questions a recogniser asks before it acts. Each answer defaults to what a
// lone recogniser would do.
class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    // Asked when the recogniser is about to begin (or, for a click, to be recognised).
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
    // Asked on the press that starts a sequence: false leaves the recogniser out of it.
    virtual bool shouldAttemptToRecognize(GestureRecognizer&, const QInputEvent&) { return true; }
    // True: `recognizer` waits until `other` has failed, and fails when `other` succeeds.
    virtual bool shouldRequireFailureOf(GestureRecognizer& recognizer, GestureRecognizer& other) { return false; }
    // True: both may be under way at once. Otherwise the first to begin makes the other fail.
    virtual bool shouldRecognizeSimultaneously(GestureRecognizer& recognizer, GestureRecognizer& other) { return false; }
};

// A recogniser of mouse gestures, attached to a widget. It sees the mouse
// sequences that start on the widget or on anything inside it (clicks routed by
// a collection view's hit testing included), in competition with the
// recognisers of the widgets around: the deepest goes first, and unless a
// delegate allows it, only one of them is under way at a time.
//
// Its action runs on every change of state: began, changed, ended (for a
// click: recognised) and cancelled. Main thread only.
class GestureRecognizer : public QObject {
    Q_OBJECT
public:
    enum class State { possible, began, changed, ended, cancelled, failed };
    using Action = std::function<void(GestureRecognizer&)>;

    explicit GestureRecognizer(Action action = {});
    ~GestureRecognizer() override;

    // The recogniser becomes a child of the widget and goes away with it.
    void attach(QWidget* view);
    QWidget* view() const;

    State state() const { return state_; }
    // Setting cancelled while the gesture is under way runs the action with it.
    void setState(State state);

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    // Not owned: the delegate must outlive the recogniser or clear itself.
    void setDelegate(GestureRecognizerDelegate* delegate) { delegate_ = delegate; }
    GestureRecognizerDelegate* delegate() const { return delegate_; }
    void setAction(Action action) { action_ = std::move(action); }
    void setButtonMask(Qt::MouseButtons buttons) { buttons_ = buttons; }
    // This recogniser waits for the other to fail.
    void requireFailureOf(GestureRecognizer* other) { requirements_.push_back(other); }

    // The pointer's last position, in a widget's coordinates.
    QPointF location(const QWidget* in) const;
    Qt::KeyboardModifiers modifiers() const { return modifiers_; }

protected:
    virtual void mouseDown(const QMouseEvent&) {}
    virtual void mouseDragged(const QMouseEvent&) {}
    virtual void mouseUp(const QMouseEvent&) {}
    // True when the key was used (it then goes no further).
    virtual bool keyDown(const QKeyEvent&) { return false; }
    // Back to possible after a sequence.
    virtual void reset() {}

    // Asks to begin (continuous gestures) or to be recognised (discrete ones: pass
    // ended). The recognisers around decide: the state may become failed instead,
    // or wait until a recogniser this one requires to fail has failed.
    void requestRecognition(State state);
    // Moves a gesture under way on: changed, ended or cancelled; failed from possible.
    void advance(State state);

    QPointF globalLocation_;

private:
    friend class GestureDispatcher;
    void fire();

    Action action_;
    State state_ = State::possible;
    std::optional<State> pending_;
    bool enabled_ = true;
    Qt::MouseButtons buttons_ = Qt::LeftButton;
    Qt::KeyboardModifiers modifiers_;
    GestureRecognizerDelegate* delegate_ = nullptr;
    std::vector<QPointer<GestureRecognizer>> requirements_;
};

// A drag: begins once the pointer has moved a few points with the button down,
// changes with every move, ends on release.
class PanGestureRecognizer : public GestureRecognizer {
    Q_OBJECT
public:
    using GestureRecognizer::GestureRecognizer;
    // Travel since the press, in a widget's coordinates.
    QPointF translation(const QWidget* in) const;
    void setTranslation(QPointF translation, const QWidget* in);
    // How far the pointer must move before the drag begins.
    double beginThreshold = 3;

protected:
    void mouseDown(const QMouseEvent&) override;
    void mouseDragged(const QMouseEvent&) override;
    void mouseUp(const QMouseEvent&) override;

private:
    QPointF startGlobal_;
};

// A drag that Escape cancels while it is under way.
class CancelableDragGestureRecognizer : public PanGestureRecognizer {
    Q_OBJECT
public:
    using PanGestureRecognizer::PanGestureRecognizer;

protected:
    bool keyDown(const QKeyEvent&) override;
};

// One or more clicks in place. A recogniser of n clicks fails when the pointer
// moves away or the next click does not come within the multiple-click interval.
class ClickGestureRecognizer : public GestureRecognizer {
    Q_OBJECT
public:
    explicit ClickGestureRecognizer(Action action = {}, int clicks = 1);
    ~ClickGestureRecognizer() override;
    int numberOfClicksRequired() const { return required_; }
    void setNumberOfClicksRequired(int clicks) { required_ = clicks; }

    // The time allowed between the clicks of one gesture; the platform's
    // double-click interval unless set.
    static void setMultipleClickInterval(std::chrono::milliseconds interval);
    static std::chrono::milliseconds multipleClickInterval();

protected:
    void mouseDown(const QMouseEvent&) override;
    void mouseDragged(const QMouseEvent&) override;
    void mouseUp(const QMouseEvent&) override;
    void reset() override;

private:
    friend class GestureDispatcher;
    bool waiting() const;
    int required_;
    int clicks_ = 0;
    QPointF pressGlobal_;
    QTimer* timer_ = nullptr;
};

// Repeats an action every 0.125 s while it exists: the autoscroll of a drag,
// which keeps a lane scrolling while the pointer rests outside it.
class AutoscrollTimer {
public:
    static constexpr std::chrono::milliseconds interval{125};
    explicit AutoscrollTimer(std::function<void()> tick);
    ~AutoscrollTimer();
    AutoscrollTimer(const AutoscrollTimer&) = delete;
    AutoscrollTimer& operator=(const AutoscrollTimer&) = delete;
    // One repetition, as the timer runs it.
    void tick() { tick_(); }

private:
    std::function<void()> tick_;
    std::unique_ptr<QTimer> timer_;
};

// The tick that most drags use: scroll the collection view toward the
// application's current mouse position when that lies outside it.
std::function<void()> autoscrollTick(CollectionView* view);

}  // namespace Tavrin
