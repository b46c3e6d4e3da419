/*
 * Places one bar per note entry and edits the bars through a small state machine held in gesture_.
 * A begin call picks the gesture and records its starting point, track applies each pointer
 * position, and finish or cancel settles the result and goes through endGesture. Move and resize
 * work on whichever layers are selected, so selection and backup must happen before the first
 * track. During those gestures the layers point at copies, which is why matching layers to entries
 * looks at both the copy's and the original's event id.
 */
#include "Tesk/MusicView/Core/NoteEntryLayers.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace TeskMusicView {

// Half-open on both axes: the minimum edges belong to the rectangle, the maximum edges do not. Two
// rectangles sharing an edge therefore never both claim a point on it.
bool rectContains(const ViewportRect& rect, NotePoint point) {
    return point.x >= rect.x && point.x < rect.maxX() && point.y >= rect.y && point.y < rect.maxY();
}

bool rectsIntersect(const ViewportRect& a, const ViewportRect& b) {
    // An empty rectangle touches nothing, so a rubber band that has not grown yet selects no bar.
    if (a.width <= 0 || a.height <= 0 || b.width <= 0 || b.height <= 0) return false;
    return a.x < b.maxX() && b.x < a.maxX() && a.y < b.maxY() && b.y < a.maxY();
}

// Negative amounts grow the rectangle, as hitNoteEntryLayer does. An inset beyond half the size
// leaves a negative extent, which rectContains rejects for every point.
ViewportRect rectInset(const ViewportRect& rect, double dx, double dy) {
    return {rect.x + dx, rect.y + dy, rect.width - 2 * dx, rect.height - 2 * dy};
}

// The far edge is rounded, not the size, so the result still covers the input. For x 1.9 and width
// 2.2 the edges 1.9 and 4.1 become 1 and 5, width 4; rounding the width up to 3 would stop at 4.
ViewportRect rectIntegral(const ViewportRect& rect) {
    const double x0 = std::floor(rect.x), y0 = std::floor(rect.y);
    const double x1 = std::ceil(rect.maxX()), y1 = std::ceil(rect.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

namespace {

bool sameEntry(const TeskNoteEntry& a, const TeskNoteEntry& b) { return a.eventId() == b.eventId(); }

// An entry without a pitch is treated as ZPitch(0) for placement, sound and moving.
ZPitch pitchOf(const TeskNoteEntry& entry) { return entry.pitch().value_or(ZPitch(0)); }

}  // namespace

TeskNoteEntryLayerController::TeskNoteEntryLayerController(MusicViewportManager* viewport) : viewport_(viewport) {}

// ---- layers ----

ViewportRect TeskNoteEntryLayerController::frameForEntry(const TeskNoteEntry& entry) const {
    // Without a viewport, as after teardownBindings, there is no scale to place by, so each bar
    // gets the same default frame.
    if (!viewport_) return {0, 0, preferredMinimumWidth, preferredHeight};
    const double x = viewport_->pointFromSample(entry.location());
    const double y = viewport_->pointFromNote(pitchOf(entry).midiNote());
    // The length goes through the position mapping, as if it were a distance from sample 0.
    const double length = std::round(float(viewport_->pointFromSample(entry.length())));
    // Very short notes are drawn at the minimum width, so a frame can be wider than the time its
    // entry covers.
    return {x, y, std::max(preferredMinimumWidth, length), preferredHeight};
}

// Matches by event id and keeps the surviving layers as they are, selection mark included. Null
// values are skipped, and new layers go to the end of layers_, which also puts them last in the
// hit test.
void TeskNoteEntryLayerController::updateLayersWithValuesInArray(const std::vector<std::shared_ptr<TeskNoteEntry>>& values) {
    std::unordered_set<std::uint64_t> incoming, present;
    for (const auto& value : values)
        if (value) incoming.insert(value->eventId());
    // A layer under a gesture carries a copy: it stays while its stored entry does.
    const auto storedId = [](const NoteEntryLayer& layer) {
        return layer.oldEntry ? layer.oldEntry->eventId() : layer.entry->eventId();
    };
    // The layer of a note being created is exempt because its entry is not in the storage before
    // finish, so its id would be missing from the incoming values.
    std::erase_if(layers_, [&](const auto& layer) {
        return layer != newLayer_ && !incoming.contains(storedId(*layer)) && !incoming.contains(layer->entry->eventId());
    });
    // Both ids are recorded; otherwise a layer showing a copy could get a second layer for its
    // stored entry.
    for (const auto& layer : layers_) {
        present.insert(storedId(*layer));
        present.insert(layer->entry->eventId());
    }
    for (const auto& value : values) {
        if (!value || present.contains(value->eventId())) continue;
        // Recording the id here keeps a duplicate in the values from producing two layers.
        present.insert(value->eventId());
        auto layer = std::make_shared<NoteEntryLayer>();
        layer->entry = value;
        layers_.push_back(std::move(layer));
    }
    updatePositions();
}

void TeskNoteEntryLayerController::updatePositions() {
    for (auto& layer : layers_) {
        // An update arriving in mid-drag must not pull these bars away from where track put them.
        // Once the gesture is over, they are placed from their entries again.
        if (gesture_ != Gesture::none && (layer->oldEntry || layer == newLayer_)) continue;  // placed by the gesture
        layer->frame = frameForEntry(*layer->entry);
    }
}

std::vector<ViewportRect> TeskNoteEntryLayerController::layerFrames() const {
    std::vector<ViewportRect> frames;
    frames.reserve(layers_.size());
    for (const auto& layer : layers_) frames.push_back(layer->frame);
    return frames;
}

// Compares with the entry the layer shows now, which is the copy while a move or resize runs.
// Returns null when no layer matches.
std::shared_ptr<NoteEntryLayer> TeskNoteEntryLayerController::layerWithEntryValue(const TeskNoteEntry& entry) const {
    for (const auto& layer : layers_)
        if (sameEntry(*layer->entry, entry)) return layer;
    return nullptr;
}

// The edge zones straddle the bar's ends and the body fills the gap. A bar from 100 to 120 has its
// start zone at 98 to 102, body at 102 to 118 and end zone at 118 to 122. At the minimum width of
// 5 the body is still 1 point wide, so the edge zones do not overlap.
ViewportRect TeskNoteEntryLayerController::zoneRect(const ViewportRect& f, Zone zone) {
    switch (zone) {
        case Zone::startEdge: return {f.x - 2, f.y - 1, 4, f.height + 2};
        case Zone::endEdge: return {f.maxX() - 2, f.y - 1, 4, f.height + 2};
        case Zone::body: return {f.x + 2, f.y - 1, f.width - 4, f.height + 2};
    }
    return f;
}

std::vector<ViewportRect> TeskNoteEntryLayerController::layerResizeCursorFrames() const {
    std::vector<ViewportRect> frames;
    for (const auto& layer : layers_) {
        frames.push_back(zoneRect(layer->frame, Zone::startEdge));
        frames.push_back(zoneRect(layer->frame, Zone::endEdge));
    }
    return frames;
}

std::vector<ViewportRect> TeskNoteEntryLayerController::layerMoveCursorFrames() const {
    std::vector<ViewportRect> frames;
    for (const auto& layer : layers_) frames.push_back(zoneRect(layer->frame, Zone::body));
    return frames;
}

// The grown frame covers exactly the three zones of zoneRect together, so a hit always falls in
// one of them. Where bars overlap, the layer added earlier wins.
std::shared_ptr<NoteEntryLayer> TeskNoteEntryLayerController::hitNoteEntryLayer(NotePoint point) const {
    for (const auto& layer : layers_)
        if (rectContains(rectInset(layer->frame, -2, -1), point)) return layer;
    return nullptr;
}

// Works for a drag in either direction: from (10, 20) to (4, 25) gives origin (4, 20), width 6 and
// height 5.
ViewportRect TeskNoteEntryLayerController::selectionRectForStartPoint(NotePoint start, NotePoint end) {
    return {std::min(start.x, end.x), std::min(start.y, end.y), std::abs(end.x - start.x), std::abs(end.y - start.y)};
}

// ---- selection ----

void TeskNoteEntryLayerController::selectNoteEntryLayers(const std::vector<std::shared_ptr<NoteEntryLayer>>& layers) {
    // Adds to the selection without clearing other marks; the pointers must not be null.
    for (const auto& layer : layers) layer->selected = true;
}

void TeskNoteEntryLayerController::deselectAllNoteEntryLayers() {
    for (const auto& layer : layers_) layer->selected = false;
}

void TeskNoteEntryLayerController::selectNoteEntryLayersInRect(const ViewportRect& rect) {
    // Replaces the whole selection, so bars drop out again as a rubber band shrinks away from
    // them.
    for (const auto& layer : layers_) layer->selected = rectsIntersect(layer->frame, rect);
}

std::vector<std::shared_ptr<NoteEntryLayer>> TeskNoteEntryLayerController::selectedNoteEntryLayers() const {
    std::vector<std::shared_ptr<NoteEntryLayer>> selected;
    for (const auto& layer : layers_)
        if (layer->selected) selected.push_back(layer);
    return selected;
}

std::vector<std::shared_ptr<TeskNoteEntry>> TeskNoteEntryLayerController::selectedNoteEntries() const {
    std::vector<std::shared_ptr<TeskNoteEntry>> entries;
    for (const auto& layer : layers_)
        if (layer->selected) entries.push_back(layer->entry);
    return entries;
}

// Replaces the selection. Entries that have no layer have no effect, and an empty list deselects
// everything.
void TeskNoteEntryLayerController::setSelectedNoteEntries(const std::vector<std::shared_ptr<TeskNoteEntry>>& entries) {
    std::unordered_set<std::uint64_t> wanted;
    for (const auto& entry : entries)
        if (entry) wanted.insert(entry->eventId());
    for (const auto& layer : layers_) layer->selected = wanted.contains(layer->entry->eventId());
}

// ---- backups ----

void TeskNoteEntryLayerController::backupNoteEntriesForLayers(const std::vector<std::shared_ptr<NoteEntryLayer>>& layers) {
    auto storage = storage_.lock();
    // Copies come from the storage; without it the layers keep their entries and get no backup.
    if (!storage) return;
    for (const auto& layer : layers) {
        layer->oldFrame = layer->frame;
        // The original has to be saved before entry is redirected to the copy. A second backup in
        // the same gesture would save the edited copy as the original.
        layer->oldEntry = layer->entry;
        layer->entry = storage->copyOfNoteEntry(*layer->entry);
    }
}

// Leaves the backups in place, so clearBackedUpEntriesForLayers has to follow, not precede, this
// call. Layers without a backup stay unchanged.
void TeskNoteEntryLayerController::restoreNoteEntriesForLayers(const std::vector<std::shared_ptr<NoteEntryLayer>>& layers) {
    for (const auto& layer : layers) {
        if (layer->oldEntry) layer->entry = layer->oldEntry;
        if (layer->oldFrame) layer->frame = *layer->oldFrame;
    }
}

void TeskNoteEntryLayerController::clearBackedUpEntriesForLayers(const std::vector<std::shared_ptr<NoteEntryLayer>>& layers) {
    for (const auto& layer : layers) {
        layer->oldFrame.reset();
        layer->oldEntry.reset();
    }
}

// Builds two lists that match index by index, original against edited copy, and hands them over in
// a single call. Selected layers without a backup are left out, and nothing is sent when no pair
// remains.
void TeskNoteEntryLayerController::commitSelected() {
    auto storage = storage_.lock();
    if (!storage) return;
    std::vector<std::shared_ptr<TeskNoteEntry>> olds, copies;
    for (const auto& layer : selectedNoteEntryLayers()) {
        if (!layer->oldEntry) continue;
        olds.push_back(layer->oldEntry);
        copies.push_back(layer->entry);
    }
    if (!olds.empty()) storage->replaceNoteEntriesInArray(olds, copies);
}

// ---- sounding ----

std::int8_t TeskNoteEntryLayerController::transposition() const {
    auto playback = playbackInfoManager_.lock();
    return playback ? std::int8_t(playback->transpositionInterval()) : std::int8_t(0);
}

void TeskNoteEntryLayerController::playNote(const ZPitch& pitch, std::optional<double> seconds) const {
    auto output = midiOutput_.lock();
    if (!output) return;
    // Only the sounding pitch is transposed; the entry keeps its own pitch.
    const ZPitch sounding = pitch.pitchAtOffset(transposition());
    if (seconds) output->playNote(sounding, *seconds);
    else output->playNote(sounding);
}

// ---- gestures ----

double TeskNoteEntryLayerController::clampedY(double y) const {
    // Keeps a pointer dragged above or below the surface on its border. std::clamp needs ordered
    // bounds, so the container height must not be negative.
    return std::clamp(y, container_.y, container_.maxY());
}

// Other layers keep their selection and join the gesture; a caller that wants only this note must
// deselect the rest first.
void TeskNoteEntryLayerController::beginNoteEntryClicked(const std::shared_ptr<NoteEntryLayer>& layer, NotePoint point,
                                                         Modifiers modifiers) {
    if (!layer || gesture_ != Gesture::none) return;
    // Selecting comes before the backup so that the pressed note gets a copy too.
    layer->selected = true;
    auto playback = playbackInfoManager_.lock();
    // Turns the length in samples into seconds, with 44100 as the rate when none is known: 22050
    // samples then sound for 0.5 seconds.
    const double rate = playback && playback->sampleRate() > 0 ? double(playback->sampleRate()) : 44100.0;
    playNote(pitchOf(*layer->entry), double(layer->entry->length()) / rate);
    down_ = point;
    lastPoint_ = point;
    // Taken before any copies are made. track ignores this gesture and finish merely ends it, so
    // the action runs once per press.
    if (modifiers.option) {
        if (fretSelectionAction_) fretSelectionAction_(modifiers.shift ? -1 : +1);
        gesture_ = Gesture::fretChange;
        return;
    }
    auto storage = storage_.lock();
    if (!storage) return;
    backupNoteEntriesForLayers(selectedNoteEntryLayers());
    // This further copy belongs to no layer. It remembers where the pressed note stood at the last
    // event, from which a move derives its next step.
    tracking_ = storage->copyOfNoteEntry(*layer->entry);
    // Frozen at the press, because the layer's own frame changes while the resize distances are
    // still measured from here.
    pressedFrame_ = layer->frame;
    if (rectContains(zoneRect(pressedFrame_, Zone::startEdge), point)) {
        gesture_ = Gesture::resizeStart;
    } else if (rectContains(zoneRect(pressedFrame_, Zone::endEdge), point)) {
        gesture_ = Gesture::resizeEnd;
    } else {
        gesture_ = Gesture::move;
        // Keeps the grabbed spot under the pointer: a press at 107 on a bar starting at 100 stores
        // 7, and dragging to 120 puts the bar at 113.
        grabOffset_ = point.x - pressedFrame_.x;
        lastPitch_ = pitchOf(*layer->entry);
        lastX_ = pressedFrame_.x;
        lastY_ = pressedFrame_.y;
    }
}

bool TeskNoteEntryLayerController::beginNoteEntryEvent(NotePoint point, double now) {
    if (gesture_ != Gesture::none || !viewport_) return false;
    if (!rectContains(container_, point)) return false;
    auto storage = storage_.lock();
    const std::int64_t sample = viewport_->sampleFromPoint(point.x);
    const std::int32_t note = viewport_->noteFromPoint(point.y);
    // Clamping before the narrowing cast prevents wrap-around; a row of -1 would otherwise turn
    // into 255.
    const ZPitch pitch = ZPitch::pitchWithMIDINote(std::uint8_t(std::clamp(note, 0, 255)));
    playNote(pitch);
    if (!storage) return false;
    auto entry = storage->newNoteEntry();
    entry->setLocation(sample);
    entry->setLength(newNoteLength);
    entry->setPitch(pitch);
    // The entry has no layer yet, so this call clears the old selection; the new layer gets its
    // mark separately below.
    setSelectedNoteEntries({entry});
    newLayer_ = std::make_shared<NoteEntryLayer>();
    newLayer_->entry = entry;
    newLayer_->selected = true;
    // The bar snaps to the note's row and starts with no width; the first track call brings it to
    // at least the minimum.
    newLayer_->frame = {point.x, viewport_->pointFromNote(note), 0, preferredHeight};
    layers_.push_back(newLayer_);
    down_ = point;
    lastPoint_ = point;
    newNoteStarted_ = now;
    gesture_ = Gesture::newNote;
    return true;
}

void TeskNoteEntryLayerController::beginNoteEntrySelection(NotePoint point) {
    if (gesture_ != Gesture::none) return;
    down_ = point;
    lastPoint_ = point;
    // Starts empty, leaving the current selection alone until the first track call.
    selectionRect_ = ViewportRect{point.x, point.y, 0, 0};
    gesture_ = Gesture::rubberBand;
}

void TeskNoteEntryLayerController::track(NotePoint point) {
    lastPoint_ = point;
    if (!viewport_) return;
    switch (gesture_) {
        case Gesture::none:
        case Gesture::fretChange: return;
        case Gesture::resizeStart: {
            // Measured from the edge, not from the press point, so the pressed bar's edge lands on
            // the pointer.
            const double delta = point.x - pressedFrame_.x;
            for (const auto& layer : selectedNoteEntryLayers()) {
                if (!layer->oldFrame || !layer->oldEntry) continue;
                const ViewportRect b = *layer->oldFrame, c = layer->frame;
                // The right edge stays fixed. For a bar from 100 to 120, dragging to 90 gives
                // width 30, while dragging to 118 stops at 115 with width 5.
                const double newX = std::min(b.x + delta, c.maxX() - preferredMinimumWidth);
                const double newWidth = std::max(c.maxX() - newX, preferredMinimumWidth);
                const std::int64_t location = viewport_->sampleFromPoint(newX);
                layer->entry->setLocation(location);
                // Keeps the original end in samples: location 1000 and length 500, moved to 1200,
                // leaves length 300.
                layer->entry->setLength(layer->oldEntry->length() + layer->oldEntry->location() - location);
                layer->frame = {newX, c.y, newWidth, c.height};
            }
            return;
        }
        case Gesture::resizeEnd: {
            const double delta = point.x - pressedFrame_.maxX();
            for (const auto& layer : selectedNoteEntryLayers()) {
                if (!layer->oldFrame) continue;
                const ViewportRect c = layer->frame;
                // Starting from the backed-up width keeps repeated events from adding up. A width
                // of 20 becomes 27 for a delta of 7, and 5 for a delta of -30.
                const double newWidth = std::max(layer->oldFrame->width + delta, preferredMinimumWidth);
                layer->entry->setLength(viewport_->sampleFromPoint(newWidth));
                layer->frame = {c.x, c.y, newWidth, c.height};
            }
            return;
        }
        case Gesture::move: {
            const double y = clampedY(point.y);
            const std::int32_t note = viewport_->noteFromPoint(y);
            // Going through the note number and back makes the bars step in whole rows.
            const double noteY = viewport_->pointFromNote(note);
            if (noteHelperDisplay_) noteHelperDisplay_(point);
            const double newX = std::floor(point.x - grabOffset_);
            const std::int64_t newSample = viewport_->sampleFromPoint(newX);
            const ZPitch newPitch =
                ZPitch::pitchWithMIDINote(std::uint8_t(std::clamp(viewport_->noteFromPoint(noteY), 0, 255)));
            const ZPitch lastPitch = lastPitch_.value_or(newPitch);
            // Sounds only when the row changes, so a sideways drag is silent.
            if (!newPitch.isEqualToPitch(lastPitch)) playNote(newPitch);
            const std::int8_t semitones = newPitch.offsetFromPitch(lastPitch);
            // Pitch and time change by the step since the last event, not since the press. All
            // selected notes get the same step, which preserves the intervals and distances
            // between them.
            const std::int64_t shift = newSample - tracking_->location();
            for (const auto& layer : selectedNoteEntryLayers()) {
                layer->entry->setPitch(pitchOf(*layer->entry).pitchAtOffset(semitones));
                layer->entry->setLocation(layer->entry->location() + shift);
                layer->frame.x += newX - lastX_;
                layer->frame.y += noteY - lastY_;
            }
            // The references must advance after each event, or the next one would apply the same
            // step again.
            tracking_->setPitch(newPitch);
            tracking_->setLocation(newSample);
            lastX_ = newX;
            lastY_ = noteY;
            lastPitch_ = newPitch;
            return;
        }
        case Gesture::newNote: {
            auto& entry = *newLayer_->entry;
            // Sorting the two ends lets the note be drawn leftward as well. The pitch stays that
            // of the press.
            const std::int64_t start = viewport_->sampleFromPoint(std::min(down_.x, point.x));
            const std::int64_t end = viewport_->sampleFromPoint(std::max(down_.x, point.x));
            entry.setLocation(start);
            // A drag spanning 441 samples or fewer keeps the length 441; from 442 on, the span
            // itself is used.
            entry.setLength(end - start < newNoteLength + 1 ? newNoteLength : end - start);
            const double startPoint = viewport_->pointFromSample(start);
            const double width = std::round(float(viewport_->pointFromSample(end))) - std::round(float(startPoint));
            newLayer_->frame.x = std::floor(startPoint);
            newLayer_->frame.width = std::max(width, preferredMinimumWidth);
            return;
        }
        case Gesture::rubberBand: {
            // Recomputed from the press point each time, then widened to whole points.
            selectionRect_ = rectIntegral(selectionRectForStartPoint(down_, point));
            selectNoteEntryLayersInRect(*selectionRect_);
            return;
        }
    }
}

bool TeskNoteEntryLayerController::finish(NotePoint point, double now) {
    const Gesture gesture = gesture_;
    bool added = false;
    switch (gesture) {
        case Gesture::none:
        case Gesture::fretChange: break;
        case Gesture::resizeStart:
        case Gesture::resizeEnd: commitSelected(); break;
        case Gesture::move: {
            const auto selected = selectedNoteEntryLayers();
            // Compares press and release only, so a drag that returns to its start is undone as
            // well. An offset of (0.6, 0.8) has distance 1 and commits; (0.6, 0.6) is about 0.85
            // and restores.
            if (std::hypot(point.x - down_.x, clampedY(point.y) - down_.y) >= 1) commitSelected();
            else restoreNoteEntriesForLayers(selected);
            clearBackedUpEntriesForLayers(selected);
            break;
        }
        case Gesture::newNote: {
            auto storage = storage_.lock();
            // Time alone decides, not distance: a press released after 0.15 seconds is discarded
            // even if the pointer moved.
            if (now - newNoteStarted_ < clickInterval || !storage) {
                setSelectedNoteEntries({});
                // Found by pointer, so this has to run before endGesture resets newLayer_.
                std::erase(layers_, newLayer_);
            } else {
                // The layer remains in layers_, and a later update recognises it by its event id
                // instead of adding another.
                storage->addNoteEntry(newLayer_->entry);
                added = true;
            }
            break;
        }
        case Gesture::rubberBand: selectionRect_.reset(); break;
    }
    // Comes last because the cases above still read the gesture's state.
    endGesture();
    return added;
}

void TeskNoteEntryLayerController::cancel() {
    // Only these gestures work on backed-up copies. The storage has not seen those edits, so
    // restoring the layers is enough to undo them.
    if (gesture_ != Gesture::move && gesture_ != Gesture::resizeStart && gesture_ != Gesture::resizeEnd) return;
    const auto selected = selectedNoteEntryLayers();
    restoreNoteEntriesForLayers(selected);
    clearBackedUpEntriesForLayers(selected);
    endGesture();
}

void TeskNoteEntryLayerController::endGesture() {
    gesture_ = Gesture::none;
    tracking_.reset();
    lastPitch_.reset();
    // From here on the layer loses its exemption in updateLayersWithValuesInArray and is removed
    // like any other when its entry is absent.
    newLayer_.reset();
}

}  // namespace TeskMusicView
