/*
 * Checks the spectrogram display from the tile data up to the painted pixels, using a synthesised
 * tone whose row is known in advance. Most tests put a Tone's spectrogram in a shown stage, scroll
 * to the rows around A4, grab a picture and measure the ink or contrast along a note's row. Others
 * work directly on the quads, or on a display controller without a stage, to check colour tables,
 * image lifetime, fallbacks and notifications. Rows must be scrolled into sight before they are
 * measured, and notifications that come through the main queue need it drained before their effect
 * can be seen.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <QApplication>
#include <QImage>

#include <cmath>

#include "Platform/Dispatch.h"
#include "Platform/NotificationCenter.h"
#include "Tesk/Document/TeskDocument.h"
#include "Tesk/MusicView/Core/SpectrogramDrawing.h"
#include "TestSupport/Qt/WidgetProbe.h"
#include "support/MusicViewStage.h"
#include "support/RenderedSong.h"

using namespace TeskMusicView;
using namespace MusicViewTests;

namespace {

// A tone alone, its spectrogram computed around A4 = `tuning`.
struct Tone {
    // The constructor's initialisers for spectrogram and playback both call into song, so song has
    // to remain the first member.
    RenderedSong song;
    std::shared_ptr<ZOLTMIR::Spectrogram> spectrogram;
    RenderedSong::Playback playback;
    Tone(const std::string& name, double frequency, double tuning)
        : song(name, 6, {{0.5, 5.0, frequency, 0.5, 1, 0.0}}), spectrogram(song.analyse(tuning)), playback(song.play()) {}
};

// How much the spectrogram darkens the light background along a note's row,
// over the tone's middle (the view drawn as it stands).
double inkOfRow(MusicViewStage& stage, int note) {
    const QImage picture = TestSupport::grab(&stage);
    auto& viewport = stage.viewport();
    const auto origin = stage.display().renderController()->renderData().viewportOrigin;
    const double viewHeight = stage.spectrogramView()->visibleRect().height();
    // The row's middle, in the view (y down).
    const double rowMiddle = viewHeight - (viewport.pointFromNote(note, false) + 4 - origin.y);
    const int x0 = int(viewport.pointFromSample(std::int64_t(2.0 * RenderedSong::sampleRate)) - origin.x);
    const int x1 = int(viewport.pointFromSample(std::int64_t(4.5 * RenderedSong::sampleRate)) - origin.x);
    double ink = 0;
    int count = 0;
    // Five pixel rows around the middle stay inside the row's 8 points, so neighbouring notes do
    // not leak into the mean.
    for (int y = int(rowMiddle) - 2; y <= int(rowMiddle) + 2; ++y) {
        // The leftmost 24 pixels are left out, and the right end is held to the picture's width so
        // that no pixel is read beyond it.
        for (int x = std::max(x0, 24); x < std::min(x1, picture.width()); ++x) {
            ink += 255 - qGray(picture.pixel(x, y));
            ++count;
        }
    }
    // With no columns in sight there is nothing to average, and the result is 0 rather than a
    // division by zero.
    return count ? ink / count : 0;
}

std::unique_ptr<MusicViewStage> stageOver(std::shared_ptr<ZOLTMIR::Spectrogram> spectrogram,
                                          std::shared_ptr<TeskAudio::TeskPlaybackController> playback) {
    auto stage = std::make_unique<MusicViewStage>(std::move(spectrogram), std::move(playback));
    // The light palette is what inkOfRow counts on; a test that wants the dark one sets it
    // afterwards.
    stage->setPalette(Tavrin::palette(Tavrin::Appearance::light));
    stage->resize(900, 500);
    stage->show();
    QApplication::processEvents();
    stage->viewport().setZoomLevel(0, 0, true);
    return stage;
}

// Shows the rows around A4 at the bottom third of the view.
void lookAtA4(MusicViewStage& stage) { stage.scrollTo(0, stage.viewport().pointFromNote(50, false)); }

class Lines final : public TeskTimelineViewportDataSource {
public:
    // Public so that a test can change the lines between notifications; the getter hands out a
    // copy.
    std::vector<double> points;
    std::vector<double> majorLinePoints() const override { return points; }
};

}  // namespace

TEST(SpectrogramDisplay, ATone440LightsTheRowOfA4AndNothingAnOctaveAway) {
    // The tone is played at the tuning frequency itself, so it belongs in the row of note 69 both
    // times; at 452 this holds only if the analysis follows the tuning.
    for (double tuning : {440.0, 452.0}) {
        Tone tone("a4-" + std::to_string(int(tuning)), tuning, tuning);
        auto stage = stageOver(tone.spectrogram, tone.playback.controller);
        lookAtA4(*stage);
        const double a4 = inkOfRow(*stage, 69);
        TestSupport::savePicture(TestSupport::grab(stage.get()), "tone-" + std::to_string(int(tuning)));
        EXPECT_GT(a4, 60) << tuning;
        // An octave either way, then the direct neighbours. The limit is relative to the ink of
        // A4, so it does not depend on how dark the tone itself comes out.
        for (int away : {57, 81, 68, 70}) EXPECT_LT(inkOfRow(*stage, away), a4 / 4) << tuning << " note " << away;
    }
}

TEST(SpectrogramDisplay, ThePitchAdjustmentLiftsTheImageButNotTheGrid) {
    Tone tone("lift", 440, 440);
    auto stage = stageOver(tone.spectrogram, tone.playback.controller);
    lookAtA4(*stage);
    tone.playback.controller->setTranspositionInterval(1);
    stage->display().setPitchAdjustment(tone.playback.controller->combinedPitchAdjustment());
    // One semitone is one row, 8 points. inkOfRow does not take this offset into account, so the
    // lifted tone is found in the row of note 70 and leaves that of 69.
    EXPECT_DOUBLE_EQ(stage->display().renderController()->renderData().pitchAdjustmentOffset, 8);
    EXPECT_GT(inkOfRow(*stage, 70), 60);
    EXPECT_LT(inkOfRow(*stage, 69), 30);
}

TEST(SpectrogramDisplay, LateSegmentsAppearAsTheAnalysisDeliversThem) {
    Tone tone("late", 440, 440);
    const auto& source = *tone.spectrogram;
    // Same shape as the analysed spectrogram but without its data, so the test decides when the
    // content arrives.
    auto fresh = ZOLTMIR::Spectrogram::initWithSampleRate(source.sampleRate(), source.blockLength(), source.skipLength(),
                                                          source.binsPerNote(), source.startNote(), source.endNote(), 0);
    fresh->setLength(source.length());
    auto stage = stageOver(fresh, tone.playback.controller);
    lookAtA4(*stage);
    // The analysis sizes the spectrogram first: its segments are there, silent.
    auto& quads = stage->display().renderer()->spectrogram();
    EXPECT_EQ(quads.textureCount(), fresh->imageSegmentCount());
    EXPECT_LT(inkOfRow(*stage, 69), 30) << "only the grid before the first block";

    const std::size_t columns = source.frequencyBinCount();
    // Wraps the finished analysis, length rows by columns bins, as a single block; inserting it at
    // 0 fills the whole length at once.
    auto block = ZOLTRealMatrix::initWithRealVector(
        ZOLTRealVector::initWithData(std::span(source.matrixRepresentation()->components(), source.length() * columns)),
        source.length(), columns);
    fresh->insertConstantQBlock(*block, 0);
    EXPECT_LT(inkOfRow(*stage, 69), 30) << "the notification comes through the main queue";
    // Until the queue is drained the display has not heard of the block, which is why the same row
    // is measured before and after this call.
    Platform::drainMainQueue();
    EXPECT_GT(inkOfRow(*stage, 69), 60);

    // Announced again, a segment replaces its tile.
    fresh->notifyDelegateOfSegmentAtIndex(0);
    EXPECT_EQ(quads.textureCount(), fresh->imageSegmentCount());
    EXPECT_EQ(stage->display().renderController()->renderData().spectrogramTiles.size(), fresh->imageSegmentCount());
    // A notification for a segment that does not exist, or from another spectrogram, adds nothing.
    Platform::NotificationCenter::defaultCenter().post(ZOLTMIR::SpectrogramDidProcessBlockNotification,
                                                       static_cast<const ZOLTMIR::Spectrogram*>(fresh.get()),
                                                       ZOLTMIR::SpectrogramBlockInfo{999, {}});
    Platform::NotificationCenter::defaultCenter().post(ZOLTMIR::SpectrogramDidProcessBlockNotification,
                                                       static_cast<const ZOLTMIR::Spectrogram*>(tone.spectrogram.get()),
                                                       ZOLTMIR::SpectrogramBlockInfo{0, {}});
    EXPECT_EQ(quads.textureCount(), fresh->imageSegmentCount());
}

TEST(SpectrogramDisplay, IntensityRecoloursWithoutRebuildingTiles) {
    Tone tone("intensity", 440, 440);
    auto stage = stageOver(tone.spectrogram, tone.playback.controller);
    lookAtA4(*stage);
    auto& quads = stage->display().renderer()->spectrogram();
    const QImage* tile = quads.texture(0);
    ASSERT_TRUE(tile);
    // constBits reads the address without detaching; bits() could copy a shared buffer and so move
    // the very pixels whose place is being checked.
    const uchar* bits = tile->constBits();
    // The quiet edges of the tone show more at a higher intensity.
    auto ink = [&] {
        const QImage picture = TestSupport::grab(stage.get());
        double sum = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 24; x < picture.width(); ++x) sum += 255 - qGray(picture.pixel(x, y));
        return sum;
    };
    const double before = ink();
    stage->display().setIntensity(1.0);
    const double after = ink();
    // The same image object with the same pixel buffer shows that only the colours changed and
    // that the tile was not built again.
    EXPECT_EQ(quads.texture(0), tile);
    EXPECT_EQ(quads.texture(0)->constBits(), bits) << "the tile's pixels stay where they were";
    EXPECT_GT(after, before + 10000);
    EXPECT_EQ(stage->display().renderController()->renderData().intensity, 1.0);
    // The ends of the scale hold whatever the intensity: value 0 is fully transparent, and 255 is
    // fully opaque even at intensity 0.
    EXPECT_EQ(TeskMetalSpectrogramRenderer::colorForValue(0, 0.5, QColor(140, 156, 172)), 0u);
    EXPECT_EQ(qAlpha(TeskMetalSpectrogramRenderer::colorForValue(255, 0.0, QColor(140, 156, 172))), 255);
}

TEST(SpectrogramDisplay, TheLoudestBinStandsOutAtTheDefaultIntensityInBothAppearances) {
    Tone tone("contrast", 440, 440);
    for (auto appearance : {Tavrin::Appearance::light, Tavrin::Appearance::dark}) {
        auto stage = stageOver(tone.spectrogram, tone.playback.controller);
        stage->setPalette(Tavrin::palette(appearance));
        QApplication::processEvents();
        // stageOver starts every stage in light, so this makes sure the palette change has reached
        // the renderer before anything is measured.
        ASSERT_EQ(stage->display().renderer()->appearance(), appearance);
        stage->display().setIntensity(TeskDocument::kDefaultIntensity);
        lookAtA4(*stage);
        const QImage picture = TestSupport::grab(stage.get());
        auto& viewport = stage->viewport();
        const auto origin = stage->display().renderController()->renderData().viewportOrigin;
        const double viewHeight = stage->spectrogramView()->visibleRect().height();
        auto pixel = [&](int note) {
            const double y = viewHeight - (viewport.pointFromNote(note, false) + 4 - origin.y);
            // 3.0 seconds lies within the steady stretch, 2.0 to 4.5, that inkOfRow averages over.
            const double x = viewport.pointFromSample(std::int64_t(3.0 * RenderedSong::sampleRate)) - origin.x;
            return picture.pixel(int(x), int(y));
        };
        // Relative luminance, as contrast between colours is reckoned for legibility.
        auto luminance = [](QRgb rgb) {
            auto linear = [](int c) {
                // Undoes the sRGB curve before the channels are weighted: a grey of 128 gives
                // about 0.216, not 0.5.
                const double v = c / 255.0;
                return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * linear(qRed(rgb)) + 0.7152 * linear(qGreen(rgb)) + 0.0722 * linear(qBlue(rgb));
        };
        // A4 against the silent A an octave below, a row shaded alike.
        const int name = appearance == Tavrin::Appearance::dark ? 1 : 0;
        TestSupport::savePicture(picture, std::string("contrast-") + (name ? "dark" : "light"));
        EXPECT_GT(std::abs(qGray(pixel(69)) - qGray(pixel(57))), 60) << name;
        // At least the 3:1 that a graphic needs to be made out, in either appearance.
        const double a = luminance(pixel(69)), b = luminance(pixel(57));
        // The lighter colour goes on top, since the tone is darker than its background in light
        // and brighter in dark. The ratio runs from 1 for equal colours to 1.05 / 0.05 = 21 for
        // white on black.
        EXPECT_GT((std::max(a, b) + 0.05) / (std::min(a, b) + 0.05), 3.0) << name;
    }
}

TEST(SpectrogramDisplay, TilesAreDrawnInTheColoursTheTableGives) {
    // A drawn texel is the table's colour at the value's opacity: premultiplied,
    // its colour is scaled by that opacity, once.
    Tone tone("table", 440, 440);
    const auto tile = spectrogramTileDescriptor(*tone.spectrogram, 0);
    ASSERT_TRUE(tile);
    SpectrogramQuads quads;
    quads.addTile(*tile, 0);
    const std::pair<QColor, Tavrin::Appearance> tints[] = {{QColor(140, 156, 172), Tavrin::Appearance::light},
                                                          {QColor(255, 255, 255), Tavrin::Appearance::dark}};
    // The same tile goes through all six tables, so a drawing kept from an earlier table would
    // show as mismatches wherever the two differ.
    for (const auto& [tint, appearance] : tints) {
        for (double intensity : {0.0, 0.25, 1.0}) {
            QList<QRgb> colors(256);
            for (int v = 0; v < 256; ++v) colors[v] = TeskMetalSpectrogramRenderer::colorForValue(v, intensity, tint, appearance);
            quads.setColorTable(colors);
            const QImage& indexed = *quads.texture(0);
            // Asking for the tile's own size keeps one drawn pixel to one texel, so no scaling
            // blends neighbours and each can be compared with its table entry.
            const auto drawing = quads.tileForDrawing(0, indexed.size());
            ASSERT_TRUE(drawing.image);
            // The cast to QRgb below needs 32 bits a pixel, and the expected red assumes
            // premultiplied colour.
            ASSERT_EQ(drawing.image->format(), QImage::Format_ARGB32_Premultiplied);
            int mismatches = 0;
            for (int y = 0; y < indexed.height(); y += 3)
                for (int x = 0; x < indexed.width(); x += 7) {
                    const QRgb want = colors[indexed.pixelIndex(x, y)];
                    const int alpha = qAlpha(want);
                    const QRgb got = reinterpret_cast<const QRgb*>(drawing.image->constScanLine(y))[x];
                    // Table colours are not premultiplied. A red of 140 at alpha 128 should be
                    // drawn as about 70; scaled twice it would be about 35, far outside the
                    // tolerance of 1.5 left for rounding.
                    const double wantRed = qRed(want) * alpha / 255.0;
                    if (std::abs(qAlpha(got) - alpha) > 1 || std::abs(qRed(got) - wantRed) > 1.5) ++mismatches;
                }
            EXPECT_EQ(mismatches, 0) << tint.name().toStdString() << " at " << intensity;
        }
    }
}

TEST(SpectrogramDisplay, BuiltOnceAndStillWithoutAViewport) {
    Tone tone("once", 440, 440);
    // The display is given a plain pointer to the viewport, so the viewport is declared first and
    // outlives it.
    MusicViewport viewport;
    viewport.setSpectrogram(tone.spectrogram);
    auto display = TeskMetalSpectrogramDisplayController::create(tone.spectrogram, &viewport, nullptr);
    display->setIntensity(0.7);  // dropped: there is no view yet
    QWidget parent;
    auto* view = display->makeViewWithFrame(QRect(0, 0, 300, 200), &parent);
    EXPECT_EQ(display->renderController()->renderData().intensity, 0);
    // The second call returns the existing view and ignores its frame, so the size stays 300 by
    // 200.
    EXPECT_EQ(display->makeViewWithFrame(QRect(0, 0, 10, 10), &parent), view);
    EXPECT_EQ(view->size(), QSize(300, 200));
    EXPECT_EQ(display->renderer()->spectrogram().textureCount(), tone.spectrogram->imageSegmentCount());

    // Without a viewport: no offset, scale 1, no lines.
    display->setMusicViewportManager(nullptr);
    const auto& environment = display->renderController()->environment();
    EXPECT_EQ(environment.pitchAdjustmentOffset(), 0);
    EXPECT_EQ(environment.zoomScaleValue(), 1.0);
    EXPECT_TRUE(environment.majorLines().empty());

    // And once the display has gone, the closures answer the same.
    auto renderController = display->renderController();
    // The render controller is used after this, so its environment must fall back to defaults
    // rather than reach into the destroyed display.
    display.reset();
    EXPECT_EQ(renderController->environment().zoomScaleValue(), 1.0);
    renderController->apply(SpectrogramRenderEvent::Intensity{0.5});  // no view to mark: nothing happens

    // A view of no size still has a pixel each way.
    parent.show();
    view->resize(0, 0);
    QApplication::processEvents();
    EXPECT_EQ(view->renderer()->backingSize(), QSize(1, 1));
}

TEST(SpectrogramDisplay, ZoomScaleTurnsSpectrogramSamplesIntoPoints) {
    Tone tone("scale", 440, 440);
    auto stage = stageOver(tone.spectrogram, tone.playback.controller);
    stage->viewport().setZoomLevel(1, 0, true);
    // Paints at once, where update() would wait for the event loop, so the render data read next
    // already reflects the new zoom.
    stage->repaint();
    // One point is 128 frames at 44100 Hz, 32 samples at 11025 Hz.
    EXPECT_DOUBLE_EQ(stage->display().renderController()->renderData().zoomScaleValue, 1.0 / 32);
}

TEST(SpectrogramDisplay, GridLinesFollowTheTimelineAndTheBordersStay) {
    Tone tone("lines", 440, 440);
    MusicViewport viewport;
    viewport.setSpectrogram(tone.spectrogram);
    viewport.setPlaybackInfoManager(tone.playback.controller);
    auto lines = std::make_shared<Lines>();
    lines->points = {100, 250};
    auto display = TeskMetalSpectrogramDisplayController::create(tone.spectrogram, &viewport, lines);
    QWidget parent;
    // Set before the view is made, so that the child inherits the dark palette from the start.
    parent.setPalette(Tavrin::palette(Tavrin::Appearance::dark));
    parent.resize(400, 200);
    auto* view = display->makeViewWithFrame(QRect(0, 0, 400, 200), &parent);
    EXPECT_EQ(display->renderController()->renderData().majorLinePoints, (std::vector<float>{100, 250}));
    lines->points = {120};
    // Changing the points is not enough by itself: the render data holds its own list, as floats,
    // and reads the source again on this notification.
    Platform::NotificationCenter::defaultCenter().post(TimelineViewportDataSourceDidUpdateDataNotification,
                                                       static_cast<const void*>(lines.get()));
    EXPECT_EQ(display->renderController()->renderData().majorLinePoints, (std::vector<float>{120}));

    display->renderController()->apply(SpectrogramRenderEvent::ViewportOrigin{{20, 0}});
    QImage picture(400, 200, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so it is filled before the view is rendered onto it.
    picture.fill(Qt::black);
    view->render(&picture);
    TestSupport::savePicture(picture, "lines");
    // The line at document x 120 stands at 100 in the scrolled view; the borders along the edges.
    EXPECT_GT(qGray(picture.pixel(100, 100)), qGray(picture.pixel(90, 100)) + 30);
    // Rows 0 and 199 are the first and last of the 200. Column 200 is well away from the line at
    // 100, so the brightness comes from the borders alone.
    EXPECT_GT(qGray(picture.pixel(200, 0)), 60);
    EXPECT_GT(qGray(picture.pixel(200, 199)), 60);
    EXPECT_EQ(view->renderer()->appearance(), Tavrin::Appearance::dark);

    // The view follows its parent's palette, so no call on the display itself is needed to switch
    // appearance.
    parent.setPalette(Tavrin::palette(Tavrin::Appearance::light));
    EXPECT_EQ(view->renderer()->appearance(), Tavrin::Appearance::light);
    EXPECT_EQ(view->renderer()->spectrogramForegroundColor(), QColor(140, 156, 172));
}

TEST(SpectrogramDisplay, TilesOffScreenLetGoOfTheirImagesAndMakeTheSameAgain) {
    Tone tone("letgo", 440, 440);
    const auto segments = std::int64_t(tone.spectrogram->imageSegmentCount());
    // With a single segment there would be no tile left to fall out of sight.
    ASSERT_GE(segments, 2);
    SpectrogramQuads quads;
    for (std::int64_t index = 0; index < segments; ++index) {
        const auto tile = spectrogramTileDescriptor(*tone.spectrogram, index);
        ASSERT_TRUE(tile) << index;
        quads.addTile(*tile, index);
    }
    // A hidden spectrogram draws no frame: the tiles of its whole song must not be held.
    EXPECT_EQ(quads.imageCount(), 0u) << "a tile holds no image before it is drawn";
    const std::int64_t last = segments - 1;
    // A deep copy, so the reference pixels survive when the tile lets go of its own image.
    const QImage original = quads.texture(last)->copy();
    // Asking for a texture makes its image, so after this loop every tile holds one and the
    // pruning has something to drop.
    for (std::int64_t index = 0; index < segments; ++index) ASSERT_TRUE(quads.texture(index)) << index;
    ASSERT_EQ(quads.imageCount(), std::size_t(segments));
    // Frames that draw only the first tile, as a long song's view shows a few of its many.
    for (int frame = 0; frame < 2; ++frame) {
        // Drawing comes before pruning in each round, so tile 0 counts as in use and keeps its
        // image.
        ASSERT_TRUE(quads.tileForDrawing(0, quads.texture(0)->size()).image);
        quads.pruneScaledTiles();
    }
    EXPECT_EQ(quads.imageCount(), 1u) << "only the tile on screen keeps an image";
    EXPECT_EQ(quads.textureCount(), std::size_t(segments)) << "every tile is still there to be drawn";
    // Scrolled back in: its pixels made again from the spectrogram.
    ASSERT_TRUE(quads.texture(last));
    const QImage& again = *quads.texture(last);
    ASSERT_EQ(again.size(), original.size());
    // Compared row by row over the width alone, at one byte a pixel, because QImage pads its scan
    // lines to 4 bytes and the padding carries no pixels.
    for (int row = 0; row < again.height(); ++row)
        ASSERT_EQ(std::memcmp(again.constScanLine(row), original.constScanLine(row), std::size_t(again.width())), 0)
            << "row " << row;
    // An index past the last tile gives null instead of an image.
    EXPECT_FALSE(quads.texture(segments + 1));
}
