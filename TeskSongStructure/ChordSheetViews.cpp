/*
 * Shows a song's chords as a scrolling sheet built from nested widgets: sections hold bars, bars
 * hold chords, and a chord holds a title with an optional guitar or piano diagram. Models are
 * shared down the tree, and the render functions given to renderObserving copy their state into
 * the widgets. Layout, painting and size queries read the models inside
 * withoutObservationTracking, so render has to read the same values itself. Taps travel the other
 * way, through the callbacks of one shared environment. Size and layout strategy changes are
 * pushed down into existing widgets, while a change of sections rebuilds them.
 */
#include "TeskSongStructure/ChordSheetViews.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Tavrin/Resources.h"
#include "ZOLTChordDrawing/Core/ChordStrings.h"
#include "ZOLTChordDrawing/Core/ZChordViewMetrics.h"
#include "ZOLTChordDrawing/Core/ZOLTChordDrawingStyle.h"
#include "ZOLTChordDrawing/GuitarChordView.h"
#include "ZOLTChordDrawing/PianoChordView.h"
#include "ZOLTChordDrawing/QtDrawing.h"

namespace TeskSongStructure {

using ZOLTChordDrawing::ChordSize;

namespace {
QColor accentColor(const QWidget* widget) { return Tavrin::systemColor("controlAccentColor", widget); }
QColor toQColor(const ChordSection::Color& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha)); }

// Sets the opacity a child is drawn at; no effect at full opacity.
void setDrawnOpacity(QWidget* widget, double opacity) {
    // The cast gives null both when there is no effect and when the effect is of another kind; in
    // the second case setGraphicsEffect below replaces it.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (opacity >= 1) {
        // Clearing the effect also deletes it, and the widget is painted directly again instead of
        // through an offscreen image.
        if (effect) widget->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}
}  // namespace

// ---- ChordTitleView ---------------------------------------------------------------------------

double ChordTitleView::pointSize(ChordSize size) { return size == ChordSize::large ? 30 : 20; }
double ChordTitleView::horizontalPadding(ChordSize size) { return size == ChordSize::large ? 15 : 10; }
double ChordTitleView::minimumWidth(ChordSize size) { return size == ChordSize::large ? 60 : 44; }

ChordTitleView::ChordTitleView(std::string title, bool isSelected, QWidget* parent)
    : QWidget(parent), state_{std::move(title), ChordSize::regular, isSelected} {
    label_ = new Tavrin::Label(this);
    // The label lets mouse events through, so that a press on the text reaches the widgets behind
    // it and ends up in ChordView::mousePressEvent.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    relabel();
}

// An unchanged state costs nothing. A change of selection alone only recolours the text and
// capsule, so the parent layout is asked to measure again only when the title or size differs.
void ChordTitleView::setState(State state) {
    if (state == state_) return;
    const bool resized = state.title != state_.title || state.size != state_.size;
    state_ = std::move(state);
    relabel();
    if (resized) updateGeometry();
    update();
}

// Rebuilds the text from the state. The handler is called by hand at the end because new text has
// new metrics and must be set on the baseline again, even if the widget keeps its size; it ignores
// its argument, so null is fine.
void ChordTitleView::relabel() {
    using namespace ZOLTChordDrawing;
    const double size = pointSize(state_.size);
    const Color color = state_.isSelected ? Color::white(1) : Color::named(Tavrin::kBundle, "labelColor");
    AttributedText text = stringForChord(state_.title, "", FontSpec{"CharisSIL", size}, FontSpec{"BravuraText", size}, color);
    label_->setAttributedText(toTavrin(withParagraphAlignment(std::move(text), TextAlignment::center)));
    label_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    resizeEvent(nullptr);
}

QSize ChordTitleView::sizeHint() const {
    const auto text = label_->intrinsicContentSize();
    // Short names still get a capsule of a minimum width: text 18 wide at regular size gives 18 +
    // 2 * 10 = 38, which is raised to 44.
    const double width = std::max(text.width + 2 * horizontalPadding(state_.size), minimumWidth(state_.size));
    // Every title as high as a line of the base face, so that names with
    // accidentals (set in the taller music face) line up with the others.
    const double line = QFontMetricsF(Tavrin::fontNamed("CharisSIL", pointSize(state_.size))).height();
    // The 2 extra pixels stay free below the capsule; pillRect takes them off again.
    return {int(std::ceil(width)), int(std::ceil(line)) + 2};
}

QRectF ChordTitleView::pillRect() const { return QRectF(0, 0, width(), std::max(0, height() - 2)); }

void ChordTitleView::resizeEvent(QResizeEvent*) {
    // Set on the base face's baseline, so that names with accidentals (in the
    // music face, whose lines are taller) line up with the others.
    const QRectF pill = pillRect();
    const QFontMetricsF base(Tavrin::fontNamed("CharisSIL", pointSize(state_.size)));
    // Centres a line of the base face in the capsule and finds its baseline. With ascent 20,
    // descent 6 and a capsule 26 high, the centre is 13 and the baseline 13 + 7 = 20.
    const double baseline = pill.center().y() + (base.ascent() - base.descent()) / 2;
    const auto m = label_->attributedText().metrics();
    // The label is hung from the baseline by its own ascent, so its top is negative when that
    // ascent is larger than the baseline. toAlignedRect rounds outwards, which keeps fractional
    // metrics from cutting the glyphs.
    label_->setGeometry(QRectF(0, baseline - m.ascent, pill.width(), m.ascent + m.descent + 1).toAlignedRect());
}

void ChordTitleView::paintEvent(QPaintEvent*) {
    if (!state_.isSelected) return;  // a transparent capsule
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF pill = pillRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(accentColor(this));
    // A radius of half the height turns both ends into half circles.
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
}

// ---- ChordView --------------------------------------------------------------------------------

ChordView::ChordView(std::shared_ptr<ChordModel> model, ChordSize size, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), size_(size) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    title_ = new ChordTitleView({}, false, this);
    column->addWidget(title_, 0, Qt::AlignHCenter);
    setCursor(Qt::PointingHandCursor);
    renderObserving(this, [this] { render(); });
}

// Called by the owning bar, since the size is not read from the model here. The explicit render is
// kept untracked so that it adds no dependencies to whoever is calling.
void ChordView::setChordSize(ChordSize size) {
    if (size == size_) return;
    size_ = size;
    withoutObservationTracking([this] { render(); });
}

// Refreshes the title and whichever diagram the display holds. A diagram view is created the first
// time it is needed and afterwards only hidden, so changing between guitar and piano reuses both.
void ChordView::render() {
    using namespace ZOLTChordDrawing;
    title_->setState({model_->title(), size_, model_->isSelected()});
    const ChordDisplay& display = model_->display();
    // The cast relies on the constructor having installed a QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(layout());
    if (const auto* guitar = display.asGuitar()) {
        if (!box_) {
            box_ = new GuitarChordView(QRect(), ZOLTChordDrawingStyle::normalStyle(),
                                       ZChordViewMetrics::withSize(size_, guitar->shape), this);
            // Presses on the diagram must reach this widget, which handles the tap for the whole
            // chord.
            box_->setAttribute(Qt::WA_TransparentForMouseEvents);
            column->addWidget(box_, 0, Qt::AlignHCenter);
        }
        box_->setMetrics(ZChordViewMetrics::withSize(size_, guitar->shape));
        box_->setShape(guitar->shape, guitar->isLeftHanded);
        const auto s = box_->intrinsicContentSize();
        // Rounded up, as a fractional size cut down to whole pixels would clip the drawing.
        box_->setFixedSize(int(std::ceil(s.width)), int(std::ceil(s.height)));
    }
    if (const auto* piano = display.asSimplePiano()) {
        if (!piano_) {
            // The holder exists for the side margins of 4 pixels. It is the holder, not the piano
            // view, that sits in the column and is shown or hidden.
            pianoHolder_ = new QWidget(this);
            auto* row = new QHBoxLayout(pianoHolder_);
            row->setContentsMargins(4, 0, 4, 0);
            piano_ = new PianoChordView(QRect(), pianoHolder_);
            piano_->setAttribute(Qt::WA_TransparentForMouseEvents);
            PianoDrawingStyle style = piano_->style();
            style.drawsBackground = true;
            piano_->setStyle(style);
            row->addWidget(piano_);
            column->addWidget(pianoHolder_, 0, Qt::AlignHCenter);
        }
        piano_->setKeyMask(piano->keyMask);
        piano_->setMetrics(size_ == ChordSize::large ? PianoDrawingMetrics::large() : PianoDrawingMetrics::regular());
        const auto s = piano_->intrinsicContentSize();
        piano_->setFixedSize(int(std::ceil(s.width)), int(std::ceil(s.height)));
    }
    // Both diagrams are hidden if the display is neither guitar nor piano, which leaves the title
    // alone.
    if (box_) box_->setVisible(display.asGuitar() != nullptr);
    if (pianoHolder_) pianoHolder_->setVisible(display.asSimplePiano() != nullptr);
    updateGeometry();
}

// Acts on the press, not the release. Other buttons go to the base class, which ignores the event
// and so lets it travel on to the parent.
void ChordView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    if (onTap) onTap();
}

// ---- ChordBarView -------------------------------------------------------------------------------

QPainterPath barFlagBackground(const QRectF& rect, double cornerRadius) {
    // Joins a rounded rectangle with a plain one over its left half, which gives square corners on
    // the left, where the flag meets the bar line, and round ones on the right.
    QPainterPath path;
    // The two shapes overlap; under the default odd-even rule the overlap would count as outside
    // and leave a hole.
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(rect, cornerRadius, cornerRadius);
    path.addRect(QRectF(rect.x(), rect.y(), rect.width() * 0.5, rect.height()));
    return path.simplified();
}

ChordBarView::ChordBarView(std::shared_ptr<BarOfChordsModel> model, const ChordSheetEnvironment& environment,
                           double inactiveOpacity, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), environment_(environment), inactiveOpacity_(inactiveOpacity) {
    // The size is taken once here; later changes arrive through setChordSize, so they don't depend
    // on render.
    withoutObservationTracking([&] { size_ = environment_.chordSize(); });
    registerWidget(this, *environment_.scrollingRegistry, AnyHashable(std::uint64_t(model_->id())));
    renderObserving(this, [this] { render(); });
}

// Digits of equal width give titles with the same number of digits the same flag width.
QFont ChordBarView::flagFont() const {
    return Tavrin::monospacedDigitSystemFont(size_ == ChordSize::large ? 11 : 10, QFont::Bold);
}
double ChordBarView::flagPadding() const { return size_ == ChordSize::large ? 6 : 4; }

QRectF ChordBarView::flagRect() const {
    const QFontMetricsF metrics(flagFont());
    QString title;
    withoutObservationTracking([&] { title = QString::fromStdString(model_->title()); });
    return QRectF(1, 0, std::ceil(metrics.horizontalAdvance(title)) + 2 * flagPadding(), std::ceil(metrics.height()));
}

// Dims the bar only during playback and only while it isn't selected. It uses playing_ as stored
// by the last render.
double ChordBarView::barOpacity() const {
    bool selected = false;
    withoutObservationTracking([&] { selected = model_->isSelected(); });
    return playing_ && !selected ? inactiveOpacity_ : 1.0;
}

// A selected bar keeps its chords at full opacity, and a selected chord stays bright even in a
// dimmed bar.
double ChordBarView::chordOpacity(const ChordView* view) const {
    bool selected = false;
    withoutObservationTracking([&] { selected = model_->isSelected() || view->model()->isSelected(); });
    return playing_ && !selected ? inactiveOpacity_ : 1.0;
}

void ChordBarView::setChordSize(ChordSize size) {
    if (size == size_) return;
    size_ = size;
    // The chord views go first, because placeChords and sizeHint measure them.
    for (auto* view : chordViews_) view->setChordSize(size);
    placeChords();
    updateGeometry();
    update();
}

// The values read and dropped here are used later by untracked code for painting, sizing and
// opacity. Without these reads, a change to one of them would not bring the bar up to date.
void ChordBarView::render() {
    (void)model_->title();
    (void)model_->isSelected();
    (void)model_->needsLeadingSpacer();
    const auto& chords = model_->chords();
    playing_ = environment_.playbackIsActive();
    for (const auto& chord : chords) (void)chord->isSelected();
    // Compares model identity and order, not content. While the same model objects remain, the
    // views are kept and update themselves; a new object rebuilds the row even if its title is
    // equal.
    const bool same = chords.size() == chordViews_.size() &&
                      std::equal(chords.begin(), chords.end(), chordViews_.begin(),
                                 [](const auto& model, const ChordView* view) { return view->model() == model; });
    if (!same) {
        withoutObservationTracking([&] {
            // Deletion is deferred so that a view survives until any event handler of its own that
            // is still running has returned.
            for (auto* view : chordViews_) view->deleteLater();
            chordViews_.clear();
            for (const auto& chord : chords) {
                auto* view = new ChordView(chord, size_, this);
                const std::uint64_t id = chord->id();
                // The first tap selects the chord, and a tap on an already selected chord opens
                // the editor. The selection is looked up at tap time.
                view->onTap = [this, view, id] {
                    if (view->model()->isSelected())
                        environment_.presentChordEditor(id);
                    else
                        environment_.selectChordId(id);
                };
                // Chords are registered by chord id in the popover registry, while bars use their
                // own ids in the scrolling registry.
                registerWidget(view, *environment_.popoverRegistry, AnyHashable(id));
                // A child created under an already visible parent stays hidden until it is shown.
                view->show();
                chordViews_.push_back(view);
            }
        });
    }
    withoutObservationTracking([&] {
        // Chords are child widgets and don't inherit the painter's opacity, so they are dimmed
        // here; paintEvent dims the line and flag.
        for (auto* view : chordViews_) setDrawnOpacity(view, chordOpacity(view));
    });
    placeChords();
    updateGeometry();
    update();
}

// Lays the chords out from left to right below the flag. Any change to the spacing here must be
// matched in sizeHint, or the last chords no longer fit the width the bar asks for.
void ChordBarView::placeChords() {
    const double flagHeight = flagRect().height();
    double x = 1 + kRowLeading;
    bool spacer = false;
    withoutObservationTracking([&] { spacer = model_->needsLeadingSpacer(); });
    if (spacer) x += kSpacerWidth;
    double rowHeight = 0;
    // The tallest chord has to be known before any is placed: with heights 100 and 60, the second
    // one starts 40 lower so that their bottoms meet.
    for (auto* view : chordViews_) rowHeight = std::max(rowHeight, double(view->sizeHint().height()));
    const double top = flagHeight + kColumnSpacing;
    for (auto* view : chordViews_) {
        const QSize hint = view->sizeHint();
        // Bottom-aligned in the row.
        view->setGeometry(int(std::round(x)), int(std::round(top + rowHeight - hint.height())), hint.width(), hint.height());
        x += hint.width() + kCellTrailing;
    }
}

QSize ChordBarView::sizeHint() const {
    const QRectF flag = flagRect();
    double row = kRowLeading + kRowTrailing;
    bool spacer = false;
    withoutObservationTracking([&] { spacer = model_->needsLeadingSpacer(); });
    if (spacer) row += kSpacerWidth;
    double rowHeight = 0;
    for (auto* view : chordViews_) {
        const QSize hint = view->sizeHint();
        row += hint.width() + kCellTrailing;
        rowHeight = std::max(rowHeight, double(hint.height()));
    }
    // The wider of flag and chord row decides, plus one pixel for the bar line. Without chords the
    // row height is 0 and the flag and paddings make up the height.
    const double width = 1 + std::max(flag.width() + kFlagTrailing, row);
    const double height = flag.height() + kColumnSpacing + rowHeight + kBottomPadding;
    return {int(std::ceil(width)), int(std::ceil(height))};
}

void ChordBarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeChords();
}

void ChordBarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    bool selected = false;
    QString title;
    withoutObservationTracking([&] {
        selected = model_->isSelected();
        title = QString::fromStdString(model_->title());
    });
    painter.setOpacity(barOpacity());
    const QColor line = selected ? accentColor(this) : Tavrin::labelColor(this);
    // The line runs down the widget's actual height, which the layout may have stretched beyond
    // sizeHint for a bar without chords.
    painter.fillRect(QRectF(0, 0, 1, std::max(0.0, height() - kBottomPadding)), line);
    const QRectF flag = flagRect();
    if (selected) painter.fillPath(barFlagBackground(flag, 2), accentColor(this));
    painter.setFont(flagFont());
    painter.setPen(selected ? QColor(Qt::white) : Tavrin::labelColor(this));
    painter.drawText(flag, Qt::AlignCenter, title);
}

void ChordBarView::mousePressEvent(QMouseEvent* event) {
    // The flag answers taps over its trailing space too, not only over the title.
    if (event->button() == Qt::LeftButton && flagRect().adjusted(0, 0, kFlagTrailing, 0).contains(event->position())) {
        std::uint64_t id = 0;
        withoutObservationTracking([&] { id = model_->id(); });
        environment_.selectBarId(id);
        return;
    }
    QWidget::mousePressEvent(event);
}

// ---- BarsOfChordsQLayout ------------------------------------------------------------------------

BarsOfChordsQLayout::BarsOfChordsQLayout(BarsOfChordsStrategy strategy, QWidget* parent)
    : QLayout(parent), strategy_(strategy) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items but not the widgets in them; those belong to their parent widget.
BarsOfChordsQLayout::~BarsOfChordsQLayout() {
    for (QLayoutItem* item : items_) delete item;
}

// A new strategy can break the lines elsewhere and so change the height, which is why the parent
// is told as well.
void BarsOfChordsQLayout::setStrategy(BarsOfChordsStrategy strategy) {
    if (strategy == strategy_) return;
    strategy_ = strategy;
    invalidate();
    if (parentWidget()) parentWidget()->updateGeometry();
}

void BarsOfChordsQLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* BarsOfChordsQLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[std::size_t(index)] : nullptr;
}

// Ownership of the item passes to the caller. An index out of range gives null, which ends the
// usual loop that empties a layout.
QLayoutItem* BarsOfChordsQLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[std::size_t(index)];
    items_.erase(items_.begin() + index);
    return item;
}

// Sizes are in item order, so an index returned by the line breaking also finds its entry in
// items_.
std::vector<ZOLTChordDrawing::Size> BarsOfChordsQLayout::idealSizes() const {
    std::vector<ZOLTChordDrawing::Size> sizes;
    for (QLayoutItem* item : items_) {
        const QSize hint = item->sizeHint();
        sizes.push_back({double(hint.width()), double(hint.height())});
    }
    return sizes;
}

int BarsOfChordsQLayout::heightForWidth(int width) const {
    const auto sizes = idealSizes();
    const auto fitted = BarsOfChordsLayout{strategy_}.sizeThatFits([&](std::size_t i) { return sizes[i]; },
                                                                   sizes.size(), double(width));
    return int(std::ceil(fitted.height));
}

// Proposes the widest bar's width, but at least 120, together with the height needed at that
// width. Hints of 90 and 150 give 150.
QSize BarsOfChordsQLayout::sizeHint() const {
    int widest = 120;
    for (QLayoutItem* item : items_) widest = std::max(widest, item->sizeHint().width());
    return {widest, heightForWidth(widest)};
}

// The height is left at 0, as the real one depends on the width and comes from heightForWidth.
QSize BarsOfChordsQLayout::minimumSize() const { return {items_.empty() ? 0 : 120, 0}; }

void BarsOfChordsQLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const auto sizes = idealSizes();
    const auto lines = BarsOfChordsLayout{strategy_}.lines(sizes, {double(rect.x()), double(rect.y())}, double(rect.width()));
    for (const auto& line : lines) {
        for (const auto& [index, r] : line) {
            QLayoutItem* item = items_[index];
            auto* bar = dynamic_cast<ChordBarView*>(item->widget());
            bool hasChords = false;
            if (bar) withoutObservationTracking([&] { hasChords = !bar->model()->chords().empty(); });
            // A bar with chords keeps its own height; one without fills the line.
            const double height = hasChords ? std::min(sizes[index].height, r.height()) : r.height();
            // Rounding both edges, rather than the width, makes neighbours meet without gap or
            // overlap: 0 to 33.3 and 33.3 to 66.7 become 0 to 33 and 33 to 67.
            const int x0 = int(std::round(r.minX())), x1 = int(std::round(r.maxX()));
            item->setGeometry(QRect(x0, int(std::round(r.minY())), x1 - x0, int(std::round(height))));
        }
    }
}

// ---- ChordsSectionView --------------------------------------------------------------------------

ChordsSectionView::ChordsSectionView(std::shared_ptr<SectionOfBarsModel> model, BarsOfChordsStrategy strategy,
                                     const ChordSheetEnvironment& environment, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* row = new QHBoxLayout(this);
    // The left margin keeps the content clear of the edge where paintEvent draws the coloured
    // stripe.
    row->setContentsMargins(kLeadingSpace, 0, 0, 0);
    row->setSpacing(0);
    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, kBottomPadding);
    column->setSpacing(kHeadingSpacing);
    heading_ = new QLabel(this);
    heading_->setFont(scaledSystemFont(32, QFont::DemiBold, FontDesign::serif));
    column->addWidget(heading_);
    barsHolder_ = new QWidget(this);
    barsLayout_ = new BarsOfChordsQLayout(strategy, barsHolder_);
    // Bars are read once, at construction; render follows only the heading and its colour.
    withoutObservationTracking([&] {
        for (const auto& bar : model_->bars()) {
            auto* view = new ChordBarView(bar, environment, 0.25, barsHolder_);
            barsLayout_->addWidget(view);
            barViews_.push_back(view);
        }
    });
    column->addWidget(barsHolder_);
    row->addLayout(column, 1);
    renderObserving(this, [this] { render(); });
}

// The final update is for the stripe: paintEvent reads the colour untracked and would otherwise
// keep showing the old one.
void ChordsSectionView::render() {
    heading_->setText(QString::fromStdString(model_->title()));
    QPalette palette = heading_->palette();
    palette.setColor(QPalette::WindowText, toQColor(model_->color()));
    heading_->setPalette(palette);
    update();
}

void ChordsSectionView::setStrategy(BarsOfChordsStrategy strategy) {
    barsLayout_->setStrategy(strategy);
    updateGeometry();
}

void ChordsSectionView::setChordSize(ChordSize size) {
    for (auto* bar : barViews_) bar->setChordSize(size);
    // Invalidated after the bars have changed, so that the lines are broken again with the new
    // sizes.
    barsLayout_->invalidate();
    updateGeometry();
}

void ChordsSectionView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    ChordSection::Color color;
    withoutObservationTracking([&] { color = model_->color(); });
    painter.fillRect(QRect(0, 0, kStripeWidth, height()), toQColor(color));
}

// ---- ChordsView ---------------------------------------------------------------------------------

ChordsView::ChordsView(std::shared_ptr<ChordsModel> model, std::shared_ptr<ScrollingRegistry> scrollingRegistry,
                       std::shared_ptr<ScrollingRegistry> popoverRegistry,
                       std::shared_ptr<Platform::UserDefaults> defaults, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), defaults_(std::move(defaults)) {
    // The callbacks hold the shared model, not this widget, so they stay usable independently of
    // the view's lifetime.
    auto m = model_;
    environment_.chordSize = [m] { return m->size(); };
    // The sheet passes the playing flag on, so that the playing bar stands out.
    environment_.playbackIsActive = [m] { return m->isPlaybackActive(); };
    environment_.selectBarId = [m](std::uint64_t id) { m->selectBarAction(id); };
    environment_.selectChordId = [m](std::uint64_t id) { m->selectChordAction(id); };
    environment_.presentChordEditor = [m](std::uint64_t id) { m->presentChordEditorAction(id); };
    environment_.scrollingRegistry = std::move(scrollingRegistry);
    environment_.popoverRegistry = std::move(popoverRegistry);
    // Without a defaults store the strategy is chosen from an absent value.
    strategy_ = barsOfChordsStrategy(defaults_ ? defaults_->stringForKey(kChordsViewLayoutStrategyKey) : std::nullopt);

    stack_ = new QStackedLayout(this);
    placeholder_ = new EmptyChordsSongView(this);
    stack_->addWidget(placeholder_);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always present keeps the viewport width constant, so the lines of bars don't
    // break differently when the content grows past the visible height.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->viewport()->setAutoFillBackground(false);
    content_ = new QWidget();
    content_->setAutoFillBackground(false);
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column_->setSpacing(0);
    // This stretch keeps the sections at the top. It must remain the last item, as render clears
    // the column down to one item and inserts in front of it.
    column_->addStretch(1);
    scroll_->setWidget(content_);
    stack_->addWidget(scroll_);

    if (defaults_) {
        // The sheet may be gone by the time the queued call runs, so the pointer is checked there,
        // in the application object's thread.
        QPointer<ChordsView> self(this);
        defaultsObserver_ = defaults_->addObserver(kChordsViewLayoutStrategyKey, [self](const std::string&, const auto&) {
            // Observers may run on the writer's thread.
            QMetaObject::invokeMethod(qApp, [self] { if (self) self->readStrategy(); }, Qt::QueuedConnection);
        });
    }
    renderObserving(this, [this] { render(); });
    // Observed apart from render, so that a change of size or playback doesn't rebuild all
    // sections.
    renderObserving(this, [this] { followSizeAndPlayback(); });
}

ChordsView::~ChordsView() {
    // Ends the subscription before the members it relies on are destroyed.
    if (defaults_ && defaultsObserver_) defaults_->removeObserver(defaultsObserver_);
}

void ChordsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The sections read while hidden are still observed: only the building was put off.
    if (renderPending_) withoutObservationTracking([this] { render(); });
}

bool ChordsView::showsPlaceholder() const { return stack_->currentWidget() == placeholder_; }

void ChordsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Tavrin::systemColor("textBackgroundColor", this));
}

// Reached only through the defaults observer, which is registered only if defaults_ is set.
// Existing sections are laid out again, not rebuilt.
void ChordsView::readStrategy() {
    const auto strategy = barsOfChordsStrategy(defaults_->stringForKey(kChordsViewLayoutStrategyKey));
    if (strategy == strategy_) return;
    strategy_ = strategy;
    for (auto* section : sectionViews_) section->setStrategy(strategy);
    content_->updateGeometry();
}

void ChordsView::followSizeAndPlayback() {
    const ChordSize size = model_->size();
    (void)model_->isPlaybackActive();
    // A playback change, or a size that render has already applied, ends here without touching the
    // sections.
    if (size == shownSize_) return;
    shownSize_ = size;
    withoutObservationTracking([&] {
        for (auto* section : sectionViews_) section->setChordSize(size);
    });
}

void ChordsView::render() {
    // Read before the early return below, so that a hidden sheet keeps observing its sections.
    const auto& sections = model_->sections();
    // A sheet behind another song view of a shown window is built when it shows:
    // building an hour's bars at each change of the chords held the window up.
    if (window()->isVisible() && !isVisible()) {
        renderPending_ = true;
        return;
    }
    renderPending_ = false;
    for (auto* view : sectionViews_) view->deleteLater();
    // Of the column's items only the row layouts are deleted next; the section widgets are
    // children of content_ and go through deleteLater above.
    sectionViews_.clear();
    while (column_->count() > 1) delete column_->takeAt(0);
    if (sections.empty()) {
        stack_->setCurrentWidget(placeholder_);
        return;
    }
    stack_->setCurrentWidget(scroll_);
    // Building the sections reads their models. Tracked here, those reads would make a change in a
    // single bar rebuild the whole sheet.
    withoutObservationTracking([&] {
        // Recorded so that followSizeAndPlayback doesn't apply the same size again to sections
        // that were just built with it.
        shownSize_ = model_->size();
        int row = 0;
        for (const auto& section : sections) {
            auto* view = new ChordsSectionView(section, strategy_, environment_, content_);
            view->setMaximumWidth(kMaximumSectionWidth);
            auto* line = new QHBoxLayout();
            line->addStretch(1);
            // With stretch 1000 against 1 on either side, the section takes nearly the whole width
            // until it reaches its maximum; the side stretches then share the rest and centre it.
            line->addWidget(view, 1000);
            line->addStretch(1);
            column_->insertLayout(row++, line);
            sectionViews_.push_back(view);
        }
    });
}

}  // namespace TeskSongStructure
