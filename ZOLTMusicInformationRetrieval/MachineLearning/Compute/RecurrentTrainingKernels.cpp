/*
 * Runs and differentiates a gated recurrent cell over sequences held as one matrix per step. The
 * constructor loads six weight sets into nine matrices, which are views of three shared buffers;
 * buffersOf turns such a list back into three pointers, so weights and weight gradients need the
 * same layout. The forward command writes the outputs and fills a training state. The gradient
 * command reads the newest state, walks the steps in reverse and then forms the weight and input
 * gradients with large products. It must therefore run after the forward command, with the same
 * sources and with weights that have not been updated in between.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/RecurrentTrainingKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/Vectors/BLAS.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/GradientKernels.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/ParallelProducts.h"

namespace ZOLTMIR {

// One zero-filled block holds 7·outputs floats per row and step, with the steps of a row next to
// each other. For 2 rows, 3 steps and 4 outputs that is 168 floats, and the record of row 1, step
// 2 starts at (1·3 + 2)·28 = 140.
NNRNNMatrixTrainingState::NNRNNMatrixTrainingState(bool temporary, std::ptrdiff_t rows, std::ptrdiff_t steps,
                                                   std::ptrdiff_t outputs)
    : NNState(temporary),
      rows_(rows),
      steps_(steps),
      outputs_(outputs),
      values_(std::size_t(rows * steps * 7 * outputs)) {
    PLATFORM_ASSERT(rows >= 0 && steps >= 0 && outputs >= 1);
}

namespace {

// The nine matrices' places: buffer (0 input, 1 recurrent, 2 biases), first row.
struct Place {
    int buffer;
    // Index of the gate's block within its buffer: 0 for z, 1 for r, 2 for c. Multiplied by the
    // size of one block it gives the element where the matrix starts.
    std::ptrdiff_t gate;
};
// Entry k describes the k-th matrix of a weight list: input weights, biases, recurrent weights,
// gate after gate. makeMatrices, buffersOf and encodeCopyWeights depend on this order, so it has
// to change together with `ids`.
constexpr Place places[9] = {{0, 0}, {2, 0}, {1, 0}, {0, 1}, {2, 1}, {1, 1}, {0, 2}, {2, 2}, {1, 2}};
// Parallel to `places`: the position of an id here is the position of its matrix in a weight list.
// If the two orders differed, encodeCopyWeights would pick the wrong matrix.
constexpr NNRNNMatrixId ids[9] = {
    NNRNNMatrixId::gruInputGateInputWeights,     NNRNNMatrixId::gruInputGateBiasTerms,
    NNRNNMatrixId::gruInputGateRecurrentWeights, NNRNNMatrixId::gruRecurrentGateInputWeights,
    NNRNNMatrixId::gruRecurrentGateBiasTerms,    NNRNNMatrixId::gruRecurrentGateRecurrentWeights,
    NNRNNMatrixId::gruOutputGateInputWeights,    NNRNNMatrixId::gruOutputGateBiasTerms,
    NNRNNMatrixId::gruOutputGateRecurrentWeights};

// The three buffers behind a list of the nine matrices.
struct Buffers {
    float* input;      // 3O × I: z, r, c
    float* recurrent;  // 3O × O: U_z, U_r, U_c
    float* bias;       // 3O
};

// Checks that the nine matrices still have the layout of makeMatrices, then returns the start of
// each buffer. The kernels read across matrix borders, for instance U_z and U_r in one product, so
// nine separately allocated matrices are not accepted even when their shapes are right. The
// pointers do not own anything; whoever uses them must hold the matrices too.
Buffers buffersOf(const std::vector<std::shared_ptr<NNMatrix>>& m, std::ptrdiff_t I, std::ptrdiff_t O) {
    PLATFORM_ASSERT(m.size() == 9);
    // The layout the kernel made: each group of three over one buffer, one after the other.
    for (int k = 0; k < 9; ++k) {
        // The gate 0 matrices stand at list positions 0 (input), 2 (recurrent) and 1 (biases),
        // which is why buffers 1 and 2 seem swapped here and in the return value.
        const auto& first = m[std::size_t(places[k].buffer == 0 ? 0 : places[k].buffer == 1 ? 2 : 1)];
        PLATFORM_ASSERT(m[std::size_t(k)]->data() == first->data());
        const std::ptrdiff_t columns = places[k].buffer == 0 ? I : O;
        const std::ptrdiff_t rows = places[k].buffer == 2 ? 1 : O;
        // Offsets are in bytes. With O = 4 and I = 3 the second input matrix has to start 1·4·3·4
        // = 48 bytes after the first, and the third 96 bytes after it.
        PLATFORM_ASSERT(m[std::size_t(k)]->offset() ==
                        first->offset() + std::size_t(places[k].gate * rows * columns) * sizeof(float));
    }
    return {m[0]->element(0, 0), m[2]->element(0, 0), m[1]->element(0, 0)};
}

// Loads one weight set into `weights` (rows of its outputs) and adds its biases.
bool takeWeightSet(NNConvolutionDataSource* source, std::ptrdiff_t inputs, std::ptrdiff_t outputs, float* weights,
                   float* bias) {
    // A missing set, a failed load or a shape that does not fit is reported as false, and the
    // constructor turns that into a fatal error. The kernel must be 1 × 1, since the weights are
    // used as a plain outputs × inputs matrix.
    if (!source) return false;
    const auto d = source->descriptor();
    if (!d || d->kernelWidth != 1 || d->kernelHeight != 1 || d->inputFeatureChannels != inputs ||
        d->outputFeatureChannels != outputs || !source->load())
        return false;
    // The pointer belongs to the source, so the values are copied out before purge() is called.
    const float* w = source->weights();
    if (!w) return false;
    std::memcpy(weights, w, std::size_t(inputs * outputs) * sizeof(float));
    // Biases are added, not assigned, because the input set and the recurrent set of a gate share
    // one bias row. With 0.5 in one and 0.25 in the other the row ends at 0.75. A set without
    // biases leaves the row as it is.
    if (const float* b = source->biasTerms())
        for (std::ptrdiff_t o = 0; o < outputs; ++o) bias[o] += b[o];
    source->purge();
    return true;
}

// Takes the activation fused into a weight set, or the fallback when the set, its descriptor or
// the fused neuron is absent. The constructor asks the input weight sets only, so a neuron fused
// into a recurrent set has no effect on the gate.
NNNeuronDescriptor gateNeuron(NNConvolutionDataSource* source, const NNNeuronDescriptor& fallback) {
    if (source && source->descriptor() && source->descriptor()->fusedNeuronDescriptor)
        return *source->descriptor()->fusedNeuronDescriptor;
    return fallback;
}

// Gives one offset per step: an empty span becomes `count` zeros, so the step loops can index
// without a special case.
std::vector<std::size_t> offsetsOf(std::span<const std::size_t> offsets, std::size_t count) {
    std::vector<std::size_t> all(offsets.begin(), offsets.end());
    all.resize(count, 0);
    return all;
}

}  // namespace

NNRNNMatrixTrainingLayer::NNRNNMatrixTrainingLayer(std::shared_ptr<ComputeDevice> device,
                                                   std::shared_ptr<NNGRUDescriptor> descriptor,
                                                   std::vector<std::shared_ptr<NNMatrix>>& trainableWeights)
    : NNKernel(std::move(device)),
      descriptor_(std::move(descriptor)),
      inputs_(descriptor_->inputFeatureChannels),
      outputs_(descriptor_->outputFeatureChannels),
      backward_(descriptor_->layerSequenceDirection == RNNSequenceDirection::backward),
      pnorm_(descriptor_->gatePnormValue) {
    PLATFORM_ASSERT(inputs_ >= 1 && outputs_ >= 1);
    // The matrices have to exist before anything is loaded, as the weight sets are written
    // straight into their buffers through the pointers of buffersOf.
    trainableWeights = makeMatrices(true);
    const Buffers b = buffersOf(trainableWeights, inputs_, outputs_);
    const std::ptrdiff_t I = inputs_, O = outputs_;
    const NNGRUDescriptor& d = *descriptor_;
    bool ok = takeWeightSet(d.inputGateInputWeights.get(), I, O, b.input, b.bias);
    // The call stands before `&& ok`, so the remaining sets are still tried after one has failed;
    // the result stays false once any of them fails.
    ok = takeWeightSet(d.inputGateRecurrentWeights.get(), O, O, b.recurrent, b.bias) && ok;
    ok = takeWeightSet(d.recurrentGateInputWeights.get(), I, O, b.input + O * I, b.bias + O) && ok;
    ok = takeWeightSet(d.recurrentGateRecurrentWeights.get(), O, O, b.recurrent + O * O, b.bias + O) && ok;
    ok = takeWeightSet(d.outputGateInputWeights.get(), I, O, b.input + 2 * O * I, b.bias + 2 * O) && ok;
    ok = takeWeightSet(d.outputGateRecurrentWeights.get(), O, O, b.recurrent + 2 * O * O, b.bias + 2 * O) && ok;
    if (!ok) PLATFORM_FATAL("the weight sets of a trainable GRU do not load or do not fit it");
    const auto sigmoid = NNNeuronDescriptor::make(NeuronType::sigmoid);
    // The two gates fall back to a sigmoid, whereas the candidate below falls back to a tanh with
    // both parameters 1.
    fz_ = gateNeuron(d.inputGateInputWeights.get(), sigmoid);
    fr_ = gateNeuron(d.recurrentGateInputWeights.get(), sigmoid);
    fc_ = gateNeuron(d.outputGateInputWeights.get(), NNNeuronDescriptor::make(NeuronType::tanH, 1.0f, 1.0f));
}

// Allocates three buffers, each with room for three gates, and lays nine dense matrices over them
// in the order of `places`. The matrices of one group share a buffer, so a write through one
// pointer can fill three of them, as the weight gradient products do.
std::vector<std::shared_ptr<NNMatrix>> NNRNNMatrixTrainingLayer::makeMatrices(bool) const {
    const std::ptrdiff_t I = inputs_, O = outputs_;
    const std::ptrdiff_t sizes[3] = {3 * O * I, 3 * O * O, 3 * O};
    std::shared_ptr<ComputeBuffer> buffers[3];
    for (int k = 0; k < 3; ++k) {
        buffers[k] = device()->makeBuffer(std::size_t(sizes[k]) * sizeof(float), ResourceOptions::storageModeManaged);
        if (!buffers[k]) PLATFORM_FATAL("no memory for the matrices of a trainable GRU");
    }
    std::vector<std::shared_ptr<NNMatrix>> matrices;
    for (const Place& p : places) {
        const std::ptrdiff_t columns = p.buffer == 0 ? I : O;
        const std::ptrdiff_t rows = p.buffer == 2 ? 1 : O;
        // Bias blocks are 1 × O and the others O × columns, so the byte offset is gate · rows ·
        // columns · 4. For O = 4 the biases of gate 2 start at 32.
        matrices.push_back(std::make_shared<NNMatrix>(buffers[p.buffer], MatrixDescriptor::dense(rows, columns),
                                                      std::size_t(p.gate * rows * columns) * sizeof(float)));
    }
    return matrices;
}

// Same layout as the weights, which encodeGradientSequence checks before it writes the gradients
// through three pointers.
std::vector<std::shared_ptr<NNMatrix>> NNRNNMatrixTrainingLayer::createWeightGradientMatrices() const {
    return makeMatrices(true);
}

std::vector<std::shared_ptr<NNMatrix>> NNRNNMatrixTrainingLayer::createWeightMatrices() const {
    return makeMatrices(true);
}

// Input weights are O × I, recurrent weights O × O and biases 1 × O. Ids that this layer does not
// hold have shapes here as well, so a result does not mean that encodeCopyWeights accepts the id:
// 27 has a shape but is not in `ids`.
std::pair<std::ptrdiff_t, std::ptrdiff_t> NNRNNMatrixTrainingLayer::matrixShape(NNRNNMatrixId id) const {
    const unsigned v = unsigned(id);
    const std::ptrdiff_t I = inputs_, O = outputs_;
    switch (v) {
        case 0:
        case 3:
        case 7:
        case 11:
        case 15:
        case 19:
        case 22:
        case 25:
            return {O, I};
        case 1:
        case 4:
        case 8:
        case 12:
        case 16:
        case 20:
        case 23:
        case 26:
        case 27:
            return {O, O};
        case 2:
        case 5:
        case 6:
        case 9:
        case 10:
        case 13:
        case 14:
        case 17:
        case 18:
        case 21:
        case 24:
        case 28:
            return {1, O};
        default:
            break;
    }
    PLATFORM_FATAL("Unknown matrix id");
}

// Checks the shapes and appends the states at once, while the computing happens later in the
// recorded command. The contents of the new training state, the output state and the destinations
// are therefore valid only after that command has run.
void NNRNNMatrixTrainingLayer::encodeForwardSequence(
    CommandBuffer& commandBuffer, const std::vector<std::shared_ptr<NNMatrix>>& sources,
    std::span<const std::size_t> sourceOffsets, const std::vector<std::shared_ptr<NNMatrix>>& destinations,
    std::span<const std::size_t> destinationOffsets,
    std::vector<std::shared_ptr<NNRNNMatrixTrainingState>>& trainingStates,
    const std::shared_ptr<NNRNNRecurrentMatrixState>& inputState,
    std::vector<std::shared_ptr<NNRNNRecurrentMatrixState>>* outputStates,
    const std::vector<std::shared_ptr<NNMatrix>>& weights) {
    // At least one step is needed, since the batch size is read from the first source; the loop
    // below holds the other steps to the same number of rows.
    const std::size_t S = sources.size();
    PLATFORM_ASSERT(S >= 1 && destinations.size() == S);
    PLATFORM_ASSERT(sourceOffsets.empty() || sourceOffsets.size() == S);
    PLATFORM_ASSERT(destinationOffsets.empty() || destinationOffsets.size() == S);
    const std::ptrdiff_t rows = sources.front()->rows(), I = inputs_, O = outputs_;
    const auto so = offsetsOf(sourceOffsets, S), dO = offsetsOf(destinationOffsets, S);
    for (std::size_t t = 0; t < S; ++t) {
        PLATFORM_ASSERT(sources[t]->rows() == rows && sources[t]->columns() == I && sources[t]->fits(so[t]));
        PLATFORM_ASSERT(destinations[t]->rows() == rows && destinations[t]->columns() == O &&
                        destinations[t]->fits(dO[t]));
    }
    if (inputState) PLATFORM_ASSERT(inputState->rows() == rows && inputState->columns() == O);
    const Buffers w = buffersOf(weights, I, O);
    // A fresh state for each call, so several passes can be recorded before their gradients.
    // encodeGradientSequence uses the one at the end of the list.
    auto state = std::make_shared<NNRNNMatrixTrainingState>(temporaryStates_, rows, std::ptrdiff_t(S), O);
    trainingStates.push_back(state);
    auto outputState = std::make_shared<NNRNNRecurrentMatrixState>(rows, O);
    if (outputStates) outputStates->push_back(outputState);
    // `w` is three raw pointers, so `weights` is captured as well to keep the buffers alive until
    // the command runs. Neurons, direction and norm are copied, while the weight values are read
    // at run time.
    commandBuffer.encode([sources, destinations, so, dO, state, inputState, outputState, weights, w, I, O, rows,
                          backward = backward_, fz = fz_, fr = fr_, fc = fc_, pnorm = pnorm_, device = device()] {
        const std::ptrdiff_t steps = std::ptrdiff_t(sources.size()), width = 3 * O;
        // The input side of every step and row: bias + W·x.
        std::vector<float> projection(std::size_t(steps * rows * width));
        device->parallelFor(std::size_t(steps * rows),
                            std::max<std::size_t>(64, ComputeDevice::grainForCost(double(width) * double(I))),
                            [&](std::size_t begin, std::size_t end) {
                                // Gathers the chunk's inputs into one dense block, because the
                                // sources are separate matrices with their own offsets and one
                                // sgemm needs consecutive rows.
                                std::vector<float> x((end - begin) * std::size_t(I));
                                for (std::size_t k = begin; k < end; ++k) {
                                    const std::size_t t = k / std::size_t(rows), b = k % std::size_t(rows);
                                    std::memcpy(x.data() + (k - begin) * std::size_t(I),
                                                sources[t]->element(std::ptrdiff_t(b), 0, so[t]),
                                                std::size_t(I) * sizeof(float));
                                }
                                float* p = projection.data() + begin * std::size_t(width);
                                // The biases go in first and the product below adds to them, as
                                // its last factor is 1. With a factor of 0 they would be lost.
                                for (std::size_t k = 0; k < end - begin; ++k)
                                    std::memcpy(p + k * std::size_t(width), w.bias, std::size_t(width) * sizeof(float));
                                blas::sgemm(false, true, int(end - begin), int(width), int(I), 1.0f, x.data(), int(I),
                                              w.input, int(I), 1.0f, p, int(width));
                            });
        device->parallelFor(
            std::size_t(rows), ComputeDevice::grainForCost(4.0 * double(steps) * double(O) * double(O)),
            [&](std::size_t begin, std::size_t end) {
                // Scratch space belongs to the chunk and is reused for its rows. `g` holds z in
                // its first half and r in its second.
                std::vector<float> h(static_cast<std::size_t>(O)), g(static_cast<std::size_t>(2 * O)),
                    rh(static_cast<std::size_t>(O)), c(static_cast<std::size_t>(O));
                for (std::size_t b = begin; b < end; ++b) {
                    // A row starts from the given recurrent state, or from zeros without one.
                    if (inputState) {
                        std::memcpy(h.data(), inputState->values() + std::ptrdiff_t(b) * O,
                                    std::size_t(O) * sizeof(float));
                    } else {
                        std::fill(h.begin(), h.end(), 0.0f);
                    }
                    for (std::ptrdiff_t i = 0; i < steps; ++i) {
                        // `i` counts in processing order and `k` names the step in the caller's
                        // lists. A backward layer with 4 steps has k = 3 at i = 0. Records are
                        // filed under i, sources and destinations under k.
                        const std::ptrdiff_t k = backward ? steps - 1 - i : i;
                        float* record = state->at(std::ptrdiff_t(b), i);
                        // The previous output has to be saved now, because gruBlend overwrites `h`
                        // at the end of the step.
                        std::memcpy(record, h.data(), std::size_t(O) * sizeof(float));
                        const float* p = projection.data() + (k * rows + std::ptrdiff_t(b)) * width;
                        // U_z and U_r lie one after the other, so a single product with 2·O rows
                        // gives the recurrent side of both gates.
                        blas::sgemv(false, int(2 * O), int(O), 1.0f, w.recurrent, int(O), h.data(), 1, 0.0f, g.data(),
                                      1);
                        for (std::ptrdiff_t o = 0; o < 2 * O; ++o) g[std::size_t(o)] += p[o];
                        // Pre-activations are stored before applyNeuron changes `g` in place; the
                        // backward pass takes the derivatives at these values.
                        std::memcpy(record + O, g.data(), std::size_t(2 * O) * sizeof(float));
                        applyNeuron(fz, g.data(), std::size_t(O));
                        applyNeuron(fr, g.data() + O, std::size_t(O));
                        std::memcpy(record + 4 * O, g.data(), std::size_t(2 * O) * sizeof(float));
                        // The r gate scales the previous output before U_c is applied, so the
                        // candidate needs a product of its own after the gates are known.
                        for (std::ptrdiff_t o = 0; o < O; ++o)
                            rh[std::size_t(o)] = g[std::size_t(O + o)] * h[std::size_t(o)];
                        blas::sgemv(false, int(O), int(O), 1.0f, w.recurrent + 2 * O * O, int(O), rh.data(), 1, 0.0f,
                                      c.data(), 1);
                        for (std::ptrdiff_t o = 0; o < O; ++o) c[std::size_t(o)] = p[2 * O + o] + c[std::size_t(o)];
                        std::memcpy(record + 3 * O, c.data(), std::size_t(O) * sizeof(float));
                        applyNeuron(fc, c.data(), std::size_t(O));
                        std::memcpy(record + 6 * O, c.data(), std::size_t(O) * sizeof(float));
                        // Forms the new output from the old one, z and the candidate. It reads the
                        // gate values from the first O entries of `g`, which must still be z.
                        gruBlend(h.data(), g.data(), c.data(), std::size_t(O), pnorm);
                        std::memcpy(destinations[std::size_t(k)]->element(std::ptrdiff_t(b), 0, dO[std::size_t(k)]),
                                    h.data(), std::size_t(O) * sizeof(float));
                    }
                    // After the last processed step `h` is the final output, for a backward layer
                    // that of step 0 in the lists.
                    std::memcpy(outputState->values() + std::ptrdiff_t(b) * O, h.data(),
                                std::size_t(O) * sizeof(float));
                }
            });
    });
}

void NNRNNMatrixTrainingLayer::encodeGradientSequence(
    CommandBuffer& commandBuffer, const std::vector<std::shared_ptr<NNMatrix>>& forwardSources,
    std::span<const std::size_t> forwardSourceOffsets, const std::vector<std::shared_ptr<NNMatrix>>& sourceGradients,
    std::span<const std::size_t> sourceGradientOffsets,
    const std::vector<std::shared_ptr<NNMatrix>>& destinationGradients, std::span<const std::size_t> destinationOffsets,
    const std::vector<std::shared_ptr<NNMatrix>>& weightGradients,
    const std::vector<std::shared_ptr<NNRNNMatrixTrainingState>>& trainingStates,
    const std::shared_ptr<NNRNNRecurrentMatrixState>&, std::vector<std::shared_ptr<NNRNNRecurrentMatrixState>>*,
    const std::vector<std::shared_ptr<NNMatrix>>& weights) {
    // The newest state is used and stays in the list. Its rows, steps and outputs are checked
    // against the arguments, but the caller has to make sure that it belongs to these sources.
    if (trainingStates.empty()) PLATFORM_FATAL("a GRU gradient pass before its forward pass");
    const auto state = trainingStates.back();
    const std::size_t S = forwardSources.size();
    const std::ptrdiff_t rows = state->rows(), I = inputs_, O = outputs_;
    PLATFORM_ASSERT(std::ptrdiff_t(S) == state->steps() && state->outputs() == O);
    PLATFORM_ASSERT(sourceGradients.size() == S && destinationGradients.size() == S);
    const auto fo = offsetsOf(forwardSourceOffsets, S), go = offsetsOf(sourceGradientOffsets, S),
               dO = offsetsOf(destinationOffsets, S);
    for (std::size_t t = 0; t < S; ++t) {
        PLATFORM_ASSERT(forwardSources[t]->rows() == rows && forwardSources[t]->fits(fo[t]));
        PLATFORM_ASSERT(sourceGradients[t]->rows() == rows && sourceGradients[t]->columns() == O &&
                        sourceGradients[t]->fits(go[t]));
        PLATFORM_ASSERT(destinationGradients[t]->rows() == rows && destinationGradients[t]->columns() == I &&
                        destinationGradients[t]->fits(dO[t]));
    }
    const Buffers w = buffersOf(weights, I, O);
    const Buffers dw = buffersOf(weightGradients, I, O);
    commandBuffer.encode([forwardSources, sourceGradients, destinationGradients, fo, go, dO, state, weights,
                          weightGradients, w, dw, I, O, rows, backward = backward_, fz = fz_, fr = fr_, fc = fc_,
                          pnorm = pnorm_, device = device()] {
        const std::ptrdiff_t steps = std::ptrdiff_t(forwardSources.size()), width = 3 * O;
        // Here a pair is numbered b·steps + i in processing order, unlike the projection of the
        // forward pass. dA, X, H and RH must use the same numbering, since the products below
        // match them row by row.
        const std::ptrdiff_t n = rows * steps;  // (row, step) pairs, row-major
        // Per row and step: the gradients of the pre-activations, the inputs, the previous
        // outputs and r ⊙ h_prev.
        std::vector<float> dA(std::size_t(n * width)), X(std::size_t(n * I)), H(std::size_t(n * O)),
            RH(std::size_t(n * O));
        device->parallelFor(
            std::size_t(rows), ComputeDevice::grainForCost(4.0 * double(steps) * double(O) * double(O)),
            [&](std::size_t begin, std::size_t end) {
                std::vector<float> dh(static_cast<std::size_t>(O)), dPrev(static_cast<std::size_t>(O)),
                    dRH(static_cast<std::size_t>(O)), derivative(static_cast<std::size_t>(O));
                for (std::size_t b = begin; b < end; ++b) {
                    // Nothing comes from beyond the last processed step, so the carried gradient
                    // starts at zero.
                    std::fill(dh.begin(), dh.end(), 0.0f);
                    for (std::ptrdiff_t i = steps - 1; i >= 0; --i) {
                        const std::ptrdiff_t k = backward ? steps - 1 - i : i;
                        const std::ptrdiff_t row = std::ptrdiff_t(b) * steps + i;
                        const float* record = state->at(std::ptrdiff_t(b), i);
                        const float *hPrev = record, *preZ = record + O, *preR = record + 2 * O, *preC = record + 3 * O,
                                    *z = record + 4 * O, *r = record + 5 * O, *c = record + 6 * O;
                        const float* incoming =
                            sourceGradients[std::size_t(k)]->element(std::ptrdiff_t(b), 0, go[std::size_t(k)]);
                        // The gradient of an output has two parts: the caller's for this step and
                        // the one carried back from the following step, already in `dh`.
                        for (std::ptrdiff_t o = 0; o < O; ++o) dh[std::size_t(o)] += incoming[o];
                        float* a = dA.data() + row * width;
                        float *dZ = a, *dR = a + O, *dC = a + 2 * O;
                        // h' = z·h + G(z)·c
                        for (std::ptrdiff_t o = 0; o < O; ++o) {
                            // `blend` is G(z) and `slope` its derivative. For a norm of 1 they are
                            // 1 - z and -1, without any powers. For a norm of 2 and z = 0.6, rest
                            // is 0.64, blend 0.8 and slope -0.6 · 0.64^(-0.5) = -0.75.
                            float blend = 1.0f - z[o], slope = -1.0f;
                            if (pnorm != 1.0f) {
                                // The clamp avoids a root of a negative number when z^p exceeds 1.
                                // At rest = 0 the slope is set to 0, because for norms above 1 the
                                // power with a negative exponent would be infinite.
                                const float zp = std::pow(z[o], pnorm), rest = std::max(1.0f - zp, 0.0f);
                                blend = std::pow(rest, 1.0f / pnorm);
                                slope = rest > 0.0f
                                            ? -std::pow(z[o], pnorm - 1.0f) * std::pow(rest, 1.0f / pnorm - 1.0f)
                                            : 0.0f;
                            }
                            dZ[o] = dh[std::size_t(o)] * (hPrev[o] + slope * c[o]);
                            dC[o] = dh[std::size_t(o)] * blend;
                            // Assigns the direct path through z·h, which also clears what the swap
                            // of the previous iteration left in `dPrev`. The later lines add to
                            // it, so this has to come first.
                            dPrev[std::size_t(o)] = dh[std::size_t(o)] * z[o];
                        }
                        neuronDerivative(fc, preC, derivative.data(), std::size_t(O));
                        for (std::ptrdiff_t o = 0; o < O; ++o) dC[o] *= derivative[std::size_t(o)];
                        // dC must already contain the derivative of fc. The transposed product
                        // then gives the gradient of r ⊙ h_prev, which the loop below divides by
                        // the product rule: times h_prev for r, times r for h_prev.
                        blas::sgemv(true, int(O), int(O), 1.0f, w.recurrent + 2 * O * O, int(O), dC, 1, 0.0f,
                                      dRH.data(), 1);
                        for (std::ptrdiff_t o = 0; o < O; ++o) {
                            dR[o] = dRH[std::size_t(o)] * hPrev[o];
                            dPrev[std::size_t(o)] += dRH[std::size_t(o)] * r[o];
                        }
                        neuronDerivative(fz, preZ, derivative.data(), std::size_t(O));
                        for (std::ptrdiff_t o = 0; o < O; ++o) dZ[o] *= derivative[std::size_t(o)];
                        neuronDerivative(fr, preR, derivative.data(), std::size_t(O));
                        for (std::ptrdiff_t o = 0; o < O; ++o) dR[o] *= derivative[std::size_t(o)];
                        // dZ and dR are adjacent in `a`, so one product carries both back through
                        // U_z and U_r. It runs after both were multiplied by their derivatives,
                        // and its last factor of 1 keeps the two parts already in `dPrev`.
                        blas::sgemv(true, int(2 * O), int(O), 1.0f, w.recurrent, int(O), a, 1, 1.0f, dPrev.data(), 1);
                        // The gradient of the previous output becomes the carried gradient of the
                        // next iteration, which handles the step before this one.
                        dh.swap(dPrev);
                        // What the products over all steps read.
                        std::memcpy(X.data() + row * I,
                                    forwardSources[std::size_t(k)]->element(std::ptrdiff_t(b), 0, fo[std::size_t(k)]),
                                    std::size_t(I) * sizeof(float));
                        // U_z and U_r were multiplied by h_prev, but U_c by r ⊙ h_prev, so their
                        // weight gradients need two different right-hand sides.
                        std::memcpy(H.data() + row * O, hPrev, std::size_t(O) * sizeof(float));
                        for (std::ptrdiff_t o = 0; o < O; ++o) RH[std::size_t(row * O + o)] = r[o] * hPrev[o];
                    }
                }
            });
        // Weight gradients: dW = dAᵀ·X, dU_zr = dA_zrᵀ·H, dU_c = dA_cᵀ·(r ⊙ h), db = Σ dA.
        parallelSgemm(*device, true, false, width, I, n, 1.0f, dA.data(), width, X.data(), I, 0.0f, dw.input, I);
        parallelSgemm(*device, true, false, 2 * O, O, n, 1.0f, dA.data(), width, H.data(), O, 0.0f, dw.recurrent, O);
        parallelSgemm(*device, true, false, O, O, n, 1.0f, dA.data() + 2 * O, width, RH.data(), O, 0.0f,
                      dw.recurrent + 2 * O * O, O);
        // Summed on the calling thread, since the rows of dA would otherwise be added to the same
        // few bias values by several threads.
        std::fill(dw.bias, dw.bias + width, 0.0f);
        for (std::ptrdiff_t row = 0; row < n; ++row)
            for (std::ptrdiff_t j = 0; j < width; ++j) dw.bias[j] += dA[std::size_t(row * width + j)];
        // Input gradients: dX = dA·W, then to each step's matrix.
        std::vector<float> dX(std::size_t(n * I));
        parallelSgemm(*device, false, false, n, I, width, 1.0f, dA.data(), width, w.input, I, 0.0f, dX.data(), I);
        device->parallelFor(
            std::size_t(n), ComputeDevice::grainForCost(double(I)), [&](std::size_t begin, std::size_t end) {
                for (std::size_t row = begin; row < end; ++row) {
                    // Undoes the numbering b·steps + i. With 4 steps, row 6 is b = 1, i = 2, which
                    // goes to destination 2 in a forward layer and to destination 1 in a backward
                    // one.
                    const std::ptrdiff_t b = std::ptrdiff_t(row) / steps, i = std::ptrdiff_t(row) % steps;
                    const std::size_t k = std::size_t(backward ? steps - 1 - i : i);
                    std::memcpy(destinationGradients[k]->element(b, 0, dO[k]), dX.data() + row * std::size_t(I),
                                std::size_t(I) * sizeof(float));
                }
            });
    });
}

// Copies one weight matrix into a rectangle of `matrix`, or from it back into the weights. The
// latter writes into the shared buffer, so commands that run later see the new values.
void NNRNNMatrixTrainingLayer::encodeCopyWeights(CommandBuffer& commandBuffer,
                                                 const std::vector<std::shared_ptr<NNMatrix>>& weights,
                                                 NNRNNMatrixId matrixId, const std::shared_ptr<NNMatrix>& matrix,
                                                 bool copyFromWeightsToMatrix, NNOffset offset) {
    const auto [rows, columns] = matrixShape(matrixId);
    const auto found = std::find(std::begin(ids), std::end(ids), matrixId);
    if (found == std::end(ids)) PLATFORM_FATAL("a GRU has no weights of this matrix id");
    const auto& source = weights[std::size_t(found - std::begin(ids))];
    PLATFORM_ASSERT(source->rows() == rows && source->columns() == columns);
    // x is the column and y the row. With I = 3, O = 4 and an offset of x = 2, y = 1, input
    // weights take up rows 1 to 4 and columns 2 to 4.
    PLATFORM_ASSERT(offset.x >= 0 && offset.y >= 0 && matrix->rows() >= offset.y + rows &&
                    matrix->columns() >= offset.x + columns);
    commandBuffer.encode([source, matrix, offset, rows = rows, columns = columns, toMatrix = copyFromWeightsToMatrix] {
        // Goes row by row because the rows of the two matrices may lie at different distances, as
        // when `matrix` is wider than the weights.
        for (std::ptrdiff_t r = 0; r < rows; ++r) {
            float* m = matrix->element(offset.y + r, offset.x);
            float* w = source->element(r, 0);
            if (toMatrix) {
                std::memcpy(m, w, std::size_t(columns) * sizeof(float));
            } else {
                std::memcpy(w, m, std::size_t(columns) * sizeof(float));
            }
        }
    });
}

}  // namespace ZOLTMIR
