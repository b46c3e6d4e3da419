// Pictures of the document window's commands over a song made here, in the
// light and the dark palette: the heads-up display's sections strip acting on
// the structure editor, the replace-chords warning, the header while chords are
// detected again, and the key override sheet.
//   TeskWindowCommandPictures OUTPUT_FOLDER

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "Platform/Dispatch.h"
#include "Platform/UserDefaults.h"
#include "Tavrin/Observation.h"
#include "Tavrin/Resources.h"
#include "Tesk/Document/TeskDocument.h"
#include "Tesk/Window/MetadataViewController.h"
#include "Tesk/Window/TeskDocumentWindowController.h"
#include "Tesk/WindowViews/DocumentWindowViews.h"
#include "TeskFoundation/TeskUserDefaults.h"
#include "ZOLTAudio/AudioOutput.h"
#include "Tesk/Window/tools/WindowPictureSupport.h"

namespace fs = std::filesystem;
using namespace TeskWindow;

using WindowPictures::save;
using WindowPictures::settle;

namespace {

// The window is a plain pointer that this struct does not own, and null means that opening failed.
// The defaults are the same object the window was given, so a caller can change a setting while
// the window is open.
struct Opened {
    std::shared_ptr<TeskDocument> document;
    TeskDocumentWindowController* window = nullptr;
    std::shared_ptr<Platform::UserDefaults> defaults;
};

// Writes the heads-up setting before the document is made, then opens the song, waits for its
// window and lets the analysis finish. Each failure returns early with a null window, which is the
// one thing callers need to test.
Opened open(const fs::path& song, bool headsUp) {
    auto defaults = Platform::UserDefaults::inMemory();
    (void)defaults->setBool(headsUp, std::string(TeskUserDefaultsKeyAlwaysUseHeadsUpDisplay.rawValue));
    TeskDocumentEnvironment environment;
    environment.userDefaults = defaults;
    environment.playback.output = ZOLTAudio::AudioOutput::makeNull(44100, 512, ZOLTAudio::AudioOutput::NullClock::manual);
    environment.playback.userDefaults = defaults;
    environment.analysis.userDefaults = defaults;
    TeskDocumentWindowController::Environment windows;
    windows.userDefaults = defaults;
    windows.songViews = TeskWindowViews::documentWindowSongViews(defaults);
    environment.makeDocumentWindowController = makeDocumentWindowFactory(windows);
    Opened opened;
    opened.defaults = defaults;
    opened.document = TeskDocument::make(environment);
    if (!opened.document->readFromURL(song, "com.microsoft.waveform-audio").ok()) return opened;
    opened.document->setSongTitle(std::string("Evening Song"));
    opened.document->setSongArtist(std::string("The Test Band"));
    // The result of this wait is not looked at: if 60 seconds pass without a controller, the cast
    // below gives null and the function returns early.
    Platform::mainQueue().drainUntil([&] { return opened.document->documentWindowController() != nullptr; },
                                     std::chrono::seconds(60));
    auto window = std::dynamic_pointer_cast<TeskDocumentWindow>(opened.document->documentWindowController());
    if (!window || !window->window()) return opened;
    // Assigned only after every check has passed, so a non-null window means the song was read and
    // has its window.
    opened.window = window->window();
    opened.window->resize(1180, 720);
    opened.window->show();
    auto analysis = opened.document->musicInformationRetrievalController();
    // Waits for the analysis queue to empty, because the callers work on the beats and chords it
    // leaves in the storage.
    Platform::mainQueue().drainUntil([&] { return analysis->processingQueue()->operationCount() == 0; },
                                     std::chrono::seconds(300));
    settle(500);
    return opened;
}

// Copes with a partly opened document. The window is told first, then the document is closed, and
// only then is the reference dropped, with the settling last for work this queues. Taken by
// reference so that the caller's own pointer is released. The window pointer is not cleared and
// must not be used afterwards.
void close(Opened& opened) {
    if (opened.window) opened.window->windowWillClose();
    if (opened.document) opened.document->close();
    opened.document.reset();
    settle(100);
}

// The third bar selected, so that the strip can insert a section there.
void selectThirdBar(TeskDocument& document) {
    int downbeats = 0;
    for (const auto& beat : document.noteEntryStorage()->beatEntries()) {
        // The count goes up only on downbeats, because && skips the increment for other beats. The
        // third downbeat opens the third bar; with fewer than three the playhead stays where it
        // was.
        if (beat->isDownbeat() && ++downbeats == 3) {
            // A hundred frames past the downbeat, about 2.3 ms at 44100 Hz, puts the playhead
            // inside the bar and not on the line between two bars.
            document.playbackController()->seekToFrame(beat->location() + 100);
            break;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Tavrin::driveMainQueueWithEventLoop();
    const auto folder = WindowPictures::outputFolder(argc, argv, "TeskWindowCommandPictures");
    if (!folder) return 2;
    const fs::path scratch = WindowPictures::makeScratch("tesk-window-command-pictures");
    // Long enough that detecting its chords again outlasts the header's cross-fade.
    SongTests::Song longSong;
    // Eight minutes of audio, written once and opened in both palettes.
    longSong.seconds = 480;
    longSong.write(scratch / "long.wav");

    bool ok = true;
    for (auto appearance : {Tavrin::Appearance::light, Tavrin::Appearance::dark}) {
        QApplication::setPalette(Tavrin::palette(appearance));
        const QString suffix = appearance == Tavrin::Appearance::light ? "light" : "dark";

        // The heads-up display in the structure view with its sections strip.
        Opened hud = open(scratch / "song.wav", true);
        // Without a window nothing below can run, so the program ends here.
        if (!hud.window) return 1;
        hud.document->userDidChangeSongViewMode(2);
        settle(300);
        // The sections strip, picked from the display's strip menu.
        for (auto* strips : hud.window->headsUpDisplayView()->findChildren<QMenu*>())
            for (auto* action : strips->actions())
                if (action->text().startsWith("Sections")) action->trigger();
        // The strip was picked by the start of its menu text. It gets time to appear before the
        // playhead moves.
        settle(1500);
        selectThirdBar(*hud.document);
        settle(1000);
        ok &= save(hud.window->grab().toImage(), *folder + "/document-window-heads-up-sections-" + suffix + ".png");
        close(hud);

        Opened toolbar = open(scratch / "long.wav", false);
        if (!toolbar.window) return 1;
        auto* w = toolbar.window;
        // The warning before the chords are replaced.
        auto storage = toolbar.document->noteEntryStorage();
        // The warning is about chords that would be replaced, so there has to be at least one. If
        // the analysis found none, a C is added at frame 44100, one second in at 44100 Hz.
        if (storage->chordEntries().empty()) {
            auto chord = storage->newChordEntry();
            chord->setChord(ZChord::chordWithString("C"));
            chord->setLocation(44100);
            storage->addChordEntry(chord);
        }
        // Returns while the warning is still open, which is why it can be fetched and pictured
        // afterwards.
        w->performChordDetection();
        settle(300);
        if (QMessageBox* warning = w->chordDetectionWarning()) {
            ok &= save(warning->grab().toImage(), *folder + "/document-window-replace-chords-" + suffix + ".png");
            warning->reject();
        }
        settle(100);
        // The header while the chords are detected again.
        (void)toolbar.defaults->setBool(true, TeskChordDetectionWarningSuppressionDefaultsKey);
        // With the suppression key now set in the window's own defaults, this second call starts
        // detecting without asking.
        w->performChordDetection();
        // Past the header's cross-fade, while the detection still runs.
        for (int i = 0; i < 100 && w->metadataViewController()->tempoKeyTextField()->isVisible(); ++i) settle(10);
        ok &= save(w->grab().toImage(), *folder + "/document-window-detecting-chords-" + suffix + ".png");
        // Detection must end before the key is overridden, so that the sheet is not opened in the
        // middle of it.
        Platform::mainQueue().drainUntil([&] { return !w->isDetectingChords(); }, std::chrono::seconds(120));
        settle(300);
        // The key override sheet for the song's key.
        storage->overrideGlobalKey(ZKey(*ZChord::chordWithString("E")));
        w->changeSongKey();
        settle(300);
        // Like the warning, the sheet is open without blocking. Rejecting it closes it before the
        // window itself is closed.
        if (QDialog* sheet = w->keyOverrideSheet()) {
            ok &= save(sheet->grab().toImage(), *folder + "/document-window-change-key-" + suffix + ".png");
            sheet->reject();
        }
        settle(100);
        close(toolbar);
    }
    fs::remove_all(scratch);
    return ok ? 0 : 1;
}
