#include "TeskUIKit/Timeline/TimelineItemViews.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "Tavrin/Constraints.h"
#include "TeskUIKit/Core/Timeline/TimelineCollectionViewLayout.h"
#include "TeskUIKit/Timeline/TimelineColors.h"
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

void TimelineTickLabelView::addContentSubviewsToContainer(QWidget* container) {
    label_ = new Tavrin::Label(Tavrin::monospacedDigitSystemFont(10, Tavrin::regularWeight), TimelineColors::label(),
                               container);
    Tavrin::activate(Tavrin::embeddingConstraints(label_, container));
}

void TimelineTickLabelView::setText(const std::string& text) {
    view();
    label_->setText(QString::fromStdString(text));
}

Tavrin::LayoutAttributesPtr TimelineTickLabelView::preferredLayoutAttributesFitting(
    Tavrin::LayoutAttributesPtr attributes) {
    if (!label_) return attributes;
    // Measured once per text: scrolling brings the same labels back.
    if (label_->text() != sizedLabelText_) {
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
    return canvas_;
}

void WaveformBlockView::setBlock(const WaveformBlock& block) {
    block_ = block;
    view();
    canvas_->markContentsDirty();
}

void WaveformBlockView::render(QPainter& painter, const QRectF&) const {
    if (!block_ || !block_->waveform() || !canvas_) return;
    const auto& waveform = *block_->waveform();
    const auto range = block_->range();
    const int columns = canvas_->width();
    const double height = canvas_->height();
    const std::uint64_t framesPerSample = std::max<std::uint64_t>(1, waveform.framesPerSample());
    if (columns <= 0 || height <= 0 || range.isEmpty() || waveform.sampleCount() == 0) return;
    const double framesPerColumn = double(range.upperBound - range.lowerBound) / columns;
    QPainterPath path;
    const double middle = height / 2;
    std::vector<double> peaks(std::size_t(columns), 0.0);
    for (int x = 0; x < columns; ++x) {
        const auto first = std::uint64_t(std::max<double>(0, range.lowerBound + x * framesPerColumn)) / framesPerSample;
        auto last = std::uint64_t(std::max<double>(0, range.lowerBound + (x + 1) * framesPerColumn)) / framesPerSample;
        last = std::min(std::max(last, first + 1), waveform.sampleCount());
        float peak = 0;
        for (std::uint64_t k = first; k < last; ++k) peak = std::max(peak, std::abs(waveform.sampleAtIndex(k)));
        peaks[std::size_t(x)] = std::min(1.0, double(peak));
    }
    path.moveTo(0, middle);
    for (int x = 0; x < columns; ++x) path.lineTo(x + 0.5, middle - peaks[std::size_t(x)] * (middle - 1));
    path.lineTo(columns, middle);
    for (int x = columns - 1; x >= 0; --x) path.lineTo(x + 0.5, middle + peaks[std::size_t(x)] * (middle - 1));
    path.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(TimelineColors::waveform().resolve(canvas_));
    painter.drawPath(path);
}

// ---- background ----

TimelineContentBackgroundView::TimelineContentBackgroundView(QWidget* parent)
    : Tavrin::ReusableCollectionDecorationView(parent) {}

void TimelineContentBackgroundView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), TimelineColors::lane().resolve(this));
    painter.fillRect(rect(), TimelineColors::beyondSong().resolve(this));
}
