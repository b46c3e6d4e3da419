/*
 * Checks that the isolator keeps or removes sound by stereo position and frequency, stays aligned
 * with its input, and behaves the same through the plain engine functions. The signal tests build
 * an effect from a set of settings, feed it a generated signal in blocks, drop the latency from
 * the front of the output and compare what is left with the input or with a known part of it. The
 * remaining tests call setters, getters and the engine functions directly, covering clamping,
 * refused arguments and null instances. Tests share no effect, so each starts from freshly set
 * values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "MirethCore/Isolator.h"
#include "MirethCore/Mireth.h"
#include "SignalSupport.h"

using namespace MirethTests;
using ZOLTEffect::Isolator;

namespace {

// A double, so that seconds times rate can be fractional before the cast to frames: 1.5 s gives
// 66150.
constexpr double kRate = 44100;

// Starts from the values a new effect reports itself, so a case names just what it changes.
// Designated initialisers must follow the order of these fields.
struct Settings {
    bool bypass = false;
    bool mute = false;
    float pan = 0.0f;
    float width = 0.25f;
    float start = 20.0f;
    float end = 20000.0f;
};

// Sets every setting explicitly, so a case does not depend on the constructor's defaults. The 8192
// frames match the largest block that the tests run through such an effect.
std::unique_ptr<Isolator> isolator(const Settings& s, int channels = 2, int rate = int(kRate)) {
    auto effect = std::make_unique<Isolator>(rate, channels, 8192);
    effect->setBypass(s.bypass);
    effect->setMute(s.mute);
    effect->setPan(s.pan);
    effect->setPanWidth(s.width);
    effect->setStartFrequencyHz(s.start);
    effect->setEndFrequencyHz(s.end);
    return effect;
}

// The effect's output lined up with its input.
Stereo isolate(const Settings& s, const Stereo& input, int block = 512) {
    // Without `latency` extra frames of silence the end of the signal would still be inside the
    // effect. For 66150 input frames at a latency of 4096, 70246 go through and the first 4096 are
    // dropped, which leaves 66150 again.
    auto effect = isolator(s);
    const auto latency = std::size_t(effect->latency());
    return aligned(run(*effect, {input.left, input.right}, block, latency), latency, input.left.size());
}

// Level change in dB of the steady part (from 0.5 s on) of both channels together.
double gainInDecibels(const Stereo& output, const Stereo& input) {
    // Frame 22050. The skipped half second holds the tone's onset, where the spectrum is not yet
    // that of a steady tone.
    const std::size_t from = std::size_t(0.5 * kRate);
    // Energies are summed over both channels before dividing, so a silent right channel in the
    // input causes no division by zero. The factor is 10 because energy is already a square: a
    // hundredth of the energy is -20 dB.
    return 10.0 * std::log10((energy(output.left, from) + energy(output.right, from)) /
                             (energy(input.left, from) + energy(input.right, from)));
}

}  // namespace

// The dry path and the resynthesised difference have to line up to the frame, in
// any block size, wherever the impulse falls within a hop.
TEST(Isolator, AnImpulseComesOutDelayedByTheLatencyBypassedOrNot) {
    struct Case {
        std::string name;
        Settings settings;
        int rate;
        int channels;
        bool exact;  // the mask keeps everything: nothing else may come out
    };
    const std::vector<Case> cases = {
        {"bypassed", {.bypass = true}, 44100, 2, true},
        {"bypassed mono", {.bypass = true}, 48000, 1, true},
        {"bypassed low rate", {.bypass = true}, 22050, 2, true},
        {"muting a part that is not there", {.mute = true, .pan = 1.0f, .width = 0.0f}, 44100, 2, true},
        {"soloing the centre of a band", {.pan = 0.0f, .width = 0.1f, .start = 100, .end = 8000}, 44100, 2, false},
        {"soloing the centre, mono", {.start = 50, .end = 5000}, 96000, 1, false},
    };
    for (const auto& c : cases) {
        // Frame 0 has no signal before it and 1 is just off the start, while 1023 and 5000 fall at
        // other offsets within the transform's frames.
        for (const std::size_t at : {std::size_t(0), std::size_t(1), std::size_t(1023), std::size_t(5000)}) {
            // From a single frame per call up to the full 8192 the effect was made for. 1000 is
            // not a power of two, so calls end at changing places within a hop.
            for (const int block : {1, 64, 1000, 8192}) {
                SCOPED_TRACE(c.name + ", impulse at " + std::to_string(at) + ", blocks of " + std::to_string(block));
                auto effect = isolator(c.settings, c.channels, c.rate);
                const auto latency = std::size_t(effect->latency());
                // The latency follows the sample rate: 22050 Hz gives 2048 frames, while 44100,
                // 48000 and 96000 Hz give 4096.
                EXPECT_EQ(latency, c.rate >= 32000 ? 4096u : 2048u);
                // The peak is expected at `at + latency`, so almost two more latencies follow it.
                // That leaves room for anything wrongly emitted late to be seen.
                Signal impulse(at + 3 * latency, 0.0f);
                impulse[at] = 1.0f;
                // Both channels of a stereo case carry the same impulse, which places it in the
                // centre. Muting hard right with a width of zero therefore has nothing to take
                // out.
                std::vector<Signal> input(std::size_t(c.channels), impulse);
                const auto output = run(*effect, input, block);
                for (const auto& channel : output) {
                    std::size_t peak = 0;
                    for (std::size_t i = 0; i < channel.size(); ++i) {
                        // The strict comparison keeps the first of equal peaks. A silent channel
                        // leaves `peak` at 0, which fails below because the latency is above zero.
                        if (std::abs(channel[i]) > std::abs(channel[peak])) peak = i;
                    }
                    EXPECT_EQ(peak, at + latency);
                    if (c.exact) {
                        EXPECT_NEAR(channel[at + latency], 1.0f, 1e-5f);
                        // Total energy less the square of the peak is the energy of all other
                        // frames, so a faint echo anywhere in the output shows up here.
                        EXPECT_NEAR(energy(channel) - double(channel[at + latency]) * channel[at + latency], 0.0, 1e-9);
                    } else {
                        // A mask without phase: the response is symmetric about the delay.
                        for (std::size_t k = 1; k < 64; ++k) {
                            // With `k` below 64 and a latency of at least 2048, both indices stay
                            // inside the channel even for an impulse at frame 0.
                            EXPECT_NEAR(channel[at + latency - k], channel[at + latency + k], 1e-4f) << k;
                        }
                    }
                }
            }
        }
    }
}

// At pan -1 the right channel is zero and the tone lies wholly in the left. Kept means within 1 dB
// of the input, removed means at least 20 dB down.
TEST(Isolator, PanWindowKeepsOrRemovesAHardLeftTone) {
    const Stereo left = panned(sine(440, kRate, std::size_t(1.5 * kRate)), -1.0);
    struct Case {
        std::string name;
        Settings settings;
        double lowest;
        double highest;
    };
    // Width counts to either side of the pan: -0.5 with width 0.5 just reaches -1.0 and keeps the
    // tone, while 0 with width 0.85 stops short of it. Bypass has to win over a pan that would
    // remove the tone, hence its tighter limits.
    const std::vector<Case> cases = {
        {"solo centre", {}, -400, -20},
        {"solo centre, widest window short of the left", {.width = 0.85f}, -400, -20},
        {"solo left", {.pan = -1.0f}, -1, 1},
        {"solo left-of-centre, wide", {.pan = -0.5f, .width = 0.5f}, -1, 1},
        {"solo right", {.pan = 1.0f}, -400, -20},
        {"mute left", {.mute = true, .pan = -1.0f}, -400, -20},
        {"mute centre", {.mute = true}, -1, 1},
        {"bypassed", {.bypass = true, .pan = 1.0f}, -0.01, 0.01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double gain = gainInDecibels(isolate(c.settings, left), left);
        EXPECT_GE(gain, c.lowest);
        EXPECT_LE(gain, c.highest);
    }
}

TEST(Isolator, FrequencyBandKeepsWhatLiesInsideIt) {
    struct Case {
        std::string name;
        double hertz;
        Settings settings;
        double lowest;
        double highest;
    };
    // Width 1 around the centre spans all pan positions, so frequency alone decides what is kept.
    const Settings band{.width = 1.0f, .start = 200, .end = 400};
    Settings reversed = band;
    // From 400 down to 200 Hz; the effect must treat this as the same band as 200 to 400 Hz.
    std::swap(reversed.start, reversed.end);
    // Mute turns the selection round: what lies inside the band goes and the rest stays.
    Settings muted = band;
    muted.mute = true;
    const std::vector<Case> cases = {
        {"300 Hz inside", 300, band, -1, 1},
        {"2 kHz above", 2000, band, -400, -20},
        {"60 Hz below", 60, band, -400, -20},
        {"edges given the wrong way round", 300, reversed, -1, 1},
        {"muted band removes 300 Hz", 300, muted, -400, -20},
        {"muted band keeps 2 kHz", 2000, muted, -1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Stereo tone = panned(sine(c.hertz, kRate, std::size_t(1.5 * kRate)), 0.0);
        const double gain = gainInDecibels(isolate(c.settings, tone), tone);
        EXPECT_GE(gain, c.lowest);
        EXPECT_LE(gain, c.highest);
    }
}

// Three parts panned left, centre and right, in one key: a plucked melody, a
// sustained voice with vibrato and a bass line. Soloing each position with the
// width a user would pick (the sides' mixtures with the centre lie a third of
// the way towards it) gives that part back; the ideal binary mask of the same
// transform reaches 12 to 15 dB here.
TEST(Isolator, SoloingEachOfThreePannedSourcesGivesItBack) {
    // Fixed seeds give each part its own attack noise and the same signal on every run. The parts
    // overlap in frequency: bass note 36 is at 65.4 Hz, so its fourth partial meets melody note 60
    // at 261.6 Hz while both sound.
    const auto frames = std::size_t(4 * kRate);
    const Signal plucked = melody({.midiNotes = {60, 64, 67, 65, 62}, .noteSeconds = 0.3}, kRate, frames, 1);
    const Signal voice = melody(
        {.midiNotes = {76, 74, 72, 71, 79}, .noteSeconds = 0.6, .harmonics = 6, .decay = 0.5, .vibrato = 0.02}, kRate,
        frames, 2);
    const Signal bass =
        melody({.midiNotes = {36, 41, 43, 38}, .noteSeconds = 0.5, .harmonics = 10, .decay = 2.0}, kRate, frames, 3);
    struct Part {
        float pan;
        float width;
        Stereo signal;
    };
    const std::vector<Part> parts = {
        {-1.0f, 0.6f, panned(plucked, -1.0)}, {0.0f, 0.25f, panned(voice, 0.0)}, {1.0f, 0.6f, panned(bass, 1.0)}};
    // A plain sum of the panned parts, so each part's own stereo signal is the exact reference for
    // what soloing should return.
    const Stereo mix = parts[0].signal + parts[1].signal + parts[2].signal;

    for (const auto& part : parts) {
        SCOPED_TRACE("pan " + std::to_string(part.pan));
        const Stereo output = isolate({.pan = part.pan, .width = part.width}, mix);
        // Leaves out the first 8820 frames. A ratio of 10 dB means the error carries a tenth of
        // the part's energy.
        const double ratio = sdr(output, part.signal, std::size_t(0.2 * kRate), frames);
        EXPECT_GE(ratio, 10.0);
        // The mix itself, as the baseline the effect has to beat.
        EXPECT_GT(ratio, sdr(mix, part.signal, std::size_t(0.2 * kRate), frames) + 10.0);
    }
}

TEST(Isolator, SettingsAreClampedAndNotANumberIsIgnored) {
    Isolator effect(44100, 2, 4096);
    EXPECT_FALSE(effect.bypass());
    EXPECT_FALSE(effect.mute());
    EXPECT_EQ(effect.pan(), 0.0f);
    EXPECT_EQ(effect.panWidth(), 0.25f);
    EXPECT_EQ(effect.startFrequencyHz(), 20.0f);
    EXPECT_EQ(effect.endFrequencyHz(), 20000.0f);

    using Setter = void (Isolator::*)(float);
    using Getter = float (Isolator::*)() const;
    // Member pointers let one loop drive all the float settings.
    struct Case {
        const char* name;
        Setter set;
        Getter get;
        float value;
        float expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Order matters, since all rows act on the same effect. A NaN row expects the value left by
    // the row before it: pan goes to -1 through minus infinity, and NaN then leaves it at -1.
    const std::vector<Case> cases = {
        {"pan", &Isolator::setPan, &Isolator::pan, -0.3f, -0.3f},
        {"pan", &Isolator::setPan, &Isolator::pan, 7.0f, 1.0f},
        {"pan", &Isolator::setPan, &Isolator::pan, -inf, -1.0f},
        {"pan", &Isolator::setPan, &Isolator::pan, nan, -1.0f},
        {"width", &Isolator::setPanWidth, &Isolator::panWidth, 0.6f, 0.6f},
        {"width", &Isolator::setPanWidth, &Isolator::panWidth, -0.5f, 0.0f},
        {"width", &Isolator::setPanWidth, &Isolator::panWidth, nan, 0.0f},
        {"start", &Isolator::setStartFrequencyHz, &Isolator::startFrequencyHz, 150.0f, 150.0f},
        {"start", &Isolator::setStartFrequencyHz, &Isolator::startFrequencyHz, 0.0f, 20.0f},
        {"end", &Isolator::setEndFrequencyHz, &Isolator::endFrequencyHz, 1e9f, 20000.0f},
        {"end", &Isolator::setEndFrequencyHz, &Isolator::endFrequencyHz, inf, 20000.0f},
        {"end", &Isolator::setEndFrequencyHz, &Isolator::endFrequencyHz, nan, 20000.0f},
    };
    for (const auto& c : cases) {
        (effect.*c.set)(c.value);
        EXPECT_EQ((effect.*c.get)(), c.expected) << c.name << " set to " << c.value;
    }
}

TEST(Isolator, EngineFunctionsRefuseWhatTheyCannotRun) {
    struct Case {
        int rate, channels, frames;
        bool made;
    };
    // The rows sit at or near the limits: 8000 and 384000 Hz are accepted, 7999 and 400000 Hz are
    // not, and at least one channel and one frame are needed.
    const std::vector<Case> cases = {
        {44100, 2, 8192, true}, {8000, 1, 1, true},     {384000, 6, 8192, true}, {7999, 2, 8192, false},
        {400000, 2, 8192, false}, {44100, 0, 8192, false}, {44100, 2, 0, false},   {44100, -1, 512, false},
    };
    for (const auto& c : cases) {
        MirethInstance* instance = MirethCreate(c.rate, c.channels, c.frames);
        EXPECT_EQ(instance != nullptr, c.made) << c.rate << " Hz, " << c.channels << " channels, " << c.frames;
        // Also reached with null for the refused rows, so destroying null has to be harmless.
        MirethDestroy(instance);
    }

    // A null instance answers zeros and ignores calls.
    EXPECT_EQ(MirethGetLatency(nullptr), 0);
    EXPECT_EQ(MirethGetSpectrumLength(nullptr), 0);
    EXPECT_EQ(MirethGetBypass(nullptr), 0);
    MirethSetPan(nullptr, 0.5f);
    MirethPannedPowerSpread spread(4);
    spread.readFromMirethInstance(nullptr);
    EXPECT_EQ(spread.values(), std::vector<float>(4, 0.0f));
}

TEST(Isolator, EngineFunctionsReachTheEffect) {
    MirethInstance* instance = MirethCreate(48000, 2, 8192);
    ASSERT_NE(instance, nullptr);
    MirethSetBypass(instance, 1);
    // Flags are integers here; any nonzero value such as 5 must read back as 1.
    MirethSetMute(instance, 5);
    MirethSetPan(instance, -0.5f);
    MirethSetPanWidth(instance, 0.75f);
    MirethSetStartFrequencyHz(instance, 300.0f);
    MirethSetEndFrequencyHz(instance, 3000.0f);
    EXPECT_EQ(MirethGetBypass(instance), 1);
    EXPECT_EQ(MirethGetMute(instance), 1);
    EXPECT_EQ(MirethPan(instance), -0.5f);
    EXPECT_EQ(MirethPanWidth(instance), 0.75f);
    EXPECT_EQ(MirethGetStartFrequencyHz(instance), 300.0f);
    EXPECT_EQ(MirethGetEndFrequencyHz(instance), 3000.0f);
    // Asks the effect itself, so a setter and getter that merely agreed with each other would not
    // pass.
    EXPECT_TRUE(instance->bypass());
    EXPECT_EQ(MirethGetSampleRate(instance), 48000);
    EXPECT_EQ(MirethGetSpectrumLength(instance), 2048);
    EXPECT_EQ(MirethGetLatency(instance), 4096);
    MirethSetBypass(instance, 0);
    EXPECT_EQ(MirethGetBypass(instance), 0);
    MirethDestroy(instance);
}

// A reset forgets what was heard: the same input gives the same output again.
TEST(Isolator, ResetStartsAfresh) {
    const Stereo mix = panned(melody({.midiNotes = {60, 64, 67}, .noteSeconds = 0.2}, kRate, 20000, 9), -0.4) +
                       panned(sine(1000, kRate, 20000, 0.2), 0.7);
    auto effect = isolator({.pan = -0.4f, .width = 0.2f});
    // No silence is added, so the last 4096 frames of input are still held inside when the reset
    // comes. Anything left over would leak into the second run.
    const auto first = run(*effect, {mix.left, mix.right}, 777);
    effect->reset();
    const auto second = run(*effect, {mix.left, mix.right}, 300);
    // Compares bit for bit although the runs use blocks of 777 and 300 frames, so the output may
    // not depend on block size either.
    EXPECT_EQ(first, second);
}
