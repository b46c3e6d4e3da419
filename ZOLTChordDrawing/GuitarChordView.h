#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "Tavrin/Constraints.h"
#include "Tavrin/Views.h"
#include "ZOLTChordDrawing/Core/ChordBoxRenderer.h"

// A chord box view: one shape, drawn with one style and one set of metrics.
// The fret box sits at the top-left margins; the view reserves room right of
// it for the base-fret label. bodyLayoutGuide is the fret box inside the view,
// for owners that align other views with it. The view does not follow the
// left-handed setting: its owner passes the flag with every shape.
//
// Main thread only (checked).

namespace ZOLTChordDrawing {

class GuitarChordView : public Tavrin::CustomView {
public:
    using RenderFactory = std::function<Renderer(const ZOLTChordShape&, bool leftHanded)>;

    GuitarChordView(const QRect& frame, ZOLTChordDrawingStyle style, ZChordViewMetrics metrics, QWidget* parent = nullptr);
    // The normal style and the regular metrics.
    explicit GuitarChordView(const QRect& frame = {}, QWidget* parent = nullptr);

    const ZChordViewMetrics& metrics() const;
    // Rebuilds the drawing and re-places the guide.
    void setMetrics(ZChordViewMetrics metrics);
    const ZOLTChordDrawingStyle& style() const { return style_; }

    // Nothing happens for a shape equal to the current one with the same flag.
    void setShape(const ZOLTChordShape& shape, bool usingLeftHandedLayout);
    const std::optional<ZOLTChordShape>& shape() const { return shape_; }
    bool isLeftHanded() const { return isLeftHanded_; }
    bool hasRenderer() const { return renderer_.has_value(); }

    Tavrin::LayoutGuide* bodyLayoutGuide() const { return bodyLayoutGuide_; }
    // Where the guide is placed, without waiting for a layout pass.
    Rect bodyRect() const;
    // What the box draws across: the fret box, and the base-fret label right
    // of it when the shape has one (the room kept for it is otherwise blank).
    Rect drawnRect() const;

    Tavrin::Size intrinsicContentSize() const override;

protected:
    void renderContents(QPainter& context, const QRectF& dirtyRect) override;

private:
    void placeBodyGuide();

    ZOLTChordDrawingStyle style_;
    ZChordViewMetrics metrics_;
    RenderFactory renderFactory_;
    std::optional<Renderer> renderer_;
    Tavrin::LayoutGuide* bodyLayoutGuide_ = nullptr;
    std::vector<Tavrin::Constraint> bodyLayoutConstraints_;
    bool isLeftHanded_ = false;
    std::optional<ZOLTChordShape> shape_;
};

}  // namespace ZOLTChordDrawing
