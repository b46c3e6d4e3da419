#pragma once

// The note bars of the music view and their editing, without a toolkit.
//
// TeskNoteEntryLayerController keeps one layer (frame, selection mark, the
// entry it shows and, during a gesture, the backed-up entry and frame) per note
// entry, placed through the MusicViewportManager, and runs the mouse gestures:
// move, resize at either edge, a new note pressed on empty space and the rubber
// band. A gesture edits copies of the entries and reaches the storage once, at
// its end; cancelling puts every copy back.
//
// The widget feeds it points in the note surface's coordinates (y grows upward
// from the lowest note row) and a clock in seconds; it draws the layers and
// turns the periodic updates into autoscrolling.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Tesk/MusicView/Core/MusicViewportManager.h"
#include "TeskAudio/AudioEngine/MIDIOutputUnit.h"
#include "TeskAudio/PlaybackController/TeskPlaybackControlProtocols.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"

namespace TeskMusicView {

struct NotePoint {
    double x = 0, y = 0;
};

bool rectContains(const ViewportRect& rect, NotePoint point);
// Overlap of positive area, as the platform's rectangle intersection test.
bool rectsIntersect(const ViewportRect& a, const ViewportRect& b);
ViewportRect rectInset(const ViewportRect& rect, double dx, double dy);
// Expanded outward to whole points.
ViewportRect rectIntegral(const ViewportRect& rect);

// One note bar.
struct NoteEntryLayer {
    std::shared_ptr<TeskNoteEntry> entry;
    ViewportRect frame;
    bool selected = false;
    // The frame and the stored entry when the current gesture began.
    std::optional<ViewportRect> oldFrame;
    std::shared_ptr<TeskNoteEntry> oldEntry;
};

// The document side of the note surface: the storage, the shared note
// selection and the fret-choice actions.
class TeskNoteEntryStorageOwner {
public:
    virtual ~TeskNoteEntryStorageOwner() = default;
    virtual std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage() const = 0;
    virtual std::vector<std::shared_ptr<TeskNoteEntry>> selectedNoteEntries() const = 0;
    virtual void setSelectedNoteEntries(const std::vector<std::shared_ptr<TeskNoteEntry>>& entries) = 0;
    virtual void increaseSelectedNotesFretSelection() = 0;
    virtual void decreaseSelectedNotesFretSelection() = 0;
};

class TeskNoteEntryLayerController {
public:
    static constexpr double preferredHeight = 8;
    static constexpr double preferredMinimumWidth = 5;
    // A new note's length, in frames, and the drag below which it keeps it.
    static constexpr std::int64_t newNoteLength = 441;
    // A press on empty space released sooner than this is a click.
    static constexpr double clickInterval = 0.2;
    static constexpr double activeOpacity = 1.0;
    static constexpr double inactiveOpacity = 0.88;

    enum class Gesture { none, resizeStart, resizeEnd, move, newNote, rubberBand, fretChange };
    enum class Zone { startEdge, endEdge, body };

    explicit TeskNoteEntryLayerController(MusicViewportManager* viewport);

    MusicViewportManager* viewport() const { return viewport_; }
    void teardownBindings() { viewport_ = nullptr; }

    void setMidiOutput(std::weak_ptr<TeskAudio::ZMIDIOutput> output) { midiOutput_ = std::move(output); }
    void setPlaybackInfoManager(std::weak_ptr<TeskAudio::PlaybackInfoManager> manager) {
        playbackInfoManager_ = std::move(manager);
    }
    void setNoteEntryStorage(std::weak_ptr<TeskNoteEntryStorage> storage) { storage_ = std::move(storage); }
    std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage() const { return storage_.lock(); }
    // The pointer position (surface coordinates) during a move, for the keyboard strip.
    void setNoteHelperDisplay(std::function<void(NotePoint)> display) { noteHelperDisplay_ = std::move(display); }
    // The fret-choice actions of a modified click: +1 increase, -1 decrease.
    void setFretSelectionAction(std::function<void(int)> action) { fretSelectionAction_ = std::move(action); }
    // The size of the surface the layers live on.
    void setContainerSize(double width, double height) { container_ = {0, 0, width, height}; }
    const ViewportRect& containerBounds() const { return container_; }

    bool isActive() const { return active_; }
    void setActive(bool active) { active_ = active; }
    double opacity() const { return active_ ? activeOpacity : inactiveOpacity; }

    // ---- layers ----
    const std::vector<std::shared_ptr<NoteEntryLayer>>& layers() const { return layers_; }
    // Removes the layers whose entry left, adds one for each new entry, places all.
    void updateLayersWithValuesInArray(const std::vector<std::shared_ptr<TeskNoteEntry>>& values);
    void updatePositions();
    ViewportRect frameForEntry(const TeskNoteEntry& entry) const;
    std::vector<ViewportRect> layerFrames() const;
    std::shared_ptr<NoteEntryLayer> layerWithEntryValue(const TeskNoteEntry& entry) const;

    static ViewportRect zoneRect(const ViewportRect& frame, Zone zone);
    // Start and end edge of every layer, in that order; the body of every layer.
    std::vector<ViewportRect> layerResizeCursorFrames() const;
    std::vector<ViewportRect> layerMoveCursorFrames() const;
    // The first layer whose bounds, grown 2 points sideways and 1 up and down, hold the point.
    std::shared_ptr<NoteEntryLayer> hitNoteEntryLayer(NotePoint point) const;
    static ViewportRect selectionRectForStartPoint(NotePoint start, NotePoint end);

    // ---- selection ----
    void selectNoteEntryLayers(const std::vector<std::shared_ptr<NoteEntryLayer>>& layers);
    void deselectAllNoteEntryLayers();
    void selectNoteEntryLayersInRect(const ViewportRect& rect);
    std::vector<std::shared_ptr<NoteEntryLayer>> selectedNoteEntryLayers() const;
    std::vector<std::shared_ptr<TeskNoteEntry>> selectedNoteEntries() const;
    void setSelectedNoteEntries(const std::vector<std::shared_ptr<TeskNoteEntry>>& entries);

    // ---- backups ----
    void backupNoteEntriesForLayers(const std::vector<std::shared_ptr<NoteEntryLayer>>& layers);
    void restoreNoteEntriesForLayers(const std::vector<std::shared_ptr<NoteEntryLayer>>& layers);
    void clearBackedUpEntriesForLayers(const std::vector<std::shared_ptr<NoteEntryLayer>>& layers);

    // ---- gestures ----
    struct Modifiers {
        bool shift = false;
        bool option = false;
    };
    Gesture gesture() const { return gesture_; }
    // A press on a note (move, resize, or with Option a fret change).
    void beginNoteEntryClicked(const std::shared_ptr<NoteEntryLayer>& layer, NotePoint point, Modifiers modifiers);
    // A press on empty space; false when the point is off the surface.
    bool beginNoteEntryEvent(NotePoint point, double now);
    void beginNoteEntrySelection(NotePoint point);
    // A dragged or periodic event at the pointer.
    void track(NotePoint point);
    // Mouse up. True when a new note went into the storage.
    bool finish(NotePoint point, double now);
    // Escape: a move or resize puts every selected note back; others ignore it.
    void cancel();

    // The rubber band while it is dragged.
    const std::optional<ViewportRect>& selectionRect() const { return selectionRect_; }
    // The layer of the note being created.
    const std::shared_ptr<NoteEntryLayer>& newNoteLayer() const { return newLayer_; }
    // The grab of a move is on (closed hand).
    bool isGrabbing() const { return gesture_ == Gesture::move; }

private:
    void playNote(const ZPitch& pitch, std::optional<double> seconds = std::nullopt) const;
    std::int8_t transposition() const;
    void commitSelected();
    void endGesture();
    double clampedY(double y) const;

    MusicViewportManager* viewport_;
    std::weak_ptr<TeskAudio::ZMIDIOutput> midiOutput_;
    std::weak_ptr<TeskAudio::PlaybackInfoManager> playbackInfoManager_;
    std::weak_ptr<TeskNoteEntryStorage> storage_;
    std::function<void(NotePoint)> noteHelperDisplay_;
    std::function<void(int)> fretSelectionAction_;
    ViewportRect container_;
    bool active_ = false;
    std::vector<std::shared_ptr<NoteEntryLayer>> layers_;

    // The gesture under way.
    Gesture gesture_ = Gesture::none;
    NotePoint down_;
    ViewportRect pressedFrame_;
    std::shared_ptr<TeskNoteEntry> tracking_;
    double grabOffset_ = 0;
    double lastX_ = 0, lastY_ = 0;
    std::optional<ZPitch> lastPitch_;
    NotePoint lastPoint_;
    double newNoteStarted_ = 0;
    std::shared_ptr<NoteEntryLayer> newLayer_;
    std::optional<ViewportRect> selectionRect_;
};

}  // namespace TeskMusicView
