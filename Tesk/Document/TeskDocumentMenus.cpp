// Note selection and fret editing, the intensity and zoom steps, and what the
// menus may do (their items are bound by the shell).

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <set>

#include "Platform/Bundle.h"
#include "Tesk/Document/TeskDocument.h"
#include "TeskFoundation/TeskFormatters.h"
#include "ZOLTGuitar/ZStringedInstrumentTuning.h"

namespace {

// The single-precision value nearest to 0.1, used as a double.
constexpr double kIntensityStep = double(0.1f);
// Twenty of these steps span the zoom from 0 to 1. The divisor 20.0f in zoomStep is the reciprocal
// of this value, so the two have to change together.
constexpr double kZoomStep = 0.05;

std::string localized(const char* text) {
    return Platform::localizedString("TeskDocument", "Localizable", text);
}

// One grid step of the zoom from `zoom`, landing on the grid.
double zoomStep(double zoom, double direction) {
    // The quotient is taken in double and then narrowed to float, which absorbs tiny division
    // errors: a step count a hair under 3 becomes 3 before it is rounded. From 0.5 upwards this
    // gives 10 + 1 = 11 and so 0.55. An off-grid 0.52 gives 11.4, which also lands on 0.55.
    const float steps = float(zoom / kZoomStep + direction);
    const float n = std::nearbyintf(steps);  // halves to even
    // Dividing a whole number by 20 gives exactly 1.0 for 20 and exactly 0.0 for 0. The menu tests
    // `zoomLevel_ < 1.0` and `zoomLevel_ > 0.0` rely on the ends being met exactly.
    return double(n / 20.0f);
}

}  // namespace

// ---- selection and editing ------------------------------------------------------------

std::vector<std::shared_ptr<TeskNoteEntry>> TeskDocument::selectedNoteEntries() const {
    // The controller may hand back no set at all, which counts as an empty selection.
    auto set = selectionController_->selectedNoteEntries();
    if (!set) return {};
    // In song order, so that every caller sees the same array for the same selection.
    std::vector<std::shared_ptr<TeskNoteEntry>> entries(set->begin(), set->end());
    // Notes that start together, as in a chord, are told apart by their event id. Without that
    // second key their order would depend on the order of the set.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a->location() != b->location() ? a->location() < b->location() : a->eventId() < b->eventId();
    });
    return entries;
}

void TeskDocument::setSelectedNoteEntries(const std::vector<std::shared_ptr<TeskNoteEntry>>& entries) {
    selectionController_->selectNoteEntriesFromArray(entries);
}

// The temporary array shares ownership of the notes, so they stay alive until the removal call has
// returned, even if the selection changes meanwhile.
void TeskDocument::deleteSelectedNoteEntries() {
    noteEntryStorage_->removeNoteEntriesInArray(selectedNoteEntries());
}

void TeskDocument::selectAllNoteEntries() {
    setSelectedNoteEntries(noteEntryStorage_->noteEntries());
}

void TeskDocument::clearNoteEntrySelection() {
    setSelectedNoteEntries({});
}

// Edits go to copies, and the storage is then given old and new notes in a single call. The
// selected notes themselves are not touched by `modify`. With nothing selected, the same calls run
// with empty arrays.
void TeskDocument::modifySelectedNotes(const std::function<void(TeskNoteEntry&)>& modify) {
    auto selected = selectedNoteEntries();
    std::vector<std::shared_ptr<TeskNoteEntry>> copies;
    copies.reserve(selected.size());
    // copies[i] stems from selected[i]; the replacement call below receives the two arrays in this
    // matching order.
    for (const auto& note : selected) copies.push_back(noteEntryStorage_->copyOfNoteEntry(*note));
    for (const auto& copy : copies) modify(*copy);
    noteEntryStorage_->replaceNoteEntriesInArray(selected, copies);
    // The selection still refers to the replaced notes at this point. Selecting the copies lets
    // the next fret step work on the notes now in the storage.
    setSelectedNoteEntries(copies);
}

// The tuning is read once for the whole selection. The lambda may hold it by reference because
// modifySelectedNotes makes its callbacks before it returns.
void TeskDocument::decreaseSelectedNotesFretSelection() {
    const auto tuning = noteEntryStorage_->instrumentDescription().tuning();
    modifySelectedNotes([&](TeskNoteEntry& note) { note.decreaseFretSelectionWithTuning(tuning); });
}

void TeskDocument::increaseSelectedNotesFretSelection() {
    const auto tuning = noteEntryStorage_->instrumentDescription().tuning();
    modifySelectedNotes([&](TeskNoteEntry& note) { note.increaseFretSelectionWithTuning(tuning); });
}

// Gives one fret position per string for a single selected note, with a negative value where the
// string cannot play it. No selection, several notes or a note without a pitch give no list, which
// is different from an empty one.
std::optional<std::vector<std::int8_t>> TeskDocument::selectedNoteEntryFretSelections() const {
    auto selected = selectedNoteEntries();
    if (selected.size() != 1 || !selected.front()->pitch()) return std::nullopt;
    auto playback = playbackController();
    // Without a playback controller the pitch is taken as written. Otherwise the frets are sought
    // for the pitch moved by the current transposition, not for the stored one.
    const auto transposition = std::int8_t(playback ? playback->transpositionInterval() : 0);
    return possibleFretsWithTuning(selected.front()->pitch()->pitchAtOffset(transposition),
                                   noteEntryStorage_->instrumentDescription().tuning());
}

// A negative position names only the string, 0 adds "Open", and a position above 0 adds its
// ordinal and "Fret". String 1 at position 0 thus reads as the ordinal of 1 followed by " String,
// Open".
std::string TeskDocument::menuItemTitleForStringIndex(std::uint8_t stringIndex, std::int8_t fretPosition) {
    const std::string string = ZOLTOrdinalNumberFormatter::stringForNumber(stringIndex) + " String";
    if (fretPosition < 0) return string;
    if (fretPosition == 0) return string + ", Open";
    return string + ", " + ZOLTOrdinalNumberFormatter::stringForNumber(fretPosition) + " Fret";
}

// Makes one item per string, while positionIndex counts only the strings that can play the note.
// Positions {-1, 5, 0} give a first item without an action, a second with index 0 and a third with
// index 1; a fret selection of 1 then ticks the third.
std::vector<TeskStringPositionMenuItem> TeskDocument::stringPositionMenuItems() const {
    auto positions = selectedNoteEntryFretSelections();
    if (!positions) return {};
    // Positions exist only when exactly one note is selected, so back() has an element and it is
    // the note they were computed for.
    auto note = selectedNoteEntries().back();
    std::vector<TeskStringPositionMenuItem> items;
    std::int8_t playable = 0;
    for (std::size_t k = 0; k < positions->size(); ++k) {
        const std::int8_t fret = (*positions)[k];
        TeskStringPositionMenuItem item;
        // Strings are numbered from 1 in the titles, but the list is indexed from 0.
        item.title = menuItemTitleForStringIndex(std::uint8_t(k + 1), fret);
        if (fret >= 0) {
            item.hasAction = true;
            item.noteEntry = note;
            item.positionIndex = playable;
            item.on = std::int64_t(playable) == std::int64_t(note->fretSelection());
            ++playable;
        }
        items.push_back(std::move(item));
    }
    return items;
}

// Works on the note stored in the item when the menu was built, not on the selection at the time
// of the choice. As in modifySelectedNotes, the note is replaced by a changed copy, which then
// becomes the selection.
void TeskDocument::setNoteEntryFretSelection(const TeskStringPositionMenuItem& item) {
    // This also keeps a negative index from wrapping to a large value in the unsigned cast below.
    if (!item.hasAction || !item.noteEntry || item.positionIndex < 0) return;
    auto copy = noteEntryStorage_->copyOfNoteEntry(*item.noteEntry);
    copy->setFretSelection(std::uint8_t(item.positionIndex));
    noteEntryStorage_->replaceNoteEntry(item.noteEntry, copy);
    setSelectedNoteEntries({copy});
}

// ---- view steps -------------------------------------------------------------------------

void TeskDocument::increaseSpectrogramIntensity() {
    // The step lies slightly above 0.1, so ten steps from 0 overshoot 1 and are cut to exactly
    // 1.0, where the menu item goes off. Ten steps of a double 0.1 would add up to just under 1
    // and leave it on.
    intensity_ = std::min(intensity_ + kIntensityStep, 1.0);
}
void TeskDocument::decreaseSpectrogramIntensity() {
    // The same overshoot works downwards: ten steps from 1.0 fall just below 0 and are cut to
    // exactly 0.0.
    intensity_ = std::max(intensity_ - kIntensityStep, 0.0);
}
void TeskDocument::zoomIn() {
    // At 1.0 the next grid step is 1.05, so the cap holds the zoom where it is.
    zoomLevel_ = std::min(zoomStep(zoomLevel_, 1.0), 1.0);
}
void TeskDocument::zoomOut() {
    zoomLevel_ = std::max(zoomStep(zoomLevel_, -1.0), 0.0);
}

// ---- menu validation -----------------------------------------------------------------------

TeskMenuItemValidation TeskDocument::validateMenuItem(std::string_view action, bool isNotesMenuItem) const {
    // The checks below run from top to bottom and the first match answers, so their order is part
    // of the rules.
    const bool valid = isSongValid();
    const bool hasSelection = !selectedNoteEntries().empty();
    // Names are compared whole, with the trailing colon that the action names in menuActions() do
    // not have.
    auto is = [&](std::initializer_list<std::string_view> names) {
        for (auto name : names) {
            if (name == action) return true;
        }
        return false;
    };
    // The leading true is the same for each action answered here. An action that matches nothing
    // gets the default-constructed result at the end instead.
    auto enabled = [](bool value, std::optional<std::string> title = std::nullopt) {
        return TeskMenuItemValidation{true, value, std::move(title)};
    };
    if (is({"playPause:"})) {
        auto playback = playbackInfoManager();
        return enabled(valid, localized(playback && playback->isPlaying() ? "Pause" : "Play"));
    }
    if (is({"dropGenericMarker:", "dropChorusMarker:", "dropVerseMarker:", "dropBridgeMarker:", "dropChordMarker:"})) {
        return enabled(valid);
    }
    if (is({"increaseSpectrogramIntensity:"})) return enabled(valid && intensity_ < 1.0);
    if (is({"decreaseSpectrogramIntensity:"})) return enabled(valid && intensity_ > 0.0);
    if (is({"increaseSpeed:", "increaseSpeedFinely:"})) return enabled(valid && canIncrementPlaybackSpeed());
    if (is({"decreaseSpeed:", "decreaseSpeedFinely:"})) return enabled(valid && canDecrementPlaybackSpeed());
    if (is({"decreaseSelectedNotesFretSelection:", "increaseSelectedNotesFretSelection:"}))
        return enabled(hasSelection);
    if (is({"selectAll:"})) return enabled(valid);
    if (is({"zoomIn:"})) return enabled(valid && zoomLevel_ < 1.0);
    if (is({"zoomOut:"})) return enabled(valid && zoomLevel_ > 0.0);
    if (is({"rewind:", "fastForward:", "jumpToPreviousMarker:", "jumpToNextMarker:", "jumpToBeginning:",
            "jumpToEnd:"})) {
        return enabled(valid);
    }
    if (is({"clearNoteEntrySelection:"})) return enabled(valid && hasSelection);
    // This line splits the list: an item of the notes menu whose action is matched above keeps
    // that rule, and any other one is enabled here without reaching the checks below.
    if (isNotesMenuItem) return enabled(true);
    if (is({"deleteSelectedNoteEntries:"})) {
        // The plural title starts at two notes. With none selected the singular is shown on a
        // disabled item.
        const bool several = selectedNoteEntries().size() >= 2;
        return enabled(valid && hasSelection, localized(several ? "Delete Selected Notes" : "Delete Selected Note"));
    }
    if (is({"selectAllNoteEntries:", "resetPitch:"})) return enabled(valid);
    if (is({"increasePitch:", "increasePitchByOneOctave:"})) return enabled(valid && canIncreasePitch());
    if (is({"increasePitchFinely:"})) return enabled(valid && canIncreasePitchAdjustment());
    if (is({"decreasePitch:", "decreasePitchByOneOctave:"})) return enabled(valid && canDecreasePitch());
    if (is({"decreasePitchFinely:"})) return enabled(valid && canDecreasePitchAdjustment());
    if (is({"saveDocument:", "saveDocumentAs:", "duplicateDocument:", "renameDocument:", "moveDocument:",
            "revertDocumentToSaved:"})) {
        return enabled(valid);
    }
    return {};
}

// Maps action names to member functions. Names have no trailing colon here, and both "selectAll"
// and "selectAllNoteEntries" lead to the same method.
const std::vector<TeskDocument::MenuAction>& TeskDocument::menuActions() {
    using D = TeskDocument;
    // Built at the first call and kept until the program ends, so callers may hold on to the
    // returned reference.
    static const std::vector<MenuAction> actions = {
        {"playPause", &D::playPause},
        {"stop", &D::stop},
        {"loop", &D::loop},
        {"loopSong", &D::loopSong},
        {"loopFromBeginning", &D::loopFromBeginning},
        {"jumpToBeginning", &D::jumpToBeginning},
        {"jumpToEnd", &D::jumpToEnd},
        {"rewind", &D::rewind},
        {"fastForward", &D::fastForward},
        {"moveBackwardFinely", &D::moveBackwardFinely},
        {"moveForwardFinely", &D::moveForwardFinely},
        {"jumpToPreviousMarker", &D::jumpToPreviousMarker},
        {"jumpToNextMarker", &D::jumpToNextMarker},
        {"playFromPreviousMarker", &D::playFromPreviousMarker},
        {"jumpToPreviousRegion", &D::jumpToPreviousRegion},
        {"jumpToNextRegion", &D::jumpToNextRegion},
        {"increaseSpeed", &D::increaseSpeed},
        {"decreaseSpeed", &D::decreaseSpeed},
        {"increaseSpeedFinely", &D::increaseSpeedFinely},
        {"decreaseSpeedFinely", &D::decreaseSpeedFinely},
        {"increasePitch", &D::increasePitch},
        {"decreasePitch", &D::decreasePitch},
        {"increasePitchByOneOctave", &D::increasePitchByOneOctave},
        {"decreasePitchByOneOctave", &D::decreasePitchByOneOctave},
        {"resetPitch", &D::resetPitch},
        {"increasePitchFinely", &D::increasePitchFinely},
        {"decreasePitchFinely", &D::decreasePitchFinely},
        {"resetPitchAdjustment", &D::resetPitchAdjustment},
        {"dropMarker", &D::dropMarker},
        {"dropGenericMarker", &D::dropGenericMarker},
        {"dropChorusMarker", &D::dropChorusMarker},
        {"dropVerseMarker", &D::dropVerseMarker},
        {"dropBridgeMarker", &D::dropBridgeMarker},
        {"dropChordMarker", &D::dropChordMarker},
        {"increaseSpectrogramIntensity", &D::increaseSpectrogramIntensity},
        {"decreaseSpectrogramIntensity", &D::decreaseSpectrogramIntensity},
        {"zoomIn", &D::zoomIn},
        {"zoomOut", &D::zoomOut},
        {"selectAll", &D::selectAllNoteEntries},
        {"deleteSelectedNoteEntries", &D::deleteSelectedNoteEntries},
        {"selectAllNoteEntries", &D::selectAllNoteEntries},
        {"clearNoteEntrySelection", &D::clearNoteEntrySelection},
        {"decreaseSelectedNotesFretSelection", &D::decreaseSelectedNotesFretSelection},
        {"increaseSelectedNotesFretSelection", &D::increaseSelectedNotesFretSelection},
        {"createChordNoteEntries", &D::createChordNoteEntries},
        {"shiftDownbeatLeft", &D::shiftDownbeatLeft},
        {"shiftDownbeatRight", &D::shiftDownbeatRight},
    };
    return actions;
}
