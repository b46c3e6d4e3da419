#pragma once

// The library's typed user-defaults keys and Boolean access through them. The key's
// text is what the user defaults store the value under.

#include <string>
#include <string_view>

#include "Platform/Error.h"
#include "Platform/UserDefaults.h"

struct TeskUserDefaultsKey {
    std::string_view rawValue;
    friend bool operator==(const TeskUserDefaultsKey&, const TeskUserDefaultsKey&) = default;
};

// Run every analysis even when the document has its results.
inline constexpr TeskUserDefaultsKey TeskUserDefaultsKeyForceMIRProcessing{"TeskForceMIRProcessing"};
// Always show the heads-up display instead of the window toolbar.
inline constexpr TeskUserDefaultsKey TeskUserDefaultsKeyAlwaysUseHeadsUpDisplay{"TeskAlwaysUseHeadsUpDisplay"};
inline constexpr TeskUserDefaultsKey TeskUserDefaultsKeyAutomaticallyPlaceWindows{"AutomaticallyPlaceWindows"};
inline constexpr TeskUserDefaultsKey TeskUserDefaultsKeyAutomaticWindowFrameWidthPercentage{
    "AutomaticWindowFrameWidthPercentage"};
inline constexpr TeskUserDefaultsKey TeskUserDefaultsKeyAutomaticWindowFrameHeightPercentage{
    "AutomaticWindowFrameHeightPercentage"};
// The user accepted the terms of use.
inline constexpr TeskUserDefaultsKey TeskUserDefaultsKeyAcceptedEULA{"AcceptedEULA"};
inline constexpr TeskUserDefaultsKey TeskUserDefaultsKeySongViewMode{"songViewMode"};
inline constexpr TeskUserDefaultsKey TeskUserDefaultsKeyChordsDisplay{"chordsDisplay"};
inline constexpr TeskUserDefaultsKey TeskUserDefaultsKeyNotationDisplay{"notationDisplay"};
inline constexpr TeskUserDefaultsKey TeskUserDefaultsKeyLeftHandedChords{"leftHandedChordShapes"};
inline constexpr TeskUserDefaultsKey TeskUserDefaultsKeyTimelinePositionDisplay{"TeskDefaultTimelinePositionDisplay"};
inline constexpr TeskUserDefaultsKey TeskUserDefaultsKeyChordsSize{"chordsSize"};

// The Boolean stored under the key; false when nothing is stored.
inline bool boolForKey(const Platform::UserDefaults& defaults, TeskUserDefaultsKey key) {
    return defaults.boolForKey(std::string(key.rawValue));
}

// Stores the Boolean under the key.
inline Platform::Status setBool(Platform::UserDefaults& defaults, bool value, TeskUserDefaultsKey key) {
    return defaults.setBool(value, std::string(key.rawValue));
}

// Removes every stored user default of the application (the registered
// defaults stay): a fresh start.
inline Platform::Status clearAllUserDefaults(Platform::UserDefaults& defaults) { return defaults.removeAllObjects(); }
