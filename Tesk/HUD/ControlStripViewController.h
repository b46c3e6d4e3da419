#pragma once

// The strip band: shows the selected strip of the current data source and
// swaps strips with a short slide and fade. Swaps run one after another in the
// order asked for, each after the previous transition has ended; the GUI
// thread never waits for them.

#include <QPointer>
#include <QWidget>

#include <memory>

#include "ControlStripDataSource.h"
#include "ControlStripElementViewController.h"
#include "Platform/Property.h"
#include "StripSwapQueue.h"
#include "Tavrin/Observation.h"
#include "Tavrin/ViewController.h"

class ControlStripViewController : public Tavrin::ViewController {
public:
    ControlStripViewController();
    ~ControlStripViewController() override;

    void setDataSource(std::shared_ptr<ControlStripDataSource> dataSource) { dataSource_.set(std::move(dataSource)); }
    std::shared_ptr<ControlStripDataSource> dataSource() const { return dataSource_.get(); }

    // The strip on screen (after the swaps asked for so far have run).
    std::shared_ptr<ControlStripElementViewController> visibleStrip() const { return visible_; }
    // Swaps begun, in order, by strip identifier.
    const std::vector<std::string>& swapLog() const { return swapLog_; }
    bool isSwapping() const { return queue_.isBusy(); }
    // The hosts in the band now (two during a transition).
    int hostCount() const;

    static constexpr int kTransitionMilliseconds = 250;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    void show(std::shared_ptr<ControlStripElementViewController> strip);
    void swap(std::shared_ptr<ControlStripElementViewController> strip, StripSwapQueue::Completion done);
    QRect centredFrame(QWidget* host) const;

    Platform::Property<std::shared_ptr<ControlStripDataSource>> dataSource_;
    RingBuffer<QPointer<QWidget>> hosts_;
    QPointer<QWidget> visibleHost_;
    std::shared_ptr<ControlStripElementViewController> visible_, requested_;
    StripSwapQueue queue_;
    std::vector<std::string> swapLog_;
    Tavrin::Observation selection_;
};

// Strip of a data source at its selected index (the first when out of range).
std::shared_ptr<ControlStripElementViewController> selectedStrip(const ControlStripDataSource& dataSource);
