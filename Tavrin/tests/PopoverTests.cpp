/*
 * Shows popovers and sheets over real windows and checks where they stand, what closes them and
 * what their delegate hears. A popover case builds a Stage, which shows a window with an anchor
 * button and ties the popover to a Journal and a Content. It then shows the popover, sends mouse
 * or key events and compares the journal's lines, whose order is part of the check. The sheet
 * cases need no Stage: they call presentAsSheet, endSheet and placeSheet on windows of their own.
 */
#include <QApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QToolBar>
#include <QTest>

#include <gtest/gtest.h>

#include "Tavrin/Popover.h"
#include "Tavrin/Resources.h"
#include "Tavrin/Views.h"
#include "TestSupport/Qt/WidgetProbe.h"

using namespace Tavrin;

namespace {
class Content : public ViewController {
protected:
    QWidget* loadView() override {
        auto* v = new QWidget();
        // The fixed size gives the geometry checks a known least extent. A plain child widget
        // paints no background of its own, so the popover's colour shows in the middle, where the
        // arrow test samples it.
        v->setFixedSize(160, 80);
        return v;
    }
};

// Writes the delegate calls down in the order they come. The two flags are the answers to the
// questions, and a test may change them while the popover is open.
struct Journal : PopoverDelegate {
    std::vector<std::string> lines;
    bool allowClose = true;
    bool allowDetach = false;
    bool popoverShouldClose(Popover&) override {
        lines.push_back("should close");
        return allowClose;
    }
    void popoverWillClose(Popover&) override { lines.push_back("will close"); }
    void popoverDidClose(Popover&) override { lines.push_back("did close"); }
    // Leaves no line, so a refused drag does not show in the journal; only a detachment that took
    // place does.
    bool popoverShouldDetach(Popover&) override { return allowDetach; }
    void popoverDidDetach(Popover&) override { lines.push_back("did detach"); }
};

// Members are destroyed in reverse order, so the popover goes before the window, which owns the
// anchor as its child. Keep the popover declared after the window.
struct Stage {
    QWidget window;
    QPushButton* anchor;
    Popover popover;
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<Content> content = std::make_shared<Content>();
    explicit Stage(Popover::Behavior behavior) {
        window.setGeometry(100, 100, 500, 400);
        anchor = new QPushButton("Anchor", &window);
        anchor->setGeometry(200, 100, 80, 30);
        // Showing the window creates its native handle. The click tests need it, because
        // windowHandle() is null before that.
        window.show();
        QApplication::processEvents();
        popover.setBehavior(behavior);
        popover.setDelegate(journal);
        popover.setContentViewController(content);
    }
    // The rectangle is in the anchor's own coordinates and is read at the call, so a test that
    // moves the anchor must do so before showing.
    void show(Popover::Edge edge = Popover::Edge::maxY) {
        popover.show(QRectF(anchor->rect()), anchor, edge);
        QApplication::processEvents();
    }
};
}  // namespace

TEST(Popover, AnOpenPopoverFollowsAnAppearanceChange) {
    // The palette belongs to the whole application. It is put back at the end so that later tests
    // in the same process start from the one they expect.
    const QPalette before = QApplication::palette();
    QApplication::setPalette(palette(Appearance::light));
    Stage stage(Popover::Behavior::semitransient);
    stage.show();
    QWidget* window = stage.content->view()->window();
    // The content must have moved into the popover's own window; otherwise the palette checks
    // below would read the stage's window and say nothing about the popover.
    ASSERT_NE(window, &stage.window);
    EXPECT_EQ(window->palette().color(QPalette::Window), palette(Appearance::light).color(QPalette::Window));
    QApplication::setPalette(palette(Appearance::dark));
    QApplication::processEvents();
    EXPECT_EQ(window->palette().color(QPalette::Window), palette(Appearance::dark).color(QPalette::Window));
    EXPECT_EQ(stage.content->view()->palette().color(QPalette::WindowText),
              palette(Appearance::dark).color(QPalette::WindowText));
    EXPECT_EQ(appearance(window), Appearance::dark);
    stage.popover.close();
    QApplication::setPalette(before);
}

TEST(Popover, AClickOutsideATransientPopoverClosesIt) {
    Stage stage(Popover::Behavior::transient);
    stage.show();
    ASSERT_TRUE(stage.popover.isShown());
    // Qt closes a popup on an outside press only if it is the active popup, so this is settled
    // before the click.
    ASSERT_EQ(QApplication::activePopupWidget(), stage.popover.window());
    // Through the window system, as a real click comes (the widget overload would bypass popup handling).
    QTest::mouseClick(stage.window.windowHandle(), Qt::LeftButton, {}, QPoint(20, 350));
    QApplication::processEvents();
    EXPECT_FALSE(stage.popover.isShown());
    // The delegate is asked first and told afterwards. Compare close() called from code, which
    // does not ask.
    EXPECT_EQ(stage.journal->lines, (std::vector<std::string>{"should close", "will close", "did close"}));
    // The content is handed back, ready for the next showing.
    EXPECT_EQ(stage.content->view()->parentWidget(), nullptr);
}

TEST(Popover, EscapeClosesItUnlessTheDelegateRefuses) {
    Stage stage(Popover::Behavior::transient);
    stage.journal->allowClose = false;
    stage.show();
    QTest::keyClick(stage.popover.window(), Qt::Key_Escape);
    EXPECT_TRUE(stage.popover.isShown());
    stage.journal->allowClose = true;
    QTest::keyClick(stage.popover.window(), Qt::Key_Escape);
    EXPECT_FALSE(stage.popover.isShown());
    // The refused Escape leaves a single "should close" and nothing more; the allowed one adds the
    // remaining three lines.
    EXPECT_EQ(stage.journal->lines,
              (std::vector<std::string>{"should close", "should close", "will close", "did close"}));
}

TEST(Popover, AnApplicationDefinedPopoverStaysUntilClosed) {
    Stage stage(Popover::Behavior::applicationDefined);
    stage.show();
    QTest::mouseClick(stage.window.windowHandle(), Qt::LeftButton, {}, QPoint(20, 350));
    QApplication::processEvents();
    EXPECT_TRUE(stage.popover.isShown());
    stage.popover.close();
    EXPECT_FALSE(stage.popover.isShown());
    // The click leaves no line at all, not even a question, and close() goes straight to "will
    // close".
    EXPECT_EQ(stage.journal->lines, (std::vector<std::string>{"will close", "did close"}));
}

TEST(Popover, ItsArrowPointsAtTheAnchorFromThePreferredEdge) {
    struct Case {
        Popover::Edge edge;
        const char* name;
    } cases[] = {{Popover::Edge::maxY, "below"}, {Popover::Edge::minY, "above"},
                 {Popover::Edge::maxX, "right"}, {Popover::Edge::minX, "left"}};
    for (const auto& c : cases) {
        Stage stage(Popover::Behavior::applicationDefined);
        stage.show(c.edge);
        QWidget* window = stage.popover.window();
        // QRect counts its last pixel as inside: an anchor at y 100 and 30 high has its bottom at
        // 129. A frame that touches it without a gap therefore starts at bottom + 1, which is 130.
        const QRect anchor(stage.anchor->mapToGlobal(QPoint(0, 0)), stage.anchor->size());
        const QRect frame = window->geometry();
        // The arrow's tip touches the anchor's middle on that side.
        QPoint tip;
        switch (c.edge) {
            case Popover::Edge::maxY:
                EXPECT_EQ(frame.top(), anchor.bottom() + 1) << c.name;
                // One pixel inside the frame, whose first row is bottom + 1. The other sides probe
                // one or two pixels in as well, deep enough to hit the arrow and still short of
                // the body.
                tip = QPoint(anchor.center().x(), anchor.bottom() + 2);
                break;
            case Popover::Edge::minY:
                EXPECT_EQ(frame.bottom(), anchor.top() - 1) << c.name;
                tip = QPoint(anchor.center().x(), anchor.top() - 3);
                break;
            case Popover::Edge::maxX:
                EXPECT_EQ(frame.left(), anchor.right() + 1) << c.name;
                tip = QPoint(anchor.right() + 3, anchor.center().y());
                break;
            case Popover::Edge::minX:
                EXPECT_EQ(frame.right(), anchor.left() - 1) << c.name;
                tip = QPoint(anchor.left() - 3, anchor.center().y());
                break;
        }
        // The mask is in the window's coordinates while the tip is a screen position, so it has to
        // be mapped first.
        EXPECT_TRUE(window->mask().contains(window->mapFromGlobal(tip))) << c.name;
        // Beside the tip, at the same distance from the anchor, is outside the popover.
        const bool vertical = c.edge == Popover::Edge::maxY || c.edge == Popover::Edge::minY;
        // The steps of 40 and 30 pixels are less than half the content's 160 by 80, so the point
        // is still within the window's rectangle and only the mask can leave it out.
        const QPoint beside = vertical ? tip + QPoint(40, 0) : tip + QPoint(0, 30);
        EXPECT_FALSE(window->mask().contains(window->mapFromGlobal(beside))) << c.name;
        const QImage picture = TestSupport::grab(window);
        if (c.edge == Popover::Edge::maxY) TestSupport::savePicture(picture, "below");
        EXPECT_TRUE(TestSupport::sameColor(TestSupport::pixel(picture, window->width() / 2, window->height() / 2),
                                           systemColor("popoverBackgroundColor", window), 2))
            << c.name;
        stage.popover.close();
    }
}

TEST(Popover, AnAnchorAtTheWindowsEdgeKeepsThePopoverInsideTheWindow) {
    // The anchor is 60 wide and touches the left edge at 0 and the right edge at 440 of 500.
    // Centred on it, content 160 wide would run from -50 to 110, or from 390 to 550, so the
    // popover has to shift.
    for (int x : {0, 440}) {
        Stage stage(Popover::Behavior::applicationDefined);
        stage.anchor->setGeometry(x, 100, 60, 30);
        stage.show(Popover::Edge::maxY);
        const QRect frame = stage.popover.window()->geometry();
        const QRect window = stage.window.frameGeometry();
        EXPECT_GE(frame.left(), window.left()) << x;
        EXPECT_LE(frame.right(), window.right()) << x;
        // The arrow still points at the anchor.
        const QRect anchor(stage.anchor->mapToGlobal(QPoint(0, 0)), stage.anchor->size());
        const QPoint tip(anchor.center().x(), anchor.bottom() + 2);
        EXPECT_TRUE(stage.popover.window()->mask().contains(stage.popover.window()->mapFromGlobal(tip))) << x;
        stage.popover.close();
    }
    // Near the window's bottom a popover asked for below opens above its anchor.
    Stage stage(Popover::Behavior::applicationDefined);
    // The anchor ends at 390 of 400, which leaves 10 pixels below it, too few for content 80 high.
    stage.anchor->setGeometry(200, 360, 60, 30);
    stage.show(Popover::Edge::maxY);
    const QRect frame = stage.popover.window()->geometry();
    EXPECT_EQ(frame.bottom(), stage.anchor->mapToGlobal(QPoint(0, 0)).y() - 1);
    EXPECT_GE(frame.top(), stage.window.frameGeometry().top());
    stage.popover.close();
}

TEST(Popover, DraggingItsBackgroundTearsItOffWhenTheDelegateAllows) {
    Stage stage(Popover::Behavior::semitransient);
    stage.content->setTitle("Isolation");
    stage.show();
    QWidget* window = stage.popover.window();
    const QPoint edge(4, window->height() / 2);  // the body's margin, outside the content
    // With allowDetach still false, the drag must leave the popover attached. The release ends it,
    // so that the next press starts a new one.
    QTest::mousePress(window, Qt::LeftButton, {}, edge);
    QTest::mouseMove(window, edge + QPoint(30, 30));
    QTest::mouseRelease(window, Qt::LeftButton, {}, edge + QPoint(30, 30));
    EXPECT_FALSE(stage.popover.isDetached());

    stage.journal->allowDetach = true;
    window = stage.popover.window();
    QTest::mousePress(window, Qt::LeftButton, {}, edge);
    QTest::mouseMove(window, edge + QPoint(30, 30));
    // No release has been sent yet: the popover detaches during the move.
    ASSERT_TRUE(stage.popover.isDetached());
    // Asked for again, since the checks below need the window that holds the content after the
    // detachment.
    QWidget* detached = stage.popover.window();
    EXPECT_EQ(detached->windowTitle(), "Isolation");
    EXPECT_EQ(stage.content->view()->window(), detached);
    // A click in the window it pointed into no longer closes it.
    QTest::mouseClick(stage.window.windowHandle(), Qt::LeftButton, {}, QPoint(20, 350));
    QApplication::processEvents();
    EXPECT_TRUE(stage.popover.isShown());
    detached->close();
    EXPECT_FALSE(stage.popover.isShown());
    // Closing the detached window tells the delegate but does not ask it, so there is no "should
    // close".
    EXPECT_EQ(stage.journal->lines, (std::vector<std::string>{"did detach", "will close", "did close"}));
}

TEST(Popover, ASemitransientPopoverClosesOnAClickInItsWindow) {
    Stage stage(Popover::Behavior::semitransient);
    stage.show();
    // The same click leaves a detached popover open, as the test above shows; here the popover is
    // still attached.
    QTest::mouseClick(stage.window.windowHandle(), Qt::LeftButton, {}, QPoint(20, 350));
    QApplication::processEvents();
    EXPECT_FALSE(stage.popover.isShown());
}

TEST(Sheet, ASheetIsModalToItsWindowAndEndsWithItsResult) {
    QWidget window;
    window.resize(400, 300);
    window.show();
    auto content = std::make_shared<Content>();
    std::vector<int> results;
    QDialog* dialog = presentAsSheet(content, &window, [&](int r) { results.push_back(r); });
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->parentWidget(), &window);
    EXPECT_TRUE(dialog->isVisible());
    // The content alone identifies the sheet. The result must have reached the callback by the
    // time this returns, as no events are processed before the check.
    endSheet(content, QDialog::Rejected);
    EXPECT_EQ(results, (std::vector<int>{QDialog::Rejected}));
    EXPECT_EQ(content->view()->parentWidget(), nullptr);  // the controller keeps its view
    endSheet(content);  // no sheet any more: nothing happens
    EXPECT_EQ(results.size(), 1u);
}

// A sheet comes down from under the window's toolbars, across its middle; a
// covering sheet lies over the whole window, and grows no smaller than it lets.
TEST(Sheet, ASheetStandsBelowTheToolbarsOrOverTheWholeWindow) {
    QMainWindow window;
    window.setGeometry(60, 40, 640, 420);
    auto* bar = window.addToolBar("Practice");
    bar->addAction("Play");
    bar->setMinimumHeight(36);
    window.setCentralWidget(new QWidget());
    window.show();
    QApplication::processEvents();
    // The first screen row under the toolbar. It can be read only after the events above have let
    // the layout place the bar.
    const int toolbarsEnd = bar->mapToGlobal(QPoint(0, bar->height())).y();

    QDialog below(&window);
    below.resize(300, 200);
    // Placed before it is shown, so the size must be set by then.
    placeSheet(&below, &window);
    below.show();
    EXPECT_EQ(below.pos().y(), toolbarsEnd);
    // One pixel of slack allows for the rounding when an odd width is halved.
    EXPECT_LE(std::abs(below.frameGeometry().center().x() - window.frameGeometry().center().x()), 1);

    QDialog covering(&window);
    covering.resize(300, 200);
    placeSheet(&covering, &window, SheetPlacement::covering);
    covering.show();
    EXPECT_EQ(covering.pos(), window.frameGeometry().topLeft());
    // Asked for 300 by 200, the sheet is stretched to the window's 640 by 420.
    EXPECT_EQ(covering.size(), window.size());

    // A sheet whose minimum is larger than the window stands centred on it.
    QDialog large(&window);
    large.setMinimumSize(700, 300);
    placeSheet(&large, &window, SheetPlacement::covering);
    large.show();
    // Each direction takes the larger value: the minimum of 700 beats the window's 640, while the
    // window's 420 beats the minimum of 300. Centred, the sheet stands out about 30 pixels on
    // either side.
    EXPECT_EQ(large.size(), QSize(700, 420));
    EXPECT_LE(std::abs(large.frameGeometry().center().x() - window.frameGeometry().center().x()), 1);

    // Presented sheets come below the toolbars too.
    auto content = std::make_shared<Content>();
    QDialog* presented = presentAsSheet(content, window.centralWidget());
    EXPECT_EQ(presented->pos().y(), toolbarsEnd);
    endSheet(content);
}
