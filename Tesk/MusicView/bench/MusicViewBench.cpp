// Drawing the music view of a four-minute song at 1920 x 1080, offscreen, with
// the playhead moving: a scroll sweep at several zooms (the tiles in sight are
// kept scaled, so scrolling copies pixels) and a zoom sweep (every frame at a new
// scale). The target is 8 ms a frame at any zoom (120 frames a second), and the
// first picture within 100 ms of the spectrogram's first segment.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <memory>

#include "Platform/Dispatch.h"
#include "Tavrin/Observation.h"
#include "support/MusicViewStage.h"
#include "support/RenderedSong.h"

using namespace MusicViewTests;

namespace {

struct Fixture {
    RenderedSong song{"bench", 240, sampleTune(240)};
    std::shared_ptr<ZOLTMIR::Spectrogram> spectrogram = song.analyse(440);
    RenderedSong::Playback playback = song.play();
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

std::unique_ptr<MusicViewStage> makeStage() {
    auto stage = std::make_unique<MusicViewStage>(fixture().spectrogram, fixture().playback.controller, 360);
    stage->resize(1920, 1080);
    return stage;
}

// One frame as the window draws it: the whole stage into an image.
void drawFrame(MusicViewStage& stage, QImage& target) {
    QPainter painter(&target);
    stage.render(&painter);
}

void BM_ScrollWithPlayhead(benchmark::State& state) {
    auto stage = makeStage();
    auto& viewport = stage->viewport();
    viewport.setZoomLevel(double(state.range(0)) / 100.0, 0, true);
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    const double end = std::max(1.0, viewport.lastSamplePoint() - 1920);
    const std::int64_t frames = fixture().song.frames();
    double x = 0;
    std::int64_t frame = 0;
    for (auto _ : state) {
        stage->scrollTo(x);
        fixture().playback.controller->seekToFrame(frame);
        drawFrame(*stage, target);
        x = x + 24 > end ? 0 : x + 24;
        frame = (frame + 4410) % frames;
    }
}
BENCHMARK(BM_ScrollWithPlayhead)->Arg(0)->Arg(40)->Arg(70)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_ZoomSweep(benchmark::State& state) {
    auto stage = makeStage();
    auto& viewport = stage->viewport();
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    const std::int64_t anchor = fixture().song.frames() / 2;
    int step = 0;
    for (auto _ : state) {
        const double zoom = double(step % 101) / 100.0;
        viewport.setZoomLevel(zoom, anchor, true);
        drawFrame(*stage, target);
        ++step;
    }
}
BENCHMARK(BM_ZoomSweep)->Unit(benchmark::kMillisecond);

// From a fresh display over a song whose first segment has just arrived to its first picture.
void BM_FirstPictureAfterFirstSegment(benchmark::State& state) {
    auto& source = *fixture().spectrogram;
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        auto fresh = ZOLTMIR::Spectrogram::initWithSampleRate(source.sampleRate(), source.blockLength(),
                                                              source.skipLength(), source.binsPerNote(),
                                                              source.startNote(), source.endNote(), 0);
        fresh->setLength(source.length());
        auto stage = std::make_unique<MusicViewStage>(fresh, fixture().playback.controller, 360);
        stage->resize(1920, 1080);
        const std::size_t columns = source.frequencyBinCount();
        auto values = ZOLTRealVector::initWithData(
            std::span(source.matrixRepresentation()->components(), std::size_t(source.blockLength()) * columns));
        auto first = ZOLTRealMatrix::initWithRealVector(values, source.blockLength(), columns);
        fresh->insertConstantQBlock(*first, 0);
        state.ResumeTiming();
        Platform::drainMainQueue();
        drawFrame(*stage, target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_FirstPictureAfterFirstSegment)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Tavrin::driveMainQueueWithEventLoop();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
