/*
 * Builds the partners the strip's data source listens to, kept small but with real storage,
 * selection and shape generation behind them. A test changes a setting, the transposition or a
 * shape; the new value is stored first and a signal or notification follows, so a listener that
 * reads back gets the new state. The chord manager keeps user shapes by event id and falls back to
 * the generator's first shape. The partners are shared by pointer within a document, so a source
 * and a test see the same state. Counters and plain public fields let tests look behind the
 * interfaces.
 */
#pragma once

// The document side of the chord strip for tests: a chord manager over the
// storage's selection controller with the transposition, a capo and user
// shapes; display settings observable by key; a transposition source; and a
// storage filled with chords.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/NotificationCenter.h"
#include "Platform/Property.h"
#include "Platform/UndoManager.h"
#include "TeskAudio/PlaybackController/TeskPlaybackControlProtocols.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TeskFoundation/TeskSelectedItemsController.h"
#include "TeskUIKit/Core/ChordStrip/TeskChordEntryContainerDataSource.h"
#include "TeskUIKit/Core/Timeline/TimelineDisplay.h"
#include "ZOLTGuitar/ZOLTChordShapeGenerator.h"

namespace ChordStripTest {

// The result is unwrapped without a check, so tests must pass names that parse as chords.
inline ZChord chord(const char* name) {
    return ZChord::chordWithString(name).value();
}

class Transposition final : public TeskAudio::TranspositionInfo {
public:
    std::int64_t transpositionInterval() const override { return interval_; }
    void setTranspositionInterval(std::int64_t interval) {
        // Stored before the key is sent, because a listener reads the interval back while it
        // handles the signal. The key is sent even when the value stays the same.
        interval_ = interval;
        keys_.send(TeskAudio::TeskPlaybackKey::transpositionInterval);
    }
    Platform::Signal<TeskAudio::TeskPlaybackKey> keyChanges() const override { return keys_.signal(); }
    const void* notificationSender() const override { return this; }

private:
    std::int64_t interval_ = 0;
    Platform::SignalSource<TeskAudio::TeskPlaybackKey> keys_;
};

class DisplaySettings final : public TeskNoteDisplaySettingsInfo, public KeyValueObservable {
public:
    std::int64_t chordsSize() const override { return size_.get(); }
    std::int64_t chordsDisplay() const override { return display; }
    bool leftHandedChords() const override { return leftHanded_.get(); }
    std::int64_t notationDisplay() const override { return 1; }
    void setChordsSize(std::int64_t size) { size_.set(size); }
    void setLeftHandedChords(bool left) { leftHanded_.set(left); }
    // Only these two keys can be observed; any other key, chordsDisplay included, gives nullopt.
    // The std::any holds exactly std::int64_t or bool, and a listener must cast to that same type.
    std::optional<Platform::Signal<std::any>> valueProducer(std::string_view key) const override {
        if (key == "chordsSize") return size_.producer().map([](const std::int64_t& v) { return std::any(v); });
        if (key == "leftHandedChords") return leftHanded_.producer().map([](const bool& v) { return std::any(v); });
        return std::nullopt;
    }
    // A plain field: setting it changes the answer of chordsDisplay() but tells no observer.
    std::int64_t display = 2;

private:
    Platform::Property<std::int64_t> size_{0};
    Platform::Property<bool> leftHanded_{false};
};

// Chords shown moved by the transposition minus the capo; default shapes from
// the generator on the standard tuning. Candidates come from a recogniser's
// results when one is given; shape changes are undoable through the storage's
// undo manager; sounded shapes are kept in `played`.
class ChordManager final : public TeskChordManager {
public:
    // The storage is copied into storage_ first and moved into the selection controller second;
    // storage_ must stay declared before selection_, or it would be copied from an emptied
    // pointer. The notification center is held by reference and has to outlive the manager.
    ChordManager(std::shared_ptr<TeskNoteEntryStorage> storage,
                 std::shared_ptr<TeskAudio::TranspositionInfo> transposition,
                 Platform::NotificationCenter& center = Platform::NotificationCenter::defaultCenter())
        : storage_(storage),
          selection_(std::make_shared<TeskSelectedItemsController>(std::move(storage))),
          transposition_(std::move(transposition)),
          center_(center) {}

    std::shared_ptr<TeskChordEntry> selectedChordEntry() const override { return selection_->selectedChordEntry(); }
    void setSelectedChordEntry(std::shared_ptr<TeskChordEntry> entry) override {
        selection_->selectChordEntry(std::move(entry));
    }
    Platform::Signal<std::shared_ptr<TeskChordEntry>> selectedChordEntryProducer() const override {
        return selection_->selectedChordEntryProperty().producer();
    }
    // With interval 3 and capo 1 the offset is 2, so a stored C shows as D. An offset of 0 returns
    // the chord as it is.
    ZChord transposedChordForDisplay(const ZChord& c) const override {
        const auto offset = std::int8_t((transposition_ ? transposition_->transpositionInterval() : 0) - capo);
        return offset ? c.chordWithOffset(offset) : c;
    }
    // A user shape wins even when the entry has no chord; otherwise the chord's default shape is
    // the answer. Every call is counted, including those that end in nullopt.
    std::optional<ZOLTChordShape> shapeForChordEntry(const TeskChordEntry& entry) const override {
        ++shapeQuestions;
        if (auto user = userShapes.find(entry.eventId()); user != userShapes.end()) return user->second;
        if (!entry.chord()) return std::nullopt;
        return shapeForChord(*entry.chord());
    }
    void setShapeForChordEntry(const std::optional<ZOLTChordShape>& shape,
                               const std::shared_ptr<TeskChordEntry>& entry) override {
        // Stays nullopt when the entry had no user shape, so that undoing a first shape erases it
        // again.
        std::optional<ZOLTChordShape> before;
        if (auto user = userShapes.find(entry->eventId()); user != userShapes.end()) before = user->second;
        // Undoing calls this same method with the earlier shape, which registers the opposite step
        // in turn while registration is enabled. The step holds `this`, so it must not run after
        // the manager is gone.
        if (auto undo = storage_->undoManager(); undo && undo->isUndoRegistrationEnabled()) {
            undo->registerUndo(this, [this, before, entry] { setShapeForChordEntry(before, entry); });
        }
        if (shape)
            userShapes[entry->eventId()] = *shape;
        else
            userShapes.erase(entry->eventId());
        // Posted after the map has changed, so a listener that asks for the entry's shape gets the
        // new one.
        center_.post({TeskChordStripShapeChangedForEntryNotification, notificationSender(),
                      TeskChordManagerShapeChange{entry}});
    }
    const void* notificationSender() const override { return this; }

    std::vector<ZOLTMIR::ZOLTChordDetectionResult> candidateChordResultsAtSample(std::uint64_t sample) const override {
        if (!candidates) return {};
        return candidates->chordResultsAtSample(std::int64_t(sample));
    }
    // The exact opposite of transposedChordForDisplay: with interval 3 and capo 1 the offset is
    // -2, which takes a shown D back to the stored C.
    ZChord untransposedChord(const ZChord& c) const override {
        const auto offset = std::int8_t(capo - (transposition_ ? transposition_->transpositionInterval() : 0));
        return offset ? c.chordWithOffset(offset) : c;
    }
    // Expects a stored chord and moves it for display before generating, so the shapes depend on
    // the current interval and capo. Passing an already transposed chord would move it twice.
    std::vector<ZOLTChordShape> shapesForChord(const ZChord& c) const override {
        ZOLTChordShapeGenerator generator(transposedChordForDisplay(c), ZStringedInstrumentTuning::stringedInstrumentTuning(),
                                          true);
        return generator.shapes();
    }
    std::optional<ZOLTChordShape> shapeForChord(const ZChord& c) const override {
        auto shapes = shapesForChord(c);
        if (shapes.empty()) return std::nullopt;
        return shapes.front();
    }
    std::int64_t countOccurencesOfChord(const ZChord& c) const override {
        std::int64_t count = 0;
        // Adds 1 for an equal chord and 0 otherwise; an entry without a chord equals none.
        for (const auto& entry : storage_->chordEntries()) count += entry->chord() == c;
        return count;
    }
    // Collects the matching entries and their copies first and changes the storage only at the
    // end, so the loop never runs over a list that is being altered. Without a match both lists
    // stay empty.
    std::vector<std::shared_ptr<TeskChordEntry>> replaceOccurencesOfChord(
        const ZChord& oldChord, const ZChord& newChord, const std::optional<ZOLTChordShape>& shape) override {
        std::vector<std::shared_ptr<TeskChordEntry>> old, made;
        for (const auto& entry : storage_->chordEntries()) {
            if (entry->chord() != oldChord) continue;
            auto copy = storage_->copyOfChordEntry(*entry);
            copy->setChord(newChord);
            old.push_back(entry);
            made.push_back(copy);
        }
        // User shapes belonged to the old chord and go first. Clearing them after the new ones are
        // set would erase a new shape wherever a copy has its original's event id.
        for (const auto& entry : old) setShapeForChordEntry(std::nullopt, entry);
        // A shape equal to the new chord's default is not kept as a user shape, so those entries
        // go on following the default when the transposition or capo changes.
        const bool isDefault = shape && shape == shapeForChord(newChord);
        if (shape && !isDefault) {
            for (const auto& entry : made) setShapeForChordEntry(shape, entry);
        }
        storage_->replaceChordEntriesInArray(old, made);
        return made;
    }
    // The entry is replaced by a changed copy rather than edited, so callers must go on with the
    // returned one. A user shape is dropped because it was made for the old chord; without one no
    // shape notification is posted.
    std::shared_ptr<TeskChordEntry> changeChordEntry(const std::shared_ptr<TeskChordEntry>& entry,
                                                     const ZChord& c) override {
        auto copy = storage_->copyOfChordEntry(*entry);
        copy->setChord(c);
        if (userShapes.count(entry->eventId())) setShapeForChordEntry(std::nullopt, entry);
        storage_->replaceChordEntry(entry, copy);
        return copy;
    }
    void playShape(const ZOLTChordShape& shape) override { played.push_back(shape); }

    std::shared_ptr<ZOLTMIR::ZOLTChordDetectionResultsProvider> candidates;
    std::vector<ZOLTChordShape> played;
    std::int64_t capo = 0;
    // Public so that a test can plant a shape directly, without the undo step and the notification
    // of setShapeForChordEntry.
    std::map<std::uint64_t, ZOLTChordShape> userShapes;
    mutable int shapeQuestions = 0;

private:
    std::shared_ptr<TeskNoteEntryStorage> storage_;
    std::shared_ptr<TeskSelectedItemsController> selection_;
    std::shared_ptr<TeskAudio::TranspositionInfo> transposition_;
    Platform::NotificationCenter& center_;
};

// Chords at the locations, one name each.
inline std::vector<std::shared_ptr<TeskChordEntry>> addChords(
    TeskNoteEntryStorage& storage, const std::vector<std::pair<std::int64_t, const char*>>& chords) {
    // Keeps the order of the argument, so entries[i] belongs to chords[i], and stores them with
    // one call.
    std::vector<std::shared_ptr<TeskChordEntry>> entries;
    for (const auto& [location, name] : chords) {
        auto entry = storage.newChordEntry();
        entry->setLocation(location);
        entry->setChord(chord(name));
        entries.push_back(entry);
    }
    storage.addChordEntriesFromArray(entries);
    return entries;
}

// A document's worth of the strip's partners.
struct Document {
    // Members are initialised in this order: the chord manager takes the storage and the
    // transposition, so both must be declared before it.
    std::shared_ptr<TeskNoteEntryStorage> storage = std::make_shared<TeskNoteEntryStorage>();
    std::shared_ptr<Transposition> transposition = std::make_shared<Transposition>();
    std::shared_ptr<ChordManager> chordManager = std::make_shared<ChordManager>(storage, transposition);
    std::shared_ptr<DisplaySettings> settings = std::make_shared<DisplaySettings>();

    // Each call makes a separate source over the same partners. Add the chords first, since a
    // source shows later ones only after a reload.
    std::shared_ptr<TeskChordEntryContainerDataSource> makeDataSource() {
        return TeskChordEntryContainerDataSource::make(storage, chordManager, settings, transposition);
    }
};

}  // namespace ChordStripTest
