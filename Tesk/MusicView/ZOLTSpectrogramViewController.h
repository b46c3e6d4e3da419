#pragma once

// The music view of a document window: the lanes that scroll and zoom
// together — the timeline on top, the spectrogram with the note surface and
// the playheads, then the chord strip and the tablature — over one viewport
// mapping, which it hands to every lane.
//
// It follows its document (the song's spectrogram, playback controller, entry
// storage, chords, note selection and display settings), switches between the listen layout (the note
// lane collapsed) and the transcribe layout, follows playback when asked,
// zooms on Ctrl + wheel and on pinch about the frame under the pointer, and
// answers the timeline's and the playback's requests.
//
// The note surface edits the document's notes through the storage only: one
// storage call per gesture, which the document records as one undo step.
//
// A song opened without a saved window state shows the rows where its notes
// sound (SoundingNotes), chosen again as the analysis delivers the
// spectrogram and whenever the note lane's height changes, until the user
// scrolls the notes up or down.
//
// Main thread only.

#include <QObject>
#include <QPointer>
#include <QScrollArea>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Subscription.h"
#include "Tavrin/Observation.h"
#include "Tesk/MusicView/Core/MusicViewport.h"
#include "Tesk/MusicView/Core/SoundingNotes.h"
#include "Tesk/MusicView/DocumentChordManager.h"
#include "Tesk/MusicView/MusicViewLanes.h"
#include "Tesk/MusicView/TeskKeyboardLayer.h"
#include "Tesk/MusicView/TeskMetalSpectrogramDisplayController.h"
#include "Tesk/MusicView/TeskMusicViewBackgrounds.h"
#include "Tesk/MusicView/TeskNoteEntryContainerView.h"
#include "Tesk/MusicView/TeskPlayheadContainerView.h"
#include "Tesk/MusicView/TeskTabNotationView.h"
#include "TeskAudio/PlaybackController/TeskPlaybackController.h"

class TeskDocument;
class TeskDocumentWindowState;
class TimelineViewController;

namespace TeskMusicView {

class ZOLTSpectrogramViewController : public QObject {
public:
    static constexpr const char* identifier = "ZOLTSpectrogramViewController";
    static constexpr int timelineLaneHeight = 96;
    static constexpr int tablatureLaneHeight = 94;
    static constexpr double animationDuration = 0.125;
    static constexpr double slowAnimationDuration = 2.0;  // with Shift held
    // Zoom per wheel notch with Ctrl held.
    static constexpr double wheelZoomStep = 0.04;

    // What the music view shows of a song, for a controller without a document.
    struct Song {
        std::shared_ptr<ZOLTMIR::Spectrogram> spectrogram;
        std::shared_ptr<TeskAudio::TeskPlaybackController> playback;
        std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage;
        // Who keeps the note selection and steps fret choices; may be none.
        std::shared_ptr<TeskNoteEntryStorageOwner> owner;
        double intensity = 0.25;
    };

    // Opens the chord editor for the entry, anchored to the view of its item on the strip.
    using EditChordEntryHandler = std::function<void(const std::shared_ptr<TeskChordEntry>& entry, QWidget* relativeToView)>;

    explicit ZOLTSpectrogramViewController(QObject* parent = nullptr);
    ~ZOLTSpectrogramViewController() override;

    QWidget* view() const;

    // ---- the document ----
    // Follows the document's roles (none detaches). Makes the timeline lane and
    // the chord strip when none is set.
    void setRepresentedObject(std::shared_ptr<TeskDocument> document);
    std::shared_ptr<TeskDocument> teskDocument() const { return document_; }
    // The document's chords as the strip reads them; none without a document.
    const std::shared_ptr<DocumentChordManager>& chordManager() const { return chordManager_; }
    // The song without a document.
    void setSong(Song song);
    const Song& song() const { return song_; }
    // Detaches every view from the song before the window closes.
    void teardownBindings();
    // The storage's display while a window shows the song: the notes, the
    // tablature and the cursors redraw on every change of the storage.
    std::shared_ptr<TeskNoteEntryStorageDisplay> noteEntryStorageDisplay() const;

    // ---- lanes ----
    void setTimelineLane(std::shared_ptr<MusicViewLane> lane);
    void setChordLane(std::shared_ptr<MusicViewChordLane> lane);
    const std::shared_ptr<MusicViewLane>& timelineLane() const { return timelineLane_; }
    const std::shared_ptr<MusicViewChordLane>& chordLane() const { return chordLane_; }

    // ---- mapping ----
    MusicViewport& viewport() { return *viewport_; }
    MusicViewportManager* musicViewportManager() { return viewport_.get(); }
    double zoomLevel() const { return viewport_->zoomLevel(); }
    // Zooms about the frame (kept under the same x).
    void zoomAroundFrame(double zoom, std::int64_t frame);
    // The spectrogram's brightness (0 ... 1), as the document's intensity steps set it.
    void setIntensity(double intensity);
    double scrollX() const { return scrollX_; }
    // Where the song's notes sound, as the note lane opens on them.
    const SoundingNotes& soundingNotes() const { return soundingNotes_; }
    // Scrolls every lane so that x is the visible left edge; with a y (from
    // the bottom), the note surface so that y is its bottom edge, where it
    // then stays (the rows where the notes sound are no longer looked for).
    void scrollTo(double x, std::optional<double> yFromBottom = std::nullopt);
    // The note surface's vertical scroll position (from the bottom).
    double spectrogramVerticalPosition() const;
    std::optional<ZKey> currentKey() const { return currentKey_; }

    // ---- layouts ----
    void displayListenViewMode();
    void displayTranscribeViewMode();
    bool isTranscribeMode() const { return transcribe_; }
    void updateChordsDisplay(std::int64_t display, bool animated);
    void updateNotationDisplay(std::int64_t display, bool animated);
    double notationHeight() const { return notationHeight_; }
    double chordLaneHeight() const { return chordHeight_; }

    // ---- playback ----
    void reflectCurrentFrame(std::int64_t frame);
    void centerCurrentFrame();
    void reflectCurrentRange(TeskFrameRange range);
    // The playback frame becomes the frame under the playhead.
    void documentDidStopPlayingAudio();

    // ---- the timeline ----
    // The music view answers the timeline lane's questions and reports: a seek
    // or scrub in the tick band moves the playback, a selected region becomes
    // the active region (the loop), a selected marker the playback's selected
    // marker, a region's live resize reaches the playback's loop. The lane
    // follows the playback's active region and selected marker back, whoever set them.
    class TimelineAnswers;

    // ---- the chord strip's requests ----
    // Sounds the entry's shape.
    void playFeedbackForChordEntry(const std::shared_ptr<TeskChordEntry>& entry);
    // Passed to the edit handler (the window presents the chord chooser there).
    void editChordEntry(const std::shared_ptr<TeskChordEntry>& entry, QWidget* relativeToView);
    void setEditChordEntryHandler(EditChordEntryHandler handler) { editChordEntryHandler_ = std::move(handler); }

    // The transport's rewind (backwards) or fast-forward, offered first to a
    // selected chord, then to a selected marker or region; true when taken,
    // false when the song's transport should move instead.
    bool performTransportStep(bool forward);

    // Delete with no note focused: the active region, then the selected marker.
    void deleteSelection();

    // ---- the views ----
    TeskNoteEntryContainerView* noteEntryContainerView() const { return noteSurface_; }
    QScrollArea* noteEntryContainerScrollView() const { return noteScroll_; }
    TeskPlayheadContainerView* playheadContainerView() const { return playheads_; }
    QScrollArea* playheadContainerScrollView() const { return playheadScroll_; }
    TeskTabNotationView* tabNotationView() const { return tab_; }
    QWidget* timelineContainerView() const { return timelineContainer_; }
    TeskNotationBackgroundView* notationBackgroundView() const { return notation_; }
    TeskKeyboardLayer* keyboard() const { return noteSurface_->keyboardLayer(); }
    TeskMetalSpectrogramDisplayController* display() const { return display_.get(); }
    TeskMetalSpectrogramView* spectrogramView() const { return display_ ? display_->metalView() : nullptr; }

    // Where each lane draws a frame, in the root view's x: the probe that every lane agrees.
    struct LaneXs {
        std::optional<double> timeline, chords;
        double notes = 0, tablature = 0, playheads = 0;
    };
    LaneXs laneXsOfFrame(std::int64_t frame) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Host;
    class StorageDisplay;
    class NoteOwner;
    class Root;

    // The lanes placed for the root's size, then the notes that sound shown.
    void layOut();
    void layOutLanes();
    // Runs a change of the note lane's or the surface's size with the vertical
    // position (from the bottom) kept, as a clip view over an upward surface does.
    void keepingVerticalPosition(const std::function<void()>& change);
    void setVerticalPosition(double yFromBottom);
    // The note lane on the rows where the song's notes sound, while the
    // vertical position is the view's to choose.
    void showSoundingNotes();
    void followSpectrogramSegments();
    void setScrollX(double x);
    void pushScroll();
    // With a timeline, the playhead's container is that lane's overlay and its
    // lines over the notes the note surface's companion container; otherwise it
    // lies in its own scroll view over the lanes it crosses.
    void hostPlayheads(MusicViewLane* lane);
    // The container's place in its host: the playhead area, scrolled to the lanes' x.
    void placePlayheads();
    void buildDisplay();
    void applySong();
    void followDocument();
    // The song as the document has it now: its player, spectrogram and waveform.
    void reloadSong();
    void followDisplaySettings();
    void bindChordStrip();
    void followCurrentKey();
    void applyInitialViewport();
    void followTimelineSelections(const std::shared_ptr<TeskAudio::TeskPlaybackController>& playback);
    TimelineViewController* timelineViewController() const;
    void animateHeight(double& value, double target, bool animated, std::unique_ptr<QVariantAnimation>& animation);
    void watchForZoom(QWidget* widget);
    void swapLane(MusicViewLane* old, MusicViewLane* lane, QWidget* container);
    double noteLaneContentHeight() const;

    Root* root_;
    std::shared_ptr<Host> host_;
    std::shared_ptr<TimelineAnswers> timelineAnswers_;
    std::unique_ptr<MusicViewport> viewport_;
    std::shared_ptr<StorageDisplay> storageDisplay_;
    std::shared_ptr<TeskDocument> document_;
    std::shared_ptr<NoteOwner> documentOwner_;
    std::shared_ptr<DocumentChordManager> chordManager_;
    std::shared_ptr<DocumentNoteDisplaySettings> noteDisplaySettings_;
    EditChordEntryHandler editChordEntryHandler_;
    Song song_;

    QWidget* timelineContainer_;
    TeskSpectrogramBackgroundView* background_;
    QScrollArea* noteScroll_;
    TeskNoteEntryContainerView* noteSurface_;
    TeskPlayheadContainerScrollView* playheadScroll_;
    TeskPlayheadContainerView* playheads_;
    // The cursors' lines over the notes, while the container is the timeline's overlay.
    TeskPlayheadContainerView* noteLines_;
    TeskNotationBackgroundView* notation_;
    QWidget* notationClip_;
    TeskTabNotationView* tab_;
    std::shared_ptr<TeskMetalSpectrogramDisplayController> display_;
    std::shared_ptr<MusicViewLane> timelineLane_;
    std::shared_ptr<MusicViewChordLane> chordLane_;
    // The lane whose overlay the playhead container is; none while in its scroll view.
    MusicViewLane* playheadsLane_ = nullptr;
    // Where the playheads run, in the root view.
    QRect playheadArea_;

    bool transcribe_ = true;
    double scrollX_ = 0;
    SoundingNotes soundingNotes_;
    // No saved position and no scroll of the user's since the song opened.
    bool verticalPositionIsOurs_ = false;
    // The vertical scroll is being set here, not by the user.
    bool placingVertically_ = false;
    bool pushingScroll_ = false;
    double chordHeight_ = 0;
    double notationHeight_ = 0;
    std::optional<std::int64_t> chordsDisplay_;
    std::unique_ptr<QVariantAnimation> chordAnimation_, notationAnimation_, scrollAnimation_;
    std::optional<ZKey> currentKey_;
    bool appeared_ = false;

    std::vector<Platform::Subscription> songSubscriptions_;
    std::vector<Platform::Subscription> settingsSubscriptions_;
    std::vector<Tavrin::Observation> observations_;
    Tavrin::Observation playbackControllerObservation_;
    Tavrin::Observation spectrogramObservation_;
    Tavrin::Observation waveformObservation_;
    std::vector<Tavrin::Observation> timelineSelectionObservations_;
};

}  // namespace TeskMusicView
