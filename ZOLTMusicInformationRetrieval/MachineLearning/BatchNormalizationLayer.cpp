#include "ZOLTMusicInformationRetrieval/MachineLearning/BatchNormalizationLayer.h"

#include "Platform/Assert.h"

namespace ZOLTMIR {

namespace {

Platform::Status checkArrays(const BatchNormalizationNodeWeights& m, std::ptrdiff_t channels,
                             const std::filesystem::path& file) {
    for (const auto* array : {&m.gamma, &m.beta, &m.mean, &m.variance}) {
        if (std::ptrdiff_t(array->size()) != channels)
            return machineLearningError(MachineLearningErrorCode::malformedFile,
                                        "\"" + file.string() + "\": an array holds " + std::to_string(array->size()) +
                                            " values for " + std::to_string(channels) + " channels.");
    }
    return {};
}

}  // namespace

BatchNormalizationInferenceWeights::BatchNormalizationInferenceWeights(std::string name,
                                                                       std::filesystem::path weightsURL,
                                                                       std::ptrdiff_t featureChannels)
    : featureChannels_(featureChannels), name_(std::move(name)), weightsURL_(std::move(weightsURL)) {}

Platform::Result<std::shared_ptr<BatchNormalizationInferenceWeights>> BatchNormalizationInferenceWeights::make(
    std::string name, const std::filesystem::path& weightsDirectory) {
    const auto file = weightFile(weightsDirectory, name);
    auto message = readMessageFile<BatchNormalizationNodeWeights>(file);
    if (!message) return message.error();
    if (message->featureChannels < 1)
        return machineLearningError(MachineLearningErrorCode::malformedFile,
                                    "\"" + file.string() + "\": the channel count must be positive.");
    if (auto status = checkArrays(*message, message->featureChannels, file); !status) return status.error();
    auto weights =
        std::make_shared<BatchNormalizationInferenceWeights>(std::move(name), file, message->featureChannels);
    weights->take(*message);
    return weights;
}

bool BatchNormalizationInferenceWeights::take(BatchNormalizationNodeWeights& message) {
    if (!checkArrays(message, featureChannels_, weightsURL_)) return false;
    gamma_ = std::move(message.gamma);
    beta_ = std::move(message.beta);
    mean_ = std::move(message.mean);
    variance_ = std::move(message.variance);
    return true;
}

bool BatchNormalizationInferenceWeights::load() {
    auto message = readMessageFile<BatchNormalizationNodeWeights>(weightsURL_);
    return message && take(*message);
}

void BatchNormalizationInferenceWeights::purge() {
    gamma_.reset();
    beta_.reset();
    mean_.reset();
    variance_.reset();
}

BatchNormalizationDataSource::BatchNormalizationDataSource(std::shared_ptr<BatchNormalizationWeights> weights)
    : weights_(std::move(weights)) {
    PLATFORM_ASSERT(weights_ != nullptr);
}

std::shared_ptr<NNCNNNormalizationGammaAndBetaState> BatchNormalizationDataSource::updateGammaAndBeta(
    CommandBuffer& commandBuffer, const std::shared_ptr<NNCNNBatchNormalizationState>& state) {
    auto update = weights_->updateGammaAndBeta();
    return update ? update(commandBuffer, state) : nullptr;
}

std::shared_ptr<NNCNNNormalizationMeanAndVarianceState> BatchNormalizationDataSource::updateMeanAndVariance(
    CommandBuffer& commandBuffer, const std::shared_ptr<NNCNNBatchNormalizationState>& state) {
    auto update = weights_->updateMeanAndVariance();
    return update ? update(commandBuffer, state) : nullptr;
}

Platform::Result<std::shared_ptr<BatchNormalizationLayer>> BatchNormalizationLayer::makeForInference(
    const std::string& name, std::shared_ptr<ComputeDevice> device, std::ptrdiff_t,
    const std::filesystem::path& weightsDirectory) {
    auto weights = BatchNormalizationInferenceWeights::make(name, weightsDirectory);
    if (!weights) return weights.error();
    auto dataSource = std::make_shared<BatchNormalizationDataSource>(*weights);
    auto kernel = std::make_shared<NNCNNBatchNormalization>(device, dataSource,
                                                            NNNeuronDescriptor::make(NeuronType::linear, 1.0f, 0.0f));
    return std::make_shared<BatchNormalizationLayer>(std::move(kernel), std::move(dataSource));
}

BatchNormalizationLayer::BatchNormalizationLayer(std::shared_ptr<NNCNNBatchNormalization> kernel,
                                                 std::shared_ptr<BatchNormalizationDataSource> dataSource)
    : kernel_(std::move(kernel)), dataSource_(std::move(dataSource)) {
    PLATFORM_ASSERT(kernel_ && dataSource_);
    kernel_->setEpsilon(epsilon);
}

void BatchNormalizationLayer::encodeForwardBatch(const ImageBatch& batch, CommandBuffer& commandBuffer) {
    PLATFORM_ASSERT(!batch.empty());
    forwardInput_ = batch;
    const ImageDescriptor descriptor = kernel_->destinationImageDescriptor({batch.front()}, {});
    forwardOutput_ =
        kernel_->destinationImageAllocator()->imageBatch(commandBuffer, descriptor, kernel_.get(), batch.size());
    kernel_->encodeBatch(commandBuffer, batch, forwardOutput_);
}

namespace {
[[noreturn]] void needsTraining(const char* operation) {
    PLATFORM_FATAL(std::string(operation) + " needs a training batch-normalisation layer");
}
}  // namespace

void BatchNormalizationLayer::encodeGradientBatch(const ImageBatch&, CommandBuffer&) {
    needsTraining("encodeGradientBatch");
}
void BatchNormalizationLayer::encodeUpdate(CommandBuffer&) {
    needsTraining("encodeUpdate");
}
void BatchNormalizationLayer::synchronize(CommandBuffer&) {
    needsTraining("synchronize");
}
Platform::Status BatchNormalizationLayer::saveWeights(const std::filesystem::path&) {
    needsTraining("saveWeights");
}
Platform::Status BatchNormalizationLayer::loadWeights(const std::filesystem::path&) {
    needsTraining("loadWeights");
}

}  // namespace ZOLTMIR
