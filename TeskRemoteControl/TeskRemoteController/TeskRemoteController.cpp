#include "TeskRemoteControl/TeskRemoteController/TeskRemoteController.h"

namespace TeskRemoteControl {

TeskRemoteController::TeskRemoteController(TeskRemoteControlClient client)
    : TeskRemoteController(client, TeskRemoteControlDependencies::live(client)) {}

TeskRemoteController::TeskRemoteController(TeskRemoteControlClient client, TeskRemoteControlDependencies dependencies)
    : client_(std::move(client)) {
    dependencies.teskRemoteControl = client_;
    dispatcher_ = TeskRemoteCommandDispatcher::make(std::move(dependencies));
    // The start-up holds the dispatcher until the bindings are installed and
    // listening has begun, even when the controller is released first; waiting
    // for MIDI input does not keep it.
    Platform::mainQueue().async([dispatcher = dispatcher_] { dispatcher->start(); });
}

bool TeskRemoteController::dispatchKeyboardEvent(const KeyEvent& event) { return dispatcher_->dispatchKeyboardEvent(event); }

}  // namespace TeskRemoteControl
