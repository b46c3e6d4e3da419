// Markers, chords, regions and call-and-response of the playback controller.

#include <algorithm>
#include <cmath>

#include "TeskAudio/PlaybackController/TeskPlaybackController.h"

namespace TeskAudio {

namespace {

// Entries are matched by event id, so two separate objects can stand for the same event. A null on
// either side gives false, even when both are null.
bool sameEntry(const std::shared_ptr<TeskRegionEntry>& a, const std::shared_ptr<TeskRegionEntry>& b) {
    return a && b && a->eventId() == b->eventId();
}

// The last frame of a region.
std::int64_t lastFrameOf(const TeskRegionEntry& region) { return region.location() + region.length() - 1; }

}  // namespace

// Length in frames of the tolerance used while playing. The product is formed in double and then
// truncated, so a fraction of a second is not lost: 0.5 seconds at 44100 frames per second would
// give 22050.
std::int64_t TeskPlaybackController::seekWindow() const {
    return std::int64_t(double(sampleRate()) * kSeekWindowSeconds);
}

// ---- markers ----

std::shared_ptr<TeskMarkerEntry> TeskPlaybackController::selectedMarker() const {
    return selection_->selectedMarkerEntry();
}

void TeskPlaybackController::setSelectedMarker(std::shared_ptr<TeskMarkerEntry> marker) {
    selection_->selectMarkerEntry(std::move(marker));
}

// Puts a marker at the playhead unless one already sits on exactly that frame, so repeating the
// command does not stack markers. The new marker is not selected.
void TeskPlaybackController::placeMarker() {
    const std::int64_t frame = currentFrame();
    const auto markers = storage_->markerEntries();
    if (std::any_of(markers.begin(), markers.end(), [frame](const auto& m) { return m->location() == frame; })) return;
    auto marker = storage_->newMarkerEntry();
    marker->setLocation(frame);
    storage_->addMarkerEntry(marker);
}

// The local pointer keeps the entry alive while storage drops it and until the selection is
// cleared. Without a selected marker nothing happens.
void TeskPlaybackController::removeSelectedMarker() {
    const auto marker = selectedMarker();
    if (!marker) return;
    storage_->removeMarkerEntry(marker);
    setSelectedMarker(nullptr);
}

// Keeps the order in which storage returns the markers. The two searches below stop at, or keep, a
// match by position, so they give the nearest marker only if that order is ascending.
std::vector<std::int64_t> TeskPlaybackController::allMarkerLocations() const {
    std::vector<std::int64_t> locations;
    for (const auto& marker : storage_->markerEntries()) locations.push_back(marker->location());
    return locations;
}

// While playing, the playhead has moved on by the time the command is repeated, so markers passed
// within the last seek window are skipped. With markers at 1000 and 50000, a window of 22050 and
// playback at 51000, the search starts from 28950 and gives 1000. When stopped it gives 50000.
std::int64_t TeskPlaybackController::previousMarkerToFrame(std::int64_t frame, const std::vector<std::int64_t>& list) const {
    if (isPlaying()) frame -= seekWindow();
    // Frame 0 is the answer when no marker lies before the position, which makes the command go to
    // the beginning.
    std::int64_t found = 0;
    for (std::int64_t location : list) {
        if (location < frame) found = location;
    }
    return found;
}

// The mirror case: while playing, markers less than a seek window ahead are passed over. The first
// later one wins, and if there is none the last frame of the audio is the target.
std::int64_t TeskPlaybackController::nextMarkerToFrame(std::int64_t frame, const std::vector<std::int64_t>& list) const {
    if (isPlaying()) frame += seekWindow();
    for (std::int64_t location : list) {
        if (location > frame) return location;
    }
    return totalFrames_ - 1;
}

// The target is not always a marker, since the searches can fall back to the first or last frame.
// In that case the selection update finds nothing there and clears the selected marker.
void TeskPlaybackController::jumpToMarkerInList(const std::vector<std::int64_t>& list, bool next) {
    const std::int64_t target = next ? nextMarkerToFrame(cursorFrame(), list) : previousMarkerToFrame(cursorFrame(), list);
    seekToFrame(target);
    updateSelectedMarkerForLocation(target);
}

void TeskPlaybackController::updateSelectedMarkerForLocation(std::int64_t location) {
    // Moving selects a marker only if one was selected before, so plain navigation does not create
    // a selection.
    if (!selectedMarker()) return;
    // A range of length 1 covers just the target frame, so a marker close by is not picked up.
    const auto atLocation = storage_->markerEntriesInRange({location, 1});
    setSelectedMarker(atLocation.empty() ? nullptr : atLocation.front());
}

void TeskPlaybackController::seekToNextMarker() {
    jumpToMarkerInList(allMarkerLocations(), true);
    notifyDidExecuteMovementCommand();
}

void TeskPlaybackController::seekToPreviousMarker() {
    jumpToMarkerInList(allMarkerLocations(), false);
    notifyDidExecuteMovementCommand();
}

// ---- chords ----

std::optional<std::int64_t> TeskPlaybackController::chordSeekLocationBeforeFrame(std::int64_t frame) const {
    // Keeps overwriting the result, so the last chord before the frame wins, which relies on
    // chords in ascending order. A chord exactly on the frame does not count, otherwise repeating
    // the command would stay in place.
    std::optional<std::int64_t> found;
    for (const auto& chord : storage_->chordEntries()) {
        if (chord->location() < frame) found = chord->location();
    }
    return found;
}

std::optional<std::int64_t> TeskPlaybackController::chordSeekLocationAfterFrame(std::int64_t frame) const {
    for (const auto& chord : storage_->chordEntries()) {
        if (chord->location() > frame) return chord->location();
    }
    return std::nullopt;
}

// Steps from the exact playhead position, with no seek window even while playing. If there is no
// earlier chord, it goes to the beginning.
void TeskPlaybackController::seekToPreviousChordLocation() {
    if (const auto location = chordSeekLocationBeforeFrame(currentFrame())) {
        seekToFrame(*location);
    } else {
        seekToBeginning();
    }
    notifyDidExecuteMovementCommand();
}

void TeskPlaybackController::seekToNextChordLocation() {
    if (const auto location = chordSeekLocationAfterFrame(currentFrame())) {
        seekToFrame(*location);
    } else {
        // Past the last chord, or with no chords at all, the command still moves, to the end.
        seekToEnd();
    }
    notifyDidExecuteMovementCommand();
}

// ---- regions ----

std::shared_ptr<TeskRegionEntry> TeskPlaybackController::activeRegion() const { return selection_->selectedRegionEntry(); }

void TeskPlaybackController::setActiveRegion(std::shared_ptr<TeskRegionEntry> region) {
    const auto current = activeRegion();
    // The pointer comparison also covers the case where both are null, which sameEntry() reports
    // as different. Another object with the id of the selected region is ignored, so this call
    // cannot swap in an updated copy of it.
    if (region == current || (region && sameEntry(region, current))) return;
    selection_->selectRegionEntry(std::move(region));
}

// An empty range stands for no active region, so callers need no null check but must allow for
// length 0.
TeskFrameRange TeskPlaybackController::activeRegionLoopRange() const {
    const auto region = activeRegion();
    return region ? region->range() : TeskFrameRange{0, 0};
}

// Gives the first region in storage order that the playhead has not left behind, including one
// that surrounds it. If a region starts at 100 and its end() is 200, frame 150 returns it and
// frame 200 goes on to the next.
std::shared_ptr<TeskRegionEntry> TeskPlaybackController::nextActiveRegion() const {
    const std::int64_t frame = currentFrame();
    for (const auto& region : storage_->regionEntries()) {
        if (region->location() >= frame || frame < region->end()) return region;
    }
    return nullptr;
}

// Compares start frames strictly, so a region that starts on the given frame, or is already under
// way there, is not returned.
std::shared_ptr<TeskRegionEntry> TeskPlaybackController::regionOccurringAfterFrame(std::int64_t frame) const {
    for (const auto& region : storage_->regionEntries()) {
        if (region->location() > frame) return region;
    }
    return nullptr;
}

// Only regions whose end() lies before the frame qualify, so one that surrounds the frame is left
// out. The last match is kept, which is the nearest one if storage is in ascending order.
std::shared_ptr<TeskRegionEntry> TeskPlaybackController::regionOccurringBeforeFrame(std::int64_t frame) const {
    std::shared_ptr<TeskRegionEntry> found;
    for (const auto& region : storage_->regionEntries()) {
        if (region->end() < frame) found = region;
    }
    return found;
}

std::shared_ptr<TeskRegionEntry> TeskPlaybackController::regionOccurringAfterRegion(
    const std::shared_ptr<TeskRegionEntry>& region) const {
    // The list is held in one local, so that all iterators below belong to the same container. The
    // neighbour is found by position in that list, and a null or unknown region gives null.
    const auto regions = storage_->regionEntries();
    const auto it = std::find_if(regions.begin(), regions.end(), [&](const auto& r) { return sameEntry(r, region); });
    if (it == regions.end() || std::next(it) == regions.end()) return nullptr;
    return *std::next(it);
}

std::shared_ptr<TeskRegionEntry> TeskPlaybackController::regionOccurringBeforeRegion(
    const std::shared_ptr<TeskRegionEntry>& region) const {
    const auto regions = storage_->regionEntries();
    const auto it = std::find_if(regions.begin(), regions.end(), [&](const auto& r) { return sameEntry(r, region); });
    // The test for the first element must come before std::prev, which may not step back from
    // begin().
    if (it == regions.end() || it == regions.begin()) return nullptr;
    return *std::prev(it);
}

// Makes the same choice as selectNextRegion(): the neighbour of the active region if there is one,
// otherwise the first region starting after the cursor. True therefore means that command has a
// region to select.
bool TeskPlaybackController::hasNextRegion() const {
    const auto active = activeRegion();
    return (active ? regionOccurringAfterRegion(active) : regionOccurringAfterFrame(cursorFrame())) != nullptr;
}

bool TeskPlaybackController::hasPreviousRegion() const {
    const auto active = activeRegion();
    return (active ? regionOccurringBeforeRegion(active) : regionOccurringBeforeFrame(cursorFrame())) != nullptr;
}

void TeskPlaybackController::selectNextRegion() {
    const auto active = activeRegion();
    // If no further region exists the current selection stays, so the command does not wrap around
    // or deselect.
    if (auto region = active ? regionOccurringAfterRegion(active) : regionOccurringAfterFrame(cursorFrame()))
        setActiveRegion(std::move(region));
}

void TeskPlaybackController::selectPreviousRegion() {
    const auto active = activeRegion();
    if (auto region = active ? regionOccurringBeforeRegion(active) : regionOccurringBeforeFrame(cursorFrame()))
        setActiveRegion(std::move(region));
}

void TeskPlaybackController::removeActiveRegion() {
    const auto region = activeRegion();
    if (!region) return;
    storage_->removeRegionEntry(region);
    setActiveRegion(nullptr);
}

// Works on the region under the playhead, whether or not it is the active one. The selection is
// cleared only when both are the same event, so an active region elsewhere stays selected.
void TeskPlaybackController::removeRegionAtPlayhead() {
    const auto region = storage_->regionEntryContaining(currentFrame());
    if (!region) return;
    if (sameEntry(region, activeRegion())) setActiveRegion(nullptr);
    storage_->removeRegionEntry(region);
}

// Shared last step of the four commands below. Storage receives the playhead and the total length
// along with the entry, and a null entry is ignored.
void TeskPlaybackController::addRegionEntryAtPlayhead(const std::shared_ptr<TeskRegionEntry>& region) {
    if (!region) return;
    storage_->addRegionEntry(region, currentFrame(), totalFrames_);
}

void TeskPlaybackController::addMarkerRegionAtCursor() { addRegionEntryAtPlayhead(storage_->newMarkerRegionEntry()); }
void TeskPlaybackController::addChorusRegionAtCursor() { addRegionEntryAtPlayhead(storage_->newChorusRegionEntry()); }
void TeskPlaybackController::addVerseRegionAtCursor() { addRegionEntryAtPlayhead(storage_->newVerseRegionEntry()); }
void TeskPlaybackController::addBridgeRegionAtCursor() { addRegionEntryAtPlayhead(storage_->newBridgeRegionEntry()); }

void TeskPlaybackController::renameRegionEntry(const std::shared_ptr<TeskRegionEntry>& region, const std::string& to) {
    if (!region) return;
    // The name is set on a copy that then takes the entry's place, so anyone still holding the old
    // entry keeps seeing the old name.
    auto copy = storage_->copyOfRegionEntry(*region);
    copy->setName(to);
    storage_->replaceRegionEntry(region, copy);
}

// Each region offers two stops, its first and its last frame. With regions at 100 (length 50) and
// 300 (length 100), stepping back from 350 gives 300, then 149, then 100, then nothing. From a
// gap, the stop is the last frame of the region before it.
std::optional<std::int64_t> TeskPlaybackController::regionSeekLocationBeforeFrame(std::int64_t frame) const {
    if (const auto q = storage_->regionEntryContaining(frame)) {
        if (q->location() < frame) return q->location();
        if (const auto p = storage_->regionEntryOccurringBefore(q)) return lastFrameOf(*p);
        return std::nullopt;
    }
    if (const auto p = regionOccurringBeforeFrame(frame)) return lastFrameOf(*p);
    return std::nullopt;
}

// Steps forward through the same stops: from 0 the example regions give 100, 149, 300 and 399,
// then nothing. The last frame, and not the one after it, is used so that the playhead stays
// inside the region.
std::optional<std::int64_t> TeskPlaybackController::regionSeekLocationAfterFrame(std::int64_t frame) const {
    if (const auto q = storage_->regionEntryContaining(frame)) {
        const std::int64_t end = lastFrameOf(*q);
        if (frame < end) return end;
        if (const auto next = storage_->regionEntryOccurringAfter(q)) return next->location();
        return std::nullopt;
    }
    if (const auto next = regionOccurringAfterFrame(frame)) return next->location();
    return std::nullopt;
}

void TeskPlaybackController::seekToNextRegionLocation() {
    // During looped playback the command moves the selection instead of the playhead, and returns
    // without the movement notification.
    if (isPlaying() && isLooping()) {
        // The loop follows the selection.
        if (auto region = regionOccurringAfterFrame(currentFrame())) setActiveRegion(std::move(region));
        return;
    }
    const auto target = regionSeekLocationAfterFrame(currentFrame());
    if (!target) {
        // With no stop left, an active region keeps the playhead where it is. Only without one
        // does the command run on to the end.
        if (!hasActiveRegion()) seekToEnd();
    } else {
        seekToFrame(*target);
        updateActiveRegionForLocation(*target);
    }
    notifyDidExecuteMovementCommand();
}

void TeskPlaybackController::seekToPreviousRegionLocation() {
    if (isPlaying() && isLooping()) {
        const auto active = activeRegion();
        const std::int64_t start = active ? active->location() : 0;
        // Within a seek window of the loop start the command means the previous region, later on
        // it means restart. With a start of 1000 and a window of 22050, frame 5000 selects the
        // region before, while frame 40000 seeks back to 1000. Without an active region the start
        // counts as 0.
        if (currentFrame() - start < seekWindow()) {
            if (auto region = regionOccurringBeforeFrame(start)) setActiveRegion(std::move(region));
        } else {
            seekToFrame(start);
        }
        return;
    }
    const auto target = regionSeekLocationBeforeFrame(currentFrame());
    if (!target) {
        if (!hasActiveRegion()) seekToBeginning();
    } else {
        seekToFrame(*target);
        updateActiveRegionForLocation(*target);
    }
    notifyDidExecuteMovementCommand();
}

// Lets an existing selection follow the playhead. A frame outside the regions, or no frame, clears
// the selection, and nothing gets selected if nothing was before.
void TeskPlaybackController::updateActiveRegionForLocation(std::optional<std::int64_t> frame) {
    if (!hasActiveRegion()) return;
    setActiveRegion(frame ? storage_->regionEntryContaining(*frame) : nullptr);
}

// Starts a resize: the region's range is remembered and sent to a running loop.
// updateLiveResizeWithRange() follows while the range changes, and endLiveResizeWithNewEntry()
// closes it.
void TeskPlaybackController::beginLiveResizeWithRegionEntry(const std::shared_ptr<TeskRegionEntry>& region) {
    if (!region) return;
    resizingLoopRange_ = region->range();
    refreshPlaybackWithRange(resizingLoopRange_);
}

void TeskPlaybackController::updateLiveResizeWithRange(TeskFrameRange range) {
    // Compared with the last range sent, so repeated updates with the same range do not set the
    // loop again.
    if (range == resizingLoopRange_) return;
    resizingLoopRange_ = range;
    refreshPlaybackWithRange(range);
}

void TeskPlaybackController::endLiveResizeWithNewEntry(const std::shared_ptr<TeskRegionEntry>& region) {
    resizingLoopRange_ = {0, 0};
    setActiveRegion(region);
    // The range is passed on explicitly because setActiveRegion() returns early when the new entry
    // has the id of the active one. A null entry clears the selection and leaves the loop range
    // alone here.
    if (region) refreshPlaybackWithRange(region->range());
}

void TeskPlaybackController::refreshPlaybackWithRange(TeskFrameRange range) {
    // Outside looped playback the range is dropped, because there is no running loop to adjust.
    if (isPlaying() && isLooping()) setLoopRange(range);
}

// ---- call-and-response ----

TeskRegionPlaybackSettings TeskPlaybackController::regionPlaybackSettings() const {
    TeskRegionPlaybackSettings settings;
    settings.callAndResponseRegionPlaybackEnabled = callAndResponseRegionPlaybackEnabled_;
    settings.quietRegionPlaybackLevel = quietRegionPlaybackLevel_;
    settings.callAndResponseNoteEntryPlaybackMode = callAndResponseNoteEntryPlaybackMode_;
    return settings;
}

void TeskPlaybackController::setCallAndResponseRegionPlaybackEnabled(bool enabled) {
    if (callAndResponseRegionPlaybackEnabled_ == enabled) return;
    callAndResponseRegionPlaybackEnabled_ = enabled;
    announce(TeskPlaybackKey::callAndResponseRegionPlaybackEnabled);
    player_->readRegionPlaybackSettings(regionPlaybackSettings());
}

void TeskPlaybackController::setQuietRegionPlaybackLevel(double level) {
    // A NaN would never compare equal to the stored level, so each call would count as a change.
    // Non-finite levels are ignored and negative ones become 0 before the comparison.
    if (!std::isfinite(level)) return;
    level = std::max(level, 0.0);
    if (quietRegionPlaybackLevel_ == level) return;
    quietRegionPlaybackLevel_ = level;
    announce(TeskPlaybackKey::quietRegionPlaybackLevel);
    player_->readRegionPlaybackSettings(regionPlaybackSettings());
}

void TeskPlaybackController::setCallAndResponseNoteEntryPlaybackMode(std::int64_t mode) {
    // The early return keeps an unchanged mode from being announced or sent to the player again.
    if (callAndResponseNoteEntryPlaybackMode_ == mode) return;
    callAndResponseNoteEntryPlaybackMode_ = mode;
    announce(TeskPlaybackKey::callAndResponseNoteEntryPlaybackMode);
    player_->readRegionPlaybackSettings(regionPlaybackSettings());
}

}  // namespace TeskAudio
