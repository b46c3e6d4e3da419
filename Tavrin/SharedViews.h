#pragma once

// Small pieces the application's windows share: a label that acts as a
// button, a picture stretched from a start cap, a centre fill and an end cap,
// the rule that hides key events from shortcut matching, removing a menu item
// from its menus, and a title-bar button.

#include <QAction>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>

class QLayout;

namespace Platform {
class UserDefaults;
}

namespace Tavrin {

// Fills `container` with `view`, edge to edge (a layout of no margins).
void embed(QWidget* view, QWidget* container);

// A label whose mouse release inside it is a click.
class ZClickableLabel : public QLabel {
public:
    using QLabel::QLabel;
    void setAction(std::function<void()> action) { action_ = std::move(action); }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> action_;
};

// Three pictures drawn across a width: the caps at their own widths, the
// centre stretched between them. Draws nothing while a part is missing.
class ZThreePartImage {
public:
    static constexpr int partCount = 3;
    void setImage(const QPixmap& image, int part);
    const QPixmap& image(int part) const;
    // The height of the start cap.
    int height() const { return parts_[0].isNull() ? 0 : int(parts_[0].deviceIndependentSize().height()); }
    void draw(QPainter& painter, const QRectF& bounds) const;

private:
    std::array<QPixmap, partCount> parts_;
};

// A widget (or one of its ancestors) with this property true keeps its key
// events for itself: they are not offered to remote control.
inline constexpr const char* hidesEventsFromLearningProperty = "zoltHidesEventsFromLearning";
void setHidesEventsFromLearning(QWidget* widget, bool hides);
bool isExcludedFromEventFiltering(const QWidget* widget);

// Takes the action out of every menu and widget that shows it.
void removeFromMenus(QAction* action);

// A window frame kept across runs under an autosave name, in the user defaults
// ("NSWindow Frame NAME" = "x y width height"): the frame stored there is put
// back now (when it has an area), and every move or resize is stored. True
// when a frame was put back.
bool setFrameAutosaveName(QWidget* window, const std::string& name, std::shared_ptr<Platform::UserDefaults> defaults);

// Moves a window that has no place yet to the middle of another (the window
// it was opened from), or of the screen without one; kept on that screen.
void centerWindow(QWidget* window, const QWidget* over);

// A button for a window's title area (the changelog's "What's New").
class TeskTitlebarButtonViewController : public QWidget {
public:
    explicit TeskTitlebarButtonViewController(QWidget* parent = nullptr);
    QPushButton* button() const { return button_; }
    void setButtonTitle(const QString& title) { button_->setText(title); }
    void setButtonAction(std::function<void()> action);

private:
    QPushButton* button_;
    QMetaObject::Connection connection_;
};

}  // namespace Tavrin
