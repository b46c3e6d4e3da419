// Pictures of the timeline lane for people to look at: a 40-second song
// rendered by FluidSynth (drums, bass and piano at 100 beats a minute), its
// waveform, beats and four markers, shown by time and by bars, with one marker
// selected, in the light and the dark palette; and a taller lane with a region
// of each kind, one of them selected.
//
//   TeskUIKitPictures OUTPUT_FOLDER
//
// Writes timeline-light.png, timeline-dark.png, timeline-regions-light.png and
// timeline-regions-dark.png, and the region's context menu as
// timeline-region-menu-light.png and timeline-region-menu-dark.png.

#include <algorithm>
#include <cmath>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "ZOLTChordDrawing/tools/PictureTool.h"
#include "ProgressionSong.h"
#include "Tavrin/Resources.h"
#include "TeskUIKit/Timeline/RegionEntryView.h"
#include "TeskUIKit/Timeline/TimelineRegionView.h"
#include "TeskUIKit/Timeline/TimelineViewController.h"
#include "ZOLTMusicInformationRetrieval/Spectrogram/Waveform.h"

using PictureTool::render;

namespace {

// Draws the timeline lane from a rendered song: first a sheet with the lane by time and by bars,
// then a taller lane with regions, along with the context menu of the selected one. scan()
// provides the waveform, whose frame count sets the length for everything else; song() builds
// beats and markers on a fixed grid, and addRegions() adds the regions to a second storage. lane()
// joins storage, waveform and a Viewport in one controller, which the sheets hold. Items can be
// selected or looked up after the sheet is shown and its collection view laid out, and main keeps
// to that order.
constexpr std::int64_t rate = 44100;
constexpr double seconds = 40;
// 0.6 s is 26,460 frames, and a bar of four beats 105,840.
constexpr std::int64_t beat = rate * 6 / 10;  // 100 a minute

// Returns null if the audio cannot be opened as a waveform. The second path is where the
// waveform's cache goes; a waveform that is already complete is returned without reading the audio
// again.
std::shared_ptr<ZOLTMIR::Waveform> scan(const std::filesystem::path& audio, const std::filesystem::path& cache) {
    auto waveform = ZOLTMIR::Waveform::initWithFileURL(audio, cache);
    if (!waveform) return nullptr;
    if (!waveform->isProcessingComplete()) {
        waveform->preProcess();
        // The work happens in the condition: each call handles one block and returns false when
        // there are no more, after which the processing can be finished.
        while (waveform->processAudioBlock()) {
        }
        waveform->finishProcessing();
    }
    return waveform;
}

std::shared_ptr<TeskNoteEntryStorage> song(std::int64_t frames) {
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    std::vector<std::shared_ptr<TeskBeatEntry>> beats;
    // Positions are worked out from the index, beginning at frame 0, and the last beat lies before
    // the end of the audio.
    for (std::int64_t i = 0; i * beat < frames; ++i) {
        auto entry = storage->newBeatEntry();
        entry->setLocation(i * beat);
        // Beats 0, 4, 8 and so on begin a bar.
        entry->setDownbeat(i % 4 == 0);
        beats.push_back(entry);
    }
    storage->addBeatEntriesFromArray(beats);
    // Bars counted from zero. Bar 12 begins at 12 * 4 * 26,460 = 1,270,080 frames, or 28.8 s, well
    // within the 40 seconds.
    for (int bar : {0, 4, 8, 12}) {
        auto marker = storage->newMarkerEntry();
        marker->setLocation(bar * 4 * beat);
        storage->addMarkerEntry(marker);
    }
    return storage;
}

// The music view's mapping at one zoom.
struct Viewport final : MusicViewportManager {
    std::int64_t frames = 0;
    // Divides in the conversions below, so it must not be zero.
    double framesPerPoint = 1;
    std::int64_t totalFrames() const override { return frames; }
    std::int64_t sampleRate() const override { return rate; }
    // Rounds down to whole points, so neighbouring frames can share a point and the way back does
    // not restore the exact frame.
    double pointFromSample(std::int64_t frame) const override { return std::floor(double(frame) / framesPerPoint); }
    std::int64_t sampleFromPoint(double x) const override {
        // The result is a frame that exists: with 100 frames at 2 frames a point, x = 60 gives 120
        // and is held to 99, and x = -3 gives 0. The inner max keeps the upper bound from falling
        // below the lower one when there are no frames, which std::clamp does not allow.
        return std::clamp<std::int64_t>(std::int64_t(std::floor(x * framesPerPoint)), 0, std::max<std::int64_t>(0, frames - 1));
    }
    // Neither rounded nor held within the song, unlike sampleFromPoint().
    double fractionalSampleFromPoint(double x) const override { return x * framesPerPoint; }
    double lastSamplePoint() const override { return double(frames) / framesPerPoint; }
};

// Builds a lane under the given parent. The controller is returned and has to be kept by the
// caller; both sheets store it as a member.
std::shared_ptr<TimelineViewController> lane(QWidget* parent, std::shared_ptr<TeskNoteEntryStorage> storage,
                                             std::shared_ptr<const ZOLTMIR::Waveform> waveform, std::int64_t frames,
                                             int height) {
    auto controller = std::make_shared<TimelineViewController>();
    controller->view()->setParent(parent);
    controller->view()->setFixedHeight(height);
    auto viewport = std::make_shared<Viewport>();
    viewport->frames = frames;
    // The whole song spans 850 points, whatever its length. For 1,764,000 frames that is about
    // 2,075 frames a point, and a bar takes 51 points.
    viewport->framesPerPoint = double(frames) / 850;
    controller->setMusicViewportManager(viewport);
    controller->setNoteEntryStorage(std::move(storage));
    controller->setWaveform(std::move(waveform));
    return controller;
}

// A region of each kind, named as a musician would.
void addRegions(TeskNoteEntryStorage& storage) {
    // Regions are placed in whole bars and lie end to end: 0 to 2, 2 to 6, 6 to 10, 10 to 13 and
    // 13 to 15. The last ends at 36 s, so the song must be at least that long for them to fit.
    const std::int64_t bar = 4 * beat;
    auto place = [&](std::shared_ptr<TeskRegionEntry> region, int firstBar, int bars, const char* name) {
        region->setLocation(firstBar * bar);
        region->setLength(bars * bar);
        // A null name leaves the region with whatever name its kind gives it.
        if (name) region->setName(std::string(name));
        storage.addRegionEntry(region);
    };
    place(storage.newMarkerRegionEntry(), 0, 2, "Intro");
    place(storage.newVerseRegionEntry(), 2, 4, nullptr);
    // The third region placed; main selects it by index 2, and the sheet's caption calls it
    // selected, so a change of order affects both.
    place(storage.newChorusRegionEntry(), 6, 4, nullptr);
    place(storage.newBridgeRegionEntry(), 10, 3, nullptr);
    place(storage.newMarkerRegionEntry(), 13, 2, "Solo");
}

// A sheet in the appearance's palette, its lanes stacked.
QVBoxLayout* sheetBox(QWidget& sheet, Tavrin::Appearance appearance) {
    sheet.setPalette(Tavrin::palette(appearance));
    sheet.setAutoFillBackground(true);
    // Constructed on the sheet, the layout is installed there and owned by it.
    auto* box = new QVBoxLayout(&sheet);
    box->setContentsMargins(12, 10, 12, 12);
    box->setSpacing(6);
    return box;
}

struct RegionsSheet : QWidget {
    std::shared_ptr<TimelineViewController> controller;
    RegionsSheet(Tavrin::Appearance appearance, std::shared_ptr<TeskNoteEntryStorage> storage,
                 std::shared_ptr<const ZOLTMIR::Waveform> waveform, std::int64_t frames) {
        auto* box = sheetBox(*this, appearance);
        box->addWidget(new QLabel("Regions: intro, verse, chorus (selected), bridge, solo", this));
        controller = lane(this, std::move(storage), std::move(waveform), frames, 110);
        box->addWidget(controller->view());
        resize(904, 150);
    }
};

struct Sheet : QWidget {
    std::shared_ptr<TimelineViewController> time;
    std::shared_ptr<TimelineViewController> bars;
    Sheet(Tavrin::Appearance appearance, std::shared_ptr<TeskNoteEntryStorage> storage,
          std::shared_ptr<const ZOLTMIR::Waveform> waveform, std::int64_t frames) {
        auto* box = sheetBox(*this, appearance);
        // Goes through the addresses of the two members, so that one body fills both and can tell
        // them apart for the title. The loop variable hides the function of the same name, hence
        // the :: in the call. The storage and waveform are passed as copies because the second
        // turn needs them too.
        for (auto* lane : {&time, &bars}) {
            auto* title = new QLabel(lane == &time ? "By time" : "By bars", this);
            box->addWidget(title);
            *lane = ::lane(this, storage, waveform, frames, 70);
            box->addWidget((*lane)->view());
        }
        // Comes after the loop, as the controller does not exist before it. The other lane keeps
        // its default display.
        bars->dataSource()->setTimelineDisplay(TeskTimelineDisplay::bars);
        resize(904, 200);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Allows a run without a screen; it has to precede QApplication, which picks the platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setFont(QFont("Noto Sans", 10));
    if (argc != 2) {
        std::fprintf(stderr, "usage: TeskUIKitPictures OUTPUT_FOLDER\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    const PictureTool::ScratchFolder scratch("tesk-timeline-pictures");
    if (!scratch) return 1;
    const std::filesystem::path& work = scratch.path();
    const auto audio = work / "song.wav";
    if (!TeskTest::renderProgressionSong(seconds, "/usr/share/sounds/sf2/TimGM6mb.sf2", audio)) {
        std::fprintf(stderr, "FluidSynth could not render the song\n");
        return 1;
    }
    auto waveform = scan(audio, work / "song.waveform");
    if (!waveform) {
        std::fprintf(stderr, "no waveform of %s\n", audio.c_str());
        return 1;
    }
    // The length is taken from the scanned audio and not from the nominal 40 seconds, so that
    // beats and lanes fit the file.
    const std::int64_t frames = waveform->totalFrameCount();
    auto storage = song(frames);

    for (auto appearance : {Tavrin::Appearance::light, Tavrin::Appearance::dark}) {
        Sheet sheet(appearance, storage, waveform, frames);
        sheet.show();
        for (const auto& lane : {sheet.time, sheet.bars}) {
            QApplication::processEvents();
            lane->collectionView()->layoutIfNeeded();
            // Index 1 is the second marker, counted from zero. The layout before it makes the
            // items known, and the one after it brings the selection into the picture.
            lane->collectionView()->selectItems({{int(TimelineSection::marker), 1}});
            lane->collectionView()->layoutIfNeeded();
        }
        QApplication::processEvents();
        const auto name = appearance == Tavrin::Appearance::light ? "timeline-light.png" : "timeline-dark.png";
        render(sheet, 2).save(QString::fromStdString((out / name).string()));
        std::printf("%s\n", (out / name).c_str());
    }
    // A separate storage with the same beats and markers, so the regions stay out of the one used
    // above.
    auto regions = song(frames);
    addRegions(*regions);
    for (auto appearance : {Tavrin::Appearance::light, Tavrin::Appearance::dark}) {
        RegionsSheet sheet(appearance, regions, waveform, frames);
        sheet.show();
        QApplication::processEvents();
        sheet.controller->collectionView()->layoutIfNeeded();
        sheet.controller->selectRegionEntry(regions->regionEntries()[2]);
        sheet.controller->collectionView()->layoutIfNeeded();
        QApplication::processEvents();
        const auto name =
            appearance == Tavrin::Appearance::light ? "timeline-regions-light.png" : "timeline-regions-dark.png";
        render(sheet, 2).save(QString::fromStdString((out / name).string()));
        std::printf("%s\n", (out / name).c_str());

        // The selected region's context menu: rename, delete, the four kinds in their colours, export.
        auto* item = dynamic_cast<TimelineRegionView*>(
            sheet.controller->collectionView()->item({int(TimelineSection::region), 2}));
        // The cast gives null for a missing item as well as for one of another type. Either ends
        // the run with code 1, and the pictures written so far remain.
        if (!item) return 1;
        // The menu is owned here and, declared after the sheet, is destroyed before the view that
        // made it.
        std::unique_ptr<QMenu> menu(item->regionEntryView()->makeContextMenu());
        menu->setPalette(Tavrin::palette(appearance));
        // popup() returns at once, where exec() would wait for a choice, so the menu can be
        // grabbed while open.
        menu->popup(QPoint(0, 0));
        QApplication::processEvents();
        const auto menuName = appearance == Tavrin::Appearance::light ? "timeline-region-menu-light.png"
                                                                      : "timeline-region-menu-dark.png";
        // grab() paints at the menu's own pixel ratio, not at the factor 2 used for the sheets.
        menu->grab().save(QString::fromStdString((out / menuName).string()));
        std::printf("%s\n", (out / menuName).c_str());
    }
    return 0;
}
