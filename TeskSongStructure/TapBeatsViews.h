#pragma once

// The tap-the-downbeats sheet: a waveform panel of the whole song that scrolls
// under a fixed playhead while the song plays, with marks for the bars the song
// has and for the downbeats tapped in this attempt; the panel is the tap target
// while an attempt runs. Below it the beats per bar and one button that starts,
// stops or repeats an attempt; then the done button.
//
// Main thread only.

#include <QWidget>

#include <functional>
#include <memory>

#include "Tavrin/Views.h"
#include "TeskSongStructure/Core/TapBeatsModel.h"
#include "TeskSongStructure/SharedViews.h"

class QLabel;

namespace TeskSongStructure {

class TapWaveformView : public Tavrin::CustomView {
public:
    static constexpr double kHeadDiameter = 11, kHeadBand = 14, kCornerRadius = 20;
    static constexpr double kInactiveOpacity = 0.2, kPressedScale = 0.9;

    explicit TapWaveformView(std::shared_ptr<TapBeatsModel> model, QWidget* parent = nullptr);
    // How far the song is shifted right: the playhead's share of the song sits mid-panel.
    double waveformOffset() const;
    // The x of a share of the song in the panel.
    double xForPosition(double position) const;
    bool isPressed() const { return touchDown_; }

protected:
    void renderContents(QPainter& painter, const QRectF& dirty) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void render();
    std::shared_ptr<TapBeatsModel> model_;
    bool touchDown_ = false;
};

class TapBeatsView : public QWidget {
public:
    explicit TapBeatsView(std::shared_ptr<TapBeatsModel> model, QWidget* parent = nullptr);
    TapWaveformView* waveformView() const { return waveform_; }
    FullWidthButton* recordButton() const { return record_; }
    IncrementingView* beatsPerBarField() const { return beatsPerBar_; }

private:
    void render();
    std::shared_ptr<TapBeatsModel> model_;
    TapWaveformView* waveform_;
    IncrementingView* beatsPerBar_;
    FullWidthButton* record_;
};

// The sheet: its title, the panel with its footer, and the done button, which is
// disabled while an attempt runs.
class TapBeatsSheetView : public QWidget {
public:
    TapBeatsSheetView(std::shared_ptr<TapBeatsModel> model, std::function<void()> done, QWidget* parent = nullptr);
    TapBeatsView* tapBeatsView() const { return tapBeats_; }
    FullWidthButton* doneButton() const { return done_; }
    // Why the last attempt's taps were not taken; hidden while there is nothing to say.
    QLabel* refusalLabel() const { return refusal_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::shared_ptr<TapBeatsModel> model_;
    VisualEffectBlur* background_;
    TapBeatsView* tapBeats_;
    QLabel* refusal_;
    FullWidthButton* done_;
};

}  // namespace TeskSongStructure
