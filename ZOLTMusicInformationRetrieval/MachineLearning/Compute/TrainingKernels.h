#pragma once

// The kernels of the parameter-free steps of training graphs and their gradients: pooling,
// dropout, padding, channel pieces (the gradients of a channel concatenation), addition,
// slices of images, and the initial gradient that starts a backward pass.
//
// Gradient kernels answer one result per incoming gradient, the size of the forward
// source, and lower the read counts of the gradients and the forward sources they read.
//
// Threads: kernels are encoded on one thread at a time; their work runs on the command
// queue's thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/CNNKernels.h"

namespace ZOLTMIR {

// The gradient of a pooling: a maximum sends each gradient value to the first largest
// source value of its window (as the forward pass picked it), an average spreads it evenly
// over the window's pixels inside the source. Windows as in the forward kernel (whole
// windows by default; the offset from the padding policy unless set).
class NNCNNPoolingGradient : public NNCNNGradientKernel {
public:
    NNCNNPoolingGradient(std::shared_ptr<ComputeDevice> device, NNCNNPooling::Kind kind, std::ptrdiff_t kernelWidth,
                         std::ptrdiff_t kernelHeight, std::ptrdiff_t strideX, std::ptrdiff_t strideY);
    NNCNNPooling::Kind kind() const { return kind_; }
    const std::shared_ptr<NNPadding>& padding() const { return padding_; }
    void setPadding(std::shared_ptr<NNPadding> padding) { padding_ = std::move(padding); }
    void setOffset(NNOffset offset) {
        offset_ = offset;
        offsetSet_ = true;
    }

    ImageBatch encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& sourceGradients,
                           const ImageBatch& sourceImages, const StateBatch& gradientStates) override;

private:
    NNCNNPooling::Kind kind_;
    std::ptrdiff_t kernelWidth_, kernelHeight_, strideX_, strideY_;
    std::shared_ptr<NNPadding> padding_;
    NNOffset offset_;
    bool offsetSet_ = false;
};

// The mask a dropout applied to one image (1: kept, 0: dropped).
class NNCNNDropoutGradientState : public NNState {
public:
    NNCNNDropoutGradientState(bool temporary, std::size_t count) : NNState(temporary), mask(count, 0) {}
    std::vector<std::uint8_t> mask;  // per pixel and channel, channels fastest
};

// Keeps each value with the keep probability and scales kept values by its inverse; the
// masks come from the seed and the count of batches encoded, so a run repeats itself.
class NNCNNDropout : public NNCNNKernel {
public:
    NNCNNDropout(std::shared_ptr<ComputeDevice> device, float keepProbability, std::uint64_t seed = 0);
    float keepProbability() const { return keepProbability_; }
    std::uint64_t seed() const { return seed_; }

protected:
    void encodeKernel(CommandBuffer&, const ImageBatch&, const ImageBatch&, const StateBatch&) override;
    StateBatch makeResultStates(CommandBuffer& commandBuffer, const ImageBatch& sources, const StateBatch& sourceStates,
                                const ImageBatch& destinations, bool temporary) override;

private:
    float keepProbability_;
    std::uint64_t seed_;
    std::uint64_t batches_ = 0;
};

class NNCNNDropoutGradient : public NNCNNGradientKernel {
public:
    NNCNNDropoutGradient(std::shared_ptr<ComputeDevice> device, float keepProbability);
    // gradientStates: the forward pass's masks, one per image.
    ImageBatch encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& sourceGradients,
                           const ImageBatch& sourceImages, const StateBatch& gradientStates) override;

private:
    float keepProbability_;
};

// The gradient of a padding: the part of the incoming gradient over the source.
class NNPadGradient : public NNCNNGradientKernel {
public:
    NNPadGradient(std::shared_ptr<ComputeDevice> device, NNOffset paddingSizeBefore);
    ImageBatch encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& sourceGradients,
                           const ImageBatch& sourceImages, const StateBatch& gradientStates) override;

private:
    NNOffset before_;
};

// Channels [offset, offset + the forward source's channels) of the incoming gradient: the
// gradient of one source of a channel concatenation.
class NNChannelSliceGradient : public NNCNNGradientKernel {
public:
    NNChannelSliceGradient(std::shared_ptr<ComputeDevice> device, std::ptrdiff_t channelOffset);
    ImageBatch encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& sourceGradients,
                           const ImageBatch& sourceImages, const StateBatch& gradientStates) override;

private:
    std::ptrdiff_t channelOffset_;
};

// The element-wise sum of images of equal size and channels.
class NNCNNAdd : public NNKernel {
public:
    explicit NNCNNAdd(std::shared_ptr<ComputeDevice> device);
    const std::shared_ptr<NNImageAllocator>& destinationImageAllocator() const { return allocator_; }
    void setDestinationImageAllocator(std::shared_ptr<NNImageAllocator> allocator) {
        allocator_ = std::move(allocator);
    }
    // One batch per addend; the destinations from the allocator.
    ImageBatch encodeBatch(CommandBuffer& commandBuffer, const std::vector<ImageBatch>& addends);
    ImageBatch encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& primary, const ImageBatch& secondary) {
        return encodeBatch(commandBuffer, std::vector<ImageBatch>{primary, secondary});
    }
    // The sum, the states an addition gradient takes (none are needed: empty).
    ImageBatch encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& primary, const ImageBatch& secondary,
                           StateBatch& destinationStates, bool destinationStateIsTemporary);

private:
    std::shared_ptr<NNImageAllocator> allocator_ = NNImage::temporaryImageAllocator();
};

// The gradient of an addition with respect to one addend: the incoming gradient itself.
class NNCNNAddGradient : public NNCNNGradientKernel {
public:
    NNCNNAddGradient(std::shared_ptr<ComputeDevice> device, bool isSecondarySourceFilter);
    bool isSecondarySourceFilter() const { return secondary_; }
    ImageBatch encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& sourceGradients,
                           const ImageBatch& sourceImages, const StateBatch& gradientStates) override;

private:
    bool secondary_;
};

// Copies a region of the source, from the kernel's offset, into destinations the caller
// sizes (for example one pixel row of an image into a single pixel).
class NNSlice : public NNCNNKernel {
public:
    explicit NNSlice(std::shared_ptr<ComputeDevice> device);

protected:
    void encodeKernel(CommandBuffer&, const ImageBatch&, const ImageBatch&, const StateBatch&) override;
};

// Images of the sources' size whose every value is 1: the gradient of a loss with respect
// to itself, which starts the backward pass.
class NNInitialGradient : public NNCNNKernel {
public:
    explicit NNInitialGradient(std::shared_ptr<ComputeDevice> device);

protected:
    void encodeKernel(CommandBuffer&, const ImageBatch&, const ImageBatch&, const StateBatch&) override;
};

}  // namespace ZOLTMIR
