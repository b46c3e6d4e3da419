#pragma once

// A control strip as a view controller: what the strip band shows and the
// selection names. Control sets derive from it (or are made from a descriptor
// by ControlStripItemViewController).

#include <QSize>

#include <vector>

#include "ControlStripDataSource.h"
#include "Tavrin/ViewController.h"

class ControlStripElementViewController : public Tavrin::ViewController, public ControlStripElement {
public:
    std::optional<std::string> title() const override { return Tavrin::ViewController::title().toStdString(); }
    // The room the strip's content takes; the band sizes its host to it.
    virtual QSize contentSize() { return view()->sizeHint(); }
    // Keeps a binding of the set's roles for the controller's life.
    void keep(Platform::Subscription binding) { bindings_.push_back(std::move(binding)); }

private:
    std::vector<Platform::Subscription> bindings_;
};
