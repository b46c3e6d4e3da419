// The frame-wise chord classifier's training graphs: their blocks and heads, seeded
// initial weights, a loss that falls on a fixed batch, exported predictions, and weight
// files that the inference graph reads.

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "MachineLearningTestSupport.h"
#include "SeededChordWeights.h"
#include "ZOLTMusicInformationRetrieval/ChordDetection/ChordDetectorNN.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/GraphNodeDescriptors.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ImageConversions.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/TrainingConvolutionWeights.h"

using namespace ZOLTMIR;
using namespace mltest;

namespace {

// Trains the classifier on one small fixed batch and judges it by its loss, its exported
// predictions and its saved files. Four synthetic windows, each with its bright band in another
// place, are paired with label states, and a helper runs one step and adds up the losses. Repeated
// steps on the same graph have to bring the loss down. The first test then hands the saved files
// to a fresh detector for inference, while the second trains a shared trunk through four heads.
constexpr std::ptrdiff_t labelCount = 5;
// Kept below the smallest class count used, 5, so n % classes gives each window a class of its
// own.
constexpr std::ptrdiff_t batch = 4;

// Each call makes a new context from the default options with only the learning rate changed.
std::shared_ptr<WeightsOptimizationContext> adam(float rate) {
    OptimizerOptions options = OptimizerOptions::defaults();
    options.learningRate = rate;
    return std::make_shared<WeightsOptimizationContext>(options);
}

// Windows of 15 frames × 120 bins: window n has a bright band at bins 10n ..< 10n + 10.
std::vector<std::shared_ptr<NNImage>> windows(const std::shared_ptr<ComputeDevice>& device) {
    std::vector<std::shared_ptr<NNImage>> images;
    for (std::ptrdiff_t n = 0; n < batch; ++n) {
        // The noise is seeded by the window number, so every call gives the same four images.
        const auto noise = chordtest::SeededValues("window", std::uint64_t(n)).next(15 * 120, 0.1f);
        Matrix<float> m(15, 120, [&](std::ptrdiff_t r, std::ptrdiff_t c) {
            // Integer division picks the band: for window 2 it holds for bins 20 to 29.
            return noise[std::size_t(r * 120 + c)] + (c / 10 == n ? 1.0f : 0.0f);
        });
        images.push_back(image(m, device));
    }
    return images;
}

// One-hot labels of class n % classes at each of `positions` rows, for each window n
// (sigmoid targets: classes n and n + 1 on).
StateBatch labels(const std::shared_ptr<ComputeDevice>& device, std::ptrdiff_t classes, std::ptrdiff_t positions,
                  bool multiHot = false) {
    StateBatch states;
    for (std::ptrdiff_t n = 0; n < batch; ++n) {
        // Laid out position by position, with the classes running fastest within each position.
        std::vector<float> target(std::size_t(classes * positions), 0.0f);
        for (std::ptrdiff_t p = 0; p < positions; ++p) {
            // With 13 classes, window 2 at position 1 sets element 1 × 13 + 2 = 15.
            target[std::size_t(p * classes + n % classes)] = 1;
            if (multiHot) target[std::size_t(p * classes + (n + 1) % classes)] = 1;
        }
        // One state per window, in the same order as the images, so that each label meets its own
        // input.
        states.push_back(std::make_shared<NNLossLabels>(
            device, NNSize{1, 1, 1},
            LossDataDescriptor{target, DataLayout::heightWidthFeatureChannels, 1, positions, classes}));
    }
    return states;
}

struct Step {
    // The sum over all label states and windows, not a mean. Values are comparable only between
    // steps with the same heads and batch.
    double loss = 0;
    std::vector<ImageBatch> exported;
};

// Runs the graph once on the windows with the labels bound by their handles.
Step trainingStep(NNGraph& graph, const ImageBatch& input, const std::map<std::string, StateBatch>& bound) {
    std::vector<StateBatch> states;
    // The states have to follow the order of the graph's state nodes, so each is looked up by its
    // handle's label. A label that is not bound makes at() throw.
    for (const auto& node : graph.sourceStateNodes()) states.push_back(bound.at(node->handle()->label()));
    Step step;
    auto buffer =
        run(graph.device(), [&](CommandBuffer& cb) { (void)graph.encodeBatch(cb, {input}, states, &step.exported); });
    EXPECT_EQ(buffer->status(), CommandBufferStatus::completed)
        << (buffer->error() ? buffer->error()->debugDescription() : "");
    // The loss images are read only after the run has ended, one value from each. The four heads
    // with four windows add up 16 values.
    for (const auto& batchOfLabels : states)
        for (const auto& l : batchOfLabels)
            step.loss += valuesOf(*std::static_pointer_cast<NNLossLabels>(l)->lossImage()).front();
    return step;
}

// Returns a copy, so a snapshot taken before training stays as it was while the source's own
// weights change. Both kinds of node descriptor are tried, because the blocks are convolutions and
// the heads fully connected.
std::vector<float> weightsOf(const NNDataSource& source) {
    const ConvolutionWeights* w = nullptr;
    if (auto* c = dynamic_cast<const ConvolutionNodeDescriptor*>(&source)) w = c->weights.get();
    if (auto* f = dynamic_cast<const FullyConnectedNodeDescriptor*>(&source)) w = f->weights.get();
    auto* trained = dynamic_cast<const TrainingConvolutionWeights*>(w);
    EXPECT_NE(trained, nullptr);
    // The expectation above has already recorded the failure. Returning here keeps the null
    // pointer from being used.
    if (!trained) return {};
    // The address is reachable only through a non-const object. The weights are just read.
    auto* mutableWeights = const_cast<TrainingConvolutionWeights*>(trained);
    return std::vector<float>(mutableWeights->addressOfWeights(),
                              mutableWeights->addressOfWeights() + trained->desc()->weightCount());
}

// The labels come in the order of the data sources, so comparing the list checks the order as well
// as the names.
std::vector<std::string> names(const ChordDetectorNN& detector) {
    std::vector<std::string> result;
    for (const auto& s : detector.dataSources()) {
        if (auto* c = dynamic_cast<const ConvolutionNodeDescriptor*>(s.get())) result.push_back(c->conv->label());
        if (auto* f = dynamic_cast<const FullyConnectedNodeDescriptor*>(s.get())) result.push_back(f->conv->label());
    }
    return result;
}

}  // namespace

TEST(ChordClassifierTraining, TheTrainingGraphLearnsAFixedBatchAndSavesWhatTheInferenceGraphReads) {
    auto device = ComputeDevice::withThreadCount(4);
    // Two generators start from the same seed, so that two separate builds can be compared weight
    // by weight. The twin gets no optimizer, as it is only built and never run.
    AnyRandomNumberGenerator rng(LCRNG(7)), same(LCRNG(7));
    ChordDetectorNN detector(device, labelCount, adam(0.01f)), twin(device, labelCount);
    auto graph = detector.createTrainingGraph(rng);
    ASSERT_TRUE(graph.ok()) << graph.error().debugDescription();
    ASSERT_TRUE(twin.createTrainingGraph(same).ok());
    EXPECT_EQ(names(detector),
              (std::vector<std::string>{"conv1", "conv2", "conv3", "conv4", "conv5", "conv6", "conv7", "conv8"}));
    for (std::size_t k = 0; k < 8; ++k)
        EXPECT_EQ(weightsOf(*detector.dataSources()[k]), weightsOf(*twin.dataSources()[k])) << "block " << k + 1;
    // The label count sizes block 8 and its normalisation.
    auto* last = dynamic_cast<ConvolutionNodeDescriptor*>(detector.dataSources().back().get());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->weights->desc()->outputFeatureChannels, labelCount);
    EXPECT_EQ(last->normalizationWeights->featureChannels(), labelCount);
    EXPECT_EQ((*graph)->options() & kernelOptionsSkipAPIValidation, 0u);
    EXPECT_NE((*graph)->options() & kernelOptionsVerbose, 0u);

    const ImageBatch input = windows(device);
    const std::map<std::string, StateBatch> bound{{"Labels", labels(device, labelCount, 1)}};
    // This first loss is the reference for the falling loss below and comes from the initial
    // weights.
    const Step first = trainingStep(**graph, input, bound);
    ASSERT_EQ(first.exported.size(), 1u);
    ASSERT_EQ(first.exported.front().size(), std::size_t(batch));
    EXPECT_EQ(first.exported.front().front()->featureChannels(), labelCount);
    EXPECT_EQ(first.exported.front().front()->width(), 1);
    EXPECT_EQ(first.exported.front().front()->height(), 1);
    double late = 0;
    for (int s = 0; s < 12; ++s) {
        const double loss = trainingStep(**graph, input, bound).loss;
        // Averages the losses of steps 9, 10 and 11, so one uneven step does not decide the
        // result. A first loss of 6 would have to fall below 4.2.
        if (s >= 9) late += loss / 3;
    }
    EXPECT_LT(late, 0.7 * first.loss) << "first " << first.loss;

    TemporaryDirectory saved;
    ASSERT_TRUE(detector.saveWeights(saved.path()).ok());
    for (int k = 1; k <= 8; ++k) {
        EXPECT_TRUE(std::filesystem::exists(saved.path() / (ChordDetectorNN::blockName(k) + ".dat"))) << k;
        EXPECT_TRUE(std::filesystem::exists(saved.path() / (ChordDetectorNN::normalizationName(k) + ".dat"))) << k;
    }
    // A new detector has none of the trained weights in memory, so its answer can come only from
    // the saved files.
    ChordDetectorNN reader(device, labelCount);
    auto inference = reader.createInferenceGraph(saved.path());
    ASSERT_TRUE(inference.ok()) << inference.error().debugDescription();
    ImageBatch out;
    run(device, [&](CommandBuffer& cb) { out = (*inference)->encodeBatch(cb, {{input.front()}}); });
    // Trained to tell the windows apart: window 0 is class 0.
    EXPECT_EQ(oneHotIndex(*out.front()), 0);
}

TEST(ChordClassifierTraining, TheDIFFGraphTrainsItsTrunkThroughFourHeads) {
    auto device = ComputeDevice::withThreadCount(4);
    AnyRandomNumberGenerator rng(LCRNG(11));
    ChordDetectorNN detector(device, labelCount, adam(0.01f));
    // The graph's description goes to the stream passed in, which lets the test compare the text
    // exactly.
    std::ostringstream printed;
    auto graph = detector.createDIFFTrainingGraph(rng, printed);
    ASSERT_TRUE(graph.ok()) << graph.error().debugDescription();
    const std::string text = printed.str();
    EXPECT_EQ(text, "Graph \n" + (*graph)->debugDescription() + "\n");
    EXPECT_EQ(names(detector), (std::vector<std::string>{"conv1", "conv2", "conv3", "conv4", "conv5", "conv6", "conv7",
                                                         "fc1", "fc2", "fc3", "fc4"}));
    // Sources 0 to 6 are the trunk's convolutions, so the heads are at 7 to 10.
    for (std::size_t k = 7; k < 11; ++k)
        EXPECT_NE(dynamic_cast<FullyConnectedNodeDescriptor*>(detector.dataSources()[k].get()), nullptr) << k;

    // Heads see block 7's three positions.
    const ImageBatch input = windows(device);
    // The keys must match the labels of the graph's handles. Only fc1 gets two classes per
    // position, because its outputs are independent of each other. The other heads choose one
    // class out of all.
    const std::map<std::string, StateBatch> bound{{"fc1Labels", labels(device, 12, 3, true)},
                                                  {"fc2Labels", labels(device, 13, 3)},
                                                  {"fc3Labels", labels(device, 13, 3)},
                                                  {"fc4Labels", labels(device, labelCount, 3)}};
    const Step first = trainingStep(**graph, input, bound);
    // All four heads have a loss, but only fc1, fc2 and fc3 export a prediction.
    ASSERT_EQ(first.exported.size(), 3u);
    std::map<std::string, std::shared_ptr<NNImage>> predictions;
    // The exports are found by label and not by position. The map still having three entries shows
    // that the labels differ.
    for (const auto& b : first.exported) predictions[b.front()->label()] = b.front();
    ASSERT_EQ(predictions.size(), 3u);
    const auto fc1 = valuesOf(*predictions.at("fc1"));
    EXPECT_EQ(predictions.at("fc1")->featureChannels(), 12);
    for (float v : fc1) {
        // A sigmoid output lies strictly between 0 and 1, and the classes of a position need not
        // sum to 1.
        EXPECT_GT(v, 0.0f);
        EXPECT_LT(v, 1.0f);
    }
    for (const char* head : {"fc2", "fc3"}) {
        const NNImage& p = *predictions.at(head);
        ASSERT_EQ(p.featureChannels(), 13);
        ASSERT_EQ(p.height(), 3);
        Matrix<float> rows = Matrix<float>::zeros(3, 13);
        // Read as one row per position, so that the sum below runs over the 13 classes of a single
        // position.
        read(p, rows, DataLayout::heightWidthFeatureChannels);
        for (std::ptrdiff_t r = 0; r < 3; ++r) {
            float sum = 0;
            for (std::ptrdiff_t c = 0; c < 13; ++c) sum += rows(r, c);
            EXPECT_NEAR(sum, 1.0f, 1e-5f) << head;
        }
    }
    // Taken after the first step and before the twelve that follow, for the comparison at the end.
    std::vector<float> trunkBefore = weightsOf(*detector.dataSources()[0]);
    double late = 0;
    for (int s = 0; s < 12; ++s) {
        const double loss = trainingStep(**graph, input, bound).loss;
        if (s >= 9) late += loss / 3;
    }
    EXPECT_LT(late, 0.8 * first.loss) << "first " << first.loss;
    // Block 1 is the furthest from the heads. If its weights move, the gradients pass through the
    // whole trunk.
    EXPECT_NE(weightsOf(*detector.dataSources()[0]), trunkBefore);

    TemporaryDirectory saved;
    ASSERT_TRUE(detector.saveWeights(saved.path()).ok());
    for (const char* file : {"conv1.dat", "conv7.dat", "conv7norm.dat", "fc1.dat", "fc2.dat", "fc3.dat", "fc4.dat"})
        EXPECT_TRUE(std::filesystem::exists(saved.path() / file)) << file;
    // This graph has no block 8, since the heads take its place, so saving must not leave files
    // for it.
    EXPECT_FALSE(std::filesystem::exists(saved.path() / "conv8.dat"));
    EXPECT_FALSE(std::filesystem::exists(saved.path() / "conv8norm.dat"));
}
