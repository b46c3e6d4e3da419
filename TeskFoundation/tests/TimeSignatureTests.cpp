/*
 * Exercises how TeskNoteEntryStorage reads, sets, derives and migrates its time signature, and how
 * it overrides the global key. The tests fill a fresh storage with beats, keys, chords or
 * signature entries, make one kind of change, and then compare the stored entries with the
 * notifications that were sent. Attachment order matters: a recorder or observer created after the
 * setup sees only the change under test. Where undo is involved, observers register empty
 * inverses, so those tests count undo steps and do not restore data.
 */
#include <gtest/gtest.h>

#include "Platform/UndoManager.h"
#include "StorageTestSupport.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TestHelpers.h"

using namespace TeskTest;
using Frames = std::vector<std::int64_t>;

namespace {

// Eighth-note beats 100 frames apart whose bars have the given numbers of beats.
std::unique_ptr<TeskNoteEntryStorage> songWithBars(const std::vector<std::size_t>& barLengths) {
    auto storage = std::make_unique<TeskNoteEntryStorage>();
    std::vector<std::size_t> downbeats;
    std::size_t count = 0;
    for (auto length : barLengths) {
        // The index is stored before the bar's length is added, so it names the bar's first beat:
        // {6, 6, 8} gives downbeats 0, 6 and 12 with 20 beats in all. An empty list gives neither
        // beats nor downbeats.
        downbeats.push_back(count);
        count += length;
    }
    storage->addBeatEntriesFromArray(makeBeats(*storage, evenFrames(count, 100), downbeats));
    return storage;
}

}  // namespace

TEST(TimeSignatures, ReadingAndSetting) {
    TeskNoteEntryStorage storage;
    EXPECT_EQ(storage.timeSignature(), (TeskTimeSignature{4, 4}));
    // With no entry stored the signature falls back to 4/4, yet quarter-note spacing is not
    // reported. It becomes true only once 3/4 is actually set below.
    EXPECT_FALSE(storage.useQuarterNoteSpacing());
    NotificationRecorder recorder(&storage);
    ASSERT_TRUE(storage.setTimeSignature(3, 4).ok());
    // Repeating the same signature is deliberate: the second call must replace the entry, not add
    // another, and it still notifies.
    ASSERT_TRUE(storage.setTimeSignature(3, 4).ok());
    EXPECT_EQ(storage.timeSignature(), (TeskTimeSignature{3, 4}));
    EXPECT_TRUE(storage.useQuarterNoteSpacing());
    ASSERT_EQ(storage.timeSignatureEntries().size(), 1u);
    EXPECT_EQ(storage.timeSignatureEntries()[0]->location(), 0);
    ASSERT_EQ(recorder.notifications.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(recorder.info<TeskTimeSignatureEntry>(i).changeset->added().size(), 1u);
        // The loop index doubles as the expected count: the first call removes nothing, the second
        // removes the one entry the first had added.
        EXPECT_EQ(recorder.info<TeskTimeSignatureEntry>(i).changeset->removed().size(), i);
    }
    // Impossible numbers are refused and change nothing.
    for (auto [n, d] : std::vector<std::pair<int, int>>{{0, 0}, {0, 4}, {4, 0}, {4, 6}, {3, 12}})
        EXPECT_FALSE(storage.setTimeSignature(std::uint8_t(n), std::uint8_t(d)).ok()) << n << "/" << d;
    // Still the two notifications of the accepted calls. The refused pairs have a zero in them or
    // a denominator, 6 or 12, that is not a power of two.
    EXPECT_EQ(recorder.notifications.size(), 2u);
}

TEST(TimeSignatures, TheEarliestEntryDecides) {
    TeskNoteEntryStorage storage;
    auto late = storage.newTimeSignatureEntry();
    late->setLocation(500);
    late->setNumerator(6);
    late->setDenominator(8);
    auto early = storage.newTimeSignatureEntry();
    // Only the numerator is set, so the expected 2/4 also relies on the new entry's default
    // denominator of 4, and its default location must sort before 500.
    early->setNumerator(2);
    // Passed latest first, so the result cannot come from insertion order.
    storage.addTimeSignatureEntriesFromArray({late, early});
    EXPECT_EQ(storage.timeSignature(), (TeskTimeSignature{2, 4}));
    EXPECT_TRUE(storage.useQuarterNoteSpacing());
    // A damaged 0/0 entry reads as 4/4, never as bars of no beats.
    auto damaged = storage.newTimeSignatureEntry();
    // Location -1 puts this entry ahead of the 2/4 one, which makes it the deciding entry.
    damaged->setLocation(-1);
    damaged->setNumerator(0);
    damaged->setDenominator(0);
    storage.addTimeSignatureEntry(damaged);
    EXPECT_EQ(storage.timeSignature(), (TeskTimeSignature{4, 4}));
}

TEST(TimeSignatures, ByDenominatorFromTheBars) {
    struct Case {
        std::vector<std::size_t> bars;
        std::int64_t denominator;
        TeskTimeSignature expected;
    };
    // Bar lengths count eighth-note beats, so denominator 4 halves them: 8 beats read as 4/4 and
    // 24 as 12/4. Over 8 the length is used as it stands, 6 giving 6/8, but 24 yields 8/8, the
    // same result as having no bars. The most frequent length decides, so the single bar of 6
    // after three bars of 8 has no effect.
    const std::vector<Case> cases = {
        {{8, 8, 8, 6}, 8, {8, 8}},
        {{8, 8, 8, 6}, 4, {4, 4}},
        {{24, 24, 24}, 8, {8, 8}},
        {{24, 24, 24}, 4, {12, 4}},
        {{6, 6, 8}, 8, {6, 8}},
        {{}, 8, {8, 8}},
        {{}, 4, {4, 4}},
        {{6, 8}, 8, {6, 8}},  // equally frequent: the shorter bar
    };
    for (const auto& c : cases) {
        auto storage = songWithBars(c.bars);
        storage->setTimeSignatureByDenominator(c.denominator);
        EXPECT_EQ(storage->timeSignature(), c.expected) << c.bars.size() << " bars over " << c.denominator;
    }
    auto storage = songWithBars({8, 8});
    // Created after the beats are in place, so an empty recorder means that denominator 6 changed
    // nothing.
    NotificationRecorder recorder(storage.get());
    storage->setTimeSignatureByDenominator(6);
    EXPECT_TRUE(recorder.notifications.empty());
}

TEST(TimeSignatureMigration, DoublesTheGridWithoutAnUndoStep) {
    struct Case {
        TeskTimeSignature signature;
        Frames beats, expected;
    };
    // Each beat gains one halfway to the next: 0, 1000, 2000 gains 500 and 1500. The last beat has
    // no successor and reuses the preceding half gap, giving 2500. A single beat has no gap to
    // halve, so 700 is followed by 701.
    const std::vector<Case> cases = {
        {{3, 8}, {0, 1000, 2000}, {0, 500, 1000, 1500, 2000, 2500}},
        {{4, 8}, {700}, {700, 701}},
        {{6, 8}, {}, {}},
    };
    for (const auto& c : cases) {
        TeskNoteEntryStorage storage;
        auto undo = Platform::UndoManager::create();
        // Without grouping by event, no group is opened on the test's behalf, so the grouping
        // level checked below reflects only groups opened explicitly.
        undo->setGroupsByEvent(false);
        storage.setUndoManager(undo);
        storage.addBeatEntriesFromArray(makeBeats(storage, c.beats, {}));
        ASSERT_TRUE(storage.setTimeSignature(c.signature.numerator, c.signature.denominator).ok());
        storage.setUseLegacyBeatFiltering(true);
        EXPECT_FALSE(storage.needsTimeSignatureMigration());
        storage.setUseLegacyBeatFiltering(false);
        // The same entries need migration or not depending on the legacy filtering flag alone.
        EXPECT_TRUE(storage.needsTimeSignatureMigration());
        // An observer that records inverses, as the document does.
        auto subscription = Platform::NotificationCenter::defaultCenter().addObserver(
            TeskNoteEntryStorageDidChangeBeatEntriesNotification, &storage,
            [&](const Platform::Notification&) { undo->registerUndo(&storage, [] {}); });
        // The observer was added after the setup edits, so any inverse it registers comes from the
        // migration itself.
        EXPECT_TRUE(storage.performTimeSignatureMigration());
        EXPECT_EQ(locations(storage.beatEntries()), c.expected);
        EXPECT_EQ(storage.timeSignature(), (TeskTimeSignature{c.signature.numerator, 4}));
        EXPECT_EQ(storage.timeSignatureEntries().size(), 1u);
        // Nothing may remain to undo although the observer calls registerUndo on a beat change.
        // Registration must also be enabled again and every group closed, or later edits would
        // lose their undo steps.
        EXPECT_FALSE(undo->canUndo());
        EXPECT_TRUE(undo->isUndoRegistrationEnabled());
        EXPECT_EQ(undo->groupingLevel(), 0);
        // The denominator is now 4, which ends the need to migrate. A second run must do nothing,
        // or it would double the grid again.
        EXPECT_FALSE(storage.needsTimeSignatureMigration());
        EXPECT_FALSE(storage.performTimeSignatureMigration());
    }
    TeskNoteEntryStorage empty;
    empty.setUseLegacyBeatFiltering(false);
    // A storage without a signature entry has nothing to migrate, and asking must not create an
    // entry.
    EXPECT_FALSE(empty.needsTimeSignatureMigration());
    EXPECT_FALSE(empty.performTimeSignatureMigration());
    EXPECT_TRUE(empty.timeSignatureEntries().empty());
}

TEST(GlobalKey, ReadingAndOverriding) {
    TeskNoteEntryStorage storage;
    EXPECT_FALSE(storage.globalKey());
    auto first = storage.newKeyEntry();
    first->setTonicChord(chord("E"));
    auto later = storage.newKeyEntry();
    later->setTonicChord(chord("Am"));
    later->setLocation(5000);
    // Added in reverse order, so E is the global key because it is earliest, not because it came
    // first in the array.
    storage.addKeyEntriesFromArray({later, first});
    ASSERT_TRUE(storage.globalKey());
    EXPECT_EQ(storage.globalKey()->tonicChord(), chord("E"));

    auto sharp = storage.newChordEntry();
    sharp->setChord(chord("C#m"));
    auto natural = storage.newChordEntry();
    natural->setChord(chord("G/B"));
    natural->setLocation(100);
    storage.addChordEntriesFromArray({sharp, natural});

    auto undo = Platform::UndoManager::create();
    undo->setGroupsByEvent(false);
    storage.setUndoManager(undo);
    NotificationRecorder recorder(&storage);
    std::vector<Platform::Subscription> inverses;
    for (const char* name : {TeskNoteEntryStorageDidChangeKeyEntriesNotification,
                             TeskNoteEntryStorageDidChangeChordEntriesNotification})
        inverses.push_back(Platform::NotificationCenter::defaultCenter().addObserver(
            name, &storage, [&](const Platform::Notification&) { undo->registerUndo(&storage, [] {}); }));

    // The override leaves a single key entry at 0, so the later Am entry goes as well. Chords are
    // respelled to suit the flats: the root of C#m becomes Db, while G/B keeps its spelling.
    storage.overrideGlobalKey(ZKey(chord("Db")));  // five flats
    const auto keys = storage.keyEntries();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0]->location(), 0);
    EXPECT_EQ(keys[0]->tonicChord(), chord("Db"));
    const auto chords = storage.chordEntries();
    ASSERT_EQ(chords.size(), 2u);
    EXPECT_TRUE(chords[0]->chord()->root().isEqualToNote(*ZNote::noteWithString("db")));
    EXPECT_EQ(chords[1]->chord(), chord("G/B"));
    // Both chords carry new event ids, even the one whose spelling did not change, so ids held
    // from before the override no longer match.
    EXPECT_NE(chords[0]->eventId(), sharp->eventId());
    EXPECT_NE(chords[1]->eventId(), natural->eventId());
    EXPECT_EQ(recorder.names(), (std::vector<std::string>{TeskNoteEntryStorageDidChangeKeyEntriesNotification,
                                                          TeskNoteEntryStorageDidChangeChordEntriesNotification}));
    // Both changes are one undo step.
    EXPECT_TRUE(undo->canUndo());
    // One undo must use up both registered inverses. If the key and chord changes were separate
    // steps, canUndo would still be true afterwards.
    undo->undo();
    EXPECT_FALSE(undo->canUndo());

    TeskNoteEntryStorage noChords;
    NotificationRecorder quiet(&noChords);
    noChords.overrideGlobalKey(ZKey(chord("F")));
    ASSERT_EQ(quiet.notifications.size(), 2u);
    // The chord notification is sent even when there are no chords to respell, with an empty
    // changeset, so observers get the same pair of notifications either way.
    EXPECT_TRUE(quiet.last<TeskChordEntry>().changeset->isEmpty());
    EXPECT_EQ(noChords.keyEntries().size(), 1u);
}
