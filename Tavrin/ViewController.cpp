#include "Tavrin/ViewController.h"

#include <QEvent>

#include "Platform/Assert.h"
#include "Tavrin/Responder.h"

namespace Tavrin {

// Tells the controller when its view has been laid out.
class ViewController::Watcher : public QObject {
public:
    Watcher(ViewController* owner, QWidget* view) : QObject(view), owner_(owner) { view->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) owner_->viewDidLayoutSubviews();
        return false;
    }
    ViewController* owner_;
};

ViewController::ViewController() = default;

ViewController::~ViewController() {
    if (view_) {
        // The watcher is a child of the view; it must not call back into this controller.
        delete view_.data();
    }
}

QWidget* ViewController::view() {
    if (!view_) {
        QWidget* v = loadView();
        PLATFORM_ASSERT(v != nullptr);
        install(v);
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(QWidget* view) {
    if (view_ == view) return;
    install(view);
}

void ViewController::install(QWidget* view) {
    view_ = view;
    new Watcher(this, view);
    // A controller that handles actions is asked right after its view.
    if (auto* responder = dynamic_cast<Responder*>(this)) setNextResponder(view, responder);
}

}  // namespace Tavrin
