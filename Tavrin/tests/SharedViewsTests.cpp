/*
 * Exercises the shared view helpers one by one: a label's click action, an image painted from
 * three parts, a flag read through the parent chain, an action taken out of its menus, and the
 * placing of windows. Each test builds its own widgets and shares no state with the others, so
 * their order does not matter. Input arrives as Qt events, and results are read back from
 * counters, canvas pixels or window geometry.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include "Platform/UserDefaults.h"
#include "Tavrin/SharedViews.h"

namespace {

TEST(SharedViews, ClickableLabelClicksOnlyInside) {
    Tavrin::ZClickableLabel label("Artist");
    label.resize(100, 20);
    int clicks = 0;
    label.setAction([&] { ++clicks; });
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(50, 10));
    EXPECT_EQ(clicks, 1);
    // Sent straight to the label with a position of x = 150, past its width of 100, so the count
    // has to stay at 1.
    QMouseEvent outside(QEvent::MouseButtonRelease, QPointF(150, 10), QPointF(150, 10), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&label, &outside);
    EXPECT_EQ(clicks, 1);
}

TEST(SharedViews, ThreePartImageStretchesItsCentre) {
    auto solid = [](QColor color, int width) {
        QPixmap pixmap(width, 10);
        pixmap.fill(color);
        return pixmap;
    };
    Tavrin::ZThreePartImage image;
    QImage canvas(100, 10, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        image.draw(painter, QRectF(0, 0, 100, 10));  // parts missing: nothing
    }
    EXPECT_EQ(canvas.pixelColor(50, 5).alpha(), 0);
    image.setImage(solid(Qt::red, 10), 0);
    image.setImage(solid(Qt::green, 4), 1);
    image.setImage(solid(Qt::blue, 20), 2);
    EXPECT_EQ(image.height(), 10);
    {
        // The scope ends the painter before the pixels are read. With ends 10 and 20 wide on a
        // canvas of 100, the centre spans x 10 to 80, so the samples at 5, 50 and 95 hit one part
        // each.
        QPainter painter(&canvas);
        image.draw(painter, QRectF(0, 0, 100, 10));
    }
    EXPECT_EQ(canvas.pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(50, 5), QColor(Qt::green));
    EXPECT_EQ(canvas.pixelColor(95, 5), QColor(Qt::blue));
}

TEST(SharedViews, EventHidingFollowsTheParentChain) {
    QWidget sheet;
    auto* field = new QLineEdit(&sheet);
    QWidget other;
    EXPECT_FALSE(Tavrin::isExcludedFromEventFiltering(field));
    Tavrin::setHidesEventsFromLearning(&sheet, true);
    EXPECT_TRUE(Tavrin::isExcludedFromEventFiltering(field));
    EXPECT_FALSE(Tavrin::isExcludedFromEventFiltering(&other));
    EXPECT_FALSE(Tavrin::isExcludedFromEventFiltering(nullptr));
}

TEST(SharedViews, RemovingAnItemTakesItFromEveryMenu) {
    QAction action("Debug");
    QMenu first, second;
    first.addAction(&action);
    second.addAction(&action);
    Tavrin::removeFromMenus(&action);
    EXPECT_TRUE(first.actions().isEmpty());
    EXPECT_TRUE(second.actions().isEmpty());
    Tavrin::removeFromMenus(&action);  // in no menu: nothing
}

}  // namespace

// A frame kept under an autosave name comes back, and says so; a window
// without one goes to the middle of the window it was opened from, kept on
// the screen, or to the middle of the screen without one.
TEST(SharedViews, AWindowTakesItsKeptFrameOrStandsOverTheWindowItCameFrom) {
    auto defaults = Platform::UserDefaults::inMemory();
    QWidget song;
    song.setGeometry(300, 200, 360, 240);
    song.show();
    QApplication::processEvents();

    QWidget fresh;
    fresh.resize(200, 100);
    // False, as nothing is kept under the name yet; from this call on, the window's frame is
    // recorded there for the next one to find.
    EXPECT_FALSE(Tavrin::setFrameAutosaveName(&fresh, "test.window", defaults));
    Tavrin::centerWindow(&fresh, &song);
    EXPECT_LE((fresh.frameGeometry().center() - song.frameGeometry().center()).manhattanLength(), 2);
    fresh.show();
    fresh.setGeometry(40, 50, 220, 110);  // moved by the user: kept
    QApplication::processEvents();

    QWidget again;
    EXPECT_TRUE(Tavrin::setFrameAutosaveName(&again, "test.window", defaults));
    EXPECT_EQ(again.geometry(), QRect(40, 50, 220, 110));

    // Over a window at the screen's edge it stays on the screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The song's centre now lies about 80 to the right of the screen's edge, so a window 200 wide
    // centred on it would run some 180 past the edge if it were not pushed back.
    song.move(screen.right() - 100, screen.bottom() - 80);
    QApplication::processEvents();
    QWidget edge;
    edge.resize(200, 100);
    Tavrin::centerWindow(&edge, &song);
    EXPECT_TRUE(screen.contains(edge.frameGeometry())) << edge.frameGeometry().x() << "," << edge.frameGeometry().y();
    QWidget alone;
    alone.resize(200, 100);
    Tavrin::centerWindow(&alone, nullptr);
    EXPECT_LE((alone.frameGeometry().center() - screen.center()).manhattanLength(), 2);
}
