// Pictures of the heads-up display for people to look at: the panel on its
// backing with each strip, a song's playhead at 01:23.456,
// in the light and the dark palette; and the panel without a document.
//
//   TeskHUDPictures OUTPUT_FOLDER

#include <QApplication>
#include <QFont>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>
#include <filesystem>

#include "HUDTestSupport.h"
#include "HeadsUpDisplayViewController.h"
#include "Platform/Dispatch.h"
#include "Tavrin/Observation.h"
#include "Tavrin/Resources.h"
#include "support/SampleControlSets.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setFont(QFont("Noto Sans", 10));
    Tavrin::driveMainQueueWithEventLoop();
    if (argc < 2) {
        std::fprintf(stderr, "usage: TeskHUDPictures OUTPUT_FOLDER\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);

    HUDTests::Song song("pictures", 100);
    auto document = std::make_shared<HUDTests::TestDocument>();
    document->controller.set(song.makeController());
    auto controller = document->controller.get();
    document->timelineDisplay.set(0);
    controller->seekToFrame(std::int64_t(83.456 * 44100) + 1);
    Platform::drainMainQueue();

    auto save = [&](QWidget& widget, const std::string& name) {
        QApplication::processEvents();
        Platform::drainMainQueue();
        QApplication::processEvents();
        const auto path = out / name;
        if (!widget.grab().toImage().save(QString::fromStdString(path.string()))) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return false;
        }
        std::printf("%s\n", path.c_str());
        return true;
    };

    for (auto appearance : {Tavrin::Appearance::light, Tavrin::Appearance::dark}) {
        const std::string suffix = appearance == Tavrin::Appearance::light ? "light" : "dark";
        auto defaults = Platform::UserDefaults::inMemory();
        auto hud = std::make_shared<HeadsUpDisplayViewController>(
            [](HeadsUpDisplayRoles& roles) { return HUDTests::sampleControlSets(roles); }, defaults);
        TeskHeadsUpDisplayBackgroundView backing(HeadsUpDisplay::Style::defaultStyle());
        backing.setPalette(Tavrin::palette(appearance));
        auto* layout = new QVBoxLayout(backing.contentView());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(hud->view());
        backing.resize(560, 132);
        backing.show();
        if (!save(backing, "hud-no-document-" + suffix + ".png")) return 1;

        hud->setHeadsUpDisplayDocument(document);
        QTest::qWait(50);
        auto source = hud->viewModel().controlStripDataSource.get();
        for (std::size_t i = 0; i < source->controlStrips().size(); ++i) {
            source->setIndexOfSelectedControlStrip(std::int64_t(i));
            QTest::qWait(ControlStripViewController::kTransitionMilliseconds + 80);
            const auto id = *source->controlStrips()[i]->stripIdentifier();
            if (!save(backing, "hud-" + id + "-" + suffix + ".png")) return 1;
        }
    }
    for (const auto& missing : Tavrin::missingResources()) std::fprintf(stderr, "missing resource: %s\n", missing.c_str());
    return Tavrin::missingResources().empty() ? 0 : 1;
}
