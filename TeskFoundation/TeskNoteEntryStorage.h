#pragma once

// The document's model of one song: nine lists of entries (notes, chords, beats,
// time signatures, tempi, standard pitches, keys, markers, regions), the
// stringed-instrument description used for notes and tablature, and the counter
// that issues entry identifiers (one counter for every kind, from 0).
//
// Every change goes through a kind's family of operations (told here on the note
// kind): newNoteEntry, copyOfNoteEntry, noteEntries, noteEntriesInRange,
// addNoteEntry, addNoteEntriesFromArray, removeNoteEntry, removeNoteEntriesInArray,
// replaceNoteEntry, replaceNoteEntriesInArray, containsNoteEntry. Each add, remove
// and replace
//   1. changes the list under the storage's lock (the beat list is then sorted and,
//      under a quarter-note time signature, thinned to an even number of stored
//      beats per bar);
//   2. asks the display to redraw the span of the given entries;
//   3. posts the kind's notification (TeskStorageNotifications.h) with a change set
//      of the sorted list before and after, also when nothing changed.
// The lists keep insertion order (the beat list alone is kept sorted); every read
// answers a new array sorted by location whose entries are the stored objects.
// Entries are compared by identifier only, so an edit must be stored as a copy
// with a new identifier to show as one removal and one addition.
//
// Threads: one recursive lock guards the counter, the instrument description and
// the lists, so any thread may read and change the storage; a thread holding the
// lock may call any operation. The display call and the notification come after
// the change on the changing thread, outside the lock (populate posts inside it).
// A change set is exact only when no other thread changes the same list at the
// same moment. In the application every change is made on the main thread (the
// analysis hops to the main queue before adding results), so observers run there.
// The undo manager, the delegate and the display belong to the main thread.
//
// Keyed archive "TeskNoteEntryStorage": "nextEventId" (required), then
// "instrumentDescription", "noteEntryArray", "chordEntryArray", "beatEntryArray",
// "timeSignatureEntryArray", "tempoEntryArray", "regionEntryArray",
// "markerEntryArray", "standardPitchEntryArray", "keyEntryArray", lists in stored
// order. Decoding leaves out an entry that does not decode and leaves a list that
// does not decode empty; a missing instrument keeps the default.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Error.h"
#include "Platform/KeyedArchiver.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Signal.h"
#include "Platform/Subscription.h"
#include "Platform/UndoManager.h"
#include "TeskFoundation/MIDIExportTimeline.h"
#include "TeskFoundation/TeskEntrySearch.h"
#include "TeskFoundation/TeskRegionAdjustment.h"
#include "TeskFoundation/TeskStorageNotifications.h"
#include "TeskFoundation/TeskUserEntry.h"
#include "ZOLTGuitar/ZStringedInstrumentTuning.h"
#include "ZOLTMusic/ZKey.h"

class TeskNoteEntryStorage;

// The error domain of the storage's edits that can fail: a stale identifier, a
// location outside the bar it should move in, a count the edit cannot make, frames
// beyond the 64-bit range.
inline constexpr const char* TeskNoteEntryStorageErrorDomain = "TeskNoteEntryStorageErrorDomain";
enum class TeskNoteEntryStorageErrorCode : std::int64_t {
    entryDoesNotExist = 1,     // "This entry does not exist!"
    locationOutsideBar = 2,    // a bar line moved past its neighbours
    invalidBeatCount = 3,      // a beat count of 0 or less
    downbeatOutsideRange = 4,  // a tapped downbeat outside the tapped range
    frameOverflow = 5,         // frame arithmetic beyond the 64-bit range
    invalidTimeSignature = 6,  // a numerator of 0, or a denominator that is no power of two
    notQuarterNoteBeats = 7,   // bars tapped in a song whose beats are not quarter notes (no x/4)
};

// The error of insertMarkerEntry: a value with a description only (domain
// "NoteEntryStorageError", code 0).
inline constexpr const char* NoteEntryStorageErrorDomain = "NoteEntryStorageError";

// Told when the instrument description changes.
class TeskNoteEntryStorageDelegate {
public:
    virtual ~TeskNoteEntryStorageDelegate() = default;
    virtual void noteStorageDidChangeInstrumentDescription(TeskNoteEntryStorage& storage,
                                                           const ZStringedInstrumentDescription& oldDescription,
                                                           const ZStringedInstrumentDescription& newDescription) {}
};

// The view that draws the entries: told which span to redraw after a change.
class TeskNoteEntryStorageDisplay {
public:
    virtual ~TeskNoteEntryStorageDisplay() = default;
    virtual void noteStorageInvalidateDisplayInRange(TeskNoteEntryStorage& storage, TeskFrameSpan span) = 0;
    virtual void noteStorageDidChangeInstrumentDescription(TeskNoteEntryStorage& storage) = 0;
};

// A time signature as a pair of numbers.
struct TeskTimeSignature {
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;
    // Whether a musician counts its bars in dotted quarters, three eighths a beat: 6/8,
    // 9/8 and 12/8 (3/8 is counted in its eighths).
    bool countsDottedQuarters() const { return denominator == 8 && numerator > 3 && numerator % 3 == 0; }
    friend bool operator==(const TeskTimeSignature&, const TeskTimeSignature&) = default;
};

// The per-kind family, declared once per kind below.
#define TESK_NOTE_ENTRY_STORAGE_KIND(Kind, kind, Class)                                                          \
    std::shared_ptr<Class> new##Kind##Entry() { return newUserEntryOfClass<Class>(); }                          \
    std::shared_ptr<Class> copyOf##Kind##Entry(const Class& entry) { return copyOfEntry(entry); }               \
    std::vector<std::shared_ptr<Class>> kind##Entries() const { return sortedEntries<Class>(); }               \
    std::vector<std::shared_ptr<Class>> kind##EntriesInRange(TeskFrameRange range) const {                      \
        return entriesInRange<Class>(range);                                                                    \
    }                                                                                                           \
    void add##Kind##Entry(const std::shared_ptr<Class>& entry) { addEntries<Class>({entry}); }                  \
    void add##Kind##EntriesFromArray(const std::vector<std::shared_ptr<Class>>& entries) {                      \
        addEntries<Class>(entries);                                                                             \
    }                                                                                                           \
    void remove##Kind##Entry(const std::shared_ptr<Class>& entry) { removeEntries<Class>({entry}); }            \
    void remove##Kind##EntriesInArray(const std::vector<std::shared_ptr<Class>>& entries) {                     \
        removeEntries<Class>(entries);                                                                          \
    }                                                                                                           \
    void replace##Kind##Entry(const std::shared_ptr<Class>& oldEntry, const std::shared_ptr<Class>& newEntry) { \
        replaceEntries<Class>({oldEntry}, {newEntry});                                                          \
    }                                                                                                           \
    void replace##Kind##EntriesInArray(const std::vector<std::shared_ptr<Class>>& oldEntries,                   \
                                       const std::vector<std::shared_ptr<Class>>& newEntries) {                 \
        replaceEntries<Class>(oldEntries, newEntries);                                                          \
    }                                                                                                           \
    bool contains##Kind##Entry(const TeskUserEntry& entry) const { return containsEntry<Class>(entry); }

class TeskNoteEntryStorage {
public:
    template <typename E>
    using EntryArray = std::vector<std::shared_ptr<E>>;

    // An empty storage holding the default instrument.
    TeskNoteEntryStorage();
    ~TeskNoteEntryStorage();
    TeskNoteEntryStorage(const TeskNoteEntryStorage&) = delete;
    TeskNoteEntryStorage& operator=(const TeskNoteEntryStorage&) = delete;

    TESK_NOTE_ENTRY_STORAGE_KIND(Note, note, TeskNoteEntry)
    TESK_NOTE_ENTRY_STORAGE_KIND(Chord, chord, TeskChordEntry)
    TESK_NOTE_ENTRY_STORAGE_KIND(Beat, beat, TeskBeatEntry)
    TESK_NOTE_ENTRY_STORAGE_KIND(TimeSignature, timeSignature, TeskTimeSignatureEntry)
    TESK_NOTE_ENTRY_STORAGE_KIND(Tempo, tempo, TeskTempoEntry)
    TESK_NOTE_ENTRY_STORAGE_KIND(StandardPitch, standardPitch, TeskStandardPitchEntry)
    TESK_NOTE_ENTRY_STORAGE_KIND(Key, key, TeskKeyEntry)
    TESK_NOTE_ENTRY_STORAGE_KIND(Marker, marker, TeskMarkerEntry)
    TESK_NOTE_ENTRY_STORAGE_KIND(Region, region, TeskRegionEntry)

    // Regions of the four named kinds, with their default names.
    std::shared_ptr<TeskVerseRegionEntry> newVerseRegionEntry() { return newUserEntryOfClass<TeskVerseRegionEntry>(); }
    std::shared_ptr<TeskChorusRegionEntry> newChorusRegionEntry() { return newUserEntryOfClass<TeskChorusRegionEntry>(); }
    std::shared_ptr<TeskBridgeRegionEntry> newBridgeRegionEntry() { return newUserEntryOfClass<TeskBridgeRegionEntry>(); }
    std::shared_ptr<TeskMarkerRegionEntry> newMarkerRegionEntry() { return newUserEntryOfClass<TeskMarkerRegionEntry>(); }

    // ---- the generic forms behind the families ----

    // A new entry of class E with the next identifier (taken under the lock); not added.
    template <TeskUserEntryClass E>
    std::shared_ptr<E> newUserEntryOfClass() {
        return std::make_shared<E>(takeNextEventId());
    }
    // A new entry of the argument's class with the next identifier and the
    // argument's attributes; not added.
    std::shared_ptr<TeskUserEntry> copyOfUserEntry(const TeskUserEntry& entry);
    template <TeskUserEntryClass E>
    std::shared_ptr<E> copyOfEntry(const E& entry) {
        return std::static_pointer_cast<E>(copyOfUserEntry(entry));
    }
    // copyOfEntry of each, in order: every copy has a fresh identifier.
    template <TeskUserEntryClass E>
    EntryArray<E> mutableCopiesOfUserEntriesInArray(const EntryArray<E>& entries) {
        EntryArray<E> copies;
        copies.reserve(entries.size());
        for (const auto& entry : entries) copies.push_back(copyOfEntry(*entry));
        return copies;
    }

    // K is the list's entry class: TeskNoteEntry, TeskChordEntry, TeskBeatEntry,
    // TeskTimeSignatureEntry, TeskTempoEntry, TeskStandardPitchEntry, TeskKeyEntry,
    // TeskMarkerEntry or TeskRegionEntry.
    template <typename K>
    EntryArray<K> sortedEntries() const;
    // Entries with range.location ≤ location < range.location + range.length in
    // list order, compared as unsigned numbers.
    template <typename K>
    EntryArray<K> entriesInRange(TeskFrameRange range) const;
    template <typename K>
    void addEntries(const EntryArray<K>& entries);
    template <typename K>
    void removeEntries(const EntryArray<K>& entries);
    template <typename K>
    void replaceEntries(const EntryArray<K>& oldEntries, const EntryArray<K>& newEntries);
    template <typename K>
    bool containsEntry(const TeskUserEntry& entry) const;
    // Puts back beats as the storage held them before a change, for undo and redo:
    // a replace without the even spacing of quarter-note bars, since a grid the
    // storage held (stored before its time signature, say) would lose beats to it
    // again. Otherwise as replaceBeatEntriesInArray.
    void restoreBeatEntriesInArray(const EntryArray<TeskBeatEntry>& oldEntries,
                                   const EntryArray<TeskBeatEntry>& newEntries);

    // The next identifier the storage will issue.
    std::uint64_t nextEventId() const;

    // ---- instrument ----

    ZStringedInstrumentDescription instrumentDescription() const;
    // Nothing happens for an equal description; otherwise the delegate and the
    // display are told and TeskNoteEntryStorageDidChangeInstrumentDescriptionNotification
    // is posted.
    void setInstrumentDescription(const ZStringedInstrumentDescription& description);
    // The instrument description now and after every change (on the changing thread).
    Platform::Signal<ZStringedInstrumentDescription> instrumentDescriptionProducer() const;

    // ---- whole-storage operations ----

    // Takes over the other storage's counter, lists (the same entry objects, in its
    // order) and instrument, posting one notification per kind and one for the
    // instrument while holding the lock. No display or delegate call, no
    // consistency step.
    void populateWithNoteEntryStorageEntries(const TeskNoteEntryStorage& other);
    // A new storage with the source's instrument, key, chord, beat, standard-pitch,
    // tempo and time-signature entries (the same objects) and its counter.
    static std::shared_ptr<TeskNoteEntryStorage> newCheckpointFromStorage(const TeskNoteEntryStorage& source);

    // Removes regions whose length is not above 0, then beats at negative
    // locations; each posts only when there is something to remove, and answers
    // how many entries left: the beats removed and, under a quarter-note time
    // signature, those the even spacing then took out of the bars they were in.
    struct BogusEntries {
        std::size_t regions = 0;
        std::size_t negativeBeats = 0;
        std::size_t beats = 0;  // all the beats that left, those at negative locations included
    };
    BogusEntries eliminateBogusEntries();
    std::size_t eliminateBogusRegionEntries();
    // Answers the beats at negative locations and all the beats that left.
    std::pair<std::size_t, std::size_t> eliminateBogusBeatEntries();

    // What reading a stored song leaves out of it or mends, for the document to
    // name before a save makes it final. Run on a storage just decoded, that no one
    // observes yet (mends change its entries in place), before eliminateBogusEntries,
    // which then takes only the regions of no length.
    // Left out (through the remove operations):
    //   - regions and notes of negative length;
    //   - chords, markers and notes before the song's start, and regions that end there;
    //   - beats before the song's start or on another beat's frame (of a stack a
    //     downbeat stays), with those the even spacing of quarter-note bars then takes;
    //   - tempos that are no positive finite number: the analysis makes the tempo again.
    // Mended:
    //   - a region that begins before the song's start and ends after it begins there;
    //   - a region or note that reaches past the latest frame a location can name ends there;
    //   - an entry whose identifier an entry before it holds, in any list, is stored
    //     again under an identifier of its own. The chords come first: their
    //     identifiers key the user's chord shapes.
    // Each is a phrase as the user reads it ("1 region of negative length", "2 beats,
    // 1 of them on another beat's frame", "1 marker given an identifier of its own").
    struct ReadMends {
        std::vector<std::string> leftOut;
        std::vector<std::string> mended;
    };
    ReadMends mendEntriesAsRead();

    // At least one time-signature and one tempo entry.
    bool containsBaselineContent() const;

    // The first region in insertion order with location ≤ frame ≤ location + length
    // (the end counts), compared as unsigned numbers: none for a negative frame.
    std::shared_ptr<TeskRegionEntry> regionEntryForLocation(std::int64_t frame) const;

    // ---- settings the document sets ----

    // YES in a new storage; not archived. Read by the migration and the playback engine.
    bool useLegacyBeatFiltering() const { return useLegacyBeatFiltering_.load(); }
    void setUseLegacyBeatFiltering(bool value) { useLegacyBeatFiltering_.store(value); }
    std::shared_ptr<TeskNoteEntryStorageDelegate> delegate() const;
    void setDelegate(std::weak_ptr<TeskNoteEntryStorageDelegate> delegate);
    std::shared_ptr<TeskNoteEntryStorageDisplay> display() const;
    void setDisplay(std::weak_ptr<TeskNoteEntryStorageDisplay> display);
    // The document's undo manager: the migration and the key override group their
    // edits on it. The storage registers nothing itself.
    std::shared_ptr<Platform::UndoManager> undoManager() const;
    void setUndoManager(std::shared_ptr<Platform::UndoManager> undoManager);

    // ---- change signals and typed notifications ----

    // Every notification of the name whose object is this storage.
    Platform::Signal<Platform::Notification> changeSignalForNotification(const std::string& name) const;
    Platform::Signal<Platform::Notification> didChangeNoteEntriesSignal() const;
    Platform::Signal<Platform::Notification> didChangeBeatEntriesSignal() const;
    Platform::Signal<Platform::Notification> didChangeTempoEntriesSignal() const;
    Platform::Signal<Platform::Notification> didChangeTimeSignatureEntriesSignal() const;
    Platform::Signal<Platform::Notification> didChangeRegionEntriesSignal() const;
    Platform::Signal<Platform::Notification> didChangeKeyEntriesSignal() const;

    // Typed descriptors of three kinds' notifications, made once and shared.
    static const Platform::NotificationDescriptor<ChangesetPayload<TeskBeatEntry>>& beatsDidChangeNotification();
    static const Platform::NotificationDescriptor<ChangesetPayload<TeskMarkerEntry>>& markersDidChangeNotification();
    static const Platform::NotificationDescriptor<ChangesetPayload<TeskRegionEntry>>& regionsDidChangeNotification();
    // Observes this storage's notifications of the descriptor on the default
    // centre, delivered synchronously on the changing thread.
    template <typename Payload>
    Platform::Subscription addObserver(const Platform::NotificationDescriptor<Payload>& descriptor,
                                       std::type_identity_t<std::function<void(const Payload&)>> handler) const {
        return ::addObserver(Platform::NotificationCenter::defaultCenter(), descriptor, this, std::nullopt,
                             std::move(handler));
    }

    // ---- time signature ----

    // The first time-signature entry in location order; 4/4 without one, and for
    // an entry whose numbers are no time signature (a numerator of 0, a denominator
    // that is no power of two).
    TeskTimeSignature timeSignature() const;
    // Replaces every time-signature entry by one new entry at frame 0 (one
    // notification, also for an unchanged value). Refuses a numerator of 0 or a
    // denominator that is no power of two, changing nothing.
    Platform::Status setTimeSignature(std::uint8_t numerator, std::uint8_t denominator);
    // True when the first time-signature entry in location order has denominator 4.
    bool useQuarterNoteSpacing() const;
    // For 4 or 8 only: the time signature d over the most frequent bar length in
    // 2 … 20 (in counted beats), or d/d without one. Other values do nothing.
    void setTimeSignatureByDenominator(std::int64_t denominator);

    // ---- beats as the time signature counts them ----

    // beatEntriesFilteredByTimeSignatureDenominator with 4 under quarter-note
    // spacing, otherwise with 8.
    EntryArray<TeskBeatEntry> beatEntriesFilteredByTimeSignature() const;
    // All beats for any denominator but 4; for 4, every downbeat and every second
    // beat after it, before the first downbeat the beats an even number of places
    // from it, without downbeats the even places; the last beat never counts.
    EntryArray<TeskBeatEntry> beatEntriesFilteredByTimeSignatureDenominator(std::uint64_t denominator) const;
    // Moves every downbeat mark by `offset` stored beats (wrapping at both ends);
    // all beats are replaced by copies, in one beat notification.
    void shiftDownbeatsByOffset(std::int64_t offset);
    // Re-marks the downbeats every numerator beats (2 × numerator over 4) from the
    // first downbeat; all beats are replaced by copies. Nothing without a downbeat.
    void applyTimeSignatureToBeatEntries(const TeskTimeSignatureEntry& timeSignature);

    // ---- regions in location order ----

    // The first region with location ≤ frame < location + length.
    std::shared_ptr<TeskRegionEntry> regionEntryContaining(std::int64_t frame) const;
    // The region just after / before the given one; none for none, for a region the
    // storage does not hold, and at the ends.
    std::shared_ptr<TeskRegionEntry> regionEntryOccurringAfter(const std::shared_ptr<TeskRegionEntry>& region) const;
    std::shared_ptr<TeskRegionEntry> regionEntryOccurringBefore(const std::shared_ptr<TeskRegionEntry>& region) const;

    // ---- markers ----

    // Adds a marker at the frame and answers it; an error ("An entry already exists
    // in markers at 44100") when one is there already.
    Platform::Result<std::shared_ptr<TeskMarkerEntry>> insertMarkerEntry(std::int64_t frame);

    // ---- bar and beat edits (one beat replace each; callers continue with the
    // identifier an edit answers). Under quarter-note spacing an edit, and
    // shiftDownbeatsByOffset and applyTimeSignatureToBeatEntries, give every bar it
    // leaves odd (or finds odd, stored so before the time signature) one beat more
    // in that replace, so that the even spacing takes none out ----

    // Rebuilds the bars of [range.lower, range.upper) from tapped downbeats
    // (ascending) with `beatsPerBar` quarter-note beats each, keeping the
    // quarter-note beats outside and rebuilding every in-between beat. Defined under
    // quarter-note spacing only: otherwise, and without downbeats, nothing changes.
    // Answers an empty list. Errors: a downbeat outside the range, a count below 1.
    Platform::Result<std::vector<std::uint64_t>> replaceBeatEntries(TeskFrameInterval range,
                                                                     const std::vector<std::int64_t>& downbeats,
                                                                     std::int64_t beatsPerBar);
    // Moves the first beat of the bar to `frame`, respacing the beats of this bar and
    // of the previous one; the bar's new first beat's identifier. Errors: no such
    // beat, a frame after the bar's end or before the previous bar's start.
    Platform::Result<std::uint64_t> setLocationOfBarEntry(std::uint64_t identifier, std::int64_t frame,
                                                          std::int64_t limitFrame);
    // The beats of the bar (counted beats: halved under quarter-note spacing, at least 1).
    Platform::Result<std::int64_t> getNumberOfBeats(std::uint64_t identifier) const;
    // Respaces the bar with `count` beats (doubled under quarter-note spacing).
    Platform::Result<std::uint64_t> setNumberOfBeats(std::int64_t count, std::uint64_t identifier,
                                                     std::int64_t limitFrame);

    // Building blocks of the bar edits (new beats, not added):
    // `count` beats from `start`, a single-precision step (g / count truncated, at
    // least 1) apart. Errors: a count below 0.
    Platform::Result<EntryArray<TeskBeatEntry>> evenlySpacedBeatEntries(std::int64_t count, std::int64_t start,
                                                                       std::int64_t end);
    // The beats of each (start, end) bar, the first of each a downbeat.
    Platform::Result<EntryArray<TeskBeatEntry>> barBeatEntries(
        const std::vector<std::pair<std::int64_t, std::int64_t>>& bars, std::int64_t beatsPerBar);
    // One beat after each given beat (sorted), halfway to the next; the last takes
    // the previous half gap (one frame after a single beat).
    EntryArray<TeskBeatEntry> inBetweenBeatEntries(const EntryArray<TeskBeatEntry>& beats);

    // ---- time-signature migration and the song's key ----

    // Not under legacy beat filtering; otherwise when the denominator is not 4.
    bool needsTimeSignatureMigration() const;
    // Doubles the beat grid and sets the same numerator over 4, without an undo step.
    bool performTimeSignatureMigration();
    // The key of the first key entry in location order.
    std::optional<ZKey> globalKey() const;
    // One key entry at frame 0 for the key, and every chord respelled in it (all
    // chords get new identifiers), as one undo group.
    void overrideGlobalKey(const ZKey& key);

    // ---- beat spans, downbeat offsets and tempo ----

    // The beats strictly between / from and to the beats with these identifiers
    // (empty when either is missing or the second does not come after the first).
    EntryArray<TeskBeatEntry> beatEntriesBetween(std::uint64_t first, std::uint64_t second) const;
    EntryArray<TeskBeatEntry> beatEntriesBetweenInclusive(std::uint64_t first, std::uint64_t second) const;
    // Moves the downbeat marks of the span by `offset` stored beats, wrapping inside
    // it; answers the span after the change.
    EntryArray<TeskBeatEntry> offsetDownbeatEntries(std::int64_t offset, std::uint64_t first, std::uint64_t second);
    // The mean distance between the counted beats; none with fewer than two.
    std::optional<double> averageBeatEntrySpacing() const;
    // sampleRate × 60 / the average spacing; 0 when there is no finite tempo.
    double tempoFromBeatEntries(double sampleRate) const;
    // The tempo of the beat a musician counts in the song's meter: that of the counted
    // beats, a third of it where the bars count dotted quarters; 0 without a tempo.
    double meterBeatTempo(double sampleRate) const;

    // ---- region edits (see TeskRegionAdjustment.h) ----

    // Moves one boundary by frames or grid steps; answers the entry that replaced
    // the region (a copy with a new identifier), in one region notification.
    Platform::Result<std::shared_ptr<TeskRegionEntry>> adjustRegionEntry(const std::shared_ptr<TeskRegionEntry>& region,
                                                                         RegionBoundary boundary, std::int64_t delta,
                                                                         RegionSnapGrid grid,
                                                                         RegionNeighborCollisionRule rule,
                                                                         std::int64_t threshold);
    // Moves the whole region by frames or grid steps.
    Platform::Result<std::shared_ptr<TeskRegionEntry>> shiftRegionEntry(const std::shared_ptr<TeskRegionEntry>& region,
                                                                        std::int64_t delta, RegionSnapGrid grid,
                                                                        RegionNeighborCollisionRule rule);
    // Adds the (new, not yet added) region over the bar around the frame, cut back
    // to the neighbouring regions; adds nothing when that leaves no room, the frame
    // lies in a region, or the song has no beats.
    void addRegionEntry(const std::shared_ptr<TeskRegionEntry>& region, std::int64_t expandedToFitBarSurrounding,
                        std::int64_t boundedBy);

    // ---- MIDI file (TeskMIDIExport.h) ----

    // Writes the notes and/or chords the options ask for as a Standard MIDI File
    // at `path` (a temporary file renamed into place, so a failure leaves what was
    // there). `sampleRate` is the frames per second of the song's audio; a rate
    // that is not a positive finite number is an error and writes nothing. Notes
    // that the transposition would move outside MIDI 0 … 127 are left out. Only
    // reads the storage; errors are in TeskMIDIFileExporterDomain.
    Platform::Status exportToMIDIFile(const std::filesystem::path& path, double sampleRate,
                                      const nlohmann::json& options) const;
    // The tempo map and frame-to-quarter-note rule of an export.
    MIDIExportTimeline makeMIDIExportTimeline(std::int64_t timing, bool exportNotes, bool exportChords,
                                              double sampleRate) const;

    // ---- archive ----

    static constexpr bool supportsSecureCoding() { return true; }
    static const Platform::ArchiveClass& archiveClass();
    void encodeWithCoder(Platform::KeyedArchiver& coder) const;
    static std::shared_ptr<TeskNoteEntryStorage> initWithCoder(Platform::KeyedUnarchiver& coder);
    // What the archive held that initWithCoder could not read, for the user
    // ("1 chord", "the markers"); empty for a storage read whole or made here.
    const std::vector<std::string>& unreadableParts() const { return unreadableParts_; }

private:
    struct Impl;
    std::uint64_t takeNextEventId();
    template <typename K>
    void exchangeEntries(const EntryArray<K>& oldEntries, const EntryArray<K>& newEntries, bool evenQuarterNoteBars);
    Platform::Result<std::pair<std::size_t, EntryArray<TeskBeatEntry>>> beatPositionOf(std::uint64_t identifier) const;
    std::vector<std::int64_t> snapPoints(RegionSnapGrid grid) const;
    Platform::Result<std::shared_ptr<TeskRegionEntry>> commitRegionEdit(const std::shared_ptr<TeskRegionEntry>& region,
                                                                        const std::shared_ptr<TeskRegionEntry>& copy,
                                                                        RegionNeighborCollisionRule rule, bool adjusting);

    std::unique_ptr<Impl> impl_;
    std::atomic<bool> useLegacyBeatFiltering_{true};
    std::vector<std::string> unreadableParts_;
};

#undef TESK_NOTE_ENTRY_STORAGE_KIND
