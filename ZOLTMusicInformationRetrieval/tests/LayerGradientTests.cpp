// The backward passes of the layers against PyTorch's autograd in double precision
// (tests/data/training/make_training_fixtures.py, which checks each reference against
// finite differences first), to 1e-4 relative; and the updates they feed.

#include <gtest/gtest.h>

#include "MachineLearningTestSupport.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/BatchNormalizationLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/BatchNormalizationTrainingWeights.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/CNNLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/ConvolutionGradientKernels.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ConvolutionLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/FullyConnectedLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/LossLayers.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/TrainingConvolutionWeights.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightMessages.h"

using namespace ZOLTMIR;
using namespace mltest;

namespace {

constexpr double relative = 1e-4;

// Fixture shapes are height, width, channels, and kernels and strides height, width, so the tests
// index [2] for channels and swap [1] and [0] where a constructor takes the width first.
std::vector<std::ptrdiff_t> shapeOf(const nlohmann::json& shape) {
    return shape.get<std::vector<std::ptrdiff_t>>();
}

// Ordinary images of a fixture's list (each height × width × channels).
ImageBatch imagesOf(const nlohmann::json& list, const std::vector<std::ptrdiff_t>& hwc,
                    const std::shared_ptr<ComputeDevice>& device) {
    ImageBatch batch;
    // hwc[1] goes in before hwc[0] because the descriptor takes width, then height; a shape of 2 ×
    // 3 × 5 gives an image 3 wide, 2 high and 5 channels deep.
    for (const auto& values : list) {
        auto image =
            NNImage::make(device, ImageDescriptor::make(ImageFeatureChannelFormat::float32, hwc[1], hwc[0], hwc[2]));
        const auto v = floatsOf(values);
        writeImageFloats(*image, v.data(), DataLayout::heightWidthFeatureChannels);
        batch.push_back(image);
    }
    return batch;
}

// The size check is fatal to this helper alone: it returns before the loop could index past the
// shorter list, and the calling test goes on.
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
    // The layer is handed the directory and finds its file by its own name, so name must be the
    // one it was made with. A failed ASSERT leaves this helper, not the test that called it.
    ASSERT_TRUE(writeMessageFile(weightFile(directory, name), message).ok());
    ASSERT_TRUE(layer.loadWeights(directory).ok());
}

// With momentum 0 a step depends on nothing but the present gradient: new = old − rate · gradient.
// At rate 1 a weight of 0.5 with gradient 0.2 becomes 0.3, so the tests can read the gradient off
// the update.
OptimizerOptions plainDescent(float rate) {
    OptimizerOptions options;
    options.useSGD = true;
    options.sgdMomentum = 0.0f;
    options.learningRate = rate;
    return options;
}

}  // namespace

// Ten runs: five fixtures, each with one and with four threads against the same reference, so that
// dividing the work may not change a result beyond the tolerance.
TEST(LayerGradients, ConvolutionsMatchAutograd) {
    for (const char* name : {"conv_same", "conv_same_even", "conv_valid", "conv_single", "conv_full_width"}) {
        for (unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(std::string(name) + ", " + std::to_string(threads) + " threads");
            auto device = ComputeDevice::withThreadCount(threads);
            const auto f = trainingFixture(name);
            const auto in = shapeOf(f["inputShape"]), kernel = shapeOf(f["kernel"]);
            WeightsOptimizationContext context(plainDescent(1.0f));
            // The random start weights are overwritten by loadFixtureWeights before a pass is run,
            // so the seed has no bearing on the comparisons.
            AnyRandomNumberGenerator rng(LCRNG(1));
            // The metrics run input channels, kernel width, kernel height, output channels, hence
            // [1] before [0]. A padding other than "same" in the fixture is taken as valid.
            auto layer = ConvolutionLayer::makeForTraining(
                name, {in[2], kernel[1], kernel[0], f["outputs"].get<std::ptrdiff_t>()}, device, context,
                f["padding"] == "same" ? PaddingPolicy::same() : PaddingPolicy::validOnly(), rng);
            TemporaryDirectory directory;
            loadFixtureWeights(*layer, f, name, directory.path());
            const auto inputs = imagesOf(f["input"], in, device);
            const auto gradients = imagesOf(f["gradientOutput"], shapeOf(f["outputShape"]), device);
            // Forward and backward go into one command buffer, in the order prepare, forward,
            // gradient. The images and buffers are read once run has returned and the status is
            // completed; before that they need not hold results.
            auto buffer = run(device, [&](CommandBuffer& cb) {
                layer->prepareForwardBatch(inputs);
                layer->encodeForwardBatch(inputs, cb);
                layer->encodeGradientBatch(gradients, cb);
            });
            ASSERT_EQ(buffer->status(), CommandBufferStatus::completed);
            expectImagesNear(layer->forwardOutput(), f["output"], "output");
            expectImagesNear(layer->gradientOutput(), f["gradientInput"], "input gradient");
            // The cast gives null for a state of another type, and the ASSERT stops the test
            // before it is dereferenced. The reference holds one set of weight gradients for the
            // whole batch, which the first state is expected to carry.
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
    // Weight and bias gradients are seen only through the update here. At rate 1, old minus new is
    // the gradient of the whole batch, so a sum that stopped after the first four images would
    // miss the expected values by the share of the last two.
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
    // 32 input channels × 3 × 3 × 64 outputs = 18432 weights, the count used throughout the test.
    const ConvolutionNodeMetrics metrics{32, 3, 3, 64};
    // a and b draw from one generator in turn, so b starts where a left off and the two sets must
    // differ. The name also decides the file: conv3.dat for a.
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
    // Glorot's uniform bound is √(6 / (fan in + fan out)): fan in 32 · 9 = 288, fan out 64 · 9 =
    // 576, so √(6 / 864) ≈ 0.0833. The factor 1.0001 leaves room for rounding in single precision.
    for (float v : weightsA) ASSERT_LE(std::fabs(v), std::sqrt(6.0f / (288 + 576)) * 1.0001f);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(a->addressOfBiasTerms()[i], 0.0f);
    for (const auto& v : {a->weightsMomentumVector(), a->weightsVelocityVector()})
        EXPECT_EQ(std::count(v->elements(), v->elements() + v->length(), 0.0f), v->length());
    EXPECT_EQ(context.optimizers().size(), 2u);

    // The same seed rebuilds the same weights; a save loads back exactly.
    AnyRandomNumberGenerator again(LCRNG(3));
    WeightsOptimizationContext other;
    // c is the first draw from a generator with a's seed, as a was from its own; a draw in between
    // would shift the sequence and break the equality.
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
    // This one starts from another distribution and a generator already advanced by c, so equality
    // with a's weights after loading has to come from the file.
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
    // Running mean 0 and variance 1 make the later checks short: 0.9 · 0 + 0.1 · batch mean is 0.1
    // · batch mean, and 0.9 · 1 + 0.1 · batch variance gives 1.1 for a batch variance of 2.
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
            // A temporary image belongs to the command buffer, so it is made inside the callback
            // and filled by an encoded copy, which is placed ahead of the passes that read it.
            auto temporary = NNImage::makeTemporary(cb, image->descriptor());
            // Both images are captured by value, because the work may run after this iteration has
            // ended. The size is 4 bytes for each float32 element.
            cb.encode([image, temporary] {
                std::memcpy(temporary->storage(), image->storage(), 4 * std::size_t(image->elementsPerImage()));
            });
            inputs.push_back(temporary);
        }
        layer->prepareForwardBatch(inputs);
        layer->encodeForwardBatch(inputs, cb);
        layer->prepareGradientBatch(gradients);
        layer->encodeGradientBatch(gradients, cb);
        // Checked inside the callback: the counts have to be used up when both passes have been
        // encoded. One above 0 would mean an image still held for a read that doesn't come, and
        // one used up too soon would leave the backward pass without its input.
        for (const auto& image : inputs) EXPECT_EQ(image->readCount(), 0);
    });
    ASSERT_EQ(buffer->status(), CommandBufferStatus::completed);
    expectImagesNear(layer->forwardOutput(), f["output"], "output");
    expectImagesNear(layer->gradientOutput(), f["gradientInput"], "input gradient");
    const auto& state = *layer->bnState();
    // The state carries the mean and variance of this batch; the running values loaded above, 0
    // and 1, must not take their place in the training pass.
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
    // After the update the kernel must hold the same γ as the training weights, compared exactly,
    // value for value.
    EXPECT_EQ(layer->kernel()->gammaValues(),
              std::vector<float>(weights.pointerToGamma(), weights.pointerToGamma() + C));
}

TEST(BatchNormalizationTrainingWeights, MovingAveragesFilesAndDataSources) {
    auto device = ComputeDevice::withThreadCount(1);
    WeightsOptimizationContext context;
    auto weights = BatchNormalizationTrainingWeights::make(device, "bn", 2, context, 1.5f, 0.25f, 1.0f, 1.0f);
    // Running mean 1, batch mean 0 → 0.9; running variance 1, batch variance 2 → 1.1.
    auto state = std::make_shared<NNCNNBatchNormalizationState>(true, 2, *device);
    // The batch's statistics are written by hand, without a forward pass, so the moving average is
    // tested alone.
    std::fill_n(state->mean()->floats(), 2, 0.0f);
    std::fill_n(state->variance()->floats(), 2, 2.0f);
    // updateMeanAndVariance() returns a function, which is then called with the command buffer and
    // the state; the averages are read after run has carried out what it encoded.
    run(device, [&](CommandBuffer& cb) { weights->updateMeanAndVariance()(cb, state); });
    // 0.89999998f and 0.9f are the same float, and EXPECT_FLOAT_EQ allows 4 units in the last
    // place; the variance gets an absolute 1e-6.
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
    // A marker for state the file doesn't carry: its γ momentum list is empty, and the 7 must
    // survive the load.
    fresh->gammaMomentumVector()->elements()[0] = 7.0f;
    ASSERT_TRUE(fresh->loadWeights(directory.path()).ok());
    EXPECT_EQ(fresh->pointerToGamma()[1], 1.5f);
    EXPECT_EQ(fresh->pointerToMean()[0], weights->pointerToMean()[0]);
    EXPECT_EQ(fresh->gammaMomentumVector()->elements()[0], 7.0f);
    // A file with too few values is refused and changes nothing.
    message->variance.pop_back();
    ASSERT_TRUE(writeMessageFile(directory.path() / "bn.dat", *message).ok());
    // Marks the weights before the refused load. The file's γ is a full 1.5, 1.5 and only its
    // variance is one value short, so a load that copied γ before checking the other lists would
    // turn −3 into 1.5.
    fresh->pointerToGamma()[0] = -3.0f;
    EXPECT_FALSE(fresh->loadWeights(directory.path()).ok());
    EXPECT_EQ(fresh->pointerToGamma()[0], -3.0f);

    // Inference weights never answer for the updates; training weights do.
    BatchNormalizationDataSource training(weights);
    EXPECT_TRUE(training.respondsToUpdateGammaAndBeta() && training.respondsToUpdateMeanAndVariance());
}

TEST(LayerGradients, PoolingMatchesAutograd) {
    struct Case {
        const char* name;
        NNCNNPooling::Kind kind;
    };
    for (const Case c :
         {Case{"pool_max", NNCNNPooling::Kind::maximum}, Case{"pool_average", NNCNNPooling::Kind::average}}) {
        SCOPED_TRACE(c.name);
        auto device = ComputeDevice::withThreadCount(2);
        const auto f = trainingFixture(c.name);
        const auto kernel = shapeOf(f["kernel"]), stride = shapeOf(f["stride"]);
        NNCNNPooling pooling(device, c.kind, kernel[1], kernel[0], stride[1], stride[0]);
        NNCNNPoolingGradient gradient(device, c.kind, kernel[1], kernel[0], stride[1], stride[0]);
        const auto inputs = imagesOf(f["input"], shapeOf(f["inputShape"]), device);
        const auto gradients = imagesOf(f["gradientOutput"], shapeOf(f["outputShape"]), device);
        ImageBatch outputs, results;
        run(device, [&](CommandBuffer& cb) {
            outputs = pooling.encodeBatch(cb, inputs);
            // The gradient kernel is given the forward pass's inputs and an empty list of states,
            // so what it needs of that pass, such as which value in a window was the maximum, has
            // to come from the inputs.
            results = gradient.encodeBatch(cb, gradients, inputs, {});
        });
        expectImagesNear(outputs, f["output"], "output");
        expectImagesNear(results, f["gradientInput"], "input gradient");
    }
}

namespace {

// Reads the loss settings of a fixture. A kind other than "softmax" becomes the sigmoid loss and a
// reduction other than "mean" the sum, so a misspelt word in a fixture isn't reported here.
NNCNNLossDescriptor descriptorOf(const nlohmann::json& f, std::ptrdiff_t classes) {
    auto d = NNCNNLossDescriptor::make(
        f["kind"] == "softmax" ? NNLossType::softMaxCrossEntropy : NNLossType::sigmoidCrossEntropy,
        f["reduction"] == "mean" ? NNReductionType::mean : NNReductionType::sum);
    d.labelSmoothing = f["labelSmoothing"].get<float>();
    d.weight = f["weight"].get<float>();
    d.numberOfClasses = classes;
    return d;
}

std::vector<std::shared_ptr<NNLossLabels>> lossLabelsOf(const nlohmann::json& f,
                                                        const std::shared_ptr<ComputeDevice>& device) {
    const auto shape = shapeOf(f["inputShape"]);
    // Values per pixel of the weight list: 6 values on a 2 × 3 image are one weight per pixel, 24
    // are one for each of 4 classes. The first image's list stands for the others, which must be
    // of the same size.
    const std::ptrdiff_t weightChannels = std::ptrdiff_t(f["weights"][0].size()) / (shape[0] * shape[1]);
    std::vector<std::shared_ptr<NNLossLabels>> labels;
    for (std::size_t i = 0; i < f["labels"].size(); ++i) {
        LossDataDescriptor t{floatsOf(f["labels"][i]), DataLayout::heightWidthFeatureChannels, shape[1], shape[0],
                             shape[2]};
        LossDataDescriptor w{floatsOf(f["weights"][i]), DataLayout::heightWidthFeatureChannels, shape[1], shape[0],
                             weightChannels};
        labels.push_back(std::make_shared<NNLossLabels>(device, NNSize{1, 1, 1}, t, &w));
    }
    return labels;
}

}  // namespace

TEST(LayerGradients, LossesMatchAutograd) {
    auto device = ComputeDevice::withThreadCount(2);
    // In one pass, through the loss layer (mean, smoothing 0.1) and the loss kernel.
    for (const char* name : {"loss_softmax_mean", "loss_sigmoid_sum"}) {
        SCOPED_TRACE(name);
        const auto f = trainingFixture(name);
        const auto shape = shapeOf(f["inputShape"]);
        const auto inputs = imagesOf(f["input"], shape, device);
        const auto labels = lossLabelsOf(f, device);
        ImageBatch gradients;
        if (f["kind"] == "softmax") {
            LossLayer layer(device, shape[2], shape[2]);
            // LossLayer sets up its descriptor by itself, so it is compared with the fixture's
            // first; if they differed, the mismatches below would come from the settings and not
            // from the arithmetic.
            EXPECT_EQ(layer.kernel()->descriptor(), descriptorOf(f, shape[2]));
            run(device, [&](CommandBuffer& cb) { layer.encodeForwardBatch(inputs, labels, cb); });
            gradients = layer.gradientOutput();
        } else {
            NNCNNLoss loss(device, descriptorOf(f, 0));
            run(device, [&](CommandBuffer& cb) { gradients = loss.encodeBatch(cb, inputs, labels); });
        }
        std::vector<float> losses;
        for (const auto& l : labels) losses.push_back(valuesOf(*l->lossImage()).front());
        expectRelativelyNear(losses, floatsOf(f["losses"]), relative, "losses");
        expectImagesNear(gradients, f["gradientInput"], "input gradient");
    }
    // In two steps (the loss, then its gradient from an initial gradient of ones), with
    // weights per class, on temporary images whose read counts must come out even.
    const auto f = trainingFixture("loss_softmax_sum_class_weights");
    const auto shape = shapeOf(f["inputShape"]);
    const auto stored = imagesOf(f["input"], shape, device);
    const auto labels = lossLabelsOf(f, device);
    NNForwardLoss forward(device, descriptorOf(f, shape[2]));
    NNLossGradient backward(device, descriptorOf(f, shape[2]));
    InitialGradientLayer initial(device);
    ImageBatch losses, gradients;
    run(device, [&](CommandBuffer& cb) {
        ImageBatch inputs, labelImages, weightImages;
        for (std::size_t i = 0; i < stored.size(); ++i) {
            auto temporary = NNImage::makeTemporary(cb, stored[i]->descriptor());
            cb.encode([s = stored[i], temporary] {
                std::memcpy(temporary->storage(), s->storage(), 4 * std::size_t(s->elementsPerImage()));
            });
            inputs.push_back(temporary);
            labelImages.push_back(labels[i]->labelsImage());
            weightImages.push_back(labels[i]->weightsImage());
        }
        // Forward and backward both read the inputs, so one read is added before the first takes
        // them; after the second, exactly 0 must be left.
        imageBatchIncrementReadCount(inputs, 1);
        losses = forward.encodeBatch(cb, inputs, labelImages, weightImages);
        // One read more keeps the losses usable past the initial gradient layer, which reads them;
        // the −1 further down gives it back.
        imageBatchIncrementReadCount(losses, 1);
        initial.encodeForwardBatch(losses, cb);
        gradients = backward.encodeBatch(cb, initial.gradientOutput, inputs, labelImages, weightImages, {});
        for (const auto& image : inputs) EXPECT_EQ(image->readCount(), 0);
        imageBatchIncrementReadCount(losses, -1);
        // losses is declared outside the callback, so its pointers are dropped here to keep these
        // images from being held beyond their command buffer.
        for (auto& l : losses) l = nullptr;
    });
    expectImagesNear(gradients, f["gradientInput"], "two-step gradient");
}

namespace {

// Σ gradient ⊙ f(x) changes, per input value, by the input gradient: central differences
// of a kernel's forward pass against its gradient kernel.
void expectGradientMatchesDifferences(
    const std::shared_ptr<ComputeDevice>& device, const ImageDescriptor& input,
    const std::function<ImageBatch(CommandBuffer&, const ImageBatch&)>& forward,
    const std::function<ImageBatch(CommandBuffer&, const ImageBatch&, const ImageBatch&)>& backward, const char* what) {
    SCOPED_TRACE(what);
    // One queue serves all the runs below: one forward and one backward, then two per input value,
    // 62 in all for 2 × 3 × 5 inputs.
    const auto queue = device->makeCommandQueue();
    AnyRandomNumberGenerator rng(LCRNG(5));
    const std::size_t count = std::size_t(input.width * input.height * input.featureChannels);
    std::vector<float> x(count);
    // Away from 0, where a rectifier has its kink.
    for (float& v : x) v = rng.uniform(0.2f, 1.0f) * (rng.next(2u) ? 1.0f : -1.0f);
    auto imageOf = [&](const std::vector<float>& values) {
        auto image = NNImage::make(device, input);
        writeImageFloats(*image, values.data(), DataLayout::heightWidthFeatureChannels);
        return image;
    };
    ImageBatch outputs;
    run(queue, [&](CommandBuffer& cb) { outputs = forward(cb, {imageOf(x)}); });
    // The forward pass has to come first, since its output tells how many values dy needs. A
    // random dy weighs the outputs unequally; with ones instead, soft-max outputs, which add up to
    // 1, would give a gradient of 0 and hide mistakes.
    std::vector<float> dy(valuesOf(*outputs.front()).size());
    for (float& v : dy) v = rng.uniform(-1.0f, 1.0f);
    auto gradientImage = NNImage::make(device, outputs.front()->descriptor());
    writeImageFloats(*gradientImage, dy.data(), DataLayout::heightWidthFeatureChannels);
    ImageBatch results;
    run(queue, [&](CommandBuffer& cb) { results = backward(cb, {gradientImage}, {imageOf(x)}); });
    auto objective = [&](const std::vector<float>& values) {
        ImageBatch out;
        run(queue, [&](CommandBuffer& cb) { out = forward(cb, {imageOf(values)}); });
        const auto y = valuesOf(*out.front());
        double sum = 0;
        for (std::size_t k = 0; k < y.size(); ++k) sum += double(dy[k]) * y[k];
        return sum;
    };
    std::vector<float> numeric;
    for (std::size_t k = 0; k < count; ++k) {
        auto plus = x, minus = x;
        // The step of 0.01 is well below the least magnitude of 0.2, so a value doesn't cross 0.
        // Through a rectifier with dy = 0.4, x = 0.5 gives (0.4 · 0.51 − 0.4 · 0.49) / 0.02 = 0.4,
        // and x = −0.5 gives 0.
        plus[k] += 1e-2f;
        minus[k] -= 1e-2f;
        numeric.push_back(float((objective(plus) - objective(minus)) / 2e-2));
    }
    // A looser 1e-2 than the fixtures' tolerance: single-precision rounding in the outputs is
    // magnified by 1 / 0.02 = 50, and central differences carry an error of their own.
    expectRelativelyNear(valuesOf(*results.front()), numeric, 1e-2, what);
}

}  // namespace

TEST(LayerGradients, ParameterFreeGradientsAgreeWithFiniteDifferences) {
    auto device = ComputeDevice::withThreadCount(1);
    const auto shape = ImageDescriptor::make(ImageFeatureChannelFormat::float32, 2, 3, 5);
    auto relu = ReLULayer::reLUForTraining(device);
    auto sigmoid = SigmoidLayer::sigmoidForTraining(device);
    auto softmax = SoftMaxLayer::softMaxForTraining(device);
    // Wraps a layer as the two functions the check calls. The backward one encodes the forward
    // pass again in its own command buffer, so the gradient belongs to the inputs it is handed.
    // The layer is captured by reference and must outlive both functions.
    auto asLayer = [](auto& layer) {
        return std::make_pair(std::function<ImageBatch(CommandBuffer&, const ImageBatch&)>(
                                  [&layer](CommandBuffer& cb, const ImageBatch& in) {
                                      layer->prepareForwardBatch(in);
                                      layer->encodeForwardBatch(in, cb);
                                      return layer->forwardOutput();
                                  }),
                              std::function<ImageBatch(CommandBuffer&, const ImageBatch&, const ImageBatch&)>(
                                  [&layer](CommandBuffer& cb, const ImageBatch& g, const ImageBatch& in) {
                                      layer->prepareForwardBatch(in);
                                      layer->encodeForwardBatch(in, cb);
                                      layer->encodeGradientBatch(g, cb);
                                      return layer->gradientOutput();
                                  }));
    };
    auto [reluForward, reluBackward] = asLayer(relu);
    expectGradientMatchesDifferences(device, shape, reluForward, reluBackward, "ReLU");
    auto [sigmoidForward, sigmoidBackward] = asLayer(sigmoid);
    expectGradientMatchesDifferences(device, shape, sigmoidForward, sigmoidBackward, "sigmoid");
    auto [softmaxForward, softmaxBackward] = asLayer(softmax);
    expectGradientMatchesDifferences(device, shape, softmaxForward, softmaxBackward, "soft-max");

    NNPad pad(device, {0, 1, 0}, {1, 0, 3}, NNImageEdgeMode::constant);
    // The gradient kernel is told only the first list, the amounts in front; the size to cut out
    // comes from the input image passed along.
    NNPadGradient padGradient(device, {0, 1, 0});
    expectGradientMatchesDifferences(
        device, shape, [&](CommandBuffer& cb, const ImageBatch& in) { return pad.encodeBatch(cb, in); },
        [&](CommandBuffer& cb, const ImageBatch& g, const ImageBatch& in) {
            return padGradient.encodeBatch(cb, g, in, {});
        },
        "pad");

    // A concatenation's second source: channels 5 … 9 of an image of 12.
    const auto wide = ImageDescriptor::make(ImageFeatureChannelFormat::float32, 2, 3, 12);
    NNChannelSliceGradient slice(device, 5);
    auto g = NNImage::make(device, wide);
    std::vector<float> values(72);
    for (std::size_t k = 0; k < values.size(); ++k) values[k] = float(k);
    writeImageFloats(*g, values.data(), DataLayout::heightWidthFeatureChannels);
    ImageBatch part;
    run(device, [&](CommandBuffer& cb) { part = slice.encodeBatch(cb, {g}, {NNImage::make(device, shape)}, {}); });
    const auto sliced = valuesOf(*part.front());
    ASSERT_EQ(sliced.size(), 30u);
    EXPECT_EQ(sliced[0], 5.0f);
    EXPECT_EQ(sliced[4], 9.0f);
    // Each pixel takes 12 values, so the second one starts at 12 and its channel 5 is 17; the
    // first pixel's five values end at index 4 with 9.
    EXPECT_EQ(sliced[5], 17.0f);
}

TEST(LayerGradients, DropoutMasksTheGradientAsTheForwardPass) {
    auto device = ComputeDevice::withThreadCount(1);
    const auto shape = ImageDescriptor::make(ImageFeatureChannelFormat::float32, 1, 200, 10);
    auto input = NNImage::make(device, shape);
    // 1 × 200 × 10 ones, used as both input and gradient, so that what comes out is the mask
    // itself times its scale.
    std::vector<float> ones(2000, 1.0f);
    writeImageFloats(*input, ones.data(), DataLayout::heightWidthFeatureChannels);
    auto gradient = NNImage::make(device, shape);
    writeImageFloats(*gradient, ones.data(), DataLayout::heightWidthFeatureChannels);
    auto runOnce = [&](std::uint64_t seed) {
        NNCNNDropout dropout(device, 0.5f, seed);
        NNCNNDropoutGradient backward(device, 0.5f);
        ImageBatch out, in;
        run(device, [&](CommandBuffer& cb) {
            // The forward pass fills the states and the backward pass takes them, so this list is
            // what carries the mask from one to the other; with a fresh one the gradient couldn't
            // know which values were dropped.
            StateBatch states;
            out = dropout.encodeBatch(cb, {input}, states, false);
            in = backward.encodeBatch(cb, {gradient}, {input}, states);
        });
        return std::make_pair(valuesOf(*out.front()), valuesOf(*in.front()));
    };
    const auto [y, dx] = runOnce(7);
    std::size_t kept = 0;
    for (std::size_t k = 0; k < y.size(); ++k) {
        // A kept value is scaled by 1 / 0.5 = 2, which keeps the expected sum: half of the ones
        // dropped, the rest doubled.
        EXPECT_TRUE(y[k] == 0.0f || y[k] == 2.0f);
        EXPECT_EQ(dx[k], y[k]) << "the gradient passes where the value passed, scaled alike";
        kept += y[k] != 0.0f;
    }
    // For 2000 independent draws the share has a standard deviation of √(0.25 / 2000) ≈ 0.011, so
    // 0.05 is over four of them; with the seed fixed the result repeats anyway.
    EXPECT_NEAR(double(kept) / 2000.0, 0.5, 0.05);
    EXPECT_EQ(runOnce(7).first, y);
    EXPECT_NE(runOnce(8).first, y);
}

TEST(LayerGradients, AdditionAndSplitLossKeepTheirInputsForTheBackwardPass) {
    auto device = ComputeDevice::withThreadCount(1);
    const auto shape = ImageDescriptor::make(ImageFeatureChannelFormat::float32, 1, 3, 2);
    AddLayer add(device);
    const std::vector<float> a{1, 2, 3, 4, 5, 6}, b{10, 20, 30, 40, 50, 60};
    auto labels = NNImage::make(device, shape);
    const std::vector<float> targets{0, 1, 1, 0, 0, 1};
    writeImageFloats(*labels, targets.data(), DataLayout::heightWidthFeatureChannels);
    auto descriptor = NNCNNLossDescriptor::make(NNLossType::meanSquaredError, NNReductionType::sum);
    SplitLossLayer split(device, descriptor);
    InitialGradientLayer initial(device);
    // An ordinary image made outside the callback, so that the loss can be read after the command
    // buffer is done.
    auto losses = NNImage::make(device, ImageDescriptor::make(ImageFeatureChannelFormat::float32, 1, 1, 1));
    run(device, [&](CommandBuffer& cb) {
        auto temporary = [&](const std::vector<float>& values) {
            auto image = NNImage::makeTemporary(cb, shape);
            cb.encode(
                [image, values] { writeImageFloats(*image, values.data(), DataLayout::heightWidthFeatureChannels); });
            return image;
        };
        const ImageBatch first{temporary(a)}, second{temporary(b)};
        add.encodeForwardBatch(first, second, cb);
        split.encodeForwardBatch(add.forwardOutput, {labels}, {losses}, cb);
        // From here the order is reversed: the initial gradient goes to the loss, whose gradient
        // goes to the addition.
        initial.encodeForwardBatch(split.forwardOutput, cb);
        split.encodeGradientBatch(initial.gradientOutput, cb);
        add.encodeGradientBatch(split.gradientOutput, cb);
        EXPECT_EQ(first.front()->readCount(), 0);
        EXPECT_EQ(second.front()->readCount(), 0);
    });
    // loss = Σ (a + b − t)², its gradient 2(a + b − t) for both addends.
    double loss = 0;
    std::vector<float> expected;
    for (std::size_t k = 0; k < 6; ++k) {
        // First value: 1 + 10 − 0 = 11, which adds 121 to the loss and gives a gradient of 22; the
        // six squares add up to 10772.
        const float e = a[k] + b[k] - targets[k];
        loss += double(e) * e;
        expected.push_back(2 * e);
    }
    EXPECT_NEAR(valuesOf(*losses).front(), loss, 1e-2);
    ASSERT_EQ(add.gradientOutputPrimary.size(), 1u);
    ASSERT_EQ(add.gradientOutputSecondary.size(), 1u);
    // Exact equality can be asked for since the values are small whole numbers, which floats
    // represent without rounding, and an addition passes the gradient on unchanged to both sides.
    EXPECT_EQ(valuesOf(*add.gradientOutputPrimary.front()), expected);
    EXPECT_EQ(valuesOf(*add.gradientOutputSecondary.front()), expected);
}
