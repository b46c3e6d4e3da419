// Pictures of the chord chooser over a song in its document window: the chord
// sheet of a song made here and analysed with the chord network, a chord tapped
// twice so that its chooser opens below it; and the key override sheet over the
// same window. In the light and the dark palette.
//
//   TeskWindowViewsPictures OUTPUT_FOLDER
//
// Writes chord-chooser-window-*.png.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QStackedWidget>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "Platform/Dispatch.h"
#include "Platform/UserDefaults.h"
#include "Tavrin/Observation.h"
#include "Tavrin/Resources.h"
#include "Tesk/Document/TeskDocument.h"
#include "Tesk/Window/TeskDocumentWindowController.h"
#include "Tesk/WindowViews/ChordChooserHost.h"
#include "Tesk/WindowViews/DocumentWindowViews.h"
#include "TeskSongStructure/ChordSheetViews.h"
#include "TeskUIKit/ChordChooser/ChordResultSegmentedControl.h"
#include "ZOLTAudio/AudioOutput.h"
#include "ZOLTMusicInformationRetrieval/DetectChordsOperation.h"
#include "Tesk/Window/tools/WindowPictureSupport.h"

namespace fs = std::filesystem;
using namespace TeskWindow;

using WindowPictures::save;
using WindowPictures::settle;

namespace {

// The popover's window: the top-level window other than the document's that holds the chooser.
QWidget* chooserPopover(QWidget* documentWindow) {
    for (auto* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible() || top == documentWindow) continue;
        for (auto* widget : top->findChildren<QWidget*>())
            if (dynamic_cast<RoundedSegmentedControl*>(widget)) return top;
    }
    return nullptr;
}

// The window with another top-level window drawn where it sits on screen.
QImage withOverlay(QWidget* window, QWidget* overlay) {
    QImage image = window->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (!overlay) return image;
    QPainter painter(&image);
    const QPoint at = overlay->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0));
    // The popover's shape is its mask; outside it the window shows through.
    QImage top = overlay->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (!overlay->mask().isEmpty()) {
        QImage shaped(top.size(), QImage::Format_ARGB32_Premultiplied);
        shaped.fill(Qt::transparent);
        QPainter clip(&shaped);
        clip.setClipRegion(overlay->mask());
        clip.drawImage(0, 0, top);
        clip.end();
        top = shaped;
    }
    painter.drawImage(at, top);
    if (overlay->mask().isEmpty()) {
        // A window of its own: the frame a window manager would give it.
        painter.setPen(QPen(overlay->palette().color(QPalette::Mid), 1));
        painter.drawRect(QRect(at, overlay->size()).adjusted(0, 0, -1, -1));
    }
    return image;
}

struct Shot {
    QImage chooser;
};

Shot photograph(const fs::path& song, Tavrin::Appearance appearance) {
    QApplication::setPalette(Tavrin::palette(appearance));
    auto defaults = Platform::UserDefaults::inMemory();
    TeskDocumentEnvironment environment;
    environment.userDefaults = defaults;
    environment.playback.output =
        ZOLTAudio::AudioOutput::makeNull(44100, 512, ZOLTAudio::AudioOutput::NullClock::manual);
    environment.playback.userDefaults = defaults;
    environment.analysis.userDefaults = defaults;
    environment.analysis.chordWeightsDirectory = ZOLTMIR::DetectChordsOperation::defaultWeightsDirectory();
    TeskDocumentWindowController::Environment windows;
    windows.userDefaults = defaults;
    windows.songViews = TeskWindowViews::documentWindowSongViews(defaults);
    environment.makeDocumentWindowController = makeDocumentWindowFactory(windows);
    auto document = TeskDocument::make(environment);
    Shot shot;
    if (!document->readFromURL(song, "com.microsoft.waveform-audio").ok()) return shot;
    document->setSongTitle(std::string("Evening Song"));
    document->setSongArtist(std::string("The Test Band"));
    Platform::mainQueue().drainUntil([&] { return document->documentWindowController() != nullptr; },
                                     std::chrono::seconds(60));
    auto handle = std::dynamic_pointer_cast<TeskDocumentWindow>(document->documentWindowController());
    if (!handle || !handle->window()) return shot;
    auto* window = handle->window();
    window->resize(1180, 760);
    window->show();
    auto analysis = document->musicInformationRetrievalController();
    Platform::mainQueue().drainUntil([&] { return analysis->processingQueue()->operationCount() == 0; },
                                     std::chrono::seconds(300));
    document->userDidChangeSongViewMode(3);
    settle(400);

    auto* sheet = window->songViewTabs()->currentWidget()->findChild<TeskSongStructure::ChordsView*>();
    auto cellAt = [&](std::size_t index) -> TeskSongStructure::ChordView* {
        std::size_t i = 0;
        if (!sheet) return nullptr;
        for (auto* section : sheet->sectionViews())
            for (auto* bar : section->barViews())
                for (auto* cell : bar->chordViews())
                    if (i++ == index) return cell;
        return nullptr;
    };
    // The second chord of the song: the chooser opens below it with room to show.
    for (int tap = 0; tap < 2 && !chooserPopover(window); ++tap) {
        if (auto* cell = cellAt(1)) QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(5, 5));
        settle(300);
    }
    QWidget* popover = chooserPopover(window);
    settle(300);
    shot.chooser = withOverlay(window, popover);
    if (popover) popover->close();
    settle(200);

    settle(100);
    window->windowWillClose();
    document->close();
    document.reset();
    settle(100);
    return shot;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Tavrin::driveMainQueueWithEventLoop();
    const auto folder = WindowPictures::outputFolder(argc, argv, "TeskWindowViewsPictures");
    if (!folder) return 2;
    const fs::path scratch = WindowPictures::makeScratch("tesk-window-views-pictures");

    bool ok = true;
    for (auto appearance : {Tavrin::Appearance::light, Tavrin::Appearance::dark}) {
        const QString suffix = appearance == Tavrin::Appearance::light ? "light" : "dark";
        const Shot shot = photograph(scratch / "song.wav", appearance);
        ok &= save(shot.chooser, *folder + "/chord-chooser-window-" + suffix + ".png");
    }
    fs::remove_all(scratch);
    return ok ? 0 : 1;
}
