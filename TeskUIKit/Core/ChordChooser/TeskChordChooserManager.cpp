/*
 * Answers the chord chooser from the live document and writes its choice back, and separately runs
 * text searches for chords. Chords are transposed on the way out and untransposed on the way in,
 * and comparisons that decide whether a chord changed ignore spelling. The document calls complete
 * their callbacks before returning; a search keeps its callback until its controller reports.
 */
#include "TeskUIKit/Core/ChordChooser/TeskChordChooserManager.h"

#include <algorithm>

#include "Platform/Assert.h"

namespace {
// Transposing there and back may respell a chord (B♭ shown as C♯ comes back as
// A♯): such a chord is the one the user started from.
bool sameChordUpToSpelling(const ZChord& a, const ZChord& b) {
    return a.numericNoteStringValue() == b.numericNoteStringValue();
}
}  // namespace

TeskChordChooserManager::TeskChordChooserManager(std::shared_ptr<TeskChordManager> chordManager,
                                                 std::shared_ptr<TeskChordEntry> selectedChordEntry,
                                                 std::shared_ptr<TeskNoteDisplaySettingsInfo> noteDisplaySettings)
    : chordManager_(std::move(chordManager)),
      selectedChordEntry_(std::move(selectedChordEntry)),
      noteDisplaySettings_(std::move(noteDisplaySettings)) {
    // The members are checked, not the parameters, which have already been moved from.
    PLATFORM_ASSERT(chordManager_ && selectedChordEntry_ && noteDisplaySettings_);
}

// The reference points into the entry, so a caller that goes on to change the entry must copy the
// chord first.
const ZChord& TeskChordChooserManager::storedChord() const {
    if (!selectedChordEntry_->chord()) PLATFORM_FATAL("The chord chooser edits an entry without a chord");
    return *selectedChordEntry_->chord();
}

void TeskChordChooserManager::loadChordResults(
    const std::function<void(std::vector<ScoredChordResult>, std::optional<ZChord>, std::int64_t)>& completion) {
    const ZChord displayed = chordManager_->transposedChordForDisplay(storedChord());
    // An entry dragged before the song's start asks at its first frame.
    const auto sample = std::uint64_t(std::max<std::int64_t>(0, selectedChordEntry_->location()));
    std::vector<ScoredChordResult> results;
    for (const auto& candidate : chordManager_->candidateChordResultsAtSample(sample)) {
        if (!candidate.chord()) continue;  // no chord: nothing to offer
        results.push_back({chordManager_->transposedChordForDisplay(*candidate.chord()), candidate.score()});
        // The limit counts kept results, so candidates without a chord do not use up a place.
        if (results.size() == maximumResults) break;
    }
    // Both sides are in displayed form here, so the match is between the chords the user sees.
    const auto own = std::find_if(results.begin(), results.end(), [&](const ScoredChordResult& r) {
        return sameChordUpToSpelling(r.chord, displayed);
    });
    if (own != results.end()) {
        completion(results, std::nullopt, std::int64_t(own - results.begin()));
        return;
    }
    // Makes room for the added chord so the chooser still shows at most four. With candidates G,
    // Em, C, D and an entry holding F, D is dropped, F is passed as the added chord, and index 0
    // selects it because the added chord counts first.
    if (results.size() > maximumResults - 1) results.erase(results.begin() + (maximumResults - 1), results.end());
    completion(results, displayed, 0);
}

void TeskChordChooserManager::loadChordToReplace(const std::function<void(ZChord, std::int64_t)>& completion) {
    const ZChord& stored = storedChord();
    // Occurrences are counted with the stored chord, since that is the form the document holds;
    // only the chord handed out is transposed.
    completion(chordManager_->transposedChordForDisplay(stored), chordManager_->countOccurencesOfChord(stored));
}

void TeskChordChooserManager::loadChordDisplay(const std::function<void(ChordShapeChooserDisplay)>& completion) {
    switch (noteDisplaySettings_->chordsDisplay()) {
        case 2:
            completion(ChordShapeChooserDisplay::chordBox);
            return;
        case 3:
            completion(ChordShapeChooserDisplay::simplePiano);
            return;
        // Any other setting value falls back to the name display.
        default:
            completion(ChordShapeChooserDisplay::name);
            return;
    }
}

void TeskChordChooserManager::loadLeftHandedness(const std::function<void(bool)>& completion) {
    completion(noteDisplaySettings_->leftHandedChords());
}

void TeskChordChooserManager::loadShapesForChord(
    const ZChord& chord, const std::function<void(std::vector<ZOLTChordShape>, std::int64_t)>& completion) {
    const ZChord stored = chordManager_->untransposedChord(chord);
    const auto current = chordManager_->shapeForChordEntry(*selectedChordEntry_);
    auto shapes = chordManager_->shapesForChord(stored);
    // Stays 0 when the entry has no shape or its shape is not among those of the chord asked for,
    // as can happen after another chord is picked. The list may also be empty, so 0 does not
    // promise a shape.
    std::int64_t selected = 0;
    if (current) {
        if (auto it = std::find(shapes.begin(), shapes.end(), *current); it != shapes.end())
            selected = it - shapes.begin();
    }
    completion(std::move(shapes), selected);
}

void TeskChordChooserManager::loadPianoKeyMaskForChord(
    const ZChord& chord, const std::function<void(ZOLTChordDrawing::PianoKeyMask)>& completion) {
    // The mask is built for the stored chord, not the displayed one passed in.
    completion(pianoKeyMask(*chordManager_, chordManager_->untransposedChord(chord)));
}

void TeskChordChooserManager::commitSelectionOfChord(const ZChord& chord, const std::optional<ZOLTChordShape>& shape,
                                                     bool replacingMatchingChords) {
    // A copy, because the calls below may change the entry that storedChord() refers to.
    const ZChord old = storedChord();
    ZChord chosen = chordManager_->untransposedChord(chord);
    // Restores the original spelling when only the spelling differs. Without this, the string
    // comparison below would take a transposition round trip for a real change and replace the
    // entry's chord.
    if (sameChordUpToSpelling(chosen, old)) chosen = old;
    // Without a chosen shape the chord's default is used; that lookup can also come back empty,
    // and the empty value is passed on.
    const std::optional<ZOLTChordShape> fingering = shape ? shape : chordManager_->shapeForChord(chosen);
    if (replacingMatchingChords) {
        chordManager_->replaceOccurencesOfChord(old, chosen, fingering);
        return;
    }
    auto entry = selectedChordEntry_;
    // The shape must go to the entry returned by the change, so the change comes first. An
    // unchanged chord skips it and only has its shape set.
    if (old.stringValue() != chosen.stringValue()) entry = chordManager_->changeChordEntry(entry, chosen);
    chordManager_->setShapeForChordEntry(fingering, entry);
}

void TeskChordChooserManager::playChord(const ZChord& chord, const ChordShapeChooserShape& shape) {
    if (const auto* box = shape.asChordBox()) {
        chordManager_->playShape(box->shape);
        return;
    }
    // Displays without a chord box carry no fingering, so the stored chord's default shape is
    // played; if there is none, nothing sounds.
    if (const auto fingering = chordManager_->shapeForChord(chordManager_->untransposedChord(chord))) {
        chordManager_->playShape(*fingering);
    }
}

// ---- search ----

std::shared_ptr<TeskChordSearchManager> TeskChordSearchManager::make() {
    // The constructor is private, which rules out std::make_shared, and searchForChords() needs a
    // shared owner for shared_from_this().
    return std::shared_ptr<TeskChordSearchManager>(new TeskChordSearchManager());
}

void TeskChordSearchManager::searchForChords(const std::string& text,
                                             std::function<void(std::vector<ZChord>)> completion) {
    // Replaces the callback of a search still running, which is then never called.
    callback_ = std::move(completion);
    // Searches run side by side and may finish in any order: each request gets a
    // controller of its own, and dropping the older one drops its answer, so the
    // list shown is always the one for the text in the field.
    searchController_ = ZOLTTextualChordSearchController::make();
    // The delegate is set before the search starts, so an answer that arrives during the call is
    // still received.
    searchController_->setDelegate(shared_from_this());
    searchController_->performSearchUsingString(text);
}

void TeskChordSearchManager::chordSearchController(ZOLTTextualChordSearchController& controller,
                                                   const std::vector<ZOLTMIR::ZOLTChordDetectionResult>& results) {
    // Drops answers from a replaced controller, and a second answer from the current one once the
    // callback has been used.
    if (!callback_ || &controller != searchController_.get()) return;
    std::vector<ZChord> chords;
    chords.reserve(results.size());
    for (const auto& result : results) {
        if (result.chord()) chords.push_back(*result.chord());
    }
    // The member is cleared before the call so that the callback may start a new search: clearing
    // it afterwards would wipe the new request's callback. The explicit null is needed because a
    // moved-from std::function is left in an unspecified state.
    auto callback = std::move(callback_);
    callback_ = nullptr;
    callback(std::move(chords));
}
