// The frame-wise chord classifier's graphs, the CRF feature generator built on them, the
// graph handles and the pictures of convolution kernels.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <atomic>
#include <filesystem>

#include "MachineLearningTestSupport.h"
#include "Platform/Dispatch.h"
#include "Platform/KeyedArchiver.h"
#include "SeededChordWeights.h"
#include "ZOLTMusicInformationRetrieval/ChordDetection/CRFInputFeaturesGenerator.h"
#include "ZOLTMusicInformationRetrieval/ChordDetection/ChordDetectorNN.h"
#include "ZOLTMusicInformationRetrieval/ChordDetection/ConvolutionWeightVisualization.h"
#include "ZOLTMusicInformationRetrieval/ChordDetection/Handle.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ImageConversions.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/SpectralImage.h"

using namespace ZOLTMIR;
using namespace mltest;

namespace {

// Checks the classifier's graphs by running seeded weights through them, and uses those graphs as
// the yardstick for the feature generator. The weight files and the input windows are both derived
// from fixed seeds, so a window can be made again from its index wherever an expected value is
// needed. The generator's rows are compared with the same windows run one at a time, and its
// callback form with its list form. The remaining tests cover a handle's round trip through an
// archive and the layout, colours and file output of kernel pictures.
constexpr std::uint64_t seed = 5;
constexpr int labels = 86;

// The files are written at the first call and shared by all later callers in the process, so a
// test must not change this folder. Tests that need an incomplete set write one into a folder of
// their own.
const std::filesystem::path& classifierWeights() {
    static const TemporaryDirectory directory;
    // The static initialiser runs the writer exactly once, after the directory above it exists.
    // The bool only carries that effect, which is why it is cast to void below.
    static const bool written = [] {
        chordtest::writeFramewiseClassifier(directory.path(), seed, labels);
        return true;
    }();
    (void)written;
    return directory.path();
}

// An input window as the frame reader gives them: 15 frames of 120 bins.
Matrix<float> window(std::uint64_t index) {
    // Equal indices give equal windows. The feature test depends on this when it rebuilds a window
    // to compute its expected row.
    const auto values = chordtest::SeededValues("window", index).next(15 * 120, 2.0f);
    return Matrix<float>(values.data(), 15, 120);
}

// Encodes a batch of one image and reads the result after the run has ended. The result must be a
// single pixel, so the length of the returned vector is the number of feature channels: 86 for the
// inference graph here, 128 for the learned representation.
std::vector<float> runOnOneWindow(NNGraph& graph, const Matrix<float>& w) {
    auto device = graph.device();
    ImageBatch out;
    run(device, [&](CommandBuffer& cb) { out = graph.encodeBatch(cb, {{image(w, device)}}); });
    const NNImage& result = *out.front();
    EXPECT_EQ(result.width(), 1);
    EXPECT_EQ(result.height(), 1);
    return valuesOf(result);
}

}  // namespace

TEST(ChordDetectorNN, BuildsItsGraphsFromTheBlocksItFinds) {
    auto device = ComputeDevice::systemDefault();
    ChordDetectorNN detector(device, labels);

    auto inference = detector.createInferenceGraph(classifierWeights());
    ASSERT_TRUE(inference.ok()) << inference.error().debugDescription();
    EXPECT_EQ(detector.inferenceSources().size(), 8u);
    // The second build must replace the list of sources. If it appended to the list, the count
    // would go from 8 to 16.
    ASSERT_TRUE(detector.createInferenceGraph(classifierWeights()).ok());
    EXPECT_EQ(detector.inferenceSources().size(), 8u);
    // The options are bit flags: the first check wants its bit clear, the second wants its bit
    // set.
    EXPECT_EQ((*inference)->options() & kernelOptionsSkipAPIValidation, 0u);
    EXPECT_NE((*inference)->options() & kernelOptionsVerbose, 0u);

    // One window gives one pixel of label probabilities.
    const auto probabilities = runOnOneWindow(**inference, window(1));
    ASSERT_EQ(probabilities.size(), std::size_t(labels));
    double sum = 0;
    for (float p : probabilities) sum += p;
    EXPECT_NEAR(sum, 1.0, 1e-5);

    // Nothing trained: the weight walks do nothing and succeed.
    TemporaryDirectory saved;
    // The inference blocks hold nothing to train, so saving writes no file, and loading from that
    // still empty folder has nothing to look for.
    EXPECT_TRUE(detector.saveWeights(saved.path()).ok());
    EXPECT_TRUE(detector.loadWeights(saved.path()).ok());
    EXPECT_TRUE(std::filesystem::is_empty(saved.path()));
}

TEST(ChordDetectorNN, AMissingWeightFileEndsTheBuildAndKeepsThePreviousBlocks) {
    auto device = ComputeDevice::systemDefault();
    TemporaryDirectory directory;
    // The last argument ends the set after block 7, which is what lets one graph build and makes
    // the other fail.
    chordtest::writeFramewiseClassifier(directory.path(), seed, labels, 7);
    ChordDetectorNN detector(device, labels);
    // Blocks 1 to 7 serve the learned representation; the inference graph needs block 8.
    auto representation = detector.createLearnedRepresentationGraph(directory.path());
    ASSERT_TRUE(representation.ok());
    EXPECT_EQ(detector.representationSources().size(), 7u);
    EXPECT_EQ(runOnOneWindow(**representation, window(2)).size(), 128u);
    auto inference = detector.createInferenceGraph(directory.path());
    ASSERT_FALSE(inference.ok());
    EXPECT_NE(inference.error().debugDescription().find("conv8"), std::string::npos);
    // No inference graph was ever completed by this detector, so the list must be empty and not
    // hold the seven blocks that could be read.
    EXPECT_TRUE(detector.inferenceSources().empty());

    // Block 3 keeps its convolution file and loses only its normalisation file, so the error has
    // to name the normalisation.
    std::filesystem::remove(directory.path() / "conv3norm.dat");
    auto again = detector.createLearnedRepresentationGraph(directory.path());
    ASSERT_FALSE(again.ok());
    EXPECT_NE(again.error().debugDescription().find("conv3norm"), std::string::npos);
    // The seven sources are those of the earlier successful build. A failed rebuild may not clear
    // or shorten them.
    EXPECT_EQ(detector.representationSources().size(), 7u);
}

TEST(Handles, KeepTheirNameThroughAnArchive) {
    Handle handle("gruInput");
    EXPECT_EQ(handle.label(), "gruInput");
    // The archive takes a shared pointer to a copy of the handle, and the decoding below asks for
    // the same pointer type.
    auto data = Platform::KeyedArchiver::archivedDataWithRootObject(std::make_shared<Handle>(handle));
    ASSERT_TRUE(data.ok());
    auto decoded = Platform::KeyedUnarchiver::unarchivedObjectOfClass<std::shared_ptr<Handle>>(*data);
    ASSERT_TRUE(decoded.ok()) << decoded.error().debugDescription();
    EXPECT_EQ((*decoded)->name(), "gruInput");
    EXPECT_TRUE(Handle::supportsSecureCoding());
}

TEST(CRFInputFeatures, OneRowPerWindowInWindowOrder) {
    auto device = ComputeDevice::withThreadCount(1);
    // The second argument is the number of features the CRF reads per row. It has to equal the 128
    // channels of the learned representation, or the generator is refused, as the test after this
    // one shows.
    LinearChainCRF crf(labels, 128);
    auto generator = CRFInputFeaturesGenerator::make(classifierWeights(), crf, device);
    ASSERT_TRUE(generator.ok()) << generator.error().debugDescription();
    auto queue = std::make_shared<Platform::DispatchQueue>("CRFInputFeatures.test");

    struct Case {
        std::uint64_t windows;
    };
    for (const auto& c : {Case{130}, Case{64}, Case{0}}) {
        SCOPED_TRACE(c.windows);
        // The closures below capture this counter and the other locals by reference, so the loop
        // body may not end before the completion has run.
        std::uint64_t next = 0;
        Platform::DispatchSemaphore done;
        Matrix<float> features;
        bool onQueue = false;
        (*generator)
            ->generateCRFInputSequence(
                [&]() -> std::optional<Matrix<float>> {
                    // An empty optional ends the sequence. With zero windows the very first call
                    // gives it.
                    if (next == c.windows) return std::nullopt;
                    return window(next++);
                },
                queue,
                [&](Matrix<float> rows) {
                    // The rows and the queue flag are stored before the signal, so both are
                    // complete when the wait below returns.
                    features = std::move(rows);
                    onQueue = queue->isCurrent();
                    done.signal();
                });
        done.wait();
        EXPECT_TRUE(onQueue);
        ASSERT_EQ(features.rows(), std::ptrdiff_t(c.windows));
        // Besides having nothing to compare, zero windows must not reach the loop below, where the
        // unsigned c.windows - 1 would wrap round to a huge index.
        if (c.windows == 0) {
            EXPECT_EQ(features.columns(), 0);
            continue;
        }
        ASSERT_EQ(features.columns(), 128);
        // A separate detector reads the same files, so the expected rows do not come through the
        // generator under test.
        ChordDetectorNN alone(device, labels);
        auto graph = alone.createLearnedRepresentationGraph(classifierWeights());
        // Looks at the first row, row 63 and the last one. For 64 windows the last two are the
        // same row.
        for (std::uint64_t i : {std::uint64_t(0), std::uint64_t(63), c.windows - 1}) {
            const auto expected = runOnOneWindow(**graph, window(i));
            // The tolerance grows with the largest magnitude in the row: if that is 3, each
            // feature may differ by 3e-5.
            float largest = 0;
            for (float v : expected) largest = std::max(largest, std::fabs(v));
            for (std::ptrdiff_t f = 0; f < 128; ++f)
                ASSERT_NEAR(features(std::ptrdiff_t(i), f), expected[std::size_t(f)], 1e-5f * largest)
                    << "window " << i;
        }

        // The list form gives the same rows.
        std::vector<Matrix<float>> list;
        for (std::uint64_t i = 0; i < c.windows; ++i) list.push_back(window(i));
        Matrix<float> fromList;
        (*generator)->generateCRFInputSequence(list, [&](Matrix<float> rows) {
            fromList = std::move(rows);
            // The earlier wait used up the first signal, so the same semaphore can serve this
            // second completion.
            done.signal();
        });
        done.wait();
        // The sizes are compared first because the loops index both matrices. The values must then
        // agree exactly, without a tolerance.
        ASSERT_EQ(fromList.size(), features.size());
        for (std::ptrdiff_t i = 0; i < features.rows(); ++i)
            for (std::ptrdiff_t f = 0; f < 128; ++f) ASSERT_EQ(fromList(i, f), features(i, f));
    }

    // An empty list completes at once, on the caller's thread.
    bool called = false;
    (*generator)->generateCRFInputSequence(std::vector<Matrix<float>>{}, [&](Matrix<float> rows) {
        // A plain flag without a semaphore is enough only because the completion runs before the
        // call returns. Were it put on a queue, the check after the call could come too early.
        called = true;
        EXPECT_EQ(rows.rows(), 0);
    });
    EXPECT_TRUE(called);
}

TEST(CRFInputFeatures, RefusesANetworkThatGivesOtherFeaturesThanTheCRFReads) {
    // A CRF reading 100 features cannot take rows of 128, and the message must name the width the
    // network gives.
    LinearChainCRF crf(labels, 100);
    auto generator = CRFInputFeaturesGenerator::make(classifierWeights(), crf, ComputeDevice::systemDefault());
    ASSERT_FALSE(generator.ok());
    EXPECT_NE(generator.error().debugDescription().find("128"), std::string::npos);
}

TEST(ConvolutionWeightPictures, LayTheKernelsOutInAGrid) {
    struct Case {
        std::ptrdiff_t kernels, width, height;
        ConvolutionWeightGrid grid;
    };
    // The grid lists columns, rows, pixel width and pixel height, with one pixel between tiles.
    // For 72 kernels of 3 × 3 there are 8 columns and 72 ÷ 8 + 1 = 10 rows, so the picture is 8 ×
    // 3 + 7 = 31 wide and 10 × 3 + 9 = 39 high. Zero kernels still give one tile.
    for (const auto& c : {Case{72, 3, 3, {8, 10, 31, 39}}, Case{16, 3, 3, {4, 5, 15, 19}}, Case{1, 5, 5, {1, 2, 5, 11}},
                          Case{0, 5, 5, {1, 1, 5, 5}}}) {
        SCOPED_TRACE(c.kernels);
        EXPECT_EQ(convolutionWeightGrid(c.kernels, c.width, c.height), c.grid);
    }
}

TEST(ConvolutionWeightPictures, DrawEachKernelAsATileFromTheBottomLeft) {
    // Two 2 × 3 kernels of two input channels (only the first is drawn): +m and −m.
    ConvolutionNodeWeights weights;
    weights.inputFeatureChannels = 2;
    weights.kernelWidth = 2;
    weights.kernelHeight = 3;
    weights.outputFeatureChannels = 2;
    for (int k = 0; k < 2; ++k)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 2; ++x) {
                // The signs form a chequerboard, and k flips it, so each weight of kernel 1 is the
                // negative of the same weight in kernel 0. The channel index runs fastest in the
                // vector.
                weights.weights.push_back((x + y + k) % 2 ? 0.5f : -0.5f);
                // This value is far outside ±0.5, so the colours would shift if the second channel
                // took part in the scaling.
                weights.weights.push_back(100.0f);  // second input channel
            }
    const ConvolutionWeightGrid grid = convolutionWeightGrid(2, 2, 3);  // 1 column, 3 rows: 2 × 11
    auto picture = convolutionWeightPicture(weights);
    ASSERT_TRUE(picture.ok());
    auto pixel = [&](std::ptrdiff_t x, std::ptrdiff_t y) {
        // Four bytes per pixel, rows stored from the top. Pixel (1, 8) of the 2 wide picture
        // starts at byte (8 × 2 + 1) × 4 = 68.
        const std::uint8_t* p = picture->data() + (y * grid.width + x) * 4;
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    auto opaque = [](const MachineLearning::SpectralImage::Colour& c) {
        return std::array<int, 4>{c[0], c[1], c[2], 255};
    };
    // The two ends of the palette: entry 0 stands for the lowest weight, -0.5, and entry 255 for
    // the highest, +0.5.
    const auto red = opaque(MachineLearning::SpectralImage::palette()[0]),
               blue = opaque(MachineLearning::SpectralImage::palette()[255]);
    const std::array<int, 4> clear{0, 0, 0, 0};
    // Kernel 0 is the bottom tile (rows 8 … 10), its row 0 on top; kernel 1 above it.
    EXPECT_EQ(pixel(0, 8), red);
    EXPECT_EQ(pixel(1, 8), blue);
    EXPECT_EQ(pixel(0, 9), blue);
    // Row 4 is the top of kernel 1, which fills rows 4 to 6. Its first weight has the opposite
    // sign to kernel 0's, hence blue where that one is red.
    EXPECT_EQ(pixel(0, 4), blue);
    EXPECT_EQ(pixel(0, 7), clear);  // the gap between tiles
    EXPECT_EQ(pixel(1, 0), clear);  // the empty top row of the grid

    TemporaryDirectory directory;
    ASSERT_TRUE(dumpVisualization(weights, directory.path(), "conv1").ok());
    // The name given to the dump becomes the prefix of the file name.
    const auto file = directory.path() / "conv1weights_all.tiff";
    TIFF* tiff = TIFFOpen(file.c_str(), "r");
    // This has to be fatal, as the libtiff calls that follow need an open file.
    ASSERT_NE(tiff, nullptr);
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFClose(tiff);
    EXPECT_EQ(width, 2u);
    EXPECT_EQ(height, 11u);

    // Two kernels of 2 × 3 with two channels need 24 weights. Five are too few, so no picture may
    // be made.
    weights.weights.resize(5);
    EXPECT_FALSE(convolutionWeightPicture(weights).ok());
    EXPECT_FALSE(dumpVisualization(weights, directory.path() / "missing", "conv1").ok());
}
