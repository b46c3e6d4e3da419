#pragma once

// The stored preferences and the running version as records of callables, so
// that small feature rules (the changelog, the review prompt) never reach the
// platform themselves and are tested with in-memory values.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Platform {
class UserDefaults;
}

struct PreferencesContext {
    // A preference's name; written as a plain string literal at call sites.
    struct Key {
        std::string rawValue;
        Key(const char* text) : rawValue(text) {}
        Key(std::string text) : rawValue(std::move(text)) {}
        friend bool operator==(const Key&, const Key&) = default;
    };

    std::function<std::optional<std::string>(const Key&)> readString;
    std::function<void(const Key&, const std::string&)> writeString;
    std::function<std::optional<std::int64_t>(const Key&)> readInt;
    std::function<void(const Key&, std::int64_t)> writeInt;

    // Fresh text and integer tables, kept apart; copies of the record share them.
    static PreferencesContext inMemory();
    // The process's user defaults.
    static PreferencesContext live();
    // The same rules over another defaults object (tests).
    static PreferencesContext over(std::shared_ptr<Platform::UserDefaults> defaults);
};

template <>
struct std::hash<PreferencesContext::Key> {
    std::size_t operator()(const PreferencesContext::Key& key) const noexcept {
        return std::hash<std::string>()(key.rawValue);
    }
};

struct VersionContext {
    std::function<std::string()> currentApplicationVersion;

    // Answers `version` on every call.
    static VersionContext fixed(std::string version);
    // The build version of this application.
    static VersionContext live();
};
