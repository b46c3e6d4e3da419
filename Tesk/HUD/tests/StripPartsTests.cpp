/*
 * Tests the parts of the display below the level of a document: a strip built from descriptors,
 * the page dots, the layout of the two rows and the transport button. Each test builds its part
 * directly and feeds it by hand, with a small counting model, plain setters or a controller put
 * into the view model's roles. Sizes are checked as exact sums, so a changed dot, button or gap
 * shows up as a wrong number. The transport test runs as one sequence in which each step relies on
 * the state the previous one left.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QTest>

#include "ControlStripItemViewController.h"
#include "ControlStripSelectionViewController.h"
#include "HUDTestSupport.h"
#include "HeadsUpDisplayViewController.h"
#include "Platform/Dispatch.h"
#include "TestSupport/Qt/WidgetProbe.h"

namespace {

void settle(int milliseconds = 0) {
    QTest::qWait(milliseconds);
    Platform::drainMainQueue();
    QApplication::processEvents();
}

// The model only counts, which separates two moments: configure must run once for each button when
// the view is first built, and a click must reach the handler of the clicked button alone.
TEST(ControlStripItemViewController, OneButtonPerDescriptorConfiguredOnce) {
    struct Model {
        int configured = 0;
        int pressed = 0;
    };
    using Descriptor = ControlStripButtonDescriptor<Model>;
    ControlStripCollectionDescriptor<Model> collection{HeadsUpDisplay::Style::defaultStyle(), "CHORDS", "Step through chords",
                                                      "chords", {}};
    for (const char* glyph : {"csPrevious", "csAdd", "csNext", "csTrash"}) {
        Descriptor d;
        d.kind = std::string(glyph) == "csTrash" ? Descriptor::ImageKind::destructive : Descriptor::ImageKind::regular;
        d.image = glyph;
        d.toolTip = glyph;
        d.accessibilityLabel = glyph;
        d.accessibilityIdentifier = glyph;
        d.accessibilityHint = "hint";
        d.configure = [](ControlStripButton& button, Model& model) {
            ++model.configured;
            // The handler keeps a reference to the model. It stays valid because the test's shared
            // pointer is declared before the strip and so outlives it.
            QObject::connect(&button, &QAbstractButton::clicked, [&model] { ++model.pressed; });
        };
        collection.buttons.push_back(d);
    }
    auto model = std::make_shared<Model>();
    ControlStripItemViewController<Model> strip(collection, model);
    EXPECT_EQ(strip.title(), "CHORDS");
    EXPECT_EQ(strip.stripIdentifier(), "chords");
    EXPECT_EQ(strip.subheading(), "Step through chords");
    EXPECT_EQ(model->configured, 0);
    // The first call to view() builds the row. Until then the count is 0, so making a strip costs
    // no widgets and leaves the model untouched.
    QWidget* row = strip.view();
    EXPECT_EQ(model->configured, 4);
    ASSERT_EQ(strip.buttons().size(), 4u);
    EXPECT_EQ(strip.buttons()[1]->objectName(), "csAdd");
    EXPECT_EQ(strip.buttons()[3]->accessibleDescription(), "hint");
    row->show();
    settle();
    QTest::mouseClick(strip.buttons()[2], Qt::LeftButton);
    EXPECT_EQ(model->pressed, 1);
    // The strip's content is its row: four 44-point buttons 30 points apart.
    EXPECT_EQ(strip.contentSize(), QSize(4 * 44 + 3 * 30, 44));
    // The trash glyph takes the remove colour, the others the tint.
    const auto trash = strip.buttons()[3]->currentImage().toImage();
    const auto bounds = TestSupport::inkBounds(trash, Qt::transparent);
    ASSERT_TRUE(bounds);
    EXPECT_GT(TestSupport::countPixels(trash, QColor("#FF3824"), 40), 20);
}

// The dots are 4 wide and 2 apart: six of them take 6 * 4 + 5 * 2 = 34, three take 3 * 4 + 2 * 2 =
// 16. Index 4 is valid for six dots but not for three, and lowering the count must not move the
// selection to another dot.
TEST(PageIndicatorView, DotsFollowCountAndSelection) {
    PageIndicatorView dots(6, 4, 2);
    EXPECT_EQ(dots.sizeHint(), QSize(34, 4));
    dots.setSelectedIndex(4);
    dots.setCount(3);  // the selection is out of range now: no dot is lit
    EXPECT_EQ(dots.activeDots(), std::vector<bool>(3, false));
    EXPECT_EQ(dots.sizeHint(), QSize(16, 4));
    dots.setSelectedIndex(2);
    EXPECT_EQ(dots.activeDots(), (std::vector<bool>{false, false, true}));
    dots.resize(dots.sizeHint());
    const auto picture = TestSupport::grab(&dots);
    // The dots start at 0, 6 and 12, so x = 14 is the middle of the third, which is lit, and x = 2
    // the middle of the first, which is not.
    EXPECT_TRUE(TestSupport::sameColor(TestSupport::pixel(picture, 14, 2), QColor("#FFFFFF"), 40));
    EXPECT_TRUE(TestSupport::sameColor(TestSupport::pixel(picture, 2, 2), QColor("#828F9F"), 40));
}

TEST(HeadsUpDisplayLayout, TheStripBandIsFiftyPointsHighTenBelowTheTopRow) {
    // The empty factory supplies no strips, so the band has to keep its height and place with
    // nothing in it.
    auto hud = std::make_shared<HeadsUpDisplayViewController>(HeadsUpDisplayControlSetFactory{},
                                                              Platform::UserDefaults::inMemory());
    for (int width : {320, 500, 900}) {
        hud->view()->resize(width, 140);
        hud->view()->show();
        settle();
        const QRect band = hud->controlStrip().view()->geometry();
        const QRect readout = hud->positionDisplay().view()->geometry();
        const QRect play = hud->transportControls().view()->geometry();
        EXPECT_EQ(band.height(), 50) << width;
        // QRect::bottom() is the last row inside the rectangle, one less than top plus height. The
        // extra 1 turns the difference into the real gap.
        EXPECT_EQ(band.top() - readout.bottom() - 1, 10) << width;
        // The readout is centred; the play button ends the row; nothing overlaps.
        EXPECT_NEAR(readout.center().x(), width / 2.0, 1.5) << width;
        EXPECT_LE(hud->controlStripSelection().view()->geometry().right(), readout.left()) << width;
        EXPECT_GE(play.left(), readout.right()) << width;
        EXPECT_LE(play.right(), width) << width;
    }
}

// The controller fills both roles, playback and region information, but they are set one at a time
// to show the state in between. With just one of them known, the button can't tell play from loop
// and stays blank.
TEST(TransportControls, NoImageUntilBothRolesReportedAndALongPressOpensRegionSettings) {
    HUDTests::Song song("hud-long-press", 3);
    auto controller = song.makeController();
    ASSERT_TRUE(controller);
    TransportControlsViewController transport;
    transport.view()->resize(60, 44);
    transport.view()->show();
    settle();
    auto* button = transport.playPauseButton();
    transport.viewModel().playbackControl.set(controller);
    settle();
    EXPECT_TRUE(button->image().isNull());
    EXPECT_FALSE(transport.look());
    transport.viewModel().regionInfo.set(controller);
    settle();
    EXPECT_FALSE(button->image().isNull());

    // A long press without an active region opens nothing (and does not play).
    QTest::mousePress(button, Qt::LeftButton);
    // The wait runs past the long-press limit while the button is still down. Qt would report a
    // click on the release that follows, and that click must be swallowed.
    settle(TransportControlsViewController::kLongPressMilliseconds + 100);
    QTest::mouseRelease(button, Qt::LeftButton);
    settle();
    EXPECT_FALSE(transport.regionPlaybackPopover());
    EXPECT_FALSE(controller->isPlaying()) << "a long press without a region does nothing";
    // A short press plays.
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
    EXPECT_TRUE(controller->isPlaying());
    // Playback has to be off before the second long press, or the later check that nothing plays
    // would fail for the wrong reason.
    controller->stopFilePlaying();
    settle();

    auto region = controller->noteEntryStorage()->newMarkerRegionEntry();
    region->setLocation(0);
    // 44,100 frames from 0 is one second at the usual rate, well within the three-second song.
    // Making the region active is what changes the look to loop.
    region->setLength(44100);
    controller->noteEntryStorage()->addRegionEntry(region);
    controller->setActiveRegion(region);
    settle();
    EXPECT_EQ(transport.look(), TransportControlsViewModel::Button::loop);
    QTest::mousePress(button, Qt::LeftButton);
    settle(TransportControlsViewController::kLongPressMilliseconds + 100);
    // The popover is already open here, with the button still held: it comes from the time limit
    // and not from the release.
    ASSERT_TRUE(transport.regionPlaybackPopover());
    EXPECT_TRUE(transport.regionPlaybackPopover()->isShown());
    QTest::mouseRelease(button, Qt::LeftButton);
    settle();
    EXPECT_FALSE(controller->isPlaying());  // the long press did not also play
    transport.regionPlaybackPopover()->close();
}

}  // namespace
