#include "TeskUIKit/Timeline/TimelineItemViews.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <map>

#include "Tavrin/Constraints.h"
#include "TeskUIKit/Core/Timeline/TimelineCollectionViewLayout.h"
#include "TeskUIKit/Timeline/TimelineColors.h"
#include "TeskUIKit/Timeline/WaveformOverviewDrawing.h"
#include "ZOLTMusicInformationRetrieval/Spectrogram/Waveform.h"

// ---- tick mark ----

QWidget* TimelineTickMarkView::loadView() {
    line_ = new Tavrin::RectView(TimelineColors::minorTick());
    return line_;
}

void TimelineTickMarkView::setMajor(bool major) {
    major_ = major;
    view();
    line_->setColor(major ? TimelineColors::majorTick() : TimelineColors::minorTick());
}

// ---- tick label ----

TimelineTickLabelView::TimelineTickLabelView() = default;

namespace {
QFont tickLabelFont() { return Tavrin::monospacedDigitSystemFont(10, Tavrin::regularWeight); }
}  // namespace

double TimelineTickLabelView::textWidth(const std::string& text) {
    // Asked at every zoom step for the song's widest label; labels are made on the main thread.
    static std::map<std::string, double> measured;
    if (const auto found = measured.find(text); found != measured.end()) return found->second;
    Tavrin::Label label(tickLabelFont(), TimelineColors::label());
    label.setText(QString::fromStdString(text));
    const double width = std::ceil(label.intrinsicContentSize().width);
    if (measured.size() > 64) measured.clear();
    measured.emplace(text, width);
    return width;
}

void TimelineTickLabelView::addContentSubviewsToContainer(QWidget* container) {
    label_ = new Tavrin::Label(tickLabelFont(), TimelineColors::label(), container);
    label_->setKeepsDrawing(true);  // its text is not set again at each scroll step
    Tavrin::activate(Tavrin::embeddingConstraints(label_, container));
}

void TimelineTickLabelView::setText(const std::string& text) {
    view();
    label_->setText(QString::fromStdString(text));
}

Tavrin::LayoutAttributesPtr TimelineTickLabelView::preferredLayoutAttributesFitting(
    Tavrin::LayoutAttributesPtr attributes) {
    if (!label_) return attributes;
    // Measured again only for a text of another length: the digits are
    // monospaced, so a label of as many characters is as wide.
    if (!measured_ || label_->text().size() != sizedLabelText_.size()) {
        measured_ = true;
        sizedLabelText_ = label_->text();
        const auto size = label_->intrinsicContentSize();
        labelSize_ = {std::ceil(size.width), attributes->size().height};
    }
    attributes->setSize(labelSize_);
    return attributes;
}

// ---- waveform tile ----

namespace {
int liveWaveformBlocks = 0;
}

WaveformBlockView::WaveformBlockView() {
    ++liveWaveformBlocks;
}
WaveformBlockView::~WaveformBlockView() {
    --liveWaveformBlocks;
}
int WaveformBlockView::liveCount() {
    return liveWaveformBlocks;
}

QWidget* WaveformBlockView::loadView() {
    canvas_ = new Tavrin::RenderingView(std::nullopt, [this](QPainter& p, const QRectF& r) { render(p, r); });
    // Filling the whole envelope for each strip a scroll step shows cost more than the rest of the tile's paint.
    canvas_->setKeepsDrawing(true);
    return canvas_;
}

void WaveformBlockView::setBlock(const WaveformBlock& block) {
    view();
    if (block_ && *block_ == block) return;
    block_ = block;
    narrowPath_ = QPainterPath();
    narrowColumns_ = 0;
    if (!block.waveform()) {
        renderer_.reset();
        path_ = QPainterPath();
        canvas_->markContentsDirty();
        return;
    }
    renderer_ = std::make_unique<WaveformOverviewRenderer>(
        block.waveform(), WaveformOverviewRenderStyle{1, 1, "waveformForeground", "clear"});
    // The reference square, 4 points off top and bottom.
    if (auto outline = renderer_->waveformPath(block.range(), {0, 4, waveformBlockWidth, waveformBlockWidth - 8}))
        path_ = painterPath(*outline);
    canvas_->markContentsDirty();
}

void WaveformBlockView::render(QPainter& painter, const QRectF&) {
    if (!canvas_ || path_.isEmpty()) return;
    const QPainterPath* path = &path_;
    double columns = waveformBlockWidth;
    // The pixels the tile spans: fewer than the square's columns take each peak at their own.
    const auto pixels = int(std::floor(canvas_->width() * canvas_->devicePixelRatioF()));
    if (pixels > 0 && pixels < int(waveformBlockWidth) && block_) {
        if (pixels != narrowColumns_) {
            const auto outline =
                renderer_->waveformPath(block_->range(), {0, 4, double(pixels), waveformBlockWidth - 8});
            narrowPath_ = outline ? painterPath(*outline) : QPainterPath();
            narrowColumns_ = pixels;
        }
        if (!narrowPath_.isEmpty()) {
            path = &narrowPath_;
            columns = pixels;
        }
    }
    painter.scale(canvas_->width() / columns, canvas_->height() / waveformBlockWidth);
    painter.setPen(Qt::NoPen);
    painter.setBrush(styleColor(renderer_->style().foregroundColor, canvas_));
    painter.drawPath(*path);
}

// ---- background ----

TimelineContentBackgroundView::TimelineContentBackgroundView(QWidget* parent)
    : Tavrin::ReusableCollectionDecorationView(parent) {}

void TimelineContentBackgroundView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), TimelineColors::lane().resolve(this));
    painter.fillRect(rect(), TimelineColors::beyondSong().resolve(this));
}
