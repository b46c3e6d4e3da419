#pragma once

#include <memory>

#include "TeskRemoteControl/Dependencies/Clients.h"
#include "TeskRemoteControl/KeyEvent.h"
#include "TeskRemoteControl/TeskMessageDispatchEngine/TeskRemoteCommandDispatcher.h"

namespace TeskRemoteControl {

// The one object through which the application drives remote control. Made
// once when launching has finished, with the host's client; it creates the
// dispatcher and starts its start-up on the main queue when the main thread is
// next free. Releasing the controller releases the dispatcher once the work it
// has under way is done, and with it the MIDI listening.
//
// Thread ownership: the main queue.
class TeskRemoteController {
public:
    explicit TeskRemoteController(TeskRemoteControlClient client);
    // With other dependencies (tests); the host's client replaces theirs.
    TeskRemoteController(TeskRemoteControlClient client, TeskRemoteControlDependencies dependencies);

    // Hands a key event to the dispatcher; true when it took the event.
    bool dispatchKeyboardEvent(const KeyEvent& event);

    // The binding lists the configuration window edits: the dispatcher's own,
    // so that every window sees and changes the same bindings.
    ListOfKeyboardCommandBindingsModel& keyboardBindingsModel() { return dispatcher_->listOfKeyboardBindings(); }
    ListOfMIDICommandBindingsModel& midiBindingsModel() { return dispatcher_->listOfMidiBindings(); }
    const std::shared_ptr<ListOfKeyboardCommandBindingsModel>& keyboardBindings() const {
        return dispatcher_->keyboardBindingsModel();
    }
    const std::shared_ptr<ListOfMIDICommandBindingsModel>& midiBindings() const { return dispatcher_->midiBindingsModel(); }
    // The undo manager the lists register their edits with: the configuration
    // window's Undo and Redo act on it.
    std::shared_ptr<Platform::UndoManager> undoManager() const {
        return dispatcher_->keyboardBindingsModel()->dependencies().undoManager.getUndoManager();
    }
    const std::shared_ptr<TeskRemoteCommandDispatcher>& dispatcher() const { return dispatcher_; }

    const TeskRemoteControlClient& client() const { return client_; }

private:
    TeskRemoteControlClient client_;
    std::shared_ptr<TeskRemoteCommandDispatcher> dispatcher_;
};

}  // namespace TeskRemoteControl
