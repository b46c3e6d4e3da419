/*
 * Shows one chord box and redraws it when the shape, the handedness or the metrics change. A
 * factory holding copies of the metrics and style builds a renderer for the current shape;
 * painting just replays that renderer. Both setters follow the same course: renew the renderer,
 * move the body guide, tell the layout that the preferred size may differ, and mark the kept
 * drawing as stale.
 */
#include "ZOLTChordDrawing/GuitarChordView.h"

#include "ZOLTChordDrawing/MainThread.h"
#include "ZOLTChordDrawing/QtDrawing.h"

namespace ZOLTChordDrawing {

namespace {
// The closure owns its metrics and style, so it does not notice later changes to the view's
// members and has to be made anew by setMetrics.
GuitarChordView::RenderFactory factoryFor(ZChordViewMetrics metrics, ZOLTChordDrawingStyle style) {
    return [metrics = std::move(metrics), style = std::move(style)](const ZOLTChordShape& shape, bool leftHanded) {
        return chordBoxRenderer(shape, leftHanded, metrics, style);
    };
}
}  // namespace

GuitarChordView::GuitarChordView(const QRect& frame, ZOLTChordDrawingStyle style, ZChordViewMetrics metrics,
                                 QWidget* parent)
    : CustomView(parent), style_(std::move(style)), metrics_(std::move(metrics)) {
    assertMainThread("GuitarChordView");
    setGeometry(frame);
    // Built from the members, because the parameters have been moved from by now.
    renderFactory_ = factoryFor(metrics_, style_);
    // Its drawing (type set, strokes and dots) is made again only when the shape or metrics change.
    setKeepsDrawing(true);
    auto* layout = Tavrin::AnchorLayout::of(this, true);
    bodyLayoutGuide_ = new Tavrin::LayoutGuide(this);
    // The guide has no constraints yet; placeBodyGuide supplies them on the first setShape or
    // setMetrics.
    layout->addGuide(bodyLayoutGuide_);
}

GuitarChordView::GuitarChordView(const QRect& frame, QWidget* parent)
    : GuitarChordView(frame, ZOLTChordDrawingStyle::normalStyle(), ZChordViewMetrics::defaultMetrics(), parent) {}

const ZChordViewMetrics& GuitarChordView::metrics() const {
    assertMainThread("GuitarChordView::metrics");
    return metrics_;
}

void GuitarChordView::setMetrics(ZChordViewMetrics metrics) {
    assertMainThread("GuitarChordView::setMetrics");
    metrics_ = std::move(metrics);
    // The factory is replaced before it is used below, otherwise the renderer would be built with
    // the old metrics.
    renderFactory_ = factoryFor(metrics_, style_);
    if (shape_)
        renderer_ = renderFactory_(*shape_, isLeftHanded_);
    else
        renderer_.reset();
    placeBodyGuide();
    updateGeometry();
    markContentsDirty();
}

void GuitarChordView::setShape(const ZOLTChordShape& shape, bool usingLeftHandedLayout) {
    assertMainThread("GuitarChordView::setShape");
    // Compared before the members are overwritten; afterwards the two would match for any input.
    const bool unchanged = shape_ && *shape_ == shape && isLeftHanded_ == usingLeftHandedLayout;
    shape_ = shape;
    isLeftHanded_ = usingLeftHandedLayout;
    if (unchanged) return;
    renderer_ = renderFactory_(shape, usingLeftHandedLayout);
    placeBodyGuide();
    updateGeometry();
    markContentsDirty();
}

Rect GuitarChordView::bodyRect() const {
    const Size box = shape_ ? metrics_.fretBoxSizeForShape(*shape_) : metrics_.fretBoxSize();
    return {metrics_.fretBoxMargin.left, metrics_.fretBoxMargin.top, box.width, box.height};
}

Rect GuitarChordView::drawnRect() const {
    const Rect body = bodyRect();
    const bool labelled = shape_ && shape_->baseFret() >= 2;
    // The label's right end is found from the outside in: a view 100 wide with a right margin of
    // 10 draws as far as 90. Without a label, when the base fret is below 2, the fret box itself
    // is the limit.
    const double right = labelled ? intrinsicContentSize().width - metrics_.fretBoxMargin.right : body.maxX();
    return {body.minX(), body.minY(), right - body.minX(), body.height()};
}

void GuitarChordView::placeBodyGuide() {
    using namespace Tavrin;
    // The old constraints go first, as two sets with different constants would contradict each
    // other.
    deactivate(bodyLayoutConstraints_);
    const Rect body = bodyRect();
    bodyLayoutConstraints_ = {Tavrin::top(bodyLayoutGuide_).equalTo(Tavrin::top(this), body.minY()),
                              Tavrin::leading(bodyLayoutGuide_).equalTo(Tavrin::leading(this), body.minX()),
                              Tavrin::width(bodyLayoutGuide_).equalTo(body.width()),
                              Tavrin::height(bodyLayoutGuide_).equalTo(body.height())};
    activate(bodyLayoutConstraints_);
}

Tavrin::Size GuitarChordView::intrinsicContentSize() const {
    assertMainThread("GuitarChordView::intrinsicContentSize");
    return chordBoxIntrinsicSize(shape_ ? &*shape_ : nullptr, metrics_);
}

void GuitarChordView::renderContents(QPainter& painter, const QRectF&) {
    // Before the first shape there is nothing to draw and the view stays blank.
    if (!renderer_) return;
    QtGraphicsContext context(painter, this);
    renderer_->draw(context);
}

}  // namespace ZOLTChordDrawing
