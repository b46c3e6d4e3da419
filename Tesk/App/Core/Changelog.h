#pragma once

// Whether the running version's list of changes is still unseen, and the
// record that it was shown. The document windows offer a "What's New" button
// while `hasChangelogUpdate` answers true.

#include <functional>

#include "ApplicationData.h"

struct ChangelogCheckContext {
    std::function<bool()> hasChangelogUpdate;
    std::function<void()> didPresentChangelog;

    // A fresh installation records its version and has nothing to show; any
    // other stored version than the running one (older or newer) means unseen.
    static ChangelogCheckContext live(PreferencesContext preferences, VersionContext version);
};

class ChangelogDisplayController {
public:
    explicit ChangelogDisplayController(ChangelogCheckContext context) : context_(std::move(context)) {}

    bool hasChangelogUpdate() const { return context_.hasChangelogUpdate(); }
    void didPresentChangelog() const { context_.didPresentChangelog(); }

    // A new controller over the live preferences and version; controllers share
    // the stored preference.
    static ChangelogDisplayController liveController();

    const ChangelogCheckContext& context() const { return context_; }

private:
    ChangelogCheckContext context_;
};

inline constexpr const char* TeskChangelogStatusDidChange = "TeskChangelogStatusDidChange";
