#pragma once

// The chord chooser's state machine: the presenter keeps what the chooser shows
// (the scored results, a chord added in front of them, the selected result, the
// selected chord's shapes and the selected shape, the replace-all flag) and
// turns view events into interactor requests and the interactor's answers into
// view updates. The interactor asks a ChordSelectionManager, which reaches the
// document; every manager call answers through its callback before it returns,
// so each user action runs as one uninterrupted sequence of calls.
//
// Ownership: the view owns its presenter, the presenter its interactor. The
// presenter reaches its view, its router and (through the interactor) itself
// by weak references only, so the router -> view -> presenter -> router circle
// holds no cycle and goes away with the router.
//
// Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "TeskUIKit/Core/ChordChooser/ChordChooserTypes.h"

// What the presenter tells the view.
class ChordShapeChooserPresenterOutput {
public:
    virtual ~ChordShapeChooserPresenterOutput() = default;
    virtual void configureChooserDisplay(ChordShapeChooserDisplay display) = 0;
    virtual void showExistingChord(const ZChord& chord, std::int64_t count) = 0;
    virtual void showChordResults(const std::vector<ScoredChordResult>& results,
                                  const std::optional<ZChord>& addedChord) = 0;
    virtual void reflectSelectedResultAtIndex(std::int64_t index) = 0;
    virtual void showChordShapes(const std::vector<ChordShapeChooserShape>& shapes) = 0;
    virtual void reflectSelectedShapeAtIndex(std::int64_t index) = 0;
    virtual void playFeedbackForChord(const ZChord& chord, const ChordShapeChooserShape& shape) = 0;
};

// What the view tells the presenter.
class ChordShapeChooserPresenterInput {
public:
    virtual ~ChordShapeChooserPresenterInput() = default;
    virtual void viewDidLoad() = 0;
    virtual void loadInitialResults() = 0;
    virtual void selectResultAtIndex(std::int64_t index) = 0;
    virtual void selectShapeAtIndex(std::int64_t index) = 0;
    virtual void performChordSearch() = 0;
    virtual void addChordToResults(const ZChord& chord) = 0;
    virtual void setShouldReplaceAllChords(bool replaceAll) = 0;
    virtual void commitSelection() = 0;
};

class ChordShapeChooserRouter {
public:
    virtual ~ChordShapeChooserRouter() = default;
    virtual void transitionToChordSearch() = 0;
};

class ChordShapeChooserInteractorInput {
public:
    virtual ~ChordShapeChooserInteractorInput() = default;
    virtual void loadResults() = 0;
    virtual void loadChordDisplay() = 0;
    virtual void loadDetailsOfChordToReplace() = 0;
    virtual void loadShapesForChord(const ZChord& chord, ChordShapeChooserDisplay display) = 0;
    virtual void commitSelectionOfChord(const ZChord& chord, const ChordShapeChooserShape& shape,
                                        bool replacingMatchingChords) = 0;
};

class ChordShapeChooserInteractorOutput {
public:
    virtual ~ChordShapeChooserInteractorOutput() = default;
    virtual void didLoadResults(const std::vector<ScoredChordResult>& results, const std::optional<ZChord>& addedChord,
                                std::int64_t selectedIndex) = 0;
    virtual void didLoadChordShapes(const std::vector<ChordShapeChooserShape>& shapes, std::int64_t selectedIndex) = 0;
    virtual void didLoadChordDisplay(ChordShapeChooserDisplay display) = 0;
    virtual void didLoadDetailsOfChordToReplace(const ZChord& chord, std::int64_t count) = 0;
};

// The document side of the chooser. Each loading operation calls its callback
// exactly once before it returns. Chords are displayed chords.
class ChordSelectionManager {
public:
    virtual ~ChordSelectionManager() = default;
    virtual void loadChordResults(const std::function<void(std::vector<ScoredChordResult>, std::optional<ZChord> added,
                                                           std::int64_t selected)>& completion) = 0;
    virtual void loadChordToReplace(const std::function<void(ZChord, std::int64_t count)>& completion) = 0;
    virtual void loadChordDisplay(const std::function<void(ChordShapeChooserDisplay)>& completion) = 0;
    virtual void loadLeftHandedness(const std::function<void(bool)>& completion) = 0;
    virtual void loadShapesForChord(
        const ZChord& chord,
        const std::function<void(std::vector<ZOLTChordShape>, std::int64_t selected)>& completion) = 0;
    virtual void loadPianoKeyMaskForChord(const ZChord& chord,
                                          const std::function<void(ZOLTChordDrawing::PianoKeyMask)>& completion) = 0;
    // No shape means the chord's default shape.
    virtual void commitSelectionOfChord(const ZChord& chord, const std::optional<ZOLTChordShape>& shape,
                                        bool replacingMatchingChords) = 0;
};

// Sounds a displayed chord; held by the chooser view.
class ChordFeedbackManager {
public:
    virtual ~ChordFeedbackManager() = default;
    virtual void playChord(const ZChord& chord, const ChordShapeChooserShape& shape) = 0;
};

class ChordShapeChooserInteractor final : public ChordShapeChooserInteractorInput {
public:
    explicit ChordShapeChooserInteractor(std::shared_ptr<ChordSelectionManager> manager)
        : manager_(std::move(manager)) {}

    std::shared_ptr<ChordShapeChooserInteractorOutput> output() const { return output_.lock(); }
    void setOutput(const std::shared_ptr<ChordShapeChooserInteractorOutput>& output) { output_ = output; }
    const std::shared_ptr<ChordSelectionManager>& manager() const { return manager_; }

    void loadResults() override;
    void loadChordDisplay() override;
    void loadDetailsOfChordToReplace() override;
    void loadShapesForChord(const ZChord& chord, ChordShapeChooserDisplay display) override;
    void commitSelectionOfChord(const ZChord& chord, const ChordShapeChooserShape& shape,
                                bool replacingMatchingChords) override;

private:
    std::shared_ptr<ChordSelectionManager> manager_;
    std::weak_ptr<ChordShapeChooserInteractorOutput> output_;
};

class ChordShapeChooserPresenter final : public ChordShapeChooserPresenterInput,
                                         public ChordShapeChooserInteractorOutput,
                                         public std::enable_shared_from_this<ChordShapeChooserPresenter> {
public:
    // The creator sets the interactor's output to the presenter, and the router.
    ChordShapeChooserPresenter(std::shared_ptr<ChordShapeChooserInteractorInput> interactor,
                               std::weak_ptr<ChordShapeChooserPresenterOutput> output);
    // With an interactor of its own over the manager, already wired to it.
    static std::shared_ptr<ChordShapeChooserPresenter> make(std::shared_ptr<ChordSelectionManager> manager,
                                                            std::weak_ptr<ChordShapeChooserPresenterOutput> output);

    void setOutput(std::weak_ptr<ChordShapeChooserPresenterOutput> output) { output_ = std::move(output); }
    std::shared_ptr<ChordShapeChooserRouter> router() const { return router_.lock(); }
    void setRouter(const std::shared_ptr<ChordShapeChooserRouter>& router) { router_ = router; }

    ChordShapeChooserDisplay display() const { return display_; }
    const std::vector<ScoredChordResult>& chordResults() const { return chordResults_; }
    std::int64_t indexOfSelectedChord() const { return indexOfSelectedChord_; }
    const std::optional<ZChord>& addedChord() const { return addedChord_; }
    const std::vector<ChordShapeChooserShape>& chordShapes() const { return chordShapes_; }
    std::int64_t indexOfSelectedChordShape() const { return indexOfSelectedChordShape_; }
    bool replaceAllMatchingChords() const { return replaceAllMatchingChords_; }
    // The item at the selected index: the added chord first when there is one.
    std::optional<ZChord> selectedChord() const;
    // None while the shape list is empty (an instrument without a fingering).
    std::optional<ChordShapeChooserShape> selectedShape() const;

    void viewDidLoad() override;
    void loadInitialResults() override;
    void selectResultAtIndex(std::int64_t index) override;
    void selectShapeAtIndex(std::int64_t index) override;
    void performChordSearch() override;
    void addChordToResults(const ZChord& chord) override;
    void setShouldReplaceAllChords(bool replaceAll) override;
    void commitSelection() override;

    void didLoadResults(const std::vector<ScoredChordResult>& results, const std::optional<ZChord>& addedChord,
                        std::int64_t selectedIndex) override;
    void didLoadChordShapes(const std::vector<ChordShapeChooserShape>& shapes, std::int64_t selectedIndex) override;
    void didLoadChordDisplay(ChordShapeChooserDisplay display) override;
    void didLoadDetailsOfChordToReplace(const ZChord& chord, std::int64_t count) override;

private:
    void playSelection(const ZChord& chord);

    std::shared_ptr<ChordShapeChooserInteractorInput> interactor_;
    std::weak_ptr<ChordShapeChooserPresenterOutput> output_;
    std::weak_ptr<ChordShapeChooserRouter> router_;
    ChordShapeChooserDisplay display_ = ChordShapeChooserDisplay::name;
    std::vector<ScoredChordResult> chordResults_;
    std::int64_t indexOfSelectedChord_ = 0;
    std::optional<ZChord> addedChord_;
    std::vector<ChordShapeChooserShape> chordShapes_;
    std::int64_t indexOfSelectedChordShape_ = 0;
    bool replaceAllMatchingChords_ = false;
};
