/*
 * Checks how the viewport converts between frames, notes and points, and how zooming, resizing and
 * scrolling act on its host. The host here is a struct of plain numbers which answers the
 * viewport's questions and records its requests, so tests set a width or scroll position and read
 * back the result. A fixture joins host, spectrogram geometry and, unless told otherwise, the
 * playback of one shared song, then has the bounds computed. With 128 frames to a spectrogram
 * column, the 640000 frames make 5000 columns, the figure behind most of the expected numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Tesk/MusicView/Core/MusicViewport.h"
#include "Tesk/MusicView/Core/SpectrogramDrawing.h"
#include "support/RenderedSong.h"

using namespace TeskMusicView;
using MusicViewTests::RenderedSong;

namespace {

// The views as plain numbers: what the mapping reads of them and what it asks of them.
struct Views final : MusicViewportHost {
    double width = 100;
    // The scroll position of the fake views: scrolling writes its x, and both the note lane and
    // the playhead lane are read from it, so the two move together.
    ViewportRect clip{0, 0, 100, 300};
    bool loaded = true;
    // −1 means that no content size has been set yet.
    double contentWidth = -1, contentHeight = -1;
    double widthChange = 0, originChange = 0;
    int laneInvalidations = 0;

    bool isViewLoaded() const override { return loaded; }
    double rootFrameWidth() const override { return width; }
    double rootBoundsWidth() const override { return width; }
    std::optional<ViewportRect> noteEntryClipBounds() const override { return clip; }
    std::optional<ViewportRect> playheadVisibleRect() const override { return ViewportRect{clip.x, 0, clip.width, 300}; }
    void setContentSize(double w, double h) override {
        contentWidth = w;
        contentHeight = h;
    }
    void scrollNoteEntryTo(double x) override { clip.x = x; }
    void invalidateLaneLayouts(double w, double o) override {
        // Calls are counted, but just the latest width and origin changes are kept, so tests
        // compare the count before and after a step.
        ++laneInvalidations;
        widthChange = w;
        originChange = o;
    }
};

std::shared_ptr<ZOLTMIR::Spectrogram> analysisGeometry() {
    return ZOLTMIR::Spectrogram::initWithSampleRate(11025, 512, 128, 5, 22, 108, 4096);
}

// 640000 frames: 50 x 128 x 100, so the maximum zoom is 50 at 100 points.
struct Song {
    RenderedSong song{"viewport", 640000 / RenderedSong::sampleRate, {}};
    RenderedSong::Playback playback = song.play();
};

Song& song() {
    // Built on first use and shared by the tests that follow in the same process. A setting
    // changed on its controller outlasts the test, so it has to be put back.
    static Song s;
    return s;
}

struct Viewport {
    // Declared before the viewport, whose initializer takes it.
    std::shared_ptr<Views> views = std::make_shared<Views>();
    MusicViewport viewport{views};
    explicit Viewport(double width = 100, bool withPlayback = true) {
        views->width = width;
        // The clip has a width of its own. Left at 100, it would disagree with the root view about
        // how much of the song is in sight.
        views->clip.width = width;
        viewport.setSpectrogram(analysisGeometry());
        if (withPlayback) {
            viewport.setPlaybackInfoManager(song().playback.controller);
            viewport.setBeatsInfoManager(song().playback.controller);
        }
        // Comes last because the maximum zoom needs the width, the spectrogram and the song's
        // length together.
        viewport.recalculateViewBounds();
    }
};

}  // namespace

TEST(MusicViewport, ZoomCurveAndItsInverse) {
    // 0.08272 equals 1/50 + 49/50 × 0.4³: the curve starts at the scale that fits the song in the
    // view and ends at 1.
    EXPECT_NEAR(SpectrogramDrawing::zoomLevelForZoom(0.4, 50), 0.08272, 1e-12);
    EXPECT_NEAR(SpectrogramDrawing::zoomForZoomLevel(0.08272, 50), 0.4, 1e-12);
    EXPECT_DOUBLE_EQ(SpectrogramDrawing::zoomLevelForZoom(0, 50), 1.0 / 50);
    EXPECT_DOUBLE_EQ(SpectrogramDrawing::zoomLevelForZoom(1, 50), 1.0);
    for (double z : {0.0, 0.3, 1.0}) EXPECT_DOUBLE_EQ(SpectrogramDrawing::zoomLevelForZoom(z, 1), 1.0) << z;
    // With a maximum of 1 the curve is flat, so no zoom belongs to 0.5. The inverse then gives a
    // value that is not finite, which callers have to expect.
    EXPECT_FALSE(std::isfinite(SpectrogramDrawing::zoomForZoomLevel(0.5, 1)));
}

TEST(MusicViewport, MaximumZoomSpansTheSongAcrossTheView) {
    Viewport v;
    EXPECT_DOUBLE_EQ(v.viewport.maximumZoomLevel(), 50.0);
    // 688 is (108 − 22) × 8: the difference of the two notes, not their count, so the row of note
    // 108 begins right at the upper edge.
    EXPECT_EQ(v.views->contentHeight, 688);  // notes 22 to 108, 8 points each

    v.viewport.setZoomLevel(0, 0, true);
    // The end of the song may be rounded down to a whole point, hence the tolerance of one.
    EXPECT_NEAR(v.viewport.lastSamplePoint(), 100, 1);
    v.viewport.setZoomLevel(1, 0, true);
    EXPECT_DOUBLE_EQ(v.viewport.pointFromSample(128 * 37), 37);
    EXPECT_DOUBLE_EQ(v.views->contentWidth, 5000);

    // A song that fits the view at scale 1 has no zoom to speak of.
    Viewport wide(10000);
    // The song's 5000 columns are fewer than the 10000 points, and the maximum is held at 1
    // instead of falling to 0.5.
    EXPECT_DOUBLE_EQ(wide.viewport.maximumZoomLevel(), 1.0);

    // Nothing is computed before the view is loaded.
    auto views = std::make_shared<Views>();
    views->loaded = false;
    MusicViewport unloaded(views);
    unloaded.setSpectrogram(analysisGeometry());
    // The spectrogram is present, so it is the unloaded view that keeps the maximum at 0.
    unloaded.updateMaximumZoomLevel();
    EXPECT_EQ(unloaded.maximumZoomLevel(), 0);
}

// The view shows the zooms from 0 (the whole song in the view) to 1 (a spectrogram
// column a point); one beyond, as a damaged document holds, is held to that.
TEST(MusicViewport, AZoomBeyondWhatTheViewShowsIsHeldToIt) {
    const struct {
        double asked, held;
    } cases[] = {{1e4, 1}, {1e6, 1}, {-2, 0}, {0.5, 0.5}, {std::nan(""), MusicViewport::initialZoomLevel},
                 {INFINITY, MusicViewport::initialZoomLevel}};
    for (const auto& c : cases) {
        Viewport v;
        v.viewport.setZoomLevel(c.asked, 0, true);
        // Finite values go to the nearer end of 0 to 1, while NaN and infinity fall back to the
        // initial zoom.
        EXPECT_DOUBLE_EQ(v.viewport.zoomLevel(), c.held) << c.asked;
        EXPECT_LE(v.views->contentWidth, 5000) << c.asked << ": wider than a column a point";
    }
}

TEST(MusicViewport, FrameToPointToFrameStaysWithinOneFrame) {
    for (double zoom : {0.0, 0.4, 1.0}) {
        Viewport v;
        v.viewport.setZoomLevel(zoom, 0, true);
        // 6400 frames a point at zoom 0 and 128 at zoom 1; this bounds how far a whole round trip
        // may move a frame.
        const double framesPerPoint = v.viewport.fractionalSampleFromPoint(1.0);
        // 127 and 128 lie on either side of a column's edge, and 639998 is next to the last frame.
        for (std::int64_t frame : {std::int64_t(0), std::int64_t(1), std::int64_t(127), std::int64_t(128),
                                   std::int64_t(1305), std::int64_t(99999), std::int64_t(333333),
                                   std::int64_t(639998)}) {
            // The fractional way round is exact to a frame.
            const double back = v.viewport.fractionalSampleFromPoint(v.viewport.pointFromFractionalSample(double(frame)));
            EXPECT_NEAR(back, double(frame), 1.0) << "zoom " << zoom << " frame " << frame;
            // The whole way round never comes out earlier (floor one way, ceiling the other)
            // and lands on the point's first frame.
            const std::int64_t whole = v.viewport.sampleFromPoint(v.viewport.pointFromSample(frame));
            // At zoom 1, frame 1305 floors to point 10, which gives back frame 1280, 25 frames
            // earlier.
            EXPECT_LE(whole, frame) << "zoom " << zoom << " frame " << frame;
            EXPECT_LE(double(frame - whole), framesPerPoint) << "zoom " << zoom << " frame " << frame;
            // The frame that comes back belongs to the same point, so repeating the round trip
            // does not drift to the left.
            EXPECT_EQ(v.viewport.pointFromSample(whole), v.viewport.pointFromSample(frame)) << zoom << " " << frame;
        }
    }
}

TEST(MusicViewport, PointsRoundDownAndFramesUpWithinTheSong) {
    Viewport v;
    v.viewport.setZoomLevel(1, 0, true);  // 128 frames a point
    // Frame 1369 lies at 10.695 points and is floored to 10.
    EXPECT_EQ(v.viewport.pointFromSample(std::int64_t(10.7 * 128)), 10);
    EXPECT_EQ(v.viewport.sampleFromPoint(10.2), 1306);  // ceiling of 1305.6
    EXPECT_EQ(v.viewport.sampleFromPoint(-5), 0);
    // Points past the end give the last frame, 639999, rather than the length, so the result is a
    // valid frame of the song.
    EXPECT_EQ(v.viewport.sampleFromPoint(1e7), 639999);
    EXPECT_EQ(v.viewport.fractionalSampleFromPoint(-5), 0);
    EXPECT_EQ(v.viewport.fractionalSampleFromPoint(NAN), 0);
    EXPECT_EQ(v.viewport.fractionalSampleFromPoint(1e7), 639999);

    // Without a playback there is no song: every point reads as frame -1.
    Viewport silent(100, false);
    EXPECT_EQ(silent.viewport.sampleFromPoint(10), -1);
    EXPECT_EQ(silent.viewport.idealSampleStep(), 0);
}

TEST(MusicViewport, NotesAndRows) {
    Viewport v;
    // Rows are 8 points high from note 22, and the result is held to 22 to 108: y 376 is row 47,
    // note 69. The shift counts in whole rows with halves going to the even number, so 0.5 moves
    // nothing, while 1.5 and 2.5 both take off two rows and −1.5 adds two.
    struct Case {
        double y, shift;
        int note;
    } toNote[] = {{700, 0, 108}, {-3, 0, 22}, {0, 0, 22}, {7.9, 0, 22}, {8, 0, 23}, {376, 0, 69},
                  {376, 0.5, 69}, {376, 1.5, 67}, {376, 2.5, 67}, {376, -1.5, 71}};
    const auto& spectrogram = *v.viewport.spectrogram();
    for (const auto& c : toNote)
        EXPECT_EQ(SpectrogramDrawing::noteFromPoint(spectrogram, c.y, c.shift), c.note) << c.y << " " << c.shift;
    // The opposite direction adds the rounded shift: note 69 at 1.5 is (47 + 2) × 8 = 392, the
    // point from which the table above comes back to a transposed note.
    struct {
        int note;
        double shift, y;
    } toPoint[] = {{22, 0, 0}, {69, 0, 376}, {69, 0.5, 376}, {69, 1.5, 392}, {69, 2, 392}, {108, 0, 688}};
    for (const auto& c : toPoint)
        EXPECT_EQ(SpectrogramDrawing::pointFromNote(spectrogram, c.note, c.shift), c.y) << c.note << " " << c.shift;
    // The viewport's untransposed forms, and the combined pitch offset: none at rest.
    EXPECT_EQ(v.viewport.pointFromNote(69, false), 376);
    EXPECT_EQ(v.viewport.noteFromPoint(376, false), 69);
    EXPECT_EQ(v.viewport.pointFromCombinedPitchAdjustment(), 0);
    EXPECT_EQ(v.viewport.startNote(), 22);
    EXPECT_EQ(v.viewport.endNote(), 108);
}

TEST(MusicViewport, TranspositionMovesRowsUpAndReadsClicksDown) {
    Viewport v;
    auto& controller = *song().playback.controller;
    controller.setTranspositionInterval(2);
    // Two semitones lift the note by two rows, from 376 to 392. Reading 392 back takes them off
    // again, so a click on the raised row names the original note.
    EXPECT_EQ(v.viewport.pointFromNote(69), 392);
    EXPECT_EQ(v.viewport.noteFromPoint(392.0), 69);
    EXPECT_EQ(v.viewport.pointFromNote(69, false), 376);
    EXPECT_DOUBLE_EQ(v.viewport.pointFromCombinedPitchAdjustment(), 8 * controller.combinedPitchAdjustment());
    // The controller belongs to the shared song, so the transposition must not be left behind. The
    // checks above are EXPECTs, which carry on after a failure, so this line is still reached.
    controller.setTranspositionInterval(0);
}

TEST(MusicViewport, FittingARange) {
    Viewport v;
    // 100 frames are less than one column and would ask for more than the largest zoom, so the
    // answer stops at 1.
    EXPECT_DOUBLE_EQ(v.viewport.zoomLevelToFitRange(0, 100), 1.0);
    // Half the song across 60 of the 100 points.
    const double zoom = v.viewport.zoomLevelToFitRange(0, 320000);
    v.viewport.setZoomLevel(zoom, 0, true);
    EXPECT_NEAR(v.viewport.pointFromSample(320000), 60, 1);
    // A fitted range starts 20 points in from the left. At this zoom frame 6400 is on point 1, so
    // the start is point −19, which reads as frame 0.
    EXPECT_EQ(v.viewport.startFrameForRange(128 * 50, 100), v.viewport.sampleFromPoint(v.viewport.pointFromSample(6400) - 20));

    Viewport wide(10000);
    // Where the whole song fits at scale 1 there is no range to zoom in on, and the answer is 0.
    EXPECT_EQ(wide.viewport.zoomLevelToFitRange(0, 100), 0.0);

    auto views = std::make_shared<Views>();
    MusicViewport bare(views);
    // The same answer stands in when there is neither a spectrogram nor a song.
    EXPECT_EQ(bare.zoomLevelToFitRange(0, 100), 0.0);
}

TEST(MusicViewport, ZoomingKeepsTheAnchorOrTheLeftEdge) {
    // At zoom 1 a point is 128 frames, so the view scrolled to 200 shows points 200 to 300. The
    // anchors at 250, 900, 20 and 400 thus lie in sight, to the right, to the left, and to the
    // right again but with the cursor rule switched off.
    struct Case {
        const char* what;
        double scrollX;
        std::int64_t anchor;
        bool ignoringCursor;
        bool keepsAnchorDistance;
    } cases[] = {
        {"anchor in sight", 200, 128 * 250, false, true},
        {"anchor off to the right", 200, 128 * 900, false, false},
        {"anchor off to the left", 200, 128 * 20, false, false},
        {"pinch: the anchor keeps its distance, in sight or not", 200, 128 * 400, true, true},
    };
    for (const auto& c : cases) {
        Viewport v;
        v.viewport.setZoomLevel(1, 0, true);
        // Set after the first zoom, which may scroll the view itself.
        v.views->clip.x = c.scrollX;
        const std::int64_t leftFrame = v.viewport.visibleStartFrame();
        const double distance = v.viewport.pointFromSample(c.anchor) - c.scrollX;
        const double oldEnd = v.viewport.lastSamplePoint();
        v.viewport.setZoomLevel(0.8, c.anchor, c.ignoringCursor);
        EXPECT_DOUBLE_EQ(v.viewport.zoomLevel(), 0.8) << c.what;
        if (c.keepsAnchorDistance) {
            EXPECT_NEAR(v.viewport.pointFromSample(c.anchor) - v.views->clip.x, distance, 1.0) << c.what;
        } else {
            // An anchor out of sight is ignored and the left edge holds instead, to within one
            // point's frames at the new zoom.
            EXPECT_NEAR(double(v.viewport.visibleStartFrame()), double(leftFrame), v.viewport.fractionalSampleFromPoint(1))
                << c.what;
        }
        // The lanes are told by how much the song's end moved, a negative number when zooming out.
        EXPECT_DOUBLE_EQ(v.views->widthChange, v.viewport.lastSamplePoint() - oldEnd) << c.what;
    }
    // The plain setter zooms around the playback frame.
    Viewport v;
    // An empty zoom counts as 0, the whole song in the view.
    v.viewport.setZoomLevel(std::optional<double>());
    EXPECT_EQ(v.viewport.zoomLevel(), 0);
}

// The scale follows the maximum zoom, and the maximum the view's width: a new
// width is a new scale, which every lane hears of at once, as after a zoom,
// whatever it laid out for its own new size before. A song that fits the
// view at every width has one scale.
TEST(MusicViewport, ANewWidthIsANewScaleForTheLanes) {
    Viewport v;
    v.viewport.setZoomLevel(0.4, 0, true);
    const struct {
        // The maximum zoom is 5000 columns divided by the width: 62.5 at 80 points, 50 at 100,
        // about 38.5 at 130. The second 100 repeats the width before it, so nothing may be sent.
        double width;
        bool newScale;
    } steps[] = {{80, true}, {100, true}, {100, false}, {130, true}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.width);
        const int before = v.views->laneInvalidations;
        // Read before the resize, since the width change is the distance the song's end moves.
        const double oldEnd = v.viewport.lastSamplePoint();
        v.views->width = v.views->clip.width = step.width;
        v.viewport.recalculateViewBounds();
        EXPECT_EQ(v.views->laneInvalidations - before, step.newScale ? 1 : 0);
        if (step.newScale) {
            EXPECT_DOUBLE_EQ(v.views->widthChange, v.viewport.lastSamplePoint() - oldEnd);
            EXPECT_EQ(v.views->originChange, 0) << "the music view keeps its scroll origin";
        }
    }
    Viewport fits(10000);
    const int before = fits.views->laneInvalidations;
    // 9000 points still hold all 5000 columns, so the maximum, and with it the scale, stays at 1.
    fits.views->width = 9000;
    fits.viewport.recalculateViewBounds();
    EXPECT_EQ(fits.views->laneInvalidations, before);
}

TEST(MusicViewport, IdealStepIsTheFirstAtLeastTenPointsWide) {
    Viewport close;
    close.viewport.setZoomLevel(1, 0, true);
    EXPECT_EQ(close.viewport.idealSampleStep(), 4410);  // 34 points

    Viewport widest(100);
    widest.viewport.setZoomLevel(0, 0, true);  // 6400 frames a point
    EXPECT_EQ(widest.viewport.idealSampleStep(), 88200);  // 1 s is 6.9 points, 2 s 13.8

    // Fitting 640000 frames into 20 points leaves the 6 s step too narrow, and the next one taken,
    // 529200 frames or 12 s, is 16.5 points wide.
    Viewport narrow(20);  // 32000 frames a point
    narrow.viewport.setZoomLevel(0, 0, true);
    EXPECT_EQ(narrow.viewport.idealSampleStep(), 529200);  // 6 s is 8.3 points
}

TEST(MusicViewport, VisibleFramesFollowThePlayheadLane) {
    Viewport v;
    v.viewport.setZoomLevel(1, 0, true);
    v.views->clip.x = 100;
    // The view covers points 100 to 200, which are frames 100 × 128 to 200 × 128.
    EXPECT_EQ(v.viewport.visibleStartFrame(), 12800);
    EXPECT_EQ(v.viewport.visibleEndFrame(), 25600);
    // The second number of the range is its length, not its end; here both happen to equal 12800
    // less than the end frame.
    EXPECT_EQ(v.viewport.visibleFrameRange(), std::make_pair(std::int64_t(12800), std::int64_t(12800)));
    v.viewport.setVisibleStartFrame(128 * 40);
    // Setting the first visible frame is a scroll: frame 5120 is point 40, and the host's clip
    // moves there.
    EXPECT_EQ(v.views->clip.x, 40);
    EXPECT_EQ(v.viewport.viewportRect(), v.views->clip);
}
