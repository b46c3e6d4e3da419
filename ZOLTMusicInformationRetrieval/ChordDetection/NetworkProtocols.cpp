/*
 * Encodes forward, backward and update work for lists of layers into a command buffer that the
 * caller commits. A batch goes through the layers front to back, the loss turns the last output
 * into a gradient, and that gradient goes back through the same layers in reverse before the
 * weights are updated. The steps depend on the output that the encode call just before left in a
 * layer or in the loss, so the sequence of calls is fixed. Saving, loading and synchronizing walk
 * the same list and pick out the layers that implement the matching interface.
 */
#include "ZOLTMusicInformationRetrieval/ChordDetection/NetworkProtocols.h"

#include "ZOLTMusicInformationRetrieval/MachineLearning/BatchNormalizationLayer.h"

namespace ZOLTMIR {

LayerList TrainableNeuralNetwork::layers() const {
    LayerList result;
    for (const auto& layer : trainableLayers()) result.push_back(layer);
    return result;
}

ImageBatch encodeForwardPass(const LayerList& layers, CommandBuffer& commandBuffer, const ImageBatch& inputBatch) {
    ImageBatch current = inputBatch;
    for (const auto& layer : layers) {
        // Prepare sees the batch that encode is about to read, and the output is fetched only
        // after encode, so these calls keep their order.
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
    // The handler holds its own copy of the output batch, which keeps the shared images alive
    // until the completion has seen them.
    commandBuffer.addCompletedHandler(
        [output, completion = std::move(completion)](CommandBuffer&) { completion(output); });
}

void encodeBackwardPass(const TrainableLayerList& layers, CommandBuffer& commandBuffer,
                        const ImageBatch& gradientBatch) {
    ImageBatch g = gradientBatch;
    for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
        const bool normalization = dynamic_cast<const BatchNormalizationLayer*>(layer->get()) != nullptr;
        // Raised before the layer touches g: one extra read for a batch normalisation, a change of
        // 0 for the others. Without it a temporary image could be used up by the first of the two
        // reads.
        imageBatchIncrementReadCount(g, normalization ? 1 : 0);
        (*layer)->prepareGradientBatch(g);
        (*layer)->encodeGradientBatch(g, commandBuffer);
        g = (*layer)->gradientOutput();
    }
    // The gradient left by the first layer has no further reader, so its pending read is given
    // back here.
    imageBatchIncrementReadCount(g, -1);
    for (const auto& layer : layers)
        if (auto* updating = dynamic_cast<NeuralNetworkWeightsUpdating*>(layer.get()))
            updating->encodeUpdate(commandBuffer);
}

void encodeBackwardPass(const TrainableNeuralNetwork& network, CommandBuffer& commandBuffer,
                        const ImageBatch& gradientBatch) {
    encodeBackwardPass(network.trainableLayers(), commandBuffer, gradientBatch);
}

void TrainingNeuralNetwork::encodeTrainingPass(CommandBuffer& commandBuffer,
                                               const NeuralNetworkTrainingMinibatch& miniBatch) const {
    const ImageBatch output = encodeForwardPass(layers(), commandBuffer, miniBatch.images);
    loss_->encodeForwardBatch(output, miniBatch.labels, commandBuffer);
    if (callback_) {
        for (const auto& l : miniBatch.labels) l->synchronize(commandBuffer);
        // Copies of the callback and the minibatch go into the handler: a later
        // setMinibatchCallback does not affect this pass, and the labels live until the handler
        // has run.
        commandBuffer.addCompletedHandler(
            [callback = callback_, miniBatch](CommandBuffer&) { callback(miniBatch.labels); });
    }
    encodeBackwardPass(layers_, commandBuffer, loss_->gradientOutput());
}

void synchronizeLayers(const TrainableLayerList& layers, CommandBuffer& commandBuffer) {
    for (const auto& layer : layers)
        if (auto* persisting = dynamic_cast<NeuralNetworkWeightsPersisting*>(layer.get()))
            persisting->synchronize(commandBuffer);
}

Platform::Status saveLayers(const TrainableLayerList& layers, const std::filesystem::path& directory) {
    for (const auto& layer : layers)
        if (auto* persisting = dynamic_cast<NeuralNetworkWeightsPersisting*>(layer.get()))
            if (auto status = persisting->saveWeights(directory); !status) return status;
    return {};
}

Platform::Status loadLayers(const TrainableLayerList& layers, const std::filesystem::path& directory) {
    // On an error the layers before the failing one have already loaded, so the list can hold a
    // mix of new and old weights.
    for (const auto& layer : layers)
        if (auto* loading = dynamic_cast<NeuralNetworkWeightsLoading*>(layer.get()))
            if (auto status = loading->loadWeights(directory); !status) return status;
    return {};
}

void TrainingNeuralNetwork::synchronizeResources(CommandBuffer& commandBuffer) const {
    synchronizeLayers(layers_, commandBuffer);
}
Platform::Status TrainingNeuralNetwork::saveWeights(const std::filesystem::path& directory) const {
    return saveLayers(layers_, directory);
}
Platform::Status TrainingNeuralNetwork::loadWeights(const std::filesystem::path& directory) const {
    return loadLayers(layers_, directory);
}

StructuredOutputSequence<std::shared_ptr<NNImage>> labels(
    const StructuredOutputSequence<std::shared_ptr<NNLossLabels>>& sequence) {
    auto images = [](const std::vector<std::shared_ptr<NNLossLabels>>& labels) {
        std::vector<std::shared_ptr<NNImage>> result;
        result.reserve(labels.size());
        for (const auto& l : labels) result.push_back(l->labelsImage());
        return result;
    };
    // The four members have the same type, so a swapped order would still compile; it follows the
    // declaration of StructuredOutputSequence.
    return {images(sequence.chord), images(sequence.pitch), images(sequence.root), images(sequence.bass)};
}

}  // namespace ZOLTMIR
