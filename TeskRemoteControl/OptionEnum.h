#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace TeskRemoteControl {

// The option enumerations of commands and descriptors carry a text raw value
// equal to their case name. Each one specialises OptionEnumCases with its
// cases in declaration order; the functions below work for all of them.
template <typename E>
struct OptionEnumCases;  // static constexpr std::array<std::pair<E, std::string_view>, N> cases;

template <typename E>
concept OptionEnum = requires { OptionEnumCases<E>::cases; };

template <OptionEnum E>
constexpr std::string_view rawValue(E value) {
    for (const auto& [c, name] : OptionEnumCases<E>::cases)
        if (c == value) return name;
    return {};
}

// Exact, case-sensitive match of a raw value; none for any other text.
template <OptionEnum E>
constexpr std::optional<E> fromRawValue(std::string_view text) {
    for (const auto& [c, name] : OptionEnumCases<E>::cases)
        if (name == text) return c;
    return std::nullopt;
}

template <OptionEnum E>
constexpr auto allCases() {
    constexpr auto& cases = OptionEnumCases<E>::cases;
    std::array<E, cases.size()> result{};
    for (std::size_t i = 0; i < cases.size(); ++i) result[i] = cases[i].first;
    return result;
}

// Hash of an option value: that of its raw value text.
template <OptionEnum E>
struct OptionEnumHash {
    std::size_t operator()(E value) const noexcept { return std::hash<std::string_view>{}(rawValue(value)); }
};

}  // namespace TeskRemoteControl
