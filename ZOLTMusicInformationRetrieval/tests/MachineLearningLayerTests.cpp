// The inference layers against references computed by PyTorch in double precision
// (tests/data/layers/make_layer_fixtures.py), to 1e-5.

#include <gtest/gtest.h>

#include "MachineLearningTestSupport.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/BatchNormalizationLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/BidirectionalInferenceGRU.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ConvolutionLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/FullyConnectedLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/GRUMatrixInferenceLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ImageConversions.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/RecurrentSequenceEncoding.h"

using namespace ZOLTMIR;
using namespace mltest;

namespace {
// Runs each inference layer on stored input images and compares its output with stored reference
// images, all within one absolute tolerance. A layer finds its weights by name in the fixture
// directory, and the input and expected images there share that name as a prefix. Work is encoded
// into a command buffer that is committed and waited for, so outputs are read only after the run
// returns. The recurrent layers also keep state between calls; their tests vary how the steps are
// divided and reset the state where a fresh start is needed.
constexpr float tolerance = 1e-5f;
}

TEST(LayerReferences, ConvolutionMatchesForEachPadding) {
    struct Case {
        const char* name;
        std::shared_ptr<NNPadding> padding;
    };
    // The same references apply to one thread and to four, so dividing the work must not change
    // the result beyond the tolerance.
    for (unsigned threads : {1u, 4u}) {
        auto device = ComputeDevice::withThreadCount(threads);
        for (const auto& c :
             {Case{"conv_same", PaddingPolicy::same()}, Case{"conv_same_even", PaddingPolicy::same()},
              Case{"conv_valid", PaddingPolicy::validOnly()}, Case{"conv_single_same", PaddingPolicy::same()},
              Case{"conv_single_valid", PaddingPolicy::validOnly()}}) {
            auto layer = ConvolutionLayer::makeForInference(c.name, layerFixtures(), device, c.padding, std::nullopt);
            // The assertion has to come first, because the layer is dereferenced from here on.
            ASSERT_TRUE(layer.ok()) << layer.error().debugDescription();
            auto input = fixtureImage(std::string(c.name) + "_input", device);
            auto buffer = run(device, [&](CommandBuffer& cb) {
                (*layer)->prepareForwardBatch({input});
                (*layer)->encodeForwardBatch({input}, cb);
            });
            EXPECT_EQ(buffer->status(), CommandBufferStatus::completed);
            ASSERT_EQ((*layer)->forwardOutput().size(), 1u);
            expectImageNear(*(*layer)->forwardOutput().front(),
                            *fixtureImage(std::string(c.name) + "_expected", device), tolerance, c.name);
        }
    }
}

TEST(LayerReferences, BatchNormalizationMatches) {
    auto device = ComputeDevice::systemDefault();
    // The channel count comes from the file, whatever the caller says.
    auto layer = BatchNormalizationLayer::makeForInference("batchnorm", device, 99, layerFixtures());
    ASSERT_TRUE(layer.ok()) << layer.error().debugDescription();
    // The 99 passed above is deliberately wrong, so a count of 5 can only have come from the
    // stored weights.
    EXPECT_EQ((*layer)->kernel()->numberOfFeatureChannels(), 5);
    auto input = fixtureImage("batchnorm_input", device);
    run(device, [&](CommandBuffer& cb) { (*layer)->encodeForwardBatch({input}, cb); });
    expectImageNear(*(*layer)->forwardOutput().front(), *fixtureImage("batchnorm_expected", device), tolerance,
                    "batchnorm");
    // This compares pointers, not pixels: the layer must hold on to the very image it was given.
    EXPECT_EQ((*layer)->forwardInput().front(), input);
}

TEST(LayerReferences, FullyConnectedMatchesInMicroBatchesOfFour) {
    auto device = ComputeDevice::systemDefault();
    auto layer = FullyConnectedLayer::makeForInference("fully_connected", layerFixtures(), device,
                                                       PaddingPolicy::validOnly(), std::nullopt);
    ASSERT_TRUE(layer.ok()) << layer.error().debugDescription();
    ImageBatch inputs;
    // Eight inputs make two full groups of four, so a mistake in moving from one group to the next
    // would show in outputs 4 to 7.
    for (int n = 0; n < 8; ++n) inputs.push_back(fixtureImage("fully_connected_input" + std::to_string(n), device));
    run(device, [&](CommandBuffer& cb) {
        (*layer)->prepareForwardBatch(inputs);
        (*layer)->encodeForwardBatch(inputs, cb);
    });
    const auto& outputs = (*layer)->forwardOutput();
    ASSERT_EQ(outputs.size(), 8u);
    // The expected values of all eight inputs lie one after another in a single image, six per
    // input: output 3 of input 2 is at 2 × 6 + 3 = 15.
    auto expected = valuesOf(*fixtureImage("fully_connected_expected", device));
    for (std::size_t n = 0; n < 8; ++n) {
        ASSERT_EQ(outputs[n]->width(), 1);
        ASSERT_EQ(outputs[n]->height(), 1);
        auto actual = valuesOf(*outputs[n]);
        for (std::size_t o = 0; o < 6; ++o) EXPECT_NEAR(actual[o], expected[n * 6 + o], tolerance) << n << ", " << o;
    }
    // Unlike the batch normalisation layer, this one must hold neither inputs nor state after the
    // run.
    EXPECT_TRUE((*layer)->forwardInput().empty());
    EXPECT_TRUE((*layer)->state().empty());
}

namespace {

// Runs one direction over the fixture's steps, `chunk` steps per call.
std::vector<float> runGRU(const std::shared_ptr<ComputeDevice>& device, GRUMatrixInferenceLayer& gru,
                          const NNImage& input, std::ptrdiff_t chunk) {
    // Time runs down the image's height, one step per row, and the channels are the features of a
    // step.
    const std::ptrdiff_t T = input.height(), I = input.featureChannels(), O = gru.outputFeatureChannels();
    // All steps share one buffer laid out as a single row, with 4 bytes per float: 7 steps of 5
    // features would take 35 floats, or 140 bytes.
    auto X = std::make_shared<NNMatrix>(device->makeBuffer(std::size_t(T * I) * 4, ResourceOptions::storageModeShared),
                                        MatrixDescriptor::dense(1, T * I));
    auto Y = std::make_shared<NNMatrix>(device->makeBuffer(std::size_t(T * O) * 4, ResourceOptions::storageModeShared),
                                        MatrixDescriptor::dense(1, T * O));
    readImageFloats(input, X->element(0, 0), DataLayout::heightWidthFeatureChannels);
    // Cuts the long row into one view per step, so that a call can be given any run of consecutive
    // steps without moving data.
    const auto source = perStepViews(X->data(), 1, T, I, I);
    const auto destination = perStepViews(Y->data(), 1, T, O, O);
    for (std::ptrdiff_t begin = 0; begin < T; begin += chunk) {
        // The last chunk may be shorter: 7 steps in chunks of 3 are encoded as 0 to 2, 3 to 5, and
        // 6 alone.
        const std::ptrdiff_t end = std::min(T, begin + chunk);
        // Each chunk gets its own command buffer and is finished before the next begins, so the
        // only thing linking the chunks is the state kept in the layer.
        run(device, [&](CommandBuffer& cb) {
            // Views and offsets are cut to the same range, because they belong together index by
            // index.
            gru.encodeForwardBatch(
                cb, {source.matrices.begin() + begin, source.matrices.begin() + end},
                std::span(source.offsets).subspan(std::size_t(begin), std::size_t(end - begin)),
                {destination.matrices.begin() + begin, destination.matrices.begin() + end},
                std::span(destination.offsets).subspan(std::size_t(begin), std::size_t(end - begin)));
        });
    }
    return std::vector<float>(Y->element(0, 0), Y->element(0, 0) + T * O);
}

}  // namespace

TEST(LayerReferences, GRUMatchesAndCarriesItsStateAcrossCalls) {
    auto device = ComputeDevice::systemDefault();
    auto input = fixtureImage("gru_input", device);
    const auto expected = valuesOf(*fixtureImage("gru_expected", device));
    // A layer that forgot its state between calls could still pass with the longest chunk, but
    // would go wrong from the fourth step with chunks of 3 and from the second with single steps.
    for (std::ptrdiff_t chunk : {7, 3, 1}) {
        GRUMatrixInferenceLayer gru("gru", device, 5, 4, 0.001f, RNNSequenceDirection::forward, 1, 7, 1.0f,
                                    layerFixtures());
        const auto actual = runGRU(device, gru, *input, chunk);
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < actual.size(); ++i)
            EXPECT_NEAR(actual[i], expected[i], tolerance) << chunk << ": " << i;
        // After a reset the same input gives the same output again.
        gru.resetState();
        const auto again = runGRU(device, gru, *input, 7);
        for (std::size_t i = 0; i < again.size(); ++i) EXPECT_NEAR(again[i], expected[i], tolerance);
    }
}

TEST(LayerReferences, BidirectionalGRUMatchesWithinAChunkAndRestartsTheBackwardHalfPerChunk) {
    auto device = ComputeDevice::systemDefault();
    struct Case {
        std::ptrdiff_t sequenceLength;
        const char* expected;
    };
    // The input has six steps, so chunk lengths 6 and 8 both cover it in one piece and share a
    // reference. A length of 4 splits it into four steps and two, and the backward half starts
    // afresh in each, which needs a reference of its own.
    for (const auto& c : {Case{6, "bigru_expected"}, Case{8, "bigru_expected"}, Case{4, "bigru_expected_chunk4"}}) {
        BidirectionalInferenceGRU gru("bigru", device, 5, 8, 1, c.sequenceLength, 1.0f, layerFixtures());
        for (bool continuable : {false, true}) {
            // The layer is used for both kinds of command buffer, so the forward state of the
            // first pass must be cleared before the second.
            gru.resetState();
            auto input = fixtureImage("bigru_input", device);
            auto buffer = run(
                device,
                [&](CommandBuffer& cb) {
                    gru.prepareForwardBatch({input});
                    gru.encodeForwardBatch({input}, cb);
                },
                continuable);
            EXPECT_EQ(buffer->status(), CommandBufferStatus::completed);
            // The label also becomes part of the file name written on a mismatch; adding the
            // length keeps the images for 6 and 8 apart.
            expectImageNear(*gru.forwardOutput().front(), *fixtureImage(c.expected, device), tolerance,
                            std::string(c.expected) + "_" + std::to_string(c.sequenceLength));
        }
    }
}

TEST(LayerReferences, BidirectionalGRUContinuesTheForwardHalfFromCallToCall) {
    auto device = ComputeDevice::systemDefault();
    // Two calls of three steps with a chunk length of 3 continue the forward direction;
    // the backward half restarts at each chunk, as the chunk-of-3 reference says.
    BidirectionalInferenceGRU whole("bigru", device, 5, 8, 1, 3, 1.0f, layerFixtures());
    BidirectionalInferenceGRU split("bigru", device, 5, 8, 1, 3, 1.0f, layerFixtures());
    auto input = fixtureImage("bigru_input", device);
    // One call with six steps at chunk length 3 is divided inside the layer at the same place
    // where the two separate calls below divide it.
    run(device, [&](CommandBuffer& cb) { whole.encodeForwardBatch({input}, cb); });
    const auto expected = valuesOf(*whole.forwardOutput().front());
    const auto steps = valuesOf(*input);
    std::vector<float> joined;
    for (int part = 0; part < 2; ++part) {
        Matrix<float> half(3, 5, 0.0f);
        // Three steps of five features are 15 values, so part 0 takes values 0 to 14 and part 1
        // takes 15 to 29.
        half.withUnsafeMutableBufferPointer(
            [&](std::span<float> v) { std::copy_n(steps.begin() + part * 15, 15, v.begin()); });
        // The qualification is required: the variable being declared has the same name and would
        // hide the function in its own initialiser.
        auto image = ZOLTMIR::image(half, device, {1, 3, 5}, DataLayout::heightWidthFeatureChannels);
        run(device, [&](CommandBuffer& cb) { split.encodeForwardBatch({image}, cb); });
        const auto values = valuesOf(*split.forwardOutput().front());
        // The values are ordered by step first, so appending the outputs in call order rebuilds
        // the full sequence.
        joined.insert(joined.end(), values.begin(), values.end());
    }
    ASSERT_EQ(joined.size(), expected.size());
    for (std::size_t i = 0; i < joined.size(); ++i) EXPECT_NEAR(joined[i], expected[i], tolerance) << i;
    // After resetState the second half alone starts the forward direction from zero.
    split.resetState();
    // After a reset the state is absent altogether, which is checked as a null pointer instead of
    // as a matrix of zeros.
    EXPECT_EQ(split.layer().recurrentState(), nullptr);
}
