// The song's artwork header, shown by a click on the song information header
// of the real window in either mode.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QTest>

#include "SongWindowTest.h"
#include "Tesk/Window/HeaderViews.h"
#include "Tesk/Window/MetadataViewController.h"

namespace {

// Clicks the song information in the main window and checks the artwork header that appears in a
// window of its own. `clickInformationHeader` toggles the header, and `shownArtworkHeader` finds
// it among the other visible top-level windows, or returns null while it is hidden. The drawing is
// checked by sampling pixels of a grabbed image, with a plain picture from `picture` standing for
// the album art.
class SongArtworkHeaderTest : public BothWindowModesTest {
protected:
    // A square picture of one colour, as a tag would carry it.
    static TeskAudio::SongTagImage picture(QColor colour) {
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(colour);
        // The PNG is written into memory, and the span below only points at these bytes, so `png`
        // has to stay alive and unchanged while the tag is made.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        auto tag = TeskAudio::SongTagImage::fromData(
            std::span(reinterpret_cast<const std::uint8_t*>(png.constData()), std::size_t(png.size())));
        EXPECT_TRUE(tag.ok());
        return *tag;
    }

    // The header may exist and still be hidden, so both its window and the header itself have to
    // be visible to count.
    TeskWindow::TeskMetadataView* shownArtworkHeader() {
        for (auto* top : QApplication::topLevelWidgets()) {
            if (top == window_ || !top->isVisible()) continue;
            if (auto* header = top->findChild<TeskWindow::TeskMetadataView*>("songArtworkHeader"))
                if (header->isVisible()) return header;
        }
        return nullptr;
    }

    void clickInformationHeader() {
        auto* information = window_->findChild<TeskWindow::MetadataViewController*>("MetadataViewController");
        ASSERT_NE(information, nullptr);
        ASSERT_TRUE(information->isVisible());
        QTest::mouseClick(information, Qt::LeftButton, {}, information->rect().center());
        settle();
    }
};

TEST_P(SongArtworkHeaderTest, AClickOnTheSongInformationShowsTheSongsArtworkAndAnotherHidesIt) {
    ASSERT_NE(showSong(), nullptr);
    document_->setSongArtist("The Tuners");
    document_->setSongAlbumArt(picture(QColor(200, 30, 40)));
    EXPECT_EQ(shownArtworkHeader(), nullptr);

    clickInformationHeader();
    auto* header = shownArtworkHeader();
    ASSERT_NE(header, nullptr);
    // 248 wide by 316 high leaves a bar of 68 below the square art.
    EXPECT_EQ(header->sizeHint(), QSize(248, 316));
    // The art fills the top square; the dark bar with the names lies below it.
    const QImage drawn = header->grab().toImage();
    // A quarter of the way down is about 79 of 316 pixels, well inside the art. The picture's red
    // of 200 and green of 30 clear the limits of 150 and 80 with room for small changes in
    // drawing.
    const QColor art = drawn.pixelColor(drawn.width() / 2, drawn.height() / 4);
    EXPECT_GT(art.red(), 150);
    EXPECT_LT(art.green(), 80);
    const QColor bar = drawn.pixelColor(4, drawn.height() - 4);
    EXPECT_LT(bar.lightness(), 90);

    clickInformationHeader();
    EXPECT_EQ(shownArtworkHeader(), nullptr);
}

// Sets no album art, and dismisses the header with Escape where the test above uses a second
// click.
TEST_P(SongArtworkHeaderTest, ASongWithoutArtShowsTheStandInPicture) {
    ASSERT_NE(showSong(), nullptr);
    clickInformationHeader();
    auto* header = shownArtworkHeader();
    ASSERT_NE(header, nullptr);
    // The stand-in is drawn, not left white.
    const QImage drawn = header->grab().toImage();
    int inked = 0;
    // Looks at every fourth pixel in both directions and stops 80 pixels above the bottom. That
    // leaves out the dark bar, which is 68 high and would count as ink even if no picture were
    // drawn.
    for (int y = 0; y < drawn.height() - 80; y += 4)
        for (int x = 0; x < drawn.width(); x += 4) inked += drawn.pixelColor(x, y).lightness() < 230;
    EXPECT_GT(inked, 20);
    QTest::keyClick(header, Qt::Key_Escape);
    settle();
    EXPECT_EQ(shownArtworkHeader(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(BothWindowModes, SongArtworkHeaderTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "HeadsUpDisplay" : "Toolbars"; });

}  // namespace
