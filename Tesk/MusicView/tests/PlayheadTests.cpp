/*
 * Seeks, plays and scrubs a playback controller, then checks where the playhead views stand, how
 * far their scroll view has moved and what is painted. Each test builds its own Stage, which ties
 * a new playback to a shown MusicViewStage, while the analysed song behind them is built once and
 * shared. At 128 frames a point, a seek to frame 128 * n puts the line at document point n;
 * scrollX turns that into a place on screen.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <cmath>

#include "Platform/Dispatch.h"
#include "Tavrin/DisplayRate.h"
#include "TestSupport/Qt/WidgetProbe.h"
#include "support/MusicViewStage.h"
#include "support/RenderedSong.h"

using namespace TeskMusicView;
using namespace MusicViewTests;

namespace {

struct Song {
    RenderedSong song{"playheads", 60, {}};
    std::shared_ptr<ZOLTMIR::Spectrogram> spectrogram = song.analyse(440);
};

Song& song() {
    static Song s;
    return s;
}

// A stage 400 points wide at the closest zoom: 128 frames a point.
struct Stage {
    // Must stay declared before stage, which is built from playback.controller; destruction runs
    // in reverse, so the stage goes first.
    RenderedSong::Playback playback = song().song.play();
    MusicViewStage stage{song().spectrogram, playback.controller};
    Stage() {
        stage.resize(400, 300);
        stage.show();
        QApplication::processEvents();
        stage.viewport().setZoomLevel(1, 0, true);
        stage.scrollTo(0);
    }
    TeskPlayheadContainerView& playheads() { return *stage.playheads(); }
    double scrollX() const { return stage.playheadScrollView()->horizontalScrollBar()->value(); }
    // Undoes the rounding of the placement: a view 15 wide for point 100 stands at x 93, and 93 +
    // 7.5 floors back to 100. The result is in document points, not screen points.
    double lineX() const {
        auto* view = stage.playheads()->playheadView();
        return std::floor(view->x() + view->width() / 2.0);
    }
    int visibleWidth() const { return stage.playheadScrollView()->viewport()->width(); }
};

}  // namespace

TEST(Playhead, StandsAtTheFramesPointMinusHalfItsWidthRoundedDown) {
    Stage s;
    // The start, the first and last frames of point 100, and a frame 5 into point 377: a point's
    // frames share one position.
    for (std::int64_t frame : {std::int64_t(0), std::int64_t(128 * 100), std::int64_t(128 * 100 + 127),
                               std::int64_t(128 * 377 + 5)}) {
        s.playback.controller->seekToFrame(frame);
        auto* view = s.playheads().playheadView();
        const double point = s.stage.viewport().pointFromSample(frame);
        EXPECT_EQ(view->x(), point - std::floor(view->width() / 2.0)) << frame;
        EXPECT_EQ(s.lineX(), point) << frame;
    }
}

TEST(Playhead, SeeksOffScreenJumpPausedMovesInSightDoNot) {
    Stage s;
    auto& controller = *s.playback.controller;
    controller.seekToFrame(128 * 3000);
    // With a visible width of 400 this is 3000 - 399 = 2601, making 3000 the last visible point;
    // 2900 is then in sight and 500 is not.
    EXPECT_EQ(s.scrollX(), 3000 - (s.visibleWidth() - 1)) << "far right: just inside the right edge";
    controller.seekToFrame(128 * 2900);
    EXPECT_EQ(s.scrollX(), 3000 - (s.visibleWidth() - 1)) << "paused within sight: no scroll";
    controller.seekToFrame(128 * 500);
    EXPECT_EQ(s.scrollX(), 500) << "far left: at the left edge";
}

TEST(Playhead, PlayingPullsTheViewByAtMost32PointsAnUpdate) {
    Stage s;
    auto& controller = *s.playback.controller;
    const int half = s.visibleWidth() / 2;
    controller.startFilePlaying();
    ASSERT_TRUE(controller.isPlaying());
    // Playing, the view shows a move a frame of the screen: each update waits one out.
    const int frame = int(std::chrono::ceil<std::chrono::milliseconds>(Tavrin::displayFramePeriod(&s.stage)).count());
    QTest::qWait(frame);
    // Centring the playhead takes 150 points of scroll: 32, 64, 96, 128, then 150 on the fifth
    // update, so eight are enough.
    controller.seekToFrame(128 * (half + 150));
    std::vector<double> scrolls;
    for (int update = 0; update < 8; ++update) {
        scrolls.push_back(s.scrollX());
        // Moving by one frame prompts the next update; eight such steps stay under the 128 frames
        // of a point, so they do not shift the target themselves.
        controller.seekToFrame(controller.currentFrame() + 1);
        QTest::qWait(frame);
    }
    controller.stopFilePlaying();
    EXPECT_EQ(scrolls[0], 32);
    for (std::size_t i = 1; i < scrolls.size(); ++i) EXPECT_LE(scrolls[i] - scrolls[i - 1], 32) << i;
    EXPECT_EQ(s.lineX() - s.scrollX(), half) << "caught up: the playhead sits at the middle";
}

TEST(Playhead, ResizingRepositionsWithoutJumping) {
    Stage s;
    s.playback.controller->seekToFrame(128 * 200);
    s.stage.resize(300, 300);
    QApplication::processEvents();
    EXPECT_EQ(s.lineX(), 200);
    EXPECT_EQ(s.scrollX(), 0);
}

TEST(Playhead, TranscriptionCursorShowsAndTheKnobGoes) {
    Stage s;
    auto& controller = *s.playback.controller;
    auto* playhead = s.playheads().playheadView();
    auto* cursor = s.playheads().transcriptionPlayheadView();
    // Kept from before the mode changes, so the end of the test can check that the same rectangle
    // comes back.
    const QRect full = playhead->cursorlineRect();
    EXPECT_TRUE(cursor->isHidden());
    EXPECT_EQ(full.top(), TeskCursorView::knobSize - 4) << "into the knob's lower 4 points";
    EXPECT_EQ(full.bottom(), playhead->height() - 1);

    controller.setTranscriptionCursorEnabled(true);
    controller.setTranscriptionCursorFrame(128 * 120);
    EXPECT_FALSE(cursor->isHidden());
    EXPECT_TRUE(playhead->transcriptionMode());
    EXPECT_TRUE(playhead->thumb()->isHidden());
    EXPECT_EQ(playhead->cursorlineRect().top(), TeskCursorView::knobSize + 10);
    EXPECT_EQ(std::floor(cursor->x() + cursor->width() / 2.0), 120);

    const QImage picture = TestSupport::grab(&s.stage);
    TestSupport::savePicture(picture, "transcription");
    const QColor pink = TestSupport::pixel(picture, 120, 150);
    EXPECT_TRUE(TestSupport::sameColor(pink, QColor(0xDB, 0x48, 0xDA), 12)) << pink.name().toStdString();

    controller.setTranscriptionCursorEnabled(false);
    EXPECT_TRUE(cursor->isHidden());
    EXPECT_FALSE(playhead->thumb()->isHidden());
    EXPECT_EQ(playhead->cursorlineRect(), full);
}

TEST(Playhead, ScrubbingPressesBothKnobs) {
    Stage s;
    auto* playhead = s.playheads().playheadView();
    const QImage normal = playhead->thumb()->pixmap().toImage();
    s.playback.controller->startFileScrubbing();
    EXPECT_TRUE(playhead->scrubbing());
    EXPECT_TRUE(s.playheads().transcriptionPlayheadView()->scrubbing());
    EXPECT_NE(playhead->thumb()->pixmap().toImage(), normal);
    s.playback.controller->stopFileScrubbing();
    EXPECT_FALSE(playhead->scrubbing());
    EXPECT_EQ(playhead->thumb()->pixmap().toImage(), normal);
}

TEST(Playhead, TheLineIsBlueAndTheContainerTakesNoClicks) {
    Stage s;
    s.playback.controller->seekToFrame(128 * 150);
    const QImage picture = TestSupport::grab(&s.stage);
    // The scroll is still 0, so document point 150 is also x 150 in the picture.
    const QColor line = TestSupport::pixel(picture, 150, 200);
    EXPECT_TRUE(TestSupport::sameColor(line, QColor(0, 118, 255), 12)) << line.name().toStdString();
    EXPECT_TRUE(s.stage.playheadScrollView()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(s.playheads().testAttribute(Qt::WA_TransparentForMouseEvents));
}
