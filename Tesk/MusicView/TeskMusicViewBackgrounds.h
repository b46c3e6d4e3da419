#pragma once

// Small views of the music view's layout: the opaque area of the notation lanes
// below the spectrogram, the spectrogram's background in the control background
// colour, and a scroller that can be told to ignore dragging of its knob and
// draws no knob slot.
//
// Main thread only.

#include <QScrollBar>
#include <QWidget>

namespace TeskMusicView {

class TeskNotationBackgroundView : public QWidget {
public:
    static constexpr int intrinsicHeight = 215;
    explicit TeskNotationBackgroundView(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(-1, intrinsicHeight); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TeskSpectrogramBackgroundView : public QWidget {
public:
    explicit TeskSpectrogramBackgroundView(QWidget* parent = nullptr);
    // The box that fills the view.
    QWidget* box() const { return box_; }

private:
    QWidget* box_;
};

class ZOLTScroller : public QScrollBar {
public:
    explicit ZOLTScroller(Qt::Orientation orientation, QWidget* parent = nullptr);
    bool ignoresInteraction() const { return ignoresInteraction_; }
    void setIgnoresInteraction(bool ignores) { ignoresInteraction_ = ignores; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // A new value repaints the knob's old and new places, and nothing while the
    // knob stays where it is (a scroll of a point moves it less than a pixel).
    void sliderChange(SliderChange change) override;

private:
    QRect knobRect() const;

    bool ignoresInteraction_ = false;
    // Where the knob was last painted.
    QRect shownKnob_;
};

}  // namespace TeskMusicView
