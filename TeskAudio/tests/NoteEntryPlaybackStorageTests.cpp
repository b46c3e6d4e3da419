/*
 * Checks the lists of notes and metronome clicks that a writer rebuilds and a render thread reads
 * by time range. A rebuild call publishes a new list of one kind, and the read functions copy
 * matching records into a buffer of the caller. Their count argument works both ways: it carries
 * the capacity in and the number of records out, so it has to be set again before each read. A
 * separate table remembers which instance plays which event, filled when notes start and emptied
 * when they end. The later tests cover the demands of the render thread: no allocation, no lock,
 * no waiting and no torn list.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "TeskAudio/AudioEngine/TeskNoteEntryPlaybackStorage.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TestSupport/RealtimeChecks.h"

using namespace TeskAudio;

namespace {

std::vector<std::uint64_t> ids(const PlaybackEntry* entries, std::uint64_t count) {
    std::vector<std::uint64_t> out;
    for (std::uint64_t i = 0; i < count; ++i) out.push_back(entries[i].eventId);
    return out;
}

// The capacity must not exceed the local buffer, whose size is also the default. The read is
// expected to return true even when it finds nothing, so an empty result is a count of 0 and not a
// failure.
std::vector<std::uint64_t> notesStarting(TeskNoteEntryPlaybackStorage& storage, std::int64_t start, std::int64_t length,
                                         std::uint64_t capacity = maximumPlaybackEntriesPerRead) {
    PlaybackEntry out[maximumPlaybackEntriesPerRead];
    std::uint64_t count = capacity;
    EXPECT_TRUE(TeskNoteEntryPlaybackStorageGetNoteEntriesStartingInRange(storage, start, length, &count, out));
    return ids(out, count);
}

// Matches come back in the order of the list, by start and not by end: over a wide range note 0,
// ending at 1500, is listed before note 1, which ends at 1000.
std::vector<std::uint64_t> notesEnding(TeskNoteEntryPlaybackStorage& storage, std::int64_t start, std::int64_t length) {
    PlaybackEntry out[maximumPlaybackEntriesPerRead];
    std::uint64_t count = maximumPlaybackEntriesPerRead;
    EXPECT_TRUE(TeskNoteEntryPlaybackStorageGetNoteEntriesEndingInRange(storage, start, length, &count, out));
    return ids(out, count);
}

std::vector<std::uint64_t> beatsStarting(TeskNoteEntryPlaybackStorage& storage, std::int64_t start, std::int64_t length) {
    PlaybackEntry out[maximumPlaybackEntriesPerRead];
    std::uint64_t count = maximumPlaybackEntriesPerRead;
    EXPECT_TRUE(TeskNoteEntryPlaybackStorageGetBeatEntriesStartingInRange(storage, start, length, &count, out));
    return ids(out, count);
}

// Notes (id: location, length): 0: 1000+500, 1: 1000+0, 2: 1500+100, 3: 2000+1000.
const std::vector<NoteEvent> someNotes = {
    {2000, 1000, 3, 64, 0}, {1000, 500, 0, 60, 1}, {1500, 100, 2, 62, 0}, {1000, 0, 1, 67, 2}};

// Ranges include their start and exclude their end, so 900+100 misses the notes at 1000 and
// 1400+100 misses the end at 1500. A note of length 0 ends where it starts, which is why note 1 is
// in both results for 1000+100. A zero or negative length matches nothing.
struct RangeCase {
    const char* name;
    std::int64_t start;
    std::int64_t length;
    std::vector<std::uint64_t> starting;
    std::vector<std::uint64_t> ending;
};

class NoteRanges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(NoteRanges, FindTheNotesStartingAndEndingInTheRange) {
    TeskNoteEntryPlaybackStorage storage;
    // The notes are handed over out of order, with 2000 first, so the expected lists also depend
    // on the storage sorting them.
    storage.updateNoteEntries(someNotes);
    const RangeCase& c = GetParam();
    EXPECT_EQ(notesStarting(storage, c.start, c.length), c.starting);
    EXPECT_EQ(notesEnding(storage, c.start, c.length), c.ending);
}

INSTANTIATE_TEST_SUITE_P(Cases, NoteRanges,
                         ::testing::Values(RangeCase{"StartsAtTheRangeStart", 1000, 100, {0, 1}, {1}},
                                           RangeCase{"StartAtTheRangeEndBelongsToTheNextRange", 900, 100, {}, {}},
                                           RangeCase{"EndAtTheRangeEndBelongsToTheNextRange", 1400, 100, {}, {}},
                                           RangeCase{"EndAtTheRangeStart", 1500, 1, {2}, {0}},
                                           RangeCase{"Wide", 0, 5000, {0, 1, 2, 3}, {0, 1, 2, 3}},
                                           RangeCase{"Empty", 1000, 0, {}, {}},
                                           RangeCase{"NegativeLength", 1000, -10, {}, {}},
                                           RangeCase{"BeforeEverything", -500, 400, {}, {}}),
                         [](const auto& info) { return info.param.name; });

// Over back-to-back ranges of any length every start and every end is found
// exactly once: no note starts or stops twice.
TEST(TeskNoteEntryPlaybackStorage, BackToBackRangesFindEachStartAndEndOnce) {
    TeskNoteEntryPlaybackStorage storage;
    std::vector<NoteEvent> notes;
    // Starts are scattered from 0 to 999 and lengths run from 0 to 78, so no note ends after 1077
    // and the walk from -50 to at least 1200 covers them all. Every seventh note has length 0 and
    // must be found as both a start and an end.
    for (std::uint64_t id = 0; id < 100; ++id) notes.push_back({std::int64_t(id * 37 % 1000), std::int64_t(id % 7) * 13, id, 60, 0});
    storage.updateNoteEntries(notes);
    for (const std::int64_t length : {1, 13, 64, 100, 999}) {
        std::vector<int> starts(100), ends(100);
        for (std::int64_t start = -50; start < 1200; start += length) {
            for (auto id : notesStarting(storage, start, length)) ++starts[id];
            for (auto id : notesEnding(storage, start, length)) ++ends[id];
        }
        for (std::size_t id = 0; id < 100; ++id) {
            EXPECT_EQ(starts[id], 1) << "note " << id << " with ranges of " << length;
            EXPECT_EQ(ends[id], 1) << "note " << id << " with ranges of " << length;
        }
    }
}

TEST(TeskNoteEntryPlaybackStorage, NoteRecordsAreSortedByLocationWithTheirFields) {
    TeskNoteEntryPlaybackStorage storage;
    // The fields of a note are location, length, identifier, key and channel. A record adds a
    // velocity between key and channel, and for notes from this call it is 127.
    storage.updateNoteEntries(std::vector<NoteEvent>{{500, -20, 7, 61, 3}, {100, 50, 8, 62, 4}, {500, 10, 9, 63, 5}});
    PlaybackEntry out[8];
    std::uint64_t count = 8;
    // The range covers all three notes, so the order of the output is the order of the stored
    // list. Identifiers 7 and 9 share location 500 and stay as they were given, which needs a
    // stable sort.
    TeskNoteEntryPlaybackStorageGetNoteEntriesStartingInRange(storage, 0, 1000, &count, out);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(out[0], (PlaybackEntry{100, 50, 8, 62, 127, 4}));
    EXPECT_EQ(out[1], (PlaybackEntry{500, 0, 7, 61, 127, 3})) << "a negative length counts as 0";
    EXPECT_EQ(out[2], (PlaybackEntry{500, 10, 9, 63, 127, 5})) << "equal locations keep their order";
}

TEST(TeskNoteEntryPlaybackStorage, ReadsStopAtTheCapacityInListOrder) {
    TeskNoteEntryPlaybackStorage storage;
    std::vector<NoteEvent> notes;
    for (std::uint64_t id = 0; id < 200; ++id) notes.push_back({std::int64_t(id), 10, id, 60, 0});
    storage.updateNoteEntries(notes);
    // With room for 5 of the 200 matches the earliest five are returned and the count says 5. It
    // reports what was copied, so a full buffer does not reveal whether more notes matched.
    const auto first = notesStarting(storage, 0, 1000, 5);
    EXPECT_EQ(first, (std::vector<std::uint64_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(notesStarting(storage, 0, 1000).size(), maximumPlaybackEntriesPerRead);
}

TEST(TeskNoteEntryPlaybackStorage, EmptyListsPublishEmptySlotsPerKind) {
    TeskNoteEntryPlaybackStorage storage;
    EXPECT_TRUE(notesStarting(storage, 0, 100000).empty()) << "nothing before the first rebuild";
    storage.updateNoteEntries(someNotes);
    storage.updateBeatMarks(std::vector<BeatMark>{{10, 0, true}, {20, 1, false}});
    // An empty update publishes an empty list; it does not leave the previous beats in place.
    // Notes and beats are replaced independently, so the notes from above survive it.
    storage.updateBeatMarks({});
    EXPECT_TRUE(beatsStarting(storage, 0, 100000).empty());
    EXPECT_EQ(notesStarting(storage, 0, 100000).size(), 4u) << "the notes stay";
    storage.updateNoteEntries({});
    EXPECT_TRUE(notesStarting(storage, 0, 100000).empty());
}

struct ClickCase {
    const char* name;
    bool accents;
    bool downbeat;
    std::uint8_t note;
    std::uint8_t velocity;
};

class MetronomeClicks : public ::testing::TestWithParam<ClickCase> {};

// With accents on, a downbeat gets the second key and the last velocity, 31 and 110, and another
// beat gets 30 and 50. With accents off the downbeat flag has no effect and clicks use the plain
// key at the stronger velocity, 30 and 110.
TEST_P(MetronomeClicks, TakeTheirKeyAndVelocityFromTheAccentSetting) {
    const ClickCase& c = GetParam();
    TeskNoteEntryPlaybackStorage storage;
    storage.setMetronomeSound({30, 31, 50, 110});
    storage.setAccentsDownbeats(c.accents);
    // The sound and the accent setting must be in place before this call, because key and velocity
    // are fixed in the records when the list is built.
    storage.updateBeatMarks(std::vector<BeatMark>{{4410, 0, c.downbeat}});
    PlaybackEntry out[1];
    std::uint64_t count = 1;
    TeskNoteEntryPlaybackStorageGetBeatEntriesStartingInRange(storage, 0, 10000, &count, out);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(out[0], (PlaybackEntry{4410, metronomeClickLength, 0, c.note, c.velocity, 0}));
}

INSTANTIATE_TEST_SUITE_P(Cases, MetronomeClicks,
                         ::testing::Values(ClickCase{"AccentedDownbeat", true, true, 31, 110},
                                           ClickCase{"AccentedOffbeat", true, false, 30, 50},
                                           ClickCase{"PlainDownbeat", false, true, 30, 110},
                                           ClickCase{"PlainOffbeat", false, false, 30, 110}),
                         [](const auto& info) { return info.param.name; });

TEST(TeskNoteEntryPlaybackStorage, ClickSettingsTakeEffectAtTheNextRebuild) {
    TeskNoteEntryPlaybackStorage storage;
    EXPECT_EQ(storage.metronomeSound(), (MetronomeSound{24, 24, 64, 127}));
    EXPECT_TRUE(storage.accentsDownbeats());
    const std::vector<BeatMark> beats = {{300, 5, false}, {100, 6, true}};
    storage.updateBeatMarks(beats);
    // The new sound is stored at once, but the list built above keeps key 24 until the beats are
    // handed over again.
    storage.setMetronomeSound(MetronomeSound::forInstrumentIdentifier(4));
    EXPECT_EQ(storage.metronomeSound().midiNote, 28);
    PlaybackEntry out[2];
    std::uint64_t count = 2;
    TeskNoteEntryPlaybackStorageGetBeatEntriesStartingInRange(storage, 0, 1000, &count, out);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(out[0].note, 24);
    // Beats are not sorted as notes are: the one at 300 stays ahead of the one at 100 because it
    // was given first.
    EXPECT_EQ(out[0].eventId, 5u) << "clicks keep the order of the beats";
    storage.updateBeatMarks(beats);
    // The previous read left its result in count, so the capacity is set again.
    count = 2;
    TeskNoteEntryPlaybackStorageGetBeatEntriesStartingInRange(storage, 0, 1000, &count, out);
    // This record is the downbeat and accents are on by default, so it shows the accented key of
    // the new sound.
    EXPECT_EQ(out[1].note, 28);
}

TEST(ActiveNoteTable, HoldsEveryEventIdentifierIncludingZero) {
    // The table starts zeroed, and 0 is also a real event identifier, so an empty slot must be
    // told apart from a note with identifier 0. The second pop of 0 below checks this: the slot is
    // free again and must not match.
    ActiveNoteTable table{};
    EXPECT_TRUE(TeskNoteEntryPlaybackStorageAddActiveEntryToBuffer(11, table.data(), activeNoteTableSize, {0, 0, 0, 60, 127, 0}));
    EXPECT_TRUE(TeskNoteEntryPlaybackStorageAddActiveEntryToBuffer(12, table.data(), activeNoteTableSize, {0, 0, 5, 61, 127, 0}));
    std::uint32_t instance = 99;
    EXPECT_FALSE(TeskNoteEntryPlaybackStoragePopInstanceForId(3, &instance, table.data(), activeNoteTableSize));
    EXPECT_EQ(instance, 99u) << "untouched when not found";
    EXPECT_TRUE(TeskNoteEntryPlaybackStoragePopInstanceForId(0, &instance, table.data(), activeNoteTableSize));
    EXPECT_EQ(instance, 11u);
    EXPECT_FALSE(TeskNoteEntryPlaybackStoragePopInstanceForId(0, &instance, table.data(), activeNoteTableSize)) << "popped once";
    // The caller may pass no place for the instance when it just wants the entry removed.
    EXPECT_TRUE(TeskNoteEntryPlaybackStoragePopInstanceForId(5, nullptr, table.data(), activeNoteTableSize));
}

TEST(ActiveNoteTable, AFullTableRefusesAndKeepsItsNotes) {
    ActiveNoteTable table{};
    for (std::int32_t i = 0; i < activeNoteTableSize; ++i) {
        // Instance and identifier are both i, so a later pop shows whether the right pair was kept
        // together.
        ASSERT_TRUE(TeskNoteEntryPlaybackStorageAddActiveEntryToBuffer(std::uint32_t(i), table.data(), activeNoteTableSize,
                                                                       {0, 0, std::uint64_t(i), 60, 127, 0}));
    }
    const ActiveNoteTable before = table;
    // A full table turns the new note away and does not evict an old one. The caller learns of it
    // from the return value alone, as that note will not be found when it ends.
    EXPECT_FALSE(TeskNoteEntryPlaybackStorageAddActiveEntryToBuffer(500, table.data(), activeNoteTableSize, {0, 0, 500, 60, 127, 0}));
    for (std::int32_t i = 0; i < activeNoteTableSize; ++i) EXPECT_EQ(table[i].entry, before[i].entry);
    std::uint32_t instance = 0;
    EXPECT_TRUE(TeskNoteEntryPlaybackStoragePopInstanceForId(127, &instance, table.data(), activeNoteTableSize));
    EXPECT_EQ(instance, 127u);
}

TEST(TeskNoteEntryPlaybackStorage, ReadingAllocatesNothing) {
    TeskNoteEntryPlaybackStorage storage;
    storage.updateNoteEntries(someNotes);
    storage.updateBeatMarks(std::vector<BeatMark>{{10, 0, true}});
    PlaybackEntry out[maximumPlaybackEntriesPerRead];
    ActiveNoteTable table{};
    // Counting starts here, after the lists and buffers have been set up, because the rebuilds are
    // allowed to allocate. The loop calls the read functions directly, since the helpers above
    // return vectors whose allocations would be counted.
    TestSupport::RealtimeScope scope;
    // Each pass acts like one render block: 16 blocks of 256 cover 0 to 4096, past the last note
    // end at 3000.
    for (std::int64_t start = 0; start < 4000; start += 256) {
        std::uint64_t count = maximumPlaybackEntriesPerRead;
        TeskNoteEntryPlaybackStorageGetNoteEntriesStartingInRange(storage, start, 256, &count, out);
        for (std::uint64_t i = 0; i < count; ++i) {
            // Starts are added before ends are popped. Note 1 starts and ends at 1000, inside the
            // block from 768 to 1024, and with the steps reversed it would stay in the table for
            // good.
            TeskNoteEntryPlaybackStorageAddActiveEntryToBuffer(1, table.data(), activeNoteTableSize, out[i]);
        }
        count = maximumPlaybackEntriesPerRead;
        TeskNoteEntryPlaybackStorageGetNoteEntriesEndingInRange(storage, start, 256, &count, out);
        for (std::uint64_t i = 0; i < count; ++i) {
            TeskNoteEntryPlaybackStoragePopInstanceForId(out[i].eventId, nullptr, table.data(), activeNoteTableSize);
        }
        count = maximumPlaybackEntriesPerRead;
        TeskNoteEntryPlaybackStorageGetBeatEntriesStartingInRange(storage, start, 256, &count, out);
    }
    EXPECT_EQ(scope.counts().allocations, 0);
    EXPECT_EQ(scope.counts().locks, 0);
    EXPECT_EQ(scope.counts().waits, 0);
}

// A writer that rebuilds the lists over and over while a render thread reads
// them: every read sees one whole list (its records from one rebuild, in
// order), no list is freed under a reader, and nobody waits.
TEST(TeskNoteEntryPlaybackStorage, WriterAndRenderThreadNeverSeeTornOrFreedLists) {
    TeskNoteEntryPlaybackStorage storage;
    constexpr int rebuilds = 3000;
    std::atomic<bool> writing{true};
    std::atomic<int> badReads{0};
    std::atomic<int> reads{0};

    std::thread render([&] {
        PlaybackEntry out[maximumPlaybackEntriesPerRead];
        // The reader runs as long as the writer does, and on to 100 reads if the writer finishes
        // first, so a quick writer cannot end the test with almost nothing read.
        while (writing.load(std::memory_order_acquire) || reads.load() < 100) {
            std::uint64_t count = maximumPlaybackEntriesPerRead;
            TeskNoteEntryPlaybackStorageGetNoteEntriesStartingInRange(storage, 0, 1 << 20, &count, out);
            // A rebuild g holds g % 50 + 1 notes, ids g × 1000 + k at k × 10.
            if (count > 0) {
                // The first record names the rebuild and the others are checked against it.
                // Rebuild 7 holds 8 notes with identifiers 7000 to 7007, so a record from another
                // rebuild breaks the sequence. There are at most 50 notes per rebuild, so k never
                // carries into the thousands.
                const std::uint64_t generation = out[0].eventId / 1000;
                // The size depends on the rebuild too, so a count from one list with records from
                // another is noticed. An empty read before the first rebuild is skipped by the
                // test above.
                if (count != std::min<std::uint64_t>(generation % 50 + 1, maximumPlaybackEntriesPerRead)) badReads.fetch_add(1);
                for (std::uint64_t k = 0; k < count; ++k) {
                    if (out[k].eventId != generation * 1000 + k || out[k].location != std::int64_t(k) * 10) badReads.fetch_add(1);
                }
            }
            count = maximumPlaybackEntriesPerRead;
            // The result is not examined. This read makes the thread use the beat list as well
            // while the writer keeps replacing it.
            TeskNoteEntryPlaybackStorageGetBeatEntriesEndingInRange(storage, 0, 1 << 20, &count, out);
            reads.fetch_add(1);
        }
    });

    for (std::uint64_t g = 1; g <= rebuilds; ++g) {
        std::vector<NoteEvent> notes;
        for (std::uint64_t k = 0; k < g % 50 + 1; ++k) notes.push_back({std::int64_t(k) * 10, 5, g * 1000 + k, 60, 0});
        // Notes and beats are published by separate calls, so a reader may meet notes of one
        // rebuild next to beats of another. The checks above therefore stay within one list.
        storage.updateNoteEntries(notes);
        storage.updateBeatMarks(std::vector<BeatMark>{{std::int64_t(g), g, g % 2 == 0}});
    }
    writing.store(false, std::memory_order_release);
    // The join must come before the final checks: the counters are then complete, and no reader
    // can still hold a list when the retired ones are counted.
    render.join();
    EXPECT_EQ(badReads.load(), 0);
    EXPECT_GT(reads.load(), 0);
    // With the reader gone, two more updates must leave no replaced list waiting to be freed.
    storage.updateNoteEntries({});
    storage.updateNoteEntries({});
    EXPECT_EQ(storage.retiredListCount(), 0u) << "held lists are freed once their reader is done";
}

}  // namespace

namespace {

// The lists rebuilt from a song's storage: its pitched notes, and its beats
// as the time signature counts them, identifier 0 included.
TEST(TeskNoteEntryPlaybackStorage, RebuildsFromTheSongsStorage) {
    TeskNoteEntryStorage song;
    std::vector<std::shared_ptr<TeskNoteEntry>> notes;
    for (int i = 0; i < 3; ++i) {
        auto note = song.newNoteEntry();
        // The notes are added from late to early, at 3000, 2000 and 1000, so the song's order is
        // the reverse of the order expected from the playback list.
        note->setLocation(1000 * (3 - i));
        note->setLength(500);
        note->setChannel(std::uint8_t(i));
        // The middle note, at 2000, gets no pitch and must be missing from the playback list.
        if (i != 1) note->setPitch(ZPitch(std::uint8_t(60 + i)));
        notes.push_back(note);
    }
    song.addNoteEntriesFromArray(notes);
    std::vector<std::shared_ptr<TeskBeatEntry>> beats;
    for (int i = 0; i < 9; ++i) {
        auto beat = song.newBeatEntry();
        beat->setLocation(100 * i);
        beat->setDownbeat(i % 4 == 0);
        beats.push_back(beat);
    }
    song.addBeatEntriesFromArray(beats);

    TeskNoteEntryPlaybackStorage storage;
    // The pass without a time signature has to come first, because the one set in the second pass
    // stays on the song.
    for (const bool quarters : {false, true}) {
        if (quarters) {
            ASSERT_TRUE(song.setTimeSignature(4, 4));
        }
        // One call rebuilds both lists from the song. The time signature affects just the beats,
        // so the notes expected below are the same in both passes.
        storage.updatePlaybackStorage(song);
        PlaybackEntry out[16];
        std::uint64_t count = 16;
        TeskNoteEntryPlaybackStorageGetNoteEntriesStartingInRange(storage, 0, 10000, &count, out);
        ASSERT_EQ(count, 2u) << "the note without a pitch has nothing to sound";
        // notes[2] was added last but lies earliest, at 1000 with key 60 + 2 = 62 on channel 2.
        EXPECT_EQ(out[0], (PlaybackEntry{1000, 500, notes[2]->eventId(), 62, 127, 2}));
        EXPECT_EQ(out[1], (PlaybackEntry{3000, 500, notes[0]->eventId(), 60, 127, 0}));
        EXPECT_EQ(notes[0]->eventId(), 0u);

        // The song's own filtered list is the reference, so the test does not repeat the counting
        // rule of the time signature.
        const auto counted = song.beatEntriesFilteredByTimeSignature();
        count = 16;
        TeskNoteEntryPlaybackStorageGetBeatEntriesStartingInRange(storage, 0, 10000, &count, out);
        ASSERT_EQ(count, counted.size());
        if (quarters) {
            EXPECT_LT(count, beats.size()) << "quarter notes count every second stored beat";
        }
        for (std::size_t i = 0; i < counted.size(); ++i) {
            EXPECT_EQ(out[i].eventId, counted[i]->eventId());
            EXPECT_EQ(out[i].location, counted[i]->location());
            // These are the velocities of the default click sound with accents on, since this
            // storage was given no other settings.
            EXPECT_EQ(out[i].velocity, counted[i]->isDownbeat() ? 127 : 64);
        }
    }
}

}  // namespace
