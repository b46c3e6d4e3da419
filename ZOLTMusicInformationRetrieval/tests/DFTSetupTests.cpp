/*
 * Tests the set-up objects and the vector operations that use them: scaling, packing, padding,
 * copy behaviour and use from several threads. A set-up made for one length serves both
 * directions, through dft and then idft. Transforms are left unscaled, so the expected values
 * carry factors of 2, N or 2N that the tests work out by hand. Several operations exist in
 * returning, in-place and target-writing forms, and these are compared with one another.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "ZOLTMusicInformationRetrieval/Vectors/DFTSetup.h"

using namespace ZOLTMIR;

namespace {

using CF = ComplexVector<float>;
using VF = Vector<float>;

// The tolerance is absolute and applies to each part separately, so larger expected values may
// need a wider one.
void expectNear(ComplexValue<float> actual, ComplexValue<float> expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.real, expected.real, tolerance);
    EXPECT_NEAR(actual.imag, expected.imag, tolerance);
}

TEST(DFTSetup, RealForwardGivesTwiceTheSpectrumWithNyquistInElementZero) {
    auto setup = DFTSetup<float>::realDFTOfLength(8);
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->length(), 8);

    const CF impulse = dft(VF{1, 0, 0, 0, 0, 0, 0, 0}, *setup);
    ASSERT_EQ(impulse.count(), 4);
    // An impulse has the value 1 in every bin, doubled to 2. Element 0 shows DC as its real part
    // and Nyquist as its imaginary part, so both are 2.
    expectNear(impulse[0], {2, 2});
    for (int k = 1; k < 4; ++k) expectNear(impulse[k], {2, 0});

    const CF constant = dft(VF(8, 1.0f), *setup);
    // Eight ones sum to 8, doubled to 16; the 0 beside it is the Nyquist term.
    expectNear(constant[0], {16, 0});
    for (int k = 1; k < 4; ++k) expectNear(constant[k], {0, 0});
}

// The raw round trip multiplies by 2N. The forward scalar 0.5 removes the 2 and the inverse scalar
// 1/N removes the N: 2048 * 0.5 / 1024 = 1.
TEST(DFTSetup, ScalarsNormaliseARealRoundTrip) {
    auto setup = DFTSetup<double>::realDFTOfLength(1024);
    EXPECT_EQ(setup->forwardTransformScalar(), 0.5);
    EXPECT_EQ(setup->inverseTransformScalar(), 1.0 / 1024);
    EXPECT_EQ(DFTSetup<float>::realDFTOfLength(8)->inverseTransformScalar(), 0.125f);
    EXPECT_EQ(DFTSetup<float>::complexDFTOfLength(8)->forwardTransformScalar(), 0.5f);

    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(-1, 1);
    const Vector<double> signal(1024, [&](std::ptrdiff_t) { return uniform(random); });
    ComplexVector<double> spectrum = dft(signal, *setup);
    spectrum.withUnsafeMutableBufferPointer([&](std::span<double> re, std::span<double> im) {
        // Element 0 needs no special case: its imaginary part is the Nyquist term and takes the
        // same factor.
        for (std::size_t k = 0; k < re.size(); ++k) {
            re[k] *= setup->forwardTransformScalar();
            im[k] *= setup->forwardTransformScalar();
        }
    });
    Vector<double> back = spectrum.idft(*setup);
    ASSERT_EQ(back.count(), 1024);
    for (std::ptrdiff_t i = 0; i < 1024; ++i) EXPECT_NEAR(back[i] * setup->inverseTransformScalar(), signal[i], 1e-12);
}

TEST(DFTSetup, ComplexForwardThenInverseGivesNTimesTheInput) {
    auto setup = DFTSetup<float>::complexDFTOfLength(4);
    const CF input{{1, -1}, {2, 0.5f}, {-3, 2}, {0.25f, 4}};
    CF spectrum(4, 0.0f), back(4, 0.0f);
    input.dftOutOfPlace(*setup, spectrum);
    spectrum.idftOutOfPlace(*setup, back);
    // Complex transforms have no extra doubling, so the factor is N = 4 and the first element 1 -
    // i returns as 4 - 4i.
    for (int i = 0; i < 4; ++i) expectNear(back[i], {4 * input[i].real, 4 * input[i].imag});

    // The in-place and raw-handle forms agree with the out-of-place one.
    CF inPlace = input;
    inPlace.dft(*setup);
    EXPECT_EQ(inPlace, spectrum);
    CF raw = input;
    raw.dft(setup->forwardSetup());
    EXPECT_EQ(raw, spectrum);
    CF rawOut(4, 0.0f);
    input.dft(rawOut, setup->forwardSetup());
    EXPECT_EQ(rawOut, spectrum);
}

TEST(DFTSetup, ShortSignalsArePaddedButPackedTargetsAreNotCleared) {
    auto setup = DFTSetup<float>::realDFTOfLength(8);
    const VF six{1, 2, 3, 4, 5, 6};
    const CF padded = dft(VF{1, 2, 3, 4, 5, 6, 0, 0}, *setup);
    EXPECT_EQ(dft(six, *setup), padded);

    // The nines are there to show that the result depends on what the target held before. A caller
    // whose signal is shorter than the set-up has to pass a zeroed target, as the next case does;
    // the returning form above pads by itself.
    CF target(4, 9.0f);
    dft(six, target, *setup);
    EXPECT_NE(target, padded);
    CF cleared(4, 0.0f);
    dft(six, cleared, *setup);
    EXPECT_EQ(cleared, padded);
}

TEST(DFTSetup, InverseLengthDefaultsToTheSetupsAndPadsLongerOnes) {
    auto setup = DFTSetup<float>::realDFTOfLength(8);
    const CF spectrum = dft(VF{1, 2, 3, 4, 5, 6, 7, 8}, *setup);
    const VF samples = spectrum.idft(*setup);
    ASSERT_EQ(samples.count(), 8);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(samples[i], 16.0f * float(i + 1), 1e-3f);  // 2N times the input
    // A requested length beyond the set-up's does not change the transform: the first 8 samples
    // stay the same and the other 2 are zero.
    const VF longer = spectrum.idft(*setup, 10);
    ASSERT_EQ(longer.count(), 10);
    EXPECT_EQ(longer[8], 0.0f);
    EXPECT_EQ(longer[9], 0.0f);
    EXPECT_EQ(VF(longer[IndexRange(0, 8)]), samples);
}

TEST(DFTSetup, TransformingASharedVectorLeavesTheCopyUnchanged) {
    auto setup = DFTSetup<float>::complexDFTOfLength(4);
    CF z(4, 1.0f);
    const CF copy = z;
    z.dft(*setup);
    EXPECT_EQ(copy, CF(4, 1.0f));
    // Filling with 1.0f sets both parts, so each element is 1 + i and the four sum to 4 + 4i.
    expectNear(z[0], {4, 4});

    // Out of place into a vector shared with another: only the target changes.
    CF target(4, 0.0f);
    const CF targetCopy = target;
    // This works only because copy still holds the original input; the result must then equal the
    // in-place one in z.
    copy.dftOutOfPlace(*setup, target);
    EXPECT_EQ(targetCopy, CF(4, 0.0f));
    EXPECT_EQ(target, z);
}

TEST(DFTSetup, LengthsThatCannotBePreparedGiveNoSetup) {
    EXPECT_FALSE(DFTSetup<float>::realDFTOfLength(0));
    EXPECT_FALSE(DFTSetup<float>::realDFTOfLength(7));
    EXPECT_FALSE(DFTSetup<double>::complexDFTOfLength(0));
    EXPECT_TRUE(DFTSetup<double>::complexDFTOfLength(7));
    EXPECT_TRUE(DFTSetup<float>::realDFTOfLength(1536));
}

// Sixteen threads creating, running and releasing set-ups at once: the planner lock
// keeps FFTW's planner to one thread at a time (run under ThreadSanitizer as well).
TEST(DFTSetup, ThreadsCreateAndRunSetupsAtOnce) {
    constexpr int kThreads = 16;
    std::atomic<int> failures{0};
    // Holds the threads back until all of them have been started, so their planning overlaps.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures, &go] {
            while (!go.load()) std::this_thread::yield();
            for (int round = 0; round < 20; ++round) {
                // Lengths run from 64 to 2048. Adding t gives neighbouring threads different
                // lengths in the same round.
                const std::ptrdiff_t n = std::ptrdiff_t(64) << ((t + round) % 6);
                auto real = DFTSetup<float>::realDFTOfLength(n);
                auto complex = DFTSetup<double>::complexDFTOfLength(n);
                if (!real || !complex) {
                    failures++;
                    // Skips the rest of the round, which would dereference an empty set-up.
                    continue;
                }
                VF impulse = VF::zeros(n);
                impulse[0] = 1;
                const VF back = dft(impulse, *real).idft(*real);
                // The impulse must return as 2n followed by zero. The first limit grows with n:
                // for n = 64 it is 128, give or take 0.064.
                if (std::abs(back[0] - float(2 * n)) > 1e-3f * float(n) || std::abs(back[1]) > 1e-3f) failures++;
                ComplexVector<double> ones(n, ComplexValue<double>{1, 0});
                ones.dft(*complex);
                // The sum of n ones is n, without doubling.
                if (std::abs(ones[0].real - double(n)) > 1e-9) failures++;
            }
        });
    }
    go = true;
    // Joining comes before the count is read and before the locals captured by reference go out of
    // scope.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
