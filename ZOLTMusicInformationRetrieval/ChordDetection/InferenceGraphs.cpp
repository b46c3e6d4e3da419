/*
 * Builds the chord networks' output graphs from weight files and encodes batches through them.
 * Each make loads the weights, links nodes from the source image to a final soft-max and hands
 * that result to makeGraph, passing on the first error it meets. In the structured graph, exportAs
 * names the intermediate predictions while the graph is built, and exportedBatch finds them by the
 * same names after encoding, so a name changed in one place must change in the other.
 */
#include "ZOLTMusicInformationRetrieval/ChordDetection/InferenceGraphs.h"

#include "ZOLTMusicInformationRetrieval/ChordDetection/Handle.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/GraphNodeDescriptors.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/InferenceConvolutionWeights.h"

namespace ZOLTMIR {

namespace {

// Root and bass probabilities get this many zero channels so that every part of the
// concatenation starts at a multiple of four channels.
constexpr std::ptrdiff_t headPadding = 3;

// Marks an intermediate image to be handed out by the graph, not just consumed inside it. The name
// becomes the label that exportedBatch compares.
void exportAs(const std::shared_ptr<NNImageNode>& image, const std::string& name) {
    image->setHandle(Handle::make(name));
    image->setImageAllocator(NNImage::defaultAllocator());
    image->setExportFromGraph(true);
}

}  // namespace

Platform::Result<std::shared_ptr<NNGraph>> makeGraph(const std::shared_ptr<ComputeDevice>& device,
                                                     const std::shared_ptr<NNImageNode>& result,
                                                     bool resultImageIsNeeded) {
    std::string reason;
    auto graph = NNGraph::make(device, result, resultImageIsNeeded, &reason);
    if (!graph) return machineLearningError(MachineLearningErrorCode::shapeMismatch, "No network graph: " + reason);
    return graph;
}

ImageBatch exportedBatch(const std::vector<ImageBatch>& intermediateImages, const std::string& label) {
    // Empty batches are skipped before front() is called, which needs an element. With no match
    // the caller gets an empty batch, not an error.
    for (const auto& batch : intermediateImages)
        if (!batch.empty() && batch.front()->label() == label) return batch;
    return {};
}

// ---- structured ----------------------------------------------------------------

Platform::Result<StructuredInferenceGraph> StructuredInferenceGraph::make(
    const std::shared_ptr<ComputeDevice>& device, std::ptrdiff_t, const std::filesystem::path& weightsDirectory) {
    auto source = NNImageNode::make(Handle::make("gruInput"));
    std::vector<std::shared_ptr<InferenceConvolutionWeights>> weights;
    // The order matters beyond loading: the tie below assigns the weights to the heads by
    // position.
    for (const char* name : {"root", "pitchClass", "bass", "chord"}) {
        auto w = InferenceConvolutionWeights::make(device, name, std::nullopt, weightsDirectory);
        if (!w) return w.error();
        weights.push_back(*w);
    }
    const auto& [root, pitch, bass, chord] = std::tie(weights[0], weights[1], weights[2], weights[3]);
    const std::ptrdiff_t features = root->inputFeatureChannels();
    // With 128 features, 13 root, 12 pitch and 13 bass channels, for example, this is 128 + 16 +
    // 12 + 16 = 172, and the parts start at channels 0, 128, 144 and 156. The sum must follow the
    // concat node below, including both paddings.
    const std::ptrdiff_t concatenated = features + root->outputFeatureChannels() + headPadding +
                                        pitch->outputFeatureChannels() + bass->outputFeatureChannels() + headPadding;
    // Checked before any head is built, so a mismatch is reported with the channel counts of the
    // files involved.
    if (pitch->inputFeatureChannels() != features || bass->inputFeatureChannels() != features ||
        chord->inputFeatureChannels() != concatenated)
        return machineLearningError(
            MachineLearningErrorCode::shapeMismatch,
            "The chord heads do not fit together: root, pitch and bass read " + std::to_string(features) + ", " +
                std::to_string(pitch->inputFeatureChannels()) + " and " + std::to_string(bass->inputFeatureChannels()) +
                " channels, the chord head " + std::to_string(chord->inputFeatureChannels()) +
                " where the concatenation has " + std::to_string(concatenated));

    // The heads apply no activation of their own; the soft-max or sigmoid follows as a separate
    // node, whose result can then be exported and fed onward.
    auto head = [&](const std::shared_ptr<NNImageNode>& input, const char* name,
                    const std::shared_ptr<InferenceConvolutionWeights>& w) {
        return std::make_shared<FullyConnectedNodeDescriptor>(input, name, w, NeuronType::none);
    };
    auto rootHead = head(source, "root", root);
    auto pitchHead = head(source, "pitchClass", pitch);
    auto bassHead = head(source, "bass", bass);
    auto rootPredictions = NNSoftMaxNode::make(rootHead->output());
    rootPredictions->setLabel("rootPredictions");
    exportAs(rootPredictions->resultImage(), "rootPredictions");
    // A sigmoid scores each pitch class on its own, so several can be high at once. The soft-max
    // of root and bass makes their classes compete for a total of 1.
    auto pitchPredictions = NNNeuronNode::sigmoid(pitchHead->output());
    pitchPredictions->setLabel("pitchPredictions");
    exportAs(pitchPredictions->resultImage(), "pitchPredictions");
    auto bassPredictions = NNSoftMaxNode::make(bassHead->output());
    bassPredictions->setLabel("bassPredictions");
    exportAs(bassPredictions->resultImage(), "bassPredictions");
    // Only the last of the three sizes, the channels, grows, and only after the existing ones, so
    // the root probabilities keep their positions. The exported image is the one before padding.
    auto padRoot =
        NNPadNode::make(rootPredictions->resultImage(), {0, 0, 0}, {0, 0, headPadding}, NNImageEdgeMode::constant);
    padRoot->setLabel("padRoot");
    auto padBass =
        NNPadNode::make(bassPredictions->resultImage(), {0, 0, 0}, {0, 0, headPadding}, NNImageEdgeMode::constant);
    padBass->setLabel("padBass");
    // The chord head's weights are tied to channel positions, so this order is part of the weight
    // file's contract. Swapping the padded root and bass could keep the channel total, pass the
    // check above and still give wrong chords.
    auto concat = NNConcatenationNode::make(
        {source, padRoot->resultImage(), pitchPredictions->resultImage(), padBass->resultImage()});
    concat->setLabel("concat");
    // Named but not exported, so this image is not among those the encoding looks up.
    concat->resultImage()->setHandle(Handle::make("concat"));
    auto chordHead = head(concat->resultImage(), "chord", chord);
    auto result = NNSoftMaxNode::make(chordHead->output());
    auto graph = makeGraph(device, result->resultImage(), true);
    if (!graph) return graph.error();
    return StructuredInferenceGraph(*graph);
}

StructuredBatches StructuredInferenceGraph::encodeInferenceBatch(CommandBuffer& commandBuffer,
                                                                 const ImageBatch& inputImageSequence) const {
    std::vector<ImageBatch> intermediates;
    // The graph reads its source more than once, because three heads and the concatenation use it.
    // The count rises by one less than the graph's reads, as one read is already provided for:
    // four reads add 3. This has to happen before encoding, which uses the reads up.
    imageBatchIncrementReadCount(inputImageSequence, std::ptrdiff_t(graph_->readCountForSourceImageAtIndex(0)) - 1);
    StructuredBatches result;
    // Encoding fills the intermediates, so the lookups by name have to come after it.
    result.chord = graph_->encodeBatch(commandBuffer, {inputImageSequence}, {}, &intermediates);
    result.root = exportedBatch(intermediates, "rootPredictions");
    result.bass = exportedBatch(intermediates, "bassPredictions");
    result.pitch = exportedBatch(intermediates, "pitchPredictions");
    return result;
}

// ---- unstructured --------------------------------------------------------------

Platform::Result<UnstructuredInferenceGraph> UnstructuredInferenceGraph::make(
    const std::shared_ptr<ComputeDevice>& device, std::ptrdiff_t, const std::filesystem::path& weightsDirectory) {
    auto source = NNImageNode::make(Handle::make("input"));
    // With no activation here or in the node, fc1 yields raw scores, and the soft-max after it
    // turns them into probabilities.
    auto weights =
        InferenceConvolutionWeights::make(device, "fc1", NNNeuronDescriptor::make(NeuronType::none), weightsDirectory);
    if (!weights) return weights.error();
    auto fc1 = std::make_shared<FullyConnectedNodeDescriptor>(source, "fc1", *weights, NeuronType::none);
    auto result = NNSoftMaxNode::make(fc1->output());
    // Exports the scores before the soft-max, unlike the structured graph, whose exports are taken
    // after the activation.
    exportAs(fc1->output(), "chordPredictions");
    auto graph = makeGraph(device, result->resultImage(), true);
    if (!graph) return graph.error();
    (*graph)->setFormat(ImageFeatureChannelFormat::float32);
    (*graph)->setOptions((*graph)->options() & ~unsigned(kernelOptionsSkipAPIValidation));
    return UnstructuredInferenceGraph({*weights}, *graph);
}

StructuredBatches UnstructuredInferenceGraph::encodeInferenceBatch(CommandBuffer& commandBuffer,
                                                                   const ImageBatch& inputImageSequence) const {
    StructuredBatches result;
    // Root, pitch and bass stay empty batches, so callers must check before taking an image from
    // them. Only fc1 reads the source, and no read counts are raised here.
    result.chord = graph_->encodeBatch(commandBuffer, {inputImageSequence});
    return result;
}

}  // namespace ZOLTMIR
