// The backward passes of the layers against PyTorch's autograd in double precision
// (tests/data/training/make_training_fixtures.py, which checks each reference against
// finite differences first), to 1e-4 relative; and the updates they feed.

#include <gtest/gtest.h>

#include "MachineLearningTestSupport.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/ConvolutionGradientKernels.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ConvolutionLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/FullyConnectedLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/TrainingConvolutionWeights.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightMessages.h"

using namespace ZOLTMIR;
using namespace mltest;

namespace {

constexpr double relative = 1e-4;

std::vector<std::ptrdiff_t> shapeOf(const nlohmann::json& shape) {
    return shape.get<std::vector<std::ptrdiff_t>>();
}

// Ordinary images of a fixture's list (each height × width × channels).
ImageBatch imagesOf(const nlohmann::json& list, const std::vector<std::ptrdiff_t>& hwc,
                    const std::shared_ptr<ComputeDevice>& device) {
    ImageBatch batch;
    for (const auto& values : list) {
        auto image =
            NNImage::make(device, ImageDescriptor::make(ImageFeatureChannelFormat::float32, hwc[1], hwc[0], hwc[2]));
        const auto v = floatsOf(values);
        writeImageFloats(*image, v.data(), DataLayout::heightWidthFeatureChannels);
        batch.push_back(image);
    }
    return batch;
}

void expectImagesNear(const ImageBatch& actual, const nlohmann::json& expected, const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i)
        expectRelativelyNear(valuesOf(*actual[i]), floatsOf(expected[i]), relative,
                             what + " image " + std::to_string(i));
}

std::vector<float> floatsIn(const ComputeBuffer& buffer, std::size_t count) {
    return std::vector<float>(buffer.floats(), buffer.floats() + count);
}

// Writes the fixture's weights as "<name>.dat" and loads them into the layer.
template <class Layer>
void loadFixtureWeights(Layer& layer, const nlohmann::json& f, const std::string& name,
                        const std::filesystem::path& directory) {
    const auto in = shapeOf(f["inputShape"]);
    const auto kernel = shapeOf(f["kernel"]);
    ConvolutionNodeWeights message;
    message.inputFeatureChannels = std::int32_t(in[2]);
    message.kernelHeight = std::int32_t(kernel[0]);
    message.kernelWidth = std::int32_t(kernel[1]);
    message.outputFeatureChannels = f["outputs"].get<std::int32_t>();
    message.weights = floatsOf(f["weights"]);
    message.biases = floatsOf(f["biases"]);
    ASSERT_TRUE(writeMessageFile(weightFile(directory, name), message).ok());
    ASSERT_TRUE(layer.loadWeights(directory).ok());
}

OptimizerOptions plainDescent(float rate) {
    OptimizerOptions options;
    options.useSGD = true;
    options.sgdMomentum = 0.0f;
    options.learningRate = rate;
    return options;
}

}  // namespace

TEST(LayerGradients, ConvolutionsMatchAutograd) {
    for (const char* name : {"conv_same", "conv_same_even", "conv_valid", "conv_single", "conv_full_width"}) {
        for (unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(std::string(name) + ", " + std::to_string(threads) + " threads");
            auto device = ComputeDevice::withThreadCount(threads);
            const auto f = trainingFixture(name);
            const auto in = shapeOf(f["inputShape"]), kernel = shapeOf(f["kernel"]);
            WeightsOptimizationContext context(plainDescent(1.0f));
            AnyRandomNumberGenerator rng(LCRNG(1));
            auto layer = ConvolutionLayer::makeForTraining(
                name, {in[2], kernel[1], kernel[0], f["outputs"].get<std::ptrdiff_t>()}, device, context,
                f["padding"] == "same" ? PaddingPolicy::same() : PaddingPolicy::validOnly(), rng);
            TemporaryDirectory directory;
            loadFixtureWeights(*layer, f, name, directory.path());
            const auto inputs = imagesOf(f["input"], in, device);
            const auto gradients = imagesOf(f["gradientOutput"], shapeOf(f["outputShape"]), device);
            auto buffer = run(device, [&](CommandBuffer& cb) {
                layer->prepareForwardBatch(inputs);
                layer->encodeForwardBatch(inputs, cb);
                layer->encodeGradientBatch(gradients, cb);
            });
            ASSERT_EQ(buffer->status(), CommandBufferStatus::completed);
            expectImagesNear(layer->forwardOutput(), f["output"], "output");
            expectImagesNear(layer->gradientOutput(), f["gradientInput"], "input gradient");
            auto state = std::dynamic_pointer_cast<NNCNNConvolutionGradientState>(layer->state().front());
            ASSERT_NE(state, nullptr);
            const auto expectedWeights = floatsOf(f["gradientWeights"]);
            const auto expectedBiases = floatsOf(f["gradientBiases"]);
            expectRelativelyNear(floatsIn(*state->gradientForWeights(), expectedWeights.size()), expectedWeights,
                                 relative, "weight gradient");
            expectRelativelyNear(floatsIn(*state->gradientForBiases(), expectedBiases.size()), expectedBiases, relative,
                                 "bias gradient");

            // Plain descent at rate 1: the new weights are the old minus the batch's gradient.
            run(device, [&](CommandBuffer& cb) { layer->encodeUpdate(cb); });
            const auto weights = floatsOf(f["weights"]);
            std::vector<float> expected;
            for (std::size_t k = 0; k < weights.size(); ++k) expected.push_back(weights[k] - expectedWeights[k]);
            expectRelativelyNear(layer->kernel()->weightValues(), expected, relative, "updated weights");
        }
    }
}

TEST(LayerGradients, FullyConnectedLayerSumsEveryMicroBatchIncludingAPartialOne) {
    // Six images: a micro-batch of four and one of two, both in the gradients and the update.
    auto device = ComputeDevice::withThreadCount(4);
    const auto f = trainingFixture("fully_connected");
    const auto in = shapeOf(f["inputShape"]), kernel = shapeOf(f["kernel"]);
    WeightsOptimizationContext context(plainDescent(1.0f));
    AnyRandomNumberGenerator rng(LCRNG(1));
    auto layer = FullyConnectedLayer::makeForTraining("fully_connected",
                                                      {in[2], kernel[1], kernel[0], f["outputs"].get<std::ptrdiff_t>()},
                                                      device, context, PaddingPolicy::validOnly(), std::nullopt, rng);
    TemporaryDirectory directory;
    loadFixtureWeights(*layer, f, "fully_connected", directory.path());
    const auto inputs = imagesOf(f["input"], in, device);
    const auto gradients = imagesOf(f["gradientOutput"], shapeOf(f["outputShape"]), device);
    run(device, [&](CommandBuffer& cb) {
        layer->prepareForwardBatch(inputs);
        layer->encodeForwardBatch(inputs, cb);
        layer->encodeGradientBatch(gradients, cb);
    });
    expectImagesNear(layer->forwardOutput(), f["output"], "output");
    expectImagesNear(layer->gradientOutput(), f["gradientInput"], "input gradient");
    run(device, [&](CommandBuffer& cb) { layer->encodeUpdate(cb); });
    const auto weights = floatsOf(f["weights"]), gradient = floatsOf(f["gradientWeights"]);
    const auto biases = floatsOf(f["biases"]), biasGradient = floatsOf(f["gradientBiases"]);
    std::vector<float> expectedWeights, expectedBiases;
    for (std::size_t k = 0; k < weights.size(); ++k) expectedWeights.push_back(weights[k] - gradient[k]);
    for (std::size_t k = 0; k < biases.size(); ++k) expectedBiases.push_back(biases[k] - biasGradient[k]);
    expectRelativelyNear(layer->kernel()->weightValues(), expectedWeights, relative, "updated weights");
    expectRelativelyNear(layer->kernel()->biasValues(), expectedBiases, relative, "updated biases");
}

TEST(TrainingConvolutionWeights, StartValuesFilesAndReproducibility) {
    auto device = ComputeDevice::withThreadCount(1);
    WeightsOptimizationContext context;
    AnyRandomNumberGenerator rng(LCRNG(3));
    const ConvolutionNodeMetrics metrics{32, 3, 3, 64};
    auto a = TrainingConvolutionWeights::make(device, "conv3", metrics, context,
                                              WeightsInitializing<float>::glorotUniform(), std::nullopt, rng);
    auto b =
        TrainingConvolutionWeights::make(device, "conv4", metrics, context, WeightsInitializing<float>::glorotUniform(),
                                         NNNeuronDescriptor::make(NeuronType::reLU), rng);
    EXPECT_EQ(a->desc()->weightCount(), 18432u);
    EXPECT_FALSE(a->desc()->fusedNeuronDescriptor.has_value());
    EXPECT_TRUE(b->desc()->fusedNeuronDescriptor.has_value());
    const std::vector<float> weightsA(a->addressOfWeights(), a->addressOfWeights() + 18432);
    EXPECT_NE(weightsA, std::vector<float>(b->addressOfWeights(), b->addressOfWeights() + 18432));
    for (float v : weightsA) ASSERT_LE(std::fabs(v), std::sqrt(6.0f / (288 + 576)) * 1.0001f);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(a->addressOfBiasTerms()[i], 0.0f);
    for (const auto& v : {a->weightsMomentumVector(), a->weightsVelocityVector()})
        EXPECT_EQ(std::count(v->elements(), v->elements() + v->length(), 0.0f), v->length());
    EXPECT_EQ(context.optimizers().size(), 2u);

    // The same seed rebuilds the same weights; a save loads back exactly.
    AnyRandomNumberGenerator again(LCRNG(3));
    WeightsOptimizationContext other;
    auto c = TrainingConvolutionWeights::make(device, "conv3", metrics, other,
                                              WeightsInitializing<float>::glorotUniform(), std::nullopt, again);
    EXPECT_EQ(std::vector<float>(c->addressOfWeights(), c->addressOfWeights() + 18432), weightsA);
    TemporaryDirectory directory;
    ASSERT_TRUE(a->saveWeights(directory.path()).ok());
    auto message = readMessageFile<ConvolutionNodeWeights>(directory.path() / "conv3.dat");
    ASSERT_TRUE(message.ok());
    EXPECT_TRUE(message->weightsMomentum.empty() && message->biasesVelocity.empty());
    EXPECT_EQ(message->kernelWidth, 3);
    EXPECT_EQ(message->outputFeatureChannels, 64);
    auto fresh = TrainingConvolutionWeights::make(device, "conv3", metrics, other,
                                                  WeightsInitializing<float>::uniform(), std::nullopt, again);
    ASSERT_TRUE(fresh->loadWeights(directory.path()).ok());
    EXPECT_EQ(std::vector<float>(fresh->addressOfWeights(), fresh->addressOfWeights() + 18432), weightsA);
    // A directory without the file fails and leaves the weights as they were.
    TemporaryDirectory empty;
    EXPECT_FALSE(b->loadWeights(empty.path()).ok());
    EXPECT_NE(std::vector<float>(b->addressOfWeights(), b->addressOfWeights() + 18432), weightsA);
}
