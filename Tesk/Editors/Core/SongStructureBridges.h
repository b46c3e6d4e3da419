#pragma once

// The application's two sides of the song structure editor.
//
// TeskSongStructureEnvironmentBridge carries the editor's requests into the song:
// bar and section identifiers (downbeat and section entry identifiers, which come
// from two different storages and may be equal numbers) become calls of the note
// entry storage, the song structure storage and the playback controller; a
// proposed bar position sounds through an audio freezer of the song.
//
// TeskSongStructureBridge pushes the song into the editor: the whole list of
// sections and bars (with their waveforms) after every change of the beats or
// the sections, computed on a serial background queue and delivered on the main
// queue; the playing bar while the song plays; and the return to the start.
// While an analysis of the song holds a decode of the recording, the feed holds
// a share of it (until an analysis finishes and the pushes asked for before have
// been computed), so that the bars read the decoded samples instead of decoding
// the song again.
//
// Main thread, but for the feed's background computation.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Clock.h"
#include "Platform/Dispatch.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Subscription.h"
#include "Tesk/Editors/Core/BarWaveformSegments.h"
#include "TeskAudio/AudioEngine/TeskAudioFreezer.h"
#include "TeskAudio/PlaybackController/TeskPlaybackControlProtocols.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TeskFoundation/TeskSongStructureStorage.h"
#include "TeskSongStructure/Core/Controller.h"
#include "ZOLTAudio/AudioOutput.h"

namespace TeskEditors {

// The answer of a section or bar request that finds nothing.
inline constexpr std::uint64_t kNotFound = std::uint64_t(std::numeric_limits<std::int64_t>::max());

class TeskSongStructureEnvironmentBridge final : public TeskSongStructure::TeskSongStructureEnvironment {
public:
    // Makes the freezer of the song's file on the first audition; null when it cannot.
    using FreezerFactory = std::function<std::shared_ptr<TeskAudio::TeskAudioFreezer>(const std::filesystem::path&)>;
    // Freezers that sound on `output` (null: the process's audio output).
    static FreezerFactory deviceFreezers(std::shared_ptr<ZOLTAudio::AudioOutput> output = nullptr);

    TeskSongStructureEnvironmentBridge(std::optional<std::filesystem::path> audioFileURL,
                                       std::shared_ptr<TeskAudio::PlaybackControl> playbackControl,
                                       std::shared_ptr<TeskSongStructureStorage> songStructureStorage,
                                       std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage,
                                       FreezerFactory makeFreezer = deviceFreezers());

    void seekToBarWithId(std::uint64_t barID) override;
    std::uint64_t createSectionAtBarWithId(std::uint64_t barID) override;
    void deleteSectionWithId(std::uint64_t sectionID) override;
    std::uint64_t setTitle(const std::string& title, const std::string& colorName,
                           std::uint64_t forSectionWithId) override;
    std::uint64_t setColorNameForSectionWithId(std::uint64_t sectionID, const std::string& to) override;
    std::uint64_t setTitleForSectionWithId(std::uint64_t sectionID, const std::string& to) override;
    void auditionAdjustment(double adjustment, std::uint64_t forBarId) override;
    void endAdjustmentAuditionsForBarId(std::uint64_t barID) override;
    std::shared_ptr<const TeskSongStructure::WaveformSegment> beatAdjustmentWaveformFor(std::uint64_t barID) override;
    std::uint64_t applyAdjustment(double adjustment, std::uint64_t forBarWithId) override;
    std::int64_t getNumberOfBeatsForBarWithId(std::uint64_t barID) override;
    std::uint64_t setNumberOfBeats(std::int64_t numberOfBeats, std::uint64_t forBarWithId) override;

    // The frame an adjustment stands for: 0 the bar's downbeat, −0.5 the one
    // before (or frame 0), +0.5 the next (or the end of the song), linear
    // between and beyond; frame 0 for an identifier that is no beat.
    std::int64_t adjustedLocation(std::uint64_t barID, double adjustment) const;

    const std::shared_ptr<TeskAudio::TeskAudioFreezer>& freezer() const { return freezer_; }

private:
    struct Neighbours {
        std::int64_t previous, here, next;
    };
    std::optional<Neighbours> neighbours(std::uint64_t barID) const;
    std::shared_ptr<TeskBeatEntry> downbeat(std::uint64_t barID) const;

    std::shared_ptr<TeskAudio::PlaybackControl> playbackControl_;
    std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage_;
    std::shared_ptr<TeskSongStructureStorage> songStructureStorage_;
    std::optional<std::filesystem::path> audioFileURL_;
    FreezerFactory makeFreezer_;
    std::shared_ptr<TeskAudio::TeskAudioFreezer> freezer_;
};

// The editor's values for the storages now: an unassigned section of the bars
// no section holds first (when there are any), then a section per section
// entry; a bar per downbeat with its waveform.
struct SongStructureValues {
    std::vector<TeskSongStructure::Section> sections;
    std::vector<TeskSongStructure::Bar> bars;
};
SongStructureValues songStructureValues(const TeskSongStructureStorage& songStructure,
                                        const TeskNoteEntryStorage& noteEntries,
                                        BarWaveformSegmentGenerator& waveforms);
TeskSongStructure::SectionTheme sectionTheme(const TeskSectionColor& color);

class TeskSongStructureBridge {
public:
    static constexpr std::int64_t kBarWaveformResolution = 128;

    struct Options {
        Platform::NotificationCenter* notificationCenter = nullptr;  // null: the default centre
    };

    TeskSongStructureBridge(std::optional<std::filesystem::path> audioFileURL,
                            std::shared_ptr<TeskSongStructure::TeskSongStructureControllerActions> controller,
                            std::shared_ptr<TeskAudio::PlaybackControl> playbackControl,
                            std::shared_ptr<TeskAudio::BeatsInfoManager> beatsInfo,
                            std::shared_ptr<TeskSongStructureStorage> songStructureStorage,
                            std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage, Options options);
    TeskSongStructureBridge(std::optional<std::filesystem::path> audioFileURL,
                            std::shared_ptr<TeskSongStructure::TeskSongStructureControllerActions> controller,
                            std::shared_ptr<TeskAudio::PlaybackControl> playbackControl,
                            std::shared_ptr<TeskAudio::BeatsInfoManager> beatsInfo,
                            std::shared_ptr<TeskSongStructureStorage> songStructureStorage,
                            std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage)
        : TeskSongStructureBridge(std::move(audioFileURL), std::move(controller), std::move(playbackControl),
                                  std::move(beatsInfo), std::move(songStructureStorage), std::move(noteEntryStorage),
                                  Options{}) {}
    // Ends every subscription; waits for a computation under way.
    ~TeskSongStructureBridge();
    TeskSongStructureBridge(const TeskSongStructureBridge&) = delete;
    TeskSongStructureBridge& operator=(const TeskSongStructureBridge&) = delete;

    // Waits until the computations asked for so far have run (their results
    // are then on the main queue).
    void waitForComputations();
    // How often the audio file was opened for bar waveforms.
    std::int64_t waveformFileReads();
    // Whether the feed holds a share of an analysis's decode now.
    bool holdsRecordingShare();

private:
    struct Work;
    void requestStructure();
    void joinRecordingShare();

    std::shared_ptr<TeskSongStructure::TeskSongStructureControllerActions> controller_;
    std::shared_ptr<TeskSongStructureStorage> songStructureStorage_;
    std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage_;
    std::shared_ptr<TeskAudio::PlaybackControl> playbackControl_;
    std::optional<std::filesystem::path> audioFileURL_;
    std::shared_ptr<Work> work_;
    std::shared_ptr<bool> alive_;
    std::unique_ptr<Platform::DispatchQueue> queue_;
    std::vector<Platform::Subscription> cancellables_;
};

}  // namespace TeskEditors
