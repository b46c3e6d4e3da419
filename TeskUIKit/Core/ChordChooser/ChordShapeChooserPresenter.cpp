/*
 * Drives the choice of a chord and of a shape for it. The presenter sends requests to the
 * interactor, which asks the manager, turns its answers into chooser values and returns them
 * through the didLoad methods. Those store the lists and selected indexes and then update the
 * output. Loading results or picking a chord leads to a request for its shapes in the current
 * display_, so the display should be loaded before the results. Playing and committing both read
 * the stored selection.
 */
#include "TeskUIKit/Core/ChordChooser/ChordShapeChooserPresenter.h"

// ---- interactor ----

void ChordShapeChooserInteractor::loadResults() {
    manager_->loadChordResults(
        [this](std::vector<ScoredChordResult> results, std::optional<ZChord> added, std::int64_t selected) {
            if (auto out = output()) out->didLoadResults(results, added, selected);
        });
}

void ChordShapeChooserInteractor::loadChordDisplay() {
    manager_->loadChordDisplay([this](ChordShapeChooserDisplay display) {
        if (auto out = output()) out->didLoadChordDisplay(display);
    });
}

void ChordShapeChooserInteractor::loadDetailsOfChordToReplace() {
    manager_->loadChordToReplace([this](ZChord chord, std::int64_t count) {
        if (auto out = output()) out->didLoadDetailsOfChordToReplace(chord, count);
    });
}

// Every display answers through didLoadChordShapes(), so the presenter handles a single kind of
// list. The name display needs no manager: it answers at once with one label, which also counts as
// a selected shape.
void ChordShapeChooserInteractor::loadShapesForChord(const ZChord& chord, ChordShapeChooserDisplay display) {
    switch (display) {
        case ChordShapeChooserDisplay::name:
            if (auto out = output()) out->didLoadChordShapes({ChordShapeChooserShape::label()}, 0);
            return;
        case ChordShapeChooserDisplay::chordBox:
            // Handedness is fetched first because it is stored in every chord box. The callback
            // holds chord by reference, so it has to run before this method returns.
            manager_->loadLeftHandedness([this, &chord](bool leftHanded) {
                manager_->loadShapesForChord(
                    chord, [this, leftHanded](std::vector<ZOLTChordShape> shapes, std::int64_t selected) {
                        std::vector<ChordShapeChooserShape> offered;
                        offered.reserve(shapes.size());
                        for (auto& shape : shapes) {
                            offered.push_back(ChordShapeChooserShape::chordBox(
                                std::move(shape), leftHanded ? Handedness::left : Handedness::right));
                        }
                        if (auto out = output()) out->didLoadChordShapes(offered, selected);
                    });
            });
            return;
        case ChordShapeChooserDisplay::simplePiano:
            // A chord has one key mask, so the list has a single entry and index 0 is selected.
            manager_->loadPianoKeyMaskForChord(chord, [this](ZOLTChordDrawing::PianoKeyMask mask) {
                if (auto out = output()) out->didLoadChordShapes({ChordShapeChooserShape::simplePiano(mask)}, 0);
            });
            return;
    }
}

void ChordShapeChooserInteractor::commitSelectionOfChord(const ZChord& chord, const ChordShapeChooserShape& shape,
                                                         bool replacingMatchingChords) {
    std::optional<ZOLTChordShape> fingering;
    // Only a chord box carries a fingering; for a piano or label entry the manager receives none.
    if (const auto* box = shape.asChordBox()) fingering = box->shape;
    manager_->commitSelectionOfChord(chord, fingering, replacingMatchingChords);
}

// ---- presenter ----

ChordShapeChooserPresenter::ChordShapeChooserPresenter(std::shared_ptr<ChordShapeChooserInteractorInput> interactor,
                                                       std::weak_ptr<ChordShapeChooserPresenterOutput> output)
    : interactor_(std::move(interactor)), output_(std::move(output)) {}

// Builds the pair and links it in both directions. The presenter must exist before it can be set
// as the interactor's output, and without that link every answer would be dropped.
std::shared_ptr<ChordShapeChooserPresenter> ChordShapeChooserPresenter::make(
    std::shared_ptr<ChordSelectionManager> manager, std::weak_ptr<ChordShapeChooserPresenterOutput> output) {
    auto interactor = std::make_shared<ChordShapeChooserInteractor>(std::move(manager));
    auto presenter = std::make_shared<ChordShapeChooserPresenter>(interactor, std::move(output));
    interactor->setOutput(presenter);
    return presenter;
}

// Maps a shown row to a chord. An added chord takes row 0 and moves the results down by one: row 3
// is then chordResults_[2], while without an added chord it is chordResults_[3]. Gives none when
// the row lies outside the list, as before anything has loaded.
std::optional<ZChord> ChordShapeChooserPresenter::selectedChord() const {
    std::int64_t index = indexOfSelectedChord_;
    if (addedChord_) {
        if (index == 0) return addedChord_;
        --index;
    }
    if (index < 0 || index >= std::int64_t(chordResults_.size())) return std::nullopt;
    return chordResults_[std::size_t(index)].chord;
}

// None when the list is empty or the index does not fit it; playSelection() then stays silent and
// commitSelection() falls back to a label.
std::optional<ChordShapeChooserShape> ChordShapeChooserPresenter::selectedShape() const {
    if (indexOfSelectedChordShape_ < 0 || indexOfSelectedChordShape_ >= std::int64_t(chordShapes_.size())) {
        return std::nullopt;
    }
    return chordShapes_[std::size_t(indexOfSelectedChordShape_)];
}

void ChordShapeChooserPresenter::playSelection(const ZChord& chord) {
    // Nothing to sound when the instrument has no fingering for the chord.
    const auto shape = selectedShape();
    if (!shape) return;
    if (auto out = output_.lock()) out->playFeedbackForChord(chord, *shape);
}

void ChordShapeChooserPresenter::viewDidLoad() {
    interactor_->loadChordDisplay();
}

// Call after viewDidLoad(): the answer to loadResults() asks for shapes using display_, and a
// display that arrives later does not request them again.
void ChordShapeChooserPresenter::loadInitialResults() {
    interactor_->loadDetailsOfChordToReplace();
    interactor_->loadResults();
}

void ChordShapeChooserPresenter::selectResultAtIndex(std::int64_t index) {
    // The added chord counts as a row, so with 4 results and an added chord the valid indexes are
    // 0 to 4.
    const std::int64_t count = std::int64_t(chordResults_.size()) + (addedChord_ ? 1 : 0);
    if (index < 0 || index >= count) return;  // only shown items can be clicked
    indexOfSelectedChord_ = index;
    // The check above covers exactly the rows selectedChord() can resolve, so the optional holds a
    // value. The chord is copied because the lists may change during the calls below.
    const ZChord chord = *selectedChord();
    interactor_->loadShapesForChord(chord, display_);
    // Sounds the shape stored at this moment, which is the new chord's if its shapes were
    // delivered during the call above; hence the order.
    playSelection(chord);
}

// Changes the shape only; the chord stays selected and is played again with the new shape.
void ChordShapeChooserPresenter::selectShapeAtIndex(std::int64_t index) {
    if (index < 0 || index >= std::int64_t(chordShapes_.size())) return;
    indexOfSelectedChordShape_ = index;
    if (const auto chord = selectedChord()) playSelection(*chord);
}

void ChordShapeChooserPresenter::performChordSearch() {
    if (auto router = router_.lock()) router->transitionToChordSearch();
}

// Puts the chord in row 0 and selects it. A chord added earlier is replaced, not kept, while
// chordResults_ stays as it was.
void ChordShapeChooserPresenter::addChordToResults(const ZChord& chord) {
    addedChord_ = chord;
    indexOfSelectedChord_ = 0;
    if (auto out = output_.lock()) {
        out->showChordResults(chordResults_, addedChord_);
        out->reflectSelectedResultAtIndex(0);
    }
    interactor_->loadShapesForChord(chord, display_);
    playSelection(chord);
}

void ChordShapeChooserPresenter::setShouldReplaceAllChords(bool replaceAll) {
    // Only stored here; it takes effect when commitSelection() passes it on.
    replaceAllMatchingChords_ = replaceAll;
}

void ChordShapeChooserPresenter::commitSelection() {
    const auto chord = selectedChord();
    if (!chord) return;  // nothing loaded yet
    // Without a fingering the chord is committed with its default shape.
    interactor_->commitSelectionOfChord(*chord, selectedShape().value_or(ChordShapeChooserShape::label()),
                                        replaceAllMatchingChords_);
}

// selectedIndex counts rows with the added chord included, as selectedChord() expects. An empty
// addedChord removes one added earlier.
void ChordShapeChooserPresenter::didLoadResults(const std::vector<ScoredChordResult>& results,
                                                const std::optional<ZChord>& addedChord, std::int64_t selectedIndex) {
    chordResults_ = results;
    addedChord_ = addedChord;
    indexOfSelectedChord_ = selectedIndex;
    if (auto out = output_.lock()) {
        out->showChordResults(chordResults_, addedChord_);
        out->reflectSelectedResultAtIndex(selectedIndex);
    }
    // Shapes are requested but nothing is played, so sound comes only from a pick or an added
    // chord.
    if (const auto chord = selectedChord()) interactor_->loadShapesForChord(*chord, display_);
}

void ChordShapeChooserPresenter::didLoadChordShapes(const std::vector<ChordShapeChooserShape>& shapes,
                                                    std::int64_t selectedIndex) {
    // List and index are replaced together before the output is told, so a call back from the
    // output finds a matching pair.
    chordShapes_ = shapes;
    indexOfSelectedChordShape_ = selectedIndex;
    if (auto out = output_.lock()) {
        out->showChordShapes(chordShapes_);
        out->reflectSelectedShapeAtIndex(selectedIndex);
    }
}

// Affects later shape requests; the shapes already stored stay until the next answer.
void ChordShapeChooserPresenter::didLoadChordDisplay(ChordShapeChooserDisplay display) {
    display_ = display;
    if (auto out = output_.lock()) out->configureChooserDisplay(display);
}

// Passed straight to the output; the presenter keeps neither value.
void ChordShapeChooserPresenter::didLoadDetailsOfChordToReplace(const ZChord& chord, std::int64_t count) {
    if (auto out = output_.lock()) out->showExistingChord(chord, count);
}
