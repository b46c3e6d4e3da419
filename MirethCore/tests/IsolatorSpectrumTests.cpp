#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "MirethCore/Mireth.h"
#include "SignalSupport.h"

using namespace MirethTests;

namespace {

constexpr double kRate = 44100;
// Frequencies on bins of the 4096-point analysis, so that no scalloping blurs levels.
constexpr double kLowTone = 93 * kRate / 4096;    // 1001.3 Hz
constexpr double kHighTone = 279 * kRate / 4096;  // 3003.8 Hz

struct Reading {
    std::vector<float> left;
    std::vector<float> right;
};

Reading readSpectrum(MirethInstance* instance, std::int32_t length) {
    Reading reading{std::vector<float>(std::size_t(length), -1.0f), std::vector<float>(std::size_t(length), -1.0f)};
    float* channels[2] = {reading.left.data(), reading.right.data()};
    MirethGetIsolatedSpectrum(instance, channels, length);
    return reading;
}

// Runs one second of the input through a fresh instance, its display open (read
// once before, as a display's timer does), then reads its spectrum.
Reading spectrumAfter(MirethInstance* instance, const Stereo& input, std::int32_t length) {
    readSpectrum(instance, length);
    run(*instance, {input.left, input.right}, 512);
    return readSpectrum(instance, length);
}

std::vector<float> spreadAfter(MirethInstance* instance, const std::vector<Signal>& input, std::int32_t length = 128) {
    MirethPannedPowerSpread({length}).readFromMirethInstance(instance);
    run(*instance, input, 512);
    MirethPannedPowerSpread spread(length);
    spread.readFromMirethInstance(instance);
    return spread.values();
}

}  // namespace

TEST(IsolatedSpectrum, ShowsWhatTheEffectLetsThroughPerChannel) {
    const Stereo input{sine(kLowTone, kRate, std::size_t(kRate), 0.5), sine(kHighTone, kRate, std::size_t(kRate), 0.25)};
    struct Case {
        std::string name;
        bool bypass;
        float start, end;
        float lowLeft, highRight;  // expected magnitudes at the two tones' bins
    };
    const std::vector<Case> cases = {
        {"bypassed: the input", true, 2000, 4000, 512, 256},
        {"everything kept", false, 20, 20000, 512, 256},
        {"band around the high tone", false, 2000, 4000, 0, 256},
        {"band around the low tone", false, 500, 1500, 512, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MirethInstance* instance = MirethCreate(int(kRate), 2, 8192);
        MirethSetBypass(instance, c.bypass);
        MirethSetPanWidth(instance, 1.0f);
        MirethSetStartFrequencyHz(instance, c.start);
        MirethSetEndFrequencyHz(instance, c.end);
        const std::int32_t length = MirethGetSpectrumLength(instance);
        const Reading r = spectrumAfter(instance, input, length);
        // On the scale of a 4096-point Hann transform: a sine of amplitude A peaks at 1024 A.
        EXPECT_NEAR(r.left[93], c.lowLeft, 30);
        EXPECT_NEAR(r.right[279], c.highRight, 15);
        // Each channel shows only its own tone, and little beside the peak.
        EXPECT_LT(r.left[279], 1);
        EXPECT_LT(r.right[93], 1);
        EXPECT_LT(r.left[120], 1);
        MirethDestroy(instance);
    }
}

TEST(IsolatedSpectrum, LengthsOtherThanTheInstancesAndMonoInstances) {
    MirethInstance* mono = MirethCreate(48000, 1, 8192);
    const std::int32_t bins = MirethGetSpectrumLength(mono);
    ASSERT_EQ(bins, 2048);
    const Signal tone = sine(93 * 48000.0 / 4096, 48000, 48000, 0.5);
    const Reading full = spectrumAfter(mono, {tone, tone}, bins + 10);
    // A mono instance gives the same spectrum twice; past its bins come zeros.
    EXPECT_EQ(full.left, full.right);
    EXPECT_NEAR(full.left[93], 512, 30);
    for (std::int32_t i = bins; i < bins + 10; ++i) EXPECT_EQ(full.left[std::size_t(i)], 0.0f);

    std::vector<float> shortLeft(100, -1.0f), shortRight(100, -1.0f);
    float* channels[2] = {shortLeft.data(), shortRight.data()};
    MirethGetIsolatedSpectrum(mono, channels, 100);
    EXPECT_TRUE(std::equal(shortLeft.begin(), shortLeft.end(), full.left.begin()));
    MirethDestroy(mono);
}

TEST(PannedPowerSpread, PlacesThePowerAtThePanPositions) {
    const Signal tone = sine(500, kRate, std::size_t(kRate));
    struct Case {
        std::string name;
        double pan;
        std::vector<std::pair<int, float>> shares;  // position and its expected share
    };
    const std::vector<Case> cases = {
        {"hard left", -1.0, {{0, 1.0f}}},
        {"hard right", 1.0, {{127, 1.0f}}},
        // 0 lies between positions 63 and 64.
        {"centre", 0.0, {{63, 0.5f}, {64, 0.5f}}},
        // (0.5 + 1) / 2 * 128 - 0.5 = 95.5
        {"half right", 0.5, {{95, 0.5f}, {96, 0.5f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MirethInstance* instance = MirethCreate(int(kRate), 2, 8192);
        const Stereo input = panned(tone, c.pan);
        const auto values = spreadAfter(instance, {input.left, input.right});
        EXPECT_NEAR(std::accumulate(values.begin(), values.end(), 0.0f), 1.0f, 1e-4f);
        for (const auto& [position, share] : c.shares) EXPECT_NEAR(values[std::size_t(position)], share, 0.01f);
        MirethDestroy(instance);
    }
}

TEST(PannedPowerSpread, FollowsTheBandIsEmptyInSilenceAndRebins) {
    MirethInstance* instance = MirethCreate(int(kRate), 2, 8192);
    const Stereo mix = panned(sine(300, kRate, std::size_t(kRate)), -1.0) + panned(sine(2000, kRate, std::size_t(kRate)), 1.0);

    // Only the left tone lies inside the band.
    MirethSetStartFrequencyHz(instance, 200);
    MirethSetEndFrequencyHz(instance, 400);
    auto values = spreadAfter(instance, {mix.left, mix.right});
    EXPECT_NEAR(values[0], 1.0f, 1e-3f);

    // Sixteen positions: the same total, the left tone in the first.
    MirethPannedPowerSpread coarse(16);
    coarse.readFromMirethInstance(instance);
    EXPECT_NEAR(coarse.values()[0], 1.0f, 1e-3f);
    EXPECT_NEAR(std::accumulate(coarse.values().begin(), coarse.values().end(), 0.0f), 1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(coarse.panAtIndex(0), -1.0f + 1.0f / 16);
    EXPECT_FLOAT_EQ(coarse.panAtIndex(15), 1.0f - 1.0f / 16);

    // After a reset and two seconds of silence, nothing is left.
    MirethReset(instance);
    values = spreadAfter(instance, {Signal(std::size_t(2 * kRate)), Signal(std::size_t(2 * kRate))});
    EXPECT_EQ(values, std::vector<float>(128, 0.0f));

    MirethPannedPowerSpread empty(0);
    empty.readFromMirethInstance(instance);
    EXPECT_EQ(empty.length(), 0);
    MirethDestroy(instance);
}

// Non-finite input sounds wrong while it lasts but leaves neither the output nor
// the displays poisoned afterwards.
TEST(IsolatedSpectrum, RecoversFromSamplesThatAreNotNumbers) {
    MirethInstance* instance = MirethCreate(int(kRate), 2, 8192);
    MirethSetMute(instance, 1);
    Signal bad = sine(440, kRate, 4096);
    bad[100] = std::numeric_limits<float>::quiet_NaN();
    bad[200] = std::numeric_limits<float>::infinity();
    run(*instance, {bad, bad}, 512);
    const Signal tone = sine(kLowTone, kRate, std::size_t(kRate));
    const auto output = run(*instance, {tone, tone}, 512);
    for (const auto& channel : output) {
        EXPECT_TRUE(std::all_of(channel.begin() + 16384, channel.end(), [](float v) { return std::isfinite(v); }));
    }
    const Reading r = spectrumAfter(instance, {tone, tone}, MirethGetSpectrumLength(instance));
    EXPECT_TRUE(std::all_of(r.left.begin(), r.left.end(), [](float v) { return std::isfinite(v); }));
    MirethPannedPowerSpread spread(128);
    spread.readFromMirethInstance(instance);
    EXPECT_NEAR(std::accumulate(spread.values().begin(), spread.values().end(), 0.0f), 1.0f, 1e-3f);
    MirethDestroy(instance);
}

// Bypassed with no display read for a while, the effect stops analysing: the
// sound is the same to the bit, and a display opened later shows the music
// from then on, not what it kept from before.
TEST(IsolatedSpectrum, AnUnwatchedBypassedEffectSoundsTheSameAndShowsFreshMusicOnceWatched) {
    constexpr std::size_t kSecond = std::size_t(kRate);
    const Stereo low{sine(kLowTone, kRate, 4 * kSecond, 0.5), sine(kLowTone, kRate, 4 * kSecond, 0.5)};
    const Stereo high{sine(kHighTone, kRate, kSecond, 0.5), sine(kHighTone, kRate, kSecond, 0.5)};

    // Two bypassed instances; one has its display read all along.
    MirethInstance* watched = MirethCreate(int(kRate), 2, 8192);
    MirethInstance* other = MirethCreate(int(kRate), 2, 8192);
    for (MirethInstance* instance : {watched, other}) MirethSetBypass(instance, 1);
    const std::int32_t length = MirethGetSpectrumLength(watched);
    Stereo heardWatched, heardOther;
    auto play = [&](const Stereo& input, bool otherWatched) {
        for (std::size_t at = 0; at + 512 <= input.left.size(); at += 512) {
            const auto from = std::ptrdiff_t(at), to = std::ptrdiff_t(at + 512);
            const std::vector<Signal> block = {Signal(input.left.begin() + from, input.left.begin() + to),
                                               Signal(input.right.begin() + from, input.right.begin() + to)};
            readSpectrum(watched, length);
            if (otherWatched) readSpectrum(other, length);
            for (auto [instance, heard] : {std::pair{watched, &heardWatched}, std::pair{other, &heardOther}}) {
                const auto out = run(*instance, block, 512);
                heard->left.insert(heard->left.end(), out[0].begin(), out[0].end());
                heard->right.insert(heard->right.end(), out[1].begin(), out[1].end());
            }
        }
    };
    play(low, false);
    // Never read: nothing was analysed, so nothing is shown.
    EXPECT_LT(readSpectrum(other, length).left[93], 1.0f);
    // Read from now on, while the high tone plays: only the high tone shows.
    play(high, true);
    const Reading fresh = readSpectrum(other, length);
    EXPECT_NEAR(fresh.left[279], 512, 30);
    EXPECT_LT(fresh.left[93], 1.0f);

    // Unwatched again for four seconds, then the bypass goes off mid-song with a band chosen.
    play(low, false);
    for (MirethInstance* instance : {watched, other}) {
        MirethSetBypass(instance, 0);
        MirethSetStartFrequencyHz(instance, 2000);
        MirethSetEndFrequencyHz(instance, 4000);
    }
    play(low + Stereo{sine(kHighTone, kRate, 4 * kSecond, 0.5), sine(kHighTone, kRate, 4 * kSecond, 0.5)}, false);
    ASSERT_EQ(heardWatched.left.size(), heardOther.left.size());
    EXPECT_TRUE(heardWatched.left == heardOther.left && heardWatched.right == heardOther.right);
    // The band works: of the two tones, the high one is left at the end.
    const std::size_t end = heardOther.left.size();
    const Signal last(heardOther.left.end() - std::ptrdiff_t(kSecond / 2), heardOther.left.end());
    EXPECT_NEAR(peakFrequency(last, kRate, 500, 5000), kHighTone, 5);
    EXPECT_GT(rms(heardOther.left, end - kSecond / 2, end), 0.2);
    MirethDestroy(watched);
    MirethDestroy(other);
}
