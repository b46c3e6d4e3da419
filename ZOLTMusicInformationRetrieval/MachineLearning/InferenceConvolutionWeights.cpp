/*
 * Holds one convolution's shape permanently and its weight values only between load and purge.
 * Creation reads and checks the file but keeps just the descriptor; load reads the file again,
 * checks it the same way and compares it with that descriptor before taking over the arrays. The
 * address methods depend on the loaded flag, which load sets and purge clears, so they may be
 * called only between the two.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/InferenceConvolutionWeights.h"

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightMessages.h"

namespace ZOLTMIR {

namespace {

// The shape of a weights message, or why the message cannot serve a kernel.
Platform::Result<std::shared_ptr<NNConvolutionDescriptor>> shapeOf(const ConvolutionNodeWeights& m,
                                                                   const std::filesystem::path& file) {
    auto refuse = [&](const std::string& why) {
        return machineLearningError(MachineLearningErrorCode::malformedFile, "\"" + file.string() + "\": " + why);
    };
    // Positive sizes are established before the conversion to unsigned below, where a negative one
    // would turn into a huge factor.
    if (m.inputFeatureChannels < 1 || m.kernelWidth < 1 || m.kernelHeight < 1 || m.outputFeatureChannels < 1)
        return refuse("the kernel sizes and channel counts must be positive.");
    // Four sizes of 31 bits may multiply past 64 bits: a wrapped product must not pass.
    std::uint64_t count = 1;
    // The running product is the number of weights the shape needs: 4 inputs, a 3 × 3 kernel and 8
    // outputs give 4 × 3 × 3 × 8 = 288.
    for (const std::int32_t size : {m.inputFeatureChannels, m.kernelWidth, m.kernelHeight, m.outputFeatureChannels})
        if (__builtin_mul_overflow(count, std::uint64_t(size), &count))
            return refuse("its kernel sizes and channel counts multiply beyond what memory holds.");
    if (count != m.weights.size())
        return refuse("it holds " + std::to_string(m.weights.size()) + " weights where its shape needs " +
                      std::to_string(count) + ".");
    // An empty bias array is valid and means a layer without biases. Otherwise there is one bias
    // per output channel.
    if (!m.biases.empty() && m.biases.size() != std::size_t(m.outputFeatureChannels))
        return refuse("it holds " + std::to_string(m.biases.size()) + " biases for " +
                      std::to_string(m.outputFeatureChannels) + " outputs.");
    return NNConvolutionDescriptor::make(m.kernelWidth, m.kernelHeight, m.inputFeatureChannels,
                                         m.outputFeatureChannels);
}

}  // namespace

// Neither reads nor checks anything; make is the route that validates the file. The descriptor
// must not be null, since the size accessors and load dereference it.
InferenceConvolutionWeights::InferenceConvolutionWeights(std::string name, std::filesystem::path weightsURL,
                                                         std::shared_ptr<NNConvolutionDescriptor> desc)
    : name_(std::move(name)), weightsURL_(std::move(weightsURL)), desc_(std::move(desc)) {}

Platform::Result<std::shared_ptr<InferenceConvolutionWeights>> InferenceConvolutionWeights::make(
    const std::shared_ptr<ComputeDevice>&, const std::string& name, std::optional<NNNeuronDescriptor> fusedNeuron,
    const std::filesystem::path& weightsDirectory) {
    const auto file = weightFile(weightsDirectory, name);
    // Reads the complete message, values included, because the shape check needs the array
    // lengths. The values are dropped on return.
    auto message = readMessageFile<ConvolutionNodeWeights>(file);
    if (!message) return message.error();
    auto desc = shapeOf(*message, file);
    if (!desc) return desc.error();
    (*desc)->fusedNeuronDescriptor = fusedNeuron;
    return std::make_shared<InferenceConvolutionWeights>(name, file, *desc);
}

// The pointer leads into this object's own array, so it must not be used after a later load or
// purge.
const float* InferenceConvolutionWeights::addressOfWeights() {
    if (!loaded_) PLATFORM_FATAL("convolution weights read before they were loaded");
    return weightsBuffer_.data();
}

const float* InferenceConvolutionWeights::addressOfBiasTerms() {
    if (!loaded_) PLATFORM_FATAL("convolution biases read before they were loaded");
    // Null tells the caller that the layer has no biases, which is different from not being
    // loaded.
    return biasesBuffer_.empty() ? nullptr : biasesBuffer_.data();
}

// The arrays are replaced only after every check has passed, so a failed load leaves earlier
// values and the loaded flag as they were. The caller learns only that it failed, not why.
bool InferenceConvolutionWeights::load() {
    auto message = readMessageFile<ConvolutionNodeWeights>(weightsURL_);
    if (!message) return false;
    auto shape = shapeOf(*message, weightsURL_);
    // The file must still have the shape the descriptor was made from.
    if (!shape || (*shape)->kernelWidth != desc_->kernelWidth || (*shape)->kernelHeight != desc_->kernelHeight ||
        (*shape)->inputFeatureChannels != desc_->inputFeatureChannels ||
        (*shape)->outputFeatureChannels != desc_->outputFeatureChannels)
        return false;
    weightsBuffer_ = std::move(message->weights);
    biasesBuffer_ = std::move(message->biases);
    loaded_ = true;
    return true;
}

// Clearing the flag together with the arrays makes a later address call stop the program instead
// of handing out a pointer to no values. The descriptor and path remain, so load can be called
// again.
void InferenceConvolutionWeights::purge() {
    weightsBuffer_ = {};
    biasesBuffer_ = {};
    loaded_ = false;
}

}  // namespace ZOLTMIR
