/*
 * Builds a window that shows the same column of sample views twice, in a light and in a dark
 * palette. Pane's constructor makes the widgets from top to bottom and files the interesting ones
 * under names, by which part() finds them. Two collection views take up the lower half: the lane
 * reads one model through both a custom layout and a data source, the grid uses a flow layout.
 * Items are handed out by the data sources, which fill in their text. The popover hangs from a
 * region of the lane, so the lane has to be laid out before it opens.
 */
#include "gallery/GalleryWindow.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "Tavrin/Constraints.h"
#include "Tavrin/ViewController.h"

using namespace Tavrin;

namespace Gallery {

namespace {
constexpr double kLaneHeight = 120;
// Ticks hang in this top band, and regions and markers are placed from its lower edge, so changing
// it moves all three.
constexpr double kTickBand = 22;

Label* caption(const QString& text, QWidget* parent) {
    auto* label = new Label(systemFont(11, QFont::DemiBold), systemColorRef("secondaryLabelColor"), parent);
    label->setText(text);
    return label;
}
}  // namespace

// ---------------------------------------------------------------------------
// Lane

LaneBackgroundView::LaneBackgroundView() { setAttribute(Qt::WA_OpaquePaintEvent); }

// WA_OpaquePaintEvent tells Qt not to clear the widget first, so the fill has to cover the whole
// rect; a part left out would show stale pixels. The colour is looked up for this widget at each
// paint and so follows its appearance.
void LaneBackgroundView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), systemColor("underPageBackgroundColor", this));
}

// The model is kept as a bare pointer and has to outlive the layout.
LaneLayout::LaneLayout(const std::vector<std::vector<LaneElement>>* model) : model_(model) {
    registerDecorationView<LaneBackgroundView>(*this);
}

// Finds the furthest right end in any section, starting from 0 so that an empty model gives an
// empty width. With the regions Lane::make creates, the last one reaches 1200 + 300 = 1500.
void LaneLayout::prepare() {
    contentWidth_ = 0;
    for (const auto& section : *model_)
        for (const auto& e : section) contentWidth_ = std::max(contentWidth_, e.x + e.width);
}

Size LaneLayout::collectionViewContentSize() const { return {contentWidth_, kLaneHeight}; }

// Gives null for a path outside the model. Attributes are built once for a path and then served
// from the cache, so a changed element shows only after invalidateLayout has dropped its entry.
// The counter goes up on a cache miss alone, which makes needless rebuilding measurable.
LayoutAttributesPtr LaneLayout::layoutAttributesForItem(const IndexPath& path) {
    if (path.section < 0 || std::size_t(path.section) >= model_->size() || path.item < 0 ||
        std::size_t(path.item) >= (*model_)[std::size_t(path.section)].size())
        return nullptr;
    if (auto it = cache_.find(path); it != cache_.end()) return it->second;
    ++itemAttributesBuilt;
    const LaneElement& e = (*model_)[std::size_t(path.section)][std::size_t(path.item)];
    auto a = LayoutAttributes::forItem(path);
    switch (path.section) {
        // Every fourth tick has the full 22 of the band and the others 11; at a spacing of 25 the
        // long ones stand at x 0, 100, 200 and so on.
        case 0: a->setFrame({e.x, 0, 1, kTickBand * (path.item % 4 == 0 ? 1.0 : 0.5)}); break;
        case 1:
            // The frame is wider than the element by one handle on each side, so the body between
            // the handles covers exactly the element's x and width. The room is there whether or
            // not the handles are showing.
            a->setFrame({e.x - RegionItem::handleWidth, kTickBand + 30, e.width + 2 * RegionItem::handleWidth, 60});
            a->setZIndex(10);
            break;
        default:
            // A marker has no width in the model, so it gets 10 centred on its x: 420 becomes 415
            // to 425. Its z index of 20 keeps it above the regions at 10.
            a->setFrame({e.x - 5, kTickBand, 10, kLaneHeight - kTickBand});
            a->setZIndex(20);
            break;
    }
    // The cache and the caller hold the same object, so a caller that changes it also changes what
    // later calls receive.
    cache_[path] = a;
    return a;
}

std::vector<LayoutAttributesPtr> LaneLayout::layoutAttributesForElements(const Rect& rect) {
    std::vector<LayoutAttributesPtr> result;
    for (std::size_t s = 0; s < model_->size(); ++s)
        for (std::size_t i = 0; i < (*model_)[s].size(); ++i) {
            // The margin of 20 below has to cover how far a frame sticks out beyond its element: 5
            // for a marker, a handle's width for a region. With a handle wider than that, a region
            // would disappear while its edge was still in view.
            const LaneElement& e = (*model_)[s][i];
            // The model is sorted by x: a cheap test before the attributes are built.
            if (e.x - 20 > rect.maxX() || e.x + e.width + 20 < rect.minX()) continue;
            auto a = layoutAttributesForItem({int(s), int(i)});
            // The margin lets through elements that are merely near, so the real frame is tested
            // once more.
            if (a && a->frame().intersects(rect)) result.push_back(a);
        }
    for (int side = 0; side < 2; ++side)
        if (auto d = layoutAttributesForDecorationView("laneBackground", {0, side}); d && d->frame().intersects(rect))
            result.push_back(d);
    return result;
}

// Places the background beyond the ends of the content, item 0 to the left and item 1 to the
// right. Nothing is cached here, because the size depends on what is visible at the moment;
// without a collection view there is no such size and the result is null.
LayoutAttributesPtr LaneLayout::layoutAttributesForDecorationView(const std::string& kind, const IndexPath& path) {
    if (kind != LaneDecoration{}.rawValue() || !collectionView()) return nullptr;
    const Rect bounds = collectionView()->visibleRect();
    auto a = decorationAttributes(LaneDecoration{}, path);
    const double w = bounds.width();
    // Each side is as wide as the visible part: with 600 visible and a content of 1500 they span
    // -600 to 0 and 1500 to 2100. Scrolling past an end by up to a full view still shows
    // background.
    a->setFrame({path.item == 0 ? -w : contentWidth_, 0, w, kLaneHeight});
    a->setZIndex(-1);
    return a;
}

// Drops only what the context declares stale: everything when the counts may have changed,
// otherwise just the listed items. Any other invalidation keeps the cached attributes, so a change
// of the model has to be reported in one of these two ways. The base class comes last and finds
// the cache already trimmed.
void LaneLayout::invalidateLayout(InvalidationContext& context) {
    if (context.invalidateDataSourceCounts()) cache_.clear();
    if (const auto& items = context.invalidatedItemIndexPaths())
        for (const auto& p : *items) cache_.erase(p);
    CollectionViewLayout::invalidateLayout(context);
}

// A plain filled rectangle is enough, as the layout's frame of width 1 makes it a line.
QWidget* TickItem::loadView() { return new RectView(systemColorRef("tertiaryLabelColor")); }

// Builds the body with the title pill inside it and a handle on either side. The pill is a child
// of the body and the title a child of the pill, so both move along with the body.
void RegionItem::addContentSubviewsToContainer(QWidget* container) {
    body_ = new RoundRectView(4, {noIntrinsicMetric, noIntrinsicMetric}, container);
    body_->setColor(ColorRef::named(kBundle, "systemTeal").withAlpha(0.35));
    titlePill_ = new PillView(body_);
    titlePill_->setColor(systemColorRef("systemTeal"));
    title_ = new Label(fontNamed("CharisSIL-Bold", 11), ColorRef(Qt::white), titlePill_);
    auto handlePath = [](bool left) {
        // The returned function is kept by the view and called long after this one has ended, so
        // left is captured by value.
        return [left](const QRectF& b) {
            QPainterPath p;
            // The shape reaches 6 beyond the view on the side facing the body, where the widget
            // clips it. The corner radius is 5, so the rounding there falls outside and only the
            // outer corners look round.
            p.addRoundedRect(b.adjusted(left ? 0 : -6, 6, left ? 6 : 0, -6), 5, 5);
            return p;
        };
    };
    leftHandle_ = new ShapeView(handlePath(true), container);
    rightHandle_ = new ShapeView(handlePath(false), container);
    for (auto* h : {leftHandle_, rightHandle_}) {
        h->setColor(systemColorRef("systemTeal"));
        setCompressionResistance(h, Qt::Horizontal, requiredPriority);
    }
    // The handles keep their width beside the body, which takes the rest.
    activate({top(body_).equalTo(top(container)), bottom(body_).equalTo(bottom(container)),
              left(leftHandle_).equalTo(left(container)), right(leftHandle_).equalTo(left(body_)),
              width(leftHandle_).equalTo(handleWidth), centerY(leftHandle_).equalTo(centerY(body_)),
              height(leftHandle_).equalTo(height(body_)), left(rightHandle_).equalTo(right(body_)),
              right(rightHandle_).equalTo(right(container)), width(rightHandle_).equalTo(handleWidth),
              centerY(rightHandle_).equalTo(centerY(body_)), height(rightHandle_).equalTo(height(body_))});
    activate({top(titlePill_).equalTo(top(body_), 4), left(titlePill_).equalTo(left(body_), 4)});
    // The pill has no size constraints of its own; it is as large as the title plus 8 at each side
    // and 1 above and below.
    activate(embeddingConstraints(title_, titlePill_, {1, 8, 1, 8}));
    // Comes last because setSelected needs the body and both handles; it gives them their
    // unselected look.
    setSelected(false);
}

// view() is called for its effect: it makes sure the content has been built, as title_ is null
// before that. A new text has a new intrinsic size, so the constraints are marked for another
// solve, without which the pill would keep the old width.
void RegionItem::configure(const LaneElement& element) {
    view();
    title_->setText(QString::fromStdString(element.title));
    markConstraintsDirty(title_);
}

void RegionItem::setSelected(bool selected) {
    CollectionViewItem::setSelected(selected);
    // The selection can be set before the content exists; then only the base class takes note of
    // it.
    if (!body_) return;
    leftHandle_->setVisible(selected);
    rightHandle_->setVisible(selected);
    body_->setColor(ColorRef::named(kBundle, "systemTeal").withAlpha(selected ? 0.6 : 0.35));
}

// Returns the innermost child under the point, or the part itself where it has no child there.
// Hidden handles are passed over, so the margins of an unselected region give null although they
// belong to its frame.
QWidget* RegionItem::hitTest(QPointF point, QWidget* container) {
    for (QWidget* part : {static_cast<QWidget*>(body_), static_cast<QWidget*>(leftHandle_), static_cast<QWidget*>(rightHandle_)})
        if (part->isVisible() && part->geometry().contains(point.toPoint())) {
            // geometry() is in the container's coordinates, but childAt expects the part's own,
            // hence the mapping.
            QWidget* child = part->childAt(part->mapFrom(container, point.toPoint()));
            return child ? child : part;
        }
    return nullptr;
}

// The view is made without a drawing function and gets it afterwards, since the function needs the
// view's pointer to look up its colour and its selected property. The view holds the function, so
// the captured pointer is valid whenever it is called to draw.
void MarkerItem::addContentSubviewsToContainer(QWidget* container) {
    head_ = new RenderingView(std::nullopt, nullptr, container);
    auto* head = head_;
    head_->setRenderFunction([head](QPainter& p, const QRectF& r) {
        const QColor orange = systemColor("systemOrange", head);
        const double d = 9;
        // The half pixel inset keeps the outline, which is 1 wide, inside the view: the circle
        // spans y 0.5 to 8.5 and with its pen 0 to 9, where the stem begins.
        const QRectF circle(r.center().x() - d / 2 + 0.5, 0.5, d - 1, d - 1);
        QColor fill = orange;
        if (!head->property("selected").toBool()) fill.setAlphaF(0.35f);
        p.setPen(QPen(orange, 1));
        p.setBrush(fill);
        p.drawEllipse(circle);
        p.drawLine(QPointF(r.center().x(), d), QPointF(r.center().x(), r.bottom()));
    });
    activate(embeddingConstraints(head_, container));
}

void MarkerItem::setSelected(bool selected) {
    CollectionViewItem::setSelected(selected);
    if (!head_) return;
    // The drawing function knows the view but not the item, so the state travels as a property.
    // Setting a dynamic property repaints nothing, which is why the contents are marked dirty
    // after it.
    head_->setProperty("selected", selected);
    head_->markContentsDirty();
}

// The section decides the kind of item, in the same order as the layout's switch and the model
// filled by Lane::make; all three have to change together. Only regions take data from the model,
// as ticks and markers differ in nothing but their frames.
CollectionViewItem* LaneDataSource::item(CollectionView& view, const IndexPath& path) {
    switch (path.section) {
        case 0: return view.makeItem("tick", path);
        case 1: {
            auto* region = view.makeItem<RegionItem>("region", path);
            region->configure((*model_)[1][std::size_t(path.item)]);
            return region;
        }
        default: return view.makeItem("marker", path);
    }
}

// The layout and the data source keep pointers to the model inside the Lane, so the Lane is
// created on the heap, where its address stays the same when the unique_ptr is passed on. The view
// belongs to the parent widget instead.
std::unique_ptr<Lane> Lane::make(QWidget* parent, double contentWidth) {
    auto lane = std::make_unique<Lane>();
    lane->model.resize(3);
    // The end is included: a content width of 100 gives five ticks, at 0, 25, 50, 75 and 100.
    for (double x = 0; x <= contentWidth; x += 25) lane->model[0].push_back({x, 1, {}});
    const char* titles[] = {"Verse", "Chorus", "Bridge", "Outro"};
    // Regions start at 60, 440, 820 and 1200 and are 300 long, which leaves gaps of 80 for the
    // handles that stick out at both sides.
    for (int i = 0; i < 4; ++i) lane->model[1].push_back({60 + i * 380.0, 300, titles[i]});
    for (double x : {40.0, 420.0, 1250.0}) lane->model[2].push_back({x, 0, {}});
    lane->layout = std::make_shared<LaneLayout>(&lane->model);
    lane->dataSource = std::make_shared<LaneDataSource>(&lane->model);
    lane->view = new CollectionView(parent);
    // The names must match those the data source passes to makeItem, and they are registered
    // before it is attached so that no request can come too early.
    lane->view->registerItem<TickItem>("tick");
    lane->view->registerItem<RegionItem>("region");
    lane->view->registerItem<MarkerItem>("marker");
    lane->view->setCollectionViewLayout(lane->layout);
    lane->view->setDataSource(lane->dataSource);
    lane->view->setBackgroundColor(std::nullopt);
    lane->view->setMinimumHeight(int(kLaneHeight) + 16);
    return lane;
}

// ---------------------------------------------------------------------------
// Grid

namespace {
// One count for all the counting pills of the process, whichever pane or grid they are in.
int pillPaints = 0;

class CountingPill : public PillView {
public:
    using PillView::PillView;

protected:
    void renderContents(QPainter& p, const QRectF& r) override {
        ++pillPaints;
        PillView::renderContents(p, r);
    }
};
}  // namespace

// Returns the shared total rather than this item's own paints, and nothing here resets it, so a
// caller has to compare the values before and after an action.
int PillItem::paints() const { return pillPaints; }

// The insets around the label give the pill its natural size from the text. The colours are set by
// the closing setSelected, once both views exist.
void PillItem::addContentSubviewsToContainer(QWidget* container) {
    pill_ = new CountingPill(container);
    label_ = new Label(systemFont(11), systemColorRef("labelColor"), pill_);
    label_->setAlignment(Qt::AlignCenter);
    activate(embeddingConstraints(pill_, container));
    activate(embeddingConstraints(label_, pill_, {3, 10, 3, 10}));
    setSelected(false);
}

void PillItem::setText(const QString& text) {
    view();
    label_->setText(text);
}

// Fill and text colour change together, since the white text is meant for the accent colour and
// the label colour for the faint fill.
void PillItem::setSelected(bool selected) {
    CollectionViewItem::setSelected(selected);
    if (!pill_) return;
    pill_->setColor(selected ? systemColorRef("controlAccentColor") : systemColorRef("quaternaryLabelColor"));
    label_->setTextColor(selected ? ColorRef(Qt::white) : systemColorRef("labelColor"));
}

CollectionViewItem* GridDataSource::item(CollectionView& view, const IndexPath& path) {
    ++itemsAsked;
    auto* item = view.makeItem<PillItem>("pill", path);
    // Indexes count from 0 and titles from 1. The text is set at each request, replacing whatever
    // the item showed before.
    item->setText(QStringLiteral("Item %1").arg(path.item + 1));
    return item;
}

// ---------------------------------------------------------------------------
// Panes

namespace {
class PopoverContent : public ViewController {
protected:
    // The root gets its size from its content: its right and bottom edges are tied to the detail
    // line plus a margin. The title with its icon does not count towards the width and has to fit
    // within that of the detail line.
    QWidget* loadView() override {
        auto* root = new QWidget();
        auto* title = new Label(fontNamed("CharisSIL-Bold", 15), systemColorRef("labelColor"), root);
        title->setText("Chorus");
        auto* detail = new Label(systemFont(11), systemColorRef("secondaryLabelColor"), root);
        detail->setText("bars 9 to 16 · loop with count-in");
        auto* icon = new RenderingView(Size{16, 16}, [root](QPainter& p, const QRectF& r) {
            // The colour is looked up through the root at each drawing, so the symbol takes on the
            // appearance the popover is shown in.
            p.drawPixmap(r.topLeft(), templateImage(kBundle, "play.fill", QSize(16, 16), systemColor("controlAccentColor", root)));
        }, root);
        activate({top(title).equalTo(top(root), 12), left(title).equalTo(left(root), 14),
                  top(detail).equalTo(bottom(title), 4), left(detail).equalTo(left(title)),
                  centerY(icon).equalTo(centerY(title)), left(icon).equalTo(right(title), 8),
                  right(root).equalTo(right(detail), 14), bottom(root).equalTo(bottom(detail), 12)});
        return root;
    }
};
}  // namespace

Pane::Pane(Appearance appearance, QWidget* parent) : QWidget(parent), appearance_(appearance) {
    // Child widgets inherit this palette, which is how the same code below shows both appearances.
    setPalette(Tavrin::palette(appearance));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(8);
    auto* heading = new Label(systemFont(15, QFont::Bold), systemColorRef("labelColor"), this);
    heading->setText(appearance == Appearance::light ? "Light" : "Dark");
    column->addWidget(heading);

    // Labels and fonts.
    column->addWidget(caption("LABELS AND FONTS", this));
    auto* fonts = new QGridLayout();
    // Puts a label into the grid and files it under its name. It captures by reference, which
    // holds because it is called only within this constructor.
    auto addText = [&](int row, int col, const QString& text, QFont font, ColorRef color, const std::string& name) {
        auto* l = new Label(std::move(font), std::move(color), this);
        l->setText(text);
        fonts->addWidget(l, row, col);
        parts_[name] = l;
    };
    addText(0, 0, "Label in the system font", systemFont(13), systemColorRef("labelColor"), "systemLabel");
    addText(0, 1, "Secondary label", systemFont(13), systemColorRef("secondaryLabelColor"), "secondaryLabel");
    addText(1, 0, "Charis SIL — Am7 over G", fontNamed("CharisSIL", 15), systemColorRef("labelColor"), "charis");
    addText(1, 1, "Charis SIL Bold", fontNamed("CharisSIL-Bold", 15), systemColorRef("labelColor"), "charisBold");
    addText(2, 0, "Charis SIL Italic (cont'd)", fontNamed("CharisSIL-Italic", 15), systemColorRef("labelColor"), "charisItalic");
    auto* music = new Label(this);
    AttributedString runs;
    // The text is split into runs that each bring their own font, and these are joined again into
    // one string for a single label.
    for (const auto& run : fontRuns("BravuraText", QString::fromUtf8("C♯m7  B♭  E𝄫  F𝄪  A♮  3 4"), 18))
        runs.append({run.text, run.font, std::nullopt, 0});
    music->setAttributedText(runs);
    fonts->addWidget(music, 2, 1);
    parts_["musicText"] = music;
    column->addLayout(fonts);

    // Drawn views.
    column->addWidget(caption("VIEWS", this));
    auto* shapes = new QHBoxLayout();
    shapes->setSpacing(12);
    // The fixed size overrules whatever the view would ask for itself, so the row looks the same
    // regardless of intrinsic sizes.
    auto addShape = [&](QWidget* w, const std::string& name, QSize size) {
        w->setFixedSize(size);
        shapes->addWidget(w);
        parts_[name] = w;
    };
    addShape(new RectView(systemColorRef("systemBlue"), this), "rect", {48, 32});
    auto* round = new RoundRectView(8, {noIntrinsicMetric, noIntrinsicMetric}, this);
    round->setColor(systemColorRef("systemGreen"));
    addShape(round, "roundRect", {48, 32});
    auto* pill = new PillView(this);
    pill->setColor(systemColorRef("systemOrange"));
    auto* pillLabel = new Label(fontNamed("CharisSIL-Bold", 14), ColorRef(Qt::white), pill);
    pillLabel->setText("Am7");
    pillLabel->setAlignment(Qt::AlignCenter);
    activate(embeddingConstraints(pillLabel, pill, {2, 10, 2, 10}));
    addShape(pill, "pill", {72, 28});
    addShape(new ShapeView([](const QRectF& b) {
        QPainterPath p;
        p.moveTo(b.left(), b.bottom());
        p.lineTo(b.center().x(), b.top());
        p.lineTo(b.right(), b.bottom());
        p.closeSubpath();
        return p;
    }, this), "shape", {36, 32});
    // The cast holds because the entry was filled with a ShapeView just above; reusing that name
    // for another kind of view would break it.
    static_cast<ShapeView*>(parts_["shape"])->setColor(systemColorRef("systemPurple"));
    // Drawn once, here; the view below keeps its own QImage, a cheap shared copy, and only paints
    // it.
    const QImage rendered = ImageRenderer({40, 32}, true, [](QPainter& p, const QRectF& r) {
        p.setPen(QPen(QColor(200, 60, 60), 2));
        p.drawLine(r.topLeft(), r.bottomRight());
        p.setBrush(QColor(200, 60, 60));
        p.drawEllipse(QPointF(6, 6), 4, 4);
    });
    addShape(new RenderingView(Size{40, 32}, [rendered](QPainter& p, const QRectF&) { p.drawImage(0, 0, rendered); }, this),
             "imageRenderer", {40, 32});
    for (const char* name : {"magnifyingglass", "plus", "minus", "play.fill"}) {
        std::string image = name;
        auto* icon = new RenderingView(Size{20, 20}, nullptr, this);
        // As with the marker's head, the function is set after the view exists because it needs
        // the view for the colour.
        icon->setRenderFunction([icon, image](QPainter& p, const QRectF& r) {
            p.drawPixmap(r.topLeft(), templateImage(kBundle, image, QSize(20, 20), labelColor(icon)));
        });
        addShape(icon, "image." + image, {20, 20});
    }
    shapes->addStretch();
    column->addLayout(shapes);

    // Named colours.
    column->addWidget(caption("NAMED COLOURS", this));
    auto* swatches = new QGridLayout();
    swatches->setHorizontalSpacing(10);
    const char* colors[] = {"labelColor", "secondaryLabelColor", "controlAccentColor", "selectedControlColor",
                            "systemOrange", "systemRed", "systemGreen", "systemTeal", "separatorColor",
                            "windowBackgroundColor"};
    int n = 0;
    for (const char* name : colors) {
        auto* swatch = new RoundRectView(3, {noIntrinsicMetric, noIntrinsicMetric}, this);
        swatch->setColor(systemColorRef(name));
        swatch->setFixedSize(18, 18);
        auto* label = new Label(systemFont(10), systemColorRef("secondaryLabelColor"), this);
        label->setText(name);
        // Two swatches share a row and each takes two grid columns, one for the colour and one for
        // its name: the fourth, n = 3, lands in row 1, columns 2 and 3.
        swatches->addWidget(swatch, n / 2, (n % 2) * 2);
        swatches->addWidget(label, n / 2, (n % 2) * 2 + 1);
        parts_[std::string("swatch.") + name] = swatch;
        ++n;
    }
    column->addLayout(swatches);

    // A lane with a custom layout: ticks, regions with handles, markers, background beyond the content.
    column->addWidget(caption("COLLECTION: CUSTOM LAYOUT, DECORATIONS, HIT TESTING", this));
    lane_ = Lane::make(this);
    // Selects the region \"Chorus\" and the marker at 420, so that both the selected and the
    // unselected look can be seen.
    lane_->view->selectItems({{1, 1}, {2, 1}});
    column->addWidget(lane_->view);
    parts_["lane"] = lane_->view;

    // A grid of self-sizing pills.
    column->addWidget(caption("COLLECTION: FLOW LAYOUT OF 500 SELF-SIZED ITEMS", this));
    auto flow = std::make_shared<FlowLayout>();
    flow->itemSize = {76, 26};
    flow->interItemSpacing = 6;
    flow->lineSpacing = 6;
    flow->sectionInset = {6, 6, 6, 6};
    gridSource_ = std::make_shared<GridDataSource>(500);
    grid_ = new CollectionView(this);
    grid_->registerItem<PillItem>("pill");
    grid_->setCollectionViewLayout(flow);
    grid_->setDataSource(gridSource_);
    grid_->setAllowsMultipleSelection(true);
    grid_->selectItems({{0, 2}, {0, 9}});
    grid_->setMinimumHeight(130);
    // The stretch factor makes the grid take the height that is left over when the window grows.
    column->addWidget(grid_, 1);
    parts_["grid"] = grid_;

    auto* button = new QPushButton("Show popover", this);
    connect(button, &QPushButton::clicked, this, [this] { showPopover(); });
    column->addWidget(button, 0, Qt::AlignLeft);
    parts_["popoverButton"] = button;

    popover_ = std::make_unique<Popover>();
    popover_->setBehavior(Popover::Behavior::applicationDefined);
    popover_->setContentViewController(std::make_shared<PopoverContent>());
}

Pane::~Pane() = default;

// Looks names up with find, as operator[] would add an empty entry for an unknown one; such a name
// gives null.
QWidget* Pane::part(const std::string& name) const {
    auto it = parts_.find(name);
    return it == parts_.end() ? nullptr : it->second;
}

// Opens the popover at the region \"Chorus\". The layout is brought up to date first because the
// item may not exist before; if there is still none, nothing happens. The cast relies on the data
// source making a RegionItem for everything in section 1. The anchor is the body rather than the
// whole item, whose frame also includes the room for the handles.
void Pane::showPopover() {
    lane_->view->layoutIfNeeded();
    CollectionViewItem* region = lane_->view->item({1, 1});
    if (!region) return;
    auto* cell = static_cast<RegionItem*>(region);
    popover_->show(QRectF(cell->body()->rect()), cell->body(), Popover::Edge::maxY);
}

Window::Window() {
    setWindowTitle("Tavrin gallery");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Both panes are children of the window and stand side by side without a gap, so the same part
    // can be compared at the same height.
    light_ = new Pane(Appearance::light, this);
    dark_ = new Pane(Appearance::dark, this);
    row->addWidget(light_);
    row->addWidget(dark_);
    resize(1360, 940);
}

}  // namespace Gallery
