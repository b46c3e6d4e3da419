#pragma once

// The control strips of one song view: an ordered list of strips, the one
// selected, and where that choice is remembered between launches.
//
// Main thread only (the announcement and the preference writes included).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Property.h"
#include "Platform/Signal.h"

namespace Platform {
class UserDefaults;
}

// What the strip machinery reads of one control set.
class ControlStripElement {
public:
    virtual ~ControlStripElement() = default;
    // Upper-case words ("CHORDS"); required for the selected strip.
    virtual std::optional<std::string> title() const = 0;
    // A stable lower-case word, unique within a data source: what is remembered.
    virtual std::optional<std::string> stripIdentifier() const = 0;
    // A one-line description for the strip's menu item.
    virtual std::optional<std::string> subheading() const = 0;
};

struct PreferencesKey {
    std::string rawValue;
    friend bool operator==(const PreferencesKey&, const PreferencesKey&) = default;
};

// A small typed store of remembered choices.
class PreferencesManager {
public:
    virtual ~PreferencesManager() = default;
    virtual void storePreferredValue(const nlohmann::json& value, const PreferencesKey& key) = 0;
    // The value under the key; none when nothing is stored.
    virtual std::optional<nlohmann::json> preferredValue(const PreferencesKey& key) const = 0;
    // The text under the key; none when the key holds nothing or another type.
    std::optional<std::string> preferredString(const PreferencesKey& key) const;
};

// The user defaults as a preferences store.
class UserDefaultsPreferences : public PreferencesManager {
public:
    explicit UserDefaultsPreferences(std::shared_ptr<Platform::UserDefaults> defaults);
    void storePreferredValue(const nlohmann::json& value, const PreferencesKey& key) override;
    std::optional<nlohmann::json> preferredValue(const PreferencesKey& key) const override;

private:
    std::shared_ptr<Platform::UserDefaults> defaults_;
};

// Posted on the default centre, object: the data source, after its selection changed.
inline constexpr const char* ControlStripDataSourceDidChangeCurrentControlStrip =
    "ControlStripDataSourceDidChangeCurrentControlStrip";

class ControlStripDataSource {
public:
    struct ID {
        std::string value;
        friend bool operator==(const ID&, const ID&) = default;
    };

    // Starts on the remembered strip, else on "speed", else on the first.
    // The list must not be empty and every strip must have an identifier.
    ControlStripDataSource(ID identifier, std::vector<std::shared_ptr<ControlStripElement>> strips,
                           std::shared_ptr<PreferencesManager> preferences);
    ControlStripDataSource(const ControlStripDataSource&) = delete;
    ControlStripDataSource& operator=(const ControlStripDataSource&) = delete;

    std::int64_t indexOfSelectedControlStrip() const { return selected_; }
    // A new index is announced, then remembered; the current one changes nothing.
    void setIndexOfSelectedControlStrip(std::int64_t index);
    const std::shared_ptr<ControlStripElement>& currentControlStrip() const;
    const std::vector<std::shared_ptr<ControlStripElement>>& controlStrips() const { return strips_; }
    const ID& identifier() const { return identifier_; }

    // "ControlStripDataSource_<id>.selectedControlStripIdentifier".
    static PreferencesKey preferencesKey(const ID& identifier);

private:
    std::int64_t selected_ = 0;
    ID identifier_;
    std::shared_ptr<PreferencesManager> preferences_;
    std::vector<std::shared_ptr<ControlStripElement>> strips_;
};

// The property's data source now and after each change, and again after each
// selection change it announces; null once for none.
Platform::Signal<std::shared_ptr<ControlStripDataSource>> selectionChanges(
    const Platform::Property<std::shared_ptr<ControlStripDataSource>>& dataSource);
