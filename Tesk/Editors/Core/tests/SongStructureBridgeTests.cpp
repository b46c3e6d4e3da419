/*
 * Checks the bridge that turns bar and section identifiers into edits, seeks and auditions, and
 * the feed that pushes sections and bars the other way, into a controller. Both work on the same
 * note-entry and song-structure storages held by a fixture song with evenly spaced bars, so
 * expected frames are multiples of the bar length. Edits go in through the bridge or straight into
 * the storages; the feed answers on a background computation followed by the main queue, so its
 * tests settle it before they look at the recorded pushes. Identifiers are read from the storages
 * when needed, because an edit can replace them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "EditorsTestSupport.h"
#include "Tesk/Editors/Core/SongStructureBridges.h"
#include "TeskFoundation/Analysis/TeskMusicInformationRetrievalController.h"
#include "TeskFoundation/TeskPlaybackInfo.h"
#include "ZOLTAudio/SharedAudioDecode.h"

namespace {

using namespace EditorsTest;
using namespace TeskEditors;
using TeskSongStructure::Bar;
using TeskSongStructure::Section;

// 8 s of song, a bar every second (two stored beats a counted beat, 4/4).
constexpr std::int64_t kBar = 44000;

// A song with 4/4 beats and running playback objects, ready before a bridge or feed is built on
// it.
struct StructureSong : Song {
    StructureSong() {
        (void)noteEntries->setTimeSignature(4, 4);
        // 64 stored beats 5500 frames apart with a downbeat on every 8th: 8 bars starting at 0,
        // 44000, up to 308000, which count as 4 beats each because two stored beats make one
        // counted beat.
        addBeats(*noteEntries, 0, kBar / 8, 64, 8);
        startPlayback();
    }
    // Makes a new bridge per call over the song's shared storages and playback. The null output
    // with a manual clock lets auditions run without a sound device.
    std::shared_ptr<TeskSongStructureEnvironmentBridge> bridge() {
        return std::make_shared<TeskSongStructureEnvironmentBridge>(
            audioPath, playback, songStructure, noteEntries,
            TeskSongStructureEnvironmentBridge::deviceFreezers(
                ZOLTAudio::AudioOutput::makeNull(44100, 512, ZOLTAudio::AudioOutput::NullClock::manual)));
    }
    // The index is zero-based and must be below the number of downbeats. The downbeats are looked
    // up again on each call, so the answer reflects edits made since the last one.
    std::uint64_t bar(std::size_t i) const { return downbeats(*noteEntries)[i]->eventId(); }
};

TEST(SongStructureEnvironment, AdjustmentsMapToTheNeighbouringDownbeats) {
    StructureSong song;
    ASSERT_TRUE(song.playback);
    auto bridge = song.bridge();
    const auto total = song.playback->totalFrames();
    struct Case {
        std::size_t bar;
        double adjustment;
        std::int64_t frame;
    };
    // An adjustment of 0.5 is the whole way to the neighbouring downbeat, so the shift is twice
    // the adjustment times that bar's length: -0.25 on bar index 3 gives 132000 - 22000 = 110000.
    // At the ends the start and the end of the song stand in for the missing neighbour, and NaN
    // leaves the bar where it is.
    const Case cases[] = {
        {3, 0, 3 * kBar},
        {3, -0.5, 2 * kBar},
        {3, 0.5, 4 * kBar},
        {3, -0.25, 110000},
        {3, 0.25, 154000},
        {0, -0.5, 0},
        {7, 0.5, total},
        {3, 1.0, 5 * kBar},  // beyond ±0.5 extrapolates
        {3, std::nan(""), 3 * kBar},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bridge->adjustedLocation(song.bar(c.bar), c.adjustment), c.frame) << c.bar << " " << c.adjustment;
    // An identifier that names no bar gives frame 0, which is also a valid location, so the result
    // alone does not tell the two apart.
    EXPECT_EQ(bridge->adjustedLocation(987654, 0.25), 0);
}

TEST(SongStructureEnvironment, SectionsAndBarsEditTheStoragesAsOneUndoStepEach) {
    StructureSong song;
    auto bridge = song.bridge();
    UndoHarness undo(song.noteEntries, song.songStructure);

    const auto section = bridge->createSectionAtBarWithId(song.bar(2));
    ASSERT_NE(section, kNotFound);
    EXPECT_EQ(undo.steps, 1);
    ASSERT_EQ(song.songStructure->sectionEntries().size(), 1u);
    EXPECT_EQ(song.songStructure->sectionEntries()[0]->location(), 2 * kBar);

    // Renaming returns a new identifier and retires the old one; callers have to carry on with the
    // returned value, as the deletion at the end does.
    const auto renamed = bridge->setTitle("Chorus", "chorus", section);
    ASSERT_NE(renamed, kNotFound);
    EXPECT_EQ(undo.steps, 2);
    EXPECT_EQ(song.songStructure->sectionEntries()[0]->colorString(), "named:chorus");
    EXPECT_EQ(bridge->setTitleForSectionWithId(section, "stale"), kNotFound) << "the old identifier is gone";
    EXPECT_EQ(bridge->setColorNameForSectionWithId(123456, "verse"), kNotFound);
    // The two refused edits above must not leave empty undo steps behind.
    EXPECT_EQ(undo.steps, 2);

    // Bar identifiers and section identifiers come from different storages: a bar's
    // number is never taken for a section.
    bridge->deleteSectionWithId(song.bar(2));
    EXPECT_EQ(song.songStructure->sectionEntries().size(), 1u);
    EXPECT_EQ(bridge->createSectionAtBarWithId(999999), kNotFound);

    // A bar move is one step; undo restores the bar line.
    const auto before = song.noteEntries->beatEntries();
    // A quarter is half of the way to the next downbeat: 176000 + 22000 = 198000.
    const auto moved = bridge->applyAdjustment(0.25, song.bar(4));
    ASSERT_NE(moved, kNotFound);
    EXPECT_EQ(undo.steps, 3);
    EXPECT_EQ(downbeats(*song.noteEntries)[4]->location(), 4 * kBar + kBar / 2);
    undo.undo->undo();
    EXPECT_EQ(downbeats(*song.noteEntries)[4]->location(), 4 * kBar);
    // Undo has to bring back the same number of stored beats as well as the bar line, since a move
    // may respace the beats around it.
    EXPECT_EQ(song.noteEntries->beatEntries().size(), before.size());

    EXPECT_EQ(bridge->getNumberOfBeatsForBarWithId(song.bar(1)), 4);
    // Changing the beat count can replace the bar's downbeat, so the next query uses the returned
    // identifier instead of the earlier one.
    const auto respaced = bridge->setNumberOfBeats(3, song.bar(1));
    ASSERT_NE(respaced, kNotFound);
    EXPECT_EQ(bridge->getNumberOfBeatsForBarWithId(respaced), 3);
    // Identifiers that no longer name a bar are answered without touching the song.
    const auto steps = undo.steps;
    EXPECT_EQ(bridge->getNumberOfBeatsForBarWithId(999999), 0);
    EXPECT_EQ(bridge->setNumberOfBeats(2, 999999), kNotFound);
    EXPECT_EQ(bridge->applyAdjustment(0.1, 999999), kNotFound);
    EXPECT_EQ(undo.steps, steps);

    bridge->deleteSectionWithId(renamed);
    EXPECT_TRUE(song.songStructure->sectionEntries().empty());
}

TEST(SongStructureEnvironment, SeeksAndAuditionsThroughTheRealPlayback) {
    StructureSong song;
    auto bridge = song.bridge();
    bridge->seekToBarWithId(song.bar(5));
    EXPECT_EQ(song.playback->currentFrame(), 5 * kBar);
    // An unknown bar leaves the playhead where the previous seek put it, at 220000, instead of
    // sending it to 0.
    bridge->seekToBarWithId(424242);
    EXPECT_EQ(song.playback->currentFrame(), 5 * kBar);

    song.playback->startFilePlaying();
    Platform::drainMainQueue();
    bridge->auditionAdjustment(0.0, song.bar(2));
    EXPECT_FALSE(song.playback->isPlaying()) << "an audition stops playback first";
    auto freezer = bridge->freezer();
    ASSERT_TRUE(freezer);
    EXPECT_TRUE(freezer->isPlaying());
    // A second audition with another adjustment reuses the freezer, and ending the audition stops
    // it without discarding it, so a later audition can start it again.
    bridge->auditionAdjustment(0.5, song.bar(2));
    EXPECT_EQ(bridge->freezer(), freezer) << "made once";
    bridge->endAdjustmentAuditionsForBarId(song.bar(2));
    EXPECT_FALSE(freezer->isPlaying());
    bridge->auditionAdjustment(-0.5, song.bar(2));
    EXPECT_TRUE(freezer->isPlaying());
    bridge->endAdjustmentAuditionsForBarId(0);
}

TEST(SongStructureEnvironment, BarLocationWaveformSplitsAtTheDownbeat) {
    StructureSong song;
    auto bridge = song.bridge();
    auto segment = bridge->beatAdjustmentWaveformFor(song.bar(0));
    // 512 values, split evenly: indices 0 to 255 cover the audio before the downbeat and 256 to
    // 511 the audio after it.
    ASSERT_EQ(segment->waveform().size(), 512u);
    // The first bar has nothing before it: the first half covers no audio.
    EXPECT_EQ(*std::max_element(segment->waveform().begin(), segment->waveform().begin() + 256), 0.0);
    EXPECT_GT(*std::max_element(segment->waveform().begin() + 256, segment->waveform().end()), 0.3);
    auto middle = bridge->beatAdjustmentWaveformFor(song.bar(3));
    EXPECT_GT(*std::max_element(middle->waveform().begin(), middle->waveform().begin() + 256), 0.3);
    // An unknown bar still gives a segment object, with no values in it, so the result can be
    // dereferenced without a null check.
    EXPECT_TRUE(bridge->beatAdjustmentWaveformFor(31337)->waveform().empty());
}

// Keeps what the feed sends, in order of arrival, so tests can count the calls and compare
// successive pushes. The editing actions are empty because they are not part of what the feed
// reports.
class RecordingStructureController : public TeskSongStructure::TeskSongStructureControllerActions {
public:
    std::vector<std::pair<std::vector<Section>, std::vector<Bar>>> pushes;
    std::vector<std::uint64_t> playingBars;
    int seeksToBeginning = 0;
    void replace(const std::vector<Section>& s, const std::vector<Bar>& b) override { pushes.push_back({s, b}); }
    void reflectSeekToBeginning() override { ++seeksToBeginning; }
    void reflectPlayingBar(std::uint64_t bar) override { playingBars.push_back(bar); }
    void createNewSection() override {}
    void deleteSection() override {}
    void editSelectedBar() override {}
    void editBeatCountForSelectedBar() override {}
};

// The feed of the song's structure into a controller of the test's own.
TeskSongStructureBridge feedInto(StructureSong& song, std::shared_ptr<RecordingStructureController> controller) {
    return TeskSongStructureBridge(song.audioPath, std::move(controller), song.playback, song.playback,
                                   song.songStructure, song.noteEntries, {nullptr});
}

// What the feed computes reaches its controller.
void settle(TeskSongStructureBridge& feed) {
    // The order matters: the computations must be finished before the queue is drained, or their
    // results would be posted after the drain and the push would be missed.
    feed.waitForComputations();
    Platform::drainMainQueue();
}

TEST(SongStructureFeed, PushesSectionsAndBarsAfterEveryChange) {
    StructureSong song;
    auto controller = std::make_shared<RecordingStructureController>();
    auto feed = feedInto(song, controller);
    settle(feed);
    ASSERT_EQ(controller->pushes.size(), 1u);
    // This copies the pair, so the values stay valid when a later push makes the recording vector
    // reallocate.
    auto [sections, bars] = controller->pushes.back();
    ASSERT_EQ(bars.size(), 8u);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        EXPECT_EQ(bars[i].index, std::int64_t(i + 1));
        EXPECT_EQ(bars[i].waveform.size(), 128u);
    }
    ASSERT_EQ(sections.size(), 1u);
    ASSERT_TRUE(sections[0].asUnassigned());
    EXPECT_EQ(sections[0].bars().size(), 8u);
    EXPECT_EQ(feed.waveformFileReads(), 1) << "one opening for all the bars";

    // A section from bar 3, coloured by RGBA: the unassigned bars 1-2 first.
    auto entry = song.songStructure->newSectionEntry();
    entry->setLocation(2 * kBar);
    entry->setName(std::string("Verse"));
    entry->setColorString("rgba:00FF00FF");
    song.songStructure->addSectionEntry(entry);
    settle(feed);
    ASSERT_EQ(controller->pushes.size(), 2u);
    // The section starts at bar index 2, so 2 bars stay unassigned and 6 go to the section. An
    // RGBA colour that is no named theme comes out as the theme "other".
    sections = controller->pushes.back().first;
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_TRUE(sections[0].asUnassigned());
    EXPECT_EQ(sections[0].bars().size(), 2u);
    ASSERT_TRUE(sections[1].asAssigned());
    EXPECT_EQ(sections[1].asAssigned()->theme, TeskSongStructure::SectionTheme::other);
    EXPECT_EQ(sections[1].bars().size(), 6u);
    EXPECT_EQ(feed.waveformFileReads(), 1) << "unchanged bars come from the cache";
}

// While an analysis holds a decode of the recording, the bars read its samples
// (the same values as from the file itself) and open nothing more; the feed lets
// the decode go when an analysis finishes, after the pushes asked for before.
TEST(SongStructureFeed, ReadsTheBarsThroughTheAnalysissDecodeUntilItFinishes) {
    StructureSong song;
    auto& center = Platform::NotificationCenter::defaultCenter();
    auto own = std::make_shared<RecordingStructureController>();
    {
        // The reference run without a shared decode. Its scope ends the feed before the analysis
        // starts, so it neither joins that decode nor reacts to the later bar move.
        auto feed = feedInto(song, own);
        settle(feed);
        EXPECT_FALSE(feed.holdsRecordingShare()) << "no decode is held: none is started";
    }
    ASSERT_EQ(own->pushes.size(), 1u);

    auto analysis = ZOLTAudio::SharedAudioDecode::make(song.audioPath);
    auto controller = std::make_shared<RecordingStructureController>();
    auto feed = feedInto(song, controller);
    settle(feed);
    ASSERT_EQ(controller->pushes.size(), 1u);
    EXPECT_EQ(controller->pushes[0].second, own->pushes[0].second);
    EXPECT_TRUE(feed.holdsRecordingShare());
    EXPECT_EQ(analysis->fileOpenCount(), 1);
    EXPECT_EQ(analysis->decodeCount(), 1);

    // The analysis's own share goes first; a bar moved then still reads the decode.
    auto watch = ZOLTAudio::SharedAudioDecode::join(song.audioPath);
    analysis.reset();
    ASSERT_TRUE(song.noteEntries->setLocationOfBarEntry(song.bar(3), 3 * kBar + 500, song.playback->totalFrames()));
    // Posted before settling, while the push for the moved bar may still be pending: that push
    // must get its samples from the decode before the feed releases it.
    center.post(TeskMusicInformationRetrievalDidFinishProcessingNotification, nullptr);
    settle(feed);
    EXPECT_FALSE(feed.holdsRecordingShare());
    ASSERT_EQ(controller->pushes.size(), 2u);
    // Bar index 2 did not move itself, but it ends where bar 3 begins, so its range grew from
    // 132000 to 132500 and its waveform changed.
    EXPECT_NE(controller->pushes[1].second[2].waveform, controller->pushes[0].second[2].waveform);
    EXPECT_EQ(watch->fileOpenCount(), 1) << "the moved bars read the decode";
    // This counts rounds of reading, one per push that needed new waveforms, even when the samples
    // come from the shared decode and the file is not opened again.
    EXPECT_EQ(feed.waveformFileReads(), 2);
}

TEST(SongStructureFeed, TheUnassignedSectionNeverTakesASectionsNumber) {
    StructureSong song;
    // Section ids start at 0 in their own storage; downbeat ids also start at 0.
    std::shared_ptr<TeskSectionEntry> late;
    for (std::int64_t bar : {6, 7}) {
        late = song.songStructure->newSectionEntry();
        late->setLocation(bar * kBar);
        late->setName(std::string("Outro"));
        song.songStructure->addSectionEntry(late);
    }
    // Without this collision the test would prove nothing: an unassigned section numbered after
    // its first bar would then share the last section's identifier. If numbering in the storages
    // changes, the fixture has to be adapted.
    ASSERT_EQ(late->eventId(), song.bar(0)) << "the fixture is meant to collide";
    // No recording is given, since only identifiers and bar counts are checked here.
    BarWaveformSegmentGenerator waveforms(std::nullopt, song.noteEntries, song.playback->totalFrames(), 4);
    auto values = songStructureValues(*song.songStructure, *song.noteEntries, waveforms);
    ASSERT_EQ(values.sections.size(), 3u);
    EXPECT_NE(values.sections[0].id(), values.sections[1].id());
    EXPECT_NE(values.sections[0].id(), values.sections[2].id());
    EXPECT_EQ(values.sections[0].bars().size(), 6u);
}

TEST(SongStructureFeed, FollowsThePlayheadAndTheReturnToTheStart) {
    StructureSong song;
    auto controller = std::make_shared<RecordingStructureController>();
    auto feed = feedInto(song, controller);
    // The current bar is reported while the feed is being built, before any queue is drained.
    ASSERT_EQ(controller->playingBars.size(), 1u);
    EXPECT_EQ(controller->playingBars[0], song.bar(0));
    song.playback->seekToFrame(3 * kBar + 10);
    Platform::drainMainQueue();
    EXPECT_EQ(controller->playingBars.back(), song.bar(3));
    const auto count = controller->playingBars.size();
    song.playback->seekToFrame(3 * kBar + 20);  // same bar: nothing new
    Platform::drainMainQueue();
    EXPECT_EQ(controller->playingBars.size(), count);
    song.playback->seekToFrame(0);
    Platform::drainMainQueue();
    // The count is 1 after the seek back, so starting out at frame 0 was not reported as a return
    // to the beginning.
    EXPECT_EQ(controller->seeksToBeginning, 1);
    EXPECT_EQ(controller->playingBars.back(), song.bar(0));
    // Lets the computations begun with the feed finish and deliver before the controller and song
    // go away.
    settle(feed);
}

}  // namespace
