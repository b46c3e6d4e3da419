/*
 * Runs a gated recurrent layer over per-step matrices in two stages. Building the layer copies six
 * weight sets into packed arrays that the encoded work shares read-only. One encoded block then
 * computes the input side of the gates for the whole sequence, and a second walks the steps and
 * adds the recurrent side. Sizes are checked when work is encoded, while values are read and
 * written when the command buffer runs the blocks, so a projection has to be encoded ahead of the
 * recurrence that reads it.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/RecurrentKernels.h"

#include <algorithm>
#include <cstring>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/Vectors/BLAS.h"

namespace ZOLTMIR {

// Packed, row-major copy of what the encoded blocks need. It is held by shared pointer and
// captured by them, so they never touch the layer object itself.
struct NNRNNMatrixInferenceLayer::Weights {
    std::ptrdiff_t I = 0, O = 0;
    float pnorm = 1.0f;
    bool backward = false;
    std::vector<float> input;        // 3O × I: z, r, c
    std::vector<float> bias;         // 3O: both biases of each gate
    // The z rows come first and the r rows after them, so one product with h yields both gates.
    std::vector<float> recurrentZR;  // 2O × O
    // Kept apart from the z and r rows because its product takes r ⊙ h, which exists only once r
    // has been computed.
    std::vector<float> recurrentC;   // O × O
    NNNeuronDescriptor fz, fr, fc;
};

// Sets the two channel counts only. The weight sources stay null and have to be assigned before a
// layer is built from the descriptor, since the layer's constructor loads them and counts a null
// source as a failure.
std::shared_ptr<NNGRUDescriptor> NNGRUDescriptor::make(std::ptrdiff_t inputFeatureChannels,
                                                       std::ptrdiff_t outputFeatureChannels) {
    PLATFORM_ASSERT(inputFeatureChannels >= 1 && outputFeatureChannels >= 1);
    auto d = std::make_shared<NNGRUDescriptor>();
    d->inputFeatureChannels = inputFeatureChannels;
    d->outputFeatureChannels = outputFeatureChannels;
    return d;
}

// Values start at zero, so a state whose producing work writes nothing reads as a zero state.
NNRNNRecurrentMatrixState::NNRNNRecurrentMatrixState(std::ptrdiff_t rows, std::ptrdiff_t columns)
    : rows_(rows), columns_(columns), values_(std::size_t(rows * columns), 0.0f) {
    PLATFORM_ASSERT(rows >= 0 && columns >= 0);
}

namespace {

// Loads one weight set of `inputs` → `outputs` into rows of `weights` and adds its biases
// to `bias`. False when it does not load or does not have that shape.
bool takeWeightSet(NNConvolutionDataSource* source, std::ptrdiff_t inputs, std::ptrdiff_t outputs, float* weights,
                   float* bias) {
    if (!source) return false;
    const auto d = source->descriptor();
    // The shape is checked before load(), so a set that does not fit is never loaded and needs no
    // purge.
    if (!d || d->kernelWidth != 1 || d->kernelHeight != 1 || d->inputFeatureChannels != inputs ||
        d->outputFeatureChannels != outputs)
        return false;
    if (!source->load()) return false;
    const float* w = source->weights();
    // Once load() has succeeded, both ways out go through purge().
    if (!w) {
        source->purge();
        return false;
    }
    // The values are copied because the source is purged before returning. Row o of the copy holds
    // the `inputs` weights of output o.
    std::memcpy(weights, w, std::size_t(inputs * outputs) * sizeof(float));
    // Biases are added, not assigned: the input set and the recurrent set of a gate are both taken
    // into the same `outputs` entries, which must therefore start at zero. A set without bias
    // terms adds nothing.
    if (const float* b = source->biasTerms()) {
        for (std::ptrdiff_t o = 0; o < outputs; ++o) bias[o] += b[o];
    }
    source->purge();
    return true;
}

// Callers pass the gate's input weight set, so a neuron fused into a recurrent set has no effect.
NNNeuronDescriptor gateNeuron(NNConvolutionDataSource* source, const NNNeuronDescriptor& fallback) {
    if (source && source->descriptor() && source->descriptor()->fusedNeuronDescriptor)
        return *source->descriptor()->fusedNeuronDescriptor;
    return fallback;
}

}  // namespace

NNRNNMatrixInferenceLayer::NNRNNMatrixInferenceLayer(std::shared_ptr<ComputeDevice> device,
                                                     std::shared_ptr<NNGRUDescriptor> descriptor)
    : NNKernel(std::move(device)),
      descriptor_(std::move(descriptor)),
      inputs_(descriptor_->inputFeatureChannels),
      outputs_(descriptor_->outputFeatureChannels) {
    PLATFORM_ASSERT(inputs_ >= 1 && outputs_ >= 1);
    auto w = std::make_shared<Weights>();
    const std::ptrdiff_t I = inputs_, O = outputs_;
    w->I = I;
    w->O = O;
    // Norm and direction are copied here. Changing them on the shared descriptor afterwards does
    // not alter this layer's work.
    w->pnorm = descriptor_->gatePnormValue;
    w->backward = descriptor_->layerSequenceDirection == RNNSequenceDirection::backward;
    w->input.assign(std::size_t(3 * O * I), 0.0f);
    w->bias.assign(std::size_t(3 * O), 0.0f);
    w->recurrentZR.assign(std::size_t(2 * O * O), 0.0f);
    w->recurrentC.assign(std::size_t(O * O), 0.0f);
    const NNGRUDescriptor& d = *descriptor_;
    // In this chain each call stands to the left of `&& ok`, so a failed set does not
    // short-circuit the loading of the later ones. One failure is enough to leave the layer
    // unavailable.
    bool ok = takeWeightSet(d.inputGateInputWeights.get(), I, O, w->input.data(), w->bias.data());
    ok = takeWeightSet(d.inputGateRecurrentWeights.get(), O, O, w->recurrentZR.data(), w->bias.data()) && ok;
    // The r gate sits one gate block in, the c gate two. With I = 3 and O = 2 the input weights of
    // r start at element 6 and those of c at 12, and their biases at 2 and 4.
    ok = takeWeightSet(d.recurrentGateInputWeights.get(), I, O, w->input.data() + O * I, w->bias.data() + O) && ok;
    ok =
        takeWeightSet(d.recurrentGateRecurrentWeights.get(), O, O, w->recurrentZR.data() + O * O, w->bias.data() + O) &&
        ok;
    ok = takeWeightSet(d.outputGateInputWeights.get(), I, O, w->input.data() + 2 * O * I, w->bias.data() + 2 * O) && ok;
    ok = takeWeightSet(d.outputGateRecurrentWeights.get(), O, O, w->recurrentC.data(), w->bias.data() + 2 * O) && ok;
    const auto sigmoid = NNNeuronDescriptor::make(NeuronType::sigmoid);
    w->fz = gateNeuron(d.inputGateInputWeights.get(), sigmoid);
    w->fr = gateNeuron(d.recurrentGateInputWeights.get(), sigmoid);
    w->fc = gateNeuron(d.outputGateInputWeights.get(), NNNeuronDescriptor::make(NeuronType::tanH, 1.0f, 1.0f));
    available_ = ok;
    weights_ = std::move(w);
}

// Allocates room for the values without filling them; they become meaningful once the block
// encoded by encodeInputProjection has run.
NNRNNInputProjection::NNRNNInputProjection(const ComputeDevice& device, std::ptrdiff_t rows, std::ptrdiff_t steps,
                                           std::ptrdiff_t width)
    : rows_(rows), steps_(steps), width_(width) {
    PLATFORM_ASSERT(rows >= 0 && steps >= 0 && width >= 0);
    values_ = device.makeBuffer(std::size_t(rows * steps * width) * sizeof(float), ResourceOptions::storageModePrivate);
    if (!values_) PLATFORM_FATAL("no memory for the input projections of a sequence");
}

// Returns the projection at once, sized for the sequence, while its values are computed later by
// the command buffer. Sources must agree in row count, and each must have one column per input
// channel.
std::shared_ptr<NNRNNInputProjection> NNRNNMatrixInferenceLayer::encodeInputProjection(
    CommandBuffer& commandBuffer, const std::vector<std::shared_ptr<NNMatrix>>& sources,
    std::span<const std::size_t> sourceOffsets) {
    const std::size_t steps = sources.size();
    PLATFORM_ASSERT(sourceOffsets.empty() || sourceOffsets.size() == steps);
    const std::ptrdiff_t rows = steps ? sources.front()->rows() : 0;
    for (std::size_t t = 0; t < steps; ++t) {
        const std::size_t so = sourceOffsets.empty() ? 0 : sourceOffsets[t];
        PLATFORM_ASSERT(sources[t] && sources[t]->rows() == rows && sources[t]->columns() == inputs_ &&
                        sources[t]->fits(so));
    }
    auto projection = std::make_shared<NNRNNInputProjection>(*device(), rows, std::ptrdiff_t(steps), 3 * outputs_);
    // With unavailable weights the values stay unset. That is harmless to encodeSequence, whose
    // block then writes zeros without reading them.
    if (!available_ || steps == 0) return projection;
    std::vector<std::size_t> offsets(sourceOffsets.begin(), sourceOffsets.end());
    // An empty offset list becomes all zeros here, so the block can index it for every step. The
    // copy is needed because a span does not own its elements.
    offsets.resize(steps, 0);
    // Everything is captured by value, which keeps the matrices, the projection and the weights
    // alive until the block has run.
    commandBuffer.encode([sources, offsets = std::move(offsets), projection, weights = weights_, device = device()] {
        const Weights& w = *weights;
        const std::ptrdiff_t I = w.I, width = 3 * w.O, rows = projection->rows();
        // Steps and rows are flattened into one index k = t · rows + b. With 4 rows, k = 9 is step
        // 2, row 1.
        const std::size_t n = std::size_t(projection->steps() * rows);
        device->parallelFor(
            n, std::max<std::size_t>(64, ComputeDevice::grainForCost(double(width) * double(I))),
            [&](std::size_t begin, std::size_t end) {
                // Each source has its own buffer and offset, so the input rows are gathered into
                // one contiguous block that a single product can take.
                std::vector<float> x((end - begin) * std::size_t(I));
                for (std::size_t k = begin; k < end; ++k) {
                    const std::size_t t = k / std::size_t(rows), b = k % std::size_t(rows);
                    std::memcpy(x.data() + (k - begin) * std::size_t(I),
                                sources[t]->element(std::ptrdiff_t(b), 0, offsets[t]), std::size_t(I) * sizeof(float));
                }
                float* p = projection->values() + begin * std::size_t(width);
                // The biases go in first because the product below runs with beta = 1 and adds to
                // what is already there.
                for (std::size_t k = 0; k < end - begin; ++k)
                    std::memcpy(p + k * std::size_t(width), w.bias.data(), std::size_t(width) * sizeof(float));
                // (count × I) times the transpose of (3O × I) gives count × 3O: each result row
                // holds the z, r and c parts side by side.
                blas::sgemm(false, true, int(end - begin), int(width), int(I), 1.0f, x.data(), int(I), w.input.data(),
                              int(I), 1.0f, p, int(width));
            });
    });
    return projection;
}

// Projects all sources, then runs the recurrence over every step in list order by way of the other
// overload.
void NNRNNMatrixInferenceLayer::encodeSequence(CommandBuffer& commandBuffer,
                                               const std::vector<std::shared_ptr<NNMatrix>>& sources,
                                               std::span<const std::size_t> sourceOffsets,
                                               const std::vector<std::shared_ptr<NNMatrix>>& destinations,
                                               std::span<const std::size_t> destinationOffsets,
                                               const std::shared_ptr<NNRNNRecurrentMatrixState>& inputState,
                                               std::vector<std::shared_ptr<NNRNNRecurrentMatrixState>>* outputStates) {
    PLATFORM_ASSERT(destinations.size() == sources.size());
    auto projection = encodeInputProjection(commandBuffer, sources, sourceOffsets);
    std::vector<std::size_t> steps(sources.size());
    for (std::size_t t = 0; t < steps.size(); ++t) steps[t] = t;
    // Without sources the projection has zero rows, which would not match the state's. An empty
    // one with the state's row count passes the checks, and the input state then comes out as the
    // output state.
    if (sources.empty() && inputState)
        projection = std::make_shared<NNRNNInputProjection>(*device(), inputState->rows(), 0, 3 * outputs_);
    encodeSequence(commandBuffer, projection, steps, destinations, destinationOffsets, inputState, outputStates);
}

// Destinations and their offsets go by position in `stepIndices`, not by step number. With indices
// {4, 5, 6}, destinations[0] receives the output of projection step 4.
void NNRNNMatrixInferenceLayer::encodeSequence(CommandBuffer& commandBuffer,
                                               const std::shared_ptr<NNRNNInputProjection>& projection,
                                               std::span<const std::size_t> stepIndices,
                                               const std::vector<std::shared_ptr<NNMatrix>>& destinations,
                                               std::span<const std::size_t> destinationOffsets,
                                               const std::shared_ptr<NNRNNRecurrentMatrixState>& inputState,
                                               std::vector<std::shared_ptr<NNRNNRecurrentMatrixState>>* outputStates) {
    const std::size_t steps = stepIndices.size();
    PLATFORM_ASSERT(projection && projection->width() == 3 * outputs_);
    PLATFORM_ASSERT(destinations.size() == steps);
    PLATFORM_ASSERT(destinationOffsets.empty() || destinationOffsets.size() == steps);
    const std::ptrdiff_t rows = projection->rows();
    for (std::size_t k = 0; k < steps; ++k) {
        const std::size_t dO = destinationOffsets.empty() ? 0 : destinationOffsets[k];
        PLATFORM_ASSERT(stepIndices[k] < std::size_t(projection->steps()));
        PLATFORM_ASSERT(destinations[k] && destinations[k]->rows() == rows && destinations[k]->columns() == outputs_ &&
                        destinations[k]->fits(dO));
    }
    if (inputState) PLATFORM_ASSERT(inputState->rows() == rows && inputState->columns() == outputs_);
    auto outputState = std::make_shared<NNRNNRecurrentMatrixState>(rows, outputs_);
    // The state is handed out before it holds results. A later call may take it as its input
    // state, because the values are read when that call's block runs.
    if (outputStates) outputStates->push_back(outputState);
    if (!available_) {
        // The work is still encoded after the failure, so the destinations get defined contents.
        commandBuffer.fail(machineLearningError(MachineLearningErrorCode::weightsUnavailable,
                                                "The recurrent weights of \"" + label() + "\" could not be loaded."));
    }
    std::vector<std::size_t> order(stepIndices.begin(), stepIndices.end());
    std::vector<std::size_t> dOffsets(destinationOffsets.begin(), destinationOffsets.end());
    dOffsets.resize(steps, 0);
    commandBuffer.encode([projection, order = std::move(order), destinations, dOffsets = std::move(dOffsets),
                          inputState, outputState, weights = weights_, available = available_, rows,
                          device = device()] {
        const Weights& w = *weights;
        const std::ptrdiff_t O = w.O;
        const std::ptrdiff_t S = std::ptrdiff_t(order.size());
        if (!available) {
            // The output state needs no clearing here, as it was created with zeros.
            for (std::ptrdiff_t k = 0; k < S; ++k)
                for (std::ptrdiff_t b = 0; b < rows; ++b)
                    std::fill_n(destinations[std::size_t(k)]->element(b, 0, dOffsets[std::size_t(k)]), O, 0.0f);
            return;
        }
        // Rows are independent sequences: they run side by side.
        device->parallelFor(std::size_t(rows), ComputeDevice::grainForCost(3.0 * double(S) * double(O) * double(O)),
                            [&](std::size_t begin, std::size_t end) {
                                const std::ptrdiff_t m = std::ptrdiff_t(end - begin);
                                // Working storage belongs to one block of m rows: h is the running
                                // state, g holds z then r for each row, rh is r ⊙ h, cc is the
                                // recurrent part of the candidate, and c is scratch for a single
                                // row.
                                std::vector<float> h(std::size_t(m * O), 0.0f), g(std::size_t(m * 2 * O)),
                                    rh(std::size_t(m * O)), cc(std::size_t(m * O)), c(static_cast<std::size_t>(O));
                                // The input state is copied and left untouched, so several calls
                                // can start from the same one.
                                if (inputState)
                                    std::memcpy(h.data(), inputState->values() + std::ptrdiff_t(begin) * O,
                                                std::size_t(m * O) * sizeof(float));
                                // The direction applies to positions in the lists. For a backward
                                // layer with S = 3 the positions run 2, 1, 0, and each output
                                // still lands in the destination of its own position.
                                const std::ptrdiff_t order0 = w.backward ? S - 1 : 0, direction = w.backward ? -1 : 1;
                                for (std::ptrdiff_t i = 0; i < S; ++i) {
                                    const std::ptrdiff_t k = order0 + direction * i;  // position in the call's lists
                                    const std::ptrdiff_t t = std::ptrdiff_t(order[std::size_t(k)]);
                                    // A single row uses the matrix-vector form of the same
                                    // product. Both branches overwrite g, since beta is 0.
                                    if (m == 1) {
                                        blas::sgemv(false, int(2 * O), int(O), 1.0f, w.recurrentZR.data(), int(O),
                                                      h.data(), 1, 0.0f, g.data(), 1);
                                    } else {
                                        blas::sgemm(false, true, int(m), int(2 * O), int(O), 1.0f, h.data(), int(O),
                                                      w.recurrentZR.data(), int(O), 0.0f, g.data(), int(2 * O));
                                    }
                                    for (std::ptrdiff_t j = 0; j < m; ++j) {
                                        // Rows in the projection are numbered over the whole
                                        // batch, hence the block's `begin`. With 4 rows, t = 3,
                                        // begin = 2 and j = 1, the row is 15 and its values start
                                        // at 45 · O.
                                        const float* p =
                                            projection->values() + ((t * rows) + std::ptrdiff_t(begin) + j) * 3 * O;
                                        float* gj = g.data() + j * 2 * O;
                                        // Adds the z and r parts only; the c part waits until r
                                        // has been applied. The sum must be complete before the
                                        // neurons run on it.
                                        for (std::ptrdiff_t o = 0; o < 2 * O; ++o) gj[o] += p[o];
                                        applyNeuron(w.fz, gj, std::size_t(O));
                                        applyNeuron(w.fr, gj + O, std::size_t(O));
                                        // Uses h from the previous step, which stays unchanged
                                        // until the blend further down.
                                        for (std::ptrdiff_t o = 0; o < O; ++o)
                                            rh[std::size_t(j * O + o)] = gj[O + o] * h[std::size_t(j * O + o)];
                                    }
                                    if (m == 1) {
                                        blas::sgemv(false, int(O), int(O), 1.0f, w.recurrentC.data(), int(O),
                                                      rh.data(), 1, 0.0f, cc.data(), 1);
                                    } else {
                                        blas::sgemm(false, true, int(m), int(O), int(O), 1.0f, rh.data(), int(O),
                                                      w.recurrentC.data(), int(O), 0.0f, cc.data(), int(O));
                                    }
                                    for (std::ptrdiff_t j = 0; j < m; ++j) {
                                        // The extra 2 · O skips the z and r parts of the row.
                                        const float* p = projection->values() +
                                                         ((t * rows) + std::ptrdiff_t(begin) + j) * 3 * O + 2 * O;
                                        for (std::ptrdiff_t o = 0; o < O; ++o)
                                            c[std::size_t(o)] = p[o] + cc[std::size_t(j * O + o)];
                                        applyNeuron(w.fc, c.data(), std::size_t(O));
                                        float* hj = h.data() + j * O;
                                        // hj goes in as the old state and holds the new one
                                        // afterwards, blended by z, the first O values of this row
                                        // of g. The copy below has to follow it.
                                        gruBlend(hj, g.data() + j * 2 * O, c.data(), std::size_t(O), w.pnorm);
                                        std::memcpy(destinations[std::size_t(k)]->element(std::ptrdiff_t(begin) + j, 0,
                                                                                          dOffsets[std::size_t(k)]),
                                                    hj, std::size_t(O) * sizeof(float));
                                    }
                                }
                                // h now belongs to the last step run, which is list position 0 for
                                // a backward layer. With no steps it is still the starting state.
                                std::memcpy(outputState->values() + std::ptrdiff_t(begin) * O, h.data(),
                                            std::size_t(m * O) * sizeof(float));
                            });
    });
}

}  // namespace ZOLTMIR
