/*
 * Moves float32 images to and from message files, prints an image for debugging and builds one-hot
 * loss labels. Reading an image and reading loss labels share one checked reader, so whatever
 * reaches the raw-pointer copy or the label descriptor has positive sizes and a matching number of
 * values. Values lie in height × width × channels order throughout, and a label sequence uses the
 * same order as a 1-wide image whose rows are the steps. Bad file contents come back as errors,
 * while broken caller preconditions go to the platform's assert and fatal macros.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/ImageFiles.h"

#include <climits>
#include <cstdio>
#include <sstream>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/MatrixKernels.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ImageConversions.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightMessages.h"

namespace ZOLTMIR {

namespace {

// Narrows an image size to the width of the message's fields. A larger value stops the program,
// because a truncated size would describe a different image from the one whose values are stored
// beside it.
std::int32_t size32(std::ptrdiff_t value) {
    if (value > INT32_MAX) PLATFORM_FATAL("image size does not fit a 32-bit integer");
    return std::int32_t(value);
}

// Both file readers go through here. A read error is passed on unchanged, and a message that comes
// back can be indexed by its own three sizes without running past data.
Platform::Result<MPSCNNImage> readChecked(const std::filesystem::path& file) {
    auto message = readMessageFile<MPSCNNImage>(file);
    if (!message) return message.error();
    const auto& m = *message;
    // Three sizes of 31 bits may multiply past 64 bits: a wrapped product must not pass.
    std::uint64_t count = 0;
    // The sign tests must come first: a negative size converted to uint64_t would become a huge
    // positive factor. After them the product is compared with the array, so sizes 2, 3 and 4 need
    // exactly 24 values and 23 or 25 are refused.
    if (m.width < 1 || m.height < 1 || m.featureChannels < 1 ||
        __builtin_mul_overflow(std::uint64_t(m.width), std::uint64_t(m.height), &count) ||
        __builtin_mul_overflow(count, std::uint64_t(m.featureChannels), &count) || count != m.data.size())
        return machineLearningError(MachineLearningErrorCode::malformedFile,
                                    "\"" + file.string() + "\" does not hold width × height × channels values.");
    return message;
}

}  // namespace

Platform::Status writeImage(const NNImage& image, const std::filesystem::path& file) {
    // The message stores floats only, so the format is settled before anything is copied.
    if (image.featureChannelFormat() != ImageFeatureChannelFormat::float32)
        PLATFORM_FATAL("Trying to save unsupported image format");
    MPSCNNImage message;
    message.width = size32(image.width());
    message.height = size32(image.height());
    message.featureChannels = size32(image.featureChannels());
    // readImageFloats writes through a bare pointer, so the array must have its full length before
    // the call. A 2 × 3 image with 4 channels gets 24 floats.
    message.data.assign(std::size_t(image.width() * image.height() * image.featureChannels()), 0.0f);
    readImageFloats(image, message.data.data(), DataLayout::heightWidthFeatureChannels);
    return writeMessageFile(file, message);
}

Platform::Result<std::shared_ptr<NNImage>> readImage(const std::filesystem::path& file,
                                                     const std::shared_ptr<ComputeDevice>& device) {
    auto message = readChecked(file);
    if (!message) return message.error();
    auto image = NNImage::make(device, ImageDescriptor::make(ImageFeatureChannelFormat::float32, message->width,
                                                             message->height, message->featureChannels));
    // The copy takes no length. It relies on readChecked having matched the number of values to
    // the sizes the image was just made with.
    writeImageFloats(*image, message->data.data(), DataLayout::heightWidthFeatureChannels);
    return image;
}

void dump(const std::shared_ptr<NNImage>& image, CommandBuffer& commandBuffer) {
    // Encoded into the same buffer whose completion triggers the printing, so the handler finds
    // the image's finished values readable by the processor.
    image->synchronize(commandBuffer);
    // The handler runs after this function has returned. Capturing the shared pointer by value
    // keeps the image alive until then.
    commandBuffer.addCompletedHandler([image](CommandBuffer&) {
        std::ostringstream text;
        text << (image->label().empty() ? "<unnamed>" : image->label()) << " {" << image->width() << ", "
             << image->height() << ", " << image->featureChannels() << "}:\n[";
        const std::vector<float> values = toFloatArray(*image);
        for (std::size_t i = 0; i < values.size(); ++i) text << (i ? ", " : "") << values[i];
        text << "]\n";
        // The whole text is built first and written with one call, so that other output is less
        // likely to land in the middle of the values. The flush makes it appear at once even when
        // stdout is buffered.
        std::fputs(text.str().c_str(), stdout);
        std::fflush(stdout);
    });
}

Platform::Result<std::shared_ptr<NNLossLabels>> readLossLabels(const std::filesystem::path& file,
                                                               const std::shared_ptr<ComputeDevice>& device) {
    auto message = readChecked(file);
    if (!message) return message.error();
    // Only the data array is moved out of the message. The sizes are separate fields and remain
    // valid to read after it.
    LossDataDescriptor labels{std::move(message->data), DataLayout::heightWidthFeatureChannels, message->width,
                              message->height, message->featureChannels};
    return std::make_shared<NNLossLabels>(device, NNSize{1, 1, 1}, labels);
}

std::shared_ptr<NNLossLabels> makeLossLabels(std::vector<float> targets, const std::vector<float>* weights,
                                             const std::shared_ptr<ComputeDevice>& device,
                                             std::ptrdiff_t sequenceLength, std::ptrdiff_t numberOfClasses) {
    // The sequence runs along the height and the classes along the channels, with a width of 1,
    // which is the same shape makeLossLabelsBatch builds. The targets were taken by value, so they
    // can be moved in.
    const LossDataDescriptor t{std::move(targets), DataLayout::heightWidthFeatureChannels, 1, sequenceLength,
                               numberOfClasses};
    if (!weights) return std::make_shared<NNLossLabels>(device, NNSize{1, 1, 1}, t);
    // The weights belong to the caller and are copied, leaving the caller's array as it was.
    const LossDataDescriptor w{*weights, DataLayout::heightWidthFeatureChannels, 1, sequenceLength, numberOfClasses};
    return std::make_shared<NNLossLabels>(device, NNSize{1, 1, 1}, t, &w);
}

std::vector<std::shared_ptr<NNLossLabels>> makeLossLabelsBatch(const std::vector<std::vector<std::int64_t>>& sequences,
                                                               const std::shared_ptr<ComputeDevice>& device,
                                                               std::ptrdiff_t sequenceLength,
                                                               std::ptrdiff_t numberOfClasses) {
    PLATFORM_ASSERT(sequenceLength >= 1 && numberOfClasses >= 1);
    std::vector<std::shared_ptr<NNLossLabels>> batch;
    for (const auto& sequence : sequences) {
        // Each sequence must fill its image exactly. A shorter one would leave rows without a
        // class, and a longer one would write past the array.
        PLATFORM_ASSERT(std::ptrdiff_t(sequence.size()) == sequenceLength);
        LossDataDescriptor labels;
        labels.data.assign(std::size_t(sequenceLength * numberOfClasses), 0.0f);
        for (std::size_t t = 0; t < sequence.size(); ++t) {
            // The range matters for more than the last row: with 3 classes, index 3 at step 0
            // would set element 3, which is class 0 of step 1.
            PLATFORM_ASSERT(sequence[t] >= 0 && sequence[t] < numberOfClasses);
            // Rows are steps and columns are classes. With 3 classes, class 1 at step 2 sets
            // element 2 × 3 + 1 = 7.
            labels.data[t * std::size_t(numberOfClasses) + std::size_t(sequence[t])] = 1.0f;
        }
        labels.width = 1;
        labels.height = sequenceLength;
        labels.depth = numberOfClasses;
        batch.push_back(std::make_shared<NNLossLabels>(device, NNSize{1, 1, 1}, labels));
    }
    return batch;
}

// maxLabel is the length of the vector and so an exclusive bound: label 2 with maxLabel 4 gives 0,
// 0, 1, 0.
Vector<float> oneHotEncoded(std::ptrdiff_t label, std::ptrdiff_t maxLabel) {
    PLATFORM_ASSERT(label >= 0 && label < maxLabel);
    Vector<float> v = Vector<float>::zeros(maxLabel);
    v[label] = 1.0f;
    return v;
}

// Reuses the vector's storage instead of making a new one. All elements are cleared first, so the
// label set by an earlier call does not stay behind as a second 1.
void setOneHotEncodedValue(Vector<float>& vector, std::ptrdiff_t label) {
    PLATFORM_ASSERT(label >= 0 && label < vector.count());
    vector.withUnsafeMutableBufferPointer([&](std::span<float> values) {
        std::fill(values.begin(), values.end(), 0.0f);
        values[std::size_t(label)] = 1.0f;
    });
}

}  // namespace ZOLTMIR
