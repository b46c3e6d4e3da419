/*
 * Builds a sideways scrolling row of chord boxes and keeps track of which one is selected. The
 * selected flag lives in the cells, so the controller searches them for the index, and replacing
 * the row also drops the selection. A mouse release on a cell passes through an event filter,
 * which finds the cell's index and hands it to the same method that code can call to imitate a
 * click. Only that path tells the delegate.
 */
#include "TeskUIKit/ChordChooser/ChordShapeChooserViewController.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "Tavrin/Resources.h"
#include "ZOLTChordDrawing/Core/ZChordViewMetrics.h"
#include "ZOLTChordDrawing/Core/ZOLTChordDrawingStyle.h"

namespace {
// Wide enough for four regular chord boxes; the popover's width comes from the
// result row or the chooser's minimum, and the row scrolls for the rest.
class ShapeRowScrollArea final : public QScrollArea {
public:
    // Four boxes of 87 and the row's two insets of 8 make 364 points.
    QSize sizeHint() const override { return {4 * 87 + 16, ChordShapeChooserViewController::rowHeight}; }
};

// Cells report clicks to the grid through this filter.
class ClickFilter final : public QObject {
public:
    ClickFilter(QObject* parent, std::function<void(QObject*)> clicked)
        : QObject(parent), clicked_(std::move(clicked)) {}
    // Returning true ends the release here; other events go on to the cell. The cell's children
    // let the mouse through, so the watched object is the cell itself wherever in the box the
    // click lands.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            clicked_(watched);
            return true;
        }
        return false;
    }

private:
    std::function<void(QObject*)> clicked_;
};
}  // namespace

ChordShapeSelectionView::ChordShapeSelectionView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ChordShapeSelectionView::paintEvent(QPaintEvent*) {
    // Read each time, so that the frame follows the accent colour.
    const QColor accent = Tavrin::systemColor("controlAccentColor", this);
    QColor fill = accent;
    fill.setAlphaF(0.03);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(accent, 2));
    painter.setBrush(fill);
    // Moved in by half the 2-point pen, so the whole stroke stays inside the widget instead of
    // being cut at its edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
}

// The frame is created before the chord view and so lies beneath it. Only the chord view is in the
// layout; the frame is sized by hand to fill the cell.
ChordShapeChooserCell::ChordShapeChooserCell(QWidget* parent) : QWidget(parent) {
    auto style = ZOLTChordDrawingStyle::normalStyle();
    // A painted background would hide the selection frame behind the chord.
    style.drawsBackground = false;
    selectedBackgroundView_ = new ChordShapeSelectionView(this);
    selectedBackgroundView_->hide();
    chordView_ = new ZOLTChordDrawing::GuitarChordView(QRect(), style, ZChordViewMetrics::defaultMetrics(), this);
    chordView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(chordView_);
}

void ChordShapeChooserCell::setShape(const ZOLTChordShape& shape, bool leftHanded) {
    chordView_->setMetrics(ZChordViewMetrics::withSize(ZOLTChordDrawing::ChordSize::regular, shape));
    chordView_->setShape(shape, leftHanded);
    // The metrics depend on the shape, so the size hint may have changed and the row has to ask
    // again.
    updateGeometry();
}

void ChordShapeChooserCell::setSelected(bool selected) {
    selected_ = selected;
    selectedBackgroundView_->setGeometry(rect());
    selectedBackgroundView_->setVisible(selected);
}

QSize ChordShapeChooserCell::sizeHint() const {
    return chordView_->sizeHint();
}

void ChordShapeChooserCell::resizeEvent(QResizeEvent*) {
    selectedBackgroundView_->setGeometry(rect());
}

QWidget* ChordShapeChooserViewController::loadView() {
    scroll_ = new ShapeRowScrollArea();
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area leaves the row's size alone, so showShapes() has to set it.
    scroll_->setWidgetResizable(false);
    scroll_->setFixedHeight(rowHeight);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row_ = new QWidget();
    row_->setAutoFillBackground(false);
    auto* box = new QHBoxLayout(row_);
    box->setContentsMargins(8, 0, 8, 0);  // the row's content insets
    box->setSpacing(0);
    box->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    scroll_->setWidget(row_);
    row_->setAutoFillBackground(false);  // setWidget turns it on; the popover's background shows through
    return scroll_;
}

// Before the view has loaded the shapes are dropped, not kept for later. Afterwards no box is
// selected until selectShape() or a click.
void ChordShapeChooserViewController::showShapes(const std::vector<ZOLTChordShape>& shapes) {
    if (!isViewLoaded()) return;
    for (auto* cell : cells_) delete cell;
    cells_.clear();
    auto* filter = new ClickFilter(row_, [this](QObject* cell) {
        // The index is looked up at click time by the cell's address, so it always refers to the
        // current row.
        const auto it = std::find(cells_.begin(), cells_.end(), cell);
        if (it != cells_.end()) clickShape(int(it - cells_.begin()));
    });
    for (const auto& shape : shapes) {
        auto* cell = new ChordShapeChooserCell(row_);
        // The hand is read only here: changing it later takes effect with the next showShapes().
        cell->setShape(shape, leftHandedShapes_);
        cell->installEventFilter(filter);
        row_->layout()->addWidget(cell);
        // Shown now, not on the next turn: the row's size below counts only shown boxes.
        cell->show();
        cells_.push_back(cell);
    }
    row_->adjustSize();
    row_->resize(row_->sizeHint());
}

int ChordShapeChooserViewController::selectedIndex() const {
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        if (cells_[i]->isSelected()) return int(i);
    }
    // No box is selected, as after the row has been replaced.
    return -1;
}

void ChordShapeChooserViewController::selectShape(int index) {
    if (!isViewLoaded() || index < 0 || index >= int(cells_.size())) return;
    for (std::size_t i = 0; i < cells_.size(); ++i) cells_[i]->setSelected(int(i) == index);
    // Boxes just added may not have been placed yet, and the scroll position below is taken from
    // the box's x.
    row_->layout()->activate();
    // At the left edge of the visible area, inside the row's inset.
    scroll_->horizontalScrollBar()->setValue(std::max(0, cells_[std::size_t(index)]->x() - 8));
}

// Unlike selectShape(), this scrolls only as far as needed to show the box, so one that is fully
// visible does not move under the pointer. The delegate is told last and finds the new selection
// in place.
void ChordShapeChooserViewController::clickShape(int index) {
    if (index < 0 || index >= int(cells_.size())) return;
    for (std::size_t i = 0; i < cells_.size(); ++i) cells_[i]->setSelected(int(i) == index);
    scroll_->ensureWidgetVisible(cells_[std::size_t(index)], 0, 0);
    if (auto delegate = delegate_.lock()) delegate->didSelectShapeAtIndex(index, *this);
}
