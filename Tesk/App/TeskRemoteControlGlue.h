#pragma once

// Remote control wired to the application: the one remote controller of the
// run, whose commands go to the frontmost song document, and a filter of the
// application's key events that offers a key to the controller only when it
// arrives in the front document's window and the user is not typing.
//
// Main thread only.

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "TeskRemoteControl/KeyEvent.h"
#include "TeskRemoteControl/TeskRemoteCommand.h"

class QWidget;
class TeskDocument;

namespace Platform {
class Document;
struct Error;
}
namespace TeskRemoteControl {
class TeskRemoteController;
struct TeskRemoteControlDependencies;
}  // namespace TeskRemoteControl

class TeskRemoteControlGlue : public QObject {
public:
    struct Hooks {
        // Front to back.
        std::function<std::vector<std::shared_ptr<Platform::Document>>()> orderedDocuments;
        // The front song's document window; none when the front window is
        // another (a song-drop window, a panel).
        std::function<QWidget*()> frontDocumentWindow;
        // Carries a command out on a song.
        std::function<void(TeskDocument&, const TeskRemoteControl::TeskRemoteCommand&)> executeRemoteCommand;
        // Offers a key to the controller (tests replace it); true when taken.
        std::function<bool(const TeskRemoteControl::KeyEvent&)> dispatchKeyboardEvent;
        // Shows the user what became of the bindings file (kept aside,
        // unreadable, or edits not saved); each problem told once.
        std::function<void(const Platform::Error&)> presentBindingsFileProblem;
    };

    // Creates the controller with its client and installs the key filter on
    // the application.
    static std::unique_ptr<TeskRemoteControlGlue> initializeRemoteControl(Hooks hooks);
    static std::unique_ptr<TeskRemoteControlGlue> initializeRemoteControl(
        Hooks hooks, TeskRemoteControl::TeskRemoteControlDependencies dependencies);
    ~TeskRemoteControlGlue() override;

    TeskRemoteControl::TeskRemoteController* remoteController() const { return controller_.get(); }

    // What the client does with a command.
    void sendRemoteControlCommand(const TeskRemoteControl::TeskRemoteCommand& command);
    // Whether a widget with the focus is one the user types into.
    static bool isEnteringText(const QWidget* focus);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit TeskRemoteControlGlue(Hooks hooks);

    Hooks hooks_;
    // The key press offered to the bindings at its shortcut override.
    struct OfferedKey {
        int key = 0;
        int modifiers = 0;
        bool taken = false;
    };
    std::optional<OfferedKey> offeredOverride_;
    std::unique_ptr<TeskRemoteControl::TeskRemoteController> controller_;
};
