#pragma once

// Where playback stands: the time readout or the bar and beat readout, as the
// document's timeline setting asks; a click toggles that setting.

#include <QPointer>
#include <QWidget>

#include <memory>

#include "DigitDisplayViewController.h"
#include "PositionDisplayViewModel.h"
#include "Tavrin/Observation.h"
#include "Tavrin/ViewController.h"

class PositionDisplayViewController : public Tavrin::ViewController {
public:
    PositionDisplayViewController();
    ~PositionDisplayViewController() override;

    PositionDisplayViewModel& viewModel() { return viewModel_; }
    TimeDisplayViewController& timeDisplay() { return *time_; }
    BarBeatDisplayViewController& barBeatDisplay() { return *barBeat_; }
    // The readout shown now.
    QWidget* activeDisplayView() const { return active_; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void showDisplay(std::int64_t display);

    PositionDisplayViewModel viewModel_;
    std::shared_ptr<TimeDisplayViewController> time_;
    std::shared_ptr<BarBeatDisplayViewController> barBeat_;
    QPointer<QWidget> active_;
    Tavrin::Observation timeBinding_, barBeatBinding_, displayBinding_;
};
