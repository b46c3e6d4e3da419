// The linear-chain CRF: Viterbi decoding against brute force, its weight files, its flat
// parameters and its pictures.

#include <gtest/gtest.h>

#include <tiffio.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "MachineLearningTestSupport.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/LinearChainCRF.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/SpectralImage.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightMessages.h"

using namespace ZOLTMIR;
using namespace mltest;

namespace {

// The whole sequence depends on the seed alone, so a failing case can be repeated. The sums and
// products wrap modulo 2^64, which is well defined for unsigned integers.
struct SplitMix {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

// Hands out prepared draws. values.at() throws when the list runs out, so a consumer that draws
// too often fails the test, and the index tells how many draws were made.
struct Sequence {
    std::vector<std::uint64_t> values;
    std::size_t at = 0;
    std::uint64_t next() { return values.at(at++); }
};

// A model of random parameters in [−1, 1].
std::shared_ptr<LinearChainCRF> randomModel(std::ptrdiff_t L, std::ptrdiff_t F, std::uint64_t seed) {
    AnyRandomNumberGenerator rng(SplitMix{seed});
    auto crf = std::make_shared<LinearChainCRF>(L, F);
    crf->updateWeights(Vector<float>(crf->parametersCount(), [&](std::ptrdiff_t) { return rng.uniform(-1.0f, 1.0f); }));
    return crf;
}

Matrix<float> randomFrames(std::ptrdiff_t T, std::ptrdiff_t F, std::uint64_t seed) {
    AnyRandomNumberGenerator rng(SplitMix{seed});
    return Matrix<float>(T, F, [&](std::ptrdiff_t, std::ptrdiff_t) { return rng.uniform(-1.0f, 1.0f); });
}

// The best labelling by trying them all.
std::vector<std::ptrdiff_t> bruteForce(const LinearChainCRF& crf, const Matrix<float>& x) {
    // All L^T labellings are scored, so cases must stay small: 4 labels over 5 frames already give
    // 1024. At least one frame is needed, as the score reads labels[0] and labels[T - 1].
    const std::ptrdiff_t T = x.rows(), L = crf.labelCount(), F = crf.featureCount();
    auto emission = [&](std::ptrdiff_t t, std::ptrdiff_t l) {
        double e = crf.c()[l];
        for (std::ptrdiff_t f = 0; f < F; ++f) e += double(x(t, f)) * crf.W()(f, l);
        return e;
    };
    std::vector<std::ptrdiff_t> labels(std::size_t(T), 0), best;
    double bestScore = -std::numeric_limits<double>::infinity();
    for (;;) {
        // A labelling scores pi for its first label, tau for its last, an emission for each frame
        // and a transition for each pair of neighbours.
        double score = crf.pi()[labels[0]] + crf.tau()[labels[std::size_t(T - 1)]];
        for (std::ptrdiff_t t = 0; t < T; ++t) {
            score += emission(t, labels[std::size_t(t)]);
            if (t > 0) score += crf.A()(labels[std::size_t(t - 1)], labels[std::size_t(t)]);
        }
        if (score > bestScore) {
            bestScore = score;
            best = labels;
        }
        // Counts up like an odometer with frame 0 as the lowest digit. With L = 3 and T = 2, {2,
        // 0} becomes {0, 1}; from {2, 2} both digits wrap, t reaches T and the search ends.
        std::ptrdiff_t t = 0;
        while (t < T && ++labels[std::size_t(t)] == L) labels[std::size_t(t++)] = 0;
        if (t == T) return best;
    }
}

// Turns one-hot rows into label indices and checks them on the way: a second 1, or a value other
// than 0 and 1, fails. A row without a 1 gives -1, which matches no real label.
std::vector<std::ptrdiff_t> decoded(const Matrix<float>& oneHot) {
    std::vector<std::ptrdiff_t> labels;
    for (std::ptrdiff_t t = 0; t < oneHot.rows(); ++t) {
        std::ptrdiff_t label = -1;
        for (std::ptrdiff_t l = 0; l < oneHot.columns(); ++l)
            if (oneHot(t, l) == 1.0f) {
                EXPECT_EQ(label, -1);
                label = l;
            } else {
                EXPECT_EQ(oneHot(t, l), 0.0f);
            }
        labels.push_back(label);
    }
    return labels;
}

}  // namespace

TEST(LinearChainCRF, ViterbiFindsTheBestLabellingOfRandomModels) {
    struct Case {
        std::ptrdiff_t labels, features, frames;
    };
    std::uint64_t seed = 1;
    // The first case has a single frame and so no transitions. The seed keeps rising across the
    // cases, which gives 40 different models.
    for (const auto& c : {Case{3, 2, 1}, Case{2, 1, 7}, Case{3, 4, 4}, Case{4, 3, 5}, Case{5, 2, 3}}) {
        for (int repeat = 0; repeat < 8; ++repeat, ++seed) {
            auto crf = randomModel(c.labels, c.features, seed);
            const auto x = randomFrames(c.frames, c.features, seed * 31);
            EXPECT_EQ(decoded(crf->viterbiDecode(x)), bruteForce(*crf, x))
                << c.labels << " labels, " << c.features << " features, " << c.frames << " frames, seed " << seed;
        }
    }
}

TEST(LinearChainCRF, TiesGoToTheLowestLabelAndNoFramesGiveNoRows) {
    LinearChainCRF crf(4, 2);
    // The new model has had no weights set, and the test counts on it scoring all labellings
    // alike, so that the tie rule alone picks label 0.
    const auto labels = decoded(crf.viterbiDecode(Matrix<float>(6, 2, 0.5f)));
    EXPECT_EQ(labels, std::vector<std::ptrdiff_t>(6, 0));
    const Matrix<float> none = crf.viterbiDecode(Matrix<float>(0, 2, 0.0f));
    EXPECT_EQ(none.rows(), 0);
    EXPECT_EQ(none.columns(), 4);
}

TEST(LinearChainCRF, WeightFilesFillWhatTheyHoldAndRefuseTheRest) {
    TemporaryDirectory directory;
    const auto file = directory.path() / "short.dat";
    // Two labels need four transitions but the message holds three. They fill the matrix row by
    // row, so A(1, 0) gets 3 and A(1, 1) stays 0.
    ASSERT_TRUE(writeMessageFile(file, LinearChainCRFWeights{2, 1, {1, 2, 3}, {}, {4}, {}, {}, {}}).ok());
    auto crf = LinearChainCRF::make(file);
    ASSERT_TRUE(crf.ok());
    EXPECT_EQ((*crf)->A()(1, 0), 3.0f);
    EXPECT_EQ((*crf)->A()(1, 1), 0.0f);
    EXPECT_EQ((*crf)->W()(0, 0), 4.0f);
    EXPECT_EQ((*crf)->W()(0, 1), 0.0f);
    EXPECT_FLOAT_EQ((*crf)->lambda(), 0.0001f);
    struct Case {
        const char* what;
        LinearChainCRFWeights m;
    };
    // Arrays may be short but not long: 1 label has 1 * 1 transitions, so two values are refused.
    // The huge model would need 4e18 floats for A alone, so make() must report failure instead of
    // building it.
    for (const auto& c : {Case{"negative labels", {-1, 1, {}, {}, {}, {}, {}, {}}},
                          Case{"a long transition array", {1, 1, {1, 2}, {}, {}, {}, {}, {}}},
                          Case{"a long end array", {2, 1, {}, {}, {}, {}, {1, 2, 3}, {}}},
                          Case{"a huge model", {2000000000, 2000000000, {}, {}, {}, {}, {}, {}}}}) {
        ASSERT_TRUE(writeMessageFile(file, c.m).ok());
        EXPECT_FALSE(LinearChainCRF::make(file).ok()) << c.what;
    }
    EXPECT_FALSE(LinearChainCRF::make(directory.path() / "missing.dat").ok());
}

TEST(LinearChainCRF, SavingAndLoadingIsBitExact) {
    TemporaryDirectory directory;
    auto crf = randomModel(3, 2, 99);
    Vector<float> parameters = crf->flattenedParameters();
    // Values that a careless copy would lose.
    parameters[0] = -0.0f;
    parameters[1] = std::numeric_limits<float>::denorm_min();
    parameters[2] = std::numeric_limits<float>::quiet_NaN();
    parameters[3] = -std::numeric_limits<float>::infinity();
    crf->updateWeights(parameters);
    // saveWeights and loadWeights take the folder, in which the file is called crf.dat; make takes
    // the path of the file itself.
    ASSERT_TRUE(crf->saveWeights(directory.path()).ok());
    auto fromFile = LinearChainCRF::make(directory.path() / "crf.dat");
    ASSERT_TRUE(fromFile.ok());
    // Bits are compared instead of floats because NaN is unequal to itself and -0.0 equals 0.0.
    auto bits = [](const Vector<float>& v) {
        std::vector<std::uint32_t> b;
        for (std::ptrdiff_t i = 0; i < v.count(); ++i) b.push_back(std::bit_cast<std::uint32_t>(v[i]));
        return b;
    };
    EXPECT_EQ(bits((*fromFile)->flattenedParameters()), bits(parameters));
    LinearChainCRF loaded(3, 2);
    ASSERT_TRUE(loaded.loadWeights(directory.path()).ok());
    EXPECT_EQ(bits(loaded.flattenedParameters()), bits(parameters));
    // A model of other sizes refuses the file and stays as it was.
    LinearChainCRF other(4, 2);
    EXPECT_FALSE(other.loadWeights(directory.path()).ok());
    EXPECT_EQ(other.flattenedParameters()[0], 0.0f);
}

TEST(LinearChainCRF, FlatParametersKeepTheirOrder) {
    auto crf = randomModel(3, 2, 5);
    const Vector<float> flat = crf->flattenedParameters();
    // The blocks A, c, W, pi and tau begin at 0, 9, 12, 18 and 21, 24 values in all. Matrices lie
    // row by row with 3 labels to a row, which puts W(1, 1) at 12 + 3 + 1 = 16.
    EXPECT_EQ(crf->parametersCount(), 9 + 3 + 6 + 3 + 3);
    EXPECT_EQ(flat[3 * 1 + 2], crf->A()(1, 2));
    EXPECT_EQ(flat[9 + 1], crf->c()[1]);
    EXPECT_EQ(flat[12 + 3 * 1 + 1], crf->W()(1, 1));
    EXPECT_EQ(flat[18 + 2], crf->pi()[2]);
    EXPECT_EQ(flat[21 + 0], crf->tau()[0]);
    LinearChainCRF copy(3, 2);
    copy.updateWeights(flat);
    EXPECT_EQ(copy.flattenedParameters().count(), flat.count());
    for (std::ptrdiff_t i = 0; i < flat.count(); ++i) EXPECT_EQ(copy.flattenedParameters()[i], flat[i]);
}

TEST(LinearChainCRF, TrainingModelsStartSmallAndRepeatFromTheSameGenerator) {
    AnyRandomNumberGenerator first(SplitMix{42}), second(SplitMix{42});
    LinearChainCRF a(4, 3, first), b(4, 3, second);
    const Vector<float> pa = a.flattenedParameters(), pb = b.flattenedParameters();
    for (std::ptrdiff_t i = 0; i < pa.count(); ++i) EXPECT_EQ(pa[i], pb[i]);
    // The first 4 * 4 = 16 values are the transitions, small random numbers. The three label
    // vectors checked next are expected to start at zero.
    for (std::ptrdiff_t i = 0; i < 16; ++i) EXPECT_TRUE(pa[i] >= 0.0f && pa[i] <= 0.001f);
    for (std::ptrdiff_t l = 0; l < 4; ++l) EXPECT_EQ(a.c()[l] + a.pi()[l] + a.tau()[l], 0.0f);
    EXPECT_FLOAT_EQ(a.lambda(), 0.0001f);
    // The draw's ends: r = 2^24 gives the upper bound, r = 0 the lower (after a rejected
    // draw).
    AnyRandomNumberGenerator top(Sequence{{0xFFFFFFFFull}}), bottom(Sequence{{0x100ull, 1ull}});
    EXPECT_EQ(top.uniform(0.0f, 0.001f), 0.001f);
    EXPECT_EQ(bottom.uniform(-1.0f, 1.0f), -1.0f);
    // Two draws: the first was rejected, the second accepted. The wrapper holds its own generator,
    // so the count is read through target().
    EXPECT_EQ(bottom.target<Sequence>()->at, 2u);
}

TEST(LinearChainCRF, ParametersMoveToAndFromDeviceVectors) {
    auto device = ComputeDevice::systemDefault();
    NNVector gpu(device->makeBuffer(12, platformManagedStorageMode), VectorDescriptor::make(3));
    const Vector<float> values{1.5f, -2.0f, 3.25f};
    uploadVector(values, gpu);
    // The upload has to mark everything it wrote as modified: 3 floats of 4 bytes make 12 bytes.
    EXPECT_EQ(gpu.data()->modifiedRange(), (std::pair<std::size_t, std::size_t>{0, 12}));
    Vector<float> back(3);
    downloadVector(gpu, back);
    EXPECT_EQ(back[2], 3.25f);
}

TEST(LinearChainCRF, PicturesAreOnePaletteTIFFPerParameter) {
    TemporaryDirectory directory;
    auto crf = randomModel(3, 2, 7);
    ASSERT_TRUE(crf->saveWeightsVisualization(directory.path(), 12).ok());
    struct Case {
        const char* file;
        std::uint32_t width, height;
    };
    // The number passed in, 12, ends each file name. A picture is as wide as the 3 labels and as
    // high as the parameter has rows: 2 features for W, one row for a vector. The escapes are the
    // Greek letters pi and tau.
    for (const auto& c : {Case{"A12.tiff", 3, 3}, Case{"W12.tiff", 3, 2}, Case{"c12.tiff", 3, 1},
                          Case{"\u03c012.tiff", 3, 1}, Case{"\u03c412.tiff", 3, 1}}) {
        TIFF* tiff = TIFFOpen((directory.path() / c.file).c_str(), "r");
        ASSERT_NE(tiff, nullptr) << c.file;
        // TIFFGetField writes through variadic pointers, so the types must match the tags: 32 bits
        // for the sizes, 16 for the photometric. A missing tag leaves the 0, which fails the
        // checks.
        std::uint32_t width = 0, height = 0;
        std::uint16_t photometric = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFClose(tiff);
        EXPECT_EQ(width, c.width) << c.file;
        EXPECT_EQ(height, c.height) << c.file;
        EXPECT_EQ(photometric, PHOTOMETRIC_PALETTE) << c.file;
    }
}

TEST(SpectralImages, ValuesMapOntoThePaletteByTheLargestMagnitude) {
    struct Case {
        std::vector<float> values;
        std::vector<std::uint8_t> expected;
    };
    // The largest magnitude m scales the values so that -m lands on 0 and m on 255. With m = 1,
    // 0.5 gives 127.5 * 1.5 = 191.25, hence 191, and zero gives 127.5, rounded to 128. All zeros
    // leave no magnitude to divide by and must give the middle.
    for (const auto& c : {Case{{-2, 0, 2}, {0, 128, 255}}, Case{{0.5f, -1}, {191, 0}}, Case{{0, 0}, {128, 128}}}) {
        auto image = MachineLearning::SpectralImage::make(double(c.values.size()), 1);
        ASSERT_TRUE(image.has_value());
        image->draw(c.values.data(), std::ptrdiff_t(c.values.size()), 1, std::ptrdiff_t(c.values.size()));
        EXPECT_EQ(image->pixels(), c.expected);
    }
    const auto& palette = MachineLearning::SpectralImage::palette();
    // Red stands for negative, white for zero, blue for positive. The fading channels move by
    // about 2 an index; from 128 to 255 there are only 127 steps, so they end at 255 - 254 = 1,
    // not 0.
    EXPECT_EQ(palette[0], (MachineLearning::SpectralImage::Colour{255, 0, 0}));
    EXPECT_EQ(palette[64], (MachineLearning::SpectralImage::Colour{255, 127, 127}));
    EXPECT_EQ(palette[128], (MachineLearning::SpectralImage::Colour{255, 255, 255}));
    EXPECT_EQ(palette[192], (MachineLearning::SpectralImage::Colour{127, 127, 255}));
    EXPECT_EQ(palette[255], (MachineLearning::SpectralImage::Colour{1, 1, 255}));
    // A size has to be positive, finite and whole to give an image.
    for (double size : {0.0, 2.5, -1.0, std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(MachineLearning::SpectralImage::make(size, 1).has_value()) << size;
}
