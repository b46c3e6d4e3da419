/*
 * Passes search text from the page through the interactor to the manager, and brings the answer
 * back together with the text it was asked for. The presenter keeps the last answer, and picks are
 * resolved against that list by index. Page, router and presenter are locked at each use, so a
 * call whose receiver has gone is dropped.
 */
#include "TeskUIKit/Core/ChordChooser/ChordChooserSearchPresenter.h"

#include "Platform/Bundle.h"

void ChordChooserSearchInteractor::searchForChords(const std::string& text) {
    // The answer may come after the page has gone: the interactor is then gone too.
    manager_->searchForChords(text, [weak = weak_from_this(), text](std::vector<ZChord> chords) {
        const auto self = weak.lock();
        if (!self) return;
        if (auto out = self->output()) out->didReceiveChordSearchResults(chords, text);
    });
}

// The function-local static is filled on the first call, so the returned reference stays valid and
// later calls do no lookup.
const std::string& ChordChooserSearchPresenter::PlaceholderText::hint() {
    static const std::string text = Platform::localizedString(
        "TeskUIKit", "Localizable",
        "Search for a different chord by typing a string such as 'e', 'bbmaj7', 'd/f#', etc.");
    return text;
}

const std::string& ChordChooserSearchPresenter::PlaceholderText::noResults() {
    static const std::string text = Platform::localizedString("TeskUIKit", "Localizable", "No results matching search");
    return text;
}

void ChordChooserSearchPresenter::viewDidLoad() {
    if (auto out = output_.lock()) out->showPlaceholderText(PlaceholderText::hint());
}

void ChordChooserSearchPresenter::setSearchString(const std::string& text) {
    interactor_->searchForChords(text);
}

void ChordChooserSearchPresenter::selectResultAtIndex(std::int64_t index) {
    if (index < 0 || index >= std::int64_t(searchResults_.size())) return;  // only shown results can be picked
    // A copy, so the chord handed to the router survives even if searchResults_ is replaced during
    // the call.
    const ZChord chord = searchResults_[std::size_t(index)];
    if (auto router = router_.lock()) router->didSelectChord(chord);
}

void ChordChooserSearchPresenter::abortSelection() {
    if (auto router = router_.lock()) router->didAbortSelection();
}

void ChordChooserSearchPresenter::didReceiveChordSearchResults(const std::vector<ZChord>& chords,
                                                               const std::string& text) {
    searchResults_ = chords;
    auto out = output_.lock();
    if (!out) return;
    out->showSearchResults(searchResults_);
    // The empty list has already been shown, which replaces earlier results. The choice rests on
    // the text of the request: an empty one brings back the hint, while "xyz" without matches
    // gives the no-results text.
    if (chords.empty()) out->showNoResultsText(text.empty() ? PlaceholderText::hint() : PlaceholderText::noResults());
}
