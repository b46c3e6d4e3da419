// Pictures of the chord view settings as the popover shows them: chord boxes
// chosen, with the bundled instruments, in the light and the dark palette.
// Writes chord-view-settings-{light,dark}.png.

#include <QApplication>
#include <QPainter>
#include <cstdio>
#include <filesystem>

#include "Platform/Dispatch.h"
#include "Tavrin/Observation.h"
#include "Tavrin/Resources.h"
#include "Tesk/Document/TeskDocument.h"
#include "Tesk/Editors/ChordViewSettingsView.h"

namespace {

QImage picture(QWidget& widget) {
    // Twice the pixels at a ratio of 2: painting still uses widget coordinates, so a 300 by 200
    // widget gives a 600 by 400 image.
    QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    // A QImage made from a size has undefined pixels, so they are filled before the widget is
    // drawn over them.
    image.fill(Tavrin::systemColor("windowBackgroundColor", &widget));
    QPainter painter(&image);
    widget.render(&painter);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    // Qt picks its platform while QApplication is constructed, so this default goes in first; a
    // value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setFont(QFont("Noto Sans", 10));
    Tavrin::driveMainQueueWithEventLoop();
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);

    TeskDocumentEnvironment env;
    env.userDefaults = Platform::UserDefaults::inMemory();
    auto document = TeskDocument::make(env);
    document->setChordsDisplay(2);
    // The second argument uses shared_ptr's aliasing form: it points at the control inside the
    // document but shares ownership of the document, which therefore lives as long as that pointer
    // does.
    auto environment = std::make_shared<TeskEditors::TeskChordsViewSettingsEnvironmentBridge>(
        document->noteEntryStorage(),
        std::shared_ptr<TeskNoteDisplaySettingsControl>(document, &document->noteDisplaySettingsControl()));
    auto catalogue = TeskEditors::decodeInstrumentDescriptors(TeskEditors::loadRawInstrumentDictionaries(
        {TeskEditors::InstrumentCatalogueLocations::standard().bundleFile, std::nullopt}));
    if (catalogue.empty()) {
        std::fprintf(stderr, "no bundled instruments\n");
        return 1;
    }
    TeskEditors::TeskChordsViewSettingsController controller(catalogue, environment,
                                                             Platform::UserDefaults::inMemory());
    bool ok = true;
    for (const auto appearance : {Tavrin::Appearance::light, Tavrin::Appearance::dark}) {
        // Set before the view is built, so colours looked up during construction belong to this
        // appearance.
        QApplication::setPalette(Tavrin::palette(appearance));
        auto hosted = controller.makeViewController();
        QWidget* view = hosted->view();
        view->setPalette(Tavrin::palette(appearance));
        view->adjustSize();
        // For a top-level widget adjustSize() stops at two thirds of the screen; this resize gives
        // a taller view its full hint.
        view->resize(view->sizeHint());
        view->show();
        // Events and queued work can each give rise to the other, so the two are run in turn for a
        // fixed number of rounds.
        for (int i = 0; i < 10; ++i) {
            QApplication::processEvents();
            Platform::drainMainQueue();
        }
        const auto path = out / (std::string("chord-view-settings-") +
                                 (appearance == Tavrin::Appearance::dark ? "dark" : "light") + ".png");
        const bool saved = picture(*view).save(QString::fromStdString(path.string()));
        std::printf("%s %s\n", saved ? "wrote" : "could not write", path.c_str());
        // A failed save doesn't end the loop: the other picture is still tried, and the exit code
        // becomes 1.
        ok &= saved;
        view->hide();
    }
    return ok ? 0 : 1;
}
