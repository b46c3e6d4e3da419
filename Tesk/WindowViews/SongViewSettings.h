#pragma once

// What the toolbar's song view settings show that the editors own: the
// instrument catalogue with the user's own instruments, and the chord view
// settings form over a document.

#include <memory>

#include "Tesk/Toolbar/TeskToolbarItems.h"

namespace Platform {
class UserDefaults;
}

namespace TeskWindowViews {

// `defaults` keep the chord sheet's layout that the form also sets (the
// standard user defaults when null).
TeskToolbar::SongViewSettingsSources songViewSettingsSources(std::shared_ptr<Platform::UserDefaults> defaults);

}  // namespace TeskWindowViews
