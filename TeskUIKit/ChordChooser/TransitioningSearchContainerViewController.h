#pragma once

// The chord chooser popover's content: the chooser page, over which the search
// page slides in from the right (the chooser leaving to the left) and out
// again, after which the popover takes the chooser's size, at least 300 points
// wide. Holding Shift as the search closes slows the slide to 5 seconds.
//
// Main thread.

#include <QPointer>

#include <memory>

#include "Tavrin/Popover.h"
#include "Tavrin/ViewController.h"

// A content controller that wants to know the popover that shows it.
class PopoverSizeControlling {
public:
    virtual ~PopoverSizeControlling() = default;
    virtual Tavrin::Popover* popover() const = 0;
    virtual void setPopover(Tavrin::Popover* popover) = 0;
};

class TransitioningSearchContainerViewController final : public Tavrin::ViewController, public PopoverSizeControlling {
public:
    static constexpr double minimumWidth = 300;

    void embedChooser(std::shared_ptr<Tavrin::ViewController> chooser);
    void prepareSearch(std::shared_ptr<Tavrin::ViewController> search);
    // Slides the prepared search page in; a missing one is a programming error.
    void presentSearch();
    // Slides it out and sizes the popover to the chooser.
    void dismissSearch();

    const std::shared_ptr<Tavrin::ViewController>& chooser() const { return chooser_; }
    const std::shared_ptr<Tavrin::ViewController>& search() const { return search_; }
    bool isShowingSearch() const { return showingSearch_; }

    Tavrin::Popover* popover() const override { return popover_; }
    void setPopover(Tavrin::Popover* popover) override { popover_ = popover; }

protected:
    QWidget* loadView() override;

private:
    class Container;
    std::shared_ptr<Tavrin::ViewController> chooser_;
    std::shared_ptr<Tavrin::ViewController> search_;
    QPointer<Tavrin::Popover> popover_;
    bool showingSearch_ = false;
};
