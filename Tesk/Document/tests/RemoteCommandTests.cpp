// Remote commands carried out on a song through the real playback controller.

#include <limits>

#include "CommandTestSupport.h"

namespace DocumentTests {
namespace {

using Command = TeskRemoteControl::TeskRemoteCommand;
// The two ends of the 64-bit range go in as command amounts further down. Adding them to a current
// value, or multiplying them by a frame rate, does not fit 64 bits, so a command must hold the
// result instead of letting it wrap round to the wrong side.
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class RemoteCommandTest : public SongCommandTest {};

// Speed is commanded in percent and held as a factor between 0.25 and 1.5, transposition stays
// within -12 to 12, and pitch within -100 to 100 cents. An amount outside is not refused but
// brought to the nearer end.
TEST_F(RemoteCommandTest, SpeedTranspositionAndPitchAreHeldInsideTheirRanges) {
    struct Case {
        const char* name;
        double speed;
        std::int64_t transposition;
        double cents;
        Command command;
        double expectedSpeed;
        std::int64_t expectedTransposition;
        double expectedCents;
    };
    // The change cases add to the starting value before the limit applies: 1.48 plus 5 percent
    // would be 1.53 and is held at 1.5, and 5 - 30 = -25 is held at -12. For -5 plus kMin the sum
    // itself overflows, and the answer must still be the lower end.
    const Case cases[] = {
        {"set speed below", 1.0, 0, 0, Command::SetSpeed{10}, 0.25, 0, 0},
        {"set speed above", 1.0, 0, 0, Command::SetSpeed{200}, 1.5, 0, 0},
        {"set speed inside", 1.0, 0, 0, Command::SetSpeed{80}, 0.8, 0, 0},
        {"change speed to the top", 1.48, 0, 0, Command::ChangeSpeed{5}, 1.5, 0, 0},
        {"change speed by the minimum", 1.0, 0, 0, Command::ChangeSpeed{kMin}, 0.25, 0, 0},
        {"set transposition above", 1.0, 0, 0, Command::SetTransposeInterval{15}, 1.0, 12, 0},
        {"set transposition far below", 1.0, 0, 0, Command::SetTransposeInterval{kMin}, 1.0, -12, 0},
        {"change transposition below", 1.0, 5, 0, Command::ChangeTransposeInterval{-30}, 1.0, -12, 0},
        {"change transposition by the maximum", 1.0, 5, 0, Command::ChangeTransposeInterval{kMax}, 1.0, 12, 0},
        {"change transposition by the minimum", 1.0, -5, 0, Command::ChangeTransposeInterval{kMin}, 1.0, -12, 0},
        {"reset key", 1.0, 7, 0, Command::ResetKey{}, 1.0, 0, 0},
        {"set cents above", 1.0, 0, 0, Command::SetPitchAdjustment{250}, 1.0, 0, 100},
        {"set cents far below", 1.0, 0, 0, Command::SetPitchAdjustment{kMin}, 1.0, 0, -100},
        {"change cents", 1.0, 0, 3, Command::ChangePitchAdjustment{-7}, 1.0, 0, -4},
        {"change cents by the maximum", 1.0, 0, 3, Command::ChangePitchAdjustment{kMax}, 1.0, 0, 100},
        {"reset cents", 1.0, 0, 30, Command::ResetPitchAdjustment{}, 1.0, 0, 0},
    };
    // All three values are set before each command and read back after it. The cases therefore do
    // not depend on their order, and a speed command that also disturbed transposition or pitch
    // would fail.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        playback->setPlaybackSpeed(c.speed);
        playback->setTranspositionInterval(c.transposition);
        playback->setPitchAdjustment(c.cents);
        execute(c.command);
        EXPECT_DOUBLE_EQ(playback->playbackSpeed(), c.expectedSpeed);
        EXPECT_EQ(playback->transpositionInterval(), c.expectedTransposition);
        EXPECT_DOUBLE_EQ(playback->pitchAdjustment(), c.expectedCents);
    }
}

TEST_F(RemoteCommandTest, TimeMovesSaturateAtTheSongsEnds) {
    // Frames count from 0, so the furthest place the playhead can reach is one less than the
    // total.
    const std::int64_t last = playback->totalFrames() - 1;
    // The cases start as far in as five seconds. The song must be longer than that, or the moves
    // meant to land inside it would be cut off at its end.
    ASSERT_GT(last, 7 * kRate);
    struct Case {
        const char* name;
        std::int64_t from;
        Command command;
        std::int64_t expected;
    };
    // With kMin or kMax seconds the product with the sample rate overflows, so the direction of
    // the move has to survive: a huge negative amount ends at 0, a huge positive one at the last
    // frame.
    const Case cases[] = {
        {"half a second on", kRate, Command::MovePlayheadMilliseconds{500}, kRate * 3 / 2},
        {"two seconds back", 5 * kRate, Command::MovePlayheadSeconds{-2}, 3 * kRate},
        {"before the start", kRate, Command::MovePlayheadMilliseconds{-5000}, 0},
        {"seconds beyond any product", kRate, Command::MovePlayheadSeconds{kMin}, 0},
        {"seconds beyond the end", kRate, Command::MovePlayheadSeconds{kMax}, last},
        {"milliseconds beyond the end", kRate, Command::MovePlayheadMilliseconds{kMax}, last},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        playback->seekToFrame(c.from);
        execute(c.command);
        // One frame of rounding is allowed, but no more. Half a second must move the playhead
        // 22050 frames; counting a whole 44 frames a millisecond would give 22000 and fail.
        EXPECT_NEAR(double(playback->currentFrame()), double(c.expected), 1.0);
    }
}

// A step first picks the beat or bar nearest to the playhead and then counts from there, stopping
// at the first or last one. A step that has nowhere left to go still notifies once; a delta of
// zero does nothing at all.
TEST_F(RemoteCommandTest, SteppingCountsFromTheNearestBeatOrBarAndStopsAtTheEnds) {
    placeBeats(12);  // beats every 22050 frames, bars at 0, 88200, 176400
    // Half a second is 22050 frames, so the twelve beats lie at 0 to 11 * beat, and 11 * beat is
    // where forward steps must stop, not the end of the song.
    const std::int64_t beat = kRate / 2;
    struct Case {
        const char* name;
        std::int64_t from;
        Command command;
        std::int64_t expected;
        bool notified;
    };
    // In the first case the playhead is at 44000, 100 frames short of beat 2 at 44100. One step on
    // gives beat 3 at 66150; counting from the beat already passed would only reach 44100. The
    // zero delta keeps the 7 odd frames, which shows that it does not snap to the beat either.
    const Case cases[] = {
        {"just before beat 2 counts from beat 2", 2 * beat - 100, Command::MovePlayheadBeats{1}, 3 * beat, true},
        {"from the second-to-last beat", 10 * beat, Command::MovePlayheadBeats{3}, 11 * beat, true},
        {"back past the first beat", 3 * beat, Command::MovePlayheadBeats{-10}, 0, true},
        {"the largest delta", 3 * beat, Command::MovePlayheadBeats{kMax}, 11 * beat, true},
        {"the smallest delta", 3 * beat, Command::MovePlayheadBeats{kMin}, 0, true},
        {"no delta", 3 * beat + 7, Command::MovePlayheadBeats{0}, 3 * beat + 7, false},
        {"a bar on", 100, Command::MovePlayheadBars{1}, 4 * beat, true},
        {"from bar 2 ten bars back", 4 * beat, Command::MovePlayheadBars{-10}, 0, true},
        {"standing on the last bar", 8 * beat, Command::MovePlayheadBars{5}, 8 * beat, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        playback->seekToFrame(c.from);
        // Cleared after the seek, so that only what the command itself reports is counted.
        movementNotifications = 0;
        execute(c.command);
        EXPECT_EQ(playback->currentFrame(), c.expected);
        EXPECT_EQ(movementNotifications, c.notified ? 1 : 0);
    }

    // A song without beats: nothing moves, nothing is told.
    clearEntries();
    playback->seekToFrame(1234);
    movementNotifications = 0;
    // Unlike the go-to commands, stepping has no fallback to the ends of the song when its list is
    // empty. Both directions run before the checks, so a single move or notification from either
    // one fails the test.
    execute(Command::MovePlayheadBeats{2});
    execute(Command::MovePlayheadBars{-1});
    EXPECT_EQ(playback->currentFrame(), 1234);
    EXPECT_EQ(movementNotifications, 0);
}

// Go-to looks strictly before or after the playhead, so an entry right under it is passed over.
// When the list holds nothing in that direction, the playhead goes to the start or the last frame,
// and that counts as a movement too.
TEST_F(RemoteCommandTest, GoToVisitsTheEntryListsAndFallsBackToTheEnds) {
    placeMarkers({1000, 5000});
    // The regions cover 10000 to 12000 and 20000 to 23000, so the boundary list runs 10000, 12000,
    // 20000, 23000, while the region starts are only 10000 and 20000.
    placeRegion<TeskVerseRegionEntry>(10000, 2000);
    placeRegion<TeskChorusRegionEntry>(20000, 3000);
    const std::int64_t last = playback->totalFrames() - 1;
    using E = Command::NavigableEntry;
    struct Case {
        const char* name;
        std::int64_t from;
        Command command;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"next marker, strictly after", 1000, Command::GoToNext{E::marker}, 5000},
        {"no later marker", 6000, Command::GoToNext{E::marker}, last},
        {"no earlier chord", 6000, Command::GoToPrevious{E::chord}, 0},
        {"previous marker", 5000, Command::GoToPrevious{E::marker}, 1000},
        {"region start", 0, Command::GoToNext{E::regionStart}, 10000},
        {"region end is a boundary", 10000, Command::GoToNext{E::regionBoundary}, 12000},
        {"next boundary", 12000, Command::GoToNext{E::regionBoundary}, 20000},
        {"previous boundary", 23000, Command::GoToPrevious{E::regionBoundary}, 20000},
        {"song end", 0, Command::GoToSongBoundary{Command::NavigableBoundary::end}, last},
        {"song beginning", 9000, Command::GoToSongBoundary{Command::NavigableBoundary::beginning}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        playback->seekToFrame(c.from);
        movementNotifications = 0;
        execute(c.command);
        EXPECT_EQ(playback->currentFrame(), c.expected);
        EXPECT_EQ(movementNotifications, 1);
    }
}

TEST_F(RemoteCommandTest, SelectingRegionsAndMarkers) {
    placeMarkers({1000, 5000});
    auto first = placeRegion<TeskVerseRegionEntry>(10000, 2000);
    auto second = placeRegion<TeskChorusRegionEntry>(20000, 3000);
    // Regions are compared by event id rather than by pointer. A missing region becomes an empty
    // optional, which fails the comparison instead of being dereferenced.
    auto id = [](const std::shared_ptr<TeskRegionEntry>& r) { return r ? std::optional(r->eventId()) : std::nullopt; };

    playback->seekToFrame(0);
    // From outside any region, selecting the next one both makes it active and takes the playhead
    // to its start.
    execute(Command::SelectNext{Command::SelectableEntry::region});
    EXPECT_EQ(id(playback->activeRegion()), first->eventId());
    EXPECT_EQ(playback->currentFrame(), 10000);

    // Inside the active region (not the first): the one before, the playhead stays.
    playback->setActiveRegion(storage->regionEntries()[1]);
    // 21000 lies within the second region, which runs from 20000 to 23000.
    playback->seekToFrame(21000);
    execute(Command::SelectPrevious{Command::SelectableEntry::region});
    EXPECT_EQ(id(playback->activeRegion()), first->eventId());
    EXPECT_EQ(playback->currentFrame(), 21000);

    // No region before: none active, to the beginning.
    playback->seekToFrame(5000);
    // At 5000 the playhead is ahead of both regions. The first region was still active from the
    // step before, so the command has to clear it and not just leave it as it was.
    execute(Command::SelectPrevious{Command::SelectableEntry::region});
    EXPECT_EQ(playback->activeRegion(), nullptr);
    EXPECT_EQ(playback->currentFrame(), 0);

    playback->seekToFrame(2000);
    execute(Command::SelectNext{Command::SelectableEntry::marker});
    // Stops the test here on null, since the next line reads through the pointer.
    ASSERT_NE(playback->selectedMarker(), nullptr);
    EXPECT_EQ(playback->selectedMarker()->location(), 5000);
    execute(Command::DeleteSelectedEntry{Command::SelectableEntry::marker});
    EXPECT_EQ(storage->markerEntries().size(), 1u);
    // With the marker at 5000 deleted, only the one at 1000 is left, and it lies behind the
    // playhead. As with regions, finding none clears the selection and sends the playhead to the
    // end of the song in that direction.
    execute(Command::SelectNext{Command::SelectableEntry::marker});
    EXPECT_EQ(playback->selectedMarker(), nullptr);
    EXPECT_EQ(playback->currentFrame(), playback->totalFrames() - 1);
    (void)second;
}

TEST_F(RemoteCommandTest, CreatingEntriesSnapsAndBeepsWhereNothingCanBeAdded) {
    playback->seekToFrame(30000);
    // Without beats a bar snap places at the playhead.
    execute(Command::CreateNewEntry{Command::SelectableEntry::marker, Command::SnapGrid::bar, true});
    ASSERT_EQ(storage->markerEntries().size(), 1u);
    EXPECT_EQ(storage->markerEntries()[0]->location(), 30000);
    // The command's last argument was true, and the new marker is the selected one.
    ASSERT_NE(playback->selectedMarker(), nullptr);
    EXPECT_EQ(beeps, 0);
    // A marker where one lies already: the bell, nothing added.
    execute(Command::CreateNewEntry{Command::SelectableEntry::marker, Command::SnapGrid::none, false});
    EXPECT_EQ(storage->markerEntries().size(), 1u);
    EXPECT_EQ(beeps, 1);

    placeBeats(12);
    // The playhead is at 66160, ten frames past the beat, and the marker must land on the beat and
    // not under the playhead.
    playback->seekToFrame(3 * kRate / 2 + 10);  // nearest beat: 66150
    execute(Command::CreateNewEntry{Command::SelectableEntry::marker, Command::SnapGrid::beat, false});
    EXPECT_EQ(storage->markerEntries().size(), 2u);
    EXPECT_EQ(storage->markerEntries()[1]->location(), 66150);

    // A region over the bar around the playhead, made active.
    playback->seekToFrame(100000);
    // The bars start at 88200 and 176400, so 100000 falls in the bar from 88200. The region begins
    // there even though the snap grid is none.
    execute(Command::CreateNewEntry{Command::SelectableEntry::region, Command::SnapGrid::none, true});
    ASSERT_EQ(storage->regionEntries().size(), 1u);
    EXPECT_EQ(storage->regionEntries()[0]->location(), 88200);
    ASSERT_NE(playback->activeRegion(), nullptr);

    // No recogniser: no chord, and nothing to select.
    execute(Command::CreateNewEntry{Command::SelectableEntry::chord, Command::SnapGrid::none, true});
    EXPECT_TRUE(storage->chordEntries().empty());
}

// Amounts are milliseconds, turned into frames at 44 each. The first region covers 44100 to 88200
// and the second begins at 100000, which leaves 11800 frames before doNotMove refuses a change.
TEST_F(RemoteCommandTest, ResizingAndShiftingTheActiveRegion) {
    placeRegion<TeskVerseRegionEntry>(44100, 44100);
    placeRegion<TeskChorusRegionEntry>(100000, 20000);
    using Rule = Command::RegionNeighborCollisionRule;

    // Nothing active: nothing, no bell.
    execute(Command::ResizeRegion{Command::RegionBoundary::end, 100, Command::SnapGrid::none, Rule::doNotMove});
    execute(Command::ShiftRegion{100, Command::SnapGrid::none, Rule::doNotMove});
    EXPECT_EQ(beeps, 0);

    playback->setActiveRegion(storage->regionEntries()[0]);
    // Placed away from the region so that the playhead's jump to the new end, 92600, can be seen.
    playback->seekToFrame(0);
    movementNotifications = 0;
    execute(Command::ResizeRegion{Command::RegionBoundary::end, 100, Command::SnapGrid::none, Rule::doNotMove});
    ASSERT_NE(playback->activeRegion(), nullptr);
    EXPECT_EQ(playback->activeRegion()->length(), 44100 + 4400);  // 44 frames a millisecond
    EXPECT_EQ(playback->currentFrame(), 44100 + 44100 + 4400);
    EXPECT_EQ(movementNotifications, 1);

    // Into the neighbour under doNotMove: the bell, nothing changes.
    const auto before = playback->activeRegion()->eventId();
    // 1000 milliseconds are 44000 frames, which would take the end from 92600 to 136600, past the
    // neighbour's start at 100000.
    execute(Command::ResizeRegion{Command::RegionBoundary::end, 1000, Command::SnapGrid::none, Rule::doNotMove});
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(playback->activeRegion()->eventId(), before);
    // An amount whose frames do not fit 64 bits is held, and refused the same way.
    execute(Command::ShiftRegion{kMax, Command::SnapGrid::none, Rule::doNotMove});
    EXPECT_EQ(beeps, 2);

    // Moving left meets no neighbour, so it goes through without a bell. The start goes from 44100
    // to 39700, which also shows that the refused shift before it left the region in place.
    execute(Command::ShiftRegion{-100, Command::SnapGrid::none, Rule::doNotMove});
    EXPECT_EQ(playback->activeRegion()->location(), 44100 - 4400);
    EXPECT_EQ(beeps, 2);
}

TEST_F(RemoteCommandTest, VolumesMutesMetronomeAndCountIn) {
    using V = Command::VolumeControllable;
    execute(Command::SetVolume{V::all, 150});
    EXPECT_DOUBLE_EQ(playback->playbackVolume(), 1.0);
    EXPECT_DOUBLE_EQ(playback->noteEntryPlaybackVolume(), 1.0);
    EXPECT_DOUBLE_EQ(playback->metronomePlaybackVolume(), 1.0);
    // The metronome is lowered to 0.4 first, so that one common change of -50 gives different
    // results: 0.4 would fall below zero and is held at 0, while the other two go from 1.0 to 0.5.
    // Each volume is thus limited on its own.
    execute(Command::SetVolume{V::metronome, 40});
    execute(Command::ChangeVolume{V::all, -50});
    EXPECT_DOUBLE_EQ(playback->metronomePlaybackVolume(), 0.0);
    EXPECT_DOUBLE_EQ(playback->noteEntryPlaybackVolume(), 0.5);
    EXPECT_DOUBLE_EQ(playback->playbackVolume(), 0.5);
    execute(Command::ChangeVolume{V::song, kMax});
    EXPECT_DOUBLE_EQ(playback->playbackVolume(), 1.0);

    // Only the song is muted here. Flipping each flag separately would now mute the notes; the
    // toggle must look at both and unmute them together.
    playback->setPlaybackMuted(true);
    execute(Command::ToggleMute{V::all});  // one muted: both unmuted
    EXPECT_FALSE(playback->isPlaybackMuted());
    EXPECT_FALSE(playback->isNoteEntryPlaybackMuted());
    execute(Command::ToggleMute{V::all});  // none muted: both muted
    EXPECT_TRUE(playback->isPlaybackMuted());
    EXPECT_TRUE(playback->isNoteEntryPlaybackMuted());
    execute(Command::RestoreVolume{V::notesAndChords});
    EXPECT_FALSE(playback->isNoteEntryPlaybackMuted());
    EXPECT_TRUE(playback->isPlaybackMuted());
    // The song is still muted and the notes are not. With the two flags unequal, a metronome
    // command that set, cleared or flipped both alike would show up in the checks below.
    execute(Command::MuteVolume{V::metronome});
    execute(Command::ToggleMute{V::metronome});
    EXPECT_FALSE(playback->isNoteEntryPlaybackMuted());
    EXPECT_TRUE(playback->isPlaybackMuted());

    execute(Command::ToggleMetronome{});
    EXPECT_TRUE(playback->isMetronomeEnabled());
    // Set to a known value first, so that the toggle has only one right result.
    execute(Command::SetMetronomeAccentsDownbeat{true});
    execute(Command::ToggleMetronomeAccentsDownbeat{});
    EXPECT_FALSE(playback->metronomeAccentsDownbeat());
    // The count-in is kept as two values: fourBars reads back as mode 1 with duration 2. For off,
    // only the mode is checked.
    execute(Command::SetCountInAmount{Command::CountInAmount::fourBars});
    EXPECT_EQ(playback->countInMode(), 1);
    EXPECT_EQ(playback->countInDuration(), 2);
    execute(Command::SetCountInAmount{Command::CountInAmount::off});
    EXPECT_EQ(playback->countInMode(), 0);
}

TEST_F(RemoteCommandTest, TransportAndTranscriptionCursor) {
    execute(Command::SetPlayback{true});
    EXPECT_TRUE(playback->isPlaying());
    execute(Command::TogglePlayback{});
    EXPECT_FALSE(playback->isPlaying());
    // Stopping what is already stopped must leave it stopped, where a toggle would start it again.
    execute(Command::SetPlayback{false});
    EXPECT_FALSE(playback->isPlaying());

    playback->seekToFrame(12345);
    execute(Command::ToggleTranscriptionPlayhead{});
    EXPECT_TRUE(playback->isTranscriptionCursorEnabled());
    // The playhead moves on after the cursor is switched on, so placing it must read the current
    // position, 20000, and not keep the earlier 12345.
    playback->seekToFrame(20000);
    execute(Command::PlaceTranscriptionPlayhead{});
    EXPECT_EQ(playback->transcriptionCursorFrame(), 20000);
    execute(Command::SetTranscriptionPlayhead{false});
    EXPECT_FALSE(playback->isTranscriptionCursorEnabled());
}

TEST_F(RemoteCommandTest, ADocumentWithoutSongIgnoresCommands) {
    // A song-drop window's song: commands that would edit or play it change nothing.
    auto empty = newDocument();
    // These go straight to the new document. It has no playback controller, so each command has to
    // cope with a null one, whatever its amount.
    empty->executeRemoteCommand(Command::TogglePlayback{});
    empty->executeRemoteCommand(Command::MovePlayheadSeconds{kMin});
    empty->executeRemoteCommand(Command::CreateNewEntry{Command::SelectableEntry::marker, Command::SnapGrid::none, true});
    empty->executeRemoteCommand(Command::CreateNewEntry{Command::SelectableEntry::region, Command::SnapGrid::bar, true});
    // Runs whatever the commands may have put on the main queue, so that a late change cannot slip
    // in after the checks.
    Platform::drainMainQueue();
    EXPECT_EQ(empty->playbackController(), nullptr);
    EXPECT_TRUE(empty->noteEntryStorage()->markerEntries().empty());
    EXPECT_TRUE(empty->noteEntryStorage()->regionEntries().empty());
    EXPECT_FALSE(empty->isDocumentEdited());
    // Passes both when there is no undo manager and when there is one with nothing to undo.
    EXPECT_FALSE(empty->undoManager() && empty->undoManager()->canUndo());
}

}  // namespace
}  // namespace DocumentTests
