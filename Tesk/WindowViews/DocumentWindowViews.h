#pragma once

// The factories that put the view libraries into a document window: the music
// view with its timeline, spectrogram and keyboard as the song view, the song
// view's toolbar below the song information header, and the heads-up display
// (its strip band empty until control sets are given here). The other views
// stay the window's own until their hosts are given here.

#include <memory>

#include "Platform/Error.h"
#include "Tesk/HUD/ControlSets.h"
#include "Tesk/Window/SongViews.h"

namespace Platform {
class UserDefaults;
}
class QWidget;
class TeskDocument;

namespace TeskWindowViews {

// `defaults` keeps the toolbar arrangements and the heads-up display's strips
// (the standard user defaults when null).
TeskWindow::SongViewFactories documentWindowSongViews(std::shared_ptr<Platform::UserDefaults> defaults);

// Prints the song's lead sheet through the print dialog over `parent`; an
// error when the printing failed (none when the user cancelled).
Platform::Status printLeadSheet(const std::shared_ptr<TeskDocument>& document, QWidget* parent);

// The tap sheet of the heads-up display's bar strip over the editors' bridges.
TapBeatsBridgeFactory headsUpDisplayTapBeatsBridges();

}  // namespace TeskWindowViews
