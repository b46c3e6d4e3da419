#pragma once

// One direction of a trainable GRU over sequences held in matrices: the training twin of
// GRUMatrixInferenceLayer, with the same six gate weight sets, names and files, so that
// weights trained here load into the inference layer.
//
// At creation the input weights are Glorot-uniform, the recurrent weights orthogonal (both
// drawn from the caller's generator in the order of the gates: update, reset, candidate;
// input before recurrent), the reset gate's biases −1 and all others 0. Every weight
// matrix of the kernel has its own optimiser from the optimisation context, with its
// moments attached for checkpoints.
//
// A training step: encodeForwardBatch, encodeGradientBatch, encodeWeightsOptimization. To
// save: synchronize(on:), wait for that buffer, saveWeights. Loading replaces the weight
// sets and the kernel's weights alike (so that a run resumes from them); load between
// steps, with no work of the layer in flight.
//
// Threads: one thread encodes at a time; synchronize's copy into the weight sets is the
// last command of its buffer, done once the buffer has completed.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/RecurrentTrainingKernels.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/LayerInterfaces.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/RNNWeights.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightInitialization.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightsOptimization.h"

namespace ZOLTMIR {

class GRUMatrixTrainingLayer : public NNDataSourceSaving, public NNDataSourceSynchronizing {
public:
    // The learning rate, batch size and sequence length are not used.
    GRUMatrixTrainingLayer(const std::string& name, std::shared_ptr<ComputeDevice> device,
                           std::ptrdiff_t inputFeatureChannels, std::ptrdiff_t outputFeatureChannels,
                           float learningRate, WeightsOptimizationContext& optimizationContext,
                           RNNSequenceDirection direction, std::ptrdiff_t batchSize, std::ptrdiff_t sequenceLength,
                           float gatePnorm, AnyRandomNumberGenerator& rng);

    // The ids of the weight matrices copied out, in order.
    static const std::vector<NNRNNMatrixId>& weightMatrixIds();

    const std::shared_ptr<NNRNNMatrixTrainingLayer>& layer() const { return layer_; }
    const std::vector<std::shared_ptr<NNMatrix>>& weights() const { return weights_; }
    const std::vector<std::shared_ptr<NNMatrix>>& weightsGradients() const { return weightsGradients_; }
    const std::vector<std::shared_ptr<NNMatrix>>& weightsFirstMoment() const { return firstMoment_; }
    const std::vector<std::shared_ptr<NNMatrix>>& weightsSecondMoment() const { return secondMoment_; }
    const std::vector<std::shared_ptr<WeightsOptimizer>>& optimizers() const { return optimizers_; }
    const std::optional<std::vector<std::shared_ptr<NNRNNMatrixTrainingState>>>& trainingStates() const {
        return trainingStates_;
    }
    void setTrainingStates(std::optional<std::vector<std::shared_ptr<NNRNNMatrixTrainingState>>> states) {
        trainingStates_ = std::move(states);
    }
    const std::vector<std::shared_ptr<NNMatrix>>& forwardSourceMatrices() const { return forwardSources_; }
    const std::vector<std::size_t>& forwardSourceOffsets() const { return forwardOffsets_; }
    void setForwardSources(std::vector<std::shared_ptr<NNMatrix>> matrices, std::vector<std::size_t> offsets) {
        forwardSources_ = std::move(matrices);
        forwardOffsets_ = std::move(offsets);
    }
    std::ptrdiff_t inputFeatureChannels() const { return inputs_; }
    std::ptrdiff_t outputFeatureChannels() const { return outputs_; }
    const std::shared_ptr<NNGRUDescriptor>& desc() const { return desc_; }
    // The six gate weight sets in canonical order.
    std::vector<std::shared_ptr<RNNWeights>> dataSources() const;
    const std::optional<std::string>& name() const { return name_; }
    void setName(std::optional<std::string> name) { name_ = std::move(name); }
    const std::map<NNRNNMatrixId, std::shared_ptr<NNMatrix>>& weightCopyMatrices() const { return copyMatrices_; }

    void encodeForwardBatch(CommandBuffer& commandBuffer, const std::vector<std::shared_ptr<NNMatrix>>& sourceMatrices,
                            std::span<const std::size_t> sourceOffsets,
                            const std::vector<std::shared_ptr<NNMatrix>>& destinationMatrices,
                            std::span<const std::size_t> destinationOffsets);
    void encodeGradientBatch(CommandBuffer& commandBuffer,
                             const std::vector<std::shared_ptr<NNMatrix>>& gradientMatrices,
                             std::span<const std::size_t> gradientOffsets,
                             const std::vector<std::shared_ptr<NNMatrix>>& destinationGradientMatrices,
                             std::span<const std::size_t> destinationGradientOffsets);
    void encodeWeightsOptimization(CommandBuffer& commandBuffer);

    void synchronize(CommandBuffer& commandBuffer) override;
    Platform::Status saveWeights(const std::filesystem::path& directory) override;
    // All six pairs are read first; a missing or wrong-sized file changes nothing.
    Platform::Status loadWeights(const std::filesystem::path& directory);

private:
    std::shared_ptr<NNRNNMatrixTrainingLayer> layer_;
    std::vector<std::shared_ptr<NNMatrix>> weights_, weightsGradients_;
    std::optional<std::vector<std::shared_ptr<NNRNNMatrixTrainingState>>> trainingStates_;
    std::vector<std::shared_ptr<NNMatrix>> firstMoment_, secondMoment_;
    std::vector<std::shared_ptr<WeightsOptimizer>> optimizers_;
    std::ptrdiff_t inputs_, outputs_;
    std::shared_ptr<ComputeDevice> device_;
    std::shared_ptr<NNGRUDescriptor> desc_;
    std::optional<std::string> name_;
    std::vector<std::shared_ptr<NNMatrix>> forwardSources_;
    std::vector<std::size_t> forwardOffsets_;
    std::map<NNRNNMatrixId, std::shared_ptr<NNMatrix>> copyMatrices_;
};

}  // namespace ZOLTMIR
