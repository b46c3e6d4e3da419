#include <gtest/gtest.h>

#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include "Tavrin/Resources.h"
#include "Tesk/MusicView/TeskMusicViewBackgrounds.h"
#include "Tesk/MusicView/TeskPlayheadContainerView.h"
#include "TestSupport/Qt/WidgetProbe.h"

using namespace TeskMusicView;

TEST(MusicViewBackgrounds, SpectrogramBackgroundIsAControlBackgroundBoxPinnedToItsEdges) {
    for (auto appearance : {Tavrin::Appearance::light, Tavrin::Appearance::dark}) {
        TeskSpectrogramBackgroundView view;
        view.setPalette(Tavrin::palette(appearance));
        view.resize(120, 80);
        const QImage picture = TestSupport::grab(&view);
        EXPECT_EQ(view.box()->geometry(), QRect(0, 0, 120, 80));
        const QColor expected = *Tavrin::ColorCatalog::forBundle("Tavrin").color("controlBackgroundColor", appearance);
        for (QPoint p : {QPoint(0, 0), QPoint(119, 79), QPoint(60, 40)})
            EXPECT_TRUE(TestSupport::sameColor(TestSupport::pixel(picture, p.x(), p.y()), expected));
    }
}

TEST(MusicViewBackgrounds, NotationBackgroundIsOpaqueAnd215High) {
    TeskNotationBackgroundView view;
    EXPECT_EQ(view.sizeHint().height(), 215);
    EXPECT_TRUE(view.testAttribute(Qt::WA_OpaquePaintEvent));
    view.resize(50, 215);
    EXPECT_EQ(TestSupport::pixel(TestSupport::grab(&view), 25, 100).alpha(), 255);
}

TEST(MusicViewBackgrounds, TranscriptionPlayheadWithoutKnobDrawsAStub) {
    TeskTranscriptionPlayheadView view;
    view.resize(15, 100);
    view.thumb()->hide();
    EXPECT_EQ(view.cursorlineColor(), QColor(0xDB, 0x48, 0xDA));
    view.setScrubbing(true);
    EXPECT_TRUE(view.scrubbing());
    EXPECT_EQ(view.cursorlineColor(), QColor(0xDB, 0x48, 0xDA)) << "the line keeps its colour";
}

TEST(MusicViewBackgrounds, ScrollerThatIgnoresDraggingItsKnob) {
    ZOLTScroller scroller(Qt::Horizontal);
    scroller.resize(300, 14);
    scroller.setRange(0, 1000);
    scroller.setPageStep(200);
    scroller.show();
    auto drag = [&] {
        scroller.setValue(0);
        QStyleOptionSlider option;
        option.initFrom(&scroller);
        option.orientation = Qt::Horizontal;
        option.maximum = scroller.maximum();
        option.pageStep = scroller.pageStep();
        const QPoint knob =
            scroller.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &scroller).center();
        QTest::mousePress(&scroller, Qt::LeftButton, {}, knob);
        QTest::mouseMove(&scroller, knob + QPoint(120, 0));
        QTest::mouseRelease(&scroller, Qt::LeftButton, {}, knob + QPoint(120, 0));
        return scroller.value();
    };
    EXPECT_GT(drag(), 0);
    scroller.setIgnoresInteraction(true);
    EXPECT_EQ(drag(), 0);
}
