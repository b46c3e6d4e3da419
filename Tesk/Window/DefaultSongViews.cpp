/*
 * Draws a song overview with a playhead and builds a centred text panel, both handed out as
 * interface objects by the two factory functions at the end. The overview widget repaints on a
 * timer and asks the document for its current state in each paint, so it needs no change notices.
 * A click goes the other way: from a point to a fraction, to a frame, to the playback control. The
 * interface objects watch their widgets through QPointer, because a Qt parent may delete a widget
 * first.
 */
#include "Tesk/Window/DefaultSongViews.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "Tavrin/Resources.h"
#include "Tesk/Document/TeskDocument.h"
#include "Tesk/Window/WaveformScrubberViewController.h"
#include "TeskUIKit/ChordStrip/TeskColor.h"

namespace TeskWindow {

namespace {

class SongOverviewView : public QWidget {
public:
    // The document is held weakly: the widget is deleted from the event loop and may outlive it,
    // so each use has to lock the pointer and check it.
    explicit SongOverviewView(std::weak_ptr<TeskDocument> document) : document_(std::move(document)) {
        setObjectName("SongOverviewMusicView");
        setMinimumHeight(120);
        setAutoFillBackground(true);
        // The waveform fills in while the song is read; the playhead moves while it plays.
        auto* timer = new QTimer(this);
        // Ten repaints a second. The timer is a child of the widget and goes away with it, so its
        // callback can't reach a deleted view.
        timer->setInterval(100);
        connect(timer, &QTimer::timeout, this, [this] { update(); });
        timer->start();
    }
    bool transcribeLayout = false;
    std::int64_t reflectedFrame = -1;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        auto document = document_.lock();
        // The margin of 16 has to match the one in mouseReleaseEvent, or clicks would land beside
        // the place the playhead is drawn.
        const QRectF area = QRectF(rect()).adjusted(16, 16, -16, -16);
        painter.fillRect(rect(), TeskColor::color("headsUpBackground", this));
        if (!document) return;
        auto waveform = document->waveform();
        // A new renderer is made only when the document hands out another waveform object. Keeping
        // the old pointer also keeps that object alive, so a new waveform can't take its address
        // and pass for it.
        if (!renderer_ || rendererWaveform_ != waveform) {
            renderer_ = std::make_shared<SongOverviewRenderer>(std::vector<OverviewRegion>{}, waveform, OverviewStyle{2, 1});
            rendererWaveform_ = waveform;
        }
        // The regions are set again in each paint, so edited ones show up without a new renderer.
        if (waveform && document->noteEntryStorage())
            renderer_->setRegions(overviewRegions(*document->noteEntryStorage(), *waveform));
        renderer_->render(painter, area,
                          {TeskColor::color("scrubberBar", this), TeskColor::color("scrubberSlot", this)});
        if (auto playback = document->playbackInfoManager(); playback && playback->totalFrames() > 0) {
            // Both counts become double first, as integer division would give 0 until the last
            // frame. In a widget 464 wide the area is 432, so a quarter of the song draws the line
            // at 16 + 108 = 124.
            const double fraction = double(playback->currentFrame()) / double(playback->totalFrames());
            const double x = area.left() + std::clamp(fraction, 0.0, 1.0) * area.width();
            painter.setPen(QPen(TeskColor::color("scrubberPlayhead", this), 2));
            painter.drawLine(QPointF(x, area.top() - 8), QPointF(x, area.bottom() + 8));
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        auto document = document_.lock();
        if (!document || event->button() != Qt::LeftButton) return;
        auto control = document->playbackControl();
        if (!control) return;
        const QRectF area = QRectF(rect()).adjusted(16, 16, -16, -16);
        // The reverse of the playhead's formula: x = 124 in a 464 wide widget gives 108 / 432 =
        // 0.25. Clicks in the margins clamp to the start or the end.
        const double fraction = std::clamp((event->position().x() - area.left()) / area.width(), 0.0, 1.0);
        // The frame is empty when the fraction is not a number, as 0 / 0 is for a click at x = 16
        // in a widget just 32 wide; no seek happens then.
        if (auto frame = frameForFraction(fraction, control->totalFrames())) control->seekToFrame(*frame);
        update();
    }

private:
    std::weak_ptr<TeskDocument> document_;
    std::shared_ptr<SongOverviewRenderer> renderer_;
    std::shared_ptr<ZOLTMIR::Waveform> rendererWaveform_;
};

class SongOverviewMusicView final : public SongMusicView {
public:
    // shared_from_this throws unless a shared_ptr already owns the document, so one built on the
    // stack can't be passed here.
    explicit SongOverviewMusicView(TeskDocument& document)
        : view_(new SongOverviewView(std::static_pointer_cast<TeskDocument>(document.shared_from_this()))) {}
    ~SongOverviewMusicView() override {
        // Deletion waits for the event loop, so the widget isn't destroyed in the middle of one of
        // its own event handlers. The pointer is null if a parent has already deleted it.
        if (view_) view_->deleteLater();
    }
    QWidget* view() override { return view_; }
    void displayListenViewMode() override {
        if (view_) view_->transcribeLayout = false;
    }
    void displayTranscribeViewMode() override {
        if (view_) view_->transcribeLayout = true;
    }
    void reflectCurrentFrame(std::int64_t frame) override {
        if (!view_) return;
        view_->reflectedFrame = frame;
        view_->update();
    }

private:
    QPointer<SongOverviewView> view_;
};

class SongViewPanel final : public HostedSongView {
public:
    SongViewPanel(const QString& title, const QString& text) : view_(new QWidget) {
        view_->setObjectName("SongViewPanel");
        // The layout makes the labels children of the panel when they are added, so deleting the
        // panel frees them too.
        auto* column = new QVBoxLayout(view_);
        auto* heading = new QLabel(title);
        heading->setFont(Tavrin::systemFont(20, QFont::DemiBold));
        auto* body = new QLabel(text);
        body->setWordWrap(true);
        for (QLabel* label : {heading, body}) label->setAlignment(Qt::AlignCenter);
        // This stretch and the equal one after the labels share the spare height and keep the text
        // in the middle.
        column->addStretch(1);
        column->addWidget(heading);
        column->addWidget(body);
        column->addStretch(1);
    }
    ~SongViewPanel() override {
        if (view_) view_->deleteLater();
    }
    QWidget* view() override { return view_; }

private:
    QPointer<QWidget> view_;
};
}  // namespace

std::unique_ptr<SongMusicView> makeSongOverviewMusicView(TeskDocument& document) {
    return std::make_unique<SongOverviewMusicView>(document);
}

std::unique_ptr<HostedSongView> makeSongViewPanel(const QString& title, const QString& text) {
    return std::make_unique<SongViewPanel>(title, text);
}

}  // namespace TeskWindow
