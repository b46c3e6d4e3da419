#pragma once

// One direction of a GRU layer for inference over sequences held in matrices. Its six
// gate weight sets are RNNWeights read from a weights directory:
//   <name>_inputGateInput (I → O, sigmoid)    <name>_inputGateRecurrent (O → O)
//   <name>_recurrentGateInput (I → O, sigmoid) <name>_recurrentGateRecurrent (O → O)
//   <name>_outputGateInput (I → O, tanh)       <name>_outputGateRecurrent (O → O)
// (the cell: docs/decisions/0130-gru-cell.md). The layer keeps the state after the last
// step it ran, so that the next call continues the sequence, until resetState().
//
// Missing or wrong-sized weight files do not fail construction: the kernel reports them
// (a printed line) and its work fails the command buffer with zero outputs.
//
// Threads: one thread encodes at a time; calls that continue a sequence must be encoded
// in order.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/RecurrentKernels.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/RNNWeights.h"

namespace ZOLTMIR {

class GRUMatrixInferenceLayer {
public:
    // The learning rate, batch size and sequence length are not used here.
    GRUMatrixInferenceLayer(const std::string& name, std::shared_ptr<ComputeDevice> device,
                            std::ptrdiff_t inputFeatureChannels, std::ptrdiff_t outputFeatureChannels,
                            float learningRate, RNNSequenceDirection direction, std::ptrdiff_t batchSize,
                            std::ptrdiff_t sequenceLength, float gatePnorm, std::filesystem::path weightsDirectory);

    // The gate weight-set suffixes, in the order the descriptor holds them.
    static const std::vector<std::string>& gateSuffixes();

    const std::shared_ptr<NNRNNMatrixInferenceLayer>& layer() const { return layer_; }
    std::ptrdiff_t inputFeatureChannels() const { return inputs_; }
    std::ptrdiff_t outputFeatureChannels() const { return outputs_; }
    const std::shared_ptr<NNGRUDescriptor>& desc() const { return desc_; }
    const std::optional<std::string>& name() const { return name_; }
    void setName(std::optional<std::string> name) { name_ = std::move(name); }
    const std::shared_ptr<NNRNNRecurrentMatrixState>& recurrentState() const { return recurrentState_; }

    // Encodes the steps from the stored state (zero after resetState(), or when the
    // stored state has another number of rows) and keeps the state after the last step.
    void encodeForwardBatch(CommandBuffer& commandBuffer, const std::vector<std::shared_ptr<NNMatrix>>& sourceMatrices,
                            std::span<const std::size_t> sourceOffsets,
                            const std::vector<std::shared_ptr<NNMatrix>>& destinationMatrices,
                            std::span<const std::size_t> destinationOffsets);
    // The same over steps of a projection the layer's kernel made (encodeInputProjection).
    void encodeForwardBatch(CommandBuffer& commandBuffer, const std::shared_ptr<NNRNNInputProjection>& projection,
                            std::span<const std::size_t> steps,
                            const std::vector<std::shared_ptr<NNMatrix>>& destinationMatrices,
                            std::span<const std::size_t> destinationOffsets);
    void resetState() { recurrentState_.reset(); }

    // Reads the six weight sets from another directory and rebuilds the kernel with them;
    // on a read error nothing changes.
    Platform::Status loadWeights(const std::filesystem::path& directory);

private:
    void build(const std::filesystem::path& weightsDirectory);

    std::string weightsName_;
    std::shared_ptr<ComputeDevice> device_;
    std::ptrdiff_t inputs_, outputs_;
    RNNSequenceDirection direction_;
    float gatePnorm_;
    std::shared_ptr<NNGRUDescriptor> desc_;
    std::shared_ptr<NNRNNMatrixInferenceLayer> layer_;
    std::optional<std::string> name_;
    std::shared_ptr<NNRNNRecurrentMatrixState> recurrentState_;
};

}  // namespace ZOLTMIR
