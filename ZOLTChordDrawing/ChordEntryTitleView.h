#pragma once

#include <QWidget>

#include "Tavrin/Views.h"
#include "ZOLTChordDrawing/Core/AttributedText.h"
#include "ZOLTMusic/ZChord.h"

// The name of a chord entry: the chord's display name with music-font
// accidentals, centred on a rounded pill that shows in the accent colour when
// the entry is selected (pill and name then move up), with an ellipsis before or
// after the name when the entry hides its neighbours.
//
// Laid out in code from these relations (the pill spans the view's width; the
// name keeps leadingMargin from either side, centred; the name's top lies
// topMargin below the pill's top and its baseline baselineMargin above the
// pill's bottom); sizeHint() is the size that holds them. Main thread only.

namespace ZOLTChordDrawing {

class ChordEntryTitleView : public QWidget {
public:
    struct Metrics {
        double selectionMovement;
        double leadingMargin;
        double topMargin;
        double baselineMargin;
        double minimumPillWidth;  // for owners that size chord entries
        double fontSize;
        static Metrics large() { return {2, 18, -5, 9, 69, 27}; }
        static Metrics regular() { return {2, 12, -3, 6, 46, 18}; }
        static Metrics compact() { return {1, 10, -3, 5, 28, 15}; }
        friend bool operator==(const Metrics&, const Metrics&) = default;
    };
    enum class HidingState { none, before, after };

    explicit ChordEntryTitleView(Metrics metrics, QWidget* parent = nullptr);

    const ZChord& chord() const { return chord_; }
    void setChord(const ZChord& chord);
    bool isSelected() const { return isSelected_; }
    void setSelected(bool selected);
    const Metrics& metrics() const { return metrics_; }
    void setMetrics(const Metrics& metrics);
    HidingState hidingState() const { return hidingState_; }
    void setHidingState(HidingState state);
    bool isHidingOthers() const { return isHidingOthers_; }
    // Sets the hiding state to before (true) or none (false).
    void setHidingOthers(bool hiding);

    Tavrin::Label* label() const { return label_; }
    Tavrin::PillView* background() const { return background_; }
    // The text the label shows (empty until a chord is set).
    const AttributedText& text() const { return text_; }

    // The width of the name as drawn, centred in the view (the pill behind it
    // shows only while selected).
    double textWidth() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relabel();
    void updateSelection();
    void layoutSubviews();
    double pillHeight() const;

    Tavrin::Label* label_;
    Tavrin::PillView* background_;
    bool isSelected_ = false;
    Metrics metrics_;
    HidingState hidingState_ = HidingState::none;
    bool isHidingOthers_ = false;
    ZChord chord_;
    AttributedText text_;
    double labelAscent_ = 0;
};

}  // namespace ZOLTChordDrawing
