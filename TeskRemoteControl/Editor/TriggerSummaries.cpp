/*
 * Builds the wording, colours and icon names by which keyboard and MIDI triggers are presented.
 * Titles are lists of runs put together from four small helpers that mark a piece as a
 * string-table key or as text to show unchanged; the lookup waits until shown() is called. A
 * keyboard title embeds the keystroke text, and a MIDI title picks its clauses by the payload the
 * trigger carries. Learned messages become chips with labelled values instead of sentences.
 */
#include "TeskRemoteControl/Editor/TriggerSummaries.h"

#include <cctype>

namespace TeskRemoteControl {

using MD = MIDIMessageDescriptor;

// Looks the key up before filling in the argument, so a translation can place "%u" where its
// grammar needs it: " on channel %u" with "3" gives " on channel 3". Just the first "%u" is
// replaced, and a text without one drops the argument.
std::string TriggerTextRun::shown(const std::function<std::string(const std::string&)>& lookUp) const {
    std::string out = localizable && lookUp ? lookUp(text) : text;
    if (argument)
        if (auto at = out.find("%u"); at != std::string::npos) out.replace(at, 2, *argument);
    return out;
}

// Passes no lookup, so localizable runs come out as their English keys.
std::string plainText(const TriggerText& text) {
    std::string out;
    for (const auto& run : text) out += run.shown();
    return out;
}

namespace {

std::string upper(const std::string& text) {
    // Letters of other scripts keep their case; the key names are ASCII in practice.
    std::string out = text;
    // A letter outside ASCII takes several bytes in UTF-8 and so fails the size test. The cast is
    // needed because std::toupper is undefined for negative char values other than EOF.
    if (out.size() == 1) out[0] = char(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

// These helpers fill TriggerTextRun by position: text, localizable, bold, body, smallCaps, color.
// A field added in the middle of the struct would shift the values here and in the channel clause
// below.
TriggerTextRun literal(std::string text, std::optional<TriggerColor> color = std::nullopt) {
    return {std::move(text), true, false, false, false, color};
}
TriggerTextRun verbatim(std::string text) { return {std::move(text)}; }
TriggerTextRun bold(std::string text) { return {std::move(text), false, true, true}; }
TriggerTextRun bodyLiteral(std::string text) { return {std::move(text), true, false, true}; }
}  // namespace

// Modifiers, when there are any, form a run of their own ahead of the key, so the small capitals
// of a function key don't spread to them.
TriggerText keystrokeText(const KeyboardKey& key) {
    TriggerText text;
    const std::string modifiers = keyNamePrefix(key.modifiers);
    if (!modifiers.empty()) text.push_back(verbatim(modifiers));
    std::visit(
        [&](const auto& label) {
            using L = std::decay_t<decltype(label)>;
            if constexpr (std::is_same_v<L, AlphaNumericLabel>) text.push_back(verbatim(upper(label.rawValue())));
            else if constexpr (std::is_same_v<L, SymbolicLabel>) text.push_back(verbatim(label.rawValue()));
            else if constexpr (std::is_same_v<L, FunctionLabel>) {
                TriggerTextRun run = verbatim(label.description());
                run.smallCaps = true;
                text.push_back(run);
            } else {
                // Takes every label type not named above, so a new type must have a keyName
                // overload or a branch of its own to compile.
                text.push_back(verbatim(std::string(keyName(label))));
            }
        },
        key.key.label);
    return text;
}

TriggerText keyboardMessageTitle(const KeyboardMessage& message, bool prominent) {
    const bool down = message.kind == KeyboardMessage::Kind::keyDown;
    // The prominent flag overrides the colour of the verb alone; the keystroke runs have no colour
    // in either case.
    TriggerText text{literal(down ? "Press" : "Release",
                             prominent ? TriggerColor::white : (down ? TriggerColor::green : TriggerColor::orange)),
                     literal(" ")};
    for (auto& run : keystrokeText(message.key)) text.push_back(run);
    return text;
}

std::string keyboardMessageImageName(const KeyboardMessage& message) {
    return message.kind == KeyboardMessage::Kind::keyDown ? "key.arrow.down" : "key.arrow.up";
}

TriggerColor midiKindColor(MD::Kind kind) {
    switch (kind) {
    case MD::Kind::noteOff: return TriggerColor::orange;
    case MD::Kind::noteOn: return TriggerColor::green;
    case MD::Kind::controlChange: return TriggerColor::pink;
    case MD::Kind::programChange: return TriggerColor::purple;
    case MD::Kind::startSequence:
    case MD::Kind::stopSequence: return TriggerColor::brown;
    }
    // Reached for a value that no case names, which a C++ enum can hold.
    return TriggerColor::brown;
}

// Puts the kind first, then the channel, then the velocity or value clause. The kind words are
// coloured, white when prominent, while the numbers and clauses keep the surrounding colour. A
// control change with number 7, fixed channel 2 and fixed value 64 reads "Control Change #7 on
// channel 2, when value is 64".
TriggerText midiMessageTitle(const MD& trigger, bool prominent, bool suppressChannel) {
    const TriggerColor kindColor = prominent ? TriggerColor::white : midiKindColor(trigger.kind());
    TriggerText text;
    // Adds nothing unless the channel is a fixed value, so a trigger open to other channels
    // doesn't mention one. The number travels as the argument, which keeps one string-table key
    // for all channels.
    auto channelClause = [&] {
        if (suppressChannel) return;
        if (auto channel = trigger.channel(); channel && channel->matchedValue())
            text.push_back({" on channel %u", true, false, true, false, std::nullopt,
                            std::to_string(int(channel->matchedValue()->value))});
    };
    // The payload pointers double as the type test: a null one passes on to the next branch. On
    // and off notes share a payload, so the kind tells them apart.
    if (auto* note = trigger.notePayload()) {
        text.push_back(literal("Note ", kindColor));
        text.push_back(verbatim(noteNameText(note->pitch.value)));
        text.push_back(literal(" "));
        text.push_back(literal(trigger.kind() == MD::Kind::noteOn ? "On" : "Off", kindColor));
        channelClause();
        if (auto* v = note->velocity.matchedValue()) {
            text.push_back(bodyLiteral(", when velocity is "));
            text.push_back(bold(std::to_string(int(v->value))));
        } else if (note->velocity.variableType()) {
            text.push_back(bodyLiteral(", sets "));
            text.push_back(bold("$value"));
        }
    } else if (auto* cc = trigger.controlChangePayload()) {
        text.push_back(literal("Control Change", kindColor));
        text.push_back(verbatim(" #" + std::to_string(int(cc->number.value))));
        channelClause();
        if (auto* v = cc->value.matchedValue()) {
            text.push_back(bodyLiteral(", when value is "));
            text.push_back(bold(std::to_string(int(v->value))));
        } else {
            text.push_back(bodyLiteral(", sets "));
            text.push_back(bold(cc->value.variableType() == MD::Ty::uint8Relative ? "$value{relative}" : "$value"));
        }
    } else if (auto* pc = trigger.programChangePayload()) {
        text.push_back(literal("Program Change", kindColor));
        text.push_back(verbatim(" #" + std::to_string(int(pc->preset.value))));
        channelClause();
    } else {
        // Without a payload the kind alone decides, and anything but startSequence reads as a
        // stop.
        text.push_back(literal(trigger.kind() == MD::Kind::startSequence ? "Start Sequence" : "Stop Sequence", kindColor));
    }
    return text;
}

std::string midiMessageImageName(const MD& trigger) {
    switch (trigger.kind()) {
    case MD::Kind::noteOff:
    case MD::Kind::noteOn: return "pianokey";
    case MD::Kind::controlChange: return "gauge.with.needle";
    case MD::Kind::programChange: return "list.number";
    case MD::Kind::startSequence: return "play";
    case MD::Kind::stopSequence: return "stop";
    }
    return "play";
}

// Tints repeat the choices of midiKindColor, so a change of colour has to be made in both places
// to keep chips and titles alike.
MessageChip messageChip(const LearnedMessage& message) {
    // An ignored channel gives no value rather than a text, leaving the wording for "any" to
    // whoever shows the chip.
    auto channel = [](const IgnorableParameter<Int>& c) -> std::optional<std::string> {
        if (auto* n = c.matched()) return std::to_string(*n);
        return std::nullopt;
    };
    using K = LearnedMessage::Kind;
    switch (message.kind) {
    case K::noteOn:
    case K::noteOff: {
        // The kind selects which payload is dereferenced, so kind and payload must agree; the same
        // holds for the two cases below.
        const auto& n = *message.note();
        std::optional<std::string> velocity;
        if (auto* v = n.velocity.matched()) velocity = std::to_string(*v);
        // Pitch is a required parameter and always has a text; channel and velocity may be absent.
        return {message.kind == K::noteOn ? "Note On" : "Note Off",
                message.kind == K::noteOn ? TriggerColor::green : TriggerColor::orange,
                {{"Channel: ", channel(n.channel)}, {"Pitch: ", noteNameText(n.pitch.value)}, {"Velocity: ", velocity}}};
    }
    case K::controlChange: {
        const auto& c = *message.controlChange();
        std::optional<std::string> value;
        if (auto* v = c.value.matched()) value = std::to_string(*v);
        return {"Control Change", TriggerColor::pink,
                {{"Channel: ", channel(c.channel)}, {"Number: ", std::to_string(c.number.value)}, {"Value: ", value}}};
    }
    case K::programChange: {
        const auto& p = *message.programChange();
        return {"Program Change", TriggerColor::purple,
                {{"Channel: ", channel(p.channel)}, {"Preset: ", std::to_string(p.preset.value)}}};
    }
    // Sequence messages have no parameters, so the chip is just its kind line.
    case K::startSequence: return {"Start Sequence", TriggerColor::brown, {}};
    case K::stopSequence: return {"Stop Sequence", TriggerColor::brown, {}};
    }
    return {"Start Sequence", TriggerColor::brown, {}};
}

}  // namespace TeskRemoteControl
