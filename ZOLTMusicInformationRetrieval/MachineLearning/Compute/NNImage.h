#pragma once

// Images of feature channels, the currency of the neural-network kernels, and the states
// kernels hand from a forward to a backward pass.
//
// An image holds `numberOfImages` images of width × height pixels with `featureChannels`
// channels each, stored as 8-bit unorm, 16-bit unorm, 16-bit float or 32-bit float. Its
// channels form slices of four (one or two channels when the image has only one or two),
// as on the GPU: the pixel formats below describe one slice, and the slice-wise reads
// (`getBytes`) see the padding channels of the last slice. In memory a pixel keeps all of
// its (padded) channels together: element (n, y, x, c) lies at
// ((n·height + y)·width + x)·paddedChannels + c, which lets kernels treat an image as a
// matrix of pixels.
//
// Temporary images belong to one command buffer and carry a read count (1 when made);
// every kernel that reads one lowers it, and once it reaches 0 a command after that last
// reader frees the storage. Reading an image whose count is 0 stops the program, as does
// writing one. Ordinary images keep their storage as long as they live and ignore read
// counts.
//
// Threads: the metadata (sizes, label, read count) belongs to the encoding thread; the
// pixels to the commands that run on the image, and to the caller once the command
// buffer has completed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/CommandQueue.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/ComputeDevice.h"

namespace ZOLTMIR {

class NNKernel;
class NNImage;

enum class ImageFeatureChannelFormat : unsigned { none = 0, unorm8 = 1, unorm16 = 2, float16 = 3, float32 = 4 };

// Pixel formats of one slice (values as on the GPU platform).
enum class PixelFormat : unsigned {
    invalid = 0,
    r8Unorm = 10,
    r16Unorm = 20,
    r16Float = 25,
    rg8Unorm = 30,
    r32Float = 55,
    rg16Unorm = 60,
    rg16Float = 65,
    rgba8Unorm = 70,
    rg32Float = 105,
    rgba16Unorm = 110,
    rgba16Float = 115,
    rgba32Float = 125,
};
std::string pixelFormatName(PixelFormat format);

// Whole-image transfers: rows, then pixels, then channels (0), or one plane per channel (1).
enum class DataLayout : unsigned { heightWidthFeatureChannels = 0, featureChannelsHeightWidth = 1 };

enum ImageUsage : unsigned { imageUsageShaderRead = 1, imageUsageShaderWrite = 2 };

struct ImageDescriptor {
    ImageFeatureChannelFormat featureChannelFormat = ImageFeatureChannelFormat::float32;
    std::ptrdiff_t width = 1;
    std::ptrdiff_t height = 1;
    std::ptrdiff_t featureChannels = 1;
    std::ptrdiff_t numberOfImages = 1;
    unsigned usage = imageUsageShaderRead | imageUsageShaderWrite;

    static ImageDescriptor make(ImageFeatureChannelFormat format, std::ptrdiff_t width, std::ptrdiff_t height,
                                std::ptrdiff_t featureChannels, std::ptrdiff_t numberOfImages = 1,
                                unsigned usage = imageUsageShaderRead | imageUsageShaderWrite) {
        return {format, width, height, featureChannels, numberOfImages, usage};
    }
    friend bool operator==(const ImageDescriptor&, const ImageDescriptor&) = default;
};

struct ImageRegion {
    std::ptrdiff_t x = 0;
    std::ptrdiff_t y = 0;
    std::ptrdiff_t width = 0;
    std::ptrdiff_t height = 0;
};

using ImageBatch = std::vector<std::shared_ptr<NNImage>>;

// Makes the destination images of kernels.
class NNImageAllocator {
public:
    virtual ~NNImageAllocator() = default;
    virtual std::shared_ptr<NNImage> image(CommandBuffer& commandBuffer, const ImageDescriptor& descriptor,
                                           const NNKernel* kernel) = 0;
    virtual ImageBatch imageBatch(CommandBuffer& commandBuffer, const ImageDescriptor& descriptor,
                                  const NNKernel* kernel, std::size_t count);
};

class NNImage : public std::enable_shared_from_this<NNImage> {
public:
    // An ordinary image with zeroed storage.
    static std::shared_ptr<NNImage> make(std::shared_ptr<ComputeDevice> device, const ImageDescriptor& descriptor);
    // A temporary image of the command buffer: read count 1, storage made when first used.
    static std::shared_ptr<NNImage> makeTemporary(CommandBuffer& commandBuffer, const ImageDescriptor& descriptor);

    // The allocators of ordinary images and of temporary images.
    static std::shared_ptr<NNImageAllocator> defaultAllocator();
    static std::shared_ptr<NNImageAllocator> temporaryImageAllocator();

    const std::shared_ptr<ComputeDevice>& device() const { return device_; }
    std::ptrdiff_t width() const { return width_; }
    std::ptrdiff_t height() const { return height_; }
    std::ptrdiff_t featureChannels() const { return featureChannels_; }
    std::ptrdiff_t numberOfImages() const { return numberOfImages_; }
    ImageFeatureChannelFormat featureChannelFormat() const { return format_; }
    unsigned usage() const { return usage_; }
    ImageDescriptor descriptor() const;
    PixelFormat pixelFormat() const;

    // Channels of one slice (1 or 2 for such images, else 4), slices per image, channels
    // per pixel in memory, and bytes per element.
    std::ptrdiff_t channelsPerSlice() const { return featureChannels_ <= 2 ? featureChannels_ : 4; }
    std::ptrdiff_t slicesPerImage() const { return (featureChannels_ + 3) / 4; }
    std::ptrdiff_t paddedChannels() const {
        return featureChannels_ <= 2 ? featureChannels_ : (featureChannels_ + 3) / 4 * 4;
    }
    std::size_t elementSize() const;
    // Elements of one image, padding included.
    std::ptrdiff_t elementsPerImage() const { return width_ * height_ * paddedChannels(); }

    const std::string& label() const { return label_; }
    void setLabel(std::string label) { label_ = std::move(label); }

    bool isTemporary() const { return temporary_; }
    // 0 for ordinary images.
    std::ptrdiff_t readCount() const { return readCount_; }
    void setReadCount(std::ptrdiff_t count);
    // Lowering the count to 0 schedules the release of the storage.
    void incrementReadCount(std::ptrdiff_t delta);

    // One image per image index, sharing this image's storage (ordinary images only).
    ImageBatch batchRepresentation();

    // Whole-image transfers of image `imageIndex`: width × height × featureChannels
    // elements of the storage type (uint8_t, uint16_t or float), without padding.
    void readBytes(void* destination, DataLayout layout, std::ptrdiff_t imageIndex) const;
    void writeBytes(const void* source, DataLayout layout, std::ptrdiff_t imageIndex);

    // Slice transfers: slice s is channel group s mod slicesPerImage() of image
    // s / slicesPerImage(); a row of the region holds width × channelsPerSlice() elements.
    void getBytes(void* destination, std::size_t bytesPerRow, const ImageRegion& region, std::ptrdiff_t slice) const;
    void replaceRegion(const ImageRegion& region, std::ptrdiff_t slice, const void* source, std::size_t bytesPerRow);

    // One memory serves the processor and the device: nothing to copy.
    void synchronize(CommandBuffer&) const {}

    // Raw storage for kernels, made on first use (a temporary image's storage is made by
    // the first command that touches it). Stops the program after the release.
    void* storage();
    const void* storage() const { return const_cast<NNImage*>(this)->storage(); }
    // Storage of image `imageIndex`.
    void* storage(std::ptrdiff_t imageIndex);
    const void* storage(std::ptrdiff_t imageIndex) const { return const_cast<NNImage*>(this)->storage(imageIndex); }

    // Kernel bookkeeping: the image is about to be read (stops on a temporary image whose
    // count is 0) or written by an encoded command.
    void willBeRead() const;
    void willBeWritten() const;

    NNImage(std::shared_ptr<ComputeDevice> device, const ImageDescriptor& descriptor, bool temporary);

private:
    struct Storage {
        std::mutex mutex;
        std::shared_ptr<ComputeBuffer> buffer;
        std::size_t length = 0;
        bool released = false;
    };
    void releaseStorage();
    // Copies a slice region to (toOther) or from rows of `bytesPerRow` bytes.
    void copySlice(void* other, std::size_t bytesPerRow, const ImageRegion& region, std::ptrdiff_t slice,
                   bool toOther) const;

    std::shared_ptr<ComputeDevice> device_;
    std::ptrdiff_t width_, height_, featureChannels_, numberOfImages_;
    ImageFeatureChannelFormat format_;
    unsigned usage_;
    std::string label_;
    bool temporary_;
    std::ptrdiff_t readCount_ = 0;
    std::weak_ptr<CommandBuffer> commandBuffer_;
    std::shared_ptr<Storage> storage_;
    std::ptrdiff_t firstImage_ = 0;  // within a shared storage (batch representation)
};

void imageBatchIncrementReadCount(const ImageBatch& batch, std::ptrdiff_t delta);
// One memory: nothing to copy. Kept so that callers state where results become readable.
void imageBatchSynchronize(const ImageBatch& batch, CommandBuffer& commandBuffer);

// What a forward kernel leaves for its backward pass (gradient states, batch statistics,
// weights). Temporary states carry a read count like temporary images.
class NNState {
public:
    NNState() = default;
    explicit NNState(bool temporary) : temporary_(temporary), readCount_(temporary ? 1 : 0) {}
    virtual ~NNState() = default;

    bool isTemporary() const { return temporary_; }
    std::ptrdiff_t readCount() const { return readCount_; }
    void setReadCount(std::ptrdiff_t count) { readCount_ = temporary_ ? count : 0; }
    void incrementReadCount(std::ptrdiff_t delta) { setReadCount(readCount_ + delta); }
    void synchronize(CommandBuffer&) const {}

    const std::string& label() const { return label_; }
    void setLabel(std::string label) { label_ = std::move(label); }

private:
    bool temporary_ = false;
    std::ptrdiff_t readCount_ = 0;
    std::string label_;
};

using StateBatch = std::vector<std::shared_ptr<NNState>>;
void stateBatchIncrementReadCount(const StateBatch& batch, std::ptrdiff_t delta);

// Pixels of one image as 32-bit floats for a kernel, whatever the storage type: the
// storage itself for float images, a converted copy otherwise. Element (y, x, c) at
// (y·width + x)·paddedChannels + c.
class FloatPixels {
public:
    FloatPixels(const NNImage& image, std::ptrdiff_t imageIndex = 0);
    const float* data() const { return data_; }
    std::ptrdiff_t stride() const { return stride_; }

private:
    std::vector<float> copy_;
    const float* data_;
    std::ptrdiff_t stride_;
};

// Writable pixels as floats; converted back into the image's storage by commit().
class FloatPixelsTarget {
public:
    FloatPixelsTarget(NNImage& image, std::ptrdiff_t imageIndex = 0);
    float* data() { return data_; }
    std::ptrdiff_t stride() const { return stride_; }
    void commit();

private:
    NNImage& image_;
    std::ptrdiff_t imageIndex_;
    std::vector<float> copy_;
    float* data_;
    std::ptrdiff_t stride_;
};

}  // namespace ZOLTMIR
