#include <QApplication>

#include <gtest/gtest.h>

#include "TestSupport/Qt/WidgetProbe.h"
#include "gallery/GalleryWindow.h"

using namespace Tavrin;
using TestSupport::pixel;
using TestSupport::sameColor;

// The gallery builds every piece in both palettes; each piece draws in its own
// appearance's colours.
TEST(Gallery, EveryPieceShowsInTheLightAndTheDarkPalette) {
    Gallery::Window window;
    window.show();
    QApplication::processEvents();
    const QImage picture = TestSupport::grab(&window);
    TestSupport::savePicture(picture, "gallery");
    for (Gallery::Pane* pane : {window.light(), window.dark()}) {
        const char* name = pane->appearance() == Appearance::light ? "light" : "dark";
        for (const char* part : {"systemLabel", "charis", "charisBold", "charisItalic", "musicText", "rect", "roundRect",
                                 "pill", "shape", "imageRenderer", "image.magnifyingglass", "lane", "grid"})
            ASSERT_NE(pane->part(part), nullptr) << name << " " << part;
        // The pill's middle, beside its label, is the appearance's orange.
        QWidget* pill = pane->part("pill");
        const QPoint inPill = pill->mapTo(&window, QPoint(4, pill->height() / 2));
        EXPECT_TRUE(sameColor(pixel(picture, inPill.x(), inPill.y()), systemColor("systemOrange", pane))) << name;
        // Swatches show the catalogue's colours.
        QWidget* swatch = pane->part("swatch.controlAccentColor");
        const QPoint inSwatch = swatch->mapTo(&window, swatch->rect().center());
        EXPECT_TRUE(sameColor(pixel(picture, inSwatch.x(), inSwatch.y()), systemColor("controlAccentColor", pane)))
            << name;
        // The selected region of the lane shows its handles; the first (unselected) does not.
        Gallery::Lane& lane = pane->lane();
        auto* chorus = static_cast<Gallery::RegionItem*>(lane.view->item({1, 1}));
        auto* verse = static_cast<Gallery::RegionItem*>(lane.view->item({1, 0}));
        ASSERT_TRUE(chorus && verse) << name;
        EXPECT_TRUE(chorus->leftHandle()->isVisible()) << name;
        EXPECT_FALSE(verse->leftHandle()->isVisible()) << name;
        // The popover takes the appearance of the view it points at.
        pane->showPopover();
        EXPECT_EQ(appearance(pane->popover().window()), pane->appearance()) << name;
        pane->popover().close();
        // Of 500 pills only those in view were made.
        EXPECT_LT(pane->grid()->visibleItems().size(), 100u) << name;
    }
    // Text of the two palettes is drawn dark on light and light on dark.
    for (Gallery::Pane* pane : {window.light(), window.dark()}) {
        QWidget* label = pane->part("charisBold");
        const QRect area(label->mapTo(&window, QPoint(0, 0)), label->size());
        const auto ink = TestSupport::inkBounds(picture, pane->palette().color(QPalette::Window), 60, area);
        ASSERT_TRUE(ink);
        EXPECT_GT(ink->width(), 60);
    }
}
