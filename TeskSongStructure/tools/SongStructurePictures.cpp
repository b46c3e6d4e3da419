// Pictures of the song structure editor for people to look at, on a rendered
// song with an intro outside every section and three sections: the editor at 8,
// 4 and 2 bars a row, and each editor's popover, in the light and the dark
// palette.
//
//   TeskSongStructurePictures OUTPUT_FOLDER
//
// Writes song-structure-{8,4,2}-columns-{light,dark}.png and
// song-structure-{section-editor,beat-count,bar-location}-{light,dark}.png.

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollArea>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "Platform/Dispatch.h"
#include "Tavrin/Observation.h"
#include "Tavrin/Resources.h"
#include "TeskSongStructure/SongStructureViews.h"
#include "support/RenderedSong.h"

using namespace TeskSongStructure;
using namespace TeskSongStructureTests;

namespace {

// Runs events and main queue work in turns, because an edit or a layout may need several hops
// between the two before the widgets show it. Callers settle before they measure or draw.
void settle() {
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        Platform::drainMainQueue();
    }
}

// The window and the popovers over it, as one picture.
QImage picture(QWidget& window) {
    // Geometries of top-level widgets are in screen coordinates, so the window and its popovers
    // can be united directly. Hidden top-level widgets are left out, as they would only enlarge
    // the picture.
    QRect area = window.geometry();
    std::vector<QWidget*> popups;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == &window || !w->isVisible()) continue;
        popups.push_back(w);
        area = area.united(w->geometry());
    }
    area.adjust(-12, -12, 12, 12);
    QImage image(area.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Tavrin::systemColor("windowBackgroundColor", &window));
    QPainter painter(&image);
    // Offsets are taken from the corner of the united area. With no popover, a window at (260, 60)
    // gives an area starting at (248, 48) and is drawn at (12, 12). Popovers are rendered after
    // the window so that they cover it.
    window.render(&painter, window.geometry().topLeft() - area.topLeft());
    for (QWidget* popup : popups) popup->render(&painter, popup->geometry().topLeft() - area.topLeft());
    return image;
}

// One editor in a window over its own song. Members are initialised in the order declared, and
// that order matters: the environment keeps a reference to the song and the controller is given
// the environment.
struct Editor {
    // Leaves bars 1 and 2 as the intro, then 3 to 10, 11 to 18 and 19 to 22 as the three sections.
    RenderedSong song{22, {{"Verse", "verse", 3}, {"Chorus", "chorus", 11}, {"Bridge", "bridge", 19}}};
    std::shared_ptr<SongEnvironment> environment = std::make_shared<SongEnvironment>(song);
    TeskSongStructureController controller{environment};
    QWidget window;
    std::shared_ptr<Tavrin::ViewController> hosted;

    Editor(Tavrin::Appearance appearance, int width) {
        // Closes the loop from an edit back to the view: after each change of the storages the
        // whole song is pushed to the controller again.
        environment->didEdit = [this] { song.push(*environment, controller); };
        QApplication::setPalette(Tavrin::palette(appearance));
        window.setPalette(Tavrin::palette(appearance));
        hosted = makeViewController(controller);
        hosted->view()->setParent(&window);
        // The first push is made by hand, since didEdit runs only after an edit.
        song.push(*environment, controller);
        // Room on the left for a popover centred under the first title.
        window.setGeometry(260, 60, width, 400);
        window.show();
        settle();
        fit(width);
    }
    SongStructureView& view() { return *static_cast<SongStructureView*>(hosted->view()); }
    // Works in two passes: a generous provisional height at the final width, then the height
    // measured from the settled layout. The window has no layout of its own, so the hosted view's
    // geometry is set along with it both times.
    void fit(int width) {
        // Tall enough for every section, laid out at this width.
        window.resize(width, 1400);
        hosted->view()->setGeometry(0, 0, width, 1400);
        settle();
        auto* content = view().scrollArea()->widget();
        QWidget* last = view().sectionViews().back();
        const int height = last->mapTo(content, QPoint(0, last->height())).y() + SongStructureView::kPadding;
        window.resize(width, height);
        hosted->view()->setGeometry(0, 0, width, height);
        settle();
    }
};

bool save(const QImage& image, const std::filesystem::path& path) {
    const bool ok = image.save(QString::fromStdString(path.string()));
    std::printf("%s %s\n", ok ? "wrote" : "could not write", path.c_str());
    return ok;
}

}  // namespace

// Returns 2 for wrong usage, and 1 if a save failed or a width gave an unexpected number of
// columns; the remaining pictures are still attempted.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The song environment can audition through the process's audio output, so a default is put in
    // place before any editor is built. A value from the caller is kept.
    if (qEnvironmentVariableIsEmpty("TESK_AUDIO_OUTPUT")) qputenv("TESK_AUDIO_OUTPUT", "null");
    QApplication app(argc, argv);
    Tavrin::driveMainQueueWithEventLoop();
    Platform::drainMainQueue();
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    bool ok = true;

    for (const auto appearance : {Tavrin::Appearance::light, Tavrin::Appearance::dark}) {
        const std::string suffix = appearance == Tavrin::Appearance::dark ? "dark" : "light";
        // The view derives its columns from its width; the second number is what that width is
        // expected to give, and it is checked below.
        const struct {
            int width, columns;
        } layouts[] = {{860, 8}, {540, 4}, {290, 2}};
        for (const auto& layout : layouts) {
            // A new editor for every picture, so no selection, playing bar or open popover carries
            // over from the one before.
            Editor editor(appearance, layout.width);
            // The chorus selected at 8 columns, a playing bar at 4, nothing at 2.
            if (layout.columns == 8) {
                for (const auto& s : editor.controller.model()->sections())
                    if (auto a = s.assigned(); a && a->title() == "Chorus") a->toggleSelection();
            } else if (layout.columns == 4) {
                editor.controller.reflectPlayingBar(editor.song.bars()[5].id.rawValue);
            }
            // Measured again, because the constructor fitted the window before the selection or
            // playing bar was set.
            editor.fit(layout.width);
            if (editor.view().columns() != layout.columns) {
                std::fprintf(stderr, "%d points gave %lld columns\n", layout.width, (long long)editor.view().columns());
                ok = false;
            }
            ok &= save(picture(editor.window),
                       out / ("song-structure-" + std::to_string(layout.columns) + "-columns-" + suffix + ".png"));
        }

        {
            Editor editor(appearance, 860);
            for (const auto& s : editor.controller.model()->sections()) {
                if (auto a = s.assigned(); a && a->title() == "Chorus") {
                    // Selects first and lets the views catch up before the editor opens over them.
                    // Sections without an assigned value, such as the intro, are passed over.
                    a->toggleSelection();
                    settle();
                    a->editSection();
                }
            }
            settle();
            ok &= save(picture(editor.window), out / ("song-structure-section-editor-" + suffix + ".png"));
        }
        {
            Editor editor(appearance, 860);
            editor.controller.reflectPlayingBar(editor.song.bars()[4].id.rawValue);
            // The call names no bar, so it depends on the bar reflected just above.
            editor.controller.editBeatCountForSelectedBar();
            settle();
            ok &= save(picture(editor.window), out / ("song-structure-beat-count-" + suffix + ".png"));
        }
        {
            Editor editor(appearance, 860);
            // Index 12 is the thirteenth bar, which falls in the chorus.
            editor.controller.reflectPlayingBar(editor.song.bars()[12].id.rawValue);
            editor.controller.editSelectedBar();
            settle();
            ok &= save(picture(editor.window), out / ("song-structure-bar-location-" + suffix + ".png"));
        }
    }
    return ok ? 0 : 1;
}
