#pragma once

// Beside the heads-up display: the window's song-view pop-up (practice,
// tabbing, structure, chords) with the control set of the current song view,
// which opens the window's settings panel of that view; and the notation
// display panel the instrument settings embed.
//
// Main thread only.

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "ControlSets.h"
#include "SongViewSelectionModels.h"
#include "Tesk/Document/TeskDocumentViewSettings.h"

class TeskDocument;

// The window's panels the song views' sets open, each made afresh per press
// over the song's storage and display settings.
struct SongViewSettingsPanels {
    using Factory = std::function<std::shared_ptr<Tavrin::ViewController>(
        const std::shared_ptr<TeskNoteEntryStorage>&, const std::shared_ptr<TeskNoteDisplaySettingsControl>&)>;
    // The instrument and notation settings of the practice and tabbing views.
    Factory notationSettings;
    // The chord settings of the chords view.
    Factory chordSettings;
};

// The "DISPLAY" panel: chord display, left-handed chord boxes, chord size and
// notation lane, edited through the document and showing what it reports.
class TeskNoteDisplaySettingsViewController : public Tavrin::ViewController {
public:
    void setNoteDisplaySettingsControl(std::shared_ptr<TeskNoteDisplaySettingsControl> control);
    const std::shared_ptr<TeskNoteDisplaySettingsControl>& noteDisplaySettingsControl() const { return control_; }
    QComboBox* chordsDisplayPopUpButton() const { return chordsDisplay_; }
    QCheckBox* leftHandedChordsCheckbox() const { return leftHanded_; }
    QComboBox* chordsSizePopUpButton() const { return chordsSize_; }
    // Whether the left-handed switch and the chord size row show.
    bool isLeftHandedRowVisible() const { return form_ && form_->isRowVisible(leftHanded_.data()); }
    bool isChordsSizeRowVisible() const { return form_ && form_->isRowVisible(chordsSize_.data()); }
    QComboBox* notationDisplayPopUpButton() const { return notation_; }
    // The control's values, shown again (the panel also does it on every change the document announces).
    void reload();

protected:
    QWidget* loadView() override;

private:
    void showChordsDisplay(std::int64_t value);
    std::shared_ptr<TeskNoteDisplaySettingsControl> control_;
    QPointer<QComboBox> chordsDisplay_, chordsSize_, notation_;
    QPointer<QCheckBox> leftHanded_;
    QPointer<QWidget> chordsSizeRow_;
    QFormLayout* form_ = nullptr;
    std::vector<Tavrin::Observation> observations_;
};

// The practice and tabbing views' set: one button that opens the instrument and notation settings.
class PracticeSongViewControlsViewController : public ControlStripElementViewController {
public:
    PracticeSongViewControlsViewController(HeadsUpDisplay::Style style, SongViewSettingsPanels::Factory panel = {});
    std::optional<std::string> stripIdentifier() const override { return "practiceSettings"; }
    std::optional<std::string> subheading() const override { return std::string(); }
    struct ViewModel {
        Platform::Property<std::shared_ptr<TeskNoteDisplaySettingsControl>> noteDisplaySettingsControl;
        Platform::Property<std::shared_ptr<TeskNoteEntryStorage>> noteEntryStorage;
    };
    ViewModel& viewModel() { return viewModel_; }
    ControlStripButton* viewportSettingsButton() const { return button_; }
    void presentViewportSettings(QWidget* sender);
    Tavrin::Popover* popover() const { return popover_; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    HeadsUpDisplay::Style style_;
    SongViewSettingsPanels::Factory panel_;
    ViewModel viewModel_;
    QPointer<ControlStripButton> button_;
    QPointer<Tavrin::Popover> popover_;
};

// The chords view's set: one button that opens the chord settings.
struct ChordsSongViewControls {
    class ViewModel : public ActionBindings {
    public:
        std::weak_ptr<Tavrin::ViewController> hostingViewController;
        Platform::Property<std::shared_ptr<TeskNoteEntryStorage>> noteEntryStorage;
        Platform::Property<std::shared_ptr<TeskNoteDisplaySettingsControl>> noteDisplaySettingsControl;
        SongViewSettingsPanels::Factory panel;
        // Opens nothing without a storage, a display control and the window's panel.
        void presentChordSettings(QWidget* from);
        // The open popover, or none once it closed.
        Tavrin::Popover* watchdog() const { return watchdog_; }
        std::unique_ptr<ControlAction> settingsAction;

    private:
        QPointer<Tavrin::Popover> watchdog_;
    };
    static std::shared_ptr<ControlStripItemViewController<ViewModel>> makeViewController(
        SongViewSettingsPanels::Factory panel = {});
};

class TeskSongViewSelectionViewController : public Tavrin::ViewController {
public:
    // `songViewPopUp` is the window's song-view pop-up, shown in the selection's place.
    explicit TeskSongViewSelectionViewController(QWidget* songViewPopUp, SongViewSettingsPanels panels = {});

    // The document's song view (and its changes), display settings and storage; any may be none.
    void setSongViewControl(std::shared_ptr<TeskSongViewControl> control, Platform::Signal<std::int64_t> modes);
    void setNoteDisplaySettingsControl(std::shared_ptr<TeskNoteDisplaySettingsControl> control);
    void setNoteEntryStorage(std::shared_ptr<TeskNoteEntryStorage> storage);
    // All three from the song document.
    void setDocument(const std::shared_ptr<TeskDocument>& document);

    QWidget* visibleControls() const { return visible_; }
    PracticeSongViewControlsViewController& practiceViewController() { return *practice_; }
    ControlStripItemViewController<ChordsSongViewControls::ViewModel>& chordsViewController() { return *chords_; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void songViewModeDidChange(std::int64_t mode);
    void showSongViewControls(ControlStripElementViewController* controls);
    QPointer<QWidget> songViewPopUp_;
    SongViewSettingsPanels panels_;
    std::shared_ptr<TeskSongViewControl> songViewControl_;
    std::shared_ptr<PracticeSongViewControlsViewController> practice_;
    std::shared_ptr<ControlStripItemViewController<ChordsSongViewControls::ViewModel>> chords_;
    QPointer<QWidget> controlsContainer_, selectionContainer_, visible_;
    Tavrin::Observation modes_;
};
