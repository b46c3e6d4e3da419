/*
 * Carries commands from the remote controller to the front song, and key events from Qt to the
 * controller. Setup builds the controller first, then fills in the dispatch hook, then installs
 * the application-wide filter, because the filter calls that hook without checking it. Commands
 * come back through the client and are queued on the main queue before the front song is looked
 * up. A key press can pass the filter twice, first as a shortcut override and then as a press; the
 * answer to the first is kept in offeredOverride_ and settles the second.
 */
#include "TeskRemoteControlGlue.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "Platform/Dispatch.h"
#include "Platform/Log.h"
#include "Tavrin/SharedViews.h"
#include "Tesk/Document/TeskDocument.h"
#include "TeskRemoteControl/TeskRemoteController/TeskRemoteController.h"
#include "TeskRemoteControlQt/QtKeyEvent.h"

namespace {

const Platform::Logger& setUpLog() {
    static const Platform::Logger logger("com.quorvane.tesk", "AppController.Remote");
    return logger;
}

const Platform::Logger& keyboardLog() {
    static const Platform::Logger logger("com.quorvane.tesk.TeskRemoteControl", "TeskKeyboardMessageDispatcher");
    return logger;
}

// The songs front to back, when every document is one.
std::vector<std::shared_ptr<TeskDocument>> songs(const std::vector<std::shared_ptr<Platform::Document>>& documents) {
    std::vector<std::shared_ptr<TeskDocument>> result;
    for (const auto& document : documents) {
        auto song = std::dynamic_pointer_cast<TeskDocument>(document);
        // One document of another kind empties the whole list: with a song in front and something
        // else behind it, the caller sees no songs and the command is dropped.
        if (!song) return {};
        result.push_back(song);
    }
    return result;
}

}  // namespace

TeskRemoteControlGlue::TeskRemoteControlGlue(Hooks hooks) : hooks_(std::move(hooks)) {}

TeskRemoteControlGlue::~TeskRemoteControlGlue() {
    // qApp is null once the application object is gone, so the check lets the glue be destroyed
    // after it.
    if (qApp) qApp->removeEventFilter(this);
}

std::unique_ptr<TeskRemoteControlGlue> TeskRemoteControlGlue::initializeRemoteControl(
    Hooks hooks, TeskRemoteControl::TeskRemoteControlDependencies dependencies) {
    // The constructor is private, so make_unique cannot reach it. The closures below keep the raw
    // pointer, which stays valid when the unique_ptr is returned because only the pointer moves.
    std::unique_ptr<TeskRemoteControlGlue> glue(new TeskRemoteControlGlue(std::move(hooks)));
    TeskRemoteControl::TeskRemoteControlClient client;
    TeskRemoteControlGlue* raw = glue.get();
    client.sendRemoteControlCommand = [raw](const TeskRemoteControl::TeskRemoteCommand& command,
                                            std::function<void(Platform::Status)> completion) {
        // The command runs later on the main queue, not inside the caller. The completion gets a
        // default Status even when no song was there to receive the command.
        Platform::mainQueue().async([raw, command, completion] {
            raw->sendRemoteControlCommand(command);
            if (completion) completion(Platform::Status());
        });
    };
    glue->controller_ = std::make_unique<TeskRemoteControl::TeskRemoteController>(std::move(client), std::move(dependencies));
    // A hook supplied by the caller stays in place; otherwise keys go to the controller made just
    // above.
    if (!glue->hooks_.dispatchKeyboardEvent) {
        glue->hooks_.dispatchKeyboardEvent = [raw](const TeskRemoteControl::KeyEvent& event) {
            return raw->controller_->dispatchKeyboardEvent(event);
        };
    }
    if (glue->hooks_.presentBindingsFileProblem) {
        glue->controller_->dispatcher()->setBindingsFileProblemHandler(
            [present = glue->hooks_.presentBindingsFileProblem](const Platform::Error& error) { present(error); });
    }
    keyboardLog().debug("Installing keyboard event monitor");
    qApp->installEventFilter(glue.get());
    return glue;
}

std::unique_ptr<TeskRemoteControlGlue> TeskRemoteControlGlue::initializeRemoteControl(Hooks hooks) {
    // The controller puts the host's client into the live values.
    return initializeRemoteControl(std::move(hooks),
                                   TeskRemoteControl::TeskRemoteControlDependencies::live(TeskRemoteControl::TeskRemoteControlClient()));
}

void TeskRemoteControlGlue::sendRemoteControlCommand(const TeskRemoteControl::TeskRemoteCommand& command) {
    auto front = hooks_.orderedDocuments ? songs(hooks_.orderedDocuments()) : std::vector<std::shared_ptr<TeskDocument>>{};
    if (front.empty() || !hooks_.executeRemoteCommand) {
        setUpLog().info("No active target for remote command dispatch. No documents are loaded.");
        return;
    }
    hooks_.executeRemoteCommand(*front.front(), command);
}

// Only the widget's type counts, so a read-only line edit is text entry too, while a combo box is
// so only when editable.
bool TeskRemoteControlGlue::isEnteringText(const QWidget* focus) {
    if (!focus) return false;
    if (qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QTextEdit*>(focus) ||
        qobject_cast<const QPlainTextEdit*>(focus) || qobject_cast<const QAbstractSpinBox*>(focus))
        return true;
    if (auto* combo = qobject_cast<const QComboBox*>(focus)) return combo->isEditable();
    return false;
}

bool TeskRemoteControlGlue::eventFilter(QObject* watched, QEvent* event) {
    const bool override = event->type() == QEvent::ShortcutOverride;
    if (!override && event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // A key already offered when Qt asked whether a shortcut may have it: carried
    // out then (it goes no further), or declined (it goes on, not offered twice).
    if (event->type() == QEvent::KeyPress && offeredOverride_) {
        // The next key press empties the record whether it matches or not, so a stale answer
        // cannot decide a later key. After a taken Ctrl+K override, the Ctrl+K press returns true
        // here; a J press falls through and is judged afresh.
        const auto offered = *std::exchange(offeredOverride_, std::nullopt);
        if (offered.key == key->key() && offered.modifiers == int(key->modifiers())) return offered.taken;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    // Key events reach the focus widget first and then its parents; one offer each.
    if (!widget || widget != QApplication::focusWidget()) {
        if (widget && QApplication::focusWidget()) return false;
    }
    // An object that is not a widget gets a null window here, and the test below then turns it
    // away whether or not there is a front window.
    QWidget* eventWindow = widget ? widget->window() : nullptr;
    QWidget* front = hooks_.frontDocumentWindow ? hooks_.frontDocumentWindow() : nullptr;
    // Two null windows compare equal, which is why the test below also asks for a front window.
    const bool forMyWindow = eventWindow == front;
    const QWidget* focus = eventWindow ? eventWindow->focusWidget() : nullptr;
    const bool enteringText = isEnteringText(focus);
    const bool isExcluded = Tavrin::isExcludedFromEventFiltering(focus ? focus : widget);
    if (!front || !(forMyWindow && !enteringText) || isExcluded) {
        keyboardLog().debug("Filtering keyboard message: forMyWindow={}, enteringText={}, isExcluded={}", forMyWindow,
                            enteringText, isExcluded);
        return false;
    }
    auto keyEvent = TeskRemoteControl::keyEventFromQKeyEvent(*key);
    // Qt matches menu shortcuts before the key press arrives: a bound key is
    // carried out here and goes no further, so no menu item takes it.
    if (override) keyEvent.type = TeskRemoteControl::KeyEvent::Type::keyDown;
    const bool taken = hooks_.dispatchKeyboardEvent(keyEvent);
    // Stored for a declined key as well, so that its press is answered from the record too.
    if (override) offeredOverride_ = OfferedKey{key->key(), int(key->modifiers()), taken};
    if (!taken) return false;
    keyboardLog().debug("Successfully dispatched event (keyCode={}, modifiers={})", key->nativeScanCode(),
                        static_cast<unsigned long>(key->modifiers()));
    // Accepting the override tells Qt not to treat the key as a shortcut; it then arrives as an
    // ordinary press, which the record stops.
    if (override) event->accept();
    return true;
}
