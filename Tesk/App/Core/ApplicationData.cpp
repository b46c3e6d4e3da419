/*
 * Fills the preference and version records with lambdas, over in-memory tables or over a user
 * defaults object. The preference lambdas hold their store by shared pointer, so copies of a
 * record read and write the same values and keep the store alive.
 */
#include "ApplicationData.h"

#include <unordered_map>

#include "Platform/UserDefaults.h"

#ifndef TESK_BUILD_VERSION
#error "TESK_BUILD_VERSION must name the build version"
#endif

PreferencesContext PreferencesContext::inMemory() {
    struct Tables {
        std::unordered_map<Key, std::string> strings;
        std::unordered_map<Key, std::int64_t> integers;
    };
    auto tables = std::make_shared<Tables>();
    return PreferencesContext{
        [tables](const Key& key) -> std::optional<std::string> {
            auto it = tables->strings.find(key);
            if (it == tables->strings.end()) return std::nullopt;
            return it->second;
        },
        [tables](const Key& key, const std::string& value) { tables->strings[key] = value; },
        [tables](const Key& key) -> std::optional<std::int64_t> {
            auto it = tables->integers.find(key);
            if (it == tables->integers.end()) return std::nullopt;
            return it->second;
        },
        [tables](const Key& key, std::int64_t value) { tables->integers[key] = value; },
    };
}

PreferencesContext PreferencesContext::over(std::shared_ptr<Platform::UserDefaults> defaults) {
    // The write results are dropped because the record's write callables return void; a caller is
    // not told of a failed write.
    return PreferencesContext{
        [defaults](const Key& key) { return defaults->stringForKey(key.rawValue); },
        [defaults](const Key& key, const std::string& value) { (void)defaults->setObject(value, key.rawValue); },
        [defaults](const Key& key) -> std::optional<std::int64_t> {
            // The object is looked up before the integer so that an absent key reads as none and
            // stays distinct from a stored 0.
            auto value = defaults->objectForKey(key.rawValue);
            // Only a stored number reads as an integer; text does not.
            if (!value || !value->is_number()) return std::nullopt;
            return defaults->integerForKey(key.rawValue);
        },
        [defaults](const Key& key, std::int64_t value) { (void)defaults->setInteger(value, key.rawValue); },
    };
}

PreferencesContext PreferencesContext::live() {
    // Built once, on the first call; later calls return copies that share the same defaults
    // object.
    static const PreferencesContext shared = over(Platform::UserDefaults::standardUserDefaults());
    return shared;
}

VersionContext VersionContext::fixed(std::string version) {
    // The lambda owns the text and returns a copy on each call, so the record does not depend on
    // the caller's string.
    return VersionContext{[version = std::move(version)] { return version; }};
}

VersionContext VersionContext::live() {
    return fixed(TESK_BUILD_VERSION);
}
