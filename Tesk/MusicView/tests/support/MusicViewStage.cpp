#include "support/MusicViewStage.h"

#include <QResizeEvent>
#include <QScrollBar>

#include <cmath>

namespace MusicViewTests {

using namespace TeskMusicView;

class MusicViewStage::Host final : public MusicViewportHost {
public:
    explicit Host(MusicViewStage* stage) : stage_(stage) {}
    bool isViewLoaded() const override { return true; }
    double rootFrameWidth() const override { return stage_->width(); }
    double rootBoundsWidth() const override { return stage_->width(); }
    std::optional<ViewportRect> noteEntryClipBounds() const override {
        const QScrollArea* area = stage_->noteScroll_;
        const double height = area->viewport()->height();
        const double y = stage_->noteSurface_->height() - (area->verticalScrollBar()->value() + height);
        return ViewportRect{double(area->horizontalScrollBar()->value()), y, double(area->viewport()->width()), height};
    }
    std::optional<ViewportRect> playheadVisibleRect() const override {
        const QScrollArea* area = stage_->playheadScroll_;
        return ViewportRect{double(area->horizontalScrollBar()->value()), 0, double(area->viewport()->width()),
                            double(area->viewport()->height())};
    }
    void setContentSize(double width, double height) override {
        const QSize size(int(std::ceil(width)), int(std::ceil(height)));
        stage_->noteSurface_->resize(size);
        stage_->keyboard_->resize(TeskKeyboardLayer::preferredWidth, size.height());
        stage_->playheads_->resize(size.width(), stage_->playheadScroll_->height());
        if (auto* view = stage_->display_ ? stage_->display_->metalView() : nullptr) view->update();
    }
    void scrollNoteEntryTo(double x) override { stage_->scrollTo(x); }
    void invalidateLaneLayouts(double, double) override {}

private:
    MusicViewStage* stage_;
};

MusicViewStage::MusicViewStage(std::shared_ptr<ZOLTMIR::Spectrogram> spectrogram,
                               std::shared_ptr<TeskAudio::TeskPlaybackController> playback, int notationHeight,
                               QWidget* parent)
    : QWidget(parent),
      playback_(std::move(playback)),
      host_(std::make_shared<Host>(this)),
      viewport_(std::make_unique<MusicViewport>(host_)),
      background_(new TeskSpectrogramBackgroundView(this)),
      noteScroll_(new QScrollArea(this)),
      noteSurface_(new QWidget),
      keyboard_(new TeskKeyboardLayer(noteSurface_)),
      playheadScroll_(new TeskPlayheadContainerScrollView(this)),
      playheads_(new TeskPlayheadContainerView),
      notation_(new TeskNotationBackgroundView(this)),
      notationHeight_(notationHeight) {
    setAutoFillBackground(true);
    viewport_->setSpectrogram(spectrogram);
    viewport_->setPlaybackInfoManager(playback_);
    viewport_->setBeatsInfoManager(playback_);

    // The note surface scrolls over the spectrogram, which shows through it.
    noteScroll_->setFrameShape(QFrame::NoFrame);
    noteScroll_->setHorizontalScrollBar(new ZOLTScroller(Qt::Horizontal));
    noteScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    noteScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    noteScroll_->setWidgetResizable(false);
    noteScroll_->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    noteScroll_->viewport()->setAutoFillBackground(false);
    noteScroll_->setWidget(noteSurface_);
    // Set after setWidget, which turns it on.
    noteSurface_->setAutoFillBackground(false);
    keyboard_->setMusicViewportManager(viewport_.get());
    playheadScroll_->setWidget(playheads_);
    playheads_->setAutoFillBackground(false);
    playheads_->setViewportManager(viewport_.get());

    // The playhead lane scrolls in step; the keyboard strip stays at the visible left edge.
    connect(noteScroll_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        playheadScroll_->horizontalScrollBar()->setValue(value);
        keyboard_->move(value, 0);
    });
    connect(playheadScroll_->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { noteScroll_->horizontalScrollBar()->setValue(value); });

    display_ = TeskMetalSpectrogramDisplayController::create(spectrogram, viewport_.get(), nullptr);
    auto* view = display_->makeViewWithFrame(noteScroll_->viewport()->geometry(), this);
    view->stackUnder(noteScroll_);
    background_->lower();
    display_->setControllingView(noteScroll_);
    layOut();
    viewport_->recalculateViewBounds();
    display_->setIntensity(0.25);
    display_->setPitchAdjustment(playback_ ? playback_->combinedPitchAdjustment() : 0.0);
    playheads_->setTranscriptionCursorInfo(playback_);
    playheads_->setPlaybackInfoManager(playback_);
}

MusicViewStage::~MusicViewStage() { display_->setControllingView(nullptr); }

void MusicViewStage::layOut() {
    const double noteHeight = viewport_->spectrogram()
                                  ? 8.0 * (viewport_->endNote() - viewport_->startNote())
                                  : 0.0;
    const int scroller = noteScroll_->horizontalScrollBar()->sizeHint().height();
    const int laneHeight = std::max(0, std::min(height() - notationHeight_, int(noteHeight) + scroller));
    noteScroll_->setGeometry(0, 0, width(), laneHeight);
    const QRect clip(0, 0, width(), std::max(0, laneHeight - scroller));
    background_->setGeometry(clip);
    if (auto* view = display_ ? display_->metalView() : nullptr) view->setGeometry(clip);
    playheadScroll_->setGeometry(clip);
    playheads_->resize(std::max(playheads_->width(), width()), clip.height());
    notation_->setGeometry(0, laneHeight, width(), height() - laneHeight);
}

void MusicViewStage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
    viewport_->recalculateViewBounds();
}

void MusicViewStage::scrollTo(double x, std::optional<double> yFromBottom) {
    noteScroll_->horizontalScrollBar()->setValue(int(std::lround(x)));
    if (yFromBottom) {
        const double top = noteSurface_->height() - (*yFromBottom + noteScroll_->viewport()->height());
        noteScroll_->verticalScrollBar()->setValue(int(std::lround(top)));
    }
}

}  // namespace MusicViewTests
