/*
 * Builds inference graphs from weight files and training graphs from freshly initialised weights,
 * over the same sequence of convolution blocks. The private createInferenceGraph chains blocks by
 * moving one image node forward, and the two public inference builders differ only in the block
 * count they pass to it. The training builders take a Trunk from trainingTrunk, attach losses to
 * its output, and run the gradients back to the input through Trunk::gradient. They also replace
 * dataSources_, the list that synchronising, saving and loading walk, so those calls do nothing
 * until a training graph has been built.
 */
#include "ZOLTMusicInformationRetrieval/ChordDetection/ChordDetectorNN.h"

#include "ZOLTMusicInformationRetrieval/ChordDetection/Handle.h"
#include "ZOLTMusicInformationRetrieval/ChordDetection/InferenceGraphs.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/BatchNormalizationLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/BatchNormalizationTrainingWeights.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/GraphNodeDescriptors.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/InferenceConvolutionWeights.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/TrainingConvolutionWeights.h"

namespace ZOLTMIR {

// The trainable weights of each training graph are made with this one context, so a null argument
// is replaced here and trainingTrunk can dereference it unchecked.
ChordDetectorNN::ChordDetectorNN(std::shared_ptr<ComputeDevice> device, std::ptrdiff_t labelCount,
                                 std::shared_ptr<WeightsOptimizationContext> optimizationContext)
    : device_(std::move(device)),
      labelCount_(labelCount),
      optimizationContext_(optimizationContext ? std::move(optimizationContext)
                                               : std::make_shared<WeightsOptimizationContext>()) {}

// The name labels the block's node and is also the stem of its weight file, so changing it would
// leave existing weight directories unreadable.
std::string ChordDetectorNN::blockName(int k) {
    return "conv" + std::to_string(k);
}
std::string ChordDetectorNN::normalizationName(int k) {
    return blockName(k) + "norm";
}

std::shared_ptr<NNPoolingNode> averagePool(const std::shared_ptr<NNImageNode>& source) {
    // Tile and stride are equal, so tiles do not overlap and no position is averaged twice.
    auto pool = NNPoolingNode::average(source, 13, 3, 13, 3);
    // A window whose last block is smaller than a tile still gives one position: the
    // positions inside the image are averaged.
    pool->setPaddingPolicy(NNDefaultPadding::make(paddingMethodSizeSame));
    return pool;
}

void setValidatingVerboseOptions(NNGraph& graph) {
    // Both calls start from the options the graph has at that moment, so its other bits stay as
    // they were and the second call keeps the first one's change.
    graph.setOptions(graph.options() & ~unsigned(kernelOptionsSkipAPIValidation));
    graph.setOptions(graph.options() | unsigned(kernelOptionsVerbose));
}

// `blocks` is 7 or 8. It also decides whether a soft-max follows the average pool and which list
// receives the descriptors. That list is assigned after the graph has been made, so an early error
// return leaves the detector unchanged.
Platform::Result<std::shared_ptr<NNGraph>> ChordDetectorNN::createInferenceGraph(
    const std::filesystem::path& weightsDirectoryURL, int blocks) {
    std::vector<std::shared_ptr<NNDataSource>> descriptors;
    // The first image node is the graph's input; from here on `current` is the output of the last
    // node added.
    std::shared_ptr<NNImageNode> current = NNImageNode::make();
    auto block = [&](int k, const std::shared_ptr<NNPadding>& padding) -> Platform::Status {
        // Block 8 gives label scores, which may be negative; a ReLU would cut those to zero before
        // the averaging and the soft-max.
        const bool linear = k == 8;
        const auto neuron = linear ? NNNeuronDescriptor::make(NeuronType::linear, 1.0f, 0.0f)
                                   : NNNeuronDescriptor::make(NeuronType::reLU, 0.0f);
        auto weights = InferenceConvolutionWeights::make(device_, blockName(k), neuron, weightsDirectoryURL);
        if (!weights) return weights.error();
        auto normalization = BatchNormalizationInferenceWeights::make(normalizationName(k), weightsDirectoryURL);
        if (!normalization) return normalization.error();
        auto descriptor = std::make_shared<ConvolutionNodeDescriptor>(current, blockName(k), *weights, *normalization,
                                                                      padding, linear);
        // Reached only when both weight files were read, so the chain and the descriptor list
        // advance together.
        current = descriptor->output();
        descriptors.push_back(descriptor);
        return {};
    };
    // Image nodes do not own the filter that produces them: the pools live here until the
    // block after them holds them.
    std::vector<std::shared_ptr<NNFilterNode>> pools;
    // Valid-only padding drops an incomplete tile at the edge: 100 positions along the pooled side
    // become 33.
    auto maxPool = [&] {
        auto pool = NNPoolingNode::maximum(current, 3, 1, 3, 1);
        pool->setPaddingPolicy(PaddingPolicy::validOnly());
        current = pool->resultImage();
        pools.push_back(pool);
    };
    for (int k = 1; k <= 4; ++k)
        if (auto s = block(k, PaddingPolicy::same()); !s) return s.error();
    maxPool();
    for (int k = 5; k <= 6; ++k)
        if (auto s = block(k, PaddingPolicy::validOnly()); !s) return s.error();
    maxPool();
    // Runs once for the learned representation (block 7) and twice for the classifier (blocks 7
    // and 8).
    for (int k = 7; k <= blocks; ++k)
        if (auto s = block(k, PaddingPolicy::validOnly()); !s) return s.error();
    std::shared_ptr<NNFilterNode> last = averagePool(current);
    // The scores are averaged over the positions first and turned into probabilities afterwards;
    // averaging probabilities would give other values.
    if (blocks == 8) last = NNSoftMaxNode::make(last->resultImage());

    auto graph = makeGraph(device_, last->resultImage(), true);
    if (!graph) return graph.error();
    setValidatingVerboseOptions(**graph);
    (blocks == 8 ? inferenceSources_ : representationSources_) = std::move(descriptors);
    return *graph;
}

Platform::Result<std::shared_ptr<NNGraph>> ChordDetectorNN::createLearnedRepresentationGraph(
    const std::filesystem::path& weightsDirectoryURL) {
    return createInferenceGraph(weightsDirectoryURL, 7);
}

Platform::Result<std::shared_ptr<NNGraph>> ChordDetectorNN::createInferenceGraph(
    const std::filesystem::path& weightsDirectoryURL) {
    return createInferenceGraph(weightsDirectoryURL, 8);
}

// ---- training graphs

namespace {

// Channel counts and kernel size of one block. Pools and dropouts keep the channel count, so a
// block's `outputs` must equal the next block's `inputs`; block 4 gives the 32 channels that block
// 5 reads.
struct BlockPlan {
    std::ptrdiff_t inputs, kernelWidth, kernelHeight, outputs;
};

// Block k's metrics; block 8 has one output per label.
BlockPlan blockPlan(int k, std::ptrdiff_t labelCount) {
    static constexpr BlockPlan plan[7] = {{1, 3, 3, 32},  {32, 3, 3, 32}, {32, 3, 3, 32},  {32, 3, 3, 32},
                                          {32, 3, 3, 64}, {64, 3, 3, 64}, {64, 12, 9, 128}};
    // k must be 1 to 8. Blocks 1 to 7 sit at index k - 1, so block 7 reads plan[6] and gives 128
    // channels, the number block 8 takes in.
    return k == 8 ? BlockPlan{128, 1, 1, labelCount} : plan[k - 1];
}

// The class count is what the smoothing is spread over. By the usual rule, 13 classes give each
// class 0.1 / 13, about 0.008, and the true class about 0.908 in place of 1.
NNCNNLossDescriptor softMaxLoss(std::ptrdiff_t classes) {
    auto d = NNCNNLossDescriptor::make(NNLossType::softMaxCrossEntropy, NNReductionType::mean);
    d.labelSmoothing = 0.1f;
    d.numberOfClasses = classes;
    return d;
}

// The handle is how a caller tells several exported images apart, so names must differ within one
// graph.
void exportImage(const std::shared_ptr<NNImageNode>& image, const std::string& name) {
    image->setHandle(std::make_shared<Handle>(name));
    image->setImageAllocator(NNImage::defaultAllocator());
    image->setExportFromGraph(true);
}

// The name "fc1" gives a loss labelled "fc1Loss" and a label input with the handle "fc1Labels";
// callers bind labels by that handle, so renaming a head breaks the binding.
std::shared_ptr<NNLossNode> lossNode(const std::shared_ptr<NNImageNode>& source, const NNCNNLossDescriptor& descriptor,
                                     const std::string& name) {
    auto loss = NNLossNode::make(source, descriptor);
    loss->setLabel(name + "Loss");
    loss->inputLabels()->setHandle(std::make_shared<Handle>(name + "Labels"));
    return loss;
}

}  // namespace

// Blocks 1 to `blocks` with trainable weights, and the backward chain from their output
// down to the input, built on demand.
struct ChordDetectorNN::Trunk {
    // Zero-based: blocks[0] is block 1. The indices in afterBlock count the same way.
    std::vector<std::shared_ptr<ConvolutionNodeDescriptor>> blocks;
    std::vector<std::shared_ptr<NNFilterNode>> between;  // pools and dropouts, in order
    // The result of the last node added, be it block, pool or dropout; the graph's input while
    // there is none.
    std::shared_ptr<NNImageNode> output;

    // The gradient with respect to the input from the gradient of the output.
    std::shared_ptr<NNGradientFilterNode> gradient(const std::shared_ptr<NNImageNode>& outputGradient) const {
        // `g` is the gradient with respect to the output of the node visited next.
        std::shared_ptr<NNImageNode> g = outputGradient;
        std::shared_ptr<NNGradientFilterNode> last;
        // Walk back: after block k come the nodes recorded behind it.
        std::size_t pending = between.size();
        for (std::size_t b = blocks.size(); b-- > 0;) {
            // With eight blocks afterBlock is {3, 3, 5, 5, 6}. b = 7 takes no extra node, b = 6
            // takes the dropout after block 7, and b = 5 takes the dropout and then the pool after
            // block 6, the reverse of the forward order.
            while (pending > 0 && afterBlock[pending - 1] == b) {
                last = between[--pending]->gradientFilter(g);
                g = last->resultImage();
            }
            last = blocks[b]->gradientOutput(g);
            g = last->resultImage();
        }
        // The gradient node of block 1, or null for a trunk without blocks.
        return last;
    }
    // Has one entry for each node of `between` and never decreases; the backward walk relies on
    // both.
    std::vector<std::size_t> afterBlock;  // the block index each node of `between` follows
};

// Builds the forward part only. The convolutions draw from `rng` as the loop reaches them, so
// changing the order of the blocks changes the initial weights a given generator state produces.
ChordDetectorNN::Trunk ChordDetectorNN::trainingTrunk(AnyRandomNumberGenerator& rng, int blocks) {
    Trunk trunk;
    trunk.output = NNImageNode::make();
    const auto glorot = WeightsInitializing<float>::glorotUniform();
    // Call it only once the block has been pushed, because it records the index of the last block.
    // `between` also keeps the node alive for the backward walk.
    const auto after = [&](std::shared_ptr<NNFilterNode> node) {
        trunk.output = node->resultImage();
        trunk.between.push_back(std::move(node));
        trunk.afterBlock.push_back(trunk.blocks.size() - 1);
    };
    for (int k = 1; k <= blocks; ++k) {
        const BlockPlan p = blockPlan(k, labelCount_);
        auto weights = TrainingConvolutionWeights::make(device_, blockName(k),
                                                        {p.inputs, p.kernelWidth, p.kernelHeight, p.outputs},
                                                        *optimizationContext_, glorot, std::nullopt, rng);
        auto normalization =
            BatchNormalizationTrainingWeights::make(device_, normalizationName(k), p.outputs, *optimizationContext_);
        // Padding and the linear last block mirror createInferenceGraph; if they differed, the
        // same weights would compute another function there. With unit strides, a 120 × 13 input
        // shrinks to 1 × 1 by block 7: 120 → 40 → 36 → 12 → 1 and 13 → 9 → 1.
        auto block = std::make_shared<ConvolutionNodeDescriptor>(
            trunk.output, blockName(k), weights, normalization,
            k <= 4 ? PaddingPolicy::same() : PaddingPolicy::validOnly(), k == 8);
        trunk.output = block->output();
        trunk.blocks.push_back(block);
        if (k == 4 || k == 6) {
            auto pool = NNPoolingNode::maximum(trunk.output, 3, 1, 3, 1);
            pool->setPaddingPolicy(PaddingPolicy::validOnly());
            after(pool);
        }
        // The block number serves as the seed, so the dropouts do not share one. A trunk of seven
        // blocks has none after block 7.
        if (k == 4 || k == 6 || (k == 7 && blocks == 8))
            after(NNDropoutNode::make(trunk.output, 0.5f, std::uint64_t(k)));
    }
    return trunk;
}

Platform::Result<std::shared_ptr<NNGraph>> ChordDetectorNN::createTrainingGraph(AnyRandomNumberGenerator& rng) {
    Trunk trunk = trainingTrunk(rng, 8);
    // Block 7 leaves fewer positions than a 13 × 3 tile: the pool of the inference graph,
    // which averages the positions there are.
    auto average = averagePool(trunk.output);
    // These are averaged scores, not probabilities: the soft-max is part of the loss. The highest
    // score still marks the most probable label.
    exportImage(average->resultImage(), "predictions");
    auto loss = lossNode(average->resultImage(), softMaxLoss(labelCount_), "");
    // The average pool is not part of the trunk, so its gradient step comes before the trunk's
    // backward walk.
    auto backward = average->gradientFilter(loss->resultImage());
    auto inputGradient = trunk.gradient(backward->resultImage());

    // Drops the sources of an earlier training graph; saving and loading act on these blocks from
    // now on.
    dataSources_.assign(trunk.blocks.begin(), trunk.blocks.end());
    // The gradient at the input is the end of the backward chain, so a graph made from it takes in
    // the forward blocks, the loss and the gradient nodes.
    auto graph = makeGraph(device_, inputGradient->resultImage(), false);
    if (!graph) return graph.error();
    setValidatingVerboseOptions(**graph);
    return *graph;
}

Platform::Result<std::shared_ptr<NNGraph>> ChordDetectorNN::createDIFFTrainingGraph(AnyRandomNumberGenerator& rng,
                                                                                    std::ostream& out) {
    Trunk trunk = trainingTrunk(rng, 7);
    const auto glorot = WeightsInitializing<float>::glorotUniform();
    const std::ptrdiff_t trunkChannels = blockPlan(7, labelCount_).outputs;
    // The heads keep the image size, so their outputs can be stacked with the trunk's output
    // position by position. They draw weights after the trunk, in the order fc1 to fc4.
    const auto head = [&](const char* name, const std::shared_ptr<NNImageNode>& input, std::ptrdiff_t inputs,
                          std::ptrdiff_t outputs) {
        auto weights = TrainingConvolutionWeights::make(device_, name, {inputs, 12, 9, outputs}, *optimizationContext_,
                                                        glorot, std::nullopt, rng);
        return std::make_shared<FullyConnectedNodeDescriptor>(input, name, weights, NeuronType::linear);
    };
    auto fc1 = head("fc1", trunk.output, trunkChannels, 12);
    auto fc1Sigmoid = NNNeuronNode::sigmoid(fc1->output());
    // The loss reads the raw output because sigmoid cross entropy applies the sigmoid itself;
    // fc1Sigmoid serves the stacking and the export. The same split holds for the soft-max of fc2
    // and fc3.
    auto fc1Loss = lossNode(fc1->output(),
                            NNCNNLossDescriptor::make(NNLossType::sigmoidCrossEntropy, NNReductionType::mean), "fc1");
    auto fc2 = head("fc2", trunk.output, trunkChannels, 13);
    auto fc2SoftMax = NNSoftMaxNode::make(fc2->output());
    auto fc2Loss = lossNode(fc2->output(), softMaxLoss(13), "fc2");
    auto fc3 = head("fc3", trunk.output, trunkChannels, 13);
    auto fc3SoftMax = NNSoftMaxNode::make(fc3->output());
    auto fc3Loss = lossNode(fc3->output(), softMaxLoss(13), "fc3");
    // The order of the sources fixes the meaning of parts[0] to parts[3] below.
    auto stacked = NNConcatenationNode::make(
        {trunk.output, fc1Sigmoid->resultImage(), fc2SoftMax->resultImage(), fc3SoftMax->resultImage()});
    // 128 + 12 + 13 + 13 = 166 input channels.
    auto fc4 = head("fc4", stacked->resultImage(), trunkChannels + 12 + 13 + 13, labelCount_);
    auto fc4Loss = lossNode(fc4->output(), softMaxLoss(labelCount_), "fc4");

    // The backward pass starts at fc4, since its loss also sends gradients into the three other
    // heads through their predictions.
    auto fc4Gradient = fc4->gradientOutput(fc4Loss->resultImage());
    auto parts = stacked->gradientFiltersWithSource(fc4Gradient->resultImage());
    auto throughSigmoid = fc1Sigmoid->gradientFilter(parts[1]->resultImage());
    auto throughSoftMax2 = fc2SoftMax->gradientFilter(parts[2]->resultImage());
    auto throughSoftMax3 = fc3SoftMax->gradientFilter(parts[3]->resultImage());
    // An auxiliary head affects two losses, its own and fc4's, so the two gradients are added
    // before they pass through the head's weights.
    const auto headGradient = [](const FullyConnectedNodeDescriptor& fc, const std::shared_ptr<NNFilterNode>& through,
                                 const std::shared_ptr<NNLossNode>& loss) {
        auto sum = NNAdditionNode::make({through->resultImage(), loss->resultImage()});
        return fc.gradientOutput(sum->resultImage());
    };
    auto fc3Gradient = headGradient(*fc3, throughSoftMax3, fc3Loss);
    auto fc2Gradient = headGradient(*fc2, throughSoftMax2, fc2Loss);
    auto fc1Gradient = headGradient(*fc1, throughSigmoid, fc1Loss);
    // Four nodes read the trunk's output: the three heads and, through the stack, fc4. Leaving out
    // a term would train the trunk without that path.
    auto trunkSum = NNAdditionNode::make(
        {fc1Gradient->resultImage(), fc2Gradient->resultImage(), fc3Gradient->resultImage(), parts[0]->resultImage()});
    auto inputGradient = trunk.gradient(trunkSum->resultImage());

    exportImage(fc1Sigmoid->resultImage(), "fc1");
    exportImage(fc2SoftMax->resultImage(), "fc2");
    exportImage(fc3SoftMax->resultImage(), "fc3");
    dataSources_.assign(trunk.blocks.begin(), trunk.blocks.end());
    // The list ends up as blocks 1 to 7 followed by fc1 to fc4, eleven sources in all.
    for (const auto& fc : {fc1, fc2, fc3, fc4}) dataSources_.push_back(fc);
    auto graph = makeGraph(device_, inputGradient->resultImage(), false);
    if (!graph) return graph.error();
    setValidatingVerboseOptions(**graph);
    out << "Graph \n" << (*graph)->debugDescription() << "\n";
    return *graph;
}

// Nothing here commits the buffer or waits for it; that is left to the caller.
void ChordDetectorNN::synchronizeResources(CommandBuffer& commandBuffer) {
    for (const auto& source : dataSources_) source->synchronize(commandBuffer);
}

// Sources ahead of a failing one have already been written, so an error can leave the directory
// partly updated. An empty list counts as success.
Platform::Status ChordDetectorNN::saveWeights(const std::filesystem::path& directory) {
    for (const auto& source : dataSources_)
        if (auto status = source->saveWeights(directory); !status) return status;
    return {};
}

// On an error the sources before the failing one keep the weights they have just loaded.
Platform::Status ChordDetectorNN::loadWeights(const std::filesystem::path& directory) {
    for (const auto& source : dataSources_)
        if (auto status = source->loadWeights(directory); !status) return status;
    return {};
}

}  // namespace ZOLTMIR
