/*
 * Builds a small modal dialog around one text field and reports the position typed there through a
 * callback. The two beginSheet methods differ in value type and parser; both pass begin() a
 * starting text, an accept test run at each edit and an ended callback run when the dialog
 * finishes. The test stores every readable value where the ended callback finds it, so OK needs no
 * second parse. Nothing blocks: begin() returns while the dialog is open.
 */
#include "GoToWindowController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Tavrin/Resources.h"

namespace {
QString localized(const char* key) { return Tavrin::localizedQString("TeskApp", key); }
}

GoToWindowController::GoToWindowController() = default;
GoToWindowController::~GoToWindowController() = default;

void GoToWindowController::begin(QWidget* modalWindow, const QString& title, const QString& label,
                                 const QString& text, std::function<bool(const QString&)> accept,
                                 std::function<void(bool ok)> ended) {
    modalWindow_ = modalWindow;
    window_ = std::make_unique<QDialog>(modalWindow);
    window_->setWindowModality(Qt::WindowModal);
    // Window managers show a sheet as a window of its own, which needs a name.
    window_->setWindowTitle(title);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(12);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(label, window_.get()));
    // The starting text is in place before textChanged is connected, so accept does not run on it:
    // OK starts enabled and, without an edit, yields the starting value.
    field_ = new QLineEdit(text, window_.get());
    field_->setMinimumWidth(140);
    field_->setObjectName("goToField");
    row->addWidget(field_, 1);
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(localized("Cancel"), window_.get());
    ok_ = new QPushButton(localized("OK"), window_.get());
    ok_->setDefault(true);
    ok_->setObjectName("goToOK");
    buttons->addWidget(cancel);
    buttons->addWidget(ok_);
    layout->addLayout(buttons);

    // Text the field cannot read leaves the position as it was and OK unavailable.
    QObject::connect(field_, &QLineEdit::textChanged, window_.get(),
                     [this, accept](const QString& value) { ok_->setEnabled(accept(value)); });
    QObject::connect(ok_, &QPushButton::clicked, this, [this] { buttonOK(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { buttonCancel(); });
    // finished also covers Escape and closing the window; any result but Accepted counts as a
    // cancel.
    QObject::connect(window_.get(), &QDialog::finished, this, [ended](int result) { ended(result == QDialog::Accepted); });
    field_->selectAll();
    window_->open();
}

void GoToWindowController::beginSheetWithBarBeat(BarBeatLocation location, QWidget* modalWindow,
                                                 BarBeatCompletion completion) {
    if (!modalWindow) return;
    // Shared by both lambdas: captured by copy, the parsed value would stay in the first and the
    // second would report the old location.
    auto current = std::make_shared<BarBeatLocation>(location);
    QString text = QString::fromStdString(BarBeatValueTransformer::transformedValue(location).value_or(""));
    begin(modalWindow, localized("Go to Bar and Beat"), localized("Go to bar and beat:"), text,
          [current](const QString& value) {
              auto parsed = BarBeatValueTransformer::reverseTransformedValue(value.toStdString());
              if (parsed) *current = *parsed;
              return parsed.has_value();
          },
          [this, current, completion](bool ok) {
              if (completion) completion(*this, ok ? std::optional<BarBeatLocation>(*current) : std::nullopt);
          });
}

void GoToWindowController::beginSheetWithTime(double seconds, QWidget* modalWindow, TimeCompletion completion) {
    if (!modalWindow) return;
    // An unedited sheet returns this number itself, not a reading of the text shown, so the
    // display format costs no precision.
    auto current = std::make_shared<double>(seconds);
    QString text = QString::fromStdString(TimeValueTransformer::transformedValue(seconds).value_or(""));
    begin(modalWindow, localized("Go to Time"), localized("Go to time:"), text,
          [current](const QString& value) {
              auto parsed = TimeValueTransformer::reverseTransformedValue(value.toStdString());
              if (parsed) *current = *parsed;
              return parsed.has_value();
          },
          [this, current, completion](bool ok) {
              if (completion) completion(*this, ok ? std::optional<double>(*current) : std::nullopt);
          });
}

// The enabled check matters for direct calls, which could otherwise accept text that failed to
// parse.
void GoToWindowController::buttonOK() {
    if (window_ && modalWindow_ && ok_->isEnabled()) window_->accept();
}

void GoToWindowController::buttonCancel() {
    if (window_ && modalWindow_) window_->reject();
}
