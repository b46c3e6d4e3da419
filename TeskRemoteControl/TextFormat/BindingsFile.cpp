#include "TeskRemoteControl/TextFormat/BindingsFile.h"

#include <optional>
#include <utility>

#include "TeskRemoteControl/TextFormat/CommandGrammar.h"
#include "TeskRemoteControl/TextFormat/KeyboardMessageGrammar.h"
#include "TeskRemoteControl/TextFormat/MIDIMessageGrammar.h"
#include "TeskRemoteControl/TextFormat/SharedParsers.h"

namespace TeskRemoteControl {

namespace {

using TextFormat::Scanner;
using TextFormat::WhitespaceConfiguration;
using Commands = std::vector<TeskRemoteCommandDescriptor>;

bool lineBreaks(Scanner& scanner) {
    return scanner.whitespace(WhitespaceConfiguration::vertical, 1);
}
bool oneLineBreak(Scanner& scanner) {
    return scanner.whitespace(WhitespaceConfiguration::vertical, 1, 1);
}
void anyWhitespace(Scanner& scanner) {
    scanner.whitespace(WhitespaceConfiguration::all, 0);
}
void horizontalWhitespace(Scanner& scanner) {
    scanner.whitespace(WhitespaceConfiguration::horizontal, 0);
}

// A list: elements with separators between them, then the terminator. A
// separator that matched before an element that did not is given back.
template <typename T, typename Element, typename Separator, typename Terminator>
std::optional<std::vector<T>> parseList(Scanner& scanner, Element element, Separator separator, Terminator terminator) {
    const std::size_t start = scanner.position();
    std::vector<T> items;
    std::size_t afterLast = start;
    while (true) {
        const std::size_t mark = scanner.position();
        std::optional<T> item = element(scanner);
        if (!item) {
            scanner.reset(mark);
            break;
        }
        items.push_back(std::move(*item));
        afterLast = scanner.position();
        if (!separator(scanner)) break;
    }
    scanner.reset(afterLast);
    if (!terminator(scanner)) {
        scanner.reset(start);
        return std::nullopt;
    }
    return items;
}

// The layout both binding kinds share, with the trigger as its parameter:
//     TRIGGER {
//       COMMAND
//     }
template <typename TriggerGrammar>
struct BindingSequence {
    TriggerGrammar trigger;

    template <typename Trigger = decltype(*std::declval<TriggerGrammar>().parse(std::declval<Scanner&>()))>
    std::optional<std::pair<std::decay_t<Trigger>, Commands>> parse(Scanner& scanner) const {
        const std::size_t start = scanner.position();
        auto triggerValue = trigger.parse(scanner);
        std::optional<Commands> commands;
        if (triggerValue) {
            SharedParsers::FlexibleWhitespace{1, WhitespaceConfiguration::horizontal}.parse(scanner);
            if (scanner.literal("{") && lineBreaks(scanner))
                commands = parseList<TeskRemoteCommandDescriptor>(
                    scanner,
                    [](Scanner& s) {
                        SharedParsers::FlexibleWhitespace{2, WhitespaceConfiguration::horizontal}.parse(s);
                        auto command = TeskRemoteCommandDescriptorParsers::CommandParser{}.parse(s);
                        if (command) horizontalWhitespace(s);
                        return command;
                    },
                    lineBreaks,
                    [](Scanner& s) { return oneLineBreak(s) && (anyWhitespace(s), true) && s.literal("}"); });
        }
        if (!commands) {
            scanner.reset(start);
            return std::nullopt;
        }
        return std::make_pair(std::move(*triggerValue), std::move(*commands));
    }

    template <typename Trigger>
    Platform::Status print(const Trigger& triggerValue, const Commands& commands, std::string& out) const {
        if (commands.empty())
            return TextFormat::printError("A binding needs at least one command: a binding without commands "
                                          "would not read back");
        std::string text;
        if (auto status = trigger.print(triggerValue, text); !status) return status;
        SharedParsers::FlexibleWhitespace{1, WhitespaceConfiguration::horizontal}.print(text);
        text += "{\n";
        for (std::size_t i = 0; i < commands.size(); ++i) {
            if (i > 0) text += "\n";
            SharedParsers::FlexibleWhitespace{2, WhitespaceConfiguration::horizontal}.print(text);
            if (auto status = TeskRemoteCommandDescriptorParsers::CommandParser{}.print(commands[i], text); !status)
                return status;
        }
        text += "\n}";
        out += text;
        return {};
    }
};

const BindingSequence<KeyboardMessageParsers::MacKeyboardMessage> keyboardBinding{};
const BindingSequence<MIDIMessageParsers::Descriptor> midiBinding{};

}  // namespace

namespace TeskRemoteCommandBindingDescriptorParsers {

std::optional<TeskRemoteCommandBindingDescriptor> CommandBindingParser::parse(Scanner& scanner) const {
    if (auto keyboard = keyboardBinding.parse(scanner))
        return TeskKeyboardCommandBindingDescriptor(std::move(keyboard->first), std::move(keyboard->second));
    if (auto midi = midiBinding.parse(scanner))
        return TeskMIDICommandBindingDescriptor(std::move(midi->first), std::move(midi->second));
    return std::nullopt;
}

Platform::Status CommandBindingParser::print(const TeskRemoteCommandBindingDescriptor& binding, std::string& out) const {
    if (const auto* keyboard = binding.asKeyboard()) return keyboardBinding.print(keyboard->trigger, keyboard->commands, out);
    const auto* midi = binding.asMIDI();
    return midiBinding.print(midi->trigger, midi->commands, out);
}

}  // namespace TeskRemoteCommandBindingDescriptorParsers

Platform::Result<std::vector<TeskRemoteCommandBindingDescriptor>> parseCommandBindings(std::string_view text) {
    Scanner scanner(text);
    auto bindings = parseList<TeskRemoteCommandBindingDescriptor>(
        scanner, [](Scanner& s) { return TeskRemoteCommandBindingDescriptorParsers::CommandBindingParser{}.parse(s); },
        [](Scanner& s) { return lineBreaks(s) && (anyWhitespace(s), true); },
        [](Scanner& s) { return (anyWhitespace(s), true) && s.end(); });
    if (!bindings) return scanner.error();
    return std::move(*bindings);
}

Platform::Result<std::string> printCommandBindings(const std::vector<TeskRemoteCommandBindingDescriptor>& bindings) {
    std::string text;
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        if (i > 0) text += "\n\n";
        if (auto status = TeskRemoteCommandBindingDescriptorParsers::CommandBindingParser{}.print(bindings[i], text);
            !status)
            return TextFormat::printError("Binding " + std::to_string(i + 1) + ": " +
                                          status.error().localizedDescription);
    }
    return text;
}

namespace {

// "# " and the label up to the line feed; the label keeps any trailing spaces
// and a carriage return.
std::optional<std::string> parseGroupHeader(Scanner& scanner) {
    const std::size_t start = scanner.position();
    if (!(scanner.literal("#") && scanner.whitespace(WhitespaceConfiguration::horizontal, 1))) {
        scanner.reset(start);
        return std::nullopt;
    }
    const auto rest = scanner.rest();
    const auto length = std::min(rest.find('\n'), rest.size());
    scanner.reset(scanner.position() + length);
    if (!oneLineBreak(scanner)) {
        scanner.reset(start);
        return std::nullopt;
    }
    return std::string(rest.substr(0, length));
}

std::optional<TeskRemoteCommandDescriptorGroup> parseGroup(Scanner& scanner) {
    auto label = parseGroupHeader(scanner);
    if (!label) return std::nullopt;
    auto commands = parseList<TeskRemoteCommandDescriptor>(
        scanner,
        [](Scanner& s) -> std::optional<TeskRemoteCommandDescriptor> {
            if (s.startsWith("#")) return std::nullopt;  // the next group's header
            auto command = TeskRemoteCommandDescriptorParsers::CommandParser{}.parse(s);
            if (command) horizontalWhitespace(s);
            return command;
        },
        lineBreaks, [](Scanner&) { return true; });
    return TeskRemoteCommandDescriptorGroup{std::move(*label), std::move(*commands)};
}

}  // namespace

Platform::Result<TeskRemoteCommandDescriptorCollection> parseCommandDescriptorCollection(std::string_view text) {
    Scanner scanner(text);
    auto groups = parseList<TeskRemoteCommandDescriptorGroup>(
        scanner, parseGroup, [](Scanner& s) { return lineBreaks(s) && (anyWhitespace(s), true); },
        [](Scanner& s) { return (anyWhitespace(s), true) && s.end(); });
    if (!groups) return scanner.error();
    return TeskRemoteCommandDescriptorCollection{std::move(*groups)};
}

Platform::Result<std::string> printCommandDescriptorCollection(const TeskRemoteCommandDescriptorCollection& collection) {
    std::string text;
    for (std::size_t i = 0; i < collection.groups.size(); ++i) {
        const auto& group = collection.groups[i];
        if (group.label.find('\n') != std::string::npos)
            return TextFormat::printError("The group label " + TextFormat::quoted(group.label) +
                                          " cannot be saved: it holds a line break");
        // The gap after "#" reads every space or tab, so the label would lose them.
        if (TextFormat::isHorizontalWhitespace(TextFormat::decodeUTF8(group.label, 0).codePoint))
            return TextFormat::printError("The group label " + TextFormat::quoted(group.label) +
                                          " cannot be saved: it begins with a space or tab");
        if (i > 0) text += "\n";
        text += "# " + group.label + "\n";
        for (std::size_t j = 0; j < group.commands.size(); ++j) {
            if (j > 0) text += "\n";
            if (auto status = TeskRemoteCommandDescriptorParsers::CommandParser{}.print(group.commands[j], text); !status)
                return status.error();
        }
    }
    return text;
}

}  // namespace TeskRemoteControl
