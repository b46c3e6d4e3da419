#pragma once

// How the recurrent layers present sequences held in one matrix to the GRU kernels.
//
// A sequence buffer holds, for each of its rows (sequences), T consecutive steps of W
// floats. Its per-step views are one matrix of the buffer's rows, W columns and a row
// stride of T·W floats, used T times with the byte offsets t·W·4.
//
// Each direction computes the input projections of all the call's steps at once; then the
// forward direction runs the steps in chunks of at most L (the layer's sequence
// length) from step 0, each chunk continuing from the state the previous one left, and
// keeps the final state in its layer. The backward direction runs the same chunks, each
// from its last step to its first and from the zero state, and writes the output of step
// t into row t, in the second half of the output row
// (docs/decisions/0132-bidirectional-gru-backward-slots.md).

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/MatrixKernels.h"

namespace ZOLTMIR {

class BidirectionalInferenceGRU;

struct SequenceViews {
    std::vector<std::shared_ptr<NNMatrix>> matrices;
    std::vector<std::size_t> offsets;
};

// Views of `columns` columns over a buffer of rows × steps × width floats, starting
// `firstColumn` floats into each step.
SequenceViews perStepViews(const std::shared_ptr<ComputeBuffer>& buffer, std::ptrdiff_t rows, std::ptrdiff_t steps,
                           std::ptrdiff_t width, std::ptrdiff_t columns, std::ptrdiff_t firstColumn = 0);

// X: rows × (T·I) inputs; Y: rows × (T·O) outputs, O = both directions' channels.
void encodeForwardDirection(std::ptrdiff_t chunkLength, const std::shared_ptr<NNMatrix>& X,
                            std::ptrdiff_t inputChannels, const std::shared_ptr<NNMatrix>& Y,
                            std::ptrdiff_t outputChannels, std::ptrdiff_t steps, BidirectionalInferenceGRU& gru,
                            CommandBuffer& commandBuffer);
void encodeReverseDirection(std::ptrdiff_t chunkLength, const std::shared_ptr<NNMatrix>& X,
                            std::ptrdiff_t inputChannels, const std::shared_ptr<NNMatrix>& Y,
                            std::ptrdiff_t outputChannels, std::ptrdiff_t steps, BidirectionalInferenceGRU& gru,
                            CommandBuffer& commandBuffer);

// Reshaping copies with a copy kernel of one row and s columns: split turns row i, columns
// from j·s, into row i·m + j (for i < n, j < m); join does the reverse.
void splitSequenceRows(CommandBuffer& commandBuffer, std::ptrdiff_t n, std::ptrdiff_t m, std::ptrdiff_t s,
                       const std::shared_ptr<NNMatrix>& source, const std::shared_ptr<NNMatrix>& destination,
                       const NNMatrixCopy& copy);
void joinSequenceRows(CommandBuffer& commandBuffer, std::ptrdiff_t n, std::ptrdiff_t m, std::ptrdiff_t s,
                      const std::shared_ptr<NNMatrix>& source, const std::shared_ptr<NNMatrix>& destination,
                      const NNMatrixCopy& copy);

// A unit of work to encode later.
struct MetalOperation {
    std::function<void(CommandBuffer&)> encodeTo;
};

}  // namespace ZOLTMIR
