#pragma once

// The two cursors over the notes and the spectrogram: the playhead (a blue line
// with a knob, pressed while scrubbing, hidden in transcription mode) and the
// transcription cursor (a pink line with its own knob). Both live in a
// transparent container as wide as the song, which scrolls in step with the
// other lanes (inside its own scroll view, or inside the lane it crosses, with
// a companion container in the lane below that shows their lines alone).
// The container places both at the x of their frames whenever the positions
// change, and while the song plays it pulls the lanes by at most 32 points per
// update until the playhead sits at the middle. Nothing here takes mouse
// events: dragging the playhead belongs to the timeline.
//
// Main thread only: the playback publishes its frame there.

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <memory>

#include "Tavrin/DisplayRate.h"
#include "Tavrin/Observation.h"
#include "Tesk/MusicView/Core/MusicViewportManager.h"
#include "Tesk/MusicView/Core/PlayheadGeometry.h"
#include "TeskAudio/PlaybackController/TeskPlaybackControlProtocols.h"

namespace TeskMusicView {

// A cursor: a one-point line from the bottom up into its knob at the top. The
// view is the line alone, one point wide, and its knob a view of its own beside
// it in the same parent, kept centred on the line: moved a point, a cursor as
// wide as its knob would repaint that width of every lane beneath it.
class TeskCursorView : public QWidget {
public:
    static constexpr int knobSize = 15;
    ~TeskCursorView() override;
    void setVisible(bool visible) override;

    bool scrubbing() const { return scrubbing_; }
    virtual void setScrubbing(bool scrubbing);
    QLabel* thumb() const { return thumb_; }
    // No knob, and the line down the view's whole height: the cursor's line in a lane below its knob.
    bool lineOnly() const { return lineOnly_; }
    void setLineOnly(bool lineOnly);
    // The line in this view's coordinates (y down).
    QRect cursorlineRect() const;
    virtual QColor cursorlineColor() const = 0;

protected:
    TeskCursorView(const char* knob, const char* pressedKnob, QWidget* parent);
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    virtual bool lineStopsBelowKnob() const { return false; }
    void showKnob();
    // Whether the knob shows while the cursor does.
    void setKnobShown(bool shown);

private:
    void placeKnob();

    QPointer<QLabel> thumb_;
    bool knobShown_ = true;
    const char* knob_;
    const char* pressedKnob_;
    bool scrubbing_ = false;
    bool lineOnly_ = false;
};

class TeskPlayheadView : public TeskCursorView {
public:
    explicit TeskPlayheadView(QWidget* parent = nullptr);
    // sRGB 0076FF.
    QColor cursorlineColor() const override;
    bool transcriptionMode() const { return transcriptionMode_; }
    // Hides the knob and shortens the line.
    void setTranscriptionMode(bool on);

protected:
    bool lineStopsBelowKnob() const override { return transcriptionMode_; }

private:
    bool transcriptionMode_ = false;
};

class TeskTranscriptionPlayheadView : public TeskCursorView {
public:
    explicit TeskTranscriptionPlayheadView(QWidget* parent = nullptr);
    // sRGB DB48DA.
    QColor cursorlineColor() const override;
};

// Scrolls in step with the lanes; clicks go through to the views below (the
// lanes' own scroller moves it).
class TeskPlayheadContainerScrollView : public QScrollArea {
public:
    explicit TeskPlayheadContainerScrollView(QWidget* parent = nullptr);
};

class TeskPlayheadContainerView : public QWidget {
public:
    explicit TeskPlayheadContainerView(QWidget* parent = nullptr);

    TeskPlayheadView* playheadView() const { return playheadView_; }
    TeskTranscriptionPlayheadView* transcriptionPlayheadView() const { return transcriptionPlayheadView_; }

    // How the lanes the cursors cross are scrolled: their visible left edge and
    // width in this container's points, and a scroll to an x.
    struct Scrolling {
        std::function<double()> visibleX;
        std::function<double()> visibleWidth;
        std::function<void(double)> scrollTo;
    };
    // Without it the cursors are placed but never pull the lanes.
    void setScrolling(Scrolling scrolling) { scrolling_ = std::move(scrolling); }
    // A container in another lane that shows the cursors' lines alone, one
    // point wide, placed and shown with this one's cursors (it follows nothing
    // itself); none ends it.
    void setCompanion(TeskPlayheadContainerView* companion);
    TeskPlayheadContainerView* companion() const { return companion_; }

    void setViewportManager(MusicViewportManager* viewport);
    // Observed at once and after every change; a replacement moves the observation.
    void setPlaybackInfoManager(std::shared_ptr<TeskAudio::PlaybackInfoManager> manager);
    void setTranscriptionCursorInfo(std::shared_ptr<TeskAudio::TranscriptionCursorInfo> info);

    // The view's x becomes the frame's point minus half its width, rounded down.
    void updatePlayheadView(QWidget* cursor, std::int64_t frame);
    // Places both cursors and follows the playhead; `jump` allows a jump to an
    // off-screen playhead. Answers whether a cursor or the lanes moved.
    bool updatePositions(bool jump);
    void updateCursorStates();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeCompanion();

    TeskPlayheadView* playheadView_;
    TeskTranscriptionPlayheadView* transcriptionPlayheadView_;
    // Playing, the playhead's moves are shown at most once a frame of the screen.
    Tavrin::DisplayRateGate playingMoves_;
    MusicViewportManager* viewport_ = nullptr;
    Scrolling scrolling_;
    QPointer<TeskPlayheadContainerView> companion_;
    std::shared_ptr<TeskAudio::PlaybackInfoManager> playbackInfoManager_;
    std::shared_ptr<TeskAudio::TranscriptionCursorInfo> transcriptionCursorInfo_;
    Tavrin::Observation playbackObservation_;
    Tavrin::Observation cursorObservation_;
};

}  // namespace TeskMusicView
