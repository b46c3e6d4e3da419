/*
 * Runs the spectral difference calculator over synthetic audio sources and checks the number, size
 * and position of the values it returns. A block spans two hops, and each hop beyond the first
 * block yields one value, so the expected counts follow from the source length. The sources also
 * record their fills and can be made to fail, which shows how much was read and how errors travel
 * out of process().
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>

#include "AnalysisSources.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ComplexSpectralDifference.h"

using namespace ZOLTMIR;
using namespace AnalysisTests;

TEST(ComplexSpectralDifference, HopsFollowTheSampleRateAndOneBlockGivesNothing) {
    struct Case {
        double rate;
        std::int64_t hop;
    };
    // Hops are powers of two but not proportional to the rate: 8000 and 11025 Hz share 128, while
    // 48000 Hz has twice the hop of 44100 Hz.
    for (const Case& c : {Case{44100, 512}, Case{48000, 1024}, Case{22050, 256}, Case{11025, 128}, Case{8000, 128}}) {
        SCOPED_TRACE(c.rate);
        // Exactly one block and k hops more give k frames.
        for (std::int64_t k : {0, 1, 7}) {
            // At 44100 Hz with k = 7 this is 1024 + 3584 = 4608 frames, giving 7 values from 7
            // fills. With k = 0 nothing is read at all.
            auto source = std::make_shared<SyntheticAudioSource>(2 * c.hop + k * c.hop, 2, c.rate);
            auto gamma = ComplexSpectralDifferenceCalculator(source).process();
            ASSERT_TRUE(gamma);
            EXPECT_EQ(gamma->count(), k);
            EXPECT_EQ(std::int64_t(source->fills.size()), k);
        }
    }
    // 100 frames are less than one 1024-frame block: the outcome is an empty result, not an error.
    auto tiny = std::make_shared<SyntheticAudioSource>(100, 2, 44100);
    auto none = ComplexSpectralDifferenceCalculator(tiny).process();
    ASSERT_TRUE(none);
    EXPECT_EQ(none->count(), 0);
}

TEST(ComplexSpectralDifference, SteadyToneIsQuietANoteStartIsLoud) {
    // A 1 kHz tone at 44.1 kHz, then from 1 s a second tone at 1.5 kHz as well; the right
    // channel carries half the left.
    const double rate = 44100;
    auto source = std::make_shared<SyntheticAudioSource>(
        std::int64_t(2 * rate), 2, rate, [rate](std::int64_t n, std::uint32_t channel) {
            const double t = double(n) / rate;
            double v = 0.3 * std::sin(2 * std::numbers::pi * 1000 * t);
            // 1500 Hz completes whole cycles in one second, so the second tone enters at a zero
            // crossing, without a jump in the waveform.
            if (t >= 1.0) v += 0.3 * std::sin(2 * std::numbers::pi * 1500 * t);
            return float(channel == 0 ? v : 0.5 * v);
        });
    auto gamma = ComplexSpectralDifferenceCalculator(source).process();
    ASSERT_TRUE(gamma);
    // (88200 - 1024) / 512 is 170.27, so 170 values; the incomplete last hop is dropped.
    ASSERT_EQ(gamma->count(), (std::int64_t(2 * rate) - 1024) / 512);
    EXPECT_NEAR(std::as_const(*gamma)[0], 0.0f, 1e-6f);

    // The note enters frame f's block between frames 85 and 86 (it starts at sample 44100).
    float steady = 0, loudest = 0;
    std::int64_t where = 0;
    // The first two values are left out of both maxima. Values up to 79 count as steady, as 79 *
    // 512 = 40448 lies several hops before the note at 44100.
    for (std::int64_t i = 2; i < gamma->count(); ++i) {
        const float value = std::as_const(*gamma)[i];
        if (i < 80) steady = std::max(steady, value);
        if (value > loudest) {
            loudest = value;
            where = i;
        }
    }
    // 44100 / 512 is 86.1, so the peak may fall one value to either side of 86.
    EXPECT_GE(where, 85);
    EXPECT_LE(where, 87);
    EXPECT_GT(loudest, 1000 * steady);

    // Silence is 0 throughout; a mono source is read as it is.
    auto silent = std::make_shared<SyntheticAudioSource>(20000, 1, rate, [](std::int64_t, std::uint32_t) { return 0.0f; });
    auto quiet = ComplexSpectralDifferenceCalculator(silent).process();
    ASSERT_TRUE(quiet);
    // Exact comparison: a NaN from dividing by a zero magnitude would fail here too.
    EXPECT_EQ(*quiet, Vector<float>::zeros(quiet->count()));
}

// 20000 frames would need 37 fills, so the failure strikes mid-run. The values computed until then
// are not returned; the caller gets the error with its code.
TEST(ComplexSpectralDifference, AReadErrorEndsTheRun) {
    auto source = std::make_shared<SyntheticAudioSource>(20000, 2, 44100);
    source->failAtFill = 4;
    auto gamma = ComplexSpectralDifferenceCalculator(source).process();
    ASSERT_FALSE(gamma);
    EXPECT_EQ(gamma.error().code, 7);
}
