#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Dispatch.h"
#include "Platform/Log.h"
#include "Platform/MainTask.h"
#include "TeskRemoteControl/Dependencies/Clients.h"
#include "TeskRemoteControl/KeyEvent.h"
#include "TeskRemoteControl/TeskCommandBinding.h"
#include "TeskRemoteControl/TeskMessageDispatchEngine/BindingLists.h"

namespace TeskRemoteControl {

// The live heart of remote control: owns the two binding lists that the
// configuration window edits, keeps a resolved copy of every binding for
// matching, saves the bindings file one second after the last of a burst of
// edits (a save that fails is logged), and hands the commands of each MIDI
// message and key event to the host one after the other, each awaited before
// the next.
//
// Thread ownership: the main queue. Every member must be called there; file work
// runs on a worker queue of its own and comes back to the main queue.
//
// Lifetime: the dispatcher lives while its owner holds it and while work it has
// started is under way (start-up, a message's or key's commands, a pending
// save). Waiting for MIDI input or a set-up change does not hold it; once it
// goes, its listening stream is cancelled.
class TeskRemoteCommandDispatcher : public std::enable_shared_from_this<TeskRemoteCommandDispatcher> {
public:
    static std::shared_ptr<TeskRemoteCommandDispatcher> make(TeskRemoteControlDependencies dependencies);
    ~TeskRemoteCommandDispatcher();

    // First-time initialisation, loading and installing the bindings, then MIDI
    // listening, restarted at every set-up change until that stream ends (or the
    // dispatcher is gone at the next one); `finished` runs then. Never fails outward.
    void start(std::function<void()> finished = {});

    // True when the event is taken: its commands were started (they reach the
    // host afterwards), or an automatic repeat was swallowed because the key also
    // has a key-up binding, or a bound key's repeated release (the toolkit's form
    // of a repeat) was swallowed because the key is still held.
    bool dispatchKeyboardEvent(const KeyEvent& event);

    // Told once, on the main queue, when the bindings file could not be read and
    // was kept aside (bindingsFileKeptAsideCode, naming where): the default
    // bindings are in use. A handler set after that is told at once.
    void setBindingsFileProblemHandler(std::function<void(const Platform::Error&)> handler);

    // The commands of the first binding whose trigger accepts the message.
    std::vector<TeskRemoteCommand> commands(const MIDIMessage& message) const;
    std::vector<TeskRemoteCommand> commands(const KeyboardMessage& message) const;
    bool keyUpBindingExists(const KeyboardMessage& message) const;

    // The trigger that matches exactly this message, for the debug log.
    static std::optional<MIDIMessageDescriptor> matchingTriggerDescriptor(const MIDIMessage& message);

    // The two lists the configuration window edits; every change of their
    // storages rebuilds the live bindings and saves the bindings file a second later.
    ListOfMIDICommandBindingsModel& listOfMidiBindings() { return *listOfMidiBindings_; }
    ListOfKeyboardCommandBindingsModel& listOfKeyboardBindings() { return *listOfKeyboardBindings_; }
    const std::shared_ptr<ListOfMIDICommandBindingsModel>& midiBindingsModel() const { return listOfMidiBindings_; }
    const std::shared_ptr<ListOfKeyboardCommandBindingsModel>& keyboardBindingsModel() const { return listOfKeyboardBindings_; }
    const std::vector<TeskMIDICommandBinding>& midiBindings() const { return midiBindings_; }
    const std::vector<TeskKeyboardCommandBinding>& keyboardBindings() const { return keyboardBindings_; }

private:
    explicit TeskRemoteCommandDispatcher(TeskRemoteControlDependencies dependencies);

    void didInitialize(Platform::Status status, std::function<void()> finished);
    void didLoad(Platform::Result<std::vector<TeskRemoteCommandBindingDescriptor>> bindings, std::function<void()> finished);
    void installStoredBindings(const std::vector<TeskRemoteCommandBindingDescriptor>& bindings, bool trackChanges);
    void rebuildResolvedBindings();
    void observeBindingLists();
    void bindingListsDidChange();
    void saveBindings();

    void superviseMIDIListening(std::function<void()> finished);
    void waitForConfigurationChange(std::function<void()> finished);
    void startListening();
    static void listenForNextMessage(std::weak_ptr<TeskRemoteCommandDispatcher> weak,
                                     const std::shared_ptr<Platform::MainTask>& task,
                                     const std::shared_ptr<MIDIMessageStream>& stream);
    void handleMIDIMessage(const MIDIMessage& message, std::function<void(Platform::Status)> done);
    void sendCommands(std::vector<TeskRemoteCommand> commands, std::size_t index, std::function<void(Platform::Status)> done);

    void assertMainThread() const;

    TeskRemoteControlDependencies dependencies_;
    std::shared_ptr<ListOfMIDICommandBindingsModel> listOfMidiBindings_;
    std::shared_ptr<ListOfKeyboardCommandBindingsModel> listOfKeyboardBindings_;
    std::vector<Platform::Subscription> listObservations_;
    std::function<void(const Platform::Error&)> bindingsFileProblemHandler_;
    std::optional<Platform::Error> untoldBindingsFileProblem_;
    // Edits are saved only once bindings were loaded from a file that may be replaced.
    bool tracksChanges_ = false;
    std::vector<TeskMIDICommandBinding> midiBindings_;
    std::vector<TeskKeyboardCommandBinding> keyboardBindings_;
    Platform::Timer pendingSave_;
    std::shared_ptr<ConfigurationChangeStream> configurationChanges_;
    std::shared_ptr<Platform::MainTask> listeningTask_;
    std::unique_ptr<Platform::DispatchQueue> worker_;
};

}  // namespace TeskRemoteControl
