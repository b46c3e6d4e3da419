#pragma once

// The terms-of-use gate: before the first window the user agrees once, and
// the agreement is remembered under "AcceptedEULA". Declining, or closing the
// window, quits before any document window opens.

#include <QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QPushButton;
class QTextBrowser;

namespace Platform {
class UserDefaults;
}

// The terms window's content: the text, the "I agree" box, Decline and Agree
// (enabled only while the box is ticked). 560 × 480.
class EULADialog : public QDialog {
public:
    EULADialog(std::function<void()> onAccept, std::function<void()> onDecline, QWidget* parent = nullptr);

    QTextBrowser* textView() const { return text_; }
    QCheckBox* agreeBox() const { return agreeBox_; }
    QPushButton* agreeButton() const { return agree_; }
    QPushButton* declineButton() const { return decline_; }

    // Return presses Agree only while it is enabled; Escape and the title
    // bar's close button decline.
    void reject() override;

protected:
    // Links take the new palette's colour.
    void changeEvent(QEvent* event) override;

private:
    QTextBrowser* text_;
    QCheckBox* agreeBox_;
    QPushButton* agree_;
    QPushButton* decline_;
    std::function<void()> onDecline_;
};

class EULAWindowController {
public:
    static bool isAccepted(const Platform::UserDefaults& defaults);
    static bool isAccepted();
    // Shows the terms modally; true only when the user agreed (then stored).
    static bool presentModal(const std::shared_ptr<Platform::UserDefaults>& defaults);
    static bool presentModal();

    // The dialog presentModal runs, for tests that drive it without a loop.
    // `accepted` is set when Agree is pressed.
    static std::unique_ptr<EULADialog> makeDialog(const std::shared_ptr<Platform::UserDefaults>& defaults,
                                                  std::shared_ptr<bool> accepted);
};
