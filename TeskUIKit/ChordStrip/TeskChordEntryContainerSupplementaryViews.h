#pragma once

// The chord strip's two supplementary views: the midline the chords sit on
// (a box in the quaternary label colour filling its frame) and the one-point
// blue line that shows where a dragged chord will land. Neither resizes itself.

#include "Tavrin/CollectionView.h"
#include "Tavrin/Views.h"

enum class ChordEntryContainerSupplementaryView { midline };
inline constexpr const char* rawValue(ChordEntryContainerSupplementaryView) {
    return "midline";
}

class TeskChordEntryContainerMidlineView final : public Tavrin::CollectionReusableView {
public:
    explicit TeskChordEntryContainerMidlineView(QWidget* parent = nullptr);
    Tavrin::RectView* box() const { return box_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Tavrin::RectView* box_;
};

class TeskChordEntryContainerDragIndicatorView final : public Tavrin::CollectionReusableView {
public:
    explicit TeskChordEntryContainerDragIndicatorView(QWidget* parent = nullptr);
    QColor defaultColor() const { return defaultColor_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor defaultColor_;
};
