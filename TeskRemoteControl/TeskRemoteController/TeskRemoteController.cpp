#include "TeskRemoteControl/TeskRemoteController/TeskRemoteController.h"

namespace TeskRemoteControl {

TeskRemoteController::TeskRemoteController(TeskRemoteControlClient client)
    : TeskRemoteController(client, TeskRemoteControlDependencies::live(client)) {}

TeskRemoteController::TeskRemoteController(TeskRemoteControlClient client, TeskRemoteControlDependencies dependencies)
    : client_(std::move(client)) {
    dependencies.teskRemoteControl = client_;
    dispatcher_ = TeskRemoteCommandDispatcher::make(std::move(dependencies));
    // The start-up task holds the dispatcher for as long as it runs, even when
    // the controller is released first.
    Platform::mainQueue().async([dispatcher = dispatcher_] { dispatcher->start([dispatcher] {}); });
}

bool TeskRemoteController::dispatchKeyboardEvent(const KeyEvent& event) { return dispatcher_->dispatchKeyboardEvent(event); }

}  // namespace TeskRemoteControl
