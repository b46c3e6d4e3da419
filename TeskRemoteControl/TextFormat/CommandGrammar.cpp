#include "TeskRemoteControl/TextFormat/CommandGrammar.h"

#include <algorithm>
#include <tuple>
#include <type_traits>
#include <vector>

#include "TeskRemoteControl/OptionEnum.h"
#include "TeskRemoteControl/TextFormat/SharedParsers.h"

namespace TeskRemoteControl::TeskRemoteCommandDescriptorParsers {

namespace {

using TextFormat::quoted;
using TextFormat::Scanner;
using TextFormat::WhitespaceConfiguration;
using D = TeskRemoteCommandDescriptor;
using Ty = D::Ty;

constexpr std::string_view variableKeyword = "$value";

std::string_view tyName(const Ty& type) {
    switch (type.kind) {
    case Ty::Kind::percentageInRange: return "percentageInRange";
    case Ty::Kind::integerInRange: return "integerInRange";
    case Ty::Kind::floatingPointInRange: return "floatingPointInRange";
    case Ty::Kind::percentage: return "percentage";
    case Ty::Kind::integer: return "integer";
    case Ty::Kind::floatingPoint: return "floatingPoint";
    case Ty::Kind::boolean: return "boolean";
    }
    return "unknown";
}

// Value kinds. Each has a parse and a print of the same text; a parameter tries
// its variable first, then its constant ("$" never begins a constant).

bool parseTruthValue(Scanner& scanner, bool& value) {
    if (scanner.startsWith("true")) return scanner.literal("true"), value = true, true;
    if (scanner.startsWith("false")) return scanner.literal("false"), value = false, true;
    scanner.expected("\"true\" or \"false\"");
    return false;
}

void printTruthValue(bool value, std::string& out) {
    out += value ? "true" : "false";
}

// "$value", then for integer and percentage parameters an optional range. A
// range that is malformed or has lower >= upper is left unread, so the command
// then fails at "[".
template <typename T>
std::optional<Ty> parseVariable(Scanner& scanner) {
    if (!scanner.literal(variableKeyword)) return std::nullopt;
    if constexpr (std::is_same_v<T, D::Boolean>) {
        return Ty::boolean();
    } else {
        constexpr bool percent = std::is_same_v<T, D::Percentage>;
        if (const auto range = SharedParsers::ClosedRangeExpression{}.parse(scanner))
            return percent ? Ty::percentageInRange(*range) : Ty::integerInRange(*range);
        return percent ? Ty::percentage() : Ty::integer();
    }
}

template <typename T>
Platform::Status printVariable(const Ty& type, std::string& out) {
    const auto refuse = [&](std::string_view kind) {
        return TextFormat::printError("a " + std::string(kind) + " parameter cannot be saved with a variable of type " +
                                      std::string(tyName(type)));
    };
    if constexpr (std::is_same_v<T, D::Boolean>) {
        if (type.kind != Ty::Kind::boolean) return refuse("Boolean");
        out += variableKeyword;
        return {};
    } else {
        constexpr bool percent = std::is_same_v<T, D::Percentage>;
        const auto plain = percent ? Ty::Kind::percentage : Ty::Kind::integer;
        const auto ranged = percent ? Ty::Kind::percentageInRange : Ty::Kind::integerInRange;
        if (type.kind != plain && type.kind != ranged) return refuse(percent ? "percentage" : "integer");
        std::string text(variableKeyword);
        if (type.kind == ranged)
            if (auto status = SharedParsers::ClosedRangeExpression{}.print(type.integerRange, text); !status)
                return status;
        out += text;
        return {};
    }
}

template <typename T>
std::optional<T> parseConstant(Scanner& scanner) {
    if constexpr (std::is_same_v<T, D::Boolean>) {
        bool value = false;
        if (!parseTruthValue(scanner, value)) return std::nullopt;
        return D::Boolean{value};
    } else if constexpr (std::is_same_v<T, D::Percentage>) {
        const std::size_t start = scanner.position();
        const auto number = scanner.integer();
        if (!number || !scanner.literal("%")) return scanner.reset(start), std::nullopt;
        return D::Percentage{*number};
    } else {
        return scanner.integer();
    }
}

template <typename T>
void printConstant(const T& value, std::string& out) {
    if constexpr (std::is_same_v<T, D::Boolean>)
        printTruthValue(value.rawValue, out);
    else if constexpr (std::is_same_v<T, D::Percentage>)
        out += std::to_string(value.rawValue) + "%";
    else
        out += std::to_string(value);
}

template <typename T>
std::optional<D::Parameter<T>> parseValue(Scanner& scanner, std::type_identity<D::Parameter<T>>) {
    if (scanner.startsWith(variableKeyword)) {
        const auto type = parseVariable<T>(scanner);
        if (!type) return std::nullopt;
        return D::Parameter<T>::variable(*type);
    }
    auto value = parseConstant<T>(scanner);
    if (!value) {
        scanner.expected(quoted(variableKeyword));
        return std::nullopt;
    }
    return D::Parameter<T>::constant(std::move(*value));
}

template <typename T>
Platform::Status printValue(const D::Parameter<T>& parameter, std::string& out) {
    if (const auto* value = parameter.constantValue()) {
        printConstant(*value, out);
        return {};
    }
    return printVariable<T>(*parameter.variableType(), out);
}

// Option values: their texts tried longest first, so that no text is taken for
// the beginning of a longer one.
template <OptionEnum E>
std::optional<E> parseValue(Scanner& scanner, std::type_identity<E>) {
    std::vector<std::pair<E, std::string_view>> cases(OptionEnumCases<E>::cases.begin(),
                                                      OptionEnumCases<E>::cases.end());
    std::stable_sort(cases.begin(), cases.end(),
                     [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
    for (const auto& [option, text] : cases)
        if (scanner.startsWith(text)) {
            scanner.literal(text);
            return option;
        }
    std::string expected;
    for (const auto& [option, text] : OptionEnumCases<E>::cases)
        expected += (expected.empty() ? "" : ", ") + quoted(text);
    scanner.expected("one of " + expected);
    return std::nullopt;
}

template <OptionEnum E>
Platform::Status printValue(E value, std::string& out) {
    out += rawValue(value);
    return {};
}

std::optional<bool> parseValue(Scanner& scanner, std::type_identity<bool>) {
    bool value = false;
    if (!parseTruthValue(scanner, value)) return std::nullopt;
    return value;
}

Platform::Status printValue(bool value, std::string& out) {
    printTruthValue(value, out);
    return {};
}

// One labelled parameter: label ":" a space or tab, then the value.
template <typename Case, typename V>
struct Field {
    using Value = V;
    std::string_view label;
    V Case::*member;
};

template <typename Case, typename V>
constexpr Field<Case, V> field(std::string_view label, V Case::*member) {
    return {label, member};
}

template <typename Case, typename V>
bool parseField(const Field<Case, V>& field, bool first, Scanner& scanner, std::optional<V>& value) {
    if (!first && !(scanner.literal(",") && scanner.whitespace(WhitespaceConfiguration::horizontal, 1))) return false;
    return scanner.literal(field.label) && scanner.literal(":") &&
           scanner.whitespace(WhitespaceConfiguration::horizontal, 1) &&
           (value = parseValue(scanner, std::type_identity<V>{})).has_value();
}

template <typename Case, typename V>
Platform::Status printField(const Field<Case, V>& field, bool first, const Case& payload, std::string& out) {
    if (!first) out += ", ";
    out += field.label;
    out += ": ";
    auto status = printValue(payload.*field.member, out);
    if (!status)
        return TextFormat::printError("\"" + std::string(field.label) + "\": " + status.error().localizedDescription);
    return status;
}

// One command of the table: its keyword and its parameters in their fixed order.
template <typename Case, typename... Fields>
struct Command {
    using Payload = Case;
    std::string_view name;
    std::tuple<Fields...> parameters;

    std::optional<Case> parse(Scanner& scanner) const {
        const std::size_t start = scanner.position();
        std::tuple<std::optional<typename Fields::Value>...> values;
        bool ok = scanner.literal(name) && scanner.literal("(");
        if (ok) {
            if constexpr (sizeof...(Fields) == 0) {
                scanner.whitespace(WhitespaceConfiguration::all, 0);
            } else {
                ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
                    return (parseField(std::get<I>(parameters), I == 0, scanner, std::get<I>(values)) && ...);
                }(std::index_sequence_for<Fields...>{});
            }
        }
        if (!(ok && scanner.literal(")"))) {
            scanner.reset(start);
            return std::nullopt;
        }
        // The fields are listed in the payload's member order.
        return std::apply([](auto&... value) { return Case{std::move(*value)...}; }, values);
    }

    Platform::Status print(const Case& payload, std::string& out) const {
        std::string text(name);
        text += "(";
        bool first = true;
        Platform::Status status;
        std::apply(
            [&](const auto&... fields) {
                ((status = status ? printField(fields, std::exchange(first, false), payload, text) : status), ...);
            },
            parameters);
        if (!status)
            return TextFormat::printError("Cannot save the command " + std::string(name) + ": " +
                                          status.error().localizedDescription);
        out += text + ")";
        return {};
    }
};

template <typename Case, typename... Fields>
constexpr Command<Case, Fields...> command(std::string_view name, Fields... fields) {
    return {name, {fields...}};
}

// The command table, in the order the commands are tried: families Playback,
// Playhead, Speed, TranscriptionPlayhead, GoTo, Mixer, Transpose, Freezer,
// Selectable, Metronome, Pitch, Region. "toggleMetronome" and "setMetronome"
// are prefixes of later keywords; "(" right after the keyword tells them apart.
const auto& commandTable() {
    static const auto table = std::make_tuple(
        // Playback
        command<D::SetPlayback>("setPlayback", field("active", &D::SetPlayback::active)),
        command<D::TogglePlayback>("togglePlayback"),
        // Playhead
        command<D::MovePlayheadMilliseconds>("movePlayheadMilliseconds",
                                             field("delta", &D::MovePlayheadMilliseconds::delta)),
        command<D::MovePlayheadSeconds>("movePlayheadSeconds", field("delta", &D::MovePlayheadSeconds::delta)),
        command<D::MovePlayheadBeats>("movePlayheadBeats", field("delta", &D::MovePlayheadBeats::delta)),
        command<D::MovePlayheadBars>("movePlayheadBars", field("delta", &D::MovePlayheadBars::delta)),
        // Speed
        command<D::SetSpeed>("setSpeed", field("to", &D::SetSpeed::to)),
        command<D::ChangeSpeed>("changeSpeed", field("by", &D::ChangeSpeed::by)),
        // Transcription playhead
        command<D::SetTranscriptionPlayhead>("setTranscriptionPlayhead",
                                             field("active", &D::SetTranscriptionPlayhead::active)),
        command<D::ToggleTranscriptionPlayhead>("toggleTranscriptionPlayhead"),
        command<D::PlaceTranscriptionPlayhead>("placeTranscriptionPlayhead"),
        // Go to
        command<D::GoToNextEntry>("goToNextEntry", field("in", &D::GoToNextEntry::in)),
        command<D::GoToPreviousEntry>("goToPreviousEntry", field("in", &D::GoToPreviousEntry::in)),
        command<D::GoToSongBoundary>("goToSongBoundary", field("at", &D::GoToSongBoundary::at)),
        // Mixer
        command<D::SetVolume>("setVolume", field("of", &D::SetVolume::of), field("to", &D::SetVolume::to)),
        command<D::ChangeVolume>("changeVolume", field("of", &D::ChangeVolume::of), field("by", &D::ChangeVolume::by)),
        command<D::MuteVolume>("muteVolume", field("of", &D::MuteVolume::of)),
        command<D::RestoreVolume>("restoreVolume", field("of", &D::RestoreVolume::of)),
        command<D::ToggleMute>("toggleMute", field("of", &D::ToggleMute::of)),
        // Transpose
        command<D::SetTransposeInterval>("setTransposeInterval", field("to", &D::SetTransposeInterval::to)),
        command<D::ChangeTransposeInterval>("changeTransposeInterval", field("by", &D::ChangeTransposeInterval::by)),
        command<D::ResetKey>("resetKey"),
        // Freezer
        command<D::SetFreezer>("setFreezer", field("active", &D::SetFreezer::active)),
        command<D::ToggleFreezer>("toggleFreezer"),
        // Selectable
        command<D::SelectNext>("selectNext", field("in", &D::SelectNext::in)),
        command<D::SelectPrevious>("selectPrevious", field("in", &D::SelectPrevious::in)),
        command<D::ClearSelection>("clearSelection", field("in", &D::ClearSelection::in)),
        command<D::DeleteSelectedEntry>("deleteSelectedEntry", field("in", &D::DeleteSelectedEntry::in)),
        command<D::CreateNewEntry>("createNewEntry", field("in", &D::CreateNewEntry::in),
                                   field("snapTo", &D::CreateNewEntry::snapTo),
                                   field("select", &D::CreateNewEntry::select)),
        // Metronome
        command<D::ToggleMetronome>("toggleMetronome"),
        command<D::SetMetronome>("setMetronome", field("active", &D::SetMetronome::active)),
        command<D::ToggleMetronomeAccentsDownbeat>("toggleMetronomeAccentsDownbeat"),
        command<D::SetMetronomeDownbeats>("setMetronomeDownbeats", field("accented", &D::SetMetronomeDownbeats::accented)),
        command<D::SetMetronomeCountIn>("setMetronomeCountIn", field("to", &D::SetMetronomeCountIn::to)),
        // Pitch
        command<D::SetPitchAdjustment>("setPitchAdjustment", field("to", &D::SetPitchAdjustment::to)),
        command<D::ChangePitchAdjustment>("changePitchAdjustment", field("by", &D::ChangePitchAdjustment::by)),
        command<D::ResetPitchAdjustment>("resetPitchAdjustment"),
        // Region
        command<D::ResizeRegion>("resizeRegion", field("at", &D::ResizeRegion::at), field("by", &D::ResizeRegion::by),
                                 field("snapTo", &D::ResizeRegion::snapTo),
                                 field("onCollision", &D::ResizeRegion::onCollision)),
        command<D::ShiftRegion>("shiftRegion", field("by", &D::ShiftRegion::by), field("snapTo", &D::ShiftRegion::snapTo),
                                field("onCollision", &D::ShiftRegion::onCollision)));
    static_assert(std::tuple_size_v<std::decay_t<decltype(table)>> == D::caseCount);
    return table;
}

}  // namespace

std::optional<TeskRemoteCommandDescriptor> CommandParser::parse(Scanner& scanner) const {
    const std::size_t start = scanner.position();
    const auto failuresBefore = scanner.saveFailures();
    std::optional<TeskRemoteCommandDescriptor> result;
    std::apply(
        [&](const auto&... commands) {
            ((result || (result = [&]() -> std::optional<TeskRemoteCommandDescriptor> {
                  if (auto payload = commands.parse(scanner)) return TeskRemoteCommandDescriptor(std::move(*payload));
                  return std::nullopt;
              }())),
             ...);
        },
        commandTable());
    if (!result && scanner.furthestFailure().offset <= start) {
        // Nothing got past the keyword: one message instead of 39.
        scanner.restoreFailures(failuresBefore);
        scanner.fail(start, "expected a command");
    }
    return result;
}

Platform::Status CommandParser::print(const TeskRemoteCommandDescriptor& command, std::string& out) const {
    return std::visit(
        [&](const auto& payload) {
            using Payload = std::decay_t<decltype(payload)>;
            Platform::Status status;
            std::apply(
                [&](const auto&... commands) {
                    (
                        [&] {
                            if constexpr (std::is_same_v<typename std::decay_t<decltype(commands)>::Payload, Payload>)
                                status = commands.print(payload, out);
                        }(),
                        ...);
                },
                commandTable());
            return status;
        },
        command.value);
}

}  // namespace TeskRemoteControl::TeskRemoteCommandDescriptorParsers

namespace TeskRemoteControl {

Platform::Result<std::string> printCommand(const TeskRemoteCommandDescriptor& command) {
    std::string text;
    if (auto status = TeskRemoteCommandDescriptorParsers::CommandParser{}.print(command, text); !status)
        return status.error();
    return text;
}

Platform::Result<TeskRemoteCommandDescriptor> parseCommand(std::string_view text) {
    TextFormat::Scanner scanner(text);
    auto command = TeskRemoteCommandDescriptorParsers::CommandParser{}.parse(scanner);
    if (!command || !scanner.end()) return scanner.error();
    return std::move(*command);
}

}  // namespace TeskRemoteControl
