#pragma once

// A trainable GRU over sequences held in matrices (the cell of RecurrentKernels.h and
// docs/decisions/0130-gru-cell.md): the forward pass keeps what its backward pass through
// time needs (training states), the backward pass gives the gradients with respect to the
// inputs and the weight gradients, and the weights are matrices that optimisers update in
// place and that copy to and from the six gate weight sets by matrix id.
//
// The trainable weights, in this order (one matrix per id, each gate with one bias, the sum
// of its two weight sets' biases at creation):
//   W_z (O × I, id 19), b_z (1 × O, id 21), U_z (O × O, id 20),
//   W_r (O × I, id 22), b_r (1 × O, id 24), U_r (O × O, id 23),
//   W_c (O × I, id 25), b_c (1 × O, id 28), U_c (O × O, id 26).
// The three input matrices lie one after the other in one buffer (so do U_z and U_r, and
// the three biases): a step's input side is one product. Gradient matrices are laid out
// alike.
//
// The rows of a batch are independent sequences and run side by side on the device's
// threads; the products over every step (input sides, weight gradients, input gradients)
// run as large products on all of them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/RecurrentKernels.h"

namespace ZOLTMIR {

// Ids of the weight matrices of recurrent layers (values as on the GPU platform): 0 … 2
// single gate, 3 … 18 the gates of a long short-term memory cell, 19 … 28 a GRU.
enum class NNRNNMatrixId : unsigned {
    singleGateInputWeights = 0,
    singleGateRecurrentWeights = 1,
    singleGateBiasTerms = 2,
    gruInputGateInputWeights = 19,
    gruInputGateRecurrentWeights = 20,
    gruInputGateBiasTerms = 21,
    gruRecurrentGateInputWeights = 22,
    gruRecurrentGateRecurrentWeights = 23,
    gruRecurrentGateBiasTerms = 24,
    gruOutputGateInputWeights = 25,
    gruOutputGateRecurrentWeights = 26,
    gruOutputGateInputGateWeights = 27,
    gruOutputGateBiasTerms = 28,
};

// What a forward pass keeps for its backward pass: per row and step (in processing order)
// the previous output, the gates' pre-activations and activations.
class NNRNNMatrixTrainingState : public NNState {
public:
    NNRNNMatrixTrainingState(bool temporary, std::ptrdiff_t rows, std::ptrdiff_t steps, std::ptrdiff_t outputs);
    std::ptrdiff_t rows() const { return rows_; }
    std::ptrdiff_t steps() const { return steps_; }
    std::ptrdiff_t outputs() const { return outputs_; }
    // 7·O values at (row, step): h_prev, pre z, pre r, pre c, z, r, c.
    float* at(std::ptrdiff_t row, std::ptrdiff_t step) { return values_.data() + (row * steps_ + step) * 7 * outputs_; }

private:
    std::ptrdiff_t rows_, steps_, outputs_;
    std::vector<float> values_;
};

class NNRNNMatrixTrainingLayer : public NNKernel {
public:
    // Reads the six weight sets of the descriptor now and fills `trainableWeights` with the
    // nine matrices above.
    NNRNNMatrixTrainingLayer(std::shared_ptr<ComputeDevice> device, std::shared_ptr<NNGRUDescriptor> descriptor,
                             std::vector<std::shared_ptr<NNMatrix>>& trainableWeights);

    std::ptrdiff_t inputFeatureChannels() const { return inputs_; }
    std::ptrdiff_t outputFeatureChannels() const { return outputs_; }
    const std::shared_ptr<NNGRUDescriptor>& descriptor() const { return descriptor_; }
    bool trainingStateIsTemporary() const { return temporaryStates_; }
    void setTrainingStateIsTemporary(bool value) { temporaryStates_ = value; }

    // Matrices of the weights' shapes: for gradients, and zeroed ones for optimiser moments.
    std::vector<std::shared_ptr<NNMatrix>> createWeightGradientMatrices() const;
    std::vector<std::shared_ptr<NNMatrix>> createWeightMatrices() const;
    // The shape (rows, columns) of the matrix of an id (shapes for every id 0 … 28).
    std::pair<std::ptrdiff_t, std::ptrdiff_t> matrixShape(NNRNNMatrixId id) const;

    // Step k reads sourceMatrices[k] at its offset and writes destinationMatrices[k] (empty
    // offsets: 0); a backward layer runs the steps from the last to the first. The state of
    // the pass is appended to `trainingStates`.
    void encodeForwardSequence(CommandBuffer& commandBuffer,
                               const std::vector<std::shared_ptr<NNMatrix>>& sourceMatrices,
                               std::span<const std::size_t> sourceOffsets,
                               const std::vector<std::shared_ptr<NNMatrix>>& destinationMatrices,
                               std::span<const std::size_t> destinationOffsets,
                               std::vector<std::shared_ptr<NNRNNMatrixTrainingState>>& trainingStates,
                               const std::shared_ptr<NNRNNRecurrentMatrixState>& recurrentInputState,
                               std::vector<std::shared_ptr<NNRNNRecurrentMatrixState>>* recurrentOutputStates,
                               const std::vector<std::shared_ptr<NNMatrix>>& weights);

    // From the gradients with respect to the outputs of step k (sourceGradients[k]) the
    // gradients with respect to its inputs (destinationGradients[k]) and the weight
    // gradients (overwritten) of the pass whose state is given.
    void encodeGradientSequence(CommandBuffer& commandBuffer,
                                const std::vector<std::shared_ptr<NNMatrix>>& forwardSources,
                                std::span<const std::size_t> forwardSourceOffsets,
                                const std::vector<std::shared_ptr<NNMatrix>>& sourceGradients,
                                std::span<const std::size_t> sourceGradientOffsets,
                                const std::vector<std::shared_ptr<NNMatrix>>& destinationGradients,
                                std::span<const std::size_t> destinationOffsets,
                                const std::vector<std::shared_ptr<NNMatrix>>& weightGradients,
                                const std::vector<std::shared_ptr<NNRNNMatrixTrainingState>>& trainingStates,
                                const std::shared_ptr<NNRNNRecurrentMatrixState>& recurrentInputState,
                                std::vector<std::shared_ptr<NNRNNRecurrentMatrixState>>* recurrentOutputStates,
                                const std::vector<std::shared_ptr<NNMatrix>>& weights);

    // Copies the weights of an id to the matrix (or back), from `offset` (row, column).
    void encodeCopyWeights(CommandBuffer& commandBuffer, const std::vector<std::shared_ptr<NNMatrix>>& weights,
                           NNRNNMatrixId matrixId, const std::shared_ptr<NNMatrix>& matrix,
                           bool copyFromWeightsToMatrix, NNOffset matrixOffset = {});

private:
    std::vector<std::shared_ptr<NNMatrix>> makeMatrices(bool zeroed) const;

    std::shared_ptr<NNGRUDescriptor> descriptor_;
    std::ptrdiff_t inputs_, outputs_;
    bool backward_;
    float pnorm_;
    NNNeuronDescriptor fz_, fr_, fc_;
    bool temporaryStates_ = false;
};

}  // namespace ZOLTMIR
