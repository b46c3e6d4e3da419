// Pictures of the chord strip for people to look at: a 40-second song rendered
// by FluidSynth (C, G, Am, F, a bar each, at 100 beats a minute), its chords
// found by the Gaussian-mixture chord detector, shown
// as chord boxes with room to spare, as chord boxes crowded into their compact
// form, and as small pianos, one chord selected, in the light and the dark
// palette.
//
//   TeskUIKitChordStripPictures OUTPUT_FOLDER
//
// Writes chord-strip-light.png and chord-strip-dark.png.

#include <algorithm>
#include <cmath>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "ZOLTChordDrawing/tools/PictureTool.h"
#include "ChordStripFixtures.h"
#include "ProgressionSong.h"
#include "Tavrin/Resources.h"
#include "TeskUIKit/ChordStrip/TeskChordEntryContainerViewController.h"
#include "TeskUIKit/ChordStrip/LaneScrolling.h"
#include "TeskUIKit/Timeline/TimelineViewController.h"
#include "ZOLTMusicInformationRetrieval/LegacyChordDetectionOperation.h"

using PictureTool::render;

namespace {

// Renders a short song to a scratch folder, runs the chord detector on it and draws the chords it
// finds as four strips on one sheet, once per palette. Detection plays the document's part for the
// detector: it supplies beats, tuning and key, and keeps the results. main turns these into
// entries of one document, which the lanes of a Sheet share, so that a chord selected through its
// chord manager is selected for the whole sheet. Each lane has its own zoom and display settings.
// Layout, scrolling and a second layout must come before the drawing, in that order.
constexpr std::int64_t rate = 44100;
constexpr double seconds = 40;
// 60 s / 100 = 0.6 s, or 26,460 frames. Multiplying before dividing keeps the integer arithmetic
// exact.
constexpr std::int64_t beat = rate * 6 / 10;  // 100 a minute

// What the detector asks of the document: the beats, 440 Hz, C major.
struct Detection final : ZOLTMIR::ChordDetectionOperationDelegate {
    // Must be set before the operation starts; at 0 the beat list would be empty.
    std::int64_t frames = 0;
    std::vector<ZOLTMIR::ChordDetectionResult> results;
    void chordDetectionDidBeginIn(ZOLTMIR::ChordDetectionOperation&) override {}
    // Lets the detection go ahead without a condition, as there are no earlier chords here to
    // keep.
    bool requiresChordDetectionIn(ZOLTMIR::ChordDetectionOperation&) override { return true; }
    void chordDetectionDidBeginProcessingIn(ZOLTMIR::ChordDetectionOperation&) override {}
    std::vector<std::int64_t> beatLocationsForChordDetectionOperation(ZOLTMIR::ChordDetectionOperation&) override {
        std::vector<std::int64_t> beats;
        // The grid starts at frame 0 and stops short of the end: 1,764,000 frames give 67 beats,
        // the last at 66 * 26,460 = 1,746,360.
        for (std::int64_t at = 0; at < frames; at += beat) beats.push_back(at);
        return beats;
    }
    double tuningEstimationForChordDetectionOperation(ZOLTMIR::ChordDetectionOperation&) override { return 440; }
    ZKey keyForChordDetectionOperation(ZOLTMIR::ChordDetectionOperation&) override {
        return ZKey(*ZChord::chordWithString("C"));
    }
    void chordDetectionDidFinishProcessingWithResults(const std::vector<ZOLTMIR::ChordDetectionResult>& found,
                                                      ZOLTMIR::ChordDetectionOperation&) override {
        // Copies the results, as the reference belongs to the caller and main reads them after the
        // run.
        results = found;
    }
    void chordDetectionDidFinishIn(ZOLTMIR::ChordDetectionOperation&) override {}
    void chordDetectionDidFinishProcessingIn(ZOLTMIR::ChordDetectionOperation&) override {}
};

// What one strip needs, held together so that it lives as long as the sheet that shows it.
struct Lane {
    std::shared_ptr<LaneViewportMapping> viewport;
    // One settings object per lane, because the rows differ in display mode while they share a
    // document.
    std::shared_ptr<ChordStripTest::DisplaySettings> settings = std::make_shared<ChordStripTest::DisplaySettings>();
    std::shared_ptr<TeskChordEntryContainerViewController> controller;
    std::shared_ptr<TeskChordEntryContainerDataSource> source;
};

struct Sheet : QWidget {
    std::vector<Lane> lanes;

    Sheet(Tavrin::Appearance appearance, ChordStripTest::Document& document, std::int64_t frames) {
        setPalette(Tavrin::palette(appearance));
        setAutoFillBackground(true);
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(12, 10, 12, 12);
        box->setSpacing(4);
        struct Row {
            const char* title;
            // The zoom: a larger value packs the chords closer. For a bar of 105,840 frames, 1512
            // gives 70 points, 1411 about 75 and 2205 gives 48.
            double framesPerPoint;
            std::int64_t display;
        };
        // A bar is 105,840 frames: 120 points apart with room to spare; closer,
        // so that every other chord is drawn compact.
        const Row rows[] = {{"Chord boxes", 882, 2},
                            {"Chord boxes, crowded: compact where they would overlap", 1512, 2},
                            {"Simple piano, crowded", 1411, 3},
                            {"Names, crowded", 2205, 1}};
        for (const auto& row : rows) {
            auto* title = new QLabel(row.title, this);
            box->addWidget(title);
            Lane lane;
            lane.viewport = std::make_shared<LaneViewportMapping>(frames, rate, row.framesPerPoint);
            // Set before the data source receives the settings, so the source starts out with the
            // row's mode.
            lane.settings->display = row.display;
            lane.controller = TeskChordEntryContainerViewController::make(lane.viewport);
            QWidget* view = lane.controller->view();
            view->setParent(this);
            // The height follows from the display mode. The conversion is dereferenced unchecked,
            // so a row's display has to be a valid raw value.
            view->setFixedHeight(
                int(lane.controller->heightForChordDisplay(*TeskChordsDisplay::fromRawValue(row.display))));
            box->addWidget(view);
            lane.source = TeskChordEntryContainerDataSource::make(document.storage, document.chordManager,
                                                                  lane.settings, document.transposition);
            // The link goes both ways: the controller takes its chords from the source, and the
            // source gets the controller as its delegate.
            lane.controller->setDataSource(lane.source);
            lane.source->setDelegate(lane.controller);
            lanes.push_back(std::move(lane));
        }
        // The margins leave 880 of the 904 points to a strip, a little over seven bars at 120
        // points a bar.
        resize(904, 560);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // The platform plugin is chosen when QApplication is constructed, so the default goes in
    // first. A value that is already set wins, which allows a run on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setFont(QFont("Noto Sans", 10));
    if (argc != 2) {
        std::fprintf(stderr, "usage: TeskUIKitChordStripPictures OUTPUT_FOLDER\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    const PictureTool::ScratchFolder scratch("tesk-chord-strip-pictures");
    // Exit code 1 stands for a failed step, 2 for wrong arguments.
    if (!scratch) return 1;
    const std::filesystem::path& work = scratch.path();
    const auto audio = work / "song.wav";
    if (!TeskTest::renderProgressionSong(seconds, "/usr/share/sounds/sf2/TimGM6mb.sf2", audio)) {
        std::fprintf(stderr, "FluidSynth could not render the song\n");
        return 1;
    }

    auto operation = ZOLTMIR::LegacyChordDetectionOperation::make(audio);
    if (!operation) {
        std::fprintf(stderr, "cannot open %s\n", audio.c_str());
        return 1;
    }
    auto detection = std::make_shared<Detection>();
    detection->frames = std::int64_t(seconds * rate);
    // The delegate has to be in place before start(), since the beats, tuning and key come from
    // it.
    operation->setDelegate(detection);
    operation->start();
    // The results are read straight after start(), so this relies on the operation having done its
    // work by the time it returns. No results counts as failure, with or without an error; the
    // text after the colon is added only if there is one.
    if (detection->results.empty()) {
        std::fprintf(stderr, "the detector found no chords%s%s\n", operation->error() ? ": " : "",
                     operation->error() ? operation->error()->debugDescription().c_str() : "");
        return 1;
    }

    ChordStripTest::Document document;
    std::vector<std::shared_ptr<TeskChordEntry>> entries;
    for (const auto& result : detection->results) {
        auto entry = document.storage->newChordEntry();
        entry->setLocation(result.location());
        entry->setChord(result.chord());
        entries.push_back(entry);
    }
    // Entries are created by the storage but join it here, in one batch.
    document.storage->addChordEntriesFromArray(entries);
    std::printf("%zu chords detected\n", entries.size());

    for (auto appearance : {Tavrin::Appearance::light, Tavrin::Appearance::dark}) {
        Sheet sheet(appearance, document, detection->frames);
        sheet.show();
        QApplication::processEvents();
        // Index 2 is the third chord, so the song must yield at least three. The selection lives
        // in the document's chord manager and is made anew for each sheet.
        document.chordManager->setSelectedChordEntry(document.storage->chordEntries().at(2));
        // A first layout at the starting position, before the strips are scrolled.
        for (auto& lane : sheet.lanes) lane.controller->collectionView()->layoutIfNeeded();
        // A bar into the song, where the first chord shows whole.
        for (auto& lane : sheet.lanes) {
            // Items are taken to be centred on their chord's position, so half the width leads
            // from there to the left edge.
            const double half = lane.controller->activeLayoutManager()->regularMetrics().estimatedItemSize.width / 2;
            // Puts the left edge of the chord at bar 1 six points inside the strip. At 120 points
            // a bar and an item width of 80 the offset is 120 - 40 - 6 = 74, while the item begins
            // at 80.
            lane.controller->collectionView()->setContentOffset({lane.viewport->pointFromSample(105840) - half - 6, 0});
        }
        QApplication::processEvents();
        // Scrolling changes which items are in sight, so the strips are laid out again before the
        // drawing.
        for (auto& lane : sheet.lanes) lane.controller->collectionView()->layoutIfNeeded();
        const auto name = appearance == Tavrin::Appearance::light ? "chord-strip-light.png" : "chord-strip-dark.png";
        render(sheet, 2).save(QString::fromStdString((out / name).string()));
        std::printf("%s\n", (out / name).c_str());
    }
    return 0;
}
