#pragma once

// The row of chord alternatives: an accent-coloured capsule with one title per
// segment and a white selection pill that slides from segment to segment, the
// titles drawn in the accent colour inside the pill and white outside it
// (RoundedSegmentedControl); and the same row with up to four score dots above
// each segment (ChordResultSegmentedControl). The geometry is
// SegmentedControlLayout's; the widgets draw and forward clicks. Data source and
// delegate are held weakly.
//
// Main thread.

#include <QVariantAnimation>
#include <QWidget>

#include <memory>
#include <vector>

#include "Tavrin/Views.h"
#include "TeskUIKit/Core/ChordChooser/SegmentedControlLayout.h"

class RoundedSegmentedControl;
class ChordResultSegmentedControl;

class RoundedSegmentedControlDataSource {
public:
    virtual ~RoundedSegmentedControlDataSource() = default;
    virtual int numberOfSegments(RoundedSegmentedControl& control) = 0;
    virtual QString titleForSegment(int index, RoundedSegmentedControl& control) = 0;
    // Fonts as the data source wants them; the control sets the colours.
    virtual Tavrin::AttributedString attributedTitleForSegment(int index, RoundedSegmentedControl& control) = 0;
};

class ChordResultSegmentedControlDataSource : public RoundedSegmentedControlDataSource {
public:
    // Marked dots out of four: above 4 marks all, 0 or less none.
    virtual std::int64_t scoreForSegment(int index, ChordResultSegmentedControl& control) = 0;
};

class RoundedSegmentedControlDelegate {
public:
    virtual ~RoundedSegmentedControlDelegate() = default;
    // Every ended click, also one that keeps the selection.
    virtual void didSelectSegmentAtIndex(int index, RoundedSegmentedControl& control) = 0;
};

class RoundedSegmentedControl final : public QWidget {
public:
    explicit RoundedSegmentedControl(QWidget* parent = nullptr);

    // Rebuilds the segments and puts the selection on segment 0.
    void setDataSource(std::weak_ptr<RoundedSegmentedControlDataSource> dataSource);
    void reloadData();
    void setDelegate(std::weak_ptr<RoundedSegmentedControlDelegate> delegate) { delegate_ = std::move(delegate); }

    int numberOfSegments() const { return int(titles_.size()); }
    int selectionIndex() const { return selectionIndex_; }
    // Slides the pill there (0.125 s, 1.5 s with Shift held); an index outside the segments is ignored.
    void setSelectionIndex(int index);
    QColor offColor() const { return offColor_; }
    void setOffColor(QColor color);

    // The segments' title areas and the pill where it rests, in this widget's coordinates.
    SegmentedControlLayout segmentLayout() const;
    QRectF restingPillRect() const;
    // The pill as drawn now (moving while it slides).
    QRectF pillRect() const { return pill_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void moveSelection(int index);
    std::vector<double> titleWidths() const;

    std::weak_ptr<RoundedSegmentedControlDataSource> dataSource_;
    std::weak_ptr<RoundedSegmentedControlDelegate> delegate_;
    std::vector<Tavrin::AttributedString> titles_;
    int selectionIndex_ = 0;
    QColor offColor_ = Qt::white;
    QRectF pill_;
    QVariantAnimation slide_;
};

// One score: four dots, the first `score` of them marked.
class ChordResultScoreView final : public QWidget {
public:
    static constexpr int dotDiameter = 4;
    static constexpr int spacing = 2;
    explicit ChordResultScoreView(QWidget* parent = nullptr);
    std::int64_t score() const { return score_; }
    void setScore(std::int64_t score);
    QSize sizeHint() const override { return {4 * dotDiameter + 3 * spacing, dotDiameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::int64_t score_ = 0;
};

class ChordResultSegmentedControl final : public QWidget {
public:
    explicit ChordResultSegmentedControl(QWidget* parent = nullptr);

    void setDataSource(std::weak_ptr<ChordResultSegmentedControlDataSource> dataSource);
    void setDelegate(std::weak_ptr<RoundedSegmentedControlDelegate> delegate);
    // Rebuilds the score views only.
    void reloadData();
    // Always slides, whatever `animated` says; an index outside the segments is ignored.
    void setSelectionIndex(int index, bool animated);
    // An index outside the score views does nothing.
    void hideScore(bool hidden, int index);

    RoundedSegmentedControl* segmentedControl() const { return control_; }
    const std::vector<ChordResultScoreView*>& scoreViews() const { return scoreViews_; }
    // The segments without the score band, in this widget's coordinates.
    QRect segmentedControlGeometry() const { return control_->geometry(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeScores();

    std::weak_ptr<ChordResultSegmentedControlDataSource> dataSource_;
    RoundedSegmentedControl* control_;
    std::vector<ChordResultScoreView*> scoreViews_;
};
