/*
 * Checks how audio becomes input frames, which are windows of consecutive constant-Q rows, in
 * decibels or log-compressed. The values are compared with a slow sum in double precision that
 * shares only the bin dimensions and the decibel conversion with the fast path. Frame counts,
 * times and the ends are checked on a silent source that needs no file, and sequential reading is
 * checked against random access. A data source has to be prepared before its plan, its frame count
 * or its frames are used.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "AnalysisSources.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ConstantQBlockSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/SpectralInputFramesDataSource.h"

using namespace ZOLTMIR;
using namespace AnalysisTests;

namespace {

// Equal to the default metrics' sample rate, so a file written at this rate is analysed without a
// change of rate.
constexpr double rate = 22050;

// Two tones a fifth apart, MIDI notes 69 and 76. At 24 bins per octave the lower one lies (69 −
// 36) × 2 = 66 bins above note 36, well inside the analysed range.
std::vector<float> chord(std::int64_t count) {
    std::vector<float> x = sine(count, 440.0, rate, 0.3);
    const std::vector<float> fifth = sine(count, 659.255, rate, 0.2, 1.0);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += fifth[i];
    return x;
}

// The constant-Q spectrum of the window centred on `centre`, straight from its
// definition in double precision: the samples under the frame's Hamming window of
// fftSize, correlated with each bin's Hamming-windowed complex exponential of
// N_k = sampleRate Q / f_k samples, divided by N_k. The fast transform works on the
// packed real DFT, which holds twice the spectrum, so its magnitudes are twice these.
std::vector<double> directConstantQ(const std::vector<float>& x, std::int64_t centre, std::int64_t sampleRate,
                                    double minFrequency, double maxFrequency, std::int64_t binsPerOctave,
                                    std::int64_t fftSize) {
    const auto d = FastConstantQDimensions::compute(sampleRate, minFrequency, maxFrequency, binsPerOctave);
    // The frequency ratio of neighbouring bins, about 1.0293 for 24 bins per octave.
    const double r = std::exp2(1.0 / double(binsPerOctave));
    const std::int64_t half = fftSize / 2;
    // Sample n of the windowed frame, whose first sample lies half a window before the centre.
    // Positions outside the file or the frame count as silence, so a window centred on sample 0
    // has an empty first half.
    auto framed = [&](std::int64_t n) {
        const std::int64_t s = centre - half + n;
        if (s < 0 || s >= std::int64_t(x.size()) || n < 0 || n >= fftSize) return 0.0;
        return double(x[std::size_t(s)]) * (0.54 - 0.46 * std::cos(2 * std::numbers::pi * double(n) / double(fftSize)));
    };
    std::vector<double> bins(static_cast<std::size_t>(d.binCount));
    for (std::int64_t k = 0; k < d.binCount; ++k) {
        // Bin lowestBinOffset lies exactly on minFrequency, and binsPerOctave bins further up the
        // frequency has doubled.
        const double f = std::pow(r, double(k - d.lowestBinOffset)) * minFrequency;
        // The unrounded length sets the phase and the scale; the rounded one only bounds the sum
        // and shapes the window. Using the rounded length for the phase would shift the bin's
        // frequency slightly.
        const double exact = double(sampleRate) * d.Q / f;
        const std::int64_t length = std::lrint(exact);
        const std::int64_t h = length / 2;
        std::complex<double> sum = 0;
        for (std::int64_t m = 0; m < length; ++m) {
            const double window = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * double(m) / double(length));
            // Q / exact equals f / sampleRate, so this is the phase of frequency f at h − m
            // samples from the centre. At m = h the phase is 0 and the sample read is the centre
            // of the frame.
            const double angle = -2 * std::numbers::pi * d.Q * double(h - m) / exact;
            sum += framed(half + h - m) * window * std::polar(1.0, angle);
        }
        // Without the factor 2 the bins would lie 20 log10(2) ≈ 6.02 dB below those of the fast
        // transform.
        bins[std::size_t(k)] = 2 * std::abs(sum) / exact;
    }
    return bins;
}

}  // namespace

TEST(FrameMetrics, DefaultsAndWindows) {
    const FrameMetrics& d = FrameMetrics::defaultMetrics();
    EXPECT_EQ(d.contextWindowSize, 7);
    EXPECT_EQ(d.sampleRate, 22050.0);
    EXPECT_TRUE(d.applyLogCompression);
    EXPECT_EQ(d.minMIDINote, 36);
    EXPECT_EQ(d.maxMIDINote, 96);
    EXPECT_EQ(d.binsPerOctave, 24);
    EXPECT_EQ(d.alignment, ContextWindowAlignment::centered);
    EXPECT_EQ(d.skipLength, 2048);
    EXPECT_EQ(d.rowsPerInputFrame(), 15);
    // Ranges are half-open: a centred context of 7 takes 7 rows before the frame, the frame itself
    // and 7 after it, hence 2 × 7 + 1 = 15 rows.
    EXPECT_EQ(d.window(0), (FrameRange{-7, 8}));
    const FrameMetrics start = FrameMetrics::make(4, ContextWindowAlignment::start, 11025, false, 40, 80, 12);
    EXPECT_EQ(start.skipLength, 2048);
    // With start alignment the context size is the whole row count, so 4 rows begin at the frame
    // itself.
    EXPECT_EQ(start.window(10), (FrameRange{10, 14}));
}

TEST(MatrixPostProcessing, LogCompressionAndDecibels) {
    Matrix<float> values{Vector<float>{0.0f, 1.0f}, Vector<float>{1e-5f, 0.5f}};
    // Post-processing works in place, so the decibel half below needs its own untouched
    // magnitudes.
    Matrix<float> logs = Matrix<float>::copying(values);
    applyPostProcessing(logs, true);
    // Log compression is ln(x + 1.01), which keeps a magnitude of 0 finite.
    EXPECT_FLOAT_EQ(logs(0, 0), std::log(1.01f));
    EXPECT_FLOAT_EQ(logs(0, 1), std::log(2.01f));
    applyPostProcessing(values, false);
    EXPECT_FLOAT_EQ(values(0, 1), 0.0f);
    EXPECT_FLOAT_EQ(values(1, 1), 20 * std::log10(0.5f));
    // Decibels are floored 80 below the largest element, here 0 dB. The magnitude 1e-5 would be
    // −100 dB and 0 would be minus infinity; both come out as −80.
    EXPECT_FLOAT_EQ(values(0, 0), -80.0f);
    EXPECT_FLOAT_EQ(values(1, 0), -80.0f);
}

TEST(SpectralInputFrames, AgreeWithADirectConstantQInDoublePrecision) {
    TemporaryFolder folder;
    const auto path = folder / "chord.wav";
    const auto x = chord(std::int64_t(rate * 3));
    writeWave(path, {x}, rate);
    FrameMetrics metrics = FrameMetrics::defaultMetrics();
    metrics.applyLogCompression = false;
    auto source = SpectralInputFramesDataSource::make(path, metrics);
    ASSERT_TRUE(source) << source.error().debugDescription();
    ASSERT_TRUE((*source)->prepare());
    const auto& plan = (*source)->constantQPlan();
    EXPECT_EQ(plan->binCount(), 120);
    // 66150 samples at a step of 2048 give 32 frames; the incomplete step at the end is dropped.
    EXPECT_EQ((*source)->numberOfFrames(), std::int64_t(rate * 3) / 2048);

    struct Case {
        std::int64_t inputFrame, row;
        // Largest differences in dB for bins within 10, 20 and 40 dB of the row's peak.
        double within10, within20, within40;
    };
    // Cases of the same input frame must stay adjacent, because the loop recomputes the spectra
    // only when the frame changes. Row 14 of frame 25 is centred on sample 32 × 2048 = 65536, only
    // 614 before the end, so it tests the silence after the file.
    const Case cases[] = {
        {0, 0, 0.01, 0.01, 0.01},   // silence before the file: both at the window's floor
        {0, 7, 0.2, 0.6, 2.0},      // centred on sample 0: half the window is silence
        {0, 14, 0.05, 0.05, 2.0},
        {25, 0, 0.05, 0.05, 2.0},
        {25, 7, 0.05, 0.05, 2.0},
        {25, 14, 0.05, 0.05, 2.0},
    };
    const StandardPitchReference a440{440.0};
    std::int64_t computedFor = -1;
    Matrix<float> fast, direct;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "input frame " << c.inputFrame << ", row " << c.row);
        if (computedFor != c.inputFrame) {
            auto frame = (*source)->spectralInputFrame(c.inputFrame);
            ASSERT_TRUE(frame);
            ASSERT_EQ(frame->rows(), 15);
            fast = *frame;
            // The direct spectra of the rows compared; the others stay 0, below the floor.
            direct = Matrix<float>::zeros(15, plan->binCount());
            for (std::int64_t r : {0, 7, 14}) {
                const auto bins = directConstantQ(x, (c.inputFrame - 7 + r) * 2048, 22050, a440.frequency(36),
                                                  a440.frequency(96), 24, plan->maximumWindowLength());
                for (std::int64_t k = 0; k < plan->binCount(); ++k) direct(r, k) = float(bins[std::size_t(k)]);
            }
            // Converted only after the three rows are filled, since the floor depends on the
            // matrix's maximum. The silent row 0 of frame 0 consists of that floor alone, so its
            // comparison really checks that both windows have the same peak.
            applydBSpectrumConversion(direct);
            computedFor = c.inputFrame;
        }
        const Vector<float> expected(direct[c.row]);
        const Vector<float> actual(fast[c.row]);
        const float peak = expected.max();
        for (std::int64_t k = 0; k < plan->binCount(); ++k) {
            const double difference = std::fabs(actual[k] - expected[k]);
            // The bands are measured from the expected row's own peak, and the tolerance may widen
            // as the level falls. Bins 40 dB or more below the peak are not compared.
            if (expected[k] > peak - 10) {
                ASSERT_LE(difference, c.within10) << "bin " << k;
            } else if (expected[k] > peak - 20) {
                ASSERT_LE(difference, c.within20) << "bin " << k;
            } else if (expected[k] > peak - 40) {
                ASSERT_LE(difference, c.within40) << "bin " << k;
            }
        }
        // Row 0 is left out because in frame 0 it is flat silence, where the position of the
        // maximum means nothing.
        if (c.row > 0) { EXPECT_EQ(argmax(actual), argmax(expected)); }
    }
}

namespace {

// A silent input of a given length, to count frames without reading audio.
class SilentInput : public BoundedAudioInput {
public:
    SilentInput(std::int64_t frames, double rate) : _frames(frames), _rate(rate) {}
    std::int64_t channelCount() const override { return 1; }
    double sampleRate() const override { return _rate; }
    std::int64_t frameCount() const override { return _frames; }
    std::int64_t readChannel(std::int64_t, FrameRange range, Vector<float>& into) override {
        // A range that runs past the end is cut short and one wholly beyond it yields 0. With 8000
        // frames, the range from 7000 to 9000 writes and returns 1000 samples.
        const std::int64_t n = std::max<std::int64_t>(0, std::min(range.upper, _frames) - range.lower);
        into.withUnsafeMutableBufferPointer([&](std::span<float> v) { std::fill_n(v.begin(), n, 0.0f); });
        return n;
    }

private:
    std::int64_t _frames;
    double _rate;
};

}  // namespace

TEST(SpectralInputFrames, CountsTimesAndTheEnds) {
    SpectralInputFramesDataSource threeMinutes(std::make_shared<SilentInput>(180 * 22050, 22050),
                                               FrameMetrics::defaultMetrics());
    ASSERT_TRUE(threeMinutes.prepare());
    // 180 × 22050 / 2048 = 1937.99, rounded down. Valid indices therefore end at 1936, and 1937
    // must give an empty result.
    EXPECT_EQ(threeMinutes.numberOfFrames(), 1937);
    EXPECT_NEAR(threeMinutes.locationOfFrame(1), 0.092880, 1e-6);
    EXPECT_EQ(threeMinutes.frameForLocation(0.1), 1);
    EXPECT_FALSE(threeMinutes.spectralInputFrame(1937));
    auto last = threeMinutes.spectralInputFrame(1936);
    ASSERT_TRUE(last);
    // The context of the last frame reaches past the end of the audio, yet the window keeps its
    // full 15 rows.
    EXPECT_EQ(last->rows(), 15);
    EXPECT_EQ(last->columns(), 120);
    // Silence is ln(1.01) everywhere under log compression.
    for (std::int64_t k : {0, 60, 119}) EXPECT_FLOAT_EQ((*last)(14, k), std::log(1.01f));

    // MIDI note 108 is about 4186 Hz, above the 4000 Hz that a rate of 8000 can represent, so no
    // transform can be planned and prepare must fail.
    FrameMetrics tooHigh = FrameMetrics::defaultMetrics();
    tooHigh.sampleRate = 8000;
    tooHigh.maxMIDINote = 108;
    SpectralInputFramesDataSource unplannable(std::make_shared<SilentInput>(8000, 8000), tooHigh);
    EXPECT_FALSE(unplannable.prepare());
}

TEST(SpectralInputFrames, TheIteratorGivesTheFramesOfRandomAccess) {
    TemporaryFolder folder;
    const auto path = folder / "chord.wav";
    writeWave(path, {chord(std::int64_t(rate * 2.5))}, 44100);  // read through the resampler
    for (const bool logCompression : {true, false}) {
        SCOPED_TRACE(logCompression ? "log compression" : "decibels");
        FrameMetrics metrics = FrameMetrics::defaultMetrics();
        metrics.applyLogCompression = logCompression;
        auto source = SpectralInputFramesDataSource::make(path, metrics);
        ASSERT_TRUE(source);
        ASSERT_TRUE((*source)->prepare());
        const std::int64_t frames = (*source)->numberOfFrames();
        // The samples are generated for 22050 Hz but stored as 44100 Hz, so the file lasts half as
        // long: 27562 samples after resampling, or 13 frames.
        EXPECT_EQ(frames, std::int64_t(rate * 2.5 / 2) / 2048);
        auto iterator = (*source)->makeIterator();
        std::int64_t count = 0;
        while (auto matrix = iterator.next()) {
            // The count doubles as the index, so an iterator that runs too long fails on the empty
            // random access, and one that stops early fails the final count.
            auto random = (*source)->spectralInputFrame(count);
            ASSERT_TRUE(random);
            if (logCompression) {
                // Log compression treats elements independently of their neighbours, so both ways
                // must agree exactly.
                ASSERT_EQ(*matrix, *random) << count;
            } else {
                // Each row of the iterator floors by its own maximum, the window by the
                // window's: equal where neither floor applies.
                for (std::int64_t r = 0; r < 15; ++r) {
                    const float rowFloor = Vector<float>((*matrix)[r]).max() - 80;
                    for (std::int64_t k = 0; k < 120; ++k) {
                        // With a row maximum of −30 dB and a window maximum of −20 dB, a bin at
                        // −105 dB stays as it is in the iterator's row but is raised to −100 in
                        // the window. Such bins are skipped; the others must be identical.
                        if ((*matrix)(r, k) > rowFloor && (*random)(r, k) > random->maxOfElements() - 80) {
                            ASSERT_EQ((*matrix)(r, k), (*random)(r, k)) << count << " " << r << " " << k;
                        }
                    }
                }
            }
            ++count;
        }
        EXPECT_EQ(count, frames);
    }
}
