#pragma once

// Gated recurrent units over sequences held in matrices. A sequence is a list of per-step
// matrices (rows: the sequences of a batch, columns: the channels of a step), each with a
// byte offset into its buffer, as the recurrent layers lay their buffers out.
//
// The cell (one layer, one direction):
//   z = f_z(W_z x + U_z h + b)   r = f_r(W_r x + U_r h + b)
//   c = f_c(W_c x + U_c (r ⊙ h) + b)   h' = z ⊙ h + g(z) ⊙ c
// with g(z) = 1 − z for a gate p-norm of 1 and (1 − z^p)^(1/p) otherwise; f are the
// neurons fused into the gates' input weight sets (sigmoid, sigmoid, tanh when none is
// given); every gate adds the biases of both its weight sets. A backward layer runs the
// steps it is given from the last to the first.
//
// The rows of a batch are independent sequences and run side by side on the device's
// threads; the input projections of all steps run as one matrix product.

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/ConvolutionKernels.h"

namespace ZOLTMIR {

enum class RNNSequenceDirection : unsigned { forward = 0, backward = 1 };

struct NNGRUDescriptor {
    std::ptrdiff_t inputFeatureChannels = 0;
    std::ptrdiff_t outputFeatureChannels = 0;
    bool useFloat32Weights = true;
    RNNSequenceDirection layerSequenceDirection = RNNSequenceDirection::forward;
    float gatePnormValue = 1.0f;
    // Weight sets as 1 × 1 convolutions: input ones I → O, recurrent ones O → O.
    std::shared_ptr<NNConvolutionDataSource> inputGateInputWeights;
    std::shared_ptr<NNConvolutionDataSource> inputGateRecurrentWeights;
    std::shared_ptr<NNConvolutionDataSource> recurrentGateInputWeights;
    std::shared_ptr<NNConvolutionDataSource> recurrentGateRecurrentWeights;
    std::shared_ptr<NNConvolutionDataSource> outputGateInputWeights;
    std::shared_ptr<NNConvolutionDataSource> outputGateRecurrentWeights;

    static std::shared_ptr<NNGRUDescriptor> make(std::ptrdiff_t inputFeatureChannels,
                                                 std::ptrdiff_t outputFeatureChannels);
};

// The output of the last step: rows × outputFeatureChannels values, written by the work
// that produced it and read by the work that continues the sequence.
class NNRNNRecurrentMatrixState : public NNState {
public:
    NNRNNRecurrentMatrixState(std::ptrdiff_t rows, std::ptrdiff_t columns);
    std::ptrdiff_t rows() const { return rows_; }
    std::ptrdiff_t columns() const { return columns_; }
    float* values() { return values_.data(); }
    const float* values() const { return values_.data(); }

private:
    std::ptrdiff_t rows_, columns_;
    std::vector<float> values_;
};

// The input side of every gate, W·x + biases, for the steps of a sequence: steps × rows ×
// 3·outputs values (z, r, c), computed by one matrix product so that the recurrence
// that follows needs only the recurrent products.
class NNRNNInputProjection {
public:
    NNRNNInputProjection(const ComputeDevice& device, std::ptrdiff_t rows, std::ptrdiff_t steps, std::ptrdiff_t width);
    std::ptrdiff_t rows() const { return rows_; }
    std::ptrdiff_t steps() const { return steps_; }
    std::ptrdiff_t width() const { return width_; }
    float* values() { return values_->floats(); }

private:
    std::ptrdiff_t rows_, steps_, width_;
    std::shared_ptr<ComputeBuffer> values_;
};

class NNRNNMatrixInferenceLayer : public NNKernel {
public:
    // Loads (and purges) the six weight sets now; a set that fails to load, or whose shape
    // does not fit, leaves a layer whose work yields zeros and fails its command buffer.
    NNRNNMatrixInferenceLayer(std::shared_ptr<ComputeDevice> device, std::shared_ptr<NNGRUDescriptor> descriptor);

    std::ptrdiff_t inputFeatureChannels() const { return inputs_; }
    std::ptrdiff_t outputFeatureChannels() const { return outputs_; }
    std::size_t numberOfLayers() const { return 1; }
    bool weightsAvailable() const { return available_; }
    const std::shared_ptr<NNGRUDescriptor>& descriptor() const { return descriptor_; }

    // Encodes the steps: step t reads sourceMatrices[t] at sourceOffsets[t] bytes further
    // on and writes destinationMatrices[t] at destinationOffsets[t] (empty offsets: 0).
    // The sequence starts from `recurrentInputState` (zero when none); the state after
    // its last step is appended to `recurrentOutputStates` when given.
    void encodeSequence(CommandBuffer& commandBuffer, const std::vector<std::shared_ptr<NNMatrix>>& sourceMatrices,
                        std::span<const std::size_t> sourceOffsets,
                        const std::vector<std::shared_ptr<NNMatrix>>& destinationMatrices,
                        std::span<const std::size_t> destinationOffsets,
                        const std::shared_ptr<NNRNNRecurrentMatrixState>& recurrentInputState,
                        std::vector<std::shared_ptr<NNRNNRecurrentMatrixState>>* recurrentOutputStates);

    // The same in two parts: the input projections of the steps, then the recurrence over
    // some of them (`stepIndices` into the projection, in the order of the lists), so that
    // several calls over parts of one sequence share one projection.
    std::shared_ptr<NNRNNInputProjection> encodeInputProjection(
        CommandBuffer& commandBuffer, const std::vector<std::shared_ptr<NNMatrix>>& sourceMatrices,
        std::span<const std::size_t> sourceOffsets);
    void encodeSequence(CommandBuffer& commandBuffer, const std::shared_ptr<NNRNNInputProjection>& projection,
                        std::span<const std::size_t> stepIndices,
                        const std::vector<std::shared_ptr<NNMatrix>>& destinationMatrices,
                        std::span<const std::size_t> destinationOffsets,
                        const std::shared_ptr<NNRNNRecurrentMatrixState>& recurrentInputState,
                        std::vector<std::shared_ptr<NNRNNRecurrentMatrixState>>* recurrentOutputStates);

    struct Weights;

private:
    std::shared_ptr<NNGRUDescriptor> descriptor_;
    std::ptrdiff_t inputs_, outputs_;
    bool available_ = false;
    std::shared_ptr<const Weights> weights_;
};

}  // namespace ZOLTMIR
