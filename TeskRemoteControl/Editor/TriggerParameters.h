#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "TeskRemoteControl/TeskRemoteCommandDescriptor.h"

// How a MIDI trigger's editors hold each parameter: a fixed value, any value
// (ignored) or a variable that feeds the commands; and what their pickers offer.

namespace TeskRemoteControl {

struct IgnoredParameter {
    friend bool operator==(const IgnoredParameter&, const IgnoredParameter&) = default;
};
struct VariableParameter {
    friend bool operator==(const VariableParameter&, const VariableParameter&) = default;
};

template <typename V>
struct IgnorableParameter {
    std::variant<IgnoredParameter, V> storage;
    static IgnorableParameter ignored() { return {IgnoredParameter{}}; }
    static IgnorableParameter matches(V value) { return {std::move(value)}; }
    const V* matched() const { return std::get_if<V>(&storage); }
    bool isIgnored() const { return std::holds_alternative<IgnoredParameter>(storage); }
    friend bool operator==(const IgnorableParameter&, const IgnorableParameter&) = default;
};

template <typename V>
struct IgnorableVariableParameter {
    std::variant<IgnoredParameter, V, VariableParameter> storage;
    static IgnorableVariableParameter ignored() { return {IgnoredParameter{}}; }
    static IgnorableVariableParameter matches(V value) { return {std::move(value)}; }
    static IgnorableVariableParameter variable() { return {VariableParameter{}}; }
    const V* matched() const { return std::get_if<V>(&storage); }
    bool isIgnored() const { return std::holds_alternative<IgnoredParameter>(storage); }
    bool isVariable() const { return std::holds_alternative<VariableParameter>(storage); }
    friend bool operator==(const IgnorableVariableParameter&, const IgnorableVariableParameter&) = default;
};

template <typename V>
struct RequiredVariableParameter {
    std::variant<V, VariableParameter> storage;
    static RequiredVariableParameter matches(V value) { return {std::move(value)}; }
    static RequiredVariableParameter variable() { return {VariableParameter{}}; }
    const V* matched() const { return std::get_if<V>(&storage); }
    bool isVariable() const { return std::holds_alternative<VariableParameter>(storage); }
    friend bool operator==(const RequiredVariableParameter&, const RequiredVariableParameter&) = default;
};

template <typename V>
struct RequiredParameter {
    V value{};
    friend bool operator==(const RequiredParameter&, const RequiredParameter&) = default;
};

using Int = std::int64_t;
using IntRange = ClosedRange<Int>;

// The entry text of a case: "Any", "Constant" or "Variable" (string-table keys).
template <typename P>
std::string parameterCaseTitle(const P& parameter) {
    if (parameter.matched()) return "Constant";
    if constexpr (requires { parameter.isVariable(); })
        if (parameter.isVariable()) return "Variable";
    return "Any";
}

// What a case picker shows: its entries (one per option, in order), the entry
// chosen for a value (a fixed value counts as the fixed entry, which carries
// the range's lower end), and whether the "=" row of fixed values is there.
// Choosing an entry stores the entry itself; choosing n in the "=" row stores
// a fixed n.
template <typename P>
struct CaseParameterPicker {
    std::string name;
    IntRange valueRange;
    std::vector<P> options;

    std::vector<std::string> entryTitles() const {
        std::vector<std::string> titles;
        for (const P& option : options) titles.push_back(parameterCaseTitle(option));
        return titles;
    }
    std::optional<std::size_t> chosenEntry(const P& value) const {
        const P normalised = value.matched() ? P::matches(valueRange.lowerBound) : value;
        for (std::size_t i = 0; i < options.size(); ++i)
            if (options[i] == normalised) return i;
        return std::nullopt;
    }
    bool showsValueRow(const P& value) const { return value.matched() != nullptr; }
    // The fixed value the "=" row shows as chosen.
    Int valueRowChoice(const P& value) const { return value.matched() ? *value.matched() : valueRange.lowerBound; }
};

// A picker over listed values (pitch, controller number, preset), each entry
// titled by `transform`; the value is chosen when it equals an entry.
struct RequiredParameterPicker {
    std::string name;
    IntRange valueRange;
    std::vector<RequiredParameter<Int>> options;
    std::string (*transform)(Int);

    std::optional<std::size_t> chosenEntry(const RequiredParameter<Int>& value) const {
        for (std::size_t i = 0; i < options.size(); ++i)
            if (options[i] == value) return i;
        return std::nullopt;
    }
    // Every value of the range, ascending.
    static std::vector<RequiredParameter<Int>> everyValue(IntRange range) {
        std::vector<RequiredParameter<Int>> values;
        for (Int v = range.lowerBound; v <= range.upperBound; ++v) values.push_back({v});
        return values;
    }
};

// The plain decimal text of a number.
std::string decimalText(Int value);
// The note name of a pitch (C4 for 60); a number in brackets when it has none.
std::string noteNameText(Int pitch);

}  // namespace TeskRemoteControl
