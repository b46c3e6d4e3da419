/*
 * Turns MIDI input and stored trigger descriptors into editable values and back again. Learning
 * starts with a stream that is read one message at a time; each usable message becomes a
 * LearnedMessage row, and the saved row goes through the delegate to EditMIDIMessageModel, which
 * builds a new editor from it and closes the sheet. A stored descriptor takes the other way in,
 * through preload() and the from... functions. Both ways end in messageDescriptor(), which asks
 * the editor of the selected kind alone. The editors work in Int, and values are narrowed to bytes
 * and channels on the way out.
 */
#include "TeskRemoteControl/Editor/MIDITriggerEditor.h"

#include <algorithm>

#include "Platform/Assert.h"
#include "Platform/Log.h"
#include "TeskRemoteControl/TextFormat/MIDINoteNames.h"

namespace TeskRemoteControl {

using MD = MIDIMessageDescriptor;

std::string decimalText(Int value) { return std::to_string(value); }

// The range is checked before the narrowing to int. A pitch outside 0...127, or one without a
// name, is shown as its number in parentheses: 130 gives "(130)".
std::string noteNameText(Int pitch) {
    if (pitch >= 0 && pitch <= 127)
        if (auto name = noteName(int(pitch))) return *name;
    return "(" + std::to_string(pitch) + ")";
}

namespace {

const Platform::Logger& learnLogger() {
    static const Platform::Logger instance(TeskRemoteControlLogSubsystem, "LearnMIDIMessage");
    return instance;
}

// Clamps before the cast because the cast alone would wrap: 300 becomes 255 here, not 44, and -5
// becomes 0.
std::uint8_t byteOf(Int value) { return std::uint8_t(std::clamp<Int>(value, 0, 255)); }

// An ignored channel stays ignored; a fixed one is limited to 1...16, so 0 becomes 1 and 20
// becomes 16.
MD::OptionalConstantParameter<MD::ChannelValue> channelParameter(const IgnorableParameter<Int>& channel) {
    const Int* n = channel.matched();
    if (!n) return MD::OptionalConstantParameter<MD::ChannelValue>::ignored();
    // The editors only ever hold channels 1...16; anything else is pulled in.
    return MD::OptionalConstantParameter<MD::ChannelValue>::matches({std::uint8_t(std::clamp<Int>(*n, 1, 16))});
}

// The way back from channelParameter(); the value is taken as it stands, without clamping.
IgnorableParameter<Int> channelEditor(const MD::OptionalConstantParameter<MD::ChannelValue>& channel) {
    if (auto* v = channel.matchedValue()) return IgnorableParameter<Int>::matches(v->value);
    return IgnorableParameter<Int>::ignored();
}

}  // namespace

// ---- Learned messages ------------------------------------------------------------------------

std::optional<LearnedMessage> LearnedMessage::from(const MIDIMessage& message) {
    using K = MIDIMessage::Kind;
    // Read before the kind is known, but put only into note, control change and program change
    // payloads; start and stop carry none.
    const auto channel = IgnorableParameter<Int>::matches(message.channel());
    switch (message.kind()) {
    case K::noteOn:
    case K::noteOff:
        return LearnedMessage{message.kind() == K::noteOn ? Kind::noteOn : Kind::noteOff,
                              Note{channel, {message.byte1}, IgnorableVariableParameter<Int>::matches(message.byte2)}};
    case K::controlChange:
        return LearnedMessage{Kind::controlChange,
                              ControlChange{channel, {message.byte1}, RequiredVariableParameter<Int>::matches(message.byte2)}};
    case K::programChange: return LearnedMessage{Kind::programChange, ProgramChange{channel, {message.byte1}}};
    case K::startSequence: return LearnedMessage{Kind::startSequence, std::monostate{}};
    case K::stopSequence: return LearnedMessage{Kind::stopSequence, std::monostate{}};
    default: return std::nullopt;
    }
}

// Velocity and controller value are left out of the comparison on purpose: controller 7 on channel
// 1 sent with 10 and then with 90 is one control, and receive() updates its row instead of adding
// another.
bool LearnedMessage::isSameControl(const LearnedMessage& other) const {
    if (kind != other.kind) return false;
    if (auto* a = note(); a && other.note()) return a->channel == other.note()->channel && a->pitch == other.note()->pitch;
    if (auto* a = controlChange(); a && other.controlChange())
        return a->channel == other.controlChange()->channel && a->number == other.controlChange()->number;
    if (auto* a = programChange(); a && other.programChange())
        return a->channel == other.programChange()->channel && a->preset == other.programChange()->preset;
    // Start and stop messages have no payload and end here, so two start messages count as
    // different and receive() adds a row for each.
    return false;
}

// ---- MIDI learn ---------------------------------------------------------------------------------

LearnMIDIMessageModel::LearnMIDIMessageModel(UUIDGenerator uuid, MIDIMessageProvider midiMessageProvider)
    : uuid_(std::move(uuid)), midiMessageProvider_(std::move(midiMessageProvider)) {}

// A pending read holds the task and the stream but the model only weakly, so the model can go
// while a read is waiting; the cancel here ends that read.
LearnMIDIMessageModel::~LearnMIDIMessageModel() { stopListening(); }

// Looks the identifier up each time, since the selected row may have been dropped from the
// history; a stale identifier gives none, just as no selection does.
std::optional<LearnedMessage> LearnMIDIMessageModel::selectedLearnedMessage() const {
    if (!selectedMessage_) return std::nullopt;
    for (const Entry& entry : messages_)
        if (entry.id == *selectedMessage_) return entry.value;
    return std::nullopt;
}

namespace {
// Asks for one message and, once it is handled, asks again, so messages are taken in order. The
// chain ends on cancellation, when the model is gone, or when the stream ends.
void readNext(std::weak_ptr<LearnMIDIMessageModel> weak, const std::shared_ptr<Platform::MainTask>& task,
              const std::shared_ptr<MIDIMessageStream>& stream) {
    task->next<MIDIMessage>(stream, [weak, task, stream](std::optional<MIDIMessage> message,
                                                         std::optional<Platform::Error> error) {
        // Checked first, so that a result arriving after stopListening() no longer changes the
        // list or the selection.
        if (task->isCancelled()) return;
        auto model = weak.lock();
        if (!model) return;
        // No message means the stream is over. Only an end with an error is reported, and in
        // neither case is another read requested.
        if (!message) {
            if (error) model->receiveFailure(*error);
            return;
        }
        model->receive(*message);
        readNext(weak, task, stream);
    });
}
}  // namespace

// The model must already be held by a std::shared_ptr: otherwise weak_from_this() is empty and the
// first message ends the reading. As stopListening() leaves listener_ set, a model can be started
// only once; a new sheet gets a new model.
void LearnMIDIMessageModel::startListening() {
    if (listener_) {
        learnLogger().error("Tried to start already-running listener");
        return;
    }
    auto stream = midiMessageProvider_.incomingMIDIMessages();
    // The provider reports its own failures through the stream; a failing call is a broken provider.
    if (!stream.ok()) PLATFORM_FATAL("The MIDI message provider could not make a stream");
    std::weak_ptr<LearnMIDIMessageModel> weak = weak_from_this();
    listener_ = Platform::MainTask::start(
        [weak, stream = *stream](const std::shared_ptr<Platform::MainTask>& task) { readNext(weak, task, stream); });
    listener_->reads(*stream);
    didChange(LearnMIDIMessageField::listener);
}

void LearnMIDIMessageModel::stopListening() {
    if (listener_) listener_->cancel();
}

// The error has no field of its own; observers of the listener field must read listeningError() as
// well.
void LearnMIDIMessageModel::receiveFailure(const Platform::Error& error) {
    learnLogger().error("MIDI learn cannot listen: {}", error.debugDescription());
    listeningError_ = error;
    didChange(LearnMIDIMessageField::listener);
}

// Walks from the reported error down through its underlying errors, because the client creation
// failure may be wrapped in others.
bool LearnMIDIMessageModel::hasNoMIDISystem() const {
    for (const Platform::Error* e = listeningError_ ? &*listeningError_ : nullptr; e; e = e->underlyingError.get())
        if (e->domain == TeskRemoteControlErrorDomain && e->code == failedToCreateClientCode) return true;
    return false;
}

void LearnMIDIMessageModel::receive(const MIDIMessage& message) {
    auto learned = LearnedMessage::from(message);
    if (!learned) return;
    // Drawn even when an existing row is updated and the identifier goes unused, so a generator
    // with a fixed sequence advances once per usable message.
    const Platform::UUID id = uuid_();
    auto same = std::find_if(messages_.begin(), messages_.end(), [&](const Entry& e) { return e.value.isSameControl(*learned); });
    Platform::UUID selected = id;
    // A new control goes to the end, and a ninth row pushes out the first. An updated row keeps
    // its identifier and place, so rows leave in order of first arrival, not of last use.
    if (same == messages_.end()) {
        messages_.push_back({id, *learned});
        while (messages_.size() > messageHistory_) messages_.erase(messages_.begin());
    } else {
        same->value = *learned;
        selected = same->id;
    }
    // The rows are announced before the selection moves, so an observer of the selection finds the
    // selected row in the list.
    didChange(LearnMIDIMessageField::messages);
    setSelectedMessage(selected);
}

void LearnMIDIMessageModel::saveButtonTapped() {
    auto message = selectedLearnedMessage();
    if (!message || !delegate_ || !delegate_->didSelectMessage) return;
    delegate_->didSelectMessage(*message);
}

void LearnMIDIMessageModel::cancelButtonTapped() {
    if (delegate_ && delegate_->didCancel) delegate_->didCancel();
}

// ---- Per-kind editors ------------------------------------------------------------------------------

MD::NoteMessage EditNoteMessage::payload() const {
    // Remains ignored unless the velocity is fixed or variable; those are the three states the
    // editor can hold.
    MD::OptionalVariableParameter<MD::UInt8Value> velocity = MD::OptionalVariableParameter<MD::UInt8Value>::ignored();
    if (const Int* v = velocity_.matched()) velocity = MD::OptionalVariableParameter<MD::UInt8Value>::matches({byteOf(*v)});
    else if (velocity_.isVariable()) velocity = MD::OptionalVariableParameter<MD::UInt8Value>::variable(MD::Ty::uint8);
    return {channelParameter(channel_), {byteOf(pitch_.value)}, velocity};
}

MD EditNoteMessage::noteOnDescriptor() const { return MD::noteOn(payload()); }
MD EditNoteMessage::noteOffDescriptor() const { return MD::noteOff(payload()); }

namespace {
// Only the fact that a velocity is variable is kept, not its type; payload() writes it back as
// uint8.
std::shared_ptr<EditNoteMessage> noteEditor(const MD::NoteMessage& note) {
    IgnorableVariableParameter<Int> velocity = IgnorableVariableParameter<Int>::ignored();
    if (auto* v = note.velocity.matchedValue()) velocity = IgnorableVariableParameter<Int>::matches(v->value);
    else if (note.velocity.variableType()) velocity = IgnorableVariableParameter<Int>::variable();
    return std::make_shared<EditNoteMessage>(channelEditor(note.channel), RequiredParameter<Int>{note.pitch.value}, velocity);
}
}  // namespace

std::shared_ptr<EditNoteMessage> EditNoteMessage::fromNoteOn(const MD& descriptor) {
    if (auto* note = descriptor.noteOnPayload()) return noteEditor(*note);
    return nullptr;
}

std::shared_ptr<EditNoteMessage> EditNoteMessage::fromNoteOff(const MD& descriptor) {
    if (auto* note = descriptor.noteOffPayload()) return noteEditor(*note);
    return nullptr;
}

// The relative flag counts only for a variable value. With a fixed value such as 64 it has no
// effect on the descriptor, though the editor keeps it.
MD::RequiredVariableParameter<MD::UInt8Value> EditControlChangeModel::valueParameter() const {
    if (const Int* v = value_.matched()) return MD::RequiredVariableParameter<MD::UInt8Value>::matches({byteOf(*v)});
    return MD::RequiredVariableParameter<MD::UInt8Value>::variable(isRelative_ ? MD::Ty::uint8Relative : MD::Ty::uint8);
}

MD EditControlChangeModel::controlChangeDescriptor() const {
    return MD::controlChange({channelParameter(channel_), {byteOf(number_.value)}, valueParameter()});
}

// A fixed value loads with the relative flag off; a variable one takes the flag from its type, so
// valueParameter() gives the same type back.
std::shared_ptr<EditControlChangeModel> EditControlChangeModel::fromControlChange(const MD& descriptor) {
    auto* cc = descriptor.controlChangePayload();
    if (!cc) return nullptr;
    RequiredVariableParameter<Int> value = RequiredVariableParameter<Int>::variable();
    bool relative = false;
    if (auto* v = cc->value.matchedValue()) value = RequiredVariableParameter<Int>::matches(v->value);
    else relative = cc->value.variableType() == MD::Ty::uint8Relative;
    return std::make_shared<EditControlChangeModel>(channelEditor(cc->channel), RequiredParameter<Int>{cc->number.value},
                                                    value, relative);
}

MD EditProgramChangeModel::programChangeDescriptor() const {
    return MD::programChange({channelParameter(channel_), {byteOf(preset_.value)}});
}

std::shared_ptr<EditProgramChangeModel> EditProgramChangeModel::fromProgramChange(const MD& descriptor) {
    auto* pc = descriptor.programChangePayload();
    if (!pc) return nullptr;
    return std::make_shared<EditProgramChangeModel>(channelEditor(pc->channel), RequiredParameter<Int>{pc->preset.value});
}

// ---- The whole trigger ----------------------------------------------------------------------------

std::string_view EditMIDIMessageModel::title(Message message) {
    switch (message) {
    case Message::noteOn: return "Note On";
    case Message::noteOff: return "Note Off";
    case Message::controlChange: return "Control Change";
    case Message::programChange: return "Program Change";
    case Message::startSequence: return "Start Sequence";
    case Message::stopSequence: return "Stop Sequence";
    }
    return "";
}

EditMIDIMessageModel::EditMIDIMessageModel(UUIDGenerator uuid, MIDIMessageProvider midiMessageProvider)
    : uuid_(std::move(uuid)), midiMessageProvider_(std::move(midiMessageProvider)) {}

// The old model is stopped before the assignment, while destination_ still refers to it. Setting a
// destination with the same identifier leaves its listening alone.
void EditMIDIMessageModel::setDestination(std::optional<LearnDestination> destination) {
    // A learn sheet that goes stops listening at once.
    if (destination_ && (!destination || destination->id != destination_->id)) destination_->model->stopListening();
    destination_ = std::move(destination);
    didChange(EditMIDIMessageField::destination);
}

// Note on and note off share one editor, so switching between them keeps channel, pitch and
// velocity. Editors of kinds not selected keep their values but do not reach the result.
MD EditMIDIMessageModel::messageDescriptor() const {
    switch (selectedMessage_) {
    case Message::noteOn: return note_->noteOnDescriptor();
    case Message::noteOff: return note_->noteOffDescriptor();
    case Message::controlChange: return controlChange_->controlChangeDescriptor();
    case Message::programChange: return programChange_->programChangeDescriptor();
    case Message::startSequence: return MD::startSequence();
    case Message::stopSequence: return MD::stopSequence();
    }
    return MD::startSequence();
}

// Replaces only the editor of the descriptor's kind; the others keep what they held.
void EditMIDIMessageModel::preload(const MD& descriptor) {
    switch (descriptor.kind()) {
    case MD::Kind::noteOn:
        setSelectedMessage(Message::noteOn);
        if (auto editor = EditNoteMessage::fromNoteOn(descriptor)) setNote(editor);
        break;
    case MD::Kind::noteOff:
        setSelectedMessage(Message::noteOff);
        if (auto editor = EditNoteMessage::fromNoteOff(descriptor)) setNote(editor);
        break;
    case MD::Kind::controlChange:
        setSelectedMessage(Message::controlChange);
        if (auto editor = EditControlChangeModel::fromControlChange(descriptor)) setControlChange(editor);
        break;
    case MD::Kind::programChange:
        setSelectedMessage(Message::programChange);
        if (auto editor = EditProgramChangeModel::fromProgramChange(descriptor)) setProgramChange(editor);
        break;
    case MD::Kind::startSequence: setSelectedMessage(Message::startSequence); break;
    case MD::Kind::stopSequence: setSelectedMessage(Message::stopSequence); break;
    }
}

// The callbacks hold this model weakly: it owns the sheet, which owns the learn model and its
// delegate, so strong captures would form a cycle. Listening does not begin here; startListening()
// is a separate call.
void EditMIDIMessageModel::learnMIDIMessageButtonTapped() {
    auto learn = std::make_shared<LearnMIDIMessageModel>(uuid_, midiMessageProvider_);
    std::weak_ptr<EditMIDIMessageModel> weak = weak_from_this();
    learn->setDelegate({[weak](const LearnedMessage& message) {
                            if (auto self = weak.lock()) self->learnedMessageSelected(message);
                        },
                        [weak] {
                            if (auto self = weak.lock()) self->learnMIDIMessageCancelled();
                        }});
    setDestination(LearnDestination{uuid_(), std::move(learn)});
}

void EditMIDIMessageModel::learnedMessageSelected(const LearnedMessage& message) {
    using K = LearnedMessage::Kind;
    switch (message.kind) {
    case K::noteOn:
    case K::noteOff: {
        // Relies on kind and payload agreeing, as LearnedMessage::from() makes them; the pointer
        // is not checked.
        const auto& n = *message.note();
        setNote(std::make_shared<EditNoteMessage>(n.channel, n.pitch, n.velocity));
        setSelectedMessage(message.kind == K::noteOn ? Message::noteOn : Message::noteOff);
        break;
    }
    case K::controlChange: {
        const auto& c = *message.controlChange();
        // A learned value is fixed, so the relative flag starts off. A knob caught at 64 yields a
        // trigger for exactly 64 until the value is made variable.
        setControlChange(std::make_shared<EditControlChangeModel>(c.channel, c.number, c.value, false));
        setSelectedMessage(Message::controlChange);
        break;
    }
    case K::programChange: {
        const auto& p = *message.programChange();
        setProgramChange(std::make_shared<EditProgramChangeModel>(p.channel, p.preset));
        setSelectedMessage(Message::programChange);
        break;
    }
    case K::startSequence: setSelectedMessage(Message::startSequence); break;
    case K::stopSequence: setSelectedMessage(Message::stopSequence); break;
    }
    // Closing the sheet also stops its listening, through setDestination().
    setDestination(std::nullopt);
}

}  // namespace TeskRemoteControl
