#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "Platform/MainTask.h"
#include "TeskRemoteControl/Dependencies/Clients.h"
#include "TeskRemoteControl/Editor/ObservableModel.h"
#include "TeskRemoteControl/Editor/TriggerParameters.h"
#include "TeskRemoteControl/MIDIMessage.h"
#include "TeskRemoteControl/MIDIMessageDescriptor.h"

// The MIDI trigger editor: one editor per kind of message with parameters, the
// conversions between them and the trigger descriptor, and MIDI learn, which
// lists the messages a controller sends and hands the chosen one back.
//
// Main thread only.

namespace TeskRemoteControl {

// ---- A message taken from MIDI input --------------------------------------------------

struct LearnedMessage {
    enum class Kind { noteOn, noteOff, controlChange, programChange, startSequence, stopSequence };
    struct Note {
        IgnorableParameter<Int> channel;
        RequiredParameter<Int> pitch;
        IgnorableVariableParameter<Int> velocity;
        friend bool operator==(const Note&, const Note&) = default;
    };
    struct ControlChange {
        IgnorableParameter<Int> channel;
        RequiredParameter<Int> number;
        RequiredVariableParameter<Int> value;
        friend bool operator==(const ControlChange&, const ControlChange&) = default;
    };
    struct ProgramChange {
        IgnorableParameter<Int> channel;
        RequiredParameter<Int> preset;
        friend bool operator==(const ProgramChange&, const ProgramChange&) = default;
    };

    Kind kind;
    std::variant<std::monostate, Note, ControlChange, ProgramChange> payload;

    // None for kinds that cannot be a trigger (aftertouch, pressure, pitch bend,
    // other system messages). Every parameter is taken in its fixed form.
    static std::optional<LearnedMessage> from(const MIDIMessage& message);
    // Same kind, channel and pitch, number or preset; start and stop never are.
    bool isSameControl(const LearnedMessage& other) const;

    const Note* note() const { return std::get_if<Note>(&payload); }
    const ControlChange* controlChange() const { return std::get_if<ControlChange>(&payload); }
    const ProgramChange* programChange() const { return std::get_if<ProgramChange>(&payload); }
    friend bool operator==(const LearnedMessage&, const LearnedMessage&) = default;
};

enum class LearnMIDIMessageField { messages, selectedMessage, listener };

// MIDI learn: while listening, the most recent distinct messages (at most
// eight), the latest selected. A control sent again updates its row.
class LearnMIDIMessageModel : public ObservableModel<LearnMIDIMessageField>,
                              public std::enable_shared_from_this<LearnMIDIMessageModel> {
public:
    struct Entry {
        Platform::UUID id;
        LearnedMessage value;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    struct Delegate {
        std::function<void(const LearnedMessage&)> didSelectMessage;
        std::function<void()> didCancel;
    };

    LearnMIDIMessageModel(UUIDGenerator uuid, MIDIMessageProvider midiMessageProvider);
    ~LearnMIDIMessageModel() override;

    std::size_t messageHistory() const { return messageHistory_; }
    const std::vector<Entry>& messages() const { return messages_; }
    const std::optional<Platform::UUID>& selectedMessage() const { return selectedMessage_; }
    void setSelectedMessage(std::optional<Platform::UUID> id) {
        store(selectedMessage_, std::move(id), LearnMIDIMessageField::selectedMessage);
    }
    std::optional<LearnedMessage> selectedLearnedMessage() const;
    bool isListening() const { return listener_ && !listener_->isCancelled(); }

    void setDelegate(Delegate delegate) { delegate_ = std::move(delegate); }

    // Starts reading every MIDI source; a second call logs an error and does nothing.
    void startListening();
    // Ends the reading (the input port closes with it). Also when the model goes.
    void stopListening();
    void receive(const MIDIMessage& message);
    // The messages' stream ended with an error (no MIDI system, no input
    // port): nothing will arrive, and the view says why.
    void receiveFailure(const Platform::Error& error);
    const std::optional<Platform::Error>& listeningError() const { return listeningError_; }
    // The failure is that the computer has no MIDI system to listen to.
    bool hasNoMIDISystem() const;

    // Save (nothing without a selection) and Cancel.
    void saveButtonTapped();
    void cancelButtonTapped();

private:
    std::size_t messageHistory_ = 8;
    std::vector<Entry> messages_;
    std::optional<Platform::UUID> selectedMessage_;
    std::shared_ptr<Platform::MainTask> listener_;
    std::optional<Platform::Error> listeningError_;
    std::optional<Delegate> delegate_;
    UUIDGenerator uuid_;
    MIDIMessageProvider midiMessageProvider_;
};

// ---- The editors of one kind ---------------------------------------------------------------

inline constexpr IntRange validChannelRange{1, 16};
inline constexpr IntRange validPitchRange{21, 108};
inline constexpr IntRange validVelocityRange{1, 127};
inline constexpr IntRange validByteRange{0, 127};

enum class EditNoteMessageField { channel, pitch, velocity };

class EditNoteMessage : public ObservableModel<EditNoteMessageField> {
public:
    EditNoteMessage(IgnorableParameter<Int> channel = IgnorableParameter<Int>::ignored(),
                    RequiredParameter<Int> pitch = {60},
                    IgnorableVariableParameter<Int> velocity = IgnorableVariableParameter<Int>::ignored())
        : channel_(channel), pitch_(pitch), velocity_(velocity) {}
    // None unless the descriptor is a note on (note off).
    static std::shared_ptr<EditNoteMessage> fromNoteOn(const MIDIMessageDescriptor& descriptor);
    static std::shared_ptr<EditNoteMessage> fromNoteOff(const MIDIMessageDescriptor& descriptor);

    const IgnorableParameter<Int>& channel() const { return channel_; }
    void setChannel(IgnorableParameter<Int> v) { store(channel_, v, EditNoteMessageField::channel); }
    const RequiredParameter<Int>& pitch() const { return pitch_; }
    void setPitch(RequiredParameter<Int> v) { store(pitch_, v, EditNoteMessageField::pitch); }
    const IgnorableVariableParameter<Int>& velocity() const { return velocity_; }
    void setVelocity(IgnorableVariableParameter<Int> v) { store(velocity_, v, EditNoteMessageField::velocity); }

    MIDIMessageDescriptor noteOnDescriptor() const;
    MIDIMessageDescriptor noteOffDescriptor() const;

private:
    MIDIMessageDescriptor::NoteMessage payload() const;
    IgnorableParameter<Int> channel_;
    RequiredParameter<Int> pitch_;
    IgnorableVariableParameter<Int> velocity_;
};

enum class EditControlChangeField { channel, number, value, isRelative };

class EditControlChangeModel : public ObservableModel<EditControlChangeField> {
public:
    EditControlChangeModel(IgnorableParameter<Int> channel = IgnorableParameter<Int>::ignored(),
                           RequiredParameter<Int> number = {1},
                           RequiredVariableParameter<Int> value = RequiredVariableParameter<Int>::variable(),
                           bool isRelative = false)
        : channel_(channel), number_(number), value_(value), isRelative_(isRelative) {}
    static std::shared_ptr<EditControlChangeModel> fromControlChange(const MIDIMessageDescriptor& descriptor);

    const IgnorableParameter<Int>& channel() const { return channel_; }
    void setChannel(IgnorableParameter<Int> v) { store(channel_, v, EditControlChangeField::channel); }
    const RequiredParameter<Int>& number() const { return number_; }
    void setNumber(RequiredParameter<Int> v) { store(number_, v, EditControlChangeField::number); }
    const RequiredVariableParameter<Int>& value() const { return value_; }
    void setValue(RequiredVariableParameter<Int> v) { store(value_, v, EditControlChangeField::value); }
    bool isRelative() const { return isRelative_; }
    void setIsRelative(bool v) { store(isRelative_, v, EditControlChangeField::isRelative); }

    IntRange validChannelRange() const { return TeskRemoteControl::validChannelRange; }
    IntRange validNumberRange() const { return validByteRange; }
    IntRange validValueRange() const { return validByteRange; }

    MIDIMessageDescriptor::RequiredVariableParameter<MIDIMessageDescriptor::UInt8Value> valueParameter() const;
    MIDIMessageDescriptor controlChangeDescriptor() const;

private:
    IgnorableParameter<Int> channel_;
    RequiredParameter<Int> number_;
    RequiredVariableParameter<Int> value_;
    bool isRelative_;
};

enum class EditProgramChangeField { channel, preset };

class EditProgramChangeModel : public ObservableModel<EditProgramChangeField> {
public:
    EditProgramChangeModel(IgnorableParameter<Int> channel = IgnorableParameter<Int>::ignored(),
                           RequiredParameter<Int> preset = {1})
        : channel_(channel), preset_(preset) {}
    static std::shared_ptr<EditProgramChangeModel> fromProgramChange(const MIDIMessageDescriptor& descriptor);

    const IgnorableParameter<Int>& channel() const { return channel_; }
    void setChannel(IgnorableParameter<Int> v) { store(channel_, v, EditProgramChangeField::channel); }
    const RequiredParameter<Int>& preset() const { return preset_; }
    void setPreset(RequiredParameter<Int> v) { store(preset_, v, EditProgramChangeField::preset); }

    MIDIMessageDescriptor programChangeDescriptor() const;

private:
    IgnorableParameter<Int> channel_;
    RequiredParameter<Int> preset_;
};

// ---- The whole trigger ------------------------------------------------------------------------

enum class EditMIDIMessageField { selectedMessage, note, controlChange, programChange, destination };

class EditMIDIMessageModel : public ObservableModel<EditMIDIMessageField>,
                             public std::enable_shared_from_this<EditMIDIMessageModel> {
public:
    // In the order the Kind picker lists them (note on first).
    enum class Message { noteOn, noteOff, controlChange, programChange, startSequence, stopSequence };
    static constexpr std::array<Message, 6> allMessages{Message::noteOn,        Message::noteOff,
                                                        Message::controlChange, Message::programChange,
                                                        Message::startSequence, Message::stopSequence};
    static std::string_view title(Message message);  // "Note On", ...

    // MIDI learn over the editor; each opening is a new sheet with its own identifier.
    struct LearnDestination {
        Platform::UUID id;
        std::shared_ptr<LearnMIDIMessageModel> model;
        friend bool operator==(const LearnDestination& a, const LearnDestination& b) { return a.id == b.id; }
    };

    EditMIDIMessageModel(UUIDGenerator uuid, MIDIMessageProvider midiMessageProvider);

    Message selectedMessage() const { return selectedMessage_; }
    void setSelectedMessage(Message m) { store(selectedMessage_, m, EditMIDIMessageField::selectedMessage); }
    const std::shared_ptr<EditNoteMessage>& note() const { return note_; }
    void setNote(std::shared_ptr<EditNoteMessage> m) { store(note_, std::move(m), EditMIDIMessageField::note); }
    const std::shared_ptr<EditControlChangeModel>& controlChange() const { return controlChange_; }
    void setControlChange(std::shared_ptr<EditControlChangeModel> m) {
        store(controlChange_, std::move(m), EditMIDIMessageField::controlChange);
    }
    const std::shared_ptr<EditProgramChangeModel>& programChange() const { return programChange_; }
    void setProgramChange(std::shared_ptr<EditProgramChangeModel> m) {
        store(programChange_, std::move(m), EditMIDIMessageField::programChange);
    }
    const std::optional<LearnDestination>& destination() const { return destination_; }
    // Always announced.
    void setDestination(std::optional<LearnDestination> destination);

    MIDIMessageDescriptor messageDescriptor() const;
    // Selects the kind of the descriptor and takes its values.
    void preload(const MIDIMessageDescriptor& descriptor);

    void learnMIDIMessageButtonTapped();
    void learnedMessageSelected(const LearnedMessage& message);
    void learnMIDIMessageCancelled() { setDestination(std::nullopt); }

private:
    Message selectedMessage_ = Message::noteOn;
    std::shared_ptr<EditNoteMessage> note_ = std::make_shared<EditNoteMessage>();
    std::shared_ptr<EditControlChangeModel> controlChange_ = std::make_shared<EditControlChangeModel>();
    std::shared_ptr<EditProgramChangeModel> programChange_ = std::make_shared<EditProgramChangeModel>();
    std::optional<LearnDestination> destination_;
    UUIDGenerator uuid_;
    MIDIMessageProvider midiMessageProvider_;
};

}  // namespace TeskRemoteControl
