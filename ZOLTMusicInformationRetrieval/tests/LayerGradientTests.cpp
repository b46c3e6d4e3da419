// The backward passes of the layers against PyTorch's autograd in double precision
// (tests/data/training/make_training_fixtures.py, which checks each reference against
// finite differences first), to 1e-4 relative; and the updates they feed.

#include <gtest/gtest.h>

#include "MachineLearningTestSupport.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/BatchNormalizationLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/BatchNormalizationTrainingWeights.h"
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

TEST(LayerGradients, BatchNormalizationWithBatchStatisticsMatchesAutograd) {
    auto device = ComputeDevice::withThreadCount(4);
    const auto f = trainingFixture("batch_norm");
    const auto shape = shapeOf(f["inputShape"]);
    const std::ptrdiff_t C = shape[2];
    WeightsOptimizationContext context(plainDescent(1.0f));
    auto layer = BatchNormalizationLayer::makeForTraining("norm", device, C, context);
    ASSERT_TRUE(layer->isTraining());
    // γ and β of the fixture, through the weights file.
    TemporaryDirectory directory;
    BatchNormalizationNodeWeights message;
    message.featureChannels = std::int32_t(C);
    message.gamma = floatsOf(f["gamma"]);
    message.beta = floatsOf(f["beta"]);
    message.mean.assign(std::size_t(C), 0.0f);
    message.variance.assign(std::size_t(C), 1.0f);
    ASSERT_TRUE(writeMessageFile(weightFile(directory.path(), "norm"), message).ok());
    ASSERT_TRUE(layer->loadWeights(directory.path()).ok());

    // Temporary inputs: the read counts must carry them through both passes.
    const auto stored = imagesOf(f["input"], shape, device);
    const auto gradients = imagesOf(f["gradientOutput"], shape, device);
    auto buffer = run(device, [&](CommandBuffer& cb) {
        ImageBatch inputs;
        for (const auto& image : stored) {
            auto temporary = NNImage::makeTemporary(cb, image->descriptor());
            cb.encode([image, temporary] {
                std::memcpy(temporary->storage(), image->storage(), 4 * std::size_t(image->elementsPerImage()));
            });
            inputs.push_back(temporary);
        }
        layer->prepareForwardBatch(inputs);
        layer->encodeForwardBatch(inputs, cb);
        layer->prepareGradientBatch(gradients);
        layer->encodeGradientBatch(gradients, cb);
        for (const auto& image : inputs) EXPECT_EQ(image->readCount(), 0);
    });
    ASSERT_EQ(buffer->status(), CommandBufferStatus::completed);
    expectImagesNear(layer->forwardOutput(), f["output"], "output");
    expectImagesNear(layer->gradientOutput(), f["gradientInput"], "input gradient");
    const auto& state = *layer->bnState();
    expectRelativelyNear(floatsIn(*state.mean(), std::size_t(C)), floatsOf(f["batchMean"]), relative, "batch mean");
    expectRelativelyNear(floatsIn(*state.variance(), std::size_t(C)), floatsOf(f["batchVariance"]), relative,
                         "batch variance");
    const auto gradientGamma = floatsOf(f["gradientGamma"]), gradientBeta = floatsOf(f["gradientBeta"]);
    expectRelativelyNear(floatsIn(*state.gradientForGamma(), std::size_t(C)), gradientGamma, relative, "γ gradient");
    expectRelativelyNear(floatsIn(*state.gradientForBeta(), std::size_t(C)), gradientBeta, relative, "β gradient");

    // The update: a descent step on γ and β, and running statistics that keep 0.9.
    run(device, [&](CommandBuffer& cb) { layer->encodeUpdate(cb); });
    const auto gamma = floatsOf(f["gamma"]), beta = floatsOf(f["beta"]);
    const auto batchMean = floatsOf(f["batchMean"]), batchVariance = floatsOf(f["batchVariance"]);
    auto& weights = *layer->trainingWeights();
    for (std::ptrdiff_t c = 0; c < C; ++c) {
        const std::size_t k = std::size_t(c);
        EXPECT_NEAR(weights.pointerToGamma()[c], gamma[k] - gradientGamma[k], 1e-4) << c;
        EXPECT_NEAR(weights.pointerToBeta()[c], beta[k] - gradientBeta[k], 1e-4) << c;
        EXPECT_NEAR(weights.pointerToMean()[c], 0.1f * batchMean[k], 1e-5) << c;
        EXPECT_NEAR(weights.pointerToVariance()[c], 0.9f + 0.1f * batchVariance[k], 1e-5) << c;
    }
    EXPECT_EQ(layer->kernel()->gammaValues(),
              std::vector<float>(weights.pointerToGamma(), weights.pointerToGamma() + C));
}

TEST(BatchNormalizationTrainingWeights, MovingAveragesFilesAndDataSources) {
    auto device = ComputeDevice::withThreadCount(1);
    WeightsOptimizationContext context;
    auto weights = BatchNormalizationTrainingWeights::make(device, "bn", 2, context, 1.5f, 0.25f, 1.0f, 1.0f);
    // Running mean 1, batch mean 0 → 0.9; running variance 1, batch variance 2 → 1.1.
    auto state = std::make_shared<NNCNNBatchNormalizationState>(true, 2, *device);
    std::fill_n(state->mean()->floats(), 2, 0.0f);
    std::fill_n(state->variance()->floats(), 2, 2.0f);
    run(device, [&](CommandBuffer& cb) { weights->updateMeanAndVariance()(cb, state); });
    EXPECT_FLOAT_EQ(weights->pointerToMean()[0], 0.89999998f);
    EXPECT_NEAR(weights->pointerToVariance()[1], 1.1f, 1e-6f);

    TemporaryDirectory directory;
    ASSERT_TRUE(weights->saveWeights(directory.path()).ok());
    auto message = readMessageFile<BatchNormalizationNodeWeights>(directory.path() / "bn.dat");
    ASSERT_TRUE(message.ok());
    EXPECT_EQ(message->gamma, (std::vector<float>{1.5f, 1.5f}));
    EXPECT_EQ(message->beta, (std::vector<float>{0.25f, 0.25f}));
    EXPECT_TRUE(message->gammaMomentum.empty() && message->betaVelocity.empty());
    auto fresh = BatchNormalizationTrainingWeights::make(device, "bn", 2, context);
    fresh->gammaMomentumVector()->elements()[0] = 7.0f;
    ASSERT_TRUE(fresh->loadWeights(directory.path()).ok());
    EXPECT_EQ(fresh->pointerToGamma()[1], 1.5f);
    EXPECT_EQ(fresh->pointerToMean()[0], weights->pointerToMean()[0]);
    EXPECT_EQ(fresh->gammaMomentumVector()->elements()[0], 7.0f);
    // A file with too few values is refused and changes nothing.
    message->variance.pop_back();
    ASSERT_TRUE(writeMessageFile(directory.path() / "bn.dat", *message).ok());
    fresh->pointerToGamma()[0] = -3.0f;
    EXPECT_FALSE(fresh->loadWeights(directory.path()).ok());
    EXPECT_EQ(fresh->pointerToGamma()[0], -3.0f);

    // Inference weights never answer for the updates; training weights do.
    BatchNormalizationDataSource training(weights);
    EXPECT_TRUE(training.respondsToUpdateGammaAndBeta() && training.respondsToUpdateMeanAndVariance());
}
