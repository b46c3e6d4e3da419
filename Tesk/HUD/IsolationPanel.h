#pragma once

// The isolation popover: the effect state (off, solo, mute), the stereo
// position and width of the isolated part, its frequency band over the live
// isolated spectrum, and the pan envelope of the mix. It can be torn off into
// a window of its own, which comes back where the user last left it.
//
// Also here: the flat, light-grey slider the panel uses (PlainSlider).
//
// Main thread only.

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>
#include <QPointer>
#include <QSlider>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

#include "IsolationModels.h"
#include "Tavrin/Observation.h"
#include "Tavrin/Popover.h"
#include "Tavrin/ViewController.h"

namespace Platform {
class UserDefaults;
}

// A slider whose track is a flat light-grey capsule, whatever the value.
class PlainSlider : public QSlider {
public:
    explicit PlainSlider(Qt::Orientation orientation, QWidget* parent = nullptr);
    static QColor trackColor() { return QColor(0xc7, 0xc7, 0xc7); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The live spectrum in a framed box, and the 20 Hz - 20 kHz log axis.
// One of the panel's Off, Solo and Mute segments, in the palette's button
// colours and the highlight when chosen.
class EffectSegment final : public QAbstractButton {
public:
    EffectSegment(const QString& title, QWidget* parent);
    QSize sizeHint() const override;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    bool keyboardFocus_ = false;
};

class TeskSpectrumEffectView : public QWidget {
public:
    explicit TeskSpectrumEffectView(QWidget* parent = nullptr);
    bool isEnabledForSpectrum() const { return enabled_; }
    // The curve shows only while enabled.
    void setSpectrumEnabled(bool enabled);
    void setSpectrumData(std::shared_ptr<TeskAudio::TeskSpectrumData> data);
    const std::shared_ptr<TeskAudio::TeskSpectrumData>& spectrumData() const { return data_; }
    const FrequencyRangeGeometry& frequencyGeometry() const { return geometry_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    FrequencyRangeGeometry geometry_;

private:
    bool enabled_ = false;
    std::shared_ptr<TeskAudio::TeskSpectrumData> data_;
};

// The spectrum with a band on top: drag a handle, slide the band, or sweep out a new one.
class TeskVocalRemovalSettingsView : public TeskSpectrumEffectView {
    Q_OBJECT
public:
    explicit TeskVocalRemovalSettingsView(QWidget* parent = nullptr);
    double lowFrequency() const { return geometry_.lowFrequency; }
    double highFrequency() const { return geometry_.highFrequency; }
    // Stored as given (no limits, no signal); a bound change from elsewhere animates when `animated`.
    void setFrequencyRange(double low, double high, bool animated = false);
    bool isDragging() const { return dragging_ != Drag::none; }

Q_SIGNALS:
    // Every change the user makes, at each step of a drag.
    void frequencyRangeChanged(double low, double high);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void updateCursor(double x, double y);
    enum class Drag { none, low, high, shift, create };
    Drag dragging_ = Drag::none;
    double clickX_ = 0, rememberedLow_ = 0, rememberedHigh_ = 0;
    // A press that has not moved yet changes nothing.
    bool moved_ = false;
    QTimer animation_;
    double animFromLow_ = 0, animToLow_ = 0, animFromHigh_ = 0, animToHigh_ = 0;
    int animStep_ = 0;
};

// Draws the pan power spread: how the band's power spreads from hard left to hard right.
class PanEnvelopeRenderer {
public:
    void setPowerSpread(MirethPannedPowerSpread spread) { spread_ = std::move(spread); }
    void setEffectOn(bool on) { effectOn_ = on; }
    // The selected pan range, drawn as a band.
    void setSelection(float pan, float width) { pan_ = pan, width_ = width; }
    QImage panEnvelopeImage(QSize size, double devicePixelRatio = 1.0) const;

private:
    MirethPannedPowerSpread spread_{0};
    bool effectOn_ = false;
    float pan_ = 0, width_ = 0.25f;
};

// The controls of the panel, over a view data object.
class MirethSettingsViewController : public Tavrin::ViewController {
public:
    void setViewData(std::shared_ptr<MirethViewData> viewData);
    const std::shared_ptr<MirethViewData>& viewData() const { return viewData_; }
    QButtonGroup* effectSegmentedControl() const { return effect_; }
    QSlider* panSlider() const { return pan_; }
    QSlider* widthSlider() const { return width_; }
    QLabel* frequencyRangeLabel() const { return label_; }
    TeskVocalRemovalSettingsView* frequencyRangeSlider() const { return range_; }
    // The spectrum feed runs while the panel shows.
    void setSpectrumFeedActive(bool active);

protected:
    QWidget* loadView() override;

private:
    void bindViewData();
    std::shared_ptr<MirethViewData> viewData_;
    QPointer<QButtonGroup> effect_;
    QPointer<QSlider> pan_, width_;
    QPointer<QLabel> label_;
    QPointer<TeskVocalRemovalSettingsView> range_;
    std::vector<Tavrin::Observation> bindings_;
    Tavrin::Observation spectrum_;
    bool feedActive_ = false;
};

class MirethViewControllerDelegate {
public:
    virtual ~MirethViewControllerDelegate() = default;
    virtual void isolationPopoverDidDetach(Tavrin::Popover& popover) = 0;
    virtual void isolationPopoverDidClose() = 0;
};

// The popover's content: the pan envelope over the settings panel.
class MirethViewController : public Tavrin::ViewController, public Tavrin::PopoverDelegate {
public:
    // Where the torn-off window's place is remembered; the standard defaults when null.
    explicit MirethViewController(std::shared_ptr<Platform::UserDefaults> defaults = nullptr);
    void setSettingsController(std::shared_ptr<TeskAudio::MirethSettingsController> controller);
    const std::shared_ptr<TeskAudio::MirethSettingsController>& settingsController() const { return settings_; }
    void setPlaybackActive(bool active);
    // Keeps the settings controller and the playing state equal to the latest
    // values sent, for as long as this controller lives.
    void follow(const Platform::Signal<std::shared_ptr<TeskAudio::MirethSettingsController>>& controllers,
                const Platform::Signal<bool>& playing);
    void setDelegate(std::weak_ptr<MirethViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    MirethSettingsViewController& settingsPanel() { return *panel_; }
    QLabel* panEnvelopeView() const { return envelope_; }
    int renderCount() const { return renders_; }

    bool popoverShouldDetach(Tavrin::Popover&) override { return true; }
    void popoverDidDetach(Tavrin::Popover& popover) override;
    void popoverWillClose(Tavrin::Popover& popover) override;
    void popoverDidClose(Tavrin::Popover& popover) override;

    static constexpr int kWidth = 450, kHeight = 430;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    class View;
    void setVisible(bool visible);
    void requestRender();
    void render();
    std::shared_ptr<Platform::UserDefaults> defaults_;
    std::shared_ptr<TeskAudio::MirethSettingsController> settings_;
    std::shared_ptr<MirethSettingsViewController> panel_;
    std::weak_ptr<MirethViewControllerDelegate> delegate_;
    PanEnvelopeRenderer renderer_;
    QPointer<QLabel> envelope_;
    QTimer sampleTimer_, throttle_;
    bool playbackActive_ = false, visible_ = false, pending_ = false;
    int renders_ = 0;
    std::vector<Tavrin::Observation> stateObservations_;
    std::vector<Tavrin::Observation> following_;
};

// Where a remembered torn-off panel reopens: the remembered frame, moved and
// shrunk to lie within the available area of the screen it was on, or of the
// first screen when it is on none any more (a display unplugged, a smaller
// resolution).
QRect placeOnScreen(const QRect& remembered, const std::vector<QRect>& availableScreens);
