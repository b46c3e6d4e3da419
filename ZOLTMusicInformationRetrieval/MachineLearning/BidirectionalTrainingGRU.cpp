/*
 * Trains two GRU layers that read the same sequences in opposite orders, using shared buffers with
 * one row per sequence and the steps end to end. The forward pass copies images into such a
 * buffer, lets each direction fill its half of every output step, and copies the result out, split
 * into single steps if asked. The gradient pass takes the reverse path and adds the two input
 * gradients. It relies on the states of the preceding forward pass; encodeUpdate then lets both
 * layers optimise their weights.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/BidirectionalTrainingGRU.h"

#include <algorithm>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/RecurrentSequenceEncoding.h"

namespace ZOLTMIR {

namespace {

// The size is counted in bytes, starting from one float: factors 2, 3 and 4 give 4 · 24 = 96.
// Overflow and a failed allocation both stop the program, so callers need not check for null.
std::shared_ptr<ComputeBuffer> floats(const ComputeDevice& device, std::initializer_list<std::ptrdiff_t> factors) {
    std::size_t count = sizeof(float);
    for (std::ptrdiff_t f : factors) {
        // Cast to an unsigned size, a negative factor would turn into a huge one.
        PLATFORM_ASSERT(f >= 0);
        if (__builtin_mul_overflow(count, std::size_t(f), &count)) PLATFORM_FATAL("GRU buffer size overflows");
    }
    auto buffer = device.makeBuffer(count, platformManagedStorageMode);
    if (!buffer) PLATFORM_FATAL("no memory for the buffers of a bidirectional GRU");
    return buffer;
}

// Works on its own copy, so the caller's list keeps its order.
template <class T>
std::vector<T> reversed(std::vector<T> values) {
    std::reverse(values.begin(), values.end());
    return values;
}

}  // namespace

BidirectionalTrainingGRU::BidirectionalTrainingGRU(const std::string& name, std::shared_ptr<ComputeDevice> device,
                                                   std::ptrdiff_t inputFeatureChannels,
                                                   std::ptrdiff_t outputFeatureChannels, float,
                                                   WeightsOptimizationContext& optimizationContext,
                                                   std::ptrdiff_t batchSize, std::ptrdiff_t sequenceLength,
                                                   float gatePnorm, AnyRandomNumberGenerator& rng)
    : I_(inputFeatureChannels),
      O_(outputFeatureChannels),
      B_(batchSize),
      T_(sequenceLength),
      rowCopy_(device, 1, outputFeatureChannels, false, false),
      matrixSum_(device, 2, batchSize, sequenceLength * inputFeatureChannels, false),
      imageToMatrix_(device, DataLayout::heightWidthFeatureChannels),
      matrixToImage_(device, DataLayout::heightWidthFeatureChannels) {
    PLATFORM_ASSERT(I_ >= 1 && O_ >= 2 && O_ % 2 == 0 && B_ >= 1 && T_ >= 1);
    // Both layers get the same generator, so the order of construction decides which draws go to
    // which direction.
    layer_ = std::make_unique<GRUMatrixTrainingLayer>(name + "_f", device, I_, O_ / 2, 0.0f, optimizationContext,
                                                      RNNSequenceDirection::forward, B_, T_, gatePnorm, rng);
    revLayer_ = std::make_unique<GRUMatrixTrainingLayer>(name + "_b", device, I_, O_ / 2, 0.0f, optimizationContext,
                                                         RNNSequenceDirection::forward, B_, T_, gatePnorm, rng);
    forwardSource_ = floats(*device, {B_, T_, I_});
    gradientForward_ = floats(*device, {B_, T_, I_});
    gradientReverse_ = floats(*device, {B_, T_, I_});
    gradientDestination_ = floats(*device, {B_, T_, I_});
    gradientSource_ = floats(*device, {B_, T_, O_});
    forwardDestination_ = floats(*device, {B_, T_, O_});
    // Scratch space for the one-row-per-step form, used by the forward and the gradient pass
    // alike; neither expects to find the other's contents in it.
    reshaped_ = floats(*device, {B_, T_, O_});
}

void BidirectionalTrainingGRU::encodeForwardBatch(const ImageBatch& batch, CommandBuffer& commandBuffer) {
    // The buffers and the sum kernel were sized for B and T at construction, so no other shape can
    // be taken.
    if (std::ptrdiff_t(batch.size()) != B_) PLATFORM_FATAL("a bidirectional GRU batch of another size");
    for (const auto& image : batch) {
        image->willBeRead();
        if (image->width() != 1 || image->height() != T_ || image->featureChannels() != I_)
            PLATFORM_FATAL("a bidirectional GRU input of another shape");
    }
    forwardInput_ = batch;
    const std::ptrdiff_t H = O_ / 2;
    auto source = std::make_shared<NNMatrix>(forwardSource_, MatrixDescriptor::dense(B_, T_ * I_));
    imageToMatrix_.encodeBatch(commandBuffer, batch, source);
    // Read once by the copy, and once more as prepareForwardBatch announced.
    imageBatchIncrementReadCount(batch, -2);

    const auto inputs = perStepViews(forwardSource_, B_, T_, I_, I_);
    const auto forwardOut = perStepViews(forwardDestination_, B_, T_, O_, H);
    // The extra H shifts the view to the second half of each step. With O = 4 and T = 3, the
    // forward direction owns columns 0–1, 4–5 and 8–9, the backward direction 2–3, 6–7 and 10–11.
    const auto reverseOut = perStepViews(forwardDestination_, B_, T_, O_, H, H);
    {
        auto lane = commandBuffer.beginLane();
        layer_->encodeForwardBatch(commandBuffer, inputs.matrices, inputs.offsets, forwardOut.matrices,
                                   forwardOut.offsets);
    }
    {
        // The backward direction reads the steps from the last; its output for step t goes to
        // slot t.
        auto lane = commandBuffer.beginLane();
        // Inputs and outputs are reversed together. With T = 3 the layer reads steps 2, 1, 0 and
        // writes slots 2, 1, 0, so its last output lands in slot 0. Only the offsets are turned
        // round; they alone tell the steps apart.
        revLayer_->encodeForwardBatch(commandBuffer, inputs.matrices, reversed(inputs.offsets), reverseOut.matrices,
                                      reversed(reverseOut.offsets));
    }
    const auto descriptor = shouldSplit_ ? ImageDescriptor::make(ImageFeatureChannelFormat::float32, 1, 1, O_)
                                         : ImageDescriptor::make(ImageFeatureChannelFormat::float32, 1, T_, O_);
    forwardOutput_ = NNImage::temporaryImageAllocator()->imageBatch(commandBuffer, descriptor, nullptr,
                                                                    std::size_t(shouldSplit_ ? B_ * T_ : B_));
    auto output = std::make_shared<NNMatrix>(forwardDestination_, MatrixDescriptor::dense(B_, T_ * O_));
    if (shouldSplit_) {
        // The copy to images takes one matrix row per image, so the B long rows are first cut into
        // T · B rows of O values. With B = 2 and T = 3, row 4 is step 1 of sequence 1.
        auto split = std::make_shared<NNMatrix>(reshaped_, MatrixDescriptor::dense(T_ * B_, O_));
        splitSequenceRows(commandBuffer, B_, T_, O_, output, split, rowCopy_);
        matrixToImage_.encodeBatch(commandBuffer, split, forwardOutput_);
    } else {
        matrixToImage_.encodeBatch(commandBuffer, output, forwardOutput_);
    }
}

void BidirectionalTrainingGRU::encodeGradientBatch(const ImageBatch& gradients, CommandBuffer& commandBuffer) {
    if (!layer_->trainingStates()) PLATFORM_FATAL("a GRU gradient pass before its forward pass");
    // The flag is read afresh here, so it must keep the value it had in the forward pass, or the
    // count will not match the outputs.
    const std::ptrdiff_t expected = shouldSplit_ ? B_ * T_ : B_;
    if (std::ptrdiff_t(gradients.size()) != expected) PLATFORM_FATAL("GRU gradients of another count than outputs");
    for (const auto& g : gradients) {
        g->willBeRead();
        // Compares the number of elements: with T = 3 and O = 4, an unsplit image has 12 and a
        // split one 4.
        if (g->width() * g->height() * g->featureChannels() != (shouldSplit_ ? O_ : T_ * O_))
            PLATFORM_FATAL("a GRU gradient of another shape than its output");
    }
    const std::ptrdiff_t H = O_ / 2;
    auto joined = std::make_shared<NNMatrix>(gradientSource_, MatrixDescriptor::dense(B_, T_ * O_));
    if (shouldSplit_) {
        auto split = std::make_shared<NNMatrix>(reshaped_, MatrixDescriptor::dense(T_ * B_, O_));
        imageToMatrix_.encodeBatch(commandBuffer, gradients, split);
        // Undoes the split of the forward pass: rows b · T to b · T + T − 1 become the single row
        // b.
        joinSequenceRows(commandBuffer, B_, T_, O_, split, joined, rowCopy_);
    } else {
        imageToMatrix_.encodeBatch(commandBuffer, gradients, joined);
    }
    imageBatchIncrementReadCount(gradients, -1);

    const auto forwardIn = perStepViews(gradientSource_, B_, T_, O_, H);
    // The gradients use the same slots as the outputs, so each direction picks up just the half
    // that it produced.
    const auto reverseIn = perStepViews(gradientSource_, B_, T_, O_, H, H);
    const auto forwardOut = perStepViews(gradientForward_, B_, T_, I_, I_);
    const auto reverseOut = perStepViews(gradientReverse_, B_, T_, I_, I_);
    {
        auto lane = commandBuffer.beginLane();
        layer_->encodeGradientBatch(commandBuffer, forwardIn.matrices, forwardIn.offsets, forwardOut.matrices,
                                    forwardOut.offsets);
    }
    {
        auto lane = commandBuffer.beginLane();
        // The layer must meet the steps in the order of its forward pass, last step first, to
        // match its recorded states. Reversing the destinations too puts the gradient for step t
        // in slot t, where the sum below expects it.
        revLayer_->encodeGradientBatch(commandBuffer, reverseIn.matrices, reversed(reverseIn.offsets),
                                       reverseOut.matrices, reversed(reverseOut.offsets));
    }
    auto sum = std::make_shared<NNMatrix>(gradientDestination_, MatrixDescriptor::dense(B_, T_ * I_));
    // Both directions read the same input, so its gradient is the sum of theirs, and it can be
    // formed only after both lanes.
    matrixSum_.encode(commandBuffer,
                      {std::make_shared<NNMatrix>(gradientForward_, MatrixDescriptor::dense(B_, T_ * I_)),
                       std::make_shared<NNMatrix>(gradientReverse_, MatrixDescriptor::dense(B_, T_ * I_))},
                      sum);
    // One image per sequence whatever shouldSplit_ says, because the inputs come in that form too.
    gradientOutput_ = NNImage::temporaryImageAllocator()->imageBatch(
        commandBuffer, ImageDescriptor::make(ImageFeatureChannelFormat::float32, 1, T_, I_), nullptr, std::size_t(B_));
    matrixToImage_.encodeBatch(commandBuffer, sum, gradientOutput_);
}

void BidirectionalTrainingGRU::encodeUpdate(CommandBuffer& commandBuffer) {
    layer_->encodeWeightsOptimization(commandBuffer);
    revLayer_->encodeWeightsOptimization(commandBuffer);
}

void BidirectionalTrainingGRU::synchronize(CommandBuffer& commandBuffer) {
    layer_->synchronize(commandBuffer);
    revLayer_->synchronize(commandBuffer);
}

Platform::Status BidirectionalTrainingGRU::saveWeights(const std::filesystem::path& directory) {
    // Stops at the first error, so the backward direction is not written if the forward one fails.
    if (auto status = layer_->saveWeights(directory); !status) return status;
    return revLayer_->saveWeights(directory);
}

Platform::Status BidirectionalTrainingGRU::loadWeights(const std::filesystem::path& directory) {
    if (auto status = layer_->loadWeights(directory); !status) return status;
    return revLayer_->loadWeights(directory);
}

}  // namespace ZOLTMIR
