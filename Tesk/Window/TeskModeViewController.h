#pragma once

// The song-view pop-up: the shown song view's title with its shortcut, and a
// menu whose items show a title, a description and the shortcut, highlighted
// under the pointer. Choosing an item asks the song view control to change the
// mode; the control's mode comes back through setViewMode.

#include <QToolButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "Tesk/Window/Core/SongViewModes.h"

class QLabel;
class QMenu;
class QWidgetAction;

namespace TeskWindow {

// One menu item's view: a normal and a selected look.
class TeskModeMenuItemView : public QWidget {
public:
    TeskModeMenuItemView(const SongViewMenuItem& item, QWidget* parent = nullptr);
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return highlighted_; }
    std::function<void()> onSelect;
    std::function<void(bool)> onHighlight;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColors();
    QLabel* title_;
    QLabel* keystroke_;
    QLabel* subtitle_;
    bool highlighted_ = false;
};

// The pop-up button: the title, the keystroke in the tint colour and the
// tinted arrows, right-aligned; no border.
class TeskModePopUpButton : public QToolButton {
public:
    explicit TeskModePopUpButton(QWidget* parent = nullptr);
    void setTitle(const QString& title, const QString& keystroke);
    QString title() const { return title_; }
    QString keystroke() const { return keystroke_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_, keystroke_;
};

class TeskModeViewController : public QWidget {
public:
    // `changeMode` is the song view control's userDidChangeSongViewMode.
    TeskModeViewController(std::vector<SongViewDescription> views, std::function<void(std::int64_t)> changeMode,
                           QWidget* parent = nullptr);

    std::int64_t viewMode() const { return model_.viewMode(); }
    void setViewMode(std::int64_t mode);
    TeskModePopUpButton* popUpButton() const { return button_; }
    QMenu* menu() const { return menu_; }
    const std::vector<TeskModeMenuItemView*>& itemViews() const { return items_; }
    // What a click on an item does.
    void selectItem(std::size_t index);

private:
    void refreshPopUp();
    SongViewModeMenu model_;
    std::function<void(std::int64_t)> changeMode_;
    TeskModePopUpButton* button_;
    QMenu* menu_;
    std::vector<TeskModeMenuItemView*> items_;
};

}  // namespace TeskWindow
