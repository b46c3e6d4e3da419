// Pictures of the chord sheet and the tap-the-downbeats sheet for people to look
// at, on a rendered song: the sheet in each layout (wrapped with chord boxes,
// justified with small pianos, subdivided with names), and the tap sheet in the
// middle of an attempt and with its taps refused (a song in 6/8), in the
// light and the dark palette.
//
//   TeskChordSheetPictures OUTPUT_FOLDER
//
// Writes chord-sheet-{wrapped,justified,subdivided}-{light,dark}.png and
// tap-beats-{light,dark}.png and tap-beats-refused-{light,dark}.png.

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollArea>

#include <cstdio>
#include <filesystem>

#include "Platform/Dispatch.h"
#include "Tavrin/Observation.h"
#include "Tavrin/Resources.h"
#include "TeskSongStructure/ChordSheetViews.h"
#include "TeskSongStructure/ChordsController.h"
#include "TeskSongStructure/TapBeatsViews.h"
#include "support/ChordSheetSong.h"

using namespace TeskSongStructure;
using namespace TeskSongStructureTests;
using ZOLTChordDrawing::ChordsViewDisplay;

namespace {

// Alternates between Qt's events and the main queue, since work done by one may post work to the
// other and a single pass could leave a late layout or update undone. The bound of 20 rounds keeps
// it from running forever if something keeps posting.
void settle() {
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        Platform::drainMainQueue();
    }
}

// Renders at two pixels a point: a 900 by 400 widget gives an 1800 by 800 image, while the device
// pixel ratio lets the painter go on working in the widget's own coordinates. The fill comes first
// because a new QImage holds uninitialised pixels, which would show wherever the widget paints
// nothing.
QImage picture(QWidget& widget) {
    QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Tavrin::systemColor("windowBackgroundColor", &widget));
    QPainter painter(&image);
    widget.render(&painter);
    return image;
}

// Reports the outcome and returns it instead of stopping, so that one failed file does not keep
// the remaining pictures from being written.
bool save(const QImage& image, const std::filesystem::path& path) {
    const bool ok = image.save(QString::fromStdString(path.string()));
    std::printf("%s %s\n", ok ? "wrote" : "could not write", path.c_str());
    return ok;
}

// Ignores seeks and auditions and answers kNotFound for the chord editor; the pictures only show
// the sheet, so nothing has to happen behind it.
struct NoEnvironment : TeskChordsControllerEnvironment {
    void seekToChordWithIdentifier(std::uint64_t) override {}
    void seekToBarWithIdentifier(std::uint64_t) override {}
    void auditionChordWithIdentifier(std::uint64_t) override {}
    std::uint64_t presentChordEditorFor(std::uint64_t, const ChordEditorPresentationContext&) override { return kNotFound; }
};

}  // namespace

// Exits with 2 for wrong usage, 1 if a picture could not be saved and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    // Has to precede the QApplication, which picks its platform plugin while being constructed. A
    // value already set by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Tavrin::driveMainQueueWithEventLoop();
    Platform::drainMainQueue();
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    bool ok = true;

    for (const auto appearance : {Tavrin::Appearance::light, Tavrin::Appearance::dark}) {
        const std::string suffix = appearance == Tavrin::Appearance::dark ? "dark" : "light";
        QApplication::setPalette(Tavrin::palette(appearance));
        const struct {
            const char* name;
            ChordsViewDisplay display;
        } layouts[] = {{"Wrapped", ChordsViewDisplay::chordBoxes},
                       {"Justified", ChordsViewDisplay::simplePiano},
                       {"Subdivided", ChordsViewDisplay::names}};
        for (const auto& layout : layouts) {
            // The first section starts at bar 3, so bars 1 and 2 lie outside every section and the
            // sheet shows that case too.
            RenderedSong song(14, {{"Verse", "verse", 3}, {"Chorus", "chorus", 9}});
            // The layout is chosen through the defaults, written before the controller is given
            // them. A new in-memory store for each pass keeps one layout's choice from reaching
            // the next.
            auto defaults = Platform::UserDefaults::inMemory();
            (void)defaults->setObject(layout.name, kChordsViewLayoutStrategyKey);
            TeskChordsController controller(std::make_shared<NoEnvironment>(), defaults);
            QWidget* view = controller.makeViewController()->view();
            view->setPalette(Tavrin::palette(appearance));
            push(song, controller, layout.display);
            view->resize(900, 400);
            view->show();
            settle();
            // The fourth bar's first chord playing (the others dimmed) in the wrapped
            // picture; selected while stopped in the others.
            auto values = chordSheetValues(song, layout.display);
            // Only the chord box layout counts as playing; for the other two the same chord is
            // reflected with playback inactive.
            controller.setPlaybackActive(layout.display == ChordsViewDisplay::chordBoxes);
            controller.reflectPlaying(values.bars[3].id, values.bars[3].content[0].chordID);
            settle();
            auto& sheet = *static_cast<ChordsView*>(view);
            // Tall enough for every section.
            QWidget* last = sheet.sectionViews().back();
            // The bottom edge of the last section in the scrolled content's coordinates, plus the
            // padding. It is valid only for the width just settled, so the resize below keeps 900
            // and changes the height alone.
            const int height = last->mapTo(sheet.scrollArea()->widget(), QPoint(0, last->height())).y() + ChordsView::kPadding;
            view->resize(900, height);
            settle();
            std::string name = layout.name;
            // Lowers only the copy used in the file name: "Wrapped" becomes
            // chord-sheet-wrapped-light.png, while the defaults keep the capitalised value.
            for (auto& c : name) c = char(std::tolower(c));
            ok &= save(picture(*view), out / ("chord-sheet-" + name + "-" + suffix + ".png"));
        }
        {
            RenderedSong song(16, {});
            auto environment = std::make_shared<TapEnvironment>(song);
            // 2.0 seconds at 22050 frames a second make 44100 frames a bar.
            const auto barFrames = std::int64_t(RenderedSong::kBarSeconds * RenderedSong::kSampleRate);
            TeskTapBeatsController controller(2 * barFrames, environment);
            auto hosted = controller.makeViewController();
            hosted->view()->setPalette(Tavrin::palette(appearance));
            hosted->view()->resize(720, 400);
            hosted->view()->show();
            settle();
            // Three bars tapped, the playhead past the third.
            controller.playbackDidStart();
            // Each tap lands 500 frames, about 23 ms, after a multiple of the bar length: frames
            // 132800, 176900 and 221000. The current frame is moved before recordTap, which is
            // given no position of its own.
            for (int bar = 3; bar <= 5; ++bar) {
                controller.updateCurrentFrame(bar * barFrames + 500);
                controller.model()->recordTap();
            }
            // 5 * 44100 + 14700 = 235200, a third of a bar beyond the last bar line. Playback is
            // not stopped, so the picture catches the attempt under way.
            controller.updateCurrentFrame(5 * barFrames + barFrames / 3);
            settle();
            ok &= save(picture(*hosted->view()), out / ("tap-beats-" + suffix + ".png"));
        }
        {
            // Taps on a song in 6/8: refused, and the sheet says why.
            RenderedSong song(16, {});
            (void)song.noteEntries->setTimeSignature(6, 8);
            auto environment = std::make_shared<TapEnvironment>(song);
            const auto barFrames = std::int64_t(RenderedSong::kBarSeconds * RenderedSong::kSampleRate);
            TeskTapBeatsController controller(2 * barFrames, environment);
            auto hosted = controller.makeViewController();
            hosted->view()->setPalette(Tavrin::palette(appearance));
            hosted->view()->resize(720, 400);
            hosted->view()->show();
            settle();
            controller.playbackDidStart();
            for (int bar = 3; bar <= 5; ++bar) {
                controller.updateCurrentFrame(bar * barFrames + 500);
                controller.model()->recordTap();
            }
            controller.updateCurrentFrame(5 * barFrames + barFrames / 3);
            // Here the attempt is ended, unlike in the picture before, and the sheet is then given
            // four settles, 80 rounds in all, before it is drawn.
            controller.playbackDidStop();
            for (int i = 0; i < 4; ++i) settle();
            ok &= save(picture(*hosted->view()), out / ("tap-beats-refused-" + suffix + ".png"));
        }
    }
    return ok ? 0 : 1;
}
