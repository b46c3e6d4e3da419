/*
 * Builds a GRU kernel for one direction from six gate weight sets and runs it over sequences,
 * carrying the state from call to call. The constructor and loadWeights both go through build,
 * which makes a fresh descriptor and kernel. The two encodeForwardBatch overloads read and replace
 * the same recurrentState_, so steps given as matrices and steps given as a projection can follow
 * each other in one sequence.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/GRUMatrixInferenceLayer.h"

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightMessages.h"

namespace ZOLTMIR {

// The position matters as well as the text: build picks sets by index, and loadWeights takes even
// indices as input sets and odd ones as recurrent sets. The training layer names its sets from
// this list too, so a change here changes the file names on both sides.
const std::vector<std::string>& GRUMatrixInferenceLayer::gateSuffixes() {
    static const std::vector<std::string> suffixes = {"_inputGateInput",     "_inputGateRecurrent",
                                                      "_recurrentGateInput", "_recurrentGateRecurrent",
                                                      "_outputGateInput",    "_outputGateRecurrent"};
    return suffixes;
}

GRUMatrixInferenceLayer::GRUMatrixInferenceLayer(const std::string& name, std::shared_ptr<ComputeDevice> device,
                                                 std::ptrdiff_t inputFeatureChannels,
                                                 std::ptrdiff_t outputFeatureChannels, float,
                                                 RNNSequenceDirection direction, std::ptrdiff_t, std::ptrdiff_t,
                                                 float gatePnorm, std::filesystem::path weightsDirectory)
    : weightsName_(name),
      device_(std::move(device)),
      inputs_(inputFeatureChannels),
      outputs_(outputFeatureChannels),
      direction_(direction),
      gatePnorm_(gatePnorm) {
    PLATFORM_ASSERT(inputs_ >= 1 && outputs_ >= 1);
    build(weightsDirectory);
}

// Replaces desc_ and layer_ as a pair; pointers a caller took earlier from layer() or desc() keep
// the old kernel. recurrentState_ is left as it is.
void GRUMatrixInferenceLayer::build(const std::filesystem::path& directory) {
    auto desc = NNGRUDescriptor::make(inputs_, outputs_);
    desc->useFloat32Weights = true;
    desc->layerSequenceDirection = direction_;
    const auto sigmoid = NNNeuronDescriptor::make(NeuronType::sigmoid);
    const auto tanh = NNNeuronDescriptor::make(NeuronType::tanH, 1.0f, 1.0f);
    const auto& s = gateSuffixes();
    // A recurrent set maps outputs to outputs and has no neuron of its own, because the gate's
    // activation sits on its input set.
    auto gate = [&](std::size_t index, std::ptrdiff_t in, std::optional<NNNeuronDescriptor> neuron) {
        return RNNWeights::makeForInference(weightsName_ + s[index], in, outputs_, neuron, directory);
    };
    desc->inputGateInputWeights = gate(0, inputs_, sigmoid);
    desc->inputGateRecurrentWeights = gate(1, outputs_, std::nullopt);
    desc->recurrentGateInputWeights = gate(2, inputs_, sigmoid);
    desc->recurrentGateRecurrentWeights = gate(3, outputs_, std::nullopt);
    desc->outputGateInputWeights = gate(4, inputs_, tanh);
    desc->outputGateRecurrentWeights = gate(5, outputs_, std::nullopt);
    desc->gatePnormValue = gatePnorm_;
    desc_ = desc;
    layer_ = std::make_shared<NNRNNMatrixInferenceLayer>(device_, desc_);
    // Label and file names come from weightsName_, which is fixed at construction; setName changes
    // neither.
    layer_->setLabel(weightsName_);
}

void GRUMatrixInferenceLayer::encodeForwardBatch(CommandBuffer& commandBuffer,
                                                 const std::vector<std::shared_ptr<NNMatrix>>& sourceMatrices,
                                                 std::span<const std::size_t> sourceOffsets,
                                                 const std::vector<std::shared_ptr<NNMatrix>>& destinationMatrices,
                                                 std::span<const std::size_t> destinationOffsets) {
    // The rows of a state must match those of the input. With a stored state of 8 rows and sources
    // of 4, the state is dropped and the sequence starts again from zero.
    if (recurrentState_ && !sourceMatrices.empty() && recurrentState_->rows() != sourceMatrices.front()->rows())
        recurrentState_.reset();
    std::vector<std::shared_ptr<NNRNNRecurrentMatrixState>> states;
    layer_->encodeSequence(commandBuffer, sourceMatrices, sourceOffsets, destinationMatrices, destinationOffsets,
                           recurrentState_, &states);
    if (states.empty()) PLATFORM_FATAL("the recurrent layer returned no state");
    recurrentState_ = states.front();
}

void GRUMatrixInferenceLayer::encodeForwardBatch(CommandBuffer& commandBuffer,
                                                 const std::shared_ptr<NNRNNInputProjection>& projection,
                                                 std::span<const std::size_t> steps,
                                                 const std::vector<std::shared_ptr<NNMatrix>>& destinationMatrices,
                                                 std::span<const std::size_t> destinationOffsets) {
    // No source matrices here, so the projection's own row count decides whether the stored state
    // still fits.
    if (recurrentState_ && recurrentState_->rows() != projection->rows()) recurrentState_.reset();
    std::vector<std::shared_ptr<NNRNNRecurrentMatrixState>> states;
    layer_->encodeSequence(commandBuffer, projection, steps, destinationMatrices, destinationOffsets, recurrentState_,
                           &states);
    if (states.empty()) PLATFORM_FATAL("the recurrent layer returned no state");
    recurrentState_ = states.front();
}

Platform::Status GRUMatrixInferenceLayer::loadWeights(const std::filesystem::path& directory) {
    for (std::size_t i = 0; i < gateSuffixes().size(); ++i) {
        const std::string set = weightsName_ + gateSuffixes()[i];
        const std::ptrdiff_t in = (i % 2 == 0) ? inputs_ : outputs_;
        // The values read here are dropped: the reads check presence and size before build
        // replaces the kernel. With 3 inputs and 4 outputs, sets 0, 2 and 4 need 12 weights, sets
        // 1, 3 and 5 need 16, and each set needs 4 biases.
        auto weights = readRawFloats(RNNWeights::weightsURL(set, directory), std::size_t(in * outputs_));
        if (!weights) return weights.error();
        auto biases = readRawFloats(RNNWeights::biasesURL(set, directory), std::size_t(outputs_));
        if (!biases) return biases.error();
    }
    build(directory);
    return {};
}

}  // namespace ZOLTMIR
