/*
 * Keeps one strip selected out of a fixed list and carries that choice across launches through a
 * preferences store. The constructor resolves the stored identifier to an index; later changes go
 * through the setter, which posts a notification and then writes the new identifier back.
 * selectionChanges turns those notifications into a signal that also follows replacement of the
 * whole data source.
 */
#include "ControlStripDataSource.h"

#include "Platform/Assert.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"

std::optional<std::string> PreferencesManager::preferredString(const PreferencesKey& key) const {
    auto value = preferredValue(key);
    // The type is checked before get, which throws in nlohmann::json when a non-string value is
    // read as a string.
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

UserDefaultsPreferences::UserDefaultsPreferences(std::shared_ptr<Platform::UserDefaults> defaults)
    : defaults_(std::move(defaults)) {}

void UserDefaultsPreferences::storePreferredValue(const nlohmann::json& value, const PreferencesKey& key) {
    (void)defaults_->setObject(value, key.rawValue);
}

std::optional<nlohmann::json> UserDefaultsPreferences::preferredValue(const PreferencesKey& key) const {
    return defaults_->objectForKey(key.rawValue);
}

ControlStripDataSource::ControlStripDataSource(ID identifier, std::vector<std::shared_ptr<ControlStripElement>> strips,
                                               std::shared_ptr<PreferencesManager> preferences)
    : identifier_(std::move(identifier)), preferences_(std::move(preferences)), strips_(std::move(strips)) {
    PLATFORM_ASSERT(!strips_.empty());
    // Searches by identifier, since a stored position would point at another strip once the list
    // is reordered. The first match wins, and a strip without an identifier never matches.
    auto indexOf = [&](const std::string& wanted) -> std::optional<std::int64_t> {
        for (std::size_t i = 0; i < strips_.size(); ++i)
            if (strips_[i]->stripIdentifier() == wanted) return std::int64_t(i);
        return std::nullopt;
    };
    // A stored identifier that is no longer in the list counts as no choice and falls through to
    // "speed", then to index 0. The result is assigned directly, so construction neither posts nor
    // stores anything.
    std::optional<std::int64_t> chosen;
    if (auto stored = preferences_ ? preferences_->preferredString(preferencesKey(identifier_)) : std::nullopt)
        chosen = indexOf(*stored);
    if (!chosen) chosen = indexOf("speed");
    selected_ = chosen.value_or(0);
}

void ControlStripDataSource::setIndexOfSelectedControlStrip(std::int64_t index) {
    // Returning early keeps a repeated selection from posting again and rewriting the preference.
    if (index == selected_) return;
    PLATFORM_ASSERT(index >= 0 && std::size_t(index) < strips_.size());
    selected_ = index;
    // Posted after selected_ is updated, so observers that query the data source see the new
    // strip.
    Platform::NotificationCenter::defaultCenter().post(ControlStripDataSourceDidChangeCurrentControlStrip, this);
    // Reads selected_ afresh: if an observer picked another strip during the post, that later
    // choice is the one stored. Without a preferences store the selection still works but isn't
    // remembered.
    if (auto identifier = strips_[std::size_t(selected_)]->stripIdentifier(); identifier && preferences_)
        preferences_->storePreferredValue(*identifier, preferencesKey(identifier_));
}

// The reference points into strips_, so it must not outlive the data source; copy the pointer to
// keep the strip longer.
const std::shared_ptr<ControlStripElement>& ControlStripDataSource::currentControlStrip() const {
    PLATFORM_ASSERT(!strips_.empty());
    return strips_[std::size_t(selected_)];
}

PreferencesKey ControlStripDataSource::preferencesKey(const ID& identifier) {
    return {"ControlStripDataSource_" + identifier.value + ".selectedControlStripIdentifier"};
}

Platform::Signal<std::shared_ptr<ControlStripDataSource>> selectionChanges(
    const Platform::Property<std::shared_ptr<ControlStripDataSource>>& dataSource) {
    using Source = std::shared_ptr<ControlStripDataSource>;
    return dataSource.producer().flatMapLatest([](const Source& source) {
        if (!source) return Platform::Signal<Source>([](auto observer) {
            observer(nullptr);
            return Platform::Subscription();
        });
        // The map holds the source weakly, so a notification handler doesn't by itself keep a
        // replaced source alive; if the source is gone, the value is null.
        auto changes = Platform::NotificationCenter::defaultCenter()
                           .signal(ControlStripDataSourceDidChangeCurrentControlStrip, source.get())
                           .map([weak = std::weak_ptr<ControlStripDataSource>(source)](const Platform::Notification&) {
                               return weak.lock();
                           });
        // Subscribes before delivering the current source, so a selection change made by the
        // observer during that first call is still reported.
        return Platform::Signal<Source>([source, changes](auto observer) {
            auto subscription = changes.observe(observer);
            observer(source);
            return subscription;
        });
    });
}
