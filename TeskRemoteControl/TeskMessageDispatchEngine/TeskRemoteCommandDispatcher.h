#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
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
// edits, and hands the commands of each MIDI message and key event to the host
// one after the other, each awaited before the next.
//
// Edits that cannot be saved stay in the lists, unsaved, and go with the next
// save: the next edit's, or the application's last at its quit.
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

    // Told on the main queue of what the user must know about the bindings
    // file, each problem once: it could not be read and was kept aside
    // (bindingsFileKeptAsideCode, naming where), or could not be read nor moved
    // (the defaults are in use either way); or edits could not be saved, told
    // at the first failure after a save that worked. A handler set later is
    // told at once of what came before.
    void setBindingsFileProblemHandler(std::function<void(const Platform::Error&)> handler);

    // Whether edits have not reached the bindings file yet: a save waits for
    // its second, or failed.
    bool hasUnsavedChanges() const;
    // Saves those edits at once and waits, for the quit: the timer's save would
    // come too late. No error where nothing was unsaved; a failure is not told.
    Platform::Status saveUnsavedChanges();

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
    void installStoredBindings(const std::vector<TeskRemoteCommandBindingDescriptor>& bindings);
    void rebuildResolvedBindings();
    void observeBindingLists();
    void bindingListsDidChange();
    std::vector<TeskRemoteCommandBindingDescriptor> storedBindings() const;
    void saveBindings();
    struct SaveOutcome {
        Platform::Status saved;
        std::optional<std::filesystem::path> keptAside;
    };
    SaveOutcome writeBindings(const std::vector<TeskRemoteCommandBindingDescriptor>& stored);
    void didSave(std::uint64_t edit, const SaveOutcome& outcome, bool tellTheUser);
    void tell(const Platform::Error& problem);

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
    std::vector<Platform::Error> untoldBindingsFileProblems_;
    // Off while loading: installing what was loaded is no edit.
    bool tracksChanges_ = false;
    // Edits counted, and the last one that reached the file.
    std::uint64_t lastEdit_ = 0;
    std::uint64_t lastSavedEdit_ = 0;
    // Whether the user knows that saves fail; another failure is only logged.
    bool saveProblemTold_ = false;
    // The file at the bindings' place could not be read and is still there: the
    // next save moves it aside first. Set before the first save, then read and
    // cleared by the saves on the worker.
    std::atomic<bool> unreadFileInPlace_{false};
    std::vector<TeskMIDICommandBinding> midiBindings_;
    std::vector<TeskKeyboardCommandBinding> keyboardBindings_;
    Platform::Timer pendingSave_;
    std::shared_ptr<ConfigurationChangeStream> configurationChanges_;
    std::shared_ptr<Platform::MainTask> listeningTask_;
    std::unique_ptr<Platform::DispatchQueue> worker_;
};

}  // namespace TeskRemoteControl
