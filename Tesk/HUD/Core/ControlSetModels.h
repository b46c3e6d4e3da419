#pragma once

// The view models of the strip's button sets: markers, regions, chords, the
// structure view's bars and sections, and the playback set. Each holds the
// document roles it needs (kept current by the display) and turns them into
// actions: a command with an enabling rule over an observed state and a body
// that makes one call on a role. A button bound to an action is enabled
// exactly while the action is, and a press runs it once.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

#include "ControlObservation.h"
#include "TeskAudio/PlaybackController/MirethSettingsController.h"
#include "TeskSongStructure/Core/Controller.h"

class TeskChordEntry;
class TeskNoteEntryStorage;

class ControlAction {
public:
    template <typename State>
    ControlAction(const Platform::Signal<State>& state, std::function<bool(const State&)> isEnabled,
                  std::function<void(const State&)> body) {
        auto latest = std::make_shared<std::optional<State>>();
        subscription_ = state.observe([this, latest, isEnabled](const State& value) {
            *latest = value;
            enabled_.set(isEnabled(value));
        });
        run_ = [latest, isEnabled, body] {
            if (!*latest || !isEnabled(**latest)) return false;
            const State state = **latest;
            body(state);
            return true;
        };
    }
    // An action over a property's values.
    template <typename State>
    ControlAction(const Platform::Property<State>& state, std::function<bool(const State&)> isEnabled,
                  std::function<void(const State&)> body)
        : ControlAction(state.producer(), std::move(isEnabled), std::move(body)) {}
    ControlAction(const ControlAction&) = delete;
    ControlAction& operator=(const ControlAction&) = delete;

    const Platform::Property<bool>& isEnabled() const { return enabled_; }
    // Runs the body once while enabled; false (and nothing done) otherwise.
    bool apply() { return run_(); }

    // An action over an optional role: enabled while present, runs `call` on it.
    template <typename Role>
    static std::unique_ptr<ControlAction> onRole(const Platform::Property<std::shared_ptr<Role>>& role,
                                                 std::function<void(Role&)> call) {
        return std::make_unique<ControlAction>(
            role, std::function<bool(const std::shared_ptr<Role>&)>([](const std::shared_ptr<Role>& r) { return r != nullptr; }),
            std::function<void(const std::shared_ptr<Role>&)>([call](const std::shared_ptr<Role>& r) { call(*r); }));
    }
    // An action over a (role, flag) pair: enabled while the flag is set; runs
    // `call` on the role when there is one.
    template <typename Role>
    static std::unique_ptr<ControlAction> onFlaggedRole(
        const Platform::Property<std::pair<std::shared_ptr<Role>, bool>>& pair, std::function<void(Role&)> call) {
        using Pair = std::pair<std::shared_ptr<Role>, bool>;
        return std::make_unique<ControlAction>(pair, std::function<bool(const Pair&)>([](const Pair& p) { return p.second; }),
                                               std::function<void(const Pair&)>([call](const Pair& p) {
                                                   if (p.first) call(*p.first);
                                               }));
    }

private:
    Platform::Property<bool> enabled_{false};
    std::function<bool()> run_;
    Platform::Subscription subscription_;
};

// The control, and whether it reports a selection: changes with either once
// both have a value. Without a control nothing is selected, so an action on
// the selection is disabled when the control goes.
template <typename Role>
Platform::Subscription bindFlaggedRole(Platform::Property<std::pair<std::shared_ptr<Role>, bool>>& pair,
                                       const Platform::Property<std::shared_ptr<Role>>& role,
                                       std::function<Platform::Signal<bool>(const std::shared_ptr<Role>&)> flags) {
    auto combined = Platform::combineLatest(role.producer(), latestControl(role, flags));
    return pair.bind(combined.map([](const std::tuple<std::shared_ptr<Role>, bool>& t) {
        return std::make_pair(std::get<0>(t), std::get<0>(t) != nullptr && std::get<1>(t));
    }));
}

// ---- markers ----

class MarkerControlsViewModel {
public:
    MarkerControlsViewModel();
    Platform::Property<std::shared_ptr<TeskAudio::MarkerControl>> markerControl;
    Platform::Property<std::shared_ptr<TeskAudio::MarkerMovement>> markerMovement;
    Platform::Property<std::pair<std::shared_ptr<TeskAudio::MarkerControl>, bool>> hasSelectedMarker;
    std::unique_ptr<ControlAction> placeMarkerAction, removeMarkerAction, jumpToPreviousMarkerAction, jumpToNextMarkerAction;

private:
    Platform::Subscription binding_;
};

// ---- regions ----

class RegionControlsViewModel {
public:
    RegionControlsViewModel();
    Platform::Property<std::shared_ptr<TeskAudio::RegionControl>> regionControl;
    Platform::Property<std::shared_ptr<TeskAudio::RegionMovement>> regionMovement;
    Platform::Property<std::pair<std::shared_ptr<TeskAudio::RegionControl>, bool>> hasActiveRegion;
    std::unique_ptr<ControlAction> placeRegionAction, removeRegionAction, jumpToPreviousRegionAction, jumpToNextRegionAction;

private:
    Platform::Subscription binding_;
};

// ---- chords ----

// The document's chord editing as the chord set uses it.
class ChordControl {
public:
    virtual ~ChordControl() = default;
    // The first chord the analysis offers at the playhead, placed there; nothing without one.
    virtual void addDetectedChordAtCurrentFrame() = 0;
    virtual void removeSelectedChordEntry() = 0;
    // The selected chord entry now and after each change; null for none.
    virtual Platform::Signal<std::shared_ptr<TeskChordEntry>> selectedChordEntryProducer() const = 0;
};

class ChordControlsViewModel {
public:
    ChordControlsViewModel();
    Platform::Property<std::shared_ptr<TeskAudio::ChordMovement>> chordMovement;
    Platform::Property<std::shared_ptr<ChordControl>> chordControl;
    Platform::Property<std::pair<std::shared_ptr<ChordControl>, bool>> hasSelectedChord;
    std::unique_ptr<ControlAction> placeChordAction, removeChordAction, jumpToPreviousChordAction, jumpToNextChordAction;

private:
    Platform::Subscription binding_;
};

// ---- bars and beats ----

class ModifyBeatsViewModel {
public:
    using RecordState = std::tuple<std::shared_ptr<TeskNoteEntryStorage>, std::shared_ptr<TeskAudio::PlaybackControl>, bool>;
    ModifyBeatsViewModel();
    Platform::Property<std::shared_ptr<TeskSongStructure::SongStructureEditing>> songStructureEditing;
    Platform::Property<std::shared_ptr<TeskNoteEntryStorage>> noteEntryStorage;
    Platform::Property<std::shared_ptr<TeskAudio::PlaybackControl>> playbackControl;
    // Storage, control and whether playback runs; recording is possible only while stopped.
    Platform::Signal<RecordState> recordBeatsState() const;
    static bool canRecord(const RecordState& state);
    Platform::Property<std::pair<std::shared_ptr<TeskSongStructure::SongStructureEditing>, bool>> hasBarSelection;
    std::unique_ptr<ControlAction> editSelectedBarAction, editBeatCountAction;

private:
    Platform::Subscription binding_;
};

// ---- sections ----

class ModifySectionsViewModel {
public:
    ModifySectionsViewModel();
    Platform::Property<std::shared_ptr<TeskSongStructure::SongStructureEditing>> songStructureEditing;
    Platform::Property<std::pair<std::shared_ptr<TeskSongStructure::SongStructureEditing>, bool>> canCreateSection;
    Platform::Property<std::pair<std::shared_ptr<TeskSongStructure::SongStructureEditing>, bool>> hasSectionSelection;
    std::unique_ptr<ControlAction> createSectionAction, deleteSectionAction;

private:
    Platform::Subscription canCreateBinding_, selectionBinding_;
};

// ---- playback ----

class PlaybackControlsViewModel {
public:
    PlaybackControlsViewModel();
    Platform::Property<std::shared_ptr<TeskAudio::TranscriptionCursorControl>> transcriptionCursorControl;
    Platform::Property<std::shared_ptr<TeskAudio::PlaybackControl>> playbackControl;
    Platform::Property<std::shared_ptr<TeskAudio::MetronomeControl>> metronomeControl;
    Platform::Property<std::shared_ptr<TeskAudio::TeskBeatsSettingsManager>> beatsSettings;
    Platform::Property<std::shared_ptr<TeskAudio::MirethSettingsController>> mirethSettingsController;

    Platform::Signal<bool> isTranscriptionCursorEnabledValues() const;
    Platform::Signal<bool> isMetronomeEnabledValues() const;
    // The count-in mode of the metronome control: 0, 1 or 2.
    Platform::Signal<std::int64_t> countInModeValues() const;
    // The isolation effect is on (not bypassed); false without one.
    Platform::Signal<bool> isMirethActiveValues() const;
    // Any of the three volumes is turned down (below 1.0); false without a control.
    Platform::Signal<bool> isMixerActiveValues() const;
    // Whether the playback control plays; nothing while there is none.
    Platform::Signal<bool> playingValues() const;
    std::unique_ptr<ControlAction> toggleTranscriptionCursorAction;
};
