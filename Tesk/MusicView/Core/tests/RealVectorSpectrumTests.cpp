/*
 * Checks the window functions, decibel conversions and octave smoothing that work in place on a
 * vector, and the octave grid functions, which return a new one. Windows are compared with
 * reference values read from a text file; the other expectations are small enough to work out by
 * hand. Inputs at the limits, such as empty or one-value vectors and fractions of zero or less,
 * must come through unchanged or give an empty result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Tesk/MusicView/Core/RealVectorSpectrum.h"

using namespace TeskMusicView;

namespace {

std::shared_ptr<ZOLTMutableRealVector> vectorOf(std::vector<float> values) {
    return ZOLTMutableRealVector::withValues(std::move(values));
}

// A window multiplies the values it is given, so applied to ones it leaves its own coefficients to
// compare.
std::shared_ptr<ZOLTMutableRealVector> ones(std::size_t n) { return vectorOf(std::vector<float>(n, 1.0f)); }

std::vector<float> valuesOf(const ZOLTRealVector& v) { return {v.values().begin(), v.values().end()}; }

// SciPy's windows, written by tests/data/make_window_references.py: name -> lengths -> values.
std::map<std::string, std::vector<std::vector<double>>> scipyWindows() {
    std::ifstream file(TESK_TEST_DATA_DIR "/windows.txt");
    // This does not stop the run: without the file the map comes back empty, and the caller's
    // check for each window name then fails.
    EXPECT_TRUE(file) << "missing windows.txt";
    std::map<std::string, std::vector<std::vector<double>>> windows;
    std::string line;
    // Each line holds a name, a count and that many values. A name may come back with another
    // length, so its vectors are gathered in a list.
    while (std::getline(file, line)) {
        std::istringstream in(line);
        std::string name;
        std::size_t n = 0;
        in >> name >> n;
        std::vector<double> values(n);
        for (auto& v : values) in >> v;
        windows[name].push_back(values);
    }
    return windows;
}

}  // namespace

TEST(RealVectorSpectrum, WindowsEqualSciPys) {
    const struct {
        const char* reference;
        // A default argument is not part of a function pointer's type, so every function listed
        // here has to be callable through a signature with the vector alone.
        void (*apply)(ZOLTMutableRealVector&);
    } windows[] = {
        {"hamming", Decibels::applyHammingWindow},       {"hann", Decibels::applyHanningWindow},
        {"halfhamming", Decibels::applyHalfHammingWindow}, {"halfhann", Decibels::applyHalfHanningWindow},
        {"tukey", Decibels::applyBinghamWindow},         {"halftukey", Decibels::applyHalfBinghamWindow},
    };
    const auto references = scipyWindows();
    for (const auto& window : windows) {
        // Has to stop the test, since at() below throws for a name that is not in the map.
        ASSERT_TRUE(references.count(window.reference)) << window.reference;
        for (const auto& expected : references.at(window.reference)) {
            auto vector = ones(expected.size());
            window.apply(*vector);
            for (std::size_t i = 0; i < expected.size(); ++i)
                EXPECT_NEAR(vector->values()[i], expected[i], 1e-6)
                    << window.reference << " of " << expected.size() << " at " << i;
        }
    }
}

TEST(RealVectorSpectrum, WindowsScaleTheValuesTheyAreGiven) {
    auto vector = vectorOf({2, 2, 2, 2, 2});
    Decibels::applyHammingWindow(*vector);
    // Hamming coefficients for five values are 0.08, 0.54, 1, 0.54 and 0.08, here doubled by the
    // input of 2.
    const std::vector<float> expected = {0.16f, 1.08f, 2.0f, 1.08f, 0.16f};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(vector->values()[i], expected[i], 1e-6) << i;

    // The ten-value taper touches only the first and the last value.
    auto taper = ones(10);
    Decibels::applyBinghamWindow(*taper);
    EXPECT_NEAR(taper->values()[0], 0.9797, 1e-4);
    EXPECT_NEAR(taper->values()[9], 0.9797, 1e-4);
    // Exact equality is meant: values between the tapers must stay as they were, not merely come
    // close.
    for (std::size_t i = 1; i < 9; ++i) EXPECT_EQ(taper->values()[i], 1.0f) << i;
}

// The usual window formula divides by the length minus one, which is zero for a single value, so
// short vectors need their own way out.
TEST(RealVectorSpectrum, WindowsOfNoOrOneValueChangeNothing) {
    for (auto apply : {&Decibels::applyHammingWindow, &Decibels::applyHalfHanningWindow, &Decibels::applyBinghamWindow,
                       &Decibels::applyHalfBinghamWindow}) {
        auto empty = ZOLTMutableRealVector::realVectorWithLength(0);
        apply(*empty);
        EXPECT_EQ(empty->length(), 0u);
    }
    auto single = vectorOf({3});
    Decibels::applyHammingWindow(*single);
    EXPECT_EQ(single->values()[0], 3.0f);
}

// Magnitudes use 20 log10 and powers 10 log10, so 10 becomes 20 dB as a magnitude but 10 dB as a
// power. The smallest normal float is about 1.18e-38, whose log10 is -37.93: this gives the floors
// of -758.6 and -379.3 for zero.
TEST(RealVectorSpectrum, DecibelConversions) {
    const struct {
        void (*convert)(ZOLTMutableRealVector&);
        float in, out;
        double tolerance;
    } cases[] = {
        {Decibels::convertAbsToMagnitude, 1.0f, 0.0f, 1e-6},   {Decibels::convertAbsToMagnitude, 10.0f, 20.0f, 1e-5},
        {Decibels::convertAbsToPower, 10.0f, 10.0f, 1e-5},     {Decibels::convertAbsToPower, 100.0f, 20.0f, 1e-5},
        {Decibels::convertPowerToAbs, 20.0f, 100.0f, 1e-4},    {Decibels::convertMagnitudeToAbs, 20.0f, 10.0f, 1e-5},
        {Decibels::convertMagnitudeToAbs, -6.0206f, 0.5f, 1e-5},
        // A zero stays finite: the smallest normal float is added first.
        {Decibels::convertAbsToMagnitude, 0.0f, -758.6f, 0.1},  {Decibels::convertAbsToPower, 0.0f, -379.3f, 0.1},
    };
    for (const auto& c : cases) {
        auto vector = vectorOf({c.in});
        c.convert(*vector);
        EXPECT_NEAR(vector->values()[0], c.out, c.tolerance) << c.in;
    }
}

TEST(RealVectorSpectrum, OctaveSmoothingAveragesAnOctaveEachWay) {
    auto vector = vectorOf({1, 2, 3, 4, 5, 6, 7, 8});
    // With a fraction of 1, bin i takes the mean from i / 2 rounded down to 2i, both ends held
    // within bins 1 to 7. Bin 4 thus spans 2 to 8, cut to 7. Bin 0 is left out of the means, which
    // is why v[0] becomes the input's 2. The sums must use the input values, although the result
    // is written to the same vector: v[4] still counts 3 and 4 from bins already passed.
    Decibels::smoothWithOctaveFraction(*vector, 1.0f);
    const auto v = valuesOf(*vector);
    EXPECT_FLOAT_EQ(v[0], 2.0f);                                  // the input bin 1
    EXPECT_FLOAT_EQ(v[1], (2 + 3) / 2.0f);                        // bins 1 .. 2
    EXPECT_FLOAT_EQ(v[4], (3 + 4 + 5 + 6 + 7 + 8) / 6.0f);        // bins 2 .. 7
    EXPECT_FLOAT_EQ(v[7], (4 + 5 + 6 + 7 + 8) / 5.0f);            // bins 3 .. 7 (the top clamps)

    // A constant spectrum stays constant; too short a vector is left alone.
    auto flat = vectorOf(std::vector<float>(64, 0.25f));
    Decibels::smoothWithOctaveFraction(*flat, 1.0f / 3.0f);
    for (float x : flat->values()) EXPECT_FLOAT_EQ(x, 0.25f);
    auto one = vectorOf({5});
    Decibels::smoothWithOctaveFraction(*one, 1.0f);
    EXPECT_EQ(one->values()[0], 5.0f);
}

TEST(RealVectorSpectrum, OctaveGridAndTheSpectrumAtIt) {
    auto table = Smoothing::tableForSmoothedPointsWithFraction(1.0f, 44100);
    // The grid is 1000 Hz doubled and halved, from 1000 / 64 up to 1000 * 32. Its last point lies
    // above 22050 Hz, half the sample rate, so a lookup has to cope with a frequency that has no
    // bin.
    const std::vector<float> expected = {15.625f, 31.25f, 62.5f, 125, 250, 500, 1000, 2000, 4000, 8000, 16000, 32000};
    EXPECT_EQ(valuesOf(*table), expected);

    // Value i of 22050 values stands for i Hz: each grid frequency picks its own bin.
    std::vector<float> spectrum(22050);
    // Each value equals its own index, so the points returned name the bins they were read from.
    for (std::size_t i = 0; i < spectrum.size(); ++i) spectrum[i] = float(i);
    auto points = Smoothing::smoothedPointsWithFraction(*vectorOf(spectrum), 1.0f, 44100);
    const std::vector<float> bins = {16, 31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000, 22049};
    EXPECT_EQ(valuesOf(*points), bins);  // 15.625 rounds up, 31.25 down; 32000 Hz is past the end

    // A fraction of zero gives no grid, and an empty spectrum gives no points even though the grid
    // for that fraction has twelve.
    EXPECT_EQ(Smoothing::tableForSmoothedPointsWithFraction(0.0f, 44100)->length(), 0u);
    EXPECT_EQ(Smoothing::smoothedPointsWithFraction(*ZOLTMutableRealVector::realVectorWithLength(0), 1.0f, 44100)->length(),
              0u);
}

TEST(RealVectorSpectrum, OutsideTheLimitsNothingChanges) {
    auto taper = ones(10);
    Decibels::applyBinghamWindow(*taper, 3.0f);  // tapers of 15 values would overlap
    Decibels::applyHalfBinghamWindow(*taper, 2.0f);
    auto smoothed = vectorOf({1, 5, 2, 8});
    Decibels::smoothWithOctaveFraction(*smoothed, 0.0f);
    Decibels::smoothWithOctaveFraction(*smoothed, -1.0f);
    // The calls above share their vectors, so one comparison at the end shows that none of them
    // changed a value.
    EXPECT_EQ(valuesOf(*taper), std::vector<float>(10, 1.0f));
    EXPECT_EQ(valuesOf(*smoothed), (std::vector<float>{1, 5, 2, 8}));
}
