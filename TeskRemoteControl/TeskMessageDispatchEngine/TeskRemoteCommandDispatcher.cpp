#include "TeskRemoteControl/TeskMessageDispatchEngine/TeskRemoteCommandDispatcher.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Platform/Assert.h"
#include "TeskRemoteControl/TextFormat/MIDIMessageGrammar.h"

namespace TeskRemoteControl {

namespace {

const Platform::Logger& logger() {
    static const Platform::Logger instance(TeskRemoteControlLogSubsystem, "TeskRemoteCommandDispatcher");
    return instance;
}

// Debug texts (descriptions of messages, events and commands) are built only
// when debug lines are written at all: the MIDI path runs for every message.
bool debugLogging() {
    static const bool enabled = [] {
        const char* level = std::getenv("TESK_LOG_LEVEL");
        return level && (std::strcmp(level, "debug") == 0 || std::strcmp(level, "trace") == 0);
    }();
    return enabled;
}

constexpr auto saveDelay = std::chrono::seconds(1);

BindingEditorDependencies bindingEditorDependencies(const TeskRemoteControlDependencies& d) {
    return {d.uuid, d.undoManager, d.midiMessageProvider, d.commandList};
}

// Completions of the host and of the worker may come on any thread; the
// dispatcher's state lives on the main queue.
std::function<void(Platform::Status)> onMain(std::function<void(Platform::Status)> body) {
    return [body = std::move(body)](Platform::Status status) {
        Platform::mainQueue().async([body, status] { body(status); });
    };
}

}  // namespace

std::shared_ptr<TeskRemoteCommandDispatcher> TeskRemoteCommandDispatcher::make(TeskRemoteControlDependencies dependencies) {
    return std::shared_ptr<TeskRemoteCommandDispatcher>(new TeskRemoteCommandDispatcher(std::move(dependencies)));
}

TeskRemoteCommandDispatcher::TeskRemoteCommandDispatcher(TeskRemoteControlDependencies dependencies)
    : dependencies_(std::move(dependencies)),
      listOfMidiBindings_(ListOfMIDICommandBindingsModel::make({}, bindingEditorDependencies(dependencies_))),
      listOfKeyboardBindings_(ListOfKeyboardCommandBindingsModel::make({}, bindingEditorDependencies(dependencies_))),
      worker_(std::make_unique<Platform::DispatchQueue>("com.quorvane.tesk.TeskRemoteControl.dispatcher")) {}

TeskRemoteCommandDispatcher::~TeskRemoteCommandDispatcher() {
    if (listeningTask_) listeningTask_->cancel();
}

void TeskRemoteCommandDispatcher::assertMainThread() const { PLATFORM_DEBUG_ASSERT(Platform::mainQueue().isMainThread()); }

// ---- Start-up ------------------------------------------------------------------------

// Worker tasks hand their reference back to the main queue rather than drop it:
// the last one must not go on the worker, which cannot end its own queue.
void TeskRemoteCommandDispatcher::start(std::function<void()> finished) {
    auto self = shared_from_this();
    worker_->async([self, finished]() mutable {
        Platform::Status status = self->dependencies_.initialization.initialize();
        Platform::mainQueue().async([self = std::move(self), status, finished] { self->didInitialize(status, finished); });
    });
}

void TeskRemoteCommandDispatcher::didInitialize(Platform::Status status, std::function<void()> finished) {
    assertMainThread();
    if (!status.ok()) logger().error("Failed to execute first-time initialization. {}", status.error().debugDescription());
    auto self = shared_from_this();
    worker_->async([self, finished]() mutable {
        auto bindings = self->dependencies_.bindingsStorage.load();
        Platform::mainQueue().async([self = std::move(self), bindings = std::move(bindings), finished]() mutable {
            self->didLoad(std::move(bindings), finished);
        });
    });
}

void TeskRemoteCommandDispatcher::didLoad(Platform::Result<std::vector<TeskRemoteCommandBindingDescriptor>> bindings,
                                          std::function<void()> finished) {
    assertMainThread();
    if (bindings.ok()) {
        installStoredBindings(*bindings);
        logger().info("Bindings successfully initialized");
    } else {
        const Platform::Error& error = bindings.error();
        logger().error("Failed to load bindings. {}", error.debugDescription());
        // Go on with the shipped defaults rather than with nothing; edits are
        // saved over them. No file yet is the one case that needs no word.
        const bool missing = error.domain == Platform::POSIXErrorDomain && error.code == ENOENT;
        const bool keptAside = error.domain == TeskRemoteControlErrorDomain && error.code == bindingsFileKeptAsideCode;
        // A file still in place, the storage could not move: it is moved at the
        // first save, never written over. Until then saves fail, as the user is told.
        unreadFileInPlace_ = !missing && !keptAside;
        saveProblemTold_ = unreadFileInPlace_;
        auto defaults = dependencies_.defaultBindings.performFreshStart();
        installStoredBindings(defaults.valueOr({}));
        logger().info("Using the default bindings");
        // The user's own keys stopped working: say so, not only in the log.
        if (!missing) tell(error);
    }
    superviseMIDIListening(std::move(finished));
}

void TeskRemoteCommandDispatcher::tell(const Platform::Error& problem) {
    if (bindingsFileProblemHandler_) bindingsFileProblemHandler_(problem);
    else untoldBindingsFileProblems_.push_back(problem);
}

void TeskRemoteCommandDispatcher::setBindingsFileProblemHandler(std::function<void(const Platform::Error&)> handler) {
    assertMainThread();
    bindingsFileProblemHandler_ = std::move(handler);
    if (!bindingsFileProblemHandler_) return;
    for (const auto& problem : std::exchange(untoldBindingsFileProblems_, {})) bindingsFileProblemHandler_(problem);
}

void TeskRemoteCommandDispatcher::installStoredBindings(const std::vector<TeskRemoteCommandBindingDescriptor>& bindings) {
    assertMainThread();
    std::vector<IdentifiedBinding<TeskRemoteCommandBindingDescriptor>> identified;
    identified.reserve(bindings.size());
    for (const auto& binding : bindings) identified.push_back({{dependencies_.uuid()}, binding});
    // Loading is not an edit: nothing is saved for it.
    tracksChanges_ = false;
    listOfMidiBindings_->resetBindings(identified);
    listOfKeyboardBindings_->resetBindings(identified);
    rebuildResolvedBindings();
    observeBindingLists();
    tracksChanges_ = true;
}

void TeskRemoteCommandDispatcher::rebuildResolvedBindings() {
    assertMainThread();
    std::vector<TeskMIDICommandBinding> midi;
    for (const auto& binding : listOfMidiBindings_->bindings()) midi.emplace_back(binding.descriptor);
    std::vector<TeskKeyboardCommandBinding> keyboard;
    for (const auto& binding : listOfKeyboardBindings_->bindings()) keyboard.emplace_back(binding.descriptor);
    midiBindings_ = std::move(midi);
    keyboardBindings_ = std::move(keyboard);
}

// The live bindings follow every change at once; the save waits for the end of a burst.
void TeskRemoteCommandDispatcher::observeBindingLists() {
    if (!listObservations_.empty()) return;
    std::weak_ptr<TeskRemoteCommandDispatcher> weak = weak_from_this();
    auto changed = [weak](const UndoableStorageField&) {
        if (auto self = weak.lock()) self->bindingListsDidChange();
    };
    listObservations_.push_back(listOfMidiBindings_->bindingsStorage()->changes().observe(changed));
    listObservations_.push_back(listOfKeyboardBindings_->bindingsStorage()->changes().observe(changed));
}

void TeskRemoteCommandDispatcher::bindingListsDidChange() {
    assertMainThread();
    rebuildResolvedBindings();
    if (!tracksChanges_) return;
    ++lastEdit_;
    saveBindings();
}

std::vector<TeskRemoteCommandBindingDescriptor> TeskRemoteCommandDispatcher::storedBindings() const {
    std::vector<TeskRemoteCommandBindingDescriptor> stored;
    for (const auto& binding : listOfMidiBindings_->bindings()) stored.emplace_back(binding.descriptor);
    for (const auto& binding : listOfKeyboardBindings_->bindings()) stored.emplace_back(binding.descriptor);
    return stored;
}

void TeskRemoteCommandDispatcher::saveBindings() {
    assertMainThread();
    // Re-arming cancels the save still waiting, so a burst of edits is saved once.
    // The waiting save holds the dispatcher: no edit is lost.
    auto self = shared_from_this();
    pendingSave_ = Platform::Timer::after({dependencies_.clock, Platform::mainQueueExecutor()}, saveDelay,
                                          [self, stored = storedBindings(), edit = lastEdit_] {
        self->worker_->async([self, stored, edit]() mutable {
            auto outcome = self->writeBindings(stored);
            Platform::mainQueue().async(
                [self = std::move(self), edit, outcome = std::move(outcome)] { self->didSave(edit, outcome, true); });
        });
    });
}

// On the worker, one save after the other.
TeskRemoteCommandDispatcher::SaveOutcome TeskRemoteCommandDispatcher::writeBindings(
    const std::vector<TeskRemoteCommandBindingDescriptor>& stored) {
    SaveOutcome outcome;
    if (unreadFileInPlace_) {
        auto aside = dependencies_.bindingsStorage.keepAside();
        if (!aside.ok()) {
            outcome.saved = aside.error();
            return outcome;
        }
        unreadFileInPlace_ = false;
        outcome.keptAside = *aside;
    }
    outcome.saved = dependencies_.bindingsStorage.save(stored);
    return outcome;
}

void TeskRemoteCommandDispatcher::didSave(std::uint64_t edit, const SaveOutcome& outcome, bool tellTheUser) {
    assertMainThread();
    // Where the file nobody could read went, now that it was moved.
    if (outcome.keptAside && tellTheUser) tell(bindingsFileKeptAsideError(*outcome.keptAside, outcome.saved.ok()));
    if (outcome.saved.ok()) {
        lastSavedEdit_ = std::max(lastSavedEdit_, edit);
        saveProblemTold_ = false;
        return;
    }
    // Not retried at once (the next edit, or the quit, saves everything), but told.
    logger().error("Failed to save the bindings. {}", outcome.saved.error().debugDescription());
    if (!tellTheUser || saveProblemTold_) return;
    saveProblemTold_ = true;
    tell(outcome.saved.error());
}

bool TeskRemoteCommandDispatcher::hasUnsavedChanges() const {
    assertMainThread();
    return lastSavedEdit_ < lastEdit_;
}

Platform::Status TeskRemoteCommandDispatcher::saveUnsavedChanges() {
    assertMainThread();
    if (!hasUnsavedChanges()) return {};
    pendingSave_.cancel();
    const auto stored = storedBindings();
    SaveOutcome outcome;
    // After any save still under way on the worker, so that the last one written is this.
    worker_->sync([&] { outcome = writeBindings(stored); });
    didSave(lastEdit_, outcome, false);
    return outcome.saved;
}

// ---- MIDI ------------------------------------------------------------------------------

void TeskRemoteCommandDispatcher::superviseMIDIListening(std::function<void()> finished) {
    assertMainThread();
    auto changes = dependencies_.midiMessageProvider.configurationChanges();
    startListening();
    if (!changes.ok()) {
        if (finished) finished();
        return;
    }
    configurationChanges_ = *changes;
    waitForConfigurationChange(std::move(finished));
}

// The closures left waiting in the streams hold the dispatcher weakly: the
// dispatcher holds those streams, and waiting for the next element must not
// keep it alive once its owner has let go.
void TeskRemoteCommandDispatcher::waitForConfigurationChange(std::function<void()> finished) {
    std::weak_ptr<TeskRemoteCommandDispatcher> weak = weak_from_this();
    configurationChanges_->next([weak, finished](std::optional<Unit> element, std::optional<Platform::Error>) {
        auto self = weak.lock();
        if (!element || !self) {
            // The stream ended or failed, or the dispatcher is gone: no more
            // restarts; listening goes on while the dispatcher lives.
            if (finished) finished();
            return;
        }
        if (self->listeningTask_) self->listeningTask_->cancel();
        self->startListening();
        self->waitForConfigurationChange(finished);
    });
}

void TeskRemoteCommandDispatcher::startListening() {
    assertMainThread();
    auto stream = dependencies_.midiMessageProvider.incomingMIDIMessages();
    if (!stream.ok()) {
        listeningTask_.reset();  // ends quietly; the next set-up change tries again
        return;
    }
    std::weak_ptr<TeskRemoteCommandDispatcher> weak = weak_from_this();
    listeningTask_ = Platform::MainTask::start([weak, stream = *stream](const std::shared_ptr<Platform::MainTask>& task) {
        listenForNextMessage(weak, task, stream);
    });
    // Cancelled before its first turn, the task still closes the stream at once.
    listeningTask_->reads(*stream);
}

// The task reads the stream; cancelling the task ends the stream and with it the
// input port. The closure waiting in the stream holds the dispatcher weakly.
void TeskRemoteCommandDispatcher::listenForNextMessage(std::weak_ptr<TeskRemoteCommandDispatcher> weak,
                                                       const std::shared_ptr<Platform::MainTask>& task,
                                                       const std::shared_ptr<MIDIMessageStream>& stream) {
    task->next<MIDIMessage>(stream, [weak, task, stream](std::optional<MIDIMessage> message, std::optional<Platform::Error>) {
        auto self = weak.lock();
        if (!self || !message) return;
        // A message being handled holds the dispatcher until its commands are through.
        self->handleMIDIMessage(*message, [weak, task, stream](Platform::Status status) {
            if (status.ok()) {
                listenForNextMessage(weak, task, stream);
            } else {
                // A failing host ends this listening task until the next set-up change.
                task->cancel();
            }
        });
    });
}

void TeskRemoteCommandDispatcher::handleMIDIMessage(const MIDIMessage& message, std::function<void(Platform::Status)> done) {
    assertMainThread();
    if (debugLogging()) {
        std::string text;
        if (auto trigger = matchingTriggerDescriptor(message)) {
            auto printed = printMIDIMessageDescriptor(*trigger);
            text = printed.ok() ? *printed : "Received MIDI message: " + message.description();
        } else {
            text = "Received unhandled MIDI message: " + message.description();
        }
        logger().debug("{}", text);
    }
    auto commands = this->commands(message);
    if (commands.empty()) {
        done({});
        return;
    }
    sendCommands(std::move(commands), 0, std::move(done));
}

void TeskRemoteCommandDispatcher::sendCommands(std::vector<TeskRemoteCommand> commands, std::size_t index,
                                               std::function<void(Platform::Status)> done) {
    assertMainThread();
    if (index >= commands.size()) {
        done({});
        return;
    }
    const TeskRemoteCommand command = commands[index];
    if (debugLogging()) logger().debug("Dispatching: {}", command.description());
    auto self = shared_from_this();
    dependencies_.teskRemoteControl.sendRemoteControlCommand(
        command, onMain([self, commands = std::move(commands), index, done](Platform::Status status) mutable {
            if (!status.ok()) {
                done(status);
                return;
            }
            self->sendCommands(std::move(commands), index + 1, std::move(done));
        }));
}

std::vector<TeskRemoteCommand> TeskRemoteCommandDispatcher::commands(const MIDIMessage& message) const {
    assertMainThread();
    for (const auto& binding : midiBindings_)
        if (binding.messageMatcher(message)) return binding.buildCommand(message);
    return {};
}

std::optional<MIDIMessageDescriptor> TeskRemoteCommandDispatcher::matchingTriggerDescriptor(const MIDIMessage& message) {
    return MIDIMessageDescriptor::exactDescriptor(message);
}

// ---- Keyboard ------------------------------------------------------------------------

bool TeskRemoteCommandDispatcher::dispatchKeyboardEvent(const KeyEvent& event) {
    assertMainThread();
    auto message = keyboardMessageFromEvent(event);
    if (!message) {
        if (debugLogging()) logger().debug("Received unsupported event: {}", event.description());
        return false;
    }
    auto commands = this->commands(*message);
    if (commands.empty()) {
        if (debugLogging()) logger().debug("No commands for message: {}", message->description());
        return false;
    }
    // The toolkit reports each automatic repeat of a held key as a release and a
    // press, both marked as repeats: such a release is the key still held.
    if (event.isRepeat && message->kind == KeyboardMessage::Kind::keyUp) {
        if (debugLogging()) logger().debug("Discarding repeat of message {} (key still held)", message->description());
        return true;
    }
    if (event.isRepeat && keyUpBindingExists(*message)) {
        if (debugLogging()) logger().debug("Discarding repeat of message {} (has matching keyUp)", message->description());
        return true;
    }
    // A sending task of its own; it holds the dispatcher until its commands are through.
    auto self = shared_from_this();
    Platform::MainTask::start([self, commands = std::move(commands)](const std::shared_ptr<Platform::MainTask>&) {
        self->sendCommands(commands, 0, [](Platform::Status) {});
    });
    return true;
}

std::vector<TeskRemoteCommand> TeskRemoteCommandDispatcher::commands(const KeyboardMessage& message) const {
    assertMainThread();
    for (const auto& binding : keyboardBindings_)
        if (binding.messageMatcher(message, binding.message)) return binding.buildCommand(message);
    return {};
}

bool TeskRemoteCommandDispatcher::keyUpBindingExists(const KeyboardMessage& message) const {
    assertMainThread();
    if (message.kind == KeyboardMessage::Kind::keyUp) return false;
    const auto keyUp = KeyboardMessage::keyUp(message.key);
    for (const auto& binding : keyboardBindings_)
        if (binding.message == keyUp) return true;
    return false;
}

}  // namespace TeskRemoteControl
