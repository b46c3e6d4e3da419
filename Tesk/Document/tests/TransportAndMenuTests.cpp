// Transport actions, marker and region queries, note editing and menu validation.

#include "CommandTestSupport.h"

namespace DocumentTests {
namespace {

class TransportTest : public SongCommandTest {};

// Each row sets a starting value, calls the action through a member pointer and compares the
// outcome, so a new case needs just a new row.
TEST_F(TransportTest, SpeedAndPitchStepsStayOnTheirGrids) {
    struct Case {
        const char* name;
        double from;
        void (TeskDocument::*action)();
        double expected;
    };
    // A coarse step goes to the neighbouring stop and does not add a fixed amount: 0.6 goes up to
    // 0.75 and down to 0.5, and 0.3 goes down to 0.25. The stops are not evenly spaced, as 1.2
    // goes straight up to 1.5. Fine steps near 0.25 or 1.5 end exactly on that limit.
    const Case speeds[] = {
        {"up at the top", 1.5, &TeskDocument::increaseSpeed, 1.5},
        {"down at the bottom", 0.25, &TeskDocument::decreaseSpeed, 0.25},
        {"down from off the grid", 0.3, &TeskDocument::decreaseSpeed, 0.25},
        {"up from 0.6", 0.6, &TeskDocument::increaseSpeed, 0.75},
        {"down from 0.6", 0.6, &TeskDocument::decreaseSpeed, 0.5},
        {"up from 1.2", 1.2, &TeskDocument::increaseSpeed, 1.5},
        {"finely to the top", 1.495, &TeskDocument::increaseSpeedFinely, 1.5},
        {"finely to the bottom", 0.255, &TeskDocument::decreaseSpeedFinely, 0.25},
    };
    for (const auto& c : speeds) {
        SCOPED_TRACE(c.name);
        playback->setPlaybackSpeed(c.from);
        ((*document).*c.action)();
        EXPECT_DOUBLE_EQ(playback->playbackSpeed(), c.expected);
    }

    struct Transposition {
        std::int64_t from;
        void (TeskDocument::*action)();
        std::int64_t expected;
    };
    // Transposition is held within -12 to 12 semitones. An octave up from 5 would be 17 and stops
    // at 12, and an octave down from -5 would be -17 and stops at -12, while 5 down an octave is a
    // plain -7.
    const Transposition transpositions[] = {
        {12, &TeskDocument::increasePitch, 12},
        {-11, &TeskDocument::decreasePitch, -12},
        {-12, &TeskDocument::decreasePitch, -12},
        {5, &TeskDocument::increasePitchByOneOctave, 12},
        {5, &TeskDocument::decreasePitchByOneOctave, -7},
        {-5, &TeskDocument::increasePitchByOneOctave, 7},
        {-5, &TeskDocument::decreasePitchByOneOctave, -12},
        {9, &TeskDocument::resetPitch, 0},
    };
    for (const auto& c : transpositions) {
        SCOPED_TRACE(c.from);
        playback->setTranspositionInterval(c.from);
        ((*document).*c.action)();
        EXPECT_EQ(playback->transpositionInterval(), c.expected);
    }

    // The fine adjustment has its own limits of -100 and 100. From 99.5 a step lands on 100
    // exactly, and from there canIncreasePitchAdjustment() is false.
    playback->setPitchAdjustment(99.5);
    document->increasePitchFinely();
    EXPECT_DOUBLE_EQ(playback->pitchAdjustment(), 100.0);
    EXPECT_FALSE(document->canIncreasePitchAdjustment());
    playback->setPitchAdjustment(-100.0);
    document->decreasePitchFinely();
    EXPECT_DOUBLE_EQ(playback->pitchAdjustment(), -100.0);
}

TEST_F(TransportTest, JumpsLandOnTheSongsEndsAndTheBeatGrid) {
    // Frames count from 0, so the last one is one less than the total.
    const std::int64_t last = playback->totalFrames() - 1;
    document->jumpToEnd();
    EXPECT_EQ(playback->currentFrame(), last);
    document->jumpToBeginning();
    EXPECT_EQ(playback->currentFrame(), 0);
    // No downbeats: forward to the last frame, back to the first.
    playback->seekToFrame(1000);
    document->fastForward();
    EXPECT_EQ(playback->currentFrame(), last);
    document->rewind();
    EXPECT_EQ(playback->currentFrame(), 0);

    // The beats lie 22050 frames apart with a downbeat on each fourth. From 30000 the fine move
    // reaches the next beat at 44100, fastForward() the next downbeat at 88200, and rewind() the
    // downbeat before that, at 0, without sticking to the one it stands on.
    placeBeats(12);
    playback->seekToFrame(30000);
    document->moveForwardFinely();
    EXPECT_EQ(playback->currentFrame(), 44100);
    document->fastForward();
    EXPECT_EQ(playback->currentFrame(), 88200);
    document->rewind();
    EXPECT_EQ(playback->currentFrame(), 0);

    // While playing a beat less than a quarter second ahead is skipped.
    playback->seekToFrame(20000);
    playback->startFilePlaying();
    EXPECT_EQ(document->frameOfNextBeat(), 44100);
    document->stopPlayback();
    EXPECT_FALSE(playback->isPlaying());
    EXPECT_EQ(document->frameOfNextBeat(), 22050);
    document->startPlayback();  // never starts
    EXPECT_FALSE(playback->isPlaying());
}

TEST_F(TransportTest, LoopingToggles) {
    // With no active region loop() beeps and starts nothing. The count stays at 1 after
    // loopFromBeginning(), so that call makes no beep of its own.
    document->loop();
    EXPECT_EQ(beeps, 1);  // nothing to loop
    document->loopFromBeginning();
    EXPECT_EQ(beeps, 1);

    placeRegion<TeskVerseRegionEntry>(44100, 44100);
    playback->setActiveRegion(storage->regionEntries()[0]);
    document->loop();
    EXPECT_TRUE(playback->isPlaying());
    EXPECT_TRUE(playback->isLooping());
    document->loop();  // without a count-in: the loop stops
    EXPECT_FALSE(playback->isPlaying());

    // A count-in changes what the second loop() does: it restarts the region where it would
    // otherwise stop it. Ending the loop then takes playPause().
    playback->setCountInMode(1);
    document->loop();
    document->loop();  // with a count-in: it starts again from the region's start
    EXPECT_TRUE(playback->isPlaying());
    EXPECT_TRUE(playback->isLooping());
    document->playPause();
    EXPECT_FALSE(playback->isPlaying());
}

TEST_F(TransportTest, MarkerSearchesAndRegionLists) {
    placeMarkers({1000, 5000});
    const std::int64_t last = playback->totalFrames() - 1;
    // Both searches leave out the frame they start from: from 1000 the next marker is 5000 and the
    // previous is not 1000 but the song's start. With no marker left in a direction, the song's
    // last or first frame is the answer.
    EXPECT_EQ(document->nextMarkerToFrame(1000), 5000);
    EXPECT_EQ(document->nextMarkerToFrame(6000), last);
    EXPECT_EQ(document->previousMarkerToFrame(1000), 0);
    EXPECT_EQ(document->previousMarkerToFrame(5000), 1000);

    struct Range {
        std::uint64_t sample;
        std::int64_t location;
        std::int64_t length;
    };
    // A sample exactly on a marker belongs to the range that ends there, so 1000 gives 0 to 1000
    // and not 1000 to 5000. The last range runs to totalFrames() itself, one past the last frame,
    // because a length is counted.
    for (const Range& r : {Range{0, 0, 1000}, Range{1000, 0, 1000}, Range{3000, 1000, 4000},
                           Range{8000, 5000, playback->totalFrames() - 5000}}) {
        SCOPED_TRACE(r.sample);
        auto range = document->markerBoundedLoopRangeForSample(r.sample);
        EXPECT_EQ(range.location, r.location);
        EXPECT_EQ(range.length, r.length);
    }
    // Without markers the range is empty; callers can tell by its length of 0.
    clearEntries();
    EXPECT_EQ(document->markerBoundedLoopRangeForSample(300).length, 0);

    // While playing the search looks a quarter second (11 025 frames) ahead.
    playback->startFilePlaying();
    // From 100000 the margin reaches 111025, so the marker at 105000 is passed over for 200000.
    // Backwards, 90000 and 95000 both lie within 11025 frames of the start, which leaves 0.
    EXPECT_EQ(document->nextMarkerToFrame(100000, {105000, 200000}), 200000);
    EXPECT_EQ(document->previousMarkerToFrame(100000, {90000, 95000}), 0);
    playback->stopFilePlaying();

    // The chorus at 300 is placed before the bridge at 200, so the combined lists below show that
    // they are sorted by location. The generic region at 50 appears in allRegionLocations() but
    // not among the high-level markers.
    placeRegion<TeskMarkerRegionEntry>(50, 10);
    placeRegion<TeskVerseRegionEntry>(100, 10);
    placeRegion<TeskChorusRegionEntry>(300, 10);
    placeRegion<TeskBridgeRegionEntry>(200, 10);
    EXPECT_EQ(document->genericRegionLocations(), std::vector<std::int64_t>{50});
    EXPECT_EQ(document->verseRegionLocations(), std::vector<std::int64_t>{100});
    EXPECT_EQ(document->chorusRegionLocations(), std::vector<std::int64_t>{300});
    EXPECT_EQ(document->bridgeRegionLocations(), std::vector<std::int64_t>{200});
    EXPECT_EQ(document->highLevelMarkers(), (std::vector<std::int64_t>{100, 200, 300}));
    EXPECT_EQ(document->allRegionLocations(), (std::vector<std::int64_t>{50, 100, 200, 300}));
}

// The older model's marks are regions of their kind: a drop covers the bar at
// the playhead, one of another kind gives that region its kind (a name of the
// user's own stays), one of the same kind takes it out again; each is one
// undo step named as the region's changes are.
TEST_F(TransportTest, MarksAreRegionsOfTheirKindAtThePlayhead) {
    placeBeats(16);  // bars of two seconds
    auto& undo = *document->undoManager();
    // Draining the queue closes the undo group of the beats just placed, and the group is then
    // dropped. Whatever can be undone from here on comes from the drops.
    Platform::drainMainQueue();
    undo.removeAllActions();
    const std::int64_t bar = 2 * kRate;
    // Writes each region as start bar, end bar and name, with bars counted from 0, and appends "
    // chorus" if the entry's type is the chorus one. Name and type are thus checked apart: a verse
    // renamed "Chorus" would not pass for a chorus.
    const auto regions = [&] {
        std::vector<std::string> out;
        for (const auto& r : storage->regionEntries())
            out.push_back(std::to_string(r->location() / bar) + "-" + std::to_string(r->end() / bar) + " " +
                          r->name().value_or("?") + (std::dynamic_pointer_cast<TeskChorusRegionEntry>(r) ? " chorus" : ""));
        return out;
    };
    using V = std::vector<std::string>;
    struct Step {
        const char* what;
        void (TeskDocument::*drop)();
        std::int64_t at;
        V expected;
    };
    // The rows build on one another and their order matters: each expects the regions left by the
    // row before. The fourth drops at 2 * bar - 1, the last frame of the second bar, which still
    // hits the region "1-2" and removes it.
    const Step steps[] = {
        {"a chorus in bar 2", &TeskDocument::dropChorusMarker, bar + 100, {"1-2 Chorus chorus"}},
        {"a verse in bar 3", &TeskDocument::dropVerseMarker, 2 * bar + bar / 2, {"1-2 Chorus chorus", "2-3 Verse"}},
        {"the verse becomes a chorus", &TeskDocument::dropChorusMarker, 2 * bar + 10,
         {"1-2 Chorus chorus", "2-3 Chorus chorus"}},
        {"a second chorus mark takes bar 2's out", &TeskDocument::dropChorusMarker, bar + bar - 1, {"2-3 Chorus chorus"}},
        {"a region and a bridge", &TeskDocument::dropGenericMarker, 0, {"0-1 Region", "2-3 Chorus chorus"}},
        {"a bridge over it", &TeskDocument::dropBridgeMarker, 100, {"0-1 Bridge", "2-3 Chorus chorus"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        playback->seekToFrame(step.at);
        ((*document).*step.drop)();
        // Closes the undo group of this drop, so that the next row starts a step of its own and
        // the single undo after the loop takes back the bridge alone.
        Platform::drainMainQueue();
        EXPECT_EQ(regions(), step.expected);
        ASSERT_TRUE(undo.canUndo());
        EXPECT_EQ(undo.undoActionName(), "Region Changes");
    }
    undo.undo();
    EXPECT_EQ(regions(), (V{"0-1 Region", "2-3 Chorus chorus"})) << "one step undone";
    // A name the user gave stays when the kind changes.
    auto named = storage->copyOfRegionEntry(*storage->regionEntries().back());
    named->setName(std::string("Outro"));
    storage->replaceRegionEntry(storage->regionEntries().back(), named);
    playback->seekToFrame(2 * bar + 1);
    document->dropVerseMarker();
    EXPECT_EQ(regions(), (V{"0-1 Region", "2-3 Outro"}));
    // regions() marks only choruses, so the type has to be checked separately here.
    EXPECT_TRUE(std::dynamic_pointer_cast<TeskVerseRegionEntry>(storage->regionEntries().back()));
    // The playback loops a region whose kind changed.
    playback->setActiveRegion(storage->regionEntries().front());
    playback->seekToFrame(10);
    document->dropChorusMarker();
    ASSERT_TRUE(playback->activeRegion());
    EXPECT_EQ(playback->activeRegion()->eventId(), storage->regionEntries().front()->eventId());
    EXPECT_TRUE(std::dynamic_pointer_cast<TeskChorusRegionEntry>(playback->activeRegion()));
}

TEST_F(TransportTest, PlaybackIsForwardedToTheWindow) {
    struct Recorder : TeskDocumentPlaybackDelegate {
        std::vector<std::string> calls;
        void documentWillBeginPlayingAudio(TeskDocument&) override { calls.push_back("will begin"); }
        void documentDidBeginPlayingAudio(TeskDocument&) override { calls.push_back("did begin"); }
        void documentDidStopPlayingAudio(TeskDocument&) override { calls.push_back("did stop"); }
        void documentDidUpdateCurrentFrame(TeskDocument&) override { calls.push_back("frame"); }
    };
    auto recorder = std::make_shared<Recorder>();
    document->setPlaybackDelegate(recorder);
    document->playPause();
    playback->seekToFrame(5000);  // while playing: not told
    document->playPause();
    playback->seekToFrame(9000);
    // The two seeks differ: the one to 5000 comes during playback and adds nothing, the one to
    // 9000 comes after the stop and adds "frame".
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"will begin", "did begin", "did stop", "frame"}));
    // Drops the test's own reference to the recorder. The document does not own its delegate, so
    // the following seek runs with the delegate destroyed and must cope with that.
    recorder.reset();
    playback->seekToFrame(100);  // the window is gone: nobody to tell
}

TEST_F(TransportTest, PlayheadAndSettingsChangesMarkTheDocument) {
    // Moving the playhead is no edit: it waits for the next save.
    document->updateChangeCount(Platform::DocumentChangeType::cleared);
    playback->seekToFrame(5000);
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_FALSE(document->hasUnautosavedChanges());
    EXPECT_TRUE(document->hasDiscardableChanges());
    EXPECT_FALSE(document->hasChangesToAskAbout());

    document->updateChangeCount(Platform::DocumentChangeType::cleared);
    // With undo registration off, a new volume does not count as an edit; the same kind of change
    // with registration on does, and the user would be asked about it.
    document->undoManager()->disableUndoRegistration();
    playback->setPlaybackVolume(0.3);
    document->undoManager()->enableUndoRegistration();
    EXPECT_FALSE(document->isDocumentEdited());
    playback->setPlaybackVolume(0.4);
    EXPECT_TRUE(document->hasChangesToAskAbout());
}

// ---- view steps and menus -----------------------------------------------------------

class MenuTest : public DocumentTest {};

TEST_F(MenuTest, IntensityAndZoomStepOnTheirGrids) {
    auto document = newDocument();
    struct Case {
        double from;
        void (TeskDocument::*action)();
        double (TeskDocument::*value)() const;
        double expected;
    };
    // Zoom stops are 0.05 apart, and a value between them is first taken to the nearest: 0.43
    // counts as 0.45, so it goes up to 0.5 and down to 0.4. Both values stay within 0 to 1.
    const Case cases[] = {
        {0.95, &TeskDocument::increaseSpectrogramIntensity, &TeskDocument::intensity, 1.0},
        {0.05, &TeskDocument::decreaseSpectrogramIntensity, &TeskDocument::intensity, 0.0},
        {0.4, &TeskDocument::zoomIn, &TeskDocument::zoomLevel, double(0.45f)},
        {0.4, &TeskDocument::zoomOut, &TeskDocument::zoomLevel, double(0.35f)},
        {0.43, &TeskDocument::zoomIn, &TeskDocument::zoomLevel, 0.5},
        {0.43, &TeskDocument::zoomOut, &TeskDocument::zoomLevel, double(0.4f)},
        {1.0, &TeskDocument::zoomIn, &TeskDocument::zoomLevel, 1.0},
        {0.0, &TeskDocument::zoomOut, &TeskDocument::zoomLevel, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        // Both properties get the starting value, because the row's `value` getter decides which
        // one is read afterwards.
        document->setIntensity(c.from);
        document->setZoomLevel(c.from);
        ((*document).*c.action)();
        // The comparison is exact, so the expected values are written as widened floats:
        // double(0.45f) is not the same number as 0.45.
        EXPECT_EQ(((*document).*c.value)(), c.expected);
    }
}

TEST_F(MenuTest, ItemsWithoutASongAndTheirTitles) {
    auto document = newDocument();
    auto storage = document->noteEntryStorage();
    for (const char* action : {"playPause:", "rewind:", "jumpToEnd:", "zoomIn:", "increaseSpeed:", "saveDocument:",
                               "deleteSelectedNoteEntries:", "increasePitch:"}) {
        SCOPED_TRACE(action);
        auto validation = document->validateMenuItem(action);
        // `decided` tells whether the document has an answer at all. These actions are decided and
        // disabled without a song, while "loop:" below is left undecided.
        EXPECT_TRUE(validation.decided);
        EXPECT_FALSE(validation.enabled);
    }
    EXPECT_FALSE(document->validateMenuItem("loop:").decided);
    EXPECT_TRUE(document->validateMenuItem("anything:", true).enabled);

    std::vector<std::shared_ptr<TeskNoteEntry>> notes;
    for (int i = 0; i < 3; ++i) {
        auto note = storage->newNoteEntry();
        note->setLocation(i * 100);
        note->setPitch(ZPitch(60 + i));
        notes.push_back(note);
    }
    storage->addNoteEntriesFromArray(notes);
    // The title is singular with nothing selected as well as with one note, and turns plural for
    // the three notes further down.
    EXPECT_EQ(document->validateMenuItem("deleteSelectedNoteEntries:").title, "Delete Selected Note");
    document->setSelectedNoteEntries({notes[0]});
    // Fret moves need a selection only, even without a song.
    EXPECT_TRUE(document->validateMenuItem("increaseSelectedNotesFretSelection:").enabled);
    EXPECT_EQ(document->validateMenuItem("deleteSelectedNoteEntries:").title, "Delete Selected Note");
    document->selectAllNoteEntries();
    EXPECT_EQ(document->validateMenuItem("deleteSelectedNoteEntries:").title, "Delete Selected Notes");
    Platform::drainMainQueue();  // the additions are an undo step of their own
    // Deleting the whole selection is one step, so a single undo brings all three notes back.
    document->deleteSelectedNoteEntries();
    EXPECT_TRUE(storage->noteEntries().empty());
    document->undoManager()->undo();
    EXPECT_EQ(storage->noteEntries().size(), 3u);
}

class SongMenuTest : public SongCommandTest {};

TEST_F(SongMenuTest, PlayPauseReadsTheTransportState) {
    auto validation = document->validateMenuItem("playPause:");
    EXPECT_TRUE(validation.enabled);
    EXPECT_EQ(validation.title, "Play");
    playback->startFilePlaying();
    validation = document->validateMenuItem("playPause:");
    EXPECT_TRUE(validation.enabled);
    EXPECT_EQ(validation.title, "Pause");
    playback->stopFilePlaying();
    // At the upper limit of 12 a further octave up is disabled while a step down remains possible.
    playback->setTranspositionInterval(12);
    EXPECT_FALSE(document->validateMenuItem("increasePitchByOneOctave:").enabled);
    EXPECT_TRUE(document->validateMenuItem("decreasePitch:").enabled);
    EXPECT_FALSE(document->validateMenuItem("clearNoteEntrySelection:").enabled);
}

TEST_F(SongMenuTest, TheStringPositionMenuOffersThePlayablePlaces) {
    // B3 on a standard guitar: not on the first string, open on the second.
    auto note = storage->newNoteEntry();
    note->setPitch(ZPitch(59));
    note->setFretSelection(2);
    storage->addNoteEntry(note);
    // The note is stored but not selected, and without a selection the menu has no items.
    EXPECT_TRUE(document->stringPositionMenuItems().empty());
    document->setSelectedNoteEntries({note});

    auto items = document->stringPositionMenuItems();
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0].title, "1st String");
    EXPECT_FALSE(items[0].hasAction);
    EXPECT_EQ(items[1].title, "2nd String, Open");
    EXPECT_EQ(items[2].title, "3rd String, 4th Fret");
    // Position indexes count the playable places only. The first string, whose open E4 is above
    // B3, has none, so the second string gets 0 and the sixth gets 4. The note's fret selection of
    // 2 therefore ticks items[3], the fourth string.
    for (std::size_t k = 1; k < 6; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(items[k].hasAction);
        EXPECT_EQ(items[k].positionIndex, std::int8_t(k - 1));
        EXPECT_EQ(items[k].on, k == 3);
    }

    document->undoManager()->removeAllActions();
    // Choosing a place does not alter the note itself: a copy with its own id and selection 4
    // takes its place in storage and in the selection, and undo puts the original back.
    document->setNoteEntryFretSelection(items[5]);
    ASSERT_EQ(storage->noteEntries().size(), 1u);
    auto copy = storage->noteEntries()[0];
    EXPECT_EQ(copy->fretSelection(), 4);
    EXPECT_NE(copy->eventId(), note->eventId());
    ASSERT_EQ(document->selectedNoteEntries().size(), 1u);
    EXPECT_EQ(document->selectedNoteEntries()[0]->eventId(), copy->eventId());
    document->undoManager()->undo();
    EXPECT_EQ(storage->noteEntries()[0]->eventId(), note->eventId());

    // One step down from place 2 is place 1, made as an undoable copy.
    document->setSelectedNoteEntries({storage->noteEntries()[0]});
    document->decreaseSelectedNotesFretSelection();
    EXPECT_EQ(storage->noteEntries()[0]->fretSelection(), 1);
    EXPECT_EQ(document->selectedNoteEntries()[0]->eventId(), storage->noteEntries()[0]->eventId());
}

}  // namespace
}  // namespace DocumentTests
