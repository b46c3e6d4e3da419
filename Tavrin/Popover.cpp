/*
 * Shows a view controller's view in a frameless window whose arrow points at a rectangle in an
 * anchor view, and presents views as window-modal sheets. show() builds the window and place()
 * picks its edge and frame; a close ends in finishClose(), which takes the content view back
 * before the window is deleted. closing_ keeps the windows' close events from running that ending
 * a second time. detach() moves the content into a titled window, which place() no longer touches.
 * Sheets share none of this state: presentAsSheet() records the dialog on the view, where
 * endSheet() finds it.
 */
#include "Tavrin/Popover.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

#include "Tavrin/Resources.h"

namespace Tavrin {

namespace {
// Depth of the strip between the body and the arrow's tip. place() adds it to the window's size
// and body() takes it off again, so both must use the same value.
constexpr int kArrowLength = 10;
constexpr int kArrowHalfWidth = 10;
constexpr int kRadius = 8;
constexpr int kDetachDistance = 12;

// True when the popover sits above or below its anchor: the arrow then slides along x, and the
// frame is tested for fit along y.
bool verticalEdge(Popover::Edge e) { return e == Popover::Edge::minY || e == Popover::Edge::maxY; }

// A window's own copy of a view's palette. A palette a widget inherits carries no
// colours of its own, so handing it over as it is would change nothing.
QPalette ownCopy(const QPalette& from) {
    QPalette p;
    // Setting each brush explicitly marks it as belonging to this palette, so it takes precedence
    // over what the window would inherit.
    for (int g = 0; g < QPalette::NColorGroups; ++g)
        for (int r = 0; r < QPalette::NColorRoles; ++r) {
            const auto group = QPalette::ColorGroup(g);
            const auto role = QPalette::ColorRole(r);
            p.setBrush(group, role, from.brush(group, role));
        }
    return p;
}
}  // namespace

// The popover's own window: the body with rounded corners and the arrow, the
// content inside the body.
class Popover::Window : public QWidget {
public:
    Window(Popover* owner, Qt::WindowFlags flags) : QWidget(nullptr, flags), owner_(owner) {
        setAttribute(Qt::WA_DeleteOnClose, false);
        setFocusPolicy(Qt::StrongFocus);
    }

    // The body's rectangle in the window.
    QRect body() const {
        // The edge is the anchor's side the popover sits on, so the arrow's strip lies on the side
        // facing the anchor. With maxY, a window of 202 by 112 has its body at (0, 10), 202 by
        // 102.
        QRect r = rect();
        switch (edge_) {
            case Edge::maxY: return r.adjusted(0, kArrowLength, 0, 0);
            case Edge::minY: return r.adjusted(0, 0, 0, -kArrowLength);
            case Edge::maxX: return r.adjusted(kArrowLength, 0, 0, 0);
            case Edge::minX: return r.adjusted(0, 0, -kArrowLength, 0);
        }
        return r;
    }

    QPainterPath shape() const {
        QPainterPath path;
        path.addRoundedRect(QRectF(body()), kRadius, kRadius);
        QPolygonF arrow;
        const QRectF b = body();
        // The arrow stays clear of the rounded corners (in the middle of a body too small for that).
        const double lo = (verticalEdge(edge_) ? b.left() : b.top()) + kRadius + kArrowHalfWidth;
        // For a body 202 wide starting at 0, the arrow's centre is kept within 18 to 184. At a
        // width of 30 the limits cross (18 and 12), which std::clamp does not allow, so the centre
        // becomes 15.
        const double hi = (verticalEdge(edge_) ? b.right() : b.bottom()) - kRadius - kArrowHalfWidth;
        const double at = lo <= hi ? std::clamp(arrowAt_, lo, hi) : (lo + hi) / 2;
        // The arrow's base lies one point inside the body so that the two overlap: united() then
        // gives a single outline, with no border line drawn across the arrow.
        switch (edge_) {
            case Edge::maxY: arrow << QPointF(at - kArrowHalfWidth, b.top() + 1) << QPointF(at, 0) << QPointF(at + kArrowHalfWidth, b.top() + 1); break;
            case Edge::minY: arrow << QPointF(at - kArrowHalfWidth, b.bottom() - 1) << QPointF(at, height()) << QPointF(at + kArrowHalfWidth, b.bottom() - 1); break;
            case Edge::maxX: arrow << QPointF(b.left() + 1, at - kArrowHalfWidth) << QPointF(0, at) << QPointF(b.left() + 1, at + kArrowHalfWidth); break;
            case Edge::minX: arrow << QPointF(b.right() - 1, at - kArrowHalfWidth) << QPointF(width(), at) << QPointF(b.right() - 1, at + kArrowHalfWidth); break;
        }
        QPainterPath a;
        a.addPolygon(arrow);
        a.closeSubpath();
        return path.united(a);
    }

    // The window must already have its final size, because the mask is computed from rect(). The
    // mask also decides in mousePressEvent() which presses count as inside the popover.
    void setGeometryFor(Edge edge, double arrowAt) {
        edge_ = edge;
        arrowAt_ = arrowAt;
        // No compositor can be assumed: the window takes the popover's shape.
        setMask(QRegion(shape().toFillPolygon().toPolygon()));
        update();
    }

    Edge edge_ = Edge::maxY;
    double arrowAt_ = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(shape(), systemColor("popoverBackgroundColor", this));
        p.setPen(QPen(systemColor("popoverBorderColor", this), 1));
        // The half-point shift puts the one-point pen on pixel centres, so straight borders are
        // not smeared over two rows.
        p.drawPath(shape().translated(0.5, 0.5));
    }

    void keyPressEvent(QKeyEvent* e) override {
        // An applicationDefined popover leaves Escape to QWidget, which closes only popups on that
        // key; show() makes a popup for transient behaviour alone.
        if (e->key() == Qt::Key_Escape && owner_->behavior_ != Behavior::applicationDefined) {
            owner_->performClose();
            return;
        }
        QWidget::keyPressEvent(e);
    }

    void closeEvent(QCloseEvent* e) override {
        // Reached from close(), which has settled the question and runs finishClose() itself.
        // Otherwise the delegate may refuse, and an ignored event keeps the window open.
        if (owner_->closing_) return e->accept();
        // Qt closes a popup on a click outside it: that is the user's close.
        auto d = owner_->delegate_.lock();
        if (d && !d->popoverShouldClose(*owner_)) return e->ignore();
        e->accept();
        owner_->finishClose();
    }

    void mousePressEvent(QMouseEvent* e) override {
        const QPoint at = e->position().toPoint();
        if (!rect().contains(at) || !mask().contains(at)) {
            // Outside the popover: Qt's popup handling closes it.
            QWidget::mousePressEvent(e);
            return;
        }
        pressAt_ = e->globalPosition().toPoint();
        tracking_ = true;
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        // The distance is the sum of both axes: a move of 7 across and 5 down reaches 12 and
        // counts. Tracking stops before the delegate is asked, so one press asks at most once.
        if (!tracking_ || (e->globalPosition().toPoint() - pressAt_).manhattanLength() < kDetachDistance) return;
        tracking_ = false;
        auto d = owner_->delegate_.lock();
        if (d && d->popoverShouldDetach(*owner_)) owner_->detach();
    }
    void mouseReleaseEvent(QMouseEvent*) override { tracking_ = false; }

private:
    Popover* owner_;
    QPoint pressAt_;
    bool tracking_ = false;
};

Popover::Popover() = default;

Popover::~Popover() {
    closing_ = true;
    // The content view is a child of whichever window shows it and would be deleted along with it,
    // so it leaves first.
    if (content_ && content_->isViewLoaded()) content_->view()->setParent(nullptr);
    delete window_.data();
    delete detached_.data();
    qApp->removeEventFilter(this);
}

void Popover::setContentViewController(std::shared_ptr<ViewController> controller) { content_ = std::move(controller); }

// An empty size returns to the size the content asks for. A detached window keeps its size, since
// place() works on the arrowed window only.
void Popover::setContentSize(std::optional<Size> size) {
    contentSize_ = size;
    if (isShown() && !detached_) place();
}

QWidget* Popover::window() const { return detached_ ? detached_.data() : static_cast<QWidget*>(window_.data()); }

bool Popover::isShown() const { return (window_ && window_->isVisible()) || (detached_ && detached_->isVisible()); }

QSize Popover::bodySize() const {
    // The first source that has an answer wins: the size set on the popover, the controller's
    // preferred size, then the view's own hint. Fractions round up, so a width of 200.2 gives 201
    // and nothing is cut off.
    if (contentSize_) return QSize(int(std::ceil(contentSize_->width)), int(std::ceil(contentSize_->height)));
    if (content_) {
        if (auto s = content_->preferredContentSize()) return QSize(int(std::ceil(s->width)), int(std::ceil(s->height)));
        QWidget* view = content_->view();
        QSize size = view->sizeHint();
        // A plain widget without a layout has an invalid hint; its current size stands in.
        if (!size.isValid()) size = view->size();
        // Wrapped text takes the height it needs at the width the rest asks for.
        if (view->hasHeightForWidth()) size.setHeight(std::max(size.height(), view->heightForWidth(size.width())));
        // The floor of 40 by 20 comes last and so overrides even a smaller maximum size of the
        // view.
        return size.expandedTo(view->minimumSize()).boundedTo(view->maximumSize()).expandedTo(QSize(40, 20));
    }
    return {200, 100};
}

void Popover::show(const QRectF& rect, QWidget* view, Edge preferred) {
    // A popover already on screen, detached or not, stays where it is; showing it at another
    // anchor means closing it first.
    if (isShown()) return;
    anchorView_ = view;
    anchorRect_ = rect;
    preferred_ = preferred;
    // The delegate is told before the behaviour and the content are read, so changes it makes to
    // them here still apply to this showing.
    if (auto d = delegate_.lock()) d->popoverWillShow(*this);
    const Qt::WindowFlags flags = behavior_ == Behavior::transient
                                      ? Qt::WindowFlags(Qt::Popup | Qt::FramelessWindowHint)
                                      : Qt::WindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    window_ = new Window(this, flags);
    window_->setPalette(ownCopy(view->palette()));
    // The window's copy of the palette follows the anchor's (an appearance change).
    view->installEventFilter(this);
    if (content_) {
        QWidget* contentView = content_->view();
        contentView->setParent(window_);
        // setParent() hides a widget, so the view has to be shown again explicitly.
        contentView->show();
        // The popover fits its content again when what the content shows changes.
        contentView->installEventFilter(this);
    }
    place();
    window_->show();
    window_->raise();
    window_->activateWindow();
    if (content_) content_->view()->setFocus(Qt::PopupFocusReason);
    // A filter on the application sees the events of all its widgets, so a press anywhere in the
    // anchor's window is noticed, not just one on the anchor view.
    if (behavior_ == Behavior::semitransient) qApp->installEventFilter(this);
    if (auto d = delegate_.lock()) d->popoverDidShow(*this);
}

void Popover::place() {
    if (!window_ || !anchorView_) return;
    const QSize body = bodySize() + QSize(2, 2);  // the content inside a one-point border
    const QRect anchor = QRectF(anchorView_->mapToGlobal(anchorRect_.topLeft()), anchorRect_.size()).toAlignedRect();
    const QRect screen = anchorView_->screen() ? anchorView_->screen()->availableGeometry() : QRect(0, 0, 1 << 15, 1 << 15);
    // Example: an anchor at (100, 50) of 40 by 20 and content of 200 by 100. The body is 202 by
    // 102, the window for maxY 202 by 112, and its origin (119 - 101, 69 + 1) = (18, 70). QRect's
    // bottom() is the last row inside, hence the + 1.
    auto frameFor = [&](Edge e) {
        const QSize size = verticalEdge(e) ? QSize(body.width(), body.height() + kArrowLength)
                                           : QSize(body.width() + kArrowLength, body.height());
        QPoint origin;
        switch (e) {
            case Edge::maxY: origin = QPoint(anchor.center().x() - size.width() / 2, anchor.bottom() + 1); break;
            case Edge::minY: origin = QPoint(anchor.center().x() - size.width() / 2, anchor.top() - size.height()); break;
            case Edge::maxX: origin = QPoint(anchor.right() + 1, anchor.center().y() - size.height() / 2); break;
            case Edge::minX: origin = QPoint(anchor.left() - size.width(), anchor.center().y() - size.height() / 2); break;
        }
        return QRect(origin, size);
    };
    auto opposite = [](Edge e) {
        switch (e) {
            case Edge::maxY: return Edge::minY;
            case Edge::minY: return Edge::maxY;
            case Edge::maxX: return Edge::minX;
            case Edge::minX: return Edge::maxX;
        }
        return e;
    };
    // The preferred edge, unless the popover would leave the anchor's window
    // across it and fits on the other side (then the same with the screen).
    const QRect inWindow = screen.intersected(anchorView_->window()->frameGeometry());
    auto across = [](const QRect& frame, Edge e, const QRect& bounds) {
        return verticalEdge(e) ? frame.top() >= bounds.top() && frame.bottom() <= bounds.bottom()
                               : frame.left() >= bounds.left() && frame.right() <= bounds.right();
    };
    Edge edge = preferred_;
    QRect frame = frameFor(edge);
    // Each bound is tried with the current edge first, then the opposite one. If the window covers
    // rows 0 to 150, the example's frame (70 to 181) and its flip (-62 to 49) both leave it; on a
    // taller screen the preferred edge then fits and stays. When nothing fits, the preferred edge
    // is kept.
    for (const QRect& bounds : {inWindow, screen}) {
        if (across(frame, edge, bounds)) break;
        const QRect flipped = frameFor(opposite(edge));
        if (across(flipped, opposite(edge), bounds)) {
            edge = opposite(edge);
            frame = flipped;
            break;
        }
    }
    // Slide along the edge to stay inside the anchor's window where the popover
    // fits there, else on screen; the arrow keeps pointing at the anchor.
    if (verticalEdge(edge)) {
        const QRect& within = inWindow.width() >= frame.width() ? inWindow : screen;
        // The inner max keeps the upper limit from falling below the lower one, as std::clamp
        // requires; a frame wider than the bounds is aligned to their left.
        frame.moveLeft(std::clamp(frame.left(), within.left(), std::max(within.left(), within.right() + 1 - frame.width())));
    } else {
        const QRect& within = inWindow.height() >= frame.height() ? inWindow : screen;
        frame.moveTop(std::clamp(frame.top(), within.top(), std::max(within.top(), within.bottom() + 1 - frame.height())));
    }
    edge_ = edge;
    // The order matters: the shape is computed from the window's size, and body() below depends on
    // the edge that setGeometryFor() stores.
    window_->setGeometry(frame);
    // Measured after the slide and in the window's coordinates: the anchor's centre at 119 gives
    // 101 for a frame at 18, but 89 once the frame has been pushed to 30.
    const double arrowAt = verticalEdge(edge) ? anchor.center().x() - frame.left() : anchor.center().y() - frame.top();
    window_->setGeometryFor(edge, arrowAt);
    if (content_) content_->view()->setGeometry(window_->body().adjusted(1, 1, -1, -1));
}

// The close that can be refused, used for Escape and for clicks in the anchor's window. close()
// does not ask the delegate.
void Popover::performClose() {
    if (!isShown()) return;
    auto d = delegate_.lock();
    if (d && !d->popoverShouldClose(*this)) return;
    close();
}

void Popover::close() {
    if (!isShown() || closing_) return;
    closing_ = true;
    if (window_) window_->close();
    if (detached_) detached_->close();
    // Cleared before finishClose(), so a popover shown again from one of its notifications handles
    // its own close events normally.
    closing_ = false;
    finishClose();
}

void Popover::finishClose() {
    if (auto d = delegate_.lock()) d->popoverWillClose(*this);
    qApp->removeEventFilter(this);
    if (anchorView_) anchorView_->removeEventFilter(this);
    if (content_ && content_->isViewLoaded()) {
        // The view must lose its parent before the deferred deletion of the window runs, or it
        // would be deleted as a child.
        content_->view()->removeEventFilter(this);
        content_->view()->hide();
        content_->view()->setParent(nullptr);
    }
    if (window_) {
        window_->hide();
        // Deleted later because this can run inside the window's own closeEvent(), which still has
        // to return into a live object.
        window_->deleteLater();
    }
    if (detached_) {
        detached_->hide();
        detached_->deleteLater();
    }
    // Both pointers are cleared before the closing notifications, so isShown() is already false
    // there and show() can be called again.
    window_ = nullptr;
    detached_ = nullptr;
    if (auto d = delegate_.lock()) d->popoverDidClose(*this);
    Q_EMIT didClose();
}

void Popover::detach() {
    if (!window_ || detached_) return;
    // A window of its own, where the popover's body was.
    class Detached : public QWidget {
    public:
        Detached(Popover* owner) : QWidget(nullptr, Qt::Tool), owner_(owner) {}
        void closeEvent(QCloseEvent* e) override {
            e->accept();
            if (!owner_->closing_) owner_->finishClose();
        }
        Popover* owner_;
    };
    auto* window = new Detached(this);
    window->setPalette(ownCopy(window_->palette()));
    window->setWindowTitle(content_ ? content_->title() : QString());
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    const QRect body = window_->body();
    const QPoint at = window_->mapToGlobal(body.topLeft());
    // Adding the view to the layout moves it out of the popover's window, which can then be
    // deleted without it.
    if (content_) layout->addWidget(content_->view());
    window->resize(body.size());
    window->move(at);
    closing_ = true;
    window_->hide();
    window_->deleteLater();
    window_ = nullptr;
    closing_ = false;
    // Clicks in the anchor's window no longer close the popover. The filter on the anchor itself
    // stays, so the detached window still follows its palette.
    qApp->removeEventFilter(this);
    detached_ = window;
    window->show();
    if (auto d = delegate_.lock()) d->popoverDidDetach(*this);
}

bool Popover::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::LayoutRequest && window_ && !detached_ && content_ && content_->isViewLoaded() &&
        watched == content_->view()) {
        // After the layout has taken the request: the size hint is then the new one.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Checked again because the popover may have closed or detached since the call was
                // queued. Comparing sizes stops the cycle: a layout request caused by place()
                // itself finds the size unchanged.
                if (window_ && !detached_ && bodySize() + QSize(2, 2) != window_->body().size()) place();
            },
            Qt::QueuedConnection);
        return false;
    }
    if (event->type() == QEvent::PaletteChange && watched == anchorView_.data()) {
        if (window_) window_->setPalette(ownCopy(anchorView_->palette()));
        if (detached_) detached_->setPalette(ownCopy(anchorView_->palette()));
        return false;
    }
    // A semitransient popover closes when its anchor's window is clicked.
    if (event->type() == QEvent::MouseButtonPress && window_ && anchorView_ && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w->window() == anchorView_->window() && w->window() != window_) {
            // Queued so that the press is delivered first. One press can queue several calls as it
            // passes from widget to parent; once the popover is closed, performClose() returns at
            // once.
            QMetaObject::invokeMethod(this, [this] { performClose(); }, Qt::QueuedConnection);
        }
    }
    // No event is ever swallowed: the click that closes the popover also reaches the widget under
    // it.
    return false;
}

// ---------------------------------------------------------------------------

namespace {
// Dynamic property of a presented view that holds its dialog while the sheet is up.
const char* const kSheetProperty = "tavrinSheetController";
}

void placeSheet(QWidget* sheet, QWidget* window, SheetPlacement placement) {
    if (!sheet || !window) return;
    window = window->window();
    // Frames, not client areas: under a window manager the sheet's title bar
    // lands on the window's, or under its toolbars.
    const QRect frameOfWindow = window->frameGeometry();
    // WA_Resized is set by an explicit resize(), whose size then wins over the hint. The resize at
    // the end of this function sets it too, so placing the same sheet again keeps its size.
    QSize size = sheet->testAttribute(Qt::WA_Resized) ? sheet->size() : sheet->sizeHint();
    size = size.expandedTo(sheet->minimumSize());
    int top = frameOfWindow.top();
    if (placement == SheetPlacement::covering) {
        size = window->size().expandedTo(sheet->minimumSize()).boundedTo(sheet->maximumSize());
    } else {
        // The sheet starts at the client area's top, or below the lowest of the visible menu and
        // the toolbars docked at the top. Floating bars and those in other areas do not count.
        top = window->mapToGlobal(QPoint(0, 0)).y();
        if (auto* main = qobject_cast<QMainWindow*>(window)) {
            if (QWidget* menu = main->menuWidget(); menu && menu->isVisible())
                top = std::max(top, menu->mapToGlobal(QPoint(0, menu->height())).y());
            for (QToolBar* bar : main->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
                if (bar->isVisible() && !bar->isFloating() && main->toolBarArea(bar) == Qt::TopToolBarArea)
                    top = std::max(top, bar->mapToGlobal(QPoint(0, bar->height())).y());
        }
    }
    // The sheet's frame has the window's margins: centring the sizes centres the frames.
    QRect frame(QPoint(frameOfWindow.left() + (window->width() - size.width()) / 2, top), size);
    if (placement == SheetPlacement::covering && size.height() > window->height())
        frame.moveTop(frameOfWindow.top() + (window->height() - size.height()) / 2);
    if (QScreen* screen = window->screen()) {
        const QRect available = screen->availableGeometry();
        // The max is applied last, so a sheet larger than the screen keeps its left and top edges
        // visible and runs over at the right and bottom.
        frame.moveLeft(std::max(available.left(), std::min(frame.left(), available.right() + 1 - frame.width())));
        frame.moveTop(std::max(available.top(), std::min(frame.top(), available.bottom() + 1 - frame.height())));
    }
    sheet->resize(frame.size());
    sheet->move(frame.topLeft());
}

// Returns as soon as the dialog is open; the result arrives later through the completion, which
// may be empty. The controller and the parent must not be null.
QDialog* presentAsSheet(std::shared_ptr<ViewController> controller, QWidget* parent, std::function<void(int)> completion) {
    auto* dialog = new QDialog(parent->window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(controller->title());
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* view = controller->view();
    layout->addWidget(view);
    if (auto size = controller->preferredContentSize())
        dialog->resize(int(std::ceil(size->width)), int(std::ceil(size->height)));
    // Placed after the preferred size is applied, so that placeSheet() finds an explicit size and
    // keeps it.
    placeSheet(dialog, parent);
    view->setProperty(kSheetProperty, QVariant::fromValue(static_cast<QObject*>(dialog)));
    // The controller lives as long as its sheet; its view leaves before the dialog goes.
    QObject::connect(dialog, &QDialog::finished, dialog, [controller, completion, view](int result) {
        if (view) {
            // With the property gone, a later endSheet() finds no dialog. The completion runs
            // after the view has been released, so it may present the same controller again.
            view->setProperty(kSheetProperty, QVariant());
            view->hide();
            view->setParent(nullptr);
        }
        if (completion) completion(result);
    });
    dialog->open();
    return dialog;
}

void endSheet(const std::shared_ptr<ViewController>& controller, int result) {
    // A view that was never loaded cannot be in a sheet, since presenting loads it.
    if (!controller || !controller->isViewLoaded()) return;
    const QVariant v = controller->view()->property(kSheetProperty);
    // Without a stored dialog the cast yields null and nothing happens. done() emits finished,
    // which runs the clean-up and the completion set up in presentAsSheet().
    if (auto* dialog = qobject_cast<QDialog*>(v.value<QObject*>())) dialog->done(result);
}

}  // namespace Tavrin
