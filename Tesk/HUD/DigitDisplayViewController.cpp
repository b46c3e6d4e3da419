/*
 * Draws numeric readouts from sprite-backed digit views and keeps them in step with a musical
 * location or a time. A location is turned into groups of digit text, a wider data source is
 * swapped in when a group has outgrown its room, and showDigits then gives each view its digit.
 * The data source decides the layout, separator images and label texts, and buildViews makes
 * widgets from it both at first load and after a swap. The swap has to come before showDigits,
 * since rebuilt views start at zero.
 */
#include "DigitDisplayViewController.h"

#include <QLabel>
#include <QPainter>

#include "HeadsUpDisplayStyle.h"
#include "Platform/Assert.h"

namespace {
constexpr QSize kCell(39, 52);
constexpr double kSpriteScale = 2;

// The sprite, drawn once at twice the points for sharp screens.
const QPixmap& sprite() {
    // Loaded on first use and shared by every digit view. The requested size is ten cells in a
    // row, 390 by 52 points, and a missing image stops here at the assertion.
    static const QPixmap pixmap = [] {
        PLATFORM_ASSERT(Tavrin::hasImageNamed(HeadsUpDisplay::kBundle, "hud_digits_all"));
        return Tavrin::imageNamed(HeadsUpDisplay::kBundle, "hud_digits_all", QSize(kCell.width() * 10, kCell.height()),
                                  kSpriteScale);
    }();
    return pixmap;
}
}  // namespace

// Touching the sprite here brings a missing image to light when the view is made, not at its first
// paint. Mouse events pass through to whatever lies beneath.
DigitView::DigitView(QWidget* parent) : QWidget(parent) {
    (void)sprite();
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DigitView::setDigit(int digit) {
    if (digit == digit_) return;
    digit_ = digit;
    ++displayRequests_;
    update();
}

// Digit 3 gives x 0.3 and width 0.1. The digit has to be 0 to 9 for the column to lie within the
// sprite.
QRectF DigitView::contentsRect() const { return QRectF(digit_ * 0.1, 0, 0.1, 1); }

void DigitView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPixmap& image = sprite();
    const QRectF unit = contentsRect();
    // The unit column becomes image pixels: in an image 780 pixels wide, digit 3 is read from 234
    // to 312.
    const QRectF source(unit.x() * image.width(), 0, unit.width() * image.width(), image.height());
    // Bottom-left gravity: the column sits on the view's bottom edge.
    const QRectF target(0, height() - kCell.height(), kCell.width(), kCell.height());
    painter.drawPixmap(target, image, source);
}

DigitDisplayViewController::DigitDisplayViewController(std::unique_ptr<DigitDisplayDataSource> dataSource)
    : dataSource_(std::move(dataSource)) {}

QWidget* DigitDisplayViewController::loadView() {
    auto* container = new QWidget();
    buildViews(container);
    return container;
}

// Appends to digits_ and labels_, so both must be empty on entry. The order of digits_ is that of
// the geometry's digit frames, which showDigits relies on.
void DigitDisplayViewController::buildViews(QWidget* container) {
    PLATFORM_ASSERT(dataSource_ != nullptr);
    geometry_ = layOutDigitDisplay(*dataSource_);
    // Rounded up, so a fractional layout size doesn't clip the last column or row.
    container->setFixedSize(int(std::ceil(geometry_.width)), int(std::ceil(geometry_.height)));
    for (const auto& frame : geometry_.digits) {
        auto* digit = new DigitView(container);
        digit->setGeometry(QRectF(frame.x, frame.y, frame.width, frame.height).toRect());
        digits_.push_back(digit);
    }
    for (std::size_t s = 0; s < geometry_.separators.size(); ++s) {
        const auto& frame = geometry_.separators[s];
        auto* separator = new QLabel(container);
        const auto name = dataSource_->imageForSeparator(std::int64_t(s));
        PLATFORM_ASSERT(Tavrin::hasImageNamed(HeadsUpDisplay::kBundle, name));
        separator->setPixmap(Tavrin::imageNamed(HeadsUpDisplay::kBundle, name, QSize(int(frame.width), int(frame.height)), 2));
        separator->setScaledContents(true);
        separator->setGeometry(QRectF(frame.x, frame.y, frame.width, frame.height).toRect());
    }
    const QColor tint = HeadsUpDisplay::Style::defaultStyle().tintColor.resolve(nullptr);
    for (std::size_t l = 0; l < geometry_.labels.size(); ++l) {
        auto* label = new QLabel(container);
        label->setFont(Tavrin::systemFont(11));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, tint);
        label->setPalette(palette);
        label->setText(Tavrin::localizedQString(HeadsUpDisplay::kBundle, dataSource_->textKeyForLabel(std::int64_t(l))));
        label->setAccessibleName(QString::fromStdString(dataSource_->accessibilityLabel(std::int64_t(l))));
        // The label takes its text's size before it is placed, because its bottom edge then
        // decides whether the container grows.
        label->adjustSize();
        label->move(int(geometry_.labels[l].x), int(geometry_.labels[l].top));
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        labels_.push_back(label);
        // The readout is as tall as its labels need, so none is cut off.
        container->setFixedHeight(std::max(container->height(), label->geometry().bottom() + 1));
    }
}

void DigitDisplayViewController::setDataSource(std::unique_ptr<DigitDisplayDataSource> dataSource) {
    dataSource_ = std::move(dataSource);
    // Before the view is loaded, storing the source is enough: loadView builds from it later.
    if (!isViewLoaded()) return;
    QWidget* container = view();
    // The digits start again from zero; the caller shows its value next.
    for (auto* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
    // The deleted views are still listed here; both lists are emptied before buildViews appends
    // the new ones.
    digits_.clear();
    labels_.clear();
    buildViews(container);
    // Qt leaves children added to an already visible parent hidden until they are shown.
    for (auto* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->show();
}

// Loads the view first, as digits_ is empty until buildViews has run. assignDigits receives the
// digits now shown and has to return an entry for each view. Views whose digit stays the same
// don't repaint.
void DigitDisplayViewController::showDigits(const std::vector<std::string>& groups) {
    (void)view();
    std::vector<std::int64_t> widths;
    for (std::int64_t g = 0; g < dataSource_->numberOfGroups(); ++g) widths.push_back(dataSource_->numberOfDigits(g));
    const auto text = fitDigits(groups, widths);
    std::vector<int> current;
    for (auto* digit : digits_) current.push_back(digit->digit());
    const auto next = assignDigits(text, current);
    for (std::size_t i = 0; i < digits_.size(); ++i) digits_[i]->setDigit(next[i]);
}

BarBeatDisplayViewController::BarBeatDisplayViewController()
    : DigitDisplayViewController(std::make_unique<BarBeatDisplayDataSource>()) {}

void BarBeatDisplayViewController::setLocation(std::vector<std::int64_t> location) {
    // The location is remembered even when it yields no digits, so repeating it costs nothing.
    if (location == location_) return;
    location_ = std::move(location);
    const auto groups = barBeatDigits(location_);
    if (!groups) return;
    const auto& shown = dataSource();
    // The wider of the present room and the new text. Four digits in a room of three give 4 and a
    // rebuild; three digits after that still give 4 and no rebuild. This reads the old source,
    // which setDataSource destroys, so `shown` must not be used after that call.
    const auto bar = std::max<std::int64_t>(shown.numberOfDigits(0), std::int64_t((*groups)[0].size()));
    const auto beat = std::max<std::int64_t>(shown.numberOfDigits(1), std::int64_t((*groups)[1].size()));
    if (bar != shown.numberOfDigits(0) || beat != shown.numberOfDigits(1))
        setDataSource(std::make_unique<BarBeatDisplayDataSource>(bar, beat));
    showDigits(*groups);
}

TimeDisplayViewController::TimeDisplayViewController()
    : DigitDisplayViewController(std::make_unique<TimeDisplayDataSource>()) {}

void TimeDisplayViewController::setLocation(std::optional<double> milliseconds) {
    const double value = milliseconds.value_or(0);
    // A first time of 0 returns here, which is right because new digit views already show zeros.
    if (value == location_) return;
    location_ = value;
    const auto groups = timeDigits(value);
    if (!groups) return;
    const auto minutes = std::int64_t((*groups)[0].size());
    if (minutes > dataSource().numberOfDigits(0)) setDataSource(std::make_unique<TimeDisplayDataSource>(minutes));
    showDigits(*groups);
}
