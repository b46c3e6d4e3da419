/*
 * Builds and encodes batch normalisation, either with fixed values read from a file or with values
 * learned during training. Both kinds of weights reach the kernel through a data source that
 * forwards to whichever weights object it holds. An inference pass encodes a single kernel. A
 * training pass computes the batch statistics into a shared batch state, normalises with them, and
 * keeps the state and the inputs for the gradient pass and the update, so the order is forward,
 * gradient, update. Whether a layer trains is decided only by the presence of its gradient kernel.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/BatchNormalizationLayer.h"

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/BatchNormalizationTrainingWeights.h"

namespace ZOLTMIR {

namespace {

// Stops at the first array whose length differs from the channel count, in the order γ, β, μ, σ².
// With 64 channels and a β of 63 values, the error reports 63 values for 64 channels. The default
// status returned at the end means success.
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
    // Needed besides the array check: a count of 0 with four empty arrays would pass checkArrays.
    if (message->featureChannels < 1)
        return machineLearningError(MachineLearningErrorCode::malformedFile,
                                    "\"" + file.string() + "\": the channel count must be positive.");
    if (auto status = checkArrays(*message, message->featureChannels, file); !status) return status.error();
    // The full file path is stored, not the directory, so load() can read the same file again.
    auto weights =
        std::make_shared<BatchNormalizationInferenceWeights>(std::move(name), file, message->featureChannels);
    // The result can be ignored, because the same message has just passed the same check.
    weights->take(*message);
    return weights;
}

// Moves the four arrays out of the message. The check comes before the first move, so a refused
// message leaves every buffer as it was and a mix of old and new arrays cannot arise. The lengths
// are held against the channel count fixed at construction, so a reload cannot change the size of
// the layer.
bool BatchNormalizationInferenceWeights::take(BatchNormalizationNodeWeights& message) {
    if (!checkArrays(message, featureChannels_, weightsURL_)) return false;
    gamma_ = std::move(message.gamma);
    beta_ = std::move(message.beta);
    mean_ = std::move(message.mean);
    variance_ = std::move(message.variance);
    return true;
}

// A failed read ends the expression before take is reached, so the message is never dereferenced
// without a value.
bool BatchNormalizationInferenceWeights::load() {
    auto message = readMessageFile<BatchNormalizationNodeWeights>(weightsURL_);
    return message && take(*message);
}

// Empties the optionals, after which the pointer accessors return null until load() succeeds. The
// channel count, name and path survive, and they are all that load() needs.
void BatchNormalizationInferenceWeights::purge() {
    gamma_.reset();
    beta_.reset();
    mean_.reset();
    variance_.reset();
}

BatchNormalizationDataSource::BatchNormalizationDataSource(std::shared_ptr<BatchNormalizationWeights> weights)
    : weights_(std::move(weights)) {
    // The accessors of the data source dereference the weights without a test, so null has to be
    // stopped here.
    PLATFORM_ASSERT(weights_ != nullptr);
}

// The cast tells the two kinds of weights apart: only training weights own a state object, and
// other weights give null.
std::shared_ptr<NNCNNNormalizationGammaAndBetaState> BatchNormalizationDataSource::currentGammaAndBetaState() const {
    auto trained = std::dynamic_pointer_cast<BatchNormalizationTrainingWeights>(weights_);
    return trained ? trained->gammaAndBetaState() : nullptr;
}

std::shared_ptr<NNCNNNormalizationMeanAndVarianceState> BatchNormalizationDataSource::currentMeanAndVarianceState()
    const {
    auto trained = std::dynamic_pointer_cast<BatchNormalizationTrainingWeights>(weights_);
    return trained ? trained->meanAndVarianceState() : nullptr;
}

std::shared_ptr<NNCNNNormalizationGammaAndBetaState> BatchNormalizationDataSource::updateGammaAndBeta(
    CommandBuffer& commandBuffer, const std::shared_ptr<NNCNNBatchNormalizationState>& state) {
    // Inference weights hand back an empty function, and calling one would throw, so it is tested
    // first and null is returned instead.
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
    // The linear neuron a·x + b with a = 1 and b = 0 leaves the normalised value as it is: 2.5
    // stays 2.5.
    auto kernel = std::make_shared<NNCNNBatchNormalization>(device, dataSource,
                                                            NNNeuronDescriptor::make(NeuronType::linear, 1.0f, 0.0f));
    return std::make_shared<BatchNormalizationLayer>(std::move(kernel), std::move(dataSource));
}

// Leaves the gradient kernel null, which is what makes isTraining() false.
BatchNormalizationLayer::BatchNormalizationLayer(std::shared_ptr<NNCNNBatchNormalization> kernel,
                                                 std::shared_ptr<BatchNormalizationDataSource> dataSource)
    : kernel_(std::move(kernel)), dataSource_(std::move(dataSource)) {
    PLATFORM_ASSERT(kernel_ && dataSource_);
    kernel_->setEpsilon(epsilon);
    // Made for inference too, although only training encodes it, because
    // setDestinationImageAllocator uses it without a null test.
    statsKernel_ = std::make_shared<NNCNNBatchNormalizationStatistics>(kernel_->device());
}

// Leaves every kernel null. Until makeForTraining has filled them in, the layer must not encode or
// be given an allocator, as both dereference the kernel.
BatchNormalizationLayer::BatchNormalizationLayer(std::shared_ptr<BatchNormalizationTrainingWeights> trainingWeights)
    : trainingWeights_(std::move(trainingWeights)) {
    PLATFORM_ASSERT(trainingWeights_ != nullptr);
    dataSource_ = std::make_shared<BatchNormalizationDataSource>(trainingWeights_);
}

std::shared_ptr<BatchNormalizationLayer> BatchNormalizationLayer::makeForTraining(
    const std::string& name, std::shared_ptr<ComputeDevice> device, std::ptrdiff_t featureChannels,
    WeightsOptimizationContext& optimizationContext) {
    // The initial values go in the order γ, β, σ², μ, with the variance before the mean. Swapping
    // the last two would start the running variance at 0.
    auto weights = BatchNormalizationTrainingWeights::make(device, name, featureChannels, optimizationContext, 1.0f,
                                                           0.0f, 1.0f, 0.0f);
    auto layer = std::make_shared<BatchNormalizationLayer>(weights);
    const auto identity = NNNeuronDescriptor::make(NeuronType::linear, 1.0f, 0.0f);
    layer->kernel_ = std::make_shared<NNCNNBatchNormalization>(device, layer->dataSource_, identity);
    layer->kernel_->setEpsilon(epsilon);
    // From this assignment on, isTraining() is true.
    layer->gradientKernel_ = std::make_shared<NNCNNBatchNormalizationGradient>(device, identity);
    layer->statsKernel_ = std::make_shared<NNCNNBatchNormalizationStatistics>(device);
    layer->gradientStatsKernel_ = std::make_shared<NNCNNBatchNormalizationStatisticsGradient>(device, identity);
    // Has to follow the creation of the kernels, since the call passes the allocator on to each of
    // them.
    layer->setDestinationImageAllocator(NNImage::temporaryImageAllocator());
    return layer;
}

void BatchNormalizationLayer::setDestinationImageAllocator(std::shared_ptr<NNImageAllocator> allocator) {
    kernel_->setDestinationImageAllocator(allocator);
    statsKernel_->setDestinationImageAllocator(allocator);
    if (gradientKernel_) gradientKernel_->setDestinationImageAllocator(allocator);
    if (gradientStatsKernel_) gradientStatsKernel_->setDestinationImageAllocator(allocator);
}

void BatchNormalizationLayer::requireTraining(const char* operation) const {
    if (!isTraining()) PLATFORM_FATAL(std::string(operation) + " needs a training batch-normalisation layer");
}

// Encodes the pass and keeps its input and output images. The descriptor comes from the first
// image and serves the whole batch, so the images must share one size and channel count, and the
// batch must not be empty.
void BatchNormalizationLayer::encodeForwardBatch(const ImageBatch& batch, CommandBuffer& commandBuffer) {
    PLATFORM_ASSERT(!batch.empty());
    forwardInput_ = batch;
    const ImageDescriptor descriptor = kernel_->destinationImageDescriptor({batch.front()}, {});
    forwardOutput_ =
        kernel_->destinationImageAllocator()->imageBatch(commandBuffer, descriptor, kernel_.get(), batch.size());
    if (!isTraining()) {
        kernel_->encodeBatch(commandBuffer, batch, forwardOutput_);
        return;
    }
    // The parameters as they stand (loaded or updated since the last pass).
    kernel_->reloadGammaAndBeta(commandBuffer, trainingWeights_->gammaAndBetaState());
    kernel_->reloadMeanAndVariance(commandBuffer, trainingWeights_->meanAndVarianceState());
    auto states = kernel_->temporaryResultStateBatch(commandBuffer, {batch.front()}, {}, {forwardOutput_.front()});
    // Only the first state is kept. One state then stands for the whole batch, because the mean
    // and variance are taken over all its images together.
    bnState_ = std::dynamic_pointer_cast<NNCNNBatchNormalizationState>(states.front());
    // The state has to outlast this pass, as the gradient pass and the update read it too. A
    // change in how many encodes use it means this count must be looked at again.
    bnState_->setReadCount(4);
    // The statistics go first, because the normalisation below takes its mean and variance from
    // the state they fill. The same state is repeated once per image to match the length of the
    // batch.
    statsKernel_->encodeBatch(commandBuffer, batch, bnState_);
    kernel_->encodeBatch(commandBuffer, batch, StateBatch(batch.size(), bnState_), forwardOutput_);
}

void BatchNormalizationLayer::encodeGradientBatch(const ImageBatch& gradients, CommandBuffer& commandBuffer) {
    requireTraining("encodeGradientBatch");
    if (!bnState_) PLATFORM_FATAL("a batch-normalisation gradient pass before a training forward pass");
    PLATFORM_ASSERT(!gradients.empty());
    // The result is the gradient with respect to the layer's input, so its size comes from the
    // kept forward input and not from the incoming gradients.
    const auto descriptor =
        ImageDescriptor::make(ImageFeatureChannelFormat::float32, forwardInput_.front()->width(),
                              forwardInput_.front()->height(), forwardInput_.front()->featureChannels());
    gradientOutput_ = kernel_->destinationImageAllocator()->imageBatch(commandBuffer, descriptor, gradientKernel_.get(),
                                                                       gradients.size());
    // The statistics gradient goes first: it adds to the batch state what the gradient kernel
    // below, and later the step on γ and β, take from it.
    gradientStatsKernel_->encodeBatch(commandBuffer, gradients, forwardInput_, bnState_);
    gradientKernel_->encodeBatch(commandBuffer, gradients, forwardInput_, bnState_, gradientOutput_);
}

// Encode this after encodeGradientBatch, since γ and β step by the gradients that pass leaves in
// the batch state, and once per forward pass, since the state is used up here.
void BatchNormalizationLayer::encodeUpdate(CommandBuffer& commandBuffer) {
    requireTraining("encodeUpdate");
    if (!bnState_) PLATFORM_FATAL("a batch-normalisation update before a training forward pass");
    auto updateMeanAndVariance = trainingWeights_->updateMeanAndVariance();
    auto updateGammaAndBeta = trainingWeights_->updateGammaAndBeta();
    if (!updateMeanAndVariance || !updateGammaAndBeta) PLATFORM_FATAL("training weights without their updates");
    // The running statistics must go first: the γ and β update ends by setting the read count of
    // the batch state to 0, after which its batch mean and variance may no longer be read.
    updateMeanAndVariance(commandBuffer, bnState_);
    updateGammaAndBeta(commandBuffer, bnState_);
    // Encoded behind both updates on the same command buffer, so the kernel picks up the new
    // values and not the old ones.
    kernel_->reloadGammaAndBeta(commandBuffer, trainingWeights_->gammaAndBetaState());
    kernel_->reloadMeanAndVariance(commandBuffer, trainingWeights_->meanAndVarianceState());
}

void BatchNormalizationLayer::synchronize(CommandBuffer& commandBuffer) {
    requireTraining("synchronize");
    trainingWeights_->synchronize(commandBuffer);
}

// Reads the buffers on the CPU, so after training steps encode synchronize and let its command
// buffer finish before saving.
Platform::Status BatchNormalizationLayer::saveWeights(const std::filesystem::path& directory) {
    requireTraining("saveWeights");
    return trainingWeights_->saveWeights(directory);
}

// The loaded values reach the kernel at the next training forward pass, which reloads both states.
Platform::Status BatchNormalizationLayer::loadWeights(const std::filesystem::path& directory) {
    requireTraining("loadWeights");
    return trainingWeights_->loadWeights(directory);
}

}  // namespace ZOLTMIR
