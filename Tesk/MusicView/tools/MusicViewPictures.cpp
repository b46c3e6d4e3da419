// Pictures of the music view for people to look at: a rendered song's
// spectrogram with the keyboard strip, the octave grid and the playhead, in the
// light and the dark palette.
//
//   TeskMusicViewPictures OUTPUT_FOLDER
//
// Writes music-view-light.png and music-view-dark.png (the spectrogram lane),
// and music-view-listen-*.png and music-view-transcribe-*.png: the whole music
// view over a song rendered by FluidSynth, with its chords, notes and tablature.

#include <QApplication>
#include <QFont>
#include <QEnterEvent>
#include <QImage>
#include <QTest>

#include <cstdio>
#include <filesystem>

#include "ZOLTChordDrawing/tools/PictureTool.h"
#include "../../../TeskFoundation/tests/ProgressionSong.h"
#include "Platform/Dispatch.h"
#include "Tavrin/Observation.h"
#include "Tavrin/Resources.h"
#include "support/MusicViewStage.h"
#include "support/RenderedSong.h"
#include "support/SongDocument.h"

using namespace MusicViewTests;

namespace {

bool save(QWidget* widget, const std::filesystem::path& path) {
    QImage picture = widget->grab().toImage();
    if (!picture.save(QString::fromStdString(path.string()))) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

// A tune over the song's chords (C, G, Am, F, a bar of 2.4 s each).
void addMelody(TeskNoteEntryStorage& storage) {
    struct Note {
        double start, length;
        int midi;
    };
    const Note notes[] = {
        {0.0, 0.55, 64}, {0.6, 0.55, 67}, {1.2, 1.1, 72}, {2.4, 0.55, 71}, {3.0, 0.55, 67},
        {3.6, 1.1, 62},  {4.8, 0.55, 69}, {5.4, 0.55, 72}, {6.0, 1.1, 76}, {7.2, 0.55, 77},
        {7.8, 0.55, 72}, {8.4, 1.1, 65},  {9.6, 0.3, 55},  {9.9, 0.3, 59}, {10.2, 1.0, 60},
    };
    for (const auto& n : notes) {
        auto entry = storage.newNoteEntry();
        entry->setLocation(std::int64_t(n.start * 44100));
        entry->setLength(std::int64_t(n.length * 44100));
        entry->setPitch(ZPitch(std::uint8_t(n.midi)));
        if (n.midi == 72 && n.start > 5) entry->setFretSelection(1);  // the second position: on the B string
        storage.addNoteEntry(entry);
    }
}

// The song's chords, one a bar, in place of what the analysis heard.
void setChords(TeskNoteEntryStorage& storage) {
    const char* names[] = {"C", "G", "Am", "F", "C", "G"};
    std::vector<std::shared_ptr<TeskChordEntry>> entries;
    for (int bar = 0; bar < 6; ++bar) {
        auto entry = storage.newChordEntry();
        entry->setLocation(std::int64_t(bar * 2.4 * 44100));
        entry->setChord(ZChord::chordWithString(names[bar]));
        entries.push_back(entry);
    }
    storage.replaceChordEntriesInArray(storage.chordEntries(), entries);
}

// The whole music view of a document over a rendered song, in both layouts.
bool documentPictures(const std::filesystem::path& out) {
    const PictureTool::ScratchFolder scratch("tesk-music-view-pictures");
    if (!scratch) return false;
    const std::filesystem::path& work = scratch.path();
    ::setenv("XDG_CACHE_HOME", (work / "cache").c_str(), 1);
    const auto audio = work / "song.wav";
    if (!TeskTest::renderProgressionSong(14.4, "/usr/share/sounds/sf2/TimGM6mb.sf2", audio)) {
        std::fprintf(stderr, "FluidSynth could not render the song\n");
        return false;
    }
    auto document = openSongDocument(audio, Platform::UserDefaults::inMemory(), true);
    if (!document) {
        std::fprintf(stderr, "the analysis did not finish\n");
        return false;
    }
    addMelody(*document->noteEntryStorage());
    setChords(*document->noteEntryStorage());
    document->setNotationDisplay(1);
    document->playbackController()->seekToFrame(std::int64_t(4.2 * 44100));
    bool ok = true;
    for (auto appearance : {Tavrin::Appearance::light, Tavrin::Appearance::dark}) {
        for (bool transcribe : {false, true}) {
            document->setSongViewMode(transcribe ? 1 : 0);
            TeskMusicView::ZOLTSpectrogramViewController controller;
            controller.setRepresentedObject(document);
            QWidget* view = controller.view();
            view->setPalette(Tavrin::palette(appearance));
            view->resize(1200, transcribe ? 660 : 330);
            view->show();
            QApplication::processEvents();
            // The rows where the song's notes sound, as a window opens on them.
            auto& viewport = controller.viewport();
            viewport.setZoomLevel(viewport.zoomLevelToFitRange(0, std::uint64_t(12 * 44100)), 0, true);
            controller.scrollTo(0);
            // Two notes selected, as after a Shift-click; where the notes are folded away, a chord.
            const auto notes = document->noteEntryStorage()->noteEntries();
            if (transcribe)
                document->setSelectedNoteEntries({notes.at(6), notes.at(7)});
            else
                document->setSelectedChordEntry(document->noteEntryStorage()->chordEntries().at(2));
            for (int i = 0; i < 3; ++i) {
                QApplication::processEvents();
                Platform::drainMainQueue();
            }
            controller.scrollTo(0);
            if (transcribe) {
                // The pointer over the tablature: the "TAB" clef shows.
                auto* tab = controller.tabNotationView();
                QEnterEvent enter(QPointF(60, 40), QPointF(60, 40), tab->mapToGlobal(QPointF(60, 40)));
                QApplication::sendEvent(tab, &enter);
                QTest::qWait(350);
            }
            QApplication::processEvents();
            const auto name = std::string("music-view-") + (transcribe ? "transcribe-" : "listen-") +
                              (appearance == Tavrin::Appearance::light ? "light" : "dark") + ".png";
            ok = save(view, out / name) && ok;
        }
    }
    finishSongDocument(document);
    return ok;
}

}  // namespace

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
    if (!documentPictures(out)) return 1;
    for (const auto& missing : Tavrin::missingResources()) std::fprintf(stderr, "missing resource: %s\n", missing.c_str());
    return Tavrin::missingResources().empty() ? 0 : 1;
}
