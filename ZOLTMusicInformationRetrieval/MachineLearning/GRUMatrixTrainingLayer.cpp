/*
 * Trains a GRU for one direction and moves its weights between two forms: the kernel's nine
 * matrices in weights_, which the passes and optimisers work on, and the six RNNWeights sets,
 * which are what gets saved. The forward pass stores its states and sources for the gradient pass,
 * whose gradients the optimisers then apply in place. synchronize carries kernel weights to the
 * sets, and loadWeights fills both forms. The forms differ in the biases: the kernel has one bias
 * row per gate, the sets have two that add up to it.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/GRUMatrixTrainingLayer.h"

#include <cstring>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/GRUMatrixInferenceLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightMessages.h"

namespace ZOLTMIR {

namespace {

// For each gate weight set (canonical order): the ids of its weights and biases (none for
// the recurrent sets, which keep their own biases).
struct GateCopy {
    NNRNNMatrixId weights;
    std::optional<NNRNNMatrixId> biases;
};
// Indexed in step with dataSources(). The entries with biases are the even ones, each followed by
// the recurrent set of the same gate; synchronize relies on this when it reads set g + 1, and
// loadWeights when it steps by two.
const GateCopy gateCopies[6] = {
    {NNRNNMatrixId::gruInputGateInputWeights, NNRNNMatrixId::gruInputGateBiasTerms},
    {NNRNNMatrixId::gruInputGateRecurrentWeights, std::nullopt},
    {NNRNNMatrixId::gruRecurrentGateInputWeights, NNRNNMatrixId::gruRecurrentGateBiasTerms},
    {NNRNNMatrixId::gruRecurrentGateRecurrentWeights, std::nullopt},
    {NNRNNMatrixId::gruOutputGateInputWeights, NNRNNMatrixId::gruOutputGateBiasTerms},
    {NNRNNMatrixId::gruOutputGateRecurrentWeights, std::nullopt},
};

// The index in the kernel's weight list of an id (the order of weightMatrixIds).
std::size_t weightIndex(NNRNNMatrixId id) {
    // For example, gruRecurrentGateInputWeights gives 3. An id outside the list would give 9, one
    // past the last matrix, so callers must pass listed ids.
    const auto& ids = GRUMatrixTrainingLayer::weightMatrixIds();
    return std::size_t(std::find(ids.begin(), ids.end(), id) - ids.begin());
}

}  // namespace

// weights_ has to follow this order as well, because loadWeights uses a position in this list as
// an index into weights_.
const std::vector<NNRNNMatrixId>& GRUMatrixTrainingLayer::weightMatrixIds() {
    static const std::vector<NNRNNMatrixId> ids = {
        NNRNNMatrixId::gruInputGateInputWeights,     NNRNNMatrixId::gruInputGateBiasTerms,
        NNRNNMatrixId::gruInputGateRecurrentWeights, NNRNNMatrixId::gruRecurrentGateInputWeights,
        NNRNNMatrixId::gruRecurrentGateBiasTerms,    NNRNNMatrixId::gruRecurrentGateRecurrentWeights,
        NNRNNMatrixId::gruOutputGateInputWeights,    NNRNNMatrixId::gruOutputGateBiasTerms,
        NNRNNMatrixId::gruOutputGateRecurrentWeights};
    return ids;
}

GRUMatrixTrainingLayer::GRUMatrixTrainingLayer(const std::string& name, std::shared_ptr<ComputeDevice> device,
                                               std::ptrdiff_t inputFeatureChannels,
                                               std::ptrdiff_t outputFeatureChannels, float,
                                               WeightsOptimizationContext& optimizationContext,
                                               RNNSequenceDirection direction, std::ptrdiff_t, std::ptrdiff_t,
                                               float gatePnorm, AnyRandomNumberGenerator& rng)
    : inputs_(inputFeatureChannels), outputs_(outputFeatureChannels), device_(std::move(device)), name_(name) {
    PLATFORM_ASSERT(inputs_ >= 1 && outputs_ >= 1);
    const std::ptrdiff_t I = inputs_, O = outputs_;
    desc_ = NNGRUDescriptor::make(I, O);
    // loadWeights copies raw floats into the kernel's matrices and the copy buffers are sized in
    // floats, so the weights must stay 32-bit.
    desc_->useFloat32Weights = true;
    desc_->layerSequenceDirection = direction;
    const auto sigmoid = NNNeuronDescriptor::make(NeuronType::sigmoid);
    const auto tanh = NNNeuronDescriptor::make(NeuronType::tanH, 1.0f, 1.0f);
    const auto& suffixes = GRUMatrixInferenceLayer::gateSuffixes();
    // Draws the in × O values of one set and advances the shared generator. The calls below sit in
    // separate statements, which fixes their order; reordering them would give other starting
    // weights for the same seed.
    auto draw = [&](const WeightsInitializing<float>& initializer, std::ptrdiff_t in) {
        const auto initial = initializer.construct(in, 1, 1, O).run(rng);
        std::vector<float> values(std::size_t(in * O));
        initialize(values, initial);
        return values;
    };
    const auto glorot = WeightsInitializing<float>::glorotUniform();
    const auto orthogonal = WeightsInitializing<float>::orthogonal();
    desc_->inputGateInputWeights =
        RNNWeights::makeForTraining(name + suffixes[0], I, O, sigmoid, draw(glorot, I), 0.0f);
    desc_->inputGateRecurrentWeights =
        RNNWeights::makeForTraining(name + suffixes[1], O, O, std::nullopt, draw(orthogonal, O), 0.0f);
    // The gate's effective bias is the sum of both sets, here −1 + 0 = −1. With no other input the
    // sigmoid then gives about 0.27 instead of 0.5.
    desc_->recurrentGateInputWeights =
        RNNWeights::makeForTraining(name + suffixes[2], I, O, sigmoid, draw(glorot, I), -1.0f);
    desc_->recurrentGateRecurrentWeights =
        RNNWeights::makeForTraining(name + suffixes[3], O, O, std::nullopt, draw(orthogonal, O), 0.0f);
    desc_->outputGateInputWeights = RNNWeights::makeForTraining(name + suffixes[4], I, O, tanh, draw(glorot, I), 0.0f);
    desc_->outputGateRecurrentWeights =
        RNNWeights::makeForTraining(name + suffixes[5], O, O, std::nullopt, draw(orthogonal, O), 0.0f);
    desc_->gatePnormValue = gatePnorm;

    // weights_ goes in empty and is filled by the kernel's constructor, so it must not be used
    // before this point.
    layer_ = std::make_shared<NNRNNMatrixTrainingLayer>(device_, desc_, weights_);
    layer_->setLabel(name);
    layer_->setTrainingStateIsTemporary(true);
    weightsGradients_ = layer_->createWeightGradientMatrices();
    // The moments need one matrix per weight matrix with the same shape, hence the same factory
    // call as for weights. All these lists are matched by index later.
    firstMoment_ = layer_->createWeightMatrices();
    secondMoment_ = layer_->createWeightMatrices();
    for (std::size_t i = 0; i < firstMoment_.size(); ++i) {
        auto optimizer = optimizationContext.makeOptimizer(device_);
        optimizers_.push_back(optimizer);
    }
    // The moments of matrix i are rows of shared buffers: attach each buffer once, to the
    // optimiser of the first matrix over it.
    std::vector<const ComputeBuffer*> attached;
    for (std::size_t i = 0; i < firstMoment_.size(); ++i)
        for (const auto* moments : {&firstMoment_, &secondMoment_}) {
            const auto& buffer = (*moments)[i]->data();
            // Buffers are compared by address. If matrices 0 and 1 share a first-moment buffer,
            // optimiser 0 attaches it and optimiser 1 skips it, so a checkpoint does not hold it
            // twice.
            if (std::find(attached.begin(), attached.end(), buffer.get()) != attached.end()) continue;
            attached.push_back(buffer.get());
            optimizers_[i]->attachState({buffer});
        }
    for (const auto id : weightMatrixIds()) {
        const auto [rows, columns] = layer_->matrixShape(id);
        // Managed storage keeps separate CPU and GPU contents, which is why synchronize has to
        // follow each copy with a synchronisation of the matrix.
        auto buffer =
            device_->makeBuffer(std::size_t(rows * columns) * sizeof(float), ResourceOptions::storageModeManaged);
        if (!buffer) PLATFORM_FATAL("no memory for the weight copies of a GRU");
        copyMatrices_[id] = std::make_shared<NNMatrix>(buffer, MatrixDescriptor::dense(rows, columns));
    }
}

std::vector<std::shared_ptr<RNNWeights>> GRUMatrixTrainingLayer::dataSources() const {
    // The cast is unchecked. It holds because the constructor fills these descriptor fields from
    // RNNWeights; a source of another type put there through desc() would break it.
    auto cast = [](const std::shared_ptr<NNConvolutionDataSource>& s) {
        return std::static_pointer_cast<RNNWeights>(s);
    };
    return {cast(desc_->inputGateInputWeights),     cast(desc_->inputGateRecurrentWeights),
            cast(desc_->recurrentGateInputWeights), cast(desc_->recurrentGateRecurrentWeights),
            cast(desc_->outputGateInputWeights),    cast(desc_->outputGateRecurrentWeights)};
}

void GRUMatrixTrainingLayer::encodeForwardBatch(CommandBuffer& commandBuffer,
                                                const std::vector<std::shared_ptr<NNMatrix>>& sourceMatrices,
                                                std::span<const std::size_t> sourceOffsets,
                                                const std::vector<std::shared_ptr<NNMatrix>>& destinationMatrices,
                                                std::span<const std::size_t> destinationOffsets) {
    std::vector<std::shared_ptr<NNRNNMatrixTrainingState>> states;
    layer_->encodeForwardSequence(commandBuffer, sourceMatrices, sourceOffsets, destinationMatrices, destinationOffsets,
                                  states, nullptr, nullptr, weights_);
    // The states of the previous forward pass are replaced, so a gradient pass belongs to the
    // latest forward pass.
    trainingStates_ = std::move(states);
    forwardSources_ = sourceMatrices;
    // A span does not own its elements, so the offsets are copied to outlive the caller's array
    // until the gradient pass.
    forwardOffsets_.assign(sourceOffsets.begin(), sourceOffsets.end());
}

void GRUMatrixTrainingLayer::encodeGradientBatch(CommandBuffer& commandBuffer,
                                                 const std::vector<std::shared_ptr<NNMatrix>>& gradientMatrices,
                                                 std::span<const std::size_t> gradientOffsets,
                                                 const std::vector<std::shared_ptr<NNMatrix>>& destinationMatrices,
                                                 std::span<const std::size_t> destinationOffsets) {
    // The optional tells "no forward pass yet" apart from an empty list of states.
    if (!trainingStates_) PLATFORM_FATAL("a GRU gradient pass before its forward pass");
    layer_->encodeGradientSequence(commandBuffer, forwardSources_, forwardOffsets_, gradientMatrices, gradientOffsets,
                                   destinationMatrices, destinationOffsets, weightsGradients_, *trainingStates_,
                                   nullptr, nullptr, weights_);
}

void GRUMatrixTrainingLayer::encodeWeightsOptimization(CommandBuffer& commandBuffer) {
    PLATFORM_ASSERT(optimizers_.size() >= weights_.size() && firstMoment_.size() >= weights_.size());
    // weights_[i] is both the source and the result, so the update happens in place and the next
    // forward pass sees it without any copying.
    for (std::size_t i = 0; i < weights_.size(); ++i)
        optimizers_[i]->encodeMatrixUpdate(commandBuffer, weightsGradients_[i], weights_[i], firstMoment_[i],
                                           secondMoment_[i], weights_[i]);
}

void GRUMatrixTrainingLayer::synchronize(CommandBuffer& commandBuffer) {
    for (const auto id : weightMatrixIds()) {
        // All copies are encoded before the host command below, which reads them on the CPU.
        layer_->encodeCopyWeights(commandBuffer, weights_, id, copyMatrices_.at(id), true);
        copyMatrices_.at(id)->synchronize(commandBuffer);
    }
    // A command, not a completed handler: the handlers run after waitUntilCompleted returns,
    // and a save right after the wait has to find the copies in the weight sets.
    commandBuffer.encode([sources = dataSources(), copies = copyMatrices_] {
        // The command captures its own shared pointers, so the sets and copy matrices stay alive
        // until it runs, even if the layer is gone by then.
        for (std::size_t g = 0; g < 6; ++g) {
            const auto& copy = gateCopies[g];
            if (!copy.biases) {
                sources[g]->copyFrom(*copies.at(copy.weights), nullptr);
                continue;
            }
            // The kernel's gate bias is the sum of the gate's two bias sets; the recurrent set
            // keeps its own, so the input set takes the rest.
            const NNMatrix& bias = *copies.at(*copy.biases);
            const auto& recurrent = sources[g + 1]->biasesBuffer();
            std::vector<float> rest(bias.element(0, 0), bias.element(0, 0) + bias.columns());
            // Suppose the recurrent set holds 0.2 and the trained kernel bias is 0.7: the input
            // set gets 0.5, and a later load adds them back to 0.7. Without recurrent biases of
            // matching size, the input set takes the whole bias.
            if (recurrent && recurrent->size() == rest.size())
                for (std::size_t o = 0; o < rest.size(); ++o) rest[o] -= (*recurrent)[o];
            auto buffer =
                std::make_shared<ComputeBuffer>(rest.size() * sizeof(float), ResourceOptions::storageModeShared);
            std::memcpy(buffer->contents(), rest.data(), rest.size() * sizeof(float));
            const NNMatrix restMatrix(buffer, MatrixDescriptor::dense(1, std::ptrdiff_t(rest.size())));
            sources[g]->copyFrom(*copies.at(copy.weights), &restMatrix);
        }
    });
}

// Writes what the sets hold now, so training steps since the last synchronize are not in the
// files. The first error ends the loop, and sets saved before it stay on disk.
Platform::Status GRUMatrixTrainingLayer::saveWeights(const std::filesystem::path& directory) {
    for (const auto& source : dataSources())
        if (auto status = source->saveWeights(directory); !status) return status;
    return {};
}

Platform::Status GRUMatrixTrainingLayer::loadWeights(const std::filesystem::path& directory) {
    const auto sources = dataSources();
    struct Values {
        std::vector<float> weights, biases;
    };
    // Everything is held here until all twelve files have been read, so an error return leaves
    // both the sets and the kernel untouched.
    std::vector<Values> values;
    for (std::size_t g = 0; g < 6; ++g) {
        const std::ptrdiff_t in = g % 2 == 0 ? inputs_ : outputs_;
        auto w = readRawFloats(RNNWeights::weightsURL(sources[g]->name(), directory), std::size_t(in * outputs_));
        if (!w) return w.error();
        auto b = readRawFloats(RNNWeights::biasesURL(sources[g]->name(), directory), std::size_t(outputs_));
        if (!b) return b.error();
        values.push_back({std::move(*w), std::move(*b)});
    }
    // The weight sets, then the kernel's matrices (each gate's bias the sum of its two).
    for (std::size_t g = 0; g < 6; ++g) {
        const auto wBuffer = std::make_shared<ComputeBuffer>(values[g].weights.size() * sizeof(float),
                                                             ResourceOptions::storageModeShared);
        std::memcpy(wBuffer->contents(), values[g].weights.data(), values[g].weights.size() * sizeof(float));
        const auto bBuffer = std::make_shared<ComputeBuffer>(values[g].biases.size() * sizeof(float),
                                                             ResourceOptions::storageModeShared);
        std::memcpy(bBuffer->contents(), values[g].biases.data(), values[g].biases.size() * sizeof(float));
        const std::ptrdiff_t in = g % 2 == 0 ? inputs_ : outputs_;
        const NNMatrix w(wBuffer, MatrixDescriptor::dense(outputs_, in));
        const NNMatrix b(bBuffer, MatrixDescriptor::dense(1, outputs_));
        sources[g]->copyFrom(w, &b);
        // The file layout is the kernel's own: outputs_ rows of in values, packed without gaps. A
        // single copy from element (0, 0) therefore fills the matrix.
        std::memcpy(weights_[weightIndex(gateCopies[g].weights)]->element(0, 0), values[g].weights.data(),
                    values[g].weights.size() * sizeof(float));
    }
    // Steps over the input sets, as the odd entries of gateCopies have no bias id to dereference.
    // Biases of −1 and 0.25 in the two files give a kernel bias of −0.75.
    for (std::size_t g = 0; g < 6; g += 2) {
        float* bias = weights_[weightIndex(*gateCopies[g].biases)]->element(0, 0);
        for (std::ptrdiff_t o = 0; o < outputs_; ++o)
            bias[o] = values[g].biases[std::size_t(o)] + values[g + 1].biases[std::size_t(o)];
    }
    // The matrices were written through CPU pointers, so the changed range must be announced
    // before the GPU uses managed buffers. The optimisers' moments are not touched by a load.
    for (const auto& m : weights_) m->data()->didModifyRange(0, m->data()->length());
    return {};
}

}  // namespace ZOLTMIR
