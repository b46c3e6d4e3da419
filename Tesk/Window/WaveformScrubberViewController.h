#pragma once

// The waveform scrubber: the elapsed time, an overview of the whole song's
// waveform with its regions tinted, a playhead marker over it and the
// remaining time. Clicks and drags on the overview and clicks on the labels are
// reported to the delegate; the host feeds the times and the position.

#include <QPixmap>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "Platform/Subscription.h"
#include "Tesk/Window/Core/WaveformScrubber.h"

class QLabel;
class TeskNoteEntryStorage;

namespace ZOLTMIR {
class Waveform;
}

namespace TeskWindow {

struct OverviewColors {
    QColor foreground;
    QColor background;
};

// Draws the overview of a waveform with the regions' tints.
class SongOverviewRenderer {
public:
    SongOverviewRenderer(std::vector<OverviewRegion> regions, std::shared_ptr<ZOLTMIR::Waveform> waveform,
                         OverviewStyle style);
    void render(QPainter& painter, const QRectF& rect, const OverviewColors& colors) const;
    void setRegions(std::vector<OverviewRegion> regions) { regions_ = std::move(regions); }
    const std::vector<OverviewRegion>& regions() const { return regions_; }
    const OverviewStyle& style() const { return style_; }

private:
    std::vector<OverviewRegion> regions_;
    std::shared_ptr<ZOLTMIR::Waveform> waveform_;
    OverviewStyle style_;
};

// The regions of a storage in waveform samples.
std::vector<OverviewRegion> overviewRegions(const TeskNoteEntryStorage& storage, const ZOLTMIR::Waveform& waveform);

class WaveformOverviewView : public QWidget {
public:
    explicit WaveformOverviewView(std::shared_ptr<SongOverviewRenderer> renderer, QWidget* parent = nullptr);
    const std::shared_ptr<SongOverviewRenderer>& renderer() const { return renderer_; }
    // Draws the renderer's song again: its waveform grew or its regions changed.
    void rendererDidChange();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The whole song drawn once: the playhead's marker moves over it several
    // times a second while playing, and each move repaints the strip it leaves.
    QPixmap drawn_;
    QColor drawnBar_, drawnSlot_;
    std::shared_ptr<SongOverviewRenderer> renderer_;
};

// The playhead marker; it never takes mouse events.
class ViewportThumbView : public QWidget {
public:
    explicit ViewportThumbView(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {9, 30}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

class WaveformScrubberViewController : public QWidget {
public:
    WaveformScrubberViewController(std::shared_ptr<ZOLTMIR::Waveform> waveform,
                                   std::weak_ptr<TeskNoteEntryStorage> noteEntryStorage, QWidget* parent = nullptr);
    ~WaveformScrubberViewController() override;

    void setDelegate(WaveformScrubberDelegate* delegate) { delegate_ = delegate; }
    WaveformScrubberDelegate* delegate() const { return delegate_; }

    // Whole seconds; none shows "0:00".
    void setElapsedTime(std::optional<std::int64_t> seconds);
    void setRemainingTime(std::optional<std::int64_t> seconds);
    double position() const { return position_; }
    void setPosition(double fraction);

    WaveformOverviewView* waveformView() const { return overview_; }
    ViewportThumbView* thumb() const { return thumb_; }
    QLabel* elapsedTimeLabel() const { return elapsed_; }
    QLabel* remainingTimeLabel() const { return remaining_; }
    const std::shared_ptr<SongOverviewRenderer>& songRenderer() const { return renderer_; }
    // The marker's centre from the overview's leading edge.
    double thumbCenter() const { return thumbCenter_; }

    void reloadRegions();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void moveThumbTo(double center);
    void followWaveformScan();
    OverviewSpan span() const;

    std::shared_ptr<ZOLTMIR::Waveform> waveform_;
    std::weak_ptr<TeskNoteEntryStorage> storage_;
    WaveformScrubberDelegate* delegate_ = nullptr;
    std::shared_ptr<SongOverviewRenderer> renderer_;
    WaveformOverviewView* overview_;
    ViewportThumbView* thumb_;
    QLabel* elapsed_;
    QLabel* remaining_;
    // What the labels show, in whole seconds: the playhead's many moves a second
    // change them once a second, and only then are they written again.
    std::optional<std::optional<std::int64_t>> shownElapsed_, shownRemaining_;
    ScrubberGestures gestures_;
    double position_ = 0;
    double thumbCenter_ = 0;
    bool pressed_ = false;
    bool dragging_ = false;
    double pressX_ = 0;
    Platform::Subscription regionObservation_;
    Platform::Subscription waveformGrew_, waveformScanEnded_;
};

}  // namespace TeskWindow
