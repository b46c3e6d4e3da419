/*
 * Builds the layer stack that turns constant-Q images into features and runs it in three forms:
 * with the structured output graph on top, bare, or cut after seven layers and wrapped in a single
 * function. makeInferenceFrontEnd is the shared builder, and its first error is handed on by the
 * three makers. Encoding then follows one pattern: forward pass, synchronize the results, register
 * a handler that owns them and calls the completion. The recurrent layers in the list carry state
 * between encodings, so the order in which blocks are encoded matters.
 */
#include "ZOLTMusicInformationRetrieval/ChordDetection/RecurrentChordNetworks.h"

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/BatchNormalizationLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/BidirectionalInferenceGRU.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ConvolutionLayer.h"

namespace ZOLTMIR {

// Construction steps are listed as closures and only the first layerCount of them run, so weight
// files of layers beyond that count are not touched. With 7 the steps at indices 0 to 6 run, bn1
// through gru1bn, and gru2 is never made. On an error the layers built so far are released with
// the local list.
Platform::Result<LayerList> makeInferenceFrontEnd(const std::shared_ptr<ComputeDevice>& device,
                                                  std::ptrdiff_t batchSize, std::ptrdiff_t sequenceLength,
                                                  float gatePnorm, const std::filesystem::path& weightsDirectory,
                                                  std::size_t layerCount) {
    // The table below has nine steps and is indexed without a check; a count of 0 yields an empty
    // list.
    PLATFORM_ASSERT(layerCount <= 9);
    const auto relu = NNNeuronDescriptor::make(NeuronType::reLU, 0.0f);
    LayerList layers;
    // Generic because the makers return results of different layer types; success appends the
    // layer, failure passes the maker's error through.
    auto add = [&](auto made) -> Platform::Status {
        if (!made) return made.error();
        layers.push_back(*made);
        return {};
    };
    // The outer call returns a step to run later. name and channels are captured by value because
    // they end with this call, while the references reach locals and parameters of
    // makeInferenceFrontEnd, which outlive the steps.
    auto bn = [&](const char* name, std::ptrdiff_t channels) {
        return [&, name, channels] {
            return add(BatchNormalizationLayer::makeForInference(name, device, channels, weightsDirectory));
        };
    };
    auto conv = [&](const char* name, const std::shared_ptr<NNPadding>& padding) {
        return [&, name, padding] {
            return add(ConvolutionLayer::makeForInference(name, weightsDirectory, device, padding, relu));
        };
    };
    auto gru = [&](const char* name, std::ptrdiff_t inputs) {
        // The recurrent layer is constructed directly and yields no result to test, so this step
        // has no error to return.
        return [&, name, inputs]() -> Platform::Status {
            auto layer = std::make_shared<BidirectionalInferenceGRU>(name, device, inputs, 256, batchSize,
                                                                     sequenceLength, gatePnorm, weightsDirectory);
            // gru1bn, gru2 and gru2bn are declared with 256 input channels, the layer's own size
            // and not twice that; makeTrainingFrontEnd uses the same setting.
            layer->setShouldSplit(false);
            layers.push_back(layer);
            return {};
        };
    };
    // In layer order; the first error ends the construction.
    const std::vector<std::function<Platform::Status()>> steps = {
        bn("bn1", 1),      conv("conv1", PaddingPolicy::same()),
        bn("conv1bn", 1),  conv("conv2", PaddingPolicy::validOnly()),
        bn("conv2bn", 72), gru("gru1", 72),
        bn("gru1bn", 256), gru("gru2", 256),
        bn("gru2bn", 256)};
    for (std::size_t i = 0; i < layerCount; ++i)
        if (auto status = steps[i](); !status) return status.error();
    return layers;
}

void resetState(const LayerList& layers) {
    // Layers without state fail the cast and are passed over.
    for (const auto& layer : layers)
        if (auto stateful = std::dynamic_pointer_cast<NeuralNetworkStatefulLayer>(layer)) stateful->resetState();
}

// ---- structured ----------------------------------------------------------------

StructuredChordDetectorInferenceRNN::StructuredChordDetectorInferenceRNN(std::shared_ptr<ComputeDevice> device,
                                                                         std::ptrdiff_t labelCount,
                                                                         std::ptrdiff_t spectralBins,
                                                                         std::ptrdiff_t batchSize, LayerList layers,
                                                                         StructuredInferenceGraph graph)
    : device_(std::move(device)),
      labelCount_(labelCount),
      spectralBins_(spectralBins),
      batchSize_(batchSize),
      structuredGraph_(std::move(graph)),
      layers_(std::move(layers)) {}

Platform::Result<std::shared_ptr<StructuredChordDetectorInferenceRNN>> StructuredChordDetectorInferenceRNN::make(
    std::shared_ptr<ComputeDevice> device, std::ptrdiff_t labelCount, std::ptrdiff_t batchSize,
    std::ptrdiff_t sequenceLength, float gatePnorm, std::ptrdiff_t spectralBins,
    const std::filesystem::path& weightsDirectory) {
    auto layers = makeInferenceFrontEnd(device, batchSize, sequenceLength, gatePnorm, weightsDirectory, 9);
    if (!layers) return layers.error();
    auto graph = StructuredInferenceGraph::make(device, labelCount, weightsDirectory);
    if (!graph) return graph.error();
    // device is moved only here, after the front end and the graph have used it.
    return std::make_shared<StructuredChordDetectorInferenceRNN>(std::move(device), labelCount, spectralBins, batchSize,
                                                                 std::move(*layers), std::move(*graph));
}

void StructuredChordDetectorInferenceRNN::encodeInference(CommandBuffer& commandBuffer,
                                                          const ImageBatch& inputImageSequence,
                                                          Completion completion) const {
    const ImageBatch features = encodeForwardPass(layers_, commandBuffer, inputImageSequence);
    // The front end starts while the output graph is encoded.
    if (commandBuffer.supportsCommitAndContinue()) commandBuffer.commitAndContinue();
    StructuredBatches results = structuredGraph_.encodeInferenceBatch(commandBuffer, features);
    // Pointers avoid copying the batches. This has to come before the handler below, which moves
    // results away.
    for (const auto* batch : {&results.chord, &results.pitch, &results.root, &results.bass})
        imageBatchSynchronize(*batch, commandBuffer);
    commandBuffer.addCompletedHandler(
        [results = std::move(results), completion = std::move(completion)](CommandBuffer&) { completion(results); });
}

// ---- features ------------------------------------------------------------------

ChordDetectorInferenceRNN::ChordDetectorInferenceRNN(std::shared_ptr<ComputeDevice> device, std::ptrdiff_t labelCount,
                                                     std::ptrdiff_t spectralBins, std::ptrdiff_t batchSize,
                                                     InferenceNeuralNetwork network)
    : device_(std::move(device)),
      labelCount_(labelCount),
      spectralBins_(spectralBins),
      batchSize_(batchSize),
      network_(std::move(network)) {}

Platform::Result<std::shared_ptr<ChordDetectorInferenceRNN>> ChordDetectorInferenceRNN::make(
    std::shared_ptr<ComputeDevice> device, std::ptrdiff_t labelCount, std::ptrdiff_t batchSize,
    std::ptrdiff_t sequenceLength, float gatePnorm, std::ptrdiff_t spectralBins,
    const std::filesystem::path& weightsDirectory) {
    // The same nine layers as in the structured detector, without an output graph.
    auto layers = makeInferenceFrontEnd(device, batchSize, sequenceLength, gatePnorm, weightsDirectory, 9);
    if (!layers) return layers.error();
    return std::make_shared<ChordDetectorInferenceRNN>(std::move(device), labelCount, spectralBins, batchSize,
                                                       InferenceNeuralNetwork(std::move(*layers)));
}

void ChordDetectorInferenceRNN::encodeInference(CommandBuffer& commandBuffer, const ImageBatch& inputImageSequence,
                                                InferenceNeuralNetwork::Completion completion) const {
    network_.encodeInference(commandBuffer, inputImageSequence, std::move(completion));
}

Platform::Result<StructuredRNNEncoder> structuredRNNEncoder(const std::shared_ptr<ComputeDevice>& device,
                                                            std::ptrdiff_t, std::ptrdiff_t batchSize,
                                                            std::ptrdiff_t sequenceLength, float gatePnorm,
                                                            std::ptrdiff_t,
                                                            const std::filesystem::path& weightsDirectory) {
    auto layers = makeInferenceFrontEnd(device, batchSize, sequenceLength, gatePnorm, weightsDirectory, 7);
    if (!layers) return layers.error();
    // With seven layers back() is gru1bn, so the cast succeeds; a count that ended on a
    // convolution or a recurrent layer would give a null pointer here.
    std::dynamic_pointer_cast<BatchNormalizationLayer>(layers->back())
        ->setDestinationImageAllocator(NNImage::defaultAllocator());
    // The function owns the layer list. Copies of it share the same layer objects, and so the
    // recurrent state of gru1, which continues from one call to the next.
    return StructuredRNNEncoder(
        [layers = std::move(*layers)](CommandBuffer& commandBuffer, const std::shared_ptr<NNImage>& image,
                                      std::function<void(std::shared_ptr<NNImage>)> completion) {
            // The image travels as a batch of one; the completion gets the front of the output, or
            // null when the output is empty.
            ImageBatch output = encodeForwardPass(layers, commandBuffer, {image});
            imageBatchSynchronize(output, commandBuffer);
            commandBuffer.addCompletedHandler([output, completion = std::move(completion)](CommandBuffer&) {
                completion(output.empty() ? nullptr : output.front());
            });
        });
}

}  // namespace ZOLTMIR
