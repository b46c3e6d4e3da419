#pragma once

// The go-to sheets of the document window: one field for a bar and beat
// ("0012.03") or a time ("01:23.250"), OK and Cancel. The sheet only collects
// the position; moving the playhead is the caller's job.

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

#include "GoToTransformers.h"

class QLineEdit;
class QPushButton;

class GoToWindowController : public QObject {
public:
    using BarBeatCompletion = std::function<void(GoToWindowController&, std::optional<BarBeatLocation>)>;
    using TimeCompletion = std::function<void(GoToWindowController&, std::optional<double>)>;

    GoToWindowController();
    ~GoToWindowController() override;

    // Without a parent window nothing is shown and the completion never runs.
    void beginSheetWithBarBeat(BarBeatLocation location, QWidget* modalWindow, BarBeatCompletion completion);
    void beginSheetWithTime(double seconds, QWidget* modalWindow, TimeCompletion completion);

    void buttonOK();
    void buttonCancel();

    QDialog* window() const { return window_.get(); }
    QLineEdit* field() const { return field_; }
    QPushButton* okButton() const { return ok_; }
    QWidget* modalWindow() const { return modalWindow_; }

private:
    void begin(QWidget* modalWindow, const QString& title, const QString& label, const QString& text,
               std::function<bool(const QString&)> accept, std::function<void(bool ok)> ended);

    std::unique_ptr<QDialog> window_;
    QPointer<QWidget> modalWindow_;
    QLineEdit* field_ = nullptr;
    QPushButton* ok_ = nullptr;
};
