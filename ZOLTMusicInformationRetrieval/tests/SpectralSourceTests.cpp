/*
 * Checks the path from samples to an onset envelope stage by stage: magnitude spectra, mel bands
 * in decibels, then one envelope value per frame. Stored numpy references, read once through
 * fixture(), judge the spectra and the filter bank, while the decibel and envelope stages are held
 * to arithmetic worked out in the tests. The stages come in two forms, data-source classes that
 * read ranges of frames and chained sources that read one frame at a time, and a later test
 * requires both to give the same decibels. Synthetic signals enter the first form through
 * monoSource and the second through windowsOf.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "AnalysisSources.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/CachingAudioFileDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/MelFilterBank.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/OnsetEnvelopeDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/STFTDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/SpectralSources.h"

using namespace ZOLTMIR;
using namespace AnalysisTests;

namespace {

// The numpy references of tests/data/make_spectral_fixture.py.
struct STFTReference {
    std::int64_t count, hop, block, fftSize;
    double rate;
    // Pairs of a frame index and that frame's magnitudes, so the references need not cover
    // consecutive frames.
    std::vector<std::pair<std::int64_t, std::vector<double>>> frames;
};
struct MelReference {
    std::int64_t fftSize, bands;
    double rate, minFrequency, maxFrequency;
    std::vector<std::vector<double>> rows;  // full rows
};
struct Fixture {
    std::vector<STFTReference> stft;
    std::vector<MelReference> mel;
};

// Takes whatever is left on the line, stopping at its end or at the first token that is not a
// number. The caller must therefore have extracted the leading fields already, or they would end
// up among the values.
std::vector<double> numbers(std::istringstream& line) {
    std::vector<double> values;
    double v;
    while (line >> v) values.push_back(v);
    return values;
}

// The file is parsed on the first call and the same object is handed out afterwards. Its order
// matters: a "frame" line belongs to the latest "stft" line and a "row" line to the latest "mel"
// line, because both are attached through back().
const Fixture& fixture() {
    static const Fixture loaded = [] {
        Fixture f;
        std::ifstream file(std::string(TESK_TEST_DATA_DIR) + "/spectral_fixture.txt");
        EXPECT_TRUE(file.good());
        std::string text;
        while (std::getline(file, text)) {
            std::istringstream line(text);
            std::string kind;
            line >> kind;
            if (kind == "stft") {
                STFTReference r;
                std::int64_t frames;
                line >> r.count >> r.rate >> r.hop >> r.block >> r.fftSize >> frames;
                f.stft.push_back(r);
            } else if (kind == "frame") {
                std::int64_t index;
                line >> index;
                f.stft.back().frames.emplace_back(index, numbers(line));
            } else if (kind == "mel") {
                MelReference r;
                line >> r.fftSize >> r.bands >> r.rate >> r.minFrequency >> r.maxFrequency;
                f.mel.push_back(r);
            } else if (kind == "row") {
                std::int64_t first;
                line >> first;
                // A row line stores only a run of weights and the column where it starts; the rest
                // of the row is zero. With an fftSize of 8, the line "row 2 0.5 0.25" becomes 0,
                // 0, 0.5, 0.25.
                std::vector<double> row(std::size_t(f.mel.back().fftSize / 2), 0.0);
                const auto run = numbers(line);
                std::copy(run.begin(), run.end(), row.begin() + first);
                f.mel.back().rows.push_back(row);
            }
        }
        return f;
    }();
    return loaded;
}

// The lambda keeps its own copy of x, so the source stays valid when the caller passes a temporary
// vector, as most tests here do. The channel argument is ignored because there is only one.
std::shared_ptr<SyntheticAudioSource> monoSource(const std::vector<float>& x, double rate) {
    return std::make_shared<SyntheticAudioSource>(std::int64_t(x.size()), 1, rate,
                                                  [x](std::int64_t f, std::uint32_t) { return x[std::size_t(f)]; });
}

}  // namespace

TEST(STFTDataSource, SpectraAgreeWithNumpy) {
    ASSERT_EQ(fixture().stft.size(), 2u);
    for (const STFTReference& r : fixture().stft) {
        SCOPED_TRACE(testing::Message() << r.rate << " Hz, hop " << r.hop << ", block " << r.block);
        STFTDataSource stft(monoSource(fixtureSignal(r.count, r.rate), r.rate), r.hop, r.block, r.fftSize);
        auto all = stft.readAllFrames();
        ASSERT_TRUE(all);
        // Integer division: only whole hops count as frames.
        ASSERT_EQ(all->rows(), r.count / r.hop);
        for (const auto& [index, expected] : r.frames) {
            const double peak = *std::max_element(expected.begin(), expected.end());
            for (std::size_t k = 0; k < expected.size(); ++k) {
                // The tolerance scales with the loudest bin of the frame, since the rounding error
                // of single-precision arithmetic grows with the size of the terms summed. A fixed
                // tolerance would be too strict for loud frames or too loose for quiet ones.
                ASSERT_NEAR((*all)(index, std::int64_t(k)), expected[k], 1e-5 * peak) << "frame " << index << " bin " << k;
            }
            // One frame read alone is the same frame.
            auto alone = stft.frames({index, index + 1});
            ASSERT_TRUE(alone);
            // Exact equality is intended: a frame's values must not depend on which other frames
            // were requested with it.
            for (std::size_t k = 0; k < expected.size(); ++k) ASSERT_EQ((*alone)(0, std::int64_t(k)), (*all)(index, std::int64_t(k)));
        }
    }
}

TEST(STFTDataSource, SizesAndTheEndsOfTheSpectrum) {
    STFTDataSource sized(monoSource(std::vector<float>(8000, 0.0f), 8000), 32, 256, 256);
    // 8000 samples at a hop of 32 make 250 frames, and 8000 Hz / 32 is 250 frames a second. The
    // 256-point transform keeps 256 / 2 = 128 bins.
    EXPECT_EQ(sized.frameCount(), 250);
    EXPECT_EQ(sized.frameRate(), 250.0);
    EXPECT_EQ(sized.countOfElementsPerFrame(), 128);
    // 31 samples are one short of a hop, so there is no frame at all rather than a padded one.
    EXPECT_EQ(STFTDataSource(monoSource(std::vector<float>(31, 1.0f), 8000), 32, 256, 256).frameCount(), 0);

    struct Case {
        const char* name;
        float (*sample)(std::int64_t);
        std::int64_t loudestBin;
    };
    // The alternating signal lies exactly on bin 128, which is not among the kept bins 0 to 127.
    // What remains visible is its spill into the neighbouring bin, so 127 is the loudest.
    const Case cases[] = {
        {"constant", [](std::int64_t) { return 1.0f; }, 0},
        {"Nyquist", [](std::int64_t n) { return n % 2 == 0 ? 1.0f : -1.0f; }, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> x(1024);
        for (std::int64_t n = 0; n < 1024; ++n) x[std::size_t(n)] = c.sample(n);
        STFTDataSource stft(monoSource(x, 8000), 32, 256, 256);
        auto frame = stft.frames({3, 4});
        ASSERT_TRUE(frame);
        Vector<float> row((*frame)[0]);
        std::ptrdiff_t index = 0;
        float value = 0;
        row.getMaximumValue(value, index);
        EXPECT_EQ(index, c.loudestBin);
    }
}

TEST(MelFilterBank, AgreesWithASlaneyBankComputedWithNumpy) {
    ASSERT_EQ(fixture().mel.size(), 3u);
    for (const MelReference& r : fixture().mel) {
        SCOPED_TRACE(testing::Message() << r.fftSize << " points, " << r.bands << " bands at " << r.rate);
        const Matrix<float> bank = fft2melMatrix(r.fftSize, r.bands, r.rate, 1.0, r.minFrequency, r.maxFrequency);
        ASSERT_EQ(bank.rows(), r.bands);
        // The bank has one column for each kept STFT bin, so it too has no column for the Nyquist
        // bin; the two must agree for the bands to be summed over the spectra.
        ASSERT_EQ(bank.columns(), r.fftSize / 2);
        for (std::int64_t b = 0; b < r.bands; ++b) {
            for (std::int64_t i = 0; i < r.fftSize / 2; ++i) {
                ASSERT_NEAR(bank(b, i), r.rows[std::size_t(b)][std::size_t(i)], 1e-5) << "band " << b << " column " << i;
            }
        }
    }
}

TEST(MelFilterBank, TheOnsetConfiguration) {
    const Matrix<float> bank = fft2melMatrix(256, 40, 8000);
    ASSERT_EQ(bank.rows(), 40);
    ASSERT_EQ(bank.columns(), 128);
    // Forty bands need 42 edges, which cut 0 to 4000 Hz into 41 equal mel steps. These two edges
    // are the peaks of the first and the last band.
    EXPECT_NEAR(melToHertz(hertzToMel(4000.0) / 41.0), 57.177, 1e-3);
    EXPECT_NEAR(melToHertz(hertzToMel(4000.0) * 40.0 / 41.0), 3770.959, 1e-3);
    EXPECT_EQ(bank(0, 0), 0.0f);
    // Bins are 8000 / 256 = 31.25 Hz apart. Band 0 rises from 0 to its peak at 57.177 Hz and falls
    // to zero at 114.35 Hz, with height 2 / 114.35 = 0.01749. Bin 1 gets 31.25 / 57.177 of that,
    // 0.009559; bins 2 and 3 are on the falling side, and bin 4 at 125 Hz is outside.
    EXPECT_NEAR(bank(0, 1), 0.009559, 1e-6);
    EXPECT_NEAR(bank(0, 2), 0.015861, 1e-6);
    EXPECT_NEAR(bank(0, 3), 0.006302, 1e-6);
    EXPECT_EQ(bank(0, 4), 0.0f);
    // Band 39 starts near 3555 Hz, which is bin 113.8, and ends at 4000 Hz, bin 128. Its positive
    // weights are therefore in bins 114 to 127, fourteen of them.
    std::vector<std::int64_t> band39;
    for (std::int64_t i = 0; i < 128; ++i) {
        if (bank(39, i) > 0) band39.push_back(i);
    }
    ASSERT_EQ(band39.size(), 14u);
    EXPECT_EQ(band39.front(), 114);
    // Degenerate sizes give an empty matrix instead of failing: no bands means no rows, and a
    // one-point transform has 1 / 2 = 0 columns.
    EXPECT_EQ(fft2melMatrix(256, 0, 8000).rows(), 0);
    EXPECT_EQ(fft2melMatrix(1, 10, 8000).columns(), 0);
}

TEST(MelFrequencySpectrogramDataSource, SilenceIsMinus200DecibelsAndBandsFoldTheSpectra) {
    auto stft = std::make_shared<STFTDataSource>(monoSource(std::vector<float>(4000, 0.0f), 8000), 32, 256, 256);
    MelFrequencySpectrogramDataSource mel(stft, 40);
    EXPECT_EQ(mel.frameCount(), 125);
    EXPECT_EQ(mel.frameRate(), 250.0);
    EXPECT_EQ(mel.countOfElementsPerFrame(), 40);
    auto silent = mel.readAllFrames();
    ASSERT_TRUE(silent);
    // Band energies are floored at 1e-10 before the logarithm, and 20 * log10(1e-10) is -200, so
    // silence never becomes minus infinity.
    for (std::int64_t b = 0; b < 40; ++b) EXPECT_NEAR((*silent)(60, b), -200.0f, 1e-3);

    const auto x = fixtureSignal(4000, 8000);
    auto spectra = std::make_shared<STFTDataSource>(monoSource(x, 8000), 32, 256, 256);
    MelFrequencySpectrogramDataSource bands(spectra, 40);
    auto magnitudes = spectra->frames({10, 11});
    auto decibels = bands.frames({10, 11});
    ASSERT_TRUE(magnitudes && decibels);
    for (std::int64_t b = 0; b < 40; ++b) {
        double energy = 0;
        // The weights are applied to magnitudes, not to their squares, which is why the level
        // below uses a factor of 20.
        for (std::int64_t k = 0; k < 128; ++k) energy += double(bands.fft2mel()(b, k)) * (*magnitudes)(0, k);
        EXPECT_NEAR((*decibels)(0, b), 20 * std::log10(std::max(energy, 1e-10)), 1e-3) << b;
    }
}

// MARK: - Onset envelope

TEST(OnsetEnvelope, BlocksOfBandsGiveTheirEnvelopes) {
    struct Case {
        const char* name;
        std::int64_t frames, bands;
        std::function<float(std::int64_t, std::int64_t)> value;
        bool median;
        std::vector<float> expected;  // the first values of the envelope
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The expected values follow from four steps. Levels are raised to at least 80 dB below the
    // block's maximum; each band's change to the next frame is taken, with falls counted as 0; the
    // bands are reduced to a mean or median; and y[t] = x[t] - x[t-1] + 0.99 y[t-1] removes the
    // offset. A 10 dB step between frames 4 and 5 gives 10 at index 4, then -10 + 9.9 = -0.1, then
    // -0.099. The last frame has no successor and contributes no change, so the count of frames is
    // kept.
    const std::vector<Case> cases = {
        {"all equal", 6, 3, [](auto, auto) { return -12.0f; }, false, {0, 0, 0, 0, 0, 0}},
        {"a step of 10 dB", 9, 4, [](std::int64_t t, auto) { return t <= 4 ? -30.0f : -20.0f; }, false,
         {0, 0, 0, 0, 10, -0.1f, -0.099f, -0.09801f, -0.0970299f}},
        {"a fade from silence", 3, 2, [](std::int64_t t, auto) { return t == 0 ? -200.0f : 0.0f; }, false,
         {80, -80 + 0.99f * 80, 0.99f * (-80 + 0.99f * 80)}},
        {"mean of 0 1 3 8", 2, 4, [](std::int64_t t, std::int64_t b) { return t == 0 ? 0.0f : float(std::vector{0, 1, 3, 8}[std::size_t(b)]); },
         false, {3, -0.03f}},
        {"median of 0 1 3 8", 2, 4, [](std::int64_t t, std::int64_t b) { return t == 0 ? 0.0f : float(std::vector{0, 1, 3, 8}[std::size_t(b)]); },
         true, {2, -0.02f}},
        {"one frame", 1, 4, [](auto, auto) { return 5.0f; }, false, {0}},
        {"no bands", 3, 0, [](auto, auto) { return 0.0f; }, true, {0, 0, 0}},
        // A damaged value counts as the floor (NaN) or the block's largest finite value
        // (infinity) and leaves the rest of the block as it would be.
        {"NaN and infinity", 4, 2,
         [=](std::int64_t t, std::int64_t b) { return t == 1 && b == 0 ? nan : (t == 2 && b == 1 ? inf : -10.0f); }, false,
         {0, 40, -0.4f, -0.396f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Matrix<float> block(c.frames, c.bands, [&](std::ptrdiff_t t, std::ptrdiff_t b) { return c.value(t, b); });
        const Vector<float> envelope = onsetEnvelope(block, c.median);
        ASSERT_EQ(envelope.count(), c.frames);
        for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_NEAR(envelope[std::ptrdiff_t(i)], c.expected[i], 1e-4) << i;
        // Checked over the whole envelope, because the filter feeds each output into the next and
        // one non-finite value would spread to all that follow.
        for (std::ptrdiff_t i = 0; i < envelope.count(); ++i) EXPECT_TRUE(std::isfinite(envelope[i])) << i;
    }
}

// MARK: - Spectral stages of the frame-source pipelines

namespace {

WindowVectorSource windowsOf(const std::vector<float>& x, double rate, std::int64_t window, std::int64_t hop) {
    // The closures below outlive this call, so they share ownership of one copy of the samples.
    auto data = std::make_shared<std::vector<float>>(x);
    const auto format = *ZOLTAudio::AudioFormat::standardFormat(rate, 1);
    const auto total = std::int64_t(x.size());
    const std::int64_t block = 1024;
    AudioBlockSource blocks{[=] { return AudioFileContext{total, block, format}; },
                            [=] { return (total + block - 1) / block; },
                            [=] { return ZOLTAudio::AudioPCMBuffer::create(format, std::uint32_t(block)); },
                            [=](std::int64_t i, AudioBlock& b) -> Platform::Status {
                                // The last block is usually short: 4000 samples make four blocks,
                                // the last with 4000 - 3072 = 928. Setting the frame length keeps
                                // the unused rest of the buffer from counting as audio.
                                const std::int64_t n = std::min(block, total - i * block);
                                std::copy_n(data->begin() + i * block, n, b->channelData(0));
                                b->setFrameLength(std::uint32_t(n));
                                return {};
                            }};
    // Silence is appended before the windows are cut, so that windows starting near the end of the
    // signal can still be filled.
    return toVectors(hopping(trailingSilence(blocks, window), window, hop));
}

}  // namespace

TEST(SpectralSources, MagnitudesDropTheNyquistTerm) {
    struct Case {
        const char* name;
        float (*sample)(std::int64_t);
        float first, others;
    };
    // No window function is applied here, so nothing spills between bins. A constant 1 sums to 256
    // in bin 0, and the alternating signal falls wholly into the dropped bin 128 and leaves every
    // kept bin at zero.
    const Case cases[] = {
        {"constant", [](std::int64_t) { return 1.0f; }, 256.0f, 0.0f},
        {"Nyquist", [](std::int64_t n) { return n % 2 == 0 ? 1.0f : -1.0f; }, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> x(256);
        for (std::int64_t n = 0; n < 256; ++n) x[std::size_t(n)] = c.sample(n);
        auto magnitudes = abs(stft(windowsOf(x, 8000, 256, 256)));
        EXPECT_EQ(magnitudes.context().fftSize, 256);
        Vector<float> v = magnitudes.allocateFrame();
        ASSERT_EQ(v.count(), 128);
        ASSERT_TRUE(magnitudes.readFrame(0, v));
        EXPECT_NEAR(v[0], c.first, 1e-4);
        for (std::int64_t k = 1; k < 128; ++k) ASSERT_NEAR(v[k], c.others, 1e-4) << k;
    }
}

TEST(SpectralSources, StreamSpectraEqualTheFrameSourceSpectra) {
    const auto x = fixtureSignal(4000, 8000);
    auto streamed = melFrequencySpectrogram(abs(stft(hannWindowed(windowsOf(x, 8000, 256, 32)))), 40, 8000);
    EXPECT_EQ(streamed.context().bands, 40);
    EXPECT_EQ(streamed.context().frameRate, 250.0);
    auto classBased = MelFrequencySpectrogramDataSource(
        std::make_shared<STFTDataSource>(monoSource(x, 8000), 32, 256, 256), 40);
    auto expected = classBased.readAllFrames();
    ASSERT_TRUE(expected);
    Vector<float> frame = streamed.allocateFrame();
    // Frame 124 is the last of 4000 / 32 = 125; its window runs past the end of the signal, so
    // both forms must treat the missing samples alike.
    for (std::int64_t i : {0, 7, 60, 124}) {
        ASSERT_TRUE(streamed.readFrame(i, frame));
        for (std::int64_t b = 0; b < 40; ++b) EXPECT_NEAR(frame[b], (*expected)(i, b), 1e-3) << i << " " << b;
    }
}

TEST(SpectralSources, TheOnsetChainOfOneSecondAndItsFailures) {
    TemporaryFolder folder;
    const auto path = folder / "second.wav";
    writeWave(path, {std::vector<float>(44100, 0.0f)}, 44100);
    auto file = audioFile(path, 32768);
    ASSERT_TRUE(file);
    std::optional<OnsetEnvelope> envelope;
    // The envelope is inspected right after run returns, so the test relies on the callback having
    // been called by then.
    onsetEnvelope(*file).run([&](Platform::Result<OnsetEnvelope> r) { envelope = r.value(); });
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->envelope.count(), 258);
    EXPECT_EQ(envelope->envelope.maximumMagnitude(), 0.0f);

    // Digital silence is -200 dB in every band; a frame that cannot be read fails the run.
    auto mel = melFrequencySpectrogram(abs(stft(hannWindowed(windowsOf(std::vector<float>(2000, 0.0f), 8000, 256, 32)))),
                                       40, 8000);
    Vector<float> frame = mel.allocateFrame();
    ASSERT_TRUE(mel.readFrame(3, frame));
    for (std::int64_t b = 0; b < 40; ++b) EXPECT_NEAR(frame[b], -200.0f, 1e-3);
    // A copy whose reader is replaced; the lambda holds the original reader and passes every frame
    // but number 2 on to it, so the failure comes in the middle of a run.
    auto failing = mel;
    failing.readFrame = [read = mel.readFrame](std::int64_t i, Vector<float>& v) -> Platform::Status {
        if (i == 2) return Platform::Error("Test", 1, "unreadable");
        return read(i, v);
    };
    std::optional<Platform::Error> error;
    onsetEnvelope(failing, false).run([&](Platform::Result<OnsetEnvelope> r) { error = r.error(); });
    ASSERT_TRUE(error);
    // The reader's own "Test" error is not what the caller receives; the run reports its own
    // domain and message.
    EXPECT_EQ(error->domain, MusicInformationRetrievalErrorDomain);
    EXPECT_EQ(error->localizedDescription, "Failed to flatten mel frequency spectrogram");
}
