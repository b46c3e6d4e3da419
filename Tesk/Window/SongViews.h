#pragma once

// The views the document window hosts but does not make itself: the music view
// (tab 0), the song-structure editor (tab 1), the chord sheet (tab 2) and the
// heads-up display. Each comes from a factory of the window's environment, so
// the libraries that make them plug in without the window knowing them; until
// one is given, the window uses its own overview of the song for the music view
// and a plain panel for the others.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "ZOLTMusic/ZKey.h"

class QMainWindow;
class QMenu;
class TeskDocument;

namespace TeskWindow {

// The music view as the window drives it.
class SongMusicView {
public:
    virtual ~SongMusicView() = default;
    virtual QWidget* view() = 0;
    // Song view modes 0 and 1.
    virtual void displayListenViewMode() {}
    virtual void displayTranscribeViewMode() {}
    // Saved with the window state.
    virtual std::int64_t visibleStartFrame() const { return 0; }
    virtual double spectrogramVerticalPosition() const { return 0; }
    virtual std::optional<double> zoomLevel() const { return std::nullopt; }
    // Shows the playhead at a frame the window moved it to.
    virtual void reflectCurrentFrame(std::int64_t) {}
    virtual void documentDidBeginPlayingAudio() {}
    virtual void documentDidStopPlayingAudio() {}
    // Rewind (backwards) or fast-forward for a selection in the view (a chord,
    // a marker, a region); false when nothing there takes it.
    virtual bool performTransportStep(bool /*forward*/) { return false; }
    // The zoom (0 ... 1) around the playhead, and the spectrogram's intensity.
    virtual void setZoomLevel(double) {}
    virtual void setIntensity(double) {}
    // The menu a right click on the notes opens.
    virtual void setNotesMenu(QMenu*) {}
    // Zooms so that the frames fill the view (zoom to the loop).
    virtual void zoomToFitRange(std::int64_t /*location*/, std::int64_t /*length*/) {}
    // Ends the bindings before the window closes.
    virtual void teardownBindings() {}
};

// A hosted view with bindings to end before the window closes.
class HostedSongView {
public:
    virtual ~HostedSongView() = default;
    virtual QWidget* view() = 0;
    virtual void teardownBindings() {}
    // Drops the hosted controller's own region selection (structure, chords).
    virtual void songViewWillShow() {}
};

// The window's toolbars when a library makes them: put on the window at once,
// then told of every song view mode the window shows.
class WindowToolbars {
public:
    virtual ~WindowToolbars() = default;
    virtual void songViewModeDidChange(std::int64_t /*mode*/) {}
    virtual void teardownBindings() {}
};

// The panel that lets the user override the song's key, shown as a sheet.
class KeyOverridePanel {
public:
    virtual ~KeyOverridePanel() = default;
    virtual QWidget* view() = 0;
};

// What the panel reports: the chosen key (as shown), then the end of the session;
// a cancel reports only the end.
struct KeyOverridePanelOutput {
    std::function<void(const ZKey&)> userDidChooseKey;
    std::function<void()> sessionDidComplete;
};

using KeyOverridePanelFactory = std::function<std::unique_ptr<KeyOverridePanel>(const ZKey& shownKey,
                                                                                 KeyOverridePanelOutput output)>;

using MusicViewFactory = std::function<std::unique_ptr<SongMusicView>(const std::shared_ptr<TeskDocument>&)>;
using HostedSongViewFactory = std::function<std::unique_ptr<HostedSongView>(const std::shared_ptr<TeskDocument>&)>;
// The song view selection beside the heads-up display: it shows the window's
// song-view pop-up (given) with the current song view's controls.
using SongViewSelectionFactory =
    std::function<std::unique_ptr<HostedSongView>(const std::shared_ptr<TeskDocument>&, QWidget* songViewPopUp)>;
using WindowToolbarsFactory =
    std::function<std::unique_ptr<WindowToolbars>(const std::shared_ptr<TeskDocument>&, QMainWindow&)>;

struct SongViewFactories {
    MusicViewFactory musicView;
    HostedSongViewFactory structureView;
    HostedSongViewFactory chordsView;
    // The heads-up display, placed in the heads-up area when the user asks for it.
    HostedSongViewFactory headsUpDisplay;
    // Beside the heads-up display; without it the pop-up stands there alone.
    SongViewSelectionFactory songViewSelection;
    // The toolbars beside the song information header, when the heads-up display is not used.
    WindowToolbarsFactory toolbars;
    // The key override sheet; without it the window cannot change the key.
    KeyOverridePanelFactory keyOverridePanel;
};

}  // namespace TeskWindow
