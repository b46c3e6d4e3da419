/*
 * Provides the base view that the labels, shapes and closure-drawn views build on, with helpers
 * for animation, images and file dialogs. A paint event reaches a subclass through renderContents,
 * either straight onto the widget or into a kept image that is copied to the screen until
 * something marks it stale. Whatever changes a view's look therefore has to call
 * markContentsDirty, as a plain update() would show the old picture again. While drawing runs, the
 * painter in use is also available from currentGraphicsContext. That painter and the animation
 * switch are plain globals without locking, so this code belongs on the main thread.
 */
#include "Tavrin/Views.h"

#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLayout>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPropertyAnimation>
#include <QSplitter>
#include <QTextLayout>
#include <QTreeView>

#include <cmath>

namespace Tavrin {

namespace {
// Null outside a ContextScope, so callers of currentGraphicsContext get a painter just while
// drawing runs.
QPainter* currentPainter = nullptr;
// A count rather than a flag, so that nested withAnimationsDisabled calls work: leaving the inner
// one goes from 2 to 1 and animations stay off for the outer one.
int animationsOff = 0;

// Makes the painter current for the drawing that runs inside its scope.
class ContextScope {
public:
    // Remembers the painter it replaces, so rendering an image in the middle of a paint gives the
    // outer painter back afterwards.
    explicit ContextScope(QPainter* p) : previous_(currentPainter) { currentPainter = p; }
    ~ContextScope() { currentPainter = previous_; }

private:
    QPainter* previous_;
};
}  // namespace

QPainter* currentGraphicsContext() { return currentPainter; }

// Covers what the body does before it returns; work the body queues for the event loop runs with
// animations allowed again.
void withAnimationsDisabled(const std::function<void()>& body) {
    ++animationsOff;
    body();
    --animationsOff;
}

bool animationsDisabled() { return animationsOff > 0; }

void animateGeometry(QWidget* widget, const QRect& to, std::chrono::milliseconds duration) {
    // One animation per widget: a new frame replaces the one under way.
    for (auto* running : widget->findChildren<QPropertyAnimation*>(Qt::FindDirectChildrenOnly))
        if (running->propertyName() == "geometry") {
            // Stopping leaves the widget where the animation had brought it, and the new one sets
            // off from there.
            running->stop();
            running->deleteLater();
        }
    // Even without an animation the frame is set, so the widget ends at the target in each case.
    if (animationsDisabled() || duration.count() <= 0 || !widget->isVisible()) {
        widget->setGeometry(to);
        return;
    }
    auto* animation = new QPropertyAnimation(widget, "geometry", widget);
    animation->setDuration(int(duration.count()));
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // No start value is given, so Qt begins from the widget's geometry at the start. The animation
    // is a child of the widget and goes away with it.
    animation->setEndValue(to);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void insertSubview(QWidget* parent, QWidget* view, QWidget* below) {
    // Setting a parent hides the widget, which is why show() follows. When `below` is null or has
    // another parent, the view stays on top of its siblings.
    view->setParent(parent);
    if (below && below->parentWidget() == parent) view->stackUnder(below);
    view->show();
}

// ---------------------------------------------------------------------------

CustomView::CustomView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// Width and height are decided separately: an intrinsic size of -1 by 20.2 takes its width from
// the layout and its height as 21. Rounding up keeps fractional content from being cut.
QSize CustomView::sizeHint() const {
    const Size s = intrinsicContentSize();
    // Without an intrinsic size the view is as large as its own layout needs.
    const QSize fromLayout = layout() ? layout()->totalSizeHint() : QSize(-1, -1);
    return QSize(s.width < 0 ? fromLayout.width() : int(std::ceil(s.width)),
                 s.height < 0 ? fromLayout.height() : int(std::ceil(s.height)));
}

// Shows the kept image, drawing it first if needed. False means nothing was painted and the caller
// has to draw for itself.
bool KeptDrawing::paint(QPainter& painter, const QWidget& view, const std::function<void(QPainter&)>& draw) {
    const double ratio = view.devicePixelRatioF();
    const QTransform toDevice = painter.deviceTransform();
    // The copy is exact just when one logical unit is `ratio` device pixels both ways, without
    // rotation, on a raster engine. Under any other transform, such as a scaled render, the image
    // would be resampled and blurred, so the view draws directly.
    if (toDevice.type() > QTransform::TxScale || toDevice.m11() != ratio || toDevice.m22() != ratio ||
        !painter.paintEngine() || painter.paintEngine()->type() != QPaintEngine::Raster)
        return false;
    // Rounded up so the last partial pixel has room: 101 units at ratio 1.5 are 151.5 pixels, kept
    // as 152.
    const QSize pixels(int(std::ceil(view.width() * ratio)), int(std::ceil(view.height() * ratio)));
    // The product is taken in 64 bits, as two large sides could overflow an int. A view above the
    // limit gives up its image and is drawn directly.
    if (pixels.isEmpty() || qint64(pixels.width()) * pixels.height() > pixelsAtMost) {
        clear();
        return false;
    }
    if (stale_ || size_ != view.size() || image_.size() != pixels || image_.devicePixelRatio() != ratio) {
        // Drawn again into the same memory when only what it shows changed.
        if (image_.size() != pixels) image_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        image_.setDevicePixelRatio(ratio);
        // The memory may still hold the previous drawing, which would show through wherever the
        // new one is transparent.
        image_.fill(Qt::transparent);
        QPainter into(&image_);
        draw(into);
        size_ = view.size();
        stale_ = false;
    }
    painter.drawImage(QPointF(0, 0), image_);
    return true;
}

void CustomView::markContentsDirty() {
    kept_.markStale();
    update();
}

void CustomView::setKeepsDrawing(bool keeps) {
    keepsDrawing_ = keeps;
    kept_.clear();
    update();
}

void CustomView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // The kept drawing is rendered for the whole view, not just the exposed part, because later
    // paints may show any part of it. The direct path below passes the exposed rectangle instead,
    // so renderContents must not take its rectangle for the view's bounds.
    if (keepsDrawing_ && kept_.paint(painter, *this, [this](QPainter& into) {
            // What a painter on the widget starts with.
            into.setFont(font());
            into.setPen(palette().color(foregroundRole()));
            into.setBackground(palette().brush(backgroundRole()));
            into.setRenderHint(QPainter::Antialiasing);
            into.setRenderHint(QPainter::TextAntialiasing);
            ContextScope scope(&into);
            renderContents(into, QRectF(rect()));
        }))
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    ContextScope scope(&painter);
    renderContents(painter, QRectF(event->rect()));
}

void CustomView::changeEvent(QEvent* event) {
    // Named colours follow the palette's appearance.
    if (event->type() == QEvent::PaletteChange) markContentsDirty();
    // Changes Qt repaints for itself, which may change the look.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::EnabledChange ||
        event->type() == QEvent::ActivationChange || event->type() == QEvent::StyleChange)
        kept_.markStale();
    QWidget::changeEvent(event);
}

void CustomView::hideEvent(QHideEvent* event) {
    kept_.clear();
    QWidget::hideEvent(event);
}

RenderingView::RenderingView(std::optional<Size> size, RenderFunction render, QWidget* parent)
    : CustomView(parent), size_(size), render_(std::move(render)) {}

Size RenderingView::intrinsicContentSize() const {
    return size_.value_or(Size{noIntrinsicMetric, noIntrinsicMetric});
}

// Hands over the full bounds instead of the exposed rectangle, so a partial repaint does not make
// the function lay itself out in a smaller area.
void RenderingView::renderContents(QPainter& context, const QRectF&) {
    if (render_) render_(context, QRectF(rect()));
}

// ---------------------------------------------------------------------------

QString AttributedString::string() const {
    QString s;
    for (const auto& r : runs_) s += r.text;
    return s;
}

// A raised run reaches higher and hangs less low. With ascent 10 and descent 3, an offset of 4
// gives 14 and -1; beside an unraised run of the same font the line measures 14 and 3.
AttributedString::Metrics AttributedString::metrics() const {
    Metrics m;
    for (const auto& r : runs_) {
        QFontMetricsF fm(r.font);
        m.width += fm.horizontalAdvance(r.text);
        m.ascent = std::max(m.ascent, fm.ascent() + r.baselineOffset);
        m.descent = std::max(m.descent, fm.descent() - r.baselineOffset);
    }
    return m;
}

// The origin is the left end of the baseline, not a top corner. A positive offset is subtracted
// because y grows downwards. Runs advance by the same measure metrics() adds up, so the drawn
// width agrees with the measured one.
void AttributedString::draw(QPainter& painter, QPointF origin, const QWidget* appearanceOf,
                            const QColor& defaultColor) const {
    double x = origin.x();
    for (const auto& r : runs_) {
        painter.setFont(r.font);
        painter.setPen(r.color ? r.color->resolve(appearanceOf) : defaultColor);
        painter.drawText(QPointF(x, origin.y() - r.baselineOffset), r.text);
        x += QFontMetricsF(r.font).horizontalAdvance(r.text);
    }
}

Label::Label(QWidget* parent) : Label(systemFont(13), systemColorRef("labelColor"), parent) {}

Label::Label(QFont font, ColorRef color, QWidget* parent)
    : CustomView(parent), font_(std::move(font)), color_(std::move(color)) {
    // The fixed vertical policy holds a label to its hinted height when a layout has room to
    // spare.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void Label::setText(const QString& text) {
    // The same plain text again (a cell configured anew) keeps the drawing.
    const auto& runs = attributed_.runs();
    if (runs.size() == 1 && runs.front().text == text && runs.front().font == font_ && !runs.front().color &&
        runs.front().baselineOffset == 0)
        return;
    setAttributedText(AttributedString(text, font_));
}

void Label::setAttributedText(AttributedString text) {
    attributed_ = std::move(text);
    // New text can change the size hint, so the layout is told as well; a colour or alignment
    // change needs just the redraw.
    updateGeometry();
    markContentsDirty();
}

void Label::setTextColor(ColorRef color) {
    color_ = std::move(color);
    markContentsDirty();
}

void Label::setLabelFont(QFont font) {
    // Set before setText, which builds the new run from font_ and would otherwise see no change
    // and return early.
    font_ = std::move(font);
    // Plain text follows the label's font.
    if (attributed_.runs().size() == 1 && !attributed_.runs().front().color) setText(attributed_.string());
    updateGeometry();
    markContentsDirty();
}

void Label::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    markContentsDirty();
}

Size Label::intrinsicContentSize() const {
    // Empty text still takes the height of a line, so a row does not jump when its text arrives.
    if (attributed_.isEmpty()) return {0, QFontMetricsF(font_).height()};
    const auto m = attributed_.metrics();
    return {std::ceil(m.width), std::ceil(std::max(m.height(), QFontMetricsF(font_).height()))};
}

void Label::renderContents(QPainter& context, const QRectF&) {
    const QColor color = color_.resolve(this);
    const auto m = attributed_.metrics();
    const QRectF bounds(rect());
    // The half unit allows for rounding in the measured width, so text that fits is not shortened.
    if (m.width <= bounds.width() + 0.5) {
        double x = bounds.left();
        if (alignment_ & Qt::AlignHCenter) x = bounds.center().x() - m.width / 2;
        if (alignment_ & Qt::AlignRight) x = bounds.right() - m.width;
        // Centres the span from ascent to descent: in a height of 20 with ascent 12 and descent 4
        // the baseline is 10 + 4 = 14, and the text covers 2 to 18.
        double baseline = bounds.center().y() + (m.ascent - m.descent) / 2;
        if (alignment_ & Qt::AlignTop) baseline = bounds.top() + m.ascent;
        if (alignment_ & Qt::AlignBottom) baseline = bounds.bottom() - m.descent;
        attributed_.draw(context, QPointF(x, baseline), this, color);
        return;
    }
    // Too long: the plain string, cut with an ellipsis, in the first run's font.
    const QFont font = attributed_.runs().empty() ? font_ : attributed_.runs().front().font;
    QFontMetricsF fm(font);
    context.setFont(font);
    context.setPen(color);
    context.drawText(bounds, int(alignment_), fm.elidedText(attributed_.string(), Qt::ElideRight, bounds.width()));
}

// ---------------------------------------------------------------------------

void RectView::renderContents(QPainter& context, const QRectF&) { context.fillRect(rect(), color_.resolve(this)); }

void RoundRectView::renderContents(QPainter& context, const QRectF&) {
    context.setPen(Qt::NoPen);
    context.setBrush(color_.resolve(this));
    context.drawRoundedRect(QRectF(rect()), radius_, radius_);
}

void PillView::renderContents(QPainter& context, const QRectF&) {
    const QRectF r(rect());
    // Half the shorter side makes that side's ends full half circles: 40 by 16 gives a radius of
    // 8.
    const double radius = std::min(r.width(), r.height()) / 2;
    context.setPen(Qt::NoPen);
    context.setBrush(color_.resolve(this));
    context.drawRoundedRect(r, radius, radius);
}

void ShapeView::renderContents(QPainter& context, const QRectF&) {
    if (!path_) return;
    context.setPen(Qt::NoPen);
    context.setBrush(color_.resolve(this));
    // The path is asked for anew with the current bounds at each drawing, so it follows a resize.
    context.drawPath(path_(QRectF(rect())));
}

// ---------------------------------------------------------------------------

QImage ImageRenderer(Size size, bool flipped, const std::function<void(QPainter&, const QRectF&)>& render,
                     double devicePixelRatio) {
    const QSize pixels(int(std::ceil(size.width * devicePixelRatio)), int(std::ceil(size.height * devicePixelRatio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Unflipped means y grows upwards from the bottom edge. The two steps together map y to height
    // - y, so with a height of 50 a point at 10 lands 40 from the top. Their order matters, as
    // each applies in the coordinates the previous one set up.
    if (!flipped) {
        painter.translate(0, size.height);
        painter.scale(1, -1);
    }
    ContextScope scope(&painter);
    render(painter, QRectF(0, 0, size.width, size.height));
    return image;
}

QImage tinted(const QImage& image, const QColor& color, QPainter::CompositionMode mode, double fraction) {
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage fill(result.size(), QImage::Format_ARGB32_Premultiplied);
    // Both images need the same ratio, or drawing one onto the other at 0, 0 would scale it.
    fill.setDevicePixelRatio(result.devicePixelRatio());
    fill.fill(color);
    {
        // The colour keeps the image's shape.
        QPainter painter(&fill);
        painter.setCompositionMode(mode);
        painter.drawImage(0, 0, result);
    }
    QPainter painter(&result);
    painter.setOpacity(fraction);
    painter.drawImage(0, 0, fill);
    return result;
}

void fitFileDialogColumns(QFileDialog& dialog) {
    // The parts are looked up by the object names inside Qt's own dialog; where a lookup finds
    // nothing, that step is skipped.
    if (auto* splitter = dialog.findChild<QSplitter*>("splitter")) splitter->setSizes({130, 600});
    if (auto* list = dialog.findChild<QTreeView*>("treeView")) {
        // A date of two-digit day and hour, in the locale's short form, and the sort arrow's room.
        const QString date = QLocale().toString(QDateTime(QDate(2026, 12, 31), QTime(22, 16, 38)), QLocale::ShortFormat);
        // Column 3 is the modification date in Qt's file list.
        list->header()->resizeSection(3, QFontMetrics(list->font()).horizontalAdvance(date) + 24);
        // The name takes the rest of the row, so the header's shading runs to the edge and a
        // narrow panel shortens names rather than cutting off the date.
        list->header()->setStretchLastSection(false);
        list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    }
}

}  // namespace Tavrin
