/*
 * Holds the chooser and search pages in one container widget and slides between them. The calls go
 * in order: embedChooser(), prepareSearch(), presentSearch(), dismissSearch(). The showingSearch_
 * flag tells the container which page to measure and resize, so each transition sets it before the
 * sizes change.
 */
#include "TeskUIKit/ChordChooser/TransitioningSearchContainerViewController.h"

#include <QGuiApplication>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QResizeEvent>

#include "Platform/Assert.h"
#include "Tavrin/Views.h"
#include "TeskUIKit/ChordChooser/TeskChordChooserSearchViewController.h"

// Keeps the page on screen at the container's size; its size hint is the page's.
class TransitioningSearchContainerViewController::Container final : public QWidget {
public:
    explicit Container(TransitioningSearchContainerViewController& owner) : owner_(owner) {}
    QSize sizeHint() const override {
        const auto& page = owner_.showingSearch_ ? owner_.search_ : owner_.chooser_;
        // Until a page is there, a fixed size stands in for its hint.
        if (!page) return {int(TransitioningSearchContainerViewController::minimumWidth), 100};
        QSize hint = page->view()->sizeHint();
        // The search page never asks for less than the chooser's present size: a 300 by 400 hint
        // over a 320 by 260 chooser gives 320 by 400.
        if (owner_.showingSearch_ && owner_.chooser_) hint = hint.expandedTo(owner_.chooser_->view()->size());
        return hint;
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        const QRect bounds(QPoint(0, 0), event->size());
        if (owner_.showingSearch_) {
            if (owner_.search_) owner_.search_->view()->setGeometry(bounds);
        } else if (owner_.chooser_) {
            owner_.chooser_->view()->setGeometry(bounds);
        }
    }

private:
    TransitioningSearchContainerViewController& owner_;
};

QWidget* TransitioningSearchContainerViewController::loadView() {
    return new Container(*this);
}

void TransitioningSearchContainerViewController::embedChooser(std::shared_ptr<Tavrin::ViewController> chooser) {
    chooser_ = std::move(chooser);
    QWidget* page = chooser_->view();
    page->setParent(view());
    page->setGeometry(view()->rect());
    page->show();
    view()->updateGeometry();
}

void TransitioningSearchContainerViewController::prepareSearch(std::shared_ptr<Tavrin::ViewController> search) {
    search_ = std::move(search);
    QWidget* page = search_->view();
    page->setParent(view());
    // Hidden until presentSearch() has placed it beside the container.
    page->hide();
}

void TransitioningSearchContainerViewController::presentSearch() {
    if (!chooser_ || !search_) PLATFORM_FATAL("Unexpected view controllers in transition");
    // The search comes in at the container's current size.
    const QRect bounds = view()->rect();
    QWidget* page = search_->view();
    // Starts one container width to the right, so its left edge touches the chooser's right edge.
    page->setGeometry(bounds.translated(bounds.width(), 0));
    page->show();
    page->raise();
    showingSearch_ = true;
    Tavrin::animateGeometry(chooser_->view(), bounds.translated(-bounds.width(), 0));
    Tavrin::animateGeometry(page, bounds);
    if (auto* searchPage = dynamic_cast<TeskChordChooserSearchViewController*>(search_.get()))
        searchPage->viewDidAppear();
}

void TransitioningSearchContainerViewController::dismissSearch() {
    if (!chooser_ || !search_) PLATFORM_FATAL("Unexpected view controllers in transition");
    QWidget* chooserView = chooser_->view();
    const QSize fitting = chooserView->sizeHint();
    // A chooser hint of 280 by 240 gives a target of 300 by 240.
    const QSize target(std::max(int(minimumWidth), fitting.width()), fitting.height());
    // Cleared before the popover is resized, so a resize event that follows lays out the chooser
    // and not the leaving page.
    showingSearch_ = false;
    if (popover_) popover_->setContentSize(Tavrin::Size{double(target.width()), double(target.height())});
    // Becomes null if the page is destroyed during the slide, which finish checks for.
    QPointer<QWidget> searchView = search_->view();
    const QRect searchTarget = searchView->geometry().translated(target.width(), 0);
    const bool slow = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
    const auto duration = std::chrono::milliseconds(slow ? 5000 : 250);
    Tavrin::animateGeometry(chooserView, QRect(0, 0, target.width(), target.height()), duration);
    const auto finish = [searchView] {
        if (!searchView) return;
        searchView->hide();
        // The page now has no parent, and presentSearch() does not set one, so prepareSearch() has
        // to run again before the next search.
        searchView->setParent(nullptr);
    };
    // Without animations no finished signal would come, so the end state is applied here.
    if (Tavrin::animationsDisabled()) {
        searchView->setGeometry(searchTarget);
        finish();
        return;
    }
    auto* slide = new QPropertyAnimation(searchView, "geometry", searchView);
    slide->setDuration(int(duration.count()));
    slide->setEndValue(searchTarget);
    QObject::connect(slide, &QPropertyAnimation::finished, searchView, finish);
    // The animation is a child of the page and also deletes itself once it stops.
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}
