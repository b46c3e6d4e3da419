/*
 * Runs two GRU layers over a batch of equally long sequences and places their outputs side by side
 * at each step. The input images are copied into one matrix with a row per stream. Both directions
 * read that matrix in lanes of their own and write separate halves of each step in a shared output
 * matrix, whose rows a last copy turns into the output images.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/BidirectionalInferenceGRU.h"

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/RecurrentSequenceEncoding.h"

namespace ZOLTMIR {

BidirectionalInferenceGRU::BidirectionalInferenceGRU(const std::string& name, std::shared_ptr<ComputeDevice> device,
                                                     std::ptrdiff_t inputFeatureChannels,
                                                     std::ptrdiff_t outputFeatureChannels, std::ptrdiff_t batchSize,
                                                     std::ptrdiff_t sequenceLength, float gatePnorm,
                                                     const std::filesystem::path& weightsDirectory)
    : device_(device),
      inputs_(inputFeatureChannels),
      outputs_(outputFeatureChannels),
      batchSize_(batchSize),
      sequenceLength_(sequenceLength),
      imageToMatrix_(device, DataLayout::heightWidthFeatureChannels),
      matrixToImage_(device, DataLayout::heightWidthFeatureChannels) {
    // Each direction produces half of the output channels, so the count must divide evenly: 96
    // outputs give two layers of 48.
    PLATFORM_ASSERT(inputs_ >= 1 && outputs_ >= 2 && outputs_ % 2 == 0);
    // Both kernels run forward in time; the backward direction comes from the order its
    // steps are fed in.
    layer_ = std::make_unique<GRUMatrixInferenceLayer>(name + "_f", device, inputs_, outputs_ / 2, 0.0f,
                                                       RNNSequenceDirection::forward, batchSize, sequenceLength,
                                                       gatePnorm, weightsDirectory);
    revLayer_ = std::make_unique<GRUMatrixInferenceLayer>(name + "_b", device, inputs_, outputs_ / 2, 0.0f,
                                                          RNNSequenceDirection::forward, batchSize, sequenceLength,
                                                          gatePnorm, weightsDirectory);
}

void BidirectionalInferenceGRU::resetState() {
    layer_->resetState();
    revLayer_->resetState();
}

void BidirectionalInferenceGRU::encodeForwardBatch(const ImageBatch& batch, CommandBuffer& commandBuffer) {
    // The first image sets the height that the others are compared with, so there must be one.
    PLATFORM_ASSERT(!batch.empty());
    const std::ptrdiff_t T = batch.front()->height();
    const std::ptrdiff_t N = std::ptrdiff_t(batch.size());
    bool fits = true;
    for (const auto& image : batch) {
        // Kept out of the condition below, which stops evaluating once an image has failed, so
        // that the call reaches every image.
        image->willBeRead();
        fits = fits && image->width() == 1 && image->height() == T && image->featureChannels() == inputs_ &&
               image->numberOfImages() == 1;
    }
    const auto descriptor = ImageDescriptor::make(ImageFeatureChannelFormat::float32, 1, T, outputs_);
    // Allocated before the check is acted on, so that forwardOutput() has one image per input even
    // when the pass fails.
    forwardOutput_ = NNImage::temporaryImageAllocator()->imageBatch(commandBuffer, descriptor, nullptr, batch.size());
    if (!fits) {
        // The outputs' storage starts zeroed.
        commandBuffer.fail(machineLearningError(MachineLearningErrorCode::shapeMismatch,
                                                "The recurrent layer takes images 1 pixel wide of " +
                                                    std::to_string(inputs_) + " channels and equal heights."));
        // Lowers the count by the same amount as the normal path, so the caller's bookkeeping does
        // not depend on the outcome.
        imageBatchIncrementReadCount(batch, -1);
        return;
    }
    // A row holds the steps of one stream end to end: with T = 4 and 3 input channels it has 12
    // floats, and step 2 starts at column 6.
    auto X = NNMatrix::makeTemporary(commandBuffer, MatrixDescriptor::dense(N, T * inputs_));
    auto Y = NNMatrix::makeTemporary(commandBuffer, MatrixDescriptor::dense(N, T * outputs_));
    imageToMatrix_.encodeBatch(commandBuffer, batch, X);
    imageBatchIncrementReadCount(batch, -1);
    if (commandBuffer.supportsCommitAndContinue()) commandBuffer.commitAndContinue();
    {
        // Both lanes only read X, and they fill different columns of Y, so neither has to wait for
        // the other.
        auto lane = commandBuffer.beginLane();
        encodeForwardDirection(sequenceLength_, X, inputs_, Y, outputs_, T, *this, commandBuffer);
    }
    {
        auto lane = commandBuffer.beginLane();
        encodeReverseDirection(sequenceLength_, X, inputs_, Y, outputs_, T, *this, commandBuffer);
    }
    if (commandBuffer.supportsCommitAndContinue()) commandBuffer.commitAndContinue();
    // Has to come after both lanes, since each image takes channels from both directions.
    matrixToImage_.encodeBatch(commandBuffer, Y, forwardOutput_);
}

Platform::Status BidirectionalInferenceGRU::loadWeights(const std::filesystem::path& directory) {
    // By the time the second load can fail, the forward direction has already been loaded.
    if (auto status = layer_->loadWeights(directory); !status) return status;
    return revLayer_->loadWeights(directory);
}

}  // namespace ZOLTMIR
