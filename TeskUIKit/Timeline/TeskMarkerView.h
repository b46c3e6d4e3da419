#pragma once

// A marker as drawn in the timeline lane: a small circle at the top (filled
// when selected) and a thin stem down to the bottom, in the marker colour.

#include "Tavrin/Views.h"

class TeskMarkerView final : public Tavrin::CustomView {
public:
    static constexpr double headDiameter = 9;

    explicit TeskMarkerView(QWidget* parent = nullptr);

    bool isSelected() const { return selected_; }
    // Redraws on every set.
    void setSelected(bool selected);

    const Tavrin::ColorRef& strokeColor() const { return strokeColor_; }
    const Tavrin::ColorRef& fillColor() const { return fillColor_; }

    // headDiameter wide, no intrinsic height.
    Tavrin::Size intrinsicContentSize() const override { return {headDiameter, Tavrin::noIntrinsicMetric}; }

protected:
    void renderContents(QPainter& context, const QRectF& dirtyRect) override;

private:
    bool selected_ = false;
    Tavrin::ColorRef strokeColor_;
    Tavrin::ColorRef fillColor_;
};
