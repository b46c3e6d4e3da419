/*
 * Compares the running version with the one stored at the last display; presenting the changelog
 * stores the running version, which turns the answer false until the version changes.
 */
#include "Changelog.h"

namespace {
const PreferencesContext::Key lastDisplayVersionKey = "ChangelogLastDisplayVersion";
}

ChangelogCheckContext ChangelogCheckContext::live(PreferencesContext preferences, VersionContext version) {
    return ChangelogCheckContext{
        [preferences, version] {
            std::string current = version.currentApplicationVersion();
            auto stored = preferences.readString(lastDisplayVersionKey);
            // The check itself writes here, so a second call finds equal versions and also answers
            // false.
            if (!stored) {
                preferences.writeString(lastDisplayVersionKey, current);
                return false;
            }
            return *stored != current;
        },
        [preferences, version] { preferences.writeString(lastDisplayVersionKey, version.currentApplicationVersion()); },
    };
}

ChangelogDisplayController ChangelogDisplayController::liveController() {
    return ChangelogDisplayController(ChangelogCheckContext::live(PreferencesContext::live(), VersionContext::live()));
}
