/*
 * Times a note entry storage under two loads: single chord edits with undo, and archiving a whole
 * song. The edit benchmark works on a storage whose change notifications are turned into undo
 * steps by an observer, so its figures include that work. The archive benchmarks share one
 * generated song, built before their timed loops; one encodes it again and again, the other
 * decodes bytes encoded once.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Platform/KeyedArchiver.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UndoManager.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"

namespace {

constexpr std::int64_t kSampleRate = 44100;

// What the document does with every chord change: registers its inverse.
struct UndoingDocument {
    std::shared_ptr<TeskNoteEntryStorage> storage = std::make_shared<TeskNoteEntryStorage>();
    std::shared_ptr<Platform::UndoManager> undo = Platform::UndoManager::create();
    // Declared last, so it is destroyed before the storage and undo manager its callback uses. The
    // callback holds `this`, so the object must not be copied or moved while subscribed.
    Platform::Subscription observation;

    UndoingDocument() {
        undo->setGroupsByEvent(false);
        storage->setUndoManager(undo);
        observation = Platform::NotificationCenter::defaultCenter().addObserver(
            TeskNoteEntryStorageDidChangeChordEntriesNotification, storage.get(),
            [this](const Platform::Notification& notification) {
                const auto* info = notification.userInfoAs<TeskEntryStorageUserInfo<TeskChordEntry>>();
                // A list missing from the notification counts as empty, so additions and removals
                // take the same path as replacements.
                auto removed = info->removedEntries.value_or(std::vector<std::shared_ptr<TeskChordEntry>>{});
                auto added = info->addedEntries.value_or(std::vector<std::shared_ptr<TeskChordEntry>>{});
                // The lists swap roles: if A was replaced by B, undoing replaces B with A. They
                // are captured by value, so the shared pointers keep removed entries alive for as
                // long as the undo step exists.
                undo->registerUndo(storage, [removed, added](TeskNoteEntryStorage& s) {
                    s.replaceChordEntriesInArray(added, removed);
                });
            });
    }
};

// Inserting, moving and deleting chord entries one by one, each edit with its
// notification, change set and undo registration, as a user's edits arrive.
void BM_ChordEditsWithUndo(benchmark::State& state) {
    const auto count = state.range(0);
    const ZChord chord = *ZChord::chordWithString("Am7");
    for (auto _ : state) {
        // A new document for each iteration starts with an empty list and no undo steps left from
        // the last one; creating and destroying it is part of the measured time.
        UndoingDocument document;
        auto& storage = *document.storage;
        std::vector<std::shared_ptr<TeskChordEntry>> chords;
        chords.reserve(std::size_t(count));
        for (std::int64_t i = 0; i < count; ++i) {
            auto entry = storage.newChordEntry();
            entry->setLocation(i * kSampleRate);
            entry->setChord(chord);
            storage.addChordEntry(entry);
            chords.push_back(entry);
        }
        for (auto& entry : chords) {
            auto moved = storage.copyOfChordEntry(*entry);
            // Half a second later, while entries stand one second apart, so the order holds: entry
            // 3 moves from 132300 to 154350, still before entry 4 at 176400.
            moved->setLocation(entry->location() + kSampleRate / 2);
            storage.replaceChordEntry(entry, moved);
            // Keeps the replacement, so that the removal loop below is given the entries now
            // stored.
            entry = moved;
        }
        for (const auto& entry : chords) storage.removeChordEntry(entry);
        benchmark::DoNotOptimize(storage.chordEntries());
        benchmark::DoNotOptimize(document.undo->canUndo());
    }
    // Three edits per chord (insert, move, delete): 1000 chords count as 3000 items.
    state.SetItemsProcessed(state.iterations() * count * 3);
}
// With a constant cost per edit both sizes would show the same item rate; a lower rate at 10000
// shows cost growing with the list.
BENCHMARK(BM_ChordEditsWithUndo)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A ten-minute song at 120 beats per minute: eighth-note beats, a chord every two
// beats, a note every beat, sections of regions and markers.
std::shared_ptr<TeskNoteEntryStorage> tenMinuteSong() {
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    const std::int64_t frames = 600 * kSampleRate;
    // A quarter of a second, 11025 frames, which gives 2400 beats, 600 chords and 1200 notes over
    // the ten minutes.
    const std::int64_t eighth = kSampleRate / 4;
    std::vector<std::shared_ptr<TeskBeatEntry>> beats;
    std::vector<std::shared_ptr<TeskChordEntry>> chords;
    std::vector<std::shared_ptr<TeskNoteEntry>> notes;
    const ZChord chord = *ZChord::chordWithString("F#m7/E");
    for (std::int64_t frame = 0, i = 0; frame < frames; frame += eighth, ++i) {
        auto beat = storage->newBeatEntry();
        beat->setLocation(frame);
        beat->setDownbeat(i % 8 == 0);
        beats.push_back(beat);
        if (i % 4 == 0) {
            auto entry = storage->newChordEntry();
            entry->setLocation(frame);
            entry->setChord(chord);
            chords.push_back(entry);
        }
        if (i % 2 == 0) {
            auto note = storage->newNoteEntry();
            note->setLocation(frame);
            note->setLength(eighth);
            note->setPitch(ZPitch(std::uint8_t(40 + i % 24)));
            notes.push_back(note);
        }
    }
    storage->addBeatEntriesFromArray(beats);
    storage->addChordEntriesFromArray(chords);
    storage->addNoteEntriesFromArray(notes);
    (void)storage->setTimeSignature(4, 4);
    // Sections of 30 seconds that touch without overlapping: 20 regions, with a marker at the
    // start of each.
    for (std::int64_t start = 0; start < frames; start += 30 * kSampleRate) {
        auto region = storage->newVerseRegionEntry();
        region->setRange({start, 30 * kSampleRate});
        storage->addRegionEntry(region);
        auto marker = storage->newMarkerEntry();
        marker->setLocation(start);
        marker->setName("Part");
        storage->addMarkerEntry(marker);
    }
    return storage;
}

void BM_EncodeTenMinuteSong(benchmark::State& state) {
    const auto storage = tenMinuteSong();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto data = Platform::KeyedArchiver::archivedDataWithRootObject(storage);
        bytes = data->size();
        benchmark::DoNotOptimize(data);
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_EncodeTenMinuteSong)->Unit(benchmark::kMillisecond);

void BM_DecodeTenMinuteSong(benchmark::State& state) {
    // Encoded once outside the loop, so only decoding is timed.
    const auto data = *Platform::KeyedArchiver::archivedDataWithRootObject(tenMinuteSong());
    for (auto _ : state) {
        auto storage = Platform::KeyedUnarchiver::unarchivedObjectOfClass<std::shared_ptr<TeskNoteEntryStorage>>(data);
        benchmark::DoNotOptimize(storage);
    }
    state.counters["bytes"] = double(data.size());
}
BENCHMARK(BM_DecodeTenMinuteSong)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main() for the program, so another benchmark source linked with this one must not define
// it too.
BENCHMARK_MAIN();
