/*
 * Builds the editing widgets for a song: a beats-per-bar stepper, a row of colour swatches, a
 * title and colour form, and a handle dragged sideways below a waveform. Input goes from the
 * widgets to their models through setters, callbacks or, for the handle, audition and commit. The
 * painted widgets name the model values they depend on inside a renderObserving closure, which
 * only marks the contents dirty; renderContents then reads the model again. Their geometry comes
 * from small rectangle methods that painting and hit testing share, so what is drawn and what can
 * be clicked stay in step.
 */
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <cmath>

#include "Tavrin/Resources.h"
#include "TeskSongStructure/Core/Strings.h"
#include "TeskSongStructure/SongStructureViews.h"

namespace TeskSongStructure {

// ---- beat count editor -------------------------------------------------------------------------

SetBeatCountView::SetBeatCountView(std::shared_ptr<SetBeatCountModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    auto* row = new QHBoxLayout();
    auto* label = new QLabel(QString::fromStdString(localizedString(StringsKey::insertBeats_beatsPerBar)), this);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(label, 0, Qt::AlignVCenter);
    // The stepper gets an empty label because the row already carries its own text to the left.
    incrementing_ = new IncrementingView(model_->stepper(), QString(), this);
    row->addWidget(incrementing_, 0, Qt::AlignVCenter);
    column->addLayout(row);
}

// ---- swatches ------------------------------------------------------------------------------------

namespace {
constexpr double kSwatchSize = 44;
constexpr double kSwatchSpacing = 8;
}  // namespace

// Each pair holds two colours: an unselected swatch is filled with the second, while the selected
// one is filled with the first and ringed with the second. The selected index is asked for through
// a callback and not stored, so the owner stays the only holder of the selection.
SwatchView::SwatchView(std::vector<Pair> colors, std::function<std::int64_t()> selectedIndex,
                       std::function<void(std::int64_t)> select, QWidget* parent)
    : CustomView(parent), colors_(std::move(colors)), selectedIndex_(std::move(selectedIndex)), select_(std::move(select)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The index is read here only so that the observation notices it; a change then leads to a
    // repaint, and renderContents asks for the value anew.
    renderObserving(this, [this] {
        (void)selectedIndex_();
        markContentsDirty();
    });
}

Tavrin::Size SwatchView::intrinsicContentSize() const {
    // Five colours give 5 * 44 + 4 * 8 = 252 points. The max keeps the gap count from going to -1
    // for an empty list, which then has width 0.
    const double n = double(colors_.size());
    return {n * kSwatchSize + std::max(0.0, n - 1) * kSwatchSpacing, kSwatchSize};
}

// Used for both painting and hit testing. Swatch 2 starts at 2 * (44 + 8) = 104.
QRectF SwatchView::swatchRect(std::size_t index) const {
    return {double(index) * (kSwatchSize + kSwatchSpacing), 0, kSwatchSize, kSwatchSize};
}

void SwatchView::renderContents(QPainter& painter, const QRectF&) {
    const std::int64_t selected = selectedIndex_();
    for (std::size_t i = 0; i < colors_.size(); ++i) {
        const QRectF r = swatchRect(i);
        painter.setPen(Qt::NoPen);
        // An index outside the list, such as -1, matches no swatch, and then none is ringed.
        if (std::int64_t(i) == selected) {
            painter.setBrush(resolve(colors_[i].first, this));
            painter.drawEllipse(r);
            // The ring covers the outermost 3 points.
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(resolve(colors_[i].second, this), 3, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
            // A pen is centred on its path, so the path is inset by half the pen width of 3. The
            // stroke then ends exactly at the edge of the 44-point circle.
            painter.drawEllipse(r.adjusted(1.5, 1.5, -1.5, -1.5));
        } else {
            painter.setBrush(resolve(colors_[i].second, this));
            painter.drawEllipse(r);
        }
    }
}

void SwatchView::mousePressEvent(QMouseEvent* event) {
    for (std::size_t i = 0; i < colors_.size(); ++i) {
        // The test is against the square around the circle, so its corners count as a hit, while a
        // press in the 8-point gap falls through and does nothing.
        if (!swatchRect(i).contains(event->position())) continue;
        // Pressing the swatch that is already selected sends nothing, which spares the owner a
        // change that is none.
        if (std::int64_t(i) != selectedIndex_()) select_(std::int64_t(i));
        return;
    }
}

// ---- section editor -------------------------------------------------------------------------------

SectionEditorView::SectionEditorView(std::shared_ptr<SectionEditorModel> model, std::function<void()> onCommit,
                                     QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* form = new QFormLayout(this);
    form->setContentsMargins(20, 20, 20, 20);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(14);
    title_ = new QLineEdit(QString::fromStdString(model_->title()), this);
    title_->setMinimumWidth(180);
    form->addRow(Tavrin::localizedQString(kBundle, "Title"), title_);
    // textEdited is sent for the user's typing but not for setText, so only real edits reach the
    // model.
    QObject::connect(title_, &QLineEdit::textEdited, this,
                     [this](const QString& text) { model_->setTitle(text.toStdString()); });
    QObject::connect(title_, &QLineEdit::returnPressed, this, [onCommit = std::move(onCommit)] {
        if (onCommit) onCommit();
    });
    std::vector<SwatchView::Pair> colors;
    // The position in this list is the colour index itself, which is why the swatch row's index
    // can go to setColorIndex unconverted.
    for (std::int64_t i = 0; i < kSectionColorCount; ++i) {
        const SectionPalette palette = paletteForColorIndex(i);
        colors.emplace_back(PaletteColor{palette, 3}, PaletteColor{palette, 0});
    }
    // The closures hold the model weakly so that the swatch row does not prolong its life. Once
    // the model is gone they report -1, which selects no swatch, and ignore clicks.
    std::weak_ptr<SectionEditorModel> weak = model_;
    swatches_ = new SwatchView(
        std::move(colors), [weak] { auto m = weak.lock(); return m ? m->colorIndex() : std::int64_t(-1); },
        [weak](std::int64_t index) {
            if (auto m = weak.lock()) m->setColorIndex(index);
        },
        this);
    form->addRow(QString(), swatches_);
}

// ---- bar location editor ----------------------------------------------------------------------------

namespace {
// The title text style: 22 points.
QFont handleFont() {
    // A QFont keeps either a point size or a pixel size, so the setPixelSize call replaces the 16
    // asked for here.
    QFont font = Tavrin::systemFont(16);
    font.setPixelSize(22);
    return font;
}
}  // namespace

BeatEditorView::BeatEditorView(std::shared_ptr<BeatEditorModel> model, SectionPalette palette, QWidget* parent)
    : CustomView(parent), model_(std::move(model)), palette_(palette) {
    setMinimumSize(int(kMinimumWidth + 2 * kPadding), int(kMinimumHeight + 2 * kPadding));
    // The label and the waveform are the observed inputs. The drag offset is not among them, so
    // the mouse handlers must mark the contents dirty themselves.
    renderObserving(this, [this] {
        (void)model_->beatLabel();
        (void)model_->waveform();
        markContentsDirty();
    });
}

Tavrin::Size BeatEditorView::intrinsicContentSize() const {
    return {kMinimumWidth + 2 * kPadding, kMinimumHeight + 2 * kPadding};
}

QRectF BeatEditorView::contentRect() const {
    return QRectF(rect()).adjusted(kPadding, kPadding, -kPadding, -kPadding);
}

// The size follows the label: one 30 points wide gives 22 + 30 = 52, while one of 10 gives 32 and
// is raised to the minimum of 44. As stripRect subtracts this height, a taller label font shortens
// the waveform.
QSizeF BeatEditorView::handleSize() const {
    const QFont font = handleFont();
    const QFontMetricsF metrics(font);
    const double labelWidth = metrics.horizontalAdvance(QString::fromStdString(model_->beatLabel()));
    // Grabber, label, grabber with 5 points between, 3 points of padding around.
    const double width = 3 + 3 + 5 + labelWidth + 5 + 3 + 3;
    return {std::max(44.0, width), std::max(44.0, metrics.height() + 6)};
}

// Takes what the handle and its margin leave of the content height; the max gives an empty strip,
// not a negative one, when the view is too low.
QRectF BeatEditorView::stripRect() const {
    const QRectF content = contentRect();
    return {content.left(), content.top(), content.width(),
            std::max(0.0, content.height() - (handleSize().height() + kHandleMargin))};
}

QRectF BeatEditorView::handleRect() const {
    const QRectF content = contentRect();
    const QSizeF size = handleSize();
    // The offset is counted from the middle of the content, so 0 puts the handle in the centre.
    const double centre = content.center().x() + drag_.handleOffset();
    return {centre - size.width() / 2, content.bottom() - size.height(), size.width(), size.height()};
}

// Paints from back to front: strip, waveform, outline, downbeat line, shadows, handle, label. The
// handle has to come after the line and the shadows because it covers parts of them.
void BeatEditorView::renderContents(QPainter& painter, const QRectF&) {
    const SectionTheming theme(colorScheme(this), palette_);
    const QRectF strip = stripRect();
    QPainterPath rounded;
    rounded.addRoundedRect(strip, 3, 3);
    painter.fillPath(rounded, resolve(theme.background(false), this));
    const auto outline = rectifiedWaveformOutline(model_->waveform(), strip.width(), strip.height());
    // The outline's points are relative to the strip, hence the added left and top. The check also
    // protects the access to element 0.
    if (!outline.empty()) {
        QPainterPath wave;
        wave.moveTo(strip.left() + outline[0].first, strip.top() + outline[0].second);
        for (std::size_t i = 1; i < outline.size(); ++i)
            wave.lineTo(strip.left() + outline[i].first, strip.top() + outline[i].second);
        // The clip holds for the waveform alone. Without the restore it would also cut off the
        // line, the shadows and the handle, which reach outside the strip.
        painter.save();
        painter.setClipPath(rounded);
        painter.fillPath(wave, resolve(theme.waveform(false), this));
        painter.restore();
    }
    painter.setPen(QPen(resolve(theme.outline(false), this), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(rounded);

    // The downbeat line runs from the top of the area down to the handle.
    const QColor accent = Tavrin::systemColor("controlAccentColor", this);
    const QRectF handle = handleRect();
    painter.fillRect(QRectF(handle.center().x() - 0.5, contentRect().top(), 1, handle.top() - contentRect().top()), accent);

    if (colorScheme(this) == ColorScheme::light) {
        // Three soft shadows below the handle.
        const struct {
            double blur, dy;
        } shadows[] = {{2, 1}, {4, 2}, {6, 4}};
        for (const auto& s : shadows) {
            QColor shade = accent;
            shade.setAlphaF(0.16f / float(s.blur));
            // The blur is imitated by stacking rectangles of equal faint alpha. For a blur of 4,
            // four of them grow by 4, 3, 2 and 1 points at alpha 0.04 each, so the shade is
            // densest in the middle and thins out towards the rim.
            for (double grow = s.blur; grow > 0; grow -= 1) {
                QPainterPath p;
                p.addRoundedRect(handle.translated(0, s.dy).adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2), 3 + grow / 2,
                                 3 + grow / 2);
                painter.fillPath(p, shade);
            }
        }
    }
    QPainterPath handlePath;
    handlePath.addRoundedRect(handle, 3, 3);
    painter.fillPath(handlePath, accent);

    const QFont font = handleFont();
    const QString label = QString::fromStdString(model_->beatLabel());
    const double labelWidth = QFontMetricsF(font).horizontalAdvance(label);
    // This is the handle's width without its 3 points of padding at either end: 16 plus the label
    // against 22 plus the label in handleSize. Centring the row also suits a handle widened to 44.
    const double rowWidth = 3 + 5 + labelWidth + 5 + 3;
    double x = handle.center().x() - rowWidth / 2;
    QColor grabber(255, 255, 255);
    grabber.setAlphaF(0.73f);
    // A grabber is two bars of 1 point with 1 point between, which makes the 3 points counted in
    // the row width.
    auto drawGrabber = [&](double left) {
        painter.fillRect(QRectF(left, handle.center().y() - 6, 1, 12), grabber);
        painter.fillRect(QRectF(left + 2, handle.center().y() - 6, 1, 12), grabber);
    };
    drawGrabber(x);
    x += 3 + 5;
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(x, handle.top(), labelWidth + 1, handle.height()), Qt::AlignCenter, label);
    x += labelWidth + 5;
    drawGrabber(x);
}

void BeatEditorView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !handleRect().contains(event->position())) return;
    pressed_ = true;
    // Global coordinates keep the distance right even if the view itself moves during the drag.
    pressPoint_ = event->globalPosition();
    drag_.press();
}

void BeatEditorView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) return;
    // The distance is measured from the press, not from the previous move, so skipped move events
    // lose nothing.
    const QPointF t = event->globalPosition() - pressPoint_;
    if (const auto adjustment = drag_.move(t.x(), t.y(), contentRect().width())) {
        model_->audition(*adjustment);
        markContentsDirty();
    }
}

void BeatEditorView::hideEvent(QHideEvent* event) {
    // Hiding the view in mid-drag drops the press; later moves and the release are ignored and
    // nothing is committed.
    pressed_ = false;
    Tavrin::CustomView::hideEvent(event);
}

void BeatEditorView::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_ || event->button() != Qt::LeftButton) return;
    pressed_ = false;
    // Moves only audition an adjustment; the commit happens here, at most once for a press. The
    // repaint follows even when there is nothing to commit.
    if (const auto adjustment = drag_.release(contentRect().width())) model_->commit(*adjustment);
    markContentsDirty();
}

}  // namespace TeskSongStructure
