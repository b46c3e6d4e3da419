/*
 * Checks the bridge that links a bar-tapping attempt to a song's storage and playback, first by
 * itself and then under the real controller. The song is eight even bars, so expected frames are
 * plain multiples of kBar. The first test makes the start, stop and commit calls by hand, the
 * second asks for the song's shape, and the third drives the controller's model and reads the new
 * bars from the storage. An undo counter shows how many changes a commit makes.
 */
#include <gtest/gtest.h>

#include "../Core/tests/EditorsTestSupport.h"
#include "Tesk/Editors/TapBeatsBridges.h"

namespace {

using namespace EditorsTest;
using namespace TeskEditors;

constexpr std::int64_t kBar = 44000;

struct TapSong : Song {
    TapSong() {
        (void)noteEntries->setTimeSignature(4, 4);
        // Beats lie kBar / 8 = 5500 frames apart, so 64 of them fill 352000 frames: eight bars,
        // with bar n starting at n * kBar.
        addBeats(*noteEntries, 0, kBar / 8, 64, 8);
        startPlayback();
    }
};

TEST(TapBeatsEnvironment, AttemptsSilenceTheMetronomeAndCommitThroughTheStorage) {
    TapSong song;
    ASSERT_TRUE(song.playback);
    auto bridge = std::make_shared<TeskTapBeatsEnvironmentBridge>(song.noteEntries, song.playback);
    UndoHarness undo(song.noteEntries, song.songStructure);

    song.playback->setMetronomeEnabled(true);
    bridge->didStartRecordingWithLocation(2 * kBar);
    Platform::drainMainQueue();
    EXPECT_TRUE(bridge->metronomeWasEnabled());
    EXPECT_FALSE(song.playback->isMetronomeEnabled());
    EXPECT_TRUE(song.playback->isPlaying());
    // At least, not equal: playback is running and may already have moved past the start frame.
    EXPECT_GE(song.playback->currentFrame(), 2 * kBar);
    bridge->didStopRecording();
    Platform::drainMainQueue();
    EXPECT_FALSE(song.playback->isPlaying());
    EXPECT_TRUE(song.playback->isMetronomeEnabled());

    bridge->didCommitRecording(2 * kBar, 5 * kBar, {}, 4);
    EXPECT_EQ(undo.steps, 0) << "no taps, no change";

    // Taps a little late, the last exactly on the end frame; one step, undone whole.
    const auto before = downbeats(*song.noteEntries).size();
    // The taps are at 91000, 135000, 179000 and 220000, the last being the end of the stretch; the
    // loop below looks for the first three.
    bridge->didCommitRecording(2 * kBar, 5 * kBar, {2 * kBar + 3000, 3 * kBar + 3000, 4 * kBar + 3000, 5 * kBar}, 4);
    EXPECT_EQ(undo.steps, 1);
    auto locations = bridge->barLocations();
    for (auto frame : {2 * kBar + 3000, 3 * kBar + 3000, 4 * kBar + 3000})
        EXPECT_NE(std::find(locations.begin(), locations.end(), frame), locations.end()) << frame;
    undo.undo->undo();
    EXPECT_EQ(downbeats(*song.noteEntries).size(), before);
    EXPECT_EQ(bridge->barLocations()[2], 2 * kBar);
}

TEST(TapBeatsEnvironment, AnswersTheSongsShape) {
    TapSong song;
    auto bridge = std::make_shared<TeskTapBeatsEnvironmentBridge>(song.noteEntries, song.playback);
    EXPECT_EQ(bridge->waveform().size(), 1024u);
    EXPECT_EQ(bridge->waveformSampleLength(), song.playback->totalFrames());
    EXPECT_EQ(bridge->barLocations().size(), 8u);
    EXPECT_EQ(bridge->beatsPerBar(), 4);
    auto plain = std::make_shared<TeskNoteEntryStorage>();
    EXPECT_EQ(TeskTapBeatsEnvironmentBridge(plain, song.playback).beatsPerBar(), 4) << "no time signature: 4/4";
    (void)song.noteEntries->setTimeSignature(3, 4);
    // The same bridge was made while the song was in 4/4, so a signature kept from construction
    // would fail here.
    EXPECT_EQ(bridge->beatsPerBar(), 3);
}

TEST(TapBeatsBridge, AWholeAttemptThroughTheRealTapSheet) {
    TapSong song;
    UndoHarness undo(song.noteEntries, song.songStructure);
    auto environment = std::make_shared<TeskTapBeatsEnvironmentBridge>(song.noteEntries, song.playback);
    auto controller = std::make_shared<TeskSongStructure::TeskTapBeatsController>(kBar, environment);
    TeskTapBeatsBridge bridge(song.playback, controller, {nullptr});
    auto model = controller->model();
    EXPECT_FALSE(model->isRecording());

    model->startAttempt();
    Platform::drainMainQueue();
    Platform::drainMainQueue();
    ASSERT_TRUE(song.playback->isPlaying());
    EXPECT_TRUE(model->isRecording());
    // The playhead is set, the clock stepped and the queue drained before the tap, so the model
    // already shows the new frame: 46000, 90000, 134000, then 178000.
    for (std::int64_t bar = 1; bar <= 4; ++bar) {
        song.playback->setCurrentFrame(bar * kBar + 2000);
        song.clock->advance(std::chrono::milliseconds(17));
        Platform::drainMainQueue();
        EXPECT_EQ(model->playbackLocation(), bar * kBar + 2000);
        model->recordTap();
    }
    song.playback->setCurrentFrame(5 * kBar);
    song.clock->advance(std::chrono::milliseconds(17));
    Platform::drainMainQueue();
    model->stopAttempt();
    for (int i = 0; i < 4; ++i) Platform::drainMainQueue();
    EXPECT_FALSE(song.playback->isPlaying());
    EXPECT_FALSE(model->isRecording());
    EXPECT_EQ(undo.steps, 1) << "the attempt's taps are one change of the song";
    const auto bars = downbeats(*song.noteEntries);
    // The bar line at the start frame opens the rewritten stretch; the taps follow it.
    ASSERT_GE(bars.size(), 6u);
    // Index 1 is the attempt's start frame, 44000, so the four taps land at indexes 2 to 5.
    EXPECT_EQ(bars[1]->location(), kBar);
    EXPECT_EQ(bars[2]->location(), kBar + 2000);
    EXPECT_EQ(bars[5]->location(), 4 * kBar + 2000);
}

}  // namespace
