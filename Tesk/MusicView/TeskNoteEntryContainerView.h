#pragma once

// The note editing surface: as wide as the song and as tall as the
// spectrogram's note range, inside the note lane's scroll area. It draws the
// note bars of its TeskNoteEntryLayerController and the rubber band, carries the
// keyboard strip at the visible left edge, turns presses, drags, Escape and the
// delete keys into the controller's gestures and storage calls, shows the
// cursor of the edit zone under the pointer, offers the Notes menu on a note and
// warns once when edited notes would not be heard.
//
// While a gesture runs, a timer repeats the last drag every 125 ms and scrolls
// toward a pointer that rests outside the visible area.
//
// Main thread only.

#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

#include "Platform/Clock.h"
#include "Platform/UserDefaults.h"
#include "Tesk/MusicView/Core/NoteEntryLayers.h"
#include "Tesk/MusicView/TeskKeyboardLayer.h"
#include "TeskAudio/PlaybackController/TeskPlaybackControlProtocols.h"
#include "ZOLTMusic/ZKey.h"

class QScrollArea;

namespace TeskMusicView {

inline constexpr const char* TeskSilentNoteWarningSuppressionKey = "TeskSilentNoteWarningSuppressionKey";
inline constexpr const char* TeskSilentNoteDefaultBahaviorForcesVolume = "TeskSilentNoteDefaultBahaviorForcesVolume";

class TeskNoteEntryContainerView : public QWidget, public TeskNoteEntryStorageDisplay {
public:
    static constexpr int autoscrollInterval = 125;  // ms

    explicit TeskNoteEntryContainerView(QWidget* parent = nullptr);
    ~TeskNoteEntryContainerView() override;

    // A new layer controller over the mapping (none: no editing).
    void setMusicViewportManager(MusicViewportManager* viewport);
    MusicViewportManager* musicViewportManager() const { return viewport_; }
    void setNoteEntryStorageOwner(std::weak_ptr<TeskNoteEntryStorageOwner> owner) { owner_ = std::move(owner); }
    void setNoteEntryStorage(std::shared_ptr<TeskNoteEntryStorage> storage);
    const std::shared_ptr<TeskNoteEntryStorage>& noteEntryStorage() const { return storage_; }
    void setPlaybackInfoManager(std::shared_ptr<TeskAudio::PlaybackInfoManager> manager);
    // The combined transposition: the note rows move with it.
    void setPitchAdjustment(double semitones);
    double pitchAdjustment() const { return pitchAdjustment_; }
    void setMidiOutput(std::shared_ptr<TeskAudio::ZMIDIOutput> output);
    void setCurrentKey(std::optional<ZKey> key);
    std::vector<std::shared_ptr<TeskNoteEntry>> selectedNoteEntries() const;
    void setSelectedNoteEntries(const std::vector<std::shared_ptr<TeskNoteEntry>>& entries);
    // The application's Notes menu, shown over a note; none: no context menu.
    void setNotesMenu(QMenu* menu) { notesMenu_ = menu; }
    void setUserDefaults(std::shared_ptr<Platform::UserDefaults> defaults) { defaults_ = std::move(defaults); }
    // The gesture clock (the click interval of a new note).
    void setClock(std::shared_ptr<Platform::Clock> clock) { clock_ = std::move(clock); }
    // The keyboard strip follows this scroll area's visible left edge.
    void followScrollArea(QScrollArea* area);

    TeskNoteEntryLayerController* noteEntryLayerController() const { return layers_.get(); }
    TeskKeyboardLayer* keyboardLayer() const { return keyboard_; }

    // Surface coordinates (y up from the lowest row) of a widget point, and back.
    NotePoint surfacePoint(QPointF point) const { return {point.x(), double(height()) - point.y()}; }
    QRectF widgetRect(const ViewportRect& rect) const {
        return {rect.x, double(height()) - rect.maxY(), rect.width, rect.height};
    }
    void updateNoteHelperDisplayWithPoint(QPointF point);
    // The silent-note check after a note was pressed or made.
    void volumeAlertCheck();
    QMessageBox* silentNoteAlert() const { return alert_; }
    void deleteSelectedNotes();
    void selectAll();
    void teardownBindings();

    // ---- TeskNoteEntryStorageDisplay ----
    void noteStorageInvalidateDisplayInRange(TeskNoteEntryStorage& storage, TeskFrameSpan span) override;
    void noteStorageDidChangeInstrumentDescription(TeskNoteEntryStorage& storage) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    double now() const;
    void reloadLayers();
    void tellOwnerSelection();
    void trackTo(QPointF point);
    void autoscroll(QPointF point);
    void endGesture(QPointF point);
    void updateHoverCursor(QPointF point);
    QScrollArea* enclosingScrollArea() const;

    MusicViewportManager* viewport_ = nullptr;
    std::unique_ptr<TeskNoteEntryLayerController> layers_;
    std::weak_ptr<TeskNoteEntryStorageOwner> owner_;
    std::shared_ptr<TeskNoteEntryStorage> storage_;
    std::shared_ptr<TeskAudio::PlaybackInfoManager> playback_;
    std::shared_ptr<TeskAudio::ZMIDIOutput> midiOutput_;
    std::shared_ptr<Platform::UserDefaults> defaults_;
    std::shared_ptr<Platform::Clock> clock_;
    double pitchAdjustment_ = 0;
    TeskKeyboardLayer* keyboard_;
    QPointer<QMenu> notesMenu_;
    QPointer<QMessageBox> alert_;
    QTimer autoscrollTimer_;
    // The last drag's pointer, on the screen: scrolling carries the view under it.
    std::optional<QPointF> lastDrag_;
    bool tracking_ = false;
};

}  // namespace TeskMusicView
