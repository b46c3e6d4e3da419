#pragma once

// Two pieces of the chord chooser popover: a row of push buttons under any
// content (ActionViewController, the Cancel and Apply of the chooser), and the
// "Replace all chords" checkbox worded after the chord being replaced
// (ReplaceAllChordsView).
//
// Main thread.

#include <QCheckBox>
#include <QPushButton>

#include <functional>
#include <memory>
#include <vector>

#include "Tavrin/ViewController.h"
#include "ZOLTMusic/ZChord.h"

// One button of the row: its title, style and what it does.
class ActionViewControllerAction {
public:
    enum class Style { defaultStyle = 0, cancel = 1 };
    ActionViewControllerAction(QString title, Style style, bool enabled, std::function<void()> action)
        : title_(std::move(title)), style_(style), enabled_(enabled), action_(std::move(action)) {}

    const QString& title() const { return title_; }
    Style style() const { return style_; }
    bool enabled() const { return enabled_; }
    void executeAction() const {
        if (action_) action_();
    }

private:
    QString title_;
    Style style_;
    bool enabled_;
    std::function<void()> action_;
};

class ActionViewController final : public Tavrin::ViewController {
public:
    static constexpr int spacing = 12;

    ActionViewController(std::shared_ptr<Tavrin::ViewController> viewController,
                         std::vector<std::shared_ptr<ActionViewControllerAction>> actions)
        : actions_(std::move(actions)), viewController_(std::move(viewController)) {}

    const std::vector<std::shared_ptr<ActionViewControllerAction>>& actions() const { return actions_; }
    const std::shared_ptr<Tavrin::ViewController>& viewController() const { return viewController_; }
    // In the order of the row, left to right: the last action first.
    const std::vector<QPushButton*>& buttons() const { return buttons_; }
    QPushButton* buttonForAction(const ActionViewControllerAction& action) const;

protected:
    QWidget* loadView() override;

private:
    std::vector<std::shared_ptr<ActionViewControllerAction>> actions_;
    std::shared_ptr<Tavrin::ViewController> viewController_;
    std::vector<QPushButton*> buttons_;
};

class ReplaceAllChordsView;

class ReplaceAllChordsViewDelegate {
public:
    virtual ~ReplaceAllChordsViewDelegate() = default;
    virtual void didToggleReplaceAllChords(bool on, ReplaceAllChordsView& view) = 0;
};

class ReplaceAllChordsView final : public QWidget {
public:
    explicit ReplaceAllChordsView(QWidget* parent = nullptr);
    void setDelegate(std::weak_ptr<ReplaceAllChordsViewDelegate> delegate) { delegate_ = std::move(delegate); }
    // "Replace all 35 Cmaj7 chords"; the state stays.
    void configure(const ZChord& chord, std::int64_t count);
    QCheckBox* checkbox() const { return checkbox_; }

private:
    std::weak_ptr<ReplaceAllChordsViewDelegate> delegate_;
    QCheckBox* checkbox_;
};

// The library's text for a key (the English text, also the fallback).
QString localizedKitString(std::string_view key);
