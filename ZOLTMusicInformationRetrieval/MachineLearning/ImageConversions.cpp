/*
 * Moves values between 32-bit float containers in memory and network images. Reads take one of two
 * ways: read() has the image deliver image 0 in a requested layout, while toFloatArray() and the
 * copy() overloads gather all slices through readSlices(). Either way, half-float pixels land in a
 * temporary buffer first and are widened in one pass. Images created here are 32-bit float and are
 * filled through writeImageFloats(). An unreadable pixel format stops the program, whereas a
 * failed file read comes back as an error in the result.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/ImageConversions.h"

#include <algorithm>
#include <cstring>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/Float16.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightMessages.h"

namespace ZOLTMIR {

// The output must already have room for `count` values; the overloads returning a vector allocate
// it themselves.
void float16to32(const std::uint16_t* input, float* output, std::size_t count) {
    halfToFloat(input, output, count);
}

std::vector<float> float16to32(const std::uint16_t* input, std::size_t count) {
    std::vector<float> output(count, 0.0f);
    halfToFloat(input, output.data(), count);
    return output;
}

void float32to16(const float* input, std::uint16_t* output, std::size_t count) {
    floatToHalf(input, output, count);
}

std::vector<std::uint16_t> float32to16(const float* input, std::size_t count) {
    std::vector<std::uint16_t> output(count, 0);
    floatToHalf(input, output.data(), count);
    return output;
}

namespace {

bool isHalf(const NNImage& image) {
    return image.featureChannelFormat() == ImageFeatureChannelFormat::float16;
}
bool isFloat(const NNImage& image) {
    return image.featureChannelFormat() == ImageFeatureChannelFormat::float32;
}

// Callers run this before sizing anything, so a wrong format is reported by its name and not as a
// failed size check.
void requireFloatFormat(const NNImage& image) {
    if (!isHalf(image) && !isFloat(image))
        PLATFORM_FATAL("Pixel format " + pixelFormatName(image.pixelFormat()) + " not supported");
}

std::size_t checkedProduct(std::initializer_list<std::ptrdiff_t> factors) {
    std::size_t product = 1;
    for (std::ptrdiff_t f : factors) {
        // Tested before the cast, which would turn -1 into the largest std::size_t. A factor of
        // zero is allowed and makes the product 0.
        PLATFORM_ASSERT(f >= 0);
        // Without the overflow test, four factors of 65536 would wrap to 0 in 64 bits and a buffer
        // of no elements would pass for large enough.
        if (__builtin_mul_overflow(product, std::size_t(f), &product)) PLATFORM_FATAL("image size overflows");
    }
    return product;
}

// Counts whole slices: 6 channels in slices of 4 occupy 8 values per pixel, so two 1 × 1 images
// give 16.
std::size_t paddedValueCount(const NNImage& image) {
    return checkedProduct({image.width(), image.height(), image.paddedChannels(), image.numberOfImages()});
}

// All slices, in slice order, as floats into `destination` (paddedValueCount values).
void readSlices(const NNImage& image, float* destination) {
    requireFloatFormat(image);
    const std::ptrdiff_t slices = image.slicesPerImage() * image.numberOfImages();
    // Distance in values from one slice to the next. A 2 × 3 image with 4 channels per slice has
    // 24, so slice 1 starts at destination + 24.
    const std::ptrdiff_t perSlice = image.width() * image.height() * image.channelsPerSlice();
    const ImageRegion region{0, 0, image.width(), image.height()};
    // The row stride passed to getBytes() is in bytes, so it depends on the format: for 2 pixels
    // of 4 channels, 32 bytes as floats but 16 as halves.
    const std::size_t rowElements = std::size_t(image.width() * image.channelsPerSlice());
    if (isFloat(image)) {
        for (std::ptrdiff_t s = 0; s < slices; ++s)
            image.getBytes(destination + s * perSlice, rowElements * sizeof(float), region, s);
        return;
    }
    // Holds all slices of all images, laid out exactly like the destination, so a single
    // conversion at the end suffices.
    std::vector<std::uint16_t> halves(paddedValueCount(image), 0);
    for (std::ptrdiff_t s = 0; s < slices; ++s)
        image.getBytes(halves.data() + s * perSlice, rowElements * sizeof(std::uint16_t), region, s);
    float16to32(halves.data(), destination, halves.size());
}

}  // namespace

void read(const NNImage& image, Matrix<float>& into, DataLayout layout) {
    if (!isHalf(image) && !isFloat(image)) PLATFORM_FATAL("Unsupported feature channel format");
    // Uses the real channel count without padding, unlike paddedValueCount(): a 1 × 1 image with 6
    // channels gives 6 values here and 8 in toFloatArray(). The matrix may be larger; its
    // remaining elements are not written.
    const std::size_t count = checkedProduct({image.width(), image.height(), image.featureChannels()});
    PLATFORM_ASSERT(std::size_t(into.countOfElements()) >= count);
    into.withUnsafeMutableBufferPointer([&](std::span<float> values) {
        if (isFloat(image)) {
            image.readBytes(values.data(), layout, 0);
            return;
        }
        std::vector<std::uint16_t> halves(count, 0);
        image.readBytes(halves.data(), layout, 0);
        float16to32(halves.data(), values.data(), count);
    });
}

std::vector<float> toFloatArray(const NNImage& image) {
    requireFloatFormat(image);
    std::vector<float> values(paddedValueCount(image), 0.0f);
    readSlices(image, values.data());
    return values;
}

void copy(const NNImage& image, std::ptrdiff_t toRow, Matrix<float>& in) {
    requireFloatFormat(image);
    const std::size_t count = paddedValueCount(image);
    // The width must match exactly, because the row offset is computed from it: with 8 columns,
    // row 2 starts at element 16, and a longer image would run into row 3.
    PLATFORM_ASSERT(std::size_t(in.columns()) == count && toRow >= 0 && toRow < in.rows());
    in.withUnsafeMutableBufferPointer(
        [&](std::span<float> values) { readSlices(image, values.data() + toRow * in.columns()); });
}

void copy(const NNImage& image, Vector<float>& to) {
    requireFloatFormat(image);
    // A longer vector is accepted, and the values past the image's count stay as they were.
    PLATFORM_ASSERT(std::size_t(to.count()) >= paddedValueCount(image));
    to.withUnsafeMutableBufferPointer([&](std::span<float> values) { readSlices(image, values.data()); });
}

// Positions count in slice order, so for a single 1 × 1 image the index is the channel number.
std::ptrdiff_t oneHotIndex(const NNImage& image) {
    const std::vector<float> values = toFloatArray(image);
    std::ptrdiff_t best = 0;
    // The strict comparison keeps the earlier of two equal values: 0.1, 0.7, 0.7, 0 gives 1.
    for (std::size_t i = 1; i < values.size(); ++i)
        if (values[i] > values[std::size_t(best)]) best = std::ptrdiff_t(i);
    return best;
}

float scalarValue(const NNImage& image) {
    // Channel 0 of the top left pixel of image 0. The image must hold at least one value, since
    // front() on an empty vector is undefined.
    return toFloatArray(image).front();
}

void write(const Matrix<float>& matrix, NNImage& to, const ImageSize& size, DataLayout layout) {
    // The size has to repeat the image's own, because the number of values taken from the matrix
    // is checked against it.
    PLATFORM_ASSERT(size.width == to.width() && size.height == to.height() &&
                    size.featureChannels == to.featureChannels());
    const std::size_t count = checkedProduct({size.width, size.height, size.featureChannels});
    PLATFORM_ASSERT(std::size_t(matrix.countOfElements()) >= count);
    matrix.withUnsafeBufferPointer([&](std::span<const float> values) { writeImageFloats(to, values.data(), layout); });
}

std::shared_ptr<NNImage> image(const Matrix<float>& matrix, const std::shared_ptr<ComputeDevice>& device,
                               const ImageSize& size, DataLayout layout) {
    auto result = NNImage::make(device, ImageDescriptor::make(ImageFeatureChannelFormat::float32, size.width,
                                                              size.height, size.featureChannels));
    // The image was just made with this size, so the size check in write() holds.
    write(matrix, *result, size, layout);
    return result;
}

std::shared_ptr<NNImage> image(std::span<const float> values, const std::shared_ptr<ComputeDevice>& device,
                               const ImageSize& size, DataLayout layout) {
    // Extra values are allowed and ignored; too few are caught before an image is made.
    PLATFORM_ASSERT(values.size() >= checkedProduct({size.width, size.height, size.featureChannels}));
    auto result = NNImage::make(device, ImageDescriptor::make(ImageFeatureChannelFormat::float32, size.width,
                                                              size.height, size.featureChannels));
    writeImageFloats(*result, values.data(), layout);
    return result;
}

std::shared_ptr<NNImage> image(const Matrix<float>& matrix, const std::shared_ptr<ComputeDevice>& device) {
    // With one channel, this layout runs row by row like the matrix: in a matrix of 3 columns,
    // element (1, 2) is value 5 and becomes pixel (2, 1).
    return image(matrix, device, {matrix.columns(), matrix.rows(), 1}, DataLayout::featureChannelsHeightWidth);
}

std::shared_ptr<NNImage> image(const Vector<float>& vector, const std::shared_ptr<ComputeDevice>& device) {
    auto result =
        NNImage::make(device, ImageDescriptor::make(ImageFeatureChannelFormat::float32, vector.count(), 1, 1));
    vector.withUnsafeBufferPointer([&](std::span<const float> values) {
        writeImageFloats(*result, values.data(), DataLayout::featureChannelsHeightWidth);
    });
    return result;
}

ImageBatch imageBatch(const Matrix<float>& matrix, const std::shared_ptr<ComputeDevice>& device, const ImageSize& size,
                      DataLayout layout, std::ptrdiff_t count) {
    PLATFORM_ASSERT(count >= 1);
    // One NNImage holds all `count` images; batchRepresentation() at the end presents it as a
    // batch.
    auto images = NNImage::make(device, ImageDescriptor::make(ImageFeatureChannelFormat::float32, size.width,
                                                              size.height, size.featureChannels, count));
    const std::size_t perImage = checkedProduct({size.width, size.height, size.featureChannels});
    const std::size_t available = std::size_t(matrix.countOfElements());
    matrix.withUnsafeBufferPointer([&](std::span<const float> values) {
        // An image is written only if the matrix holds all of its values. With 6 values per image,
        // 15 elements and a count of 3, images 0 and 1 are written, while image 2 would need 18
        // and is left out entirely.
        for (std::ptrdiff_t i = 0; i < count && (std::size_t(i) + 1) * perImage <= available; ++i)
            writeImageFloats(*images, values.data() + std::size_t(i) * perImage, layout, i);
    });
    return images->batchRepresentation();
}

ImageBatch imageBatch(const Matrix<float>& matrix, const std::shared_ptr<ComputeDevice>& device) {
    // Each image takes `columns` values, so image i is row i. The count is the number of rows, so
    // a matrix without rows fails the check for at least one image.
    return imageBatch(matrix, device, {matrix.columns(), 1, 1}, DataLayout::featureChannelsHeightWidth, matrix.rows());
}

Platform::Result<Matrix<float>> matrixFromProtobuf(const std::filesystem::path& file) {
    auto message = readMessageFile<MatrixData>(file);
    if (!message) return message.error();
    // Negative counts are ruled out first because the unsigned casts would turn them into huge
    // values. Multiplying in 64 bits keeps the product of two 32-bit counts from wrapping and
    // matching the data size by accident.
    if (message->rows < 0 || message->columns < 0 ||
        std::uint64_t(message->rows) * std::uint64_t(message->columns) != message->data.size())
        return machineLearningError(MachineLearningErrorCode::malformedFile,
                                    "\"" + file.string() + "\" does not hold rows × columns values.");
    return Matrix<float>(message->data.data(), message->rows, message->columns);
}

Platform::Result<Vector<float>> vectorFromProtobuf(const std::filesystem::path& file) {
    // The stored row and column counts are ignored, so a file written from a 2 × 3 matrix loads as
    // a vector of 6.
    auto message = readMessageFile<MatrixData>(file);
    if (!message) return message.error();
    return Vector<float>(message->data);
}

namespace {
std::int32_t dimension(std::ptrdiff_t value) {
    // Checked because a plain cast could store a different count without notice, and
    // matrixFromProtobuf() compares the counts with the data.
    if (value < 0 || value > INT32_MAX) PLATFORM_FATAL("matrix dimension does not fit a 32-bit integer");
    return std::int32_t(value);
}
}  // namespace

Platform::Status writeProtobuf(const Matrix<float>& matrix, const std::filesystem::path& file) {
    MatrixData message;
    message.rows = dimension(matrix.rows());
    message.columns = dimension(matrix.columns());
    matrix.withUnsafeBufferPointer([&](std::span<const float> values) {
        // The element count ends the copy, not the length of the span.
        message.data.assign(values.begin(), values.begin() + std::ptrdiff_t(matrix.countOfElements()));
    });
    return writeMessageFile(file, message);
}

Platform::Status writeProtobuf(const Vector<float>& vector, const std::filesystem::path& file) {
    MatrixData message;
    // Stored as a single column, so matrixFromProtobuf() can read the same file as a `count` × 1
    // matrix.
    message.rows = dimension(vector.count());
    message.columns = 1;
    vector.withUnsafeBufferPointer(
        [&](std::span<const float> values) { message.data.assign(values.begin(), values.end()); });
    return writeMessageFile(file, message);
}

// Both copy kernels get the same layout, with channels innermost, so the channels of one step sit
// side by side in a matrix row.
ImageToMatrixSequenceAdapter::ImageToMatrixSequenceAdapter(const std::shared_ptr<ComputeDevice>& device,
                                                           std::ptrdiff_t sequenceLength, std::ptrdiff_t batchSize,
                                                           std::ptrdiff_t featureChannels)
    : sequenceLength_(sequenceLength),
      batchSize_(batchSize),
      featureChannels_(featureChannels),
      imageToMatrix_(device, DataLayout::heightWidthFeatureChannels),
      matrixToImage_(device, DataLayout::heightWidthFeatureChannels) {
    const std::size_t rowFloats = checkedProduct({featureChannels, sequenceLength});
    // The factor 4 is the size of a float in bytes. For 2 sequences of 5 steps with 3 channels, a
    // row has 15 floats and the buffer 2 · 15 · 4 = 120 bytes.
    buffer_ = device->makeBuffer(checkedProduct({std::ptrdiff_t(rowFloats), batchSize, 4}), platformManagedStorageMode);
    if (!buffer_) PLATFORM_FATAL("no memory for a sequence matrix");
    forwardMatrix_ = std::make_shared<NNMatrix>(
        buffer_, MatrixDescriptor::make(batchSize, std::ptrdiff_t(rowFloats), rowFloats * sizeof(float)));
    // Covers one step's channels but keeps the full row stride, so moving down a row reaches the
    // same step of the next sequence.
    auto step = std::make_shared<NNMatrix>(
        buffer_, MatrixDescriptor::make(batchSize, featureChannels, rowFloats * sizeof(float)));
    for (std::ptrdiff_t t = 0; t < sequenceLength; ++t) {
        // Every entry is the same matrix object, which starts at the beginning of the buffer; only
        // the offset at the same index tells the steps apart, so the two lists must be used
        // together.
        sequenceMatrices_.push_back(step);
        // In bytes: with 3 channels, step 2 lies at 2 · 3 · 4 = 24, and for sequence 1 of 5 steps
        // at 60 + 24 = 84.
        sequenceOffsets_.push_back(std::size_t(t * featureChannels) * sizeof(float));
    }
}

}  // namespace ZOLTMIR
