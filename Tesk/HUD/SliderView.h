#pragma once

// The strip's horizontal slider: a slot with a knob, tick marks above it (one
// emphasised), a value label under it, minus and plus accessories at its
// ends, and a callout bubble over the knob. It knows only a position from 0
// to 1; its model gives the texts and ticks and decides what clicks, drags
// and steps mean. A drag shows the callout until it ends; every other change
// flashes it.
//
// Keyboard: Left/Down and Right/Up step, like the accessories.
//
// Main thread only.

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "SliderControlModels.h"
#include "SliderGeometry.h"
#include "Tavrin/Observation.h"
#include "Tavrin/ViewController.h"
#include "ControlStripElementViewController.h"

class QGraphicsOpacityEffect;
class QPropertyAnimation;

class SliderView : public QWidget {
    Q_OBJECT
public:
    struct Style {
        QColor knobColor, slotColor, tickColor, primaryTickColor, valueLabelColor, valueLabelValueColor;
        QColor calloutBackgroundColor;
        QFont valueLabelFont, calloutFont;
        SliderGeometry::Metrics metrics;
        // The display's colours; a purple callout.
        static Style defaultStyle();
    };

    // `extendedHangTime`: the callout stays 3 seconds without fading instead of 1 second fading.
    SliderView(Style style, bool extendedHangTime, QWidget* parent = nullptr);
    ~SliderView() override;

    // Not owned; the slider reads it on every reload.
    void setModel(SliderControlModel* model);
    SliderControlModel* model() const { return model_; }

    double value() const { return value_; }
    // The model's ticks, value and texts.
    void reloadData();
    // After a change from outside: flashes the callout (not during a drag, not without a window).
    void animateChange();

    bool isPerformingContinuousUpdates() const { return dragging_; }
    bool stepUp() { return step(true); }
    bool stepDown() { return step(false); }
    // Whether the value label sits at the slot's right end (it moves away from the knob).
    bool isValueLabelPinnedRight() const { return labelRight_; }
    SliderGeometry geometry() const;

    // The bubble over the knob; lives in the window's top widget while shown.
    QWidget* callout() const;
    bool isCalloutVisible() const;
    QString calloutText() const;
    double calloutFlashDuration() const { return flashSeconds_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {200, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Callout;
    bool step(bool up);
    void setUserValue(double position);
    void flipLabelIfCovered();
    void showCallout();
    void hideCallout();
    void flashCallout();
    void placeCallout();
    void updateAccessibility();
    SliderGeometry::Rect valueLabelRect() const;

    Style style_;
    SliderControlModel* model_ = nullptr;
    double value_ = 0.8;
    bool dragging_ = false;
    bool pressArmed_ = false;
    bool labelRight_ = false;
    double flashSeconds_ = 1.0;
    bool fade_ = true;
    QPointF pressPoint_;
    Callout& bubble() const;
    mutable QPointer<Callout> callout_;
};

// A slider control of the strip: its view is a SliderView over the model,
// reloaded whenever the model reports a change.
class SliderViewController : public ControlStripElementViewController {
public:
    // The model outlives nothing: the controller owns it.
    explicit SliderViewController(std::unique_ptr<SliderControlModel> model, std::shared_ptr<Platform::UserDefaults> defaults = nullptr);
    std::optional<std::string> stripIdentifier() const override { return model_->stripIdentifier(); }
    std::optional<std::string> subheading() const override;
    SliderControlModel& model() { return *model_; }
    SliderView* slider() { return qobject_cast<SliderView*>(view()); }
    QSize contentSize() override { return {360, view()->sizeHint().height()}; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    std::unique_ptr<SliderControlModel> model_;
    std::shared_ptr<Platform::UserDefaults> defaults_;
    Tavrin::Observation changes_;
};

// The three slider controls over the display's roles.
std::shared_ptr<SliderViewController> makeSpeedControl(Platform::Property<std::shared_ptr<TeskAudio::PlaybackControl>>& role);
std::shared_ptr<SliderViewController> makeTransposeControl(
    Platform::Property<std::shared_ptr<TeskAudio::TranspositionControl>>& transposition,
    Platform::Property<std::shared_ptr<TeskAudio::TeskKeyInfo>>& keyInfo);
std::shared_ptr<SliderViewController> makePitchControl(Platform::Property<std::shared_ptr<TeskAudio::PitchAdjustmentControl>>& role);
