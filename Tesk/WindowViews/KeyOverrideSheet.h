#pragma once

// The key override panel of the chord chooser library as the document
// window's "Change Key" sheet.

#include <memory>

#include "Tesk/Window/SongViews.h"

namespace TeskWindowViews {

// A panel preselecting `shownKey`; its choice and its end go to `output`.
std::unique_ptr<TeskWindow::KeyOverridePanel> makeKeyOverridePanel(const ZKey& shownKey,
                                                                    TeskWindow::KeyOverridePanelOutput output);

}  // namespace TeskWindowViews
