/*
 * Drives a player through a null output device and compares playhead, loops, volumes, end notices
 * and effect settings with figures worked out from the frames rendered. Most tests write a song to
 * disk, wrap it in a DevicePlayer and call pull(), which renders one block of 512 frames on the
 * test's own thread. Two tests go round the device: they start the file reader themselves and
 * render offline from the output unit. End notices arrive through the main queue, so a test has to
 * drain it before it looks at the counter. The last test alone renders on a second thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "Platform/Dispatch.h"
#include "PlaybackTestSupport.h"
#include "TeskAudio/AudioEngine/TeskExtendedAudioFilePlayer.h"

using namespace TeskAudio;
using namespace TeskAudioTests;

namespace {

constexpr double kRate = 44100;
constexpr std::uint32_t kBlock = 512;

// Counts end notices in a plain int: the main queue is drained on the test's thread, so the count
// is written and read there.
struct EndCounter final : TeskExtendedAudioFilePlayerDelegate {
    int ends = 0;
    void audioFilePlayerDidReachEndOfFile(TeskExtendedAudioFilePlayer&) override { ++ends; }
};

// A player on a null device that the test drives by hand.
struct DevicePlayer {
    // With the manual clock nothing is rendered until renderManually() is called, so a test knows
    // exactly how many frames have been produced.
    std::shared_ptr<ZOLTAudio::AudioOutput> device =
        ZOLTAudio::AudioOutput::makeNull(kRate, kBlock, ZOLTAudio::AudioOutput::NullClock::manual);
    std::shared_ptr<TeskExtendedAudioFilePlayer> player;
    std::shared_ptr<EndCounter> delegate = std::make_shared<EndCounter>();
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);

    // The output and the stretcher setting are replaced whatever the caller passed; other options,
    // such as a note sampler, are kept.
    explicit DevicePlayer(const SongFile& song, TeskOutputAudioUnit::Options options = {}) {
        options.output = device;
        options.stretcher = StretcherSetting{};
        auto made = TeskExtendedAudioFilePlayer::create(song.open(), std::move(options));
        EXPECT_TRUE(made) << made.error().debugDescription();
        player = *made;
        player->setDelegate(delegate);
        // The tests that count frames run with this on; the one with a rendering thread turns it
        // off again.
        player->fileReader()->setWaitsForAudio(true);
    }
    // Moves the device on by one block of 512 frames and overwrites left and right with it.
    void pull() { device->renderManually(left.data(), right.data(), kBlock); }
};

struct FrameCase {
    const char* name;
    std::int64_t asked;
    std::int64_t stored;
};

class PlayerSeeks : public ::testing::TestWithParam<FrameCase> {};

// Positions are kept within the song; while stopped only the stored frame changes.
TEST_P(PlayerSeeks, PositionsStayWithinTheSong) {
    SongFile song({std::vector<float>(44100, 0.0f)}, kRate);
    DevicePlayer d(song);
    d.player->setCurrentFrame(GetParam().asked);
    EXPECT_EQ(d.player->currentFrame(), GetParam().stored);
    EXPECT_FALSE(d.player->isRunning());
}

// The song has 44100 frames, numbered 0 to 44099, so asking for 44100 already lands one past the
// last and is stored as 44099.
INSTANTIATE_TEST_SUITE_P(Cases, PlayerSeeks,
                         ::testing::Values(FrameCase{"Negative", -5, 0}, FrameCase{"Inside", 1000, 1000},
                                           FrameCase{"AtTheEnd", 44100, 44099}, FrameCase{"PastTheEnd", 90000, 44099}),
                         [](const auto& info) { return info.param.name; });

struct ClipCase {
    const char* name;
    std::int64_t frame;
    std::int64_t clipped;
};

class LoopClipping : public ::testing::TestWithParam<ClipCase> {};

// Frames outside a loop over [1000, 1500) are taken back into it by its length.
TEST_P(LoopClipping, FramesOutsideTheLoopComeBackIntoIt) {
    EXPECT_EQ(TeskExtendedAudioFilePlayer::currentFrameClippedToLoopRange(GetParam().frame, {1000, 500}),
              GetParam().clipped);
}

// The loop's end is exclusive: 1500 is outside and becomes 1500 - 500 = 1000, while 999 becomes
// 999 + 500 = 1499.
INSTANTIATE_TEST_SUITE_P(Cases, LoopClipping,
                         ::testing::Values(ClipCase{"PastTheEnd", 1500, 1000}, ClipCase{"BeforeTheStart", 999, 1499},
                                           ClipCase{"Inside", 1200, 1200}),
                         [](const auto& info) { return info.param.name; });

// Volumes in decibels become linear levels; speeds set the direction and the rate.
TEST(ExtendedAudioFilePlayer, VolumesAndSpeeds) {
    SongFile song({std::vector<float>(44100, 0.0f)}, kRate);
    DevicePlayer d(song);
    // The level is 10^(dB/20): -6 gives 0.50119 and 20 gives 10. NaN is ignored, so its row
    // expects the level the row before it left behind, and the order of the two matters.
    struct {
        double decibels;
        float level;
    } volumes[] = {{-6.0, 0.50119f}, {0.0, 1.0f}, {20.0, 10.0f}, {NAN, 10.0f}};
    for (const auto& v : volumes) {
        d.player->setPlaybackVolume(v.decibels);
        EXPECT_NEAR(d.player->playbackLevel(), v.level, 1e-4f) << v.decibels << " dB";
    }
    // The sign becomes the direction and the magnitude the speed, so -0.5 reads back as reversed
    // at 0.5.
    d.player->setPlaybackSpeed(-0.5);
    EXPECT_TRUE(d.player->isReversed());
    EXPECT_DOUBLE_EQ(d.player->playbackSpeed(), 0.5);
    // Zero and NaN leave the speed as it was; the 0.5 expected here comes from the call above.
    for (double ignored : {0.0, std::nan("")}) {
        d.player->setPlaybackSpeed(ignored);
        EXPECT_DOUBLE_EQ(d.player->playbackSpeed(), 0.5);
    }
    // A positive speed also turns the direction forward again.
    d.player->setPlaybackSpeed(1.25);
    EXPECT_FALSE(d.player->isReversed());
    EXPECT_DOUBLE_EQ(d.player->playbackSpeed(), 1.25);
}

// Right after a start the playhead stays at the start frame until the output
// has produced the processing and the device latency, then follows the song
// frame heard at the device.
TEST(ExtendedAudioFilePlayer, PlayheadHoldsForTheLatencyThenFollows) {
    // Three seconds are 132300 frames. The 60 blocks below produce 30720 from frame 10000 on, so
    // the end of the song never comes into play.
    SongFile song({std::vector<float>(std::size_t(kRate * 3), 0.1f)}, kRate);
    DevicePlayer d(song);
    const std::int64_t start = 10000;
    d.player->setCurrentFrame(start);
    d.player->startFilePlaying();
    ASSERT_TRUE(d.player->isPlaying());
    const std::int64_t hold = d.player->processingLatency() + d.player->outputAudioUnit()->hardwareLatency();
    EXPECT_GE(d.player->outputAudioUnit()->hardwareLatency(), std::int32_t(kBlock));
    for (int i = 1; i <= 60; ++i) {
        d.pull();
        const std::int64_t produced = std::int64_t(i) * kBlock;
        // With a hold of 1000, for example, the first block (512 produced) leaves the playhead at
        // 10000 and the second (1024) moves it to 10024. The match must be exact after every
        // block.
        const std::int64_t expected = produced < hold ? start : start + produced - hold;
        ASSERT_EQ(d.player->currentFrame(), expected) << "after " << produced << " frames, hold " << hold;
    }
    d.player->stopFilePlaying();
}

// With a count-in the playhead shows the start frame all through it, then
// moves on from there without a jump once the music is heard.
TEST(ExtendedAudioFilePlayer, PlayheadWaitsThroughTheCountIn) {
    SongFile song({std::vector<float>(std::size_t(kRate * 3), 0.1f)}, kRate);
    DevicePlayer d(song);
    const std::int64_t start = 50000;
    d.player->setCurrentFrame(start);
    d.player->setPreroll(true);
    // The count-in starts at frame 27950 and lasts 22050 frames, half a second at this rate, up to
    // the frame where the music starts.
    d.player->setPrerollSampleStart(start - 22050);
    d.player->setPrerollLoopStart(start);
    d.player->startFilePlaying();
    // Frames to produce before the first of the music is heard: the count-in, then both latencies.
    const std::int64_t music = 22050 + d.player->processingLatency() + d.player->outputAudioUnit()->hardwareLatency();
    std::int64_t previous = start;
    for (int i = 1; i <= 120; ++i) {
        d.pull();
        const std::int64_t produced = std::int64_t(i) * kBlock;
        const std::int64_t frame = d.player->currentFrame();
        if (produced < music) {
            ASSERT_EQ(frame, start) << "after " << produced << " frames";
        } else {
            // Once the music is heard the playhead may not go back, may not move more than a block
            // at a time and may not run more than a block ahead of the exact position.
            ASSERT_GE(frame, previous);
            ASSERT_LE(frame - previous, std::int64_t(kBlock)) << "after " << produced << " frames";
            ASSERT_LE(frame, start + produced - music + std::int64_t(kBlock));
        }
        previous = frame;
    }
    // The bounds above would also hold for a playhead that never left the start frame; this makes
    // sure that it moved.
    EXPECT_GT(previous, start + 10000);
    d.player->stopFilePlaying();
}

// At the end of the song the delegate hears of it once, on the main queue,
// once the last frame has been heard, and the unit stops.
TEST(ExtendedAudioFilePlayer, EndOfTheSongIsToldOnceWhenHeard) {
    const std::size_t length = 30000;
    SongFile song({std::vector<float>(length, 0.1f)}, kRate);
    DevicePlayer d(song);
    d.player->setCurrentFrame(10000);
    d.player->startFilePlaying();
    // 20000 frames remain from frame 10000, and the last of them comes out later by the processing
    // latency. The device latency is left out, so this is a lower bound for when the end may be
    // told.
    const std::int64_t heardEnd = std::int64_t(length) - 10000 + d.player->processingLatency();
    std::int64_t produced = 0;
    // The queue is drained after every block so that a notice is seen in the block that caused it.
    // The limit of 400000 frames ends the loop if none ever comes.
    while (d.delegate->ends == 0 && produced < 400000) {
        d.pull();
        produced += kBlock;
        Platform::drainMainQueue();
        // As long as the next block still ends before the last frame can be heard, the player has
        // to be playing.
        if (d.delegate->ends == 0 && produced + std::int64_t(kBlock) < heardEnd) {
            ASSERT_TRUE(d.player->isPlaying());
        }
    }
    Platform::mainQueue().drainUntil([&] { return d.delegate->ends > 0; });
    EXPECT_EQ(d.delegate->ends, 1);
    EXPECT_GE(produced, heardEnd);
    EXPECT_FALSE(d.player->isPlaying());
    // Eight blocks more and another drain would bring out a second notice if there were one.
    for (int i = 0; i < 8; ++i) d.pull();
    Platform::drainMainQueue();
    EXPECT_EQ(d.delegate->ends, 1);
}

// An end that the user has moved away from before it was told is dropped.
TEST(ExtendedAudioFilePlayer, AnEndOvertakenByANewPositionIsNotTold) {
    const std::size_t length = 20000;
    SongFile song({std::vector<float>(length, 0.1f)}, kRate);
    DevicePlayer d(song);
    d.player->startFilePlaying();
    const std::int64_t heardEnd = std::int64_t(length) + d.player->processingLatency();
    // Renders four blocks past the heard end without draining the main queue, so that the position
    // below changes before any notice can be delivered.
    for (std::int64_t produced = 0; produced < heardEnd + 4 * std::int64_t(kBlock); produced += kBlock) d.pull();
    d.player->setCurrentFrame(0);
    d.player->stopFilePlaying();  // runs what the worker was handed
    // Gives a notice still queued the chance to arrive; a count of zero after this means dropped,
    // not late.
    Platform::drainMainQueue();
    EXPECT_EQ(d.delegate->ends, 0);
}

// The levels are fractions of the click's full peak. The lower one, 0.25, is the level that the
// region settings in the test ask for.
struct ResponseCase {
    const char* name;
    std::int64_t mode;
    double firstPass;  // the notes' level in the first and second pass
    double secondPass;
};

class CallAndResponse : public ::testing::TestWithParam<ResponseCase> {};

// The notes of a loop follow the music's call-and-response (mode 1), answer
// it (mode 2: quiet while the music is loud, loud while it is quiet), or stay
// loud (any other mode).
TEST_P(CallAndResponse, NotesFollowOrAnswerTheMusic) {
    // The song is silent, so whatever peaks the output has come from the notes.
    SongFile song({std::vector<float>(std::size_t(kRate * 3), 0.0f)}, kRate);
    TeskOutputAudioUnit::Options options;
    options.noteEntrySampler = makeMetronomeClickPlayer(kRate);
    DevicePlayer d(song, std::move(options));
    const ZOLTAudio::FrameRange loop{20000, 30000};
    // One note of 2000 frames at frame 30000, which is 10000 into a loop that runs from 20000 to
    // 50000.
    d.player->outputAudioUnit()->noteEntryPlaybackStorage().updateNoteEntries(
        std::vector<NoteEvent>{{loop.location + 10000, 2000, 0, 26, 0}});
    d.player->enableLoopingInRange(loop);
    d.player->readRegionPlaybackSettings({true, 0.25, GetParam().mode});
    // The player itself is not started here. The reader and the output unit are therefore set to
    // the loop's first frame separately; were they to differ, the note would not be where the
    // peaks are looked for.
    d.player->fileReader()->setCurrentFrame(loop.location);
    d.player->fileReader()->start();
    d.player->outputAudioUnit()->setCurrentTrackedReadFrame(loop.location);
    // Two passes of 30000 frames and 12000 more for the latency: 72000 in all. The second note
    // ends at 42000 plus the processing latency, which must still lie inside.
    std::vector<float> left(2 * 30000 + 12000), right(left.size());
    d.player->outputAudioUnit()->renderOffline(left.data(), right.data(), std::uint32_t(left.size()));
    d.player->fileReader()->stop();

    // The output begins with the loop, so the note comes 10000 frames in, later by the processing
    // latency; its second playing follows one loop length after that.
    const std::int64_t first = 10000 + d.player->processingLatency();
    // The largest absolute sample in the 2000 frames from the given one, the length of the note.
    // The caller must leave that many frames before the end of the buffer.
    auto peak = [&](std::int64_t from) {
        float value = 0;
        for (std::int64_t i = from; i < from + 2000; ++i) value = std::max(value, std::fabs(left[std::size_t(i)]));
        return double(value);
    };
    const double full = 0.9;  // the cowbell's peak
    EXPECT_NEAR(peak(first) / full, GetParam().firstPass, 0.05);
    EXPECT_NEAR(peak(first + loop.length) / full, GetParam().secondPass, 0.05);
}

// The music is loud in the first pass and quiet in the second. Notes that follow it go from 1.0 to
// 0.25, notes that answer it from 0.25 to 1.0.
INSTANTIATE_TEST_SUITE_P(Modes, CallAndResponse,
                         ::testing::Values(ResponseCase{"NotesStayLoud", 0, 1.0, 1.0},
                                           ResponseCase{"NotesFollow", 1, 1.0, 0.25},
                                           ResponseCase{"NotesAnswer", 2, 0.25, 1.0}),
                         [](const auto& info) { return info.param.name; });

// A loop given end first loops between its two ends: playback never leaves it.
TEST(ExtendedAudioFilePlayer, ALoopGivenEndFirstStillConfinesPlayback) {
    SongFile song({std::vector<float>(std::size_t(kRate * 3), 0.1f)}, kRate);
    DevicePlayer d(song);
    // A start of 40000 with a length of -20000 covers the same frames as {20000, 20000}, the form
    // in which the player reports it.
    d.player->enableLoopingInRange({40000, -20000});
    EXPECT_TRUE(d.player->isLooping());
    EXPECT_EQ(d.player->loopRange(), (ZOLTAudio::FrameRange{20000, 20000}));
    d.player->fileReader()->setCurrentFrame(25000);
    d.player->fileReader()->start();
    d.player->outputAudioUnit()->setCurrentTrackedReadFrame(25000);
    std::vector<float> left(256), right(256);
    // 300 blocks of 256 are 76800 frames, more than three times the loop's length, so playback
    // meets the loop's end repeatedly.
    for (int block = 0; block < 300; ++block) {
        d.player->outputAudioUnit()->renderOffline(left.data(), right.data(), 256);
        const std::int64_t frame = d.player->outputAudioUnit()->currentTrackedReadFrame();
        ASSERT_GE(frame, 20000) << "block " << block;
        ASSERT_LT(frame, 40000) << "block " << block;
    }
    d.player->fileReader()->stop();
}

// Isolation settings pass through the player: valid JSON is taken, anything
// else changes nothing.
TEST(ExtendedAudioFilePlayer, IsolationSettingsPassThrough) {
    SongFile song({std::vector<float>(44100, 0.0f), std::vector<float>(44100, 0.0f)}, kRate);
    DevicePlayer d(song);
    EXPECT_NE(MirethGetBypass(d.player->mirethInstance()), 0) << "the effect starts bypassed";
    const std::string settings =
        R"({"bypass":false,"mute":true,"pan":-0.5,"width":0.5,"startFrequency":100,"endFrequency":2000})";
    d.player->loadMirethSettingsFromJSONData(settings);
    // Comes after the valid settings on purpose of the checks below: they would show it if the
    // refused text had reset or altered anything.
    d.player->loadMirethSettingsFromJSONData("not JSON");
    EXPECT_EQ(MirethGetBypass(d.player->mirethInstance()), 0);
    EXPECT_NE(MirethGetMute(d.player->mirethInstance()), 0);
    EXPECT_FLOAT_EQ(MirethPan(d.player->mirethInstance()), -0.5f);
    const auto saved = d.player->mirethSettingsJSONData();
    ASSERT_TRUE(saved);
    EXPECT_NE(saved->find("\"mute\":true"), std::string::npos);
    // The spectrum manager's controller and the player have to work on the same effect instance,
    // or a setting made through one would not be heard through the other.
    EXPECT_EQ(d.player->spectrumManager()->mirethSettingsController()->mireth(), d.player->mirethInstance());
}

// Play, seek, loop and speed changes from the main thread while the device
// renders on its own thread: nothing the two share is left unsynchronised
// (the point of running this under ThreadSanitizer), and the playhead stays
// within the song.
TEST(ExtendedAudioFilePlayer, MainThreadChangesWhileTheDeviceRenders) {
    std::vector<float> left(std::size_t(kRate * 4)), right(std::size_t(kRate * 4));
    addTone(left, 330.0, kRate, 0, left.size(), 0.3);
    addTone(right, 440.0, kRate, 0, right.size(), 0.3);
    SongFile song({left, right}, kRate);
    DevicePlayer d(song);
    // Undoes what DevicePlayer switched on: here the device thread renders while the main thread
    // goes on changing the player.
    d.player->fileReader()->setWaitsForAudio(false);
    std::vector<NoteEvent> notes;
    for (std::uint64_t i = 0; i < 30; ++i)
        notes.push_back({std::int64_t(i * 5000), 4000, i, std::uint8_t(45 + i % 12), 0});
    std::atomic<bool> stop{false};
    // Renders without pause into buffers of its own, since the ones in DevicePlayer belong to the
    // test's thread. It runs from before the start of playback until after its stop.
    std::thread device([&] {
        std::vector<float> l(kBlock), r(kBlock);
        while (!stop.load(std::memory_order_acquire)) d.device->renderManually(l.data(), r.data(), kBlock);
    });
    const std::int64_t total = d.player->totalFrames();
    d.player->startFilePlaying();
    // 120 steps go through the eight changes 15 times; the step number also varies the values, so
    // that the rounds differ.
    for (int step = 0; step < 120; ++step) {
        switch (step % 8) {
            case 0:
                // The remainder keeps the position inside the song while the multiplier scatters
                // it over the length.
                d.player->setCurrentFrame((step * 7919) % total);
                break;
            case 1:
                // The start grows to 31300 at step 113, so even the last loop ends at 61300, well
                // inside the four seconds. It stays on through the speed change that follows,
                // until the next case removes it.
                d.player->enableLoopingInRange({20000 + step * 100, 30000});
                break;
            case 2:
                // Alternates between rounds: step 2 plays backwards at 0.75, step 10 forwards at
                // 1.5, step 18 backwards again.
                d.player->setPlaybackSpeed(step % 16 == 2 ? -0.75 : 1.5);
                break;
            case 3:
                d.player->disableLooping();
                break;
            case 4:
                d.player->outputAudioUnit()->noteEntryPlaybackStorage().updateNoteEntries(notes);
                d.player->readMetronomeSettings({.isMetronomeEnabled = step % 3 == 0});
                break;
            case 5:
                d.player->readRegionPlaybackSettings({true, 0.3, step % 3});
                break;
            case 6:
                // Runs through -2 to 2.
                d.player->setTranspositionInterval(step % 5 - 2);
                d.player->setPlaybackLevel(0.5f + float(step % 2) * 0.5f);
                break;
            case 7:
                d.player->stopFilePlaying();
                d.player->startFilePlaying();
                break;
        }
        // Checked after every change, because a seek, a loop or a reversal could each put the
        // playhead outside the song.
        const std::int64_t frame = d.player->currentFrame();
        ASSERT_GE(frame, 0);
        ASSERT_LT(frame, total);
        std::this_thread::yield();
    }
    // Playback stops while the device is still rendering, so the stop too is tried against a live
    // thread. The join has to come before the player and the device are destroyed, since the
    // thread uses them by reference.
    d.player->stopFilePlaying();
    stop.store(true, std::memory_order_release);
    device.join();
    // Runs what is still queued for the main thread while the player exists.
    Platform::drainMainQueue();
}

}  // namespace
