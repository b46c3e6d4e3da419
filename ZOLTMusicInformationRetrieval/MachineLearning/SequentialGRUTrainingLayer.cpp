/*
 * Wraps a matrix GRU so that it takes and returns image batches. Going forward, images become a
 * matrix, the GRU writes one row per sequence, and the rows are split into one per step and turned
 * into images; the gradient pass walks the same stages in the opposite direction. Both passes use
 * the output adapter's matrix, so the gradient pass overwrites what the forward pass left there.
 * Adapters and buffers are sized once at construction, so the batch size and sequence length are
 * fixed for the object's life.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/SequentialGRUTrainingLayer.h"

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/RecurrentSequenceEncoding.h"

namespace ZOLTMIR {

namespace {
// Allocates a·b·c floats, so 2, 3, 4 gives 96 bytes. A negative factor, an overflowing size or a
// failed allocation stops the program, so callers get a usable buffer without testing for null.
std::shared_ptr<ComputeBuffer> floats(const ComputeDevice& device, std::ptrdiff_t a, std::ptrdiff_t b,
                                      std::ptrdiff_t c) {
    std::size_t count = sizeof(float);
    for (std::ptrdiff_t f : {a, b, c})
        if (f < 0 || __builtin_mul_overflow(count, std::size_t(f), &count)) PLATFORM_FATAL("GRU buffer size overflows");
    auto buffer = device.makeBuffer(count, platformManagedStorageMode);
    if (!buffer) PLATFORM_FATAL("no memory for the buffers of a GRU layer");
    return buffer;
}
}  // namespace

SequentialGRUTrainingLayer::SequentialGRUTrainingLayer(const std::string& name, std::shared_ptr<ComputeDevice> device,
                                                       std::ptrdiff_t inputFeatureChannels,
                                                       std::ptrdiff_t outputFeatureChannels, float,
                                                       WeightsOptimizationContext& optimizationContext,
                                                       std::ptrdiff_t batchSize, std::ptrdiff_t sequenceLength,
                                                       float gatePnorm, AnyRandomNumberGenerator& rng)
    : I_(inputFeatureChannels),
      O_(outputFeatureChannels),
      B_(batchSize),
      S_(sequenceLength),
      copyKernel_(device, 1, outputFeatureChannels, false, false) {
    PLATFORM_ASSERT(I_ >= 1 && O_ >= 1 && B_ >= 1 && S_ >= 1);
    layer_ = std::make_unique<GRUMatrixTrainingLayer>(name, device, I_, O_, 0.0f, optimizationContext,
                                                      RNNSequenceDirection::forward, B_, S_, gatePnorm, rng);
    inputAdapter_ = std::make_unique<ImageToMatrixSequenceAdapter>(device, S_, B_, I_);
    // The output side treats each step as a sequence of length 1, giving B·S rows of O floats,
    // whereas the input and gradient adapters keep S steps in each of B rows.
    outputAdapter_ = std::make_unique<ImageToMatrixSequenceAdapter>(device, 1, B_ * S_, O_);
    gradientAdapter_ = std::make_unique<ImageToMatrixSequenceAdapter>(device, S_, B_, I_);
    forwardSource_ = floats(*device, B_, S_, I_);
    backwardDestination_ = floats(*device, B_, S_, I_);
    forwardDestination_ = floats(*device, B_, S_, O_);
    forwardDestinationReshaped_ = floats(*device, B_, S_, O_);
    backwardSource_ = floats(*device, B_, S_, O_);
}

void SequentialGRUTrainingLayer::encodeForwardBatch(const ImageBatch& batch, CommandBuffer& commandBuffer) {
    // The matrices have exactly B rows, so a smaller last batch is refused too, not padded.
    if (std::ptrdiff_t(batch.size()) != B_) PLATFORM_FATAL("a GRU batch of another size");
    for (const auto& image : batch) {
        image->willBeRead();
        if (image->width() != 1 || image->height() != S_ || image->featureChannels() != I_)
            PLATFORM_FATAL("a GRU input of another shape");
    }
    inputAdapter_->setImageBatch(batch);
    inputAdapter_->imageToMatrix().encodeBatch(commandBuffer, batch, inputAdapter_->forwardMatrix());
    imageBatchIncrementReadCount(batch, -2);
    // The GRU writes step t of a sequence t·O floats into that sequence's row, giving B rows of
    // S·O floats.
    const auto destinations = perStepViews(forwardDestination_, B_, S_, O_, O_);
    layer_->encodeForwardBatch(commandBuffer, inputAdapter_->sequenceMatrices(), inputAdapter_->sequenceOffsets(),
                               destinations.matrices, destinations.offsets);
    // Images are filled one per matrix row, so the steps must first be spread over rows of their
    // own. With B = 2 and S = 3, step 2 of sequence 1 moves from row 1 to row 5 and ends up in
    // image 5.
    splitSequenceRows(commandBuffer, B_, S_, O_,
                      std::make_shared<NNMatrix>(forwardDestination_, MatrixDescriptor::dense(B_, S_ * O_)),
                      outputAdapter_->forwardMatrix(), copyKernel_);
    forwardOutput_ = outputAdapter_->destinationImageAllocator()->imageBatch(
        commandBuffer, ImageDescriptor::make(ImageFeatureChannelFormat::float32, 1, 1, O_), nullptr,
        std::size_t(B_ * S_));
    // The adapter's batch was last set by an earlier pass, so it is pointed at the new images
    // before the copy into them is encoded.
    outputAdapter_->setImageBatch(forwardOutput_);
    outputAdapter_->matrixToImage().encodeBatch(commandBuffer, outputAdapter_->forwardMatrix(), forwardOutput_);
}

void SequentialGRUTrainingLayer::encodeGradientBatch(const ImageBatch& gradients, CommandBuffer& commandBuffer) {
    // Expects one gradient per forward output image, in the same order, since the position b·S + t
    // alone tells which sequence and step a gradient belongs to.
    if (std::ptrdiff_t(gradients.size()) != B_ * S_) PLATFORM_FATAL("GRU gradients of another count than outputs");
    for (const auto& g : gradients) {
        g->willBeRead();
        // Compares just the number of values, so a gradient of O values passes whether they lie in
        // channels or in width and height.
        if (g->width() * g->height() * g->featureChannels() != O_) PLATFORM_FATAL("a GRU gradient of another shape");
    }
    outputAdapter_->setImageBatch(gradients);
    outputAdapter_->imageToMatrix().encodeBatch(commandBuffer, gradients, outputAdapter_->forwardMatrix());
    imageBatchIncrementReadCount(gradients, -1);
    // Undoes the forward split: the rows b·S … b·S + S − 1 become the consecutive steps of row b,
    // the layout that the per-step views below read.
    joinSequenceRows(commandBuffer, B_, S_, O_, outputAdapter_->forwardMatrix(),
                     std::make_shared<NNMatrix>(backwardSource_, MatrixDescriptor::dense(B_, S_ * O_)), copyKernel_);
    const auto sources = perStepViews(backwardSource_, B_, S_, O_, O_);
    // The input gradients go through the gradient adapter's per-step views, and the copy into
    // images encoded below must follow this call to pick them up.
    layer_->encodeGradientBatch(commandBuffer, sources.matrices, sources.offsets, gradientAdapter_->sequenceMatrices(),
                                gradientAdapter_->sequenceOffsets());
    gradientOutput_ = gradientAdapter_->destinationImageAllocator()->imageBatch(
        commandBuffer, ImageDescriptor::make(ImageFeatureChannelFormat::float32, 1, S_, I_), nullptr, std::size_t(B_));
    gradientAdapter_->setImageBatch(gradientOutput_);
    gradientAdapter_->matrixToImage().encodeBatch(commandBuffer, gradientAdapter_->forwardMatrix(), gradientOutput_);
}

}  // namespace ZOLTMIR
