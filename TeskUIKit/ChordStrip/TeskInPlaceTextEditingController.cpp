/*
 * Runs one edit at a time by laying a single reusable QLineEdit over a hidden label. Starting an
 * edit measures the label in the parent's coordinates, fills the editor and gives it focus; from
 * then on each text change goes through place(), which sizes the editor again. The event filter
 * turns keys and loss of focus into end(), which restores the label before it tells the delegate.
 * The editing_ flag gates all of this, so signals and events outside an edit do nothing.
 */
#include "TeskUIKit/ChordStrip/TeskInPlaceTextEditingController.h"

#include <QApplication>
#include <QKeyEvent>

#include <algorithm>
#include <cmath>

TeskInPlaceTextEditingController::TeskInPlaceTextEditingController(QObject* parent) : QObject(parent) {}

TeskInPlaceTextEditingController::~TeskInPlaceTextEditingController() {
    // The filter comes off first, so events sent while the editor is being destroyed do not reach
    // this half-destroyed object.
    if (fieldEditor_) fieldEditor_->removeEventFilter(this);
    delete fieldEditor_.data();
}

void TeskInPlaceTextEditingController::handleEditForStaticTextField(QLabel* textField, QWidget* parentView) {
    if (!textField) return;
    handleEditForStaticTextField(textField, textField->text(), textField->font(), parentView);
    // The general overload centres the text, so the label's own alignment has to be set after it.
    if (fieldEditor_ && editing_) fieldEditor_->setAlignment(textField->alignment());
}

void TeskInPlaceTextEditingController::handleEditForStaticTextField(QWidget* textField, const QString& text,
                                                                    const QFont& font, QWidget* parentView) {
    if (!textField || !parentView) return;
    // Must run before textField_ is replaced: end() shows the old label again and reports its
    // text.
    if (editing_) end(false);
    textField_ = textField;
    parentView_ = parentView;
    if (!fieldEditor_) {
        fieldEditor_ = new QLineEdit();
        fieldEditor_->setFrame(false);
        fieldEditor_->setTextMargins(0, 0, 0, 0);
        fieldEditor_->installEventFilter(this);
        connect(fieldEditor_, &QLineEdit::textChanged, this, [this] { place(); });
    }
    fieldEditor_->setParent(parentView);
    fieldEditor_->setFont(font);
    fieldEditor_->setAlignment(Qt::AlignCenter);
    const QRect label(textField->mapTo(parentView, QPoint(0, 0)), textField->size());
    // A label at (40, 10) of 100 x 20 gives bounds (40, 13) of 100 x 17; the height never drops
    // below 1.
    bounds_ = QRect(label.x(), label.y() + 3, label.width(), std::max(1, label.height() - 3));
    fieldEditor_->setText(text);
    textField->hide();
    editing_ = true;
    // setText() above ran while editing_ was still false, so its textChanged placed nothing; this
    // call does.
    place();
    fieldEditor_->show();
    fieldEditor_->raise();
    fieldEditor_->selectAll();
    fieldEditor_->setFocus(Qt::OtherFocusReason);
}

// Wide enough for the text, at most the parent's width, centred on the label
// and kept inside the parent (the right edge wins).
void TeskInPlaceTextEditingController::place() {
    if (!editing_ || !fieldEditor_ || !parentView_) return;
    const QFontMetrics metrics(fieldEditor_->font());
    const int wanted = metrics.horizontalAdvance(fieldEditor_->text()) + 2 * 6;
    // The inner max keeps the upper limit at 12 or more, because std::clamp needs ordered limits
    // even in a very narrow parent.
    const int width = std::clamp(std::max(wanted, bounds_.width()), 12, std::max(12, parentView_->width()));
    // With bounds x 40 and width 100, a wanted width of 142 gives x = 40 + 50 - 71 = 19.
    int x = int(std::floor(bounds_.x() + bounds_.width() / 2.0 - width / 2.0));
    x = std::max(x, 0);
    x = std::min(x, parentView_->width() - width);
    fieldEditor_->setGeometry(x, bounds_.y() - 1, width, bounds_.height());
}

bool TeskInPlaceTextEditingController::eventFilter(QObject* watched, QEvent* event) {
    if (watched != fieldEditor_ || !editing_) return false;
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape) {
            end(true);
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab) {
            end(false);
            return true;
        }
    } else if (event->type() == QEvent::FocusOut) {
        // Returns false below, so the editor still handles its own loss of focus.
        end(false);
    }
    return false;
}

void TeskInPlaceTextEditingController::end(bool cancelled) {
    if (!editing_) return;
    // Cleared first: hiding a focused editor sends FocusOut, which would otherwise enter end()
    // again and commit, even after Escape.
    editing_ = false;
    const QString text = fieldEditor_ ? fieldEditor_->text() : QString();
    if (fieldEditor_) {
        fieldEditor_->hide();
        // Detached so that the editor is not deleted with this parent and can serve the next edit.
        fieldEditor_->setParent(nullptr);
    }
    if (textField_) textField_->show();
    if (auto d = delegate.lock()) {
        if (cancelled)
            d->textEditingControllerDidAbortEditing(*this);
        else
            d->textEditingControllerDidEndEditing(*this, text);
    }
}
