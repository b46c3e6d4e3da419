/*
 * Turns playback frames into the x of two line cursors and scrolls the lanes beneath them to
 * follow the playhead. Changes reported by the playback manager and the cursor info end in
 * updatePositions, which scrolls the lanes first, then moves both cursors and last copies them to
 * the companion container. Whether the second cursor shows, and how the playhead looks beside it,
 * is settled apart from that in updateCursorStates. Each cursor is a thin line widget with its
 * knob in a sibling label, so showing, moving or resizing the line has to be carried over to the
 * label by hand.
 */
#include "Tesk/MusicView/TeskPlayheadContainerView.h"

#include <QPainter>
#include <QMoveEvent>
#include <QResizeEvent>

#include <cmath>

#include "Tavrin/Resources.h"

namespace TeskMusicView {

namespace {
constexpr const char* kBundle = "TeskMusicView";
}

// ---- cursors ----

TeskCursorView::TeskCursorView(const char* knob, const char* pressedKnob, QWidget* parent)
    : QWidget(parent), thumb_(new QLabel(parent)), knob_(knob), pressedKnob_(pressedKnob) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The knob is a sibling and not a child of the line, so it does not share the line's attribute
    // and needs its own.
    thumb_->setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(1, 100);
    thumb_->resize(knobSize, knobSize);
    placeKnob();
    // Hidden explicitly, because showing the parent then leaves it hidden: the knob appears only
    // through setKnobShown, once the cursor itself is shown.
    thumb_->setVisible(false);
    showKnob();
}

// The knob belongs to the parent widget and would outlive its line. If the parent has already
// destroyed it, the QPointer is null and the delete does nothing.
TeskCursorView::~TeskCursorView() { delete thumb_.data(); }

// show() and hide() come through here too. The base call goes first because setKnobShown reads the
// hidden flag that it changes.
void TeskCursorView::setVisible(bool visible) {
    QWidget::setVisible(visible);
    setKnobShown(knobShown_);
}

// Remembers the wish apart from the result, so a cursor that is hidden and shown again gets its
// knob back only if it had one. isHidden() is the widget's own flag and, unlike isVisible(), does
// not depend on the ancestors being on screen.
void TeskCursorView::setKnobShown(bool shown) {
    knobShown_ = shown;
    if (thumb_) thumb_->setVisible(shown && !isHidden());
}

// Integer division puts the knob's middle pixel on the line: a line one point wide at x 100 gives
// 100 + 0 - 7 = 93, and the knob covers 93 to 107.
void TeskCursorView::placeKnob() {
    if (thumb_) thumb_->move(x() + width() / 2 - knobSize / 2, y());
}

void TeskCursorView::showKnob() {
    if (!thumb_) return;
    thumb_->setPixmap(Tavrin::imageNamed(kBundle, scrubbing_ ? pressedKnob_ : knob_, QSize(knobSize, knobSize),
                                         devicePixelRatioF()));
}

void TeskCursorView::setScrubbing(bool scrubbing) {
    scrubbing_ = scrubbing;
    showKnob();
}

void TeskCursorView::setLineOnly(bool lineOnly) {
    lineOnly_ = lineOnly;
    // Overwrites the stored wish, so a later setVisible(true) does not bring the knob back.
    setKnobShown(!lineOnly);
    update();
}

QRect TeskCursorView::cursorlineRect() const {
    if (lineOnly_) return QRect(width() / 2, 0, 1, height());
    // Worked out with y up, as the knob's frame is given, then turned over.
    const ViewportRect bounds{0, 0, double(width()), double(height())};
    // With y up, a view 200 high has its knob's lower edge at 200 - 15 = 185. Without a knob label
    // this stays empty.
    std::optional<double> knobY;
    // The knob stands at the cursor's top.
    if (thumb_) knobY = double(height()) - double(knobSize);
    const ViewportRect line = TeskMusicView::cursorlineRect(bounds, knobY, lineStopsBelowKnob());
    // Turns the line over to y down: a line that ends at 185 in a view 200 high starts 15 below
    // the top.
    const double top = double(height()) - line.maxY();
    // A view lower than its knob gives a negative knob position (10 - 15 = -5), so a negative
    // height is held at zero.
    return QRect(int(line.x), int(std::lround(top)), 1, int(std::lround(std::max(0.0, line.height))));
}

void TeskCursorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(cursorlineRect(), cursorlineColor());
}

void TeskCursorView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeKnob();
}

// A sibling does not travel with the line, so every move has to place the knob again.
void TeskCursorView::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    placeKnob();
}

TeskPlayheadView::TeskPlayheadView(QWidget* parent) : TeskCursorView("TimelineKnob", "TimelineKnobPressed", parent) {}

QColor TeskPlayheadView::cursorlineColor() const { return *Tavrin::colorFromHexString("0076FF"); }

void TeskPlayheadView::setTranscriptionMode(bool on) {
    transcriptionMode_ = on;
    // Leaving transcription mode must not give a knob to a line-only cursor in a companion
    // container, hence the second condition.
    setKnobShown(!on && !lineOnly());
    update();
}

TeskTranscriptionPlayheadView::TeskTranscriptionPlayheadView(QWidget* parent)
    : TeskCursorView("TranscriptionKnob", "TranscriptionKnobPressed", parent) {}

QColor TeskTranscriptionPlayheadView::cursorlineColor() const { return *Tavrin::colorFromHexString("DB48DA"); }

// ---- scroll view ----

TeskPlayheadContainerScrollView::TeskPlayheadContainerScrollView(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    // The policy only hides the bars; their values can still be set to scroll the content.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setStyleSheet("background: transparent");
}

// ---- container ----

TeskPlayheadContainerView::TeskPlayheadContainerView(QWidget* parent)
    : QWidget(parent),
      playheadView_(new TeskPlayheadView(this)),
      transcriptionPlayheadView_(new TeskTranscriptionPlayheadView(this)),
      playingMoves_(this, [this] { return updatePositions(true); }) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    transcriptionPlayheadView_->hide();
}

// The pointer is borrowed and has to stay valid while it is set. The viewport and the playback
// manager may be set in either order, since the later call places the cursors.
void TeskPlayheadContainerView::setViewportManager(MusicViewportManager* viewport) {
    viewport_ = viewport;
    updatePositions(false);
}

void TeskPlayheadContainerView::setPlaybackInfoManager(std::shared_ptr<TeskAudio::PlaybackInfoManager> manager) {
    // The old observation ends before the manager is replaced. With no new manager the cursors
    // stay where they are.
    playbackObservation_.end();
    playbackInfoManager_ = std::move(manager);
    if (!playbackInfoManager_) return;
    // Held weakly, so that the callback does not itself keep the manager alive.
    std::weak_ptr<TeskAudio::PlaybackInfoManager> weak = playbackInfoManager_;
    playbackObservation_ =
        Tavrin::observe(this, playbackInfoManager_->keyChanges(), [this, weak](const TeskAudio::TeskPlaybackKey& key) {
            auto manager = weak.lock();
            if (!manager) return;
            if (key == TeskAudio::TeskPlaybackKey::currentFrame) {
                // A seek or a scrub shows at once; playing moves at the screen's rate.
                if (manager->isPlaying() && !manager->isScrubbing())
                    playingMoves_.request();
                else
                    playingMoves_.runNow();
            } else if (key == TeskAudio::TeskPlaybackKey::scrubbing) {
                playheadView_->setScrubbing(manager->isScrubbing());
                transcriptionPlayheadView_->setScrubbing(manager->isScrubbing());
            }
        });
    playheadView_->setScrubbing(playbackInfoManager_->isScrubbing());
    transcriptionPlayheadView_->setScrubbing(playbackInfoManager_->isScrubbing());
    updatePositions(true);
}

// A null info is allowed: updateCursorStates then treats the transcription cursor as disabled and
// hides it.
void TeskPlayheadContainerView::setTranscriptionCursorInfo(std::shared_ptr<TeskAudio::TranscriptionCursorInfo> info) {
    cursorObservation_.end();
    transcriptionCursorInfo_ = std::move(info);
    if (transcriptionCursorInfo_) {
        cursorObservation_ = Tavrin::observe(this, transcriptionCursorInfo_->keyChanges(),
                                             [this](const TeskAudio::TeskPlaybackKey& key) {
                                                 if (key == TeskAudio::TeskPlaybackKey::transcriptionCursorEnabled)
                                                     updateCursorStates();
                                                 else if (key == TeskAudio::TeskPlaybackKey::transcriptionCursorFrame)
                                                     updatePositions(true);
                                             });
    }
    updateCursorStates();
    updatePositions(true);
}

void TeskPlayheadContainerView::updateCursorStates() {
    const bool on = transcriptionCursorInfo_ && transcriptionCursorInfo_->isTranscriptionCursorEnabled();
    transcriptionPlayheadView_->setVisible(on);
    playheadView_->setTranscriptionMode(on);
    placeCompanion();
}

void TeskPlayheadContainerView::setCompanion(TeskPlayheadContainerView* companion) {
    companion_ = companion;
    if (!companion_) return;
    for (TeskCursorView* cursor : {static_cast<TeskCursorView*>(companion_->playheadView_),
                                   static_cast<TeskCursorView*>(companion_->transcriptionPlayheadView_)}) {
        // The companion's cursors lose their knobs and run the full height of their own lane; from
        // here on placeCompanion sets their x and visibility.
        cursor->setLineOnly(true);
        cursor->setGeometry(cursor->x(), 0, 1, companion_->height());
    }
    placeCompanion();
}

void TeskPlayheadContainerView::placeCompanion() {
    if (!companion_) return;
    const std::pair<TeskCursorView*, TeskCursorView*> pairs[] = {
        {playheadView_, companion_->playheadView_}, {transcriptionPlayheadView_, companion_->transcriptionPlayheadView_}};
    for (const auto& [mine, theirs] : pairs) {
        // Visibility is asked relative to this container, so the companion gets the right state
        // even while the window is not on screen.
        theirs->setVisible(mine->isVisibleTo(this));
        // The same line: a cursor's line stands at the middle of its view.
        theirs->move(mine->x() + mine->width() / 2 - theirs->width() / 2, theirs->y());
    }
}

void TeskPlayheadContainerView::updatePlayheadView(QWidget* cursor, std::int64_t frame) {
    if (!viewport_) return;
    const double x = playheadOriginX(viewport_->pointFromSample(frame), cursor->width());
    // floor and not a plain cast, which would round towards zero: -0.5 becomes -1 here, so the
    // step size stays even across the left edge.
    cursor->move(int(std::floor(x)), cursor->y());
}

bool TeskPlayheadContainerView::updatePositions(bool jump) {
    if (!playbackInfoManager_) return false;
    // The old places are kept to work out the answer at the end, which the display rate gate
    // receives from its callback.
    const QPoint playheadWas = playheadView_->pos(), cursorWas = transcriptionPlayheadView_->pos();
    const auto visibleX = [this] { return scrolling_.visibleX ? scrolling_.visibleX() : 0.0; };
    const double visibleWas = visibleX();
    // Read once, so that the scroll and the playhead use the same frame.
    const std::int64_t frame = playbackInfoManager_->currentFrame();
    // The lanes scroll before the cursors move: a cursor moved first leaves a
    // place to repaint inside the lanes, and a lane with a place to repaint
    // cannot move its pixels, so it would repaint whole.
    if (viewport_ && scrolling_.scrollTo) {
        // The x the playhead is about to take, worked out as updatePlayheadView does it, because
        // the widget itself has not moved yet.
        const double x = std::floor(playheadOriginX(viewport_->pointFromSample(frame), playheadView_->width()));
        PlayheadFollowInput input;
        input.playheadX = std::floor(x + playheadView_->width() / 2.0);
        input.visibleX = visibleWas;
        // Whoever supplies scrollTo must supply visibleWidth as well: it is called without a test,
        // and an empty std::function throws.
        input.visibleWidth = scrolling_.visibleWidth();
        input.documentMaxX = width();
        input.playing = playbackInfoManager_->isPlaying();
        input.scrubbing = playbackInfoManager_->isScrubbing();
        input.jump = jump;
        if (auto scroll = playheadFollowScrollX(input)) scrolling_.scrollTo(std::round(*scroll));
    }
    updatePlayheadView(playheadView_, frame);
    if (transcriptionCursorInfo_)
        updatePlayheadView(transcriptionPlayheadView_, transcriptionCursorInfo_->transcriptionCursorFrame());
    placeCompanion();
    // The visible edge is read again instead of taking the requested x, so a scroll that moved
    // nothing does not count as a move.
    return playheadView_->pos() != playheadWas || transcriptionPlayheadView_->pos() != cursorWas || visibleX() != visibleWas;
}

void TeskPlayheadContainerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (QWidget* cursor : {static_cast<QWidget*>(playheadView_), static_cast<QWidget*>(transcriptionPlayheadView_)})
        cursor->setGeometry(cursor->x(), 0, cursor->width(), height());
    // No jump here: a change of size must not carry the user to a playhead that is off screen.
    updatePositions(false);
}

}  // namespace TeskMusicView
