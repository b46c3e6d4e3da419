// Pictures of the document window over a song made here, analysed on this
// machine: during the analysis and after it, with the window toolbar and with
// the heads-up area, in the light and the dark palette; and the song information
// header over dithered silence and over a song too short for its bars to be heard.
// The window carries the application's own menu bar.
//   TeskWindowPictures OUTPUT_FOLDER

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "Platform/Dispatch.h"
#include "Platform/UserDefaults.h"
#include "Tavrin/Observation.h"
#include "Tavrin/Resources.h"
#include "Tesk/App/TeskAppController.h"
#include "Tesk/Document/TeskDocument.h"
#include "Tesk/Window/HeaderViews.h"
#include "Tesk/Window/MetadataViewController.h"
#include "Tesk/Window/TeskDocumentWindowController.h"
#include "Tesk/WindowViews/DocumentWindowViews.h"
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include "Tesk/Window/TeskModeViewController.h"
#include "TeskFoundation/TeskUserDefaults.h"
#include "ZOLTAudio/AudioOutput.h"
#include "Tesk/Window/tools/WindowPictureSupport.h"

namespace fs = std::filesystem;
using namespace TeskWindow;

using WindowPictures::save;
using WindowPictures::settle;

namespace {

struct Shot {
    QImage during;
    QImage after;
    QImage menu;
    QImage exportPanel;
    QImage artwork;
    QImage dropOut;
};

// Cover art as a tag would carry it: an evening sky over a dark hill.
std::optional<TeskAudio::SongTagImage> coverArt() {
    QImage image(400, 400, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 400);
    sky.setColorAt(0, QColor(38, 52, 112));
    sky.setColorAt(0.6, QColor(232, 120, 76));
    sky.setColorAt(1, QColor(250, 206, 120));
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(250, 236, 190));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(270, 170), 46, 46);
    painter.setBrush(QColor(30, 26, 40));
    painter.drawEllipse(QPointF(120, 520), 330, 200);
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    auto tag = TeskAudio::SongTagImage::fromData(
        std::span(reinterpret_cast<const std::uint8_t*>(png.constData()), std::size_t(png.size())));
    if (!tag) return std::nullopt;
    return *tag;
}

void click(QWidget* widget) {
    const QPointF at = QRectF(widget->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, {}, {});
    QApplication::sendEvent(widget, &release);
}

// The window that shows the song's artwork header, once it is open.
QWidget* artworkWindow() {
    for (auto* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->findChild<TeskMetadataView*>("songArtworkHeader")) return top;
    return nullptr;
}

// A song opened in its document window, shown at the pictures' size.
struct Opened {
    std::shared_ptr<TeskDocument> document;
    std::shared_ptr<ZOLTAudio::AudioOutput> device;
    TeskDocumentWindowController* window = nullptr;
};

Opened open(const fs::path& song, Tavrin::Appearance appearance, bool headsUp, TeskAppController& menus) {
    QApplication::setPalette(Tavrin::palette(appearance));
    auto defaults = Platform::UserDefaults::inMemory();
    (void)defaults->setBool(headsUp, std::string(TeskUserDefaultsKeyAlwaysUseHeadsUpDisplay.rawValue));
    TeskDocumentEnvironment environment;
    environment.userDefaults = defaults;
    Opened opened;
    opened.device = ZOLTAudio::AudioOutput::makeNull(44100, 512, ZOLTAudio::AudioOutput::NullClock::manual);
    environment.playback.output = opened.device;
    environment.playback.userDefaults = defaults;
    environment.analysis.userDefaults = defaults;
    TeskDocumentWindowController::Environment windows;
    windows.userDefaults = defaults;
    windows.songViews = TeskWindowViews::documentWindowSongViews(defaults);
    windows.populateMenuBar = [&menus](QMenuBar* bar) { menus.populateMenuBar(bar); };
    windows.notesMenu = [&menus] { return menus.notesMenu(); };
    environment.makeDocumentWindowController = makeDocumentWindowFactory(windows);
    auto document = TeskDocument::make(environment);
    if (!document->readFromURL(song, "com.microsoft.waveform-audio").ok()) return opened;
    document->setSongTitle(std::string("Evening Song"));
    document->setSongArtist(std::string("The Test Band"));
    document->setSongAlbum(std::string("Rendered Tunes"));
    document->setSongAlbumArt(coverArt());
    Platform::mainQueue().drainUntil([&] { return document->documentWindowController() != nullptr; },
                                     std::chrono::seconds(60));
    auto window = std::dynamic_pointer_cast<TeskDocumentWindow>(document->documentWindowController());
    if (!window || !window->window()) return opened;
    opened.document = document;
    opened.window = window->window();
    opened.window->resize(1180, 720);
    opened.window->show();
    return opened;
}

// Waits for the analysis to end and the header to turn to the tempo and key.
void finishAnalysis(const Opened& opened) {
    auto analysis = opened.document->musicInformationRetrievalController();
    Platform::mainQueue().drainUntil([&] { return analysis->processingQueue()->operationCount() == 0; },
                                     std::chrono::seconds(300));
    const auto t0 = std::chrono::steady_clock::now();
    auto* header = opened.window->metadataViewController();
    while (header->mirStatusTextField()->isVisible() && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(10))
        settle(20);
}

void close(Opened& opened) {
    opened.window->windowWillClose();
    opened.document->close();
    opened.document.reset();
    settle(100);
}

Shot photograph(const fs::path& song, Tavrin::Appearance appearance, bool headsUp, TeskAppController& menus) {
    Shot shot;
    Opened opened = open(song, appearance, headsUp, menus);
    if (!opened.document) return shot;
    auto& document = opened.document;
    auto& device = opened.device;
    auto* w = opened.window;
    // Partway through the analysis: the step, the bar and the spinner.
    auto progress = document->musicInformationRetrievalController()->progress();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (progress->fractionCompleted() < 0.1 && std::chrono::steady_clock::now() < deadline) settle(5);
    settle(20);
    shot.during = w->grab().toImage();
    finishAnalysis(opened);
    auto* header = w->metadataViewController();
    shot.after = w->grab().toImage();

    // Playing, with callbacks the device reports late: the header's note on drop-outs.
    auto playback = document->playbackController();
    playback->startFilePlaying();
    std::vector<float> left(512), right(512);
    for (int i = 0; i < 4; ++i) device->renderManually(left.data(), right.data(), 512, true);
    // The frame timer reads the count; the end of the analysis may still hold up the main queue.
    for (int i = 0; i < 50 && !header->playbackNoteTextField()->isVisible(); ++i) settle(50);
    settle(100);
    shot.dropOut = w->grab().toImage();
    playback->stopFilePlaying();
    playback->seekToBeginning();
    settle(50);

    // The artwork header, opened by a click on the song information header.
    click(header);
    settle(200);
    if (QWidget* artwork = artworkWindow()) {
        shot.artwork = artwork->grab().toImage();
        artwork->close();
        settle(50);
    }

    // The song-view menu, with the pointer over the third item.
    QMenu* menu = w->songViewSelection()->menu();
    menu->popup(w->songViewSelection()->mapToGlobal(QPoint(0, w->songViewSelection()->height())));
    settle(150);
    w->songViewSelection()->itemViews()[2]->setHighlighted(true);
    settle(50);
    shot.menu = menu->grab().toImage();
    menu->close();
    // The audio export's save panel.
    w->exportSong();
    settle(300);
    if (QFileDialog* panel = w->savePanel()) {
        panel->resize(860, 520);
        settle(150);
        shot.exportPanel = panel->grab().toImage();
        panel->reject();
    }
    settle(50);
    close(opened);
    return shot;
}

// The song information header alone once the analysis has finished: what it says of
// a recording with no beat, or of bars whose meter was assumed.
QImage header(const fs::path& song, Tavrin::Appearance appearance, TeskAppController& menus) {
    Opened opened = open(song, appearance, false, menus);
    if (!opened.document) return {};
    finishAnalysis(opened);
    settle(300);
    const QImage image = opened.window->metadataViewController()->grab().toImage();
    close(opened);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Tavrin::driveMainQueueWithEventLoop();
    const auto folder = WindowPictures::outputFolder(argc, argv, "TeskWindowPictures");
    if (!folder) return 2;
    const fs::path scratch = WindowPictures::makeScratch("tesk-window-pictures");
    TeskAppController menus(Platform::UserDefaults::inMemory(),
                            TeskAppController::Environment{[] { return true; }, [] { return true; },
                                                           [](const QString&) {}, [] {}});
    (void)menus.applicationWillFinishLaunching();

    // Twenty seconds of silence as an editor writes it at 16 bits, with its dither, and a
    // song too short to hear three bars in.
    const std::string silence = (scratch / "silence.wav").string(), zeros = (scratch / "zeros.wav").string();
    bool ok = std::system(("sox -R -n -r 44100 -c 1 -b 32 -e floating-point '" + zeros + "' trim 0 20 && sox -R '" +
                           zeros + "' -b 16 '" + silence + "' dither")
                              .c_str()) == 0;
    SongTests::Song shortSong;
    shortSong.seconds = 3;
    shortSong.write(scratch / "short.wav");
    for (auto appearance : {Tavrin::Appearance::light, Tavrin::Appearance::dark}) {
        const QString suffix = appearance == Tavrin::Appearance::light ? "light" : "dark";
        // Analysed afresh, so that the first picture shows the analysis under way.
        fs::remove_all(scratch / "cache");
        fs::create_directories(scratch / "cache");
        Shot toolbar = photograph(scratch / "song.wav", appearance, false, menus);
        ok &= save(toolbar.during, *folder + "/document-window-analysing-" + suffix + ".png");
        ok &= save(toolbar.after, *folder + "/document-window-" + suffix + ".png");
        ok &= save(toolbar.menu, *folder + "/document-window-song-view-menu-" + suffix + ".png");
        ok &= save(toolbar.exportPanel, *folder + "/document-window-export-panel-" + suffix + ".png");
        Shot headsUp = photograph(scratch / "song.wav", appearance, true, menus);
        ok &= save(headsUp.after, *folder + "/document-window-heads-up-" + suffix + ".png");
        ok &= save(toolbar.artwork, *folder + "/document-window-artwork-" + suffix + ".png");
        ok &= save(toolbar.dropOut, *folder + "/document-window-drop-out-" + suffix + ".png");
        ok &= save(headsUp.dropOut, *folder + "/document-window-heads-up-drop-out-" + suffix + ".png");
        ok &= save(header(silence, appearance, menus), *folder + "/document-window-header-no-beat-" + suffix + ".png");
        ok &= save(header(scratch / "short.wav", appearance, menus),
                   *folder + "/document-window-header-meter-assumed-" + suffix + ".png");
    }
    fs::remove_all(scratch);
    return ok ? 0 : 1;
}
