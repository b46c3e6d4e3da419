#pragma once

// Image kernels: the base that every image-to-image kernel shares (destination sizes from
// a padding policy, destination images from an allocator, read-count bookkeeping), the
// base of the gradient kernels of the training side, padding policies, and the
// parameter-free kernels (neurons, soft-max, padding, channel copies).
//
// Geometry: a kernel of width k and stride s reads, for destination column x, the
// source columns from offset.x + (x − clipRect.x)·s − k/2 on (integer division), zeros
// outside the source; likewise for rows. The padding policy chooses the destination size
// and the offset (the offset then centres the kernel window): "same" keeps
// ceil(size / stride), "valid only" keeps the positions where the window fits, "full"
// every position the window touches; where the padding is odd, the extra row or column
// goes to the top left.
//
// Threads: kernels are encoded on one thread at a time; what they encode runs on the
// command queue's thread and spreads over the device's threads.

#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/KernelMath.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/MatrixKernels.h"

namespace ZOLTMIR {

struct NNOffset {
    std::ptrdiff_t x = 0;
    std::ptrdiff_t y = 0;
    std::ptrdiff_t z = 0;
    friend bool operator==(const NNOffset&, const NNOffset&) = default;
};

struct NNRegion {
    std::ptrdiff_t x = 0, y = 0, z = 0;
    std::ptrdiff_t width = 0, height = 0, depth = 0;
    // The whole destination.
    static NNRegion whole() {
        constexpr auto large = std::numeric_limits<std::ptrdiff_t>::max() / 4;
        return {0, 0, 0, large, large, large};
    }
    friend bool operator==(const NNRegion&, const NNRegion&) = default;
};

// Padding methods (bits as on the GPU platform). Alignment and remainder bits other
// than "centred, remainder to the top left" are not supported.
enum NNPaddingMethod : unsigned {
    paddingMethodAlignCentered = 0,
    paddingMethodAddRemainderToTopLeft = 0,
    paddingMethodSizeValidOnly = 0,
    paddingMethodSizeSame = 16,
    paddingMethodSizeFull = 32,
};

class NNPadding {
public:
    virtual ~NNPadding() = default;
    virtual unsigned paddingMethod() const = 0;
    virtual std::string label() const;
};

// A padding policy of a fixed method.
class NNDefaultPadding final : public NNPadding {
public:
    explicit NNDefaultPadding(unsigned method);
    static std::shared_ptr<NNDefaultPadding> make(unsigned method) {
        return std::make_shared<NNDefaultPadding>(method);
    }
    unsigned paddingMethod() const override { return method_; }

private:
    unsigned method_;
};

// Destination size along one axis, and the offset that centres the window.
struct PaddedAxis {
    std::ptrdiff_t size;
    std::ptrdiff_t offset;
};
PaddedAxis padAxis(unsigned method, std::ptrdiff_t sourceSize, std::ptrdiff_t kernelSize, std::ptrdiff_t stride);

class NNCNNKernel : public NNKernel {
public:
    NNCNNKernel(std::shared_ptr<ComputeDevice> device, std::ptrdiff_t kernelWidth = 1, std::ptrdiff_t kernelHeight = 1,
                std::ptrdiff_t strideX = 1, std::ptrdiff_t strideY = 1);

    std::ptrdiff_t kernelWidth() const { return kernelWidth_; }
    std::ptrdiff_t kernelHeight() const { return kernelHeight_; }
    std::ptrdiff_t strideInPixelsX() const { return strideX_; }
    std::ptrdiff_t strideInPixelsY() const { return strideY_; }

    // Set explicitly, the offset and clip rectangle are used as they are; otherwise the
    // padding policy sets the offset when the kernel allocates its destinations.
    NNOffset offset() const { return offset_; }
    void setOffset(NNOffset offset) {
        offset_ = offset;
        offsetSet_ = true;
    }
    NNRegion clipRect() const { return clipRect_; }
    void setClipRect(NNRegion clip) { clipRect_ = clip; }
    // First channel of the destination the kernel writes (for channel concatenation).
    std::ptrdiff_t destinationFeatureChannelOffset() const { return destinationChannelOffset_; }
    void setDestinationFeatureChannelOffset(std::ptrdiff_t offset) { destinationChannelOffset_ = offset; }

    const std::shared_ptr<NNPadding>& padding() const { return padding_; }
    void setPadding(std::shared_ptr<NNPadding> padding);

    const std::shared_ptr<NNImageAllocator>& destinationImageAllocator() const { return allocator_; }
    void setDestinationImageAllocator(std::shared_ptr<NNImageAllocator> allocator);

    // Channel format of the destinations this kernel allocates (32-bit float unless set).
    ImageFeatureChannelFormat destinationFeatureChannelFormat() const { return destinationFormat_; }
    void setDestinationFeatureChannelFormat(ImageFeatureChannelFormat format) { destinationFormat_ = format; }

    // The destination of these sources: size from the padding policy, channels from the
    // kernel. Also sets the offset the padding policy implies.
    virtual ImageDescriptor destinationImageDescriptor(const ImageBatch& sources, const StateBatch& sourceStates);

    // Destinations from the allocator, one per source.
    ImageBatch encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& sources);
    void encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& sources, const ImageBatch& destinations);
    // Training forms: also answer the result states the backward pass needs (none for a
    // kernel without such states).
    ImageBatch encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& sources, StateBatch& destinationStates,
                           bool destinationStateIsTemporary);
    void encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& sources, const StateBatch& destinationStates,
                     const ImageBatch& destinations);
    std::shared_ptr<NNImage> encode(CommandBuffer& commandBuffer, const std::shared_ptr<NNImage>& source);

    StateBatch temporaryResultStateBatch(CommandBuffer& commandBuffer, const ImageBatch& sources,
                                         const StateBatch& sourceStates, const ImageBatch& destinations);
    StateBatch resultStateBatch(CommandBuffer& commandBuffer, const ImageBatch& sources, const StateBatch& sourceStates,
                                const ImageBatch& destinations);

    // Destination channels for a source of `sourceChannels` channels.
    virtual std::ptrdiff_t destinationFeatureChannels(std::ptrdiff_t sourceChannels) const { return sourceChannels; }

protected:
    // Appends the work for sources → destinations (shapes already checked by the base).
    virtual void encodeKernel(CommandBuffer& commandBuffer, const ImageBatch& sources, const ImageBatch& destinations,
                              const StateBatch& states) = 0;
    // States a training forward pass leaves for the backward pass; none by default.
    virtual StateBatch makeResultStates(CommandBuffer& commandBuffer, const ImageBatch& sources,
                                        const StateBatch& sourceStates, const ImageBatch& destinations, bool temporary);
    // Reports an input that does not fit: the destinations get zeros and the command
    // buffer an error (see CommandQueue.h).
    void failWithZeros(CommandBuffer& commandBuffer, const ImageBatch& destinations, Platform::Error error);

    // The offset the padding policy implies for this source (when none was set).
    virtual NNOffset paddingOffset(const NNImage& source) const;

    // The source window start (column, row) of destination pixel (x, y).
    std::ptrdiff_t sourceX(std::ptrdiff_t x) const;
    std::ptrdiff_t sourceY(std::ptrdiff_t y) const;

private:
    void applyPaddingOffset(const NNImage& source);

    std::ptrdiff_t kernelWidth_, kernelHeight_, strideX_, strideY_;
    NNOffset offset_;
    bool offsetSet_ = false;
    NNRegion clipRect_ = NNRegion::whole();
    std::ptrdiff_t destinationChannelOffset_ = 0;
    std::shared_ptr<NNPadding> padding_;
    std::shared_ptr<NNImageAllocator> allocator_;
    ImageFeatureChannelFormat destinationFormat_ = ImageFeatureChannelFormat::float32;

    friend class NNCNNConvolution;
};

// The base of gradient kernels (the training side adds them): from the gradients with
// respect to a forward kernel's outputs, and that kernel's sources and states, the
// gradients with respect to its sources.
class NNCNNGradientKernel : public NNKernel {
public:
    using NNKernel::NNKernel;

    const std::shared_ptr<NNImageAllocator>& destinationImageAllocator() const { return allocator_; }
    void setDestinationImageAllocator(std::shared_ptr<NNImageAllocator> allocator) {
        allocator_ = std::move(allocator);
    }

    virtual ImageBatch encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& sourceGradients,
                                   const ImageBatch& sourceImages, const StateBatch& gradientStates) = 0;

private:
    std::shared_ptr<NNImageAllocator> allocator_ = NNImage::temporaryImageAllocator();
};

// An activation on every channel of every pixel.
class NNCNNNeuron : public NNCNNKernel {
public:
    NNCNNNeuron(std::shared_ptr<ComputeDevice> device, const NNNeuronDescriptor& neuron);
    const NNNeuronDescriptor& neuronDescriptor() const { return neuron_; }

protected:
    void encodeKernel(CommandBuffer&, const ImageBatch&, const ImageBatch&, const StateBatch&) override;

private:
    NNNeuronDescriptor neuron_;
};

// Soft-max over the feature channels of each pixel.
class NNCNNSoftMax : public NNCNNKernel {
public:
    explicit NNCNNSoftMax(std::shared_ptr<ComputeDevice> device);

protected:
    void encodeKernel(CommandBuffer&, const ImageBatch&, const ImageBatch&, const StateBatch&) override;
};

enum class NNImageEdgeMode : unsigned { zero = 0, clamp = 1, constant = 4 };

// Pads width, height and channels with zeros or a constant.
class NNPad : public NNCNNKernel {
public:
    NNPad(std::shared_ptr<ComputeDevice> device, NNOffset paddingSizeBefore, NNOffset paddingSizeAfter,
          NNImageEdgeMode edgeMode, float fillValue = 0.0f);
    ImageDescriptor destinationImageDescriptor(const ImageBatch& sources, const StateBatch& sourceStates) override;
    std::ptrdiff_t destinationFeatureChannels(std::ptrdiff_t sourceChannels) const override;

protected:
    void encodeKernel(CommandBuffer&, const ImageBatch&, const ImageBatch&, const StateBatch&) override;

private:
    NNOffset before_, after_;
    NNImageEdgeMode edgeMode_;
    float fillValue_;
};

// The largest value, or the mean, of each channel over a window of kernelWidth ×
// kernelHeight source pixels (the ones inside the source), stepping by the strides; the
// destination size comes from the padding policy (only whole windows by default).
class NNCNNPooling : public NNCNNKernel {
public:
    enum class Kind { maximum, average };
    NNCNNPooling(std::shared_ptr<ComputeDevice> device, Kind kind, std::ptrdiff_t kernelWidth,
                 std::ptrdiff_t kernelHeight, std::ptrdiff_t strideX, std::ptrdiff_t strideY);
    Kind kind() const { return kind_; }

protected:
    void encodeKernel(CommandBuffer&, const ImageBatch&, const ImageBatch&, const StateBatch&) override;

private:
    Kind kind_;
};

// Copies the source's channels into the destination from destinationFeatureChannelOffset
// on: the pieces of a channel concatenation.
class NNChannelCopy : public NNCNNKernel {
public:
    explicit NNChannelCopy(std::shared_ptr<ComputeDevice> device);

protected:
    void encodeKernel(CommandBuffer&, const ImageBatch&, const ImageBatch&, const StateBatch&) override;
};

}  // namespace ZOLTMIR
