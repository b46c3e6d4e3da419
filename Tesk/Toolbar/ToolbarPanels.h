#pragma once

// The instrument settings panel the song view settings item opens.

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "Core/ToolbarValues.h"
#include "Tavrin/Observation.h"
#include "Tavrin/ViewController.h"
#include "Tesk/HUD/BeatSettingsViewController.h"
#include "Tesk/HUD/SongViewSelection.h"
#include "ZOLTGuitar/ZOLTInstrumentCatalogue.h"

#include <QComboBox>
#include <QLabel>

class TeskDocument;
class TeskNoteEntryStorage;

namespace TeskToolbar {

// Instrument, tuning and capo of the song, chosen among the given instruments,
// with the notation display settings below them.
class NoteSettingsViewController : public Tavrin::ViewController {
public:
    // Either may be none: the pop-ups or the display settings then show and change nothing.
    NoteSettingsViewController(std::shared_ptr<TeskNoteEntryStorage> storage,
                               std::shared_ptr<TeskNoteDisplaySettingsControl> displaySettings,
                               std::vector<StringedInstrumentDescriptor> instruments);
    const std::vector<StringedInstrumentDescriptor>& instruments() const { return instruments_; }
    ~NoteSettingsViewController() override;
    QComboBox* typePopUp() const { return type_; }
    QComboBox* tuningPopUp() const { return tuning_; }
    QComboBox* capoPopUp() const { return capo_; }
    // The embedded notation display settings, once the view has loaded.
    TeskNoteDisplaySettingsViewController* displaySettingsViewController() const { return display_.get(); }
    void refreshControls();

protected:
    QWidget* loadView() override;

private:
    void refreshInstrumentTypePopUp();
    void refreshTuningPopUp();
    void refreshCapoPopUp();
    void sendInstrumentDescriptionChange();
    const StringedInstrumentDescriptor* selectedInstrument() const;

    std::shared_ptr<TeskNoteEntryStorage> storage_;
    std::shared_ptr<TeskNoteDisplaySettingsControl> displaySettings_;
    std::vector<StringedInstrumentDescriptor> instruments_;
    QPointer<QComboBox> type_, tuning_, capo_;
    QPointer<QLabel> capoLabel_;
    std::shared_ptr<TeskNoteDisplaySettingsViewController> display_;
    Tavrin::Observation observation_;
    bool refreshing_ = false;
};

}  // namespace TeskToolbar
