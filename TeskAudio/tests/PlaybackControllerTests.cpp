/*
 * Checks the playback controller from the outside: what it plays, where the playhead stands, what
 * it tells its observers and what it saves. A harness builds the controller over a generated song,
 * a null audio device and a test clock, so audio advances when a test pulls buffers and the frame
 * timer fires when a test advances the clock. Notifications and delegate messages land in one
 * shared list, which each check empties before the next step. Tests that watch the moving playhead
 * must pull audio first and advance the clock second, because the timer reports what the device
 * has already heard.
 */
#include <thread>
#include <chrono>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Platform/Dispatch.h"
#include "Platform/JSON.h"
#include "PlaybackSettingsTestSupport.h"
#include "PlaybackTestSupport.h"
#include "TeskAudio/AudioEngine/MIDIOutputUnit.h"
#include "TeskAudio/AudioEngine/TeskAudioFreezer.h"
#include "TeskAudio/PlaybackController/TeskPlaybackController.h"
#include "TeskAudio/PlaybackController/ZOLTTeskError.h"

using namespace TeskAudio;
using namespace TeskAudioTests;
using namespace std::chrono_literals;

namespace {

// Most expected frames below follow from this rate: a quarter second is 11025 frames, half a
// second 22050, and the last frame of a one-second song is 44099.
constexpr double kRate = 44100;
// At 44100 frames a second one block lasts about 11.6 ms.
constexpr std::uint32_t kBlock = 512;

// What the document hears, in order: notifications ("n:") and delegate messages ("d:").
struct Recorder final : TeskPlaybackControllerDelegate {
    // Both the delegate methods and the harness's notification observers append here, so the list
    // keeps the order between the two channels and not just within each.
    std::vector<std::string> events;
    void playbackControllerWillBeginPlayingAudio(TeskPlaybackController&) override { events.push_back("d:willBegin"); }
    void playbackControllerDidBeginPlayingAudio(TeskPlaybackController&) override { events.push_back("d:didBegin"); }
    void playbackControllerDidStopPlayingAudio(TeskPlaybackController&) override { events.push_back("d:didStop"); }
    void playbackControllerDidUpdateCurrentFrame(TeskPlaybackController&) override { events.push_back("d:didUpdate"); }
    void playbackControllerDidModifySettings(TeskPlaybackController&) override { events.push_back("d:settings"); }
};

// A controller over a song on a null device the test pulls by hand, with a
// test clock for the frame timer, its own defaults and notification centre.
struct Harness {
    // Members are destroyed in reverse order of declaration, so the song file, device and storage
    // declared up here are still present while the controller goes away.
    SongFile song;
    std::shared_ptr<Platform::TestClock> clock = Platform::TestClock::make();
    std::shared_ptr<ZOLTAudio::AudioOutput> device =
        ZOLTAudio::AudioOutput::makeNull(kRate, kBlock, ZOLTAudio::AudioOutput::NullClock::manual);
    std::shared_ptr<Platform::UserDefaults> defaults = Platform::UserDefaults::inMemory();
    // The controller gets this object's address through its options, so the centre has to be
    // declared before the controller and outlive it.
    Platform::NotificationCenter center;
    std::shared_ptr<TeskNoteEntryStorage> storage = std::make_shared<TeskNoteEntryStorage>();
    std::shared_ptr<TeskSelectedItemsController> selection = std::make_shared<TeskSelectedItemsController>(storage);
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<TeskPlaybackController> controller;
    // Declared after the recorder and the controller so that the subscriptions are dropped first.
    // Their callbacks capture the harness and write to the recorder.
    std::vector<Platform::Subscription> subscriptions;
    // Output buffers for manual rendering, one per channel. The constructor enlarges them when the
    // device's buffer is longer than kBlock.
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);

    // On the test's own device when it gives one.
    explicit Harness(double seconds = 3.0, float level = 0.1f, std::shared_ptr<ZOLTAudio::AudioOutput> output = nullptr)
        : song({std::vector<float>(std::size_t(kRate * seconds), level)}, kRate) {
        // Has to happen before the buffers are sized and before make(), which both read the
        // device.
        if (output) device = std::move(output);
        // Each pull asks for a whole device buffer per channel, so a device with 2048-frame
        // buffers would write past vectors left at 512.
        left.resize(std::max<std::size_t>(left.size(), device->bufferFrames()));
        right.resize(left.size());
        controller = make();
        // Only this first controller gets the recorder as its delegate. Controllers a test builds
        // later through make() send it nothing.
        controller->setDelegate(recorder);
        for (const char* name : {PlaybackInfoPlaybackWillBeginNotification, PlaybackInfoPlaybackDidBeginNotification,
                                 PlaybackInfoPlaybackDidEndNotification, PlaybackInfoDidUpdateCurrentFrameNotification,
                                 TeskPlaybackControllerDidExecuteMovementCommandNotification}) {
            // Observers are bound to this controller's sender because every controller from make()
            // shares the same centre.
            subscriptions.push_back(center.addObserver(name, controller->notificationSender(),
                                                       [this, name](const Platform::Notification&) {
                                                           recorder->events.push_back(std::string("n:") + name);
                                                       }));
        }
    }
    ~Harness() {
        // A test may end, or leave early through a failed ASSERT, while playback is running.
        // Stopping here ends it while the device, the clock and the recorder still exist.
        if (controller && controller->isPlaying()) controller->stopFilePlaying();
    }

    // Builds another controller over the same song, device, storage, selection and defaults. Tests
    // call it again to see what a second document picks up from the defaults, a settings file or
    // an archive.
    std::shared_ptr<TeskPlaybackController> make() {
        TeskPlaybackController::Options options;
        options.output = device;
        options.stretcher = StretcherSetting{};
        // Timer work runs on the calling thread inside clock->advance(), so a test can check its
        // effects on the very next line.
        options.scheduler = Platform::Scheduler{clock, Platform::immediateExecutor()};
        options.userDefaults = defaults;
        options.notificationCenter = &center;
        auto made = TeskPlaybackController::create(song.path(), storage, selection, std::move(options));
        // The streamed text is evaluated only when the expectation fails, so error() is not asked
        // of a result that holds a controller.
        EXPECT_TRUE(made) << made.error().debugDescription();
        (*made)->player()->fileReader()->setWaitsForAudio(true);
        return *made;
    }

    // One block here is one buffer of the device in use, which is not kBlock when the test
    // supplied its own device.
    void pull(int blocks = 1) {
        for (int i = 0; i < blocks; ++i) device->renderManually(left.data(), right.data(), device->bufferFrames());
    }
    // Swaps in an empty list and returns the old one, so each check sees just the events since the
    // previous take().
    std::vector<std::string> take() { return std::exchange(recorder->events, {}); }

    // The range is half open: location 10000 with length 10000 covers frames 10000 to 19999, and
    // 20000 is already outside.
    std::shared_ptr<TeskRegionEntry> addRegion(std::int64_t location, std::int64_t length) {
        auto region = storage->newVerseRegionEntry();
        region->setLocation(location);
        region->setLength(length);
        storage->addRegionEntry(region);
        return region;
    }
    // ASSERT_TRUE returns from this helper alone and not from the calling test, which carries on
    // with the failure recorded.
    void addMarkers(std::initializer_list<std::int64_t> locations) {
        for (auto location : locations) ASSERT_TRUE(storage->insertMarkerEntry(location));
    }
    void addChords(std::initializer_list<std::int64_t> locations) {
        for (auto location : locations) {
            auto chord = storage->newChordEntry();
            chord->setLocation(location);
            storage->addChordEntry(chord);
        }
    }
    // Pulses (eighth notes) every `spacing` frames, a downbeat every eight, in 4/4.
    void addBeats(std::int64_t spacing, int count) {
        // The beats are gathered first and handed over in one call, so observers of the tempo see
        // one change for the whole grid and not one for each beat.
        std::vector<std::shared_ptr<TeskBeatEntry>> beats;
        for (int i = 0; i < count; ++i) {
            auto beat = storage->newBeatEntry();
            beat->setLocation(i * spacing);
            // With a spacing of 11025 the downbeats fall on 0, 88200, 176400 and so on, so a bar
            // is 88200 frames, or two seconds. The count-in and region tests build on these
            // numbers.
            beat->setDownbeat(i % 8 == 0);
            beats.push_back(beat);
        }
        storage->addBeatEntriesFromArray(beats);
        // Stored after the beats as a separate change. The test of observed values counts on
        // exactly these two steps, beats and then signature.
        auto signature = storage->newTimeSignatureEntry();
        signature->setLocation(0);
        signature->setNumerator(4);
        signature->setDenominator(4);
        storage->addTimeSignatureEntry(signature);
    }
};

using Events = std::vector<std::string>;

}  // namespace

// Half a second is 22050 frames, a little over 43 blocks, which keeps the run to the end of the
// song short.
TEST(PlaybackController, NotificationOrderOnStartSeekStopAndEndOfFile) {
    Harness h(0.5);
    h.controller->startFilePlaying();
    EXPECT_TRUE(h.controller->isPlaying());
    // For each stage the notification comes before the delegate message, and both "will" events
    // come before either "did" event.
    EXPECT_EQ(h.take(), (Events{"n:PlaybackInfoPlaybackWillBeginNotification", "d:willBegin",
                                "n:PlaybackInfoPlaybackDidBeginNotification", "d:didBegin"}));

    // Playback is running here but no audio has been pulled, so the update can come only from the
    // seek itself.
    h.controller->seekToFrame(1000);
    EXPECT_EQ(h.take(), (Events{"n:PlaybackInfoDidUpdateCurrentFrameNotification", "d:didUpdate"}));
    h.controller->seekToFrame(1000);
    EXPECT_EQ(h.take(), Events{}) << "a seek to the stored frame tells nobody";

    h.controller->stopFilePlaying();
    EXPECT_FALSE(h.controller->isPlaying());
    // A timer left running would keep firing after playback has stopped.
    EXPECT_FALSE(h.controller->isFrameUpdateTimerActive());
    EXPECT_EQ(h.take(), (Events{"n:PlaybackInfoPlaybackDidEndNotification", "d:didStop"}));

    // Played to the end of the song: the player's end (on the main queue) stops playback.
    h.controller->seekToFrame(0);
    // The events of the rewind, and below those of the start, are thrown away so that the last
    // check sees the end of the song alone.
    h.take();
    h.controller->startFilePlaying();
    h.take();
    // By the clock, not a count of blocks: on a loaded machine the reader may
    // hand over its audio late, and blocks without it do not move the song on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The deadline turns a song that never ends into a failed expectation after 20 seconds instead
    // of a hang.
    while (h.controller->isPlaying() && std::chrono::steady_clock::now() < deadline) {
        h.pull();
        // The end is handled only when the main queue runs. Without the drain isPlaying() would
        // stay true until the deadline.
        Platform::drainMainQueue();
        // Gives the reader's thread a chance to deliver audio between pulls.
        std::this_thread::yield();
    }
    EXPECT_FALSE(h.controller->isPlaying());
    // Reaching the end tells the document the same two things, in the same order, as an explicit
    // stop.
    EXPECT_EQ(h.take(), (Events{"n:PlaybackInfoPlaybackDidEndNotification", "d:didStop"}));
}

// Whatever the request, a seek lands between frame 0 and the last frame, which is one less than
// the frame count.
TEST(PlaybackController, SeeksStayWithinTheSong) {
    Harness h(1.0);
    const std::int64_t last = h.controller->totalFrames() - 1;
    ASSERT_EQ(last, 44099);
    struct Case {
        const char* name;
        std::function<void(TeskPlaybackController&)> seek;
        std::int64_t frame;
    };
    // Seconds are multiplied by the rate, so 0.5 gives 22050, while setCurrentTime takes
    // milliseconds, so 250 gives 11025. The time 1e300 is far beyond a 64-bit frame number and
    // must be limited before it becomes one. A time that is not a number counts as the beginning.
    const Case cases[] = {
        {"frame inside", [](auto& c) { c.seekToFrame(1234); }, 1234},
        {"frame past the end", [](auto& c) { c.seekToFrame(1'000'000); }, last},
        {"negative frame", [](auto& c) { c.seekToFrame(-50); }, 0},
        {"largest frame", [](auto& c) { c.seekToFrame(std::numeric_limits<std::int64_t>::max()); }, last},
        {"time 0.5 s", [](auto& c) { c.seekToTime(0.5); }, 22050},
        {"time 0", [](auto& c) { c.seekToTime(0); }, 0},
        {"time past the end", [](auto& c) { c.seekToTime(1e300); }, last},
        {"time not a number", [](auto& c) { c.seekToTime(NAN); }, 0},
        {"negative time", [](auto& c) { c.seekToTime(-3); }, 0},
        {"end", [](auto& c) { c.seekToEnd(); }, last},
        {"beginning", [](auto& c) { c.seekToBeginning(); }, 0},
        {"milliseconds", [](auto& c) { c.setCurrentTime(250); }, 11025},
    };
    for (const auto& c : cases) {
        // 777 is not the answer to any case, so a seek that did nothing would show up as a
        // failure.
        h.controller->seekToFrame(777);
        c.seek(*h.controller);
        EXPECT_EQ(h.controller->currentFrame(), c.frame) << c.name;
        // The controller and its player each report a position, and both must have moved.
        EXPECT_EQ(h.controller->player()->currentFrame(), c.frame) << c.name;
    }
    // The controller reports times in milliseconds, although seekToTime() takes seconds.
    EXPECT_DOUBLE_EQ(h.controller->totalTime(), 1000.0);
    h.controller->seekToFrame(11025);
    EXPECT_DOUBLE_EQ(h.controller->currentTime(), 250.0);
    EXPECT_DOUBLE_EQ(h.controller->remainingTime(), 750.0);
    // Position is a fraction of the song: 11025 of 44100 frames is 0.25.
    EXPECT_DOUBLE_EQ(h.controller->position(), 0.25);
}

TEST(PlaybackController, AFileThatCannotBeOpenedIsABadAudioFile) {
    // The controller is put together by hand because the harness expects creation to succeed.
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    TeskPlaybackController::Options options;
    options.output = ZOLTAudio::AudioOutput::makeNull(kRate, kBlock, ZOLTAudio::AudioOutput::NullClock::manual);
    options.userDefaults = Platform::UserDefaults::inMemory();
    auto made = TeskPlaybackController::create("/nonexistent/song.wav", storage,
                                               std::make_shared<TeskSelectedItemsController>(storage), std::move(options));
    // The error can be read only from a failed result, so the test stops here if a controller came
    // back.
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().domain, ZOLTTeskErrorDomain);
    EXPECT_EQ(made.error().code, 0);
    EXPECT_EQ(made.error().localizedDescription, "Bad Audio File");
    EXPECT_EQ(made.error().recoverySuggestion, "There was an error while loading the audio file.");
    // The user-facing error wraps the lower-level cause instead of replacing it.
    EXPECT_TRUE(made.error().underlyingError);
}

// While playing, a marker less than a quarter second away is skipped, so that repeated commands
// get past a marker the playhead has just left or is about to reach. While stopped, a marker is
// passed over only when the playhead is exactly on it.
TEST(PlaybackController, MarkerSeekRules) {
    Harness h(3.0);
    const std::int64_t w = 11025;  // a quarter second
    const std::vector<std::int64_t> markers = {44100, 88200};
    struct Case {
        const char* name;
        bool playing;
        std::int64_t frame;
        std::int64_t previous;
        std::int64_t next;
    };
    // Frame 55124 is 11024 past the marker at 44100, inside the window, so "previous" falls
    // through to 0. Two frames later, at 55126, it returns 44100. Likewise from 77176 "next" skips
    // 88200 and gives 132299, the last frame of the three-second song. With no marker left on a
    // side, the answer is that end of the song.
    const Case cases[] = {
        {"stopped, just after a marker", false, 44100 + 100, 44100, 88200},
        {"stopped, on a marker", false, 44100, 0, 88200},
        {"playing, within the window after a marker", true, 44100 + w - 1, 0, 88200},
        {"playing, beyond the window after a marker", true, 44100 + w + 1, 44100, 88200},
        {"playing, within the window before a marker", true, 88200 - w + 1, 44100, 132299},
        {"stopped, after the last marker", false, 100000, 88200, 132299},
        {"stopped, before the first marker", false, 10, 0, 44100},
    };
    for (const auto& c : cases) {
        // Playback is toggled only when a case needs the other state. The rules read the frame
        // passed in, so where the playhead stands does not matter.
        if (c.playing != h.controller->isPlaying()) c.playing ? h.controller->startFilePlaying() : h.controller->stopFilePlaying();
        EXPECT_EQ(h.controller->previousMarkerToFrame(c.frame, markers), c.previous) << c.name;
        EXPECT_EQ(h.controller->nextMarkerToFrame(c.frame, markers), c.next) << c.name;
    }
    h.controller->stopFilePlaying();

    // The commands: no markers seek to the ends; with markers the playhead moves and the command is told.
    h.controller->seekToFrame(5000);
    // The storage has no markers yet. The list above was passed straight to the two queries and
    // never stored.
    h.controller->seekToNextMarker();
    EXPECT_EQ(h.controller->currentFrame(), 132299);
    h.controller->seekToPreviousMarker();
    EXPECT_EQ(h.controller->currentFrame(), 0);
    h.addMarkers({44100, 88200});
    h.controller->seekToFrame(50000);
    h.take();
    h.controller->seekToPreviousMarker();
    EXPECT_EQ(h.controller->currentFrame(), 44100);
    // The command is announced last, after whatever the seek itself reports. The text of this
    // notification's name has no "Notification" at its end, unlike the others in this test.
    EXPECT_EQ(h.take().back(), "n:TeskPlaybackControllerDidExecuteMovementCommand");

    // Placing twice at one frame adds one marker.
    h.controller->seekToFrame(20000);
    h.controller->placeMarker();
    h.controller->placeMarker();
    // The locations come back in song order, although 20000 was added last.
    EXPECT_EQ(h.controller->allMarkerLocations(), (std::vector<std::int64_t>{20000, 44100, 88200}));
}

TEST(PlaybackController, ChordSeekRules) {
    Harness h(1.0);
    h.addChords({10000, 20000});
    // The two queries return nothing when there is no chord on that side, while the commands then
    // go to the beginning or the last frame of the song.
    struct Case {
        std::int64_t frame;
        std::optional<std::int64_t> before, after;
        std::int64_t previousCommand, nextCommand;
    };
    // A chord exactly at the frame is neither before nor after it: at 10000 there is nothing
    // before, but at 10001 the chord at 10000 counts.
    const Case cases[] = {
        {5000, std::nullopt, 10000, 0, 10000},
        {10000, std::nullopt, 20000, 0, 20000},
        {10001, 10000, 20000, 10000, 20000},
        {20000, 10000, std::nullopt, 10000, 44099},
        {30000, 20000, std::nullopt, 20000, 44099},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(h.controller->chordSeekLocationBeforeFrame(c.frame), c.before);
        EXPECT_EQ(h.controller->chordSeekLocationAfterFrame(c.frame), c.after);
        h.controller->seekToFrame(c.frame);
        h.controller->seekToPreviousChordLocation();
        EXPECT_EQ(h.controller->currentFrame(), c.previousCommand);
        // The previous command moved the playhead, so it is put back before the other direction is
        // tried.
        h.controller->seekToFrame(c.frame);
        h.controller->seekToNextChordLocation();
        EXPECT_EQ(h.controller->currentFrame(), c.nextCommand);
    }
}

TEST(PlaybackController, RegionSeekRules) {
    Harness h(1.0);
    const auto first = h.addRegion(10000, 10000);   // frames 10000 … 19999
    const auto second = h.addRegion(30000, 10000);  // frames 30000 … 39999
    struct Case {
        std::int64_t frame;
        std::optional<std::int64_t> before, after;
    };
    // The stops are the first and the last frame of each region, so 10000, 19999, 30000 and 39999.
    // The one at the frame itself does not count: from 19999 the neighbours are 10000 and 30000,
    // and from 30000 they are 19999 and 39999.
    const Case cases[] = {
        {5000, std::nullopt, 10000}, {10000, std::nullopt, 19999}, {15000, 10000, 19999}, {19999, 10000, 30000},
        {25000, 19999, 30000},       {30000, 19999, 39999},        {39999, 30000, std::nullopt},
        {42000, 39999, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(h.controller->regionSeekLocationBeforeFrame(c.frame), c.before) << c.frame;
        EXPECT_EQ(h.controller->regionSeekLocationAfterFrame(c.frame), c.after) << c.frame;
    }

    // From the last frame of the last region: nothing with that region active, the end without.
    h.controller->seekToFrame(39999);
    // The same command is tried twice from frame 39999, so the active region is the one difference
    // between staying put and going to the last frame of the song.
    h.controller->setActiveRegion(second);
    h.controller->seekToNextRegionLocation();
    EXPECT_EQ(h.controller->currentFrame(), 39999);
    h.controller->setActiveRegion(nullptr);
    h.controller->seekToNextRegionLocation();
    EXPECT_EQ(h.controller->currentFrame(), 44099);

    // With a region active, the active region follows the playhead.
    h.controller->seekToFrame(15000);
    h.controller->setActiveRegion(first);
    // Two steps are needed because the last frame of the region is a stop of its own. Only the
    // second step crosses into the next region and changes the active one.
    h.controller->seekToNextRegionLocation();  // to 19999, still in the first
    h.controller->seekToNextRegionLocation();  // to 30000
    EXPECT_EQ(h.controller->currentFrame(), 30000);
    EXPECT_EQ(h.controller->activeRegion(), second);
    h.controller->seekToPreviousRegionLocation();
    // Going back from 30000 stops at the last frame of the first region, not at its start.
    EXPECT_EQ(h.controller->currentFrame(), 19999);
    EXPECT_EQ(h.controller->activeRegion(), first);

    // Next and previous regions from the cursor or the active one.
    EXPECT_TRUE(h.controller->hasNextRegion());
    // The first region is the active one at this point, so one region follows and none comes
    // before.
    EXPECT_FALSE(h.controller->hasPreviousRegion());
    h.controller->selectNextRegion();
    EXPECT_EQ(h.controller->activeRegion(), second);
    // A region removed from the storage is no longer active.
    h.storage->removeRegionEntry(second);
    EXPECT_FALSE(h.controller->hasActiveRegion());

    // Renaming replaces the entry with a copy carrying the name.
    h.controller->renameRegionEntry(first, "Intro");
    const auto regions = h.storage->regionEntries();
    ASSERT_EQ(regions.size(), 1u);
    // The copy has a new event id, so code that keeps the old entry after a rename no longer holds
    // the stored one.
    EXPECT_NE(regions[0]->eventId(), first->eventId());
    EXPECT_EQ(regions[0]->name(), std::optional<std::string>("Intro"));
    EXPECT_EQ(regions[0]->range(), first->range());
}

TEST(PlaybackController, LoopingARegionWhilePlaying) {
    Harness h(2.0);
    const auto first = h.addRegion(10000, 10000);
    const auto second = h.addRegion(30000, 10000);
    h.controller->seekToFrame(15000);
    // Making a region active before playback starts is enough for playback to loop it.
    h.controller->setActiveRegion(first);
    h.controller->startFilePlaying();
    EXPECT_TRUE(h.controller->isLooping());
    EXPECT_EQ(h.controller->loopRange(), first->range());
    EXPECT_TRUE(h.controller->isLoopEnabled());
    EXPECT_EQ(h.controller->currentFrame(), 15000) << "a playhead inside the region stays";
    // While a loop is on, scrubbing is confined to it: 12000 lies within 10000 to 19999 and 25000
    // does not.
    EXPECT_TRUE(h.controller->playheadCanScrubToFrame(12000));
    EXPECT_FALSE(h.controller->playheadCanScrubToFrame(25000));

    // Selecting another region moves the loop; none stops looping.
    h.selection->selectRegionEntry(second);
    // The change has to reach the player as well, since it is what repeats the audio.
    EXPECT_EQ(h.controller->player()->loopRange(), (ZOLTAudio::FrameRange{30000, 10000}));
    h.selection->selectRegionEntry(nullptr);
    EXPECT_FALSE(h.controller->isLooping());
    h.controller->stopFilePlaying();
    // The loop range goes back to empty on stop, so a later start does not pick up the old loop.
    EXPECT_EQ(h.controller->loopRange(), (TeskFrameRange{0, 0}));

    // A loop start outside the region moves the playhead to its start; loop in range only while stopped.
    h.controller->seekToFrame(1000);
    h.controller->startFileLoopingInRange({30000, 5000});
    // The playhead stood at 1000, outside the range 30000 to 34999, so the loop starts from its
    // first frame.
    EXPECT_EQ(h.controller->currentFrame(), 30000);
    h.controller->startFileLoopingInRange({10000, 5000});
    EXPECT_EQ(h.controller->loopRange(), (TeskFrameRange{30000, 5000})) << "ignored while playing";
    h.controller->stopFilePlaying();
    EXPECT_FALSE(h.controller->isLooping()) << "a stopped loop's empty range loops nothing";

    // Looping from the start with no region ahead plays without a loop.
    h.controller->seekToFrame(50000);
    // The second region ends at 39999, behind the playhead at 50000, so there is nothing to loop
    // and playback starts plainly.
    h.controller->startFileLoopingFromStart(true);
    EXPECT_TRUE(h.controller->isPlaying());
    EXPECT_FALSE(h.controller->isLooping());
}

TEST(PlaybackController, LevelsMuteAndSettingsMessages) {
    Harness h;
    TeskAudioFreezer* freezer = h.controller->freezer().get();
    ASSERT_TRUE(freezer);
    auto& player = *h.controller->player();
    h.take();

    // One volume has three destinations: the player, the freezer that makes the scrub sound, and
    // the stored defaults. The document is still told just once.
    h.controller->setPlaybackVolume(0.5);
    EXPECT_EQ(h.take(), Events{"d:settings"});
    EXPECT_FLOAT_EQ(player.playbackLevel(), 0.5f);
    EXPECT_FLOAT_EQ(freezer->outputVolume(), 0.5f);
    EXPECT_EQ(h.defaults->doubleForKey(kTeskPlaybackVolumeDefaultsKey), 0.5);
    h.controller->setPlaybackVolume(0.5);
    h.controller->setPlaybackVolume(NAN);
    EXPECT_EQ(h.take(), Events{}) << "an unchanged or meaningless volume tells nobody";
    // -1 is limited to 0 and is a change. -2 is limited to 0 as well, which by then is the current
    // value, so the two calls give a single message.
    h.controller->setMetronomePlaybackVolume(-1);
    h.controller->setMetronomePlaybackVolume(-2);
    EXPECT_EQ(h.take(), Events{"d:settings"}) << "volumes below 0 are 0";
    EXPECT_DOUBLE_EQ(player.metronomePlaybackLevel(), 0.0);

    // Muting sends 0 to the player and the freezer but leaves the chosen volume alone, which is
    // how the second toggle can bring back 0.5.
    h.controller->toggleMutePlayback();
    EXPECT_FLOAT_EQ(player.playbackLevel(), 0.0f);
    EXPECT_FLOAT_EQ(freezer->outputVolume(), 0.0f);
    h.controller->toggleMutePlayback();
    EXPECT_FLOAT_EQ(player.playbackLevel(), 0.5f);
    EXPECT_FLOAT_EQ(freezer->outputVolume(), 0.5f);

    // Notes sound through two paths, the player and the interactive MIDI output, and both must
    // follow the same level.
    h.controller->setNoteEntryPlaybackVolume(0.25);
    EXPECT_DOUBLE_EQ(player.noteEntryPlaybackLevel(), 0.25);
    EXPECT_DOUBLE_EQ(h.controller->midiOutput()->playbackLevel(), 0.25);
    h.controller->setNoteEntryPlaybackMuted(true);
    EXPECT_DOUBLE_EQ(player.noteEntryPlaybackLevel(), 0.0);
    EXPECT_DOUBLE_EQ(h.controller->midiOutput()->playbackLevel(), 0.0);
    h.controller->setMetronomePlaybackVolume(0.75);
    EXPECT_DOUBLE_EQ(player.metronomePlaybackLevel(), 0.75);
    // The two messages belong to the note-entry and metronome volumes. The two mute toggles and
    // the note mute in between changed levels without a settings message.
    EXPECT_EQ(h.take(), (Events{"d:settings", "d:settings"}));

    // Louder than unity is kept, up to the maximum the saved settings hold, and
    // saved as played.
    h.controller->setMetronomePlaybackVolume(1.5);
    EXPECT_DOUBLE_EQ(player.metronomePlaybackLevel(), 1.5);
    h.controller->setMetronomePlaybackVolume(1e6);
    // One million is cut to the maximum, whereas 2.5 below is kept as it is.
    EXPECT_DOUBLE_EQ(h.controller->metronomePlaybackVolume(), TeskPlaybackSettings::kMaximumVolume);
    h.controller->setMetronomePlaybackVolume(2.5);
    EXPECT_EQ(h.controller->settings().metronomePlaybackVolume, 2.5);
    h.controller->setMetronomePlaybackVolume(0.75);
    // Drops the messages of the volume changes above, so that the count further down covers the
    // metronome and count-in setters alone.
    h.take();

    // Without the note output only the player's note level changes.
    h.controller->stopInteractiveMidiOutput();
    EXPECT_FALSE(h.controller->midiOutput());
    // The note volume and its mute are held by the controller, so they can change while there is
    // no output to receive them.
    h.controller->setNoteEntryPlaybackMuted(false);
    EXPECT_DOUBLE_EQ(player.noteEntryPlaybackLevel(), 0.25);
    h.controller->startInteractiveMidiOutput();
    ASSERT_TRUE(h.controller->midiOutput());
    EXPECT_TRUE(h.controller->midiOutput()->isRunning());
    // A newly started output takes over the current level, 0.25, and not a level of its own.
    EXPECT_DOUBLE_EQ(h.controller->midiOutput()->playbackLevel(), 0.25);

    // Metronome and count-in choices tell the document and are remembered.
    h.controller->setMetronomeEnabled(true);
    h.controller->setCountInMode(1);
    h.controller->setCountInDuration(2);
    h.controller->setCountInDuration(2);
    // Four calls give three messages, because the second setCountInDuration(2) changes nothing.
    EXPECT_EQ(h.take(), (Events{"d:settings", "d:settings", "d:settings"}));
    EXPECT_TRUE(h.defaults->boolForKey("metronomeEnabled"));
    EXPECT_EQ(h.defaults->integerForKey("countInDuration"), 2);

    // The volumes of a new document start from the remembered ones.
    auto again = h.make();
    EXPECT_DOUBLE_EQ(again->playbackVolume(), 0.5);
    // The note-entry volume was set to 0.25 above, yet the new controller starts at 1.0. Unlike
    // the playback volume, it is not carried over through the defaults.
    EXPECT_DOUBLE_EQ(again->noteEntryPlaybackVolume(), 1.0);
}

TEST(PlaybackController, CombinedPitchSplitsAtTheNearestSemitone) {
    Harness h;
    struct Case {
        double combined;
        std::int64_t semitones;
        double cents;
    };
    // The parts add up again as semitones plus cents / 100. Exact halves go to the even semitone:
    // 2.5 becomes 2 and +50 cents, while 3.5 becomes 4 and -50. The value -0.26 is nearest to 0
    // and leaves -26 cents.
    for (const Case& c : {Case{2.5, 2, 50}, Case{3.5, 4, -50}, Case{-0.26, 0, -26}, Case{-7.0, -7, 0}}) {
        h.controller->setCombinedPitchAdjustment(c.combined);
        EXPECT_EQ(h.controller->transpositionInterval(), c.semitones) << c.combined;
        EXPECT_DOUBLE_EQ(h.controller->pitchAdjustment(), c.cents) << c.combined;
        EXPECT_DOUBLE_EQ(h.controller->combinedPitchAdjustment(), c.combined);
    }
    // The scrub sound takes the same pitch.
    h.controller->setCombinedPitchAdjustment(2.5);
    h.controller->applySettingsToAudioFreezer(h.controller->freezer().get());
    // The freezer takes one value in semitones with the cents as its fraction, so 2 and +50 arrive
    // as 2.5.
    EXPECT_FLOAT_EQ(h.controller->freezer()->pitchShift(), 2.5f);
}

// The frame timer ticks at the screen's rate whatever the device's buffer (its
// observers draw the frame) and announces only a frame that moved: a device
// with short buffers moves it at every tick, one with long ones at some.
TEST(PlaybackController, FrameTimerTicksAtTheScreensRateAndAnnouncesMoves) {
    // Taken from the controller so that the test keeps stepping exactly one tick if the interval
    // changes.
    constexpr auto period = TeskPlaybackController::kFrameUpdateInterval;
    struct Case {
        double rate;
        std::uint32_t block;
        int buffersPerTick;  // pulled before each tick: what the device hears in a screen frame
    };
    // Every case pulls at least one buffer before each tick, from 512 frames up to 2048, so in
    // steady playback every tick finds a moved frame.
    for (const Case& c : {Case{kRate, kBlock, 1}, Case{48000, 512, 2}, Case{48000, 128, 6}, Case{kRate, 2048, 1}}) {
        SCOPED_TRACE(std::to_string(c.block) + " frames at " + std::to_string(c.rate));
        Harness h(3.0, 0.1f, ZOLTAudio::AudioOutput::makeNull(c.rate, c.block, ZOLTAudio::AudioOutput::NullClock::manual));
        std::vector<Platform::Clock::Instant> ticks;
        // Each announcement is stamped with the test clock, which makes it possible to check the
        // spacing of the ticks and not just their number.
        auto subscription = h.controller->keyChanges().observe([&](TeskPlaybackKey key) {
            if (key == TeskPlaybackKey::currentFrame) ticks.push_back(h.clock->now());
        });
        // The repeated start, stop and loop commands are there to provoke a second timer, which
        // would announce frames twice.
        h.controller->startFilePlaying();
        h.controller->stopFilePlaying();
        h.controller->startFilePlaying();
        h.controller->startEntireFileLooping();
        EXPECT_EQ(h.clock->scheduledCount(), 1u) << "one timer however often playback starts";
        // Time passes but no audio is pulled, so the timer ticks throughout this second with a
        // playhead that stands still.
        h.clock->advance(1s);
        EXPECT_LE(ticks.size(), 1u) << "nothing heard, nothing moved after the frame it starts from";
        ticks.clear();

        // Past the stretcher's lead, what is heard before each tick moves the frame.
        for (int i = 0; i < 200 && ticks.empty(); ++i) {
            // The pull comes before the clock step because the tick inside advance() reports audio
            // that has already been heard.
            h.pull(c.buffersPerTick);
            h.clock->advance(period);
        }
        // The loop above gives up after 200 rounds, so a playhead that never moves fails here
        // instead of looping forever.
        ASSERT_FALSE(ticks.empty()) << "the playhead moved";
        ticks.clear();
        for (int i = 0; i < 20; ++i) {
            h.pull(c.buffersPerTick);
            h.clock->advance(period);
        }
        ASSERT_EQ(ticks.size(), 20u) << "one announcement a tick, however many buffers it heard";
        // The spacing can be compared exactly because the test clock moves only in the steps it is
        // given.
        for (std::size_t i = 1; i < ticks.size(); ++i) EXPECT_EQ(ticks[i] - ticks[i - 1], period);
        h.clock->advance(period * 5);
        EXPECT_EQ(ticks.size(), 20u) << "ticks without a buffer heard announce nothing";

        h.controller->pauseFilePlaying();
        // Pausing takes the timer off the clock entirely, and resuming puts exactly one back.
        EXPECT_EQ(h.clock->scheduledCount(), 0u);
        h.controller->resumeFilePlaying();
        EXPECT_EQ(h.clock->scheduledCount(), 1u);
        h.controller->stopFilePlaying();
        ticks.clear();
        // Audio is pulled and time passes after the stop, so a forgotten timer would have had
        // every chance to announce something.
        h.pull(4);
        h.clock->advance(1s);
        EXPECT_TRUE(ticks.empty()) << "no ticks once stopped";
    }
}

// Drop-outs the device reports reach the views through the frame timer, and
// the log, at a limited rate.
TEST(PlaybackController, DropOutsAreCountedAndAnnounced) {
    Harness h;
    int announced = 0;
    auto subscription = h.controller->keyChanges().observe([&](TeskPlaybackKey key) {
        if (key == TeskPlaybackKey::dropOutCount) ++announced;
    });
    h.controller->startFilePlaying();
    // Four ordinary buffers and a tick give the baseline: normal playback counts no drop-outs.
    h.pull(4);
    h.clock->advance(100ms);
    EXPECT_EQ(h.controller->dropOutCount(), 0u);
    EXPECT_EQ(announced, 0);
    // The last argument marks the buffer as a drop-out, so the device reports three of them.
    for (int i = 0; i < 3; ++i) h.device->renderManually(h.left.data(), h.right.data(), kBlock, true);
    h.pull(2);
    // The device already knows about the drop-outs, but the controller's count stays at 0 until
    // its timer next fires.
    EXPECT_EQ(h.controller->dropOutCount(), 0u) << "read by the frame timer";
    h.clock->advance(100ms);
    EXPECT_EQ(h.controller->dropOutCount(), 3u);
    EXPECT_EQ(h.controller->player()->outputAudioUnit()->dropOutCount(), 3u);
    // Three drop-outs between two readings make one change from 0 to 3, hence one announcement.
    EXPECT_EQ(announced, 1) << "once per change";
    h.controller->stopFilePlaying();
}

TEST(PlaybackController, ScrubbingWhilePlayingResumesThroughTheScrubEnd) {
    Harness h;
    h.controller->seekToFrame(20000);
    h.controller->startFilePlaying();
    // Scrubbing hands the sound from the player to the freezer, so isPlaying() turns false
    // although playback was running.
    h.controller->startFileScrubbing();
    EXPECT_TRUE(h.controller->isScrubbing());
    EXPECT_TRUE(h.controller->isSeeking());
    EXPECT_FALSE(h.controller->isPlaying());
    EXPECT_TRUE(h.controller->freezer()->isPlaying());
    h.controller->setCurrentFrame(30000);
    EXPECT_EQ(h.controller->currentFrame(), 30000);
    h.take();
    // Playback was on before the scrub, so the play command ends the scrub and that alone resumes
    // it. The begin notifications are not sent a second time.
    h.controller->startFilePlaying();
    EXPECT_TRUE(h.controller->isPlaying());
    EXPECT_FALSE(h.controller->isScrubbing());
    EXPECT_FALSE(h.controller->freezer()->isPlaying());
    EXPECT_EQ(h.take(), Events{}) << "the play command does nothing more";
}

TEST(PlaybackController, TranscriptionCursorFollowsSeeks) {
    Harness h;
    h.controller->seekToFrame(5000);
    h.controller->setTranscriptionCursorEnabled(true);
    // Enabling the cursor places it at the playhead.
    EXPECT_EQ(h.controller->transcriptionCursorFrame(), 5000);
    h.controller->seekToFrame(9000);
    EXPECT_EQ(h.controller->cursorFrame(), 9000);
    // Moves the cursor away from the playhead, so that a second enable which placed it again would
    // be noticed.
    h.controller->setTranscriptionCursorFrame(100);
    h.controller->setTranscriptionCursorEnabled(true);
    EXPECT_EQ(h.controller->transcriptionCursorFrame(), 100) << "enabling again changes nothing";
    // This puts the playhead at 22050 while the cursor stays at 100. The two must differ for the
    // last check to show which one playback starts from.
    h.controller->seekToTime(0.5);
    EXPECT_EQ(h.controller->transcriptionCursorFrame(), 100) << "a seek by time leaves the cursor";
    // Playing starts at the cursor.
    h.controller->startFilePlaying();
    EXPECT_EQ(h.controller->currentFrame(), 100);
}

TEST(PlaybackController, TimeSignatureAndKey) {
    Harness h;
    // A song without a signature reports 0/0, so callers must expect a denominator of 0.
    EXPECT_EQ(h.controller->timeSignature().numerator(), 0);
    EXPECT_EQ(h.controller->timeSignature().denominator(), 0);
    EXPECT_FALSE(h.controller->songKeyTonicChord());
    h.addBeats(11025, 16);
    h.storage->setUseLegacyBeatFiltering(true);
    h.controller->setTimeSignature(ZOLTTimeSignature::timeSignatureWithNumerator(3, 4));
    const auto signatures = h.storage->timeSignatureEntries();
    // The 3/4 signature takes the place of the 4/4 one that addBeats() stored at frame 0, so one
    // entry remains and not two.
    ASSERT_EQ(signatures.size(), 1u);
    EXPECT_EQ(signatures[0]->location(), 0);
    EXPECT_EQ(h.controller->timeSignature().numerator(), 3);
    h.storage->setUseLegacyBeatFiltering(false);
    // With the legacy filtering off the setter is ignored, and 3/4 stays in force.
    h.controller->setTimeSignature(ZOLTTimeSignature::timeSignatureWithNumerator(6, 8));
    EXPECT_EQ(h.controller->timeSignature().numerator(), 3) << "only with legacy beat filtering";
    EXPECT_EQ(TeskPlaybackController::timeSignaturePresets().size(), 17u);
}

TEST(PlaybackController, SettingsFileRoundTripsAndBadFilesKeepTheSettings) {
    Harness h;
    // Frames that lie inside the harness's song.
    TeskPlaybackSettings s = unusualSettings();
    // The song has 132300 frames, so both positions can be applied unchanged and compared exactly
    // afterwards.
    s.currentFrame = 12345;
    s.transcriptionCursorFrame = 9876;
    h.controller->applySettings(s);
    EXPECT_EQ(h.controller->settings(), s);

    auto wrapper = h.controller->settingsFileWrapper();
    ASSERT_TRUE(wrapper);
    // A second controller reads the file, so equal settings show that the file carried them and
    // not the controller that wrote it.
    auto other = h.make();
    ASSERT_TRUE(other->readSettingsFromFileWrapper(**wrapper));
    EXPECT_EQ(other->settings(), s);

    struct Bad {
        const char* contents;
        std::optional<std::int64_t> code;
    };
    // The first text is valid JSON but not an object, which the controller rejects with its own
    // code, -1. The other two are not complete JSON, and their code is left open here.
    for (const Bad& bad : {Bad{"[1,2]", -1}, Bad{"{\"playbackVolume\":", std::nullopt}, Bad{"", std::nullopt}}) {
        auto status = other->readSettingsFromFileWrapper(*Platform::FileWrapper::regularFile(std::string_view(bad.contents)));
        ASSERT_FALSE(status) << bad.contents;
        if (bad.code) {
            EXPECT_EQ(status.error().code, *bad.code);
            EXPECT_EQ(status.error().localizedDescription,
                      "Could not load playback settings data. Please contact support to notify us of this issue.");
        }
        // A failed read must not apply part of a file: all settings stay as they were.
        EXPECT_EQ(other->settings(), s) << bad.contents;
    }
    EXPECT_FALSE(other->readSettingsFromFileWrapper(*Platform::FileWrapper::directory()));

    // Wrong types and out-of-range values reach the player checked.
    ASSERT_TRUE(other->readSettingsFromFileWrapper(*Platform::FileWrapper::regularFile(std::string_view(
        R"({"playbackSpeed":0,"countInDuration":70,"metronomeInstrumentIdentifier":99,"playbackVolume":[1]})"))));
    // Each unusable value is replaced by itself and the file is still accepted: speed 0 gives 1.0,
    // a count-in duration of 70 gives 2, instrument 99 gives 0, and the list given as a volume
    // gives 1.0.
    EXPECT_DOUBLE_EQ(other->playbackSpeed(), 1.0);
    EXPECT_DOUBLE_EQ(other->player()->playbackSpeed(), 1.0);
    EXPECT_EQ(other->countInDuration(), 2);
    EXPECT_EQ(other->metronomeInstrumentIdentifier(), 0);
    EXPECT_DOUBLE_EQ(other->playbackVolume(), 1.0);
    // Keys missing from the file do not keep their former values, so the position 12345 read
    // earlier is gone.
    EXPECT_EQ(other->currentFrame(), 0) << "an empty object resets the position too";
}

TEST(PlaybackController, KeyedArchiveRestoresWithItsFallbacks) {
    Harness h;
    h.controller->setPlaybackVolume(0.3);
    h.controller->setNoteEntryPlaybackVolume(0.6);
    h.controller->setPlaybackSpeed(0.5);
    h.controller->setCombinedPitchAdjustment(1.25);
    h.controller->setMetronomeEnabled(true);
    h.controller->setCountInMode(1);
    Platform::KeyedArchiver archiver;
    h.controller->encodeSettings(archiver);
    auto data = archiver.encodedData();
    ASSERT_TRUE(data);
    auto coder = Platform::KeyedUnarchiver::initForReadingFromData(*data);
    ASSERT_TRUE(coder);
    auto other = h.make();
    // Sets a value that differs from every archived one, so the fallback to 0.6 below cannot be
    // mistaken for a value left alone.
    other->setMetronomePlaybackVolume(0.9);
    other->decodeSettings(*coder);
    EXPECT_DOUBLE_EQ(other->playbackVolume(), 0.3);
    EXPECT_DOUBLE_EQ(other->noteEntryPlaybackVolume(), 0.6);
    EXPECT_DOUBLE_EQ(other->metronomePlaybackVolume(), 0.6) << "no metronome volume: the note-entry volume";
    EXPECT_DOUBLE_EQ(other->playbackSpeed(), 0.5);
    // The combined pitch 1.25 comes back as its two parts, 1 semitone and 25 cents.
    EXPECT_EQ(other->transpositionInterval(), 1);
    EXPECT_DOUBLE_EQ(other->pitchAdjustment(), 25);
    EXPECT_TRUE(other->isMetronomeEnabled());
    EXPECT_EQ(other->countInMode(), 1);

    // A speed of 0 keeps the current speed; an array where a number belongs counts as absent.
    Platform::KeyedArchiver odd;
    odd.encodeObject(0.0, "playbackSpeed");
    odd.encodeObject(std::vector<double>{0.1}, "playbackVolume");
    auto oddData = odd.encodedData();
    ASSERT_TRUE(oddData);
    auto oddCoder = Platform::KeyedUnarchiver::initForReadingFromData(*oddData);
    ASSERT_TRUE(oddCoder);
    other->decodeSettings(*oddCoder);
    // This differs from the settings file, where a speed of 0 becomes 1.0. Here the speed decoded
    // just before remains.
    EXPECT_DOUBLE_EQ(other->playbackSpeed(), 0.5);
    EXPECT_DOUBLE_EQ(other->playbackVolume(), 0.3) << "absent: the remembered volume";
}

// A 10-second song looped over a 4-second region at 0.75× with a 2-bar
// count-in: the playhead waits at the region start through the count-in (4 s
// of song played in 5.33 s), then moves at 0.75 frames per output frame and
// comes back to the region start after each pass.
TEST(PlaybackController, CountInLoopAndSlowSpeedGiveThePlayheadOverTime) {
    Harness h(10.0);
    const std::int64_t pulse = 11025;  // eighth notes at 120 beats per minute
    h.addBeats(pulse, 80);
    const auto region = h.addRegion(176400, 176400);  // 4 s … 8 s, a bar boundary
    h.controller->setMetronomeEnabled(true);
    h.controller->setCountInMode(1);
    h.controller->setCountInDuration(1);  // 2 bars
    h.controller->setPlaybackSpeed(0.75);
    h.controller->setActiveRegion(region);
    // The playhead is put inside the region but away from its start, so the check below can tell
    // whether the count-in moved it.
    h.controller->seekToFrame(200000);

    h.controller->startFilePlaying();
    EXPECT_EQ(h.controller->currentFrame(), 176400) << "a count-in starts at the region start";
    // A bar is 88200 frames, so two bars before the region start at 176400 is frame 0.
    EXPECT_EQ(h.controller->prerollDisplayFrame(), std::optional<std::int64_t>(0)) << "two bars of 88200 before";
    EXPECT_TRUE(h.controller->player()->preroll());
    EXPECT_FALSE(h.controller->playheadCanScrubToFrame(180000)) << "no scrubbing during the count-in";

    const auto& player = *h.controller->player();
    // Counted in output frames. The count-in covers 176400 song frames, which take 235200 output
    // frames at 0.75, and the player's and the device's delays come on top before the first region
    // frame is heard.
    const std::int64_t hold = std::int64_t(std::llround(176400 / 0.75)) + player.processingLatency() +
                              player.outputAudioUnit()->hardwareLatency();
    const std::int64_t loopOutput = std::int64_t(std::llround(176400 / 0.75));
    std::int64_t produced = 0;
    int wraps = 0;
    std::int64_t previous = 176400;
    // Runs through the count-in, one full pass of 235200 output frames and 88200 more. Those are
    // 66150 song frames at 0.75, not enough for a second pass, so exactly one wrap is expected.
    while (produced < hold + loopOutput + 88200) {
        h.pull();
        produced += kBlock;
        // The clock advances by the playing time of one block, about 11.6 ms, so the frame timer
        // keeps pace with the audio.
        h.clock->advance(std::chrono::nanoseconds(std::int64_t(1e9 * kBlock / kRate)));
        const std::int64_t frame = h.controller->currentFrame();
        ASSERT_GE(frame, 176400) << "after " << produced;
        ASSERT_LT(frame, 352800) << "after " << produced;
        // The comparison leaves a gap around the end of the count-in, from one block before it to
        // 2048 frames after it, where the playhead may be waiting or already moving.
        if (produced + std::int64_t(kBlock) < hold) {
            ASSERT_EQ(frame, 176400) << "during the count-in, after " << produced;
        } else if (produced > hold + 2048) {
            // 0.75 song frames per output frame, folded into the loop.
            const std::int64_t expected = 176400 + std::int64_t(0.75 * double(produced - hold)) % 176400;
            std::int64_t error = std::llabs(frame - expected);
            // Distance is measured around the loop. With the playhead at 176500 and 352700
            // expected, the plain difference is 176200, but across the loop point they are only
            // 200 frames apart.
            error = std::min(error, 176400 - error);
            ASSERT_LE(error, 1024) << "after " << produced << ": " << frame << " against " << expected;
        }
        // Only a fall of more than half the region counts as a wrap, so a small step backwards is
        // not taken for one.
        if (frame < previous - 88200) ++wraps;
        previous = frame;
    }
    EXPECT_EQ(wraps, 1) << "one pass of the loop completed";
    EXPECT_TRUE(h.controller->isPlaying());
    h.controller->stopFilePlaying();
    EXPECT_FALSE(h.controller->prerollDisplayFrame());
    for (const auto& beat : h.storage->beatEntries()) ASSERT_GE(beat->location(), 0) << "no artificial beats remain";
}

TEST(PlaybackController, SongKeyAndItsTransposedForm) {
    Harness h;
    EXPECT_FALSE(h.controller->songKey());
    auto key = h.storage->newKeyEntry();
    key->setLocation(0);
    key->setTonicChord(ZChord::chordWithString("C"));
    h.storage->addKeyEntry(key);
    int announced = 0;
    // Observing starts after the key was added, so the count covers transpositions alone.
    auto subscription = h.controller->keyChanges().observe([&](TeskPlaybackKey changed) {
        if (changed == TeskPlaybackKey::transposedSongKeyTonicChord) ++announced;
    });
    struct Case {
        std::int64_t transposition;
        const char* tonic;
    };
    // Transposition works in steps of twelve: 14 gives the same key as 2, and -13 the same as -1.
    for (const Case& c : {Case{0, "C"}, Case{2, "D"}, Case{-1, "B"}, Case{14, "D"}, Case{-13, "B"}}) {
        h.controller->setTranspositionInterval(c.transposition);
        ASSERT_TRUE(h.controller->transposedSongKeyTonicChord()) << c.transposition;
        EXPECT_EQ(*h.controller->transposedSongKeyTonicChord(), *ZChord::chordWithString(c.tonic)) << c.transposition;
    }
    // The song's own key is not touched by the transposition.
    EXPECT_EQ(*h.controller->songKeyTonicChord(), *ZChord::chordWithString("C"));
    // Makes sure that comparing chords can tell C from D, without which the checks above would
    // prove nothing.
    EXPECT_NE(*ZChord::chordWithString("C"), *ZChord::chordWithString("D"));
    // Five intervals were set, but the first was 0, the value already in force.
    EXPECT_EQ(announced, 4) << "each change of the transposition is announced for the transposed key";

    // Untransposed, a key keeps the spelling the song's chords have; transposed, the
    // tonic takes the usual spelling of the new key.
    for (const char* tonic : {"F#", "Gb", "D#m", "C#"}) {
        h.storage->replaceKeyEntriesInArray(h.storage->keyEntries(), {[&] {
                                                auto entry = h.storage->newKeyEntry();
                                                entry->setTonicChord(ZChord::chordWithString(tonic));
                                                return entry;
                                            }()});
        // Whole octaves lead back to the same tonic, so they must count as untransposed and keep
        // its spelling.
        for (std::int64_t transposition : {0, 12, -24}) {
            h.controller->setTranspositionInterval(transposition);
            ASSERT_TRUE(h.controller->transposedSongKeyTonicChord()) << tonic;
            const ZChord shown = *h.controller->transposedSongKeyTonicChord();
            // The roots are compared as text because F# and Gb are the same pitch, and the
            // spelling is the point here.
            EXPECT_EQ(shown.root().string(), ZChord::chordWithString(tonic)->root().string()) << tonic << " " << transposition;
        }
    }
    // The key left by the loop is C#, so one semitone up gives D.
    h.controller->setTranspositionInterval(1);
    EXPECT_EQ(*h.controller->transposedSongKeyTonicChord(), *ZChord::chordWithString("D"));
}

// With the metronome and a count-in the start snaps to the beat at or before
// the playhead and the count-in starts on a downbeat: the chosen number of
// bars back, counting the bar the start lies in.
TEST(PlaybackController, CountInStartsOnTheBarsBeforeTheSnappedBeat) {
    // The durations 0, 1 and 2 stand for one, two and four bars.
    struct Case {
        std::int64_t playhead;
        std::int64_t duration;
        std::int64_t start;
        std::int64_t countIn;
    };
    // Pulses lie 11025 apart and bars 88200. Playhead 200000 snaps back to pulse 18 at 198450, in
    // the bar that starts at 176400. For 400000 the start is pulse 36 at 396900 in the bar at
    // 352800, and counting that bar as the first of four leads back to 88200.
    const Case cases[] = {
        {200000, 0, 198450, 176400},  // inside a bar: its own downbeat counts as the first
        {200000, 1, 198450, 88200},   // two bars
        {176400, 0, 176400, 88200},   // on a downbeat: the whole bar before
        {400000, 2, 396900, 88200},   // four bars
    };
    for (const Case& c : cases) {
        Harness h(10.0);
        h.addBeats(11025, 80);
        h.controller->setMetronomeEnabled(true);
        h.controller->setCountInMode(1);
        h.controller->setCountInDuration(c.duration);
        h.controller->seekToFrame(c.playhead);
        h.controller->startFilePlaying();
        EXPECT_EQ(h.controller->currentFrame(), c.start) << c.playhead;
        EXPECT_EQ(h.controller->prerollDisplayFrame(), std::optional<std::int64_t>(c.countIn)) << c.playhead;
        h.controller->stopFilePlaying();
        EXPECT_FALSE(h.controller->prerollDisplayFrame());
        // Without the metronome there is no count-in.
        h.controller->setMetronomeEnabled(false);
        // The earlier start moved the playhead to the snapped beat, so it is placed again. Without
        // a count-in it then stays at this exact frame.
        h.controller->seekToFrame(c.playhead);
        h.controller->startFilePlaying();
        EXPECT_EQ(h.controller->currentFrame(), c.playhead);
        EXPECT_FALSE(h.controller->prerollDisplayFrame());
    }
}

TEST(PlaybackController, RegionEditsAtThePlayheadAndLiveResizeWhileLooping) {
    Harness h(10.0);
    h.addBeats(11025, 80);
    h.controller->seekToFrame(200000);
    h.controller->addChorusRegionAtCursor();
    auto regions = h.storage->regionEntries();
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<TeskChorusRegionEntry>(regions[0]));
    // The playhead at 200000 lies in the bar from 176400 to 264599.
    EXPECT_EQ(regions[0]->range(), (TeskFrameRange{176400, 88200})) << "the bar around the playhead";
    const auto chorus = regions[0];
    const auto verse = h.addRegion(44100, 44100);

    // Looping the chorus: "previous region" within a quarter second of the loop
    // start selects the region before; later in the loop it restarts the loop.
    h.controller->setActiveRegion(chorus);
    // 20000 frames into the loop is beyond the quarter second of 11025, so the first command
    // restarts the loop. That leaves the playhead at the loop start, inside the window, so the
    // second command moves to the region before.
    h.controller->seekToFrame(176400 + 20000);
    h.controller->startFilePlaying();
    ASSERT_TRUE(h.controller->isLooping());
    h.controller->seekToPreviousRegionLocation();
    EXPECT_EQ(h.controller->currentFrame(), 176400);
    EXPECT_EQ(h.controller->activeRegion(), chorus);
    h.controller->seekToPreviousRegionLocation();
    EXPECT_EQ(h.controller->activeRegion(), verse);
    // Playback goes on, and the player's loop moves to the newly selected region.
    EXPECT_EQ(h.controller->player()->loopRange(), (ZOLTAudio::FrameRange{44100, 44100}));
    h.controller->setActiveRegion(chorus);

    // A live resize moves the loop with it; its end makes the new entry active.
    h.controller->beginLiveResizeWithRegionEntry(chorus);
    h.controller->updateLiveResizeWithRange({176400, 132300});
    // The loop follows the dragged range before anything in the storage has changed.
    EXPECT_EQ(h.controller->loopRange(), (TeskFrameRange{176400, 132300}));
    auto resized = h.storage->copyOfRegionEntry(*chorus);
    resized->setLength(132300);
    // The stored entry is replaced before the resize is ended, so the entry that becomes active is
    // one the storage holds.
    h.storage->replaceRegionEntry(chorus, resized);
    h.controller->endLiveResizeWithNewEntry(resized);
    EXPECT_EQ(h.controller->activeRegion(), resized);
    // The resize range is empty again, and the loop now comes from the stored entry.
    EXPECT_EQ(h.controller->resizingLoopRange(), (TeskFrameRange{0, 0}));
    EXPECT_EQ(h.controller->player()->loopRange(), (ZOLTAudio::FrameRange{176400, 132300}));
    h.controller->stopFilePlaying();

    // Removing the region at the playhead clears it when it is the active one.
    h.controller->seekToFrame(200000);
    h.controller->removeRegionAtPlayhead();
    EXPECT_FALSE(h.controller->hasActiveRegion());
    // The resized chorus covered the playhead and was removed, while the verse remains.
    EXPECT_EQ(h.storage->regionEntries().size(), 1u);
}

// Views follow values through observeValue(): the value at once, then after
// each announcement of its key or of a key it depends on.
TEST(PlaybackController, ObservedValuesFollowTheirKeys) {
    Harness h(10.0);
    // The observers need only the read interface, so the controller is passed as its base type and
    // the pointer is shared.
    std::shared_ptr<PlaybackInfoManager> info = h.controller;
    std::vector<double> tempi;
    auto tempo = observeValue(info, TeskPlaybackKey::playbackTempo, [](const PlaybackInfoManager& c) {
                     return c.playbackTempo();
                 }).observe([&](double value) { tempi.push_back(value); });
    std::vector<std::int64_t> frames;
    auto frame = observeValue(info, TeskPlaybackKey::currentFrame, [](const PlaybackInfoManager& c) {
                     return c.currentFrame();
                 }).observe([&](std::int64_t value) { frames.push_back(value); });

    // Both observers are in place before anything changes, so the lists below hold the starting
    // value followed by every later announcement.
    h.addBeats(11025, 80);  // new beats announce the tempo
    h.controller->setPlaybackSpeed(0.5);
    h.controller->seekToFrame(4410);
    ASSERT_EQ(tempi.size(), 4u);  // at once, beats, time signature, speed
    EXPECT_GT(tempi[2], 0.0);
    // The tempo depends on the speed as well as on the beats, so changing the speed announces it
    // and half speed gives half the tempo.
    EXPECT_DOUBLE_EQ(tempi[3], tempi[2] * 0.5);
    EXPECT_EQ(frames, (std::vector<std::int64_t>{0, 4410}));

    // The seek's notification carries the new frame.
    std::optional<PlaybackInfoUserInfo> told;
    auto seen = h.center.addObserver(PlaybackInfoDidUpdateCurrentFrameNotification, h.controller->notificationSender(),
                                     [&](const Platform::Notification& n) {
                                         // The lookup by type gives a null pointer when the
                                         // notification carries something else. The details are
                                         // copied out to be checked after the call.
                                         if (auto* info = n.userInfoAs<PlaybackInfoUserInfo>()) told = *info;
                                     });
    // The target differs from the current 4410, because a seek to the frame already stored would
    // send no notification.
    h.controller->seekToFrame(8820);
    ASSERT_TRUE(told);
    EXPECT_EQ(told->currentFrame, 8820);
    EXPECT_FALSE(told->playing);
}
