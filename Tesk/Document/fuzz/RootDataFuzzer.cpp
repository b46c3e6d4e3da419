// Reads root.dat of a package as the document does, then builds from what it
// read what the window builds when the song opens: the music view at the stored
// zoom with the timeline's waveform tiles under it, the chord sheet's bars and
// chords, the structure editor's bars, and the lead sheet laid out on pages.
// The recording is ten minutes long and never plays.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "Platform/Dispatch.h"
#include "Tesk/Document/TeskDocument.h"
#include "Tesk/Editors/Core/BarWaveformSegments.h"
#include "Tesk/Editors/Core/ChordPlacement.h"
#include "Tesk/Editors/Core/SongStructureBridges.h"
#include "Tesk/MusicView/Core/MusicViewport.h"
#include "TeskSongStructure/Core/ChordsModels.h"
#include "TeskSongStructure/Core/StructureModels.h"
#include "TeskUIKit/Core/Timeline/TimelineWaveformDataSource.h"
#include "ZOLTChordDrawing/Core/LeadSheet/LeadSheetRenderer.h"

namespace {

constexpr std::int64_t kSampleRate = 44100;
// 44100 * 600 = 26,460,000 frames. Recording and Lane both report this length and rate, so the
// music view and the timeline measure the same song.
constexpr std::int64_t kFrames = kSampleRate * 600;

// What the music view reads of the playback: the recording's length and rate.
class Recording final : public TeskAudio::PlaybackInfoManager {
public:
    Platform::Signal<TeskAudio::TeskPlaybackKey> keyChanges() const override { return {}; }
    const void* notificationSender() const override { return this; }
    std::int64_t transpositionInterval() const override { return 0; }
    double pitchAdjustment() const override { return 0; }
    // Speed 1 with zero pitch and transposition: playback settings add no change of their own, and
    // what varies between runs comes from the input.
    double playbackSpeed() const override { return 1; }
    double playbackTempo() const override { return 120; }
    double playbackVolume() const override { return 1; }
    void setPlaybackVolume(double) override {}
    std::optional<std::int64_t> prerollDisplayFrame() const override { return std::nullopt; }
    void setPrerollDisplayFrame(std::optional<std::int64_t>) override {}
    // Returned by reference, so the path has to be a member even though it stays empty; a
    // temporary would dangle.
    const std::filesystem::path& audioFileURL() const override { return url_; }
    double combinedPitchAdjustment() const override { return 0; }
    bool isPlaying() const override { return false; }
    bool isScrubbing() const override { return false; }
    bool isSeeking() const override { return false; }
    bool isLooping() const override { return false; }
    std::int64_t sampleRate() const override { return kSampleRate; }
    std::int64_t totalFrames() const override { return kFrames; }
    double noteEntryPlaybackVolume() const override { return 1; }
    void setNoteEntryPlaybackVolume(double) override {}
    bool isMetronomeEnabled() const override { return false; }
    std::int64_t currentFrame() const override { return 0; }
    std::int64_t cursorFrame() const override { return 0; }
    double currentTime() const override { return 0; }
    void setCurrentTime(double) override {}
    // Ten minutes in milliseconds, 600 * 1000, whereas totalFrames counts samples.
    double remainingTime() const override { return 600000; }
    double totalTime() const override { return 600000; }
    double position() const override { return 0; }

private:
    std::filesystem::path url_;
};

// A window 1200 points wide.
struct Views final : TeskMusicView::MusicViewportHost {
    // The one piece of state the host keeps. Scrolling moves its x, and the later
    // visible-rectangle queries return the moved rectangle, so the viewport sees the effect of its
    // own scroll requests.
    TeskMusicView::ViewportRect clip{0, 0, 1200, 600};
    bool isViewLoaded() const override { return true; }
    double rootFrameWidth() const override { return clip.width; }
    double rootBoundsWidth() const override { return clip.width; }
    std::optional<TeskMusicView::ViewportRect> noteEntryClipBounds() const override { return clip; }
    std::optional<TeskMusicView::ViewportRect> playheadVisibleRect() const override { return clip; }
    void setContentSize(double, double) override {}
    void scrollNoteEntryTo(double x) override { clip.x = x; }
    void invalidateLaneLayouts(double, double) override {}
};

// The timeline lane under the music view: one row at the view's zoom.
struct Lane final : WrappedSongTimelineDelegate {
    // Zero until buildViews fills it in, and framesPerPoint hands it out unchanged.
    double zoom = 0;
    std::int64_t firstRowOffset(const WrappedSongTimeline&) override { return 0; }
    std::int64_t frameCount(const WrappedSongTimeline&) override { return kFrames; }
    std::int64_t sampleRate(const WrappedSongTimeline&) override { return kSampleRate; }
    double rowWidth(const WrappedSongTimeline&) override { return 0; }
    double framesPerPoint(const WrappedSongTimeline&) override { return zoom; }
};

// Chords shown by name, as stored; no shapes.
class ChordNames final : public TeskChordManager {
public:
    std::shared_ptr<TeskChordEntry> selectedChordEntry() const override { return nullptr; }
    void setSelectedChordEntry(std::shared_ptr<TeskChordEntry>) override {}
    Platform::Signal<std::shared_ptr<TeskChordEntry>> selectedChordEntryProducer() const override { return {}; }
    // Display and untransposed chords are both the identity, so the views receive the decoded
    // chord itself, however unusual its contents.
    ZChord transposedChordForDisplay(const ZChord& chord) const override { return chord; }
    std::optional<ZOLTChordShape> shapeForChordEntry(const TeskChordEntry&) const override { return std::nullopt; }
    void setShapeForChordEntry(const std::optional<ZOLTChordShape>&, const std::shared_ptr<TeskChordEntry>&) override {}
    const void* notificationSender() const override { return this; }
    std::vector<ZOLTMIR::ZOLTChordDetectionResult> candidateChordResultsAtSample(std::uint64_t) const override { return {}; }
    ZChord untransposedChord(const ZChord& chord) const override { return chord; }
    std::vector<ZOLTChordShape> shapesForChord(const ZChord&) const override { return {}; }
    std::optional<ZOLTChordShape> shapeForChord(const ZChord&) const override { return std::nullopt; }
    std::int64_t countOccurencesOfChord(const ZChord&) const override { return 0; }
    std::vector<std::shared_ptr<TeskChordEntry>> replaceOccurencesOfChord(const ZChord&, const ZChord&,
                                                                          const std::optional<ZOLTChordShape>&) override {
        return {};
    }
    // Hands back the entry it was given, so no edit made through this manager reaches the storage.
    std::shared_ptr<TeskChordEntry> changeChordEntry(const std::shared_ptr<TeskChordEntry>& entry, const ZChord&) override {
        return entry;
    }
    void playShape(const ZOLTChordShape&) override {}
};

// Takes just the zoom level from the record. The beats and chords come from the separate storage,
// which the caller has already repaired and migrated.
void buildViews(const TeskDocumentRootRecord& record, const std::shared_ptr<TeskNoteEntryStorage>& storage) {
    // The music view at the stored zoom, and the waveform tiles the timeline cuts at it.
    auto views = std::make_shared<Views>();
    auto recording = std::make_shared<Recording>();
    TeskMusicView::MusicViewport viewport(views);
    // Built from constants, so the spectrogram is the same for every input.
    viewport.setSpectrogram(ZOLTMIR::Spectrogram::initWithSampleRate(11025, 512, 128, 5, 22, 108, 4096));
    viewport.setPlaybackInfoManager(recording);
    viewport.recalculateViewBounds();
    // The zoom goes in as it was decoded, with the default standing in when the record has none.
    // The spectrogram, the recording and the view bounds are set up first, so the zoom is applied
    // to a complete viewport.
    viewport.setZoomLevel(record.zoomLevel.value_or(TeskDocument::kDefaultZoomLevel), 0, true);
    auto lane = std::make_shared<Lane>();
    // The sample found one point along the view serves as the frames per point. Reading it back
    // from the viewport, not from the record, gives the timeline the zoom the viewport really
    // settled on. It must be set before reloadValues, or the lane would still answer zero.
    lane->zoom = viewport.fractionalSampleFromPoint(1.0);
    auto timeline = std::make_shared<WrappedSongTimeline>(lane);
    timeline->reloadValues();
    TimelineWaveformDataSource tiles(nullptr, timeline);

    // The chord sheet, by name and as keys.
    const auto structure = std::make_shared<TeskSongStructureStorage>();
    // Filtered once and shared by the chord sheet and the lead sheet, so both lay out the same
    // beats. The structure storage above is new and nothing is added to it, so the section entries
    // do not depend on the input.
    const auto beats = storage->beatEntriesFilteredByTimeSignature();
    const auto chords = storage->chordEntries();
    const ChordNames manager;
    // Placement reports are discarded; the layout is built for the work it does, not for its
    // messages.
    const TeskEditors::PlacementReport quiet = [](const std::string&) {};
    for (const std::int64_t display : {1, 3}) {
        // Built afresh in each pass, because the conversion below empties the bars out of its
        // sections.
        auto content = TeskEditors::chordSheetContent(structure->sectionEntries(), beats, chords, manager,
                                                      {display, false}, quiet);
        std::vector<TeskSongStructure::ChordSection> sections;
        // Only the bars inside each section are moved. The content's own bars and chords stay
        // intact, and replace reads them two lines further down.
        for (auto& made : content.sections) sections.push_back({made.id, made.title, {}, std::move(made.bars)});
        auto sheet = TeskSongStructure::ChordsModel::make(TeskSongStructure::DependencyValues::test());
        sheet->replace(content.bars, content.chords, sections);
    }

    // The lead sheet, laid out on letter paper.
    const auto raw = TeskEditors::leadSheetSections(structure->sectionEntries(), beats, chords, manager, {1, false}, quiet);
    const ZOLTChordDrawing::LeadSheetStyle style;
    // The same style arranges the sheet and draws it, so the measurements of both steps agree. At
    // 72 points to the inch, the 612 by 792 page below is 8.5 by 11 inches.
    const ZOLTChordDrawing::LeadSheetRenderer renderer(ZOLTChordDrawing::ArrangedLeadSheet(raw, style), style, false,
                                                       std::make_shared<const ZOLTChordDrawing::FixedAdvanceTextMeasurer>());
    (void)renderer.pages(ZOLTChordDrawing::PageMetrics{{612, 792}, {72, 72, 72, 72}, 0, 20}.scaledForLayout(1));

    // The structure editor's bars.
    TeskEditors::BarWaveformSegmentGenerator waveforms(std::nullopt, storage, kFrames,
                                                       TeskEditors::TeskSongStructureBridge::kBarWaveformResolution);
    // The generator was made from the same storage that is passed here, so the waveform segments
    // and the bars describe the same beats.
    const auto values = TeskEditors::songStructureValues(*structure, *storage, waveforms);
    auto editor = TeskSongStructure::SongStructureModel::make(TeskSongStructure::DependencyValues::test());
    editor->replace(values.sections, values.bars);
}

}  // namespace

// Runs one input from bytes to views: decode, mend, drop bogus entries, copy into a new storage,
// migrate, build. The order matters, as each step works on what the one before left behind. The
// main queue is drained on both sides of this.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The views' models belong to the main thread: the one that drains the main queue.
    Platform::drainMainQueue();
    auto record = TeskDocument::decodeRootData(std::span<const std::uint8_t>(data, size));
    // Bytes that do not decode, or that hold no note entries, end here; there is nothing to build
    // views from.
    if (!record || !record->noteEntryStorage) return 0;
    // What the reader does next with the entries, into a storage of the document's kind.
    (void)record->noteEntryStorage->mendEntriesAsRead();
    (void)record->noteEntryStorage->eliminateBogusEntries();
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    // Set while the storage is still empty, so the entries are copied in and later filtered under
    // one setting.
    storage->setUseLegacyBeatFiltering(false);
    storage->populateWithNoteEntryStorageEntries(*record->noteEntryStorage);
    // Migration runs on the copy, after it is filled, because this is the storage buildViews
    // reads. The decoded record keeps its unmigrated entries.
    if (storage->needsTimeSignatureMigration()) storage->performTimeSignatureMigration();
    buildViews(*record, storage);
    // Work queued while building runs now, after the locals of buildViews are gone, and does not
    // spill over into the next input. Such work may therefore rely only on objects it keeps alive
    // itself.
    Platform::drainMainQueue();
    return 0;
}
