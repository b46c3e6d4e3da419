#pragma once

// The drag handle at either end of a selected region: a tab in the region's
// colour attached by one side to the region's edge, with concave flares where
// it meets the edge, rounded outer corners and two thin grip lines. The right
// handle is the left one mirrored.
//
// Main thread.

#include <QWidget>

#include <array>

#include "Tavrin/Views.h"

class TimelineSectionHandleView final : public QWidget {
public:
    enum class Direction { left, right };

    struct Metrics {
        double cutout = 6;  // the flares, and the body's inset from top and bottom
        double radius = 3;  // the outer corners
        Tavrin::Size size{15, 45};
        double handleMargin = 6;  // first grip line from the outer edge
        double handleSpacing = 2;
        double handleHeight = 17;
        double handleThickness = 1;
    };

    explicit TimelineSectionHandleView(Direction direction, QWidget* parent = nullptr);
    TimelineSectionHandleView(Direction direction, Metrics metrics, QWidget* parent = nullptr);

    Direction direction() const { return direction_; }
    const Metrics& metrics() const { return metrics_; }
    const Tavrin::ColorRef& fillColor() const { return fillColor_; }
    // Redraws the tab, also for an equal colour.
    void setFillColor(Tavrin::ColorRef color);
    const Tavrin::ColorRef& handleColor() const { return handleColor_; }
    // The grip lines take exactly this colour (at first they have it at 70 %).
    void setHandleColor(Tavrin::ColorRef color);

    Tavrin::Size intrinsicContentSize() const { return metrics_.size; }
    QSize sizeHint() const override;
    Tavrin::RenderingView* backgroundView() const { return backgroundView_; }
    const std::array<Tavrin::RectView*, 2>& handleViews() const { return handleViews_; }
    // The tab's outline in a rectangle.
    static QPainterPath handleShape(Direction direction, const Metrics& metrics, const QRectF& rect);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Direction direction_;
    Metrics metrics_;
    Tavrin::ColorRef fillColor_;
    Tavrin::ColorRef handleColor_;
    Tavrin::RenderingView* backgroundView_ = nullptr;
    std::array<Tavrin::RectView*, 2> handleViews_{};
};
