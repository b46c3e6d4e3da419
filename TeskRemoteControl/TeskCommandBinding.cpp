/*
 * Turns binding descriptors into objects that can match a message and build the remote commands
 * for it. Construction resolves the trigger and the command descriptions once; buildCommand then
 * reduces a message to a single control value and runs it through the builders. The MIDI and
 * keyboard forms differ in how they match and where that value comes from, and share the helpers
 * below.
 */
#include "TeskRemoteControl/TeskCommandBinding.h"

#include "Platform/Log.h"

namespace TeskRemoteControl {

namespace {

const Platform::Logger& bindingLogger() {
    static const Platform::Logger logger("com.quorvane.tesk.TeskRemoteControl", "TeskCommandBinding");
    return logger;
}

std::vector<TeskRemoteCommandBuilder> buildersFor(const std::vector<TeskRemoteCommandDescriptor>& commands) {
    std::vector<TeskRemoteCommandBuilder> builders;
    builders.reserve(commands.size());
    for (const auto& command : commands) builders.push_back(TeskRemoteCommandBuilder::create(command));
    return builders;
}

// A builder that yields nothing does not stop the ones after it: if the second of three fails, the
// result holds the first and third commands in that order. It can thus be empty even for a message
// that matched.
std::vector<TeskRemoteCommand> runBuilders(const std::vector<TeskRemoteCommandBuilder>& builders,
                                           std::optional<MIDIControlValue> value) {
    std::vector<TeskRemoteCommand> commands;
    commands.reserve(builders.size());
    for (const auto& builder : builders) {
        if (auto command = builder(value))
            commands.push_back(std::move(*command));
        else
            bindingLogger().warning("Ignored a command: an on/off parameter cannot be read from a relative control value");
    }
    return commands;
}

}  // namespace

TeskMIDICommandBinding::TeskMIDICommandBinding(const TeskMIDICommandBindingDescriptor& descriptor)
    : messageMatcher(MIDIMessageMatcher::create(descriptor.trigger)),
      messageReader(MIDIMessageParameterReader::forDescriptor(descriptor.trigger)),
      commandBuilders(buildersFor(descriptor.commands)) {}

TeskMIDICommandBinding TeskMIDICommandBinding::create(MIDIMessageDescriptor from, std::vector<TeskRemoteCommandDescriptor> to) {
    return TeskMIDICommandBinding(TeskMIDICommandBindingDescriptor(std::move(from), std::move(to)));
}

// Does not test the message against the trigger; the dispatcher asks messageMatcher first.
std::vector<TeskRemoteCommand> TeskMIDICommandBinding::buildCommand(const MIDIMessage& msg) const {
    return runBuilders(commandBuilders, messageReader(msg));
}

// The matcher captures nothing and is handed the stored message as its second argument, so a
// copied binding holds no reference into the one it came from.
TeskKeyboardCommandBinding::TeskKeyboardCommandBinding(const TeskKeyboardCommandBindingDescriptor& descriptor)
    : message(descriptor.trigger),
      messageMatcher{[](const KeyboardMessage& incoming, const KeyboardMessage& stored) { return incoming == stored; }},
      commandBuilders(buildersFor(descriptor.commands)) {}

TeskKeyboardCommandBinding TeskKeyboardCommandBinding::create(KeyboardMessage from,
                                                              std::vector<TeskRemoteCommandDescriptor> to) {
    return TeskKeyboardCommandBinding(TeskKeyboardCommandBindingDescriptor(std::move(from), std::move(to)));
}

std::vector<TeskRemoteCommand> TeskKeyboardCommandBinding::buildCommand(const KeyboardMessage& msg) const {
    // Only the kind is compared: another key of the same kind would also give 127, so the key must
    // have been matched before.
    const auto value = MIDIControlValue::absolute(msg.kind == message.kind ? 127 : 0);
    return runBuilders(commandBuilders, value);
}

}  // namespace TeskRemoteControl
