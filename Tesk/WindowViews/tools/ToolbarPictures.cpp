// Pictures of the window's toolbars and of the popovers and panels their items
// open, in the light and the dark palette, over a song on the null audio device
// with its playhead at 01:23.456. The settings panels are those the document
// window gives the toolbar.
//
//   TeskToolbarPictures OUTPUT_FOLDER

#include <QApplication>
#include <QFont>
#include <QMainWindow>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "../../../ZOLTMusicInformationRetrieval/tests/SyntheticSong.h"
#include "Platform/Dispatch.h"
#include "Tavrin/Observation.h"
#include "Tavrin/Resources.h"
#include "Tesk/Document/TeskDocument.h"
#include "Tesk/WindowViews/SongViewSettings.h"
#include "Tesk/Toolbar/TeskToolbarController.h"
#include "Tesk/Toolbar/ToolbarPanels.h"
#include "ZOLTAudio/AudioOutput.h"

namespace fs = std::filesystem;
using namespace TeskToolbar;

namespace {
// Four rounds alternate Qt's events with the main queue, because handling one can post work to the
// other. The count is fixed, so this returns after four rounds even if more work keeps arriving.
void settle() {
    for (int i = 0; i < 4; ++i) {
        QApplication::processEvents();
        Platform::drainMainQueue();
    }
}

// Settles first so that pending layout and repaints are done before the grab. The null test comes
// first in the condition, so a null widget is reported just like a failed write and is never
// grabbed.
bool save(QWidget* widget, const fs::path& path) {
    settle();
    if (!widget || !widget->grab().toImage().save(QString::fromStdString(path.string()))) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

// Takes the picture through save() and then closes the popover whether or not the write succeeded,
// so that it is gone before the next item opens its own. A null or hidden popover counts as a
// failed picture.
bool savePopover(const std::shared_ptr<Tavrin::Popover>& popover, const fs::path& path) {
    if (!popover || !popover->isShown()) {
        std::fprintf(stderr, "no popover for %s\n", path.c_str());
        return false;
    }
    const bool ok = save(popover->window(), path);
    popover->close();
    settle();
    return ok;
}
}  // namespace

int main(int argc, char** argv) {
    // Has to come before QApplication is constructed, because Qt picks its platform plugin there.
    // A value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setFont(QFont("Noto Sans", 10));
    Tavrin::driveMainQueueWithEventLoop();
    // Checked after QApplication is constructed because Qt takes the options it knows out of argc
    // and argv. With "-platform offscreen out" on the command line, argv[1] is "out" by now.
    if (argc < 2) {
        std::fprintf(stderr, "usage: TeskToolbarPictures OUTPUT_FOLDER\n");
        return 2;
    }
    const fs::path out = argv[1];
    fs::create_directories(out);
    // The process id keeps two runs at the same time out of each other's folder.
    const fs::path scratch = fs::temp_directory_path() / ("tesk-toolbar-pictures-" + std::to_string(::getpid()));
    fs::create_directories(scratch / "cache");
    ::setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
    // One instrument of the user's own beside the bundled catalogue; the song is set for it.
    fs::create_directories(scratch / "data" / "tesk" / "instruments");
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the instruments are read further down. The name Tenor Banjo must stay the
    // same as the one that loop looks for.
    std::ofstream(scratch / "data" / "tesk" / "instruments" / "banjo.plist") << R"(<?xml version="1.0"?>
<plist version="1.0"><dict><key>tablature</key><dict><key>instruments</key><array>
<dict><key>name</key><string>Tenor Banjo</string><key>frets</key><integer>19</integer>
<key>capo</key><array><string>None</string><string>1</string><string>2</string><string>3</string></array>
<key>tunings</key><array><dict><key>name</key><string>Irish</string><key>noteString</key><string>GDAE</string>
<key>notes</key><array><dict><key>note</key><string>G</string><key>octave</key><integer>2</integer></dict>
<dict><key>note</key><string>D</string><key>octave</key><integer>3</integer></dict>
<dict><key>note</key><string>A</string><key>octave</key><integer>3</integer></dict>
<dict><key>note</key><string>E</string><key>octave</key><integer>4</integer></dict></array></dict></array></dict>
</array></dict></dict></plist>)";
    ::setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);

    // One store serves the document, its playback and its analysis. The toolbars get a separate
    // one for each palette.
    auto defaults = Platform::UserDefaults::inMemory();
    TeskDocumentEnvironment environment;
    environment.userDefaults = defaults;
    environment.playback.output = ZOLTAudio::AudioOutput::makeNull(44100, 512, ZOLTAudio::AudioOutput::NullClock::manual);
    environment.playback.userDefaults = defaults;
    environment.analysis.userDefaults = defaults;
    environment.analysis.chordWeightsDirectory = "/nonexistent/weights";
    // Both factories give no controller, so opening the song brings up no document window. The
    // toolbars are hosted by a plain QMainWindow instead.
    environment.makeSongDropWindowController = [](TeskDocument&) { return nullptr; };
    environment.makeDocumentWindowController = [](TeskDocument&) { return nullptr; };
    auto document = TeskDocument::make(environment);
    SongTests::Song song;
    // Must stay longer than the playhead position set below, which lies at about 83.5 seconds.
    song.seconds = 100;
    song.sampleRate = 44100;
    song.write(scratch / "song.wav");
    if (!document->readFromURL(scratch / "song.wav", "com.microsoft.waveform-audio").ok()) {
        std::fprintf(stderr, "cannot open the song\n");
        return 1;
    }
    if (auto analysis = document->musicInformationRetrievalController()) {
        // The pictures use only values set by hand. Cancelling and then waiting, for up to 300
        // seconds, for the queue to empty keeps late results from overwriting the time signature
        // and key set below.
        analysis->cancelProcessing();
        if (analysis->processingQueue()) {
            (void)Platform::mainQueue().drainUntil([&] { return analysis->processingQueue()->operationCount() == 0; },
                                                   std::chrono::seconds(300));
        }
    }
    settle();
    auto playback = document->playbackController();
    if (!playback) return 1;
    // The time is in milliseconds: 83456.7 is one minute and 23.4567 seconds.
    playback->setCurrentTime(83456.7);
    // These playback values are set once, outside the palette loop, so both palettes show the same
    // state. The loop changes the metronome and has to put it back.
    playback->setPlaybackSpeed(0.8);
    playback->setTranspositionInterval(2);
    playback->setPitchAdjustment(12);
    playback->setMetronomeEnabled(true);
    document->noteEntryStorage()->setUseLegacyBeatFiltering(true);
    // Finds the banjo from the file written above by its name. That file lists one tuning, so
    // front() is the Irish one, G2 D3 A3 E4. If no instrument matches or no description can be
    // made, the document keeps the instrument it had.
    for (const auto& instrument : TeskWindowViews::songViewSettingsSources(defaults).instruments()) {
        if (instrument.name != "Tenor Banjo") continue;
        if (auto banjo = ZStringedInstrumentDescriptionWithDescriptors(instrument, instrument.tunings.front(), 2))
            document->noteEntryStorage()->setInstrumentDescription(*banjo);
    }
    playback->setTimeSignature(ZOLTTimeSignature(6, 8));
    // A song in G, played two semitones up: the key item reads A.
    auto key = document->noteEntryStorage()->newKeyEntry();
    // The tonic is set before the entry is added, so the storage receives a complete key.
    key->setTonicChord(ZChord::chordWithString("G"));
    document->noteEntryStorage()->addKeyEntry(key);
    settle();

    // Collected with &=, which still evaluates its right-hand side after a failure, so one bad
    // picture does not stop the rest from being taken.
    bool ok = true;
    for (auto appearance : {Tavrin::Appearance::light, Tavrin::Appearance::dark}) {
        const std::string suffix = appearance == Tavrin::Appearance::light ? "light" : "dark";
        // Set before the window and the controller exist, so that they are built under the palette
        // being pictured.
        QApplication::setPalette(Tavrin::palette(appearance));
        // A fresh store for each palette, so that the items customised in the light pass do not
        // carry over into the dark one.
        auto toolbarDefaults = Platform::UserDefaults::inMemory();
        (void)toolbarDefaults->setBool(false, kShowsTempoInToolbar);
        QMainWindow window;
        window.resize(1280, 120);
        // The document outlives each pass, and a pass ends with view mode 3 and timeline display
        // 1. Both go back to 0 so that the dark pass starts like the light one.
        document->setSongViewMode(0);
        document->setTimelineDisplay(0);
        auto controller = TeskToolbarController::make(document, &window, toolbarDefaults,
                                                      TeskWindowViews::songViewSettingsSources(toolbarDefaults));
        window.show();
        settle();
        // The order is that of the mode numbers, since the index serves as both: mode 1 in the
        // light palette gives toolbar-tabbing-light.png.
        const char* names[] = {"practice", "tabbing", "structure", "chords"};
        for (int mode = 0; mode < 4; ++mode) {
            controller->setToolbarForMode(mode, &window);
            ok &= save(controller->currentToolbar(), out / ("toolbar-" + std::string(names[mode]) + "-" + suffix + ".png"));
        }
        // Every optional item, in one customised practice toolbar, bars and beats shown.
        controller->setItemIdentifiers(ToolbarKind::practice,
                                       {"TeskSongViewItem", "TeskPlayButtonItem", "TeskPlaybackSpeedItem",
                                        "TeskPitchAdjustmentItem", "TeskPositionItem", "TeskToggleAudioFreezerItem",
                                        "TeskChordsItemGroup", "TeskMainVolumeItemGroup", "TeskMixerItem", kFlexibleSpace,
                                        "TeskSongViewSettingsItem"});
        document->setTimelineDisplay(1);
        // Called again for the same mode so that the toolbar pictured has the new item list.
        controller->setToolbarForMode(0, &window);
        ok &= save(controller->currentToolbar(), out / ("toolbar-optional-items-" + suffix + ".png"));

        // Looks the item up on each call instead of keeping pointers, because the item list is
        // replaced again further down.
        auto item = [&](const char* identifier) { return controller->item(ToolbarKind::practice, identifier); };
        auto* speed = dynamic_cast<PlaybackSpeedItem*>(item("TeskPlaybackSpeedItem"));
        speed->tapped(false);
        ok &= savePopover(speed->popover(), out / ("toolbar-popover-speed-" + suffix + ".png"));
        auto* pitch = dynamic_cast<PitchAdjustmentItem*>(item("TeskPitchAdjustmentItem"));
        pitch->tapped(false);
        ok &= savePopover(pitch->popover(), out / ("toolbar-popover-pitch-" + suffix + ".png"));
        auto* mixer = dynamic_cast<MixerItem*>(item("TeskMixerItem"));
        mixer->present();
        ok &= savePopover(mixer->popover(), out / ("toolbar-popover-mixer-" + suffix + ".png"));
        auto* settings = dynamic_cast<SongViewSettingsItem*>(item("TeskSongViewSettingsItem"));
        settings->present();
        ok &= savePopover(settings->popover(), out / ("toolbar-popover-instrument-" + suffix + ".png"));

        // The customised list has no transpose, metronome or isolation item, so the default items
        // must be back before the lookups below.
        controller->configuration(ToolbarKind::practice).reset();
        controller->setItemIdentifiers(ToolbarKind::practice, defaultItemIdentifiers(ToolbarKind::practice));
        controller->setToolbarForMode(0, &window);
        auto* transpose = dynamic_cast<TransposeItem*>(item("TeskTransposeItem"));
        transpose->tapped(false);
        ok &= savePopover(transpose->popover(), out / ("toolbar-popover-transpose-" + suffix + ".png"));
        auto* metronome = dynamic_cast<MetronomeItem*>(item("TeskMetronomeItem"));
        metronome->tapped(false);
        ok &= savePopover(metronome->popover(), out / ("toolbar-popover-metronome-" + suffix + ".png"));
        // A count-in chosen with the metronome off: the popover says Play will not count in.
        playback->setMetronomeEnabled(false);
        playback->setCountInMode(1);
        // savePopover() has closed the first metronome popover, so this tap opens it afresh with
        // the count-in set.
        metronome->tapped(false);
        ok &= savePopover(metronome->popover(), out / ("toolbar-popover-metronome-count-in-" + suffix + ".png"));
        // Back to the state from before the loop, so that the isolation picture and the dark pass
        // are not affected by the count-in case.
        playback->setCountInMode(0);
        playback->setMetronomeEnabled(true);
        auto* isolation = dynamic_cast<IsolationItem*>(item("TeskIsolationItem"));
        isolation->present();
        ok &= savePopover(isolation->popover(), out / ("toolbar-popover-isolation-" + suffix + ".png"));

        document->setSongViewMode(3);
        controller->setToolbarForMode(3, &window);
        // Not fetched through the lambda above, which searches the practice toolbar only.
        auto* chordSettings = dynamic_cast<SongViewSettingsItem*>(
            controller->item(ToolbarKind::chords, "TeskSongViewSettingsItem"));
        // Chord boxes, so the form shows its instrument rows too.
        document->noteDisplaySettingsControl().setChordsDisplay(2);
        chordSettings->present();
        ok &= savePopover(chordSettings->popover(), out / ("toolbar-popover-chord-view-settings-" + suffix + ".png"));

        // The caller owns the dialog. It is shown with show() and not exec(), which would block
        // here until someone closed it.
        std::unique_ptr<QDialog> dialog(controller->makeCustomizationDialog(ToolbarKind::chords));
        dialog->show();
        ok &= save(dialog.get(), out / ("toolbar-customization-" + suffix + ".png"));
        // Torn down in order: the dialog before the controller that made it, and the controller
        // before the window it was given, which goes at the end of this pass.
        dialog.reset();
        controller.reset();
        settle();
    }
    // Released before the scratch folder is removed, since the song was opened from there. The
    // settling lets work queued by the release run first.
    document.reset();
    settle();
    fs::remove_all(scratch);
    for (const auto& missing : Tavrin::missingResources()) std::fprintf(stderr, "missing resource: %s\n", missing.c_str());
    // A missing resource fails the run even when every picture was written. The exit code is 2 for
    // a missing argument and 1 for other failures.
    return ok && Tavrin::missingResources().empty() ? 0 : 1;
}
