/*
 * Draws a song's waveform with its tinted regions and turns presses and drags on it into seeking
 * and scrubbing. The renderer computes bars from the waveform, the overview view caches them as a
 * pixmap, and the controller drops that cache when regions change or the waveform's scan moves on.
 * Mouse input reaches the controller through event filters on the overview and the time labels;
 * the gesture object interprets it, reports to the delegate and returns where the thumb belongs.
 * Playback moves the thumb by another path, through setPosition, which stores a fraction so that
 * the thumb keeps its place when the width changes.
 */
#include "Tesk/Window/WaveformScrubberViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "Platform/NotificationCenter.h"
#include "Tavrin/Resources.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "ZOLTMusicInformationRetrieval/Spectrogram/Waveform.h"
#include "TeskUIKit/ChordStrip/TeskColor.h"

namespace TeskWindow {

namespace {
constexpr const char* kBundle = "TeskWindow";
// Beyond this many points a press becomes a drag.
constexpr double kDragThreshold = 3;

// Takes red from the highest of the three bytes: 0xff8000 gives 255, 128, 0.
QColor rgb(std::uint32_t value) { return QColor((value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff); }

// Goes by the entry's dynamic type; the first match wins, and an entry of no listed type counts as
// other.
OverviewRegionKind kindOf(const TeskRegionEntry& entry) {
    if (dynamic_cast<const TeskMarkerRegionEntry*>(&entry)) return OverviewRegionKind::marker;
    if (dynamic_cast<const TeskChorusRegionEntry*>(&entry)) return OverviewRegionKind::chorus;
    if (dynamic_cast<const TeskVerseRegionEntry*>(&entry)) return OverviewRegionKind::verse;
    if (dynamic_cast<const TeskBridgeRegionEntry*>(&entry)) return OverviewRegionKind::bridge;
    return OverviewRegionKind::other;
}
}  // namespace

// ---- renderer ----

SongOverviewRenderer::SongOverviewRenderer(std::vector<OverviewRegion> regions,
                                           std::shared_ptr<ZOLTMIR::Waveform> waveform, OverviewStyle style)
    : regions_(std::move(regions)), waveform_(std::move(waveform)), style_(style) {}

// Works without a waveform or before it has samples: the values stay zero, the peak stays zero and
// the scaling, which would divide by it, is skipped. Otherwise peaks of 0.1, 0.25 and 0.5 become
// 0.2, 0.5 and 1, and a value that is not finite becomes 0.
void SongOverviewRenderer::render(QPainter& painter, const QRectF& rect, const OverviewColors& colors) const {
    const std::size_t count = overviewBarCount(rect.width(), style_);
    std::vector<float> values(count, 0.0f);
    if (waveform_ && waveform_->sampleCount() > 0) waveform_->fillOverviewBuffer(values, count);
    // The overview's values are peaks; scale them so the loudest bar fills the height.
    float peak = 0;
    for (float v : values) peak = std::max(peak, std::isfinite(v) ? v : 0.0f);
    if (peak > 0)
        for (float& v : values) v = std::isfinite(v) ? v / peak : 0.0f;
    const auto layout =
        layoutOverview(rect.width(), rect.height(), style_, values, waveform_ ? waveform_->sampleCount() : 0, regions_);

    painter.save();
    // The layout is computed from the width and height alone, so its coordinates start at the
    // rectangle's corner.
    painter.translate(rect.topLeft());
    // Rectangles filled one by one: a path of a thousand of them took the raster
    // engine tens of milliseconds, at every block of a waveform's scan.
    const auto fill = [&painter](const std::vector<OverviewRect>& rects, const QColor& color) {
        for (const auto& r : rects) painter.fillRect(QRectF(r.x, r.y, r.width, r.height), color);
    };
    fill(layout.slots, colors.background);
    fill(layout.bars, colors.foreground);
    for (const auto& tint : layout.tints) {
        // A region is shown by drawing the same bars again in its kind's colour, clipped to its
        // bands, so the slots between keep their background. With the odd-even rule, a spot
        // covered by two bands of one kind would fall outside the clip.
        QPainterPath bands;
        bands.setFillRule(Qt::OddEvenFill);
        for (const auto& r : tint.bands) bands.addRect(r.x, r.y, r.width, r.height);
        // Saved and restored for each tint, so that one kind's clip does not limit the next.
        painter.save();
        painter.setClipPath(bands);
        // The dereference relies on the layout giving tints only for kinds that have a colour.
        fill(layout.bars, rgb(*overviewRegionColor(tint.kind)));
        painter.restore();
    }
    painter.restore();
}

std::vector<OverviewRegion> overviewRegions(const TeskNoteEntryStorage& storage, const ZOLTMIR::Waveform& waveform) {
    std::vector<OverviewRegion> regions;
    for (const auto& entry : storage.regionEntries()) {
        if (!entry) continue;
        // Entries are placed in frames, the overview in waveform samples; the waveform does the
        // conversion.
        const auto samples = waveform.sampleRangeForFrameRange({entry->location(), entry->length()});
        regions.push_back({kindOf(*entry), std::int64_t(samples.location), std::int64_t(samples.length)});
    }
    return regions;
}

// ---- views ----

WaveformOverviewView::WaveformOverviewView(std::shared_ptr<SongOverviewRenderer> renderer, QWidget* parent)
    : QWidget(parent), renderer_(std::move(renderer)) {
    setMinimumHeight(22);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Drops just the cached picture. Drawing waits for the next paint event, so several changes in a
// row cost one rendering.
void WaveformOverviewView::rendererDidChange() {
    drawn_ = QPixmap();
    update();
}

void WaveformOverviewView::paintEvent(QPaintEvent* event) {
    if (!renderer_) return;
    const QColor bar = TeskColor::color("scrubberBar", this), slot = TeskColor::color("scrubberSlot", this);
    const double ratio = devicePixelRatioF();
    // Rendered again when the size, the screen's pixel ratio or a colour differs from what was
    // drawn; comparing the colours is what catches a change of appearance.
    if (drawn_.isNull() || drawn_.deviceIndependentSize() != QSizeF(size()) || drawn_.devicePixelRatio() != ratio ||
        bar != drawnBar_ || slot != drawnSlot_) {
        drawn_ = QPixmap(size() * ratio);
        drawn_.setDevicePixelRatio(ratio);
        drawn_.fill(Qt::transparent);
        QPainter painter(&drawn_);
        renderer_->render(painter, QRectF(rect()), {bar, slot});
        drawnBar_ = bar;
        drawnSlot_ = slot;
    }
    QPainter painter(this);
    const QRect area = event->rect();
    // The source rectangle is in the pixmap's own pixels, the target in logical ones: at a ratio
    // of 2, an area 10 wide at x 50 is copied from 20 pixels at 100. Copying just the exposed area
    // keeps the repaints under the moving thumb cheap.
    painter.drawPixmap(area, drawn_, QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio).toRect());
}

ViewportThumbView::ViewportThumbView(QWidget* parent) : QWidget(parent) {
    // The thumb lies on top of the overview; presses on it have to fall through to the overview,
    // whose events the controller filters.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(sizeHint());
}

void ViewportThumbView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = TeskColor::color("scrubberPlayhead", this);
    painter.drawPixmap(rect(), Tavrin::templateImage(kBundle, "playhead.template", size(), tint, devicePixelRatioF()));
}

// ---- scrubber ----

WaveformScrubberViewController::WaveformScrubberViewController(std::shared_ptr<ZOLTMIR::Waveform> waveform,
                                                               std::weak_ptr<TeskNoteEntryStorage> noteEntryStorage,
                                                               QWidget* parent)
    : QWidget(parent),
      waveform_(std::move(waveform)),
      storage_(std::move(noteEntryStorage)),
      renderer_(std::make_shared<SongOverviewRenderer>(std::vector<OverviewRegion>{}, waveform_, OverviewStyle{1, 1})),
      overview_(new WaveformOverviewView(renderer_)),
      thumb_(nullptr),
      elapsed_(new QLabel("0:00")),
      remaining_(new QLabel("0:00")),
      gestures_([this] { return delegate_; }) {
    const QFont digits = Tavrin::monospacedDigitSystemFont(12);
    for (QLabel* label : {elapsed_, remaining_}) {
        label->setFont(digits);
        label->setAlignment(Qt::AlignCenter);
        label->installEventFilter(this);
        label->setCursor(Qt::PointingHandCursor);
    }
    overview_->installEventFilter(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(8);
    row->addWidget(elapsed_);
    row->addWidget(overview_, 1);
    row->addWidget(remaining_);
    // As a child of the overview, the thumb uses the same coordinates as the mouse positions and
    // the gesture span.
    thumb_ = new ViewportThumbView(overview_);
    setElapsedTime(std::nullopt);
    setRemainingTime(std::nullopt);
    reloadRegions();
    followWaveformScan();
    // The storage is held weakly, so it may already be gone; there is then nothing to observe.
    if (auto storage = storage_.lock()) {
        regionObservation_ = storage->didChangeRegionEntriesSignal().observe([this](const Platform::Notification&) {
            reloadRegions();
        });
    }
}

// The observers' callbacks capture this controller and reach its overview, so they are cancelled
// before it goes.
WaveformScrubberViewController::~WaveformScrubberViewController() {
    regionObservation_.cancel();
    waveformGrew_.cancel();
    waveformScanEnded_.cancel();
}

void WaveformScrubberViewController::followWaveformScan() {
    // A waveform read in this run never reports itself complete (only one opened
    // from a finished cache does), so the overview follows the scan's blocks and its end.
    if (!waveform_ || waveform_->isProcessingComplete()) return;
    auto& center = Platform::NotificationCenter::defaultCenter();
    // Dropping the cached picture is enough: the renderer reads the waveform afresh at each
    // rendering.
    auto redraw = [this](const Platform::Notification&) { overview_->rendererDidChange(); };
    waveformGrew_ = center.addObserver(ZOLTMIR::WaveformHasAvailableFramesNotification, waveform_.get(), redraw);
    waveformScanEnded_ = center.addObserver(ZOLTMIR::WaveformDidFinishScanningFileNotification, waveform_.get(), redraw);
}

void WaveformScrubberViewController::reloadRegions() {
    auto storage = storage_.lock();
    // Regions need both the storage and the waveform that converts their frames. If either is
    // missing, an empty list replaces the earlier regions.
    renderer_->setRegions(storage && waveform_ ? overviewRegions(*storage, *waveform_) : std::vector<OverviewRegion>{});
    overview_->rendererDidChange();
}

void WaveformScrubberViewController::setElapsedTime(std::optional<std::int64_t> seconds) {
    // Whole seconds are compared, so updates within one second leave the label's text alone.
    if (shownElapsed_ == seconds) return;
    shownElapsed_ = seconds;
    elapsed_->setText(QString::fromStdString(formatScrubberTime(seconds)));
}

void WaveformScrubberViewController::setRemainingTime(std::optional<std::int64_t> seconds) {
    if (shownRemaining_ == seconds) return;
    shownRemaining_ = seconds;
    remaining_->setText(QString::fromStdString(formatRemainingScrubberTime(seconds)));
}

// A fraction that is not finite counts as 0, and others are held between 0 and 1: 1.2 becomes 1,
// and 0.25 on an overview 400 wide centres the thumb at 100. Gestures move the thumb without
// changing position_, so a resize returns it to the fraction last set here.
void WaveformScrubberViewController::setPosition(double fraction) {
    position_ = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    moveThumbTo(position_ * overview_->width());
}

OverviewSpan WaveformScrubberViewController::span() const { return {0, double(overview_->width())}; }

void WaveformScrubberViewController::moveThumbTo(double center) {
    thumbCenter_ = center;
    const int h = overview_->height();
    // The thumb is 9 wide, so its left edge is 4.5 before the centre, rounded: a centre of 100
    // puts it at 96. At either end of the overview about half of it lies outside and is cut off.
    thumb_->setGeometry(int(std::lround(center - 4.5)), 0, 9, h);
    thumb_->raise();
}

void WaveformScrubberViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // After layout: keep the marker at its fraction of the new width.
    moveThumbTo(position_ * overview_->width());
}

bool WaveformScrubberViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == overview_) {
        // The layout can resize the overview while this widget keeps its size, for instance when a
        // time label gets wider, so resizeEvent alone would not be enough.
        if (event->type() == QEvent::Resize) moveThumbTo(position_ * overview_->width());
        auto* mouse = dynamic_cast<QMouseEvent*>(event);
        if (!mouse) return QWidget::eventFilter(watched, event);
        const double x = mouse->position().x();
        switch (event->type()) {
            case QEvent::MouseButtonPress:
                if (mouse->button() != Qt::LeftButton) break;
                pressed_ = true;
                dragging_ = false;
                pressX_ = x;
                return true;
            case QEvent::MouseMove:
                if (!pressed_) break;
                // Small movements are swallowed until the drag begins: after a press at 100, a
                // move to 102 does nothing and one to 103 starts it. From then on the distance no
                // longer matters, even back at the starting point.
                if (!dragging_ && std::abs(x - pressX_) < kDragThreshold) return true;
                moveThumbTo(gestures_.pan(x, dragging_ ? PanPhase::changed : PanPhase::began, span()));
                // Set after the pan call, which reads the flag to report began once and changed
                // from then on.
                dragging_ = true;
                return true;
            case QEvent::MouseButtonRelease:
                if (!pressed_ || mouse->button() != Qt::LeftButton) break;
                pressed_ = false;
                // A release ends the drag if one began; otherwise the press never went far enough
                // and counts as a tap at the release position.
                if (dragging_)
                    moveThumbTo(gestures_.pan(x, PanPhase::ended, span()));
                else
                    moveThumbTo(gestures_.tap(x, span()));
                dragging_ = false;
                return true;
            default: break;
        }
    } else if ((watched == elapsed_ || watched == remaining_) && event->type() == QEvent::MouseButtonRelease) {
        if (watched == elapsed_)
            gestures_.tapElapsedLabel();
        else
            gestures_.tapRemainingLabel();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace TeskWindow
