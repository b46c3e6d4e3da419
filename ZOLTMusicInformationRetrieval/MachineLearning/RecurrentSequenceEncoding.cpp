/*
 * Cuts a matrix of sequences into per-step views, encodes a GRU over them in either direction, and
 * reshapes between one row per sequence and one row per step. Both directions follow one path:
 * build views of X and Y, encode a single projection over all steps, then hand the layer chunk
 * after chunk of step indices with matching destinations. They share Y but write separate halves
 * of each step, so neither overwrites the other.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/RecurrentSequenceEncoding.h"

#include <algorithm>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/BidirectionalInferenceGRU.h"

namespace ZOLTMIR {

namespace {

// Multiplies the factors into a byte count that starts at the size of one float, so {3, 5} gives
// 60 and a zero factor gives 0. Each multiplication is checked, since a wrapped product would pass
// for a small, valid stride or offset.
std::size_t checkedBytes(std::initializer_list<std::ptrdiff_t> factors) {
    std::size_t product = sizeof(float);
    for (std::ptrdiff_t f : factors) {
        PLATFORM_ASSERT(f >= 0);
        if (__builtin_mul_overflow(product, std::size_t(f), &product)) PLATFORM_FATAL("sequence size overflows");
    }
    return product;
}

// Copies the entries begin ..< end, optionally back to front. The reversal has to match that of
// stepRange, because the layer pairs step indices with destinations by position.
template <class T>
std::vector<T> slice(const std::vector<T>& values, std::ptrdiff_t begin, std::ptrdiff_t end, bool reversed) {
    std::vector<T> part(values.begin() + begin, values.begin() + end);
    if (reversed) std::reverse(part.begin(), part.end());
    return part;
}

// Lists the step numbers of a chunk: begin 4 and end 7 give 4, 5, 6, or 6, 5, 4 when reversed. An
// empty range gives an empty list.
std::vector<std::size_t> stepRange(std::ptrdiff_t begin, std::ptrdiff_t end, bool reversed) {
    std::vector<std::size_t> steps;
    for (std::ptrdiff_t t = begin; t < end; ++t) steps.push_back(std::size_t(t));
    if (reversed) std::reverse(steps.begin(), steps.end());
    return steps;
}

}  // namespace

SequenceViews perStepViews(const std::shared_ptr<ComputeBuffer>& buffer, std::ptrdiff_t rows, std::ptrdiff_t steps,
                           std::ptrdiff_t width, std::ptrdiff_t columns, std::ptrdiff_t firstColumn) {
    // Keeps a view inside its own step; a wider one would run into the floats of the next step.
    PLATFORM_ASSERT(steps >= 0 && firstColumn >= 0 && firstColumn + columns <= width);
    SequenceViews views;
    if (steps == 0) return views;
    // A single matrix serves all steps, since its stride spans a whole sequence and the offset
    // alone selects the step. With 3 steps of width 4 and first column 2, the stride is 48 bytes
    // and the offsets are 8, 24 and 40.
    auto view = std::make_shared<NNMatrix>(buffer, MatrixDescriptor::make(rows, columns, checkedBytes({steps, width})));
    const std::size_t stepBytes = checkedBytes({width});
    const std::size_t firstBytes = checkedBytes({firstColumn});
    for (std::ptrdiff_t t = 0; t < steps; ++t) {
        views.matrices.push_back(view);
        views.offsets.push_back(std::size_t(t) * stepBytes + firstBytes);
    }
    return views;
}

void encodeForwardDirection(std::ptrdiff_t chunkLength, const std::shared_ptr<NNMatrix>& X,
                            std::ptrdiff_t inputChannels, const std::shared_ptr<NNMatrix>& Y,
                            std::ptrdiff_t outputChannels, std::ptrdiff_t steps, BidirectionalInferenceGRU& gru,
                            CommandBuffer& commandBuffer) {
    if (chunkLength <= 0 || steps <= 0) return;
    // The views are built on the underlying buffers, so an offset held by X or Y would be lost;
    // both must start at byte 0.
    PLATFORM_ASSERT(X->offset() == 0 && Y->offset() == 0);
    const auto source = perStepViews(X->data(), X->rows(), steps, inputChannels, inputChannels);
    const auto destination = perStepViews(Y->data(), Y->rows(), steps, outputChannels, outputChannels / 2);
    // One input projection for every chunk of the call.
    const auto projection = gru.layer().layer()->encodeInputProjection(commandBuffer, source.matrices, source.offsets);
    for (std::ptrdiff_t begin = 0; begin < steps; begin += chunkLength) {
        const std::ptrdiff_t end = std::min(steps, begin + chunkLength);
        // Step indices count from the start of the call because the projection covers all steps,
        // while the destination lists hold just this chunk. Ten steps with a chunk length of 4 run
        // as 0–3, 4–7 and 8–9, with no state reset in between.
        const auto stepIndices = stepRange(begin, end, false);
        const auto destinationOffsets = slice(destination.offsets, begin, end, false);
        gru.layer().encodeForwardBatch(commandBuffer, projection, stepIndices,
                                       slice(destination.matrices, begin, end, false), destinationOffsets);
    }
}

void encodeReverseDirection(std::ptrdiff_t chunkLength, const std::shared_ptr<NNMatrix>& X,
                            std::ptrdiff_t inputChannels, const std::shared_ptr<NNMatrix>& Y,
                            std::ptrdiff_t outputChannels, std::ptrdiff_t steps, BidirectionalInferenceGRU& gru,
                            CommandBuffer& commandBuffer) {
    if (chunkLength <= 0 || steps <= 0) return;
    PLATFORM_ASSERT(X->offset() == 0 && Y->offset() == 0);
    const std::ptrdiff_t half = outputChannels / 2;
    const auto source = perStepViews(X->data(), X->rows(), steps, inputChannels, inputChannels);
    const auto destination = perStepViews(Y->data(), Y->rows(), steps, outputChannels, half, half);
    const auto projection =
        gru.revLayer().layer()->encodeInputProjection(commandBuffer, source.matrices, source.offsets);
    for (std::ptrdiff_t begin = 0; begin < steps; begin += chunkLength) {
        const std::ptrdiff_t end = std::min(steps, begin + chunkLength);
        // Each chunk from its last step back to its first, from the zero state; the output
        // of step t lands in row t.
        gru.revLayer().resetState();
        // Indices, matrices and offsets are all reversed together. Ten steps with a chunk length
        // of 4 run as 3…0, 7…4 and 9…8.
        const auto stepIndices = stepRange(begin, end, true);
        const auto destinationOffsets = slice(destination.offsets, begin, end, true);
        gru.revLayer().encodeForwardBatch(commandBuffer, projection, stepIndices,
                                          slice(destination.matrices, begin, end, true), destinationOffsets);
    }
    // The state of the last chunk is dropped, so it cannot leak into a later use of the layer.
    gru.revLayer().resetState();
}

namespace {
void encodeReshape(CommandBuffer& commandBuffer, std::ptrdiff_t n, std::ptrdiff_t m, std::ptrdiff_t s,
                   const std::shared_ptr<NNMatrix>& source, const std::shared_ptr<NNMatrix>& destination,
                   const NNMatrixCopy& copy, bool split) {
    PLATFORM_ASSERT(n >= 0 && m >= 0 && s >= 0);
    // Reserves one copy per (i, j) pair; i·m + j runs through 0 … n·m − 1 without gaps or repeats,
    // so the loops fill each slot once.
    NNMatrixCopyDescriptor descriptor(commandBuffer.device(), std::size_t(n * m));
    // Copy offsets are 32 bits wide; a larger value would wrap and address another row or column,
    // so it stops the program.
    auto fit = [](std::ptrdiff_t value) {
        if (value < 0 || value > std::ptrdiff_t(UINT32_MAX)) PLATFORM_FATAL("matrix copy offset out of range");
        return std::uint32_t(value);
    };
    for (std::ptrdiff_t i = 0; i < n; ++i)
        for (std::ptrdiff_t j = 0; j < m; ++j) {
            MatrixCopyOffsets offsets;
            if (split) {
                // The order is source row, source column, destination row, destination column. For
                // i = 1, j = 2, m = 3, s = 4, split reads row 1 from column 8 and writes row 5
                // from column 0; join swaps the two pairs.
                offsets = {fit(i), fit(j * s), fit(i * m + j), 0};
            } else {
                offsets = {fit(i * m + j), 0, fit(i), fit(j * s)};
            }
            descriptor.setCopyOperation(std::size_t(i * m + j), source, destination, offsets);
        }
    copy.encode(commandBuffer, descriptor);
}
}  // namespace

void splitSequenceRows(CommandBuffer& commandBuffer, std::ptrdiff_t n, std::ptrdiff_t m, std::ptrdiff_t s,
                       const std::shared_ptr<NNMatrix>& source, const std::shared_ptr<NNMatrix>& destination,
                       const NNMatrixCopy& copy) {
    encodeReshape(commandBuffer, n, m, s, source, destination, copy, true);
}

void joinSequenceRows(CommandBuffer& commandBuffer, std::ptrdiff_t n, std::ptrdiff_t m, std::ptrdiff_t s,
                      const std::shared_ptr<NNMatrix>& source, const std::shared_ptr<NNMatrix>& destination,
                      const NNMatrixCopy& copy) {
    encodeReshape(commandBuffer, n, m, s, source, destination, copy, false);
}

}  // namespace ZOLTMIR
