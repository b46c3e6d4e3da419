/*
 * Builds and encodes the training side of the chord networks: per-frame targets, the front end
 * layers, and graphs that hold the output heads, their losses and the hand-wired backward path. A
 * structured pass runs the front end forward, gives its features and the labels to the graph, and
 * receives the gradient for those features, which then goes back through the front end. Graph
 * inputs and exported results are matched by name, so the strings in the graph makers and in the
 * encode methods must agree. Weight creation draws from the caller's random generator, which makes
 * construction order part of the result.
 */
#include "ZOLTMusicInformationRetrieval/ChordDetection/TrainingChordNetworks.h"

#include <map>
#include <string>

#include "ZOLTMusicInformationRetrieval/ChordDetection/Handle.h"
#include "ZOLTMusicInformationRetrieval/ChordDetection/InferenceGraphs.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/BatchNormalizationLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/BidirectionalTrainingGRU.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/CNNLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ConvolutionLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/GraphNodeDescriptors.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/TrainingConvolutionWeights.h"

namespace ZOLTMIR {

namespace {

constexpr std::ptrdiff_t featureChannels = 256;
// Root and bass have twelve pitch classes plus index 12 for no chord. The 24 pitch outputs are two
// halves: 0 to 11 for the notes of the chord, 12 to 23 for its bass.
constexpr std::ptrdiff_t rootClasses = 13, pitchClasses = 24, bassClasses = 13;
// Root and bass probabilities get zero channels up to a multiple of four, as in the
// inference graph.
constexpr std::ptrdiff_t headPadding = 3;

std::shared_ptr<TrainingConvolutionWeights> headWeights(const std::shared_ptr<ComputeDevice>& device,
                                                        const std::string& name, std::ptrdiff_t inputs,
                                                        std::ptrdiff_t outputs, WeightsOptimizationContext& context,
                                                        AnyRandomNumberGenerator& rng) {
    // A 1 × 1 kernel over the input channels acts as a fully connected layer at each position. It
    // has no activation, because the losses read the raw outputs and softmax or sigmoid are
    // separate nodes.
    return TrainingConvolutionWeights::make(device, name, {inputs, 1, 1, outputs}, context,
                                            WeightsInitializing<float>::glorotUniform(),
                                            NNNeuronDescriptor::make(NeuronType::none), rng);
}

void exportAs(const std::shared_ptr<NNImageNode>& image, const std::string& name) {
    // The handle is the name by which encodeTrainingBatch finds the batch again; the default
    // allocator makes it an ordinary image that can still be read after the graph has run.
    image->setHandle(Handle::make(name));
    image->setImageAllocator(NNImage::defaultAllocator());
    image->setExportFromGraph(true);
}

// The graph's source batches in its own order, found by their handles.
std::vector<ImageBatch> boundSources(const NNGraph& graph, const std::map<std::string, ImageBatch>& byName) {
    std::vector<ImageBatch> sources;
    // encodeBatch takes its sources by position, and the graph decides that order, so the map is
    // looked up in the order of the graph's nodes.
    for (const auto& node : graph.sourceImageNodes()) {
        PLATFORM_ASSERT(node->handle() != nullptr);
        // at throws if the graph has a source that the caller did not name; an entry the graph
        // does not use is ignored.
        sources.push_back(byName.at(node->handle()->label()));
    }
    return sources;
}

// The features may be temporary images, read once per reader of the graph; the labels are
// the callers' own images.
void raiseInputReadCount(const NNGraph& graph, const std::vector<ImageBatch>& sources) {
    // One read is already counted, so only the further ones are added: a source the graph reads 5
    // times is raised by 4, and one it reads once by 0.
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const auto& handle = graph.sourceImageNodes()[i]->handle();
        if (handle->label() == "gruInput" || handle->label() == "input")
            imageBatchIncrementReadCount(sources[i], std::ptrdiff_t(graph.readCountForSourceImageAtIndex(i)) - 1);
    }
}

ImageBatch labelImages(const LossLabelsBatch& labels) {
    ImageBatch images;
    for (const auto& l : labels) images.push_back(l->labelsImage());
    return images;
}

ImageBatch weightImages(const LossLabelsBatch& labels) {
    ImageBatch images;
    for (const auto& l : labels) {
        // Only the chord labels of the structured graph come through here, and the chord loss
        // there needs a weights image for each of them.
        PLATFORM_ASSERT(l->weightsImage() != nullptr);
        images.push_back(l->weightsImage());
    }
    return images;
}

Platform::Status saveAll(const std::vector<std::shared_ptr<NNDataSource>>& sources,
                         const std::filesystem::path& directory) {
    for (const auto& s : sources)
        if (auto status = s->saveWeights(directory); !status) return status;
    return {};
}

Platform::Status loadAll(const std::vector<std::shared_ptr<NNDataSource>>& sources,
                         const std::filesystem::path& directory) {
    for (const auto& s : sources)
        if (auto status = s->loadWeights(directory); !status) return status;
    return {};
}

}  // namespace

// ---- targets --------------------------------------------------------------------

StructuredFrameTargets structuredTargets(const QualityChordLabeling& labeling, std::int64_t label,
                                         std::optional<std::int64_t> bass) {
    const std::int64_t labels = labeling.labelCount();
    PLATFORM_ASSERT(label >= 0 && label < labels);
    PLATFORM_ASSERT(!bass || (*bass >= 0 && *bass < 12));
    StructuredFrameTargets targets;
    targets.chord.assign(std::size_t(labels), 0.0f);
    targets.chord[std::size_t(label)] = 1.0f;
    targets.chordWeights.assign(std::size_t(labels), 1.0f);
    targets.root.assign(std::size_t(rootClasses), 0.0f);
    targets.bass.assign(std::size_t(bassClasses), 0.0f);
    targets.pitch.assign(std::size_t(pitchClasses), 0.0f);
    const auto root = labeling.rootIndex(label);
    // A label without a root is the no-chord case. Root and bass both point to index 12, the pitch
    // vector stays zero, and a bass passed in has no effect.
    if (!root) {
        targets.root[12] = 1.0f;
        targets.bass[12] = 1.0f;
        return targets;
    }
    // Without a given bass the chord counts as being in root position.
    const std::int64_t bassClass = bass.value_or(*root);
    targets.root[std::size_t(*root)] = 1.0f;
    targets.bass[std::size_t(bassClass)] = 1.0f;
    // Octaves are folded away. For root 7 with notes 55, 59 and 62 and a bass of 11, pitch gets
    // ones at 7, 11 and 2, and the line after the loop adds one at 12 + 11 = 23.
    for (const ZNote& note : labeling.zChord(label, std::nullopt)->notes())
        targets.pitch[std::size_t(note.noteValue() % 12)] = 1.0f;
    targets.pitch[std::size_t(12 + bassClass)] = 1.0f;
    return targets;
}

// ---- front end ------------------------------------------------------------------

TrainableLayerList makeTrainingFrontEnd(const std::shared_ptr<ComputeDevice>& device, std::ptrdiff_t batchSize,
                                        std::ptrdiff_t sequenceLength, float gatePnorm, std::ptrdiff_t spectralBins,
                                        WeightsOptimizationContext& context, AnyRandomNumberGenerator& rng) {
    // The layer names are the ones makeInferenceFrontEnd uses, so weights saved from training can
    // be found there by name. Renaming a layer means changing both.
    auto bn1 = BatchNormalizationLayer::makeForTraining("bn1", device, 1, context);
    bn1->setDestinationImageAllocator(NNImage::defaultAllocator());
    auto conv1 = ConvolutionLayer::makeForTraining("conv1", {1, 5, 5, 1}, device, context, PaddingPolicy::same(), rng);
    // The kernel is as wide as the image, so valid-only padding leaves width 1: with 100 bins, 100
    // - 100 + 1 = 1. The 72 channels made here must equal the input count of gru1 and the size of
    // conv2bn.
    auto conv2 = ConvolutionLayer::makeForTraining("conv2", {1, spectralBins, 1, 72}, device, context,
                                                   PaddingPolicy::validOnly(), rng);
    auto gru1 = std::make_shared<BidirectionalTrainingGRU>("gru1", device, 72, featureChannels, 0.001f, context,
                                                           batchSize, sequenceLength, gatePnorm, rng);
    gru1->setShouldSplit(false);
    auto gru2 = std::make_shared<BidirectionalTrainingGRU>("gru2", device, featureChannels, featureChannels, 0.001f,
                                                           context, batchSize, sequenceLength, gatePnorm, rng);
    gru2->setShouldSplit(false);
    // The activations are layers of their own here, which gives eleven layers where the inference
    // front end, with ReLU fused into its convolutions, has nine.
    return {bn1,
            conv1,
            ReLULayer::reLUForTraining(device),
            BatchNormalizationLayer::makeForTraining("conv1bn", device, 1, context),
            conv2,
            ReLULayer::reLUForTraining(device),
            BatchNormalizationLayer::makeForTraining("conv2bn", device, 72, context),
            gru1,
            BatchNormalizationLayer::makeForTraining("gru1bn", device, featureChannels, context),
            gru2,
            BatchNormalizationLayer::makeForTraining("gru2bn", device, featureChannels, context)};
}

// ---- unstructured detector ------------------------------------------------------------

namespace {

// The front end and fc1, the layer that maps its 256 channels to the labels.
TrainableLayerList frontEndWithLabels(const std::shared_ptr<ComputeDevice>& device, std::ptrdiff_t labelCount,
                                      std::ptrdiff_t batchSize, std::ptrdiff_t sequenceLength, float gatePnorm,
                                      std::ptrdiff_t spectralBins, WeightsOptimizationContext& context,
                                      AnyRandomNumberGenerator& rng) {
    TrainableLayerList layers =
        makeTrainingFrontEnd(device, batchSize, sequenceLength, gatePnorm, spectralBins, context, rng);
    // No activation follows: the outputs go to the loss layer as raw scores, one channel per
    // label.
    layers.push_back(ConvolutionLayer::makeForTraining("fc1", {featureChannels, 1, 1, labelCount}, device, context,
                                                       PaddingPolicy::validOnly(), rng));
    return layers;
}

}  // namespace

// device is copied rather than moved into its member, because the front end, fc1 and the loss are
// built from the same parameter.
ChordDetectorRNN::ChordDetectorRNN(std::shared_ptr<ComputeDevice> device, std::ptrdiff_t labelCount,
                                   std::ptrdiff_t batchSize, std::ptrdiff_t sequenceLength, float gatePnorm,
                                   std::ptrdiff_t spectralBins, WeightsOptimizationContext& optimizationContext,
                                   AnyRandomNumberGenerator& rng)
    : device_(device),
      labelCount_(labelCount),
      spectralBins_(spectralBins),
      batchSize_(batchSize),
      network_(frontEndWithLabels(device, labelCount, batchSize, sequenceLength, gatePnorm, spectralBins,
                                  optimizationContext, rng),
               std::make_shared<LossLayer>(device, labelCount, labelCount)) {}

void ChordDetectorRNN::encodeTrainingPass(CommandBuffer& commandBuffer, const ImageBatch& inputImageSequence,
                                          const LossLabelsBatch& stateSequence,
                                          TrainingNeuralNetwork::MinibatchCallback completion) {
    // Replaces the callback of the pass before. A pass takes its own copy when it is encoded, so
    // one still running keeps the callback it was given; an empty completion also skips the label
    // synchronization.
    network_.setMinibatchCallback(std::move(completion));
    network_.encodeTrainingPass(commandBuffer, {inputImageSequence, stateSequence});
}

// ---- head graphs ----------------------------------------------------------------

NNCNNLossDescriptor makeLossDescriptor(int kind, std::ptrdiff_t classes, std::ptrdiff_t sequenceLength) {
    // kind selects the head: 0 is pitch, 1 root, 2 bass, and another value, 3 in the calls here,
    // the chord labels. Pitch uses a sigmoid because several pitches can be on in one frame; the
    // others pick one class out of many and use softmax.
    const bool sigmoid = kind == 0;
    auto d = NNCNNLossDescriptor::make(sigmoid ? NNLossType::sigmoidCrossEntropy : NNLossType::softMaxCrossEntropy,
                                       NNReductionType::sum);
    // The sum reduction adds up the frames, so the weight divides by the sequence length, and the
    // quarter shares the total among the four heads. A length of 100 gives 0.01 × 0.25 = 0.0025.
    // The length must not be 0. The unstructured graph uses the same weight for its single loss.
    d.weight = 1.0f / float(sequenceLength) * 0.25f;
    d.labelSmoothing = 0.1f;
    // Root and bass ignore classes and use 13, twelve pitch classes and no chord; the sigmoid loss
    // keeps the descriptor's own default.
    if (kind == 1 || kind == 2) d.numberOfClasses = 13;
    if (kind != 0 && kind != 1 && kind != 2) d.numberOfClasses = classes;
    return d;
}

// Three heads read the features: root, pitch and bass. Their activations are stacked behind the
// features, and the chord head reads that stack, so the gradient of the chord loss also reaches
// the other three heads. The losses are taken from the heads' raw outputs. The backward half is
// wired node by node in reverse, and where a value had several readers their gradients are added.
// The graph's result is the gradient for the features.
Platform::Result<StructuredTrainingGraph> StructuredTrainingGraph::make(const std::shared_ptr<ComputeDevice>& device,
                                                                        std::ptrdiff_t labelCount,
                                                                        std::ptrdiff_t sequenceLength,
                                                                        WeightsOptimizationContext& context,
                                                                        AnyRandomNumberGenerator& rng) {
    auto input = NNImageNode::make(Handle::make("gruInput"));
    auto chordLabel = NNImageNode::make(Handle::make("chordLabel"));
    auto chordLabelWeights = NNImageNode::make(Handle::make("chordLabelWeights"));
    auto rootLabel = NNImageNode::make(Handle::make("rootLabel"));
    auto pitchLabel = NNImageNode::make(Handle::make("pitchLabel"));
    auto bassLabel = NNImageNode::make(Handle::make("bassLabel"));

    // The generator is consumed in the order root, pitch, bass, chord; another order changes the
    // initial weights for the same seed.
    auto rootWeights = headWeights(device, "root", featureChannels, rootClasses, context, rng);
    auto pitchWeights = headWeights(device, "pitchClass", featureChannels, pitchClasses, context, rng);
    auto bassWeights = headWeights(device, "bass", featureChannels, bassClasses, context, rng);
    auto root = std::make_shared<FullyConnectedNodeDescriptor>(input, "root", rootWeights, NeuronType::none);
    auto pitch = std::make_shared<FullyConnectedNodeDescriptor>(input, "pitchClass", pitchWeights, NeuronType::none);
    auto bass = std::make_shared<FullyConnectedNodeDescriptor>(input, "bass", bassWeights, NeuronType::none);

    // These activations serve the chord head only; the losses below read the heads' outputs before
    // activation.
    auto rootSoftMax = NNSoftMaxNode::make(root->output());
    auto pitchSigmoid = NNNeuronNode::sigmoid(pitch->output());
    auto bassSoftMax = NNSoftMaxNode::make(bass->output());
    // The padding goes after the last channel, 13 + 3 = 16. Pitch already has 24 channels and
    // needs none.
    auto rootPadded =
        NNPadNode::make(rootSoftMax->resultImage(), {0, 0, 0}, {0, 0, headPadding}, NNImageEdgeMode::constant);
    auto bassPadded =
        NNPadNode::make(bassSoftMax->resultImage(), {0, 0, 0}, {0, 0, headPadding}, NNImageEdgeMode::constant);
    // The order here fixes both the meaning of the chord weights' input channels and the indices
    // of stackParts in the backward half: 0 features, 1 root, 2 pitch, 3 bass.
    auto stacked = NNConcatenationNode::make(
        {input, rootPadded->resultImage(), pitchSigmoid->resultImage(), bassPadded->resultImage()});
    // 256 + 13 + 3 + 24 + 13 + 3 = 312 channels.
    const std::ptrdiff_t stackedChannels =
        featureChannels + rootClasses + headPadding + pitchClasses + bassClasses + headPadding;
    auto chordWeights = headWeights(device, "chord", stackedChannels, labelCount, context, rng);
    auto chord =
        std::make_shared<FullyConnectedNodeDescriptor>(stacked->resultImage(), "chord", chordWeights, NeuronType::none);

    auto chordLoss = NNForwardLossNode::make(chord->output(), chordLabel, chordLabelWeights,
                                             makeLossDescriptor(3, labelCount, sequenceLength));
    auto rootLoss =
        NNForwardLossNode::make(root->output(), rootLabel, nullptr, makeLossDescriptor(1, rootClasses, sequenceLength));
    auto pitchLoss = NNForwardLossNode::make(pitch->output(), pitchLabel, nullptr,
                                             makeLossDescriptor(0, pitchClasses, sequenceLength));
    auto bassLoss =
        NNForwardLossNode::make(bass->output(), bassLabel, nullptr, makeLossDescriptor(2, bassClasses, sequenceLength));
    // Summed in pairs. The operand order matters later, since the gradient filters are indexed in
    // that order.
    auto rootAndBass = NNAdditionNode::make({rootLoss->resultImage(), bassLoss->resultImage()});
    auto chordAndPitch = NNAdditionNode::make({chordLoss->resultImage(), pitchLoss->resultImage()});
    auto total = NNAdditionNode::make({rootAndBass->resultImage(), chordAndPitch->resultImage()});
    chordLoss->resultImage()->setHandle(Handle::make("chordLoss"));
    rootLoss->resultImage()->setHandle(Handle::make("rootLoss"));
    bassLoss->resultImage()->setHandle(Handle::make("bassLoss"));
    pitchLoss->resultImage()->setHandle(Handle::make("pitchLoss"));
    exportAs(total->resultImage(), "totalLoss");

    // Backward.
    auto ones = NNInitialGradientNode::make(total->resultImage());
    // An addition passes its gradient on to both operands: part 0 belongs to rootAndBass, part 1
    // to chordAndPitch.
    auto totalParts = total->gradientFiltersWithSource(ones->resultImage());
    auto rootBassParts = rootAndBass->gradientFiltersWithSource(totalParts[0]->resultImage());
    auto chordPitchParts = chordAndPitch->gradientFiltersWithSource(totalParts[1]->resultImage());
    auto rootLossGradient = rootLoss->gradientFilter(rootBassParts[0]->resultImage());
    auto bassLossGradient = bassLoss->gradientFilter(rootBassParts[1]->resultImage());
    auto chordLossGradient = chordLoss->gradientFilter(chordPitchParts[0]->resultImage());
    auto pitchLossGradient = pitchLoss->gradientFilter(chordPitchParts[1]->resultImage());

    // The chord head goes first, because the other heads need the share of its gradient that comes
    // back through the stack.
    auto chordGradient = chord->gradientOutput(chordLossGradient->resultImage());
    auto stackParts = stacked->gradientFiltersWithSource(chordGradient->resultImage());
    // The output of a root or bass head has two readers, the softmax on the way to the chord head
    // and its own loss. Both gradients are added before the head is entered, so its weights see
    // the full gradient in a single pass.
    const auto throughHead = [](const std::shared_ptr<NNPadNode>& pad, const std::shared_ptr<NNFilterNode>& softMax,
                                const std::shared_ptr<NNGradientFilterNode>& part,
                                const std::shared_ptr<NNGradientFilterNode>& lossGradient,
                                const FullyConnectedNodeDescriptor& head) {
        // Drops the three padding channels again, 16 to 13, so that the piece fits the softmax.
        auto unpadded = pad->gradientFilter(part->resultImage());
        auto throughSoftMax = softMax->gradientFilter(unpadded->resultImage());
        auto sum = NNAdditionNode::make({throughSoftMax->resultImage(), lossGradient->resultImage()});
        return head.gradientOutput(sum->resultImage());
    };
    auto rootGradient = throughHead(rootPadded, rootSoftMax, stackParts[1], rootLossGradient, *root);
    auto bassGradient = throughHead(bassPadded, bassSoftMax, stackParts[3], bassLossGradient, *bass);
    auto throughSigmoid = pitchSigmoid->gradientFilter(stackParts[2]->resultImage());
    auto pitchSum = NNAdditionNode::make({throughSigmoid->resultImage(), pitchLossGradient->resultImage()});
    auto pitchGradient = pitch->gradientOutput(pitchSum->resultImage());
    // The features have four readers, the three heads and the stack, so four gradients are added
    // up.
    auto rootBassInput = NNAdditionNode::make({rootGradient->resultImage(), bassGradient->resultImage()});
    auto stackPitchInput = NNAdditionNode::make({stackParts[0]->resultImage(), pitchGradient->resultImage()});
    auto inputGradient = NNAdditionNode::make({rootBassInput->resultImage(), stackPitchInput->resultImage()});

    // Built from the last node of the backward half, so encodeBatch returns the feature gradient.
    auto graph = makeGraph(device, inputGradient->resultImage(), true);
    if (!graph) return graph.error();
    (*graph)->setFormat(ImageFeatureChannelFormat::float32);
    StructuredTrainingGraph result;
    result.weightsDataSources = {chordWeights, rootWeights, pitchWeights, bassWeights};
    result.graph = *graph;
    return result;
}

ImageBatch StructuredTrainingGraph::encodeTrainingBatch(CommandBuffer& commandBuffer,
                                                        const ImageBatch& inputImageSequence,
                                                        const LossLabelsBatch& chordStateSequence,
                                                        const LossLabelsBatch& pitchStateSequence,
                                                        const LossLabelsBatch& rootStateSequence,
                                                        const LossLabelsBatch& bassStateSequence) {
    const std::size_t n = inputImageSequence.size();
    // The streams pair up with the images by index, so the sizes have to be equal.
    PLATFORM_ASSERT(chordStateSequence.size() == n && pitchStateSequence.size() == n && rootStateSequence.size() == n &&
                    bassStateSequence.size() == n);
    std::vector<ImageBatch> exported;
    const auto sources = boundSources(*graph, {{"gruInput", inputImageSequence},
                                               {"rootLabel", labelImages(rootStateSequence)},
                                               {"bassLabel", labelImages(bassStateSequence)},
                                               {"chordLabel", labelImages(chordStateSequence)},
                                               {"chordLabelWeights", weightImages(chordStateSequence)},
                                               {"pitchLabel", labelImages(pitchStateSequence)}});
    // Has to happen before encodeBatch, which uses up the reads.
    raiseInputReadCount(*graph, sources);
    ImageBatch result = graph->encodeBatch(commandBuffer, sources, {}, &exported);
    // The members describe the latest encoded pass and are overwritten by the next one; a caller
    // that needs a batch longer copies it, as encodeTrainingPass does with totalLoss.
    chordPredictions = exportedBatch(exported, "chordPredictions");
    chordLoss = exportedBatch(exported, "chordLoss");
    rootPredictions = exportedBatch(exported, "rootPredictions");
    rootLoss = exportedBatch(exported, "rootLoss");
    bassPredictions = exportedBatch(exported, "bassPredictions");
    bassLoss = exportedBatch(exported, "bassLoss");
    totalLoss = exportedBatch(exported, "totalLoss");
    return result;
}

void StructuredTrainingGraph::synchronizeResources(CommandBuffer& commandBuffer) {
    for (const auto& s : weightsDataSources) s->synchronize(commandBuffer);
}
Platform::Status StructuredTrainingGraph::saveWeights(const std::filesystem::path& directory) {
    return saveAll(weightsDataSources, directory);
}
Platform::Status StructuredTrainingGraph::loadWeights(const std::filesystem::path& directory) {
    return loadAll(weightsDataSources, directory);
}

// A single head on the features: fc1, its loss and the way back. The values on that path have one
// reader in the forward direction, so no gradients need adding.
Platform::Result<UnstructuredTrainingGraph> UnstructuredTrainingGraph::make(
    const std::shared_ptr<ComputeDevice>& device, std::ptrdiff_t labelCount, std::ptrdiff_t sequenceLength,
    WeightsOptimizationContext& context, AnyRandomNumberGenerator& rng) {
    auto input = NNImageNode::make(Handle::make("input"));
    auto chordLabel = NNImageNode::make(Handle::make("chordLabel"));
    auto weights = headWeights(device, "fc1", featureChannels, labelCount, context, rng);
    auto fc1 = std::make_shared<FullyConnectedNodeDescriptor>(input, "fc1", weights, NeuronType::none);
    // No weights image is bound, so labels without one are accepted here.
    auto loss =
        NNForwardLossNode::make(fc1->output(), chordLabel, nullptr, makeLossDescriptor(3, labelCount, sequenceLength));
    loss->setLabel("chordLoss");
    auto ones = NNInitialGradientNode::make(loss->resultImage());
    ones->resultImage()->setImageAllocator(NNImage::defaultAllocator());
    auto lossGradient = loss->gradientFilter(ones->resultImage());
    auto inputGradient = fc1->gradientOutput(lossGradient->resultImage());
    // Exported under this name and picked up by encodeTrainingBatch as chordPredictions; the two
    // strings have to stay equal.
    exportAs(fc1->output(), "pitchPredictions");
    exportAs(loss->resultImage(), "chordLoss");

    auto graph = makeGraph(device, inputGradient->resultImage(), true);
    if (!graph) return graph.error();
    (*graph)->setFormat(ImageFeatureChannelFormat::float32);
    (*graph)->setOptions((*graph)->options() & ~unsigned(kernelOptionsSkipAPIValidation));
    UnstructuredTrainingGraph result;
    result.weightsDataSources = {weights};
    result.graph = *graph;
    return result;
}

// The last three label batches are ignored, whatever their size; the parameters mirror those of
// the structured version.
ImageBatch UnstructuredTrainingGraph::encodeTrainingBatch(CommandBuffer& commandBuffer,
                                                          const ImageBatch& inputImageSequence,
                                                          const LossLabelsBatch& chordStateSequence,
                                                          const LossLabelsBatch&, const LossLabelsBatch&,
                                                          const LossLabelsBatch&) {
    PLATFORM_ASSERT(chordStateSequence.size() == inputImageSequence.size());
    std::vector<ImageBatch> exported;
    const auto sources =
        boundSources(*graph, {{"input", inputImageSequence}, {"chordLabel", labelImages(chordStateSequence)}});
    raiseInputReadCount(*graph, sources);
    ImageBatch result = graph->encodeBatch(commandBuffer, sources, {}, &exported);
    for (const auto& batch : exported) {
        if (batch.empty()) continue;
        const std::string label = batch.front()->label();
        // A member whose name does not occur among the exported batches keeps what it held before.
        if (label == "pitchPredictions") chordPredictions = batch;
        if (label == "chordLoss") chordLoss = batch;
        if (label == "rootPredictions") rootPredictions = batch;
        if (label == "rootLoss") rootLoss = batch;
    }
    return result;
}

void UnstructuredTrainingGraph::synchronizeResources(CommandBuffer& commandBuffer) {
    for (const auto& s : weightsDataSources) s->synchronize(commandBuffer);
}
Platform::Status UnstructuredTrainingGraph::saveWeights(const std::filesystem::path& directory) {
    return saveAll(weightsDataSources, directory);
}
Platform::Status UnstructuredTrainingGraph::loadWeights(const std::filesystem::path& directory) {
    return loadAll(weightsDataSources, directory);
}

// ---- structured detector --------------------------------------------------------

StructuredChordDetectorRNN::StructuredChordDetectorRNN(std::shared_ptr<ComputeDevice> device, std::ptrdiff_t labelCount,
                                                       std::ptrdiff_t spectralBins, std::ptrdiff_t batchSize,
                                                       TrainableLayerList layers, StructuredTrainingGraph graph)
    : device_(std::move(device)),
      labelCount_(labelCount),
      spectralBins_(spectralBins),
      batchSize_(batchSize),
      structuredGraph_(std::move(graph)),
      layers_(std::move(layers)) {}

// Front end and heads draw from the same generator and are given the same optimization context,
// front end first.
Platform::Result<std::shared_ptr<StructuredChordDetectorRNN>> StructuredChordDetectorRNN::make(
    std::shared_ptr<ComputeDevice> device, std::ptrdiff_t labelCount, std::ptrdiff_t batchSize,
    std::ptrdiff_t sequenceLength, float gatePnorm, std::ptrdiff_t spectralBins,
    WeightsOptimizationContext& optimizationContext, AnyRandomNumberGenerator& rng) {
    TrainableLayerList layers =
        makeTrainingFrontEnd(device, batchSize, sequenceLength, gatePnorm, spectralBins, optimizationContext, rng);
    auto graph = StructuredTrainingGraph::make(device, labelCount, sequenceLength, optimizationContext, rng);
    if (!graph) return graph.error();
    return std::make_shared<StructuredChordDetectorRNN>(std::move(device), labelCount, spectralBins, batchSize,
                                                        std::move(layers), std::move(*graph));
}

void StructuredChordDetectorRNN::encodeTrainingPass(CommandBuffer& commandBuffer, const Input& input,
                                                    std::function<void(const ImageBatch&)> completion) {
    const ImageBatch features = encodeForwardPass(LayerList(layers_.begin(), layers_.end()), commandBuffer,
                                                  ImageBatch(input.cqtFrames.begin(), input.cqtFrames.end()));
    // On a continuable buffer the pass is started in stages, after the front end and again after
    // the head graph; the backward pass is left to the caller's commit.
    if (commandBuffer.supportsCommitAndContinue()) commandBuffer.commitAndContinue();
    const ImageBatch gradient =
        structuredGraph_.encodeTrainingBatch(commandBuffer, features, input.chord, input.pitch, input.root, input.bass);
    const ImageBatch losses = structuredGraph_.totalLoss;
    imageBatchSynchronize(losses, commandBuffer);
    commandBuffer.addCompletedHandler(
        [losses, completion = std::move(completion)](CommandBuffer&) { completion(losses); });
    if (commandBuffer.supportsCommitAndContinue()) commandBuffer.commitAndContinue();
    // The gradient comes out of the head graph, so the front end can only be walked back now. This
    // also encodes the weight updates of its layers.
    encodeBackwardPass(layers_, commandBuffer, gradient);
}

void StructuredChordDetectorRNN::synchronizeResources(CommandBuffer& commandBuffer) {
    synchronizeLayers(layers_, commandBuffer);
    structuredGraph_.synchronizeResources(commandBuffer);
}

Platform::Status StructuredChordDetectorRNN::saveWeights(const std::filesystem::path& directory) {
    // Front end first, then the heads; if a layer fails, no head weights are written.
    if (auto status = saveLayers(layers_, directory); !status) return status;
    return structuredGraph_.saveWeights(directory);
}

Platform::Status StructuredChordDetectorRNN::loadWeights(const std::filesystem::path& directory) {
    // If a layer fails to load, the heads keep their present weights while earlier layers may
    // already have changed.
    if (auto status = loadLayers(layers_, directory); !status) return status;
    return structuredGraph_.loadWeights(directory);
}

}  // namespace ZOLTMIR
