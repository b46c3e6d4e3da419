// Training graphs: the backward chains of the chord networks' two graph shapes (heads
// joined into a total loss; a convolution stack under one loss node) against finite
// differences of their own losses, with their weights updated through their optimisers.

#include <gtest/gtest.h>

#include <map>

#include "MachineLearningTestSupport.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ImageConversions.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/BatchNormalizationTrainingWeights.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/GraphNodeDescriptors.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/TrainingConvolutionWeights.h"

using namespace ZOLTMIR;
using namespace mltest;

namespace {

// Builds two small training graphs by hand, forward nodes first and then their gradients in
// reverse, and checks the input gradient each graph returns against central differences of its own
// loss. A learning rate of zero keeps the weights fixed, so that the many runs behind one numeric
// gradient all measure the same function. HeadsGraph binds its sources by the labels Named
// supplies and exports its loss; StackGraph takes its labels as states and leaves the loss in
// them. The first test also trains a second graph at a real rate and expects the loss to fall.
struct Named final : NNHandle {
    explicit Named(std::string n) : name(std::move(n)) {}
    std::string label() const override { return name; }
    std::string name;
};

// Advances the shared generator by count draws, so changing a size or the order of calls changes
// all later values of a test.
std::vector<float> randomValues(AnyRandomNumberGenerator& rng, std::size_t count, float low, float high) {
    std::vector<float> values(count);
    for (float& v : values) v = rng.uniform(low, high);
    return values;
}

// Plain gradient descent: without momentum an update depends only on the current gradient and the
// rate, and a rate of 0 leaves the weights where they are.
OptimizerOptions descent(float rate) {
    OptimizerOptions options;
    options.useSGD = true;
    options.sgdMomentum = 0.0f;
    options.learningRate = rate;
    return options;
}

NNCNNLossDescriptor headLoss(NNLossType type, std::ptrdiff_t classes, std::ptrdiff_t steps) {
    auto d = NNCNNLossDescriptor::make(type, NNReductionType::sum);
    // The loss is summed and then scaled by 0.25 / steps, so for 4 steps the factor is 0.0625, a
    // quarter of the mean over the steps.
    d.weight = 1.0f / float(steps) * 0.25f;
    d.labelSmoothing = 0.1f;
    d.numberOfClasses = classes;
    return d;
}

// Heads on a sequence joined into one total loss, with its whole backward chain (the shape
// of the structured chord network's training graph, small).
struct HeadsGraph {
    // The chord head reads the input, the padded root probabilities and the pitch probabilities
    // side by side: 6 + (3 + 1) + 2 = 12 channels.
    static constexpr std::ptrdiff_t T = 4, C = 6, rootClasses = 3, pitchClasses = 2, chordClasses = 5;
    // Kept so that a test can read the weights of each head after the graph has been encoded.
    std::vector<std::shared_ptr<FullyConnectedNodeDescriptor>> heads;
    std::shared_ptr<NNGraph> graph;

    HeadsGraph(const std::shared_ptr<ComputeDevice>& device, WeightsOptimizationContext& context,
               AnyRandomNumberGenerator& rng) {
        // These names are the keys of the test's table of sources, so renaming one here means
        // renaming it there.
        auto input = NNImageNode::make(std::make_shared<Named>("input"));
        auto chordLabel = NNImageNode::make(std::make_shared<Named>("chordLabel"));
        auto chordWeights = NNImageNode::make(std::make_shared<Named>("chordLabelWeights"));
        auto rootLabel = NNImageNode::make(std::make_shared<Named>("rootLabel"));
        auto pitchLabel = NNImageNode::make(std::make_shared<Named>("pitchLabel"));
        // All heads draw their initial weights from the one generator in the order root, pitch,
        // chord, so two graphs built from equal seeds start with equal weights.
        auto weights = [&](const char* name, std::ptrdiff_t in, std::ptrdiff_t out) {
            return TrainingConvolutionWeights::make(device, name, {in, 1, 1, out}, context,
                                                    WeightsInitializing<float>::glorotUniform(), std::nullopt, rng);
        };
        auto root = std::make_shared<FullyConnectedNodeDescriptor>(input, "root", weights("root", C, rootClasses),
                                                                   NeuronType::none);
        auto pitch = std::make_shared<FullyConnectedNodeDescriptor>(input, "pitch", weights("pitch", C, pitchClasses),
                                                                    NeuronType::none);
        auto rootSoftMax = NNSoftMaxNode::make(root->output());
        auto pitchSigmoid = NNNeuronNode::sigmoid(pitch->output());
        // Adds one constant channel after the root probabilities, taking them from 3 to 4, which
        // is the + 1 in the chord head's input size.
        auto padded = NNPadNode::make(rootSoftMax->resultImage(), {0, 0, 0}, {0, 0, 1}, NNImageEdgeMode::constant);
        // The order of this list fixes the order of the gradient parts below: 0 is the input, 1
        // the padded root, 2 the pitch.
        auto stacked = NNConcatenationNode::make({input, padded->resultImage(), pitchSigmoid->resultImage()});
        auto chord = std::make_shared<FullyConnectedNodeDescriptor>(
            stacked->resultImage(), "chord", weights("chord", C + rootClasses + 1 + pitchClasses, chordClasses),
            NeuronType::none);
        heads = {root, pitch, chord};
        auto chordLoss = NNForwardLossNode::make(chord->output(), chordLabel, chordWeights,
                                                 headLoss(NNLossType::softMaxCrossEntropy, chordClasses, T));
        auto rootLoss = NNForwardLossNode::make(root->output(), rootLabel, nullptr,
                                                headLoss(NNLossType::softMaxCrossEntropy, rootClasses, T));
        auto pitchLoss = NNForwardLossNode::make(pitch->output(), pitchLabel, nullptr,
                                                 headLoss(NNLossType::sigmoidCrossEntropy, 0, T));
        auto heads2 = NNAdditionNode::make({rootLoss->resultImage(), pitchLoss->resultImage()});
        auto total = NNAdditionNode::make({heads2->resultImage(), chordLoss->resultImage()});
        total->resultImage()->setHandle(std::make_shared<Named>("totalLoss"));
        // The graph's result is the input gradient, so the loss has to be exported beside it. The
        // test reads it after the command buffer has run.
        total->resultImage()->setImageAllocator(NNImage::defaultAllocator());
        total->resultImage()->setExportFromGraph(true);

        // Backward.
        auto ones = NNInitialGradientNode::make(total->resultImage());
        // An addition hands its gradient to each of its sources, in the order they were given:
        // part 0 belongs to the root and pitch sum, part 1 to the chord loss.
        auto totalParts = total->gradientFiltersWithSource(ones->resultImage());
        auto headParts = heads2->gradientFiltersWithSource(totalParts[0]->resultImage());
        auto chordLossGradient = chordLoss->gradientFilter(totalParts[1]->resultImage());
        auto rootLossGradient = rootLoss->gradientFilter(headParts[0]->resultImage());
        auto pitchLossGradient = pitchLoss->gradientFilter(headParts[1]->resultImage());
        // The chord head comes first on the way back, because the gradient at its input supplies
        // part of what the root and pitch heads receive.
        auto chordGradient = chord->gradientOutput(chordLossGradient->resultImage());
        auto stackParts = stacked->gradientFiltersWithSource(chordGradient->resultImage());
        // Drops the gradient of the added constant channel, going back from 4 channels to the 3 of
        // the soft maximum.
        auto unpadded = padded->gradientFilter(stackParts[1]->resultImage());
        auto throughSoftMax = rootSoftMax->gradientFilter(unpadded->resultImage());
        // The root output feeds both its own loss and, through the soft maximum, the chord head,
        // so its gradient is the sum of both paths. Leaving one out would still give a graph, but
        // a wrong gradient.
        auto rootSum = NNAdditionNode::make({throughSoftMax->resultImage(), rootLossGradient->resultImage()});
        auto rootGradient = root->gradientOutput(rootSum->resultImage());
        auto throughSigmoid = pitchSigmoid->gradientFilter(stackParts[2]->resultImage());
        auto pitchSum = NNAdditionNode::make({throughSigmoid->resultImage(), pitchLossGradient->resultImage()});
        auto pitchGradient = pitch->gradientOutput(pitchSum->resultImage());
        // The input is read by the root head, the pitch head and the concatenation, hence three
        // parts.
        auto inputGradient = NNAdditionNode::make(
            {rootGradient->resultImage(), pitchGradient->resultImage(), stackParts[0]->resultImage()});
        std::string reason;
        graph = NNGraph::make(device, inputGradient->resultImage(), true, &reason);
        // A fatal assertion returns from the function and cannot be used in a constructor, so a
        // failure is only recorded here and the test checks the pointer again before using the
        // graph.
        EXPECT_NE(graph, nullptr) << reason;
    }
};

}  // namespace

TEST(GraphTraining, HeadsJoinedIntoATotalLossGiveTheGradientOfThatLoss) {
    auto device = ComputeDevice::withThreadCount(2);
    AnyRandomNumberGenerator rng(LCRNG(31));
    // Rate 0: each encoding runs the whole training graph, and moving weights would make the
    // differences compare two different functions.
    WeightsOptimizationContext frozen(descent(0.0f));
    HeadsGraph heads(device, frozen, rng);
    ASSERT_NE(heads.graph, nullptr);
    const auto T = HeadsGraph::T;
    // Two sequences; sources bound by their handles.
    std::map<std::string, ImageBatch> sources;
    std::vector<std::vector<float>> inputs;
    for (int n = 0; n < 2; ++n) {
        inputs.push_back(randomValues(rng, std::size_t(T * HeadsGraph::C), -1, 1));
        std::vector<float> chord(std::size_t(T * HeadsGraph::chordClasses), 0.0f),
            root(std::size_t(T * HeadsGraph::rootClasses), 0.0f);
        for (std::ptrdiff_t t = 0; t < T; ++t) {
            // Sets one class per step to 1. The bounds 5 and 3 in these two draws have to match
            // chordClasses and rootClasses.
            chord[std::size_t(t * HeadsGraph::chordClasses + rng.next(5u))] = 1;
            root[std::size_t(t * HeadsGraph::rootClasses + rng.next(3u))] = 1;
        }
        sources["chordLabel"].push_back(
            image(chord, device, {1, T, HeadsGraph::chordClasses}, DataLayout::heightWidthFeatureChannels));
        // Uneven weights between 0.5 and 1.5, so a gradient that ignored them would disagree with
        // the differences.
        sources["chordLabelWeights"].push_back(
            image(randomValues(rng, std::size_t(T * HeadsGraph::chordClasses), 0.5f, 1.5f), device,
                  {1, T, HeadsGraph::chordClasses}, DataLayout::heightWidthFeatureChannels));
        sources["rootLabel"].push_back(
            image(root, device, {1, T, HeadsGraph::rootClasses}, DataLayout::heightWidthFeatureChannels));
        std::vector<float> pitch(std::size_t(T * HeadsGraph::pitchClasses));
        // Each pitch class is on or off independently of the others, which is why this head has a
        // sigmoid loss and not a soft maximum.
        for (float& v : pitch) v = float(rng.next(2u));
        sources["pitchLabel"].push_back(
            image(pitch, device, {1, T, HeadsGraph::pitchClasses}, DataLayout::heightWidthFeatureChannels));
    }
    const auto queue = device->makeCommandQueue();
    // Runs one forward and backward pass on the given inputs, returns the loss and hands back the
    // input gradient. Labels and weights stay bound from above; only the input is replaced.
    auto encode = [&](const std::vector<std::vector<float>>& x, ImageBatch& gradient) {
        ImageBatch input;
        for (const auto& v : x)
            input.push_back(image(v, device, {1, T, HeadsGraph::C}, DataLayout::heightWidthFeatureChannels));
        sources["input"] = input;
        std::vector<ImageBatch> bound;
        // The graph decides the order of its source nodes, so batches are looked up by label. A
        // label without an entry makes at() throw instead of binding the wrong image.
        for (const auto& node : heads.graph->sourceImageNodes()) bound.push_back(sources.at(node->handle()->label()));
        std::vector<ImageBatch> exported;
        run(queue, [&](CommandBuffer& cb) { gradient = heads.graph->encodeBatch(cb, bound, {}, &exported); });
        EXPECT_EQ(exported.size(), 1u);
        double total = 0;
        // Adds up the loss values of the sequences. Changing one input value leaves the other
        // sequence's loss as it was, and it cancels in the difference.
        for (const auto& image : exported.front()) total += valuesOf(*image).front();
        return total;
    };
    ImageBatch gradient;
    encode(inputs, gradient);
    ASSERT_EQ(gradient.size(), 2u);
    for (int n = 0; n < 2; ++n) {
        std::vector<float> numeric;
        for (std::size_t k = 0; k < inputs[std::size_t(n)].size(); ++k) {
            // Both copies start from the unchanged inputs, so exactly one value differs between
            // the two losses. With 24 values in each of two sequences this makes 96 encodings.
            auto plus = inputs, minus = inputs;
            plus[std::size_t(n)][k] += 1e-2f;
            minus[std::size_t(n)][k] -= 1e-2f;
            ImageBatch unused;
            // Central difference: the values lie 1e-2 to either side, so the distance is 2e-2.
            // Taking both sides cancels the second-order error a one-sided difference would have.
            numeric.push_back(float((encode(plus, unused) - encode(minus, unused)) / 2e-2));
        }
        expectRelativelyNear(valuesOf(*gradient[std::size_t(n)]), numeric, 2e-2, "input gradient " + std::to_string(n));
    }

    // With a rate, every head's weights move, and the loss of the batch goes down.
    AnyRandomNumberGenerator again(LCRNG(31));
    WeightsOptimizationContext learning(descent(0.5f));
    HeadsGraph trained(device, learning, again);
    auto weightsOf = [](const FullyConnectedNodeDescriptor& d) {
        auto w = std::dynamic_pointer_cast<TrainingConvolutionWeights>(d.weights);
        // Copies the values out, so what is stored before training does not change when the
        // weights are updated.
        return std::vector<float>(w->addressOfWeights(), w->addressOfWeights() + w->desc()->weightCount());
    };
    std::vector<std::vector<float>> before;
    for (const auto& h : trained.heads) before.push_back(weightsOf(*h));
    // encode looks up heads.graph at each call, so exchanging the pointers makes it run the
    // learning graph. The heads of trained stay in place and still own the weights that graph
    // updates.
    std::swap(heads.graph, trained.graph);
    // The loss belongs to the forward pass, which comes before the update of the same run, so this
    // is the loss at the initial weights.
    const double first = encode(inputs, gradient);
    for (int step = 0; step < 5; ++step) encode(inputs, gradient);
    // This run reports the loss after six updates, the one from the first measurement and five
    // from the loop, and asks for a fall of more than a tenth.
    EXPECT_LT(encode(inputs, gradient), 0.9 * first);
    for (std::size_t h = 0; h < trained.heads.size(); ++h) EXPECT_NE(weightsOf(*trained.heads[h]), before[h]) << h;
}

namespace {

// A convolution stack under one loss node: convolution, batch normalisation with batch
// statistics and a rectifier, a maximum pool, dropout, a linear convolution and an average
// pool (the shape of the frame-wise chord classifier's training graph, small).
struct StackGraph {
    std::shared_ptr<ConvolutionNodeDescriptor> first, second;
    // Held so that the test can compare the graph's source state with the labels this node
    // expects.
    std::shared_ptr<NNLossNode> loss;
    std::shared_ptr<NNGraph> graph;

    StackGraph(const std::shared_ptr<ComputeDevice>& device, WeightsOptimizationContext& context,
               AnyRandomNumberGenerator& rng, std::ptrdiff_t classes) {
        auto input = NNImageNode::make();
        auto glorot = WeightsInitializing<float>::glorotUniform();
        // Takes 1 channel to 3 with a 3 by 3 kernel and padding that keeps the size, so the 6 by 4
        // test image stays 6 by 4. The normalisation must have the same 3 channels.
        first = std::make_shared<ConvolutionNodeDescriptor>(
            input, "conv1",
            TrainingConvolutionWeights::make(device, "conv1", {1, 3, 3, 3}, context, glorot, std::nullopt, rng),
            BatchNormalizationTrainingWeights::make(device, "conv1norm", 3, context), PaddingPolicy::same(), false);
        // Three wide and one high with equal strides: 6 by 4 becomes 2 by 4.
        auto pool = NNPoolingNode::maximum(first->output(), 3, 1, 3, 1);
        // A keep probability of 1 passes every value, so the node and its gradient are part of the
        // chain without random masks that would make two losses incomparable.
        auto dropout = NNDropoutNode::make(pool->resultImage(), 1.0f);
        second = std::make_shared<ConvolutionNodeDescriptor>(
            dropout->resultImage(), "conv2",
            TrainingConvolutionWeights::make(device, "conv2", {3, 1, 1, classes}, context, glorot, std::nullopt, rng),
            nullptr, PaddingPolicy::validOnly(), true);
        // Pools the remaining 2 by 4 to a single position per class, which has to agree with the 1
        // by 1 labels of the test.
        auto average = NNPoolingNode::average(second->output(), 2, 4, 2, 4);
        auto d = NNCNNLossDescriptor::make(NNLossType::softMaxCrossEntropy, NNReductionType::mean);
        d.labelSmoothing = 0.1f;
        d.numberOfClasses = classes;
        loss = NNLossNode::make(average->resultImage(), d);
        // The loss node's result is already the gradient of the loss, so this chain needs no
        // initial gradient of ones.
        auto back = average->gradientFilter(loss->resultImage());
        auto g = second->gradientOutput(back->resultImage());
        g = dropout->gradientFilter(g->resultImage());
        g = pool->gradientFilter(g->resultImage());
        // The last step goes back through the rectifier, normalisation and convolution of the
        // first stage, and its result is the gradient at the graph's input.
        g = first->gradientOutput(g->resultImage());
        std::string reason;
        graph = NNGraph::make(device, g->resultImage(), false, &reason);
        EXPECT_NE(graph, nullptr) << reason;
    }
};

}  // namespace

TEST(GraphTraining, AConvolutionStackUnderALossNodeGivesTheGradientOfItsLoss) {
    auto device = ComputeDevice::withThreadCount(3);
    const std::ptrdiff_t W = 6, H = 4, classes = 3, N = 3;
    AnyRandomNumberGenerator rng(LCRNG(8));
    WeightsOptimizationContext frozen(descent(0.0f));
    StackGraph stack(device, frozen, rng, classes);
    ASSERT_NE(stack.graph, nullptr);
    ASSERT_EQ(stack.graph->sourceStateNodes().size(), 1u);
    // The labels are the one state the caller has to supply, which is why encodeBatch below gets a
    // single state batch.
    EXPECT_EQ(stack.graph->sourceStateNodes().front(), stack.loss->inputLabels());
    // The input is read by the first convolution and its gradient.
    EXPECT_EQ(stack.graph->readCountForSourceImageAtIndex(0), 2u);
    std::vector<std::vector<float>> inputs;
    StateBatch labels;
    for (std::ptrdiff_t n = 0; n < N; ++n) {
        inputs.push_back(randomValues(rng, std::size_t(W * H), -2, 2));
        std::vector<float> target(std::size_t(classes), 0.0f);
        // With three images and three classes each class is the target once.
        target[std::size_t(n % classes)] = 1;
        labels.push_back(std::make_shared<NNLossLabels>(
            device, NNSize{1, 1, 1},
            LossDataDescriptor{target, DataLayout::heightWidthFeatureChannels, 1, 1, classes}));
    }
    const auto queue = device->makeCommandQueue();
    // Does the work of one caller's pass: fills temporary inputs, encodes the graph, copies the
    // gradients out and returns the loss read from the labels.
    auto encode = [&](const std::vector<std::vector<float>>& x, ImageBatch& gradient) {
        auto buffer = run(queue, [&](CommandBuffer& cb) {
            ImageBatch input;
            // Temporary inputs, raised for the graph's reads as a caller does.
            for (const auto& v : x) {
                auto image =
                    NNImage::makeTemporary(cb, ImageDescriptor::make(ImageFeatureChannelFormat::float32, W, H, 1));
                // Encoded ahead of the graph so that the values are in place when it reads them.
                // The image and its values are captured by value, so the step holds its own
                // copies.
                cb.encode([image, v] { writeImageFloats(*image, v.data(), DataLayout::heightWidthFeatureChannels); });
                input.push_back(image);
            }
            // A temporary image starts with one read. The graph makes two, so the count goes up by
            // 2 - 1 = 1.
            imageBatchIncrementReadCount(input, std::ptrdiff_t(stack.graph->readCountForSourceImageAtIndex(0)) - 1);
            gradient = stack.graph->encodeBatch(cb, {input}, {labels});
            // Zero means that the graph accounted for exactly the reads announced: a larger count
            // would leave the temporary image's storage held.
            for (const auto& image : input) EXPECT_EQ(image->readCount(), 0);
            // Keep the results past the buffer's end.
            auto kept = std::make_shared<ImageBatch>();
            for (const auto& g : gradient) {
                auto copy = NNImage::make(device, g->descriptor());
                // Copies the raw storage, 4 bytes per float element, into an image of the same
                // descriptor that is not temporary.
                cb.encode(
                    [g, copy] { std::memcpy(copy->storage(), g->storage(), 4 * std::size_t(g->elementsPerImage())); });
                kept->push_back(copy);
            }
            // Gives up the one remaining read of the temporary results, and only after the copies
            // are encoded, since their storage may be reused from then on.
            imageBatchIncrementReadCount(gradient, -1);
            gradient = *kept;
        });
        EXPECT_EQ(buffer->status(), CommandBufferStatus::completed);
        double total = 0;
        // The loss is left in the labels' own images, which the next encoding writes again, so it
        // is read before returning.
        for (const auto& l : labels) total += valuesOf(*std::static_pointer_cast<NNLossLabels>(l)->lossImage()).front();
        return total;
    };
    ImageBatch gradient;
    encode(inputs, gradient);
    ASSERT_EQ(gradient.size(), std::size_t(N));
    for (std::ptrdiff_t n = 0; n < N; ++n) {
        std::vector<float> numeric;
        for (std::size_t k = 0; k < inputs[std::size_t(n)].size(); ++k) {
            auto plus = inputs, minus = inputs;
            // A smaller step than for the heads, because the maximum pool and the rectifier have
            // kinks and a wide step is more likely to cross one.
            plus[std::size_t(n)][k] += 2e-3f;
            minus[std::size_t(n)][k] -= 2e-3f;
            ImageBatch unused;
            // Batch statistics tie the images together: changing one value shifts the normalised
            // values of all three, so the difference has to be taken over the loss of the whole
            // batch.
            numeric.push_back(float((encode(plus, unused) - encode(minus, unused)) / 4e-3));
        }
        expectRelativelyNear(valuesOf(*gradient[std::size_t(n)]), numeric, 3e-2, "input gradient " + std::to_string(n));
    }
    // The normalisation's running statistics moved toward the batches' (the rate is 0, the
    // statistics are not the optimiser's).
    auto norm = std::dynamic_pointer_cast<BatchNormalizationTrainingWeights>(stack.first->normalizationWeights);
    // Channel 0 of the running mean must have left zero.
    EXPECT_NE(norm->pointerToMean()[0], 0.0f);
}
