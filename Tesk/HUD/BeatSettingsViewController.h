#pragma once

// The metronome and count-in popover, opened from the toolbar's metronome
// item and from the heads-up display's metronome button: the metronome switch,
// its sound and accent, the count-in length and muting after it, over a
// count-in settings model; and, where the song's beats follow a chosen time
// signature, the paged time-signature picker, which follows the song's.
//
// Also here: the titled header of settings panels.
//
// Main thread only.

#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

#include "CountInSettingsViewModel.h"
#include "Tavrin/Observation.h"
#include "Tavrin/ViewController.h"
#include "Tesk/Toolbar/Core/ToolbarValues.h"

// A title between two thin rules.
class TeskSettingsHeaderView : public QWidget {
public:
    explicit TeskSettingsHeaderView(QString title, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString title_;
};

// The offered time signatures, four to a page, the selected one apart at the left.
class TeskTimeSignaturePicker : public QWidget {
    Q_OBJECT
public:
    explicit TeskTimeSignaturePicker(QWidget* parent = nullptr);
    TeskToolbar::TimeSignaturePaging& paging() { return paging_; }
    void setSelectedTimeSignature(TeskToolbar::TimeSignatureValue value);
    // Where each shown cell is drawn (the selected first when there is one).
    std::vector<std::pair<TeskToolbar::TimeSignatureValue, QRect>> cellRects() const;
    QRect leftArrowRect() const;
    QRect rightArrowRect() const;
    QSize sizeHint() const override { return {250, 64}; }
    static QFont numberFont();

Q_SIGNALS:
    void didSelectTimeSignature(TeskToolbar::TimeSignatureValue value);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TeskToolbar::TimeSignaturePaging paging_;
};

class TeskBeatSettingsViewController : public Tavrin::ViewController {
public:
    // A panel over the manager with a fresh count-in model made from it, as each opening wants.
    static std::shared_ptr<TeskBeatSettingsViewController> make(
        const std::shared_ptr<TeskAudio::TeskBeatsSettingsManager>& manager);
    // The song's beat settings: the picker shows while they allow a chosen time
    // signature, follows theirs, and a pick is written to them. Held weakly.
    void setBeatsSettingsManager(const std::shared_ptr<TeskAudio::TeskBeatsSettingsManager>& manager);
    // The model the metronome and count-in rows work on, one per opening.
    void setRepresentedObject(std::shared_ptr<TeskCountInSettingsViewModel> model);
    const std::shared_ptr<TeskCountInSettingsViewModel>& representedObject() const { return model_; }

    ZOLTTimeSignature timeSignature() const { return timeSignature_; }
    void setTimeSignature(const ZOLTTimeSignature& value);

    TeskTimeSignaturePicker* picker() const { return picker_; }
    // Whether the picker is offered (the song's beats follow a chosen time signature).
    bool showsTimeSignatures() const;
    QCheckBox* metronomeSwitch() const { return metronome_; }
    QComboBox* soundPopUp() const { return sound_; }
    QCheckBox* accentsSwitch() const { return accents_; }
    // Items carry the count-in length in bars (0, 1, 2, 4) as data.
    QComboBox* countInPopUp() const { return countIn_; }
    QCheckBox* mutesAfterCountInSwitch() const { return mutesAfter_; }
    // Shown while a count-in is chosen and the metronome is off: why Play
    // starts at once, and a button that turns the metronome on.
    QWidget* countInNote() const { return countInNote_; }
    QPushButton* turnOnMetronomeButton() const { return turnOnMetronome_; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void bindModel();
    std::weak_ptr<TeskAudio::TeskBeatsSettingsManager> manager_;
    std::shared_ptr<TeskCountInSettingsViewModel> model_;
    ZOLTTimeSignature timeSignature_;
    QPointer<TeskTimeSignaturePicker> picker_;
    QPointer<QWidget> timeSignatureContainer_;
    QPointer<QCheckBox> metronome_, accents_, mutesAfter_;
    QPointer<QComboBox> sound_, countIn_;
    QPointer<QWidget> countInNote_;
    QPointer<QPushButton> turnOnMetronome_;
    Tavrin::Observation timeSignatureBinding_;
    std::vector<Tavrin::Observation> modelBindings_;
};
