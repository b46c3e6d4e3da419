/*
 * Stacks a song's lanes (timeline, notes over the spectrogram, chords, tablature) in one root
 * widget and keeps them at one horizontal position and zoom. setScrollX clamps a requested
 * position into scrollX_, and pushScroll hands it to the lanes while a flag swallows the echoes of
 * their scroll bars. layOut derives the geometry from the root's size, the view mode and two
 * animated lane heights. A document enters through setRepresentedObject; its observers call
 * reloadSong, which gathers a Song that applySong binds to the views. The nested classes answer
 * callbacks of the timeline, the mapping and the storage out of the controller's state.
 */
#include "Tesk/MusicView/ZOLTSpectrogramViewController.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QNativeGestureEvent>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

#include "Platform/NotificationCenter.h"
#include "Tavrin/Responder.h"
#include "TeskFoundation/TeskDisplaySettings.h"
#include "Tesk/Document/TeskDocument.h"
#include "Tesk/MusicView/Core/SpectrogramDrawing.h"
#include "TeskUIKit/Timeline/TimelineViewController.h"

namespace TeskMusicView {

// ---- the root view ----

class ZOLTSpectrogramViewController::Root final : public QWidget, public Tavrin::Responder {
public:
    // Runs inside the controller's own member initialisers, so it may store the pointer but must
    // not reach through it yet.
    explicit Root(ZOLTSpectrogramViewController* owner) : owner_(owner) {
        setObjectName(identifier);
        setAutoFillBackground(true);
        setFocusPolicy(Qt::ClickFocus);
    }

    // The delete keys remove the active region and the selected marker.
    bool respondsToAction(std::string_view action) const override {
        // The three names lead to the same removal, which is why performAction does not look at
        // the one it gets.
        return action == "delete" || action == "deleteBackward" || action == "deleteForward";
    }
    void performAction(std::string_view, const Tavrin::ActionSender&) override { owner_->deleteSelection(); }

protected:
    // The order matters: layOut gives the note lane its new size, the mapping then reads that size
    // through Host, and pushScroll last puts the lanes back at the shared x.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        owner_->layOut();
        owner_->viewport_->recalculateViewBounds();
        owner_->pushScroll();
    }
    // The stored zoom and position are applied at the first show, and later shows leave the user's
    // scroll alone. Setting appeared_ also lets reloadSong apply the initial viewport itself when
    // a player or spectrogram arrives afterwards.
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        if (!owner_->appeared_) {
            owner_->appeared_ = true;
            owner_->applyInitialViewport();
        }
    }
    // A key no lane took travels the responder chain from the focused lane:
    // Escape deselects the timeline's marker or region, Delete removes them.
    void keyPressEvent(QKeyEvent* event) override {
        QWidget* focus = QApplication::focusWidget();
        // The focus can lie outside this root, for instance in a toolbar. The chain then starts at
        // the root, so that it does not run through widgets that have nothing to do with the
        // lanes.
        QWidget* from = focus && isAncestorOf(focus) ? focus : this;
        if (Tavrin::interpretKeyEvent(*event, from)) return;
        // The base class ignores the key, which lets Qt offer it to the parent widget.
        QWidget::keyPressEvent(event);
    }

private:
    ZOLTSpectrogramViewController* owner_;
};

// ---- the timeline's questions and reports ----

class ZOLTSpectrogramViewController::TimelineAnswers final : public TimelineViewControllerDelegate {
public:
    explicit TimelineAnswers(ZOLTSpectrogramViewController* owner) : owner_(owner) {}
    // Public because the controller's destructor sets it to null. From then on playback() returns
    // null, and the answers below that need a player do nothing or fall back to a fixed reply.
    ZOLTSpectrogramViewController* owner_;

    TeskAudio::TeskPlaybackController* playback() const { return owner_ ? owner_->song_.playback.get() : nullptr; }

    bool timelineViewControllerShouldCreateRegionInteractively(TimelineViewController&) override { return true; }
    bool timelineViewControllerShouldSelectRegion(TimelineViewController&,
                                                  const std::shared_ptr<TeskRegionEntry>&) override {
        return true;
    }
    void timelineViewControllerDidSelectRegion(TimelineViewController&,
                                               const std::shared_ptr<TeskRegionEntry>& region) override {
        // A null region is passed on as it stands; that is also how the active region is cleared
        // in the seek below.
        if (auto* p = playback()) p->setActiveRegion(region);
    }
    // Refused while the song plays.
    bool timelineViewControllerShouldSelectMarker(TimelineViewController&,
                                                  const std::shared_ptr<TeskMarkerEntry>&) override {
        auto* p = playback();
        // Without a player nothing can be playing, so the selection is allowed.
        return !(p && p->isPlaying());
    }
    void timelineViewControllerDidSelectMarker(TimelineViewController&,
                                               const std::shared_ptr<TeskMarkerEntry>& marker) override {
        if (auto* p = playback()) p->setSelectedMarker(marker);
    }
    bool timelineViewControllerPlayheadCanSeekToFrame(TimelineViewController&, std::int64_t) override { return true; }
    // A seek outside the active region clears the region first.
    void timelineViewControllerSeekPlayheadToFrame(TimelineViewController&, std::int64_t frame) override {
        auto* p = playback();
        if (!p) return;
        if (p->hasActiveRegion()) {
            const auto region = p->activeRegion();
            if (region && !region->containsLocation(frame)) p->setActiveRegion(nullptr);
        }
        // Reached with the region still active when it contains the frame; otherwise the region
        // has been cleared just above, so the seek never runs with an active region that excludes
        // its target.
        p->seekToFrame(frame);
    }
    bool timelineViewControllerPlayheadCanScrubToFrame(TimelineViewController&, std::int64_t frame) override {
        auto* p = playback();
        return p && p->playheadCanScrubToFrame(frame);
    }
    void timelineViewControllerPlayheadDidBeginScrubbing(TimelineViewController&) override {
        // Start and stop bracket the seeks of one drag. The seeks between them go straight to the
        // player and, unlike the single seek above, leave the active region as it is.
        if (auto* p = playback()) p->startFileScrubbing();
    }
    void timelineViewControllerScrubPlayheadToFrame(TimelineViewController&, std::int64_t frame) override {
        if (auto* p = playback()) p->seekToFrame(frame);
    }
    void timelineViewControllerPlayheadDidEndScrubbing(TimelineViewController&, std::int64_t) override {
        if (auto* p = playback()) p->stopFileScrubbing();
    }
    void timelineViewControllerRegionDidBeginResize(TimelineViewController&,
                                                    const std::shared_ptr<TeskRegionEntry>& region) override {
        // The same bracket for resizing: begin with the entry, update with bare ranges while the
        // edge moves, end with the resulting entry.
        if (auto* p = playback()) p->beginLiveResizeWithRegionEntry(region);
    }
    void timelineViewControllerRegionDidResize(TimelineViewController&,
                                               const std::shared_ptr<TeskRegionEntry>& region) override {
        // The range is read from the region here, so a null one has to be skipped; begin and end
        // pass the pointer through untouched.
        if (auto* p = playback(); p && region) p->updateLiveResizeWithRange(region->range());
    }
    void timelineViewControllerRegionDidEndResize(TimelineViewController&,
                                                  const std::shared_ptr<TeskRegionEntry>& region) override {
        if (auto* p = playback()) p->endLiveResizeWithNewEntry(region);
    }
};

// ---- what the mapping reads of the views ----

class ZOLTSpectrogramViewController::Host final : public MusicViewportHost {
public:
    explicit Host(ZOLTSpectrogramViewController* owner) : owner_(owner) {}
    // The root exists from the controller's constructor until its destructor, so the view counts
    // as loaded throughout.
    bool isViewLoaded() const override { return true; }
    double rootFrameWidth() const override { return owner_->root_->width(); }
    double rootBoundsWidth() const override { return owner_->root_->width(); }
    // Qt counts the scroll position from the top, while the mapping wants y as the distance from
    // the bottom of the notes. With a surface 704 high, a viewport of 300 and the bar at 100, y is
    // 704 - (100 + 300) = 304; with the bar at its end, 404, y is 0.
    std::optional<ViewportRect> noteEntryClipBounds() const override {
        const QScrollArea* area = owner_->noteScroll_;
        const double height = area->viewport()->height();
        const double y = owner_->noteSurface_->height() - (area->verticalScrollBar()->value() + height);
        return ViewportRect{owner_->scrollX_, y, double(owner_->root_->width()), height};
    }
    // Spans the height that layOutLanes last stored in playheadArea_, which differs with the
    // playheads' host.
    std::optional<ViewportRect> playheadVisibleRect() const override {
        return ViewportRect{owner_->scrollX_, 0, double(owner_->root_->width()),
                            double(owner_->playheadArea_.height())};
    }
    void setContentSize(double width, double height) override {
        // Rounded up, so that a fraction of a pixel at the right or upper end of the content is
        // not cut off.
        const QSize size(int(std::ceil(width)), int(std::ceil(height)));
        // A new height changes the range of the vertical bar, and the visible rows would shift
        // with it. The wrapper restores their distance from the bottom.
        owner_->keepingVerticalPosition([&] {
            // The spectrogram and the lines of the cursors lie under and over the notes, as large.
            if (auto* view = owner_->spectrogramView()) view->resize(size);
            owner_->noteSurface_->resize(size);
            owner_->noteLines_->resize(size);
        });
        // The playheads share the song's width but not the notes' height, since they run down
        // other lanes as well. If the timeline hosts them, no scroll view places them, hence the
        // call that follows.
        owner_->playheads_->resize(size.width(), owner_->playheadArea_.height());
        owner_->placePlayheads();
        owner_->tab_->resize(size.width(), ZOLTSpectrogramViewController::tablatureLaneHeight);
        if (auto* view = owner_->spectrogramView()) view->update();
    }
    // Goes through setScrollX, so a position asked for by the mapping is clamped and reaches the
    // other lanes too.
    void scrollNoteEntryTo(double x) override { owner_->setScrollX(x); }
    // The timeline and the chord lane are told by how much the width and the origin changed; the
    // tablature has no such call and makes its whole layout anew.
    void invalidateLaneLayouts(double widthChange, double originChange) override {
        if (owner_->timelineLane_) owner_->timelineLane_->invalidateLayoutWithWidthChange(widthChange, originChange);
        if (owner_->chordLane_) owner_->chordLane_->invalidateLayoutWithWidthChange(widthChange, originChange);
        owner_->tab_->setNeedsDisplay();
    }

private:
    ZOLTSpectrogramViewController* owner_;
};

// ---- the storage's display ----

class ZOLTSpectrogramViewController::StorageDisplay final : public TeskNoteEntryStorageDisplay {
public:
    explicit StorageDisplay(ZOLTSpectrogramViewController* owner) : owner_(owner) {}
    void noteStorageInvalidateDisplayInRange(TeskNoteEntryStorage& storage, TeskFrameSpan span) override {
        // The controller's destructor clears owner_, and both calls then return at once, however
        // long the storage keeps this object.
        if (!owner_) return;
        owner_->noteSurface_->noteStorageInvalidateDisplayInRange(storage, span);
        // The note surface can confine itself to the span, but the tablature keeps one layout for
        // the whole song, so a change to a single note drops all of it.
        owner_->tab_->setNeedsDisplay();
    }
    void noteStorageDidChangeInstrumentDescription(TeskNoteEntryStorage& storage) override {
        if (!owner_) return;
        owner_->noteSurface_->noteStorageDidChangeInstrumentDescription(storage);
        owner_->tab_->setNeedsDisplay();
    }
    ZOLTSpectrogramViewController* owner_;
};

// ---- the document as the note surface's owner ----

class ZOLTSpectrogramViewController::NoteOwner final : public TeskNoteEntryStorageOwner {
public:
    // Holds the document weakly, so the note surface does not keep a closed document alive. Once
    // it is gone, the getters return null or an empty list and the setters do nothing.
    explicit NoteOwner(std::weak_ptr<TeskDocument> document) : document_(std::move(document)) {}
    std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage() const override {
        auto document = document_.lock();
        return document ? document->noteEntryStorage() : nullptr;
    }
    std::vector<std::shared_ptr<TeskNoteEntry>> selectedNoteEntries() const override {
        auto document = document_.lock();
        return document ? document->selectedNoteEntries() : std::vector<std::shared_ptr<TeskNoteEntry>>{};
    }
    void setSelectedNoteEntries(const std::vector<std::shared_ptr<TeskNoteEntry>>& entries) override {
        if (auto document = document_.lock()) document->setSelectedNoteEntries(entries);
    }
    void increaseSelectedNotesFretSelection() override {
        if (auto document = document_.lock()) document->increaseSelectedNotesFretSelection();
    }
    void decreaseSelectedNotesFretSelection() override {
        if (auto document = document_.lock()) document->decreaseSelectedNotesFretSelection();
    }

private:
    std::weak_ptr<TeskDocument> document_;
};

// ---- building ----

QWidget* ZOLTSpectrogramViewController::view() const { return root_; }

// Handed out as the base type, so that it can be compared with the display a storage holds. That
// comparison tells the controller whether the storage is still its own to release.
std::shared_ptr<TeskNoteEntryStorageDisplay> ZOLTSpectrogramViewController::noteEntryStorageDisplay() const {
    return storageDisplay_;
}

// The widgets made without a parent, noteSurface_ and playheads_, get one from setWidget below;
// the others hang below root_ from the start and go with it. All signals are connected before the
// closing layOut, which already moves scroll bars.
ZOLTSpectrogramViewController::ZOLTSpectrogramViewController(QObject* parent)
    : QObject(parent),
      root_(new Root(this)),
      host_(std::make_shared<Host>(this)),
      timelineAnswers_(std::make_shared<TimelineAnswers>(this)),
      viewport_(std::make_unique<MusicViewport>(host_)),
      storageDisplay_(std::make_shared<StorageDisplay>(this)),
      timelineContainer_(new QWidget(root_)),
      background_(new TeskSpectrogramBackgroundView(root_)),
      noteScroll_(new QScrollArea(root_)),
      noteSurface_(new TeskNoteEntryContainerView),
      playheadScroll_(new TeskPlayheadContainerScrollView(root_)),
      playheads_(new TeskPlayheadContainerView),
      noteLines_(new TeskPlayheadContainerView(noteSurface_)),
      notation_(new TeskNotationBackgroundView(root_)),
      notationClip_(new QWidget(notation_)),
      tab_(new TeskTabNotationView(notationClip_)) {
    // The note surface scrolls over the spectrogram, which shows through it (and,
    // once there is one, scrolls with it: see buildDisplay).
    noteScroll_->setFrameShape(QFrame::NoFrame);
    // Must come before the connection to this bar further down: setting a new bar deletes the old
    // one and any connection made to it. The scroll area owns the new bar.
    noteScroll_->setHorizontalScrollBar(new ZOLTScroller(Qt::Horizontal));
    // Always shown, because layOutLanes adds the bar's height to the note lane whether or not the
    // song is wider than the window.
    noteScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Hidden, but still in use: its value is the vertical position that Host reads and
    // setVerticalPosition writes.
    noteScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content's size is set by Host::setContentSize; a resizable widget would be stretched to
    // the viewport instead.
    noteScroll_->setWidgetResizable(false);
    // When the notes are lower than the lane, they stand on its bottom edge, which agrees with
    // positions measured from the bottom.
    noteScroll_->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    noteScroll_->viewport()->setAutoFillBackground(false);
    noteScroll_->setWidget(noteSurface_);
    noteSurface_->setAutoFillBackground(false);  // after setWidget, which turns it on
    noteSurface_->followScrollArea(noteScroll_);
    playheadScroll_->setWidget(playheads_);
    playheads_->setAutoFillBackground(false);
    playheads_->setViewportManager(viewport_.get());
    noteLines_->hide();
    playheads_->setScrolling({[this] { return scrollX_; }, [this] { return double(root_->width()); },
                              [this](double x) {
                                  // Asking for the present x would push all lanes again for
                                  // nothing.
                                  if (x != scrollX_) setScrollX(x);
                              }});
    tab_->setViewportManager(viewport_.get());
    noteSurface_->setMusicViewportManager(viewport_.get());

    // The note lane's scroller moves every lane; the playhead lane pulls them while playing.
    connect(noteScroll_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // pushScroll sets this bar too, and its signal would otherwise start a second scroll in
        // the middle of the first.
        if (!pushingScroll_) setScrollX(value);
    });
    // Any vertical scroll but the view's own is the user's: the notes stay where they put them.
    connect(noteScroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!placingVertically_) verticalPositionIsOurs_ = false;
    });
    connect(playheadScroll_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // While the timeline hosts the playheads, this scroll view is empty and its bar says
        // nothing about the lanes' position, so its signals are ignored.
        if (!pushingScroll_ && playheadScroll_->widget() == playheads_) setScrollX(value);
    });
    // The parts that stay for the controller's whole life are watched here; the views of
    // exchangeable lanes join in swapLane.
    for (QWidget* widget : {static_cast<QWidget*>(noteScroll_->viewport()), static_cast<QWidget*>(notation_),
                            static_cast<QWidget*>(tab_), timelineContainer_})
        watchForZoom(widget);
    layOut();
}

ZOLTSpectrogramViewController::~ZOLTSpectrogramViewController() {
    // The container goes with the root, not with a lane's view.
    hostPlayheads(nullptr);
    // The observers capture this controller and reach its views, so they have to go while both are
    // still whole.
    teardownBindings();
    storageDisplay_->owner_ = nullptr;
    timelineAnswers_->owner_ = nullptr;
    // The requests capture this controller, and the lane is shared, so it could be held elsewhere
    // after this destructor.
    if (auto strip = std::dynamic_pointer_cast<ChordStripLane>(chordLane_)) strip->setRequests({});
    // The lanes' views go with the root; the lanes must not delete them again.
    if (timelineLane_ && timelineLane_->view()) timelineLane_->view()->setParent(nullptr);
    // Without a parent, the view is no longer among the children that deleting the root destroys;
    // it stays with its lane, as it does in swapLane.
    if (chordLane_ && chordLane_->view()) chordLane_->view()->setParent(nullptr);
    // The root has no parent to delete it. It goes here, before the members, so viewport_ is still
    // alive while the widgets holding a plain pointer to it are destroyed.
    delete root_;
}

// A scroll area gets its wheel events at its viewport, so a filter on the outer widget alone would
// miss them; hence the search for nested scroll areas. Watching a widget again is harmless, as Qt
// keeps one entry per filter object.
void ZOLTSpectrogramViewController::watchForZoom(QWidget* widget) {
    if (!widget) return;
    widget->installEventFilter(this);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) area->viewport()->installEventFilter(this);
    for (auto* child : widget->findChildren<QAbstractScrollArea*>()) child->viewport()->installEventFilter(this);
}

void ZOLTSpectrogramViewController::swapLane(MusicViewLane* old, MusicViewLane* lane, QWidget* container) {
    // The playheads must leave first: they lie inside the old lane's view and would be carried off
    // with it.
    if (old && old == playheadsLane_) hostPlayheads(nullptr);
    if (old && old->view()) {
        old->view()->hide();
        old->view()->setParent(nullptr);  // the lane owns its view again
    }
    if (lane) {
        QWidget* view = lane->view();
        view->setParent(container);
        // setParent hides a widget, so it has to be shown again explicitly.
        view->show();
        watchForZoom(view);
        // The lane gets a plain pointer to the mapping, which teardownBindings takes back before
        // the mapping goes.
        lane->setMusicViewportManager(viewport_.get());
        lane->setScrollHandler([this](double x) { setScrollX(x); });
        lane->setPlaybackInfoManager(song_.playback);
    }
}

void ZOLTSpectrogramViewController::setTimelineLane(std::shared_ptr<MusicViewLane> lane) {
    // Has to precede the swap, because timelineViewController() looks the controller up through
    // timelineLane_, which still names the old lane here.
    if (auto* old = timelineViewController()) old->setDelegate({});
    swapLane(timelineLane_.get(), lane.get(), timelineContainer_);
    timelineLane_ = std::move(lane);
    if (auto* timeline = timelineViewController()) {
        timeline->setDelegate(timelineAnswers_);
        // Works after timelineLane_ is set, since the observers look up the timeline through it.
        // The old lane's selection observers are replaced by this call.
        followTimelineSelections(song_.playback);
    }
    // Besides the geometry, this moves the playheads into the new lane as its overlay.
    layOut();
    pushScroll();
}

void ZOLTSpectrogramViewController::setChordLane(std::shared_ptr<MusicViewChordLane> lane) {
    // The outgoing strip loses its callbacks into this controller and its data before it is
    // released, in case somebody else still holds it.
    if (auto strip = std::dynamic_pointer_cast<ChordStripLane>(chordLane_)) {
        strip->setRequests({});
        strip->setDataSource(nullptr);
    }
    swapLane(chordLane_.get(), lane.get(), notation_);
    chordLane_ = std::move(lane);
    if (auto strip = std::dynamic_pointer_cast<ChordStripLane>(chordLane_)) {
        ChordStripLane::Requests requests;
        requests.playFeedback = [this](const std::shared_ptr<TeskChordEntry>& entry) { playFeedbackForChordEntry(entry); };
        requests.edit = [this](const std::shared_ptr<TeskChordEntry>& entry, QWidget* view) { editChordEntry(entry, view); };
        strip->setRequests(std::move(requests));
        bindChordStrip();
    }
    // A mode that arrived while there was no chord lane was remembered in chordsDisplay_ and takes
    // effect now, without animation.
    if (chordLane_ && chordsDisplay_) updateChordsDisplay(*chordsDisplay_, false);
    layOut();
    pushScroll();
}

// ---- layout ----

double ZOLTSpectrogramViewController::noteLaneContentHeight() const {
    // Eight pixels per note: a spectrogram from note 24 to note 96 gives 8 * 72 = 576. Without a
    // spectrogram the height is 0, and the note lane shrinks to its scroller.
    const auto& spectrogram = viewport_->spectrogram();
    return spectrogram ? 8.0 * (double(spectrogram->endNote()) - double(spectrogram->startNote())) : 0.0;
}

void ZOLTSpectrogramViewController::layOut() {
    {
        // Geometry changes move the vertical bar. The flag keeps that from counting as a scroll by
        // the user, which would switch off the automatic choice of rows. It is restored, not
        // cleared, so nested use works.
        const QScopedValueRollback placing(placingVertically_, true);
        layOutLanes();
    }
    showSoundingNotes();
}

// Chords and tablature have fixed heights, the note lane takes what its content needs, and the
// timeline gets the rest. Say the root is 900 high, with chords 60, tablature 112, a timeline
// minimum of 100 and a scroller of 16: room is 628, notes of 576 need 592, and the timeline gets
// 136. In listening mode the note lane is 16 and the timeline 712.
void ZOLTSpectrogramViewController::layOutLanes() {
    const int width = root_->width();
    const int height = root_->height();
    const int chords = chordLane_ ? int(std::lround(chordHeight_)) : 0;
    const int tablature = int(std::lround(notationHeight_));
    const int timelineMinimum = timelineLane_ ? timelineLaneHeight : 0;
    // The size hint is asked because the bar's actual height is not reliable before its first
    // layout.
    const int scroller = noteScroll_->horizontalScrollBar()->sizeHint().height();
    // Listening folds the note lane down to its scroller, which still moves every lane.
    const int room = std::max(0, height - timelineMinimum - chords - tablature);
    int noteLane = std::min(room, scroller);
    if (transcribe_) noteLane = std::min(room, int(std::ceil(noteLaneContentHeight())) + scroller);
    // In a window too low for all lanes the difference would turn negative, so it stops at 0.
    const int timeline = std::max(0, height - noteLane - chords - tablature);

    timelineContainer_->setGeometry(0, 0, width, timeline);
    if (timelineLane_) timelineLane_->view()->setGeometry(0, 0, width, timeline);

    // The lane may change height here; the lowest visible row stays at the bottom edge while rows
    // appear or vanish at the top.
    keepingVerticalPosition([&] { noteScroll_->setGeometry(0, timeline, width, noteLane); });
    noteScroll_->setVisible(noteLane > 0);
    // The part of the note lane that shows notes, without the scroller beneath it. In listening
    // mode nothing is left of it.
    const QRect clip(0, timeline, width, std::max(0, noteLane - scroller));
    const bool notesShown = clip.height() > 0;
    background_->setGeometry(clip);
    background_->setVisible(notesShown);
    // The playhead runs down the timeline and the note lane, so listening shows it
    // too. With a timeline its container is that lane's overlay, and the lines
    // over the notes are the note surface's own; without one, it lies in its
    // scroll view over the notes.
    hostPlayheads(timelineLane_.get());
    // With a timeline of 136 and notes of 576, the area is 136 high when the timeline hosts the
    // playheads and 712 when they lie in their own scroll view.
    const QRect playheadArea(0, 0, width, timeline + (playheadsLane_ ? 0 : clip.height()));
    // Stored before placePlayheads, which reads it, as Host does later between layouts.
    playheadArea_ = playheadArea;
    playheadScroll_->setGeometry(playheadArea);
    playheadScroll_->setVisible(!playheadsLane_ && playheadArea.height() > 0);
    // The width set by setContentSize is kept; the container is only widened when it is narrower
    // than the root.
    playheads_->resize(std::max(playheads_->width(), width), playheadArea.height());
    placePlayheads();
    noteLines_->setVisible(playheadsLane_ && notesShown);

    notation_->setGeometry(0, timeline + noteLane, width, chords + tablature);
    if (chordLane_) chordLane_->view()->setGeometry(0, 0, width, chords);
    notationClip_->setGeometry(0, chords, width, tablature);
    // The tablature keeps its full height even while its clip is partly folded, so the animation
    // uncovers the lines instead of squeezing them.
    tab_->resize(std::max(tab_->width(), width), tablatureLaneHeight);
    tab_->move(int(-std::lround(scrollX_)), 0);
}

void ZOLTSpectrogramViewController::displayListenViewMode() {
    transcribe_ = false;
    layOut();
    pushScroll();
}

void ZOLTSpectrogramViewController::displayTranscribeViewMode() {
    transcribe_ = true;
    layOut();
    // The note lane has just unfolded, so the mapping has to read the new clip bounds that Host
    // reports.
    viewport_->recalculateViewBounds();
    pushScroll();
}

// Moves one lane height to its target and lays everything out at each step. The animation keeps a
// pointer to value, so value must be a member that lives as long as the animation. Stopping the
// earlier run first keeps two animations from writing the same height.
void ZOLTSpectrogramViewController::animateHeight(double& value, double target, bool animated,
                                                  std::unique_ptr<QVariantAnimation>& animation) {
    if (animation) animation->stop();
    if (!animated) {
        value = target;
        layOut();
        return;
    }
    const bool slow = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
    animation = std::make_unique<QVariantAnimation>();
    animation->setDuration(int(1000 * (slow ? slowAnimationDuration : animationDuration)));
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // Starts from the height reached so far, so a run interrupted halfway turns round without a
    // jump.
    animation->setStartValue(value);
    animation->setEndValue(target);
    double* slot = &value;
    connect(animation.get(), &QVariantAnimation::valueChanged, this, [this, slot](const QVariant& v) {
        *slot = v.toDouble();
        layOut();
    });
    animation->start();
}

void ZOLTSpectrogramViewController::updateChordsDisplay(std::int64_t display, bool animated) {
    // A value that names no display (a damaged setting) leaves the lane as it is.
    if (!TeskChordsDisplay::fromRawValue(display)) return;
    // Remembered even without a chord lane; setChordLane applies it once there is one.
    chordsDisplay_ = display;
    if (!chordLane_) return;
    // The lane learns the mode before it is asked for the height. The call also runs for an
    // unchanged display, because a new chord size alters the height.
    chordLane_->didChangeChordDisplayModeTo(display);
    animateHeight(chordHeight_, chordLane_->heightForChordDisplay(display), animated, chordAnimation_);
}

void ZOLTSpectrogramViewController::updateNotationDisplay(std::int64_t display, bool animated) {
    // 0 folds the tablature away and 1 shows it; other values leave the lane as it is.
    if (display != 0 && display != 1) return;
    animateHeight(notationHeight_, display == 1 ? tablatureLaneHeight : 0, animated, notationAnimation_);
}

// ---- scrolling ----

void ZOLTSpectrogramViewController::setScrollX(double x) {
    const double limit = std::max(0.0, double(noteSurface_->width() - root_->width()));
    // Whole pixels keep the lanes that take an integer and those that take a double in step. With
    // a surface 5000 wide and a root of 1200 the limit is 3800: a request for 4100.6 gives 3800,
    // one for 99.6 gives 100. A song narrower than the root stays at 0.
    scrollX_ = std::clamp(std::round(x), 0.0, limit);
    pushScroll();
}

void ZOLTSpectrogramViewController::pushScroll() {
    // Setting a bar or scrolling a lane can report back through the scroll handlers. Such a nested
    // call ends here, so one scroll makes a single round.
    if (pushingScroll_) return;
    pushingScroll_ = true;
    const int x = int(std::lround(scrollX_));
    noteScroll_->horizontalScrollBar()->setValue(x);
    playheadScroll_->horizontalScrollBar()->setValue(x);
    tab_->move(-x, 0);
    // The tablature is moved as a whole inside its clip, so it has to be told where its visible
    // edge lies to keep the clef there.
    tab_->setVisibleLeftEdge(x);
    if (timelineLane_) timelineLane_->scrollToMusicX(scrollX_);
    if (chordLane_) chordLane_->scrollToMusicX(scrollX_);
    // Comes after the timeline's scroll, because an overlay's parent may just have moved with it.
    placePlayheads();
    pushingScroll_ = false;
}

// Moves the one playhead container between a lane's overlay and its own scroll view. A null lane,
// or one whose setOverlay returns false, leads to the scroll view. A refusing lane is asked again
// at the next layout, as playheadsLane_ stays null.
void ZOLTSpectrogramViewController::hostPlayheads(MusicViewLane* lane) {
    if (lane == playheadsLane_) return;
    if (playheadsLane_) playheadsLane_->setOverlay(nullptr);
    playheadsLane_ = nullptr;
    playheads_->setCompanion(nullptr);
    if (lane) {
        // Taking the widget out hands its ownership over, so the scroll view does not hold on to a
        // container that moves to another parent.
        if (playheadScroll_->widget() == playheads_) playheadScroll_->takeWidget();
        if (lane->setOverlay(playheads_)) {
            playheadsLane_ = lane;
            // Out of its scroll view's style, it would fill its background again, as that view made it.
            playheads_->setAutoFillBackground(false);
            // Below the lane, the lines run on over the notes, moved with the notes' pixels.
            playheads_->setCompanion(noteLines_);
            return;
        }
    }
    if (playheadScroll_->widget() != playheads_) {
        // Back in its scroll view, which scrolls it to the lanes' x, not they to its own.
        const bool pushing = std::exchange(pushingScroll_, true);
        playheadScroll_->setWidget(playheads_);
        playheads_->setAutoFillBackground(false);  // after setWidget, which turns it on
        playheadScroll_->horizontalScrollBar()->setValue(int(std::lround(scrollX_)));
        // The former value comes back rather than false, so the method can also run inside a push.
        pushingScroll_ = pushing;
    }
}

void ZOLTSpectrogramViewController::placePlayheads() {
    // In its scroll view, the scroll view places it.
    if (!playheadsLane_ || !playheads_->parentWidget()) return;
    // The container's place is wanted in root coordinates, but setGeometry takes the parent's. At
    // scrollX_ 300, a parent that scrolls and now starts at -300 gives x = -300 + 300 = 0; a
    // parent fixed at 0 gives -300.
    const QPoint origin = playheads_->parentWidget()->mapTo(root_, QPoint(0, 0));
    // A lane's scroll has moved it there already; a move to where it stands does nothing.
    playheads_->setGeometry(int(-std::lround(scrollX_)) - origin.x(), playheadArea_.top() - origin.y(),
                            playheads_->width(), playheadArea_.height());
}

// yFromBottom is measured like spectrogramVerticalPosition, up from the lowest row; without it the
// rows stay as they are.
void ZOLTSpectrogramViewController::scrollTo(double x, std::optional<double> yFromBottom) {
    setScrollX(x);
    if (!yFromBottom) return;
    // The caller's rows, no longer the view's to choose.
    verticalPositionIsOurs_ = false;
    setVerticalPosition(*yFromBottom);
}

// The inverse of the y in Host::noteEntryClipBounds: with a surface of 704 and a viewport of 300,
// 304 sets the bar to 100 and 0 sets it to 404. The bar itself limits values out of range.
void ZOLTSpectrogramViewController::setVerticalPosition(double yFromBottom) {
    const QScopedValueRollback placing(placingVertically_, true);
    const double top = noteSurface_->height() - (yFromBottom + noteScroll_->viewport()->height());
    noteScroll_->verticalScrollBar()->setValue(int(std::lround(top)));
}

// Measures the distance from the bottom, runs the change and restores it. If a viewport shrinks
// from 300 to 200 over a surface of 704 at y 304, the bar goes from 100 to 200 and the same lowest
// row stays visible.
void ZOLTSpectrogramViewController::keepingVerticalPosition(const std::function<void()>& change) {
    const QScopedValueRollback placing(placingVertically_, true);
    // A surface not sized yet has no position: it starts at the bottom.
    const double y = noteSurface_->height() > 0 ? spectrogramVerticalPosition() : 0.0;
    change();
    setVerticalPosition(y);
}

void ZOLTSpectrogramViewController::showSoundingNotes() {
    // Rows are chosen only until the user or a caller of scrollTo has picked some, and only while
    // the note lane is in use.
    if (!verticalPositionIsOurs_ || !transcribe_ || !noteScroll_->isVisible()) return;
    // Whole rows only: if rows were 8 high, a viewport of 300 would count 37.
    const int rows = int(noteScroll_->viewport()->height() / SpectrogramDrawing::noteHeight());
    if (rows <= 0) return;
    if (const auto lowest = soundingNotes_.busiestRows(rows))
        setVerticalPosition(double(*lowest) * SpectrogramDrawing::noteHeight());
}

// Measures the segments already there, then each one as it is processed, so the chosen rows can
// follow a running analysis. The subscription belongs to the song and ends with the next
// applySong.
void ZOLTSpectrogramViewController::followSpectrogramSegments() {
    soundingNotes_.clear();
    const auto spectrogram = song_.spectrogram;
    if (!spectrogram) return;
    soundingNotes_.measureAll(*spectrogram);
    songSubscriptions_.push_back(Platform::NotificationCenter::defaultCenter().addObserver(
        ZOLTMIR::SpectrogramDidProcessBlockNotification, static_cast<const ZOLTMIR::Spectrogram*>(spectrogram.get()),
        [this, weak = std::weak_ptr<ZOLTMIR::Spectrogram>(spectrogram)](const Platform::Notification& note) {
            const auto* info = note.userInfoAs<ZOLTMIR::SpectrogramBlockInfo>();
            const auto spectrogram = weak.lock();
            // Drops a report about a spectrogram that has been replaced meanwhile, and a negative
            // index, which the unsigned cast below would turn into a huge one.
            if (!info || !spectrogram || spectrogram != song_.spectrogram || info->index < 0) return;
            soundingNotes_.measureSegment(*spectrogram, std::uint64_t(info->index));
            showSoundingNotes();
        }));
}

double ZOLTSpectrogramViewController::spectrogramVerticalPosition() const {
    return host_->noteEntryClipBounds()->y;
}

void ZOLTSpectrogramViewController::zoomAroundFrame(double zoom, std::int64_t frame) {
    // Zoom runs from 0 to 1, and steps beyond either end stop there. Wheel and pinch pass the
    // frame under the pointer as the anchor.
    viewport_->setZoomLevel(std::clamp(zoom, 0.0, 1.0), frame, true);
    tab_->setNeedsDisplay();
    noteSurface_->noteEntryLayerController()->updatePositions();
    noteSurface_->update();
    pushScroll();
}

void ZOLTSpectrogramViewController::setIntensity(double intensity) {
    // Kept in the song as well, since the display may not exist yet; buildDisplay reads it from
    // there.
    song_.intensity = intensity;
    if (display_) display_->setIntensity(intensity);
}

// Sees events before the watched widgets do; returning true keeps an event from them.
bool ZOLTSpectrogramViewController::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    // Goes by way of the root, because the watched widgets have different origins and some are
    // scrolled themselves. A pointer at root x 120 with scrollX_ 300 means content x 420.
    const auto frameAt = [&](QPointF position) {
        const QPointF inRoot = widget->mapTo(root_, position);
        return viewport_->sampleFromPoint(scrollX_ + inRoot.x());
    };
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            // Qt reports 120 per wheel notch, so a delta of 240 zooms by two steps. A Control
            // wheel without vertical movement changes nothing but is still consumed.
            const double notches = wheel->angleDelta().y() / 120.0;
            if (notches != 0) zoomAroundFrame(zoomLevel() + notches * wheelZoomStep, frameAt(wheel->position()));
            return true;
        }
        // Sideways scrolling over the notation moves every lane.
        if (widget == tab_ || widget == notation_) {
            // Pixel deltas are used when the device supplies them; otherwise one notch of 120
            // becomes 30 pixels.
            const QPoint delta = wheel->pixelDelta().isNull() ? wheel->angleDelta() / 4 : wheel->pixelDelta();
            // A real sideways movement wins; with Shift held, the vertical one stands in for it. A
            // plain vertical wheel gives 0 and is consumed here without effect.
            const int dx = delta.x() != 0 ? delta.x() : (wheel->modifiers() & Qt::ShiftModifier ? delta.y() : 0);
            if (dx != 0) setScrollX(scrollX_ - dx);
            return true;
        }
        // Over the other lanes an ordinary wheel event goes on to the widget, so the notes scroll
        // vertically as usual.
        return false;
    }
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            zoomAroundFrame(zoomLevel() + gesture->value(), frameAt(gesture->position()));
            return true;
        }
    }
    return false;
}

// ---- the song ----

void ZOLTSpectrogramViewController::setSong(Song song) {
    song_ = std::move(song);
    applySong();
}

void ZOLTSpectrogramViewController::applySong() {
    // The old song's observers go first, so none of them can fire into views that are already half
    // bound to the new song.
    songSubscriptions_.clear();
    observations_.clear();
    const auto& playback = song_.playback;
    for (MusicViewLane* lane : {static_cast<MusicViewLane*>(timelineLane_.get()), static_cast<MusicViewLane*>(chordLane_.get())})
        if (lane) lane->setPlaybackInfoManager(playback);
    // Has to come before layOut, as noteLaneContentHeight reads the spectrogram from the mapping.
    viewport_->setSpectrogram(song_.spectrogram);
    viewport_->setPlaybackInfoManager(playback);
    viewport_->setBeatsInfoManager(playback);

    noteSurface_->setNoteEntryStorageOwner(song_.owner);
    noteSurface_->setPlaybackInfoManager(playback);
    noteSurface_->setNoteEntryStorage(song_.noteEntryStorage);
    noteSurface_->setMidiOutput(playback ? std::shared_ptr<TeskAudio::ZMIDIOutput>(playback->midiOutput()) : nullptr);
    tab_->setNoteEntryStorage(song_.noteEntryStorage);
    tab_->setPlaybackInfoManager(playback);
    playheads_->setPlaybackInfoManager(playback);
    playheads_->setTranscriptionCursorInfo(playback);

    if (playback) {
        observations_.push_back(Tavrin::observe(
            this, TeskAudio::observeValue(playback, TeskAudio::TeskPlaybackKey::combinedPitchAdjustment,
                                          [](const TeskAudio::TeskPlaybackController& p) { return p.combinedPitchAdjustment(); }),
            [this](double adjustment) {
                noteSurface_->setPitchAdjustment(adjustment);
                tab_->setPitchAdjustment(adjustment);
                // There is no display until a spectrogram has arrived, so it may miss this value;
                // buildDisplay sets the adjustment itself.
                if (display_) display_->setPitchAdjustment(adjustment);
            }));
        observations_.push_back(Tavrin::observe(
            this, TeskAudio::observeValue(playback, TeskAudio::TeskPlaybackKey::midiOutput,
                                          [](const TeskAudio::TeskPlaybackController& p) { return p.midiOutput(); }),
            [this](const std::shared_ptr<TeskAudio::MIDIOutputUnit>& output) { noteSurface_->setMidiOutput(output); }));
    }
    if (playback) {
        // After a jump to a marker, a chord or a region, the playback frame comes to the middle.
        songSubscriptions_.push_back(Platform::NotificationCenter::defaultCenter().addObserver(
            TeskAudio::TeskPlaybackControllerDidExecuteMovementCommandNotification, playback->notificationSender(),
            [this](const Platform::Notification&) { centerCurrentFrame(); }));
    }
    if (song_.noteEntryStorage) {
        const void* sender = song_.noteEntryStorage.get();
        songSubscriptions_.push_back(Platform::NotificationCenter::defaultCenter().addObserver(
            TeskNoteEntryStorageDidChangeBeatEntriesNotification, sender, [this](const Platform::Notification&) {
                if (auto* view = spectrogramView()) view->update();
            }));
    }
    followCurrentKey();
    followTimelineSelections(playback);
    followSpectrogramSegments();
    // Precedes the layout, because it may exchange the note lane's content widget.
    buildDisplay();
    layOut();
    viewport_->recalculateViewBounds();
    pushScroll();
}

void ZOLTSpectrogramViewController::buildDisplay() {
    // The display is made once, with the first song that has a spectrogram; after that, this call
    // passes on the intensity alone.
    if (display_ || !song_.spectrogram) {
        if (display_) display_->setIntensity(song_.intensity);
        return;
    }
    auto grid = timelineLane_ ? timelineLane_->timelineViewportDataSource() : nullptr;
    display_ = TeskMetalSpectrogramDisplayController::create(song_.spectrogram, viewport_.get(), grid);
    // The spectrogram becomes the note lane's scrolled content, under the note
    // surface: one opaque view that a scroll moves by its pixels, painting only
    // what comes into sight.
    auto* view = display_->makeViewWithFrame(QRect(QPoint(0, 0), noteSurface_->size()), nullptr);
    keepingVerticalPosition([&] {
        // setWidget deletes the widget it replaces, so the note surface has to be taken out before
        // the spectrogram's view goes in.
        noteScroll_->takeWidget();
        // As a child at the origin and of the same size, the surface scrolls together with the
        // spectrogram. The change of parent hides it, hence the show below.
        noteSurface_->setParent(view);
        noteSurface_->move(0, 0);
        noteSurface_->show();
        noteScroll_->setWidget(view);
        view->setAutoFillBackground(false);  // after setWidget, which turns it on; the view paints its own
    });
    display_->setControllingView(noteScroll_);
    display_->setIntensity(song_.intensity);
    display_->setPitchAdjustment(song_.playback ? song_.playback->combinedPitchAdjustment() : 0.0);
    view->show();
}

// The key shown is the tonic of the first key entry, shifted by the player's transposition.
// Without a storage, an entry or a tonic it is empty, which also clears the previous song's key.
void ZOLTSpectrogramViewController::followCurrentKey() {
    // Captures nothing but the controller and reads song_ afresh on each run, so the copies in the
    // observers below never work with stale values.
    const auto update = [this] {
        std::optional<ZKey> key;
        if (song_.noteEntryStorage) {
            const auto keys = song_.noteEntryStorage->keyEntries();
            if (!keys.empty() && keys.front()->tonicChord()) {
                const std::int64_t interval = song_.playback ? song_.playback->transpositionInterval() : 0;
                key = ZKey(*keys.front()->tonicChord()).transposedKeyWithOffset(std::int8_t(interval));
            }
        }
        currentKey_ = key;
        noteSurface_->setCurrentKey(key);
    };
    // Called directly as well, because with neither storage nor player there is nothing to observe
    // and the old key would remain.
    update();
    if (song_.noteEntryStorage)
        songSubscriptions_.push_back(Platform::NotificationCenter::defaultCenter().addObserver(
            TeskNoteEntryStorageDidChangeKeyEntriesNotification, song_.noteEntryStorage.get(),
            [update](const Platform::Notification&) { update(); }));
    if (song_.playback)
        observations_.push_back(Tavrin::observe(
            this, TeskAudio::observeValue(song_.playback, TeskAudio::TeskPlaybackKey::transpositionInterval,
                                          [](const TeskAudio::TeskPlaybackController& p) { return p.transpositionInterval(); }),
            [update](std::int64_t) { update(); }));
}

// ---- the document ----

void ZOLTSpectrogramViewController::setRepresentedObject(std::shared_ptr<TeskDocument> document) {
    // Another view may have become the storage's display since; only a display that is still this
    // controller's is taken away.
    if (document_ && document_->noteEntryStorage()->display() == noteEntryStorageDisplay())
        document_->noteEntryStorage()->setDisplay({});
    // The old document's observers are dropped before document_ changes, so none of them runs
    // against the new one.
    playbackControllerObservation_ = {};
    spectrogramObservation_ = {};
    waveformObservation_ = {};
    settingsSubscriptions_.clear();
    document_ = std::move(document);
    documentOwner_ = document_ ? std::make_shared<NoteOwner>(document_) : nullptr;
    chordManager_ = document_ ? std::make_shared<DocumentChordManager>(document_) : nullptr;
    noteDisplaySettings_ = document_ ? std::make_shared<DocumentNoteDisplaySettings>(document_) : nullptr;
    if (!document_) {
        bindChordStrip();
        // An empty song goes through the same binding as a real one and so empties the views.
        setSong({});
        return;
    }
    // Default lanes are made with the first document, unless some were set before, and they stay
    // for later documents.
    if (!timelineLane_) setTimelineLane(std::make_shared<TimelineViewLane>());
    if (!chordLane_) setChordLane(std::make_shared<ChordStripLane>());
    if (auto lane = std::dynamic_pointer_cast<TimelineViewLane>(timelineLane_))
        lane->setTimelineDisplayControl(std::make_shared<DocumentTimelineDisplayControl>(document_));
    document_->noteEntryStorage()->setDisplay(noteEntryStorageDisplay());
    followDocument();
    followDisplaySettings();
    if (document_->songViewMode() == 0) displayListenViewMode();
    else displayTranscribeViewMode();
}

void ZOLTSpectrogramViewController::followDocument() {
    playbackControllerObservation_ =
        Tavrin::observe(this, document_->playbackControllerProperty().producer(),
                        [this](const std::shared_ptr<TeskAudio::TeskPlaybackController>&) { reloadSong(); });
    // The window opens with the player; the spectrogram and the waveform follow
    // from the analysis. A waveform concerns the timeline alone.
    spectrogramObservation_ = Tavrin::observe(this, document_->spectrogramProperty().signal(),
                                              [this](const std::shared_ptr<ZOLTMIR::Spectrogram>& spectrogram) {
                                                  // reloadSong reads the player and the spectrogram
                                                  // together, so the one reported here may already be
                                                  // in place and needs no second load.
                                                  if (spectrogram != song_.spectrogram) reloadSong();
                                              });
    waveformObservation_ = Tavrin::observe(this, document_->waveformProperty().signal(),
                                           [this](const std::shared_ptr<ZOLTMIR::Waveform>& waveform) {
                                               // Handed straight to the lane, which spares
                                               // rebinding all views.
                                               if (auto lane = std::dynamic_pointer_cast<TimelineViewLane>(timelineLane_))
                                                   lane->setWaveform(waveform);
                                           });
}

void ZOLTSpectrogramViewController::reloadSong() {
    // A local copy keeps the document alive to the end, even if something called below replaces
    // document_.
    const auto document = document_;
    if (!document) return;
    const auto playback = document->playbackController();
    Song song;
    song.spectrogram = document->spectrogram();
    song.playback = playback;
    song.noteEntryStorage = document->noteEntryStorage();
    song.owner = documentOwner_;
    song.intensity = document->intensity();
    // Compared before setSong, which overwrites song_ and would make both comparisons come out
    // equal.
    const bool newPlayback = song.playback != song_.playback;
    const bool newView = newPlayback || song.spectrogram != song_.spectrogram;
    // applySong clears observations_ in here, so the selection observer further down must be added
    // afterwards or it would be lost at once.
    setSong(std::move(song));
    // The timeline lays out the whole song: only for a new player.
    if (auto lane = std::dynamic_pointer_cast<TimelineViewLane>(timelineLane_); lane && newPlayback) {
        lane->setSong(document->noteEntryStorage(), document->waveform(), playback ? playback->totalFrames() : 0,
                      playback ? playback->sampleRate() : 44100);
        // Rewind and fast-forward on a selected marker or region move the playhead through these.
        lane->timelineViewController()->setRegionMovement(document->regionMovement());
        lane->timelineViewController()->setMarkerMovement(document->markerMovement());
    }
    // The strip redraws its chords after a transposition of this playback.
    bindChordStrip();
    // The document's note selection flows back into the note surface.
    observations_.push_back(Tavrin::observe(this, document->selectionController()->selectedNoteEntriesProperty().producer(),
                                            [this](const std::optional<TeskSelectedItemsController::NoteSet>& notes) {
                                                // No selection becomes an empty list, which
                                                // deselects the notes on the surface.
                                                std::vector<std::shared_ptr<TeskNoteEntry>> entries;
                                                if (notes) entries.assign(notes->begin(), notes->end());
                                                noteSurface_->setSelectedNoteEntries(entries);
                                            }));
    // A reload with the same player and spectrogram leaves the user's zoom and scroll alone.
    // Before the first show nothing happens here; showEvent makes up for it.
    if (appeared_ && newView) applyInitialViewport();
}

void ZOLTSpectrogramViewController::followDisplaySettings() {
    auto settings = noteDisplaySettings_;
    if (!settings) return;
    // The first value lays the lane out at once; every later one animates it.
    auto notation = settings->valueProducer("notationDisplay");
    if (notation)
        settingsSubscriptions_.push_back(notation->observe([this, first = true](const std::any& value) mutable {
            // An unreadable value changes nothing, yet it still uses up the unanimated first turn.
            if (auto display = integerValue(value)) updateNotationDisplay(*display, !first);
            first = false;
        }));
    // The chord lane follows the pair (display, size): a new size alone sizes the same display again.
    struct Pair {
        std::optional<std::int64_t> display, size;
    };
    // Shared by the two observers below and kept alive by them, so each sees the half that the
    // other stored.
    auto pair = std::make_shared<Pair>();
    const auto follow = [this, pair](const char* key, std::optional<std::int64_t> Pair::*slot) {
        auto values = noteDisplaySettings_->valueProducer(key);
        if (!values) return;
        settingsSubscriptions_.push_back(values->observe([this, pair, slot](const std::any& value) {
            // Read before the new value is stored, so the value that completes the pair is still
            // applied at once. Display first, then size: both unanimated; the third value
            // animates. A size without a display waits.
            const bool hadBoth = pair->display && pair->size;
            (*pair).*slot = integerValue(value);
            if (pair->display) updateChordsDisplay(*pair->display, hadBoth);
        }));
    };
    follow("chordsDisplay", &Pair::display);
    follow("chordsSize", &Pair::size);
}

void ZOLTSpectrogramViewController::bindChordStrip() {
    auto lane = std::dynamic_pointer_cast<ChordStripLane>(chordLane_);
    if (!lane) return;
    // All three are needed to build the data source; without a document the strip is emptied
    // instead.
    if (!document_ || !chordManager_ || !noteDisplaySettings_) {
        lane->setDataSource(nullptr);
        return;
    }
    lane->setDataSource(TeskChordEntryContainerDataSource::make(document_->noteEntryStorage(), chordManager_,
                                                                noteDisplaySettings_, document_->transpositionControl()));
}

void ZOLTSpectrogramViewController::applyInitialViewport() {
    if (!document_ || !viewport_->spectrogram()) return;
    // Bounds and zoom come before any scrolling, because both determine the x that pointFromSample
    // gives for a frame.
    viewport_->recalculateViewBounds();
    viewport_->setZoomLevel(document_->zoomLevel(), 0, true);
    // Centres the current frame as a default; a saved window state overrides it just below.
    // scrollTo then also marks the rows as chosen, so sounding notes do not move them.
    reflectCurrentFrame(document_->playbackController() ? document_->playbackController()->currentFrame() : 0);
    if (const auto& state = document_->documentWindowState()) {
        scrollTo(viewport_->pointFromSample(state->visibleStartFrame()), state->spectrogramVerticalPosition());
    } else {
        // The lowest note on the bottom row until something sounds.
        setVerticalPosition(0);
        verticalPositionIsOurs_ = true;
        showSoundingNotes();
    }
}

void ZOLTSpectrogramViewController::teardownBindings() {
    if (document_ && document_->noteEntryStorage()->display() == noteEntryStorageDisplay())
        document_->noteEntryStorage()->setDisplay({});
    playbackControllerObservation_ = {};
    spectrogramObservation_ = {};
    waveformObservation_ = {};
    observations_.clear();
    timelineSelectionObservations_.clear();
    songSubscriptions_.clear();
    settingsSubscriptions_.clear();
    // The controlling view is the note lane's scroll area, which is deleted with the root.
    if (display_) display_->setControllingView(nullptr);
    noteSurface_->teardownBindings();
    // Lanes are shared and may outlive the mapping, so its plain pointer is taken back from them.
    if (timelineLane_) timelineLane_->setMusicViewportManager(nullptr);
    if (auto strip = std::dynamic_pointer_cast<ChordStripLane>(chordLane_)) strip->setDataSource(nullptr);
    if (chordLane_) chordLane_->setMusicViewportManager(nullptr);
}

// ---- playback ----

void ZOLTSpectrogramViewController::reflectCurrentFrame(std::int64_t frame) {
    // Puts the frame in the middle: at content x 2000 in a width of 1200 the lanes scroll to 1400.
    // Near the start, x 400 would give -200, which setScrollX turns into 0.
    setScrollX(viewport_->pointFromSample(frame) - std::floor(0.5 * playheadScroll_->width()));
}

void ZOLTSpectrogramViewController::centerCurrentFrame() {
    if (!song_.playback) return;
    const double target = viewport_->pointFromSample(song_.playback->currentFrame()) -
                          std::floor(0.5 * playheadScroll_->width());
    // A short glide, so the eye follows the jump.
    scrollAnimation_ = std::make_unique<QVariantAnimation>();
    scrollAnimation_->setDuration(250);
    scrollAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    scrollAnimation_->setStartValue(scrollX_);
    scrollAnimation_->setEndValue(target);
    connect(scrollAnimation_.get(), &QVariantAnimation::valueChanged, this,
            [this](const QVariant& x) { setScrollX(x.toDouble()); });
    scrollAnimation_->start();
}

void ZOLTSpectrogramViewController::reflectCurrentRange(TeskFrameRange range) {
    const auto [start, length] = viewport_->visibleFrameRange();
    // Both spans exclude their end. With frames 1000 to 5000 visible, a range at 4900 of length
    // 500 counts as in view and nothing scrolls; one starting at 5000 does not, and the lanes
    // move.
    const bool intersects = range.location < start + length && start < range.location + range.length;
    if (!intersects)
        reflectCurrentFrame(viewport_->startFrameForRange(std::uint64_t(range.location), std::uint64_t(range.length)));
    if (song_.playback) {
        const std::int64_t cursor = song_.playback->cursorFrame();
        // A cursor outside the range goes to its start. The end is outside: for 4900 plus 500, a
        // cursor at 5400 is sent back to 4900.
        if (cursor < range.location || cursor >= range.location + range.length) song_.playback->seekToFrame(range.location);
    }
}

void ZOLTSpectrogramViewController::documentDidStopPlayingAudio() {
    if (!song_.playback) return;
    const QRect frame = playheads_->playheadView()->geometry();
    // The playhead's middle on screen decides where playback stands after a stop: drawn at x 419
    // and 2 wide, it means the frame at x 420.
    song_.playback->setCurrentFrame(viewport_->sampleFromPoint(frame.x() + frame.width() / 2.0));
}

TimelineViewController* ZOLTSpectrogramViewController::timelineViewController() const {
    auto lane = std::dynamic_pointer_cast<TimelineViewLane>(timelineLane_);
    // Null for a lane of another kind as well as for none. Callers ask each time instead of
    // keeping the pointer, as the lane can be exchanged.
    return lane ? lane->timelineViewController() : nullptr;
}

void ZOLTSpectrogramViewController::followTimelineSelections(
    const std::shared_ptr<TeskAudio::TeskPlaybackController>& playback) {
    // Carries selections from the player to the lane; the other direction runs through
    // TimelineAnswers. Called again for a new song and for a new timeline, it replaces the earlier
    // observers.
    timelineSelectionObservations_.clear();
    if (!playback || !timelineViewController()) return;
    // What the lane shows selected now: a region, a marker or nothing.
    const auto selectedSection = [this]() -> std::optional<int> {
        auto* timeline = timelineViewController();
        if (!timeline || !timeline->collectionView()) return std::nullopt;
        const auto& selection = timeline->collectionView()->selectionIndexPaths();
        if (selection.empty()) return std::nullopt;
        // The section of the first selected path stands for the whole selection.
        return selection.begin()->section;
    };
    // The active region chosen anywhere (toolbar, heads-up display, menus,
    // remote commands) is the lane's selection, and comes into view; none
    // deselects a region the lane shows, never its marker.
    timelineSelectionObservations_.push_back(Tavrin::observe(
        this,
        TeskAudio::observeValue(playback, TeskAudio::TeskPlaybackKey::activeRegion,
                                [](const TeskAudio::TeskPlaybackController& p) { return p.activeRegion(); }),
        [this, selectedSection](const std::shared_ptr<TeskRegionEntry>& region) {
            auto* timeline = timelineViewController();
            if (!timeline) return;
            if (region) {
                timeline->selectRegionEntry(region);
                // Scrolls only if the region is out of view, and moves the cursor into it. The
                // marker observer below selects without scrolling.
                reflectCurrentRange(region->range());
            } else if (selectedSection() == int(TimelineSection::region)) {
                timeline->selectRegionEntry(nullptr);
            }
        }));
    timelineSelectionObservations_.push_back(Tavrin::observe(
        this,
        TeskAudio::observeValue(playback, TeskAudio::TeskPlaybackKey::selectedMarker,
                                [](const TeskAudio::TeskPlaybackController& p) { return p.selectedMarker(); }),
        [this, selectedSection](const std::shared_ptr<TeskMarkerEntry>& marker) {
            auto* timeline = timelineViewController();
            if (!timeline) return;
            if (marker)
                timeline->selectMarkerEntry(marker);
            else if (selectedSection() == int(TimelineSection::marker))
                timeline->selectMarkerEntry(nullptr);
        }));
}

void ZOLTSpectrogramViewController::playFeedbackForChordEntry(const std::shared_ptr<TeskChordEntry>& entry) {
    if (!chordManager_ || !entry) return;
    // An entry for which the manager finds no shape stays silent.
    if (auto shape = chordManager_->shapeForChordEntry(*entry)) chordManager_->playShape(*shape);
}

void ZOLTSpectrogramViewController::editChordEntry(const std::shared_ptr<TeskChordEntry>& entry, QWidget* relativeToView) {
    if (editChordEntryHandler_ && entry) editChordEntryHandler_(entry, relativeToView);
}

bool ZOLTSpectrogramViewController::performTransportStep(bool forward) {
    // The chord lane is asked first, and the timeline only if that lane did not take the step.
    // True means that one of them did.
    if (chordLane_ && chordLane_->performTransportStep(forward)) return true;
    return timelineLane_ && timelineLane_->performTransportStep(forward);
}

void ZOLTSpectrogramViewController::deleteSelection() {
    // A copy of the pointer keeps the player alive while the removals notify their observers.
    auto playback = song_.playback;
    if (!playback) return;
    if (playback->hasActiveRegion()) playback->removeActiveRegion();
    if (playback->selectedMarker()) playback->removeSelectedMarker();
}

// ---- probes ----

ZOLTSpectrogramViewController::LaneXs ZOLTSpectrogramViewController::laneXsOfFrame(std::int64_t frame) const {
    LaneXs xs;
    // Notes, playheads and tablature share the mapping's x; the timeline and the chord lane answer
    // with their own. Mapped into the root, all of them agree when the lanes are aligned. The
    // value of an absent lane is left as constructed.
    const double x = viewport_->pointFromSample(frame);
    const auto inRoot = [this](const QWidget* widget, double localX) {
        return widget->mapTo(root_, QPointF(localX, 0)).x();
    };
    xs.notes = inRoot(noteSurface_, x);
    xs.playheads = inRoot(playheads_, x);
    xs.tablature = inRoot(tab_, x);
    if (timelineLane_) xs.timeline = inRoot(timelineLane_->view(), timelineLane_->viewXOfFrame(frame));
    if (chordLane_) xs.chords = inRoot(chordLane_->view(), chordLane_->viewXOfFrame(frame));
    return xs;
}

}  // namespace TeskMusicView
