#pragma once

// The window of one song document, made when the song's analysis begins: the
// song views as tabs without a tab bar (the music view, the song-structure
// editor, the chord sheet) following the document's song view mode, the song
// information header with the analysis progress, the song-view pop-up, the
// waveform scrubber, the heads-up area when the user asks for it, the window's
// commands and exports, and the window state the document saves.
//
// Main thread only.

#include <QMainWindow>
#include <QMessageBox>
#include <QFileDialog>
#include <QPointer>
#include <QToolButton>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "Platform/Error.h"
#include "Platform/UserDefaults.h"
#include "Tavrin/Observation.h"
#include "Tavrin/Responder.h"
#include "Tesk/Document/TeskDocument.h"
#include "Tesk/Window/Core/DocumentWindowRules.h"
#include "Tesk/Window/Core/DropOutNote.h"
#include "Tesk/Window/Core/WaveformScrubber.h"
#include "Tesk/Window/SongViews.h"
#include "Tesk/Window/TeskModeViewController.h"

class QAction;
class QFileDialog;
class QMenu;
class QProgressDialog;
class QStackedWidget;

class GoToWindowController;

namespace Tavrin {
class Popover;
}

namespace TeskAudio {
class TeskAudioExporter;
}

namespace TeskWindow {

class MetadataViewController;
class MIRProgressController;
class ProgressDisplay;
class TeskAudioExportFormatViewController;
class WaveformScrubberViewController;

inline constexpr const char* TeskDocumentWindowIdentifier = "TeskDocumentWindow";
// The heads-up area's least height; the heads-up display may ask for more.
inline constexpr int kHeadsUpAreaHeight = 110;
// On: chords are detected again without asking first.
inline constexpr const char* TeskChordDetectionWarningSuppressionDefaultsKey =
    "TeskChordDetectionWarningSuppressionDefaultsKey";

class TeskDocumentWindowController : public QMainWindow, public WaveformScrubberDelegate, public Tavrin::Responder {
public:
    struct Environment {
        // The standard user defaults when null.
        std::shared_ptr<Platform::UserDefaults> userDefaults;
        // The music view, structure and chords factories are required.
        SongViewFactories songViews;
        // Adds the application's menus to the window's menu bar.
        std::function<void(QMenuBar*)> populateMenuBar;
        // The application's Notes menu, also the notes' context menu.
        std::function<QMenu*()> notesMenu;
        // Opens a dropped song or document.
        std::function<void(const std::filesystem::path&)> openFile;
        // Shows an error as a sheet of the window; a message box when none.
        std::function<void(const Platform::Error&, QWidget*)> presentError;
        // Screenshot mode: the header starts finished, the window is placed automatically.
        bool gatheringScreenshots = false;
        // Whether this version's changes are still to be shown, and recording
        // that they were; no changelog button without them.
        std::function<bool()> hasChangelogUpdate;
        std::function<void()> didPresentChangelog;
        // "0.1.0".
        QString versionString;
    };

    TeskDocumentWindowController(const std::shared_ptr<TeskDocument>& document, Environment environment);
    ~TeskDocumentWindowController() override;

    std::shared_ptr<TeskDocument> document() const { return document_.lock(); }

    // ---- state ----
    // None until the window and the music view exist.
    std::shared_ptr<TeskDocumentWindowState> documentWindowState() const;
    std::optional<double> musicViewZoomLevel() const;
    // The music view's selection takes rewind and fast-forward while the music view shows.
    bool performTransportStep(bool forward);
    void handleSongViewModeTransition(std::int64_t mode);
    int currentSongViewTab() const;
    void reframeProjectWindow();

    // ---- parts ----
    MetadataViewController* metadataViewController() const { return metadata_; }
    TeskModeViewController* songViewSelection() const { return modeSelection_; }
    WaveformScrubberViewController* scrubber() const { return scrubber_; }
    QStackedWidget* songViewTabs() const { return tabs_; }
    SongMusicView* spectrogramViewController() const { return musicView_.get(); }
    QWidget* playbackControlsContainerView() const { return headsUpContainer_; }
    QWidget* headsUpDisplayView() const;
    QWidget* populatedDocumentParentView() const { return populated_; }
    bool usesHeadsUpDisplay() const { return usesHeadsUpDisplay_; }
    WindowToolbars* windowToolbars() const { return toolbars_.get(); }
    QMenu* songMenu() const { return songMenu_; }
    QAction* commandAction(DocumentCommand command) const;
    QProgressDialog* exportProgressPanel() const { return exportProgress_; }
    QFileDialog* savePanel() const { return savePanel_; }
    // The title and the header again, from the song's name and information.
    void refreshSongInformation();
    const std::shared_ptr<TeskAudio::TeskAudioExporter>& activeAudioExporter() const { return activeAudioExporter_; }
    GoToWindowController* gotoWindowController() const { return goTo_.get(); }

    // ---- commands ----
    void switchToSongView(std::int64_t mode);
    void increaseNoteVolume();
    void decreaseNoteVolume();
    void increaseMusicVolume();
    void decreaseMusicVolume();
    void toggleMuteNotes();
    void toggleMuteMusic();
    void toggleMetronome();
    void toggleAudioFreezer();
    void toggleTranscriptionCursor();
    void setTranscriptionCursorToCurrentFrame();
    void timelineShowTimePosition();
    void timelineShowBarBeatPosition();
    void toggleLeftHandedChordDisplay();
    void exportSong();
    void exportRegion(const std::shared_ptr<TeskRegionEntry>& region);
    void exportNoteEntries();
    void cancelExport();
    void gotoBeat();
    void gotoTime();
    void zoomToFitLoop();
    void toggleAutomaticWindowFrame();
    // Detects the song's chords again, replacing the current ones as one undo
    // step after the user agreed (unless the warning is suppressed).
    void performChordDetection();
    // Shows the key override sheet for the song's key as heard (transposed).
    void changeSongKey();
    QMessageBox* chordDetectionWarning() const { return chordDetectionWarning_; }
    // Says once, when the window first shows, what the package could not give
    // (settings at their defaults, parts that could not be read) and, for the
    // latter, whether the package may be saved over.
    void presentReadProblems();
    QMessageBox* readProblemsSheet() const { return readProblemsSheet_; }
    // Asks whether to save over a song changed on disk, or revert to it.
    QMessageBox* changedOnDiskSheet() const { return changedOnDiskSheet_; }
    QDialog* keyOverrideSheet() const { return keyOverrideSheet_; }
    bool isDetectingChords() const { return detectingChords_; }
    void showChangelog();
    void refreshChangelogButton();
    QToolButton* changelogButton() const { return changelogButton_; }
    // The export steps, also for tests that skip the panel.
    void startExportWithURL(const std::filesystem::path& url, bool includeTags);
    Platform::Status exportNoteEntriesToURL(const std::filesystem::path& url, nlohmann::json options);
    // Validates every command's action (enabled, title, check mark).
    void validateCommands();
    DocumentCommandState commandState() const;

    // ---- scrubbing ----
    void seekToFraction(double fraction);
    void playheadDidBeginScrubbing();
    void playheadDidScrub() {}
    void playheadDidEndScrubbing(std::int64_t frame);
    bool playheadCanScrubToFrame(std::int64_t frame) const;

    void waveformScrubberDidSeekToPosition(double fraction) override;
    void waveformScrubberDidSeekToStart() override;
    void waveformScrubberDidSeekToEnd() override;
    void waveformScrubberDidScrubToPosition(double fraction) override;
    void waveformScrubberDidBeginScrubbing() override;
    void waveformScrubberDidEndScrubbing() override;

    // ---- Tavrin::Responder: "exportRegion" from a region's context menu, with the region;
    //      zoom and spectrogram intensity steps, shown by the music view ----
    bool respondsToAction(std::string_view action) const override;
    void performAction(std::string_view action, const Tavrin::ActionSender& sender) override;
    Tavrin::ActionValidation validateAction(std::string_view action) const override;

    // Tears everything down as a closing window does (also run by closeEvent).
    void windowWillClose();
    bool didTearDown() const { return tornDown_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Platform::UserDefaults& defaults() const { return *defaults_; }
    void setupSubviews();
    void placePopulatedContentViews();
    void placeHeadsUpDisplay();
    void placeToolbar();
    void applyHeadsUpColors();
    void addModeButton();
    void addChangelogButton();
    void buildMenus();
    void followPlaybackController(const std::shared_ptr<TeskAudio::TeskPlaybackController>& controller);
    // The header's note on drop-outs, from the playing's state and the output's count.
    void followDropOuts(const TeskAudio::TeskPlaybackController& controller, bool playingChanged);
    void showDropOutNote();
    // The song's artwork header in a popover under the song information header.
    void showArtwork();
    void refreshPlaybackReadouts();
    // The scrubber's times and position alone.
    void refreshPlaybackPosition();
    void ensureScrubber();
    void doExportSongUsingRegion(const std::shared_ptr<TeskRegionEntry>& region);
    void finishExportSong();
    void dismissExportLoopSheet();
    void runChordDetectionWarningAlert();
    void runChordDetectionOperation();
    void endKeyOverrideSheet();
public:
    void presentError(const Platform::Error& error);

private:
    std::string songTitleForFileName() const;
    QString exportFolder() const;

    std::weak_ptr<TeskDocument> document_;
    Environment environment_;
    std::shared_ptr<Platform::UserDefaults> defaults_;
    bool usesHeadsUpDisplay_ = false;
    bool tornDown_ = false;
    bool closeConfirmed_ = false;

    QWidget* populated_ = nullptr;
    QStackedWidget* tabs_ = nullptr;
    QWidget* scrubberStrip_ = nullptr;
    WaveformScrubberViewController* scrubber_ = nullptr;
    MetadataViewController* metadata_ = nullptr;
    std::shared_ptr<ProgressDisplay> metadataDisplay_;
    std::shared_ptr<Tavrin::Popover> artworkPopover_;
    // Inside the song view selection with the heads-up display, which may take it along when it goes.
    QPointer<TeskModeViewController> modeSelection_;
    QWidget* headsUpContainer_ = nullptr;
    QWidget* headsUpSeparator_ = nullptr;
    std::unique_ptr<SongMusicView> musicView_;
    std::unique_ptr<HostedSongView> structureView_;
    std::unique_ptr<HostedSongView> chordsView_;
    std::unique_ptr<HostedSongView> headsUpDisplay_;
    std::unique_ptr<HostedSongView> songViewSelection_;
    std::unique_ptr<WindowToolbars> toolbars_;
    std::shared_ptr<MIRProgressController> mirProgressController_;
    DropOutNote dropOutNote_;

    QMenu* songMenu_ = nullptr;
    QMenu* exportRegionMenu_ = nullptr;
    std::map<DocumentCommand, QAction*> actions_;

    // Exports.
    std::shared_ptr<TeskAudio::TeskAudioExporter> activeAudioExporter_;
    QPointer<TeskAudioExportFormatViewController> audioExportFormatViewController_;
    QPointer<QFileDialog> savePanel_;
    std::shared_ptr<TeskRegionEntry> selectedRegion_;
    QProgressDialog* exportProgress_ = nullptr;
    std::uint64_t exportObserverToken_ = 0;
    std::unique_ptr<GoToWindowController> goTo_;

    QPointer<QMessageBox> chordDetectionWarning_;
    QPointer<QMessageBox> readProblemsSheet_;
    QPointer<QMessageBox> changedOnDiskSheet_;
    bool readProblemsPresented_ = false;
    bool detectingChords_ = false;
    QPointer<QDialog> keyOverrideSheet_;
    std::unique_ptr<KeyOverridePanel> keyOverridePanel_;
    std::unique_ptr<KeyOverridePanel> retiredKeyOverridePanel_;

    QPointer<QToolButton> changelogButton_;
    Tavrin::Observation changelogObservation_;
    Tavrin::Observation leftHandedObservation_;
    Tavrin::Observation songViewModeObservation_;
    Tavrin::Observation playbackControllerObservation_;
    Tavrin::Observation playbackKeysObservation_;
    Tavrin::Observation analysisFailuresObservation_;
    Tavrin::Observation analysisUncertaintiesObservation_;
    Tavrin::Observation waveformObservation_;
};

// The document's side of the window: what the document asks of its window controller.
class TeskDocumentWindow final : public TeskWindowController {
public:
    explicit TeskDocumentWindow(TeskDocumentWindowController* window) : window_(window) {}
    ~TeskDocumentWindow() override;
    Kind kind() const override { return Kind::documentWindow; }
    void showWindow() override;
    void close() override;
    void synchronizeWindowTitleWithDocumentName() override;
    std::shared_ptr<TeskDocumentWindowState> documentWindowState() const override;
    std::optional<double> musicViewZoomLevel() const override;
    bool performTransportStep(bool forward) override;
    void presentError(const Platform::Error& error) override;
    TeskDocumentWindowController* window() const { return window_; }

private:
    QPointer<TeskDocumentWindowController> window_;
};

// The factory the application gives its documents.
TeskWindowControllerFactory makeDocumentWindowFactory(TeskDocumentWindowController::Environment environment);

}  // namespace TeskWindow
