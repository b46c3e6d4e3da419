/*
 * Builds the button row under a hosted view and the checkbox that reports through a delegate.
 * loadView creates one button per action and records it, and buttonForAction later maps an action
 * back through that record, so the view must have been loaded first. Both classes depend on the
 * order or wording set here.
 */
#include "TeskUIKit/ChordChooser/ActionViewController.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Platform/Bundle.h"

QString localizedKitString(std::string_view key) {
    return QString::fromStdString(Platform::localizedString("TeskUIKit", "Localizable", key));
}

QWidget* ActionViewController::loadView() {
    auto* root = new QWidget();
    auto* column = new QVBoxLayout(root);
    // The content spans the full width; the buttons sit inside the popover's margins.
    column->setContentsMargins(0, 13, 0, 13);
    column->setSpacing(spacing);
    column->addWidget(viewController_->view());
    auto* row = new QHBoxLayout();
    row->setContentsMargins(13, 0, 13, 0);
    row->setSpacing(spacing);
    row->addStretch(1);
    // Walks backwards, so actions {cancel, apply} give a row with apply on the left.
    for (auto it = actions_.rbegin(); it != actions_.rend(); ++it) {
        const auto& action = *it;
        auto* button = new QPushButton(action->title(), root);
        // The click handler holds the action weakly and does nothing once it is gone.
        std::weak_ptr<ActionViewControllerAction> weak = action;
        QObject::connect(button, &QPushButton::clicked, root, [weak] {
            if (auto a = weak.lock()) a->executeAction();
        });
        if (action->style() != ActionViewControllerAction::Style::cancel) {
            button->setShortcut(QKeySequence(Qt::Key_Return));
            button->setDefault(true);
        }
        row->addWidget(button);
        buttons_.push_back(button);
    }
    column->addLayout(row);
    return root;
}

QPushButton* ActionViewController::buttonForAction(const ActionViewControllerAction& action) const {
    for (std::size_t i = 0; i < actions_.size(); ++i) {
        // Undoes the reversal: with two actions, action 0 is button 1. Actions are matched by
        // address, not by title.
        if (actions_[i].get() == &action) return buttons_[buttons_.size() - 1 - i];
    }
    return nullptr;
}

ReplaceAllChordsView::ReplaceAllChordsView(QWidget* parent)
    : QWidget(parent), checkbox_(new QCheckBox(localizedKitString("Replace all chords"), this)) {
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(checkbox_);
    // clicked, unlike toggled, stays silent when code calls setChecked, so the delegate hears only
    // of clicks.
    QObject::connect(checkbox_, &QCheckBox::clicked, this, [this](bool on) {
        if (auto delegate = delegate_.lock()) delegate->didToggleReplaceAllChords(on, *this);
    });
}

void ReplaceAllChordsView::configure(const ZChord& chord, std::int64_t count) {
    // One form for every count ("Replace all 1 C chords" included).
    QString text = localizedKitString("Replace all %d %@ chords");
    text.replace("%d", QString::number(count));
    text.replace("%@", QString::fromStdString(chord.description()));
    checkbox_->setText(text);
}
