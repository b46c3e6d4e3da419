/*
 * Turns a list of button descriptors into a finished strip the band can show. The controller keeps
 * the descriptor and shares ownership of the view model; when its view is loaded it walks the
 * descriptors in order, and makeControlStripButton makes each button, labels it and hands it to
 * the descriptor's own binding function. Nothing is built before that, so the button list stays
 * empty until the view has been loaded.
 */
#pragma once

// A declarative control set turned into a strip: a row of glyph buttons, one
// per button descriptor, each bound to the set's view model by its descriptor.

#include <QHBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ControlStripButton.h"
#include "ControlStripElementViewController.h"

template <typename ViewModel>
struct ControlStripButtonDescriptor {
    enum class ImageKind { regular, destructive };
    ImageKind kind = ImageKind::regular;
    std::string image;
    std::string toolTip;
    std::string accessibilityLabel;
    std::string accessibilityIdentifier;
    std::optional<std::string> accessibilityHint;
    // Binds the new button to the view model (press, enabled and active state); called once.
    std::function<void(ControlStripButton&, ViewModel&)> configure;
};

template <typename ViewModel>
struct ControlStripCollectionDescriptor {
    // Read while the buttons are made; their colours are fixed from then on, so a later change
    // here does not reach them.
    HeadsUpDisplay::Style style;
    std::string title;
    std::string subheading;
    std::string accessibilityIdentifier;
    std::vector<ControlStripButtonDescriptor<ViewModel>> buttons;
};

// A regular glyph takes the tint (darker while pressed), a destructive one the
// remove colour (at half opacity while pressed).
template <typename ViewModel>
ControlStripButton* makeControlStripButton(const ControlStripButtonDescriptor<ViewModel>& descriptor, ViewModel& viewModel,
                                           const HeadsUpDisplay::Style& style) {
    using Kind = typename ControlStripButtonDescriptor<ViewModel>::ImageKind;
    ControlStripButton* button;
    if (descriptor.kind == Kind::regular) {
        // Resolved without a widget, so the colour does not depend on where the button will stand.
        const QColor tint = style.tintColor.resolve(nullptr);
        button = ControlStripButton::fromGlyph(descriptor.image, tint, std::nullopt, Tavrin::darkened(tint, 0.2), std::nullopt, false);
    } else {
        const QColor remove = style.removeColor.resolve(nullptr);
        QColor pressed = remove;
        // Only the copy is made half transparent; the normal image keeps the full remove colour.
        pressed.setAlphaF(0.5);
        button = ControlStripButton::fromGlyph(descriptor.image, remove, std::nullopt, pressed, std::nullopt, false);
    }
    button->setToolTip(QString::fromStdString(descriptor.toolTip));
    button->setAccessibleName(QString::fromStdString(descriptor.accessibilityLabel));
    button->setObjectName(QString::fromStdString(descriptor.accessibilityIdentifier));
    if (descriptor.accessibilityHint) button->setAccessibleDescription(QString::fromStdString(*descriptor.accessibilityHint));
    // Runs last, so a binding may replace the tooltip or the labels set above. The button has no
    // parent yet, so a binding can't rely on its window or its row. An empty function is skipped,
    // since calling it would throw.
    if (descriptor.configure) descriptor.configure(*button, viewModel);
    return button;
}

template <typename ViewModel>
class ControlStripItemViewController : public ControlStripElementViewController {
public:
    ControlStripItemViewController(ControlStripCollectionDescriptor<ViewModel> descriptor, std::shared_ptr<ViewModel> viewModel)
        : viewModel_(std::move(viewModel)), descriptor_(std::move(descriptor)) {
        // Passed on to the base controller, because the strip's title is read from there and not
        // from the descriptor.
        setTitle(QString::fromStdString(descriptor_.title));
    }
    std::optional<std::string> stripIdentifier() const override { return descriptor_.accessibilityIdentifier; }
    std::optional<std::string> subheading() const override { return descriptor_.subheading; }
    const std::shared_ptr<ViewModel>& viewModel() const { return viewModel_; }
    const std::vector<ControlStripButton*>& buttons() const { return buttons_; }

protected:
    QWidget* loadView() override {
        auto* row = new QWidget();
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        // With the 44-point buttons, three of them make a row 3 * 44 + 2 * 30 = 192 points wide,
        // which is the size hint the band gets as the strip's content size.
        layout->setSpacing(30);
        for (const auto& entry : descriptor_.buttons) {
            // The view model must not be null once there is a button to bind.
            auto* button = makeControlStripButton(entry, *viewModel_, descriptor_.style);
            buttons_.push_back(button);
            // The layout gives the button to the row, which deletes it; the pointers kept in
            // buttons_ are good only while the row lives.
            layout->addWidget(button, 0, Qt::AlignVCenter);
        }
        return row;
    }

private:
    std::shared_ptr<ViewModel> viewModel_;
    ControlStripCollectionDescriptor<ViewModel> descriptor_;
    std::vector<ControlStripButton*> buttons_;
};
