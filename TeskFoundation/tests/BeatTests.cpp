/*
 * Exercises the beat side of TeskNoteEntryStorage: thinning an eighth-note grid to quarter notes,
 * moving downbeats, rebuilding and respacing bars, and deriving tempo. Typically songWith fills a
 * fresh storage from frames and downbeat positions, a test runs an edit, and the result is read
 * back as frames, downbeats or identifiers. Edits replace beats by new ones with new identifiers,
 * so a test that goes on editing has to read the beats again or use the identifier it was given. A
 * recorder attached after the setup sees just what the edits post.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "StorageTestSupport.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"

using namespace TeskTest;
using Frames = std::vector<std::int64_t>;
using Positions = std::vector<std::size_t>;

namespace {

// A storage whose time signature is set (when given) before the beats arrive, so
// that the quarter-note rule applies to them.
std::unique_ptr<TeskNoteEntryStorage> songWith(const Frames& frames, const Positions& downbeats,
                                               std::optional<TeskTimeSignature> signature = std::nullopt) {
    auto storage = std::make_unique<TeskNoteEntryStorage>();
    if (signature) {
        // EXPECT rather than ASSERT, because a fatal GoogleTest assertion returns without a value
        // and does not compile in a function that returns one.
        EXPECT_TRUE(storage->setTimeSignature(signature->numerator, signature->denominator).ok());
    }
    storage->addBeatEntriesFromArray(makeBeats(*storage, frames, downbeats));
    return storage;
}

Frames downbeatFrames(const std::vector<std::shared_ptr<TeskBeatEntry>>& beats) {
    Frames result;
    for (const auto& beat : beats)
        if (beat->isDownbeat()) result.push_back(beat->location());
    return result;
}

// An error code has its meaning within a domain, so both must match.
bool isStorageError(const Platform::Error& error, TeskNoteEntryStorageErrorCode code) {
    return error.domain == TeskNoteEntryStorageErrorDomain && error.code == static_cast<std::int64_t>(code);
}

}  // namespace

TEST(BeatFiltering, QuarterNoteBeatsOfTheEighthNoteGrid) {
    struct Case {
        std::uint64_t denominator;
        std::size_t count;
        Positions downbeats;
        Positions kept;
    };
    // Positions are kept two apart, counted in both directions from the downbeats. With a mark at
    // 3 of eight beats, 1, 3 and 5 stay, while 7 goes because no in-between beat follows it. For
    // the same reason the closing downbeat at 4 of five beats is dropped. Without a downbeat the
    // count starts at 0, and there a lone beat stays.
    const std::vector<Case> cases = {
        {8, 8, {3}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {4, 8, {}, {0, 2, 4, 6}},
        {4, 8, {3}, {1, 3, 5}},
        {4, 5, {0, 4}, {0, 2}},
        {4, 9, {2, 6}, {0, 2, 4, 6}},
        {4, 1, {}, {0}},
        {4, 0, {}, {}},
    };
    for (const auto& c : cases) {
        auto storage = songWith(evenFrames(c.count, 1), c.downbeats);  // no time signature: nothing thinned
        // With a step of 1 from frame 0 a beat's frame equals its position, so kept positions can
        // be compared as frames.
        EXPECT_EQ(locations(storage->beatEntriesFilteredByTimeSignatureDenominator(c.denominator)),
                  Frames(c.kept.begin(), c.kept.end()))
            << c.denominator << " over " << c.count;
    }
    // The time signature picks the denominator.
    auto storage = songWith(evenFrames(8, 1), {});
    EXPECT_EQ(storage->beatEntriesFilteredByTimeSignature().size(), 8u);
    ASSERT_TRUE(storage->setTimeSignature(4, 4).ok());
    EXPECT_EQ(storage->beatEntriesFilteredByTimeSignature().size(), 4u);
}

TEST(BeatFiltering, ShiftingDownbeatsWrapsAndCopies) {
    struct Case {
        Positions downbeats;
        std::int64_t offset;
        Positions expected;
    };
    // Positions wrap modulo the number of beats: 1 + 6 = 7 lands on 3 of four, and 0 and 2 moved
    // by -5 land on 3 and 1. INT64_MIN is divisible by 4, so the mark stays at 2; it has no
    // positive counterpart in 64 bits, so the wrap can't rely on negating the offset.
    const std::vector<Case> cases = {
        {{3}, 1, {0}}, {{0}, -1, {3}}, {{1}, 6, {3}}, {{0, 2}, -5, {1, 3}}, {{2}, INT64_MIN, {2}},
    };
    for (const auto& c : cases) {
        auto storage = songWith(evenFrames(4, 100), c.downbeats);
        const auto before = identifiers(storage->beatEntries());
        storage->shiftDownbeatsByOffset(c.offset);
        const auto after = storage->beatEntries();
        EXPECT_EQ(downbeatPositions(after), c.expected) << c.offset;
        // No identifier survives a shift, not even where the marks end up in their old places.
        for (auto id : identifiers(after)) EXPECT_EQ(std::count(before.begin(), before.end(), id), 0);
    }
}

TEST(BeatFiltering, ShiftingUnderQuarterNotesKeepsBarsEven) {
    // Eight beats from 1000, bars at positions 0 and 4; moving the marks by one
    // puts the first at an odd place: a beat is added in front and the last goes.
    auto storage = songWith(evenFrames(8, 100, 1000), {0, 4}, TeskTimeSignature{4, 4});
    NotificationRecorder recorder(storage.get());
    storage->shiftDownbeatsByOffset(1);
    EXPECT_EQ(recorder.notifications.size(), 1u);
    const auto beats = storage->beatEntries();
    // The marks move to 1100 and 1500, positions 1 and 5. The new beat at 900 makes them positions
    // 2 and 6, so pairs counted from the front start on the downbeats again; dropping 1700 brings
    // the count back to eight.
    EXPECT_EQ(locations(beats), evenFrames(8, 100, 900));
    EXPECT_EQ(downbeatFrames(beats), (Frames{1100, 1500}));
}

TEST(BeatFiltering, ReMarkingForATimeSignature) {
    struct Case {
        std::uint8_t numerator, denominator;
        Frames expected;
    };
    // The first downbeat, at 2, is the anchor, and the mark at 5 is discarded. A bar takes as many
    // stored beats as the numerator over 8 and twice as many over 4: 5/8 marks 2, 7 and 12, 3/4
    // steps by six to 8, and 4/4 steps by eight to 10.
    const std::vector<Case> cases = {{6, 8, {2, 8}}, {3, 4, {2, 8}}, {4, 4, {2, 10}}, {5, 8, {2, 7, 12}}};
    for (const auto& c : cases) {
        auto storage = songWith(evenFrames(14, 1), {2, 5});
        const auto before = identifiers(storage->beatEntries());
        TeskTimeSignatureEntry signature(0);
        signature.setNumerator(c.numerator);
        signature.setDenominator(c.denominator);
        storage->applyTimeSignatureToBeatEntries(signature);
        // The members are eight bits wide and would print as characters without the conversion.
        EXPECT_EQ(downbeatFrames(storage->beatEntries()), c.expected) << int(c.numerator) << "/" << int(c.denominator);
        EXPECT_NE(identifiers(storage->beatEntries()), before);
    }
    // Without a downbeat nothing happens; an impossible signature posts an empty change.
    auto storage = songWith(evenFrames(4, 1), {});
    NotificationRecorder recorder(storage.get());
    storage->applyTimeSignatureToBeatEntries(TeskTimeSignatureEntry(0));
    EXPECT_TRUE(recorder.notifications.empty());
    auto marked = songWith(evenFrames(4, 1), {0});
    NotificationRecorder markedRecorder(marked.get());
    TeskTimeSignatureEntry zero(0);
    // A bar of zero beats gives no step to mark by. Unlike a storage without downbeats, this still
    // notifies observers, who have to cope with an empty changeset.
    zero.setNumerator(0);
    marked->applyTimeSignatureToBeatEntries(zero);
    ASSERT_EQ(markedRecorder.notifications.size(), 1u);
    EXPECT_TRUE(markedRecorder.last<TeskBeatEntry>().changeset->isEmpty());
}

TEST(BarEditing, EvenlySpacedAndInBetweenBeats) {
    TeskNoteEntryStorage storage;
    struct Case {
        std::int64_t count, start, end;
        Frames expected;
    };
    // Frames are cut down, not rounded: thirds of 100000 give 33333 and 66666. A step below one
    // frame, as 3 / 4 from 10 to 13, becomes 1 to keep the beats apart, even though the last one
    // then reaches the end. An end before the start gets the same step. Single precision can't
    // hold 16777217, hence 16777216.
    const std::vector<Case> cases = {
        {4, 0, 88200, {0, 22050, 44100, 66150}},
        {3, 0, 100000, {0, 33333, 66666}},
        {4, 10, 13, {10, 11, 12, 13}},
        {2, 0, 16777217 * 2, {0, 16777216}},  // the single-precision step
        {2, 50, 10, {50, 51}},
    };
    for (const auto& c : cases) {
        auto beats = storage.evenlySpacedBeatEntries(c.count, c.start, c.end);
        ASSERT_TRUE(beats.ok());
        EXPECT_EQ(locations(*beats), c.expected) << c.count << " from " << c.start << " to " << c.end;
    }
    EXPECT_FALSE(storage.evenlySpacedBeatEntries(0, 0, 100).ok());
    EXPECT_FALSE(storage.evenlySpacedBeatEntries(-1, 0, 100).ok());
    // The distance between these ends does not fit in a signed 64-bit number, so the call fails
    // instead of working with a wrapped step.
    EXPECT_FALSE(storage.evenlySpacedBeatEntries(2, INT64_MIN, INT64_MAX).ok());

    auto between = [&](const Frames& frames) {
        return locations(storage.inBetweenBeatEntries(makeBeats(storage, frames, {})));
    };
    // An in-between beat lies in the middle of its gap, cut down to a frame: 1000 and 3001 give
    // 2000. The last beat has no successor and uses half of the gap before it, 3001 + 1000. A lone
    // beat gets the next frame, and a sum past INT64_MAX stops at that value.
    EXPECT_EQ(between({0, 1000, 3001}), (Frames{500, 2000, 4001}));
    EXPECT_EQ(between({700}), (Frames{701}));
    EXPECT_EQ(between({}), Frames{});
    EXPECT_EQ(between({INT64_MAX - 10, INT64_MAX}), (Frames{INT64_MAX - 5, INT64_MAX}));
}

TEST(BarEditing, TappedDownbeatsRebuildTheirBars) {
    // Beats every 500 frames from 0 to 16500, bars of 8 stored beats.
    auto storage = songWith(evenFrames(34, 500), {0, 8, 16, 24, 32}, TeskTimeSignature{4, 4});
    const auto before = storage->beatEntries();
    NotificationRecorder recorder(storage.get());
    // The tap becomes a bar line between the nearest downbeats around the range, 4000 and 8000.
    // Both new bars get four quarter notes, 2000 / 4 = 500 frames apart, with in-between beats 250
    // after them.
    auto answer = storage->replaceBeatEntries(TeskFrameInterval::halfOpen(5000, 7000), {6000}, 4);
    ASSERT_TRUE(answer.ok());
    EXPECT_TRUE(answer->empty());
    ASSERT_EQ(recorder.notifications.size(), 1u);
    const auto after = storage->beatEntries();

    // Quarter-note beats: kept before 4000 and from 8000, rebuilt in between.
    Frames quarters = {0, 1000, 2000, 3000, 4000, 4500, 5000, 5500, 6000, 6500, 7000, 7500};
    for (std::int64_t f = 8000; f <= 16000; f += 1000) quarters.push_back(f);
    Frames expected = quarters;
    // The last quarter note, at 16000, has no successor; half of the preceding gap of 1000 puts
    // its in-between beat at 16500.
    for (std::size_t k = 0; k < quarters.size(); ++k)
        expected.push_back(k + 1 < quarters.size() ? (quarters[k] + quarters[k + 1]) / 2 : 16500);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(locations(after), expected);
    EXPECT_EQ(downbeatFrames(after), (Frames{0, 4000, 6000, 8000, 12000, 16000}));

    // Kept quarter-note beats keep their identifiers; every in-between beat is new.
    auto idAt = [](const std::vector<std::shared_ptr<TeskBeatEntry>>& beats, std::int64_t frame) {
        for (const auto& beat : beats)
            if (beat->location() == frame) return beat->eventId();
        return std::uint64_t(-1);
    };
    EXPECT_EQ(idAt(after, 2000), idAt(before, 2000));
    EXPECT_EQ(idAt(after, 12000), idAt(before, 12000));
    EXPECT_NE(idAt(after, 500), idAt(before, 500));
    EXPECT_NE(idAt(after, 4000), idAt(before, 4000));  // the downbeat before the range is replaced
}

TEST(BarEditing, ATapOnTheDownbeatAtTheStartOfTheRangeMakesNoEmptyBar) {
    // Bars of four quarter notes at 0, 4000, 8000 …; the range starts on the bar line at 4000.
    for (const auto& [name, range] :
         std::vector<std::pair<const char*, TeskFrameInterval>>{{"half-open", TeskFrameInterval::halfOpen(4000, 7000)},
                                                                {"open-ended", TeskFrameInterval::from(4000)}}) {
        SCOPED_TRACE(name);
        auto storage = songWith(evenFrames(34, 500), {0, 8, 16, 24, 32}, TeskTimeSignature{4, 4});
        ASSERT_TRUE(storage->replaceBeatEntries(range, {4000, 6000}, 4).ok());
        const Frames after = locations(storage->beatEntries());
        EXPECT_EQ(std::adjacent_find(after.begin(), after.end()), after.end()) << "two beats share a frame";
        const Frames downbeats = downbeatFrames(storage->beatEntries());
        ASSERT_GE(downbeats.size(), 3u);
        EXPECT_EQ((Frames{downbeats[0], downbeats[1], downbeats[2]}), (Frames{0, 4000, 6000}));
        // The tapped bar 4000 … 6000 holds its four quarter notes (and their eighths).
        EXPECT_EQ(std::count_if(after.begin(), after.end(), [](auto f) { return f >= 4000 && f < 6000; }), 8);
    }
    // A lone tap on the only downbeat, none after it: no bar to rebuild, nothing lost.
    auto lone = songWith(evenFrames(8, 500), {0}, TeskTimeSignature{4, 4});
    const Frames before = locations(lone->beatEntries());
    ASSERT_TRUE(lone->replaceBeatEntries(TeskFrameInterval::from(0), {0}, 4).ok());
    EXPECT_EQ(locations(lone->beatEntries()), before);
}

TEST(BarEditing, TappedDownbeatsThatChangeNothing) {
    struct Case {
        const char* name;
        std::optional<TeskTimeSignature> signature;
        std::vector<std::int64_t> taps;
        // Taps that cannot become bars are refused, not reported as done (0543).
        std::optional<TeskNoteEntryStorageErrorCode> refused;
    };
    // The grid has no downbeats, so a single tap finds no second line to close a bar with; that
    // counts as success without a change, as does an empty list. A tap without a quarter-note
    // signature is an error instead, so a caller can tell that the taps were not used.
    const std::vector<Case> cases = {
        {"no taps", TeskTimeSignature{4, 4}, {}, std::nullopt},
        {"eighth-note grid", TeskTimeSignature{6, 8}, {5000}, TeskNoteEntryStorageErrorCode::notQuarterNoteBeats},
        {"no time signature", std::nullopt, {5000}, TeskNoteEntryStorageErrorCode::notQuarterNoteBeats},
        {"a single tap with no downbeat around it", TeskTimeSignature{4, 4}, {5000}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto storage = songWith(evenFrames(8, 1000, 4000), {}, c.signature);
        NotificationRecorder recorder(storage.get());
        auto answer = storage->replaceBeatEntries(TeskFrameInterval::halfOpen(4500, 5500), c.taps, 4);
        EXPECT_EQ(answer.ok(), !c.refused);
        if (c.refused) {
            EXPECT_TRUE(isStorageError(answer.error(), *c.refused));
        }
        EXPECT_TRUE(recorder.notifications.empty());
    }
    auto storage = songWith(evenFrames(8, 1000), {0}, TeskTimeSignature{4, 4});
    NotificationRecorder recorder(storage.get());
    auto outside = storage->replaceBeatEntries(TeskFrameInterval::halfOpen(1000, 2000), {3000}, 4);
    ASSERT_FALSE(outside.ok());
    EXPECT_TRUE(isStorageError(outside.error(), TeskNoteEntryStorageErrorCode::downbeatOutsideRange));
    EXPECT_TRUE(recorder.notifications.empty());
}

TEST(BarEditing, MovingABarLine) {
    // Two bars of four stored beats at 0 … 3000 and 4000 … 7000, song length 8000.
    auto storage = songWith(evenFrames(8, 1000), {0, 4});
    auto beats = storage->beatEntries();

    // The first bar line: only its own bar is respaced.
    auto moved = storage->setLocationOfBarEntry(beats[0]->eventId(), 400, 8000);
    ASSERT_TRUE(moved.ok());
    EXPECT_NE(*moved, beats[0]->eventId());
    // The moved line has a new identifier, so the beats are read again before the next move. Its
    // bar keeps four beats, now (4000 - 400) / 4 = 900 frames apart.
    beats = storage->beatEntries();
    EXPECT_EQ(locations(beats), (Frames{400, 1300, 2200, 3100, 4000, 5000, 6000, 7000}));
    EXPECT_EQ(beats[0]->eventId(), *moved);
    EXPECT_TRUE(beats[0]->isDownbeat());

    // The second: both bars around it are respaced; the last one reaches the limit.
    moved = storage->setLocationOfBarEntry(beats[4]->eventId(), 4400, 8400);
    ASSERT_TRUE(moved.ok());
    beats = storage->beatEntries();
    // The bar before the moved line now runs from 400 to 4400, 1000 a beat. No bar line follows
    // the last bar, so the length passed in closes it: (8400 - 4400) / 4 is 1000 too, which leaves
    // the last beat one step short of the limit.
    EXPECT_EQ(locations(beats), (Frames{400, 1400, 2400, 3400, 4400, 5400, 6400, 7400}));
    EXPECT_EQ(downbeatFrames(beats), (Frames{400, 4400}));

    NotificationRecorder recorder(storage.get());
    struct Failure {
        std::uint64_t id;
        std::int64_t frame;
        TeskNoteEntryStorageErrorCode code;
    };
    // A bar line has to stay between its neighbours: 8500 is past the limit of 8400, and 300 is
    // before the previous line at 400. The recorder was attached after the successful moves, so it
    // hears the refused ones alone.
    const std::vector<Failure> failures = {
        {beats[0]->eventId() + 10000, 100, TeskNoteEntryStorageErrorCode::entryDoesNotExist},
        {beats[4]->eventId(), 8500, TeskNoteEntryStorageErrorCode::locationOutsideBar},
        {beats[4]->eventId(), 300, TeskNoteEntryStorageErrorCode::locationOutsideBar},
    };
    for (const auto& f : failures) {
        auto result = storage->setLocationOfBarEntry(f.id, f.frame, 8400);
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(isStorageError(result.error(), f.code)) << result.error().debugDescription();
    }
    EXPECT_TRUE(recorder.notifications.empty());
}

TEST(BarEditing, CountingAndSettingBeatsOfABar) {
    auto storage = songWith(evenFrames(13, 500), {0, 8});
    const auto beats = storage->beatEntries();
    EXPECT_EQ(*storage->getNumberOfBeats(beats[0]->eventId()), 8);
    EXPECT_EQ(*storage->getNumberOfBeats(beats[8]->eventId()), 5);  // the last bar runs to the end
    ASSERT_TRUE(storage->setTimeSignature(4, 4).ok());
    // The same eight stored beats now count as four, since in-between beats are not counted over
    // 4.
    EXPECT_EQ(*storage->getNumberOfBeats(beats[0]->eventId()), 4);
    EXPECT_FALSE(storage->getNumberOfBeats(123456).ok());

    // Three quarter-note beats in the bar from 0 to 6000.
    auto song = songWith(evenFrames(16, 500), {0, 12}, TeskTimeSignature{3, 4});
    // The next downbeat closes the bar at 6000, so three quarter notes lie 2000 apart with
    // in-between beats at 1000, 3000 and 5000. Twelve stored beats become six, and the bar from
    // 6000 on is left alone.
    auto id = song->setNumberOfBeats(3, song->beatEntries()[0]->eventId(), 100000);
    ASSERT_TRUE(id.ok());
    const auto after = song->beatEntries();
    EXPECT_EQ(locations(after), (Frames{0, 1000, 2000, 3000, 4000, 5000, 6000, 6500, 7000, 7500}));
    EXPECT_EQ(after[0]->eventId(), *id);
    EXPECT_EQ(downbeatFrames(after), (Frames{0, 6000}));
    // Uses the returned identifier, because the old downbeat was replaced; the refusal is then due
    // to the count of 0 and not to an unknown beat.
    EXPECT_FALSE(song->setNumberOfBeats(0, *id, 100000).ok());
    EXPECT_FALSE(song->setNumberOfBeats(2, 999999, 100000).ok());
}

// Under a quarter-note time signature the storage keeps two stored beats to each
// counted one; a bar left odd by the edit, or stored odd before the time signature
// (as a song is read), gets a beat rather than losing its last one, in the edit's
// own beat change.
TEST(BarEditing, EditsUnderQuarterNotesPairAnOddBarInsteadOfLosingABeat) {
    struct Case {
        const char* name;
        Frames frames;
        Positions downbeats;
        // Set after the beats, so that odd bars are still in the storage when the edit runs.
        TeskTimeSignature storedIn;
        std::function<void(TeskNoteEntryStorage&, const std::vector<std::shared_ptr<TeskBeatEntry>>&)> edit;
        Frames expected, expectedDownbeats;
    };
    // An odd bar with a bar line after it gets a beat halfway to that line, as 850 between 800 and
    // 900. A last bar is extended by the spacing before it: 800 + 200 = 1000 in the first case,
    // where the edit has just made the spacing 200. In the shifted case 900 pairs up with the 1000
    // left before the first mark, while the closing 2200 goes.
    const std::vector<Case> cases = {
        {"a bar's beat count beside a last bar of only its downbeat", evenFrames(9, 100), {0, 8}, {4, 4},
         [](TeskNoteEntryStorage& s, const auto& beats) {
             ASSERT_TRUE(s.setNumberOfBeats(2, beats[0]->eventId(), 2000).ok());
         },
         {0, 200, 400, 600, 800, 1000}, {0, 800}},
        {"the first bar line moved beside an odd bar", evenFrames(13, 100), {0, 4, 9}, {4, 4},
         [](TeskNoteEntryStorage& s, const auto& beats) {
             ASSERT_TRUE(s.setLocationOfBarEntry(beats[0]->eventId(), 40, 2000).ok());
         },
         {40, 130, 220, 310, 400, 500, 600, 700, 800, 850, 900, 1000, 1100, 1200}, {40, 400, 900}},
        {"the downbeats shifted past an odd bar", evenFrames(13, 100, 1000), {0, 4, 9}, {4, 4},
         [](TeskNoteEntryStorage& s, const auto&) { s.shiftDownbeatsByOffset(1); },
         {900, 1000, 1100, 1200, 1300, 1400, 1500, 1600, 1700, 1800, 1900, 1950, 2000, 2100}, {1100, 1500, 2000}},
        // As the metronome panel's picker sets a time signature over quarters.
        {"6/8 counted as 3/4, a pickup of one eighth and a last bar of one", evenFrames(14, 100, 100), {1, 7, 13},
         {6, 8},
         [](TeskNoteEntryStorage& s, const auto&) {
             // The pickup at 100 is paired from the front, at 0, which keeps the downbeats on
             // counted beats. The last bar, a lone beat at 1400, is paired at 1500.
             ASSERT_TRUE(s.setTimeSignature(3, 4).ok());
             s.applyTimeSignatureToBeatEntries(*s.timeSignatureEntries().front());
         },
         evenFrames(16, 100), {200, 800, 1400}},
        {"a pickup that starts less than an eighth into the song gets its beat at the start",
         evenFrames(14, 100, 50), {1, 7, 13}, {6, 8},
         [](TeskNoteEntryStorage& s, const auto&) {
             // One spacing before the pickup would be 50 - 100 = -50, so the added beat is held at
             // frame 0.
             ASSERT_TRUE(s.setTimeSignature(3, 4).ok());
             s.applyTimeSignatureToBeatEntries(*s.timeSignatureEntries().front());
         },
         {0, 50, 150, 250, 350, 450, 550, 650, 750, 850, 950, 1050, 1150, 1250, 1350, 1450}, {150, 750, 1350}},
        // A beat anywhere else in the run would change which of its beats are counted.
        {"a pickup at the song's start loses its first eighth, as before", evenFrames(14, 100), {1, 7, 13}, {6, 8},
         [](TeskNoteEntryStorage& s, const auto&) {
             // The pickup already sits at frame 0 and leaves no room in front, so it is dropped
             // and the downbeat at 100 comes first. The last bar still gets its beat at 1400.
             ASSERT_TRUE(s.setTimeSignature(3, 4).ok());
             s.applyTimeSignatureToBeatEntries(*s.timeSignatureEntries().front());
         },
         evenFrames(14, 100, 100), {100, 700, 1300}},
        {"6/8 counted as 4/4", evenFrames(14, 100, 100), {1, 7, 13}, {6, 8},
         [](TeskNoteEntryStorage& s, const auto&) {
             // Bars of eight stored beats from 200 put the second line at 1000 and discard the
             // marks at 800 and 1400. The five beats from 1000 on get a sixth at 1500.
             ASSERT_TRUE(s.setTimeSignature(4, 4).ok());
             s.applyTimeSignatureToBeatEntries(*s.timeSignatureEntries().front());
         },
         evenFrames(16, 100), {200, 1000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The time signature after the beats, as reading a song stores them.
        auto storage = songWith(c.frames, c.downbeats);
        ASSERT_TRUE(storage->setTimeSignature(c.storedIn.numerator, c.storedIn.denominator).ok());
        ASSERT_EQ(locations(storage->beatEntries()), c.frames);
        // Restricted to beat changes, because some of the edits also set a time signature. Pairing
        // the odd bars has to share the edit's notification, or observers would see the grid in
        // between.
        NotificationRecorder recorder(storage.get(), {TeskNoteEntryStorageDidChangeBeatEntriesNotification});
        c.edit(*storage, storage->beatEntries());
        const auto beats = storage->beatEntries();
        EXPECT_EQ(locations(beats), c.expected);
        EXPECT_EQ(downbeatFrames(beats), c.expectedDownbeats);
        EXPECT_EQ(recorder.notifications.size(), 1u) << "one beat change";
    }
}

TEST(BeatSpans, BetweenTwoIdentifiers) {
    TeskNoteEntryStorage storage;
    std::vector<std::shared_ptr<TeskBeatEntry>> beats;
    for (std::uint64_t id = 10; id <= 13; ++id) {
        auto beat = std::make_shared<TeskBeatEntry>(id);
        beat->setLocation(std::int64_t(id) * 100);
        beats.push_back(beat);
    }
    storage.addBeatEntriesFromArray(beats);
    struct Case {
        std::uint64_t first, second;
        std::vector<std::uint64_t> between, inclusive;
    };
    // A reversed pair, an identifier paired with itself and an unknown end such as 99 give an
    // empty span even from the inclusive call.
    const std::vector<Case> cases = {
        {10, 13, {11, 12}, {10, 11, 12, 13}}, {13, 10, {}, {}}, {10, 10, {}, {}},
        {10, 11, {}, {10, 11}},               {10, 99, {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(identifiers(storage.beatEntriesBetween(c.first, c.second)), c.between);
        EXPECT_EQ(identifiers(storage.beatEntriesBetweenInclusive(c.first, c.second)), c.inclusive);
    }
}

TEST(BeatSpans, OffsettingDownbeatMarks) {
    struct Case {
        Positions downbeats;
        std::int64_t offset;
        Positions expected;
        std::size_t replaced;
    };
    // Marks wrap within the span: 7 + 1 lands on 0, and 3 + 11 = 14 on 6 of eight. Both the beat
    // that loses a mark and the one that gains it are replaced. Marks at 0 and 4 moved by 4 trade
    // places, yet the two beats are still exchanged for new ones.
    const std::vector<Case> cases = {
        {{0}, 2, {2}, 2}, {{7}, 1, {0}, 2}, {{0, 4}, 4, {0, 4}, 2}, {{0}, -1, {7}, 2}, {{3}, 11, {6}, 2},
    };
    for (const auto& c : cases) {
        auto storage = songWith(evenFrames(8, 100), c.downbeats);
        const auto before = storage->beatEntries();
        NotificationRecorder recorder(storage.get());
        const auto span = storage->offsetDownbeatEntries(c.offset, before.front()->eventId(), before.back()->eventId());
        EXPECT_EQ(downbeatPositions(span), c.expected) << c.offset;
        EXPECT_EQ(locations(span), locations(before));
        ASSERT_EQ(recorder.notifications.size(), 1u);
        EXPECT_EQ(recorder.last<TeskBeatEntry>().changeset->added().size(), c.replaced);
        EXPECT_EQ(identifiers(storage->beatEntries()), identifiers(span));
    }
    // No downbeat in the span: an empty change is still posted; a bad span posts nothing.
    auto storage = songWith(evenFrames(4, 100), {});
    const auto beats = storage->beatEntries();
    NotificationRecorder recorder(storage.get());
    EXPECT_EQ(storage->offsetDownbeatEntries(1, beats[0]->eventId(), beats[3]->eventId()).size(), 4u);
    EXPECT_TRUE(storage->offsetDownbeatEntries(1, beats[3]->eventId(), beats[0]->eventId()).empty());
    ASSERT_EQ(recorder.notifications.size(), 1u);
    EXPECT_TRUE(recorder.last<TeskBeatEntry>().changeset->isEmpty());
}

TEST(BeatSpans, SpacingAndTempo) {
    struct Case {
        Frames frames;
        std::optional<double> spacing;
        double tempo;
    };
    // Spacing is the mean gap, 30000 / 2 = 15000, and the tempo 60 * 44100 / 15000 = 176.4. Fewer
    // than two beats have no spacing at all. Beats on one frame have a spacing of 0.0, where the
    // tempo has to be 0 and not a division by zero.
    const std::vector<Case> cases = {
        {{0, 22050, 44100, 66150}, 22050.0, 120.0},
        {{}, std::nullopt, 0.0},
        {{1000}, std::nullopt, 0.0},
        {{500, 500, 500}, 0.0, 0.0},
        {{0, 10000, 30000}, 15000.0, 176.4},
    };
    for (const auto& c : cases) {
        auto storage = songWith(c.frames, {});
        EXPECT_EQ(storage->averageBeatEntrySpacing(), c.spacing);
        EXPECT_NEAR(storage->tempoFromBeatEntries(44100), c.tempo, 1e-9);
        EXPECT_TRUE(std::isfinite(storage->tempoFromBeatEntries(44100)));
    }
}

// Eighths every 0.25 s (240 a minute), a downbeat every 12: the beat a musician counts
// is the quarter over 4, the eighth in 3/8 and 5/8, the dotted quarter in 6/8, 9/8, 12/8;
// without a time signature every stored beat counts.
TEST(BeatSpans, TheMetersBeatTempo) {
    struct Case {
        std::optional<TeskTimeSignature> signature;
        double tempo;
    };
    // Two stored beats make a counted one over 4, 240 / 2 = 120, and three make one in 6/8, 9/8
    // and 12/8, 240 / 3 = 80. 3/8 stays at 240 although its numerator is divisible by three, so
    // that test alone does not pick the grouping.
    const std::vector<Case> cases = {
        {std::nullopt, 240.0},          {TeskTimeSignature{4, 4}, 120.0}, {TeskTimeSignature{3, 4}, 120.0},
        {TeskTimeSignature{6, 8}, 80.0}, {TeskTimeSignature{9, 8}, 80.0}, {TeskTimeSignature{12, 8}, 80.0},
        {TeskTimeSignature{3, 8}, 240.0}, {TeskTimeSignature{5, 8}, 240.0},
    };
    for (const auto& c : cases) {
        auto storage = songWith(evenFrames(49, 11025), {0, 12, 24, 36}, c.signature);
        const std::string name = c.signature ? std::to_string(c.signature->numerator) + "/" +
                                                   std::to_string(c.signature->denominator)
                                             : "none";
        EXPECT_NEAR(storage->meterBeatTempo(44100), c.tempo, 1e-9) << name;
    }
    EXPECT_EQ(songWith({}, {}, TeskTimeSignature{6, 8})->meterBeatTempo(44100), 0.0);
}
