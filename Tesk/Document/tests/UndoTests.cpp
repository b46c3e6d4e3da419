// Every storage change is undoable, with its action name, and redoable.

#include <algorithm>

#include "DocumentTestSupport.h"
#include "Platform/KeyedArchiver.h"
#include "ZOLTMusic/ZChord.h"

namespace DocumentTests {
namespace {

// Holds a new document with its storages and undo manager, and records the keys the document
// announces. Tests turn undo registration off while they build their starting state, so that only
// the changes under test can be undone.
class UndoTest : public DocumentTest {
protected:
    void SetUp() override {
        DocumentTest::SetUp();
        document = newDocument();
        storage = document->noteEntryStorage();
        structure = document->songStructureStorage();
        undo = document->undoManager();
        // `keys` holds the subscription for as long as the fixture needs it. Names are appended in
        // order with repeats kept, because the table test counts them.
        keys = document->keyChanges().observe([this](const std::string& key) { announced.push_back(key); });
    }

    // Lists the ids in storage order. A snapshot of ids shows added, removed and reordered entries
    // and also a replacement by a copy, which gets a new id, but not an edit made inside an entry.
    template <typename E>
    static std::vector<std::uint64_t> ids(const std::vector<std::shared_ptr<E>>& entries) {
        std::vector<std::uint64_t> result;
        for (const auto& entry : entries) result.push_back(entry->eventId());
        return result;
    }

    // Makes an entry without storing it; the caller adds it and so decides which undo step it
    // belongs to. The default name gives a C chord.
    std::shared_ptr<TeskChordEntry> chord(std::int64_t location, const char* name = "C") {
        auto entry = storage->newChordEntry();
        entry->setLocation(location);
        entry->setChord(ZChord::chordWithString(name));
        return entry;
    }

    // Both results are dereferenced unchecked, so the name must be one that ZChord can read and
    // that has a shape.
    ZOLTChordShape someShape(const char* name) const {
        return *document->shapeForChord(*ZChord::chordWithString(name));
    }

    std::shared_ptr<TeskDocument> document;
    std::shared_ptr<TeskNoteEntryStorage> storage;
    std::shared_ptr<TeskSongStructureStorage> structure;
    std::shared_ptr<Platform::UndoManager> undo;
    Platform::Subscription keys;
    std::vector<std::string> announced;
};

TEST_F(UndoTest, UndoThenRedoRestoresEveryEntryKindWithItsActionName) {
    // Some entries to edit against.
    undo->disableUndoRegistration();
    for (int i = 0; i < 8; ++i) {
        auto beat = storage->newBeatEntry();
        beat->setLocation(i * 1000);
        // Beats 0 and 4 are the downbeats, two bars of four, which gives shiftDownbeatRight()
        // something to move.
        beat->setDownbeat(i % 4 == 0);
        storage->addBeatEntry(beat);
    }
    storage->addChordEntry(chord(100));
    undo->enableUndoRegistration();

    // One row of the table: `change` performs a single edit, and `snapshot` must give a different
    // result before and after it, or the row proves nothing.
    struct Kind {
        const char* name;
        const char* actionName;
        // What observers of the document are told after each step, if anything.
        const char* announces;
        std::function<std::vector<std::uint64_t>()> snapshot;
        std::function<void()> change;
    };
    // The rows share one document and each leaves its change in place after the redo, so their
    // order matters. The chord rows, for example, start with the chord at 100, add one at 500,
    // then replace and remove the front one; the chord at 500 is what the later key and shape rows
    // work on.
    const Kind kinds[] = {
        {"note", "Note Changes", nullptr, [&] { return ids(storage->noteEntries()); },
         [&] {
             auto note = storage->newNoteEntry();
             note->setPitch(ZPitch(60));
             storage->addNoteEntry(note);
         }},
        {"beat shift", "Beat Changes", "barBeatIndex", [&] { return ids(storage->beatEntries()); },
         [&] { document->shiftDownbeatRight(); }},
        {"chord add", "Chord Changes", nullptr, [&] { return ids(storage->chordEntries()); },
         [&] { storage->addChordEntry(chord(500)); }},
        {"chord replace", "Chord Changes", nullptr, [&] { return ids(storage->chordEntries()); },
         [&] {
             // The copy is edited and the stored entry left untouched. Undo can then put the old
             // entry itself back, which shows as its old id at the front.
             auto old = storage->chordEntries().front();
             auto copy = storage->copyOfChordEntry(*old);
             copy->setChord(ZChord::chordWithString("Dm"));
             storage->replaceChordEntry(old, copy);
         }},
        {"chord remove", "Chord Changes", nullptr, [&] { return ids(storage->chordEntries()); },
         [&] { storage->removeChordEntry(storage->chordEntries().front()); }},
        {"key", "Key Changes", "songKeyTonicChord", [&] { return ids(storage->keyEntries()); },
         [&] {
             auto key = storage->newKeyEntry();
             key->setTonicChord(ZChord::chordWithString("Em"));
             storage->addKeyEntry(key);
         }},
        {"tempo", "Tempo Changes", "playbackTempo", [&] { return ids(storage->tempoEntries()); },
         [&] {
             auto tempo = storage->newTempoEntry();
             tempo->setTempo(90);
             storage->addTempoEntry(tempo);
         }},
        {"region", "Region Changes", nullptr, [&] { return ids(storage->regionEntries()); },
         [&] {
             auto region = storage->newVerseRegionEntry();
             region->setLocation(1000);
             region->setLength(2000);
             storage->addRegionEntry(region);
         }},
        {"marker", "Marker Changes", nullptr, [&] { return ids(storage->markerEntries()); },
         [&] { ASSERT_TRUE(storage->insertMarkerEntry(700).ok()); }},
        {"time signature", "Time Signature Changes", "timeSignature", [&] { return ids(storage->timeSignatureEntries()); },
         [&] { ASSERT_TRUE(storage->setTimeSignature(3, 4).ok()); }},
        // The key overridden: the chords are spelled in it too, in the key's step.
        {"song key", "Key Changes", "songKeyTonicChord",
         [&] {
             // Key and chord ids go into one list, so the single undo has to restore both; a
             // respelling recorded as a step of its own would leave the list different from
             // before.
             auto both = ids(storage->keyEntries());
             for (auto id : ids(storage->chordEntries())) both.push_back(id);
             return both;
         },
         [&] { document->overrideSongKey(ZKey(*ZChord::chordWithString("G"))); }},
        // A shape chosen for a chord that keeps its name.
        {"chord shape", "Chord Changes", nullptr, [&] { return std::vector<std::uint64_t>{document->userShapes().size()}; },
         [&] { document->setShape(someShape("C"), storage->chordEntries().front()); }},
        {"instrument", "Instrument Changes", nullptr,
         [&] { return std::vector<std::uint64_t>{storage->instrumentDescription().hash()}; },
         [&] {
             // Only the capo, the third argument, changes, here to 2. The snapshot is the
             // description's hash, as there is no list of entries to compare.
             const auto standard = storage->instrumentDescription().tuning();
             storage->setInstrumentDescription(ZStringedInstrumentDescription(
                 ZStringedInstrumentTuning(standard.stringPitches(), standard.fretCount(), 2, standard.name(),
                                           standard.noteString(), standard.stringOrderTransform()),
                 "Guitar"));
         }},
        // Nothing but the bounds gives no name: the user never edits them.
        {"bounds", "", nullptr, [&] { return ids(structure->boundsEntries()); },
         [&] { structure->addBoundsEntry(structure->newBoundsEntry()); }},
        {"section", "Section Changes", nullptr, [&] { return ids(structure->sectionEntries()); },
         [&] { structure->addSectionEntry(structure->newSectionEntry()); }},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // Clears the steps of the row before, so that canUndo() and the action name speak for this
        // row's change alone.
        undo->removeAllActions();
        announced.clear();
        const auto before = kind.snapshot();
        kind.change();
        const auto after = kind.snapshot();
        // An ASSERT that fails inside a row's lambda leaves just the lambda. The missing change is
        // then caught here, which ends the whole test before later rows build on it.
        ASSERT_NE(before, after);
        ASSERT_TRUE(undo->canUndo());
        EXPECT_EQ(undo->undoActionName(), kind.actionName);
        undo->undo();
        EXPECT_EQ(kind.snapshot(), before);
        ASSERT_TRUE(undo->canRedo());
        EXPECT_EQ(undo->redoActionName(), kind.actionName);
        undo->redo();
        EXPECT_EQ(kind.snapshot(), after);
        EXPECT_TRUE(undo->canUndo());
        if (kind.announces) {
            // Three announcements are one each for the change, its undo and its redo. A key told
            // twice within a step would fail as well as one left out.
            EXPECT_EQ(std::count(announced.begin(), announced.end(), kind.announces), 3);
        }
    }
}

TEST_F(UndoTest, UserShapesFollowTheirChordThroughReplacementsAndUndo) {
    undo->disableUndoRegistration();
    auto a = chord(100), b = chord(200), c = chord(300);
    storage->addChordEntriesFromArray({a, b, c});
    undo->enableUndoRegistration();
    const auto shape = someShape("Am");
    // The same shape is set for all three chords and still gives three records, because shapes are
    // kept by the entry's key and not by their content.
    document->setUserShape(shape, a);
    document->setUserShape(shape, b);
    document->setUserShape(shape, c);
    const auto shapeCount = [&] { return document->userShapes().size(); };

    // An edited copy keeps the user's shape; undo gives it back to the old entry.
    auto copy = storage->copyOfChordEntry(*a);
    copy->setChord(ZChord::chordWithString("F"));
    storage->replaceChordEntry(a, copy);
    // The shape has moved, not been copied: the new entry's key is present and the old one's is
    // gone.
    EXPECT_TRUE(document->userShapes().contains(document->keyForEntry(*copy)));
    EXPECT_FALSE(document->userShapes().contains(document->keyForEntry(*a)));
    undo->undo();
    EXPECT_TRUE(document->userShapes().contains(document->keyForEntry(*a)));
    EXPECT_EQ(ids(storage->chordEntries()), (std::vector<std::uint64_t>{a->eventId(), b->eventId(), c->eventId()}));

    // Two removed, one added: the first's shape moves, the second keeps its own
    // key (never the empty one, which no entry has).
    auto merged = chord(100, "G");
    // Removed and added entries are paired by position. The chord `a` hands its shape to `merged`,
    // while `b` has no partner and keeps its record, so the count stays at 3.
    storage->replaceChordEntriesInArray({a, b}, {merged});
    EXPECT_TRUE(document->userShapes().contains(document->keyForEntry(*merged)));
    EXPECT_TRUE(document->userShapes().contains(document->keyForEntry(*b)));
    EXPECT_FALSE(document->userShapes().contains(""));
    EXPECT_EQ(shapeCount(), 3u);
    undo->undo();

    // Removing entries moves no shapes.
    storage->removeChordEntriesInArray(storage->chordEntries());
    EXPECT_EQ(shapeCount(), 3u);
    EXPECT_FALSE(document->userShapes().contains(""));
}

TEST_F(UndoTest, TheInstrumentIsUndoableAndRememberedForTheNextSong) {
    const auto standard = ZStringedInstrumentTuning::stringedInstrumentTuning();
    // The same strings and frets as the standard tuning, but with a capo at 3 and its own names,
    // so the description differs from the original in several fields at once.
    const ZStringedInstrumentTuning capo3(standard.stringPitches(), standard.fretCount(), 3, "Drop", "dadgbe",
                                          standard.stringOrderTransform());
    const ZStringedInstrumentDescription changed(capo3, "Baritone");
    const auto original = storage->instrumentDescription();
    storage->setInstrumentDescription(changed);
    ASSERT_TRUE(undo->canUndo());
    undo->undo();
    EXPECT_EQ(storage->instrumentDescription(), original);
    undo->redo();
    EXPECT_EQ(storage->instrumentDescription(), changed);

    // The next song starts with it, without the capo, and that is no edit.
    auto next = newDocument();
    // The capo of 3 must not carry over, so comparing with `changed` itself would fail.
    EXPECT_EQ(next->noteEntryStorage()->instrumentDescription(), changed.copyWithoutCapo());
    EXPECT_FALSE(next->undoManager()->canUndo());

    // A stored value that is no archive is replaced by the new song's own.
    (void)defaults()->setData({1, 2, 3}, TeskInferredDefaultInstrumentDescriptionDefaultsKey);
    auto fresh = newDocument();
    auto stored = defaults()->dataForKey(TeskInferredDefaultInstrumentDescriptionDefaultsKey);
    ASSERT_TRUE(stored);
    auto decoded = Platform::KeyedUnarchiver::unarchivedObjectOfClass<ZStringedInstrumentDescription>(*stored);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, fresh->noteEntryStorage()->instrumentDescription());
}

// Turning registration back on does not bring in the changes made meanwhile: both chords stay in
// storage but leave no step behind.
TEST_F(UndoTest, ChangesWhileRegistrationIsOffAreNotUndoable) {
    undo->disableUndoRegistration();
    storage->addChordEntry(chord(100));
    storage->addChordEntry(chord(200));
    undo->enableUndoRegistration();
    EXPECT_FALSE(undo->canUndo());
}

// A time signature over quarters chosen for a song in eighths, as the metronome
// panel's picker sets it: the pickup of one eighth and the last bar of only its
// downbeat each get a beat, where the even spacing of quarter-note bars took them
// out, and one undo brings back the signature and every eighth as they were.
TEST_F(UndoTest, ATimeSignatureOverQuartersKeepsEveryEighthAndUndoesAsOneStep) {
    auto song = documentForAudio(this->song());
    auto playback = song->playbackController();
    ASSERT_NE(playback, nullptr);
    auto notes = song->noteEntryStorage();
    auto songUndo = song->undoManager();
    notes->setUseLegacyBeatFiltering(true);  // the panel offers the picker only so
    songUndo->disableUndoRegistration();
    std::vector<std::shared_ptr<TeskBeatEntry>> eighths;
    // Fourteen eighths lie at 10000 to 140000. Those with i of 1, 7 and 13 are downbeats, which
    // leaves i = 0 as the pickup and the last downbeat alone in its bar.
    for (int i = 0; i < 14; ++i) {
        auto beat = notes->newBeatEntry();
        beat->setLocation(10000 + i * 10000);
        beat->setDownbeat(i % 6 == 1);
        eighths.push_back(beat);
    }
    // Replaces whatever beats the song already had, so the counts and locations below depend on
    // these fourteen alone.
    notes->replaceBeatEntriesInArray(notes->beatEntries(), eighths);
    ASSERT_TRUE(notes->setTimeSignature(6, 8).ok());
    songUndo->enableUndoRegistration();
    songUndo->removeAllActions();

    // The signature is set through the playback controller and read back from storage, so the path
    // between the two is covered too.
    playback->setTimeSignature(ZOLTTimeSignature::timeSignatureWithNumerator(3, 4));
    EXPECT_EQ(notes->timeSignature(), (TeskTimeSignature{3, 4}));
    const auto chosen = notes->beatEntries();
    // A quarter spans two eighths, or 20000 frames. Counted from the downbeat at 20000, the pickup
    // at 10000 lies in the quarter beginning at 0, and the downbeat at 140000 needs a partner at
    // 150000. One beat is added at either end: 14 + 2 = 16.
    ASSERT_EQ(chosen.size(), 16u);
    EXPECT_EQ(chosen.front()->location(), 0);
    EXPECT_EQ(chosen.back()->location(), 150000);
    for (const auto& beat : eighths)
        EXPECT_TRUE(std::any_of(
            chosen.begin(), chosen.end(),
            [&](const auto& b) { return b->location() == beat->location() && b->isDownbeat() == beat->isDownbeat(); }))
            << "the eighth at " << beat->location();

    songUndo->undo();
    EXPECT_EQ(notes->timeSignature(), (TeskTimeSignature{6, 8}));
    // Comparing vectors of shared pointers compares the objects' addresses, so undo has to bring
    // back the very same entries, not equal copies. The redo check below asks the same of the
    // chosen beats.
    EXPECT_EQ(notes->beatEntries(), eighths);
    EXPECT_FALSE(songUndo->canUndo()) << "one step";
    songUndo->redo();
    EXPECT_EQ(notes->timeSignature(), (TeskTimeSignature{3, 4}));
    EXPECT_EQ(notes->beatEntries(), chosen);
    finish(song);
}

}  // namespace
}  // namespace DocumentTests
