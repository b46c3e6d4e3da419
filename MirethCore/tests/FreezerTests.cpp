/*
 * Checks the freezer by its sound: a test hands it a window through freeze, renders blocks with
 * sustain, then measures pitch, level or stereo relation of the result. The pitch checks rest on
 * centroid, a power-weighted mean over a chosen band, so other sound inside that band shifts the
 * reading. The remaining tests cover silence before the first window, replacing a window, reset,
 * unusual window lengths and channel counts, and the limits of the pitch shift.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "MirethCore/Freezer.h"
#include "SignalSupport.h"

using namespace MirethTests;
using ZOLTEffect::Freezer;

namespace {

constexpr double kRate = 44100;

// `frames` of the freezer's sound, in blocks of 512, after the first 4096 (the
// first frames fade in).
std::vector<Signal> sustain(Freezer& freezer, std::size_t frames, int channels = 2) {
    // Renders 4096 frames more than asked for; they are erased below, so the caller gets exactly
    // `frames`.
    std::vector<Signal> out(std::size_t(channels), Signal(frames + 4096, 0.0f));
    for (std::size_t at = 0; at < out[0].size(); at += 512) {
        // The last block may be shorter: 20000 + 4096 frames make 47 full blocks and one of 32.
        const auto count = std::int32_t(std::min<std::size_t>(512, out[0].size() - at));
        float* pointers[2] = {out[0].data() + at, channels > 1 ? out[1].data() + at : nullptr};
        freezer.process(nullptr, 0, pointers, count);
    }
    for (auto& c : out) c.erase(c.begin(), c.begin() + 4096);
    return out;
}

// The frame count comes from left alone, so right must be at least as long.
void freeze(Freezer& freezer, const Signal& left, const Signal& right) {
    const float* window[2] = {left.data(), right.data()};
    freezer.setFrozenWindow(window, std::int32_t(left.size()));
}

// Power-weighted mean frequency between low and high hertz, from a 65536-point
// transform: the centre of the sustained sound's spectrum.
double centroid(const Signal& x, double low, double high) {
    constexpr int size = 1 << 16;
    Mireth::internal::RealFFT fft(size);
    Mireth::internal::AlignedArray<float> time(size);
    Mireth::internal::AlignedArray<std::complex<float>> spectrum(size / 2 + 1);
    // The array starts zero-filled, so a signal shorter than 65536 samples is padded with zeros; a
    // longer one is cut.
    std::copy(x.begin(), x.begin() + std::min<std::ptrdiff_t>(std::ptrdiff_t(x.size()), size), time.data());
    fft.forward(time.data(), spectrum.data());
    double weighted = 0.0, total = 0.0;
    // Bins are 44100 / 65536, about 0.67 Hz, apart, so 300 to 1000 Hz runs from bin 445 to bin
    // 1486.
    for (int k = int(low * size / kRate); k <= int(high * size / kRate); ++k) {
        const double power = std::norm(spectrum[k]);
        weighted += power * k * kRate / size;
        total += power;
    }
    // Silence in the band gives 0 / 0, which is not a number and fails EXPECT_NEAR.
    return weighted / total;
}

}  // namespace

TEST(Freezer, SustainsAToneAtItsPitchShiftedBySemitones) {
    const Signal tone = sine(440, kRate, 4096, 0.5);
    struct Case {
        float semitones;
        double hertz;
    };
    // Twelve semitones double the frequency, so 7 up from 440 Hz is about 659.3 Hz and 5 down
    // about 329.6 Hz.
    for (const Case c : {Case{0, 440}, Case{12, 880}, Case{-12, 220}, Case{7, 440 * std::exp2(7 / 12.0)},
                         Case{-5, 440 * std::exp2(-5 / 12.0)}}) {
        SCOPED_TRACE("pitch shift " + std::to_string(c.semitones));
        Freezer freezer(int(kRate), 2, 4096);
        freezer.setPitchShift(c.semitones);
        freeze(freezer, tone, tone);
        const auto out = sustain(freezer, 1 << 16);
        for (const auto& channel : out) {
            // For a shift of 12 the band is about 587 to 1320 Hz, which leaves the unshifted 440
            // Hz out. The wider peak search on the next line catches a stronger tone outside the
            // band.
            EXPECT_NEAR(centroid(channel, c.hertz / 1.5, c.hertz * 1.5), c.hertz, c.hertz * 0.005);
            EXPECT_NEAR(peakFrequency(channel, kRate, 50, 5000), c.hertz, c.hertz * 0.02);
            // The level of the tone, within 2 dB.
            EXPECT_NEAR(decibels(rms(channel) / (0.5 / std::sqrt(2.0))), 0.0, 2.0);
        }
    }
}

TEST(Freezer, KeepsTheStereoImage) {
    const Signal tone = sine(300, kRate, 4096, 0.5);
    Signal inverted = tone;
    for (auto& v : inverted) v = -v;
    struct Case {
        std::string name;
        Signal right;
        double correlation;  // of the two outputs
        double rightLevel;   // right's power relative to left's, dB
    };
    const std::vector<Case> cases = {
        {"left only", Signal(4096, 0.0f), 0.0, -200},
        {"same in both", tone, 1.0, 0.0},
        {"opposite phases", inverted, -1.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Freezer freezer(int(kRate), 2, 4096);
        freeze(freezer, tone, c.right);
        const auto out = sustain(freezer, 20000);
        const double left = energy(out[0]), right = energy(out[1]);
        // The -200 only marks a silent right channel. Its logarithm and correlation would have no
        // finite value, so the case is settled here by asking for right to lie more than 80 dB
        // below left.
        if (c.rightLevel < -100) {
            EXPECT_LT(right, left * 1e-8);
            continue;
        }
        EXPECT_NEAR(10 * std::log10(right / left), c.rightLevel, 0.1);
        double product = 0.0;
        for (std::size_t i = 0; i < out[0].size(); ++i) product += double(out[0][i]) * out[1][i];
        // Dividing by both energies takes the level out: equal channels give 1, inverted ones -1.
        EXPECT_NEAR(product / std::sqrt(left * right), c.correlation, 0.01);
    }
}

TEST(Freezer, SilentUntilAWindowArrivesThenFollowsANewOne) {
    Freezer freezer(int(kRate), 2, 4096);
    const auto before = sustain(freezer, 8192);
    EXPECT_EQ(energy(before[0]) + energy(before[1]), 0.0);

    freeze(freezer, sine(440, kRate, 4096), sine(440, kRate, 4096));
    // The output is dropped; the call only runs the freezer on, so that the first window is
    // sounding when the second arrives.
    sustain(freezer, 4096);
    freeze(freezer, sine(660, kRate, 4096), sine(660, kRate, 4096));
    // The earlier window's frames fade out within one window.
    const auto after = sustain(freezer, 1 << 15);
    // The band also holds 440 Hz, so remains of the first window would show: 1.5 % of the power
    // there pulls the mean down by 3.3 Hz.
    EXPECT_NEAR(centroid(after[0], 300, 1000), 660, 3.3);

    // Reset starts the sound afresh from the same window.
    freezer.reset();
    const auto again = sustain(freezer, 1 << 15);
    EXPECT_NEAR(centroid(again[1], 300, 1000), 660, 3.3);
}

TEST(Freezer, OddWindowsAndChannelCounts) {
    struct Case {
        std::string name;
        int channels;
        std::int32_t frames;
    };
    for (const auto& c : std::vector<Case>{{"mono", 1, 4096}, {"six channels", 6, 4096}, {"a short window", 2, 1000},
                                           {"a long window is cut", 2, 10000}}) {
        SCOPED_TRACE(c.name);
        Freezer freezer(int(kRate), c.channels, 4096);
        EXPECT_EQ(freezer.processedChannels(), std::min(c.channels, 2));
        const Signal tone = sine(500, kRate, std::size_t(c.frames));
        freeze(freezer, tone, tone);
        // Asks for the processed channels, not c.channels: with six, the four that are never
        // written would be silent and have no centroid.
        const auto out = sustain(freezer, 1 << 15, freezer.processedChannels());
        for (const auto& channel : out) EXPECT_NEAR(centroid(channel, 250, 1000), 500, 5);
    }

    // A window that is not numbers sounds as silence.
    Freezer freezer(int(kRate), 2, 4096);
    Signal bad = sine(500, kRate, 4096);
    // One bad sample is enough to silence the whole window.
    bad[7] = std::numeric_limits<float>::quiet_NaN();
    freeze(freezer, bad, bad);
    const auto out = sustain(freezer, 8192);
    // A NaN in the output fails this too, since it compares unequal to 0.
    EXPECT_TRUE(std::all_of(out[0].begin(), out[0].end(), [](float v) { return v == 0.0f; }));
}

TEST(Freezer, PitchShiftIsClampedAndNotANumberIgnored) {
    Freezer freezer(int(kRate), 2, 4096);
    EXPECT_EQ(freezer.pitchShift(), 0.0f);
    // The cases share one freezer and their order matters: the NaN case expects 36 because the 100
    // before it was clamped to that.
    for (const auto& [value, expected] : std::vector<std::pair<float, float>>{
             {3.5f, 3.5f}, {100.0f, 36.0f}, {std::numeric_limits<float>::quiet_NaN(), 36.0f}, {-1e9f, -36.0f}}) {
        freezer.setPitchShift(value);
        EXPECT_EQ(freezer.pitchShift(), expected) << value;
    }
}
