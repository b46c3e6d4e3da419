#pragma once

// The keyboard strip: a narrow strip along the left edge of the visible part of
// the note surface (the surface moves it along while scrolling) that names the
// octaves C0 to C7 at their rows and, while the pointer is over the surface, the
// pitch under the pointer, spelled in the song's key. It spans the surface's
// height and takes no mouse events.
//
// Main thread only.

#include <QPainter>
#include <QWidget>

#include <optional>

#include "Tavrin/Views.h"
#include "Tesk/MusicView/Core/KeyboardLabels.h"
#include "Tesk/MusicView/Core/MusicViewportManager.h"

namespace TeskMusicView {

class TeskKeyboardLayer : public QWidget {
public:
    static constexpr int preferredWidth = 20;

    explicit TeskKeyboardLayer(QWidget* parent = nullptr);

    MusicViewportManager* musicViewportManager() const { return viewport_; }
    void setMusicViewportManager(MusicViewportManager* viewport) { viewport_ = viewport; }
    const std::optional<ZPitch>& displayedPitch() const { return displayedPitch_; }
    // Shown at the next redraw (setNeedsDisplay).
    void setDisplayedPitch(std::optional<ZPitch> pitch) { displayedPitch_ = pitch; }
    const std::optional<ZKey>& currentKey() const { return currentKey_; }
    void setCurrentKey(std::optional<ZKey> key) { currentKey_ = std::move(key); }
    void setNeedsDisplay() { update(); }

    // The labels as they are drawn now.
    std::vector<KeyboardLabel> labels() const;

    // The strip stays at the view's edge while the notes scroll beneath it, so
    // it repaints at every scroll step; it keeps its drawing for as long as its
    // labels, colours, size and pixel ratio stay (on; off, it draws afresh at
    // every paint, for a test to compare).
    void setKeepsDrawing(bool keeps);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What the drawing is made of besides the size and the pixel ratio, read
    // at each paint: the rows move with the viewport, which tells nobody here.
    struct Look {
        std::vector<KeyboardLabel> labels;
        QColor veil, octave, pitch;
        friend bool operator==(const Look&, const Look&) = default;
    };
    Look look() const;
    void draw(QPainter& painter, const Look& look) const;

    MusicViewportManager* viewport_ = nullptr;
    std::optional<ZPitch> displayedPitch_;
    std::optional<ZKey> currentKey_;
    bool keepsDrawing_ = true;
    std::optional<Look> keptLook_;
    Tavrin::KeptDrawing kept_;
};

// One note entry as a horizontal bar of three images (left cap, stretched
// middle, right cap), with another set while selected.
class TeskNoteBarLayer : public QWidget {
public:
    static constexpr int preferredHeight = 8;
    static constexpr int preferredMinimumWidth = 5;
    static constexpr int capWidth = 3;

    explicit TeskNoteBarLayer(QWidget* parent = nullptr);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

    // Draws a bar into `rect` of any painter.
    static void paintBar(QPainter& painter, const QRect& rect, bool selected, double devicePixelRatio);

    // The images of a set: left cap, fill, right cap.
    static const char* const normalImages[3];
    static const char* const selectedImages[3];

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool selected_ = false;
};

}  // namespace TeskMusicView
