/*
 * Tests how a spectrum becomes a curve, from raw bins to drawn path. The
 * ZFractionalOctaveSmoothing functions are checked first on their own: how many points a rate and
 * fraction give, their frequencies, and which bin a point copies. The TeskSpectrumData tests build
 * on those numbers with 2048 bins at 44100 Hz, which gives 134 points; index 79 is the 1000 Hz
 * point and takes bin 93. Drawing goes to a RecordingContext, so heights and colours can be
 * compared as numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "TeskAudio/PlaybackController/TeskSpectrumData.h"
#include "TeskAudio/PlaybackController/ZFractionalOctaveSmoothing.h"

using namespace TeskAudio;

namespace {

constexpr float kTwelfth = float(1.0 / 12.0);

// Remembers what was drawn.
class RecordingContext final : public SpectrumDrawingContext {
public:
    // Holds copies, because the path and colour arrive by reference and the tests look at them
    // after the drawing call has returned.
    struct Stroke {
        SpectrumPath path;
        SpectrumColor color;
    };
    void fillRect(const SpectrumSize& size, const SpectrumColor& color) override {
        fills.push_back(size);
        fillColors.push_back(color);
    }
    void strokePath(const SpectrumPath& path, const SpectrumColor& color) override { strokes.push_back({path, color}); }

    std::vector<SpectrumSize> fills;
    std::vector<SpectrumColor> fillColors;
    std::vector<Stroke> strokes;
};

// Each value equals its index, so a value copied out of a ramp names the bin it came from. Floats
// hold these small whole numbers exactly, which lets the tests compare with EXPECT_EQ.
std::vector<float> ramp(std::size_t count) {
    std::vector<float> values(count);
    std::iota(values.begin(), values.end(), 0.0f);
    return values;
}

}  // namespace

TEST(FractionalOctaveSmoothing, CountsPointsAboveAndBelowOneKilohertz) {
    struct Case {
        std::uint32_t rate;
        float fraction;
        std::uint32_t points;
        std::int32_t positive, negative;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The expected counts are octaves divided by the fraction, rounded up. At 44100 Hz, log2(22050
    // / 1000) * 12 = 53.6 gives 54 points above 1 kHz, and log2(1000 / 10) * 12 = 79.7 gives 80
    // for the rest; at 48000 Hz 55.02 gives 56, which rounding to nearest would miss. A fraction
    // that is zero, negative, NaN or as small as 1e-7 gives no points instead of a huge table.
    const std::vector<Case> cases = {
        {44100, kTwelfth, 134, 54, 80}, {48000, kTwelfth, 136, 56, 80}, {22050, kTwelfth, 122, 42, 80},
        {44100, 1.0f / 3, 34, 14, 20},  {44100, 0.0f, 0, 0, 0},        {44100, -0.5f, 0, 0, 0},
        {44100, nan, 0, 0, 0},          {44100, 1e-7f, 0, 0, 0},
    };
    for (const auto& c : cases) {
        std::int32_t positive = -1, negative = -1;
        EXPECT_EQ(ZFractionalOctaveSmoothingDataLength(c.rate, &positive, &negative, c.fraction), c.points)
            << c.rate << " Hz, fraction " << c.fraction;
        EXPECT_EQ(positive, c.positive);
        EXPECT_EQ(negative, c.negative);
    }
    EXPECT_EQ(ZFractionalOctaveSmoothingDataLength(44100, nullptr, nullptr, kTwelfth), 134u);
}

TEST(FractionalOctaveSmoothing, FrequencyTableRunsFromTenHertzToAboveNyquist) {
    std::vector<float> table(134, -1.0f);
    ASSERT_EQ(ZFractionalOctaveSmoothingGetFrequencyTable(44100, table.data(), 134, kTwelfth), 134u);
    // The 80 lower points end at 1000 Hz itself, so it sits at index 79. The first point is 1000 *
    // 2^(-79/12) = 10.43 Hz and the last 1000 * 2^(54/12) = 22627 Hz, past the 22050 Hz Nyquist
    // limit.
    EXPECT_EQ(table[79], 1000.0f);
    EXPECT_NEAR(table[0], 10.43f, 0.01f);
    EXPECT_NEAR(table[133], 22627.4f, 0.5f);
    for (std::size_t k = 1; k < table.size(); ++k) EXPECT_NEAR(table[k] / table[k - 1], std::exp2(1.0f / 12), 1e-5f);

    // A wrong length or no table: nothing written.
    std::vector<float> wrong(133, -1.0f);
    EXPECT_EQ(ZFractionalOctaveSmoothingGetFrequencyTable(44100, wrong.data(), 133, kTwelfth), 0u);
    EXPECT_EQ(wrong, std::vector<float>(133, -1.0f));
    EXPECT_EQ(ZFractionalOctaveSmoothingGetFrequencyTable(44100, nullptr, 134, kTwelfth), 0u);
}

TEST(FractionalOctaveSmoothing, EachPointTakesTheNearestBin) {
    // A ramp shows which bin each point copied.
    const std::vector<float> source = ramp(2048);
    std::vector<float> smoothed(134, -1.0f);
    ASSERT_EQ(ZFractionalOctaveSmoothingGetSmoothedData(44100, source.data(), 2048, smoothed.data(), 134, kTwelfth),
              134u);
    EXPECT_EQ(smoothed[79], 93.0f);    // 1000 Hz * 2048 / 22050 = 92.88
    EXPECT_EQ(smoothed[0], 1.0f);      // 10.43 Hz -> 0.97
    EXPECT_EQ(smoothed[132], 1984.0f);  // 21 357 Hz -> 1983.6
    EXPECT_EQ(smoothed[133], 2047.0f);  // 22 627 Hz, above the last bin: clamped to it

    // Ties go to the even bin: 1000 Hz * 1000 / 16000 = 62.5.
    const std::vector<float> short_ = ramp(1000);
    const std::uint32_t points = ZFractionalOctaveSmoothingDataLength(32000, nullptr, nullptr, kTwelfth);
    std::int32_t negative = 0;
    ZFractionalOctaveSmoothingDataLength(32000, nullptr, &negative, kTwelfth);
    std::vector<float> tie(points);
    ASSERT_EQ(ZFractionalOctaveSmoothingGetSmoothedData(32000, short_.data(), 1000, tie.data(), points, kTwelfth), points);
    // The 1000 Hz point is at negative - 1. Rounding half away from zero, as std::round does,
    // would give 63 here.
    EXPECT_EQ(tie[std::size_t(negative - 1)], 62.0f);

    // A short source clamps to its last bin.
    const std::vector<float> tiny = ramp(4);
    ASSERT_EQ(ZFractionalOctaveSmoothingGetSmoothedData(44100, tiny.data(), 4, smoothed.data(), 134, kTwelfth), 134u);
    EXPECT_EQ(smoothed[133], 3.0f);
    EXPECT_EQ(smoothed[0], 0.0f);

    // Refused: wrong length, empty source, missing pointers; nothing written.
    std::vector<float> untouched(135, -1.0f);
    EXPECT_EQ(ZFractionalOctaveSmoothingGetSmoothedData(44100, source.data(), 2048, untouched.data(), 135, kTwelfth), 0u);
    EXPECT_EQ(ZFractionalOctaveSmoothingGetSmoothedData(44100, source.data(), 0, untouched.data(), 134, kTwelfth), 0u);
    EXPECT_EQ(ZFractionalOctaveSmoothingGetSmoothedData(44100, nullptr, 2048, untouched.data(), 134, kTwelfth), 0u);
    EXPECT_EQ(ZFractionalOctaveSmoothingGetSmoothedData(44100, source.data(), 2048, nullptr, 134, kTwelfth), 0u);
    EXPECT_EQ(untouched, std::vector<float>(135, -1.0f));

    // A zero sample rate puts every point past the last bin.
    std::vector<float> zero(ZFractionalOctaveSmoothingDataLength(0, nullptr, nullptr, kTwelfth));
    ASSERT_EQ(ZFractionalOctaveSmoothingGetSmoothedData(0, source.data(), 2048, zero.data(), std::uint32_t(zero.size()), kTwelfth),
              zero.size());
    EXPECT_EQ(zero.front(), 2047.0f);
}

TEST(SpectrumData, StartsEmptyWithItsPointsAndSettings) {
    TeskSpectrumData spectrum(2048, 44100);
    EXPECT_EQ(spectrum.length(), 2048u);
    EXPECT_EQ(spectrum.sampleRate(), 44100u);
    EXPECT_EQ(spectrum.smoothedLength(), 134u);
    EXPECT_EQ(spectrum.positiveCount(), 54);
    EXPECT_EQ(spectrum.negativeCount(), 80);
    EXPECT_EQ(spectrum.smoothingFraction(), 0.08333333333333333);
    EXPECT_EQ(spectrum.panAmount(), 0.5);
    EXPECT_TRUE(spectrum.decibelConversion());
    EXPECT_EQ(spectrum.smoothedFrequencyTable()[79], 1000.0f);
    for (std::uint32_t i = 0; i < 2048; ++i) ASSERT_EQ(spectrum.leftData()[i], 0.0f);
    spectrum.setPanAmount(0.2);
    EXPECT_EQ(spectrum.panAmount(), 0.2);
}

TEST(SpectrumData, CopiesSpectraInAndOutWithinItsBuffers) {
    TeskSpectrumData spectrum(2048, 44100);
    const std::vector<float> left = ramp(2048);
    std::vector<float> right(2048, 10.0f);
    spectrum.setLeftSpectrum(left.data(), 2048);
    spectrum.setRightSpectrum(right.data(), 2048);
    EXPECT_EQ(spectrum.smoothedLeftData()[79], 93.0f);
    EXPECT_EQ(spectrum.smoothedRightData()[79], 10.0f);

    std::vector<float> out(2048);
    spectrum.getMixedSpectrum(out.data(), 2048);
    EXPECT_EQ(out[6], (6.0f + 10.0f) / 2);
    spectrum.getLeftSpectrum(out.data(), 2048);
    EXPECT_EQ(out, left);

    // Shorter arrays than the spectrum: only that many are read or written.
    std::vector<float> shortOut(10, -1.0f);
    spectrum.getRightSpectrum(shortOut.data(), 10);
    EXPECT_EQ(shortOut, std::vector<float>(10, 10.0f));
    const std::vector<float> fewer(5, 7.0f);
    spectrum.setRightSpectrum(fewer.data(), 5);
    EXPECT_EQ(spectrum.rightData()[4], 7.0f);
    // This bin held 10 before the short write, so the setter must clear the rest of the spectrum
    // and not leave old values there.
    EXPECT_EQ(spectrum.rightData()[5], 0.0f);

    std::vector<float> smoothed(200, -1.0f);
    spectrum.getSmoothedLeftSpectrum(smoothed.data(), 200);
    EXPECT_EQ(smoothed[79], 93.0f);
    EXPECT_EQ(smoothed[134], -1.0f);

    // Mixed smoothed values at a stride; elements past the points are cleared only.
    spectrum.setRightSpectrum(right.data(), 2048);
    std::vector<float> strided(2 * 140, -1.0f);
    // Element i lands at float 2 * i, and the floats between are skipped. Elements 134 to 139 have
    // no point and become 0. The mix is linear, although decibelConversion() starts out true.
    spectrum.getSmoothedMixedSpectrum(strided.data(), 2, 140);
    EXPECT_EQ(strided[2 * 79], (93.0f + 10.0f) / 2);
    EXPECT_EQ(strided[2 * 79 + 1], -1.0f);
    EXPECT_EQ(strided[2 * 139], 0.0f);
}

TEST(SpectrumData, SmoothedSpectrumComesInDecibels) {
    TeskSpectrumData spectrum(2048, 44100);
    // The bins are written through the raw pointers, with no setter call, so getSmoothedSpectrum
    // has to work out the points from the bins itself.
    std::fill(spectrum.leftData(), spectrum.leftData() + 2048, 10.0f);
    std::fill(spectrum.rightData(), spectrum.rightData() + 2048, 1000.0f);
    std::uint32_t seen = 0;
    float left = 0.0f, right = 0.0f;
    spectrum.getSmoothedSpectrum(500, [&](const float* l, const float* r, std::uint32_t count) {
        seen = count;
        left = l[40];
        right = r[133];
    });
    // The count is the number of points, not the 500 passed in. Amplitudes turn into 20 *
    // log10(value), so 10 gives 20 dB and 1000 gives 60 dB.
    EXPECT_EQ(seen, 134u);
    EXPECT_FLOAT_EQ(left, 20.0f);
    EXPECT_FLOAT_EQ(right, 60.0f);
}

TEST(SpectrumData, PathsRunThroughTheTransformAboveTheMinimum) {
    const std::vector<float> values = {-100.0f, 0.0f, 10.0f};
    // translated works in the units before scaling, so y becomes 0.5 * (value + 30). The first
    // value is raised to the -60 minimum and lands at -15, the third gives 0.5 * 40 = 20; x is the
    // index times 2.
    const auto transform = SpectrumAffineTransform::scale(2.0, 0.5).translated(0, 30);
    const SpectrumPath path = TeskSpectrumData::createPathWithValues(values.data(), 3, transform, -60.0f);
    EXPECT_EQ(path, (SpectrumPath{{0, -15}, {2, 15}, {4, 20}}));
    EXPECT_TRUE(TeskSpectrumData::createPathWithValues(values.data(), 0, transform, -60.0f).empty());
}

TEST(SpectrumData, DrawsTheMixedSpectrum) {
    TeskSpectrumData spectrum(2048, 44100);
    std::fill(spectrum.leftData(), spectrum.leftData() + 2048, 10.0f);
    std::fill(spectrum.rightData(), spectrum.rightData() + 2048, 30.0f);
    spectrum.leftData()[93] = 0.0f;  // the 1000 Hz point: (0 + 30) / 2
    const SpectrumSize size{268, 80};
    const SpectrumColor stroke{1, 0, 0, 1};
    struct Case {
        std::string name;
        SpectrumColor background;
        bool flipped;
        bool filled;
        double y0;     // 20 dB, the mix of 10 and 30
        double y79;    // 23.5 dB
    };
    // Left and right are averaged as amplitudes before the conversion: (10 + 30) / 2 = 20 gives
    // 26.02 dB, and 15 gives 23.52 dB.
    const double db20 = 20 * std::log10(20.0), db15 = 20 * std::log10(15.0);
    // With a height of 80 the curve lies at dB + 30, one unit per decibel. Flipping gives 30 - dB,
    // which mirrors the curve about y = 30, unlike the height - y of drawSpectrumInContext tested
    // below. A background with zero alpha is not filled at all.
    const std::vector<Case> cases = {
        {"clear background", {0, 0, 0, 0}, false, false, db20 + 30, db15 + 30},
        {"filled background", {0, 0, 1, 0.5}, false, true, db20 + 30, db15 + 30},
        {"flipped", {0, 0, 0, 0}, true, false, 30 - db20, 30 - db15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingContext context;
        spectrum.drawMixedSpectrumInContext(context, size, stroke, c.background, c.flipped);
        EXPECT_EQ(context.fills.size(), c.filled ? 1u : 0u);
        ASSERT_EQ(context.strokes.size(), 1u);
        const SpectrumPath& path = context.strokes[0].path;
        ASSERT_EQ(path.size(), 134u);
        EXPECT_EQ(context.strokes[0].color.red, 1.0);
        EXPECT_NEAR(path[0].y, c.y0, 1e-4);
        EXPECT_NEAR(path[79].y, c.y79, 1e-4);
        EXPECT_DOUBLE_EQ(path[67].x, 67 * 2.0);
    }

    // Silence sits at the floor of -60 dB.
    TeskSpectrumData silent(2048, 44100);
    RecordingContext context;
    silent.drawMixedSpectrumInContext(context, size, {}, {0, 0, 0, 0}, false);
    // Zero amplitude has no finite logarithm, so the floor decides the height: -60 + 30 = -30,
    // outside the 80-high area.
    EXPECT_DOUBLE_EQ(context.strokes[0].path[10].y, -30.0);
}

TEST(SpectrumData, DrawsEachChannelPushedDownAwayFromThePan) {
    TeskSpectrumData spectrum(2048, 44100);
    std::fill(spectrum.leftData(), spectrum.leftData() + 2048, 100.0f);  // 40 dB
    std::fill(spectrum.rightData(), spectrum.rightData() + 2048, 1.0f);  // 0 dB
    const SpectrumSize size{134, 80};  // one point and one decibel per unit
    struct Case {
        double pan;
        bool flipped;
        double left, right;  // heights of the two curves
    };
    // A pan above 0.5 pushes the left curve down and one below 0.5 the right, by 160 times the
    // distance from 0.5. At 0.75 the left curve drops by 40, from 80 to 40, while the right stays
    // at 40. At 1.0 flipped, the left is 80 - 0 = 80.
    const std::vector<Case> cases = {
        {0.5, false, 80, 40},  // both at 40 + dB
        {1.0, false, 0, 40},   // the left curve pushed down by 80 dB
        {0.0, false, 80, -40},
        {0.75, false, 40, 40},
        {0.5, true, 0, 40},  // upside down: height - y
        {1.0, true, 80, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("pan " + std::to_string(c.pan) + (c.flipped ? ", flipped" : ""));
        RecordingContext context;
        // The pan comes from the argument: the object's own panAmount stays at its default 0.5
        // throughout.
        spectrum.drawSpectrumInContext(context, size, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 0, 1}, c.pan, c.flipped);
        ASSERT_EQ(context.fills.size(), 1u);
        ASSERT_EQ(context.strokes.size(), 2u);
        // The left channel is stroked first and the right second, in the order of the two colours
        // passed in.
        EXPECT_EQ(context.strokes[0].color.red, 1.0);
        EXPECT_EQ(context.strokes[1].color.green, 1.0);
        EXPECT_NEAR(context.strokes[0].path[50].y, c.left, 1e-4);
        EXPECT_NEAR(context.strokes[1].path[50].y, c.right, 1e-4);
        EXPECT_DOUBLE_EQ(context.strokes[1].path[50].x, 50.0);
    }
}
