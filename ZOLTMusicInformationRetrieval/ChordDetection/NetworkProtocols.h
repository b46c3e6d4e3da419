#pragma once

// What the recurrent chord networks share: the network roles (an ordered list of layers,
// and for training an ordered list of trainable layers), the forward pass over such a
// list, the inference network that hands its output to a callback once the work has
// run, and the records the structured networks pass around (four per-frame streams:
// chord, pitch, root, bass).
//
// Everything here only encodes work into the caller's command buffer; nothing commits
// or waits. Completion callbacks run on the buffer's completion thread, after all of
// its work, and receive the very batches that were encoded.
//
// Threads: one thread encodes a network at a time; no locks.

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/LossLabels.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/LayerInterfaces.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/LossLayers.h"

namespace ZOLTMIR {

using LayerList = std::vector<std::shared_ptr<NeuralNetworkLayer>>;
using TrainableLayerList = std::vector<std::shared_ptr<NeuralNetworkTrainableLayer>>;
using LossLabelsBatch = std::vector<std::shared_ptr<NNLossLabels>>;

class NeuralNetwork {
public:
    virtual ~NeuralNetwork() = default;
    // In the order data flows through them.
    virtual LayerList layers() const = 0;
};

class TrainableNeuralNetwork : public NeuralNetwork {
public:
    // The same layers as layers(), in the same order, seen as trainable layers.
    virtual TrainableLayerList trainableLayers() const = 0;
    LayerList layers() const override;
};

// For each layer in order: prepare, encode, continue with its output. No layers: the
// input itself.
ImageBatch encodeForwardPass(const LayerList& layers, CommandBuffer& commandBuffer, const ImageBatch& inputBatch);
ImageBatch encodeForwardPass(const NeuralNetwork& network, CommandBuffer& commandBuffer, const ImageBatch& inputBatch);

class InferenceNeuralNetwork : public NeuralNetwork {
public:
    using Completion = std::function<void(const ImageBatch&)>;

    explicit InferenceNeuralNetwork(LayerList layers) : layers_(std::move(layers)) {}
    LayerList layers() const override { return layers_; }

    // The forward pass, its outputs made readable, and `completion` with them once the
    // buffer has completed (also with an empty output).
    void encodeInference(CommandBuffer& commandBuffer, const ImageBatch& images, Completion completion) const;

private:
    LayerList layers_;
};

// The backward pass from the gradient the loss produced, last layer to first (a batch
// normalisation reads its gradients twice), then every layer's weight update, first to
// last.
void encodeBackwardPass(const TrainableLayerList& layers, CommandBuffer& commandBuffer,
                        const ImageBatch& gradientBatch);
void encodeBackwardPass(const TrainableNeuralNetwork& network, CommandBuffer& commandBuffer,
                        const ImageBatch& gradientBatch);

struct NeuralNetworkTrainingMinibatch {
    ImageBatch images;
    LossLabelsBatch labels;  // one per image
};

// Trainable layers under a loss: a training pass runs forward, the loss, the backward
// pass and the updates in one command buffer; the minibatch callback (when set) gets the
// pass's labels, their losses readable, once the buffer has completed.
class TrainingNeuralNetwork : public TrainableNeuralNetwork {
public:
    using MinibatchCallback = std::function<void(const LossLabelsBatch&)>;

    TrainingNeuralNetwork(TrainableLayerList layers, std::shared_ptr<LossLayer> loss)
        : layers_(std::move(layers)), loss_(std::move(loss)) {}
    TrainableLayerList trainableLayers() const override { return layers_; }
    const std::shared_ptr<LossLayer>& loss() const { return loss_; }
    const MinibatchCallback& minibatchCallback() const { return callback_; }
    void setMinibatchCallback(MinibatchCallback callback) { callback_ = std::move(callback); }

    void encodeTrainingPass(CommandBuffer& commandBuffer, const NeuralNetworkTrainingMinibatch& miniBatch) const;

    // The layers that keep weights, in order; the first error ends a walk.
    void synchronizeResources(CommandBuffer& commandBuffer) const;
    Platform::Status saveWeights(const std::filesystem::path& directory) const;
    Platform::Status loadWeights(const std::filesystem::path& directory) const;

private:
    TrainableLayerList layers_;
    std::shared_ptr<LossLayer> loss_;
    MinibatchCallback callback_;
};

// The layers' weights made readable, saved or loaded in order; the first error ends the
// walk.
void synchronizeLayers(const TrainableLayerList& layers, CommandBuffer& commandBuffer);
Platform::Status saveLayers(const TrainableLayerList& layers, const std::filesystem::path& directory);
Platform::Status loadLayers(const TrainableLayerList& layers, const std::filesystem::path& directory);

// One training sequence of the structured networks: the constant-Q input and the four
// target streams.
template <class Input, class Label>
struct StructuredInputSequence {
    std::vector<Input> cqtFrames;
    std::vector<Label> chord;
    std::vector<Label> pitch;
    std::vector<Label> root;
    std::vector<Label> bass;
};

// The four output streams of the structured networks: chord label probabilities, pitch
// class activations, root and bass probabilities.
template <class Element>
struct StructuredOutputSequence {
    std::vector<Element> chord;
    std::vector<Element> pitch;
    std::vector<Element> root;
    std::vector<Element> bass;
};

// The labels images of loss labels, stream by stream.
StructuredOutputSequence<std::shared_ptr<NNImage>> labels(
    const StructuredOutputSequence<std::shared_ptr<NNLossLabels>>& sequence);

}  // namespace ZOLTMIR
