// The document window over a real song document: analysed on the machine, played
// on the null device, exported with the real exporter and read back by ffprobe
// and mido.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include "../../../TeskFoundation/tests/DamagedRecordings.h"
#include "../../../TeskFoundation/tests/ProgressionSong.h"
#include "../../Document/tests/DocumentTestSupport.h"
#include "GoToWindowController.h"
#include "Tesk/Window/Core/AnalysisProgress.h"
#include "Tesk/Window/ExportAccessories.h"
#include "Tesk/Window/MetadataViewController.h"
#include "Tesk/Window/TeskDocumentWindowController.h"
#include "Tesk/Window/TeskModeViewController.h"
#include "Tesk/Window/WaveformScrubberViewController.h"
#include "Tesk/WindowViews/DocumentWindowViews.h"
#include "Tavrin/Resources.h"
#include "TeskFoundation/Analysis/TeskAnalysisIntake.h"
#include "TeskUIKit/ChordStrip/TeskColor.h"
#include "TestSupport/Qt/WidgetProbe.h"
#include "ZOLTMusic/ZChord.h"
#include "ZOLTMusicInformationRetrieval/DetectChordsOperation.h"

namespace {

using namespace TeskWindow;
using namespace DocumentTests;

// Each window opened here belongs to a document held in opened_, and the tests reach it through
// windowOf(). The two hooks have to be set before openSong(), because they change the environments
// from which the document and its window are built. Errors a window would present land in errors,
// so a test that expects none checks that the list is empty.
class DocumentWindowTest : public DocumentTest {
protected:
    // A document whose window is the real one; analysis runs to its end unless told.
    std::shared_ptr<TeskDocument> openSong(bool waitForEnd = true, bool headsUp = false,
                                           std::shared_ptr<TeskDocumentWindowState> savedState = nullptr,
                                           const fs::path& audio = {}) {
        (void)defaults()->setBool(headsUp, std::string(TeskUserDefaultsKeyAlwaysUseHeadsUpDisplay.rawValue));
        // The document's hook runs before the window factory is put in, so a factory set by the
        // hook would be replaced by the one below.
        auto env = environment();
        if (adjustDocument) adjustDocument(env);
        TeskDocumentWindowController::Environment windowEnvironment;
        windowEnvironment.userDefaults = defaults();
        useTeskSongViews(windowEnvironment);
        // The lambda holds this, so the windows have to end before the fixture does; TearDown
        // finishes the documents while the members still exist.
        windowEnvironment.presentError = [this](const Platform::Error& error, QWidget*) { errors.push_back(error); };
        if (adjustWindows) adjustWindows(windowEnvironment);
        env.makeDocumentWindowController = makeDocumentWindowFactory(windowEnvironment);
        auto document = TeskDocument::make(env);
        // Kept before anything can go wrong: a test that stops at an ASSERT after this call still
        // has its document finished by TearDown.
        keep(document);
        // The state has to be there before the window is made, which happens while the main queue
        // is drained below. Null means that no state was saved.
        document->setDocumentWindowState(savedState);
        // Without a path the song is the fixture's own of eight seconds. The tests count on that
        // length: "-00:08" in the scrubber, 8.0 seconds in the exported files.
        auto status = document->readFromURL(audio.empty() ? song(8) : audio, "com.microsoft.waveform-audio");
        EXPECT_TRUE(status.ok());
        // The window is made from the main queue, not by readFromURL(). A timeout is only an
        // EXPECT, since ASSERT needs a function that returns void; callers therefore check
        // windowOf() for null before they use it.
        EXPECT_TRUE(Platform::mainQueue().drainUntil([&] { return document->documentWindowController() != nullptr; },
                                                     std::chrono::seconds(60)));
        // With waitForEnd false the caller gets the window while the analysis may still be
        // running, which is what the progress test looks at.
        if (waitForEnd) waitForAnalysis(document);
        QApplication::processEvents();
        return document;
    }

    // A saved song opened again in the real window, as the application opens it.
    std::shared_ptr<TeskDocument> openSavedSong(const fs::path& package) {
        // Neither adjustDocument nor adjustWindows is applied here, and the analysis is not waited
        // for. A test that needs either has to go through openSong().
        auto env = environment();
        TeskDocumentWindowController::Environment windowEnvironment;
        windowEnvironment.userDefaults = defaults();
        useTeskSongViews(windowEnvironment);
        windowEnvironment.presentError = [this](const Platform::Error& error, QWidget*) { errors.push_back(error); };
        env.makeDocumentWindowController = makeDocumentWindowFactory(windowEnvironment);
        auto document = TeskDocument::make(env);
        keep(document);
        auto status = document->readFromURL(package, TeskDocumentPackageType);
        EXPECT_TRUE(status.ok()) << (status.ok() ? "" : status.error().debugDescription());
        // The document is tied to its package by hand, as the read itself was only given the path.
        // The read-problem test later calls save() without a path and expects it to concern this
        // package.
        document->setFileURL(package);
        document->setFileType(TeskDocumentPackageType);
        EXPECT_TRUE(Platform::mainQueue().drainUntil([&] { return document->documentWindowController() != nullptr; },
                                                     std::chrono::seconds(60)));
        QApplication::processEvents();
        return document;
    }

    // The music view, structure and chords that tesk gives the window; its
    // toolbars and heads-up display are left to the window views' own tests.
    void useTeskSongViews(TeskDocumentWindowController::Environment& environment) {
        // Only these three views are taken over, member by member, so whatever else songViews
        // holds keeps its default.
        const auto views = TeskWindowViews::documentWindowSongViews(defaults());
        environment.songViews.musicView = views.musicView;
        environment.songViews.structureView = views.structureView;
        environment.songViews.chordsView = views.chordsView;
    }

    static TeskDocumentWindowController* windowOf(const std::shared_ptr<TeskDocument>& document) {
        // Null comes back both when the document has no window yet and when its controller is of
        // another kind. The pointer does not keep the window alive: once the document is gone the
        // window is deleted too.
        auto controller = std::dynamic_pointer_cast<TeskDocumentWindow>(document->documentWindowController());
        return controller ? controller->window() : nullptr;
    }

    // Runs for the whole time given, even when nothing is left to do, so a loop that can stop
    // early calls it in short steps. The main queue and Qt's events are both served in each turn,
    // because work from one can post work to the other.
    static void settle(int milliseconds = 400) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < end) {
            Platform::drainMainQueue();
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }

    // This is a second owner of the document. A test that wants the document destroyed has to
    // clear opened_ besides resetting its own pointer.
    void keep(std::shared_ptr<TeskDocument> document) { opened_.push_back(std::move(document)); }
    // The order matters: the documents are finished while the base fixture is still up, then
    // released, then what they posted gets 50 ms to run, and only then does the base take its part
    // down. A document that a test finished itself is finished here a second time, so finish() has
    // to bear that.
    void TearDown() override {
        for (auto& document : opened_) finish(document);
        opened_.clear();
        settle(50);
        DocumentTest::TearDown();
    }
    std::vector<std::shared_ptr<TeskDocument>> opened_;

    // One list for all the windows of a test, in order of arrival. A test that provokes an error
    // compares the size before and after, or clears the list first.
    std::vector<Platform::Error> errors;
    // Both hooks stay set after a call, so they apply to each later openSong() of the same test as
    // well.
    std::function<void(TeskDocumentWindowController::Environment&)> adjustWindows;
    std::function<void(TeskDocumentEnvironment&)> adjustDocument;
};

TEST_F(DocumentWindowTest, ShowsTheAnalysisProgressThenTheSong) {
    // The call does not wait for the analysis, so the header can be caught with its status and its
    // spinner still showing.
    auto document = openSong(false);
    auto* window = windowOf(document);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), TeskDocumentWindowIdentifier);
    window->show();
    auto* header = window->metadataViewController();
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(header->showsAnalysisStatus());
    EXPECT_TRUE(header->progressSpinner()->isAnimating());

    waitForAnalysis(document);
    // The status field may go a while after the analysis ended, so it gets up to 100 steps of 50
    // ms, five seconds. The loop gives up silently; the expectations below report a field that
    // stayed.
    for (int i = 0; i < 100 && header->mirStatusTextField()->isVisible(); ++i) settle(50);
    EXPECT_FALSE(header->showsAnalysisStatus());
    EXPECT_TRUE(header->complete());
    EXPECT_TRUE(header->tempoKeyTextField()->isVisible());
    // A widget also counts as invisible when its parent is hidden, so the message prints the state
    // of the row around the field to tell the two cases apart.
    EXPECT_FALSE(header->mirStatusTextField()->isVisible())
        << header->mirStatusTextField()->text().toStdString() << " row " << header->mirStatusTextField()->parentWidget()->isVisible();
    EXPECT_TRUE(header->tempoKeyTextField()->text().startsWith("Tempo: ")) << header->tempoKeyTextField()->text().toStdString();
    EXPECT_TRUE(header->tempoKeyTextField()->text().contains(", Key: "));
    // The scrubber arrives with the waveform.
    ASSERT_NE(window->scrubber(), nullptr);
    // With the playhead at the start, the remaining time is the whole length of the eight-second
    // song, written with a minus sign.
    EXPECT_EQ(window->scrubber()->remainingTimeLabel()->text(), "-00:08");
}

// A recording that lost 4,000 bytes in its middle, as after a bad download, holds
// fewer frames than its MP3 tag states: the window shows its spectrogram to the end,
// its tuning and its beats.
TEST_F(DocumentWindowTest, AnMP3ThatLostBytesInItsMiddleOpensWithItsSpectrogramAndTuning) {
    const fs::path audio = folder() / "Damaged.mp3";
    // The recording is tuned to 432 Hz instead of the usual 440, so a tuning that was merely
    // assumed and not measured would miss the 1 Hz tolerance below.
    ASSERT_TRUE(TeskTest::writeTunedMP3(audio, 432.0, 24));
    TeskTest::overwriteMiddle(audio, 4000);
    auto document = openSong(true, false, nullptr, audio);
    auto* window = windowOf(document);
    ASSERT_NE(window, nullptr);
    window->show();
    settle(200);
    auto storage = document->noteEntryStorage();
    // The size is asserted before the first entry is read, and it also rules out a second tuning
    // entry from the part after the damage.
    ASSERT_EQ(storage->standardPitchEntries().size(), 1u);
    EXPECT_NEAR(storage->standardPitchEntries()[0]->frequency(), 432.0, 1.0);
    EXPECT_FALSE(storage->beatEntries().empty());
    const auto spectrogram = document->spectrogram();
    ASSERT_NE(spectrogram, nullptr);
    const auto& matrix = *spectrogram->matrixRepresentation();
    // Rows times the step between them gives samples, and the rate turns these into seconds. For
    // instance 2,067 rows 512 samples apart at 44,100 Hz are 24.0 seconds. The half second of
    // tolerance leaves room for the frames that were lost.
    const double seconds = double(spectrogram->length() * spectrogram->skipLength()) / double(spectrogram->sampleRate());
    EXPECT_NEAR(seconds, 24.0, 0.5);
    // Sound after the damage, a second before the end.
    const std::size_t row = std::size_t(double(matrix.rows()) * 23.0 / seconds);
    // The matrix lies row after row, so column k of a row is at row * columns + k. With 2,400 rows
    // over 24 seconds the row looked at is 2,300. One value above zero is enough to show that the
    // spectrogram goes on after the damage and was not filled up with silence.
    float peak = 0;
    for (std::size_t k = 0; k < matrix.columns(); ++k) peak = std::max(peak, matrix.components()[row * matrix.columns() + k]);
    EXPECT_GT(peak, 0.0f);
    // The damage must not reach the user as an error either: the song simply opens.
    EXPECT_TRUE(errors.empty());
}

// The corpus tool measures what a song shows: on a song joined from two of different
// tempi, the window and the tool hold the same entries, the header shows the tool's
// tempo, and the beats run through both halves.
TEST_F(DocumentWindowTest, TheWindowAndTheCorpusToolReadASongAlike) {
    // The tool is given a folder, so "in" holds nothing but the joined song and the two halves
    // stay one level up. The local name hides the fixture's folder() for the rest of this test.
    const fs::path folder = song(8).parent_path() / "joined";
    fs::create_directories(folder / "in");
    // The sound font has to be installed on the machine; without it the song cannot be rendered
    // and the ASSERT in the loop ends the test.
    const fs::path soundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    std::vector<fs::path> halves;
    // Twenty seconds at 96 beats a minute are 32 beats and twenty at 132 are 44, so the joined
    // song has about 76. The check at the end of the test starts from this sum.
    for (const double tempo : {96.0, 132.0}) {
        TeskTest::SongDescription half;
        half.seconds = 20;
        half.tempo = tempo;
        halves.push_back(folder / ("half-" + std::to_string(int(tempo)) + ".wav"));
        ASSERT_TRUE(TeskTest::renderSong(half, soundFont, halves.back()));
    }
    const fs::path joined = folder / "in" / "joined.wav";
    // The filter joins two inputs end to end (n=2) with no video (v=0) and one audio stream (a=1).
    // The order of the -i arguments puts the slower half first.
    const std::string join = "ffmpeg -loglevel error -y -i '" + halves[0].string() + "' -i '" + halves[1].string() +
                             "' -filter_complex '[0:a][1:a]concat=n=2:v=0:a=1' '" + joined.string() + "'";
    // An assertion and not an expectation, since without the joined file nothing below has a song
    // to work on.
    ASSERT_EQ(std::system(join.c_str()), 0);

    auto document = openSong(true, false, nullptr, joined);
    auto* window = windowOf(document);
    ASSERT_NE(window, nullptr);
    window->show();
    settle();
    const std::string header = window->metadataViewController()->tempoKeyTextField()->text().toStdString();

    const fs::path out = folder / "out";
    // The weights folder does not exist on purpose: the recogniser in this fixture's documents has
    // no weights either, so both sides run without it and their entries can be compared.
    const std::string tool = std::string("'") + TESK_ANALYSE_SONGS_TOOL + "' '" + (folder / "in").string() + "' '" +
                             out.string() + "' --weights /nonexistent/weights > /dev/null";
    // A status other than zero ends the test here, before the result files are read.
    ASSERT_EQ(std::system(tool.c_str()), 0);
    std::vector<std::string> lines;
    // The tool puts its results in a folder named after the song's file without its extension,
    // here "joined".
    std::ifstream entries(out / "joined" / "entries.txt");
    for (std::string line; std::getline(entries, line);) lines.push_back(line);
    const auto storage = document->noteEntryStorage();
    // The vectors are compared line by line and in order. If the file could not be opened, lines
    // stays empty and differs from the storage's entries, whose beats are checked below.
    EXPECT_EQ(lines, analysisEntryLines(*storage));

    std::ifstream tempoFile(out / "joined" / "tempo.txt");
    // The tempo stays 0 if the file cannot be read, and the header check then fails instead of
    // comparing with a stray value.
    double tempo = 0;
    tempoFile >> tempo;
    // The tool's number goes through the window's own formatting before it is compared, so both
    // are rounded alike. The " in " after it makes the whole number count: a tempo of 12 would not
    // pass for 120.
    EXPECT_TRUE(header.starts_with("Tempo: " + TeskWindow::formatTempo(tempo) + " in ")) << header;

    // Beats in both halves, about as many as the two tempi give.
    const auto beats = storage->beatEntriesFilteredByTimeSignatureDenominator(4);
    // Needed before front() and back(), which must not be called on an empty vector.
    ASSERT_FALSE(beats.empty());
    // At 44,100 samples a second the first beat has to come within two seconds of the start, and
    // the last one after second 38 of 40. Beats found in one half only would miss one of the two
    // limits.
    EXPECT_LT(beats.front()->location(), 44100 * 2);
    EXPECT_GT(beats.back()->location(), 44100 * 38);
    // The two halves give (1,920 + 2,640) / 60 = 76 beats, and nine tenths of that is 68.4, cut
    // down to 68. The song therefore needs at least 69 beats, and a few missed ones are allowed.
    EXPECT_GT(beats.size(), std::size_t(0.9 * (20 * 96 + 20 * 132) / 60.0)) << beats.size();
}

TEST_F(DocumentWindowTest, EverySongViewModePicksItsTab) {
    auto document = openSong();
    auto* window = windowOf(document);
    ASSERT_NE(window, nullptr);
    auto playback = document->playbackController();
    // A region of one second, which the loop makes the active one in order to see which modes drop
    // it.
    auto region = document->noteEntryStorage()->newVerseRegionEntry();
    region->setLocation(0);
    region->setLength(44100);
    document->noteEntryStorage()->addRegionEntry(region);

    // The index is the mode and the value is its tab: modes 0 and 1 share the first tab, 2 has the
    // second and 3 the third.
    const int tabs[] = {0, 0, 1, 2};
    // In this order the tabs are 1, 0, 2, 0, so each step has to change the tab. In rising order
    // mode 1 would follow mode 0 on the same tab, and a switch that did nothing would pass for the
    // tab.
    for (std::int64_t mode : {2, 0, 3, 1}) {
        // Set again in each round, because the round before may have been an editor mode that
        // dropped the region.
        playback->setActiveRegion(region);
        window->switchToSongView(mode);
        EXPECT_EQ(window->currentSongViewTab(), tabs[mode]) << mode;
        // The mode is held in several places, and they have to agree after one call: the tab, the
        // document, the user defaults and the pop-up.
        EXPECT_EQ(document->songViewMode(), mode);
        EXPECT_EQ(songViewModeForKey(*defaults(), TeskUserDefaultsKeySongViewMode), mode);
        EXPECT_EQ(window->songViewSelection()->viewMode(), mode);
        // Only the editors drop the active region.
        EXPECT_EQ(playback->hasActiveRegion(), mode < 2) << mode;
    }
    // The pop-up's items switch too.
    window->songViewSelection()->selectItem(3);
    EXPECT_EQ(window->currentSongViewTab(), 2);
    EXPECT_EQ(document->songViewMode(), 3);
    // So does a change made elsewhere (the heads-up display, a remote command).
    document->userDidChangeSongViewMode(2);
    // This is the opposite direction: the document is told first and the window follows, pop-up
    // included.
    EXPECT_EQ(window->currentSongViewTab(), 1);
    EXPECT_EQ(window->songViewSelection()->viewMode(), 2);
}

// The song-view pop-up of a window opened light and switched to dark (and
// back) reads as well as in a window that starts in the new appearance: the
// area behind it takes the new look and its title stands out from it.
TEST_F(DocumentWindowTest, TheSongViewPopUpFollowsAnAppearanceChange) {
    using Tavrin::Appearance;
    // The palette belongs to the whole application and not to one window, so it is remembered here
    // and put back at the end for the tests that follow.
    const QPalette original = QApplication::palette();
    for (bool headsUp : {false, true}) {
        SCOPED_TRACE(headsUp ? "heads-up area" : "toolbar");
        // Light is set before the window is opened, so the first change in the loop is a true
        // change to dark and the second one the way back.
        QApplication::setPalette(Tavrin::palette(Appearance::light));
        auto document = openSong(true, headsUp);
        auto* window = windowOf(document);
        ASSERT_NE(window, nullptr);
        window->show();
        auto* button = window->songViewSelection()->popUpButton();
        // The button's place and size are used below to pick pixels, so it has to be both visible
        // and laid out first.
        ASSERT_TRUE(TestSupport::waitFor([&] { return button->isVisible() && button->width() > 0; }));
        for (Appearance to : {Appearance::dark, Appearance::light}) {
            SCOPED_TRACE(to == Appearance::dark ? "to dark" : "to light");
            QApplication::setPalette(Tavrin::palette(to));
            // The new palette need not have reached the window when setPalette() returns. A
            // picture taken too early would show the old look.
            ASSERT_TRUE(TestSupport::waitFor([&] { return Tavrin::appearance(window) == to; }));
            // One picture of the whole window serves all the checks of this round. That is why the
            // rectangles of the button and the title are mapped to the window before pixels are
            // read from them.
            const QImage shot = TestSupport::grab(window);
            const QRect area(button->mapTo(window, QPoint(0, 0)), button->size());
            // The title is right-aligned: the button's left end shows what is behind it.
            const QColor behind = shot.pixelColor(area.left() + 2, area.center().y());
            // A lightness below one half counts as dark: #202020 has about 0.13 and is dark,
            // #f0f0f0 has about 0.94 and is light.
            EXPECT_EQ(behind.lightnessF() < 0.5 ? Appearance::dark : Appearance::light, to) << qPrintable(behind.name());
            EXPECT_GE(TestSupport::strongestContrast(shot, area, behind), 7.0) << "the title is hard to read";
            // The song's title and the heads-up area take the catalogue's colours of the appearance.
            QLabel* title = window->metadataViewController()->titleTextField();
            const QRect titleArea(title->mapTo(window, QPoint(0, 0)), title->size());
            // Looked up after the change and for this window, so the expected colour is that of
            // the new appearance.
            const QColor highlight = TeskColor::color("hudHighlightColor", window);
            // This tells which colour the label is asked to use; the picture checks below tell
            // whether it is really drawn so.
            EXPECT_EQ(title->palette().color(QPalette::WindowText), highlight);
            // One pixel in from the title's corner, where no letter is expected, stands for the
            // background of the title.
            const QColor behindTitle = shot.pixelColor(titleArea.topLeft() + QPoint(1, 1));
            // Thin strokes are blended with what lies behind them, so even the strongest pixel may
            // not reach the full contrast. Seven tenths of it is asked for: a colour that stands
            // out at 10 to 1 has to be drawn with at least 7 to 1. On failure the picture is saved
            // for a look.
            EXPECT_GE(TestSupport::strongestContrast(shot, titleArea, behindTitle),
                      0.7 * TestSupport::contrastRatio(highlight, behindTitle))
                << TestSupport::savePicture(shot, headsUp ? "heads-up" : "toolbar");
            // The title's ink itself is the catalogue's colour where a stroke
            // covers a whole pixel, in a toolbar as in the heads-up area.
            QColor ink = behindTitle;
            // Looks for the pixel that stands out most from the background. The search starts from
            // the background colour itself, so a title that drew nothing leaves ink unchanged and
            // the comparison after it fails. QRect's bottom() and right() are the last pixels
            // inside, hence <=.
            for (int y = titleArea.top(); y <= titleArea.bottom(); ++y)
                for (int x = titleArea.left(); x <= titleArea.right(); ++x)
                    if (TestSupport::contrastRatio(shot.pixelColor(x, y), behindTitle) >
                        TestSupport::contrastRatio(ink, behindTitle))
                        ink = shot.pixelColor(x, y);
            EXPECT_TRUE(TestSupport::sameColor(ink, highlight, 4))
                << qPrintable(ink.name()) << " drawn for " << qPrintable(highlight.name());
            // Only the heads-up layout has this gap. It is 20 pixels wide between the header and
            // the display, so ten to the right of the header lies in its middle, where nothing but
            // the area's own background shows.
            if (headsUp) {
                const QRect header = window->metadataViewController()->geometry();
                const QPoint gap = window->playbackControlsContainerView()->mapTo(
                    window, QPoint(header.right() + 10, header.center().y()));
                EXPECT_TRUE(TestSupport::sameColor(shot.pixelColor(gap), TeskColor::color("headsUpBackground", window)))
                    << qPrintable(shot.pixelColor(gap).name());
            }
        }
        // The window of this round goes before the next one opens with the other layout; its
        // document stays with the fixture until TearDown.
        window->close();
    }
    QApplication::setPalette(original);
}

TEST_F(DocumentWindowTest, ATapAtAFractionOfTheScrubberSeeksToThatFractionOfTheSong) {
    auto document = openSong();
    auto* window = windowOf(document);
    ASSERT_NE(window, nullptr);
    window->resize(1000, 700);
    window->show();
    settle(200);
    auto* scrubber = window->scrubber();
    ASSERT_NE(scrubber, nullptr);
    // The first paint can come before the layout that widens the scrubber to the window.
    ASSERT_TRUE(TestSupport::waitFor([&] { return scrubber->width() == window->width(); }));
    // The overview inside the scrubber gets its own width from the layout, so that is given time
    // to finish before the width is read.
    settle(50);
    auto playback = document->playbackController();
    const std::int64_t total = playback->totalFrames();
    ASSERT_GT(total, 0);
    auto* overview = scrubber->waveformView();
    const int width = overview->width();
    // On an overview with no real width the three click points would fall together and prove
    // nothing.
    ASSERT_GT(width, 100);

    // On an overview 800 wide a click at 200 is a quarter of the song: of 352,800 frames that is
    // frame 88,200. The expected frame is cut to a whole number, not rounded, and compared
    // exactly.
    for (int x : {width / 4, width / 2, (3 * width) / 4}) {
        QTest::mouseClick(overview, Qt::LeftButton, {}, QPoint(x, overview->height() / 2));
        settle(50);
        const double fraction = double(x) / width;
        EXPECT_EQ(playback->currentFrame(), std::int64_t(fraction * double(total))) << x;
        // thumbCenter() counts from the overview's leading edge, as x does, so the two compare
        // without any mapping.
        EXPECT_NEAR(scrubber->thumbCenter(), x, 1.0);
    }
    // The labels act as buttons for the two ends of the song: the elapsed time goes to the start,
    // the remaining time to the end.
    QTest::mouseClick(scrubber->elapsedTimeLabel(), Qt::LeftButton);
    EXPECT_EQ(playback->currentFrame(), 0);
    QTest::mouseClick(scrubber->remainingTimeLabel(), Qt::LeftButton);
    EXPECT_GE(playback->currentFrame(), total - 1);  // the playback control keeps it on the last frame
    settle(50);
    // The last frame lies just short of eight seconds, and the label shows only seconds that have
    // fully passed, so it reads 7 and not 8.
    EXPECT_EQ(scrubber->elapsedTimeLabel()->text(), "00:07");
}

TEST_F(DocumentWindowTest, TheHeadsUpAreaHoldsTheHeaderAndTheSelectionBelowTheSong) {
    auto document = openSong(true, true);
    auto* window = windowOf(document);
    ASSERT_NE(window, nullptr);
    window->resize(1200, 760);
    window->show();
    settle(200);
    ASSERT_TRUE(window->usesHeadsUpDisplay());
    QWidget* area = window->playbackControlsContainerView();
    ASSERT_NE(area, nullptr);
    // The height is fixed, whatever the window's own height of 760 leaves for the song above it.
    EXPECT_EQ(area->height(), kHeadsUpAreaHeight);
    const QRect content = window->populatedDocumentParentView()->geometry();
    // QRect's bottom() is the last row inside the rectangle, so one more is the first row below
    // it. The area has to start there, without gap or overlap.
    EXPECT_EQ(area->geometry().top(), content.bottom() + 1);
    QWidget* hud = window->headsUpDisplayView();
    ASSERT_NE(hud, nullptr);
    // The display may change its width with the window, but only between 300 and 500.
    EXPECT_GE(hud->width(), 300);
    EXPECT_LE(hud->width(), 500);
    const QRect header = window->metadataViewController()->geometry();
    EXPECT_EQ(header.left(), 0);
    // right() is the last column inside, so the + 1 makes this a true distance. A header whose
    // right() is 299 ends at 300, and the display then has to start at 320. The same holds for the
    // selection: in an area 1,200 wide its right() has to be 1,179.
    EXPECT_EQ(hud->geometry().left() - (header.right() + 1), 20);
    EXPECT_EQ(area->width() - (window->songViewSelection()->geometry().right() + 1), 20);
}

// The null device told that its callbacks came late (drop-outs): the header says
// once a playing that the sound dropped out and what helps, whole and beside the
// tempo and key (under them in the heads-up area), without stopping it; the next
// playing starts without the note.
TEST_F(DocumentWindowTest, DropOutsWhilePlayingAreToldInTheHeaderOnceAPlaying) {
    // Both layouts place the note differently, so the whole course is run once for each.
    for (const bool headsUp : {false, true}) {
        SCOPED_TRACE(headsUp ? "heads-up display" : "toolbar");
        std::shared_ptr<ZOLTAudio::AudioOutput> device;
        // The hook is the way to the device, since the environment is built inside openSong(). It
        // holds the local device by reference, so it may only run within its own round; the next
        // round sets a new one.
        adjustDocument = [&](TeskDocumentEnvironment& environment) { device = environment.playback.output; };
        auto document = openSong(true, headsUp);
        auto* window = windowOf(document);
        ASSERT_NE(window, nullptr);
        ASSERT_NE(device, nullptr);
        window->resize(1100, 720);
        window->show();
        QLabel* note = window->metadataViewController()->playbackNoteTextField();
        QLabel* tempoKey = window->metadataViewController()->tempoKeyTextField();
        std::vector<float> left(512), right(512);
        // The null device moves on only when it is told to. Each callback asks for 512 frames, so
        // eight of them play 4,096 frames, about 93 ms at 44,100 Hz. The last argument marks the
        // callbacks as late. The pause afterwards lets the news travel to the header.
        const auto render = [&](int callbacks, bool late) {
            for (int i = 0; i < callbacks; ++i) device->renderManually(left.data(), right.data(), 512, late);
            settle(150);
        };
        auto playback = document->playbackController();
        playback->startFilePlaying();
        // First callbacks that are on time, to show that playing alone does not bring the note up.
        render(8, false);
        EXPECT_FALSE(note->isVisible());
        render(3, true);
        // The note may come later than the pause in render(), so it gets up to 40 more steps of 50
        // ms, two seconds, before the test gives up.
        for (int i = 0; i < 40 && !note->isVisible(); ++i) settle(50);
        ASSERT_TRUE(note->isVisible());
        EXPECT_EQ(note->text(), "Sound dropped out. Closing busy programs helps.");
        EXPECT_TRUE(note->toolTip().contains("busy")) << note->toolTip().toStdString();
        // A label narrower than its size hint would cut the text off. The line below asks the same
        // of the tempo and key, which must not be squeezed to make room for the note.
        EXPECT_GE(note->width(), note->sizeHint().width()) << "the note is read whole";
        EXPECT_GE(tempoKey->width(), tempoKey->fontMetrics().horizontalAdvance(tempoKey->text()));
        // Holds in both layouts, whether the note stands beside the tempo and key or under them.
        EXPECT_FALSE(note->geometry().intersects(tempoKey->geometry()));
        EXPECT_TRUE(playback->isPlaying());
        // Taken before more late callbacks, so a frame that has moved on proves that drop-outs do
        // not pause the song.
        const std::int64_t frame = playback->currentFrame();
        render(8, true);
        EXPECT_GT(playback->currentFrame(), frame) << "the song plays on";
        playback->stopFilePlaying();
        settle(50);
        EXPECT_TRUE(note->isVisible()) << "the note stays once the playing stopped";

        playback->startFilePlaying();
        settle(50);
        // It is the next start that clears the note, not the stop before it, so the user can still
        // read it after the playing ended.
        EXPECT_FALSE(note->isVisible()) << "a new playing starts without it";
        render(8, false);
        EXPECT_FALSE(note->isVisible());
        // A single late callback is enough here. It shows that the note counts per playing: having
        // been shown in the first one does not silence it in the second.
        render(1, true);
        for (int i = 0; i < 40 && !note->isVisible(); ++i) settle(50);
        EXPECT_TRUE(note->isVisible());
        playback->stopFilePlaying();
        window->hide();
    }
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front().debugDescription());
}

TEST_F(DocumentWindowTest, WindowStateIsReportedUntilTheWindowClosesAndNothingFollowsTheSongAfterwards) {
    auto document = openSong();
    auto* window = windowOf(document);
    ASSERT_NE(window, nullptr);
    window->setGeometry(40, 60, 900, 640);
    // Asked for while the window is open. The same call gives null after it closed, as checked
    // below.
    auto state = document->documentWindowController()->documentWindowState();
    ASSERT_NE(state, nullptr);
    EXPECT_DOUBLE_EQ(state->documentWindowFrame().width, 900);
    EXPECT_DOUBLE_EQ(state->documentWindowFrame().height, 640);

    auto playback = document->playbackController();
    window->show();
    // Left playing on purpose, so that closing the window has to stop it.
    playback->startFilePlaying();
    // The user lets the changes go when asked.
    document->setSavePrompt([](Platform::Document&, std::function<void(Platform::SavePromptAnswer)> answer) {
        // The answer is given at once, inside the prompt, so the close can go through without a
        // dialog waiting for a user.
        Platform::SavePromptAnswer discard;
        discard.choice = Platform::SavePromptAnswer::Choice::discard;
        answer(discard);
    });
    // A QPointer turns null by itself when its object is deleted, so it can be asked at the end
    // whether the window is gone, which the plain pointer could not tell.
    QPointer<TeskDocumentWindowController> alive(window);
    window->close();
    settle(100);
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front().localizedDescription);
    EXPECT_TRUE(window->didTearDown());
    EXPECT_FALSE(playback->isPlaying());  // playback stopped before the bindings went
    EXPECT_TRUE(document->isClosed());
    EXPECT_EQ(document->documentWindowController()->documentWindowState(), nullptr);
    // The playback controller and the storage change with no window left to hear them.
    playback->seekToFrame(1000);
    // A new region would normally make an open window redraw. Here it shows that a storage change
    // after the close reaches nothing that has been torn down.
    auto region = document->noteEntryStorage()->newChorusRegionEntry();
    region->setLength(100);
    document->noteEntryStorage()->addRegionEntry(region);
    settle(50);
    // With the song gone the window goes too.
    finish(document);
    // Both owners have to let go, the test's pointer and the fixture's list; either one alone
    // would keep the document and with it the window.
    document.reset();
    opened_.clear();
    settle(50);
    // processEvents() leaves deferred deletions waiting, so they are sent by hand; without this
    // line the window could still exist at the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

TEST_F(DocumentWindowTest, TheWindowFrameIsSavedWithTheSong) {
    auto document = openSong();
    auto* window = windowOf(document);
    ASSERT_NE(window, nullptr);
    // The size differs from the default of 1100 by 720, so the frame read back can only have come
    // from the package.
    window->setGeometry(70, 80, 910, 630);
    const fs::path package = folder() / "Framed.teskbundle";
    ASSERT_TRUE(saveAs(document, package).ok());
    auto reopened = openPackage(package);
    // The frame is asked of the reopened document's saved state and not of a window, so the
    // document can be finished first.
    finish(reopened);
    ASSERT_NE(reopened->documentWindowState(), nullptr);
    const TeskRect frame = reopened->documentWindowState()->documentWindowFrame();
    // The saved frame holds floating-point numbers; they are turned into whole ones to compare all
    // four sides in one go.
    EXPECT_EQ(QRect(int(frame.x), int(frame.y), int(frame.width), int(frame.height)), QRect(70, 80, 910, 630));
}

TEST_F(DocumentWindowTest, ASavedFrameReopensTheWindowThereAndAnEmptyOneIsIgnored) {
    // The saved state goes in through openSong(), which hands it to the document before the song
    // is read. The rectangle is given as left, top, width and height.
    auto saved = std::make_shared<TeskDocumentWindowControllerState>(TeskRect{30, 40, 820, 610}, 0, 0);
    auto document = openSong(false, false, saved);
    auto* window = windowOf(document);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->geometry(), QRect(30, 40, 820, 610));

    // A frame with a position but no size would give a window that cannot be seen. It is passed
    // over as a whole, and the window opens in its default size.
    auto empty = std::make_shared<TeskDocumentWindowControllerState>(TeskRect{30, 40, 0, 0}, 0, 0);
    auto other = openSong(false, false, empty);
    ASSERT_NE(windowOf(other), nullptr);
    // Only the size is compared, since the place of a window without a usable saved frame is not
    // fixed by this test.
    EXPECT_EQ(windowOf(other)->size(), QSize(1100, 720));
}

TEST_F(DocumentWindowTest, TheChangelogButtonGoesOnceTheChangesWereShown) {
    // Shared and not a plain local: the hook and the window outlive the test's body until
    // TearDown, and the lambdas must still find the flag then.
    auto pending = std::make_shared<bool>(true);
    adjustWindows = [pending](TeskDocumentWindowController::Environment& environment) {
        environment.hasChangelogUpdate = [pending] { return *pending; };
        environment.didPresentChangelog = [pending] { *pending = false; };
        environment.versionString = "1.2.3";
    };
    auto document = openSong(false);
    auto* window = windowOf(document);
    ASSERT_NE(window, nullptr);
    window->show();
    ASSERT_NE(window->changelogButton(), nullptr);
    EXPECT_EQ(window->changelogButton()->text(), "v1.2.3 - What's New");
    window->showChangelog();
    settle(50);
    // The changes are shown in a dialog that is a child of the window, so it is found there.
    // Accepting it stands for the user closing it.
    auto* sheet = window->findChild<QDialog*>();
    ASSERT_NE(sheet, nullptr);
    sheet->accept();
    settle(50);
    EXPECT_FALSE(*pending);
    // The button is not merely hidden: the window has none any more once the changes count as
    // shown.
    EXPECT_EQ(window->changelogButton(), nullptr);
}

// A damaged view-settings member and a chord of an unknown class: the song
// opens, the window says which, and the package is kept until the user allows a save.
TEST_F(DocumentWindowTest, AReadProblemIsShownOnceAndTheUserChoosesWhetherToSaveOverIt) {
    const fs::path package = folder() / "Damaged.teskbundle";
    {
        // The first document is opened only to make the package. The block ends the local name,
        // while the fixture goes on holding the document until TearDown.
        auto document = openSong();
        auto chord = document->noteEntryStorage()->newChordEntry();
        chord->setLocation(44100);
        chord->setChord(ZChord::chordWithString("Am"));
        document->noteEntryStorage()->addChordEntry(chord);
        ASSERT_TRUE(saveAs(document, package).ok());
    }
    // The JSON breaks off after a key, so it cannot be parsed at all.
    writeFile(package / "viewport.mac.json", "{\"songViewMode\": ");
    auto bytes = readFile(package / "root.dat");
    std::string root(bytes.begin(), bytes.end());
    const auto at = root.find("TeskChordEntry");
    ASSERT_NE(at, std::string::npos);
    // The new name has the same 14 letters, so nothing behind it moves and the rest of the file
    // still reads as before. Only the class name is unknown.
    root.replace(at, 14, "TeskChordEntrX");
    writeFile(package / "root.dat", root);

    // The order matters: keeping the package has to come first, because the allowed save in the
    // second round writes over the damage that both rounds need.
    for (const char* button : {"keepPackageButton", "allowSavingButton"}) {
        SCOPED_TRACE(button);
        auto document = openSavedSong(package);
        auto* window = windowOf(document);
        ASSERT_NE(window, nullptr);
        settle(100);
        QMessageBox* sheet = window->readProblemsSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(sheet->isVisible());
        const QString text = sheet->informativeText();
        // The text has to name the settings file, the kind of entry that was lost and the package
        // itself, so that the user can tell what a save would cost.
        EXPECT_TRUE(text.contains("viewport.mac.json")) << text.toStdString();
        EXPECT_TRUE(text.contains("chord")) << text.toStdString();
        EXPECT_TRUE(text.contains("Damaged")) << text.toStdString();
        auto* choice = sheet->findChild<QPushButton*>(button);
        ASSERT_NE(choice, nullptr);
        QTest::mouseClick(choice, Qt::LeftButton);
        settle(50);
        // Shown once: a second show of the window does not ask again.
        document->documentWindowController()->showWindow();
        settle(50);
        // Either is fine, no sheet at all or one that is hidden; what counts is that the user is
        // not asked twice.
        EXPECT_TRUE(!window->readProblemsSheet() || !window->readProblemsSheet()->isVisible());
        // Read just before the save, so that the comparison below covers the save alone.
        const auto before = readFile(package / "root.dat");
        const bool allowed = std::string(button) == "allowSavingButton";
        // After "keep" the save has to fail and leave root.dat byte for byte as it was; after
        // "allow" it has to succeed.
        EXPECT_EQ(document->save().ok(), allowed);
        if (!allowed) {
            EXPECT_EQ(readFile(package / "root.dat"), before);
        }
        finish(document);
    }
}

TEST_F(DocumentWindowTest, GoToTimeSpeaksSecondsBothWays) {
    auto document = openSong();
    auto* window = windowOf(document);
    ASSERT_NE(window, nullptr);
    window->show();
    auto playback = document->playbackController();
    // The playback controller counts in milliseconds and the field shows minutes, seconds and
    // thousandths: 2,500 becomes "00:02.500", and "00:05.250" goes back as 5,250.
    playback->setCurrentTime(2500);
    window->gotoTime();
    auto* sheet = window->gotoWindowController();
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->field(), nullptr);
    EXPECT_EQ(sheet->field()->text(), "00:02.500");
    sheet->field()->setText("00:05.250");
    sheet->buttonOK();
    settle(50);
    // One millisecond of tolerance, since the position may be held in whole frames, which do not
    // fall on each millisecond.
    EXPECT_NEAR(playback->currentTime(), 5250, 1);
}

TEST_F(DocumentWindowTest, MenuItemsFollowTheSong) {
    auto document = openSong();
    auto* window = windowOf(document);
    ASSERT_NE(window, nullptr);
    auto storage = document->noteEntryStorage();
    // Emptied so that the first check meets a song with nothing to export, whatever the analysis
    // put there.
    storage->removeChordEntriesInArray(storage->chordEntries());
    storage->removeNoteEntriesInArray(storage->noteEntries());
    // Titles and enabled states are brought up to date by this call, so it is repeated after each
    // change before an action is looked at.
    window->validateCommands();
    // The same action is kept through the test: with chords but no notes it changes its title and
    // becomes enabled, and no other action takes its place.
    auto* midi = window->commandAction(DocumentCommand::exportNoteEntries);
    EXPECT_EQ(midi->text(), QString::fromUtf8("Export MIDI…"));
    EXPECT_FALSE(midi->isEnabled());

    auto chord = storage->newChordEntry();
    chord->setChord(ZChord::chordWithString("C"));
    chord->setLocation(44100);
    storage->addChordEntry(chord);
    window->validateCommands();
    EXPECT_EQ(midi->text(), QString::fromUtf8("Export Chords…"));
    EXPECT_TRUE(midi->isEnabled());

    auto playback = document->playbackController();
    // The setter is reached through the MixerControl base, hence the cast. One half is a start
    // from which steps both ways stay in range.
    static_cast<TeskAudio::MixerControl&>(*playback).setNoteEntryPlaybackVolume(0.5);
    window->increaseNoteVolume();
    // One step is a sixteenth: 0.5 goes up to 0.5625, then down twice over 0.5 to 0.4375. These
    // values are exact in binary, so they can be compared without a tolerance.
    EXPECT_DOUBLE_EQ(playback->noteEntryPlaybackVolume(), 0.5625);
    window->decreaseNoteVolume();
    window->decreaseNoteVolume();
    EXPECT_DOUBLE_EQ(playback->noteEntryPlaybackVolume(), 0.4375);
    // The starting state is read and not assumed. The item names what a click would do next, so a
    // metronome that was on and has just been switched off is offered as "Enable Metronome".
    const bool metronome = playback->isMetronomeEnabled();
    window->toggleMetronome();
    window->validateCommands();
    EXPECT_EQ(window->commandAction(DocumentCommand::toggleMetronome)->text(),
              metronome ? "Enable Metronome" : "Disable Metronome");
}

// ---- chord detection ----

std::vector<std::string> chordNames(const TeskNoteEntryStorage& storage) {
    // Each entry becomes its position and its chord's description, or "44100 -" where an entry has
    // no chord. Two lists compared this way differ in place, name or order alike.
    std::vector<std::string> names;
    for (const auto& entry : storage.chordEntries())
        names.push_back(std::to_string(entry->location()) + " " + (entry->chord() ? entry->chord()->description() : "-"));
    return names;
}

void placeChords(TeskNoteEntryStorage& storage, const std::vector<std::pair<std::int64_t, const char*>>& chords) {
    // What was there goes first, so afterwards the storage holds just the chords given; an empty
    // list would clear them all.
    storage.removeChordEntriesInArray(storage.chordEntries());
    for (const auto& [location, name] : chords) {
        auto chord = storage.newChordEntry();
        chord->setChord(ZChord::chordWithString(name));
        chord->setLocation(location);
        storage.addChordEntry(chord);
    }
}

// Runs the main queue and the event loop until the window's detection has ended.
bool detectionEnds(TeskDocumentWindowController& window) {
    // Gives up after two minutes and then returns false, so callers assert the result. It returns
    // at once when no detection is running, so a test has to check first that one has started.
    return TestSupport::waitFor(
        [&] {
            Platform::drainMainQueue();
            return !window.isDetectingChords();
        },
        120000);
}

TEST_F(DocumentWindowTest, TheReplaceWarningAsksFirstAndItsCheckBoxIsKeptWhicheverButtonEndsIt) {
    // The tests' recogniser has no weights: a detection that starts cannot finish with chords.
    auto document = openSong();
    auto* window = windowOf(document);
    ASSERT_NE(window, nullptr);
    window->show();
    auto storage = document->noteEntryStorage();
    // The warning is about replacing chords, so there have to be some.
    placeChords(*storage, {{44100, "C"}, {88200, "G"}});
    const auto before = chordNames(*storage);
    auto* header = window->metadataViewController();

    // suppress is the state of the check box when the button is pressed, and detects says whether
    // a detection has to be running afterwards.
    struct Case {
        const char* name;
        const char* button;
        bool suppress;
        bool detects;
    };
    // The case that ticks the box has to be the last, since no warning comes up after it. It ends
    // with "cancel" to show that the choice is kept even when the detection is refused.
    const Case cases[] = {
        {"cancel", "cancelButton", false, false},
        {"replace", "replaceButton", false, true},
        {"cancel and never ask again", "cancelButton", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window->performChordDetection();
        QMessageBox* warning = window->chordDetectionWarning();
        ASSERT_NE(warning, nullptr);
        EXPECT_EQ(warning->text(), "Replace existing chords?");
        EXPECT_TRUE(warning->informativeText().startsWith("This operation will replace the current chord entries"));
        ASSERT_NE(warning->checkBox(), nullptr);
        warning->checkBox()->setChecked(c.suppress);
        auto* button = warning->findChild<QPushButton*>(c.button);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        // The click need not close the sheet at once, so the test waits until the window has let
        // go of it before it looks at what the answer led to.
        ASSERT_TRUE(TestSupport::waitFor([&] { return window->chordDetectionWarning() == nullptr; }));
        EXPECT_EQ(window->isDetectingChords(), c.detects);
        if (c.detects) {
            // The header that showed the analysis is used again for the detection, with its own
            // message and a bar that starts at a quarter.
            EXPECT_FALSE(header->complete());
            EXPECT_EQ(header->message(), "Detecting Chords…");
            EXPECT_DOUBLE_EQ(header->progress(), 0.25);
            window->validateCommands();
            // While one detection runs the command is off, so a second one cannot be started from
            // the menu.
            EXPECT_FALSE(window->commandAction(DocumentCommand::performChordDetection)->isEnabled());
            // Counted before the end, as the list belongs to the whole test: exactly one error has
            // to be added by this detection.
            const auto shown = errors.size();
            ASSERT_TRUE(detectionEnds(*window));
            EXPECT_TRUE(header->complete());
            // The user is told why the chords stayed.
            ASSERT_EQ(errors.size(), shown + 1);
            EXPECT_EQ(errors.back().domain, TeskChordDetectionErrorDomain);
        }
        // Checked for each case, so the setting is seen to stay false twice and then to become
        // true.
        EXPECT_EQ(defaults()->boolForKey(TeskChordDetectionWarningSuppressionDefaultsKey), c.suppress);
        // A failed detection leaves the chords as they were.
        EXPECT_EQ(chordNames(*storage), before);
    }

    // Suppressed: the next detection starts at once.
    errors.clear();
    window->performChordDetection();
    EXPECT_EQ(window->chordDetectionWarning(), nullptr);
    EXPECT_TRUE(window->isDetectingChords());
    ASSERT_TRUE(detectionEnds(*window));
    EXPECT_EQ(chordNames(*storage), before);
    // Without the warning the failure is still told, and once only.
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(DocumentWindowTest, DetectedChordsReplaceTheOldOnesAsOneUndoStep) {
    // The fixture otherwise runs without weights. This test needs a detection that really finds
    // chords, so the weights have to be installed in the default folder.
    adjustDocument = [](TeskDocumentEnvironment& env) {
        env.analysis.chordWeightsDirectory = ZOLTMIR::DetectChordsOperation::defaultWeightsDirectory();
    };
    auto document = openSong();
    auto* window = windowOf(document);
    ASSERT_NE(window, nullptr);
    auto storage = document->noteEntryStorage();
    // Chords no recogniser would find in this song: one at every tenth of a second.
    std::vector<std::pair<std::int64_t, const char*>> odd;
    // Twenty chords 4,410 samples apart, from 4,410 to 88,200: a tenth of a second each at 44,100
    // Hz, all within the first two seconds.
    for (std::int64_t i = 1; i <= 20; ++i) odd.push_back({i * 4410, "F#dim"});
    placeChords(*storage, odd);
    settle(50);
    const auto before = chordNames(*storage);
    // Placing the chords can be undone too. With those steps cleared, whatever is on the stack
    // later comes from the detection.
    document->undoManager()->removeAllActions();

    (void)defaults()->setBool(true, TeskChordDetectionWarningSuppressionDefaultsKey);
    window->performChordDetection();
    ASSERT_TRUE(window->isDetectingChords());
    ASSERT_TRUE(detectionEnds(*window));
    settle(50);
    const auto detected = chordNames(*storage);
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front().debugDescription());
    EXPECT_FALSE(detected.empty());
    // The detection has to have changed something, or the undo below would prove nothing.
    EXPECT_NE(detected, before);
    // One step takes the whole replacement back.
    ASSERT_TRUE(document->undoManager()->canUndo());
    document->undoManager()->undo();
    EXPECT_EQ(chordNames(*storage), before);
    // The stack was empty before the detection, so being empty again after one undo shows that
    // removing the old chords and adding the new ones was a single step.
    EXPECT_FALSE(document->undoManager()->canUndo());
}

// ---- exports ----

std::string probe(const fs::path& file) {
    // On success only JSON is printed. Error messages go into the same output, so a file that
    // cannot be read gives text that fails to parse and then appears in the test's message.
    return run("ffprobe -v error -show_entries format=format_name,duration:format_tags=title,artist,album,date -of json " +
               quoted(file) + " 2>&1")
        .output;
}

TEST_F(DocumentWindowTest, AudioExportsOpenInFFprobeWithTheirTags) {
    auto document = openSong();
    auto* window = windowOf(document);
    ASSERT_NE(window, nullptr);
    document->setSongArtist(std::string("The Test Band"));
    document->setSongAlbum(std::string("Rendered Tunes"));
    document->setSongAlbumYear(2024);
    document->setSongTitle(std::string("Love/Hate"));
    document->setMetadata(nullptr);

    struct Case {
        const char* name;
        const char* format;
        bool tags;
    } cases[] = {{"export.wav", "wav", false}, {"export.aiff", "aiff", false}, {"export.m4a", "mov,mp4", true}};
    for (const auto& c : cases) {
        const fs::path file = folder() / c.name;
        // Starts the export directly, without the save panel; the second argument says whether the
        // song's tags are written.
        window->startExportWithURL(file, c.tags);
        ASSERT_NE(window->activeAudioExporter(), nullptr) << c.name;
        ASSERT_NE(window->exportProgressPanel(), nullptr);
        // The window drops its exporter when the export has ended, so a null pointer is the sign
        // to wait for.
        EXPECT_TRUE(Platform::mainQueue().drainUntil([&] { return window->activeAudioExporter() == nullptr; },
                                                     std::chrono::seconds(120)));
        EXPECT_EQ(window->exportProgressPanel(), nullptr);
        // With these arguments a parse error throws nothing but gives a discarded value, which the
        // next line turns into a failure that shows the output.
        auto info = nlohmann::json::parse(probe(file), nullptr, false);
        ASSERT_FALSE(info.is_discarded()) << probe(file);
        EXPECT_NE(info["format"]["format_name"].get<std::string>().find(c.format), std::string::npos) << c.name;
        // ffprobe writes the duration as a string, hence the conversion. The tolerance covers the
        // little that an encoder may add at the ends.
        EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 8.0, 0.2) << c.name;
        if (c.tags) {
            EXPECT_EQ(info["format"]["tags"]["artist"], "The Test Band");
            EXPECT_EQ(info["format"]["tags"]["album"], "Rendered Tunes");
            // The year goes in as a number and comes back as text.
            EXPECT_EQ(info["format"]["tags"]["date"], "2024");
            // The song's own title, not the file's name.
            EXPECT_EQ(info["format"]["tags"]["title"], "Love/Hate");
        }
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(DocumentWindowTest, ExportSongThroughItsSavePanelAtHalfSpeedOfARegion) {
    auto document = openSong();
    auto* window = windowOf(document);
    ASSERT_NE(window, nullptr);
    window->show();
    document->setSongTitle(std::string("Evening"));
    (void)defaults()->setInteger(2, ExportAudioTypeIndexKey);
    auto playback = document->playbackController();
    // Set before the panel opens, because the speed is part of the suggested file name and decides
    // the length of the result.
    playback->setPlaybackSpeed(0.5);
    const std::int64_t rate = playback->sampleRate();
    auto region = document->noteEntryStorage()->newVerseRegionEntry();
    // The region runs from second 1 to second 3, so neither the start nor the length matches the
    // whole song.
    region->setLocation(rate);
    region->setLength(2 * rate);
    document->noteEntryStorage()->addRegionEntry(region);

    window->exportRegion(region);
    QFileDialog* panel = window->savePanel();
    ASSERT_NE(panel, nullptr);
    auto* name = panel->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    // The name is made of the title, the speed and the transposition in brackets, and the region's
    // name: 0.5 becomes "50%" and no transposition "+0 Semitones".
    EXPECT_EQ(name->text().toStdString(), "Evening (50%, +0 Semitones) - Verse.wav");
    auto* accessory = dynamic_cast<TeskAudioExportFormatViewController*>(
        panel->findChild<QWidget*>("TeskAudioExportFormatViewController"));
    ASSERT_NE(accessory, nullptr);
    // isVisibleTo() asks whether the box would show if the accessory did, so the answer does not
    // depend on the panel being on the screen.
    EXPECT_FALSE(accessory->includeTagsCheckbox()->isVisibleTo(accessory));
    const fs::path file = folder() / "region.wav";
    panel->setDirectory(QString::fromStdString(folder().string()));
    // A full path in the name field decides where the file goes, whatever name was suggested.
    name->setText(QString::fromStdString(file.string()));
    // accept() is protected in QFileDialog, so it is called by name through Qt's meta-object.
    QMetaObject::invokeMethod(panel, "accept");
    settle(50);
    EXPECT_TRUE(Platform::mainQueue().drainUntil([&] { return window->activeAudioExporter() == nullptr; },
                                                 std::chrono::seconds(120)));
    auto info = nlohmann::json::parse(probe(file), nullptr, false);
    ASSERT_FALSE(info.is_discarded()) << probe(file);
    // Two seconds of the song at half speed.
    EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 4.0, 0.2);
}

// A song whose recording is cut while it is exported at another speed can no
// longer be read to its end: the window tells the export failed, and no file is
// left, where the render had written silence for the rest and reported success.
TEST_F(DocumentWindowTest, AnExportOfASongThatCanNoLongerBeReadToItsEndFailsAndLeavesNoFile) {
    auto document = openSong();
    auto* window = windowOf(document);
    ASSERT_NE(window, nullptr);
    window->show();
    document->playbackController()->setPlaybackSpeed(0.75);
    const fs::path file = folder() / "slower.wav";
    // Copied now, since this is the file the document plays from and the one that is cut below.
    const fs::path recording = *document->audioFileURL();
    window->startExportWithURL(file, false);
    // The export has to be under way before the recording is cut, so that it fails while reading
    // and not at its start.
    ASSERT_NE(window->activeAudioExporter(), nullptr);
    // A third of the file is left, so of eight seconds of sound fewer than three can still be
    // read.
    fs::resize_file(recording, fs::file_size(recording) / 3);
    EXPECT_TRUE(Platform::mainQueue().drainUntil([&] { return window->activeAudioExporter() == nullptr; },
                                                 std::chrono::seconds(120)));
    settle(50);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].localizedDescription, "The song could not be read for export.");
    EXPECT_EQ(window->exportProgressPanel(), nullptr);
    // A half-written file could be taken for a finished export, so none may be left behind.
    EXPECT_FALSE(fs::exists(file));
}

// A title from the audio file's tags and a region's name are outside input:
// the suggested names stay single file names in the folder the panel shows.
TEST_F(DocumentWindowTest, ExportNamesFromTitlesAndRegionsStayInTheChosenFolder) {
    auto document = openSong();
    auto* window = windowOf(document);
    ASSERT_NE(window, nullptr);
    window->show();
    // Unchanged, this title would climb two folders up from the chosen one and write there.
    document->setSongTitle(std::string("../../escape/x"));
    (void)defaults()->setInteger(2, ExportAudioTypeIndexKey);
    const std::int64_t rate = document->playbackController()->sampleRate();
    auto region = document->noteEntryStorage()->newVerseRegionEntry();
    region->setLocation(rate);
    region->setLength(rate);
    region->setName("Love/Hate");
    document->noteEntryStorage()->addRegionEntry(region);
    // Three levels deep, so that two steps up from here still end inside the test's own folder:
    // "../../escape" would be a/escape, which is looked for at the end.
    const fs::path exports = folder() / "a" / "b" / "exports";
    fs::create_directories(exports);

    window->exportRegion(region);
    QFileDialog* panel = window->savePanel();
    ASSERT_NE(panel, nullptr);
    auto* name = panel->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    // The leading dots and slashes are dropped and a slash inside becomes a hyphen:
    // "../../escape/x" turns into "escape-x" and "Love/Hate" into "Love-Hate".
    EXPECT_EQ(name->text().toStdString(), "escape-x (100%, +0 Semitones) - Love-Hate.wav");
    // Only the folder is chosen here and the suggested name is left as it is, so the export shows
    // that this very name works as a file name.
    panel->setDirectory(QString::fromStdString(exports.string()));
    QMetaObject::invokeMethod(panel, "accept");
    settle(50);
    EXPECT_TRUE(Platform::mainQueue().drainUntil([&] { return window->activeAudioExporter() == nullptr; },
                                                 std::chrono::seconds(120)));
    EXPECT_TRUE(fs::exists(exports / "escape-x (100%, +0 Semitones) - Love-Hate.wav"));
    EXPECT_FALSE(fs::exists(folder() / "a" / "escape"));
    EXPECT_TRUE(errors.empty());
}

TEST_F(DocumentWindowTest, MIDIExportParsesWithMido) {
    auto document = openSong();
    auto* window = windowOf(document);
    ASSERT_NE(window, nullptr);
    auto storage = document->noteEntryStorage();
    // At seconds 1 to 4 there is one chord, C and G in turn, and one note of half a second, with
    // the pitches 60 to 63.
    for (int i = 0; i < 4; ++i) {
        auto chord = storage->newChordEntry();
        chord->setChord(ZChord::chordWithString(i % 2 ? "G" : "C"));
        chord->setLocation(44100 * (1 + i));
        storage->addChordEntry(chord);
        auto note = storage->newNoteEntry();
        note->setPitch(ZPitch::pitchWithMIDINote(std::uint8_t(60 + i)));
        note->setLocation(44100 * (1 + i));
        note->setLength(22050);
        storage->addNoteEntry(note);
    }
    // Set before the export, which has to apply it: the notes 60 to 63 have to come out as 62 to
    // 65.
    document->playbackController()->setTranspositionInterval(2);

    window->show();
    window->exportNoteEntries();
    QFileDialog* panel = window->savePanel();
    ASSERT_NE(panel, nullptr);
    auto* accessory = dynamic_cast<TeskMIDIExportOptionViewController*>(
        panel->findChild<QWidget*>("TeskMIDIExportOptionViewController"));
    ASSERT_NE(accessory, nullptr);
    EXPECT_TRUE(accessory->optionPopup()->isEnabled());
    // The index counts from zero, so this is the third choice. The three tracks found at the end
    // show that it exports the notes together with the chords.
    EXPECT_EQ(accessory->optionPopup()->currentIndex(), 2);
    const fs::path file = folder() / "song.mid";
    panel->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(file.string()));
    QMetaObject::invokeMethod(panel, "accept");
    settle(50);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_TRUE(errors.empty());
    // The script takes the track named "Notes" and fails with a status other than zero if there is
    // none. A note_on with velocity 0 means the end of a note in MIDI, so those are left out. The
    // exact list also shows that the file holds no notes but the four added here.
    auto result = run("/usr/bin/python3 -c \"import mido,sys; m=mido.MidiFile(sys.argv[1]); "
                      "n=[t for t in m.tracks if t.name=='Notes'][0]; "
                      "print(len(m.tracks), sorted(x.note for x in n if x.type=='note_on' and x.velocity>0))\" " +
                      quoted(file) + " 2>&1");
    EXPECT_EQ(result.status, 0) << result.output;
    // Tempo, notes and chords; the notes moved up by the transposition.
    EXPECT_EQ(result.output, "3 [62, 63, 64, 65]\n");
}

}  // namespace
