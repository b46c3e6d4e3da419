#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

#include "Platform/Dispatch.h"
#include "Tavrin/Resources.h"
#include "TeskSongStructure/Core/Strings.h"
#include "TeskSongStructure/SongStructureViews.h"

namespace TeskSongStructure {

namespace {
// A popover's content: an editor view that goes with its controller.
class EditorController : public Tavrin::ViewController {
public:
    explicit EditorController(QWidget* view) { setView(view); }
};
}  // namespace

// A bar's cell, registered under its Bar::ID, scrolled into sight in the
// enclosing scroll area.
class CollectionOfBarsView::ScrollTarget : public ScrollingRegistry::Element {
public:
    ScrollTarget(CollectionOfBarsView* view, Bar::ID id) : view_(view), id_(id) {}
    void scrollIntoView(bool centered) override {
        QScrollArea* area = enclosingScrollArea();
        if (!view_ || !area || !area->widget()) return;
        const auto cell = view_->cellRect(id_);
        if (!cell) return;
        const QPoint topLeft = view_->mapTo(area->widget(), cell->topLeft().toPoint());
        scrollRectIntoView(area, QRect(topLeft, cell->size().toSize()), centered);
    }
    bool scrollEnclosingToTop() override {
        QScrollArea* area = enclosingScrollArea();
        if (!area) return false;
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->minimum());
        return true;
    }

private:
    QScrollArea* enclosingScrollArea() const {
        for (QWidget* w = view_ ? view_->parentWidget() : nullptr; w; w = w->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(w)) return area;
        return nullptr;
    }
    QPointer<CollectionOfBarsView> view_;
    Bar::ID id_;
};

CollectionOfBarsView::CollectionOfBarsView(std::shared_ptr<CollectionOfBarsModel> model, std::int64_t columns,
                                           std::shared_ptr<ScrollingRegistry> registry, QWidget* parent)
    : CustomView(parent), model_(std::move(model)), columns_(std::max<std::int64_t>(columns, 1)),
      registry_(std::move(registry)) {
    setObjectName("barGrid");
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    renderObserving(this, [this] { render(); });
}

CollectionOfBarsView::~CollectionOfBarsView() {
    // Going with the grid is not the user closing the editor.
    dismissQuietly(popover_);
}

void CollectionOfBarsView::render() {
    (void)model_->bars();
    (void)model_->theme();
    (void)model_->destination();
    registerForScrolling();
    updateGeometry();
    markContentsDirty();
    syncPopover();
}

void CollectionOfBarsView::registerForScrolling() {
    if (!registry_) return;
    scrollTargets_.clear();
    for (const auto& bar : model_->bars()) {
        auto target = std::make_shared<ScrollTarget>(this, bar.id);
        registry_->registerElement(target, AnyHashable(bar.id));
        scrollTargets_.push_back(std::move(target));
    }
}

void CollectionOfBarsView::setColumns(std::int64_t columns) {
    columns = std::max<std::int64_t>(columns, 1);
    if (columns == columns_) return;
    columns_ = columns;
    updateGeometry();
    markContentsDirty();
}

BarGridGeometry CollectionOfBarsView::geometry() const {
    return BarGridGeometry(columns_, width(), model_->bars().size());
}

std::optional<QRectF> CollectionOfBarsView::cellRect(Bar::ID id) const {
    const auto position = model_->bars().indexOf(id);
    if (!position) return std::nullopt;
    const Rect r = geometry().cellRect(*position);
    return QRectF(r.x, r.y, r.width, r.height);
}

int CollectionOfBarsView::heightForWidth(int width) const {
    return int(std::ceil(BarGridGeometry(columns_, width, model_->bars().size()).height()));
}

QSize CollectionOfBarsView::sizeHint() const { return {400, heightForWidth(400)}; }

void CollectionOfBarsView::resizeEvent(QResizeEvent* event) {
    CustomView::resizeEvent(event);
    if (height() != heightForWidth(width())) updateGeometry();
}

void CollectionOfBarsView::renderContents(QPainter& painter, const QRectF&) {
    const auto& bars = model_->bars();
    const BarGridGeometry grid = geometry();
    const SectionTheming theme(colorScheme(this), model_->theme().palette());
    QFont titleFont = Tavrin::systemFont(QApplication::font().pointSizeF(), QFont::DemiBold);
    for (std::size_t row = 0; row < grid.rowCount(); ++row) {
        const Rect s = grid.rowStrip(row);
        const QRectF strip(s.x, s.y, s.width, s.height);
        QPainterPath mask;
        mask.addRoundedRect(strip, BarGridGeometry::kCornerRadius, BarGridGeometry::kCornerRadius);
        painter.save();
        painter.setClipPath(mask);
        const auto [start, end] = grid.rowRange(row);
        for (std::size_t i = start; i < end; ++i) {
            const Bar& bar = bars[i];
            const Rect c = grid.cellRect(i);
            const QRectF cell(c.x, c.y, c.width, c.height);
            painter.fillRect(cell, resolve(theme.background(bar.isSelected), this));
            const double waveHeight = cell.height() * BarGridGeometry::kWaveformHeightFraction;
            const auto outline = rectifiedWaveformOutline(bar.waveform, cell.width(), waveHeight);
            if (!outline.empty()) {
                QPainterPath wave;
                const double top = cell.bottom() - waveHeight;
                wave.moveTo(cell.left() + outline[0].first, top + outline[0].second);
                for (std::size_t k = 1; k < outline.size(); ++k)
                    wave.lineTo(cell.left() + outline[k].first, top + outline[k].second);
                painter.fillPath(wave, resolve(theme.waveform(bar.isSelected), this));
            }
            painter.setFont(titleFont);
            painter.setPen(resolve(theme.text(bar.isSelected), this));
            painter.drawText(cell.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, QString::number(bar.index));
            if (grid.hasSeparator(i))
                painter.fillRect(QRectF(cell.right() - 1, cell.top(), 1, cell.height()), resolve(theme.divider(false), this));
        }
        painter.restore();
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(resolve(theme.outline(false), this), 1));
        painter.drawRoundedRect(strip, BarGridGeometry::kCornerRadius, BarGridGeometry::kCornerRadius);
    }
}

void CollectionOfBarsView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const auto position = geometry().cellAt(event->position().x(), event->position().y());
    if (!position) return;
    model_->toggleBarSelection(model_->bars()[*position].id);
}

QMenu* CollectionOfBarsView::makeContextMenu(Bar::ID id) {
    auto* menu = new QMenu(this);
    auto icon = [](const char* name) { return Tavrin::imageNamed(kBundle, name); };
    auto text = [](StringsKey key) { return QString::fromStdString(localizedString(key)); };
    auto model = model_;
    QAction* create = menu->addAction(icon("symbol/section.insert"), text(StringsKey::song_structure_create_new_section));
    create->setEnabled(model->canCreateSection(id));
    QObject::connect(create, &QAction::triggered, menu, [model, id] {
        Platform::mainQueue().async([model, id] { model->createSection(id); });
    });
    QAction* location = menu->addAction(icon("symbol/beat.edit"), text(StringsKey::song_structure_edit_bar_location));
    QObject::connect(location, &QAction::triggered, menu, [model, id] { model->beginEditingBarLocation(id); });
    QAction* beats = menu->addAction(icon("symbol/edit.beat.count"), text(StringsKey::song_structure_edit_beat_count));
    QObject::connect(beats, &QAction::triggered, menu, [model, id] {
        Platform::mainQueue().async([model, id] { model->beginEditingBeatCount(id); });
    });
    return menu;
}

void CollectionOfBarsView::contextMenuEvent(QContextMenuEvent* event) {
    const auto position = geometry().cellAt(event->pos().x(), event->pos().y());
    if (!position) return;
    QMenu* menu = makeContextMenu(model_->bars()[*position].id);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void CollectionOfBarsView::showPopover() {
    // A grid made while its window is up shows at its next turn.
    if (popover_ && !popover_->isShown() && isVisible())
        popover_->show(popoverAnchor_, this, Tavrin::Popover::Edge::maxY);
}

void CollectionOfBarsView::showEvent(QShowEvent* event) {
    CustomView::showEvent(event);
    showPopover();
}

void CollectionOfBarsView::syncPopover() {
    auto beatCount = model_->beatCountEditor();
    auto location = model_->barLocationEditor();
    const void* editor = beatCount ? static_cast<const void*>(beatCount.get()) : static_cast<const void*>(location.get());
    if (editor == shownEditor_ && (popover_ || !editor)) return;
    // Another editor, or none: the shown popover goes without clearing anything.
    dismissQuietly(std::exchange(popover_, nullptr));
    shownEditor_ = editor;
    if (!editor) return;

    QRectF anchor;
    if (const auto id = model_->destinationBarID()) {
        if (const auto cell = cellRect(*id)) anchor = *cell;
    }
    QWidget* content = nullptr;
    if (beatCount) {
        content = new SetBeatCountView(beatCount);
    } else {
        content = new BeatEditorView(location, model_->theme().palette());
        // Keys pressed while the handle is dragged are the sheet's, not remote control's.
        hostKeystrokeHidingView(content);
        const Rect moved = barLocationPopoverAnchor({anchor.x(), anchor.y(), anchor.width(), anchor.height()});
        anchor = QRectF(moved.x, moved.y, moved.width, moved.height);
    }
    auto* popover = new Tavrin::Popover();
    popover->setContentViewController(std::make_shared<EditorController>(content));
    popover_ = popover;
    std::weak_ptr<CollectionOfBarsModel> weak = model_;
    QObject::connect(popover, &Tavrin::Popover::didClose, this, [this, weak, popover] {
        // The user closed it: the editor closes and applies its value.
        if (popover_ == popover) {
            popover_ = nullptr;
            shownEditor_ = nullptr;
            if (auto model = weak.lock(); model && model->destination()) model->setDestination(std::nullopt);
        }
        popover->deleteLater();
    });
    popoverAnchor_ = anchor;
    showPopover();
}

}  // namespace TeskSongStructure
