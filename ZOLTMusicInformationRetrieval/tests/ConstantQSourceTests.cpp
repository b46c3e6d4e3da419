/*
 * Tests the sources that turn audio into constant-Q frames on demand, together with the harmonic
 * filter applied to such frames. ConstantQDataSource reads a window around each hop and hands it
 * to a plan; SpectrogramDataSource obtains its plan, through a delegate or by default, when it is
 * prepared, and must be prepared before it is read. The block source groups consecutive frames of
 * a resampled file, and dBSpectrogram joins its blocks into one matrix in decibels. Each layer is
 * compared with the one below it, for the most part exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

#include "AnalysisSources.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ConstantQBlockSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ConstantQDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/SpectralInputFramesDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/SpectrogramDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/VectorSpecmurt.h"

using namespace ZOLTMIR;
using namespace AnalysisTests;

namespace {

// A small plan: 8000 Hz, 12 bins per octave from 220 Hz to 1760 Hz, hop 64.
std::shared_ptr<const ConstantQPlan> smallPlan(std::int64_t hop = 64) {
    // MIDI note 57 is 220 Hz at a standard pitch of 440 Hz, so the note number and the minimum
    // frequency agree. Three octaves of 12 bins give 36 bins.
    auto plan = makeConstantQPlan(8000, 4096, hop, 57, 220.0, 1760.0, 12, 2);
    EXPECT_TRUE(plan) << plan.error().debugDescription();
    return *plan;
}

std::vector<float> rowOf(const Matrix<float>& m, std::int64_t r) {
    return std::vector<float>(m[r].begin(), m[r].end());
}

}  // namespace

TEST(ConstantQDataSource, FramesAreWindowsCentredOnTheirHopsWithSilenceOutside) {
    const auto plan = smallPlan();
    const std::int64_t window = plan->maximumWindowLength();
    const std::int64_t half = window / 2;
    const auto samples = sine(20000, 440, 8000, 0.5);
    ConstantQDataSource source(plan, std::make_shared<MemoryInput>(samples, 8000));
    EXPECT_EQ(source.frameCount(), 20000 / 64);
    EXPECT_EQ(source.frameRate(), 8000.0 / 64);
    EXPECT_EQ(source.countOfElementsPerFrame(), plan->binCount());
    // Neighbouring windows overlap, so only the first frame needs a whole window and each further
    // one adds a hop: frames 5 to 8 need the window plus 3 x 64 samples.
    EXPECT_EQ(source.inputFramesRequired({0, 1}), window);
    EXPECT_EQ(source.inputFramesRequired({5, 9}), window + 3 * 64);
    EXPECT_EQ(source.inputFramesRequired({5, 9}), plan->inputBlockSize(4));

    // Frame k is the plan's transform of the window centred on sample 64 k.
    auto expectedFrame = [&](std::int64_t k) {
        // The reference block starts as silence, and only samples that exist are copied in. Frame
        // 0 therefore has its first half empty, as it is centred on sample 0.
        Vector<float> block = Vector<float>::zeros(window);
        for (std::int64_t i = 0; i < window; ++i) {
            const std::int64_t s = k * 64 - half + i;
            if (s >= 0 && s < 20000) block[i] = samples[std::size_t(s)];
        }
        // The two paddings add up to the whole window, which leaves no samples to step through and
        // so gives exactly one frame, 0 / 64 + 1.
        return rowOf(plan->transform(block, half, window - half), 0);
    };
    // Frames 312 and 400 lie at and beyond the frame count of 312. Reading there is allowed and
    // treats the missing samples as silence.
    for (std::int64_t k : {0, 1, 150, 312, 400}) {
        auto alone = source.frames({k, k + 1});
        ASSERT_TRUE(alone);
        EXPECT_EQ(rowOf(*alone, 0), expectedFrame(k)) << k;
    }
    // Frames read inside a range are the frames read alone.
    auto range = source.frames({-3, 340});
    ASSERT_TRUE(range);
    for (std::int64_t k : {-3, 0, 100, 319}) EXPECT_EQ(rowOf(*range, k + 3), expectedFrame(k)) << k;
    // A window wholly past the end: silence.
    ASSERT_GT(335 * 64 - half, 20000);
    for (float v : rowOf(*range, 335 + 3)) EXPECT_EQ(v, 0.0f);

    // The caller's scratch vector must have the size that the source asks for this range. Row r
    // holds frame 100 + r, which is row 103 + r of the range that began at -3.
    Vector<float> scratch = Vector<float>::zeros(source.inputFramesRequired({100, 140}));
    Matrix<float> withScratch = Matrix<float>::zeros(40, plan->binCount());
    source.copyFrames({100, 140}, withScratch, scratch);
    for (std::int64_t r = 0; r < 40; ++r) EXPECT_EQ(rowOf(withScratch, r), rowOf(*range, 103 + r));
}

TEST(ConstantQDataSource, TheWholeWindowIsReadFromInputsThatServeLittleAtATime) {
    const auto plan = smallPlan();
    const auto samples = sine(30000, 523.25, 8000, 0.5);
    ConstantQDataSource whole(plan, std::make_shared<MemoryInput>(samples, 8000));
    // The third argument limits what a single read returns, so the source has to keep asking until
    // a window is full. Taking one short read as the end would leave silence in the middle of the
    // audio.
    auto piecewise = std::make_shared<MemoryInput>(samples, 8000, 1000);
    ConstantQDataSource pieces(plan, piecewise);
    auto a = whole.frames({0, 400});
    auto b = pieces.frames({0, 400});
    ASSERT_TRUE(a && b);
    // Confirms that the input was in fact read piece by piece; otherwise the equality below would
    // say nothing about short reads.
    EXPECT_GT(piecewise->reads, 10);
    for (std::int64_t r = 0; r < 400; ++r) ASSERT_EQ(rowOf(*a, r), rowOf(*b, r)) << r;

    // Shorter than one window: the audio sits half a window into a block of silence.
    ConstantQDataSource shortInput(plan, std::make_shared<MemoryInput>(sine(600, 440, 8000), 8000));
    // The count here rounds down: 600 / 64 gives 9 and 63 samples give none, although frames
    // outside that count can still be read.
    EXPECT_EQ(shortInput.frameCount(), 9);
    EXPECT_TRUE(shortInput.readAllFrames());
    EXPECT_EQ(ConstantQDataSource(plan, std::make_shared<MemoryInput>(std::vector<float>(63, 1.0f), 8000)).frameCount(), 0);
}

TEST(Specmurt, FiltersHarmonicsAndReturnsUnsolvableInputs) {
    const auto setup = DFTSetup<float>::realDFTOfLength(4096);
    // A note with its overtones at 36 bins per octave: the filter keeps the fundamental
    // and takes most of the rest away.
    Vector<float> spectrum = Vector<float>::zeros(144);
    // Overtone h lies 36 x log2(h) bins above the fundamental, cut to a whole bin: the third at
    // 57.1 becomes 57 and the fifth at 83.6 becomes 83. The highest, 20 + 93 = 113, still fits
    // into 144 bins.
    const std::int64_t offsets[] = {0, 36, 57, 72, 83, 93};
    // Weights fall as h^-1.5: 1, 0.35, 0.19 and so on, with the fundamental at exactly 1.
    for (int h = 0; h < 6; ++h) spectrum[20 + offsets[h]] = float(std::pow(h + 1.0, -1.5));
    const Vector<float> filtered = specmurtAnalysisFilteredVector(spectrum, 36, *setup, 3);
    ASSERT_EQ(filtered.count(), 144);
    std::ptrdiff_t loudest = 0;
    float value = 0;
    filtered.getMaximumValue(value, loudest);
    EXPECT_EQ(loudest, 20);
    // L (4096) times a lone fundamental of weight 1; the overtones are gone.
    EXPECT_NEAR(filtered[20], 4096.0f, 40.0f);
    for (int h = 1; h < 6; ++h) EXPECT_LT(filtered[20 + offsets[h]], 0.01f * filtered[20]) << h;
    for (std::ptrdiff_t i = 0; i < filtered.count(); ++i) EXPECT_GE(filtered[i], 0.0f);

    Vector<float> silent = Vector<float>::zeros(144);
    // The only value that is not zero is negative, so nothing remains to be solved for. The result
    // must be plain zeros, not NaN from a division by an empty spectrum.
    silent[3] = -1.0f;
    Vector<float> clippedSilent = specmurtAnalysisFilteredVector(silent, 36, *setup, 3);
    EXPECT_EQ(clippedSilent, Vector<float>::zeros(144));

    // The note sits between two silent rows, so each row has to be filtered by itself.
    Matrix<float> block = Matrix<float>::zeros(3, 144);
    block.replaceRow(1, spectrum);
    const Matrix<float> rows = specmurtFilteredConstantQBlock(block, 36);
    ASSERT_EQ(rows.rows(), 3);
    Vector<float> expected = specmurtAnalysisFilteredVector(spectrum, 36, *setup, 3);
    // The vector filter leaves the transform length of 4096 in its result; the block version
    // removes it and halves the values. Exact equality also ties it to the same length and to
    // three passes.
    expected.scale(0.5f / 4096.0f);
    EXPECT_EQ(Vector<float>(rows[1]), expected);
    // A block without rows must keep its column count, so that it can still be used beside other
    // blocks.
    const Matrix<float> none = specmurtFilteredConstantQBlock(Matrix<float>::zeros(0, 144), 36);
    EXPECT_EQ(none.rows(), 0);
    EXPECT_EQ(none.columns(), 144);
}

TEST(SpecmurtDeathTest, FewerThanTwoPassesStop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto setup = DFTSetup<float>::realDFTOfLength(256);
    // The last argument is the number of passes. One is too few, and the filter stops the process
    // instead of returning an unfiltered spectrum.
    EXPECT_DEATH(specmurtAnalysisFilteredVector(Vector<float>::zeros(100), 36, *setup, 1),
                 "Could not perform specmurt filtering");
}

// MARK: - Spectrogram source

namespace {

// Supplies a geometry that 8000 Hz can hold: notes 57 to 93 reach 1760 Hz, and 93 - 57 = 36
// semitones at 12 bins per octave make 36 bins. The switch lets a test withhold the plan while the
// other answers stay the same.
class Geometry : public SpectrogramDataSourceDelegate {
public:
    std::int64_t startNote(const SpectrogramDataSource&) override { return 57; }
    std::int64_t endNote(const SpectrogramDataSource&) override { return 93; }
    std::int64_t binsPerOctave(const SpectrogramDataSource&) override { return 12; }
    std::int64_t blockLength(const SpectrogramDataSource&) override { return 65536; }
    std::int64_t skipLength(const SpectrogramDataSource&) override { return 256; }
    std::shared_ptr<const ConstantQPlan> constantQPlan(const SpectrogramDataSource& source,
                                                       const StandardPitchReference& reference) override {
        if (answerNone) return nullptr;
        // The default plan is built from the source's geometry, which in turn asks this delegate.
        // An error from the factory becomes a null answer.
        auto plan = source.makeDefaultConstantQPlan(reference);
        return plan ? *plan : nullptr;
    }
    bool answerNone = false;
};

}  // namespace

TEST(SpectrogramDataSource, GeometryComesFromTheDelegateOrTheDefaults) {
    auto source = std::make_shared<SpectrogramDataSource>(std::make_shared<MemoryInput>(sine(40000, 440, 8000), 8000));
    EXPECT_EQ(source->startNote(), 22);
    EXPECT_EQ(source->endNote(), 108);
    EXPECT_EQ(source->binsPerOctave(), 60);
    EXPECT_EQ(source->blockLength(), 65536);
    EXPECT_EQ(source->skipLength(), 128);
    // The segment length is the block length divided by the hop: 65,536 / 128 = 512. With the
    // delegate's hop of 256 it drops to 256.
    EXPECT_EQ(source->segmentLength(), 512);
    EXPECT_EQ(source->frameCount(), 0);
    EXPECT_EQ(source->countOfElementsPerFrame(), 0);
    // Without a plan there is no hop to divide by, so the rate is that of the input samples.
    EXPECT_EQ(source->frameRate(), 8000.0);
    // MIDI 108 (4186 Hz) lies above half of 8000 Hz: no default plan, nothing prepared.
    EXPECT_FALSE(source->prepareWithPitchReference({440.0}));
    EXPECT_EQ(source->frameCount(), 0);

    auto geometry = std::make_shared<Geometry>();
    source->setDelegate(geometry);
    EXPECT_EQ(source->segmentLength(), 256);
    // A delegate that offers no plan is not an error: preparing succeeds and the source stays
    // empty.
    geometry->answerNone = true;
    ASSERT_TRUE(source->prepareWithPitchReference({440.0}));
    EXPECT_EQ(source->frameCount(), 0);

    geometry->answerNone = false;
    ASSERT_TRUE(source->prepareWithPitchReference({440.0}));
    EXPECT_EQ(source->frameCount(), 40000 / 256);
    EXPECT_EQ(source->countOfElementsPerFrame(), 36);
    EXPECT_EQ(source->frameRate(), 8000.0 / 256);
    auto frames = source->frames({10, 12});
    ASSERT_TRUE(frames);
    Vector<float> row((*frames)[0]);
    std::ptrdiff_t loudest = 0;
    float value = 0;
    row.getMaximumValue(value, loudest);
    // At one bin per semitone the lowest note plus the bin index is the MIDI note: 57 + 12 = 69,
    // which is 440 Hz.
    EXPECT_EQ(source->plan()->minMIDINote() + loudest, 69);

    // A later answer of none keeps the frames but not the plan's rate.
    geometry->answerNone = true;
    ASSERT_TRUE(source->prepareWithPitchReference({442.0}));
    EXPECT_EQ(source->frameCount(), 40000 / 256);
    EXPECT_EQ(source->frameRate(), 8000.0);

    // The source does not keep its delegate alive. Once the last owner lets go, the default hop of
    // 128 applies again, so callers have to hold on to the delegate.
    geometry.reset();
    EXPECT_EQ(source->skipLength(), 128);
}

TEST(SpectrogramDataSourceDeathTest, ReadingBeforePreparingStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No plan exists until the source is prepared, so the read stops before the shape of the 1 x 1
    // matrix can matter.
    SpectrogramDataSource source(std::make_shared<MemoryInput>(sine(4000, 440, 8000), 8000));
    Matrix<float> m = Matrix<float>::zeros(1, 1);
    EXPECT_DEATH((void)source.copyFrames({0, 1}, m), "Must call prepareWithPitchReference before reading data.");
}

TEST(StandardPitchReference, NotesFollowTheStandardPitch) {
    const StandardPitchReference a440{440.0};
    // A note's frequency is 440 x 2^((note - 69) / 12). Whole octaves are powers of two and come
    // out exactly; note 60 gives 440 x 2^(-9/12) = 261.63 and is compared with rounding allowed.
    EXPECT_EQ(a440.frequency(69), 440.0);
    EXPECT_EQ(a440.frequency(81), 880.0);
    EXPECT_DOUBLE_EQ(a440.frequency(60), 261.6255653005986);
    EXPECT_NEAR(a440.frequency(22), 29.135, 1e-3);
    EXPECT_NEAR(a440.frequency(108), 4186.009, 1e-3);
    EXPECT_DOUBLE_EQ(StandardPitchReference{432.0}.frequency(57), 216.0);
}

// MARK: - Constant-Q block source

TEST(ConstantQBlockSource, BlocksHoldConsecutiveFramesOfTheResampledFile) {
    TemporaryFolder folder;
    const auto path = folder / "tone.wav";
    const auto x = sine(44100 * 2, 440, 44100, 0.4);
    writeWave(path, {x, x}, 44100);
    const auto plan = smallPlan(512);
    auto blocks = makeCQTSource(path, plan, 8);
    ASSERT_TRUE(blocks) << blocks.error().debugDescription();
    const std::int64_t resampled = 8000 * 2;
    // A block covers 8 hops of 512, or 4096 samples. The padding before the audio counts as input,
    // and a rest too short for a whole block is dropped.
    EXPECT_EQ(blocks->frameCount(), (resampled + plan->leftPadding()) / (512 * 8));
    EXPECT_EQ(blocks->context(), plan);
    Matrix<float> block = blocks->allocateFrame();
    EXPECT_EQ(block.rows(), 8);
    EXPECT_EQ(block.columns(), plan->binCount());

    // The same frames as the constant-Q source over the same file and rate.
    auto input = AudioFileInput::make(path, 65536, 8000.0, 1);
    ASSERT_TRUE(input);
    ConstantQDataSource frames(plan, *input);
    for (std::int64_t i : {0, 1, 3}) {
        ASSERT_TRUE(blocks->readFrame(i, block));
        // Block i holds frames 8i to 8i + 7, so block 3 is compared with frames 24 to 31.
        auto expected = frames.frames({i * 8, i * 8 + 8});
        ASSERT_TRUE(expected);
        for (std::int64_t r = 0; r < 8; ++r) EXPECT_EQ(rowOf(block, r), rowOf(*expected, r)) << i << " " << r;
    }

    auto spectrogram = dBSpectrogram(*blocks);
    ASSERT_TRUE(spectrogram);
    const std::int64_t rows = blocks->frameCount() * 8;
    ASSERT_EQ(spectrogram->rows(), rows);
    auto linear = frames.frames({0, rows});
    ASSERT_TRUE(linear);
    // The conversion works in place on the linear frames. Applying it to the whole matrix must
    // give the same values as applying it block by block, so no step may scale by a block's own
    // maximum.
    applydBSpectrumConversion(*linear);
    EXPECT_EQ(*spectrogram, *linear);
    EXPECT_FALSE(makeCQTSource(folder / "missing.wav", plan, 8));
}

TEST(ConstantQBlockSource, SpectrogramOfBlocksTransformedTogetherIsTheBlockByBlockOne) {
    // Chords changing every half second over noise, so that every block differs.
    TemporaryFolder folder;
    const auto path = folder / "song.wav";
    std::vector<float> x(44100 * 12);
    // Unsigned 32-bit arithmetic wraps around by definition, so this generator gives the same
    // noise on every platform.
    std::uint32_t noise = 99;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = double(i) / 44100;
        // The integer division moves the root up a semitone every 22,050 samples and returns to
        // 220 Hz after seven steps; the highest root is 220 x 2^(6/12) = 311 Hz.
        const double root = 220.0 * std::exp2(double((i / 22050) % 7) / 12.0);
        noise = noise * 1664525u + 1013904223u;
        // Dropping the low 8 bits leaves 24, which divided by 2^24 lie from 0 to just below 1.
        // Tone, fifth and noise together stay near 0.3, well inside full scale.
        x[i] = float(0.2 * std::sin(2 * std::numbers::pi * root * t) +
                     0.1 * std::sin(2 * std::numbers::pi * root * 1.5 * t) +
                     0.01 * (double(noise >> 8) / double(1 << 24) - 0.5));
    }
    writeWave(path, {x, x}, 44100);
    const auto plan = [](std::int64_t workingSets) {
        return *makeConstantQPlan(8000, 4096, 512, 57, 220.0, 1760.0, 12, workingSets);
    };
    // One working set, one block at a time.
    auto blocks = makeCQTSource(path, plan(1), 8);
    ASSERT_TRUE(blocks);
    // Twelve seconds at 8000 Hz are 96,000 samples, some 23 blocks of 4096. With too few blocks
    // the readers below would have nothing to divide among them.
    ASSERT_GE(blocks->frameCount(), 20);
    auto expected = dBSpectrogram(*blocks);
    ASSERT_TRUE(expected);
    // Comparing bytes is stricter than comparing floats: it tells -0 from 0, and it does not
    // reject equal NaN values.
    const auto bytes = [](const Matrix<float>& m) {
        std::vector<unsigned char> b(std::size_t(m.rows() * m.columns()) * sizeof(float));
        m.withUnsafeBufferPointer([&](std::span<const float> v) { std::memcpy(b.data(), v.data(), b.size()); });
        return b;
    };
    // One reader, readers that leave a short last run, one per processor, more than blocks.
    struct Case {
        std::int64_t workingSets, readers;
    } cases[] = {{1, 1}, {8, 1}, {8, 3}, {2, 7}, {8, 0}, {16, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.workingSets << " working sets, " << c.readers << " readers");
        // This overload opens the file itself and spreads the blocks over several readers. Neither
        // the size of a batch nor the place where a reader starts may show in the output.
        auto batched = dBSpectrogram(path, plan(c.workingSets), 8, c.readers);
        ASSERT_TRUE(batched) << batched.error().debugDescription();
        ASSERT_EQ(batched->rows(), expected->rows());
        ASSERT_EQ(batched->columns(), expected->columns());
        // Compared as a plain condition, so a failure does not print both byte arrays.
        EXPECT_TRUE(bytes(*batched) == bytes(*expected));
    }
    EXPECT_FALSE(dBSpectrogram(folder / "missing.wav", plan(2), 8));
}

TEST(ConstantQBlockSourceDeathTest, VectorsOfTheWrongLengthStopWhenBuilt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto plan = smallPlan(512);
    // The four functions of this source include one that allocates its vectors, and that one gives
    // 100 samples. Eight frames at a hop of 512 need a window plus 7 x 512 samples, at least 3584,
    // so the mismatch is found while the source is being built, before a vector is read.
    auto vectors = VectorSource<int>{[] { return 0; }, [] { return std::int64_t(1); },
                                     [] { return Vector<float>::zeros(100); },
                                     [](std::int64_t, Vector<float>&) { return Platform::Status{}; }};
    EXPECT_DEATH(constantQ(vectors, plan, 8), "inputBlockSize");
}
