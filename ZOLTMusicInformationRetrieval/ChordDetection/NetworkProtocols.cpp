#include "ZOLTMusicInformationRetrieval/ChordDetection/NetworkProtocols.h"

namespace ZOLTMIR {

LayerList TrainableNeuralNetwork::layers() const {
    LayerList result;
    for (const auto& layer : trainableLayers()) result.push_back(layer);
    return result;
}

ImageBatch encodeForwardPass(const LayerList& layers, CommandBuffer& commandBuffer, const ImageBatch& inputBatch) {
    ImageBatch current = inputBatch;
    for (const auto& layer : layers) {
        layer->prepareForwardBatch(current);
        layer->encodeForwardBatch(current, commandBuffer);
        current = layer->forwardOutput();
    }
    return current;
}

ImageBatch encodeForwardPass(const NeuralNetwork& network, CommandBuffer& commandBuffer, const ImageBatch& inputBatch) {
    return encodeForwardPass(network.layers(), commandBuffer, inputBatch);
}

void InferenceNeuralNetwork::encodeInference(CommandBuffer& commandBuffer, const ImageBatch& images,
                                             Completion completion) const {
    ImageBatch output = encodeForwardPass(layers_, commandBuffer, images);
    imageBatchSynchronize(output, commandBuffer);
    commandBuffer.addCompletedHandler(
        [output, completion = std::move(completion)](CommandBuffer&) { completion(output); });
}

StructuredOutputSequence<std::shared_ptr<NNImage>> labels(
    const StructuredOutputSequence<std::shared_ptr<NNLossLabels>>& sequence) {
    auto images = [](const std::vector<std::shared_ptr<NNLossLabels>>& labels) {
        std::vector<std::shared_ptr<NNImage>> result;
        result.reserve(labels.size());
        for (const auto& l : labels) result.push_back(l->labelsImage());
        return result;
    };
    return {images(sequence.chord), images(sequence.pitch), images(sequence.root), images(sequence.bass)};
}

}  // namespace ZOLTMIR
