/*
 * Draws one region as a coloured box with its title on top, and builds its context menu. A new
 * entry, a change of selection and a resize lead to two helpers: updateColors() chooses the
 * colours from the entry and the selected flag, and placeTitle() fits the title into the width.
 * The menu changes no region itself: its items send named actions with this view and, except for
 * renaming, a region entry for the receiver to act on.
 */
#include "TeskUIKit/Timeline/RegionEntryView.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>

#include <algorithm>
#include <cmath>

#include "Platform/Bundle.h"
#include "Tavrin/Responder.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TeskUIKit/Timeline/TimelineRegionColors.h"
#include "TeskUIKit/Timeline/TimelineRegionTitleView.h"

QString kitString(const char* key) {
    return QString::fromStdString(Platform::localizedString("TeskUIKit", "Localizable", key));
}

namespace {
constexpr int kindSwatchWidth = 80, kindSwatchHeight = 19;

// The region menu's icon column is as wide as the kind swatches, which the
// style's small icon size would shrink to a dash.
class RegionMenuStyle final : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_SmallIconSize) return kindSwatchWidth;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};
}  // namespace

// ---- the box ----

RegionEntryBackgroundView::RegionEntryBackgroundView(QWidget* parent) : QWidget(parent) {
    // The box covers the whole region view, so mouse events have to pass through it to reach that
    // view.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void RegionEntryBackgroundView::setBorderColor(Tavrin::ColorRef color) {
    borderColor_ = std::move(color);
    update();
}

void RegionEntryBackgroundView::setFillColor(Tavrin::ColorRef color) {
    fillColor_ = std::move(color);
    update();
}

namespace {
// Qt's raster engine hands a translucent fill of more than 95 rows to its
// thread pool and waits for it: for the sliver a region of a point draws, the
// hand-off costs many times the fill, and a lane of thousands of regions in
// sight paints one at every point. Bands of 64 rows are filled in place.
void fillInBands(QPainter& painter, const QRect& rect, const QColor& color) {
    constexpr int band = 64;
    // QRect's bottom() is the last row inside, hence the <= and the + 1. A box of 150 rows is
    // filled as 64, 64 and 22; an empty one has its bottom above its top and fills nothing.
    for (int y = rect.top(); y <= rect.bottom(); y += band)
        painter.fillRect(QRect(rect.left(), y, rect.width(), std::min(band, rect.bottom() + 1 - y)), color);
}
}  // namespace

void RegionEntryBackgroundView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect box = rect();
    fillInBands(painter, box, fillColor_.resolve(this));
    // The one-point border: the top and bottom rows whole, the sides between them.
    const QColor border = borderColor_.resolve(this);
    painter.fillRect(QRect(box.left(), box.top(), box.width(), 1), border);
    // A box one row high is all border by now; going on would paint a translucent border twice on
    // the same row. The width test for the right side below does the same for a box one column
    // wide.
    if (box.height() < 2) return;
    painter.fillRect(QRect(box.left(), box.bottom(), box.width(), 1), border);
    const QRect sides(box.left(), box.top() + 1, box.width(), box.height() - 2);
    if (sides.isEmpty()) return;
    fillInBands(painter, QRect(sides.left(), sides.top(), 1, sides.height()), border);
    if (box.width() > 1) fillInBands(painter, QRect(sides.right(), sides.top(), 1, sides.height()), border);
}

// ---- the body ----

RegionEntryView::RegionEntryView(QWidget* parent) : QWidget(parent) {
    backgroundView_ = new RegionEntryBackgroundView(this);
    titleView_ = new TimelineRegionTitleView(this);
    // Hidden until resizeEvent() finds room for it; makeContextMenu() reads the same flag to
    // decide whether to offer renaming.
    titleView_->hide();
    titleView_->raise();
}

void RegionEntryView::setSelected(bool selected) {
    selected_ = selected;
    updateColors();
}

void RegionEntryView::setRegionEntry(std::shared_ptr<TeskRegionEntry> entry) {
    if (!entry) return;
    regionEntry_ = std::move(entry);
    titleView_->setText(QString::fromStdString(regionEntry_->name().value_or("")));
    // The new text can change the title's wanted size, so it is placed again without waiting for a
    // resize.
    placeTitle();
    updateColors();
}

void RegionEntryView::updateColors() {
    // A selection may be set before there is an entry: the flag is kept, and setRegionEntry()
    // applies it by calling this again.
    if (!regionEntry_) return;
    using namespace TimelineRegionColors;
    const auto& region = *regionEntry_;
    if (selected_) {
        backgroundView_->setBorderColor(regionSelectedOutlineColor(region));
        backgroundView_->setFillColor(regionSelectedFillColor(region));
        // The title swaps its two colours with the selection: white and the selected outline
        // colour trade places, so that outline colour is in use in both states.
        titleView_->setStyle(TimelineRegionTitleView::Style{regionSelectedOutlineColor(region), QColor(Qt::white)});
    } else {
        backgroundView_->setBorderColor(regionOutlineColor(region));
        backgroundView_->setFillColor(regionFillColor(region));
        titleView_->setStyle(TimelineRegionTitleView::Style{QColor(Qt::white), regionSelectedOutlineColor(region)});
    }
}

void RegionEntryView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Never smaller than 2 × 2 points, at the bounds' origin.
    backgroundView_->setGeometry(0, 0, std::max(width(), 2), std::max(height(), 2));
    // The limit is 40 + 2 × 4 = 48 points: a region 48 wide shows its title, one 47 wide does not.
    titleView_->setVisible(width() >= minimumTitleWidth + 2 * titleMargin);
    placeTitle();
}

void RegionEntryView::placeTitle() {
    const QSize wanted = titleView_->sizeHint();
    // A region 60 wide leaves 52 for the title, which takes less if its text needs less. Below 8
    // points the difference is negative, hence the floor at zero.
    const int room = std::max(0, width() - int(2 * titleMargin));
    titleView_->setGeometry(int(titleMargin), int(titleMargin), std::min(wanted.width(), room), wanted.height());
}

void RegionEntryView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeContextMenu();
    // popup() returns at once, so the menu has to outlive this call; it is deleted when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

QMenu* RegionEntryView::makeContextMenu() {
    auto* menu = new QMenu(kitString("Region"), this);
    auto* style = new RegionMenuStyle;
    // setStyle() does not take ownership, so the menu is made the style's parent and deletes it
    // along with itself.
    style->setParent(menu);
    menu->setStyle(style);
    // Each handler copies the value it will send, so an open menu keeps acting on the entry it was
    // built for. The action name is kept as a bare pointer and must outlive the menu, as a string
    // literal does.
    auto send = [this](const char* action, std::any represented) {
        return [this, action, represented] { Tavrin::sendAction(action, this, {this, represented}); };
    };
    std::any region;
    // Without an entry the value stays empty instead of holding a null pointer, so a receiver can
    // tell by has_value().
    if (regionEntry_) region = regionEntry_;
    // isHidden() reads the title's own flag; isVisible() would also be false whenever a parent is
    // not shown.
    if (!titleView_->isHidden()) {
        auto* rename = menu->addAction(kitString("Rename\u2026"));
        // Renaming sends an empty value, so the receiver has to reach the region through the view.
        QObject::connect(rename, &QAction::triggered, this, send("renameRegion", {}));
    }
    auto* remove = menu->addAction(kitString("Delete Region"));
    QObject::connect(remove, &QAction::triggered, this, send("deleteRegion", region));
    menu->addSeparator();
    // Samples of the four kinds; only their class matters, they are never stored.
    TeskNoteEntryStorage samples;
    // The samples are held as pointers to the base class, since std::any gives back only the exact
    // type stored: changeRegionType then carries the same type as deleteRegion and exportRegion.
    for (std::shared_ptr<TeskRegionEntry> sample : {std::shared_ptr<TeskRegionEntry>(samples.newMarkerRegionEntry()),
                                                    std::shared_ptr<TeskRegionEntry>(samples.newBridgeRegionEntry()),
                                                    std::shared_ptr<TeskRegionEntry>(samples.newChorusRegionEntry()),
                                                    std::shared_ptr<TeskRegionEntry>(samples.newVerseRegionEntry())})
        menu->addAction(makeRegionTypeMenuItem(sample, menu));
    menu->addSeparator();
    auto* exportRegion = menu->addAction(kitString("Export Region\u2026"));
    QObject::connect(exportRegion, &QAction::triggered, this, send("exportRegion", region));
    return menu;
}

QAction* RegionEntryView::makeRegionTypeMenuItem(const std::shared_ptr<TeskRegionEntry>& sample, QMenu* menu) {
    // The item has no text; the swatch alone tells the kinds apart.
    auto* item = new QAction(QString(), menu);
    const QColor color = TimelineRegionColors::regionSelectedOutlineColor(*sample).resolve(this);
    const qreal ratio = devicePixelRatioF();
    const QImage swatch = Tavrin::ImageRenderer(
        {kindSwatchWidth, kindSwatchHeight}, true,
        [color](QPainter& painter, const QRectF& r) {
            // The bar leaves two points free at the top: of 19 points 17 remain, and the radius is
            // 8.5 rounded down to 8.
            const QRectF bar(r.x(), r.y() + 2, r.width(), r.height() - 2);
            const double radius = std::floor(bar.height() / 2);
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawRoundedRect(bar, radius, radius);
        },
        ratio);
    item->setIcon(QIcon(QPixmap::fromImage(swatch)));
    item->setData(QVariant::fromValue(static_cast<int>(sample->eventId())));
    // The captured pointer keeps the sample alive after the local storage in makeContextMenu() is
    // gone.
    QObject::connect(item, &QAction::triggered, this, [this, sample] {
        Tavrin::sendAction("changeRegionType", this, {this, sample});
    });
    return item;
}
