#pragma once

// The panels the toolbar items open: isolation, mixer, the beat settings with
// the time-signature picker, the instrument settings, and the titled header of
// settings panels.

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "Core/ToolbarValues.h"
#include "Tavrin/Observation.h"
#include "Tavrin/ViewController.h"
#include "TeskAudio/PlaybackController/MirethSettingsController.h"
#include "TeskAudio/PlaybackController/TeskPlaybackController.h"
#include "ZOLTGuitar/ZOLTInstrumentCatalogue.h"

#include <QComboBox>
#include <QLabel>

class TeskDocument;
class TeskNoteEntryStorage;

namespace TeskToolbar {

QWidget* makeIsolationPanel(std::shared_ptr<TeskAudio::MirethSettingsController> settings,
                            std::shared_ptr<TeskAudio::TeskPlaybackController> controller);
QWidget* makeMixerPanel(std::shared_ptr<TeskAudio::TeskPlaybackController> controller);

// A title between two thin rules.
class SettingsHeaderView : public QWidget {
public:
    explicit SettingsHeaderView(QString title, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString title_;
};

// The offered time signatures, four to a page, the selected one apart at the left.
class TimeSignaturePicker : public QWidget {
    Q_OBJECT
public:
    explicit TimeSignaturePicker(QWidget* parent = nullptr);
    TimeSignaturePaging& paging() { return paging_; }
    void setSelectedTimeSignature(TimeSignatureValue value);
    // Where each shown cell is drawn (the selected first when there is one).
    std::vector<std::pair<TimeSignatureValue, QRect>> cellRects() const;
    QRect leftArrowRect() const;
    QRect rightArrowRect() const;
    QSize sizeHint() const override { return {250, 64}; }
    static QFont numberFont();

Q_SIGNALS:
    void didSelectTimeSignature(TimeSignatureValue value);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TimeSignaturePaging paging_;
};

// The metronome and count-in settings with the time-signature picker, which
// shows only where the song's beats follow a chosen time signature.
class BeatSettingsViewController : public Tavrin::ViewController {
public:
    explicit BeatSettingsViewController(std::shared_ptr<TeskAudio::TeskPlaybackController> controller);
    TimeSignaturePicker* picker() const { return picker_; }

protected:
    QWidget* loadView() override;

private:
    std::shared_ptr<TeskAudio::TeskPlaybackController> controller_;
    QPointer<TimeSignaturePicker> picker_;
};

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
