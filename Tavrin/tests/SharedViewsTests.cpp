#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTest>

#include "Tavrin/SharedViews.h"

namespace {

TEST(SharedViews, ClickableLabelClicksOnlyInside) {
    Tavrin::ZClickableLabel label("Artist");
    label.resize(100, 20);
    int clicks = 0;
    label.setAction([&] { ++clicks; });
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(50, 10));
    EXPECT_EQ(clicks, 1);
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
