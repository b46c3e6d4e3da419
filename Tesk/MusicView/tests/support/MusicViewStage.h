#pragma once

// The music view controller over a rendered song, without a document, for the
// tests, the pictures and the benchmark: the note lane on top (no timeline
// lane), the notation below it. The stage is a window that the controller's
// view fills.

#include <QWidget>

#include <memory>

#include "Tesk/MusicView/ZOLTSpectrogramViewController.h"

namespace MusicViewTests {

class MusicViewStage : public QWidget {
public:
    // A notation height of 94 shows the tablature lane.
    MusicViewStage(std::shared_ptr<ZOLTMIR::Spectrogram> spectrogram,
                   std::shared_ptr<TeskAudio::TeskPlaybackController> playback, int notationHeight = 0,
                   std::shared_ptr<TeskNoteEntryStorage> storage = nullptr, QWidget* parent = nullptr);
    ~MusicViewStage() override;

    TeskMusicView::ZOLTSpectrogramViewController& controller() { return *controller_; }
    TeskMusicView::MusicViewport& viewport() { return controller_->viewport(); }
    TeskMusicView::TeskMetalSpectrogramDisplayController& display() { return *controller_->display(); }
    TeskMusicView::TeskMetalSpectrogramView* spectrogramView() const { return controller_->spectrogramView(); }
    TeskMusicView::TeskKeyboardLayer* keyboard() const { return controller_->keyboard(); }
    TeskMusicView::TeskPlayheadContainerView* playheads() const { return controller_->playheadContainerView(); }
    QScrollArea* noteScrollView() const { return controller_->noteEntryContainerScrollView(); }
    QScrollArea* playheadScrollView() const { return controller_->playheadContainerScrollView(); }
    TeskMusicView::TeskNoteEntryContainerView* noteSurface() const { return controller_->noteEntryContainerView(); }

    // Scrolls the lanes so that x is the left edge, and the note surface so that
    // y (from the bottom) is the bottom edge.
    void scrollTo(double x, std::optional<double> yFromBottom = std::nullopt) { controller_->scrollTo(x, yFromBottom); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<TeskMusicView::ZOLTSpectrogramViewController> controller_;
};

}  // namespace MusicViewTests
