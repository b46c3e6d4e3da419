// The trainable GRUs: the backward pass through time against PyTorch's autograd
// (tests/data/training/make_training_fixtures.py), the weights they start from, and
// trained weights that give the inference layer the same outputs.

#include <gtest/gtest.h>

#include <future>

#include "MachineLearningTestSupport.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/BidirectionalInferenceGRU.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/BidirectionalTrainingGRU.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/GRUMatrixInferenceLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/SequentialGRUTrainingLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/TimeDistributedFullyConnectedLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightMessages.h"

using namespace ZOLTMIR;
using namespace mltest;

namespace {

// Tolerance for comparisons with the fixture, relative because outputs and gradients differ in
// magnitude.
constexpr double relative = 1e-4;

// The fixture's gate weight sets as raw files "<name>_<gate>_w/_b.dat".
void writeGates(const nlohmann::json& sets, const std::string& name, const std::filesystem::path& directory) {
    // The suffix starts with an underscore, as in "_outputGateRecurrent". The file name keeps it,
    // while the fixture's key is the part after it.
    for (const auto& gate : GRUMatrixInferenceLayer::gateSuffixes()) {
        const auto& set = sets[gate.substr(1)];
        // A failed assertion leaves only this helper; the calling test goes on and fails later
        // when it loads the weights.
        ASSERT_TRUE(writeRawFloats(RNNWeights::weightsURL(name + gate, directory), floatsOf(set["weights"])).ok());
        ASSERT_TRUE(writeRawFloats(RNNWeights::biasesURL(name + gate, directory), floatsOf(set["biases"])).ok());
    }
}

// Makes one image per sequence, one pixel wide with a row for each step. The fixture's values run
// step by step with the channels of a step side by side, which is the order the layout argument
// names.
ImageBatch sequences(const nlohmann::json& list, std::ptrdiff_t steps, std::ptrdiff_t channels,
                     const std::shared_ptr<ComputeDevice>& device) {
    ImageBatch batch;
    for (const auto& values : list) {
        auto image =
            NNImage::make(device, ImageDescriptor::make(ImageFeatureChannelFormat::float32, 1, steps, channels));
        const auto v = floatsOf(values);
        writeImageFloats(*image, v.data(), DataLayout::heightWidthFeatureChannels);
        batch.push_back(image);
    }
    return batch;
}

// Copies row by row through the address of each row's first element, so the result is dense even
// if the matrix keeps padding between its rows.
std::vector<float> matrixValues(const NNMatrix& m) {
    std::vector<float> values;
    for (std::ptrdiff_t r = 0; r < m.rows(); ++r)
        values.insert(values.end(), m.element(r, 0), m.element(r, 0) + m.columns());
    return values;
}

// With momentum at 0 an update is just weight minus rate times gradient, which a test can work out
// by hand.
OptimizerOptions plainDescent(float rate) {
    OptimizerOptions options;
    options.useSGD = true;
    options.sgdMomentum = 0.0f;
    options.learningRate = rate;
    return options;
}

}  // namespace

// Runs the same fixture in both output forms, one image per sequence on a single thread and one
// image per step on four. Both must give the fixture's numbers, so neither the form nor the
// threading may affect the result.
TEST(GRUTraining, BidirectionalBackwardPassMatchesAutograd) {
    const auto f = trainingFixture("bidirectional_gru");
    const std::ptrdiff_t B = f["batch"], T = f["steps"], I = f["inputs"], O = f["outputs"];
    TemporaryDirectory directory;
    writeGates(f["forward"], "bigru_f", directory.path());
    writeGates(f["backward"], "bigru_b", directory.path());
    for (bool split : {false, true}) {
        SCOPED_TRACE(split ? "split output" : "one image per sequence");
        auto device = ComputeDevice::withThreadCount(split ? 4 : 1);
        WeightsOptimizationContext context(plainDescent(0.1f));
        AnyRandomNumberGenerator rng(LCRNG(2));
        BidirectionalTrainingGRU gru("bigru", device, I, O, 0.001f, context, B, T, 1.0f, rng);
        // Set before anything is encoded, since it decides how many images the forward pass gives
        // out and how many gradient images the backward pass takes.
        gru.setShouldSplit(split);
        ASSERT_TRUE(gru.loadWeights(directory.path()).ok());
        const auto inputs = sequences(f["input"], T, I, device);
        // The gradients in the layer's output form.
        ImageBatch gradients;
        // The split form lists all steps of sequence 0, then those of sequence 1, so step t of
        // sequence b is image b * T + t. The outputs below are indexed in the same way.
        if (split) {
            for (std::ptrdiff_t b = 0; b < B; ++b) {
                const auto g = floatsOf(f["gradientOutput"][std::size_t(b)]);
                for (std::ptrdiff_t t = 0; t < T; ++t) {
                    auto image =
                        NNImage::make(device, ImageDescriptor::make(ImageFeatureChannelFormat::float32, 1, 1, O));
                    writeImageFloats(*image, g.data() + t * O, DataLayout::heightWidthFeatureChannels);
                    gradients.push_back(image);
                }
            }
        } else {
            gradients = sequences(f["gradientOutput"], T, O, device);
        }
        auto buffer = run(
            device,
            [&](CommandBuffer& cb) {
                // The forward pass comes first in the buffer because the backward pass goes back
                // through the steps it has just computed.
                gru.prepareForwardBatch(inputs);
                gru.encodeForwardBatch(inputs, cb);
                gru.prepareGradientBatch(gradients);
                gru.encodeGradientBatch(gradients, cb);
            },
            true);
        ASSERT_EQ(buffer->status(), CommandBufferStatus::completed);
        const auto& outputs = gru.forwardOutput();
        ASSERT_EQ(std::ptrdiff_t(outputs.size()), split ? B * T : B);
        for (std::ptrdiff_t b = 0; b < B; ++b) {
            const auto expected = floatsOf(f["output"][std::size_t(b)]);
            std::vector<float> actual;
            // The steps are joined again so that one expected vector per sequence serves both
            // forms.
            if (split) {
                for (std::ptrdiff_t t = 0; t < T; ++t) {
                    const auto step = valuesOf(*outputs[std::size_t(b * T + t)]);
                    actual.insert(actual.end(), step.begin(), step.end());
                }
            } else {
                actual = valuesOf(*outputs[std::size_t(b)]);
            }
            expectRelativelyNear(actual, expected, relative, "output " + std::to_string(b));
            // The input gradient has one image per sequence in both forms, because the inputs are
            // never split.
            expectRelativelyNear(valuesOf(*gru.gradientOutput()[std::size_t(b)]),
                                 floatsOf(f["gradientInput"][std::size_t(b)]), relative,
                                 "input gradient " + std::to_string(b));
        }
        // Nine matrices per direction, in threes: input weights, bias row and recurrent weights.
        // The fixture lists its gradients in the same order, so the index alone pairs them.
        for (std::size_t m = 0; m < 9; ++m) {
            expectRelativelyNear(matrixValues(*gru.layer().weightsGradients()[m]), floatsOf(f["forwardGradients"][m]),
                                 relative, "forward weight gradient " + std::to_string(m));
            expectRelativelyNear(matrixValues(*gru.revLayer().weightsGradients()[m]),
                                 floatsOf(f["backwardGradients"][m]), relative,
                                 "backward weight gradient " + std::to_string(m));
        }
    }
}

TEST(GRUTraining, TrainedWeightsGiveTheInferenceLayerTheSameOutputs) {
    // Train a step, save, and read the files with the inference layer: for a sequence of
    // sequenceLength steps both layers compute the same numbers.
    const std::ptrdiff_t T = 16, I = 6, O = 8;
    auto device = ComputeDevice::withThreadCount(4);
    WeightsOptimizationContext context;
    AnyRandomNumberGenerator rng(LCRNG(77));
    BidirectionalTrainingGRU gru("recurrent", device, I, O, 0.001f, context, 1, T, 1.0f, rng);
    // One output image for the whole sequence, the form that can be compared directly with the
    // inference layer's output.
    gru.setShouldSplit(false);
    std::vector<float> x(std::size_t(T * I));
    for (float& v : x) v = rng.uniform(-1.0f, 1.0f);
    auto input = NNImage::make(device, ImageDescriptor::make(ImageFeatureChannelFormat::float32, 1, T, I));
    writeImageFloats(*input, x.data(), DataLayout::heightWidthFeatureChannels);
    auto gradient = NNImage::make(device, ImageDescriptor::make(ImageFeatureChannelFormat::float32, 1, T, O));
    // No loss is needed: a constant gradient of 0.5 is enough to move the weights away from their
    // start.
    std::vector<float> g(std::size_t(T * O), 0.5f);
    writeImageFloats(*gradient, g.data(), DataLayout::heightWidthFeatureChannels);
    run(device, [&](CommandBuffer& cb) {
        gru.prepareForwardBatch({input});
        gru.encodeForwardBatch({input}, cb);
        gru.encodeGradientBatch({gradient}, cb);
        // The update is encoded after the gradients it uses, in the same buffer.
        gru.encodeUpdate(cb);
    });
    // The queue's completion thread is held up by an earlier buffer's handler while the
    // synchronising buffer completes and the weights are saved: a save right after the wait
    // must not depend on completed handlers having run.
    const auto queue = device->makeCommandQueue();
    std::promise<void> release;
    // Shared so that the handler can capture its own copy; it blocks there until the promise is
    // fulfilled.
    auto held = release.get_future().share();
    auto blocker = queue->makeCommandBuffer();
    blocker->addCompletedHandler([held](CommandBuffer&) { held.wait(); });
    blocker->commit();
    ImageBatch trained;
    // A second forward pass, run after the update, so the outputs kept for comparison belong to
    // the trained weights that are about to be saved. The synchronisation goes in the same buffer,
    // ahead of the save.
    run(queue, [&](CommandBuffer& cb) {
        gru.prepareForwardBatch({input});
        gru.encodeForwardBatch({input}, cb);
        gru.synchronize(cb);
    });
    trained = gru.forwardOutput();
    TemporaryDirectory directory;
    const auto saved = gru.saveWeights(directory.path());
    // Released before the assertion on the save: a failed assertion returns at once and would
    // leave the handler waiting.
    release.set_value();
    ASSERT_TRUE(saved.ok());
    // Two directions with six weight sets each, and a weights and a biases file per set: 2 x 6 x 2
    // = 24.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory.path()), {}), 24);

    BidirectionalInferenceGRU inference("recurrent", device, I, O, 1, T, 1.0f, directory.path());
    run(device, [&](CommandBuffer& cb) { inference.encodeForwardBatch({input}, cb); });
    // Exact equality, so the files must keep every bit of the weights and both layers must do the
    // same arithmetic.
    EXPECT_EQ(valuesOf(*inference.forwardOutput().front()), valuesOf(*trained.front()));

    // A fresh training layer loading the files computes the same too.
    WeightsOptimizationContext other;
    // The generator only supplies starting weights here, which the load then replaces.
    BidirectionalTrainingGRU reloaded("recurrent", device, I, O, 0.001f, other, 1, T, 1.0f, rng);
    reloaded.setShouldSplit(false);
    ASSERT_TRUE(reloaded.loadWeights(directory.path()).ok());
    run(device, [&](CommandBuffer& cb) {
        reloaded.prepareForwardBatch({input});
        reloaded.encodeForwardBatch({input}, cb);
    });
    EXPECT_EQ(valuesOf(*reloaded.forwardOutput().front()), valuesOf(*trained.front()));
}

// Covers one cell without training it: matrix shapes and order, starting values, repeatability
// from a seed, and the files it writes and reads.
TEST(GRUTraining, StartingWeightsOptimisersAndFiles) {
    auto device = ComputeDevice::withThreadCount(1);
    const std::ptrdiff_t I = 5, O = 7;
    WeightsOptimizationContext context;
    AnyRandomNumberGenerator rng(LCRNG(9));
    GRUMatrixTrainingLayer gru("cell", device, I, O, 0.5f, context, RNNSequenceDirection::forward, 3, 11, 1.0f, rng);
    EXPECT_EQ(gru.name(), std::optional<std::string>("cell"));
    EXPECT_FALSE(gru.trainingStates().has_value());
    // The order matters as much as the values, and it is not ascending: 21 comes before 20, since
    // the bias row sits between the input and the recurrent weights of its gate.
    const std::vector<unsigned> ids{19, 21, 20, 22, 24, 23, 25, 28, 26};
    ASSERT_EQ(GRUMatrixTrainingLayer::weightMatrixIds().size(), ids.size());
    for (std::size_t k = 0; k < ids.size(); ++k) {
        const auto id = GRUMatrixTrainingLayer::weightMatrixIds()[k];
        EXPECT_EQ(unsigned(id), ids[k]);
        const auto& copy = gru.weightCopyMatrices().at(id);
        // The remainder of k by 3 picks the shape: 0 is input weights of 7 x 5, 1 a bias row of 1
        // x 7, 2 recurrent weights of 7 x 7.
        const std::ptrdiff_t expectedRows = k % 3 == 1 ? 1 : O;
        const std::ptrdiff_t expectedColumns = k % 3 == 0 ? I : O;
        EXPECT_EQ(copy->rows(), expectedRows) << k;
        EXPECT_EQ(copy->columns(), expectedColumns) << k;
    }
    // One optimizer per matrix, and the context passed to the constructor holds the same number,
    // so the layer registers them itself.
    EXPECT_EQ(gru.optimizers().size(), 9u);
    EXPECT_EQ(context.optimizers().size(), 9u);
    for (const auto& m : gru.weightsFirstMoment()) {
        const auto v = matrixValues(*m);
        EXPECT_EQ(std::count(v.begin(), v.end(), 0.0f), std::ptrdiff_t(v.size()));
    }
    const auto sources = gru.dataSources();
    // The limit of Glorot's uniform distribution: sqrt(6 / 12) is about 0.707 here. The small
    // factor leaves room for rounding.
    const float bound = std::sqrt(6.0f / float(I + O)) * 1.0001f;
    // The sources alternate between input weights at even indices and recurrent weights at odd
    // ones, so three gates give six.
    for (std::size_t g = 0; g < 6; ++g) {
        const auto& w = *sources[g]->weightsBuffer();
        const auto& b = *sources[g]->biasesBuffer();
        // Only source 2 starts with biases of -1; the others start at 0.
        for (float v : b) EXPECT_EQ(v, g == 2 ? -1.0f : 0.0f) << g;
        if (g % 2 == 0) {
            for (float v : w) EXPECT_LE(std::fabs(v), bound);
        } else {
            // Orthogonal: W·Wᵀ = 1.
            for (std::ptrdiff_t i = 0; i < O; ++i)
                for (std::ptrdiff_t j = 0; j < O; ++j) {
                    // Summed in double so that the check's own rounding stays far below the 1e-5
                    // tolerance.
                    double dot = 0;
                    for (std::ptrdiff_t k = 0; k < O; ++k)
                        dot += double(w[std::size_t(i * O + k)]) * w[std::size_t(j * O + k)];
                    EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-5);
                }
        }
    }
    // The same generator state rebuilds the same weights; the generator moved on by one
    // draw per weight (and the odd redraw).
    AnyRandomNumberGenerator again(LCRNG(9));
    WeightsOptimizationContext other;
    // Learning rate, batch size and sequence length differ from the first layer on purpose: the
    // starting weights may depend only on the sizes and the generator.
    GRUMatrixTrainingLayer twin("cell", device, I, O, 0.001f, other, RNNSequenceDirection::forward, 1, 1, 1.0f, again);
    for (std::size_t g = 0; g < 6; ++g)
        EXPECT_EQ(*twin.dataSources()[g]->weightsBuffer(), *sources[g]->weightsBuffer());
    // Equal seeds afterwards show that both layers took the same number of draws, so whatever is
    // drawn next also repeats.
    EXPECT_EQ(again.target<LCRNG>()->seed, rng.target<LCRNG>()->seed);

    // Twelve files, which the inference layer of the same name reads.
    TemporaryDirectory directory;
    ASSERT_TRUE(gru.saveWeights(directory.path()).ok());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory.path()), {}), 12);
    GRUMatrixInferenceLayer inference("cell", device, I, O, 0.0f, RNNSequenceDirection::forward, 1, 1, 1.0f,
                                      directory.path());
    EXPECT_TRUE(inference.layer()->weightsAvailable());
    // A missing pair changes nothing.
    std::filesystem::remove(RNNWeights::biasesURL("cell_outputGateRecurrent", directory.path()));
    const auto before = matrixValues(*twin.weights()[0]);
    // Only the biases file was removed and its weights file is still there: half a pair is enough
    // to make the whole load fail.
    EXPECT_FALSE(twin.loadWeights(directory.path()).ok());
    EXPECT_EQ(matrixValues(*twin.weights()[0]), before);
}

TEST(GRUTraining, SequentialLayerRunsTheForwardDirectionWithOneImagePerStep) {
    // The forward half of the bidirectional fixture: its outputs and weight gradients.
    const auto f = trainingFixture("bidirectional_gru");
    // The fixture's outputs hold both directions side by side, so the forward half is the first H
    // of the O channels of each step.
    const std::ptrdiff_t B = f["batch"], T = f["steps"], I = f["inputs"], O = f["outputs"], H = O / 2;
    TemporaryDirectory directory;
    writeGates(f["forward"], "sequential", directory.path());
    auto device = ComputeDevice::withThreadCount(2);
    WeightsOptimizationContext context;
    AnyRandomNumberGenerator rng(LCRNG(4));
    SequentialGRUTrainingLayer gru("sequential", device, I, H, 0.001f, context, B, T, 1.0f, rng);
    ASSERT_TRUE(gru.loadWeights(directory.path()).ok());
    const auto inputs = sequences(f["input"], T, I, device);
    ImageBatch gradients;
    for (std::ptrdiff_t b = 0; b < B; ++b) {
        // Steps lie O values apart, but each image has H channels, so the write takes the forward
        // half of a step and leaves out the backward half.
        const auto g = floatsOf(f["gradientOutput"][std::size_t(b)]);
        for (std::ptrdiff_t t = 0; t < T; ++t) {
            auto image = NNImage::make(device, ImageDescriptor::make(ImageFeatureChannelFormat::float32, 1, 1, H));
            writeImageFloats(*image, g.data() + t * O, DataLayout::heightWidthFeatureChannels);
            gradients.push_back(image);
        }
    }
    run(device, [&](CommandBuffer& cb) {
        gru.prepareForwardBatch(inputs);
        gru.encodeForwardBatch(inputs, cb);
        gru.encodeGradientBatch(gradients, cb);
    });
    // The inputs are one image per sequence, while the outputs and their gradients are one image
    // per step.
    ASSERT_EQ(std::ptrdiff_t(gru.forwardOutput().size()), B * T);
    for (std::ptrdiff_t b = 0; b < B; ++b) {
        const auto expected = floatsOf(f["output"][std::size_t(b)]);
        for (std::ptrdiff_t t = 0; t < T; ++t)
            expectRelativelyNear(valuesOf(*gru.forwardOutput()[std::size_t(b * T + t)]),
                                 std::vector<float>(expected.begin() + t * O, expected.begin() + t * O + H), relative,
                                 "step " + std::to_string(t) + " of sequence " + std::to_string(b));
    }
    ASSERT_EQ(std::ptrdiff_t(gru.gradientOutput().size()), B);
    EXPECT_EQ(gru.gradientOutput().front()->height(), T);
    EXPECT_EQ(gru.gradientOutput().front()->featureChannels(), I);
    // The forward gradients of the bidirectional fixture apply unchanged, because each direction
    // sees only its own half of the output gradient.
    for (std::size_t m = 0; m < 9; ++m)
        expectRelativelyNear(matrixValues(*gru.layer().weightsGradients()[m]), floatsOf(f["forwardGradients"][m]),
                             relative, "weight gradient " + std::to_string(m));
    // The layer lets go of its inputs and states once the backward pass has used them.
    EXPECT_TRUE(gru.forwardInput().empty() && gru.state().empty());
}

// Checks both encodings against a dense layer computed with plain loops. They differ in the form
// of their outputs and gradients, one image per step or one per sequence, but have to agree on
// every number.
TEST(TimeDistributedFullyConnected, BothEncodingsComputeTheDenseLayerAndItsFullGradient) {
    const std::ptrdiff_t N = 2, S = 3, I = 4, O = 5;
    auto device = ComputeDevice::withThreadCount(2);
    AnyRandomNumberGenerator data(LCRNG(12));
    // Drawn once, outside the loop over the modes, so both encodings see the same inputs and
    // gradients.
    std::vector<std::vector<float>> x(N), dy(N);
    for (auto& v : x) {
        v.resize(std::size_t(S * I));
        for (float& e : v) e = data.uniform(-1, 1);
    }
    for (auto& v : dy) {
        v.resize(std::size_t(S * O));
        for (float& e : v) e = data.uniform(-1, 1);
    }
    std::vector<float> results[2][3];  // per mode: outputs, input gradients, updated weights
    for (bool framewise : {true, false}) {
        SCOPED_TRACE(framewise ? "framewise" : "batched by step");
        // With plain descent at rate 1 the change in a weight is exactly its negative gradient, so
        // the updated weights reveal the gradient.
        WeightsOptimizationContext context(plainDescent(1.0f));
        // Seeded anew for each mode, so both start from the same weights.
        AnyRandomNumberGenerator rng(LCRNG(3));
        auto layer = TimeDistributedFullyConnectedLayer::makeForTraining("dense", {I, 1, 1, O}, S, device, context,
                                                                         PaddingPolicy::validOnly(), rng);
        EXPECT_TRUE(layer->useFramewiseEncoding());
        layer->setUseFramewiseEncoding(framewise);
        const std::vector<float> W(layer->weights()->addressOfWeights(), layer->weights()->addressOfWeights() + O * I);
        ImageBatch inputs, gradients;
        for (std::ptrdiff_t i = 0; i < N; ++i) {
            auto image = NNImage::make(device, ImageDescriptor::make(ImageFeatureChannelFormat::float32, 1, S, I));
            writeImageFloats(*image, x[std::size_t(i)].data(), DataLayout::heightWidthFeatureChannels);
            inputs.push_back(image);
            // The gradients must take the form of the outputs: N * S = 6 images of one step, or N
            // = 2 images of three steps.
            if (framewise) {
                for (std::ptrdiff_t t = 0; t < S; ++t) {
                    auto g = NNImage::make(device, ImageDescriptor::make(ImageFeatureChannelFormat::float32, 1, 1, O));
                    writeImageFloats(*g, dy[std::size_t(i)].data() + t * O, DataLayout::heightWidthFeatureChannels);
                    gradients.push_back(g);
                }
            } else {
                auto g = NNImage::make(device, ImageDescriptor::make(ImageFeatureChannelFormat::float32, 1, S, O));
                writeImageFloats(*g, dy[std::size_t(i)].data(), DataLayout::heightWidthFeatureChannels);
                gradients.push_back(g);
            }
        }
        // The second pass has to replace what the first one left. If outputs, states or gradients
        // piled up, the counts and the updated weights below would come out too large.
        for (int pass = 0; pass < 2; ++pass) {
            run(device, [&](CommandBuffer& cb) {
                layer->encodeForwardBatch(inputs, cb);
                layer->encodeGradientBatch(gradients, cb);
            });
        }
        // States are kept per step in both modes, 6 here, even where the outputs are only 2
        // images.
        EXPECT_EQ(layer->state().size(), std::size_t(N * S));
        ASSERT_EQ(layer->forwardOutput().size(), std::size_t(framewise ? N * S : N));
        std::vector<float> outputs, inputGradients;
        // Joining the images gives the same flat order in both modes: sequence, then step, then
        // channel. The expected values are appended in that order too.
        for (const auto& image : layer->forwardOutput()) {
            const auto v = valuesOf(*image);
            outputs.insert(outputs.end(), v.begin(), v.end());
        }
        for (const auto& image : layer->gradientOutput()) {
            const auto v = valuesOf(*image);
            inputGradients.insert(inputGradients.end(), v.begin(), v.end());
        }
        // The dense layer by hand: y = W·x (biases start at 0), dx = Wᵀ·dy, dW = Σ dy·xᵀ.
        std::vector<float> expectedOutputs, expectedGradients, expectedWeights = W;
        for (std::ptrdiff_t i = 0; i < N; ++i)
            for (std::ptrdiff_t t = 0; t < S; ++t) {
                const float* xi = x[std::size_t(i)].data() + t * I;
                const float* gi = dy[std::size_t(i)].data() + t * O;
                for (std::ptrdiff_t o = 0; o < O; ++o) {
                    double sum = 0;
                    // Row o of the weights times the input of the step.
                    for (std::ptrdiff_t k = 0; k < I; ++k) sum += double(W[std::size_t(o * I + k)]) * xi[k];
                    expectedOutputs.push_back(float(sum));
                }
                for (std::ptrdiff_t k = 0; k < I; ++k) {
                    double sum = 0;
                    // The same weights read down column k, which is the transposed product.
                    for (std::ptrdiff_t o = 0; o < O; ++o) sum += double(W[std::size_t(o * I + k)]) * gi[o];
                    expectedGradients.push_back(float(sum));
                }
                // Each step of each sequence subtracts its own product, with no division by the
                // number of steps or sequences: the gradient is a sum, not a mean.
                for (std::ptrdiff_t o = 0; o < O; ++o)
                    for (std::ptrdiff_t k = 0; k < I; ++k) expectedWeights[std::size_t(o * I + k)] -= gi[o] * xi[k];
            }
        expectRelativelyNear(outputs, expectedOutputs, 1e-5, "outputs");
        expectRelativelyNear(inputGradients, expectedGradients, 1e-5, "input gradients");
        // S descent steps on the gradients of every step together: the whole batch's gradient.
        run(device, [&](CommandBuffer& cb) { layer->encodeUpdate(cb, S); });
        // The values come back in the layout of the starting copy, O rows of I, so they compare
        // element by element.
        expectRelativelyNear(layer->kernel()->weightValues(), expectedWeights, 1e-5, "updated weights");
    }
}
