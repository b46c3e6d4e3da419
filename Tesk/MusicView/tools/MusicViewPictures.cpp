// Pictures of the music view for people to look at: a rendered song's
// spectrogram with the keyboard strip, the octave grid and the playhead, in the
// light and the dark palette.
//
//   TeskMusicViewPictures OUTPUT_FOLDER
//
// Writes music-view-light.png and music-view-dark.png.

#include <QApplication>
#include <QFont>
#include <QImage>

#include <cstdio>
#include <filesystem>

#include "Platform/Dispatch.h"
#include "Tavrin/Observation.h"
#include "Tavrin/Resources.h"
#include "support/MusicViewStage.h"
#include "support/RenderedSong.h"

using namespace MusicViewTests;

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setFont(QFont("Noto Sans", 10));
    Tavrin::driveMainQueueWithEventLoop();
    if (argc < 2) {
        std::fprintf(stderr, "usage: TeskMusicViewPictures OUTPUT_FOLDER\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);

    const double seconds = 24;
    RenderedSong song("pictures", seconds, sampleTune(seconds));
    auto spectrogram = song.analyse(440);
    auto playback = song.play();
    playback.controller->seekToFrame(std::int64_t(5.25 * RenderedSong::sampleRate));

    for (auto appearance : {Tavrin::Appearance::light, Tavrin::Appearance::dark}) {
        MusicViewStage stage(spectrogram, playback.controller);
        stage.setPalette(Tavrin::palette(appearance));
        stage.resize(1200, 520);
        // About nine seconds across, the melody's octaves in sight.
        auto& viewport = stage.viewport();
        viewport.setZoomLevel(viewport.zoomLevelToFitRange(0, std::uint64_t(9 * RenderedSong::sampleRate)), 0, true);
        stage.scrollTo(0, viewport.pointFromNote(31, false));
        stage.keyboard()->setDisplayedPitch(ZPitch::pitchWithMIDINote(70));
        stage.keyboard()->setCurrentKey(ZKey(*ZChord::chordWithString("F")));
        stage.keyboard()->setNeedsDisplay();
        stage.show();
        QApplication::processEvents();
        stage.scrollTo(0, viewport.pointFromNote(31, false));
        QApplication::processEvents();
        Platform::drainMainQueue();
        const char* name = appearance == Tavrin::Appearance::light ? "music-view-light.png" : "music-view-dark.png";
        QImage picture = stage.grab().toImage();
        if (!picture.save(QString::fromStdString((out / name).string()))) {
            std::fprintf(stderr, "cannot write %s\n", (out / name).c_str());
            return 1;
        }
        std::printf("%s\n", (out / name).c_str());
    }
    for (const auto& missing : Tavrin::missingResources()) std::fprintf(stderr, "missing resource: %s\n", missing.c_str());
    return Tavrin::missingResources().empty() ? 0 : 1;
}
