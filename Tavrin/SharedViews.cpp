/*
 * Gives windows their common behaviour: filling a container, click handling, three-part drawing,
 * key-event exclusion, and placing or remembering a window's frame. Most of it hangs on Qt's own
 * object tree: the exclusion flag is a property looked up through the parents, and the object that
 * stores a window's frame is a child and event filter of that window. The pieces share no state
 * with each other, so they can be changed one at a time.
 */
#include "Tavrin/SharedViews.h"

#include "Platform/UserDefaults.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include "Platform/Assert.h"

namespace Tavrin {

// An existing layout keeps its margins and spacing and the view joins whatever it already holds;
// they are zeroed just for a layout made here.
void embed(QWidget* view, QWidget* container) {
    auto* layout = container->layout();
    if (!layout) {
        layout = new QVBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    layout->addWidget(view);
}

void ZClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the release to the widget that was pressed, even when the pointer has left it, so
    // dragging off the label before letting go cancels the click.
    if (rect().contains(event->position().toPoint()) && action_) action_();
}

void ZThreePartImage::setImage(const QPixmap& image, int part) {
    if (part < 0 || part >= partCount) PLATFORM_FATAL("part<kThreePartImagePartCount");
    parts_[std::size_t(part)] = image;
}

const QPixmap& ZThreePartImage::image(int part) const {
    if (part < 0 || part >= partCount) PLATFORM_FATAL("part<kThreePartImagePartCount");
    return parts_[std::size_t(part)];
}

void ZThreePartImage::draw(QPainter& painter, const QRectF& bounds) const {
    for (const auto& part : parts_)
        if (part.isNull()) return;
    // Widths are in logical units while the source rectangles below are in pixels: a cap 20 pixels
    // wide at ratio 2 takes 10. With two such caps, bounds 100 wide leave 80 for the centre.
    const double start = parts_[0].deviceIndependentSize().width();
    const double end = parts_[2].deviceIndependentSize().width();
    const double fill = std::max(0.0, bounds.width() - start - end);
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    painter.drawPixmap(QRectF(bounds.left(), bounds.top(), start, bounds.height()), parts_[0], QRectF(parts_[0].rect()));
    painter.drawPixmap(QRectF(bounds.left() + start, bounds.top(), fill, bounds.height()), parts_[1], QRectF(parts_[1].rect()));
    painter.drawPixmap(QRectF(bounds.left() + start + fill, bounds.top(), end, bounds.height()), parts_[2],
                       QRectF(parts_[2].rect()));
    painter.restore();
}

void setHidesEventsFromLearning(QWidget* widget, bool hides) { widget->setProperty(hidesEventsFromLearningProperty, hides); }

bool isExcludedFromEventFiltering(const QWidget* widget) {
    // One true value anywhere up the parents decides; a false on an inner widget does not override
    // it. Null gives false.
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w->property(hidesEventsFromLearningProperty).toBool()) return true;
    return false;
}

void removeFromMenus(QAction* action) {
    // associatedObjects() returns a list of its own, so removing the action while looping does not
    // disturb the loop. The action itself is not deleted.
    for (QObject* owner : action->associatedObjects())
        if (auto* widget = qobject_cast<QWidget*>(owner)) widget->removeAction(action);
}

TeskTitlebarButtonViewController::TeskTitlebarButtonViewController(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    button_ = new QPushButton(this);
    button_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(button_);
}

void TeskTitlebarButtonViewController::setButtonAction(std::function<void()> action) {
    // Drops the earlier connection first; otherwise a click would run the old action as well as
    // the new one.
    disconnect(connection_);
    connection_ = connect(button_, &QPushButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
}

namespace {
// Stores the window's frame as it changes. As a child of the window it goes away with it, and its
// shared pointer keeps the defaults alive until then.
class FrameKeeper : public QObject {
public:
    FrameKeeper(QWidget* window, std::string key, std::shared_ptr<Platform::UserDefaults> defaults)
        : QObject(window), window_(window), key_(std::move(key)), defaults_(std::move(defaults)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if ((event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Hide) &&
            window_->isVisible()) {
            const QRect r = window_->geometry();
            (void)defaults_->setObject(std::to_string(r.x()) + " " + std::to_string(r.y()) + " " +
                                           std::to_string(r.width()) + " " + std::to_string(r.height()),
                                       key_);
        }
        // The window still has to handle the event itself.
        return false;
    }

private:
    QWidget* window_;
    std::string key_;
    std::shared_ptr<Platform::UserDefaults> defaults_;
};
}  // namespace

// Call it once per window, since each call adds another keeper. A stored "100 80 640 480" puts the
// window at 100, 80 with size 640 by 480; a missing or malformed entry leaves the window as it is
// and returns false.
bool setFrameAutosaveName(QWidget* window, const std::string& name, std::shared_ptr<Platform::UserDefaults> defaults) {
    if (!window || !defaults) return false;
    const std::string key = "NSWindow Frame " + name;
    int x = 0, y = 0, width = 0, height = 0;
    const std::string stored = defaults->stringForKey(key).value_or("");
    const bool restored =
        std::sscanf(stored.c_str(), "%d %d %d %d", &x, &y, &width, &height) == 4 && width > 0 && height > 0;
    if (restored) window->setGeometry(x, y, width, height);
    window->installEventFilter(new FrameKeeper(window, key, std::move(defaults)));
    return restored;
}

void centerWindow(QWidget* window, const QWidget* over) {
    if (!window) return;
    if (over) over = over->window();
    QScreen* screen = over ? over->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    QRect frame = window->frameGeometry();
    frame.moveCenter(over && over->isVisible() ? over->frameGeometry().center() : available.center());
    // With a screen from 0 to 1919 and a frame 400 wide, left stays within 0 to 1520. The outer
    // max wins for a frame larger than the screen, so its left and top edges stay in view.
    frame.moveLeft(std::max(available.left(), std::min(frame.left(), available.right() + 1 - frame.width())));
    frame.moveTop(std::max(available.top(), std::min(frame.top(), available.bottom() + 1 - frame.height())));
    window->move(frame.topLeft());
}

}  // namespace Tavrin
