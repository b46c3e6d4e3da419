#pragma once

#include <array>
#include <functional>
#include <optional>

#include "Tavrin/Views.h"
#include "ZOLTChordDrawing/Core/PianoDrawing.h"

// The simple piano of a chord: one octave with the chord's notes marked. Each
// change of key mask, style or metrics rebuilds the drawing; a new view draws
// nothing until one of them is set.
//
// Main thread only (checked).

namespace ZOLTChordDrawing {

class PianoChordView : public Tavrin::CustomView {
public:
    using RenderFactory = std::function<Renderer(int rootIndex, const std::array<bool, 12>& mask)>;

    explicit PianoChordView(const QRect& frame = {}, QWidget* parent = nullptr);

    const PianoKeyMask& keyMask() const { return keyMask_; }
    void setKeyMask(const PianoKeyMask& keyMask);
    const PianoDrawingStyle& style() const { return style_; }
    void setStyle(PianoDrawingStyle style);
    const PianoDrawingMetrics& metrics() const { return metrics_; }
    void setMetrics(PianoDrawingMetrics metrics);
    // Carried for callers; the drawing does not show it.
    const std::array<bool, 12>& pressedMask() const { return pressedMask_; }
    void setPressedMask(const std::array<bool, 12>& mask);

    bool hasRenderer() const { return renderer_.has_value(); }
    // (7 × key width + 1, keyboard height).
    Tavrin::Size intrinsicContentSize() const override;

protected:
    void renderContents(QPainter& context, const QRectF& dirtyRect) override;

private:
    RenderFactory renderFactory_;
    std::optional<Renderer> renderer_;
    PianoKeyMask keyMask_;
    std::array<bool, 12> pressedMask_{};
    PianoDrawingStyle style_;
    PianoDrawingMetrics metrics_;
};

}  // namespace ZOLTChordDrawing
