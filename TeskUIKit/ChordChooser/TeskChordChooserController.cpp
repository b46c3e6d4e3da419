/*
 * Runs one edit of a chord from popover to result. The edit controller builds a router and shows
 * the router's container in a popover; the router wires the chooser page and, on request, a search
 * page that slides in over it. A picked chord goes back to the chooser's presenter and reaches the
 * selection only when Apply commits. Completion climbs from router to edit controller to the
 * application's delegate, which is expected to call dismiss(). The popover's own close is reported
 * separately.
 */
#include "TeskUIKit/ChordChooser/TeskChordChooserController.h"

#include <QPushButton>

#include "Platform/Assert.h"

// ---- router ----

std::shared_ptr<TeskChordChooserController> TeskChordChooserController::make(
    std::shared_ptr<ChordSelectionManager> selectionManager, std::shared_ptr<ChordFeedbackManager> feedbackManager,
    std::shared_ptr<ChordSearchManager> searchManager) {
    // The constructor is private, so make_shared can't reach it. Going through a shared_ptr
    // matters: makeViewController and the search both call shared_from_this, which throws on an
    // object no shared_ptr owns.
    auto router = std::shared_ptr<TeskChordChooserController>(new TeskChordChooserController());
    router->selectionManager_ = std::move(selectionManager);
    router->feedbackManager_ = std::move(feedbackManager);
    router->searchManager_ = std::move(searchManager);
    return router;
}

// Builds the chooser page and its button row anew at each call, replacing the pages kept from an
// earlier one. It must run before apply(), a search or a search result, which all stop the program
// when the chooser or container is missing.
std::shared_ptr<TransitioningSearchContainerViewController> TeskChordChooserController::makeViewController(QWidget*,
                                                                                                           QRect) {
    chooser_ = TeskChordChooserViewController::make();
    auto interactor = std::make_shared<ChordShapeChooserInteractor>(selectionManager_);
    auto presenter = std::make_shared<ChordShapeChooserPresenter>(interactor, chooser_);
    interactor->setOutput(presenter);
    presenter->setRouter(shared_from_this());
    chooser_->setPresenter(presenter);

    // The actions are kept by the pages the router owns, so a strong capture would make a cycle
    // and neither side would ever be freed.
    std::weak_ptr<TeskChordChooserController> weak = weak_from_this();
    std::vector<std::shared_ptr<ActionViewControllerAction>> actions{
        std::make_shared<ActionViewControllerAction>(localizedKitString("Apply"),
                                                     ActionViewControllerAction::Style::defaultStyle, true,
                                                     [weak] {
                                                         // The locked pointer keeps the router alive until
                                                         // apply() returns, even if the delegate lets go of
                                                         // the edit controller in response.
                                                         if (auto router = weak.lock()) router->apply();
                                                     }),
        std::make_shared<ActionViewControllerAction>(localizedKitString("Cancel"),
                                                     ActionViewControllerAction::Style::cancel, true,
                                                     [weak] {
                                                         if (auto router = weak.lock()) router->complete();
                                                     }),
    };
    // The same action objects go to the page and to the button row below, so a button can later be
    // looked up by its action.
    chooser_->setActions(actions);
    chooser_->setChordFeedbackManager(feedbackManager_);

    transitioningVC_ = std::make_shared<TransitioningSearchContainerViewController>();
    actionVC_ = std::make_shared<ActionViewController>(chooser_, actions);
    transitioningVC_->embedChooser(actionVC_);
    (void)actionVC_->view();  // the buttons exist once the view is loaded
    if (QPushButton* apply = actionVC_->buttonForAction(*actions.front())) apply->setObjectName("chordChooserApply");
    chooser_->viewWillAppear();
    // The popover opens at least as wide as the chooser page wants to appear.
    const QSize fitting = transitioningVC_->view()->sizeHint();
    // A hint narrower than minimumWidth is raised to it and a wider one is kept; the height is
    // taken as it is.
    transitioningVC_->setPreferredContentSize(Tavrin::Size{
        std::max(TeskChordChooserViewController::minimumWidth, double(fitting.width())), double(fitting.height())});
    return transitioningVC_;
}

// The commit comes before the completion, because the delegate may tear down the chooser as soon
// as it hears of the end. Cancel goes straight to complete() and so leaves the choice uncommitted.
void TeskChordChooserController::apply() {
    if (!chooser_ || !chooser_->presenter()) PLATFORM_FATAL("Apply before the chooser exists");
    chooser_->presenter()->commitSelection();
    complete();
}

// Locking holds the delegate for the length of the call, so it can't be destroyed in the middle of
// its own callback. With no delegate left, nothing happens.
void TeskChordChooserController::complete() {
    if (auto delegate = delegate_.lock()) delegate->chordChooserDidComplete(*this);
}

// Each search gets a fresh page, interactor and presenter, so no text or results carry over from
// the last one. All the links are set before the page is handed to the container, since the page
// asserts that it has a presenter when its view loads.
void TeskChordChooserController::transitionToChordSearch() {
    if (!transitioningVC_) PLATFORM_FATAL("A search before the chooser exists");
    auto page = TeskChordChooserSearchViewController::make();
    auto interactor = std::make_shared<ChordChooserSearchInteractor>(searchManager_);
    auto presenter = std::make_shared<ChordChooserSearchPresenter>(interactor);
    interactor->setOutput(presenter);
    presenter->setOutput(page);
    presenter->setRouter(shared_from_this());
    page->setPresenter(presenter);
    search_ = page;
    transitioningVC_->prepareSearch(page);
    transitioningVC_->presentSearch();
}

// Only adds the chord to the chooser's results and slides back; the user still has to press Apply
// to commit it.
void TeskChordChooserController::didSelectChord(const ZChord& chord) {
    if (!chooser_ || !transitioningVC_ || !search_) PLATFORM_FATAL("A search result without a search");
    chooser_->presenter()->addChordToResults(chord);
    transitioningVC_->dismissSearch();
}

void TeskChordChooserController::didAbortSelection() {
    if (!transitioningVC_ || !search_) PLATFORM_FATAL("A cancelled search without a search");
    transitioningVC_->dismissSearch();
}

// ---- the popover ----

std::shared_ptr<TeskEditSelectedChordController> TeskEditSelectedChordController::make(
    std::shared_ptr<TeskChordManager> chordManager, std::shared_ptr<TeskChordEntry> selectedChordEntry,
    std::shared_ptr<TeskNoteDisplaySettingsInfo> noteDisplaySettings) {
    auto controller = std::shared_ptr<TeskEditSelectedChordController>(new TeskEditSelectedChordController());
    controller->chordManager_ = std::move(chordManager);
    controller->selectedChordEntry_ = std::move(selectedChordEntry);
    controller->noteDisplaySettings_ = std::move(noteDisplaySettings);
    // One manager object fills both roles, selection and feedback, so both work on the same chord
    // entry and display settings.
    auto manager = std::make_shared<TeskChordChooserManager>(controller->chordManager_, controller->selectedChordEntry_,
                                                             controller->noteDisplaySettings_);
    controller->chooser_ = TeskChordChooserController::make(manager, manager, TeskChordSearchManager::make());
    // The router holds its delegate weakly, so the controller can own the router without a cycle.
    // This can't move into the constructor, where no shared_ptr exists yet.
    controller->chooser_->setDelegate(controller);
    return controller;
}

// The chord manager and display settings stay null on this path; the caller's managers take their
// place, and the entry is kept only for selectedChordEntry().
std::shared_ptr<TeskEditSelectedChordController> TeskEditSelectedChordController::make(
    std::shared_ptr<TeskChordEntry> selectedChordEntry, std::shared_ptr<ChordSelectionManager> selectionManager,
    std::shared_ptr<ChordFeedbackManager> feedbackManager) {
    PLATFORM_ASSERT(selectedChordEntry && selectionManager && feedbackManager);
    auto controller = std::shared_ptr<TeskEditSelectedChordController>(new TeskEditSelectedChordController());
    controller->selectedChordEntry_ = std::move(selectedChordEntry);
    controller->chooser_ = TeskChordChooserController::make(std::move(selectionManager), std::move(feedbackManager),
                                                            TeskChordSearchManager::make());
    controller->chooser_->setDelegate(controller);
    return controller;
}

// The delegate is removed before closing so that the close doesn't call back into an object being
// destroyed: popoverWillClose uses shared_from_this, which throws once the last owner is gone.
TeskEditSelectedChordController::~TeskEditSelectedChordController() {
    if (popover_) {
        popover_->setDelegate({});
        popover_->close();
        popover_->deleteLater();
    }
}

void TeskEditSelectedChordController::presentRelativeToView(QWidget* view) {
    PLATFORM_ASSERT(view);
    auto* popover = new Tavrin::Popover();
    // Set before show(), so that a close at any time after it is reported.
    popover->setDelegate(weak_from_this());
    auto content = chooser_->makeViewController(view, view->rect());
    popover->setContentViewController(content);
    popover->setBehavior(Tavrin::Popover::Behavior::transient);
    popover->show(QRectF(view->rect()), view, Tavrin::Popover::Edge::maxY);
    content->setPopover(popover);
    if (popover_) popover_->deleteLater();
    popover_ = popover;
}

// Goes through the popover's normal close, so the delegate still hears of the dismissal through
// popoverWillClose. After that popover_ is null and a second call does nothing.
void TeskEditSelectedChordController::dismiss() {
    if (popover_) popover_->performClose();
}

void TeskEditSelectedChordController::popoverWillClose(Tavrin::Popover& popover) {
    // The popover is inside its own close: it goes once that has finished.
    popover.deleteLater();
    // Cleared before the delegate is told. If the delegate then calls dismiss() or drops the
    // controller, neither dismiss() nor the destructor closes the popover a second time.
    popover_ = nullptr;
    auto self = shared_from_this();  // the delegate may drop its reference now
    if (auto d = delegate_.lock()) d->editSelectedChordControllerDidDismiss(*this);
}

// Passes on Apply and Cancel alike and leaves the popover open; closing it is up to the delegate.
void TeskEditSelectedChordController::chordChooserDidComplete(TeskChordChooserController&) {
    if (auto d = delegate_.lock()) d->editSelectedChordControllerDidFinishEditing(*this);
}

void TeskEditSelectedChordController::chordChooserDidDismiss(TeskChordChooserController&) {
    if (auto d = delegate_.lock()) d->editSelectedChordControllerDidDismiss(*this);
}
