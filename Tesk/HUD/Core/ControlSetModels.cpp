/*
 * Builds the commands and observed values behind the strip's button sets. Each constructor joins a
 * role with a flag through bindFlaggedRole where a command depends on a selection, then creates
 * actions over either the bare role or that pair. Setting a role property is what drives
 * everything: the pair is recomputed, the actions enable or disable, and a press runs one call on
 * the role held in the latest state. The playback set mostly exposes signals instead, which switch
 * to a new control when its property changes.
 */
#include "ControlSetModels.h"

#include "Tesk/App/Core/ObservationStreams.h"

using TeskAudio::TeskPlaybackKey;
namespace TA = TeskAudio;

MarkerControlsViewModel::MarkerControlsViewModel() {
    // The flag is derived by rereading selectedMarker() through the observed key and testing it
    // for null, so only the presence of a marker reaches the pair, not the marker itself.
    binding_ = bindFlaggedRole<TA::MarkerControl>(hasSelectedMarker, markerControl, [](const std::shared_ptr<TA::MarkerControl>& c) {
        return TA::observeValue(c, TeskPlaybackKey::selectedMarker,
                                [](const TA::MarkerControl& m) { return m.selectedMarker() != nullptr; });
    });
    // Needs the control alone: a marker can be placed whether or not one is selected.
    placeMarkerAction = ControlAction::onRole<TA::MarkerControl>(markerControl, [](TA::MarkerControl& c) { c.placeMarker(); });
    // Bound to the pair, so clearing the selection disables it even though the control stays.
    // bindFlaggedRole forces the flag to false for a null control, hence an enabled action has a
    // control to call.
    removeMarkerAction =
        ControlAction::onFlaggedRole<TA::MarkerControl>(hasSelectedMarker, [](TA::MarkerControl& c) { c.removeSelectedMarker(); });
    // Jumping depends on markerMovement, a separate property from markerControl. Both have to be
    // supplied for the full set to work, and losing one leaves the other's actions enabled.
    jumpToPreviousMarkerAction =
        ControlAction::onRole<TA::MarkerMovement>(markerMovement, [](TA::MarkerMovement& m) { m.seekToPreviousMarker(); });
    jumpToNextMarkerAction =
        ControlAction::onRole<TA::MarkerMovement>(markerMovement, [](TA::MarkerMovement& m) { m.seekToNextMarker(); });
}

RegionControlsViewModel::RegionControlsViewModel() {
    // Same shape as the markers, except that the control reports the flag directly as a bool.
    binding_ = bindFlaggedRole<TA::RegionControl>(hasActiveRegion, regionControl, [](const std::shared_ptr<TA::RegionControl>& c) {
        return TA::observeValue(c, TeskPlaybackKey::hasActiveRegion, [](const TA::RegionControl& r) { return r.hasActiveRegion(); });
    });
    placeRegionAction =
        ControlAction::onRole<TA::RegionControl>(regionControl, [](TA::RegionControl& c) { c.addMarkerRegionAtCursor(); });
    removeRegionAction =
        ControlAction::onFlaggedRole<TA::RegionControl>(hasActiveRegion, [](TA::RegionControl& c) { c.removeActiveRegion(); });
    // Both jumps use the movement role and ignore hasActiveRegion, so they stay enabled with no
    // active region.
    jumpToPreviousRegionAction = ControlAction::onRole<TA::RegionMovement>(
        regionMovement, [](TA::RegionMovement& m) { m.seekToPreviousRegionLocation(); });
    jumpToNextRegionAction =
        ControlAction::onRole<TA::RegionMovement>(regionMovement, [](TA::RegionMovement& m) { m.seekToNextRegionLocation(); });
}

ChordControlsViewModel::ChordControlsViewModel() {
    // The control supplies its own stream of selected entries, so no playback key is observed
    // here. A null entry maps to false: deselecting a chord disables removal while placing stays
    // enabled.
    binding_ = bindFlaggedRole<ChordControl>(hasSelectedChord, chordControl, [](const std::shared_ptr<ChordControl>& c) {
        return c->selectedChordEntryProducer().map([](const std::shared_ptr<TeskChordEntry>& e) { return e != nullptr; });
    });
    // Without a control the pair reads (none, false) at once.
    placeChordAction =
        ControlAction::onRole<ChordControl>(chordControl, [](ChordControl& c) { c.addDetectedChordAtCurrentFrame(); });
    removeChordAction =
        ControlAction::onFlaggedRole<ChordControl>(hasSelectedChord, [](ChordControl& c) { c.removeSelectedChordEntry(); });
    jumpToPreviousChordAction =
        ControlAction::onRole<TA::ChordMovement>(chordMovement, [](TA::ChordMovement& m) { m.seekToPreviousChordLocation(); });
    jumpToNextChordAction =
        ControlAction::onRole<TA::ChordMovement>(chordMovement, [](TA::ChordMovement& m) { m.seekToNextChordLocation(); });
}

// ---- bars ----

ModifyBeatsViewModel::ModifyBeatsViewModel() {
    using Editing = TeskSongStructure::SongStructureEditing;
    // hasSingleBarSelection() already returns a signal of bool, so it is passed on unmapped. Both
    // edit actions share this one pair and therefore enable and disable together.
    binding_ = bindFlaggedRole<Editing>(hasBarSelection, songStructureEditing,
                                        [](const std::shared_ptr<Editing>& e) { return e->hasSingleBarSelection(); });
    editSelectedBarAction = ControlAction::onFlaggedRole<Editing>(hasBarSelection, [](Editing& e) { e.editSelectedBar(); });
    editBeatCountAction =
        ControlAction::onFlaggedRole<Editing>(hasBarSelection, [](Editing& e) { e.editBeatCountForSelectedBar(); });
}

// Joins the two role properties first, then follows the playing state of whichever control is
// current. flatMapLatest drops the previous control's stream, so a late value from it can't be
// paired with the new control.
Platform::Signal<ModifyBeatsViewModel::RecordState> ModifyBeatsViewModel::recordBeatsState() const {
    using Storage = std::shared_ptr<TeskNoteEntryStorage>;
    using Control = std::shared_ptr<TA::PlaybackControl>;
    return Platform::combineLatest(noteEntryStorage.producer(), playbackControl.producer())
        .flatMapLatest([](const std::tuple<Storage, Control>& pair) {
            // These are copies because the mapping below runs for later playing changes too, after
            // the tuple passed in here may be gone. The captured pointers share ownership of the
            // storage and control.
            auto [storage, control] = pair;
            // A missing control still yields a state, (storage, null, false). Without this
            // substitute the stream would go quiet and observers would keep the last state of the
            // old control.
            Platform::Signal<bool> playing = control ? playingProducer(control) : just(false);
            return playing.map([storage, control](bool isPlaying) { return RecordState{storage, control, isPlaying}; });
        });
}

// All three conditions count: (storage, control, false) gives true, while (storage, control, true)
// or a null in either pointer gives false. The null test on the control matters because its
// absence is reported as not playing.
bool ModifyBeatsViewModel::canRecord(const RecordState& state) {
    return std::get<0>(state) && std::get<1>(state) && !std::get<2>(state);
}

// ---- sections ----

ModifySectionsViewModel::ModifySectionsViewModel() {
    using Editing = TeskSongStructure::SongStructureEditing;
    // Creating and deleting are gated by two independent flags over the same role, so each needs
    // its own pair and subscription. With no section selected, creation can still be enabled.
    canCreateBinding_ = bindFlaggedRole<Editing>(canCreateSection, songStructureEditing,
                                                 [](const std::shared_ptr<Editing>& e) { return e->canCreateSection(); });
    selectionBinding_ = bindFlaggedRole<Editing>(hasSectionSelection, songStructureEditing,
                                                 [](const std::shared_ptr<Editing>& e) { return e->isSectionSelected(); });
    createSectionAction = ControlAction::onFlaggedRole<Editing>(canCreateSection, [](Editing& e) { e.createNewSection(); });
    deleteSectionAction = ControlAction::onFlaggedRole<Editing>(hasSectionSelection, [](Editing& e) { e.deleteSection(); });
}

// ---- playback ----

PlaybackControlsViewModel::PlaybackControlsViewModel() {
    // The current value is read from the control at the moment of the press and inverted, so a
    // change made elsewhere is respected: if it is on by then, the press turns it off.
    toggleTranscriptionCursorAction = ControlAction::onRole<TA::TranscriptionCursorControl>(
        transcriptionCursorControl,
        [](TA::TranscriptionCursorControl& c) { c.setTranscriptionCursorEnabled(!c.isTranscriptionCursorEnabled()); });
}

Platform::Signal<bool> PlaybackControlsViewModel::isTranscriptionCursorEnabledValues() const {
    return latestControl(transcriptionCursorControl, [](const std::shared_ptr<TA::TranscriptionCursorControl>& c) {
        return TA::observeValue(c, TeskPlaybackKey::transcriptionCursorEnabled,
                                [](const TA::TranscriptionCursorControl& t) { return t.isTranscriptionCursorEnabled(); });
    });
}

Platform::Signal<bool> PlaybackControlsViewModel::isMetronomeEnabledValues() const {
    return latestControl(metronomeControl, [](const std::shared_ptr<TA::MetronomeControl>& c) {
        return TA::observeValue(c, TeskPlaybackKey::metronomeEnabled,
                                [](const TA::MetronomeControl& m) { return m.isMetronomeEnabled(); });
    });
}

Platform::Signal<std::int64_t> PlaybackControlsViewModel::countInModeValues() const {
    return latestControl(metronomeControl, [](const std::shared_ptr<TA::MetronomeControl>& c) {
        return TA::observeValue(c, TeskPlaybackKey::countInMode, [](const TA::MetronomeControl& m) {
            // Keeps the promised range for observers: 0, 1 and 2 pass through, and anything else,
            // such as 3 or -1, is reported as 0. The control's own value isn't altered.
            const auto mode = m.countInMode();
            return mode >= 0 && mode <= 2 ? mode : std::int64_t(0);
        });
    });
}

Platform::Signal<bool> PlaybackControlsViewModel::isMirethActiveValues() const {
    // The lambda names its return type so that the constant and the mapped stream agree on one
    // signal type.
    return mirethSettingsController.producer().flatMapLatest(
        [](const std::shared_ptr<TA::MirethSettingsController>& controller) -> Platform::Signal<bool> {
            if (!controller) return just(false);
            std::weak_ptr<TA::MirethSettingsController> weak = controller;
            // Bypass is the opposite of active, so bypass false is reported as true.
            return controller->bypass().producer().map([weak](bool bypass) { return !bypass; });
        });
}

Platform::Signal<bool> PlaybackControlsViewModel::isMixerActiveValues() const {
    return playbackControl.producer().flatMapLatest([](const std::shared_ptr<TA::PlaybackControl>& control) -> Platform::Signal<bool> {
        if (!control) return just(false);
        // combineLatest gives its first result once all three volumes have delivered a value;
        // after that a change in one is enough to re-evaluate.
        return Platform::combineLatest(playbackVolumeProducer(control), noteEntryPlaybackVolumeProducer(control),
                                       metronomePlaybackVolumeProducer(control))
            .map([](const std::tuple<double, double, double>& v) {
                // The comparison is strict: (1.0, 0.8, 1.0) is active, (1.0, 1.0, 1.0) is not, and
                // a volume above 1.0 doesn't count as turned down.
                return std::get<0>(v) < 1.0 || std::get<1>(v) < 1.0 || std::get<2>(v) < 1.0;
            });
    });
}

// Unlike recordBeatsState, this substitutes no value of its own for a missing control and leaves
// that case to latestControl.
Platform::Signal<bool> PlaybackControlsViewModel::playingValues() const {
    return latestControl(playbackControl, [](const std::shared_ptr<TA::PlaybackControl>& c) { return playingProducer(c); });
}
