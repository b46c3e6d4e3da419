#pragma once

// The strip's control sets over the display's roles, and the factory the
// document window hands to the heads-up display:
//   regions, markers, chords (practice), playback, speed, key, pitch;
//   bars (with the tap-the-downbeats sheet) and sections (structure).
// Every button is enabled exactly while its action is and runs it once per press.
//
// Main thread only.

#include <QPointer>

#include <memory>
#include <vector>

#include "BeatSettingsViewController.h"
#include "ControlSetModels.h"
#include "CountInSettingsViewModel.h"
#include "ControlStripItemViewController.h"
#include "HeadsUpDisplayViewController.h"
#include "IsolationPanel.h"
#include "SliderView.h"
#include "Tavrin/Observation.h"
#include "Tavrin/Popover.h"
#include "TeskSongStructure/ChordsController.h"

class QAbstractButton;

namespace Platform {
class UserDefaults;
}

// Runs a function when a window closes; lives as long as the window.
class WindowCloseWatcher : public QObject {
public:
    WindowCloseWatcher(QWidget* window, std::function<void()> onClose);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> onClose_;
};

// A popover of the content below the sender, made afresh for each press; it goes when it closes.
Tavrin::Popover* presentControlPopover(std::shared_ptr<Tavrin::ViewController> content, QWidget* sender,
                                       Tavrin::Popover::Behavior behavior = Tavrin::Popover::Behavior::transient);

// Enables the button exactly while the action is; a press runs it.
Tavrin::Observation bindButtonToAction(ControlStripButton& button, ControlAction& action);

// ---- markers: a hand-built row ----

class MarkerControlsViewController : public ControlStripElementViewController {
public:
    explicit MarkerControlsViewController(HeadsUpDisplay::Style style);
    std::optional<std::string> stripIdentifier() const override { return "markers"; }
    std::optional<std::string> subheading() const override;
    MarkerControlsViewModel& viewModel() { return viewModel_; }
    // previous, place, remove, next; empty before the view loads.
    std::vector<ControlStripButton*> buttons() const { return {previous_, place_, remove_, next_}; }

protected:
    QWidget* loadView() override;

private:
    HeadsUpDisplay::Style style_;
    MarkerControlsViewModel viewModel_;
    QPointer<ControlStripButton> place_, remove_, previous_, next_;
    std::vector<Tavrin::Observation> bindings_;
};

// ---- declarative sets ----

struct ActionBindings {
    std::vector<Tavrin::Observation> observations;
    // The view model's roles, bound to the display's.
    std::vector<Platform::Subscription> roleBindings;
};

struct RegionControls {
    struct ViewModel : RegionControlsViewModel, ActionBindings {};
    static std::shared_ptr<ControlStripItemViewController<ViewModel>> makeViewController();
};

struct ChordControls {
    struct ViewModel : ChordControlsViewModel, ActionBindings {};
    static std::shared_ptr<ControlStripItemViewController<ViewModel>> makeViewController();
};

// The tap sheet's two sides for a song, which the window makes from the
// editors' bridges: the document's side (starts and stops an attempt, commits
// the taps as bars, answers the song's waveform and bars) and a feed of
// playback's start, stop and playhead into the sheet, kept while it is up.
struct TapBeatsBridgeFactory {
    std::function<std::shared_ptr<TeskSongStructure::TeskTapBeatsControllerEnvironment>(
        std::shared_ptr<TeskNoteEntryStorage>, std::shared_ptr<TeskAudio::PlaybackControl>)>
        makeEnvironment;
    std::function<std::shared_ptr<void>(std::shared_ptr<TeskAudio::PlaybackControl>,
                                        std::shared_ptr<TeskSongStructure::TeskTapBeatsController>)>
        makePlaybackFeed;
    explicit operator bool() const { return makeEnvironment && makePlaybackFeed; }
};

struct ModifyBeatsControls {
    class ViewModel : public ModifyBeatsViewModel,
                      public ActionBindings,
                      public TeskSongStructure::TeskTapBeatsControllerDelegate,
                      public std::enable_shared_from_this<ViewModel> {
    public:
        std::weak_ptr<Tavrin::ViewController> hostingViewController;
        // Without them there is no sheet: recording stays disabled.
        TapBeatsBridgeFactory tapBeatsBridges;
        // Opens the tap sheet at the playhead.
        void recordBeats(const RecordState& state);
        void dismissTapBeatsView() override;
        const std::shared_ptr<Tavrin::ViewController>& presentedViewController() const { return presented_; }
        const std::shared_ptr<TeskSongStructure::TeskTapBeatsController>& tapBeatsController() const { return tapController_; }

    private:
        std::shared_ptr<Tavrin::ViewController> presented_;
        std::shared_ptr<TeskSongStructure::TeskTapBeatsController> tapController_;
        std::shared_ptr<void> playbackFeed_;
        std::vector<std::unique_ptr<ControlAction>> ownedActions_;
        friend struct ModifyBeatsControls;
    };
    static std::shared_ptr<ControlStripItemViewController<ViewModel>> makeViewController(
        TapBeatsBridgeFactory tapBeatsBridges = {});
};

struct ModifySectionsControls {
    struct ViewModel : ModifySectionsViewModel, ActionBindings {};
    static std::shared_ptr<ControlStripItemViewController<ViewModel>> makeViewController();
};

// ---- playback ----

// The mixer popover: music, notes and metronome volumes with the two mutes,
// opened from the toolbar's mixer item and the display's mixer button.
class VolumeSettingsViewController : public Tavrin::ViewController {
public:
    // The playback control it works on; none leaves the controls inert.
    void setRepresentedObject(std::shared_ptr<TeskAudio::PlaybackControl> control);
    const std::shared_ptr<TeskAudio::PlaybackControl>& representedObject() const { return control_; }
    // Keeps the represented object equal to the latest control, for as long as this controller lives.
    void follow(const Platform::Signal<std::shared_ptr<TeskAudio::PlaybackControl>>& controls);

protected:
    QWidget* loadView() override;

private:
    void reload();
    std::shared_ptr<TeskAudio::PlaybackControl> control_;
    Platform::Subscription observation_;
    Tavrin::Observation following_;
    struct Row;
    std::vector<std::shared_ptr<Row>> rows_;
};

class PlaybackControlsViewController : public ControlStripElementViewController,
                                       public MirethViewControllerDelegate {
public:
    explicit PlaybackControlsViewController(HeadsUpDisplay::Style style, std::shared_ptr<Platform::UserDefaults> defaults = nullptr);
    std::optional<std::string> stripIdentifier() const override { return "playback"; }
    std::optional<std::string> subheading() const override;
    PlaybackControlsViewModel& viewModel() { return viewModel_; }
    ControlStripButton* transcriptionPlayheadButton() const { return transcription_; }
    ControlStripButton* metronomeButton() const { return metronome_; }
    ControlStripButton* mirethButton() const { return mireth_; }
    ControlStripButton* mixerButton() const { return mixer_; }
    // Whether the metronome button shows the count-in glyph.
    bool showsCountIn() const { return countIn_; }

    void presentMetronomeSettings(QWidget* sender);
    void presentMirethSettings(QWidget* sender);
    void presentMixerSettings(QWidget* sender);
    bool isMirethWindowDetached() const { return detached_; }
    // The popovers opened last (null once closed).
    Tavrin::Popover* mirethPopover() const { return mirethPopover_; }
    Tavrin::Popover* lastPopover() const { return lastPopover_; }

    void isolationPopoverDidDetach(Tavrin::Popover& popover) override;
    void isolationPopoverDidClose() override;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    Tavrin::Popover* present(std::shared_ptr<Tavrin::ViewController> content, QWidget* sender);
    HeadsUpDisplay::Style style_;
    std::shared_ptr<Platform::UserDefaults> defaults_;
    PlaybackControlsViewModel viewModel_;
    QPointer<ControlStripButton> transcription_, metronome_, mireth_, mixer_;
    QPointer<Tavrin::Popover> mirethPopover_, lastPopover_;
    bool detached_ = false;
    bool countIn_ = false;
    std::vector<Tavrin::Observation> bindings_;
    QPointer<WindowCloseWatcher> closeWatcher_;
};

// The real control sets of the display, made over its roles.
HeadsUpDisplayControlSets makeHeadsUpDisplayControlSets(HeadsUpDisplayRoles& roles,
                                                        std::shared_ptr<Platform::UserDefaults> defaults = nullptr,
                                                        TapBeatsBridgeFactory tapBeatsBridges = {});
