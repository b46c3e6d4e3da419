/*
 * Gives toolbar items their common ground: texts and icons from one bundle, an action that carries
 * one widget, buttons that remember Alt, playback updates and popovers. A click handler can ask
 * altClick while the click is delivered and open its panel through presentPopover.
 */
#include "ToolbarItem.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "Platform/Bundle.h"
#include "Tavrin/Resources.h"

namespace TeskToolbar {

QString localized(std::string_view key) {
    return QString::fromStdString(Platform::Bundle(kBundle).localizedString(key));
}

QIcon toolbarIcon(std::string_view name) { return Tavrin::templateIcon(kBundle, name); }

ToolbarItem::ToolbarItem(std::string identifier, QObject* parent)
    : QWidgetAction(parent), identifier_(std::move(identifier)) {
    setObjectName(QString::fromStdString(identifier_));
}

// The observations go first, while the default widget still exists; the QWidgetAction base deletes
// that widget afterwards.
ToolbarItem::~ToolbarItem() { observations_.clear(); }

void ToolbarItem::setView(QWidget* view) {
    view->setObjectName(QString::fromStdString(identifier_));
    setDefaultWidget(view);
}

ItemButton::ItemButton(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    // Tab reaches the button, but a mouse click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
}

void ItemButton::mouseReleaseEvent(QMouseEvent* event) {
    // QToolButton emits clicked from inside its own release handler, so the flag must be set
    // before that call and cleared after it.
    alt_ = event->modifiers().testFlag(Qt::AltModifier);
    QToolButton::mouseReleaseEvent(event);
    alt_ = false;
}

void ItemButton::keyPressEvent(QKeyEvent* event) {
    alt_ = event->modifiers().testFlag(Qt::AltModifier);
    QToolButton::keyPressEvent(event);
    alt_ = false;
}

Tavrin::Observation followPlaybackKey(QObject* receiver, const std::shared_ptr<TeskAudio::TeskPlaybackController>& controller,
                                      std::initializer_list<TeskAudio::TeskPlaybackKey> keys, std::function<void()> update) {
    // The first call fills in the present value, since the observation reports only later changes.
    update();
    std::vector<TeskAudio::TeskPlaybackKey> wanted(keys);
    return Tavrin::observe(receiver, controller->keyChanges(), [wanted, update](const TeskAudio::TeskPlaybackKey& key) {
        if (std::find(wanted.begin(), wanted.end(), key) != wanted.end()) update();
    });
}

std::shared_ptr<Tavrin::Popover> presentPopover(QWidget* anchor, std::function<QWidget*()> makeContent,
                                                Tavrin::Popover::Behavior behavior,
                                                std::shared_ptr<Tavrin::ViewController> controller,
                                                const std::function<void(Tavrin::Popover&)>& beforeShow) {
    auto popover = std::make_shared<Tavrin::Popover>();
    // A controller passed in wins, and makeContent is then not used.
    if (!controller) controller = std::make_shared<WidgetViewController>(std::move(makeContent));
    popover->setContentViewController(controller);
    popover->setBehavior(behavior);
    // The popover keeps itself until it closes.
    auto keep = std::make_shared<std::shared_ptr<Tavrin::Popover>>(popover);
    QObject::connect(popover.get(), &Tavrin::Popover::didClose, popover.get(), [keep] {
        // The connection holds the popover that owns it, and this reset breaks the cycle. It is
        // queued because releasing the last reference here could destroy the popover while it is
        // still emitting didClose.
        QMetaObject::invokeMethod(qApp, [keep] { keep->reset(); }, Qt::QueuedConnection);
    });
    if (beforeShow) beforeShow(*popover);
    popover->show(QRectF(anchor->rect()), anchor, Tavrin::Popover::Edge::maxY);
    return popover;
}

}  // namespace TeskToolbar
