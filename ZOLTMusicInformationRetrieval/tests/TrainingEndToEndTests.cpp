// Training end to end: a small convolution and bidirectional GRU network learns the sign of
// a running sum, driven by the trainer; a run stopped and resumed from its checkpoint ends
// where an uninterrupted one does; and the trained weights give the inference layers the
// training network's outputs.

#include <gtest/gtest.h>

#include <fstream>

#include "MachineLearningTestSupport.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/BidirectionalInferenceGRU.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/BidirectionalTrainingGRU.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/CNNLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ConvolutionLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/FullyConnectedLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/LossLayers.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Trainer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/TrainingCheckpoint.h"

using namespace ZOLTMIR;
using namespace mltest;

namespace {

constexpr std::ptrdiff_t B = 16, T = 16, hidden = 16;

// Sequences of values in [−1, 1]; the label of a step is whether the sum so far is above 0.
struct RunningSums {
    // One image per sequence, whereas labels and classes are flat lists over sequences and then
    // steps: step t of sequence b is entry b * T + t.
    ImageBatch inputs;
    std::vector<std::shared_ptr<NNLossLabels>> labels;  // one per step of each sequence
    std::vector<int> classes;

    // Draws a whole batch and advances the caller's generator, so successive batches from one
    // generator hold different sequences.
    RunningSums(const std::shared_ptr<ComputeDevice>& device, LCRNG& rng) {
        AnyRandomNumberGenerator draw(rng);
        for (std::ptrdiff_t b = 0; b < B; ++b) {
            std::vector<float> x(static_cast<std::size_t>(T));
            float sum = 0;
            for (std::ptrdiff_t t = 0; t < T; ++t) {
                x[std::size_t(t)] = draw.uniform(-1, 1);
                // A sum of exactly 0 counts as class 0. Values 0.5, -0.7 and 0.3 give sums 0.5,
                // -0.2 and 0.1, so the classes are 1, 0, 1.
                sum += x[std::size_t(t)];
                const int c = sum > 0 ? 1 : 0;
                classes.push_back(c);
                std::vector<float> target{c == 0 ? 1.0f : 0.0f, c == 1 ? 1.0f : 0.0f};
                labels.push_back(std::make_shared<NNLossLabels>(
                    device, NNSize{1, 1, 1},
                    LossDataDescriptor{target, DataLayout::heightWidthFeatureChannels, 1, 1, 2}));
            }
            // Time runs along the height: width 1, height T, one channel.
            auto image = NNImage::make(device, ImageDescriptor::make(ImageFeatureChannelFormat::float32, 1, T, 1));
            writeImageFloats(*image, x.data(), DataLayout::heightWidthFeatureChannels);
            inputs.push_back(image);
        }
        // The wrapper draws from its own copy, so the advanced state has to be written back.
        // Without this the next batch would repeat the same sequences.
        rng = *draw.target<LCRNG>();
    }
};

// The layers share one optimiser context, so one call to setLearningRate reaches them all. The
// context is declared before the layers and therefore outlives them on destruction.
struct ToyNetwork {
    std::shared_ptr<ComputeDevice> device;
    std::shared_ptr<CommandQueue> queue;
    WeightsOptimizationContext context;
    std::shared_ptr<ConvolutionLayer> conv;
    std::shared_ptr<ReLULayer> relu;
    std::shared_ptr<BidirectionalTrainingGRU> gru;
    std::shared_ptr<FullyConnectedLayer> fc;
    std::shared_ptr<LossLayer> loss;
    std::vector<std::shared_ptr<NeuralNetworkTrainableLayer>> layers;

    ToyNetwork(std::shared_ptr<ComputeDevice> d, std::uint64_t seed) : device(std::move(d)) {
        queue = device->makeCommandQueue();
        // One generator serves the layers in turn, so changing the order in which they are made
        // changes the starting weights for a given seed.
        AnyRandomNumberGenerator rng{LCRNG(seed)};
        conv = ConvolutionLayer::makeForTraining("conv", {1, 1, 3, 4}, device, context, PaddingPolicy::same(), rng);
        relu = ReLULayer::reLUForTraining(device);
        // The sizes must chain: the 4 here are the convolution's outputs, and the next layer takes
        // hidden values, not twice as many, although the GRU runs in both directions.
        gru = std::make_shared<BidirectionalTrainingGRU>("gru", device, 4, hidden, 0.001f, context, B, T, 1.0f, rng);
        fc = FullyConnectedLayer::makeForTraining("fc", {hidden, 1, 1, 2}, device, context, PaddingPolicy::validOnly(),
                                                  std::nullopt, rng);
        loss = std::make_shared<LossLayer>(device, 2, 2);
        // Forward order, which step walks backwards for the gradients. The loss stays outside the
        // list because it also needs labels.
        layers = {conv, relu, gru, fc};
    }

    // Encodes the layers in order, feeding the output of one to the next. It does not commit, so
    // training can add the backward pass to the same buffer.
    ImageBatch forward(const ImageBatch& inputs, CommandBuffer& cb) {
        ImageBatch x = inputs;
        for (const auto& layer : layers) {
            layer->prepareForwardBatch(x);
            layer->encodeForwardBatch(x, cb);
            x = layer->forwardOutput();
        }
        return x;
    }

    // One training step in a single buffer: forward, loss, gradients from last layer to first,
    // then the updates, which need the gradients to be encoded before them.
    void step(const RunningSums& batch) {
        auto cb = queue->makeContinuableCommandBuffer();
        const ImageBatch outputs = forward(batch.inputs, *cb);
        loss->encodeForwardBatch(outputs, batch.labels, *cb);
        ImageBatch g = loss->gradientOutput();
        for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
            (*layer)->prepareGradientBatch(g);
            (*layer)->encodeGradientBatch(g, *cb);
            g = (*layer)->gradientOutput();
        }
        // What is left is the gradient for the network's inputs, which no layer reads. Lowering
        // its read count takes the place of that read.
        imageBatchIncrementReadCount(g, -1);
        // The cast picks out the layers that have weights to update and passes over the others.
        for (const auto& layer : layers)
            if (auto updating = std::dynamic_pointer_cast<NeuralNetworkWeightsUpdating>(layer))
                updating->encodeUpdate(*cb);
        cb->commit();
        // Waiting here means that the next step or a call to scores starts from the updated
        // weights.
        cb->waitUntilCompleted();
        ASSERT_EQ(cb->status(), CommandBufferStatus::completed);
    }

    // The two scores of every step (sequence-major).
    std::vector<float> scores(const ImageBatch& inputs) {
        std::vector<float> values;
        auto cb = queue->makeCommandBuffer();
        // Uses the training layers for a forward pass alone; no gradients follow and no weights
        // change.
        ImageBatch outputs = forward(inputs, *cb);
        cb->commit();
        cb->waitUntilCompleted();
        for (const auto& image : outputs) {
            const auto v = valuesOf(*image);
            values.insert(values.end(), v.begin(), v.end());
        }
        return values;
    }

    // The share of steps whose higher score is the right class. Entry k has its scores at 2k and
    // 2k + 1, in the order of the one-hot targets, and a tie counts as class 0.
    double accuracy(const RunningSums& batch) {
        const auto s = scores(batch.inputs);
        std::size_t right = 0;
        for (std::size_t k = 0; k < batch.classes.size(); ++k)
            right += (s[2 * k + 1] > s[2 * k] ? 1 : 0) == batch.classes[k];
        return double(right) / double(batch.classes.size());
    }

    // Synchronises the layers in one buffer and waits for it before the first file is written, so
    // that the files hold the current weights. The first failure is returned at once, with earlier
    // files already in place.
    Platform::Status save(const std::filesystem::path& directory) {
        auto cb = queue->makeCommandBuffer();
        for (const auto& layer : layers)
            if (auto persisting = std::dynamic_pointer_cast<NeuralNetworkWeightsPersisting>(layer))
                persisting->synchronize(*cb);
        cb->commit();
        cb->waitUntilCompleted();
        for (const auto& layer : layers)
            if (auto persisting = std::dynamic_pointer_cast<NeuralNetworkWeightsPersisting>(layer))
                if (auto status = persisting->saveWeights(directory); !status) return status;
        return {};
    }

    // Stops at the first failure, which leaves the layers before it with their new weights.
    Platform::Status load(const std::filesystem::path& directory) {
        for (const auto& layer : layers)
            if (auto loading = std::dynamic_pointer_cast<NeuralNetworkWeightsLoading>(layer))
                if (auto status = loading->loadWeights(directory); !status) return status;
        return {};
    }
};

// The network trained by the trainer: each epoch four batches of fresh sequences; the
// validation error is the error rate on fixed sequences; the data stream and the trainer's
// progress go into a checkpoint after every epoch.
struct TrainingRun {
    ToyNetwork network;
    // The training data stream. Its seed field is also its current position, which is why storing
    // that one number in the checkpoint is enough to continue it.
    LCRNG data{2024};
    std::unique_ptr<RunningSums> validation;
    // An empty path turns checkpoints off.
    std::filesystem::path checkpoint;

    TrainingRun(const std::shared_ptr<ComputeDevice>& device, std::uint64_t seed,
                std::filesystem::path checkpointDirectory)
        : network(device, seed), checkpoint(std::move(checkpointDirectory)) {
        // The validation set has its own seed, so making it does not move the training stream.
        LCRNG held(99);
        validation = std::make_unique<RunningSums>(device, held);
    }

    // The hooks capture this, so the run must stay alive and in place while the trainer uses them.
    // The empty hooks mean that no best weights are kept or restored: the network ends with its
    // last weights.
    Trainee trainee() {
        Trainee t;
        t.loadParameters = [] {};
        t.setLearningRate = [this](double rate) { network.context.setLearningRate(float(rate)); };
        t.updateParameters = [this](std::int64_t) {
            // Each batch advances the data stream, so an epoch sees 4 * 16 = 64 new sequences.
            for (int k = 0; k < 4; ++k) network.step(RunningSums(network.device, data));
        };
        t.validationSetError = [this](std::int64_t) { return 1.0 - network.accuracy(*validation); };
        t.persistParameters = [](std::int64_t) {};
        t.markParametersAsBest = [](std::int64_t) {};
        t.persistProgress = [this](const TrainerProgress& progress) {
            if (checkpoint.empty()) return;
            // Four things go in together: weights, optimiser state, the trainer's progress and the
            // position of the data stream. A resumed run needs all of them to repeat the same
            // steps.
            auto status = TrainingCheckpoint::write(checkpoint,
                                                    [this](const std::filesystem::path& d) { return network.save(d); },
                                                    network.context, progress, {{"data", data.seed}});
            ASSERT_TRUE(status.ok()) << status.error().debugDescription();
        };
        return t;
    }
};

std::vector<char> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(TrainingEndToEnd, AConvolutionAndRecurrentNetworkLearnsTheSignOfARunningSum) {
    auto device = ComputeDevice::withThreadCount(4);
    TrainingRun run(device, 5, {});
    // Measured before training and used just in the failure message.
    const double before = run.network.accuracy(*run.validation);
    std::vector<double> errors;
    Trainer::Output output;
    output.reportValidationSetError = [&](double error, std::int64_t, bool) { errors.push_back(error); };
    Trainer::basic(0.02, 30, true).run(run.trainee(), output);
    // A third seed, apart from those for training and validation, so the accuracy is taken on
    // sequences the training did not draw.
    LCRNG fresh(31337);
    const RunningSums test(device, fresh);
    const double accuracy = run.network.accuracy(test);
    // The test has 16 * 16 = 256 steps, so at least 244 of them must be right.
    EXPECT_GE(accuracy, 0.95) << "from " << before;
    EXPECT_LT(errors.back(), errors.front());
}

// Compares two epochs in one go with one epoch, a checkpoint and a second epoch in a new object.
// The weight files must match byte for byte.
TEST(TrainingEndToEnd, AResumedRunEndsWhereAnUninterruptedOneDoes) {
    auto device = ComputeDevice::withThreadCount(3);
    TemporaryDirectory directory;
    const auto straightWeights = directory.path() / "straight", resumedWeights = directory.path() / "resumed";
    std::filesystem::create_directories(straightWeights);
    std::filesystem::create_directories(resumedWeights);
    {
        TrainingRun straight(device, 5, {});
        Trainer::basic(0.02, 2, false).run(straight.trainee(), std::nullopt);
        ASSERT_TRUE(straight.network.save(straightWeights).ok());
    }
    const auto checkpoint = directory.path() / "checkpoint";
    {
        // The same seed as the straight run, stopped after one epoch. The scope ends before the
        // resumed run is made, so the checkpoint on disk is what carries the state over.
        TrainingRun first(device, 5, checkpoint);
        Trainer::basic(0.02, 1, false).run(first.trainee(), std::nullopt);
    }
    ASSERT_TRUE(TrainingCheckpoint::exists(checkpoint));
    // A fresh network with other weights and an optimiser that has not moved yet.
    TrainingRun resumed(device, 77, checkpoint);
    auto read = TrainingCheckpoint::read(
        checkpoint, [&](const std::filesystem::path& d) { return resumed.network.load(d); }, resumed.network.context);
    ASSERT_TRUE(read.ok()) << read.error().debugDescription();
    EXPECT_EQ(read->progress.step, 1);
    // Must be set before resuming. From its initial seed the stream would deliver the first
    // epoch's batches again.
    resumed.data.seed = read->extra["data"].get<std::uint64_t>();
    // The 2 is the total number of epochs, so resuming after step 1 leaves one to run.
    Trainer::basic(0.02, 2, false).resume(resumed.trainee(), std::nullopt, read->progress);
    ASSERT_TRUE(resumed.network.save(resumedWeights).ok());
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(straightWeights)) {
        ++files;
        EXPECT_EQ(fileBytes(entry.path()), fileBytes(resumedWeights / entry.path().filename()))
            << entry.path().filename();
    }
    // One file each from the convolution and the fully connected layer and 24 from the GRU. The
    // count also keeps the loop from passing on an empty folder.
    EXPECT_EQ(files, 2u + 24u);
}

TEST(TrainingEndToEnd, TrainedWeightsGiveTheInferenceLayersTheTrainingNetworksOutputs) {
    auto device = ComputeDevice::withThreadCount(4);
    TrainingRun run(device, 11, {});
    Trainer::basic(0.02, 3, false).run(run.trainee(), std::nullopt);
    TemporaryDirectory directory;
    ASSERT_TRUE(run.network.save(directory.path()).ok());

    // The activation is part of this layer, where the training network has a separate ReLU layer.
    auto conv = ConvolutionLayer::makeForInference("conv", directory.path(), device, PaddingPolicy::same(),
                                                   NNNeuronDescriptor::make(NeuronType::reLU, 0.0f));
    ASSERT_TRUE(conv.ok()) << conv.error().debugDescription();
    // Made for one sequence at a time, while the training GRU handles B of them together.
    BidirectionalInferenceGRU gru("gru", device, 4, hidden, 1, T, 1.0f, directory.path());
    // The fully connected weights are read by a plain convolution layer under the same name,
    // without an activation.
    auto fc =
        ConvolutionLayer::makeForInference("fc", directory.path(), device, PaddingPolicy::validOnly(), std::nullopt);
    ASSERT_TRUE(fc.ok()) << fc.error().debugDescription();
    LCRNG fresh(4);
    const RunningSums test(device, fresh);
    const auto expected = run.network.scores(test.inputs);
    for (std::ptrdiff_t b = 0; b < B; ++b) {
        // The sequences are independent, so state left by the previous one must be cleared or it
        // would change the outputs of this one.
        gru.resetState();
        ImageBatch x{test.inputs[std::size_t(b)]};
        auto queue = device->makeCommandQueue();
        auto cb = queue->makeCommandBuffer();
        for (NeuralNetworkLayer* layer : std::initializer_list<NeuralNetworkLayer*>{conv->get(), &gru, fc->get()}) {
            layer->prepareForwardBatch(x);
            layer->encodeForwardBatch(x, *cb);
            x = layer->forwardOutput();
        }
        cb->commit();
        cb->waitUntilCompleted();
        const auto actual = valuesOf(*x.front());
        ASSERT_EQ(actual.size(), std::size_t(T * 2));
        // Compares exactly, with no tolerance. The expected scores of sequence b are the 32 values
        // from b * 32, so sequence 1 covers 32 to 63.
        EXPECT_EQ(actual, std::vector<float>(expected.begin() + b * T * 2, expected.begin() + (b + 1) * T * 2)) << b;
    }
}
