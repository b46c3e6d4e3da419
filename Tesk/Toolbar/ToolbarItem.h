#pragma once

// The pieces every toolbar item is built from: an item is a QWidgetAction with
// an identifier, a label and one widget; its buttons remember whether Alt was
// held for the click; its popovers are made anew on each click and point at
// the item.

#include <QToolButton>
#include <QWidgetAction>

#include <functional>
#include <memory>
#include <string>

#include "Platform/Subscription.h"
#include "Tavrin/Observation.h"
#include "Tavrin/Popover.h"
#include "TeskAudio/PlaybackController/TeskPlaybackController.h"

class TeskDocument;

namespace TeskToolbar {

inline const std::string kBundle = "TeskToolbar";

// A text of the toolbar's string table (the key itself when it has none).
QString localized(std::string_view key);
// An image of the toolbar's resources, drawn in the palette's text colour of
// the moment, light or dark.
QIcon toolbarIcon(std::string_view name);

class ToolbarItem : public QWidgetAction {
    Q_OBJECT
public:
    ToolbarItem(std::string identifier, QObject* parent = nullptr);
    ~ToolbarItem() override;
    const std::string& identifier() const { return identifier_; }
    QString label() const { return text(); }
    void setLabel(const QString& label) { setText(label); }
    // The item's widget (made with the item, shown in one toolbar).
    QWidget* view() const { return defaultWidget(); }
    void setView(QWidget* view);

protected:
    std::vector<Tavrin::Observation> observations_;

private:
    std::string identifier_;
};

// A tool button that knows whether Alt was held when it was clicked.
class ItemButton : public QToolButton {
    Q_OBJECT
public:
    explicit ItemButton(QWidget* parent = nullptr);
    // Whether Alt was held for the click being handled.
    bool altClick() const { return alt_; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool alt_ = false;
};

// The value of a playback key now and after every change.
Tavrin::Observation followPlaybackKey(QObject* receiver, const std::shared_ptr<TeskAudio::TeskPlaybackController>& controller,
                                      std::initializer_list<TeskAudio::TeskPlaybackKey> keys, std::function<void()> update);

// A popover over a widget built on demand, pointing at the anchor; `beforeShow`
// sees it with its content just before it shows.
std::shared_ptr<Tavrin::Popover> presentPopover(QWidget* anchor, std::function<QWidget*()> makeContent,
                                                Tavrin::Popover::Behavior behavior = Tavrin::Popover::Behavior::transient,
                                                std::shared_ptr<Tavrin::ViewController> controller = nullptr,
                                                const std::function<void(Tavrin::Popover&)>& beforeShow = {});

// Keeps observations for as long as its parent lives.
class ObservationKeeper : public QObject {
public:
    explicit ObservationKeeper(QObject* parent) : QObject(parent) {}
    ~ObservationKeeper() override { observations.clear(); }
    std::vector<Tavrin::Observation> observations;
};

// A view controller whose view a function makes.
class WidgetViewController : public Tavrin::ViewController {
public:
    explicit WidgetViewController(std::function<QWidget*()> make) : make_(std::move(make)) {}

protected:
    QWidget* loadView() override { return make_(); }

private:
    std::function<QWidget*()> make_;
};

}  // namespace TeskToolbar
