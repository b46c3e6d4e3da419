/*
 * Tests the note storage in memory: how it issues identifiers, keeps its lists, and reports
 * changes. Most tests make entries through the storage, so they get identifiers from its counter,
 * then add, replace or remove them and compare the lists with the recorded notifications. Beats
 * get the closest look, because a change to them under a quarter-note time signature can take out
 * further beats, which makes it matter whether the signature comes before or after them. The later
 * tests cover taking over another storage, removing or mending unusable entries, and changes from
 * several threads.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <thread>

#include "StorageTestSupport.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TestHelpers.h"

using namespace TeskTest;

namespace {

class RecordingDisplay : public TeskNoteEntryStorageDisplay {
public:
    // Spans are kept as they come, one per call, so a test sees both the frames and how often the
    // display was told.
    void noteStorageInvalidateDisplayInRange(TeskNoteEntryStorage&, TeskFrameSpan span) override { spans.push_back(span); }
    void noteStorageDidChangeInstrumentDescription(TeskNoteEntryStorage&) override { ++instrumentChanges; }
    std::vector<TeskFrameSpan> spans;
    int instrumentChanges = 0;
};

class RecordingDelegate : public TeskNoteEntryStorageDelegate {
public:
    void noteStorageDidChangeInstrumentDescription(TeskNoteEntryStorage&, const ZStringedInstrumentDescription& from,
                                                   const ZStringedInstrumentDescription& to) override {
        // Keeps the names as strings of its own, so the pairs can be read after the call, whatever
        // becomes of the descriptions passed in.
        changes.emplace_back(from.instrumentName(), to.instrumentName());
    }
    std::vector<std::pair<std::string, std::string>> changes;
};

}  // namespace

TEST(NoteEntryStorage, OneCounterIssuesIdentifiersForEveryKind) {
    TeskNoteEntryStorage storage;
    EXPECT_EQ(storage.newNoteEntry()->eventId(), 0u);
    EXPECT_EQ(storage.newChordEntry()->eventId(), 1u);
    EXPECT_EQ(storage.newVerseRegionEntry()->eventId(), 2u);
    auto marker = storage.newMarkerEntry();
    marker->setName("Solo");
    // The copy takes the next number from the same counter: note 0, chord 1, verse 2, marker 3,
    // copy 4, which leaves 5 to come.
    auto copy = storage.copyOfMarkerEntry(*marker);
    EXPECT_EQ(copy->eventId(), 4u);
    EXPECT_EQ(copy->name(), "Solo");
    EXPECT_EQ(storage.nextEventId(), 5u);
    // A copy keeps the subclass.
    auto verse = storage.newVerseRegionEntry();
    EXPECT_EQ(storage.copyOfRegionEntry(*verse)->className(), "TeskVerseRegionEntry");
}

TEST(NoteEntryStorage, EveryChangePostsItsKindWithAChangeset) {
    TeskNoteEntryStorage storage;
    NotificationRecorder recorder(&storage);
    // Placed later in the song than the second chord but added before it, so sorted order and
    // insertion order differ. The identifiers are 0 here and 1 for the other.
    auto a = storage.newChordEntry();
    a->setLocation(300);
    auto b = storage.newChordEntry();
    b->setLocation(100);

    // An empty add still reports: its list of added entries is present but empty, while the list
    // of removed entries is absent because nothing was asked to be removed.
    storage.addChordEntriesFromArray({});
    ASSERT_EQ(recorder.names(), std::vector<std::string>{TeskNoteEntryStorageDidChangeChordEntriesNotification});
    EXPECT_TRUE(recorder.last<TeskChordEntry>().changeset->isEmpty());
    EXPECT_TRUE(recorder.last<TeskChordEntry>().addedEntries->empty());
    EXPECT_FALSE(recorder.last<TeskChordEntry>().removedEntries);

    storage.addChordEntriesFromArray({a, b});
    const auto& added = recorder.last<TeskChordEntry>();
    // The change set holds positions in the list, here the first two, whereas the user info holds
    // the entries themselves.
    EXPECT_EQ(added.changeset->added(), (ZOLTIndexSet{0, 1}));
    EXPECT_EQ(identifiers(*added.addedEntries), identifiers(std::vector{a, b}));  // as passed
    // Reads are sorted; the list itself keeps insertion order.
    EXPECT_EQ(locations(storage.chordEntries()), (std::vector<std::int64_t>{100, 300}));
    EXPECT_EQ(locations(storage.chordEntriesInRange({0, 1000})), (std::vector<std::int64_t>{300, 100}));

    // Removing what is not there still posts, with nothing in the change set.
    auto stranger = storage.newChordEntry();
    // The user info repeats what the caller asked to remove, and the change set tells what really
    // changed. A listener that needs the effect has to look at the latter.
    storage.removeChordEntry(stranger);
    EXPECT_TRUE(recorder.last<TeskChordEntry>().changeset->isEmpty());
    EXPECT_EQ(recorder.last<TeskChordEntry>().removedEntries->size(), 1u);

    // An edit kept under the same identifier shows nothing; a copy shows one
    // removal and one addition.
    auto edited = std::make_shared<TeskChordEntry>(a->eventId());
    edited->setLocation(50);
    storage.replaceChordEntry(a, edited);
    EXPECT_TRUE(recorder.last<TeskChordEntry>().changeset->isEmpty());
    // A copy gets a number of its own, 3 after the two chords and the stranger, so the same kind
    // of replacement now counts as one entry going and one coming.
    auto fresh = storage.copyOfChordEntry(*edited);
    storage.replaceChordEntry(edited, fresh);
    const auto& replaced = recorder.last<TeskChordEntry>();
    EXPECT_EQ(replaced.changeset->removedItems().size(), 1u);
    EXPECT_EQ(replaced.changeset->addedItems().at(0), fresh);
    EXPECT_EQ(replaced.removedEntries->at(0), edited);
    EXPECT_EQ(replaced.addedEntries->at(0), fresh);

    // Both lists empty: nothing changes, the notification still comes.
    const auto count = recorder.notifications.size();
    storage.replaceChordEntriesInArray({}, {});
    EXPECT_EQ(recorder.notifications.size(), count + 1);
    EXPECT_TRUE(storage.containsChordEntry(*fresh));
    EXPECT_FALSE(storage.containsChordEntry(*stranger));
}

TEST(NoteEntryStorage, NotificationsNameTheirStorage) {
    TeskNoteEntryStorage first, second;
    NotificationRecorder recorder(&first);
    // The other storage posts first and nothing may arrive; the post after it proves that the
    // recorder was listening.
    second.addMarkerEntry(second.newMarkerEntry());
    EXPECT_TRUE(recorder.notifications.empty());
    first.addMarkerEntry(first.newMarkerEntry());
    ASSERT_EQ(recorder.notifications.size(), 1u);
    // The notification carries the storage's address, by which listeners tell two storages apart.
    EXPECT_EQ(recorder.notifications[0].object, &first);
}

TEST(NoteEntryStorage, BeatsStaySortedAndQuarterNoteBarsEven) {
    struct Case {
        const char* name;
        std::optional<std::uint8_t> denominator;  // of the first time signature; none: no time signature
        std::vector<std::int64_t> frames;
        std::vector<std::size_t> downbeats;
        std::vector<std::int64_t> expected;
    };
    // In 3/4 with downbeats at positions 1 and 4, frame 0 stands alone before the first downbeat
    // and goes. The bar 100, 200, 300 is odd and loses 300, and the six beats from 400 on stay.
    // Without downbeats the five beats count as one stretch and lose 400. With a denominator of 8
    // the same ten frames are left as they are.
    const std::vector<Case> cases = {
        {"sorted only without a time signature", std::nullopt, {300, 100, 200}, {}, {100, 200, 300}},
        {"odd positions dropped in 3/4", 4, evenFrames(10, 100), {1, 4}, {100, 200, 400, 500, 600, 700, 800, 900}},
        {"eighth notes never thinned", 8, evenFrames(10, 100), {1, 4}, evenFrames(10, 100)},
        {"no downbeats, odd count loses the last", 4, evenFrames(5, 100), {}, evenFrames(4, 100)},
        {"even bars kept", 4, evenFrames(8, 100), {0, 4}, evenFrames(8, 100)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TeskNoteEntryStorage storage;
        // The signature has to be in place first, because thinning happens when the beats change;
        // a signature added later leaves them alone.
        if (c.denominator) {
            auto signature = storage.newTimeSignatureEntry();
            // Three quarters throughout, yet the last case keeps bars of four beats: an even count
            // decides, not the numerator.
            signature->setNumerator(3);
            signature->setDenominator(*c.denominator);
            storage.addTimeSignatureEntry(signature);
        }
        storage.addBeatEntriesFromArray(makeBeats(storage, c.frames, c.downbeats));
        EXPECT_EQ(locations(storage.beatEntriesInRange({0, 100000})), c.expected);  // the list itself
    }
}

// The beats the even spacing of quarter-note bars takes out are in the change's
// lists, so that undo and the views hear of them; a restore puts back a grid as
// the storage held it, also one stored odd before its time signature.
TEST(NoteEntryStorage, WhatTheEvenSpacingTakesOutIsInTheChangeAndARestoreKeepsIt) {
    using Frames = std::vector<std::int64_t>;
    struct Case {
        const char* name;
        Frames frames;
        std::vector<std::size_t> downbeats;
        std::function<void(TeskNoteEntryStorage&)> change;
        // The change's lists, as frames.
        std::optional<Frames> added, removed;
        Frames after;
    };
    // Takes the storage as an argument because each pass creates a new one, and the beat's
    // identifier has to come from the storage it is added to.
    const auto beatAt = [](TeskNoteEntryStorage& s, std::int64_t frame) {
        auto beat = s.newBeatEntry();
        beat->setLocation(frame);
        return beat;
    };
    // First case: 50 makes the bar from 0 to 700 nine beats, so 700 goes, and the lone downbeat at
    // 800 goes as well. Second: 400 makes four beats five and is itself the last, so it cancels
    // out and the lists show no change. Third and fourth: without 300 seven of eight beats remain,
    // so 700 follows. The removed list then names both 300, which was asked for, and 700, which
    // was not.
    const std::vector<Case> cases = {
        // A bar of nine eighths and a last bar of only its downbeat, both odd.
        {"an add leaves two bars odd", evenFrames(9, 100), {0, 8},
         [&](TeskNoteEntryStorage& s) { s.addBeatEntry(beatAt(s, 50)); }, Frames{50}, Frames{700, 800},
         {0, 50, 100, 200, 300, 400, 500, 600}},
        {"the added beat is the one taken out", evenFrames(4, 100), {},
         [&](TeskNoteEntryStorage& s) { s.addBeatEntry(beatAt(s, 400)); }, Frames{}, std::nullopt, evenFrames(4, 100)},
        {"a remove leaves the bar odd", evenFrames(8, 100), {0},
         [](TeskNoteEntryStorage& s) { s.removeBeatEntry(s.beatEntries()[3]); }, std::nullopt, Frames{300, 700},
         {0, 100, 200, 400, 500, 600}},
        {"a replace leaves the bar odd", evenFrames(8, 100), {0},
         [&](TeskNoteEntryStorage& s) { s.replaceBeatEntriesInArray({s.beatEntries()[3]}, {}); }, Frames{},
         Frames{300, 700}, {0, 100, 200, 400, 500, 600}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TeskNoteEntryStorage storage;
        storage.addBeatEntriesFromArray(makeBeats(storage, c.frames, c.downbeats));
        // Setting the signature does not thin what is there, which is how a grid with an odd bar
        // can be stored at all.
        ASSERT_TRUE(storage.setTimeSignature(4, 4).ok());  // after the beats, as a song is read
        // Holds the beat objects themselves, for the comparison after the restore.
        const auto before = storage.beatEntries();
        // Set up after the song is built and bound to beats, so that exactly one notification is
        // expected from the change.
        NotificationRecorder recorder(&storage, {TeskNoteEntryStorageDidChangeBeatEntriesNotification});
        c.change(storage);
        EXPECT_EQ(locations(storage.beatEntries()), c.after);
        ASSERT_EQ(recorder.notifications.size(), 1u);
        // Copied out of the recorder, because the restore further down can post again and add to
        // the list it came from.
        const auto change = recorder.last<TeskBeatEntry>();
        // Keeps an absent list absent instead of making it empty, so the two can be told apart in
        // the comparison.
        const auto framesOf = [](const auto& list) {
            return list ? std::optional<Frames>(locations(*list)) : std::nullopt;
        };
        EXPECT_EQ(framesOf(change.addedEntries), c.added);
        EXPECT_EQ(framesOf(change.removedEntries), c.removed);

        // The inverse, as undo makes it: every beat back, the odd bars as they were.
        storage.restoreBeatEntriesInArray(change.addedEntries.value_or(std::vector<std::shared_ptr<TeskBeatEntry>>{}),
                                          change.removedEntries.value_or(std::vector<std::shared_ptr<TeskBeatEntry>>{}));
        // The restore got the added beats to take out and the removed ones to put back. Pointers
        // are compared, so the same beat objects must return in the same order. In the first case
        // that includes the lone downbeat at 800, which an ordinary add would thin again.
        EXPECT_EQ(storage.beatEntries(), before);
    }
}

TEST(NoteEntryStorage, DisplayAndDelegateAreTold) {
    TeskNoteEntryStorage storage;
    auto display = std::make_shared<RecordingDisplay>();
    auto delegate = std::make_shared<RecordingDelegate>();
    storage.setDisplay(display);
    storage.setDelegate(delegate);
    NotificationRecorder recorder(&storage);

    // Out of order, so the span the display gets, 100 to 900, has to come from the smallest and
    // largest frame and not from the first and last beat passed.
    auto beats = makeBeats(storage, {500, 100, 900}, {});
    storage.addBeatEntriesFromArray(beats);
    auto region = storage.newRegionEntry();
    // No length is set, so the expected span starts and ends on the region's own frame, 2000.
    region->setLocation(2000);
    storage.replaceRegionEntriesInArray({}, {region});
    storage.replaceRegionEntriesInArray({}, {});  // no display call
    EXPECT_EQ(display->spans, (std::vector<TeskFrameSpan>{{100, 900}, {2000, 2000}}));

    auto banjo = ZStringedInstrumentDescription(ZStringedInstrumentTuning::stringedInstrumentTuning(), "Banjo");
    storage.setInstrumentDescription(banjo);
    // The counts below would be 2 if setting an equal description were reported again.
    storage.setInstrumentDescription(banjo);  // equal: nothing
    EXPECT_EQ(display->instrumentChanges, 1);
    ASSERT_EQ(delegate->changes.size(), 1u);
    EXPECT_EQ(delegate->changes[0].second, "Banjo");
    // The instrument uses a user info type of its own, so the recorder's typed access for entries
    // does not fit and the notification is read directly.
    const auto* info = recorder.notifications.back().userInfoAs<TeskInstrumentDescriptionUserInfo>();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->changedEntries->instrumentName(), "Banjo");
    // The previous description travels with the change; it must be the same one the delegate was
    // given as `from`.
    EXPECT_EQ(info->removedEntries->instrumentName(), delegate->changes[0].first);
    EXPECT_EQ(storage.instrumentDescription(), banjo);

    // A display that is gone is not called.
    display.reset();
    storage.addBeatEntry(storage.newBeatEntry());
}

TEST(NoteEntryStorage, RegionLookupCountsTheEndUnsigned) {
    TeskNoteEntryStorage storage;
    auto region = storage.newRegionEntry();
    region->setRange({100, 10});
    storage.addRegionEntry(region);
    // The region starts at 100 and is 10 frames long. The lookup by location still counts frame
    // 110 as inside, while the region itself ends before it; code that mixes the two disagrees on
    // exactly this frame.
    EXPECT_EQ(storage.regionEntryForLocation(110), region);
    EXPECT_FALSE(region->containsLocation(110));
    EXPECT_EQ(storage.regionEntryForLocation(100), region);
    // One frame before the start finds nothing, and neither does a negative frame, so callers have
    // to be ready for null.
    EXPECT_EQ(storage.regionEntryForLocation(99), nullptr);
    EXPECT_EQ(storage.regionEntryForLocation(-5), nullptr);
}

TEST(NoteEntryStorage, PopulateTakesOverEverything) {
    TeskNoteEntryStorage source;
    auto chordEntry = source.newChordEntry();
    chordEntry->setChord(chord("Am"));
    source.addChordEntry(chordEntry);
    source.addBeatEntriesFromArray(makeBeats(source, {0, 100}, {0}));
    // Used up and thrown away, so the counter runs ahead of the entries: the chord and two beats
    // took 0 to 2, these take 3 to 7, and 8 is next.
    for (int i = 0; i < 5; ++i) (void)source.newNoteEntry();
    source.setInstrumentDescription(
        ZStringedInstrumentDescription(ZStringedInstrumentTuning::stringedInstrumentTuning(), "Baritone"));

    TeskNoteEntryStorage live;
    // Holds identifier 0, as does the source's chord. It has to give way, since populating
    // replaces the lists and does not merge them.
    auto old = live.newMarkerEntry();
    live.addMarkerEntry(old);
    NotificationRecorder recorder(&live);
    live.populateWithNoteEntryStorageEntries(source);
    // Kinds without entries on either side report too, so a listener can refresh everything from
    // notifications alone.
    EXPECT_EQ(recorder.notifications.size(), 10u);  // nine kinds and the instrument
    // Entries are shared, not copied: an edit to this chord through either storage shows in both.
    EXPECT_EQ(live.chordEntries().at(0), chordEntry);  // the same object
    EXPECT_TRUE(live.markerEntries().empty());
    EXPECT_EQ(live.instrumentDescription().instrumentName(), "Baritone");
    // Entries made afterwards do not collide with the ones taken over.
    EXPECT_EQ(live.newNoteEntry()->eventId(), source.nextEventId());
    // Markers are the seventh notification, index 6, so this line depends on the order in which
    // populating goes through the kinds.
    const auto& markers = recorder.info<TeskMarkerEntry>(6);
    EXPECT_EQ(markers.changeset->removed(), ZOLTIndexSet{0});
    EXPECT_EQ(markers.removedEntries->at(0), old);
}

TEST(NoteEntryStorage, CheckpointKeepsTheAnalysisKinds) {
    TeskNoteEntryStorage source;
    source.addBeatEntriesFromArray(makeBeats(source, {0, 100, 200}, {}));
    // Added last because the three beats are an odd count, which a signature already in place
    // would have cut to two.
    source.addTimeSignatureEntry(source.newTimeSignatureEntry());  // 4/4, added after the beats
    source.addTempoEntry(source.newTempoEntry());
    source.addMarkerEntry(source.newMarkerEntry());
    auto checkpoint = TeskNoteEntryStorage::newCheckpointFromStorage(source);
    EXPECT_TRUE(checkpoint->containsBaselineContent());
    EXPECT_TRUE(checkpoint->markerEntries().empty());
    // Beats arrive before the time signature: not thinned.
    EXPECT_EQ(checkpoint->beatEntries().size(), 3u);
    // The counter is copied though the marker was left behind, so its identifier is not issued
    // again by the checkpoint.
    EXPECT_EQ(checkpoint->nextEventId(), source.nextEventId());
}

TEST(NoteEntryStorage, BogusEntriesGo) {
    TeskNoteEntryStorage storage;
    auto good = storage.newRegionEntry();
    good->setLength(10);
    // Has no length, which makes it the bogus one; the other region is 10 frames long.
    auto empty = storage.newRegionEntry();
    storage.addRegionEntriesFromArray({good, empty});
    // No time signature is set here, so the beat at -100 goes alone and nothing is thinned after
    // it.
    storage.addBeatEntriesFromArray(makeBeats(storage, {-100, 0, 100}, {}));
    NotificationRecorder recorder(&storage);
    auto removed = storage.eliminateBogusEntries();
    EXPECT_EQ(recorder.names(), (std::vector<std::string>{TeskNoteEntryStorageDidChangeRegionEntriesNotification,
                                                          TeskNoteEntryStorageDidChangeBeatEntriesNotification}));
    EXPECT_EQ(storage.regionEntries(), std::vector{good});
    EXPECT_EQ(locations(storage.beatEntries()), (std::vector<std::int64_t>{0, 100}));
    EXPECT_EQ(removed.regions, 1u);
    EXPECT_EQ(removed.negativeBeats, 1u);
    // This is the total of beats removed and includes the negative one, so the two numbers must
    // not be added to get a count.
    EXPECT_EQ(removed.beats, 1u);
    removed = storage.eliminateBogusEntries();
    EXPECT_EQ(recorder.notifications.size(), 2u);  // nothing left to remove: nothing posted
    EXPECT_EQ(removed.regions + removed.negativeBeats + removed.beats, 0u);

    // Under a quarter-note time signature the bar left with an odd count loses one more.
    TeskNoteEntryStorage quarters;
    // Position 1 marks frame 0. Dropping -100 leaves five beats from that downbeat, an odd bar, so
    // 400 goes too: two beats removed, one of them negative, and four left.
    quarters.addBeatEntriesFromArray(makeBeats(quarters, {-100, 0, 100, 200, 300, 400}, {1}));
    // Set after the beats, or they would have been evened while being added.
    ASSERT_TRUE(quarters.setTimeSignature(2, 4).ok());
    const auto thinned = quarters.eliminateBogusEntries();
    EXPECT_EQ(thinned.negativeBeats, 1u);
    EXPECT_EQ(thinned.beats, 2u);
    EXPECT_EQ(quarters.beatEntries().size(), 4u);
}

// Values no edit makes, as a damaged or crafted document stores them: reading
// leaves out what cannot be placed, mends what can, and names each.
TEST(NoteEntryStorage, ReadingLeavesOutOrMendsWhatNoEditMakesAndNamesIt) {
    // The ends of the frame type, where adding a length to a location or negating it would
    // overflow. The cases use them to show that reading copes without wrapping around.
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Stores the values as given: adding does not check them, which is what lets a test build a
    // storage that no edit would.
    auto region = [](TeskNoteEntryStorage& storage, std::int64_t location, std::int64_t length) {
        auto entry = storage.newRegionEntry();
        entry->setRange({location, length});
        storage.addRegionEntry(entry);
    };
    auto ranges = [](const TeskNoteEntryStorage& storage) {
        std::vector<std::pair<std::int64_t, std::int64_t>> result;
        for (const auto& entry : storage.regionEntries()) result.emplace_back(entry->location(), entry->length());
        return result;
    };
    struct Case {
        const char* name;
        std::function<void(TeskNoteEntryStorage&)> store;
        // The messages a reader would be shown, compared word for word and in order, so a change
        // of wording or of the order of the kinds fails here.
        std::vector<std::string> leftOut, mended;
        std::function<void(const TeskNoteEntryStorage&)> check;
    };
    const std::vector<Case> cases = {
        {"regions",
         [&](TeskNoteEntryStorage& s) {
             region(s, 100, 50);
             // Left out for its negative length, although it starts inside the song.
             region(s, 10, -5);
             // Ends at -50, wholly before the start, so nothing of it can be kept. The last region
             // of this case is dropped for the same reason.
             region(s, -100, 50);
             // Reaches from -100 to 200, so the part inside the song survives as start 0 and
             // length 200.
             region(s, -100, 300);
             // Its end would lie 90 frames beyond the largest frame, so the length is cut from 100
             // to the 10 that fit.
             region(s, highest - 10, 100);
             region(s, 5, 0);  // of no length: left to eliminateBogusEntries, unnamed
             region(s, lowest, 10);
         },
         {"1 region of negative length", "2 regions before the song\u2019s start"},
         {"1 region cut at the song\u2019s start", "1 region cut at the latest time a song can have"},
         [&](const TeskNoteEntryStorage& s) {
             EXPECT_EQ(ranges(s), (std::vector<std::pair<std::int64_t, std::int64_t>>{
                                      {0, 200}, {5, 0}, {100, 50}, {highest - 10, 10}}));
         }},
        {"notes, chords and markers",
         [&](TeskNoteEntryStorage& s) {
             auto note = [&](std::int64_t location, std::int64_t length) {
                 auto entry = s.newNoteEntry();
                 entry->setLocation(location);
                 entry->setLength(length);
                 s.addNoteEntry(entry);
             };
             // The first note would reach from -1 into the song, yet it is left out and not cut as
             // a region would be. The second has a negative length. The third has room for 1 of
             // its 5 frames and is cut to that. The last has no length and is kept.
             note(-1, 10), note(5, -3), note(highest - 1, 5), note(0, 0);
             auto chord = s.newChordEntry();
             chord->setLocation(lowest);
             s.addChordEntry(chord);
             chord = s.newChordEntry();
             // The local `chord` hides the helper function of that name, so the text is parsed
             // through ZChord. The entry keeps its initial location, which the check expects to be
             // frame 0.
             chord->setChord(ZChord::chordWithString("Am"));
             s.addChordEntry(chord);
             // One frame on either side of the start; for a marker, which has no length, there is
             // nothing to cut, so the negative one goes.
             for (std::int64_t frame : {-44100, 44100}) {
                 auto marker = s.newMarkerEntry();
                 marker->setLocation(frame);
                 s.addMarkerEntry(marker);
             }
         },
         {"1 note of negative length", "1 note before the song\u2019s start", "1 chord before the song\u2019s start",
          "1 marker before the song\u2019s start"},
         {"1 note cut at the latest time a song can have"},
         [](const TeskNoteEntryStorage& s) {
             EXPECT_EQ(locations(s.noteEntries()), (std::vector<std::int64_t>{0, highest - 1}));
             EXPECT_EQ(s.noteEntries().back()->length(), 1);
             EXPECT_EQ(locations(s.chordEntries()), std::vector<std::int64_t>{0});
             EXPECT_EQ(locations(s.markerEntries()), std::vector<std::int64_t>{44100});
         }},
        {"beats on one frame keep a downbeat",
         [](TeskNoteEntryStorage& s) { s.addBeatEntriesFromArray(makeBeats(s, {0, 100, 100, 100, 200}, {2})); },
         {"2 beats on another beat\u2019s frame"}, {},
         [](const TeskNoteEntryStorage& s) {
             // Three beats share frame 100 and the middle one is the downbeat. Two of them go, and
             // the one that remains must be a downbeat, or the bar line would be lost with the
             // duplicates.
             const auto beats = s.beatEntries();
             EXPECT_EQ(locations(beats), (std::vector<std::int64_t>{0, 100, 200}));
             EXPECT_TRUE(beats[1]->isDownbeat());
         }},
        // The bar left with an odd count under a quarter-note time signature loses its last beat too.
        {"beats before the start and on one frame, in quarter-note bars",
         [](TeskNoteEntryStorage& s) {
             // Of five beats, -100 and one of the pair at 100 go. That leaves 0, 100 and 200 in
             // one bar, an odd count, so 200 goes as well. The message therefore speaks of 3 beats
             // but gives a reason for 2.
             s.addBeatEntriesFromArray(makeBeats(s, {-100, 0, 100, 100, 200}, {1}));
             ASSERT_TRUE(s.setTimeSignature(2, 4).ok());
         },
         {"3 beats, 1 of them before the song\u2019s start and 1 on another beat\u2019s frame"}, {},
         [](const TeskNoteEntryStorage& s) { EXPECT_EQ(locations(s.beatEntries()), (std::vector<std::int64_t>{0, 100})); }},
        {"tempos",
         [&](TeskNoteEntryStorage& s) {
             // Zero, negative, infinite and not-a-number tempos are rejected alike, and the
             // message lists them in the order they were added.
             for (float value : {120.0f, nan, 0.0f, -120.0f, inf}) {
                 auto tempo = s.newTempoEntry();
                 tempo->setTempo(value);
                 s.addTempoEntry(tempo);
             }
         },
         {"4 tempos of nan, 0, -120 and inf BPM"}, {},
         [](const TeskNoteEntryStorage& s) {
             ASSERT_EQ(s.tempoEntries().size(), 1u);
             EXPECT_EQ(s.tempoEntries().front()->tempo(), 120.0f);
         }},
        // A marker and a beat with the chord's identifier, and a beat holding the
        // identifier the counter issues next: each copy takes one nobody holds.
        {"identifiers repeated across lists",
         [](TeskNoteEntryStorage& s) {
             // Gets identifier 0, so the counter stands at 1 when the beats below are built.
             auto chord = s.newChordEntry();
             chord->setChord(ZChord::chordWithString("G"));
             s.addChordEntry(chord);
             // Built directly, so it holds 1 while the counter still has 1 to give. Simply handing
             // out the next number to a duplicate would collide with this beat.
             auto next = std::make_shared<TeskBeatEntry>(s.nextEventId());
             next->setLocation(10);
             // Shares 0 with the chord and is the one beat that needs a new identifier; the other
             // beat keeps its own, hence `1 beat` in the message.
             auto twin = std::make_shared<TeskBeatEntry>(chord->eventId());
             twin->setLocation(20);
             s.addBeatEntriesFromArray({next, twin});
             auto marker = std::make_shared<TeskMarkerEntry>(chord->eventId());
             marker->setLocation(30);
             marker->setName("Solo");
             s.addMarkerEntry(marker);
         },
         {}, {"1 beat given an identifier of its own", "1 marker given an identifier of its own"},
         [](const TeskNoteEntryStorage& s) {
             EXPECT_EQ(s.chordEntries().front()->eventId(), 0u);  // the chord keeps its own: shapes are keyed by it
             // Gathers the identifiers of the three lists that hold entries; one chord, two beats
             // and one marker give 4 different numbers if none repeats.
             std::set<std::uint64_t> identifiers;
             for (const auto& e : s.chordEntries()) identifiers.insert(e->eventId());
             for (const auto& e : s.beatEntries()) identifiers.insert(e->eventId());
             for (const auto& e : s.markerEntries()) identifiers.insert(e->eventId());
             EXPECT_EQ(identifiers.size(), 4u);
             // A new identifier must not cost the entry its other values: the beats keep their
             // frames, and the marker its name.
             EXPECT_EQ(locations(s.beatEntries()), (std::vector<std::int64_t>{10, 20}));
             ASSERT_EQ(s.markerEntries().size(), 1u);
             EXPECT_EQ(s.markerEntries().front()->name(), "Solo");
             // The set is ordered, so its last element is the largest identifier in use, and the
             // counter has to stand above it.
             EXPECT_GT(s.nextEventId(), *identifiers.rbegin());
         }},
        {"nothing to mend",
         [](TeskNoteEntryStorage& s) {
             // Two beats on different frames and a marker with its initial values: an ordinary
             // song must pass without a message.
             s.addBeatEntriesFromArray(makeBeats(s, {0, 100}, {0}));
             auto marker = s.newMarkerEntry();
             s.addMarkerEntry(marker);
         },
         {}, {}, [](const TeskNoteEntryStorage& s) { EXPECT_EQ(s.beatEntries().size(), 2u); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TeskNoteEntryStorage storage;
        c.store(storage);
        const auto mends = storage.mendEntriesAsRead();
        EXPECT_EQ(mends.leftOut, c.leftOut);
        EXPECT_EQ(mends.mended, c.mended);
        c.check(storage);
        // Read once more, nothing is left to mend.
        const auto again = storage.mendEntriesAsRead();
        EXPECT_TRUE(again.leftOut.empty() && again.mended.empty());
    }
}

TEST(NoteEntryStorage, ChangesFromManyThreads) {
    TeskNoteEntryStorage storage;
    // The callbacks can run on any of the four threads, so the count is atomic; the recorder used
    // elsewhere has no such protection.
    std::atomic<int> heard{0};
    // Kept in a variable for the rest of the test, so the subscription lasts until the threads are
    // done.
    auto subscription = Platform::NotificationCenter::defaultCenter().addObserver(
        TeskNoteEntryStorageDidChangeNoteEntriesNotification, &storage, [&](const Platform::Notification&) { ++heard; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&storage, t] {
            for (int i = 0; i < 200; ++i) {
                // The threads draw from one counter at once, which is what the check for unique
                // identifiers below puts to the test.
                auto note = storage.newNoteEntry();
                note->setLocation(t * 1000 + i);
                storage.addNoteEntry(note);
                // Takes out the note just added, for i = 0, 3 and so on up to 198: 67 of the 200
                // in each thread.
                if (i % 3 == 0) storage.removeNoteEntry(note);
                (void)storage.noteEntries();
            }
        });
    }
    // Reading the results has to wait until the threads have ended, as the totals hold for the
    // finished work.
    for (auto& thread : threads) thread.join();
    const auto notes = storage.noteEntries();
    // Each thread leaves 200 - 67 = 133 notes, so 532 remain; a smaller number would mean that one
    // thread's change overwrote another's.
    EXPECT_EQ(notes.size(), 4u * (200 - 67));
    std::set<std::uint64_t> unique;
    for (const auto& note : notes) unique.insert(note->eventId());
    EXPECT_EQ(unique.size(), notes.size());
    // Adds and removals both post, 200 + 67 = 267 per thread and 1068 in all. The count is
    // complete once the threads are joined, so the posts must be delivered before the changing
    // calls return.
    EXPECT_EQ(heard.load(), 4 * (200 + 67));
}
