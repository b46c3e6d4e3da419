/*
 * Checks the editors for MIDI and keyboard triggers, the binding lists around them, the undoable
 * storage below those lists and the texts that describe a trigger. Small helpers build
 * descriptors, commands and fake dependencies in a few characters, which keeps the tables of cases
 * readable. Edits to a list and messages from a stream take effect through the main queue, so a
 * test drains it before looking at their result. Identifiers are made from small numbers, which
 * lets the tests check identity and order exactly.
 */
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "Platform/Dispatch.h"
#include "Platform/UndoManager.h"
#include "TeskRemoteControl/Editor/BindingLists.h"
#include "TeskRemoteControl/Editor/TriggerSummaries.h"

using namespace TeskRemoteControl;
using D = TeskRemoteCommandDescriptor;
using MD = MIDIMessageDescriptor;
using EditorTestSupport::ChangeCounter;
using EditorTestSupport::uuidNumber;

namespace {

using Channel = MD::OptionalConstantParameter<MD::ChannelValue>;
using Velocity = MD::OptionalVariableParameter<MD::UInt8Value>;
using CCValue = MD::RequiredVariableParameter<MD::UInt8Value>;

// Channels are given as people count them, from 1 to 16.
Channel ch(std::uint8_t c) { return Channel::matches({c}); }
Channel anyChannel() { return Channel::ignored(); }
// Velocity is ignored unless given, so a case that names none leaves it open.
MD noteOn(Channel c, std::uint8_t pitch, Velocity v = Velocity::ignored()) { return MD::noteOn({c, {pitch}, v}); }
MD noteOff(Channel c, std::uint8_t pitch, Velocity v = Velocity::ignored()) { return MD::noteOff({c, {pitch}, v}); }
MD cc(Channel c, std::uint8_t number, CCValue value) { return MD::controlChange({c, {number}, value}); }
MD pc(Channel c, std::uint8_t preset) { return MD::programChange({c, {preset}}); }
Velocity vel(std::uint8_t v) { return Velocity::matches({v}); }
CCValue fixed(std::uint8_t v) { return CCValue::matches({v}); }
CCValue absolute() { return CCValue::variable(MD::Ty::uint8); }
// Differs from absolute() only in the type of the variable; the control change editor shows that
// difference as isRelative.
CCValue relative() { return CCValue::variable(MD::Ty::uint8Relative); }

D::Parameter<D::Percentage> percent(std::int64_t v) { return D::Parameter<D::Percentage>::constant({v}); }
// A percentage taken from the message. It counts as a variable parameter, but unlike
// beatsFromMessage() it does not suit a relative trigger.
D::Parameter<D::Percentage> percentRange(std::int64_t lo, std::int64_t hi) {
    return D::Parameter<D::Percentage>::variable(D::Ty::percentageInRange({lo, hi}));
}
D::Parameter<std::int64_t> beatsFromMessage() { return D::Parameter<std::int64_t>::variable(D::Ty::integerInRange({-4, 4})); }
D::Parameter<std::int64_t> beats(std::int64_t n) { return D::Parameter<std::int64_t>::constant(n); }

// The label must be one that AlphaNumericLabel knows, since the optional is dereferenced without a
// check.
KeyboardKey letter(const char* l, std::set<KeyboardModifier> m = {}) {
    return {std::move(m), CharacterKey(*AlphaNumericLabel::fromRawValue(l))};
}

// Numbers the commands from 100 up, clear of the small numbers that the tests give to their
// bindings.
std::vector<IdentifiedCommand> commands(std::vector<D> descriptors) {
    std::vector<IdentifiedCommand> identified;
    std::uint8_t n = 100;
    for (auto& d : descriptors) identified.push_back({CommandID{uuidNumber(n++)}, d});
    return identified;
}

// Compares by id and text, so an item with the same id and a new text is a different value. That
// lets the storage test tell a replaced item from the original.
struct Item {
    int id;
    std::string text;
    friend bool operator==(const Item&, const Item&) = default;
};

// Runs the queue until a call reports no work, since one piece of work may queue another. The
// limit of 100 rounds ends a test whose work keeps queueing more.
void drain() {
    for (int i = 0; i < 100 && Platform::drainMainQueue() > 0; ++i) {}
}

// A provider whose message streams the test feeds.
struct FakeMIDIInput {
    // Each request for messages adds one stream, so the size tells how often listening really
    // began.
    std::vector<std::shared_ptr<MIDIMessageStream>> streams;
    MIDIMessageProvider provider() {
        MIDIMessageProvider p = MIDIMessageProvider::testValue();
        // The closure holds a plain `this`, so the fake must stay alive and in place as long as a
        // model may ask for a stream.
        p.incomingMIDIMessages = [this]() -> Platform::Result<std::shared_ptr<MIDIMessageStream>> {
            streams.push_back(MIDIMessageStream::make());
            return streams.back();
        };
        return p;
    }
};

// Replaces the identifier source and the undo manager in the test dependencies. Without an
// argument the undo manager is null.
BindingEditorDependencies dependencies(std::shared_ptr<Platform::UndoManager> undo = nullptr) {
    BindingEditorDependencies d = BindingEditorDependencies::test();
    d.uuid = EditorTestSupport::countingUUIDs();
    d.undoManager.getUndoManager = [undo] { return undo; };
    return d;
}

}  // namespace

// ---- The MIDI trigger editor -------------------------------------------------------------------------

TEST(MIDITriggerEditor, FreshEditorsAndTheirDescriptors) {
    // The model has an editor for each kind that has settings and builds the descriptor from the
    // selected one. Settings therefore survive while another kind is selected.
    EditMIDIMessageModel model(EditorTestSupport::countingUUIDs(), MIDIMessageProvider::testValue());
    using M = EditMIDIMessageModel::Message;
    EXPECT_EQ(model.messageDescriptor(), noteOn(anyChannel(), 60));
    model.setSelectedMessage(M::controlChange);
    EXPECT_EQ(model.messageDescriptor(), cc(anyChannel(), 1, absolute()));
    model.controlChange()->setIsRelative(true);
    EXPECT_EQ(model.messageDescriptor(), cc(anyChannel(), 1, relative()));
    model.controlChange()->setValue(RequiredVariableParameter<Int>::matches(64));
    EXPECT_EQ(model.messageDescriptor(), cc(anyChannel(), 1, fixed(64)));  // relative has no effect on a fixed value
    model.setSelectedMessage(M::programChange);
    EXPECT_EQ(model.messageDescriptor(), pc(anyChannel(), 1));

    // Note on and note off share one editor.
    model.note()->setChannel(IgnorableParameter<Int>::matches(3));
    // The note editor is written here while program change is selected; the values appear as soon
    // as a note kind is chosen.
    model.note()->setVelocity(IgnorableVariableParameter<Int>::matches(90));
    model.setSelectedMessage(M::noteOff);
    EXPECT_EQ(model.messageDescriptor(), noteOff(ch(3), 60, vel(90)));
    model.setSelectedMessage(M::stopSequence);
    EXPECT_EQ(model.messageDescriptor(), MD::stopSequence());
    // Stop has no settings of its own, and selecting it leaves the note editor as it was.
    EXPECT_EQ(model.note()->channel(), IgnorableParameter<Int>::matches(3));

    // Numbers beyond a byte are pulled into it.
    model.note()->setPitch({300});
    model.setSelectedMessage(M::noteOn);
    // 300 becomes 255 and not 127: the limit is the byte, not the MIDI range. Channel 3 and
    // velocity 90 are still those set above.
    EXPECT_EQ(model.messageDescriptor(), noteOn(ch(3), 255, vel(90)));
}

TEST(MIDITriggerEditor, DescriptorsRoundTripThroughTheEditors) {
    // The two descriptors differ where an editor cannot hold all that the first one says: a
    // relative velocity comes back as a plain variable, and a 16-bit control value as an absolute
    // one.
    struct Case {
        MD descriptor;
        MD back;  // what the editor gives back
    };
    const std::vector<Case> cases = {
        {cc(ch(10), 0, relative()), cc(ch(10), 0, relative())},
        {cc(anyChannel(), 7, fixed(64)), cc(anyChannel(), 7, fixed(64))},
        {noteOn(ch(1), 10, vel(0)), noteOn(ch(1), 10, vel(0))},  // outside the pickers' ranges, kept
        {noteOff(ch(16), 127, Velocity::variable(MD::Ty::uint8)), noteOff(ch(16), 127, Velocity::variable(MD::Ty::uint8))},
        {noteOn(anyChannel(), 60, Velocity::variable(MD::Ty::uint8Relative)),
         noteOn(anyChannel(), 60, Velocity::variable(MD::Ty::uint8))},
        {cc(ch(2), 1, CCValue::variable(MD::Ty::sint16)), cc(ch(2), 1, absolute())},
        {pc(ch(5), 0), pc(ch(5), 0)},
        {MD::startSequence(), MD::startSequence()},
        {MD::stopSequence(), MD::stopSequence()},
    };
    for (const auto& c : cases) {
        // A new model for each case, so that settings left by one case cannot hide a loss in the
        // next.
        EditMIDIMessageModel model(EditorTestSupport::countingUUIDs(), MIDIMessageProvider::testValue());
        model.preload(c.descriptor);
        EXPECT_EQ(model.messageDescriptor(), c.back) << c.descriptor.caseName();
    }
    // Each creator takes only its own case.
    EXPECT_EQ(EditNoteMessage::fromNoteOn(noteOff(ch(1), 60)), nullptr);
    // A null result tells the caller that the descriptor belongs to another kind.
    EXPECT_EQ(EditNoteMessage::fromNoteOff(noteOn(ch(1), 60)), nullptr);
    EXPECT_EQ(EditControlChangeModel::fromControlChange(pc(ch(1), 1)), nullptr);
    EXPECT_EQ(EditProgramChangeModel::fromProgramChange(MD::startSequence()), nullptr);
    // Relative is a flag beside the value: the value itself is simply variable, as it is for an
    // absolute control change.
    auto relativeEditor = EditControlChangeModel::fromControlChange(cc(ch(10), 0, relative()));
    ASSERT_NE(relativeEditor, nullptr);
    EXPECT_TRUE(relativeEditor->isRelative());
    EXPECT_TRUE(relativeEditor->value().isVariable());
}

// One "Constant" entry stands for every fixed value. To find the chosen entry, the picker compares
// with the fixed value replaced by the lower end of the range: 7 in 1...16 is looked up as 1,
// which is the entry at index 1.
TEST(MIDITriggerEditor, PickersNormaliseFixedValues) {
    CaseParameterPicker<IgnorableParameter<Int>> channel{"Channel", {1, 16},
                                                         {IgnorableParameter<Int>::ignored(), IgnorableParameter<Int>::matches(1)}};
    EXPECT_EQ(channel.entryTitles(), (std::vector<std::string>{"Any", "Constant"}));
    EXPECT_EQ(channel.chosenEntry(IgnorableParameter<Int>::matches(7)), 1u);
    EXPECT_TRUE(channel.showsValueRow(IgnorableParameter<Int>::matches(7)));
    // The replacement serves the lookup only; the value row still shows the 7.
    EXPECT_EQ(channel.valueRowChoice(IgnorableParameter<Int>::matches(7)), 7);
    EXPECT_FALSE(channel.showsValueRow(IgnorableParameter<Int>::ignored()));

    CaseParameterPicker<IgnorableVariableParameter<Int>> velocity{
        "Velocity", {1, 127},
        {IgnorableVariableParameter<Int>::ignored(), IgnorableVariableParameter<Int>::variable(),
         IgnorableVariableParameter<Int>::matches(1)}};
    EXPECT_EQ(velocity.entryTitles(), (std::vector<std::string>{"Any", "Variable", "Constant"}));
    EXPECT_EQ(velocity.chosenEntry(IgnorableVariableParameter<Int>::variable()), 1u);

    // A fixed entry not at the lower end never shows as chosen.
    CaseParameterPicker<IgnorableParameter<Int>> broken{"Channel", {1, 16}, {IgnorableParameter<Int>::matches(5)}};
    // 5 is looked up as 1, which does not equal the entry's own 5. An entry for fixed values must
    // therefore hold the lower end of its range.
    EXPECT_EQ(broken.chosenEntry(IgnorableParameter<Int>::matches(5)), std::nullopt);

    RequiredParameterPicker pitch{"Pitch", validPitchRange, RequiredParameterPicker::everyValue(validPitchRange), noteNameText};
    // The 88 keys of a piano, from A0 (21) to C8 (108), one option for each.
    ASSERT_EQ(pitch.options.size(), 88u);
    EXPECT_EQ(pitch.transform(pitch.options.front().value), "A0");
    EXPECT_EQ(pitch.transform(pitch.options.back().value), "C8");
    // Pitch 10 lies below the range. A required parameter has no catch-all entry, so nothing is
    // chosen.
    EXPECT_EQ(pitch.chosenEntry({10}), std::nullopt);
    // The index is the distance from the lowest pitch: 60 - 21 = 39.
    EXPECT_EQ(pitch.chosenEntry({60}), 39u);
}

// ---- MIDI learn --------------------------------------------------------------------------------------

TEST(MIDILearn, KeepsTheEightLatestDistinctMessagesWithTheLatestSelected) {
    FakeMIDIInput input;
    // Shared with the identifier source, so the test can count how many identifiers the model has
    // drawn.
    auto ids = std::make_shared<int>(0);
    auto learn = std::make_shared<LearnMIDIMessageModel>(
        [ids] { return uuidNumber(std::uint8_t(++*ids)); }, input.provider());
    learn->startListening();
    drain();
    ASSERT_EQ(input.streams.size(), 1u);
    // A reference into the vector, which a further stream could leave dangling. It holds as long
    // as the second start below opens no new stream.
    auto& stream = input.streams.back();
    // Nine distinct controls: pitches 5 and 125 have no key on a piano but are learned all the same.
    const std::vector<MIDIMessage> sent = {
        MIDIMessage::noteOn(1, 5, 100),   MIDIMessage::noteOn(1, 125, 90), MIDIMessage::controlChange(2, 7, 10),
        MIDIMessage::programChange(3, 4), MIDIMessage::noteOff(1, 60, 0), MIDIMessage::controlChange(2, 8, 0),
        MIDIMessage::startSequence(),     MIDIMessage::stopSequence(),    MIDIMessage::noteOn(16, 61, 1),
    };
    for (const auto& m : sent) stream->yield(m);
    drain();
    // Nine messages into eight rows: the oldest, pitch 5, has dropped out and pitch 125 now leads.
    ASSERT_EQ(learn->messages().size(), 8u);
    EXPECT_EQ(learn->messages().front().value, *LearnedMessage::from(MIDIMessage::noteOn(1, 125, 90)));
    EXPECT_EQ(learn->messages().back().value, *LearnedMessage::from(MIDIMessage::noteOn(16, 61, 1)));
    EXPECT_EQ(learn->selectedMessage(), learn->messages().back().id);
    // Pitch 5 is in octave 5 / 12 - 1 = -1 with pitch class 5, an F; pitch 125 is 125 / 12 - 1 = 9
    // with the same class.
    EXPECT_EQ(noteNameText(5), "F-1");
    EXPECT_EQ(noteNameText(125), "F9");

    // A fader moved again updates its row, keeps its place and is selected;
    // every accepted message draws one identifier, dropped ones none.
    learn->setSelectedMessage(learn->messages()[0].id);
    // Taken after the first nine messages, so the difference below counts only the three sent
    // next.
    const int drawn = *ids;
    stream->yield(MIDIMessage::controlChange(2, 7, 99));
    stream->yield(MIDIMessage(0xE0, 0, 64));  // pitch bend
    stream->yield(MIDIMessage(0xF8, 0, 0));   // clock
    drain();
    // Of the three messages, only the control change was accepted.
    EXPECT_EQ(*ids, drawn + 1);
    ASSERT_EQ(learn->messages().size(), 8u);
    // Control 7 was the third message sent and stands in row 1 since pitch 5 left the list. Only
    // its value changes, from 10 to 99.
    EXPECT_EQ(learn->messages()[1].value, *LearnedMessage::from(MIDIMessage::controlChange(2, 7, 99)));
    // The selection was moved to row 0 by hand above, so finding it on row 1 shows that the update
    // itself selects.
    EXPECT_EQ(learn->selectedMessage(), learn->messages()[1].id);

    // Velocity 0 stays a note on and updates its row; start messages never merge.
    learn->receive(MIDIMessage::noteOn(16, 61, 0));
    // MIDI receivers usually take a note on with velocity 0 as a note off. Here it keeps its kind
    // and merges with the row that had velocity 1.
    EXPECT_EQ(learn->messages().back().value.note()->velocity, IgnorableVariableParameter<Int>::matches(0));
    EXPECT_EQ(learn->messages().back().value.kind, LearnedMessage::Kind::noteOn);
    // receive takes the message directly, without stream or queue, so the rows can be checked with
    // no drain.
    learn->receive(MIDIMessage::startSequence());
    learn->receive(MIDIMessage::startSequence());
    int starts = 0;
    for (const auto& e : learn->messages()) starts += e.value.kind == LearnedMessage::Kind::startSequence;
    // One from the first batch and two from here. The two new rows push out the two oldest, pitch
    // 125 and control 7, so the first start message is still in the list.
    EXPECT_EQ(starts, 3);

    // A second start only logs; stopping closes the stream.
    learn->startListening();
    drain();
    // Still the stream of the first start.
    EXPECT_EQ(input.streams.size(), 1u);
    learn->stopListening();
    drain();
    // Channel 9 with number 9 has not been sent before, so a row equal to it could only have come
    // in after the stop.
    stream->yield(MIDIMessage::controlChange(9, 9, 9));
    drain();
    for (const auto& e : learn->messages()) EXPECT_FALSE(e.value == *LearnedMessage::from(MIDIMessage::controlChange(9, 9, 9)));
}

TEST(MIDILearn, ALearnedMessageReplacesOnlyItsKindsEditor) {
    FakeMIDIInput input;
    auto model = std::make_shared<EditMIDIMessageModel>(EditorTestSupport::countingUUIDs(), input.provider());
    // Settings made by hand in two editors: learning a control change must keep the note's and
    // discard the control change's.
    model->note()->setPitch({72});
    model->controlChange()->setIsRelative(true);
    // Kept to compare pointers later: the note editor must stay the same object, not just an equal
    // one.
    auto note = model->note();
    model->learnMIDIMessageButtonTapped();
    ASSERT_TRUE(model->destination());
    auto learn = model->destination()->model;
    learn->saveButtonTapped();  // nothing selected: nothing happens
    EXPECT_TRUE(model->destination());
    // Given to the model directly; listening need not have started for a message to be learned and
    // saved.
    learn->receive(MIDIMessage::controlChange(4, 21, 33));
    learn->saveButtonTapped();
    EXPECT_FALSE(model->destination());
    EXPECT_EQ(model->selectedMessage(), EditMIDIMessageModel::Message::controlChange);
    // What was learned becomes fixed: channel 4, number 21 and value 33, with nothing ignored or
    // variable.
    EXPECT_EQ(model->messageDescriptor(), cc(ch(4), 21, fixed(33)));
    // The flag set by hand above went away with the editor that was replaced.
    EXPECT_FALSE(model->controlChange()->isRelative());
    // The same object as before, so its pitch of 72 was not touched.
    EXPECT_EQ(model->note(), note);

    // A stop only selects its kind; cancelling changes nothing.
    model->learnMIDIMessageButtonTapped();
    auto second = model->destination()->model;
    // Opening the sheet again gives a new learning model, not the one that was saved from.
    EXPECT_NE(second, learn);
    second->receive(MIDIMessage::stopSequence());
    second->saveButtonTapped();
    EXPECT_EQ(model->messageDescriptor(), MD::stopSequence());
    model->learnMIDIMessageButtonTapped();
    model->destination()->model->cancelButtonTapped();
    EXPECT_FALSE(model->destination());
    // The kind learned last is still selected after the cancel.
    EXPECT_EQ(model->messageDescriptor(), MD::stopSequence());
}

// ---- The keyboard trigger editor -----------------------------------------------------------------

TEST(KeyboardTriggerEditor, LearnsTheKeyUnderTheChosenKind) {
    EditKeyboardMessageModel model(KeyboardMessage::keyDown({{KeyboardModifier::shift}, CharacterKey(NamedLabel::space)}));
    // Chosen before the key is learned. The event below is a key press, yet the result is a
    // release: the learned key takes the chosen kind, not the kind of the event.
    model.setMessageKind(EditKeyboardMessageModel::MessageKind::keyUp);
    model.setIsLearning(true);
    KeyEvent escape;
    escape.type = KeyEvent::Type::keyDown;
    // 0x1b is the Escape character. It is refused as a trigger, and the editor goes on waiting for
    // a key.
    escape.charactersIgnoringModifiers = "\x1b";
    EXPECT_FALSE(model.learnKeystroke(escape));
    EXPECT_TRUE(model.isLearning());
    KeyEvent k;
    k.type = KeyEvent::Type::keyDown;
    k.charactersIgnoringModifiers = "k";
    k.modifierFlags = 0x100000;  // command
    EXPECT_TRUE(model.learnKeystroke(k));
    EXPECT_FALSE(model.isLearning());
    // The learned keystroke replaces key and modifiers together: the Shift of the starting message
    // is gone.
    EXPECT_EQ(model.message(), KeyboardMessage::keyUp(letter("k", {KeyboardModifier::command})));
    model.setModifier(KeyboardModifier::option, true);
    model.setMessageKind(EditKeyboardMessageModel::MessageKind::keyDown);
    EXPECT_EQ(model.message(), KeyboardMessage::keyDown(letter("k", {KeyboardModifier::command, KeyboardModifier::option})));
    // Counting starts here. Option is already on and learning is already off, so neither call
    // below changes the message and nothing may be announced.
    ChangeCounter counter(model, EditKeyboardMessageField::message);
    model.setModifier(KeyboardModifier::option, true);
    model.setIsLearning(false);
    EXPECT_EQ(counter.count, 0);
}

// ---- Validation of the binding editors -------------------------------------------------------------

TEST(BindingEditors, KeyboardValidationTexts) {
    const KeyboardBindingID own{uuidNumber(1)}, other{uuidNumber(2)};
    const auto space = EditKeyboardCommandBindingModel::defaultMessage();
    const auto a = KeyboardMessage::keyDown(letter("a"));
    // A case gives the editor's own identifier, its trigger and its commands, and the text it
    // should show. No text means that the binding can be saved.
    struct Case {
        const char* name;
        std::optional<KeyboardBindingID> id;
        std::optional<KeyboardMessage> trigger;
        std::vector<D> commands;
        std::optional<KeyboardBindingID> storedWithTrigger;  // the binding that has the trigger
        std::optional<std::string> error;
    };
    // The order of the checks matters: with a taken trigger and no commands, the taken trigger is
    // reported, not the missing commands. A keyboard message carries no value, so commands with
    // variable parameters are refused.
    const std::vector<Case> cases = {
        {"new, no commands", std::nullopt, space, {}, std::nullopt, "Add one or more commands"},
        {"new, taken trigger", std::nullopt, space, {}, other, "A binding already exists for this keyboard message"},
        {"new, taken trigger with commands", std::nullopt, a, {D::TogglePlayback{}}, other,
         "A binding already exists for this keyboard message"},
        {"own binding unchanged", own, a, {D::TogglePlayback{}}, own, std::nullopt},
        {"variable command", own, a, {D::SetSpeed{percentRange(50, 100)}}, std::nullopt,
         "Remove commands with variable parameters"},
        {"no trigger", std::nullopt, std::nullopt, {D::TogglePlayback{}}, std::nullopt, "Select a keyboard message"},
        {"free trigger, commands", std::nullopt, a, {D::TogglePlayback{}}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditKeyboardCommandBindingModel editor(
            c.id, c.trigger, commands(c.commands),
            [&c](const KeyboardMessage& m) -> std::optional<IdentifiedKeyboardBinding> {
                // Answers for whatever trigger is asked, so the identifier alone decides: the
                // binding being edited does not conflict with itself, another one does.
                if (c.storedWithTrigger) return IdentifiedKeyboardBinding{*c.storedWithTrigger, {m, {}}};
                return std::nullopt;
            });
        EXPECT_EQ(editor.errorMessage(), c.error);
        EXPECT_EQ(editor.isValid(), !c.error.has_value());
    }
}

TEST(BindingEditors, MIDIValidationTexts) {
    const MIDIBindingID own{uuidNumber(1)}, other{uuidNumber(2)};
    // Both commands have a variable parameter, but only the one in beats suits a relative trigger.
    // The relative cases below turn on that difference.
    const D relativeCompatible = D::MovePlayheadBeats{beatsFromMessage()};
    const D notRelative = D::SetSpeed{percentRange(50, 100)};
    struct Case {
        const char* name;
        std::optional<MIDIBindingID> id;
        std::optional<MD> trigger;
        std::vector<D> commands;
        std::optional<MIDIBindingID> conflicting;
        std::optional<std::string> error;
        // Last and with a default, so that only the cases with a warning need to name it.
        std::optional<std::string> warning = std::nullopt;
    };
    // The error depends on trigger and commands together. Without a trigger, a variable command
    // already asks for a variable message. An empty command list asks for a relative-compatible
    // command under a relative trigger, but for any command under a fixed one. Under a relative
    // trigger one compatible command is enough, even beside one that is not.
    const std::vector<Case> cases = {
        {"new, empty", std::nullopt, std::nullopt, {}, std::nullopt, "Select a MIDI message"},
        {"no trigger, variable command", std::nullopt, std::nullopt, {notRelative}, std::nullopt,
         "Select a MIDI message with a variable parameter"},
        {"fixed velocity, variable command", std::nullopt, noteOn(ch(1), 60, vel(100)), {notRelative}, std::nullopt,
         "Select a MIDI message with a variable parameter"},
        {"variable velocity, fixed commands", std::nullopt, noteOn(ch(1), 60, Velocity::variable(MD::Ty::uint8)),
         {D::TogglePlayback{}}, std::nullopt, std::nullopt, "No commands use the variable MIDI message"},
        {"relative, not relative-compatible", std::nullopt, cc(ch(1), 7, relative()), {notRelative}, std::nullopt,
         "Choose one or more commands with a relative-compatible variable parameter"},
        {"relative, one compatible", std::nullopt, cc(ch(1), 7, relative()), {notRelative, relativeCompatible},
         std::nullopt, std::nullopt},
        {"relative, fixed commands", std::nullopt, cc(ch(1), 7, relative()), {D::MovePlayheadBeats{beats(1)}}, std::nullopt,
         std::nullopt, "No commands use the variable MIDI message"},
        {"relative, no commands", std::nullopt, cc(ch(1), 7, relative()), {}, std::nullopt,
         "Choose one or more commands with a relative-compatible variable parameter"},
        {"own binding unchanged", own, noteOn(ch(1), 60), {D::TogglePlayback{}}, own, std::nullopt},
        {"stored binding, commands removed", own, noteOn(ch(2), 60, vel(9)), {}, std::nullopt, "Add one or more commands"},
        {"new, conflict", std::nullopt, noteOn(ch(1), 60), {D::TogglePlayback{}}, other,
         "This MIDI message conflicts with an existing binding"},
        {"absolute variable with a variable command", std::nullopt, cc(ch(1), 7, absolute()), {notRelative}, std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditMIDICommandBindingModel editor(c.id, c.trigger, commands(c.commands),
                                           [&c](const MD& m) -> std::optional<IdentifiedMIDIBinding> {
                                               // Returns a stored binding with the case's
                                               // identifier for any trigger, so the overlap rules
                                               // play no part in this test.
                                               if (c.conflicting) return IdentifiedMIDIBinding{*c.conflicting, {m, {}}};
                                               return std::nullopt;
                                           });
        EXPECT_EQ(editor.errorMessage(), c.error);
        EXPECT_EQ(editor.warningMessage(), c.warning);
        // A warning does not stop the binding from being saved; only an error does.
        EXPECT_EQ(editor.isValid(), !c.error.has_value());
        // The message row is shown for an error as well as for a warning.
        EXPECT_EQ(editor.hasMessage(), c.error || c.warning);
    }
}

TEST(BindingEditors, TheChooserFollowsTheSavedTrigger) {
    using F = RemoteCommandChooserFilter;
    EXPECT_EQ(EditMIDICommandBindingModel::commandFilter(std::nullopt), F::none);
    // A relative velocity filters like any variable one, in step with the note editor, which gives
    // it back as a plain variable. A relative control value has its own filter.
    EXPECT_EQ(EditMIDICommandBindingModel::commandFilter(noteOn(ch(1), 1, Velocity::variable(MD::Ty::uint8Relative))), F::variable);
    EXPECT_EQ(EditMIDICommandBindingModel::commandFilter(cc(ch(1), 1, relative())), F::relative);
    EXPECT_EQ(EditMIDICommandBindingModel::commandFilter(cc(ch(1), 1, absolute())), F::variable);
    EXPECT_EQ(EditMIDICommandBindingModel::commandFilter(pc(ch(1), 1)), F::noVariables);

    EditMIDICommandBindingModel editor(std::nullopt, std::nullopt, commands({D::SetSpeed{percentRange(50, 100)}}), {});
    editor.editMIDIMessageButtonTapped();
    ASSERT_TRUE(editor.destination());
    // Changes the model of the sheet. The binding editor takes the trigger over when the sheet is
    // saved.
    editor.destination()->model->note()->setVelocity(IgnorableVariableParameter<Int>::matches(100));
    editor.saveMIDIMessageButtonTapped();
    EXPECT_EQ(editor.midiMessage(), noteOn(anyChannel(), 60, vel(100)));
    // Saving the trigger passes the new filter on to the command list, which stands at noVariables
    // because the velocity is now fixed.
    EXPECT_EQ(editor.commandList()->commandFilter(), F::noVariables);
    EXPECT_EQ(editor.commandList()->commands().size(), 1u);  // the command stays
    // The speed command needs a value that a fixed velocity cannot give. It is not removed for the
    // user; the binding just cannot be saved like this.
    EXPECT_FALSE(editor.isValid());

    // The trigger sheet opens on the stored kind; Cancel changes nothing.
    EditMIDICommandBindingModel stored(MIDIBindingID{uuidNumber(3)}, pc(ch(9), 12), {}, {});
    stored.editMIDIMessageButtonTapped();
    EXPECT_EQ(stored.destination()->model->selectedMessage(), EditMIDIMessageModel::Message::programChange);
    EXPECT_EQ(stored.destination()->model->messageDescriptor(), pc(ch(9), 12));
    stored.cancelMIDIMessage();
    EXPECT_EQ(stored.midiMessage(), pc(ch(9), 12));

    EditKeyboardCommandBindingModel keys(std::nullopt, std::nullopt, {}, {});
    keys.editKeyboardMessageButtonTapped();
    // The binding has no trigger yet, so the sheet opens on the default message.
    EXPECT_EQ(keys.destination()->model->message(), EditKeyboardCommandBindingModel::defaultMessage());
    ChangeCounter counter(keys, EditKeyboardCommandBindingField::keyboardMessage);
    keys.saveKeyboardMessageButtonTapped();
    EXPECT_EQ(keys.keyboardMessage(), EditKeyboardCommandBindingModel::defaultMessage());
    // Saving the untouched sheet still counts as a change: the trigger goes from none to the
    // default.
    EXPECT_EQ(counter.count, 1);
    keys.editKeyboardMessageButtonTapped();
    keys.saveKeyboardMessageButtonTapped();
    // The second save writes a trigger equal to the stored one, so nothing is announced.
    EXPECT_EQ(counter.count, 1);
}

// ---- Overlap and order ----------------------------------------------------------------------------------

TEST(BindingLists, OverlapRules) {
    // `given` is the trigger being edited and `stored` the one already in the list, in the order
    // triggersOverlap takes them.
    struct Case {
        MD given, stored;
        bool overlaps;
    };
    // Kind and number must agree, and an ignored channel overlaps any channel. For notes, a
    // variable velocity overlaps an ignored one or a variable of the same type, but not a fixed
    // one. Control changes differ here: a variable value, absolute or relative, overlaps a fixed
    // one.
    const std::vector<Case> cases = {
        {noteOn(ch(1), 60), noteOn(ch(5), 60, vel(100)), false},
        {noteOn(ch(1), 60), noteOn(anyChannel(), 60, vel(100)), true},
        {noteOn(ch(1), 60, Velocity::variable(MD::Ty::uint8)), noteOn(ch(1), 60, vel(100)), false},
        {noteOn(ch(1), 60, Velocity::variable(MD::Ty::uint8)), noteOn(ch(1), 60, Velocity::variable(MD::Ty::uint8)), true},
        {noteOn(ch(1), 60, Velocity::variable(MD::Ty::uint8)), noteOn(ch(1), 60, Velocity::variable(MD::Ty::uint8Relative)), false},
        {noteOn(ch(1), 60, Velocity::variable(MD::Ty::uint8)), noteOn(ch(1), 60), true},
        {noteOn(ch(1), 60, vel(5)), noteOn(ch(1), 60, vel(6)), false},
        {noteOn(ch(1), 60), noteOff(ch(1), 60), false},
        {noteOn(ch(1), 60), noteOn(ch(1), 61), false},
        {cc(ch(1), 7, fixed(64)), cc(ch(1), 7, absolute()), true},
        {cc(ch(1), 7, relative()), cc(ch(1), 7, fixed(3)), true},
        {cc(ch(1), 7, fixed(64)), cc(ch(1), 7, fixed(65)), false},
        {cc(ch(1), 7, fixed(64)), cc(ch(1), 8, fixed(64)), false},
        {pc(ch(1), 5), pc(anyChannel(), 5), true},
        {pc(ch(1), 5), pc(ch(2), 5), false},
        {MD::startSequence(), MD::startSequence(), true},
        {MD::startSequence(), MD::stopSequence(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(triggersOverlap(c.given, c.stored), c.overlaps) << c.given.caseName() << " / " << c.stored.caseName();

    // The binding found is the first in storage order, whatever the display order.
    auto list = ListOfMIDICommandBindingsModel::make(
        {{MIDIBindingID{uuidNumber(1)}, {noteOn(anyChannel(), 62), {}}},
         {MIDIBindingID{uuidNumber(2)}, {noteOn(ch(3), 60), {}}},
         {MIDIBindingID{uuidNumber(3)}, {noteOn(anyChannel(), 60), {}}}},
        dependencies());
    // Bindings 2 and 3 both overlap this trigger, and 2 is stored first. Binding 1 has another
    // pitch.
    auto found = list->existingBinding(noteOn(ch(3), 60, vel(1)));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, MIDIBindingID{uuidNumber(2)});
    // The same channel and pitch, but the kind differs, so nothing is found.
    EXPECT_FALSE(list->existingBinding(noteOff(ch(3), 60)));
}

TEST(BindingLists, GroupsAndOrder) {
    auto list = ListOfMIDICommandBindingsModel::make(
        {{MIDIBindingID{uuidNumber(1)}, {noteOn(ch(10), 60), {}}},
         {MIDIBindingID{uuidNumber(2)}, {cc(ch(2), 7, absolute()), {}}},
         {MIDIBindingID{uuidNumber(3)}, {pc(anyChannel(), 1), {}}},
         {MIDIBindingID{uuidNumber(4)}, {MD::stopSequence(), {}}},
         {MIDIBindingID{uuidNumber(5)}, {noteOn(ch(9), 40), {}}}},
        dependencies());
    EXPECT_EQ(list->grouping(), ListOfMIDICommandBindingsModel::Grouping::channel);
    std::vector<std::string> titles;
    for (const auto& g : list->channelGroups()) titles.push_back(g.title);
    // "Any Channel" leads and the rest follow by number, not as text, which would put 10 before 2
    // and 9. Channels without a binding get no group.
    EXPECT_EQ(titles, (std::vector<std::string>{"Any Channel", "Channel 2", "Channel 9", "Channel 10"}));
    // The program change on any channel and the stop message, which has no channel at all.
    EXPECT_EQ(list->channelGroups()[0].bindings.size(), 2u);
    titles.clear();
    for (const auto& g : list->messageKindGroups()) titles.push_back(g.title);
    // Groups by kind start with Control Change, while the sorted list below starts with the notes.
    EXPECT_EQ(titles, (std::vector<std::string>{"Control Change", "Note", "Program Change", "Sequence"}));
    std::vector<MIDIBindingID> order;
    for (const auto& b : list->sortedBindings()) order.push_back(b.id);
    // Note 40 on channel 9 comes before note 60 on channel 10, although it was stored last.
    // Control change, program change and sequence follow the notes.
    EXPECT_EQ(order, (std::vector<MIDIBindingID>{MIDIBindingID{uuidNumber(5)}, MIDIBindingID{uuidNumber(1)},
                                                  MIDIBindingID{uuidNumber(2)}, MIDIBindingID{uuidNumber(3)},
                                                  MIDIBindingID{uuidNumber(4)}}));
    // An empty list gives no groups, not even an empty "Any Channel".
    EXPECT_TRUE(ListOfMIDICommandBindingsModel::make({}, dependencies())->channelGroups().empty());

    const auto a = KeyboardMessage::keyDown(letter("a"));
    auto keys = ListOfKeyboardCommandBindingsModel::make(
        {{KeyboardBindingID{uuidNumber(1)}, {a, {}}},
         {KeyboardBindingID{uuidNumber(2)}, {KeyboardMessage::keyDown({{}, CharacterKey(*FunctionLabel::fromNumber(1))}), {}}},
         {KeyboardBindingID{uuidNumber(3)}, {KeyboardMessage::keyUp(letter("a")), {}}},
         {KeyboardBindingID{uuidNumber(4)}, {EditKeyboardCommandBindingModel::defaultMessage(), {}}},
         {KeyboardBindingID{uuidNumber(5)}, {KeyboardMessage::keyDown(letter("a", {KeyboardModifier::shift})), {}}}},
        dependencies());
    std::vector<KeyboardBindingID> keyOrder;
    for (const auto& b : keys->sortedBindings()) keyOrder.push_back(b.id);
    // Space leads, then the letter, then the function key. A released (3) comes before Shift+A
    // pressed (5), so the modifiers weigh more than press or release.
    EXPECT_EQ(keyOrder, (std::vector<KeyboardBindingID>{KeyboardBindingID{uuidNumber(4)}, KeyboardBindingID{uuidNumber(1)},
                                                        KeyboardBindingID{uuidNumber(3)}, KeyboardBindingID{uuidNumber(5)},
                                                        KeyboardBindingID{uuidNumber(2)}}));
    // Bindings 3 and 5 use the same letter but are not taken for this trigger, as one is a release
    // and the other has Shift.
    EXPECT_EQ(keys->existingBinding(a)->id, KeyboardBindingID{uuidNumber(1)});
}

// ---- Undoable storage ----------------------------------------------------------------------------------

TEST(UndoableStorage, EveryEditIsUndoneAndRedoneInPlace) {
    auto undo = Platform::UndoManager::create();
    UndoManagerClient client{[undo] { return undo; }};
    auto storage = UndoableStorage<Item>::make({{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}}, client);
    ChangeCounter counter(*storage, UndoableStorageField::wrappedValue);
    // `auto` makes a copy, so later edits of the storage do not change it.
    const auto start = storage->wrappedValue();

    storage->remove({3, "c"});
    EXPECT_EQ(storage->wrappedValue().size(), 5u);  // applied once the caller's work is done
    drain();
    EXPECT_EQ(storage->wrappedValue().size(), 4u);
    // The removal was announced once, when it was applied.
    EXPECT_EQ(counter.count, 1);
    undo->undo();
    drain();
    // The comparison includes the order, so item 3 must be back in third place and not at the end.
    EXPECT_EQ(storage->wrappedValue(), start);
    EXPECT_TRUE(undo->canRedo());
    undo->redo();
    drain();
    EXPECT_EQ(storage->wrappedValue().size(), 4u);
    // Back to the five starting items, so that the next two edits can be compared with `start`
    // again.
    undo->undo();
    drain();

    storage->replace({2, "b"}, {2, "B"});
    storage->append({6, "f"});
    drain();
    // The replaced item keeps its place in the list, and the appended one goes to the end.
    EXPECT_EQ(storage->wrappedValue()[1], (Item{2, "B"}));
    EXPECT_EQ(storage->wrappedValue().back(), (Item{6, "f"}));
    undo->undo();  // both edits were one turn of the main queue: one step
    drain();
    EXPECT_EQ(storage->wrappedValue(), start);
    undo->redo();
    drain();
    // The redo repeats both edits together: five items and the appended sixth.
    EXPECT_EQ(storage->wrappedValue().size(), 6u);

    // A replacement whose original is gone is appended; writing the list always announces.
    const int before = counter.count;
    storage->setWrappedValue(storage->wrappedValue());
    EXPECT_EQ(counter.count, before + 1);
    // apply works at once, with no drain before the check, unlike remove, replace and append
    // above.
    storage->apply({UndoableOperation<Item>::Replace{{9, "x"}, {9, "y"}}});
    EXPECT_EQ(storage->wrappedValue().back(), (Item{9, "y"}));

    // Without an undo manager edits still happen.
    auto plain = UndoableStorage<Item>::make({}, UndoManagerClient::testValue());
    plain->append({1, "a"});
    drain();
    EXPECT_EQ(plain->wrappedValue().size(), 1u);
}

TEST(BindingLists, SavingDeletingAndResettingThroughTheStorage) {
    auto undo = Platform::UndoManager::create();
    auto list = ListOfMIDICommandBindingsModel::make({}, dependencies(undo));
    list->addButtonTapped();
    // The same editor object that the list will save, so the changes made through it below are
    // what gets stored.
    auto editor = list->destination()->editor;
    list->saveNewBinding();  // no trigger, no commands: stays open
    EXPECT_TRUE(list->destination());
    editor->editMIDIMessageButtonTapped();
    // Saving the untouched sheet takes the trigger it opened with: note 60 on any channel.
    editor->saveMIDIMessageButtonTapped();
    editor->commandList()->setCommands(commands({D::TogglePlayback{}}));
    ASSERT_TRUE(editor->isValid());
    list->saveNewBinding();
    EXPECT_FALSE(list->destination());
    // The sheet closes at once, but the binding reaches the list only when the queue runs.
    EXPECT_TRUE(list->bindings().empty());
    drain();
    ASSERT_EQ(list->bindings().size(), 1u);
    EXPECT_EQ(list->bindings()[0].descriptor, (TeskMIDICommandBindingDescriptor(noteOn(anyChannel(), 60), {D::TogglePlayback{}})));

    // A second binding with the same trigger cannot be saved.
    list->addButtonTapped();
    list->destination()->editor->editMIDIMessageButtonTapped();
    list->destination()->editor->saveMIDIMessageButtonTapped();
    list->destination()->editor->commandList()->setCommands(commands({D::ToggleFreezer{}}));
    // The commands differ, but the trigger alone makes the conflict.
    EXPECT_EQ(list->destination()->editor->errorMessage(), "This MIDI message conflicts with an existing binding");
    list->cancelEditor();

    // Editing keeps the identifier and the place.
    const auto id = list->bindings()[0].id;
    list->openEditor(id);
    // The stored binding has this very trigger, which is no conflict for its own editor.
    EXPECT_TRUE(list->destination()->editor->isValid());
    list->destination()->editor->commandList()->setCommands(commands({D::ToggleFreezer{}}));
    list->saveEditedBinding();
    drain();
    EXPECT_EQ(list->bindings()[0].id, id);
    EXPECT_EQ(list->bindings()[0].descriptor.commands, (std::vector<D>{D::ToggleFreezer{}}));
    undo->undo();
    drain();
    // The step undone is the edit alone: the binding stays in the list and gets its old command
    // back.
    EXPECT_EQ(list->bindings()[0].descriptor.commands, (std::vector<D>{D::TogglePlayback{}}));

    list->deleteBinding(id);
    drain();
    EXPECT_TRUE(list->bindings().empty());
    undo->undo();
    drain();
    // Undoing the deletion brings the binding back.
    EXPECT_EQ(list->bindings().size(), 1u);

    // Resetting keeps only MIDI bindings, in order, and forgets the undo steps.
    std::vector<IdentifiedBinding<TeskRemoteCommandBindingDescriptor>> loaded;
    for (std::uint8_t n = 1; n <= 5; ++n) {
        // Odd numbers become MIDI bindings and even ones keyboard bindings, so 1, 3 and 5 should
        // remain and the second of them is number 3.
        if (n % 2) loaded.push_back({{uuidNumber(n)}, TeskMIDICommandBindingDescriptor(pc(ch(n), n), {})});
        else loaded.push_back({{uuidNumber(n)}, TeskKeyboardCommandBindingDescriptor(KeyboardMessage::keyDown(letter("a")), {})});
    }
    list->resetBindings(loaded);
    ASSERT_EQ(list->bindings().size(), 3u);
    EXPECT_EQ(list->bindings()[1].id, MIDIBindingID{uuidNumber(3)});
    EXPECT_FALSE(undo->canUndo());
}

// A new keyboard binding starts on Space pressed while no binding has it, and
// with no key once one does: never on "A binding already exists".
TEST(BindingLists, ANewKeyboardBindingStartsFreeOfConflicts) {
    const auto space = EditKeyboardCommandBindingModel::defaultMessage();
    // `start` is the trigger the new editor should open with, none included, and `error` the text
    // it should show before the user has done anything.
    struct Case {
        const char* name;
        std::vector<ListOfKeyboardCommandBindingsModel::Element> stored;
        std::optional<KeyboardMessage> start;
        std::string error;
    };
    // Releasing Space is another trigger than pressing it, so a binding on the release leaves the
    // default free.
    const std::vector<Case> cases = {
        {"empty list", {}, space, "Add one or more commands"},
        {"Space released is bound",
         {{KeyboardBindingID{uuidNumber(1)}, {KeyboardMessage::keyUp({{}, CharacterKey(NamedLabel::space)}), {D::TogglePlayback{}}}}},
         space,
         "Add one or more commands"},
        {"Space pressed is bound", {{KeyboardBindingID{uuidNumber(1)}, {space, {D::TogglePlayback{}}}}}, std::nullopt,
         "Select a keyboard message"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = ListOfKeyboardCommandBindingsModel::make(c.stored, dependencies());
        list->addButtonTapped();
        ASSERT_TRUE(list->destination());
        auto editor = list->destination()->editor;
        EXPECT_EQ(editor->keyboardMessage(), c.start);
        EXPECT_EQ(editor->errorMessage(), c.error);
        // With a command and a key of its own, it saves.
        editor->commandList()->setCommands(commands({D::ToggleFreezer{}}));
        // No case has P bound, so it replaces the starting trigger, or fills the missing one,
        // without a conflict.
        editor->setKeyboardMessage(KeyboardMessage::keyDown(letter("p")));
        EXPECT_TRUE(editor->isValid());
    }
}

// ---- How triggers read ---------------------------------------------------------------------------------

TEST(TriggerSummaries, KeyboardTitles) {
    struct Case {
        KeyboardMessage message;
        std::string text;
    };
    // Modifiers read in the fixed order Super, Ctrl, Alt, Shift, as the case with all four shows.
    const std::vector<Case> cases = {
        // The keys as Linux menus name them: command is Ctrl, option Alt, control Super.
        {KeyboardMessage::keyDown(letter("a", {KeyboardModifier::command, KeyboardModifier::shift})), "Press Ctrl+Shift+A"},
        {KeyboardMessage::keyUp(letter("a", {KeyboardModifier::shift, KeyboardModifier::command})), "Release Ctrl+Shift+A"},
        {KeyboardMessage::keyDown({{}, CharacterKey(NamedLabel::space)}), "Press Space"},
        {KeyboardMessage::keyDown({{KeyboardModifier::option}, CharacterKey(NamedLabel::leftArrow)}), "Press Alt+Left"},
        {KeyboardMessage::keyDown({{KeyboardModifier::control}, CharacterKey(*FunctionLabel::fromNumber(5))}),
         "Press Super+F5"},
        {KeyboardMessage::keyDown({{KeyboardModifier::shift, KeyboardModifier::option, KeyboardModifier::control,
                                    KeyboardModifier::command},
                                   CharacterKey(NamedLabel::upArrow)}),
         "Press Super+Ctrl+Alt+Shift+Up"},
        {KeyboardMessage::keyDown({{}, CharacterKey(*SymbolicLabel::fromRawValue("/"))}), "Press /"},
        {KeyboardMessage::keyDown(letter("q")), "Press Q"},
    };
    // The title is a list of styled pieces. plainText joins them, so the table checks the wording
    // and the lines after it the styles.
    for (const auto& c : cases) EXPECT_EQ(plainText(keyboardMessageTitle(c.message, false)), c.text);
    const auto down = keyboardMessageTitle(cases[0].message, false);
    // The first piece tells press from release by its colour: green for a press, orange for a
    // release.
    EXPECT_EQ(down[0].color, TriggerColor::green);
    EXPECT_EQ(keyboardMessageTitle(cases[1].message, false)[0].color, TriggerColor::orange);
    // With the second argument true, white takes the place of that colour.
    EXPECT_EQ(keyboardMessageTitle(cases[1].message, true)[0].color, TriggerColor::white);
    EXPECT_EQ(keyboardMessageImageName(cases[1].message), "key.arrow.up");
    // Case 4 is Super+F5, whose last piece, the function key, is set in small caps.
    EXPECT_TRUE(keyboardMessageTitle(cases[4].message, false).back().smallCaps);
}

TEST(TriggerSummaries, MIDITitles) {
    struct Case {
        MD trigger;
        bool suppressChannel;
        std::string text;
    };
    // A relative velocity reads "$value" like any variable one, while a relative control value is
    // marked as such. An ignored velocity adds nothing to the text. Pitch 200 is past 127 and has
    // no note name, so its number appears in brackets.
    const std::vector<Case> cases = {
        {noteOn(anyChannel(), 60), false, "Note C4 On"},
        {noteOff(ch(3), 61, vel(100)), false, "Note C#4 Off on channel 3, when velocity is 100"},
        {noteOff(ch(3), 61, vel(100)), true, "Note C#4 Off, when velocity is 100"},
        {noteOn(anyChannel(), 60, Velocity::variable(MD::Ty::uint8Relative)), false, "Note C4 On, sets $value"},
        {cc(ch(1), 7, relative()), false, "Control Change #7 on channel 1, sets $value{relative}"},
        {cc(anyChannel(), 7, fixed(0)), false, "Control Change #7, when value is 0"},
        {pc(ch(16), 5), false, "Program Change #5 on channel 16"},
        {MD::startSequence(), false, "Start Sequence"},
        {MD::stopSequence(), false, "Stop Sequence"},
        {noteOn(anyChannel(), 125), false, "Note F9 On"},
        {noteOn(anyChannel(), 200), false, "Note (200) On"},
    };
    // suppressChannel drops only the "on channel" part: the second and third cases have the same
    // trigger and differ in nothing else.
    for (const auto& c : cases) EXPECT_EQ(plainText(midiMessageTitle(c.trigger, false, c.suppressChannel)), c.text);
    const auto title = midiMessageTitle(noteOff(ch(3), 61, vel(100)), false, false);
    EXPECT_TRUE(title.back().bold);
    EXPECT_EQ(title[0].color, TriggerColor::orange);
    // A sequence message has its own colour, apart from the green and orange of notes.
    EXPECT_EQ(midiMessageTitle(MD::stopSequence(), false, false)[0].color, TriggerColor::brown);
    EXPECT_EQ(midiMessageTitle(cc(ch(1), 7, relative()), true, false)[0].color, TriggerColor::white);
    EXPECT_EQ(midiMessageImageName(cc(ch(1), 7, relative())), "gauge.with.needle");
}

TEST(TriggerSummaries, ChipsOfLearnedMessages) {
    using P = MessageChip::Parameter;
    EXPECT_EQ(messageChip(*LearnedMessage::from(MIDIMessage::noteOn(3, 60, 100))),
              (MessageChip{"Note On", TriggerColor::green, {P{"Channel: ", "3"}, P{"Pitch: ", "C4"}, P{"Velocity: ", "100"}}}));
    // Pitch 5 has no key on a piano but still gets its name.
    EXPECT_EQ(messageChip(*LearnedMessage::from(MIDIMessage::noteOn(1, 5, 1))).parameters[1], (P{"Pitch: ", "F-1"}));
    EXPECT_EQ(messageChip(*LearnedMessage::from(MIDIMessage::noteOff(16, 125, 127))),
              (MessageChip{"Note Off", TriggerColor::orange, {P{"Channel: ", "16"}, P{"Pitch: ", "F9"}, P{"Velocity: ", "127"}}}));
    // Built by hand to get an ignored channel and a variable value, neither of which a received
    // message shows in these tests.
    LearnedMessage anyValue{LearnedMessage::Kind::controlChange,
                            LearnedMessage::ControlChange{IgnorableParameter<Int>::ignored(), {0}, RequiredVariableParameter<Int>::variable()}};
    // Ignored and variable parameters keep their label and have no text for the value, so the view
    // can tell them from a 0 such as the control number here.
    EXPECT_EQ(messageChip(anyValue),
              (MessageChip{"Control Change", TriggerColor::pink, {P{"Channel: ", std::nullopt}, P{"Number: ", "0"}, P{"Value: ", std::nullopt}}}));
    // The preset is shown as the number in the message, without adding 1.
    EXPECT_EQ(messageChip(*LearnedMessage::from(MIDIMessage::programChange(2, 5))).parameters[1], (P{"Preset: ", "5"}));
    EXPECT_TRUE(messageChip(*LearnedMessage::from(MIDIMessage::startSequence())).parameters.empty());
}
