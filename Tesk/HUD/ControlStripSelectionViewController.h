#pragma once

// The block that names the selected strip (its title over a row of page dots)
// and lets the user choose another: a click pops up a menu of the strips with
// their subheadings and shortcuts, and Control with a strip's position (Alt on
// Linux desktops) selects it while the display's window is active.

#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

#include "ControlStripSelection.h"
#include "PageIndicatorGeometry.h"
#include "Platform/Property.h"
#include "Tavrin/Observation.h"
#include "Tavrin/ViewController.h"

class QAction;
class QLabel;

class PageIndicatorView : public QWidget {
public:
    PageIndicatorView(std::int64_t count, double diameter, double spacing, QWidget* parent = nullptr);
    std::int64_t selectedIndex() const { return selected_; }
    void setSelectedIndex(std::int64_t index);
    std::int64_t count() const { return metrics_.count; }
    void setCount(std::int64_t count);
    const std::vector<bool>& activeDots() const { return active_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PageIndicatorMetrics metrics_;
    std::int64_t selected_ = 0;
    std::vector<bool> active_;
};

class ControlStripSelectionViewController : public Tavrin::ViewController {
public:
    ControlStripSelectionViewController();
    ~ControlStripSelectionViewController() override;

    // Carries the strip shown before over to the new data source when it has it.
    void setDataSource(std::shared_ptr<ControlStripDataSource> dataSource);
    std::shared_ptr<ControlStripDataSource> dataSource() const { return dataSource_.get(); }

    const ControlStripSelectionState& state() const { return state_; }
    // The pop-up menu of the strips; none without a data source.
    QMenu* menu() const { return menu_; }
    // The shortcut actions, one per strip, on the display's window.
    const std::vector<QAction*>& shortcutActions() const { return shortcuts_; }
    QLabel* titleLabel() const { return title_; }
    PageIndicatorView* pageIndicator() const { return indicator_; }
    // Pops the menu up with the selected strip at the title.
    void popUpMenu();
    // Fills the application's control-strip submenu with this display's strips
    // (the key window's display does so when its window becomes active): one
    // item per strip in title case with its shortcut, each selecting its strip.
    void populateMenu(QMenu& menu);

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void apply(ControlStripSelectionState state);
    void select(std::int64_t index);

    Platform::Property<std::shared_ptr<ControlStripDataSource>> dataSource_;
    ControlStripSelectionState state_;
    QPointer<QLabel> title_;
    QPointer<PageIndicatorView> indicator_;
    QPointer<QMenu> menu_;
    // True while an item of `menu_` selects its strip.
    bool choosingFromMenu_ = false;
    std::vector<QAction*> shortcuts_;
    Tavrin::Observation states_;
};
