// Transport and navigation actions of the menus, toolbar and heads-up display,
// and the marker and region searches they use.

#include <algorithm>
#include <array>

#include "Tesk/Document/TeskDocument.h"
#include "Tesk/Document/TeskDocumentInternal.h"

namespace {

// Must stay in ascending order: increaseSpeed takes the first larger step from the front,
// decreaseSpeed the first smaller one from the back.
constexpr std::array<double, 5> kSpeedSteps = {0.25, 0.5, 0.75, 1.0, 1.5};
constexpr double kFineSpeedStep = 0.01;
constexpr double kMinimumSpeed = 0.25;
constexpr double kMaximumSpeed = 1.5;
constexpr std::int64_t kMaximumTransposition = 12;
constexpr double kMaximumPitchAdjustment = 100.0;
// Used by the marker searches only during playback, where the playhead moves on between the user's
// decision and the seek.
constexpr double kLookAheadSeconds = 0.25;

// Sorted because the marker searches return the first match they meet and so need ascending
// frames. The result is empty when no beat is a downbeat.
std::vector<std::int64_t> downbeatLocations(const std::vector<std::shared_ptr<TeskBeatEntry>>& beats) {
    std::vector<std::int64_t> frames;
    for (const auto& beat : beats) {
        if (beat->isDownbeat()) frames.push_back(beat->location());
    }
    std::sort(frames.begin(), frames.end());
    return frames;
}

// Takes its argument by value, so the sort works on a copy or a temporary and never on a list
// someone else holds.
std::vector<std::int64_t> sorted(std::vector<std::int64_t> frames) {
    std::sort(frames.begin(), frames.end());
    return frames;
}

}  // namespace

// ---- queries -----------------------------------------------------------------------

bool TeskDocument::canIncrementPlaybackSpeed() const {
    auto p = playbackInfoManager();
    return p && p->playbackSpeed() < kMaximumSpeed;
}

// The limits of these queries are strict and match the clamps of the setters: at exactly 0.25 this
// answers false, as canIncrementPlaybackSpeed does at 1.5. Without a playback info manager the
// answer is false too.
bool TeskDocument::canDecrementPlaybackSpeed() const {
    auto p = playbackInfoManager();
    return p && p->playbackSpeed() > kMinimumSpeed;
}

bool TeskDocument::canIncreasePitch() const {
    auto p = playbackInfoManager();
    return p && p->transpositionInterval() < kMaximumTransposition;
}

bool TeskDocument::canDecreasePitch() const {
    auto p = playbackInfoManager();
    // For whole semitones this equals "greater than -12": -11 may still go down to -12, while -12
    // may not go further.
    return p && p->transpositionInterval() >= -kMaximumTransposition + 1;
}

bool TeskDocument::canIncreasePitchAdjustment() const {
    auto p = playbackInfoManager();
    return p && p->pitchAdjustment() < kMaximumPitchAdjustment;
}

bool TeskDocument::canDecreasePitchAdjustment() const {
    auto p = playbackInfoManager();
    return p && p->pitchAdjustment() > -kMaximumPitchAdjustment;
}

// Looks only at the beats left by the time signature filter, whereas jumpToNextBeat searches all
// beat entries. moveForwardFinely seeks to this frame. Returns 0 without a playback info manager.
std::int64_t TeskDocument::frameOfNextBeat() const {
    auto p = playbackInfoManager();
    if (!p) return 0;
    return nextMarkerToFrame(p->cursorFrame(),
                             sorted(TeskLocationsOf(noteEntryStorage_->beatEntriesFilteredByTimeSignature())));
}

std::int64_t TeskDocument::frameOfPreviousBeat() const {
    auto p = playbackInfoManager();
    if (!p) return 0;
    return previousMarkerToFrame(p->cursorFrame(),
                                 sorted(TeskLocationsOf(noteEntryStorage_->beatEntriesFilteredByTimeSignature())));
}

// A bar starts at a downbeat, so the search runs over the downbeats of the unfiltered beat
// entries. After the last downbeat the result is the song's last frame, as nextMarkerToFrame
// defines it.
std::int64_t TeskDocument::frameOfNextBar() const {
    auto p = playbackInfoManager();
    if (!p) return 0;
    return nextMarkerToFrame(p->cursorFrame(), downbeatLocations(noteEntryStorage_->beatEntries()));
}

std::int64_t TeskDocument::frameOfPreviousBar() const {
    auto p = playbackInfoManager();
    if (!p) return 0;
    return previousMarkerToFrame(p->cursorFrame(), downbeatLocations(noteEntryStorage_->beatEntries()));
}

// Reads nothing from the song: each call logs an error and gets the constant 120.0, so the result
// says nothing about the real tempo.
double TeskDocument::playbackTempo() const {
    log().error("ERROR - someone's calling playbackTempo on the document");
    return 120.0;
}

// ---- transport -----------------------------------------------------------------------

void TeskDocument::playPause() {
    auto p = playbackControl();
    if (!p) return;
    if (p->isPlaying())
        p->stopFilePlaying();
    else
        p->startFilePlaying();
}

// Unlike playPause, this never starts playback; when nothing plays it does nothing.
void TeskDocument::stop() {
    auto p = playbackControl();
    if (p && p->isPlaying()) p->stopFilePlaying();
}

void TeskDocument::jumpToBeginning() {
    if (auto p = playbackControl()) p->seekToFrame(0);
}

void TeskDocument::jumpToEnd() {
    if (auto p = playbackControl()) p->seekToFrame(p->totalFrames());
}

void TeskDocument::jumpToNextMarker() {
    if (auto m = markerMovement()) m->seekToNextMarker();
}

void TeskDocument::jumpToPreviousMarker() {
    if (auto m = markerMovement()) m->seekToPreviousMarker();
}

void TeskDocument::jumpToNextRegion() {
    if (auto r = regionMovement()) r->seekToNextRegionLocation();
}

void TeskDocument::jumpToPreviousRegion() {
    if (auto r = regionMovement()) r->seekToPreviousRegionLocation();
}

// With no beat ahead, the search falls back to the last frame, so the playhead goes to the end of
// the song.
void TeskDocument::jumpToNextBeat() {
    auto p = playbackControl();
    if (!p) return;
    p->seekToFrame(nextMarkerToFrame(p->cursorFrame(), sorted(TeskLocationsOf(noteEntryStorage_->beatEntries()))));
}

void TeskDocument::jumpToPreviousBeat() {
    auto p = playbackControl();
    if (!p) return;
    p->seekToFrame(previousMarkerToFrame(p->cursorFrame(), sorted(TeskLocationsOf(noteEntryStorage_->beatEntries()))));
}

void TeskDocument::moveForwardFinely() {
    if (auto p = playbackControl()) p->seekToFrame(frameOfNextBeat());
}

void TeskDocument::moveBackwardFinely() {
    if (auto p = playbackControl()) p->seekToFrame(frameOfPreviousBeat());
}

// The document window gets the first chance to handle the step. The playhead moves to the next bar
// only when there is no window controller or its performTransportStep returns false. rewind
// follows the same order in the other direction.
void TeskDocument::fastForward() {
    if (auto window = documentWindowController(); window && window->performTransportStep(true)) return;
    if (auto p = playbackControl()) p->seekToFrame(frameOfNextBar());
}

void TeskDocument::rewind() {
    if (auto window = documentWindowController(); window && window->performTransportStep(false)) return;
    if (auto p = playbackControl()) p->seekToFrame(frameOfPreviousBar());
}

// The seek comes first so that a stopped song starts at the marker. A song that is already playing
// simply goes on from there, without a restart.
void TeskDocument::playFromPreviousMarker() {
    jumpToPreviousMarker();
    auto p = playbackControl();
    if (p && !p->isPlaying()) p->startFilePlaying();
}

void TeskDocument::loop() {
    auto p = playbackControl();
    auto regions = regionInfo();
    if (!p || !regions) return;
    // Looping needs an active region. Without one the user hears a beep and running playback is
    // left alone.
    if (!regions->nextActiveRegion()) {
        beep();
        return;
    }
    auto metronome = metronomeInfoManager();
    // Only count-in mode 1 asks for a start from the beginning of the loop; without a metronome
    // manager this is false.
    const bool fromStart = metronome && metronome->countInMode() == 1;
    if (p->isPlaying()) {
        // Has to be read before the stop, since the choice below depends on what was playing when
        // the action came in. Ordinary playback turns into looping, a loop without count-in just
        // ends, and a loop with count-in starts over.
        const bool wasLooping = p->isLooping();
        p->stopFilePlaying();
        // Looping without a count-in: the same action turns the loop off.
        if (!wasLooping || fromStart) p->startFileLoopingFromStart(fromStart);
    } else {
        p->startFileLoopingFromStart(fromStart);
    }
}

// Loops the whole song, so no active region is needed. Whatever plays is stopped first, a region
// loop included.
void TeskDocument::loopSong() {
    auto p = playbackControl();
    if (!p) return;
    if (p->isPlaying()) p->stopFilePlaying();
    p->startEntireFileLooping();
}

// Starts only from a standstill: during playback, or without an active region, it returns
// silently, where loop() would act or beep.
void TeskDocument::loopFromBeginning() {
    auto p = playbackControl();
    auto regions = regionInfo();
    if (!p || !regions || !regions->nextActiveRegion() || p->isPlaying()) return;
    p->startFileLoopingFromStart(true);
}

// ---- speed and pitch ---------------------------------------------------------------------

void TeskDocument::increaseSpeed() {
    auto p = playbackControl();
    if (!p) return;
    const double current = p->playbackSpeed();
    double speed = current;
    // The comparison is strict, so a speed that sits on a step moves to the next one: 0.75 gives
    // 1.0, and so does 0.8. At 1.5 or above no step is larger and the current speed is set again
    // unchanged.
    for (double step : kSpeedSteps) {
        if (step > current) {
            speed = step;
            break;
        }
    }
    p->setPlaybackSpeed(speed);
}

void TeskDocument::decreaseSpeed() {
    auto p = playbackControl();
    if (!p) return;
    const double current = p->playbackSpeed();
    double speed = current;
    // Walks the steps from the largest down, so the first smaller one is also the nearest: 0.8
    // gives 0.75, and 0.75 gives 0.5. At 0.25 or below the speed stays as it is.
    for (auto step = kSpeedSteps.rbegin(); step != kSpeedSteps.rend(); ++step) {
        if (*step < current) {
            speed = *step;
            break;
        }
    }
    p->setPlaybackSpeed(speed);
}

void TeskDocument::increaseSpeedFinely() {
    if (auto p = playbackControl()) {
        // Clamped on both sides, so a speed from outside the range also returns to it in one step:
        // 0.1 becomes 0.25, not 0.11.
        p->setPlaybackSpeed(std::max(std::min(p->playbackSpeed() + kFineSpeedStep, kMaximumSpeed), kMinimumSpeed));
    }
}

void TeskDocument::decreaseSpeedFinely() {
    if (auto p = playbackControl()) {
        p->setPlaybackSpeed(std::max(std::min(p->playbackSpeed() - kFineSpeedStep, kMaximumSpeed), kMinimumSpeed));
    }
}

void TeskDocument::increasePitch() {
    auto p = playbackControl();
    // The query guards the upper limit, so at 12 the action has no effect.
    if (p && canIncreasePitch()) p->setTranspositionInterval(p->transpositionInterval() + 1);
}

void TeskDocument::decreasePitch() {
    auto p = playbackControl();
    if (p && canDecreasePitch()) p->setTranspositionInterval(p->transpositionInterval() - 1);
}

void TeskDocument::increasePitchByOneOctave() {
    auto p = playbackControl();
    if (!p) return;
    const std::int64_t t = p->transpositionInterval();
    // Goes up an octave from a lowered pitch, but straight to the maximum from a raised one: -5
    // gives 7, 0 gives 12, and 3 gives 12 instead of 15. Counting a positive interval as 0 keeps
    // the sum from passing 12.
    p->setTranspositionInterval((t < 0 ? t : 0) + kMaximumTransposition);
}

void TeskDocument::decreasePitchByOneOctave() {
    auto p = playbackControl();
    if (!p) return;
    const std::int64_t t = p->transpositionInterval();
    // The mirror image of the octave up: 5 gives -7, while -3 gives -12 instead of -15.
    p->setTranspositionInterval((t > 0 ? t : 0) - kMaximumTransposition);
}

void TeskDocument::increasePitchFinely() {
    if (auto p = playbackControl())
        p->setPitchAdjustment(std::min(p->pitchAdjustment() + 1.0, kMaximumPitchAdjustment));
}

void TeskDocument::decreasePitchFinely() {
    if (auto p = playbackControl())
        p->setPitchAdjustment(std::max(p->pitchAdjustment() - 1.0, -kMaximumPitchAdjustment));
}

// Clears the semitone transposition only; the fine adjustment is a separate value with its own
// reset.
void TeskDocument::resetPitch() {
    if (auto p = playbackControl()) p->setTranspositionInterval(0);
}

void TeskDocument::resetPitchAdjustment() {
    if (auto p = playbackControl()) p->setPitchAdjustment(0.0);
}

// ---- marker and region searches ---------------------------------------------------------

std::int64_t TeskDocument::nextMarkerToFrame(std::int64_t frame, const std::vector<std::int64_t>& list) const {
    auto p = playbackInfoManager();
    if (!p) return 0;
    // The list must be ascending, as the first value past the reference is returned. During
    // playback the reference lies a quarter second ahead: at 44100 Hz and frame 100000 it is
    // 111025, so a marker at 105000 is passed over for the next one. The saturating sum cannot
    // overflow near the end of the integer range.
    std::int64_t reference = frame;
    if (p->isPlaying())
        reference = TeskSaturating::add(frame, std::int64_t(double(p->sampleRate()) * kLookAheadSeconds));
    for (std::int64_t value : list) {
        if (value > reference) return value;
    }
    // Reached when the list is empty or holds nothing later; the last frame of the song then
    // serves as the marker.
    return TeskSaturating::subtract(p->totalFrames(), 1);
}

std::int64_t TeskDocument::previousMarkerToFrame(std::int64_t frame, const std::vector<std::int64_t>& list) const {
    auto p = playbackInfoManager();
    if (!p) return 0;
    // During playback the reference lies a quarter second back. Without that, repeated jumps would
    // keep landing on the marker just passed: at 44100 Hz and frame 100000 the reference is 88975,
    // so a marker at 95000 is skipped and an earlier one is found.
    std::int64_t reference = frame;
    if (p->isPlaying()) {
        reference = TeskSaturating::subtract(frame, std::int64_t(double(p->sampleRate()) * kLookAheadSeconds));
    }
    for (auto value = list.rbegin(); value != list.rend(); ++value) {
        if (*value < reference) return *value;
    }
    // With nothing earlier in the list, the start of the song is the target.
    return 0;
}

// Returns start and length of the stretch between the two markers around the sample. With markers
// at 1000 and 5000 in a song of 9000 frames, sample 3000 gives {1000, 4000}, sample 500 gives {0,
// 1000} and sample 6000 gives {5000, 4000}.
TeskFrameRange TeskDocument::markerBoundedLoopRangeForSample(std::uint64_t sample) const {
    std::uint64_t previous = 0;
    for (std::int64_t marker : allMarkers()) {
        // Markers lie at frames of the song, never before its start.
        const auto v = std::uint64_t(std::max<std::int64_t>(marker, 0));
        // A sample exactly on a marker belongs to the stretch that ends there. The markers have to
        // come in ascending order, or the unsigned difference would wrap.
        if (v >= sample) return {std::int64_t(previous), std::int64_t(v - previous)};
        previous = v;
    }
    // Still 0 when there are no markers, or none after frame 0; the empty range then says that
    // nothing bounds a loop.
    if (previous == 0) return {0, 0};
    const auto total = std::uint64_t(std::max<std::int64_t>(totalFrames(), 0));
    return {std::int64_t(previous), total > previous ? std::int64_t(total - previous) : 0};
}

std::vector<std::int64_t> TeskDocument::allMarkerLocations() const {
    return TeskLocationsOf(noteEntryStorage_->markerEntries());
}
std::vector<std::int64_t> TeskDocument::allRegionLocations() const {
    return TeskLocationsOf(noteEntryStorage_->regionEntries());
}
std::vector<std::int64_t> TeskDocument::genericRegionLocations() const {
    return regionLocationsOfClass<TeskMarkerRegionEntry>();
}
std::vector<std::int64_t> TeskDocument::chorusRegionLocations() const {
    return regionLocationsOfClass<TeskChorusRegionEntry>();
}
std::vector<std::int64_t> TeskDocument::verseRegionLocations() const {
    return regionLocationsOfClass<TeskVerseRegionEntry>();
}
std::vector<std::int64_t> TeskDocument::bridgeRegionLocations() const {
    return regionLocationsOfClass<TeskBridgeRegionEntry>();
}

// Collects chorus, verse and bridge starts; generic regions are left out. The joined lists are
// ordered only within their kinds at best, hence the final sort. Equal frames are kept as
// duplicates.
std::vector<std::int64_t> TeskDocument::highLevelMarkers() const {
    auto markers = chorusRegionLocations();
    auto verses = verseRegionLocations();
    auto bridges = bridgeRegionLocations();
    markers.insert(markers.end(), verses.begin(), verses.end());
    markers.insert(markers.end(), bridges.begin(), bridges.end());
    std::sort(markers.begin(), markers.end());
    return markers;
}

void TeskDocument::dropMarker() {
    if (auto markers = markerControl()) markers->placeMarker();
}

namespace {

// A mark of the older model starts a part of its kind, and older files read
// their marks as regions of that kind; so a mark made now is such a region,
// drawn, saved and undone as every region is. In a region of the mark's kind
// the drop takes it out again, as a second drop at the same frame took the
// mark out; in a region of another kind it gives the region this kind (keeping
// a name of the user's own); elsewhere a region of this kind covers the bar
// around the playhead.
template <class Kind>
void dropRegionMark(TeskNoteEntryStorage& storage, TeskAudio::TeskPlaybackController& playback) {
    // The region under the playhead decides which of the three outcomes applies: add, remove or
    // change of kind.
    const auto region = storage.regionEntryContaining(playback.currentFrame());
    if (!region) {
        playback.addRegionEntryAtPlayhead(storage.newUserEntryOfClass<Kind>());
        return;
    }
    if (std::dynamic_pointer_cast<Kind>(region)) {
        playback.removeRegionAtPlayhead();
        return;
    }
    // The new entry's own name is saved now, because copying the old region's attributes below can
    // replace it.
    auto marked = storage.newUserEntryOfClass<Kind>();
    const auto kindsName = marked->name();
    // A fresh entry of the old region's class shows the name that kind gets by default. If the
    // region still bears it, the user never named it and the new kind's name is used; a region
    // called "Solo" stays "Solo".
    const auto unnamed = std::static_pointer_cast<TeskRegionEntry>(region->newEntryOfSameClass(0));
    const bool namedByKind = region->name() == unnamed->name();
    region->copyAttributesToEntry(*marked);
    if (namedByKind) marked->setName(kindsName);
    // Settled before the replacement, and by event id, so it does not matter whether both pointers
    // refer to the same object.
    const auto active = playback.activeRegion();
    const bool wasActive = active && active->eventId() == region->eventId();
    storage.replaceRegionEntry(region, marked);
    // The active region would otherwise still be the entry that has just been replaced.
    if (wasActive) playback.setActiveRegion(marked);
}

}  // namespace

// Both the controller and the storage must exist, as dropRegionMark takes them by reference; if
// either is missing the command does nothing.
void TeskDocument::dropGenericMarker() {
    if (auto p = playbackController(); p && noteEntryStorage_) dropRegionMark<TeskMarkerRegionEntry>(*noteEntryStorage_, *p);
}

void TeskDocument::dropChorusMarker() {
    if (auto p = playbackController(); p && noteEntryStorage_) dropRegionMark<TeskChorusRegionEntry>(*noteEntryStorage_, *p);
}

void TeskDocument::dropVerseMarker() {
    if (auto p = playbackController(); p && noteEntryStorage_) dropRegionMark<TeskVerseRegionEntry>(*noteEntryStorage_, *p);
}

void TeskDocument::dropBridgeMarker() {
    if (auto p = playbackController(); p && noteEntryStorage_) dropRegionMark<TeskBridgeRegionEntry>(*noteEntryStorage_, *p);
}
