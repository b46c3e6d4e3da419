/*
 * Drives gesture recognisers with synthetic mouse and key events on shown widgets and compares the
 * exact order of states they report. Recognisers made with a Journal's action append a line per
 * state change, and most tests clear the journal between scenarios so each expected list stands
 * alone. Stage supplies the widgets and the drag sequence, while Delegate lets a test change who
 * may begin or wait. The last tests cover routing inside a gallery lane, autoscroll ticks and
 * modifier key mapping. The click interval and the current event are set outside any one
 * recogniser, so the tests that change them also put them into a known state before ending.
 */
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "Tavrin/Events.h"
#include "Tavrin/Gestures.h"
#include "gallery/GalleryWindow.h"

using namespace Tavrin;
using State = GestureRecognizer::State;

namespace {
const char* name(State s) {
    // With no default case, compilers that check enum switches can warn when a state is added;
    // until it is named here it would be journalled as "?".
    switch (s) {
        case State::possible: return "possible";
        case State::began: return "began";
        case State::changed: return "changed";
        case State::ended: return "ended";
        case State::cancelled: return "cancelled";
        case State::failed: return "failed";
    }
    return "?";
}

// Records every action of the recognisers made through it, as "tag state".
struct Journal {
    std::vector<std::string> lines;
    // The returned action keeps a pointer to this journal, so the journal must stay alive and at
    // the same address for as long as the recogniser may fire.
    GestureRecognizer::Action record(std::string tag) {
        return [this, tag](GestureRecognizer& r) { lines.push_back(tag + " " + name(r.state())); };
    }
};

// Forwards both questions to replaceable functions, so a test can change the answer between two
// drags without a new recogniser. By default every gesture may begin and none waits for another to
// fail.
struct Delegate : GestureRecognizerDelegate {
    std::function<bool(GestureRecognizer&)> shouldBegin = [](GestureRecognizer&) { return true; };
    std::function<bool(GestureRecognizer&, GestureRecognizer&)> requireFailure = [](auto&, auto&) { return false; };
    bool gestureRecognizerShouldBegin(GestureRecognizer& r) override { return shouldBegin(r); }
    bool shouldRequireFailureOf(GestureRecognizer& r, GestureRecognizer& o) override { return requireFailure(r, o); }
};

// A window with a child inside it, both shown.
struct Stage {
    QWidget window;
    // Owned by window through Qt's parent link, so it needs no delete.
    QWidget* child;
    Stage() {
        window.resize(300, 200);
        child = new QWidget(&window);
        child->setGeometry(50, 50, 100, 100);
        window.show();
        QApplication::processEvents();
    }
    // Points are in w's own coordinates. The release happens at the last point, or at the press
    // point when through is empty. With release false the button stays down, so the caller can act
    // in mid-drag and must send the release itself.
    void drag(QWidget* w, QPoint from, std::vector<QPoint> through, bool release = true) {
        QTest::mousePress(w, Qt::LeftButton, {}, from);
        for (QPoint p : through) QTest::mouseMove(w, p);
        if (release) QTest::mouseRelease(w, Qt::LeftButton, {}, through.empty() ? from : through.back());
    }
};
}  // namespace

TEST(Gestures, ADragBeginsChangesAndEndsAndEscapeCancelsIt) {
    Stage stage;
    Journal journal;
    auto* drag = new CancelableDragGestureRecognizer(journal.record("drag"));
    drag->attach(stage.child);
    QPointF translation;
    // Takes the place of the action given to the constructor, so it has to write the journal line
    // itself as well as read the translation. The cast relies on this recogniser being a kind of
    // PanGestureRecognizer.
    drag->setAction([&](GestureRecognizer& r) {
        journal.lines.push_back(std::string("drag ") + name(r.state()));
        translation = static_cast<PanGestureRecognizer&>(r).translation(stage.child);
    });

    // The move to (12, 10) is only 2 from the press and reports nothing; (20, 14) begins the drag,
    // (30, 18) changes it and the release ends it. Translation counts from the press, not from
    // where the drag began: (30 - 10, 18 - 10) = (20, 8).
    stage.drag(stage.child, {10, 10}, {{12, 10}, {20, 14}, {30, 18}});
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"drag began", "drag changed", "drag ended"}));
    EXPECT_EQ(translation, QPointF(20, 8));

    journal.lines.clear();
    stage.drag(stage.child, {10, 10}, {{20, 10}}, false);
    QTest::keyClick(stage.child, Qt::Key_Escape);
    // The button is still down here, yet a cancelled drag must neither resume on this move nor
    // report an end on the release.
    QTest::mouseMove(stage.child, {40, 10});
    QTest::mouseRelease(stage.child, Qt::LeftButton, {}, {40, 10});
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"drag began", "drag cancelled"}));

    // A press and release in place is no drag; the next drag starts afresh.
    journal.lines.clear();
    QTest::mouseClick(stage.child, Qt::LeftButton, {}, {10, 10});
    stage.drag(stage.child, {10, 10}, {{20, 10}});
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"drag began", "drag ended"}));
}

TEST(Gestures, EscapeIsLeftAloneWhenNoDragIsUnderWay) {
    Stage stage;
    Journal journal;
    (new CancelableDragGestureRecognizer(journal.record("drag")))->attach(stage.child);
    int escapes = 0;
    struct Counter : QObject {
        int* n;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::KeyPress) ++*n;
            // Returning false lets the key travel on, so counting does not alter what is being
            // tested.
            return false;
        }
    } counter;
    counter.n = &escapes;
    stage.child->setFocusPolicy(Qt::StrongFocus);
    stage.child->installEventFilter(&counter);
    QTest::keyClick(stage.child, Qt::Key_Escape);
    EXPECT_EQ(escapes, 1);
    // Leaves the drag under way, so the next Escape must be consumed before the counter sees it
    // and the count stays at 1.
    stage.drag(stage.child, {10, 10}, {{20, 10}}, false);
    QTest::keyClick(stage.child, Qt::Key_Escape);
    EXPECT_EQ(escapes, 1);  // used by the drag
    QTest::mouseRelease(stage.child, Qt::LeftButton, {}, {20, 10});
}

TEST(Gestures, TheDeepestRecognizerWinsUnlessItDeclines) {
    Stage stage;
    Journal journal;
    Delegate childDelegate;
    auto* inner = new PanGestureRecognizer(journal.record("inner"));
    inner->setDelegate(&childDelegate);
    inner->attach(stage.child);
    (new PanGestureRecognizer(journal.record("outer")))->attach(&stage.window);

    stage.drag(stage.child, {10, 10}, {{20, 10}, {25, 10}});
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"inner began", "inner changed", "inner ended"}));

    journal.lines.clear();
    // The same drag is now refused by the inner recogniser, and the outer one must report it in
    // full, starting from began.
    childDelegate.shouldBegin = [](GestureRecognizer&) { return false; };
    stage.drag(stage.child, {10, 10}, {{20, 10}, {25, 10}});
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"outer began", "outer changed", "outer ended"}));

    // Outside the child only the window's recogniser sees the drag.
    journal.lines.clear();
    childDelegate.shouldBegin = [](GestureRecognizer&) { return true; };
    stage.drag(&stage.window, {10, 10}, {{20, 10}});
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"outer began", "outer ended"}));
}

TEST(Gestures, ASingleClickWaitsUntilTheDoubleClickAndTheDragHaveFailed) {
    // An interval of zero lets the wait for a second click run out at the next pass of the event
    // loop, without a real delay.
    ClickGestureRecognizer::setMultipleClickInterval(std::chrono::milliseconds(0));
    Stage stage;
    Journal journal;
    Delegate delegate;
    auto* single = new ClickGestureRecognizer(journal.record("single"), 1);
    auto* twice = new ClickGestureRecognizer(journal.record("double"), 2);
    auto* drag = new PanGestureRecognizer(journal.record("drag"));
    // Answers yes whenever the single click asks, whichever recogniser the other is, so it waits
    // for both the double click and the drag.
    delegate.requireFailure = [&](GestureRecognizer& r, GestureRecognizer&) { return &r == single; };
    single->setDelegate(&delegate);
    for (GestureRecognizer* r : {static_cast<GestureRecognizer*>(single), static_cast<GestureRecognizer*>(twice),
                                 static_cast<GestureRecognizer*>(drag)})
        r->attach(stage.child);

    QTest::mouseClick(stage.child, Qt::LeftButton, {}, {10, 10});
    EXPECT_TRUE(journal.lines.empty());  // the double click may still come
    QApplication::processEvents();       // its interval passes
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"single ended"}));

    journal.lines.clear();
    // A minute is long enough that a slow machine cannot let the interval run out between the two
    // clicks, which would let the single click through.
    ClickGestureRecognizer::setMultipleClickInterval(std::chrono::milliseconds(60000));
    QTest::mouseClick(stage.child, Qt::LeftButton, {}, {10, 10});
    QTest::mouseClick(stage.child, Qt::LeftButton, {}, {10, 10});  // Qt reports this press twice
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"double ended"}));

    journal.lines.clear();
    stage.drag(stage.child, {10, 10}, {{30, 10}});
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"drag began", "drag ended"}));
    ClickGestureRecognizer::setMultipleClickInterval(std::chrono::milliseconds(0));
    QApplication::processEvents();
    // The two lines are the drag's began and ended; a third would mean that the press had also
    // counted as a click.
    EXPECT_EQ(journal.lines.size(), 2u);  // no click after a drag
}

TEST(Gestures, ARecognizerInsideACollectionItemGetsTheDragItsHitTestRoutes) {
    QWidget window;
    auto lane = Gallery::Lane::make(&window, 800);
    // Replaces the row's regions with one, so that index {1, 0} below is certain to be this
    // region.
    lane->model[1] = {{100, 300, "Verse"}};
    lane->view->reloadData();
    lane->view->setGeometry(0, 0, 600, 140);
    window.resize(600, 140);
    window.show();
    // Lays out at once, so the item exists when it is looked up on the next line.
    lane->view->layoutIfNeeded();
    auto* region = static_cast<Gallery::RegionItem*>(lane->view->item({1, 0}));
    ASSERT_NE(region, nullptr);
    Journal journal;
    (new CancelableDragGestureRecognizer(journal.record("body")))->attach(region->body());
    (new CancelableDragGestureRecognizer(journal.record("lane")))->attach(lane->view);

    Stage helper;  // only for its drag helper
    // Events go to the viewport rather than to the region's body, so the lane's own hit test has
    // to pick the target: x = 150 falls on the body, while x = 95 further down falls beside it.
    helper.drag(lane->view->viewport(), {150, 60}, {{170, 60}, {180, 60}});
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"body began", "body changed", "body ended"}));
    journal.lines.clear();
    // Beside the unselected region's body the click passes through to the lane.
    helper.drag(lane->view->viewport(), {95, 60}, {{75, 60}});
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"lane began", "lane ended"}));
}

TEST(Gestures, AutoscrollRepeatsEveryEighthOfASecondTowardThePointer) {
    EXPECT_EQ(AutoscrollTimer::interval, std::chrono::milliseconds(125));
    QWidget window;
    // Content 2000 wide in a view of 400 leaves ample room, so the offset is not stopped by the
    // end of the content.
    auto lane = Gallery::Lane::make(&window, 2000);
    lane->view->setGeometry(0, 0, 400, 140);
    window.resize(400, 140);
    window.show();
    lane->view->layoutIfNeeded();
    int ticks = 0;
    // The timer is never started; calling tick() by hand makes the number of scrolls exact and
    // independent of the clock.
    AutoscrollTimer timer([&] {
        ++ticks;
        autoscrollTick(lane->view)();
    });
    // The viewport's last pixel is at width - 1, so width + 29 lies 30 points beyond it. Each tick
    // scrolls by that distance, giving 60 after two.
    setCurrentEvent(CurrentEvent{lane->view->viewport()->mapToGlobal(QPoint(lane->view->viewport()->width() + 29, 50)),
                                 Qt::LeftButton, {}});
    timer.tick();
    timer.tick();
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(lane->view->contentOffset().x, 60);  // 30 points outside, twice
    // Besides setting up the last check, this keeps the made-up pointer position from reaching
    // later tests.
    setCurrentEvent(std::nullopt);
    timer.tick();
    EXPECT_EQ(lane->view->contentOffset().x, 60);  // no event, no scroll
}

TEST(Gestures, ModifierKeysReadAsThePlatformFlags) {
    struct Case {
        Qt::KeyboardModifiers qt;
        // The two expectations differ only where Meta is held: for the keyboard it reads as
        // control, for the pointer as option. Alt with Meta therefore gives two flags for the
        // keyboard but option alone for the pointer.
        std::uint64_t keyboard, pointer;
    } cases[] = {
        {Qt::NoModifier, 0, 0},
        {Qt::ControlModifier, ModifierFlags::command, ModifierFlags::command},
        {Qt::AltModifier, ModifierFlags::option, ModifierFlags::option},
        {Qt::MetaModifier, ModifierFlags::control, ModifierFlags::option},
        {Qt::ShiftModifier | Qt::ControlModifier, ModifierFlags::shift | ModifierFlags::command,
         ModifierFlags::shift | ModifierFlags::command},
        {Qt::AltModifier | Qt::MetaModifier, ModifierFlags::option | ModifierFlags::control, ModifierFlags::option},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(modifierFlags(c.qt), c.keyboard) << int(c.qt);
        EXPECT_EQ(pointerModifierFlags(c.qt), c.pointer) << int(c.qt);
        // Only the keyboard mapping is checked in reverse. The pointer flags cannot be turned
        // back, since Alt and Meta both become option.
        EXPECT_EQ(qtModifiers(c.keyboard), c.qt) << int(c.qt);
    }
}
