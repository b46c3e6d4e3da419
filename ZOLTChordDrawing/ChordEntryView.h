#pragma once

#include <QWidget>

#include <memory>

#include "Tavrin/Gestures.h"
#include "Tavrin/Views.h"
#include "ZOLTChordDrawing/ChordEntryTitleView.h"
#include "ZOLTChordDrawing/Core/ChordDisplay.h"
#include "ZOLTChordDrawing/GuitarChordView.h"
#include "ZOLTChordDrawing/PianoChordView.h"

// The views of one chord entry in the chord lane: the chord's name on its
// selection pill and, below it, the chord box or the simple piano of its
// display, or a small pin when only names are shown. An opaque knockout box
// behind the diagram covers what lies behind the entry. A double click on a
// selected entry asks the delegate to edit it.
//
// They show only the state they are given; their owner decides which entries
// overlap and hide others. Each lays its subviews out in code from the
// relations of its display (see ChordEntryView::layoutSubviews); sizeHint() is
// the smallest size that holds them. Main thread only.

namespace ZOLTChordDrawing {

class ChordEntryView;
class CompactChordEntryView;

class ChordEntryViewDelegate {
public:
    virtual ~ChordEntryViewDelegate() = default;
    virtual void chordEntryViewDidRequestEdit(ChordEntryView& view) = 0;
};

class CompactChordEntryViewDelegate {
public:
    virtual ~CompactChordEntryViewDelegate() = default;
    virtual void compactChordEntryViewDidRequestEdit(CompactChordEntryView& view) = 0;
};

// The pin under a chord name: a grey stem ending in a dot.
class ChordEntryCalloutView : public Tavrin::CustomView {
public:
    explicit ChordEntryCalloutView(const QRect& frame = {}, QWidget* parent = nullptr);

protected:
    void renderContents(QPainter& context, const QRectF& dirtyRect) override;
};

class ChordEntryView : public QWidget {
public:
    ChordEntryView(const QRect& frame, ZOLTChordDrawingStyle chordDrawingStyle, ZChordViewMetrics chordViewMetrics,
                   QWidget* parent = nullptr);
    ~ChordEntryView() override;

    std::weak_ptr<ChordEntryViewDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<ChordEntryViewDelegate> delegate) { delegate_ = std::move(delegate); }

    const ChordDisplay& chordDisplay() const { return chordDisplay_; }
    // Nothing happens for a display equal to the current one.
    void setChordDisplay(const ChordDisplay& display);
    ChordSize size() const { return size_; }
    void setSize(ChordSize size);
    bool isSelected() const { return isSelected_; }
    void setSelected(bool selected);
    ChordEntryTitleView::HidingState hidingState() const { return hidingState_; }
    void setHidingState(ChordEntryTitleView::HidingState state);
    bool isHidingOthers() const { return isHidingOthers_; }
    void setHidingOthers(bool hiding);
    // How far left of the view's middle the pin under a name stands: where the
    // view was moved right of its chord's place, the pin stays on that place.
    double pinShift() const { return pinShift_; }
    void setPinShift(double shift);

    ChordEntryTitleView* titleView() const { return titleView_; }
    GuitarChordView* guitarChordView() const { return guitarChordView_; }
    PianoChordView* pianoChordView() const { return pianoChordView_; }
    ChordEntryCalloutView* calloutView() const { return calloutView_; }
    QWidget* knockoutBox() const { return knockoutBox_; }
    Tavrin::ClickGestureRecognizer* editGestureRecognizer() const { return editGestureRecognizer_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // What the entry draws at its fitting size, not selected and not moved:
    // the name, the diagram or the pin. The rest of its frame is blank.
    QRectF drawnRect() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Frames {
        QRectF title, diagram, knockout;
        QSizeF fitting;
    };
    // Laid out at the size, the pin moved left by the shift.
    Frames frames(QSizeF size, double pinShift) const;
    void layoutSubviews();
    void handleEditGesture(Tavrin::GestureRecognizer& recognizer);

    std::weak_ptr<ChordEntryViewDelegate> delegate_;
    ChordDisplay chordDisplay_;
    ChordSize size_ = ChordSize::regular;
    ChordEntryTitleView* titleView_;
    GuitarChordView* guitarChordView_;
    PianoChordView* pianoChordView_;
    ChordEntryCalloutView* calloutView_;
    bool isSelected_ = false;
    ChordEntryTitleView::HidingState hidingState_ = ChordEntryTitleView::HidingState::none;
    bool isHidingOthers_ = false;
    double pinShift_ = 0;
    QWidget* knockoutBox_ = nullptr;
    Tavrin::ClickGestureRecognizer* editGestureRecognizer_ = nullptr;
};

class CompactChordEntryView : public QWidget {
public:
    struct Metrics {
        double titleBottomMargin;
        double calloutHeight;
        static Metrics guitar() { return {1, 40}; }
        static Metrics piano() { return {2, 23}; }
        static Metrics label() { return {4, 6}; }
        static Metrics forSize(ChordSize size, const ChordDisplay& display);
        friend bool operator==(const Metrics&, const Metrics&) = default;
    };

    explicit CompactChordEntryView(Metrics metrics, QWidget* parent = nullptr);
    ~CompactChordEntryView() override;

    std::weak_ptr<CompactChordEntryViewDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<CompactChordEntryViewDelegate> delegate) { delegate_ = std::move(delegate); }

    const ChordDisplay& chordDisplay() const { return chordDisplay_; }
    void setChordDisplay(const ChordDisplay& display);
    ChordSize size() const { return size_; }
    void setSize(ChordSize size);
    const Metrics& metrics() const { return metrics_; }
    void setMetrics(const Metrics& metrics);
    bool isSelected() const { return isSelected_; }
    void setSelected(bool selected);
    bool isHidingOthers() const { return isHidingOthers_; }
    void setHidingOthers(bool hiding);
    // As ChordEntryView's: the pin stays on the chord's place.
    double pinShift() const { return pinShift_; }
    void setPinShift(double shift);

    ChordEntryTitleView* titleView() const { return titleView_; }
    ChordEntryCalloutView* calloutView() const { return calloutView_; }
    QWidget* knockoutBox() const { return knockoutBox_; }
    Tavrin::ClickGestureRecognizer* editGestureRecognizer() const { return editGestureRecognizer_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // As ChordEntryView's: the name and the pin.
    QRectF drawnRect() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The pin under the title, in a view `width` wide, moved left by the shift.
    QRectF pinRect(double width, double pinShift) const;
    void layoutSubviews();
    void handleEditGesture(Tavrin::GestureRecognizer& recognizer);

    std::weak_ptr<CompactChordEntryViewDelegate> delegate_;
    QWidget* knockoutBox_ = nullptr;
    Tavrin::ClickGestureRecognizer* editGestureRecognizer_ = nullptr;
    ChordDisplay chordDisplay_;
    bool isSelected_ = false;
    bool isHidingOthers_ = false;
    double pinShift_ = 0;
    ChordEntryTitleView* titleView_;
    ChordEntryCalloutView* calloutView_;
    Metrics metrics_;
    ChordSize size_ = ChordSize::regular;
};

}  // namespace ZOLTChordDrawing
