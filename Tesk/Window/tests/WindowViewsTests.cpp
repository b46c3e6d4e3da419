// The document window's views on their own: the song information header, the
// scrubber's gestures and marker, the song-view pop-up, the export accessories
// and the two header views.

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QWindow>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QStandardItemModel>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "Tavrin/Resources.h"
#include "TestSupport/Qt/WidgetProbe.h"
#include "TestSupport/ToneFile.h"
#include "Tavrin/Resources.h"
#include "ZOLTMusicInformationRetrieval/Spectrogram/Waveform.h"
#include "Tesk/Window/ExportAccessories.h"
#include "Tesk/Window/HeaderViews.h"
#include "Tesk/Window/MetadataViewController.h"
#include "Tesk/Window/TeskModeViewController.h"
#include "Tesk/Window/WaveformScrubberViewController.h"
#include "TeskUIKit/ChordStrip/TeskColor.h"

namespace {

using namespace TeskWindow;

// Runs the event loop until the condition holds (at most five seconds).
template <class Condition>
void settleUntil(Condition done) {
    // A timeout is not reported here: the loop simply ends, so the expectations after a call must
    // check the condition again themselves.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < end) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Waits the full time whatever happens, handling events meanwhile. Used after show and resize so
// that pending layout and paint events are delivered before sizes and visibility are read.
void settle(int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Walks one header through status, completion and back to status. Each direction is a fade, so
// visibility is checked after waiting for the outgoing field to be hidden.
TEST(MetadataHeader, ProgressGrowsThenCompletionCrossFadesToTempoAndKey) {
    MetadataViewController header;
    header.resize(320, 110);
    header.show();
    settle(20);
    EXPECT_TRUE(header.showsAnalysisStatus());
    EXPECT_FALSE(header.tempoKeyTextField()->isVisible());
    header.setMessage("Detecting Beats…");
    header.setProgress(0.5);
    EXPECT_EQ(header.message(), "Detecting Beats…");
    EXPECT_FALSE(header.complete());
    // Integer division: a bar 301 wide must have a fill of 150.
    EXPECT_EQ(header.progressBarView()->fillWidth(), header.progressBarView()->width() / 2);
    // A resize keeps the fill until the next update.
    const int fill = header.progressBarView()->fillWidth();
    header.resize(420, 110);
    settle(20);
    EXPECT_EQ(header.progressBarView()->fillWidth(), fill);

    // Tempo and key are set before completion, so the text is ready when its field fades in. 97.46
    // exercises the rounding to one decimal, shown as 97.5.
    header.setTempo(97.46);
    header.setTonicChord("Em");
    header.setComplete(true);
    EXPECT_TRUE(header.complete());
    EXPECT_FALSE(header.progressSpinner()->isAnimating());
    // The spinner has to stop at once, but the status field stays visible until the fade has run,
    // which needs the event loop.
    settleUntil([&] { return !header.mirStatusTextField()->isVisible(); });
    EXPECT_TRUE(header.tempoKeyTextField()->isVisible());
    EXPECT_FALSE(header.mirStatusTextField()->isVisible());
    EXPECT_EQ(header.tempoKeyTextField()->text(), "Tempo: 97.5, Key: Em");
    TestSupport::savePicture(TestSupport::grab(&header), "tempo-and-key");

    header.setComplete(false);
    settleUntil([&] { return !header.tempoKeyTextField()->isVisible(); });
    EXPECT_TRUE(header.mirStatusTextField()->isVisible());
    EXPECT_FALSE(header.tempoKeyTextField()->isVisible());
    header.setMessage("");
    EXPECT_EQ(header.message(), "");
}

// Passing true has to put the header in its finished look from the start, without a call to
// setComplete.
TEST(MetadataHeader, ScreenshotModeStartsWithTempoAndKey) {
    MetadataViewController header(true);
    header.show();
    settle(20);
    EXPECT_FALSE(header.showsAnalysisStatus());
    EXPECT_FALSE(header.progressSpinner()->isAnimating());
}

// Turns each callback into a short text, so one vector comparison checks kinds, order and
// positions together. Positions become whole percents, which absorbs pixel rounding: column 203 of
// 813 is 0.2497 and is recorded as "seek 25".
struct Recorder : WaveformScrubberDelegate {
    std::vector<std::string> calls;
    void waveformScrubberDidSeekToPosition(double f) override { calls.push_back("seek " + std::to_string(std::lround(f * 100))); }
    void waveformScrubberDidSeekToStart() override { calls.push_back("start"); }
    void waveformScrubberDidSeekToEnd() override { calls.push_back("end"); }
    void waveformScrubberDidScrubToPosition(double f) override { calls.push_back("scrub " + std::to_string(std::lround(f * 100))); }
    void waveformScrubberDidBeginScrubbing() override { calls.push_back("begin"); }
    void waveformScrubberDidEndScrubbing() override { calls.push_back("finish"); }
};

TEST(WaveformScrubber, AnOverviewMadeDuringTheScanFillsInAsTheFileIsRead) {
    // mkdtemp writes the folder's real name over the X's, so this must be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/tesk-scrubber-scan-XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(pattern);
    // Six seconds at 44100 frames per second. One block covers 1.5 s, a quarter of the width, so
    // bars are expected between 0.02 and 0.2 and none from 0.8 on.
    const std::int64_t frames = 44100 * 6;
    TestSupport::writeTone(folder / "tone.wav", frames);
    auto waveform = ZOLTMIR::Waveform::initWithFileURL(folder / "tone.wav", folder / "tone.waveform");
    ASSERT_TRUE(waveform);
    waveform->preProcess();
    ASSERT_TRUE(waveform->processAudioBlock());  // the first 1.5 s of 6

    // The view gets the same waveform that the test goes on reading below. No call on the scrubber
    // announces the later blocks, so the view has to pick them up by itself.
    WaveformScrubberViewController scrubber(waveform, {});
    scrubber.resize(460, 30);
    scrubber.show();
    // The grabs below read the window's contents from the screen, so it has to be exposed first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scrubber));
    auto* overview = scrubber.waveformView();
    const QColor bar = TeskColor::color("scrubberBar", overview);
    // What the window last painted (not a fresh rendering): the share of the
    // columns in [from, to) of the overview's width whose middle row shows a bar.
    const auto paintedBars = [&](double from, double to) {
        // The grab covers the scrubber's whole window, so the overview's rectangle is mapped into
        // that window's coordinates.
        const QRect area(overview->mapTo(&scrubber, QPoint(0, 0)), overview->size());
        const QImage painted = scrubber.screen()->grabWindow(scrubber.winId()).toImage();
        const int y = area.center().y();
        // With an overview 400 wide starting at column 0, 0.02 to 0.2 gives columns 8 to 79, 72 in
        // all; a share above 0.3 then needs at least 22 bar columns.
        const int begin = area.left() + int(from * area.width()), end = area.left() + int(to * area.width());
        int bars = 0;
        // Counts exact colour matches, so gaps and blended pixels lower the share.
        for (int x = begin; x < end; ++x) bars += painted.pixelColor(x, y).rgb() == bar.rgb();
        // The lower bound of 1 avoids dividing by zero when the range holds no column.
        return double(bars) / std::max(1, end - begin);
    };
    // This wait comes before the check for an empty end: once the first part is on screen, a
    // missing end means unread audio and not a window still unpainted.
    ASSERT_TRUE(TestSupport::waitFor([&] { return paintedBars(0.02, 0.2) > 0.3; })) << "the part already read";
    EXPECT_EQ(paintedBars(0.8, 0.98), 0) << "nothing read there yet";

    // The body is empty because the call itself reads the next block; false ends the loop.
    while (waveform->processAudioBlock()) {
    }
    waveform->finishProcessing();
    EXPECT_FALSE(waveform->isProcessingComplete()) << "only a waveform opened from a finished cache says so";
    EXPECT_TRUE(TestSupport::waitFor([&] { return paintedBars(0.8, 0.98) > 0.3; }))
        << "the end of the song, once read: " << paintedBars(0.8, 0.98);

    // The marker swept over the song, as playing moves it, leaves the overview
    // as it was wherever it passed.
    const auto shownOverview = [&] {
        const QRect area(overview->mapTo(&scrubber, QPoint(0, 0)), overview->size());
        // Leaves out the first 20 columns, where the marker rests at position 0, so the comparison
        // sees the overview alone.
        return scrubber.screen()->grabWindow(scrubber.winId()).toImage().copy(area.adjusted(20, 0, 0, 0));
    };
    scrubber.setPosition(0);
    QTest::qWait(50);
    const QImage before = shownOverview();
    // Forty steps of 0.025. The short wait in each lets the marker be painted on its way; without
    // it Qt could merge the updates and the places in between would not be touched.
    for (int step = 1; step <= 40; ++step) {
        scrubber.setPosition(step / 40.0);
        QTest::qWait(5);
    }
    scrubber.setPosition(0);
    EXPECT_TRUE(TestSupport::waitFor([&] { return shownOverview() == before; })) << "the overview after the marker's sweep";
    std::filesystem::remove_all(folder);
}

TEST(WaveformScrubber, ClicksDragsAndTheMarker) {
    // The gestures and the marker have to work with no waveform at all.
    WaveformScrubberViewController scrubber(nullptr, {});
    Recorder recorder;
    scrubber.setDelegate(&recorder);
    scrubber.resize(700, 30);
    scrubber.show();
    settle(20);
    auto* overview = scrubber.waveformView();
    const int w = overview->width();
    ASSERT_GT(w, 400);
    scrubber.setPosition(0.5);
    EXPECT_NEAR(scrubber.thumbCenter(), w * 0.5, 0.5);
    // The position is not set again after this resize: the marker has to keep its share of the
    // width, not its pixel.
    scrubber.resize(900, 30);
    settle(20);
    EXPECT_NEAR(scrubber.thumbCenter(), overview->width() * 0.5, 0.5);

    // Read again because w is the width before the resize.
    const int width = overview->width();
    const int y = overview->height() / 2;
    QTest::mouseClick(overview, Qt::LeftButton, {}, QPoint(width / 4, y));
    // The press alone reports nothing; the first move turns it into a drag. That is what separates
    // this from the click above, which gives a single seek.
    QTest::mousePress(overview, Qt::LeftButton, {}, QPoint(width / 10, y));
    // A move event names no button as its cause; the held left button is passed in the separate
    // set of pressed buttons, which marks it as a drag.
    QMouseEvent move1(QEvent::MouseMove, QPointF(width / 5, y), overview->mapToGlobal(QPointF(width / 5, y)),
                      Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(overview, &move1);
    // Twice the width lies outside the view, and the position has to be clamped to 1, recorded as
    // "scrub 100".
    QMouseEvent move2(QEvent::MouseMove, QPointF(width * 2, y), overview->mapToGlobal(QPointF(width * 2, y)),
                      Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(overview, &move2);
    QTest::mouseRelease(overview, Qt::LeftButton, {}, QPoint(width * 2, y));
    QTest::mouseClick(scrubber.elapsedTimeLabel(), Qt::LeftButton);
    QTest::mouseClick(scrubber.remainingTimeLabel(), Qt::LeftButton);
    // The click at a quarter gives 25 and the move to a fifth gives 20. The release repeats the
    // last position before "finish", hence two entries of 100. The two time labels jump to the
    // start and the end.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"seek 25", "begin", "scrub 20", "scrub 100", "scrub 100",
                                                          "finish", "start", "end"}));
    // Beyond the end the marker sits at the right edge.
    EXPECT_NEAR(scrubber.thumbCenter(), width, 0.5);

    scrubber.setElapsedTime(5);
    // 187 seconds are 3 times 60 plus 7; the remaining time carries a minus sign.
    scrubber.setRemainingTime(187);
    EXPECT_EQ(scrubber.elapsedTimeLabel()->text(), "00:05");
    EXPECT_EQ(scrubber.remainingTimeLabel()->text(), "-03:07");
    scrubber.setDelegate(nullptr);
    // The marker stood at the right edge until now, so finding it in the middle shows that the
    // click moved it without a delegate.
    QTest::mouseClick(overview, Qt::LeftButton, {}, QPoint(width / 2, y));
    EXPECT_NEAR(scrubber.thumbCenter(), width / 2, 0.5);  // only the marker moves
}

TEST(SongViewPopUp, ItemsShortcutsAndChoosing) {
    std::vector<std::int64_t> changes;
    TeskModeViewController popUp(standardSongViews(), [&](std::int64_t mode) { changes.push_back(mode); });
    popUp.show();
    ASSERT_EQ(popUp.itemViews().size(), 4u);
    ASSERT_EQ(popUp.menu()->actions().size(), 4);
    for (int i = 0; i < 4; ++i) {
        // Items count from 0 but shortcuts from 1: item 0 has Ctrl+1 and item 3 has Ctrl+4.
        EXPECT_EQ(popUp.menu()->actions()[i]->shortcut(), QKeySequence(QString("Ctrl+%1").arg(i + 1)));
        EXPECT_GE(popUp.itemViews()[std::size_t(i)]->minimumWidth(), 167);
    }
    EXPECT_TRUE(popUp.popUpButton()->text().startsWith("Practice"));
    popUp.selectItem(2);
    EXPECT_EQ(changes, std::vector<std::int64_t>{2});
    EXPECT_TRUE(popUp.popUpButton()->text().startsWith("Structure"));
    // A mode that is too large is clamped to the last item, 3, while selectItem ignores an unknown
    // index. Neither may call the change callback, so the count below stays at 1.
    popUp.setViewMode(7);
    EXPECT_EQ(popUp.viewMode(), 3);
    popUp.selectItem(9);  // not an item
    EXPECT_EQ(changes.size(), 1u);

    // Hovering one item returns the others to their normal look.
    popUp.itemViews()[0]->setHighlighted(true);
    // The enter event is built by hand, so the result does not depend on where the real pointer
    // is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(popUp.itemViews()[1], &enter);
    EXPECT_TRUE(popUp.itemViews()[1]->isHighlighted());
    EXPECT_FALSE(popUp.itemViews()[0]->isHighlighted());
}

// The pop-up's title and its menu items stay readable when the application's
// palette changes while they are shown, both ways.
TEST(SongViewPopUp, TextFollowsAPaletteChangeWhileShown) {
    using Tavrin::Appearance;
    // The palette belongs to the whole application, so it is kept here and put back after both
    // rounds for the tests that follow.
    const QPalette original = QApplication::palette();
    for (const auto& [from, to] : {std::pair{Appearance::light, Appearance::dark},
                                   std::pair{Appearance::dark, Appearance::light}}) {
        SCOPED_TRACE(to == Appearance::dark ? "to dark" : "to light");
        // Set before the widgets exist, so they are built in the starting look and the later
        // change reaches them while shown.
        QApplication::setPalette(Tavrin::palette(from));
        // In a toolbar of a main window, as the document window holds it.
        QMainWindow window;
        // The layout, toolbar and window take these widgets over as children, so each round's
        // window destroys them when it goes out of scope.
        auto* holder = new QWidget;
        auto* row = new QHBoxLayout(holder);
        auto* popUp = new TeskModeViewController(standardSongViews(), [](std::int64_t) {});
        row->addWidget(popUp);
        window.addToolBar("Song")->addWidget(holder);
        window.setCentralWidget(new QWidget);
        window.resize(400, 200);
        window.show();
        ASSERT_TRUE(TestSupport::waitFor([&] { return window.isVisible() && popUp->popUpButton()->width() > 0; }));

        QApplication::setPalette(Tavrin::palette(to));
        // Without this wait the picture could still show the old look.
        ASSERT_TRUE(TestSupport::waitFor([&] { return Tavrin::appearance(popUp) == to; }));
        const QColor background = Tavrin::palette(to).color(QPalette::Window);
        // The strongest ink of the button against the window behind it.
        const QImage shot = TestSupport::grab(&window);
        const QRect button(popUp->popUpButton()->mapTo(&window, QPoint(0, 0)), popUp->popUpButton()->size());
        EXPECT_GE(TestSupport::strongestContrast(shot, button, background), 4.5) << "the title is hard to read";
        // The menu takes the new look too, and its items read against it.
        for (auto* item : popUp->itemViews()) {
            EXPECT_EQ(Tavrin::appearance(item), to);
            // The menu is not opened in this test, so its items are judged by their palette
            // colours and not by painted pixels.
            const QColor behind = item->palette().color(QPalette::Window);
            for (auto* label : item->findChildren<QLabel*>())
                EXPECT_GE(TestSupport::contrastRatio(label->palette().color(QPalette::WindowText), behind), 3.0)
                    << qPrintable(label->text());
        }
    }
    QApplication::setPalette(original);
}

TEST(ExportAccessories, AudioFormatDrivesTheTagsBoxAndTheExtension) {
    auto defaults = Platform::UserDefaults::inMemory();
    std::unique_ptr<QFileDialog> panel(makeSavePanel(nullptr, "Export"));
    auto* accessory = new TeskAudioExportFormatViewController(defaults, panel.get());
    // The percent sign, comma, plus and brackets in the name must survive the extension changes
    // below.
    panel->selectFile("Song (100%, +0 Semitones).m4a");
    accessory->setSavePanel(panel.get());
    panel->show();
    settle(20);
    EXPECT_EQ(defaults->integerForKey(ExportAudioTypeIndexKey), 0);
    EXPECT_TRUE(accessory->includeTagsCheckbox()->isVisible());
    EXPECT_TRUE(accessory->includeTagsCheckbox()->isChecked());
    // This is the object name of the name field in Qt's own file dialog; a native dialog would
    // have no such child.
    auto* name = panel->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);

    // Choosing this format hides the tags box and turns tags off for the export even though the
    // box was ticked. The choice is stored at once.
    accessory->formatPopUp()->setCurrentIndex(2);
    EXPECT_FALSE(accessory->includeTagsCheckbox()->isVisible());
    EXPECT_FALSE(accessory->includeTagsInExport());
    EXPECT_EQ(name->text(), "Song (100%, +0 Semitones).wav");
    EXPECT_EQ(defaults->integerForKey(ExportAudioTypeIndexKey), 2);
    // The box is not ticked again here: hiding it must not lose the tick, so tags are back on with
    // the first format.
    accessory->formatPopUp()->setCurrentIndex(0);
    EXPECT_TRUE(accessory->includeTagsCheckbox()->isVisible());
    EXPECT_TRUE(accessory->includeTagsInExport());
    EXPECT_EQ(name->text(), "Song (100%, +0 Semitones).m4a");
    TestSupport::savePicture(TestSupport::grab(panel.get()), "audio-export-panel");
}

TEST(ExportAccessories, MIDIChoicesFollowWhatTheSongHas) {
    auto defaults = Platform::UserDefaults::inMemory();
    std::unique_ptr<QFileDialog> panel(makeSavePanel(nullptr, "Export MIDI"));
    // With just the first of the three flags true, the export is fixed to chords: the option
    // pop-up is disabled at index 0, and the timing entries 1 and 2 cannot be chosen.
    auto* accessory = new TeskMIDIExportOptionViewController(defaults, panel.get(), true, false, false);
    EXPECT_EQ(accessory->optionPopup()->currentIndex(), 0);
    EXPECT_FALSE(accessory->optionPopup()->isEnabled());
    EXPECT_EQ(accessory->timingPopup()->currentData().toInt(), 0);
    // Single entries of a combo box are enabled or disabled through its item model, so the check
    // needs the concrete model type.
    auto* model = qobject_cast<QStandardItemModel*>(accessory->timingPopup()->model());
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->item(1)->isEnabled());
    EXPECT_FALSE(model->item(2)->isEnabled());
    // Nothing was chosen by hand, so these values come from the flags and the defaults alone.
    auto options = accessory->saveOptions();
    EXPECT_TRUE(options["exportChords"].get<bool>());
    EXPECT_FALSE(options["exportNotes"].get<bool>());
    EXPECT_EQ(options["timing"], 0);
}

TEST(HeaderViews, ArtworkBarDraws) {
    TeskMetadataView header;
    header.resize(248, 316);
    header.setTitle("Evening Song");
    header.setArtist("The Test Band");
    header.setAlbum("Rendered Tunes");
    const QImage picture = TestSupport::grab(&header);
    TestSupport::savePicture(picture, "artwork-header");
    // The bar below the art is dark; white text sits on it.
    EXPECT_LT(TestSupport::pixel(picture, 3, 312).lightness(), 80);
    // The pixel at (3, 312) lies left of the 15 pixel text margin and serves as the bar's colour.
    // The search covers the bottom 66 rows, 250 to 315, and what stands out there is the text,
    // which must stay within columns 15 to 233.
    auto ink = TestSupport::inkBounds(picture, TestSupport::pixel(picture, 3, 312), 120, QRect(0, 250, 248, 66));
    ASSERT_TRUE(ink.has_value());
    EXPECT_GE(ink->left(), 15);
    EXPECT_LE(ink->right(), 248 - 15);

}

}  // namespace
