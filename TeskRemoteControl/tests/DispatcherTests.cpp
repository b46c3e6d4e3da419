/*
 * Runs the command dispatcher, and the controller that owns one, against a recording host,
 * hand-fed MIDI and set-up streams, a clock moved by the test and a save function that counts.
 * Input enters through a stream or dispatchKeyboardEvent, is matched to the first fitting binding,
 * and its commands reach the host one after another from the main queue. Edits to the binding
 * lists take effect at once and are saved on a worker a second after the last one. Tests therefore
 * drain the main queue after each input, advance the clock for a save, and wait for the worker
 * with drainUntil.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>

#include "Platform/Dispatch.h"
#include "TeskRemoteControl/TeskMessageDispatchEngine/TeskRemoteCommandDispatcher.h"

using namespace TeskRemoteControl;
using C = TeskRemoteCommand;
using D = TeskRemoteCommandDescriptor;
using MD = MIDIMessageDescriptor;

namespace {

// A host that records commands and answers each send when told to.
struct FakeHost {
    // Holds the commands in the order sent, including one that is answered with a failure.
    std::vector<TeskRemoteCommand> received;
    // Answers held back while answerAtOnce is false; answerAll gives them.
    std::vector<std::function<void(Platform::Status)>> waiting;
    bool answerAtOnce = true;
    // Counted from zero over everything in received, not per message.
    std::optional<std::size_t> failAt;  // index of the command that fails

    // The closure keeps the address of this object, so the host must stay where it is and outlive
    // the dispatcher. Assigning a fresh value to it, as some tests do, resets the fields and
    // leaves the closure valid.
    TeskRemoteControlClient client() {
        return {[this](const TeskRemoteCommand& command, std::function<void(Platform::Status)> done) {
            // Taken before the command is stored, so the first command has index 0.
            const std::size_t index = received.size();
            received.push_back(command);
            Platform::Status status;
            if (failAt && *failAt == index) status = Platform::Error("Host", 1, "failed");
            // Here the answer arrives while the dispatcher is still inside its call to the client;
            // otherwise it comes later from answerAll. The tests use both paths.
            if (answerAtOnce) done(status);
            else waiting.push_back([done, status](Platform::Status) { done(status); });
        }};
    }
    void answerAll() {
        // The list is emptied before the answers run, because an answer may make the dispatcher
        // send its next command, which would add to the list while it is being walked.
        auto all = std::exchange(waiting, {});
        // The argument is ignored: the status was fixed when the command arrived. One call answers
        // what is waiting now, so a message with three commands needs three rounds of answering
        // and draining.
        for (auto& w : all) w({});
    }
};

// Standard error sent to a file that can be read while it is still being
// written: the failure line comes from a worker some time after the save.
class StderrToFile {
public:
    // Keeps a duplicate of the original descriptor so that the destructor can put it back.
    StderrToFile() : file_(std::tmpfile()), saved_(dup(STDERR_FILENO)) {
        // Text buffered before the switch must still go to the old target.
        std::fflush(stderr);
        dup2(fileno(file_), STDERR_FILENO);
    }
    // Flushes first, so that late text lands in the file and not on the restored output, then
    // restores the descriptor before closing the file.
    ~StderrToFile() {
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        std::fclose(file_);
    }
    std::string contents() const {
        std::fflush(stderr);
        std::string text;
        char buffer[4096];
        // pread takes its own offset. The duplicated descriptor shares its file position with the
        // writers, so an ordinary seek and read would move the place where the next log line is
        // written.
        for (off_t at = 0;;) {
            const ssize_t n = pread(fileno(file_), buffer, sizeof buffer, at);
            // End of file and a read error both end the loop with the text gathered so far.
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
            at += n;
        }
        return text;
    }

private:
    std::FILE* file_;
    int saved_;
};

// A provider whose streams the test feeds.
struct FakeProvider {
    // One stream for the whole test: yielding to it plays the part of a change in the MIDI set-up.
    std::shared_ptr<ConfigurationChangeStream> changes = ConfigurationChangeStream::make();
    // Grows by one each time listening starts, so its size counts the starts and its last entry is
    // the stream in use.
    std::vector<std::shared_ptr<MIDIMessageStream>> streams;

    // Captures this, so like the host it has to outlive the dispatcher.
    MIDIMessageProvider provider() {
        return {[this]() -> Platform::Result<std::shared_ptr<ConfigurationChangeStream>> { return changes; },
                [this]() -> Platform::Result<std::shared_ptr<MIDIMessageStream>> {
                    streams.push_back(MIDIMessageStream::make());
                    return streams.back();
                }};
    }
};

// The label is dereferenced without a check, so l has to be text that AlphaNumericLabel knows.
KeyboardKey letter(const char* l, std::set<KeyboardModifier> m = {}) {
    return {std::move(m), CharacterKey(*AlphaNumericLabel::fromRawValue(l))};
}

// The defaults describe a first press or release without modifiers. Flags are the raw bits of the
// event, unlike the modifier set that letter takes.
KeyEvent keyEvent(KeyEvent::Type type, const char* characters, bool repeat = false, std::uint64_t flags = 0) {
    KeyEvent e;
    e.type = type;
    e.charactersIgnoringModifiers = characters;
    e.isRepeat = repeat;
    e.modifierFlags = flags;
    return e;
}

// Matches one controller on any channel and passes its value on as a variable, so that a command
// parameter can take its number from the message.
MD cc(std::uint8_t number) {
    return MD::controlChange({MD::OptionalConstantParameter<MD::ChannelValue>::ignored(), {number},
                              MD::RequiredVariableParameter<MD::UInt8Value>::variable(MD::Ty::uint8)});
}

// Wires a dispatcher to the fakes. A test that needs other behaviour changes dependencies before
// startWith, since the dispatcher is made from them there.
class DispatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs what earlier tests left on the shared main queue, so that it can't mix with this
        // test.
        Platform::drainMainQueue();
        dependencies = TeskRemoteControlDependencies::test();
        dependencies.teskRemoteControl = host.client();
        dependencies.midiMessageProvider = provider.provider();
        // Time moves when a test advances it, so the one-second wait before a save costs no real
        // time and can't run out by accident.
        dependencies.clock = clock;
        dependencies.initialization = {[] { return Platform::Status(); }};
        saveCount = std::make_shared<std::atomic<int>>(0);
        saved = std::make_shared<std::vector<TeskRemoteCommandBindingDescriptor>>();
        // Load and save alone are taken from the in-memory store; the other operations stay those
        // of the test dependencies.
        auto memory = TeskRemoteControlBindingsStorageClient::inMemory();
        dependencies.bindingsStorage.load = memory.load;
        // The closure shares ownership of the counter and the copy, because a save running on the
        // worker may still use them when the test is ending.
        dependencies.bindingsStorage.save = [memory, count = saveCount, saved = saved](const auto& bindings) {
            // Saves run on the dispatcher's worker: the count is published after the copy.
            *saved = bindings;
            ++*count;
            return memory.save(bindings);
        };
        // A way into the same store that bypasses the counter, used to put bindings in place
        // before a start.
        storage = memory;
    }

    // Work still queued for the main thread uses this fixture's host.
    void TearDown() override { drain(); }

    // Stores the bindings, then makes and starts a dispatcher that loads them. An ASSERT in here
    // returns from this helper alone; the calling test carries on.
    void startWith(std::vector<TeskRemoteCommandBindingDescriptor> bindings) {
        ASSERT_TRUE(storage.save(bindings).ok());
        // Compared with the count before the start, because a test may start several dispatchers
        // on one provider.
        const auto streams = provider.streams.size();
        dispatcher = TeskRemoteCommandDispatcher::make(dependencies);
        dispatcher->start();
        // Listening begins after the bindings are loaded, so a new stream means that the
        // dispatcher is ready for input.
        ASSERT_TRUE(Platform::mainQueue().drainUntil([&] { return provider.streams.size() > streams; }));
    }

    // Feeds the stream in use. A test that wants to write to a replaced stream has to keep a
    // pointer to it.
    void send(const MIDIMessage& m) {
        provider.streams.back()->yield(m);
        drain();
    }
    void drain() {
        // One pass can queue work for the next, such as a command sent after the answer to the
        // previous one, so several passes are made.
        for (int i = 0; i < 5; ++i) Platform::drainMainQueue();
    }

    FakeHost host;
    FakeProvider provider;
    std::shared_ptr<Platform::TestClock> clock = Platform::TestClock::make();
    TeskRemoteControlDependencies dependencies;
    TeskRemoteControlBindingsStorageClient storage;
    // Atomic, since the worker counts while the test reads. Shared for the same reason as the copy
    // of the saved bindings.
    std::shared_ptr<std::atomic<int>> saveCount;
    std::shared_ptr<std::vector<TeskRemoteCommandBindingDescriptor>> saved;
    // Declared last so that it is destroyed first, before the host and the provider whose
    // addresses its clients hold.
    std::shared_ptr<TeskRemoteCommandDispatcher> dispatcher;
};

}  // namespace

TEST_F(DispatcherTest, MIDIMessagesFireTheFirstMatchingBindingInOrder) {
    // Both bindings fit the same message. The commands of the second must not appear, and the
    // percentage of the first is filled in from the message.
    startWith({TeskMIDICommandBindingDescriptor(cc(7), {D::SetSpeed{D::Parameter<D::Percentage>::variable(D::Ty::percentage())},
                                                        D::TogglePlayback{}, D::ResetKey{}}),
               TeskMIDICommandBindingDescriptor(cc(7), {D::ToggleFreezer{}})});
    host.answerAtOnce = false;
    // A control change on the first channel: controller 7 with value 127. As 127 is the top of the
    // 7-bit range, the speed becomes 100%.
    send(MIDIMessage(0xB0, 7, 127));
    // Each command waits for the previous one.
    ASSERT_EQ(host.received.size(), 1u);
    // Releases the second command. The two further rounds below release the third and then finish
    // the message.
    host.answerAll();
    drain();
    ASSERT_EQ(host.received.size(), 2u);
    host.answerAll();
    drain();
    host.answerAll();
    drain();
    // Compared as a whole list, so an extra ToggleFreezer from the second binding would fail as
    // well as a wrong order.
    EXPECT_EQ(host.received, (std::vector<TeskRemoteCommand>{C::SetSpeed{100}, C::TogglePlayback{}, C::ResetKey{}}));

    send(MIDIMessage(0xB0, 8, 1));  // no binding
    EXPECT_EQ(host.received.size(), 3u);
}

TEST_F(DispatcherTest, AFailingHostStopsTheMessageAndListeningUntilASetupChange) {
    startWith({TeskMIDICommandBindingDescriptor(MD::startSequence(), {D::TogglePlayback{}, D::ToggleFreezer{}, D::ResetKey{}})});
    // The second command fails. It still counts as received, but ResetKey after it isn't sent.
    host.failAt = 1;
    send(MIDIMessage(0xFA, 0, 0));
    EXPECT_EQ(host.received, (std::vector<TeskRemoteCommand>{C::TogglePlayback{}, C::ToggleFreezer{}}));
    EXPECT_TRUE(provider.streams.back()->isCancelled());  // its port is closed

    host.failAt.reset();
    const auto before = provider.streams.size();
    // Listening resumes because the set-up changed, not because the host has recovered.
    provider.changes->yield(Unit{});
    drain();
    ASSERT_EQ(provider.streams.size(), before + 1);
    send(MIDIMessage(0xFA, 0, 0));
    // Two commands from the failed message and three from this one.
    EXPECT_EQ(host.received.size(), 5u);
}

TEST_F(DispatcherTest, ASetupChangeReplacesTheListeningStream) {
    startWith({TeskMIDICommandBindingDescriptor(MD::stopSequence(), {D::TogglePlayback{}})});
    // Kept so that the test can write to it after it has been replaced.
    auto first = provider.streams.back();
    provider.changes->yield(Unit{});
    drain();
    ASSERT_EQ(provider.streams.size(), 2u);
    EXPECT_TRUE(first->isCancelled());
    // A message arriving late on the old stream must not reach the host; otherwise one message
    // could play twice around a set-up change.
    first->yield(MIDIMessage(0xFC, 0, 0));
    drain();
    EXPECT_TRUE(host.received.empty());
    send(MIDIMessage(0xFC, 0, 0));
    EXPECT_EQ(host.received.size(), 1u);
}

TEST_F(DispatcherTest, KeyEventsFollowTheRepeatRule) {
    const auto k = letter("k");
    // The k key has both a press and a release binding, j has two press bindings and no release,
    // and s needs shift. These are the three situations the checks below go through.
    startWith({TeskKeyboardCommandBindingDescriptor(KeyboardMessage::keyDown(k), {D::TogglePlayback{}}),
               TeskKeyboardCommandBindingDescriptor(KeyboardMessage::keyUp(k), {D::ToggleFreezer{}}),
               TeskKeyboardCommandBindingDescriptor(KeyboardMessage::keyDown(letter("j")), {D::ResetKey{}}),
               TeskKeyboardCommandBindingDescriptor(KeyboardMessage::keyDown(letter("j")), {D::ToggleMetronome{}}),
               TeskKeyboardCommandBindingDescriptor(KeyboardMessage::keyDown(letter("s", {KeyboardModifier::shift})),
                                                    {D::ToggleMetronome{}})});
    // The return value tells whether the key was taken. It is decided within the call, while the
    // commands wait for the main queue.
    EXPECT_TRUE(dispatcher->dispatchKeyboardEvent(keyEvent(KeyEvent::Type::keyDown, "k")));
    EXPECT_TRUE(host.received.empty());  // taken before anything is sent
    drain();
    EXPECT_EQ(host.received.size(), 1u);
    // Repeats of a key with a key-up binding are swallowed without effect.
    EXPECT_TRUE(dispatcher->dispatchKeyboardEvent(keyEvent(KeyEvent::Type::keyDown, "k", true)));
    drain();
    EXPECT_EQ(host.received.size(), 1u);
    // The release fires its own binding even though repeats were swallowed before it.
    EXPECT_TRUE(dispatcher->dispatchKeyboardEvent(keyEvent(KeyEvent::Type::keyUp, "k")));
    drain();
    EXPECT_EQ(host.received.back(), TeskRemoteCommand(C::ToggleFreezer{}));
    // Repeats of a key without one send again; only the first binding fires.
    EXPECT_TRUE(dispatcher->dispatchKeyboardEvent(keyEvent(KeyEvent::Type::keyDown, "j", true)));
    drain();
    EXPECT_EQ(host.received.back(), TeskRemoteCommand(C::ResetKey{}));
    // Modifiers must match exactly.
    EXPECT_FALSE(dispatcher->dispatchKeyboardEvent(keyEvent(KeyEvent::Type::keyDown, "s")));
    // Shift together with command is more than the binding asks for, and that is no match either.
    EXPECT_FALSE(dispatcher->dispatchKeyboardEvent(
        keyEvent(KeyEvent::Type::keyDown, "s", false, KeyEventModifierShift | KeyEventModifierCommand)));
    EXPECT_TRUE(dispatcher->dispatchKeyboardEvent(keyEvent(KeyEvent::Type::keyDown, "s", false, KeyEventModifierShift)));
    // The k key is bound, but an event that is neither a press nor a release matches nothing.
    EXPECT_FALSE(dispatcher->dispatchKeyboardEvent(keyEvent(KeyEvent::Type::other, "k")));
    // The bindings of j are for presses, so its release is left to others.
    EXPECT_FALSE(dispatcher->dispatchKeyboardEvent(keyEvent(KeyEvent::Type::keyUp, "j")));
}

// The windowing toolkit reports a held key's automatic repeats as pairs of a
// release and a press, both marked as repeats; the key is still held, so its
// key-up commands wait for the real release.
TEST_F(DispatcherTest, RepeatedReleasesOfAHeldKeyAreNotReleases) {
    using T = KeyEvent::Type;
    const auto k = letter("k"), j = letter("j");
    startWith({TeskKeyboardCommandBindingDescriptor(KeyboardMessage::keyDown(k), {D::TogglePlayback{}}),
               TeskKeyboardCommandBindingDescriptor(KeyboardMessage::keyUp(k), {D::ToggleFreezer{}}),
               TeskKeyboardCommandBindingDescriptor(KeyboardMessage::keyUp(j), {D::ResetKey{}})});
    // An event with the answer expected from dispatchKeyboardEvent, where true means that the key
    // was taken.
    struct Step {
        KeyEvent event;
        bool taken;
    };
    // Ten events give three commands. The first press of k sends TogglePlayback, its four repeats
    // send nothing, its real release sends ToggleFreezer, and the real release of j sends
    // ResetKey.
    const Step steps[] = {
        {keyEvent(T::keyDown, "k"), true},
        {keyEvent(T::keyUp, "k", true), true},
        {keyEvent(T::keyDown, "k", true), true},
        {keyEvent(T::keyUp, "k", true), true},
        {keyEvent(T::keyDown, "k", true), true},
        {keyEvent(T::keyUp, "k"), true},
        // Bound on key-up only: the presses are not taken, the repeated releases
        // are swallowed, the real release fires.
        {keyEvent(T::keyDown, "j"), false},
        {keyEvent(T::keyUp, "j", true), true},
        {keyEvent(T::keyDown, "j", true), false},
        {keyEvent(T::keyUp, "j"), true},
    };
    for (const auto& step : steps) {
        // The event describes itself in the message, because many steps differ only in their type
        // or repeat mark.
        EXPECT_EQ(dispatcher->dispatchKeyboardEvent(step.event), step.taken) << step.event.description();
        drain();
    }
    EXPECT_EQ(host.received, (std::vector<TeskRemoteCommand>{C::TogglePlayback{}, C::ToggleFreezer{}, C::ResetKey{}}));
}

TEST_F(DispatcherTest, AFailedSaveLeavesALogLine) {
    // Replaced before startWith, so the dispatcher gets this failing save.
    dependencies.bindingsStorage.save = [count = saveCount](const auto&) {
        ++*count;
        return Platform::Status(Platform::Error("Test", 28, "No space left on device"));
    };
    startWith({TeskMIDICommandBindingDescriptor(MD::startSequence(), {D::TogglePlayback{}})});
    std::string log;
    {
        // Standard error is captured in this inner block alone. Its output is back in place before
        // the checks below, so that their messages can be seen.
        StderrToFile captured;
        // Emptying the list is the edit that sets off the save.
        dispatcher->listOfMidiBindings().bindingsStorage()->setWrappedValue({});
        drain();
        // Two seconds are safely past the one-second delay.
        clock->advance(std::chrono::seconds(2));
        // The worker writes the line in real time, which the test clock doesn't control, so the
        // file is polled while the main queue is kept running.
        Platform::mainQueue().drainUntil(
            [&] { return captured.contents().find("No space left on device") != std::string::npos; },
            std::chrono::seconds(10));
        log = captured.contents();
    }
    EXPECT_EQ(*saveCount, 1);
    EXPECT_NE(log.find("No space left on device"), std::string::npos) << log;
    // The bindings in use are the edited ones all the same.
    EXPECT_TRUE(dispatcher->midiBindings().empty());
}

TEST_F(DispatcherTest, EditsAreSavedOnceASecondAfterTheLastOne) {
    startWith({TeskMIDICommandBindingDescriptor(MD::startSequence(), {D::TogglePlayback{}}),
               TeskKeyboardCommandBindingDescriptor(KeyboardMessage::keyDown(letter("a")), {D::ResetKey{}}),
               TeskMIDICommandBindingDescriptor(MD::stopSequence(), {D::ToggleFreezer{}})});
    // One stored list is split by kind: the keyboard binding stands between the two MIDI ones and
    // goes to its own list.
    EXPECT_EQ(dispatcher->listOfMidiBindings().bindings().size(), 2u);
    EXPECT_EQ(dispatcher->listOfKeyboardBindings().bindings().size(), 1u);
    clock->advance(std::chrono::seconds(5));
    drain();
    // Filling the lists at the start must not count as an edit, even after five seconds.
    EXPECT_EQ(*saveCount, 0);  // loading saves nothing

    // The edits fall at 0, 300 and 600 ms and the loop ends at 900 ms. The wait runs from the last
    // edit, so the save is due at 1600 ms.
    for (int edit = 0; edit < 3; ++edit) {
        auto list = dispatcher->listOfMidiBindings().bindings();
        // The first round removes the stop binding; the other two set the list again as it is.
        if (edit == 0) list.pop_back();
        dispatcher->listOfMidiBindings().bindingsStorage()->setWrappedValue(list);
        drain();
        clock->advance(std::chrono::milliseconds(300));
        drain();
    }
    EXPECT_EQ(*saveCount, 0);
    // The live bindings already show the edit while the save is still waiting.
    EXPECT_EQ(dispatcher->midiBindings().size(), 1u);
    // Brings the clock to 1700 ms, past the point where the save is due.
    clock->advance(std::chrono::milliseconds(800));
    ASSERT_TRUE(Platform::mainQueue().drainUntil([&] { return *saveCount == 1; }, std::chrono::seconds(5)));
    // MIDI first, then keyboard.
    ASSERT_EQ(saved->size(), 2u);
    EXPECT_NE(saved->front().asMIDI(), nullptr);
    EXPECT_NE(saved->back().asKeyboard(), nullptr);
    // A later edit saves again.
    dispatcher->listOfKeyboardBindings().bindingsStorage()->setWrappedValue({});
    drain();
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(Platform::mainQueue().drainUntil([&] { return *saveCount == 2; }, std::chrono::seconds(5)));
    // The keyboard list is now empty, so the MIDI binding is what remains in the saved list.
    EXPECT_EQ(saved->size(), 1u);
}

// Whatever kept the bindings from loading, the defaults play and the user is
// told, unless there was no file yet. Edits are saved over the defaults; a file
// still in the way is moved aside first, never written over.
TEST_F(DispatcherTest, AnUnreadableBindingsFileFallsBackToTheDefaults) {
    // Stands for storage that has already moved the damaged file away. The parse error is attached
    // as its cause.
    const Platform::Error keptAside =
        bindingsFileKeptAsideError("/x/commands.teskremote.unreadable")
            .causedBy(Platform::Error(TextFormat::TextFormatErrorDomain, TextFormat::TextFormatErrorParse, "bad text"));
    // The error that loading returns, with what should follow: whether the first save has to move
    // the file, and whether the user hears of it.
    struct Case {
        const char* name;
        Platform::Error error;
        bool movesItFirst;
        bool tellsTheUser;
    };
    const std::vector<Case> cases = {
        {"kept aside", keptAside, false, true},
        {"no file yet", Platform::posixError(ENOENT, "open commands.teskremote"), false, false},
        // The storage could not move it: the first save does.
        {"damaged, still there", Platform::Error(TextFormat::TextFormatErrorDomain, TextFormat::TextFormatErrorParse, "bad text"),
         true, true},
        {"unreadable, still there", Platform::posixError(EACCES, "open commands.teskremote"), true, true},
    };
    // Taken once before the loop. Taken inside it, the save of the second round would wrap that of
    // the first and also write to its list of steps.
    const auto save = dependencies.bindingsStorage.save;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written by the saves on the worker before they count themselves.
        auto steps = std::make_shared<std::vector<std::string>>();
        dependencies.bindingsStorage.load = [error = c.error]() -> Platform::Result<std::vector<TeskRemoteCommandBindingDescriptor>> {
            return error;
        };
        // An empty path means that nothing was moved, so there is no new place to tell the user
        // about.
        dependencies.bindingsStorage.keepAside = [steps]() -> Platform::Result<std::optional<std::filesystem::path>> {
            steps->push_back("keep aside");
            return std::optional<std::filesystem::path>();
        };
        dependencies.bindingsStorage.save = [steps, save](const auto& bindings) {
            steps->push_back("save");
            return save(bindings);
        };
        // The defaults hold one binding, so a played TogglePlayback proves that they are in use.
        dependencies.defaultBindings.performFreshStart = []() -> Platform::Result<std::vector<TeskRemoteCommandBindingDescriptor>> {
            return std::vector<TeskRemoteCommandBindingDescriptor>{
                TeskMIDICommandBindingDescriptor(MD::startSequence(), {D::TogglePlayback{}})};
        };
        dependencies.initialization = TeskRemoteControlFirstTimeInitializationClient::testValue();
        // Clears the commands of the previous round without moving the object that the client
        // points to.
        host = {};
        *saveCount = 0;
        const auto streams = provider.streams.size();
        dispatcher = TeskRemoteCommandDispatcher::make(dependencies);
        dispatcher->start();
        ASSERT_TRUE(Platform::mainQueue().drainUntil([&] { return provider.streams.size() > streams; }));
        send(MIDIMessage(0xFA, 0, 0));
        EXPECT_EQ(host.received, (std::vector<TeskRemoteCommand>{C::TogglePlayback{}}));

        // Told once, also to a handler set after the load.
        std::vector<Platform::Error> told;
        // The problem arose before a handler was set, so it is kept and given to the first
        // handler, within this call.
        dispatcher->setBindingsFileProblemHandler([&](const Platform::Error& error) { told.push_back(error); });
        // Receives nothing, since the problem has been handed over; told would hold two entries
        // otherwise.
        dispatcher->setBindingsFileProblemHandler([&](const Platform::Error& error) { told.push_back(error); });
        ASSERT_EQ(told.size(), c.tellsTheUser ? 1u : 0u);
        if (c.tellsTheUser) {
            // The suggestion must come through unchanged, as it can say where the file was put.
            EXPECT_EQ(told.front().recoverySuggestion, c.error.recoverySuggestion);
        }

        dispatcher->listOfMidiBindings().bindingsStorage()->setWrappedValue({});
        drain();
        clock->advance(std::chrono::seconds(2));
        EXPECT_TRUE(Platform::mainQueue().drainUntil([&] { return *saveCount == 1; }, std::chrono::seconds(5)));
        // The order is what protects the file: moving it after the save would be too late.
        EXPECT_EQ(*steps, c.movesItFirst ? (std::vector<std::string>{"keep aside", "save"}) : std::vector<std::string>{"save"});
        EXPECT_TRUE(saved->empty()) << "the edit";
        // Saving the edit adds no further message, even in the rounds where the file had to be
        // moved first.
        EXPECT_EQ(told.size(), c.tellsTheUser ? 1u : 0u);
        // The handler refers to told, which ends with this round, so the dispatcher must go first.
        dispatcher.reset();
        drain();
    }
}

// A file nobody can read nor move (its folder cannot be written) holds every
// save back; the user heard of it at the start and hears nothing more, and the
// edits made meanwhile are saved once it can be moved, with word of where it went.
TEST_F(DispatcherTest, EditsWaitUntilAFileInTheWayCanBeMoved) {
    // Atomic because the test changes it while the worker may be reading it.
    const auto moved = std::make_shared<std::atomic<bool>>(false);
    const auto tries = std::make_shared<std::atomic<int>>(0);
    dependencies.bindingsStorage.load = []() -> Platform::Result<std::vector<TeskRemoteCommandBindingDescriptor>> {
        return Platform::Error(TeskRemoteControlErrorDomain, bindingsFileUnreadableCode, "couldn't be read nor moved");
    };
    // The result is chosen before the try is counted. Once the test sees the count, changing moved
    // can no longer affect that try.
    dependencies.bindingsStorage.keepAside = [moved, tries]() -> Platform::Result<std::optional<std::filesystem::path>> {
        Platform::Result<std::optional<std::filesystem::path>> aside =
            *moved ? Platform::Result<std::optional<std::filesystem::path>>(
                         std::optional<std::filesystem::path>("/x/commands.teskremote.unreadable"))
                   : Platform::Error(TeskRemoteControlErrorDomain, bindingsNotSavedCode, "couldn't be moved");
        ++*tries;
        return aside;
    };
    // Two bindings, so that two edits can each take one away.
    dependencies.defaultBindings.performFreshStart = []() -> Platform::Result<std::vector<TeskRemoteCommandBindingDescriptor>> {
        return std::vector<TeskRemoteCommandBindingDescriptor>{
            TeskMIDICommandBindingDescriptor(MD::startSequence(), {D::TogglePlayback{}}),
            TeskMIDICommandBindingDescriptor(MD::stopSequence(), {D::ToggleFreezer{}})};
    };
    dispatcher = TeskRemoteCommandDispatcher::make(dependencies);
    dispatcher->start();
    ASSERT_TRUE(Platform::mainQueue().drainUntil([&] { return !provider.streams.empty(); }));
    std::vector<Platform::Error> told;
    dispatcher->setBindingsFileProblemHandler([&](const Platform::Error& error) { told.push_back(error); });
    // The handler was set after the load had failed, and still hears of it at once.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told.back().code, bindingsFileUnreadableCode);

    // Removes the last MIDI binding and lets the delay before saving run out. The list must not be
    // empty, as pop_back needs an entry.
    auto edit = [&] {
        auto list = dispatcher->listOfMidiBindings().bindings();
        list.pop_back();
        dispatcher->listOfMidiBindings().bindingsStorage()->setWrappedValue(list);
        drain();
        clock->advance(std::chrono::seconds(1));
        drain();
    };
    edit();
    ASSERT_TRUE(Platform::mainQueue().drainUntil([&] { return *tries == 1; }, std::chrono::seconds(5)));
    // The outcome of the try comes back from the worker through the main queue, so the state is
    // checked after draining.
    drain();
    EXPECT_EQ(*saveCount, 0) << "nothing is written over it";
    EXPECT_TRUE(dispatcher->hasUnsavedChanges());
    EXPECT_EQ(told.size(), 1u) << "the user knows already";

    *moved = true;
    // The second edit sets off a new try, which now succeeds.
    edit();
    ASSERT_TRUE(Platform::mainQueue().drainUntil([&] { return *saveCount == 1; }, std::chrono::seconds(5)));
    drain();
    // The save takes the lists as they are now: two defaults less two removals leave none, so the
    // edit held back earlier is included.
    EXPECT_TRUE(saved->empty()) << "both edits";
    EXPECT_FALSE(dispatcher->hasUnsavedChanges());
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told.back().code, bindingsFileKeptAsideCode);
    // The second message names the new place of the file, which the first one couldn't.
    EXPECT_NE(told.back().recoverySuggestion.find("/x/commands.teskremote.unreadable"), std::string::npos);
}

// An edit that cannot be saved stays in the lists and goes with the next save;
// the user hears of it at the first failure, and again only after a save has
// worked in between. The quit saves at once what is left.
TEST_F(DispatcherTest, AnEditThatCannotBeSavedIsToldOnceAndSavedLater) {
    // Switches the save between failing and working while the dispatcher runs; atomic because the
    // worker reads it.
    const auto failing = std::make_shared<std::atomic<bool>>(true);
    const auto attempts = std::make_shared<std::atomic<int>>(0);
    const auto save = dependencies.bindingsStorage.save;
    // Calls the counting save of the fixture when it isn't failing, so saveCount and saved change
    // on success alone.
    dependencies.bindingsStorage.save = [save, failing, attempts](const auto& bindings) -> Platform::Status {
        Platform::Status status = *failing ? Platform::Status(Platform::Error(TeskRemoteControlErrorDomain, bindingsNotSavedCode,
                                                                              "Your changes couldn't be saved."))
                                           : save(bindings);
        // Counted after the save has finished, so a test that sees the number can rely on its
        // effects.
        ++*attempts;
        return status;
    };
    // Two MIDI bindings and one keyboard binding leave room for an edit of each kind and one more
    // after that.
    startWith({TeskMIDICommandBindingDescriptor(MD::startSequence(), {D::TogglePlayback{}}),
               TeskMIDICommandBindingDescriptor(MD::stopSequence(), {D::ToggleFreezer{}}),
               TeskKeyboardCommandBindingDescriptor(KeyboardMessage::keyDown(letter("a")), {D::ResetKey{}})});
    std::vector<Platform::Error> told;
    dispatcher->setBindingsFileProblemHandler([&](const Platform::Error& error) { told.push_back(error); });
    EXPECT_TRUE(told.empty());
    EXPECT_FALSE(dispatcher->hasUnsavedChanges());

    auto removeLastMIDIBinding = [&] {
        auto list = dispatcher->listOfMidiBindings().bindings();
        list.pop_back();
        dispatcher->listOfMidiBindings().bindingsStorage()->setWrappedValue(list);
        drain();
    };
    // Takes the total number of attempts, not an increase, so the calls below read 1, 2 and 4;
    // attempt 3 is the direct save in between.
    auto waitForAttempt = [&](int n) {
        clock->advance(std::chrono::seconds(1));
        ASSERT_TRUE(Platform::mainQueue().drainUntil([&] { return *attempts == n; }, std::chrono::seconds(5)));
        drain();
    };
    removeLastMIDIBinding();
    waitForAttempt(1);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told.back().code, bindingsNotSavedCode);
    EXPECT_TRUE(dispatcher->hasUnsavedChanges());

    // A second edit of the other kind, made while the first is still unsaved.
    dispatcher->listOfKeyboardBindings().bindingsStorage()->setWrappedValue({});
    drain();
    waitForAttempt(2);
    EXPECT_EQ(told.size(), 1u) << "once";

    // The quit's save takes both edits.
    *failing = false;
    // Returns the result of the save itself, so its effects can be checked without advancing the
    // clock or draining.
    EXPECT_TRUE(dispatcher->saveUnsavedChanges().ok());
    EXPECT_EQ(*attempts, 3);
    // The stop binding and the keyboard binding are both gone, which shows that neither failed
    // edit was lost.
    EXPECT_EQ(*saved, (std::vector<TeskRemoteCommandBindingDescriptor>{
                          TeskMIDICommandBindingDescriptor(MD::startSequence(), {D::TogglePlayback{}})}));
    EXPECT_FALSE(dispatcher->hasUnsavedChanges());
    // With nothing unsaved this succeeds without calling the save, so the count stays at 3.
    EXPECT_TRUE(dispatcher->saveUnsavedChanges().ok());
    EXPECT_EQ(*attempts, 3) << "nothing left to save";

    // After a save that worked, a new failure is news.
    *failing = true;
    // Empties the MIDI list; the failure of this fourth attempt is told because the third one
    // worked.
    removeLastMIDIBinding();
    waitForAttempt(4);
    EXPECT_EQ(told.size(), 2u);

    // An edit whose save is still waiting is saved by the quit, once.
    *failing = false;
    // Put in while the delay is still running. The clock isn't advanced before the quit's save, so
    // that save is the one to write it.
    dispatcher->listOfMidiBindings().bindingsStorage()->setWrappedValue(
        {IdentifiedMIDIBinding{{Platform::UUID()}, TeskMIDICommandBindingDescriptor(MD::stopSequence(), {D::ResetKey{}})}});
    drain();
    EXPECT_TRUE(dispatcher->hasUnsavedChanges());
    EXPECT_TRUE(dispatcher->saveUnsavedChanges().ok());
    EXPECT_EQ(*attempts, 5);
    EXPECT_EQ(saved->size(), 1u);
    // Passes the time at which the delayed save would have run. A sixth attempt here would mean
    // that the edit was saved twice.
    clock->advance(std::chrono::seconds(2));
    drain();
    EXPECT_EQ(*attempts, 5) << "the waiting save was cancelled";
    EXPECT_EQ(told.size(), 2u);
}

// Released by its owner, a dispatcher goes once the work it has under way is
// done, closing its listening stream; waiting for input does not keep it.
TEST_F(DispatcherTest, AReleasedDispatcherGoesOnceItsWorkIsDone) {
    // What to set going before the owner lets go, and how to complete it afterwards.
    struct Case {
        const char* name;
        std::function<void()> beforeRelease;
        std::function<void()> finishWork;  // empty: nothing under way
    };
    const std::vector<Case> cases = {
        {"listening", [] {}, {}},
        {"host busy with a message's commands",
         [&] {
             // The first command is sent and its answer held back, so the message is still being
             // worked on at the release.
             host.answerAtOnce = false;
             send(MIDIMessage(0xFA, 0, 0));
         },
         [&] {
             // The message has two commands, and each needs its own answer before the work is
             // over.
             for (int i = 0; i < 2; ++i) {
                 host.answerAll();
                 drain();
             }
             // The message's commands all went out before the dispatcher went.
             EXPECT_EQ(host.received.size(), 2u);
         }},
        {"edit waiting to be saved",
         [&] {
             dispatcher->listOfMidiBindings().bindingsStorage()->setWrappedValue({});
             drain();
         },
         [&] {
             clock->advance(std::chrono::seconds(1));
             ASSERT_TRUE(Platform::mainQueue().drainUntil([&] { return *saveCount == 1; }, std::chrono::seconds(5)));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Also sets answerAtOnce back to true, which the previous case may have changed.
        host = {};
        *saveCount = 0;
        startWith({TeskMIDICommandBindingDescriptor(MD::startSequence(), {D::TogglePlayback{}, D::ToggleFreezer{}})});
        c.beforeRelease();
        // Kept separately, as the dispatcher can't be asked for its stream once it is gone.
        auto stream = provider.streams.back();
        // Observes without owning, so that expired() tells when the last reference has gone.
        std::weak_ptr<TeskRemoteCommandDispatcher> released = dispatcher;
        dispatcher.reset();
        drain();
        if (c.finishWork) {
            // Unfinished work is what holds the dispatcher here, since the owner has already let
            // go.
            EXPECT_FALSE(released.expired());
            c.finishWork();
        }
        // The last reference may come back from the worker after the save: wait for it.
        EXPECT_TRUE(Platform::mainQueue().drainUntil([&] { return released.expired(); }, std::chrono::seconds(5)));
        // A stream left open would keep the MIDI port busy with nobody listening.
        EXPECT_TRUE(stream->isCancelled());
        // A later set-up change starts nothing.
        const auto streams = provider.streams.size();
        provider.changes->yield(Unit{});
        drain();
        EXPECT_EQ(provider.streams.size(), streams);
    }
}

TEST(MatchingTriggerDescriptor, DescribesChannelMessagesExactly) {
    // The low four bits of 0x90 are 0, which is channel 1 in the descriptor; 60 is the note and
    // 100 the velocity.
    auto d = TeskRemoteCommandDispatcher::matchingTriggerDescriptor(MIDIMessage(0x90, 60, 100));
    ASSERT_TRUE(d);
    // All three values are fixed, so the descriptor fits this message alone and not the same note
    // on another channel or at another velocity.
    EXPECT_EQ(*d, MD::noteOn({MD::OptionalConstantParameter<MD::ChannelValue>::matches({1}), {60},
                              MD::OptionalVariableParameter<MD::UInt8Value>::matches({100})}));
    // A start message carries no channel, and no descriptor is made for it.
    EXPECT_FALSE(TeskRemoteCommandDispatcher::matchingTriggerDescriptor(MIDIMessage(0xFA, 0, 0)));
}

#include "TeskRemoteControl/TeskRemoteController/TeskRemoteController.h"

TEST(TeskRemoteController, StartsOnTheMainQueueAndOffersKeysToItsDispatcher) {
    Platform::drainMainQueue();
    FakeHost host;
    FakeProvider provider;
    auto dependencies = TeskRemoteControlDependencies::test();
    dependencies.midiMessageProvider = provider.provider();
    dependencies.initialization = {[] { return Platform::Status(); }};
    const auto space = KeyboardMessage::keyDown({{}, CharacterKey(NamedLabel::space)});
    // Stored before the controller exists, because its start-up loads the bindings.
    ASSERT_TRUE(dependencies.bindingsStorage.save({TeskKeyboardCommandBindingDescriptor(space, {D::TogglePlayback{}})}).ok());

    // A marker to watch the lifetime of the dependencies: it lives as long as some copy of the
    // uuid closure does.
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> released = token;
    // Moved into the closure, so that the local variable doesn't keep the marker alive.
    dependencies.uuid = [token = std::move(token)] { return Platform::UUID(); };

    // The dependencies are moved in as well; a copy left in this test would hold the marker and
    // hide the release.
    auto controller = std::make_unique<TeskRemoteController>(host.client(), std::move(dependencies));
    // Nothing has started yet: the key finds no binding.
    EXPECT_FALSE(controller->dispatchKeyboardEvent(keyEvent(KeyEvent::Type::keyDown, " ")));
    // Runs the start-up queued on the main queue until it begins to listen, at which point the
    // bindings are loaded.
    ASSERT_TRUE(Platform::mainQueue().drainUntil([&] { return !provider.streams.empty(); }));
    EXPECT_EQ(controller->keyboardBindingsModel().bindings().size(), 1u);
    EXPECT_TRUE(controller->dispatchKeyboardEvent(keyEvent(KeyEvent::Type::keyDown, " ")));
    Platform::drainMainQueue();
    EXPECT_EQ(host.received, (std::vector<TeskRemoteCommand>{C::TogglePlayback{}}));
    // Released while listening: the dispatcher, with everything it was given,
    // goes, and its listening stream is closed.
    controller.reset();
    Platform::drainMainQueue();
    // An expired marker means that the dependencies were destroyed, and with them the last holder
    // of the closure.
    EXPECT_TRUE(released.expired());
    EXPECT_TRUE(provider.streams.back()->isCancelled());
}

TEST(TeskRemoteController, ReleasedBeforeStartUpStillStartsThenLetsGo) {
    Platform::drainMainQueue();
    FakeHost host;
    FakeProvider provider;
    auto dependencies = TeskRemoteControlDependencies::test();
    dependencies.midiMessageProvider = provider.provider();
    dependencies.initialization = {[] { return Platform::Status(); }};
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> released = token;
    dependencies.uuid = [token = std::move(token)] { return Platform::UUID(); };

    auto controller = std::make_unique<TeskRemoteController>(host.client(), std::move(dependencies));
    // Released before the main queue has run, so the start-up is still waiting there.
    controller.reset();
    // The start-up runs to the start of listening, then nothing holds the dispatcher.
    ASSERT_TRUE(Platform::mainQueue().drainUntil([&] { return released.expired(); }, std::chrono::seconds(5)));
    // One stream shows that the start-up did run to listening and wasn't simply dropped.
    ASSERT_EQ(provider.streams.size(), 1u);
    EXPECT_TRUE(provider.streams.back()->isCancelled());
}

// Each edit made in the configuration window's lists, its undo and its redo
// reach the live bindings at once and the bindings file a second later.
TEST_F(DispatcherTest, UndoAndRedoOfEveryEditReachTheLiveBindingsAndTheFile) {
    auto undo = Platform::UndoManager::create();
    // Set before startWith so that the lists record their edits in this manager; the test
    // dependencies have none.
    dependencies.undoManager.getUndoManager = [undo] { return undo; };
    const auto a = KeyboardMessage::keyDown(letter("a"));
    startWith({TeskMIDICommandBindingDescriptor(MD::startSequence(), {D::TogglePlayback{}})});
    // References into the dispatcher, valid as long as the fixture holds it.
    auto& keys = dispatcher->listOfKeyboardBindings();
    auto& midi = dispatcher->listOfMidiBindings();

    int saves = 0;
    // Goes with exactly one edit, undo or redo: it expects one more save than before. Called
    // without a change in between, it would wait out its five seconds and fail.
    auto settle = [&] {
        drain();
        clock->advance(std::chrono::seconds(1));
        ++saves;
        ASSERT_TRUE(Platform::mainQueue().drainUntil([&] { return *saveCount == saves; }, std::chrono::seconds(5)));
    };
    // Picks the keyboard entries out of the saved list, which holds both kinds. It reads the copy
    // made by the last save, so settle has to come first.
    auto savedKeyboard = [&] {
        std::vector<TeskKeyboardCommandBindingDescriptor> found;
        for (const auto& b : *saved)
            if (b.asKeyboard()) found.push_back(*b.asKeyboard());
        return found;
    };
    auto savedMIDI = [&] {
        std::vector<TeskMIDICommandBindingDescriptor> found;
        for (const auto& b : *saved)
            if (b.asMIDI()) found.push_back(*b.asMIDI());
        return found;
    };

    // Add a keyboard binding.
    keys.addButtonTapped();
    // The editor belongs to the destination opened by the button. It is a draft: the list changes
    // when the binding is saved.
    auto editor = keys.destination()->editor;
    editor->setKeyboardMessage(a);
    editor->commandList()->setCommands({{CommandID{Platform::UUID()}, D::ResetKey{}}});
    // Puts the draft into the list as a single edit, so one undo takes back the key and its
    // command together.
    keys.saveNewBinding();
    settle();
    EXPECT_EQ(dispatcher->commands(a), (std::vector<TeskRemoteCommand>{C::ResetKey{}}));
    EXPECT_EQ(savedKeyboard().size(), 1u);
    // The undo is itself a change to the list, so it reaches the live bindings and sets off a save
    // of its own.
    undo->undo();
    settle();
    EXPECT_TRUE(dispatcher->commands(a).empty());
    EXPECT_TRUE(savedKeyboard().empty());
    undo->redo();
    settle();
    EXPECT_EQ(dispatcher->commands(a), (std::vector<TeskRemoteCommand>{C::ResetKey{}}));
    EXPECT_EQ(savedKeyboard().size(), 1u);

    // Edit the MIDI binding.
    const MIDIMessage start(0xFA, 0, 0);
    // Opened by identity, not by position, so the edited entry replaces the one it came from.
    midi.openEditor(midi.bindings()[0].id);
    midi.destination()->editor->commandList()->setCommands({{CommandID{Platform::UUID()}, D::ToggleFreezer{}}});
    midi.saveEditedBinding();
    settle();
    EXPECT_EQ(dispatcher->commands(start), (std::vector<TeskRemoteCommand>{C::ToggleFreezer{}}));
    EXPECT_EQ(savedMIDI()[0].commands, (std::vector<D>{D::ToggleFreezer{}}));
    // Brings back the command the binding had before, not an empty binding.
    undo->undo();
    settle();
    EXPECT_EQ(dispatcher->commands(start), (std::vector<TeskRemoteCommand>{C::TogglePlayback{}}));
    EXPECT_EQ(savedMIDI()[0].commands, (std::vector<D>{D::TogglePlayback{}}));
    undo->redo();
    settle();
    EXPECT_EQ(dispatcher->commands(start), (std::vector<TeskRemoteCommand>{C::ToggleFreezer{}}));
    EXPECT_EQ(savedMIDI()[0].commands, (std::vector<D>{D::ToggleFreezer{}}));

    // Delete it.
    midi.deleteBinding(midi.bindings()[0].id);
    settle();
    EXPECT_TRUE(dispatcher->commands(start).empty());
    EXPECT_TRUE(savedMIDI().empty());
    undo->undo();
    settle();
    // The deleted binding returns with ToggleFreezer, as it was after the edit above, and not with
    // its first command.
    EXPECT_EQ(dispatcher->commands(start), (std::vector<TeskRemoteCommand>{C::ToggleFreezer{}}));
    EXPECT_EQ(savedMIDI().size(), 1u);
    undo->redo();
    settle();
    EXPECT_TRUE(dispatcher->commands(start).empty());
    EXPECT_TRUE(savedMIDI().empty());
}
