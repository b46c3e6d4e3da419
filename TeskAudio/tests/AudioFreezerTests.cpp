#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "FreezerTestSupport.h"
#include "TeskAudio/AudioEngine/TeskAudioFreezer.h"
#include "TestSupport/RealtimeChecks.h"

using namespace TeskAudio;
using namespace TeskAudioTests;

namespace {

constexpr double kRate = 44100;
// Three seconds, 132300 frames, so the change of tone in stereoSong falls at frame 66150.
constexpr std::size_t kSongFrames = 3 * 44100;

// 440 Hz on the left and 1000 Hz on the right for the first 1.5 s, 660 Hz in both
// after that.
Channels stereoSong() {
    Channels song(2, std::vector<float>(kSongFrames, 0.0f));
    addTone(song[0], 440, kRate, 0, kSongFrames / 2);
    addTone(song[1], 1000, kRate, 0, kSongFrames / 2);
    addTone(song[0], 660, kRate, kSongFrames / 2, kSongFrames);
    addTone(song[1], 660, kRate, kSongFrames / 2, kSongFrames);
    return song;
}

// Pulls `frames` of the freezer's sound by hand, in blocks of 512, after letting the
// first 8192 go by (the sound fades in and the previous window fades out).
Channels pull(TeskAudioFreezer& freezer, std::uint32_t channels, std::size_t frames = 1 << 15) {
    // frames must be a multiple of 512, because the loop renders whole blocks and a partial last
    // one would write past the end. The default 32768 plus the 8192 lead-in makes 80 blocks.
    Channels out(channels, std::vector<float>(frames + 8192));
    for (std::size_t at = 0; at < out[0].size(); at += 512) {
        std::vector<float*> pointers;
        for (auto& c : out) pointers.push_back(c.data() + at);
        freezer.render(pointers.data(), 512);
    }
    // Dropping the lead-in leaves exactly the requested number of frames, all from the settled
    // sound.
    for (auto& c : out) c.erase(c.begin(), c.begin() + 8192);
    return out;
}

// An output whose device is the test: it keeps the render function to call by hand.
class HandDrivenOutput final : public TeskAudioFreezerOutput {
public:
    // Held jointly by the test and the output, so the counters can still be read after the freezer
    // has destroyed the output.
    struct State {
        int starts = 0;
        int stops = 0;
        bool fail = false;
        Render render;
        double sampleRate = 0;
        std::uint32_t channels = 0;
    };
    explicit HandDrivenOutput(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Platform::Status start(double sampleRate, std::uint32_t channels, std::uint32_t, Render render) override {
        ++state_->starts;
        // The attempt is counted but no render function is kept, which is how the test tells a
        // failed start from a running one.
        if (state_->fail) return Platform::Error("test", 1, "no device");
        state_->render = std::move(render);
        state_->sampleRate = sampleRate;
        state_->channels = channels;
        return {};
    }
    void stop() override {
        ++state_->stops;
        state_->render = nullptr;
    }

private:
    std::shared_ptr<State> state_;
};

}  // namespace

TEST(AudioFreezer, SustainsTheSongAtTheFrozenFrame) {
    EXPECT_FALSE(TeskAudioFreezer::create(nullptr, nullptr));
    const SongFile song(stereoSong(), kRate);
    auto freezer = TeskAudioFreezer::create(song.open(), nullptr);
    ASSERT_TRUE(freezer);

    // Before any window: silence.
    const Channels before = pull(*freezer, 2, 8192);
    EXPECT_EQ(energy(before[0]) + energy(before[1]), 0.0);

    struct Case {
        std::string name;
        std::int64_t frame;
        float semitones;
        // Expected tones in Hz after the pitch shift. A fifth down turns 660 into 660 * 2^(-7/12),
        // about 440.5.
        double left, right;
    };
    const std::vector<Case> cases = {
        {"first half", 10000, 0, 440, 1000},
        {"second half", 100000, 0, 660, 660},
        {"a negative frame reads from 0", -5000, 0, 440, 1000},
        {"an octave up", 20000, 12, 880, 2000},
        {"a fifth down", 110000, -7, 660 * std::exp2(-7 / 12.0), 660 * std::exp2(-7 / 12.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One freezer runs through all the cases, so each of them also checks that a new window
        // and pitch replace the previous ones.
        freezer->setPitchShift(c.semitones);
        freezer->setFrozenAudioFrame(c.frame);
        const Channels out = pull(*freezer, 2);
        // The band reaches a factor of 1.5 either side of the expected tone, 293 to 660 Hz for
        // 440. The 1% tolerance is much finer than a semitone, which is about 6%.
        EXPECT_NEAR(centroid(out[0], kRate, c.left / 1.5, c.left * 1.5), c.left, c.left * 0.01);
        EXPECT_NEAR(centroid(out[1], kRate, c.right / 1.5, c.right * 1.5), c.right, c.right * 0.01);
    }
}

TEST(AudioFreezer, WindowsTooCloseToTheEndChangeNothing) {
    // 440 Hz up to the last 20000 frames, 880 Hz after.
    Channels tones(1, std::vector<float>(kSongFrames, 0.0f));
    addTone(tones[0], 440, kRate, 0, kSongFrames - 20000);
    addTone(tones[0], 880, kRate, kSongFrames - 20000, kSongFrames);
    const SongFile song(tones, kRate);
    auto freezer = TeskAudioFreezer::create(song.open(), nullptr);
    ASSERT_TRUE(freezer);
    // Signed, like the frames passed in. With 132300 frames, 124107 is refused and 124106
    // accepted, and both lie in the 880 Hz part that begins at 112300.
    const auto end = std::int64_t(kSongFrames);

    freezer->setFrozenAudioFrame(end - 8193);
    // No window was accepted before, so the refused one leaves silence.
    EXPECT_EQ(energy(pull(*freezer, 1, 8192)[0]), 0.0);

    freezer->setFrozenAudioFrame(1000);
    freezer->setFrozenAudioFrame(end - 8193);  // refused: the 440 Hz window stays
    EXPECT_NEAR(centroid(pull(*freezer, 1)[0], kRate, 300, 1200), 440, 4.4);

    freezer->setFrozenAudioFrame(end - 8194);  // the last window that fits
    EXPECT_NEAR(centroid(pull(*freezer, 1)[0], kRate, 300, 1200), 880, 8.8);
}

TEST(AudioFreezer, FollowsTheIsolationSettings) {
    const SongFile song(stereoSong(), kRate);
    auto freezer = TeskAudioFreezer::create(song.open(), nullptr);
    ASSERT_TRUE(freezer);
    // The deleter destroys the engine even when a failed ASSERT leaves the test early.
    auto engine = std::unique_ptr<MirethInstance, void (*)(MirethInstance*)>(MirethCreate(44100, 2, 8192), MirethDestroy);

    struct Case {
        std::string name;
        bool bypass;
        float pan;
        bool leftSounds, rightSounds;
    };
    for (const auto& c : std::vector<Case>{{"solo left", false, -1.0f, true, false},
                                           {"solo right", false, 1.0f, false, true},
                                           {"bypassed", true, -1.0f, true, true}}) {
        SCOPED_TRACE(c.name);
        MirethSetBypass(engine.get(), c.bypass);
        MirethSetPan(engine.get(), c.pan);
        MirethSetPanWidth(engine.get(), 0.5f);
        freezer->takeSettingsFromMirethInstance(*engine);
        EXPECT_EQ(freezer->freezerContext().isolator().pan(), c.pan);
        EXPECT_EQ(freezer->freezerContext().isolator().bypass(), c.bypass);
        freezer->setFrozenAudioFrame(10000);
        const Channels out = pull(*freezer, 2);
        // Over the 32768 frames pulled this is 0.125 * 32768 = 4096. A channel counts as sounding
        // above 2048, and a muted one must stay below about 0.41, 40 dB down.
        const double level = 0.5 * 0.5 / 2 * double(out[0].size());  // a 0.5 sine's energy
        EXPECT_EQ(energy(out[0]) > level * 0.5, c.leftSounds);
        EXPECT_EQ(energy(out[1]) > level * 0.5, c.rightSounds);
        if (!c.leftSounds) {
            EXPECT_LT(energy(out[0]), level * 1e-4);
        }
        if (!c.rightSounds) {
            EXPECT_LT(energy(out[1]), level * 1e-4);
        }
    }
}

TEST(AudioFreezer, MonoAndManyChannelSongs) {
    struct Case {
        std::string name;
        std::uint32_t channels;
    };
    for (const auto& c : std::vector<Case>{{"mono", 1}, {"six channels", 6}}) {
        SCOPED_TRACE(c.name);
        Channels samples(c.channels, std::vector<float>(60000, 0.0f));
        // Each channel gets its own tone, 300, 400, 500 Hz and so on, so one leaking into another
        // would shift the measured centre.
        for (std::uint32_t ch = 0; ch < c.channels; ++ch) addTone(samples[ch], 300.0 + 100.0 * ch, kRate, 0, 60000);
        const SongFile song(samples, kRate);
        auto freezer = TeskAudioFreezer::create(song.open(), nullptr);
        ASSERT_TRUE(freezer);
        freezer->setFrozenAudioFrame(0);
        const Channels out = pull(*freezer, c.channels);
        EXPECT_NEAR(centroid(out[0], kRate, 200, 600), 300, 3);
        if (c.channels >= 2) {
            EXPECT_NEAR(centroid(out[1], kRate, 200, 600), 400, 4);
        }
        // Only the first two channels carry sound, though the song has tones in the others too.
        // For mono the loop does not run.
        for (std::uint32_t ch = 2; ch < c.channels; ++ch) EXPECT_EQ(energy(out[ch]), 0.0);
    }
}

TEST(AudioFreezer, OutputVolumeAndPlayback) {
    const SongFile song(stereoSong(), kRate);
    auto state = std::make_shared<HandDrivenOutput::State>();
    auto freezer = TeskAudioFreezer::create(song.open(), std::make_unique<HandDrivenOutput>(state));
    ASSERT_TRUE(freezer);
    EXPECT_EQ(freezer->outputVolume(), 1.0f);
    freezer->setFrozenAudioFrame(10000);

    EXPECT_FALSE(freezer->isPlaying());
    freezer->startPlayback();
    EXPECT_TRUE(freezer->isPlaying());
    // An ASSERT, since the level helper below calls this function and cannot go on without it.
    ASSERT_TRUE(state->render);
    EXPECT_EQ(state->sampleRate, kRate);
    EXPECT_EQ(state->channels, 2u);
    freezer->startPlayback();  // already running
    EXPECT_EQ(state->starts, 1);

    // Through the output's render function, at full and at half volume.
    auto level = [&](std::size_t frames) {
        std::vector<float> left(frames), right(frames);
        for (std::size_t at = 0; at < frames; at += 256) {
            float* pointers[2] = {left.data() + at, right.data() + at};
            state->render(pointers, 256);
        }
        return energy(left) + energy(right);
    };
    // The result is thrown away: this lets the fade-in pass, so the reference level comes from the
    // steady sound.
    level(8192);
    const double full = level(1 << 15);
    freezer->setOutputVolume(0.5f);
    level(256);  // the ramp
    // Half the amplitude is a quarter of the energy, and 10 * log10(0.25) is -6.02 dB.
    EXPECT_NEAR(10 * std::log10(level(1 << 15) / full), -6.02, 0.5);
    freezer->setOutputVolume(0.0f);
    level(256);
    EXPECT_EQ(level(4096), 0.0);
    freezer->setOutputVolume(std::nanf(""));
    // The volume still reads the 0 set before. A stored NaN would fail here, as it equals nothing.
    EXPECT_EQ(freezer->outputVolume(), 0.0f);

    freezer->stopPlayback();
    EXPECT_FALSE(freezer->isPlaying());
    EXPECT_EQ(state->stops, 1);
    EXPECT_FALSE(state->render);

    // A device that cannot start: logged, and the freezer counts as playing.
    state->fail = true;
    freezer->setPlaying(true);
    EXPECT_TRUE(freezer->isPlaying());
    EXPECT_FALSE(state->render);
    freezer->setPlaying(false);
    EXPECT_EQ(state->stops, 1);  // nothing was running

    // Going away stops a running output.
    state->fail = false;
    freezer->startPlayback();
    freezer.reset();
    // One stop from stopPlayback and one from the destructor; the failed start added none.
    EXPECT_EQ(state->stops, 2);
}

// The render side, pulled by a thread of its own, allocates nothing, takes no lock
// and always sees whole windows while the main thread hands new ones over.
TEST(AudioFreezerContext, HandsWholeWindowsOverWithoutWaiting) {
    const auto format = *ZOLTAudio::AudioFormat::standardFormat(kRate, 2);
    AudioFreezerContext context(format);
    std::atomic<bool> done{false};
    // Mistakes are counted rather than checked on the render thread, where a failing gtest check
    // would allocate its message inside the measured scope.
    std::atomic<long> problems{0};
    std::atomic<float> seen{0.0f};
    TestSupport::RealtimeCounts counts;
    std::thread render([&] {
        // Allocated before the scope opens, so these vectors do not count against the render side.
        std::vector<float> left(512), right(512);
        float* pointers[2] = {left.data(), right.data()};
        TestSupport::RealtimeScope scope;
        while (!done.load()) {
            ZOLTEffect::AudioBuffer* window = context.acquireRealtimeBuffer();
            // Every window the main thread hands over is one value throughout, and
            // the values only grow.
            const float first = window->floatChannelData(0)[0];
            for (std::int32_t c = 0; c < 2; ++c) {
                const float* samples = window->floatChannelData(c);
                for (std::int32_t i = 0; i < window->samples(); i += 97) {
                    if (samples[i] != first) problems++;
                }
            }
            // A smaller value would mean an older window came back. Seeing the same one again is
            // fine, as the render loop may run several times between handovers.
            if (first < seen.load()) problems++;
            seen = first;
            context.releaseRealtimeBuffer(window);
            context.render(pointers, 2, 512);
        }
        // Read while the scope is still open. The main thread looks at counts only after join, so
        // the plain struct needs no atomics.
        counts = scope.counts();
    });
    constexpr int kWindows = 300;
    // Numbering from 1 sets every window apart from the 0 that seen starts with, and a float holds
    // these whole numbers exactly, so comparing with == works.
    for (int n = 1; n <= kWindows; ++n) {
        ZOLTAudio::AudioPCMBuffer& buffer = context.acquireUIWritableBuffer();
        buffer.setFrameLength(buffer.frameCapacity());
        for (std::uint32_t c = 0; c < 2; ++c) std::fill_n(buffer.channelData(c), buffer.frameCapacity(), float(n));
        // The reference is not used after the swap, since the render side may now be reading that
        // window. Each round acquires a buffer anew.
        context.swapUIBufferToRealtime();
        if (n % 50 == 0) std::this_thread::yield();
    }
    // The last window handed over is the one the render side ends on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen.load() != float(kWindows) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    // Set only after the wait above, or the render thread could leave before it saw the last
    // window.
    done = true;
    render.join();
    EXPECT_EQ(seen.load(), float(kWindows));
    EXPECT_EQ(problems.load(), 0);
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.locks, 0);
    EXPECT_EQ(counts.waits, 0);
}
