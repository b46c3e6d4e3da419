// The document as the song's chord manager: candidates, transposition, shapes
// (generated and the user's own), occurrences, re-detection and strumming.

#include <charconv>
#include <set>
#include <thread>

#include "Platform/Bundle.h"
#include "Platform/Dispatch.h"
#include "Platform/UndoManager.h"
#include "Tesk/Document/TeskDocument.h"
#include "Tesk/Document/TeskDocumentInternal.h"
#include "TeskAudio/AudioEngine/MIDIOutputUnit.h"
#include "TeskFoundation/TeskChordTransposition.h"
#include "ZOLTGuitar/ZOLTChordShapeCache.h"
#include "ZOLTGuitar/ZOLTChordShapeGenerator.h"

namespace {

// Answers chord questions for the document and carries out chord edits, on top of the note entry
// storage. Stored chords are shifted by transposition and capo to get the displayed chord, from
// which shapes are generated; a shape the user chose is kept in userShapes_ and wins over a
// generated one. Edits replace an entry with a changed copy instead of altering it. Detection and
// note creation work away from the main thread and come back to the main queue to change the
// storage, holding the document weakly meanwhile.
constexpr std::int64_t kChordNoteLength = 48000;
constexpr std::int64_t kStrumSpacing = 441;

std::string localized(const char* text) {
    return Platform::localizedString("TeskDocument", "Localizable", text);
}

// The tunings whose shape files chordNoteQueue() has read, touched only there; made
// before the queue, so that it outlives it.
std::set<std::string> preparedTunings;

// The chords' work off the main thread: their notes, and their tuning's shapes read ahead.
Platform::DispatchQueue& chordNoteQueue() {
    // The initialiser runs once, even if two threads make the first call together, and later calls
    // only return the reference.
    static Platform::DispatchQueue& queue = []() -> Platform::DispatchQueue& {
        // Made first, the shape cache outlives the queue, which runs what is left of
        // its tasks as the process ends.
        ZOLTChordShapeCache::sharedInstance();
        static Platform::DispatchQueue made("com.quorvane.tesk.chord-notes");
        return made;
    }();
    return queue;
}

}  // namespace

// ---- selection -----------------------------------------------------------------------

std::shared_ptr<TeskChordEntry> TeskDocument::selectedChordEntry() const {
    return selectionController_->selectedChordEntry();
}

void TeskDocument::setSelectedChordEntry(std::shared_ptr<TeskChordEntry> entry) {
    selectionController_->selectChordEntry(std::move(entry));
}

void TeskDocument::removeSelectedChordEntry() {
    // The shared pointer keeps the entry alive while the storage drops it. The selection is
    // cleared last, so it does not go on naming a removed chord.
    auto entry = selectedChordEntry();
    if (!entry) return;
    noteEntryStorage_->removeChordEntry(entry);
    setSelectedChordEntry(nullptr);
}

// ---- candidates and transposition -----------------------------------------------------

std::vector<ZOLTMIR::ZOLTChordDetectionResult> TeskDocument::candidateChordResultsAtSample(std::int64_t frame) const {
    // Having no provider gives the same empty answer as finding no chord, so callers need only one
    // test.
    auto provider = chordCandidateProvider();
    return provider ? provider->chordResultsAtSample(frame) : std::vector<ZOLTMIR::ZOLTChordDetectionResult>{};
}

namespace {

std::int8_t transpositionOf(const TeskDocument& document) {
    auto playback = document.playbackController();
    // Without a playback controller the song counts as untransposed.
    return playback ? std::int8_t(playback->transpositionInterval()) : 0;
}

}  // namespace

// The capo already raises what the strings sound, so it is taken off the transposition. With
// transposition 2 and capo 3 the offset is 2 - 3 = -1, and a stored C is shown as B.
// untransposedChord applies the negated offset, 3 - 2 = 1, to get back, and
// transposedChordForPlayback leaves the capo out and applies 2.
ZChord TeskDocument::transposedChordForDisplay(const ZChord& chord) const {
    const auto capo = std::int8_t(noteEntryStorage_->instrumentDescription().tuning().capo());
    return transposedBySemitones(chord, std::int8_t(transpositionOf(*this) - capo));
}

ZChord TeskDocument::untransposedChord(const ZChord& chord) const {
    const auto capo = std::int8_t(noteEntryStorage_->instrumentDescription().tuning().capo());
    return chord.chordWithOffset(std::int8_t(capo - transpositionOf(*this)));
}

ZChord TeskDocument::transposedChordForPlayback(const ZChord& chord) const {
    return chord.chordWithOffset(transpositionOf(*this));
}

// Walks from the last entry back and returns the first one that starts at or before the frame,
// which is the nearest only while chordEntries() is in order of location. A chord starting exactly
// at the frame counts; if all start later, the answer is null.
std::shared_ptr<TeskChordEntry> TeskDocument::chordEntryOccurringBeforeSample(std::int64_t frame) const {
    auto entries = noteEntryStorage_->chordEntries();
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if ((*entry)->location() <= frame) return *entry;
    }
    return nullptr;
}

// ---- shapes -----------------------------------------------------------------------------

std::string TeskDocument::keyForEntryEventId(std::uint64_t eventId) const {
    // The key ties a user's shape to the event and to the tuning, capo and transposition it was
    // chosen under. Changing one of these hides the shape without erasing it, and changing back
    // finds it again. Event 12 with capo 2 and transposition -1 gives "12:", the tuning's notes,
    // then ":2:-1.000000".
    const auto instrument = noteEntryStorage_->instrumentDescription();
    const auto& tuning = instrument.tuning();
    // Printed without the locale: a key written under one language must be found under any other.
    const double transposition = double(float(transpositionOf(*this)));
    // Each number is written here on its own. The longest, a 64-bit id, has 20 digits, and a
    // transposition needs at most 11 characters, as in "-128.000000", so the conversions cannot
    // run out of room.
    char number[64];
    std::string key;
    auto append = [&](auto value, auto... format) {
        auto result = std::to_chars(number, number + sizeof number, value, format...);
        key.append(number, result.ptr);
    };
    append(eventId);
    key += ':';
    key += tuning.noteString();
    key += ':';
    append(unsigned(tuning.capo()));
    key += ':';
    append(transposition, std::chars_format::fixed, 6);
    return key;
}

std::vector<std::string> TeskDocument::keysForEntries(
    const std::vector<std::shared_ptr<TeskChordEntry>>& entries) const {
    std::vector<std::string> keys;
    keys.reserve(entries.size());
    for (const auto& entry : entries) keys.push_back(keyForEntry(*entry));
    return keys;
}

std::vector<ZOLTChordShape> TeskDocument::shapesForChord(const ZChord& chord) const {
    // The generator gets the displayed chord, the one fingered relative to the capo, not the
    // stored one.
    return ZOLTChordShapeGenerator::generatorWithChord(transposedChordForDisplay(chord),
                                                       noteEntryStorage_->instrumentDescription().tuning())
        .shapes();
}

void TeskDocument::prepareShapesOfTuning() const {
    // The name is read on the calling thread, before the task is queued. The task holds just that
    // string, so it touches neither the document nor its storage.
    chordNoteQueue().async([noteString = noteEntryStorage_->instrumentDescription().tuning().asciiNoteString()] {
        // A tuning's file is read once a process here; the cache keeps what it read.
        if (!preparedTunings.insert(noteString).second) return;
        ZOLTChordShapeCache::sharedInstance().loadShapesForNoteString(noteString);
    });
}

// The first generated shape serves as the standard one; replaceOccurencesOfChord compares against
// it to tell a default shape from a chosen one.
std::optional<ZOLTChordShape> TeskDocument::shapeForChord(const ZChord& chord) const {
    auto shapes = shapesForChord(chord);
    if (shapes.empty()) return std::nullopt;
    return shapes.front();
}

std::optional<ZOLTChordShape> TeskDocument::shapeForChordEntry(const TeskChordEntry& entry) const {
    // The user's shape is looked up first, so it applies even to an entry without a chord.
    if (auto user = userShapes_.find(keyForEntry(entry)); user != userShapes_.end()) return user->second;
    if (!entry.chord()) return std::nullopt;
    return shapeForChord(*entry.chord());
}

// An empty shape means going back to the generated one. The undo action calls this method again
// with the former value, which registers the redo in turn.
void TeskDocument::setShape(std::optional<ZOLTChordShape> shape, const std::shared_ptr<TeskChordEntry>& entry) {
    if (!entry) return;
    // Stays empty when the entry had no shape of the user's, so undoing then removes the new shape
    // instead of storing a generated one.
    std::optional<ZOLTChordShape> current;
    if (auto user = userShapes_.find(keyForEntry(*entry)); user != userShapes_.end()) current = user->second;
    std::weak_ptr<TeskDocument> weak = sharedDocument();
    undoManager()->registerUndo(this, [weak, current, entry] {
        if (auto document = weak.lock()) document->setShape(current, entry);
    });
    // A shape chosen for the chord it has is a change of the chord.
    TeskNameUndoStep(*undoManager(), localized("Chord Changes"), false);
    if (shape)
        setUserShape(*shape, entry);
    else
        removeUserShapeForEntry(entry);
}

// Changes the map and tells observers, but registers no undo; setShape does that before it calls
// here.
void TeskDocument::setUserShape(const ZOLTChordShape& shape, const std::shared_ptr<TeskChordEntry>& entry) {
    userShapes_.insert_or_assign(keyForEntry(*entry), shape);
    Platform::NotificationCenter::defaultCenter().post(TeskChordManagerShapeChangedForEntryNotification, this,
                                                       TeskChordManagerShapeChangedInfo{entry});
}

void TeskDocument::removeUserShapeForEntry(const std::shared_ptr<TeskChordEntry>& entry) {
    userShapes_.erase(keyForEntry(*entry));
    Platform::NotificationCenter::defaultCenter().post(TeskChordManagerShapeChangedForEntryNotification, this,
                                                       TeskChordManagerShapeChangedInfo{entry});
}

// ---- occurrences and edits ------------------------------------------------------------

std::size_t TeskDocument::countOccurrencesOfChord(const ZChord& chord) const {
    std::size_t count = 0;
    for (const auto& entry : noteEntryStorage_->chordEntries()) {
        // Entries without a chord match nothing and are left out of the count.
        if (entry->chord() && entry->chord()->isEqualToChord(chord)) ++count;
    }
    return count;
}

std::vector<std::shared_ptr<TeskChordEntry>> TeskDocument::replaceOccurencesOfChord(const ZChord& oldChord,
                                                                                    const ZChord& newChord,
                                                                                    const ZOLTChordShape& shape) {
    std::vector<std::shared_ptr<TeskChordEntry>> matches;
    for (const auto& entry : noteEntryStorage_->chordEntries()) {
        if (entry->chord() && entry->chord()->isEqualToChord(oldChord)) matches.push_back(entry);
    }
    auto standard = shapeForChord(newChord);
    // A shape equal to the standard one is not stored as the user's, so the new entries keep
    // following the generator when the tuning or capo changes.
    const bool isDefault = standard && shape.isEqualToShape(*standard);
    std::vector<std::shared_ptr<TeskChordEntry>> copies;
    for (const auto& match : matches) {
        // Matches and copies stay parallel, one copy for each match in the same order, for the
        // replacement after the loop.
        auto copy = noteEntryStorage_->copyOfChordEntry(*match);
        copy->setChord(newChord);
        copies.push_back(copy);
        // The old entry's shape goes before the copy's is set, so the new shape survives even
        // where both entries yield the same key.
        removeUserShapeForEntry(match);
        if (!isDefault) setUserShape(shape, copy);
    }
    noteEntryStorage_->replaceChordEntriesInArray(matches, copies);
    return copies;
}

std::shared_ptr<TeskChordEntry> TeskDocument::changeChordEntry(const std::shared_ptr<TeskChordEntry>& entry,
                                                               const ZChord& chord) {
    // The given entry is left unaltered and a copy takes its place, so a caller that goes on
    // working with the chord needs the returned entry.
    auto copy = noteEntryStorage_->copyOfChordEntry(*entry);
    copy->setChord(chord);
    noteEntryStorage_->replaceChordEntry(entry, copy);
    // A changed chord starts with its generated shape; both steps undo.
    setShape(std::nullopt, entry);
    setShape(std::nullopt, copy);
    return copy;
}

void TeskDocument::addDetectedChordAtFrame(std::int64_t frame) {
    auto candidates = candidateChordResultsAtSample(frame);
    // The first candidate is taken as the best. With no candidate, or a first one without a chord,
    // the song stays as it is and nothing is played.
    if (candidates.empty() || !candidates.front().chord()) return;
    const ZChord best = *candidates.front().chord();
    // Only the position is held at zero; the candidates were asked for at the frame as given. A
    // frame of -500 looks up candidates at -500 and puts the chord at 0.
    const std::int64_t location = std::max<std::int64_t>(frame, 0);
    // The range is a single frame long. A chord found there is changed in place of adding a second
    // one at the same spot.
    auto existing = noteEntryStorage_->chordEntriesInRange({location, 1});
    if (!existing.empty()) {
        changeChordEntry(existing.front(), best);
    } else {
        auto entry = noteEntryStorage_->newChordEntry();
        entry->setLocation(location);
        entry->setChord(best);
        noteEntryStorage_->addChordEntry(entry);
    }
    playShape(shapeForChord(best));
}

void TeskDocument::addDetectedChordAtCurrentFrame() {
    if (auto p = playbackInfoManager()) addDetectedChordAtFrame(p->currentFrame());
}

void TeskDocument::detectAndReplaceChordsWithUndoDisabled(bool undoDisabled,
                                                          std::function<void(Platform::Status)> completion) {
    if (!audioFileURL_) {
        // The failure is reported through the main queue too, so the completion runs after this
        // method has returned, as it does when detection runs.
        if (completion)
            Platform::mainQueue().async([completion] {
                completion(Platform::Error(TeskChordDetectionErrorDomain,
                                           std::int64_t(ChordDetectionOperationController::ErrorCode::cannotStart),
                                           "The chords could not be detected.", "The song has no recording."));
            });
        return;
    }
    auto weights = environment_.analysis.chordWeightsDirectory.empty()
                       ? ZOLTMIR::DetectChordsOperation::defaultWeightsDirectory()
                       : environment_.analysis.chordWeightsDirectory;
    auto controller = ChordDetectionOperationController::make(*audioFileURL_, noteEntryStorage_, weights);
    // The member holds the controller during the run; the block on the main queue lets go of it
    // once the answer is in.
    chordDetectionOperationManager_ = controller;
    std::weak_ptr<TeskDocument> weak = sharedDocument();
    // The answer comes on this thread when the detection cannot start, else on the
    // controller's queue: either way the storage is touched on the main queue.
    controller->run([weak, undoDisabled, completion](Platform::Result<ChordDetectionOperationController::Entries> chords) {
        Platform::mainQueue().async([weak, undoDisabled, completion, chords = std::move(chords)] {
            auto document = weak.lock();
            // If the document has gone, the result is dropped and the completion is not called.
            if (!document) return;
            Platform::Status status;
            if (!chords) {
                // No answer is not "no chords": the song keeps the ones it has.
                log().error("Chord detection failed; the song keeps its chords: {}", chords.error().debugDescription());
                status = chords.error();
            } else {
                auto undo = document->undoManager();
                if (undoDisabled) undo->disableUndoRegistration();
                auto& storage = *document->noteEntryStorage_;
                // Every present chord gives way to the detected ones, so a successful answer with
                // no chords empties the song's list, unlike a failed one.
                storage.replaceChordEntriesInArray(storage.chordEntries(), *chords);
                if (undoDisabled) undo->enableUndoRegistration();
            }
            // Cleared before the completion runs: a completion that starts another detection sets
            // this member anew, and clearing it afterwards would drop that controller.
            document->chordDetectionOperationManager_ = nullptr;
            if (completion) completion(std::move(status));
        });
    });
}

// Works in two stages. The old notes go at once, and the new ones are built on the chord queue and
// added later on the main queue, which is why the undo name is set in both places.
void TeskDocument::createChordNoteEntries() {
    auto storage = noteEntryStorage_;
    storage->removeNoteEntriesInArray(storage->noteEntries());
    // Note changes carry no name of their own; these read as the command.
    undoManager()->setActionName(localized("Create Chord Notes"));
    // The shapes are taken now, on the main thread, where the user shapes live.
    struct Chord {
        std::int64_t location;
        std::optional<ZOLTChordShape> shape;
    };
    std::vector<Chord> chords;
    for (const auto& entry : storage->chordEntries()) chords.push_back({entry->location(), shapeForChordEntry(*entry)});
    // Tuning and transposition are copied along with the shapes, so all notes come from one state
    // of the song, even if the user changes it while they are being built.
    const auto tuning = storage->instrumentDescription().tuning();
    const std::int8_t offset = transpositionOf(*this);
    std::weak_ptr<TeskDocument> weak = sharedDocument();
    chordNoteQueue().async([weak, storage, chords = std::move(chords), tuning, offset] {
        std::vector<std::shared_ptr<TeskNoteEntry>> notes;
        for (const auto& chord : chords) {
            // A chord with no shape, neither the user's nor a generated one, gets no notes.
            if (!chord.shape) continue;
            auto pitches = tuning.pitchesForShape(*chord.shape, offset);
            std::int64_t location = chord.location;
            // The pitches are taken last to first, each starting kStrumSpacing frames after the
            // one before. A chord at 10000 with three pitches gives notes at 10000, 10441 and
            // 10882, all of the same length.
            for (auto pitch = pitches.rbegin(); pitch != pitches.rend(); ++pitch) {
                auto note = storage->newNoteEntry();
                note->setLocation(location);
                note->setPitch(*pitch);
                note->setLength(kChordNoteLength);
                notes.push_back(note);
                location += kStrumSpacing;
            }
        }
        Platform::mainQueue().async([weak, storage, notes = std::move(notes)] {
            auto document = weak.lock();
            // The task keeps the storage alive by itself, so this test is what stops notes from
            // being added for a document that has gone.
            if (!document) return;
            storage->addNoteEntriesFromArray(notes);
            document->undoManager()->setActionName(localized("Create Chord Notes"));
        });
    });
}

void TeskDocument::overrideSongKey(const ZKey& key) {
    auto undo = undoManager();
    // The group makes the key override and its name one undo step. The name is set before the
    // group closes, so that it belongs to this step.
    undo->beginUndoGrouping();
    noteEntryStorage_->overrideGlobalKey(key);
    undo->setActionName(localized("Key Changes"));
    undo->endUndoGrouping();
}

// ---- playing -------------------------------------------------------------------------------

void TeskDocument::playShape(const std::optional<ZOLTChordShape>& shape) {
    if (!shape) return;
    auto midi = midiPlaybackControl();
    if (!midi) return;
    auto pitches = noteEntryStorage_->instrumentDescription().tuning().pitchesForShape(*shape, 0);
    // The same last-to-first order as in createChordNoteEntries, so a previewed chord is strummed
    // like the notes made from it.
    std::vector<ZPitch> reversed(pitches.rbegin(), pitches.rend());
    // The output is started on first need and asked for again below; if there is still none,
    // nothing sounds.
    if (!midi->midiOutput()) midi->startInteractiveMidiOutput();
    // The check does not hold up the strum, which goes ahead whether or not a warning is shown.
    checkChordPlaybackVolume();
    if (auto output = midi->midiOutput()) output->strumNotes(reversed);
}

void TeskDocument::checkChordPlaybackVolume() {
    if (userDefaults().boolForKey(TeskSilentChordWarningSuppressionDefaultsKey)) return;
    auto control = playbackControl();
    if (!control) return;
    const double volume = control->noteEntryPlaybackVolume();
    // The second test holds only for NaN, which fails every comparison. Without it a NaN volume
    // would count as silent; as it is, zero and negative volumes alone lead to the warning.
    if (volume > 0 || volume != volume) return;
    TeskSilentChordsWarning warning{
        localized("Silent Chords"),
        localized("Your current note entry volume setting will not allow you to hear the chords."),
        localized("Increase Volume"),
        localized("Leave Silent"),
        localized("Do not show this message again"),
    };
    // With no way to show the warning, its text goes to the log and no setting changes, so the
    // next silent chord logs it again.
    if (!environment_.presentSilentChordsWarning) {
        log().warning("{}", warning.informativeText);
        return;
    }
    std::weak_ptr<TeskDocument> weak = sharedDocument();
    environment_.presentSilentChordsWarning(warning, [weak](TeskSilentChordsWarning::Response response, bool suppress) {
        auto document = weak.lock();
        // An answer given after the document has gone changes nothing, not even the defaults.
        if (!document) return;
        auto& defaults = document->userDefaults();
        // Raising the volume sets it to 1.0 both in the running control and in the defaults, and
        // stores the checkbox as the user left it. Leaving it silent suppresses later warnings
        // whatever the checkbox says.
        if (response == TeskSilentChordsWarning::Response::increaseVolume) {
            if (auto control = document->playbackControl()) control->setNoteEntryPlaybackVolume(1.0);
            (void)defaults.setDouble(1.0, TeskAudio::kTeskNoteEntryPlaybackVolumeDefaultsKey);
            (void)defaults.setBool(suppress, TeskSilentChordWarningSuppressionDefaultsKey);
        } else {
            (void)defaults.setBool(true, TeskSilentChordWarningSuppressionDefaultsKey);
        }
    });
}
