/*
 * Keeps a piano renderer built from the current key mask, style and metrics, and replays it on
 * each paint. A change of style or metrics replaces the factory first, then the renderer made from
 * it. A new key mask reuses the factory.
 */
#include "ZOLTChordDrawing/PianoChordView.h"

#include "ZOLTChordDrawing/MainThread.h"
#include "ZOLTChordDrawing/QtDrawing.h"

namespace ZOLTChordDrawing {

namespace {
PianoChordView::RenderFactory factoryFor(PianoDrawingMetrics metrics, PianoDrawingStyle style) {
    // The lambda holds its own copies, so later changes to the view's metrics or style reach the
    // drawing only through a new factory.
    return [metrics, style](int rootIndex, const std::array<bool, 12>& mask) {
        return pianoRenderer(rootIndex, mask, metrics, style);
    };
}
}  // namespace

PianoChordView::PianoChordView(const QRect& frame, QWidget* parent) : CustomView(parent) {
    assertMainThread("PianoChordView");
    setGeometry(frame);
    // Needed before any setter: setKeyMask calls the factory unchecked, and an empty std::function
    // throws.
    renderFactory_ = factoryFor(metrics_, style_);
}

void PianoChordView::setKeyMask(const PianoKeyMask& keyMask) {
    assertMainThread("PianoChordView::setKeyMask");
    keyMask_ = keyMask;
    renderer_ = renderFactory_(keyMask_.rootIndex, keyMask_.mask);
    markContentsDirty();
}

void PianoChordView::setStyle(PianoDrawingStyle style) {
    assertMainThread("PianoChordView::setStyle");
    style_ = std::move(style);
    renderFactory_ = factoryFor(metrics_, style_);
    renderer_ = renderFactory_(keyMask_.rootIndex, keyMask_.mask);
    markContentsDirty();
}

void PianoChordView::setMetrics(PianoDrawingMetrics metrics) {
    assertMainThread("PianoChordView::setMetrics");
    metrics_ = metrics;
    renderFactory_ = factoryFor(metrics_, style_);
    renderer_ = renderFactory_(keyMask_.rootIndex, keyMask_.mask);
    // The intrinsic size comes from the metrics, so layouts must query it again.
    updateGeometry();
    markContentsDirty();
}

void PianoChordView::setPressedMask(const std::array<bool, 12>& mask) {
    assertMainThread("PianoChordView::setPressedMask");
    pressedMask_ = mask;
    markContentsDirty();
}

Tavrin::Size PianoChordView::intrinsicContentSize() const { return metrics_.drawingSize(); }

void PianoChordView::renderContents(QPainter& painter, const QRectF&) {
    if (!renderer_) return;
    // Named colours resolve against this widget's appearance during painting.
    QtGraphicsContext context(painter, this);
    renderer_->draw(context);
}

}  // namespace ZOLTChordDrawing
