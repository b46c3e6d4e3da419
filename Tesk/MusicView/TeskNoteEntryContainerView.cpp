/*
 * Turns mouse, key and focus events into calls on a layer controller, and paints the note bars and
 * selection band it holds. A left press begins a gesture, mouse moves and a timer carry it on
 * through trackTo, and endGesture or Escape closes it; tracking_ marks the time between and holds
 * off the context menu, other keys and selections set from outside. The controller exists only
 * while there is a viewport manager, so storage, playback and MIDI output are also kept here and
 * handed to each new controller. The owner is told the selection after a gesture.
 */
#include "Tesk/MusicView/TeskNoteEntryContainerView.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QPaintEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <chrono>
#include <cmath>

#include "Platform/Bundle.h"

namespace TeskMusicView {

namespace {

// Looked up with the English text as the key.
QString text(std::string_view english) {
    return QString::fromStdString(Platform::localizedString("TeskMusicView", "Localizable", english));
}

QColor selectionColor(double alpha) {
    QColor color = QColor::fromRgb(0xE4, 0x57, 0x78);
    color.setAlphaF(float(alpha));
    return color;
}

}  // namespace

TeskNoteEntryContainerView::TeskNoteEntryContainerView(QWidget* parent)
    : QWidget(parent), keyboard_(new TeskKeyboardLayer(this)) {
    setFocusPolicy(Qt::StrongFocus);
    // Moves must arrive with no button down too, for the pitch display and the hover cursor.
    setMouseTracking(true);
    setAutoFillBackground(false);
    // Mouse events over the keyboard strip fall through to this view.
    keyboard_->setAttribute(Qt::WA_TransparentForMouseEvents);
    keyboard_->resize(TeskKeyboardLayer::preferredWidth, height());
    autoscrollTimer_.setInterval(autoscrollInterval);
    connect(&autoscrollTimer_, &QTimer::timeout, this, [this] {
        // The pointer may rest outside the view: keep the gesture moving.
        if (!tracking_) return;
        // The position is mapped afresh at each tick: autoscrolling moves this view under a
        // resting pointer, so the same screen position becomes a new point in the notes.
        trackTo(mapFromGlobal(QCursor::pos()));
    });
}

TeskNoteEntryContainerView::~TeskNoteEntryContainerView() = default;

// Seconds from the clock that was set, or else the steady clock. The steady clock's starting point
// is arbitrary, so a value means something only against another from the same clock.
double TeskNoteEntryContainerView::now() const {
    if (clock_) return std::chrono::duration<double>(clock_->now()).count();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void TeskNoteEntryContainerView::setMusicViewportManager(MusicViewportManager* viewport) {
    viewport_ = viewport;
    keyboard_->setMusicViewportManager(viewport);
    // Without a viewport there is no controller, and the other methods treat a null layers_ as
    // nothing to show or edit.
    if (!viewport) {
        layers_.reset();
        return;
    }
    layers_ = std::make_unique<TeskNoteEntryLayerController>(viewport);
    // A resizeEvent that came before the controller existed did not reach it, so the size is given
    // here, before reloadLayers fills in the notes.
    layers_->setContainerSize(width(), height());
    layers_->setNoteHelperDisplay([this](NotePoint point) {
        // The controller's y runs up from the bottom edge and the widget's runs down from the top:
        // in a view 400 high, y 100 becomes 300.
        updateNoteHelperDisplayWithPoint(QPointF(point.x, double(height()) - point.y));
    });
    layers_->setFretSelectionAction([this](int direction) {
        auto owner = owner_.lock();
        if (!owner) return;
        // The owner gets the current selection first, so that the fret command that follows finds
        // these notes selected.
        owner->setSelectedNoteEntries(selectedNoteEntries());
        if (direction > 0) owner->increaseSelectedNotesFretSelection();
        else owner->decreaseSelectedNotesFretSelection();
    });
    layers_->setPlaybackInfoManager(playback_);
    layers_->setMidiOutput(midiOutput_);
    layers_->setNoteEntryStorage(storage_);
    // The focus may have arrived while there was no controller, when focusInEvent does nothing.
    layers_->setActive(hasFocus());
    reloadLayers();
}

void TeskNoteEntryContainerView::setNoteEntryStorage(std::shared_ptr<TeskNoteEntryStorage> storage) {
    storage_ = std::move(storage);
    if (layers_) layers_->setNoteEntryStorage(storage_);
    reloadLayers();
}

void TeskNoteEntryContainerView::setPlaybackInfoManager(std::shared_ptr<TeskAudio::PlaybackInfoManager> manager) {
    playback_ = std::move(manager);
    if (layers_) layers_->setPlaybackInfoManager(playback_);
}

void TeskNoteEntryContainerView::setPitchAdjustment(double semitones) {
    pitchAdjustment_ = semitones;
    if (!layers_) return;
    layers_->updatePositions();
    update();
}

void TeskNoteEntryContainerView::setMidiOutput(std::shared_ptr<TeskAudio::ZMIDIOutput> output) {
    midiOutput_ = std::move(output);
    if (layers_) layers_->setMidiOutput(midiOutput_);
}

void TeskNoteEntryContainerView::setCurrentKey(std::optional<ZKey> key) {
    keyboard_->setCurrentKey(std::move(key));
    keyboard_->setNeedsDisplay();
}

std::vector<std::shared_ptr<TeskNoteEntry>> TeskNoteEntryContainerView::selectedNoteEntries() const {
    return layers_ ? layers_->selectedNoteEntries() : std::vector<std::shared_ptr<TeskNoteEntry>>{};
}

void TeskNoteEntryContainerView::setSelectedNoteEntries(const std::vector<std::shared_ptr<TeskNoteEntry>>& entries) {
    // A gesture works on the selection it began with.
    if (!layers_ || tracking_) return;
    layers_->setSelectedNoteEntries(entries);
    update();
}

void TeskNoteEntryContainerView::followScrollArea(QScrollArea* area) {
    connect(area->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // The strip is a child of the scrolled view, so moving it right by the scroll value
        // cancels the scroll and keeps it in place on screen.
        keyboard_->move(value, 0);
        // Only a mouse over the notes has a pitch to show; asking the X server where
        // the mouse is, and drawing the keyboard again, at every step of a following
        // view would be waste.
        if (isVisible() && underMouse()) updateNoteHelperDisplayWithPoint(mapFromGlobal(QCursor::pos()));
    });
}

void TeskNoteEntryContainerView::reloadLayers() {
    if (!layers_) return;
    // Without a storage the controller gets an empty list, which clears the notes of the former
    // one.
    if (storage_) layers_->updateLayersWithValuesInArray(storage_->noteEntries());
    else layers_->updateLayersWithValuesInArray({});
    update();
}

// The span is not used: the controller is given the full list at each change, which is why the
// instrument change below can pass an empty span.
void TeskNoteEntryContainerView::noteStorageInvalidateDisplayInRange(TeskNoteEntryStorage& storage, TeskFrameSpan) {
    if (layers_) layers_->updateLayersWithValuesInArray(storage.noteEntries());
    update();
}

void TeskNoteEntryContainerView::noteStorageDidChangeInstrumentDescription(TeskNoteEntryStorage& storage) {
    noteStorageInvalidateDisplayInRange(storage, {});
}

void TeskNoteEntryContainerView::teardownBindings() {
    autoscrollTimer_.stop();
    storage_.reset();
    playback_.reset();
    owner_.reset();
    // The controller lets go of its own bindings before it is destroyed; after that the null
    // layers_ makes the event handlers return early.
    if (layers_) layers_->teardownBindings();
    layers_.reset();
    update();
}

// ---- drawing ----

void TeskNoteEntryContainerView::paintEvent(QPaintEvent* event) {
    if (!layers_) return;
    QPainter painter(this);
    painter.setOpacity(layers_->opacity());
    // paintBar gets a rectangle grown to whole points, so a bar can reach slightly past its exact
    // frame: 10.4 to 20.6 is drawn as 10 to 21. The margin keeps such a bar from being skipped
    // when only its edge is exposed.
    const QRectF dirty = QRectF(event->rect()).adjusted(-2, -2, 2, 2);
    const double ratio = devicePixelRatioF();
    for (const auto& layer : layers_->layers()) {
        const QRectF rect = widgetRect(layer->frame);
        if (rect.width() <= 0 || !rect.intersects(dirty)) continue;
        TeskNoteBarLayer::paintBar(painter, rect.toAlignedRect(), layer->selected, ratio);
    }
    // The layers' opacity applies to the bars alone; the selection band has its own alpha.
    painter.setOpacity(1);
    if (const auto& band = layers_->selectionRect()) {
        const QRectF rect = widgetRect(*band);
        painter.fillRect(rect, selectionColor(0.05));
        painter.setPen(QPen(selectionColor(0.5), 1));
        // Moved in by half a point so that the one-point outline lies inside the filled area.
        painter.drawRect(rect.adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

void TeskNoteEntryContainerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    keyboard_->resize(TeskKeyboardLayer::preferredWidth, height());
    keyboard_->setNeedsDisplay();
    if (!layers_) return;
    // The new size must be set before updatePositions, which places the notes again for it.
    layers_->setContainerSize(width(), height());
    layers_->updatePositions();
    update();
}

// ---- the pitch under the pointer ----

void TeskNoteEntryContainerView::updateNoteHelperDisplayWithPoint(QPointF point) {
    QScrollArea* area = enclosingScrollArea();
    // The viewport's rectangle in this view's coordinates, or the whole view outside a scroll
    // area. A point scrolled out of sight shows no pitch.
    const QRect visible = area ? QRect(mapFrom(area->viewport(), QPoint(0, 0)), area->viewport()->size()) : rect();
    if (viewport_ && visible.contains(point.toPoint())) {
        const auto note = viewport_->noteFromPoint(surfacePoint(point).y, false);
        // Clamped before the narrowing to 8 bits, where a note of -3 would otherwise wrap round to
        // 253.
        keyboard_->setDisplayedPitch(ZPitch::pitchWithMIDINote(std::uint8_t(std::clamp(note, 0, 255))));
    } else {
        keyboard_->setDisplayedPitch(std::nullopt);
    }
    keyboard_->setNeedsDisplay();
}

void TeskNoteEntryContainerView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    keyboard_->setDisplayedPitch(std::nullopt);
    keyboard_->setNeedsDisplay();
}

QScrollArea* TeskNoteEntryContainerView::enclosingScrollArea() const {
    // Walks up to the nearest scroll area at each call, so nothing goes stale when the view gets
    // another parent.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) return area;
    return nullptr;
}

void TeskNoteEntryContainerView::updateHoverCursor(QPointF point) {
    if (!layers_) return;
    const NotePoint p = surfacePoint(point);
    // Resize frames are tried before move frames, so the resize cursor wins where the two overlap.
    // Frames without width are passed over.
    for (const auto& frame : layers_->layerResizeCursorFrames())
        if (frame.width > 0 && rectContains(frame, p)) return setCursor(Qt::SizeHorCursor);
    for (const auto& frame : layers_->layerMoveCursorFrames())
        if (frame.width > 0 && rectContains(frame, p)) return setCursor(Qt::OpenHandCursor);
    unsetCursor();
}

// ---- mouse ----

void TeskNoteEntryContainerView::tellOwnerSelection() {
    if (auto owner = owner_.lock()) owner->setSelectedNoteEntries(selectedNoteEntries());
}

void TeskNoteEntryContainerView::mousePressEvent(QMouseEvent* event) {
    // A second press during a gesture goes to the base class, so it cannot start another one.
    if (event->button() != Qt::LeftButton || !layers_ || tracking_) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Taken before the press is handled, so that focusInEvent makes the controller active first.
    setFocus(Qt::MouseFocusReason);
    const QPointF point = event->position();
    const NotePoint p = surfacePoint(point);
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool option = event->modifiers() & Qt::AltModifier;
    bool checkVolume = false;
    if (auto layer = layers_->hitNoteEntryLayer(p)) {
        // A plain press on an unselected note replaces the selection. A press on a selected note
        // keeps it, so that a group can be worked on together.
        if (!shift && !layer->selected) layers_->deselectAllNoteEntryLayers();
        layers_->beginNoteEntryClicked(layer, p, {.shift = shift, .option = option});
        if (layers_->isGrabbing()) setCursor(Qt::ClosedHandCursor);
        checkVolume = true;
    } else if (shift) {
        // Off the notes, shift starts a selection and leaves the selected notes as they are; a
        // plain press clears them and starts a note event.
        layers_->beginNoteEntrySelection(p);
    } else {
        layers_->deselectAllNoteEntryLayers();
        layers_->beginNoteEntryEvent(p, now());
    }
    update();
    // If the controller began no gesture, the coming release is ignored as tracking_ stays false,
    // so the owner must be told here.
    if (layers_->gesture() == TeskNoteEntryLayerController::Gesture::none) {
        tellOwnerSelection();
        if (checkVolume) volumeAlertCheck();
        return;
    }
    tracking_ = true;
    // Until the mouse first moves there is no drag position, so timer ticks carry the gesture on
    // without scrolling.
    lastDrag_.reset();
    // The first repeat comes one interval after the press.
    autoscrollTimer_.start();
    if (checkVolume) volumeAlertCheck();
}

void TeskNoteEntryContainerView::trackTo(QPointF point) {
    if (!layers_) return;
    layers_->track(surfacePoint(point));
    update();
    // Scrolls after tracking; the next tick or move then picks up the point that the scroll
    // brought under the pointer.
    if (lastDrag_) autoscroll(mapFromGlobal(*lastDrag_));
}

void TeskNoteEntryContainerView::autoscroll(QPointF point) {
    QScrollArea* area = enclosingScrollArea();
    if (!area) return;
    const QPointF inViewport = mapTo(area->viewport(), point);
    const QSizeF size = area->viewport()->size();
    // The distance past the viewport's edge is also the scroll step: in a viewport 800 wide, x 830
    // gives 30 and x -12 gives -12, while a point inside gives 0. The further out the pointer, the
    // faster the scroll. The scroll bar itself stops at the ends of its range.
    const double dx = inViewport.x() < 0 ? inViewport.x() : std::max(0.0, inViewport.x() - size.width());
    const double dy = inViewport.y() < 0 ? inViewport.y() : std::max(0.0, inViewport.y() - size.height());
    if (dx != 0) area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->value() + int(std::lround(dx)));
    if (dy != 0) area->verticalScrollBar()->setValue(area->verticalScrollBar()->value() + int(std::lround(dy)));
}

void TeskNoteEntryContainerView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF point = event->position();
    if (!tracking_) {
        updateNoteHelperDisplayWithPoint(point);
        updateHoverCursor(point);
        return;
    }
    // Kept in screen coordinates, which stay true while the view scrolls under the pointer.
    lastDrag_ = event->globalPosition();
    trackTo(point);
}

void TeskNoteEntryContainerView::endGesture(QPointF point) {
    // The controller may have been dropped during the gesture; the tracking state below is cleared
    // all the same.
    const bool added = layers_ && layers_->finish(surfacePoint(point), now());
    // Cleared before the owner is told, because setSelectedNoteEntries refuses a selection while
    // tracking_ is set.
    tracking_ = false;
    autoscrollTimer_.stop();
    lastDrag_.reset();
    updateHoverCursor(point);
    update();
    tellOwnerSelection();
    // A press off the notes does not check the volume, so a note added by the gesture is checked
    // here.
    if (added) volumeAlertCheck();
}

void TeskNoteEntryContainerView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !tracking_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    endGesture(event->position());
}

// ---- keys, menu, focus ----

void TeskNoteEntryContainerView::keyPressEvent(QKeyEvent* event) {
    if (tracking_) {
        if (event->key() == Qt::Key_Escape && layers_) {
            const auto gesture = layers_->gesture();
            layers_->cancel();
            // The gesture ends here only if cancel really changed the controller's state. The
            // mouse release that follows is then ignored, as tracking_ is false.
            if (layers_->gesture() != gesture) {
                tracking_ = false;
                autoscrollTimer_.stop();
                unsetCursor();
                update();
                tellOwnerSelection();
            }
        }
        return;  // other keys wait for the gesture to end
    }
    if (event->matches(QKeySequence::Delete) || event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
        deleteSelectedNotes();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TeskNoteEntryContainerView::deleteSelectedNotes() {
    // A copy, so that layers reloaded by the storage's change notice cannot alter the list during
    // the removal.
    const auto selected = selectedNoteEntries();
    if (!layers_ || selected.empty()) return;
    if (auto storage = layers_->noteEntryStorage()) storage->removeNoteEntriesInArray(selected);
}

void TeskNoteEntryContainerView::selectAll() {
    // Goes through setSelectedNoteEntries, so it does nothing during a gesture or without a
    // controller.
    if (storage_) setSelectedNoteEntries(storage_->noteEntries());
}

void TeskNoteEntryContainerView::contextMenuEvent(QContextMenuEvent* event) {
    if (!layers_ || tracking_) return;
    auto layer = layers_->hitNoteEntryLayer(surfacePoint(event->pos()));
    if (!layer) return;
    // The menu acts on the selection, so an unselected note under the pointer is selected first,
    // in place of the others or, with shift, along with them. A note already selected keeps the
    // whole group.
    if (!layer->selected) {
        const bool shift = event->modifiers() & Qt::ShiftModifier;
        if (!shift) layers_->deselectAllNoteEntryLayers();
        layer->selected = true;
        update();
        tellOwnerSelection();
    }
    if (notesMenu_) notesMenu_->popup(event->globalPos());
}

void TeskNoteEntryContainerView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    if (!layers_) return;
    layers_->setActive(true);
    update();
}

void TeskNoteEntryContainerView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // A menu or a sheet opened over the notes keeps them as they are.
    if (!layers_ || tracking_ || event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    layers_->setSelectedNoteEntries({});
    layers_->setActive(false);
    update();
}

// ---- the silent-note warning ----

void TeskNoteEntryContainerView::volumeAlertCheck() {
    // Warns only at zero volume, and a set alert_ keeps a second warning from opening over the
    // first.
    if (!playback_ || playback_->noteEntryPlaybackVolume() > 0 || alert_) return;
    auto defaults = defaults_ ? defaults_ : Platform::UserDefaults::standardUserDefaults();
    if (defaults->boolForKey(TeskSilentNoteWarningSuppressionKey)) {
        // With the warning suppressed, the answer given last is applied without asking: full
        // volume if it was to increase, else the notes stay silent.
        if (defaults->boolForKey(TeskSilentNoteDefaultBahaviorForcesVolume)) playback_->setNoteEntryPlaybackVolume(1.0);
        return;
    }
    auto* alert = new QMessageBox(window());
    alert->setIcon(QMessageBox::Warning);
    alert->setText(text("Silent Notes"));
    alert->setInformativeText(text("Your current note entry volume setting will not allow you to hear the notes."));
    auto* increase = alert->addButton(text("Increase Volume"), QMessageBox::AcceptRole);
    alert->addButton(text("Leave Silent"), QMessageBox::RejectRole);
    alert->setCheckBox(new QCheckBox(text("Do not show this message again")));
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // Held weakly, so an open alert does not keep the playback manager alive.
    std::weak_ptr<TeskAudio::PlaybackInfoManager> weakPlayback = playback_;
    connect(alert, &QMessageBox::finished, this, [alert, increase, defaults, weakPlayback](int) {
        // Closing the alert by other means than the increase button counts as leaving the notes
        // silent. The answer is stored each time but has an effect later only once the box was
        // ticked.
        const bool raise = alert->clickedButton() == static_cast<QAbstractButton*>(increase);
        (void)defaults->setBool(raise, TeskSilentNoteDefaultBahaviorForcesVolume);
        if (raise)
            if (auto playback = weakPlayback.lock()) playback->setNoteEntryPlaybackVolume(1.0);
        (void)defaults->setBool(alert->checkBox()->isChecked(), TeskSilentNoteWarningSuppressionKey);
    });
    alert_ = alert;
    // Returns at once without waiting for an answer; the handler above acts on it when the alert
    // finishes.
    alert->open();
}

}  // namespace TeskMusicView
