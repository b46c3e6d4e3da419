#pragma once

// The music view's lanes put together as the window will put them, for the
// tests, the pictures and the benchmark: the spectrogram view under a scrolled
// note surface that carries the keyboard strip at its visible left edge, the
// playhead container in its own scroll view kept in step, and the notation
// background below. It is the viewport's host (sizes, scrolling) and drives the
// spectrogram display as the music view controller does.

#include <QScrollArea>
#include <QWidget>

#include <memory>

#include "Tesk/MusicView/Core/MusicViewport.h"
#include "Tesk/MusicView/TeskKeyboardLayer.h"
#include "Tesk/MusicView/TeskMetalSpectrogramDisplayController.h"
#include "Tesk/MusicView/TeskMusicViewBackgrounds.h"
#include "Tesk/MusicView/TeskPlayheadContainerView.h"
#include "TeskAudio/PlaybackController/TeskPlaybackController.h"

namespace MusicViewTests {

class MusicViewStage : public QWidget {
public:
    MusicViewStage(std::shared_ptr<ZOLTMIR::Spectrogram> spectrogram,
                   std::shared_ptr<TeskAudio::TeskPlaybackController> playback, int notationHeight = 0,
                   QWidget* parent = nullptr);
    ~MusicViewStage() override;

    TeskMusicView::MusicViewport& viewport() { return *viewport_; }
    TeskMusicView::TeskMetalSpectrogramDisplayController& display() { return *display_; }
    TeskMusicView::TeskMetalSpectrogramView* spectrogramView() const { return display_->metalView(); }
    TeskMusicView::TeskKeyboardLayer* keyboard() const { return keyboard_; }
    TeskMusicView::TeskPlayheadContainerView* playheads() const { return playheads_; }
    QScrollArea* noteScrollView() const { return noteScroll_; }
    QScrollArea* playheadScrollView() const { return playheadScroll_; }
    QWidget* noteSurface() const { return noteSurface_; }

    // Scrolls the lanes so that x is the left edge, and the note surface so that
    // y (from the bottom) is the bottom edge.
    void scrollTo(double x, std::optional<double> yFromBottom = std::nullopt);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Host;
    void layOut();

    std::shared_ptr<TeskAudio::TeskPlaybackController> playback_;
    std::shared_ptr<Host> host_;
    std::unique_ptr<TeskMusicView::MusicViewport> viewport_;
    TeskMusicView::TeskSpectrogramBackgroundView* background_;
    QScrollArea* noteScroll_;
    QWidget* noteSurface_;
    TeskMusicView::TeskKeyboardLayer* keyboard_;
    TeskMusicView::TeskPlayheadContainerScrollView* playheadScroll_;
    TeskMusicView::TeskPlayheadContainerView* playheads_;
    TeskMusicView::TeskNotationBackgroundView* notation_;
    int notationHeight_;
    std::shared_ptr<TeskMusicView::TeskMetalSpectrogramDisplayController> display_;
};

}  // namespace MusicViewTests
