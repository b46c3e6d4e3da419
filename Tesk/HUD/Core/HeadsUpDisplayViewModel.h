#pragma once

// The display's tie to the current document: the document's roles, each kept
// in an optional property that follows the latest document (empty without
// one, so every control is disabled), and the strip family of the document's
// song view.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ControlObservation.h"
#include "ControlSetModels.h"
#include "ControlStripDataSource.h"
#include "Platform/Subscription.h"
#include "TeskSongStructure/Core/Controller.h"

class TeskDocument;
class TeskNoteEntryStorage;
namespace TeskAudio {
class TeskPlaybackController;
}

// What the display reads of a song document.
class HeadsUpDisplayDocument : public ObservableTimelineDisplayControl {
public:
    // The playback controller now and after each replacement; null while none.
    virtual Platform::Signal<std::shared_ptr<TeskAudio::TeskPlaybackController>> playbackControllerProducer() const = 0;
    // 0 practice, 1 tabbing, 2 structure, 3 chords; now and after each change.
    virtual Platform::Signal<std::int64_t> songViewModeProducer() const = 0;
    // The document's chord editing; none by default.
    virtual Platform::Signal<std::shared_ptr<ChordControl>> chordControlProducer() const {
        return just<std::shared_ptr<ChordControl>>(nullptr);
    }
};

// The application's song document as the display sees it.
std::shared_ptr<HeadsUpDisplayDocument> headsUpDisplayDocument(std::shared_ptr<TeskDocument> document);

// The roles the control sets work on.
struct HeadsUpDisplayRoles {
    template <typename T>
    using Role = Platform::Property<std::shared_ptr<T>>;
    Role<TeskAudio::PlaybackControl> playbackControl;
    Role<TeskAudio::TranscriptionCursorControl> transcriptionCursorControl;
    Role<TeskAudio::TeskBeatsSettingsManager> beatsSettings;
    Role<TeskAudio::MetronomeControl> metronomeControl;
    Role<TeskAudio::RegionInfo> regionInfo;
    Role<TeskAudio::RegionControl> regionControl;
    Role<TeskAudio::RegionMovement> regionMovement;
    Role<TeskAudio::MarkerControl> markerControl;
    Role<TeskAudio::MarkerMovement> markerMovement;
    Role<TeskAudio::ChordMovement> chordMovement;
    Role<ChordControl> chordControl;
    // The isolation effect's settings of the playback controller's output.
    Role<TeskAudio::MirethSettingsController> mirethSettingsController;
    Role<TeskAudio::TeskKeyInfo> keyInfo;
    Role<TeskAudio::TranspositionControl> transpositionControl;
    Role<TeskAudio::PitchAdjustmentControl> pitchAdjustmentControl;
    Role<ObservableTimelineDisplayControl> timelineDisplayControl;
    Role<TeskNoteEntryStorage> noteEntryStorage;
    // The song structure editor of the window (not of the document).
    Role<TeskSongStructure::SongStructureEditing> songStructureEditing;
};

// The three lists of strips: practice and tabbing, structure, chords.
enum class ControlStripFamily { practice, structure, chords };
// Modes 0 and 1 practice, 2 structure, 3 chords; any other mode is a programming error.
ControlStripFamily controlStripFamilyForSongViewMode(std::int64_t mode);

class HeadsUpDisplayViewModel {
public:
    // The data source of each family; a family without strips has none.
    struct DataSources {
        std::shared_ptr<ControlStripDataSource> practice, structure, chords;
        std::shared_ptr<ControlStripDataSource> forFamily(ControlStripFamily family) const;
    };

    explicit HeadsUpDisplayViewModel(DataSources dataSources);
    HeadsUpDisplayViewModel(const HeadsUpDisplayViewModel&) = delete;
    HeadsUpDisplayViewModel& operator=(const HeadsUpDisplayViewModel&) = delete;

    Platform::Property<std::shared_ptr<HeadsUpDisplayDocument>> document;
    // The window's song structure editor; none empties the role.
    Platform::Property<std::shared_ptr<TeskSongStructure::SongStructureEditing>> songStructureEditing;
    HeadsUpDisplayRoles roles;
    // The strips of the document's song view; keeps its last value without a document.
    Platform::Property<std::shared_ptr<ControlStripDataSource>> controlStripDataSource;
    const DataSources& dataSources() const { return dataSources_; }
    // The lists, once their strips (made over `roles`) exist; before the first document.
    void setDataSources(DataSources dataSources) { dataSources_ = std::move(dataSources); }

private:
    DataSources dataSources_;
    std::vector<Platform::Subscription> bindings_;
};
