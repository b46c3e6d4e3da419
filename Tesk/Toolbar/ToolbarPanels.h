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
#include "ZOLTGuitar/ZOLTInstrumentCatalogue.h"

#include <QComboBox>
#include <QLabel>

class TeskDocument;
class TeskNoteEntryStorage;

namespace TeskToolbar {

// Instrument, tuning and capo of the song, chosen among the given instruments,
// and how notes and chords show.
class NoteSettingsViewController : public Tavrin::ViewController {
public:
    NoteSettingsViewController(std::shared_ptr<TeskNoteEntryStorage> storage, std::shared_ptr<TeskDocument> document,
                               std::vector<StringedInstrumentDescriptor> instruments);
    const std::vector<StringedInstrumentDescriptor>& instruments() const { return instruments_; }
    ~NoteSettingsViewController() override;
    QComboBox* typePopUp() const { return type_; }
    QComboBox* tuningPopUp() const { return tuning_; }
    QComboBox* capoPopUp() const { return capo_; }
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
    std::shared_ptr<TeskDocument> document_;
    std::vector<StringedInstrumentDescriptor> instruments_;
    QPointer<QComboBox> type_, tuning_, capo_;
    QPointer<QLabel> capoLabel_;
    Tavrin::Observation observation_;
    bool refreshing_ = false;
};

}  // namespace TeskToolbar
