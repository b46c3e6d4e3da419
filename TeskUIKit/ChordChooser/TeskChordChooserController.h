#pragma once

// Putting the chord chooser on screen and taking it down.
//
// TeskChordChooserController is the chooser's router: it builds the chooser page
// (view, presenter, interactor) inside its Cancel and Apply row, builds a search
// page for each search, slides between them in the transition container,
// carries a chord picked in the search back into the chooser, and tells its
// delegate when the user is done.
//
// TeskEditSelectedChordController is what the application sees: it builds the
// chooser for one chord entry, shows it in a transient popover next to a view,
// and reports the end of the edit. Apply commits and reports finishing; Cancel
// only reports finishing; the delegate answers by calling dismiss(). Any close
// of the popover reports dismissal, and nothing is committed by it.
//
// Ownership: the edit controller owns its router; the router owns the pages;
// each page owns its presenter. Presenters, action callbacks and delegates reach
// back by weak references only, so closing the edit frees the whole chooser.
//
// Main thread.

#include <QPointer>
#include <QWidget>

#include <memory>

#include "Tavrin/Popover.h"
#include "TeskUIKit/ChordChooser/ActionViewController.h"
#include "TeskUIKit/ChordChooser/TeskChordChooserSearchViewController.h"
#include "TeskUIKit/ChordChooser/TeskChordChooserViewController.h"
#include "TeskUIKit/ChordChooser/TransitioningSearchContainerViewController.h"
#include "TeskUIKit/Core/ChordChooser/TeskChordChooserManager.h"

class TeskChordChooserController;

class TeskChordChooserControllerDelegate {
public:
    virtual ~TeskChordChooserControllerDelegate() = default;
    // Apply or Cancel was pressed.
    virtual void chordChooserDidComplete(TeskChordChooserController& router) = 0;
    // The chooser went away without a button (never sent by this router).
    virtual void chordChooserDidDismiss(TeskChordChooserController& router) = 0;
};

class TeskChordChooserController final : public ChordShapeChooserRouter,
                                         public ChordChooserSearchRouter,
                                         public std::enable_shared_from_this<TeskChordChooserController> {
public:
    static std::shared_ptr<TeskChordChooserController> make(std::shared_ptr<ChordSelectionManager> selectionManager,
                                                            std::shared_ptr<ChordFeedbackManager> feedbackManager,
                                                            std::shared_ptr<ChordSearchManager> searchManager);

    // The popover's content (the transition container). The source view and rectangle are not used.
    std::shared_ptr<TransitioningSearchContainerViewController> makeViewController(QWidget* sourceView = nullptr,
                                                                                   QRect rect = {});

    void setDelegate(std::weak_ptr<TeskChordChooserControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    const std::shared_ptr<TeskChordChooserViewController>& chooser() const { return chooser_; }
    const std::shared_ptr<TeskChordChooserSearchViewController>& search() const { return search_; }
    const std::shared_ptr<TransitioningSearchContainerViewController>& transitioningViewController() const {
        return transitioningVC_;
    }
    const std::shared_ptr<ActionViewController>& actionViewController() const { return actionVC_; }

    void transitionToChordSearch() override;
    void didSelectChord(const ZChord& chord) override;
    void didAbortSelection() override;

private:
    TeskChordChooserController() = default;
    void apply();
    void complete();

    std::shared_ptr<ChordSelectionManager> selectionManager_;
    std::shared_ptr<ChordFeedbackManager> feedbackManager_;
    std::shared_ptr<ChordSearchManager> searchManager_;
    std::shared_ptr<TransitioningSearchContainerViewController> transitioningVC_;
    std::shared_ptr<ActionViewController> actionVC_;
    std::weak_ptr<TeskChordChooserControllerDelegate> delegate_;
    std::shared_ptr<TeskChordChooserSearchViewController> search_;
    std::shared_ptr<TeskChordChooserViewController> chooser_;
};

class TeskEditSelectedChordController;

class TeskEditSelectedChordControllerDelegate {
public:
    virtual ~TeskEditSelectedChordControllerDelegate() = default;
    // Apply (after the choice was written) or Cancel.
    virtual void editSelectedChordControllerDidFinishEditing(TeskEditSelectedChordController& controller) = 0;
    virtual void editSelectedChordControllerDidAbortEditing(TeskEditSelectedChordController&) {}
    // The popover is about to close, for whatever reason.
    virtual void editSelectedChordControllerDidDismiss(TeskEditSelectedChordController& controller) = 0;
};

class TeskEditSelectedChordController final : public TeskChordChooserControllerDelegate,
                                              public Tavrin::PopoverDelegate,
                                              public std::enable_shared_from_this<TeskEditSelectedChordController> {
public:
    static std::shared_ptr<TeskEditSelectedChordController> make(
        std::shared_ptr<TeskChordManager> chordManager, std::shared_ptr<TeskChordEntry> selectedChordEntry,
        std::shared_ptr<TeskNoteDisplaySettingsInfo> noteDisplaySettings);
    // Over the caller's own managers (one that wraps the commit in an undo group, say).
    static std::shared_ptr<TeskEditSelectedChordController> make(std::shared_ptr<TeskChordEntry> selectedChordEntry,
                                                                 std::shared_ptr<ChordSelectionManager> selectionManager,
                                                                 std::shared_ptr<ChordFeedbackManager> feedbackManager);
    ~TeskEditSelectedChordController() override;

    void presentRelativeToView(QWidget* view);
    // Closes the popover as the user would; nothing without one.
    void dismiss();

    std::shared_ptr<TeskEditSelectedChordControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TeskEditSelectedChordControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    const std::shared_ptr<TeskChordChooserController>& chooser() const { return chooser_; }
    Tavrin::Popover* popover() const { return popover_; }
    const std::shared_ptr<TeskChordEntry>& selectedChordEntry() const { return selectedChordEntry_; }

    void popoverWillClose(Tavrin::Popover& popover) override;
    void chordChooserDidComplete(TeskChordChooserController& router) override;
    void chordChooserDidDismiss(TeskChordChooserController& router) override;

private:
    TeskEditSelectedChordController() = default;

    std::shared_ptr<TeskChordManager> chordManager_;
    std::shared_ptr<TeskChordEntry> selectedChordEntry_;
    std::shared_ptr<TeskNoteDisplaySettingsInfo> noteDisplaySettings_;
    std::weak_ptr<TeskEditSelectedChordControllerDelegate> delegate_;
    std::shared_ptr<TeskChordChooserController> chooser_;
    QPointer<Tavrin::Popover> popover_;
};
