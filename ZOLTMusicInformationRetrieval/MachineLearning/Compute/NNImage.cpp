/*
 * Holds multi-channel images for compute kernels in one device buffer, pixel after pixel with
 * padded channels and image after image, and converts that layout to and from packed arrays, rows
 * of a slice and floats. The buffer sits in a Storage object held by shared pointer, so views made
 * from one image share its memory. Access goes through storage(), which creates the buffer on
 * first use under the storage's mutex. Temporary images also carry a read count: when it drops to
 * zero, a release is encoded on their command buffer, and once that has run, storage() stops the
 * program.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/NNImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/Float16.h"

namespace ZOLTMIR {

namespace {

// Multiplies sizes with an overflow check at each step. An empty list gives 1 and a zero factor
// gives 0; a negative factor fails the assertion, since a size below zero would later turn into a
// huge unsigned length.
std::ptrdiff_t checkedProduct(std::initializer_list<std::ptrdiff_t> factors) {
    std::ptrdiff_t product = 1;
    for (std::ptrdiff_t f : factors) {
        PLATFORM_ASSERT(f >= 0);
        if (__builtin_mul_overflow(product, f, &product)) PLATFORM_FATAL("image size overflows");
    }
    return product;
}

// Gives out ordinary images, whose buffer exists on return and whose read count has no effect.
// From the command buffer it needs just the device, and the kernel is ignored.
class DefaultImageAllocator final : public NNImageAllocator {
public:
    std::shared_ptr<NNImage> image(CommandBuffer& commandBuffer, const ImageDescriptor& descriptor,
                                   const NNKernel*) override {
        return NNImage::make(commandBuffer.device(), descriptor);
    }
};

// Gives out images tied to the command buffer passed in. They start with a read count of 1 and get
// no memory until storage() is first called.
class TemporaryImageAllocator final : public NNImageAllocator {
public:
    std::shared_ptr<NNImage> image(CommandBuffer& commandBuffer, const ImageDescriptor& descriptor,
                                   const NNKernel*) override {
        return NNImage::makeTemporary(commandBuffer, descriptor);
    }
};

}  // namespace

// Gives a name plus the numeric value for messages. A value that matches no enumerator keeps the
// name "invalid", so the number in brackets is what tells it apart.
std::string pixelFormatName(PixelFormat format) {
    const char* name = "invalid";
    switch (format) {
        case PixelFormat::invalid:
            break;
        case PixelFormat::r8Unorm:
            name = "r8Unorm";
            break;
        case PixelFormat::r16Unorm:
            name = "r16Unorm";
            break;
        case PixelFormat::r16Float:
            name = "r16Float";
            break;
        case PixelFormat::rg8Unorm:
            name = "rg8Unorm";
            break;
        case PixelFormat::r32Float:
            name = "r32Float";
            break;
        case PixelFormat::rg16Unorm:
            name = "rg16Unorm";
            break;
        case PixelFormat::rg16Float:
            name = "rg16Float";
            break;
        case PixelFormat::rgba8Unorm:
            name = "rgba8Unorm";
            break;
        case PixelFormat::rg32Float:
            name = "rg32Float";
            break;
        case PixelFormat::rgba16Unorm:
            name = "rgba16Unorm";
            break;
        case PixelFormat::rgba16Float:
            name = "rgba16Float";
            break;
        case PixelFormat::rgba32Float:
            name = "rgba32Float";
            break;
    }
    return std::string(name) + " (" + std::to_string(static_cast<unsigned>(format)) + ")";
}

// Calls image() once per entry, so the images are separate objects with their own storage and read
// count. A count of 0 gives an empty batch.
ImageBatch NNImageAllocator::imageBatch(CommandBuffer& commandBuffer, const ImageDescriptor& descriptor,
                                        const NNKernel* kernel, std::size_t count) {
    ImageBatch batch;
    batch.reserve(count);
    for (std::size_t i = 0; i < count; ++i) batch.push_back(image(commandBuffer, descriptor, kernel));
    return batch;
}

// Records the shape and computes the byte length without allocating the buffer. A temporary image
// starts with a read count of 1, which covers a single reader without further setup; other images
// hold 0, and the count is ignored for them.
NNImage::NNImage(std::shared_ptr<ComputeDevice> device, const ImageDescriptor& descriptor, bool temporary)
    : device_(std::move(device)),
      width_(descriptor.width),
      height_(descriptor.height),
      featureChannels_(descriptor.featureChannels),
      numberOfImages_(descriptor.numberOfImages),
      format_(descriptor.featureChannelFormat),
      usage_(descriptor.usage),
      temporary_(temporary),
      readCount_(temporary ? 1 : 0),
      storage_(std::make_shared<Storage>()) {
    PLATFORM_ASSERT(device_ != nullptr);
    PLATFORM_ASSERT(width_ >= 1 && height_ >= 1 && featureChannels_ >= 1 && numberOfImages_ >= 1);
    // Must come before the length is computed, because elementSize() has no answer for this
    // format.
    PLATFORM_ASSERT(format_ != ImageFeatureChannelFormat::none);
    // Uses padded channels, since that is how pixels are stored. A 224 by 224 float16 image with 4
    // padded channels has 224 * 224 * 4 = 200704 elements, or 401408 bytes.
    const std::ptrdiff_t elements = checkedProduct({width_, height_, paddedChannels(), numberOfImages_});
    storage_->length = std::size_t(checkedProduct({elements, std::ptrdiff_t(elementSize())}));
}

std::shared_ptr<NNImage> NNImage::make(std::shared_ptr<ComputeDevice> device, const ImageDescriptor& descriptor) {
    auto image = std::make_shared<NNImage>(std::move(device), descriptor, false);
    // Called for its side effect: it creates the buffer now, so running out of memory shows up
    // here and not at first use.
    image->storage();
    return image;
}

std::shared_ptr<NNImage> NNImage::makeTemporary(CommandBuffer& commandBuffer, const ImageDescriptor& descriptor) {
    auto image = std::make_shared<NNImage>(commandBuffer.device(), descriptor, true);
    // Kept as a weak reference that releaseStorage() must lock, so the image does not keep the
    // command buffer alive.
    image->commandBuffer_ = commandBuffer.shared_from_this();
    return image;
}

std::shared_ptr<NNImageAllocator> NNImage::defaultAllocator() {
    // One shared instance is enough because the allocator has no state, and initialization of a
    // function-local static is thread-safe.
    static const auto allocator = std::make_shared<DefaultImageAllocator>();
    return allocator;
}

std::shared_ptr<NNImageAllocator> NNImage::temporaryImageAllocator() {
    static const auto allocator = std::make_shared<TemporaryImageAllocator>();
    return allocator;
}

ImageDescriptor NNImage::descriptor() const {
    return ImageDescriptor::make(format_, width_, height_, featureChannels_, numberOfImages_, usage_);
}

// Bytes for one channel value, not for a whole pixel.
std::size_t NNImage::elementSize() const {
    switch (format_) {
        case ImageFeatureChannelFormat::unorm8:
            return 1;
        case ImageFeatureChannelFormat::unorm16:
        case ImageFeatureChannelFormat::float16:
            return 2;
        case ImageFeatureChannelFormat::float32:
            return 4;
        case ImageFeatureChannelFormat::none:
            break;
    }
    PLATFORM_FATAL("image without a channel format");
}

PixelFormat NNImage::pixelFormat() const {
    const std::ptrdiff_t channels = channelsPerSlice();
    // Any channel count other than 1 or 2 selects the four-channel format.
    auto pick = [&](PixelFormat one, PixelFormat two, PixelFormat four) {
        return channels == 1 ? one : channels == 2 ? two : four;
    };
    switch (format_) {
        case ImageFeatureChannelFormat::unorm8:
            return pick(PixelFormat::r8Unorm, PixelFormat::rg8Unorm, PixelFormat::rgba8Unorm);
        case ImageFeatureChannelFormat::unorm16:
            return pick(PixelFormat::r16Unorm, PixelFormat::rg16Unorm, PixelFormat::rgba16Unorm);
        case ImageFeatureChannelFormat::float16:
            return pick(PixelFormat::r16Float, PixelFormat::rg16Float, PixelFormat::rgba16Float);
        case ImageFeatureChannelFormat::float32:
            return pick(PixelFormat::r32Float, PixelFormat::rg32Float, PixelFormat::rgba32Float);
        case ImageFeatureChannelFormat::none:
            break;
    }
    return PixelFormat::invalid;
}

// Has no effect on ordinary images. Storage is released just on the step from a positive count to
// 0, so setting 0 again does not encode a second release.
void NNImage::setReadCount(std::ptrdiff_t count) {
    if (!temporary_) return;
    PLATFORM_ASSERT(count >= 0);
    const bool reachesZero = readCount_ > 0 && count == 0;
    readCount_ = count;
    if (reachesZero) releaseStorage();
}

// Takes negative deltas to consume reads. From a count of 1, a delta of -1 reaches 0 and triggers
// the release, while -2 stops the program before the count changes.
void NNImage::incrementReadCount(std::ptrdiff_t delta) {
    if (!temporary_) return;
    if (readCount_ + delta < 0) PLATFORM_FATAL("temporary image read count below zero");
    setReadCount(readCount_ + delta);
}

void NNImage::releaseStorage() {
    // After the commands encoded so far: the last reader has been encoded already.
    if (auto buffer = commandBuffer_.lock()) {
        // The lambda captures the storage pointer by value, so it stays valid even if the image
        // object is destroyed before the lambda runs. Views on the same storage see the released
        // flag too.
        buffer->encodeIfOpen([storage = storage_] {
            std::lock_guard lock(storage->mutex);
            storage->buffer.reset();
            storage->released = true;
        });
    }
}

// Tests the count, which changes at once, while the released flag in the storage changes when the
// encoded release runs. A read that comes too late is therefore caught here even while the buffer
// still exists.
void NNImage::willBeRead() const {
    if (temporary_ && readCount_ <= 0) PLATFORM_FATAL("read of a temporary image whose read count is 0");
}

void NNImage::willBeWritten() const {
    if (temporary_ && readCount_ <= 0) PLATFORM_FATAL("write to a temporary image whose read count is 0");
}

// Splits the image into single-image views that share its memory, so writing through a view
// changes this image. Temporary images are refused because each view would be an ordinary image
// outside the read count.
ImageBatch NNImage::batchRepresentation() {
    PLATFORM_ASSERT(!temporary_);
    ImageBatch batch;
    for (std::ptrdiff_t n = 0; n < numberOfImages_; ++n) {
        ImageDescriptor one = descriptor();
        one.numberOfImages = 1;
        auto image = std::make_shared<NNImage>(device_, one, false);
        // Replaces the storage the constructor just made. Its length still covers the whole set of
        // images, so whichever view first needs the buffer allocates enough for all of them.
        image->storage_ = storage_;
        // Adding to firstImage_ keeps views of views correct: splitting a view that starts at
        // image 2 yields image 2 again, not image 0.
        image->firstImage_ = firstImage_ + n;
        image->label_ = label_;
        batch.push_back(std::move(image));
    }
    return batch;
}

// Returns the address of this object's first image, allocating the buffer if needed. The lock
// covers allocation and the released check, but not later use of the pointer, which becomes
// invalid once a release resets the buffer.
void* NNImage::storage() {
    std::lock_guard lock(storage_->mutex);
    if (storage_->released) PLATFORM_FATAL("temporary image used after its last reader");
    if (!storage_->buffer) {
        storage_->buffer = device_->makeBuffer(storage_->length, ResourceOptions::storageModePrivate);
        if (!storage_->buffer) PLATFORM_FATAL("no memory for an image");
    }
    return static_cast<std::uint8_t*>(storage_->buffer->contents()) +
           std::size_t(firstImage_) * std::size_t(elementsPerImage()) * elementSize();
}

// The index is relative to this object, so on a view from batchRepresentation() just 0 is valid.
void* NNImage::storage(std::ptrdiff_t imageIndex) {
    PLATFORM_ASSERT(imageIndex >= 0 && imageIndex < numberOfImages_);
    return static_cast<std::uint8_t*>(storage()) +
           std::size_t(imageIndex) * std::size_t(elementsPerImage()) * elementSize();
}

// Copies one image into a tightly packed array and leaves out the padding channels. The
// destination needs room for width * height * featureChannels elements in either layout.
void NNImage::readBytes(void* destination, DataLayout layout, std::ptrdiff_t imageIndex) const {
    const auto* source = static_cast<const std::uint8_t*>(storage(imageIndex));
    auto* out = static_cast<std::uint8_t*>(destination);
    const std::size_t size = elementSize();
    const std::ptrdiff_t pc = paddedChannels();
    // Cannot overflow, as the constructor already checked this product on the way to the full
    // size.
    const std::ptrdiff_t pixels = width_ * height_;
    if (layout == DataLayout::heightWidthFeatureChannels) {
        for (std::ptrdiff_t p = 0; p < pixels; ++p)
            std::memcpy(out + std::size_t(p * featureChannels_) * size, source + std::size_t(p * pc) * size,
                        std::size_t(featureChannels_) * size);
    } else {
        // Gathers one plane per channel. With 6 pixels and 3 channels padded to 4, channel 1 of
        // pixel 2 goes from element 2 * 4 + 1 = 9 to element 1 * 6 + 2 = 8.
        for (std::ptrdiff_t c = 0; c < featureChannels_; ++c)
            for (std::ptrdiff_t p = 0; p < pixels; ++p)
                std::memcpy(out + std::size_t(c * pixels + p) * size, source + std::size_t(p * pc + c) * size, size);
    }
}

// The inverse of readBytes() with the same packed layouts. Padding channels in the image are not
// written and keep their former content.
void NNImage::writeBytes(const void* source, DataLayout layout, std::ptrdiff_t imageIndex) {
    auto* target = static_cast<std::uint8_t*>(storage(imageIndex));
    const auto* in = static_cast<const std::uint8_t*>(source);
    const std::size_t size = elementSize();
    const std::ptrdiff_t pc = paddedChannels();
    const std::ptrdiff_t pixels = width_ * height_;
    if (layout == DataLayout::heightWidthFeatureChannels) {
        for (std::ptrdiff_t p = 0; p < pixels; ++p)
            std::memcpy(target + std::size_t(p * pc) * size, in + std::size_t(p * featureChannels_) * size,
                        std::size_t(featureChannels_) * size);
    } else {
        for (std::ptrdiff_t c = 0; c < featureChannels_; ++c)
            for (std::ptrdiff_t p = 0; p < pixels; ++p)
                std::memcpy(target + std::size_t(p * pc + c) * size, in + std::size_t(c * pixels + p) * size, size);
    }
}

// Copies a rectangle of one slice between the image and caller-owned rows, in the direction given
// by toOther. An empty region copies nothing.
void NNImage::copySlice(void* other, std::size_t bytesPerRow, const ImageRegion& region, std::ptrdiff_t slice,
                        bool toOther) const {
    PLATFORM_ASSERT(slice >= 0 && slice < slicesPerImage() * numberOfImages_);
    PLATFORM_ASSERT(region.x >= 0 && region.y >= 0 && region.width >= 0 && region.height >= 0 &&
                    region.x + region.width <= width_ && region.y + region.height <= height_);
    // Slices are numbered through all images in turn. With 2 slices per image, slice 5 is group 1
    // of image 2.
    const std::ptrdiff_t image = slice / slicesPerImage();
    const std::ptrdiff_t group = slice % slicesPerImage();
    const std::size_t size = elementSize();
    const std::ptrdiff_t cps = channelsPerSlice();
    // Rows may be longer than the region needs; the extra bytes at the end of a row are skipped
    // and left untouched.
    PLATFORM_ASSERT(bytesPerRow >= std::size_t(region.width * cps) * size);
    // The const_cast lets one routine serve both directions. Image memory is written just when
    // toOther is false, which is how the non-const replaceRegion() calls it.
    auto* pixels = static_cast<std::uint8_t*>(const_cast<NNImage*>(this)->storage(image));
    auto* rows = static_cast<std::uint8_t*>(other);
    for (std::ptrdiff_t y = 0; y < region.height; ++y)
        for (std::ptrdiff_t x = 0; x < region.width; ++x) {
            const std::ptrdiff_t pixel = (region.y + y) * width_ + region.x + x;
            // A group begins 4 channels after the previous one within the same pixel, so the
            // slices of an image are interleaved per pixel and not stored as separate planes.
            std::uint8_t* inImage = pixels + std::size_t(pixel * paddedChannels() + group * 4) * size;
            std::uint8_t* inRows = rows + std::size_t(y) * bytesPerRow + std::size_t(x * cps) * size;
            if (toOther) {
                std::memcpy(inRows, inImage, std::size_t(cps) * size);
            } else {
                std::memcpy(inImage, inRows, std::size_t(cps) * size);
            }
        }
}

void NNImage::getBytes(void* destination, std::size_t bytesPerRow, const ImageRegion& region,
                       std::ptrdiff_t slice) const {
    copySlice(destination, bytesPerRow, region, slice, true);
}

void NNImage::replaceRegion(const ImageRegion& region, std::ptrdiff_t slice, const void* source,
                            std::size_t bytesPerRow) {
    // Dropping const is harmless to the source, because copySlice() only reads from the rows when
    // toOther is false.
    copySlice(const_cast<void*>(source), bytesPerRow, region, slice, false);
}

// An image that appears twice in the batch has its count changed twice.
void imageBatchIncrementReadCount(const ImageBatch& batch, std::ptrdiff_t delta) {
    for (const auto& image : batch) image->incrementReadCount(delta);
}

void imageBatchSynchronize(const ImageBatch& batch, CommandBuffer& commandBuffer) {
    for (const auto& image : batch) image->synchronize(commandBuffer);
}

void stateBatchIncrementReadCount(const StateBatch& batch, std::ptrdiff_t delta) {
    for (const auto& state : batch) state->incrementReadCount(delta);
}

// Presents one image as floats, with the padding channels included, so neighbouring pixels lie
// stride_ elements apart.
FloatPixels::FloatPixels(const NNImage& image, std::ptrdiff_t imageIndex) : stride_(image.paddedChannels()) {
    const void* raw = image.storage(imageIndex);
    const std::size_t count = std::size_t(image.elementsPerImage());
    switch (image.featureChannelFormat()) {
        case ImageFeatureChannelFormat::float32:
            // No copy is made for float32: data_ points straight into the image, so later writes
            // to the image show through and the pointer depends on the buffer staying alive. The
            // other formats give a snapshot.
            data_ = static_cast<const float*>(raw);
            return;
        case ImageFeatureChannelFormat::float16:
            copy_.resize(count);
            halfToFloat(static_cast<const std::uint16_t*>(raw), copy_.data(), count);
            break;
        case ImageFeatureChannelFormat::unorm8: {
            copy_.resize(count);
            const auto* bytes = static_cast<const std::uint8_t*>(raw);
            // Maps 0 to 255 onto 0 to 1, so 51 becomes 0.2.
            for (std::size_t i = 0; i < count; ++i) copy_[i] = float(bytes[i]) / 255.0f;
            break;
        }
        case ImageFeatureChannelFormat::unorm16: {
            copy_.resize(count);
            const auto* words = static_cast<const std::uint16_t*>(raw);
            for (std::size_t i = 0; i < count; ++i) copy_[i] = float(words[i]) / 65535.0f;
            break;
        }
        case ImageFeatureChannelFormat::none:
            PLATFORM_FATAL("image without a channel format");
    }
    data_ = copy_.data();
}

// Offers a float buffer to fill for one image. With float32 the caller writes directly into the
// image; with other formats the values reach it when commit() is called.
FloatPixelsTarget::FloatPixelsTarget(NNImage& image, std::ptrdiff_t imageIndex)
    : image_(image), imageIndex_(imageIndex), stride_(image.paddedChannels()) {
    void* raw = image.storage(imageIndex);
    if (image.featureChannelFormat() == ImageFeatureChannelFormat::float32) {
        data_ = static_cast<float*>(raw);
    } else {
        // Starts from zeros and not from the image's present content. Since commit() writes back
        // the full copy, elements the caller leaves alone end up as 0, padding included.
        copy_.assign(std::size_t(image.elementsPerImage()), 0.0f);
        data_ = copy_.data();
    }
}

void FloatPixelsTarget::commit() {
    // The copy is empty for float32, where the values are already in place.
    if (copy_.empty()) return;
    void* raw = image_.storage(imageIndex_);
    const std::size_t count = copy_.size();
    auto unorm = [](float v, float scale) {
        // Written as a negated comparison so that NaN, which fails every comparison, becomes 0
        // along with negative values. Converting NaN to an integer would be undefined.
        if (!(v > 0.0f)) return 0.0f;
        // Clamping to 1 before scaling keeps the result within the integer type. In the default
        // rounding mode ties go to the even number: 0.5 * 255 = 127.5 is stored as 128.
        return std::nearbyint(std::min(v, 1.0f) * scale);
    };
    switch (image_.featureChannelFormat()) {
        case ImageFeatureChannelFormat::float16:
            floatToHalf(copy_.data(), static_cast<std::uint16_t*>(raw), count);
            break;
        case ImageFeatureChannelFormat::unorm8: {
            auto* bytes = static_cast<std::uint8_t*>(raw);
            for (std::size_t i = 0; i < count; ++i) bytes[i] = std::uint8_t(unorm(copy_[i], 255.0f));
            break;
        }
        case ImageFeatureChannelFormat::unorm16: {
            auto* words = static_cast<std::uint16_t*>(raw);
            for (std::size_t i = 0; i < count; ++i) words[i] = std::uint16_t(unorm(copy_[i], 65535.0f));
            break;
        }
        default:
            break;
    }
}

}  // namespace ZOLTMIR
