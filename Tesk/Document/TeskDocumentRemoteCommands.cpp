// Remote commands (MIDI and keyboard bindings, toolbar buttons) carried out on
// the song through the playback controller, the entry storage and the chords.

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include "Tesk/Document/TeskDocument.h"
#include "Tesk/Document/TeskDocumentInternal.h"
#include "TeskFoundation/TeskEntrySearch.h"

using TeskRemoteControl::TeskRemoteCommand;
using Command = TeskRemoteCommand;

namespace {

// Speeds are factors, so a percentage is divided by 100 before it meets these bounds: 25 percent
// is the slowest and 150 percent the fastest a remote command can set.
constexpr double kMinimumSpeed = 0.25;
constexpr double kMaximumSpeed = 1.5;
// Used with both signs, so an interval lies in -12 ... 12.
constexpr std::int64_t kMaximumTransposition = 12;
// Also used with both signs, as the lowest and the highest pitch adjustment.
constexpr double kMaximumPitchAdjustment = 100.0;

// Held inside lo ... hi; a value that is no number stays as it is for the
// setters to refuse.
double held(double value, double lo, double hi) {
    // Infinities compare like other numbers and land on a bound. Only a NaN fails both tests and
    // reaches the last return.
    if (value >= hi) return hi;
    if (value <= lo) return lo;
    return value;
}

// Translates the command's own enum into the storage's. There is no default case, so a compiler
// can warn when an enumerator is added and not handled; the return after the switch covers a value
// outside the enumerators.
RegionSnapGrid storageGrid(Command::SnapGrid grid) {
    switch (grid) {
        case Command::SnapGrid::none:
            return RegionSnapGrid::none;
        case Command::SnapGrid::beat:
            return RegionSnapGrid::beat;
        case Command::SnapGrid::bar:
            return RegionSnapGrid::bar;
    }
    return RegionSnapGrid::none;
}

// Same scheme as storageGrid. A value outside the enumerators falls back to doNotMove, the rule
// that leaves neighbors in place.
RegionNeighborCollisionRule storageRule(Command::RegionNeighborCollisionRule rule) {
    switch (rule) {
        case Command::RegionNeighborCollisionRule::doNotMove:
            return RegionNeighborCollisionRule::doNotMove;
        case Command::RegionNeighborCollisionRule::clipToNeighbor:
            return RegionNeighborCollisionRule::clipToNeighbor;
        case Command::RegionNeighborCollisionRule::deleteNeighbor:
            return RegionNeighborCollisionRule::deleteNeighbor;
    }
    return RegionNeighborCollisionRule::doNotMove;
}

// Collects the song frames of one kind of entry in ascending order, as the common ground for
// stepping, jumping and snapping. The list is built afresh on each call, so it reflects the
// storage as it is now, and it is empty when the song has no such entries.
std::vector<std::int64_t> frameList(const TeskNoteEntryStorage& storage, Command::NavigableEntry kind) {
    std::vector<std::int64_t> frames;
    switch (kind) {
        case Command::NavigableEntry::bar:
            // Bars have no list of their own. They are the downbeats among the same filtered beats
            // that the beat case uses, so a bar frame is also a beat frame.
            for (const auto& beat : storage.beatEntriesFilteredByTimeSignature()) {
                if (beat->isDownbeat()) frames.push_back(beat->location());
            }
            break;
        case Command::NavigableEntry::beat:
            frames = TeskLocationsOf(storage.beatEntriesFilteredByTimeSignature());
            break;
        case Command::NavigableEntry::marker:
            frames = TeskLocationsOf(storage.markerEntries());
            break;
        case Command::NavigableEntry::chord:
            frames = TeskLocationsOf(storage.chordEntries());
            break;
        case Command::NavigableEntry::regionStart:
            frames = TeskLocationsOf(storage.regionEntries());
            break;
        case Command::NavigableEntry::regionBoundary:
            for (const auto& region : storage.regionEntries()) {
                frames.push_back(region->location());
                // The end is the first frame after the region. The saturating sum keeps a huge
                // length from wrapping round to a negative frame, which would sort to the front.
                frames.push_back(TeskSaturating::add(region->location(), region->length()));
            }
            break;
    }
    // Regions may overlap, and their boundaries are pushed in pairs: 0 ... 100 and 50 ... 80 give
    // 0, 100, 50, 80, and only sorting makes that 0, 50, 80, 100. Neighbors in the list must be
    // neighbors in time for the index steps. Equal frames are kept, for instance where one region
    // ends and the next begins.
    std::sort(frames.begin(), frames.end());
    return frames;
}

// The index `delta` places from `index`, held inside 0 ... count − 1 (count > 0).
std::size_t steppedIndex(std::size_t index, std::int64_t delta, std::size_t count) {
    if (delta > 0) {
        const auto step = std::uint64_t(delta);
        // The room left is compared before anything is added, so a huge delta can neither overflow
        // nor be cut by the narrowing to size_t. With index 2, count 5 and delta 10 the room is 2,
        // and the result is 4. The index must be below count, or the unsigned subtraction wraps.
        return step >= count - 1 - index ? count - 1 : index + std::size_t(step);
    }
    const auto step = std::uint64_t(0) - std::uint64_t(delta);  // |delta|, also for the minimum
    // A delta of 0 also comes here and gives the index back unchanged. With index 2 and delta -5
    // the step is 5, which is at least 2, so the result is 0.
    return step >= index ? 0 : index - std::size_t(step);
}

}  // namespace

// The refusal signal for commands that the storage turns down. The log entry is written in any
// case, while the sound depends on the environment having supplied a beep function.
void TeskDocument::beep() const {
    log().info("Bell: the command cannot apply here.");
    if (environment_.beep) environment_.beep();
}

void TeskDocument::executeRemoteCommand(const TeskRemoteCommand& command) {
    auto playback = playbackController();
    // Without a playback controller the whole command is dropped silently, with no beep.
    if (!playback) return;
    auto& p = *playback;
    auto& storage = *noteEntryStorage_;
    // Frames count from 0, so 1000 frames end at 999. An empty song would give -1 and is held at
    // 0.
    const std::int64_t lastFrame = std::max<std::int64_t>(p.totalFrames() - 1, 0);
    // Called after the playhead has been moved, so that the controller is told about the position
    // it now has. Commands that only change a setting or clear a selection do not call it.
    auto notify = [&] { p.notifyDidExecuteMovementCommand(); };
    // True when the document window has used the step for itself; the caller must then leave the
    // playhead alone. Without a window the step always goes to the song.
    auto takenByWindow = [&](bool forward) {
        auto window = documentWindowController();
        return window && window->performTransportStep(forward);
    };
    // A target before the song's start plays from its start; the controller keeps the end.
    auto seekToMilliseconds = [&](double milliseconds) {
        double seconds = milliseconds / 1000.0;
        // Written as a negated comparison so that a NaN, which would pass a test for being below
        // 0, also becomes 0.
        if (!(seconds > 0)) seconds = 0;
        // The target is also capped at the song's length: 441000 frames at 44100 per second are 10
        // seconds, so a target of 12500 milliseconds becomes 10. The lower limit of 1 on the
        // sample rate prevents a division by zero.
        seconds = std::min(seconds, double(p.totalFrames()) / double(std::max<std::int64_t>(p.sampleRate(), 1)));
        p.seekToTime(seconds);
    };
    // Steps from the entry closest to the playhead, not from the playhead itself. With beats at 0,
    // 100, 200 and 300 and the playhead at 120, the closest is 100, so +1 leads to 200 and -1 to
    // 0. Steps past either end stop at the first or last entry.
    auto stepOver = [&](Command::NavigableEntry kind, std::int64_t delta) {
        auto frames = frameList(storage, kind);
        if (frames.empty() || delta == 0) return;
        auto index = indexOfClosestElement(frames, p.currentFrame());
        // The index can be dereferenced without a test because an empty list has already returned.
        p.seekToFrame(frames[steppedIndex(*index, delta, frames.size())]);
        notify();
    };
    // The frame where a new entry goes: the closest beat or bar to the playhead, which may lie
    // before or after it. When the song has no beats to snap to, the playhead's own frame is used.
    auto placementFrame = [&](Command::SnapGrid grid) {
        const std::int64_t current = p.currentFrame();
        if (grid == Command::SnapGrid::none) return current;
        auto frames = frameList(
            storage, grid == Command::SnapGrid::beat ? Command::NavigableEntry::beat : Command::NavigableEntry::bar);
        auto index = indexOfClosestElement(frames, current);
        return index ? frames[*index] : current;
    };
    // Truncated to whole frames: 44100 per second gives 44, not 44.1.
    auto framesPerMillisecond = [&] { return std::int64_t(double(p.sampleRate()) * 0.001); };
    // The unit of an amount depends on the grid. Without one it is milliseconds and becomes
    // frames, so 10 at 44100 frames per second is 440. With a beat or bar grid it passes
    // unchanged, and the callers hand the grid to the storage next to it.
    auto regionDelta = [&](std::int64_t amount, Command::SnapGrid grid) {
        return grid == Command::SnapGrid::none ? TeskSaturating::multiply(amount, framesPerMillisecond()) : amount;
    };

    // The lambda is instantiated once for each alternative of the variant. Because the tests are
    // if constexpr, the other branches are discarded, and a branch may use fields that only its
    // own command has. A return inside leaves just the lambda, but as nothing follows the visit it
    // ends the command too.
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, Command::SetPlayback>) {
                // Only a change of state is acted on, so a repeated "on" from a controller does
                // not start playback a second time.
                if (c.active && !p.isPlaying())
                    p.startFilePlaying();
                else if (!c.active && p.isPlaying())
                    p.stopFilePlaying();
            } else if constexpr (std::is_same_v<C, Command::TogglePlayback>) {
                if (p.isPlaying())
                    p.stopFilePlaying();
                else
                    p.startFilePlaying();
            } else if constexpr (std::is_same_v<C, Command::SetFreezer>) {
                if (c.active)
                    p.startFileScrubbing();
                else
                    p.stopFileScrubbing();
            } else if constexpr (std::is_same_v<C, Command::ToggleFreezer>) {
                if (p.isScrubbing())
                    p.stopFileScrubbing();
                else
                    p.startFileScrubbing();
            } else if constexpr (std::is_same_v<C, Command::MovePlayheadMilliseconds>) {
                // The sum is taken as milliseconds; seekToMilliseconds turns it into the seconds
                // that seekToTime expects.
                seekToMilliseconds(p.currentTime() + double(c.delta));
            } else if constexpr (std::is_same_v<C, Command::MovePlayheadSeconds>) {
                // Seconds are brought to milliseconds first, so 3 becomes 3000. The product
                // saturates, and an extreme delta ends at the song's start or end instead of
                // wrapping to the opposite direction.
                seekToMilliseconds(p.currentTime() + double(TeskSaturating::multiply(c.delta, 1000)));
            } else if constexpr (std::is_same_v<C, Command::MovePlayheadBeats>) {
                stepOver(Command::NavigableEntry::beat, c.delta);
            } else if constexpr (std::is_same_v<C, Command::MovePlayheadBars>) {
                stepOver(Command::NavigableEntry::bar, c.delta);
            } else if constexpr (std::is_same_v<C, Command::GoToNext>) {
                // Bar steps are the transport's fast-forward, which a selection in the window takes first.
                if (c.entry == Command::NavigableEntry::bar && takenByWindow(true)) return;
                // Unlike stepOver, this searches from the playhead's exact frame, so the next
                // entry is not skipped when the playhead is already close to it. When no entry
                // follows, or there are none at all, the song's last frame is the target.
                auto frames = frameList(storage, c.entry);
                auto index = indexOfElementPast(frames, p.currentFrame());
                p.seekToFrame(index ? frames[*index] : lastFrame);
                notify();
            } else if constexpr (std::is_same_v<C, Command::GoToPrevious>) {
                // The window has the first claim on bar steps in this direction too. When it takes
                // one, neither the seek nor the notification happens here.
                if (c.entry == Command::NavigableEntry::bar && takenByWindow(false)) return;
                auto frames = frameList(storage, c.entry);
                auto index = indexOfElementBefore(frames, p.currentFrame());
                p.seekToFrame(index ? frames[*index] : 0);
                notify();
            } else if constexpr (std::is_same_v<C, Command::GoToSongBoundary>) {
                p.seekToFrame(c.boundary == Command::NavigableBoundary::beginning ? 0 : lastFrame);
                notify();
            } else if constexpr (std::is_same_v<C, Command::SetTranscriptionPlayhead>) {
                p.setTranscriptionCursorEnabled(c.active);
            } else if constexpr (std::is_same_v<C, Command::ToggleTranscriptionPlayhead>) {
                p.setTranscriptionCursorEnabled(!p.isTranscriptionCursorEnabled());
            } else if constexpr (std::is_same_v<C, Command::PlaceTranscriptionPlayhead>) {
                // Only the cursor's position changes; whether it is enabled stays as it was.
                p.setTranscriptionCursorFrame(p.currentFrame());
            } else if constexpr (std::is_same_v<C, Command::SetSpeed>) {
                // 80 percent gives 0.8, while 10 percent is raised to 0.25 and 200 percent lowered
                // to 1.5.
                p.setPlaybackSpeed(held(double(c.percent) / 100.0, kMinimumSpeed, kMaximumSpeed));
            } else if constexpr (std::is_same_v<C, Command::ChangeSpeed>) {
                p.setPlaybackSpeed(held(p.playbackSpeed() + double(c.byPercent) / 100.0, kMinimumSpeed, kMaximumSpeed));
            } else if constexpr (std::is_same_v<C, Command::SetTransposeInterval>) {
                p.setTranspositionInterval(std::clamp(c.to, -kMaximumTransposition, kMaximumTransposition));
            } else if constexpr (std::is_same_v<C, Command::ChangeTransposeInterval>) {
                // The sum must saturate before it is clamped, since an overflow in a plain
                // addition would come too early for the clamp to catch. An interval of 10 changed
                // by 5 gives 15 and is held at 12.
                p.setTranspositionInterval(std::clamp(TeskSaturating::add(p.transpositionInterval(), c.by),
                                                      -kMaximumTransposition, kMaximumTransposition));
            } else if constexpr (std::is_same_v<C, Command::ResetKey>) {
                // Resets the transposition only. The pitch adjustment is a separate value with its
                // own reset command.
                p.setTranspositionInterval(0);
            } else if constexpr (std::is_same_v<C, Command::SetPitchAdjustment>) {
                p.setPitchAdjustment(held(double(c.to), -kMaximumPitchAdjustment, kMaximumPitchAdjustment));
            } else if constexpr (std::is_same_v<C, Command::ChangePitchAdjustment>) {
                p.setPitchAdjustment(
                    held(p.pitchAdjustment() + double(c.by), -kMaximumPitchAdjustment, kMaximumPitchAdjustment));
            } else if constexpr (std::is_same_v<C, Command::ResetPitchAdjustment>) {
                p.setPitchAdjustment(0.0);
            } else if constexpr (std::is_same_v<C, Command::SelectNext>) {
                // Read once, before any seek, so the search starts from where the playhead was
                // when the command arrived.
                const auto current = p.currentFrame();
                switch (c.entry) {
                    case Command::SelectableEntry::marker: {
                        auto entries = storage.markerEntries();
                        auto index = indexOfElementPastSampleLocation(entries, current);
                        // When nothing follows the playhead the selection is cleared and the
                        // playhead goes to the end, so the old marker does not stay selected
                        // behind it. Regions and chords follow the same pattern.
                        p.setSelectedMarker(index ? entries[*index] : nullptr);
                        if (index)
                            p.seekToFrame(entries[*index]->location());
                        else
                            p.seekToEnd();
                        break;
                    }
                    case Command::SelectableEntry::region: {
                        auto entries = storage.regionEntries();
                        auto index = indexOfElementPastSampleLocation(entries, current);
                        p.setActiveRegion(index ? entries[*index] : nullptr);
                        if (index)
                            p.seekToFrame(entries[*index]->location());
                        else
                            p.seekToEnd();
                        break;
                    }
                    case Command::SelectableEntry::chord: {
                        auto entries = storage.chordEntries();
                        auto index = indexOfElementPastSampleLocation(entries, current);
                        // The selected chord is kept through the document, whereas the selected
                        // marker and the active region are set on the playback controller.
                        setSelectedChordEntry(index ? entries[*index] : nullptr);
                        if (index)
                            p.seekToFrame(entries[*index]->location());
                        else
                            p.seekToEnd();
                        break;
                    }
                }
                notify();
            } else if constexpr (std::is_same_v<C, Command::SelectPrevious>) {
                const auto current = p.currentFrame();
                switch (c.entry) {
                    case Command::SelectableEntry::marker: {
                        auto entries = storage.markerEntries();
                        auto index = indexOfElementBeforeSampleLocation(entries, current);
                        p.setSelectedMarker(index ? entries[*index] : nullptr);
                        if (index)
                            p.seekToFrame(entries[*index]->location());
                        else
                            p.seekToBeginning();
                        break;
                    }
                    case Command::SelectableEntry::region: {
                        auto entries = storage.regionEntries();
                        auto index = indexOfElementBeforeSampleLocation(entries, current);
                        // Regions have three outcomes: none before the playhead clears the
                        // selection and goes to the beginning, the active region gives way to its
                        // predecessor, and otherwise the region found becomes active with the
                        // playhead at its start.
                        if (!index) {
                            p.setActiveRegion(nullptr);
                            p.seekToBeginning();
                        } else if (auto active = p.activeRegion();
                                   active && active->eventId() == entries[*index]->eventId() && *index > 0) {
                            // Inside the active region: the one before it, the playhead stays.
                            p.setActiveRegion(entries[*index - 1]);
                        } else {
                            p.seekToFrame(entries[*index]->location());
                            p.setActiveRegion(entries[*index]);
                        }
                        break;
                    }
                    case Command::SelectableEntry::chord: {
                        auto entries = storage.chordEntries();
                        auto index = indexOfElementBeforeSampleLocation(entries, current);
                        setSelectedChordEntry(index ? entries[*index] : nullptr);
                        if (index)
                            p.seekToFrame(entries[*index]->location());
                        else
                            p.seekToBeginning();
                        break;
                    }
                }
                notify();
            } else if constexpr (std::is_same_v<C, Command::ClearSelection>) {
                // Clearing leaves the playhead where it is, so no movement is reported.
                switch (c.entry) {
                    case Command::SelectableEntry::marker:
                        p.setSelectedMarker(nullptr);
                        break;
                    case Command::SelectableEntry::region:
                        p.setActiveRegion(nullptr);
                        break;
                    case Command::SelectableEntry::chord:
                        setSelectedChordEntry(nullptr);
                        break;
                }
            } else if constexpr (std::is_same_v<C, Command::DeleteSelectedEntry>) {
                switch (c.entry) {
                    case Command::SelectableEntry::marker:
                        p.removeSelectedMarker();
                        break;
                    case Command::SelectableEntry::region:
                        p.removeActiveRegion();
                        break;
                    case Command::SelectableEntry::chord:
                        removeSelectedChordEntry();
                        break;
                }
            } else if constexpr (std::is_same_v<C, Command::CreateNewEntry>) {
                const std::int64_t frame = placementFrame(c.snapGrid);
                switch (c.entry) {
                    case Command::SelectableEntry::marker: {
                        auto marker = storage.insertMarkerEntry(frame);
                        // A refused insertion beeps and returns before the selection is touched.
                        if (!marker) {
                            beep();
                            return;
                        }
                        if (c.selected) p.setSelectedMarker(*marker);
                        break;
                    }
                    case Command::SelectableEntry::region: {
                        storage.addRegionEntry(storage.newMarkerRegionEntry(), frame, p.totalFrames());
                        if (c.selected) {
                            // The result of addRegionEntry is not used here, so the new region is
                            // looked up again by its frame. If the lookup finds none, the active
                            // region stays as it was.
                            if (auto region = storage.regionEntryForLocation(frame)) p.setActiveRegion(region);
                        }
                        break;
                    }
                    case Command::SelectableEntry::chord: {
                        addDetectedChordAtFrame(frame);
                        if (c.selected) {
                            // The chord list is read after the addition so that it can contain the
                            // new chord, which is then found by its closeness to the requested
                            // frame.
                            auto entries = storage.chordEntries();
                            if (auto index = indexOfClosestEntry(entries, frame))
                                setSelectedChordEntry(entries[*index]);
                        }
                        break;
                    }
                }
            } else if constexpr (std::is_same_v<C, Command::ResizeRegion>) {
                auto region = p.activeRegion();
                if (!region) return;
                // A twentieth of a second in frames, 2205 at 44100 per second, handed to the
                // storage as the threshold for the adjustment.
                const auto threshold = std::int64_t(double(p.sampleRate()) * 0.05);
                const auto boundary =
                    c.boundary == Command::RegionBoundary::start ? RegionBoundary::start : RegionBoundary::end;
                auto adjusted =
                    storage.adjustRegionEntry(region, boundary, regionDelta(c.amount, c.snapGrid),
                                              storageGrid(c.snapGrid), storageRule(c.collisionRule), threshold);
                // Two ways to fail are covered: the call gave no result, or the result holds no
                // region. In both cases the active region stays as it was and the bell sounds.
                if (!adjusted || !*adjusted) {
                    beep();
                    return;
                }
                // The region returned by the storage is made active, not the one passed in, so the
                // selection follows the adjusted entry.
                p.setActiveRegion(*adjusted);
                // The playhead follows the moved edge only while stopped; during playback a seek
                // would make the sound jump. A region at 1000 with length 500 puts it at 1500 for
                // the end boundary and at 1000 for the start.
                if (!p.isPlaying()) {
                    const auto& made = **adjusted;
                    p.seekToFrame(boundary == RegionBoundary::end ? TeskSaturating::add(made.location(), made.length())
                                                                  : made.location());
                }
                notify();
            } else if constexpr (std::is_same_v<C, Command::ShiftRegion>) {
                auto region = p.activeRegion();
                if (!region) return;
                auto shifted = storage.shiftRegionEntry(region, regionDelta(c.amount, c.snapGrid),
                                                        storageGrid(c.snapGrid), storageRule(c.collisionRule));
                if (!shifted || !*shifted) {
                    beep();
                    return;
                }
                // A shift changes the active region but, unlike a resize, neither moves the
                // playhead nor reports a movement.
                p.setActiveRegion(*shifted);
            } else if constexpr (std::is_same_v<C, Command::SetVolume>) {
                // Percent becomes a factor in 0 ... 1, so 150 counts as full volume and a negative
                // value as silence.
                const double volume = held(double(c.percent) / 100.0, 0.0, 1.0);
                switch (c.controllable) {
                    case Command::VolumeControllable::all:
                        p.setMetronomePlaybackVolume(volume);
                        p.setNoteEntryPlaybackVolume(volume);
                        p.setPlaybackVolume(volume);
                        break;
                    case Command::VolumeControllable::song:
                        p.setPlaybackVolume(volume);
                        break;
                    case Command::VolumeControllable::notesAndChords:
                        p.setNoteEntryPlaybackVolume(volume);
                        break;
                    case Command::VolumeControllable::metronome:
                        p.setMetronomePlaybackVolume(volume);
                        break;
                }
            } else if constexpr (std::is_same_v<C, Command::ChangeVolume>) {
                const double by = double(c.percent) / 100.0;
                // Each volume is changed from its own current value. For "all" with +20, volumes
                // of 0.5 and 0.75 become 0.7 and 0.95, so the balance holds until one of them
                // reaches a bound.
                auto changed = [by](double current) { return held(current + by, 0.0, 1.0); };
                const auto target = c.controllable;
                using V = Command::VolumeControllable;
                if (target == V::all || target == V::metronome)
                    p.setMetronomePlaybackVolume(changed(p.metronomePlaybackVolume()));
                if (target == V::all || target == V::notesAndChords) {
                    p.setNoteEntryPlaybackVolume(changed(p.noteEntryPlaybackVolume()));
                }
                if (target == V::all || target == V::song) p.setPlaybackVolume(changed(p.playbackVolume()));
            } else if constexpr (std::is_same_v<C, Command::MuteVolume> || std::is_same_v<C, Command::RestoreVolume>) {
                // Both commands share this branch. The type decides the flag, so one set of cases
                // serves muting and restoring.
                const bool muted = std::is_same_v<C, Command::MuteVolume>;
                switch (c.controllable) {
                    // For muting, "all" means the note entries and the song; the metronome case
                    // below does nothing.
                    case Command::VolumeControllable::all:
                        p.setNoteEntryPlaybackMuted(muted);
                        p.setPlaybackMuted(muted);
                        break;
                    case Command::VolumeControllable::song:
                        p.setPlaybackMuted(muted);
                        break;
                    case Command::VolumeControllable::notesAndChords:
                        p.setNoteEntryPlaybackMuted(muted);
                        break;
                    case Command::VolumeControllable::metronome:
                        break;
                }
            } else if constexpr (std::is_same_v<C, Command::ToggleMute>) {
                switch (c.controllable) {
                    case Command::VolumeControllable::all: {
                        // The two flags are brought to one common state. If either is muted, both
                        // are restored; only when neither is muted are both muted. Flipping them
                        // separately would swap a mixed state: with the song muted and the notes
                        // audible, it would silence the notes.
                        const bool mute = !(p.isNoteEntryPlaybackMuted() || p.isPlaybackMuted());
                        p.setNoteEntryPlaybackMuted(mute);
                        p.setPlaybackMuted(mute);
                        break;
                    }
                    case Command::VolumeControllable::song:
                        p.setPlaybackMuted(!p.isPlaybackMuted());
                        break;
                    case Command::VolumeControllable::notesAndChords:
                        p.setNoteEntryPlaybackMuted(!p.isNoteEntryPlaybackMuted());
                        break;
                    case Command::VolumeControllable::metronome:
                        break;
                }
            } else if constexpr (std::is_same_v<C, Command::SetMetronomeEnabled>) {
                p.setMetronomeEnabled(c.enabled);
            } else if constexpr (std::is_same_v<C, Command::ToggleMetronome>) {
                p.setMetronomeEnabled(!p.isMetronomeEnabled());
            } else if constexpr (std::is_same_v<C, Command::SetMetronomeAccentsDownbeat>) {
                p.setMetronomeAccentsDownbeat(c.accented);
            } else if constexpr (std::is_same_v<C, Command::ToggleMetronomeAccentsDownbeat>) {
                p.setMetronomeAccentsDownbeat(!p.metronomeAccentsDownbeat());
            } else if constexpr (std::is_same_v<C, Command::SetCountInAmount>) {
                // Mode 0 switches the count-in off and leaves the stored duration alone. With mode
                // 1 the duration is a code and not the number of bars: 0 for one bar, 1 for two
                // and 2 for four.
                switch (c.amount) {
                    case Command::CountInAmount::off:
                        p.setCountInMode(0);
                        break;
                    case Command::CountInAmount::oneBar:
                        p.setCountInMode(1);
                        p.setCountInDuration(0);
                        break;
                    case Command::CountInAmount::twoBars:
                        p.setCountInMode(1);
                        p.setCountInDuration(1);
                        break;
                    case Command::CountInAmount::fourBars:
                        p.setCountInMode(1);
                        p.setCountInDuration(2);
                        break;
                }
            } else {
                // The condition depends on C, so it is checked only when this branch is
                // instantiated. A new alternative in the command variant without a branch above
                // therefore stops the build instead of being ignored at run time.
                static_assert(sizeof(C) == 0, "every remote command is carried out");
            }
        },
        command.value);
}
