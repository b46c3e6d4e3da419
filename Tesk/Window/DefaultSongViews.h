#pragma once

// The song views the window uses until the libraries that make the real ones
// are plugged into its environment: an overview of the whole song for the
// music view, with the playhead, that seeks where it is clicked; and a plain
// panel naming the song view for the hosted editors.

#include <memory>

#include "Tesk/Window/SongViews.h"

class TeskDocument;

namespace TeskWindow {

std::unique_ptr<SongMusicView> makeSongOverviewMusicView(TeskDocument& document);
std::unique_ptr<HostedSongView> makeSongViewPanel(const QString& title, const QString& text);

}  // namespace TeskWindow
