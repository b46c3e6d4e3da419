#pragma once

// Edits the text of a static label where it stands: the label hides, a
// one-line editor covers it (centred on the label, kept inside the parent),
// Enter commits and Escape aborts, and the delegate hears the result. The
// editor is an overlay in the parent view, not a modal loop: the edit starts,
// the call returns, and the delegate is told when the user ends it (a click
// elsewhere commits, as leaving a field does).
//
// Main thread.

#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <memory>

class TeskInPlaceTextEditingController;

class TeskInPlaceTextEditingControllerDelegate {
public:
    virtual ~TeskInPlaceTextEditingControllerDelegate() = default;
    virtual void textEditingControllerDidEndEditing(TeskInPlaceTextEditingController& controller,
                                                    const QString& newStringValue) = 0;
    virtual void textEditingControllerDidAbortEditing(TeskInPlaceTextEditingController& controller) = 0;
};

class TeskInPlaceTextEditingController final : public QObject {
public:
    explicit TeskInPlaceTextEditingController(QObject* parent = nullptr);
    ~TeskInPlaceTextEditingController() override;

    std::weak_ptr<TeskInPlaceTextEditingControllerDelegate> delegate;

    // Starts editing the label's text over it, inside the parent view. An edit
    // in progress ends (committed) first.
    void handleEditForStaticTextField(QLabel* textField, QWidget* parentView);
    // The same for a view that draws its text itself (a region's title pill),
    // given its text and font; the editor centres the text.
    void handleEditForStaticTextField(QWidget* textField, const QString& text, const QFont& font, QWidget* parentView);
    bool isEditing() const { return editing_; }
    // The editor, made on the first edit and reused.
    QLineEdit* fieldEditor() const { return fieldEditor_; }
    // The label's rectangle in the parent, 3 points lower at the top.
    QRect editingTextFieldBounds() const { return bounds_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void end(bool cancelled);

    QPointer<QLineEdit> fieldEditor_;
    QPointer<QWidget> textField_;
    QPointer<QWidget> parentView_;
    QRect bounds_;
    bool editing_ = false;
};
