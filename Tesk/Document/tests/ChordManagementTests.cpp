// The document as chord manager: user-shape keys, shapes, occurrences, edits
// with undo, detected chords, chord notes and the silent-chords warning.

#include <clocale>
#include <cstdio>

#include "CommandTestSupport.h"
#include "ZOLTMusic/ZChord.h"

namespace DocumentTests {
namespace {

// The recogniser's answer at every frame: a fixed list of candidates.
class FixedCandidates : public ZOLTMIR::ZOLTChordDetectionResultsProvider {
public:
    // Takes the list by value and moves it in, so one provider keeps one answer for its whole
    // life; a test that needs another answer installs another provider.
    explicit FixedCandidates(std::vector<ZOLTMIR::ZOLTChordDetectionResult> results) : results_(std::move(results)) {}
    // The sample position is ignored and each call returns a copy of the list, so an empty list
    // stands for a recogniser that finds nothing anywhere.
    std::vector<ZOLTMIR::ZOLTChordDetectionResult> chordResultsAtSample(std::int64_t) const override {
        return results_;
    }

private:
    std::vector<ZOLTMIR::ZOLTChordDetectionResult> results_;
};

// The result is dereferenced unchecked, so a name must be one that chordWithString can parse.
ZChord chordNamed(const char* name) {
    return *ZChord::chordWithString(name);
}

// Copies the default tuning field by field and changes only the capo. The note string stays the
// same, so user-shape keys made under two of these guitars differ in the capo field alone.
ZStringedInstrumentDescription guitarWithCapo(std::uint8_t capo) {
    const auto standard = ZStringedInstrumentTuning::stringedInstrumentTuning();
    return ZStringedInstrumentDescription(
        ZStringedInstrumentTuning(standard.stringPitches(), standard.fretCount(), capo, standard.name(),
                                  standard.noteString(), standard.stringOrderTransform()),
        "Guitar");
}

class ChordManagementTest : public SongCommandTest {
protected:
    // Location and chord are set before the entry goes into storage. The returned pointer lets a
    // test keep the entry and its event id after the document has replaced it.
    std::shared_ptr<TeskChordEntry> addChord(std::int64_t location, const char* name) {
        auto entry = storage->newChordEntry();
        entry->setLocation(location);
        entry->setChord(chordNamed(name));
        storage->addChordEntry(entry);
        return entry;
    }

    // Builds "id:noteString:capo:transposition", for example 12, the tuning's note string, 0 and
    // -2.000000 joined by colons. Capo and transposition are passed as text so that the expected
    // spelling is fixed by the test and not by number formatting, which is what is being tested.
    // The note string is read from storage at the time of the call.
    std::string expectedKey(std::uint64_t eventId, const char* capo, const char* transposition) const {
        return std::to_string(eventId) + ":" + storage->instrumentDescription().tuning().noteString() + ":" + capo +
               ":" + transposition;
    }
};

TEST_F(ChordManagementTest, UserShapeKeysAreTheSameUnderEveryLocale) {
    EXPECT_EQ(document->keyForEntryEventId(12), expectedKey(12, "0", "0.000000"));
    // The key follows the current transposition, so the same event id now gives a different key.
    playback->setTranspositionInterval(-2);
    EXPECT_EQ(document->keyForEntryEventId(12), expectedKey(12, "0", "-2.000000"));

    // A German locale writes decimal commas with printf; the keys must not change.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // A failed setlocale leaves the locale as it was, so stopping the test here needs no
    // restoring.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the de_DE.UTF-8 locale is not installed";
    char printed[32];
    // Proves that the decimal comma is really in force; otherwise the key check below would pass
    // without testing anything.
    std::snprintf(printed, sizeof printed, "%f", -2.0);
    const std::string german = printed;
    const auto key = document->keyForEntryEventId(12);
    // The locale belongs to the whole process, so it is put back before the checks and cannot leak
    // into later tests. The name was copied into a string because later setlocale calls may
    // overwrite the returned buffer.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(german, "-2,000000");
    EXPECT_EQ(key, expectedKey(12, "0", "-2.000000"));

    // Old keys (the event id alone) move to the current scheme.
    TeskDocument::UserShapes old{{"42", *document->shapeForChord(chordNamed("C"))}};
    // A bare id says nothing about the instrument, so the current settings fill the other fields:
    // capo 0 and the transposition of -2 still set from above.
    auto updated = document->updateUserShapeDictionaryToCurrentScheme(old);
    ASSERT_EQ(updated.size(), 1u);
    EXPECT_EQ(updated.begin()->first, expectedKey(42, "0", "-2.000000"));
}

TEST_F(ChordManagementTest, AUserShapeAppliesOnlyUnderItsInstrumentSetting) {
    auto entry = addChord(1000, "E");
    const auto generated = document->shapeForChordEntry(*entry);
    ASSERT_TRUE(generated);
    const auto shapes = document->shapesForChord(chordNamed("E"));
    // The second shape plays the user's choice below, so at least two must exist.
    ASSERT_GE(shapes.size(), 2u);
    document->setShape(shapes[1], entry);
    EXPECT_EQ(document->shapeForChordEntry(*entry), shapes[1]);

    // The user shape was stored while the capo was 0. With capo 2 the entry's key changes, and the
    // lookup finds no user shape.
    storage->setInstrumentDescription(guitarWithCapo(2));
    // Behind capo 2 an E sounds as a D shape: the generated one again.
    EXPECT_EQ(document->transposedChordForDisplay(chordNamed("E")), chordNamed("D"));
    // Compared with a shape asked for now, not with the one kept in generated, which was made for
    // capo 0.
    EXPECT_EQ(document->shapeForChordEntry(*entry), document->shapeForChord(chordNamed("E")));
    // Returning to capo 0 restores the old key. The user shape shows again, so the change of
    // instrument hid it and did not delete it.
    storage->setInstrumentDescription(guitarWithCapo(0));
    EXPECT_EQ(document->shapeForChordEntry(*entry), shapes[1]);
    EXPECT_EQ(document->untransposedChord(document->transposedChordForDisplay(chordNamed("F#m"))), chordNamed("F#m"));
}

TEST_F(ChordManagementTest, ReplacingOccurrencesAndChangingOneChord) {
    auto first = addChord(1000, "C");
    addChord(2000, "G");
    addChord(3000, "C");
    // The document answers to both spellings, Occurrences and Occurences; this line and the next
    // use one each.
    EXPECT_EQ(document->countOccurrencesOfChord(chordNamed("C")), 2u);
    EXPECT_EQ(document->countOccurencesOfChord(chordNamed("G")), 1u);

    // The new chord's own shape: no user shapes.
    auto copies = document->replaceOccurencesOfChord(chordNamed("C"), chordNamed("Am"),
                                                     *document->shapeForChord(chordNamed("Am")));
    // One copy for each C, at 1000 and 3000; the G between them is not touched.
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_TRUE(document->userShapes().empty());
    EXPECT_EQ(document->countOccurrencesOfChord(chordNamed("Am")), 2u);
    // Another shape: every copy carries it.
    const auto other = document->shapesForChord(chordNamed("Am")).back();
    // Old and new chord are the same here, so only the shape changes.
    copies = document->replaceOccurencesOfChord(chordNamed("Am"), chordNamed("Am"), other);
    for (const auto& copy : copies) EXPECT_EQ(document->shapeForChordEntry(*copy), other);
    // B7 occurs nowhere, which gives an empty list and not an error.
    EXPECT_TRUE(document->replaceOccurencesOfChord(chordNamed("B7"), chordNamed("C"), other).empty());

    // Changing one entry starts it with its generated shape; undo brings back both.
    auto entry = storage->chordEntries().front();
    // Leaves the change below as the only step that undo can take back.
    document->undoManager()->removeAllActions();
    auto changed = document->changeChordEntry(entry, chordNamed("Dm"));
    EXPECT_EQ(changed->chord(), chordNamed("Dm"));
    EXPECT_EQ(document->shapeForChordEntry(*changed), document->shapeForChord(chordNamed("Dm")));
    document->undoManager()->undo();
    // User shapes are keyed by event id, so the shape check that follows only means something if
    // undo restored the entry under its old id.
    ASSERT_EQ(storage->chordEntries().front()->eventId(), entry->eventId());
    EXPECT_EQ(document->shapeForChordEntry(*entry), other);
    (void)first;
}

TEST_F(ChordManagementTest, TheDetectedChordIsAddedOrChangedAndSelected) {
    ZOLTMIR::ZOLTChordDetectionResult best;
    best.setChord(chordNamed("G"));
    document->setChordCandidateProvider(std::make_shared<FixedCandidates>(std::vector{best}));
    playback->seekToFrame(5000);
    // Goes through the remote command, while the later steps call addDetectedChordAtFrame
    // directly. With no snap grid the entry must land exactly on the playhead, at frame 5000.
    execute(TeskRemoteControl::TeskRemoteCommand::CreateNewEntry{
        TeskRemoteControl::TeskRemoteCommand::SelectableEntry::chord,
        TeskRemoteControl::TeskRemoteCommand::SnapGrid::none, true});
    ASSERT_EQ(storage->chordEntries().size(), 1u);
    EXPECT_EQ(storage->chordEntries()[0]->location(), 5000);
    ASSERT_NE(document->selectedChordEntry(), nullptr);
    EXPECT_EQ(document->selectedChordEntry()->eventId(), storage->chordEntries()[0]->eventId());

    // Where a chord starts, that entry changes instead of a second one appearing.
    auto other = ZOLTMIR::ZOLTChordDetectionResult();
    other.setChord(chordNamed("Em"));
    document->setChordCandidateProvider(std::make_shared<FixedCandidates>(std::vector{other}));
    document->addDetectedChordAtFrame(5000);
    ASSERT_EQ(storage->chordEntries().size(), 1u);
    EXPECT_EQ(storage->chordEntries()[0]->chord(), chordNamed("Em"));

    document->setChordCandidateProvider(
        std::make_shared<FixedCandidates>(std::vector<ZOLTMIR::ZOLTChordDetectionResult>{}));
    // An empty answer adds nothing, so the count stays at one.
    document->addDetectedChordAtFrame(9000);
    EXPECT_EQ(storage->chordEntries().size(), 1u);
    // Selected explicitly, so the removal does not depend on what the calls above left selected.
    document->setSelectedChordEntry(storage->chordEntries()[0]);
    document->removeSelectedChordEntry();
    EXPECT_EQ(document->selectedChordEntry(), nullptr);
    EXPECT_TRUE(storage->chordEntries().empty());
}

TEST_F(ChordManagementTest, ADetectionThatCannotStartKeepsTheChordsAndSaysSo) {
    // The tests' recogniser has no weights, so it cannot be made.
    addChord(1000, "C");
    addChord(2000, "G");
    std::optional<Platform::Status> completed;
    // The completion is awaited by draining the main queue; the optional stays empty until it has
    // run, which tells a failure from no answer yet.
    document->detectAndReplaceChordsWithUndoDisabled(true, [&](Platform::Status status) { completed = status; });
    ASSERT_TRUE(Platform::mainQueue().drainUntil([&] { return completed.has_value(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(completed->ok());
    EXPECT_EQ(storage->chordEntries().size(), 2u);
}

// The real recogniser over songs it cannot read and over silence: only an answer
// replaces the chords, and only a failure completes with an error.
TEST_F(ChordManagementTest, OnlyASuccessfulDetectionReplacesTheChords) {
    const fs::path shipped = ZOLTMIR::DetectChordsOperation::defaultWeightsDirectory();
    ASSERT_TRUE(fs::exists(shipped / "chord.dat")) << shipped;
    const fs::path damaged = folder() / "damaged-weights";
    // The damage is done to a copy, so the shipped weights stay intact for the other cases.
    fs::copy(shipped, damaged, fs::copy_options::recursive);
    // Cut to 10 bytes, the file still exists but no longer holds its full content, so this case
    // differs from a missing file.
    fs::resize_file(damaged / "chord.dat", 10);

    auto write = [&](const char* name, double seconds, bool silent) {
        SongTests::Song made;
        made.seconds = seconds;
        made.sampleRate = double(kRate);
        // Puts the first beat one second past the end, at 9 for the 8-second song, so that no beat
        // sounds within it.
        if (silent) made.firstBeat = seconds + 1;
        made.write(folder() / name);
        return folder() / name;
    };
    struct Case {
        const char* name;
        fs::path audio;
        fs::path weights;
        std::optional<std::int64_t> errorCode;  // none: the detection succeeds
    } cases[] = {
        {"damaged weights", folder() / "song44.wav", damaged, std::int64_t(ChordDetectionOperationController::ErrorCode::cannotStart)},
        {"a recording too short to score", write("short.wav", 1.0, false), shipped,
         std::int64_t(ChordDetectionOperationController::ErrorCode::noFramesScored)},
        {"a silent song", write("silent.wav", 8, true), shipped, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto environment = this->environment();
        // Each case makes its own document, because the weights directory is part of the
        // environment it is made from.
        environment.analysis.chordWeightsDirectory = c.weights;
        auto song = TeskDocument::make(environment);
        ASSERT_TRUE(song->readFromURL(c.audio, "com.microsoft.waveform-audio").ok());
        finish(song);
        auto notes = song->noteEntryStorage();
        notes->removeChordEntriesInArray(notes->chordEntries());
        // Chords no recogniser would find: one every tenth of a second.
        for (std::int64_t i = 1; i <= 5; ++i) {
            auto entry = notes->newChordEntry();
            // 4410 frames are a tenth of a second at 44100 Hz. The five entries lie at 4410 to
            // 22050, so they fit even into the one-second recording.
            entry->setLocation(i * 4410);
            entry->setChord(chordNamed("F#dim"));
            notes->addChordEntry(entry);
        }
        // From here on, canUndo tells only whether the detection registered a step.
        song->undoManager()->removeAllActions();

        std::optional<Platform::Status> completed;
        song->detectAndReplaceChordsWithUndoDisabled(false, [&](Platform::Status status) { completed = status; });
        ASSERT_TRUE(Platform::mainQueue().drainUntil([&] { return completed.has_value(); }, std::chrono::seconds(120)));
        // Counts the entries that still have both the placed chord and a placed position. Together
        // with the total of five, it shows that a failure neither removed, moved nor added a
        // chord.
        std::size_t placed = 0;
        for (const auto& entry : notes->chordEntries())
            placed += entry->chord() == chordNamed("F#dim") && entry->location() % 4410 == 0;
        if (c.errorCode) {
            ASSERT_FALSE(completed->ok());
            EXPECT_EQ(completed->error().domain, TeskChordDetectionErrorDomain);
            EXPECT_EQ(completed->error().code, *c.errorCode);
            EXPECT_FALSE(completed->error().localizedDescription.empty());
            EXPECT_EQ(notes->chordEntries().size(), 5u);
            EXPECT_EQ(placed, 5u);
            EXPECT_FALSE(song->undoManager()->canUndo()) << "nothing changed, nothing to undo";
        } else {
            EXPECT_TRUE(completed->ok()) << completed->error().debugDescription();
            EXPECT_EQ(placed, 0u) << "the answer replaced the placed chords";
            EXPECT_TRUE(song->undoManager()->canUndo());
        }
        // TearDown finishes only the fixture's document, so each song made in this loop is
        // finished here.
        finish(song);
    }
}

TEST_F(ChordManagementTest, ChordNotesAreStrummedFromEveryChord) {
    addChord(10000, "E");
    auto shape = document->shapeForChord(chordNamed("E"));
    ASSERT_TRUE(shape);
    const auto pitches = storage->instrumentDescription().tuning().pitchesForShape(*shape, 0);
    ASSERT_EQ(pitches.size(), 6u);
    document->createChordNoteEntries();
    // The notes are awaited through the main queue, so storage must not be read straight after the
    // call.
    ASSERT_TRUE(
        Platform::mainQueue().drainUntil([&] { return !storage->noteEntries().empty(); }, std::chrono::seconds(10)));
    auto notes = storage->noteEntries();
    ASSERT_EQ(notes.size(), 6u);
    EXPECT_EQ(document->undoManager()->undoActionName(), "Create Chord Notes") << "the Edit menu's Undo names it";
    for (std::size_t i = 0; i < notes.size(); ++i) {
        // Each string starts 441 frames, or 10 ms, after the one before: 10000, 10441 and so on up
        // to 12205.
        EXPECT_EQ(notes[i]->location(), 10000 + std::int64_t(i) * 441);
        EXPECT_EQ(notes[i]->length(), 48000);
        // The strum runs through the pitches from the back: note 0 has pitches[5] and note 5 has
        // pitches[0].
        EXPECT_EQ(notes[i]->pitch(), pitches[pitches.size() - 1 - i]);
    }
}

TEST_F(ChordManagementTest, SilentChordsWarnUntilTheUserLeavesThemSilent) {
    auto environment = this->environment();
    int shown = 0;
    // The callback must be in the environment before the document is made, so this test builds its
    // own document. It answers at once, which lets the count be checked right after playShape.
    environment.presentSilentChordsWarning = [&](const TeskSilentChordsWarning& warning, auto done) {
        ++shown;
        EXPECT_EQ(warning.messageText, "Silent Chords");
        done(TeskSilentChordsWarning::Response::leaveSilent, false);
    };
    auto silent = TeskDocument::make(environment);
    ASSERT_TRUE(silent->readFromURL(folder() / "song44.wav", "com.microsoft.waveform-audio").ok());
    finish(silent);
    // At volume zero the shape would not be heard, which is what calls up the warning.
    silent->playbackController()->setNoteEntryPlaybackVolume(0.0);
    const auto shape = silent->shapeForChord(chordNamed("C"));
    silent->playShape(shape);
    EXPECT_EQ(shown, 1);
    EXPECT_NE(silent->playbackController()->midiOutput(), nullptr);
    // Leaving the chords silent stores the suppression in the defaults, although the second
    // argument was false. That is why the second playShape shows nothing and the count stays at 1.
    EXPECT_TRUE(defaults()->boolForKey(TeskSilentChordWarningSuppressionDefaultsKey));
    silent->playShape(shape);
    EXPECT_EQ(shown, 1);
}

}  // namespace
}  // namespace DocumentTests
