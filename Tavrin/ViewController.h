#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

#include "Tavrin/Geometry.h"

namespace Tavrin {

// A controller that owns one view, made on first use: loadView(), then
// viewDidLoad(). The view goes away with its controller (or earlier, with its
// parent widget). viewDidLayoutSubviews() runs after every resize and layout
// pass of the view.
//
// Main thread only.
class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    QWidget* view();
    bool isViewLoaded() const { return !view_.isNull(); }
    // Gives the controller a view of the caller's making (instead of loadView).
    void setView(QWidget* view);

    QString title() const { return title_; }
    void setTitle(QString title) { title_ = std::move(title); }

    // The size the view wants where its container (a popover, a sheet) sizes it.
    std::optional<Size> preferredContentSize() const { return preferredContentSize_; }
    void setPreferredContentSize(std::optional<Size> size) { preferredContentSize_ = size; }

protected:
    virtual QWidget* loadView() { return new QWidget(); }
    virtual void viewDidLoad() {}
    virtual void viewDidLayoutSubviews() {}

private:
    class Watcher;
    void install(QWidget* view);
    QPointer<QWidget> view_;
    QString title_;
    std::optional<Size> preferredContentSize_;
};

}  // namespace Tavrin
