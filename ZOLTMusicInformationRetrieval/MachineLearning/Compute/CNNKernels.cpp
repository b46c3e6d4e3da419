/*
 * Encodes image work that needs no learned weights (activations, soft-max, padding, pooling,
 * channel copies) on a common base that sizes destinations from a padding policy. The allocating
 * encodeBatch forms build a descriptor, get images from the allocator and end in the form taking
 * both states and destinations, which checks the batch, settles the window offset and calls the
 * subclass's encodeKernel. That method checks shapes at once and appends a lambda that touches the
 * pixels when the command buffer runs it. The lambdas capture images and parameters by value, so
 * changing a kernel afterwards does not alter work already encoded.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/CNNKernels.h"

#include <algorithm>
#include <cstring>

#include "Platform/Assert.h"

namespace ZOLTMIR {

std::string NNPadding::label() const {
    return "padding " + std::to_string(paddingMethod());
}

NNDefaultPadding::NNDefaultPadding(unsigned method) : method_(method) {
    // Refuses unknown bits, and same and full together (16 | 32 = 48), because padAxis tests the
    // same bit first and would silently ignore the full one. Zero passes and means valid only.
    if ((method & ~unsigned(paddingMethodSizeSame | paddingMethodSizeFull)) != 0 ||
        method == (paddingMethodSizeSame | paddingMethodSizeFull))
        PLATFORM_FATAL("unsupported padding method");
}

// Works out the size first, then the padding that size implies, then the offset. With in = 5, k =
// 3, s = 2: same gives 3 positions and offset 0, full gives 4 and offset -1, valid only gives 2
// and offset 1. Subtracting k / 2 puts the first windows at source columns -1, -2 and 0.
PaddedAxis padAxis(unsigned method, std::ptrdiff_t in, std::ptrdiff_t k, std::ptrdiff_t s) {
    PLATFORM_ASSERT(in >= 1 && k >= 1 && s >= 1);
    std::ptrdiff_t out;
    if (method & paddingMethodSizeSame) {
        // Integer ceiling of in / s; the kernel size plays no part in it.
        out = (in + s - 1) / s;
    } else if (method & paddingMethodSizeFull) {
        // Counts the starts from -(k - 1) up to in - 1 in steps of s, so at stride 1 the size is
        // in + k - 1.
        out = (in + k - 2) / s + 1;
    } else {
        // A window longer than the source gives 0, which callers must handle themselves: the
        // descriptor raises it to 1 and pooling reports an error.
        out = in >= k ? (in - k) / s + 1 : 0;
    }
    // Number of positions the windows cover beyond the source. It is held at 0 because strides may
    // leave source pixels unread at the end: valid only with in = 6, k = 3, s = 2 would otherwise
    // give -1.
    const std::ptrdiff_t total = out == 0 ? 0 : std::max<std::ptrdiff_t>(0, (out - 1) * s + k - in);
    // Rounds the leading half up, so an odd total puts its extra position at the left or top. Same
    // with in = 4, k = 2, s = 1 has a total of 1, all of it before the source.
    const std::ptrdiff_t before = total - total / 2;
    return {out, k / 2 - before};
}

NNCNNKernel::NNCNNKernel(std::shared_ptr<ComputeDevice> device, std::ptrdiff_t kernelWidth, std::ptrdiff_t kernelHeight,
                         std::ptrdiff_t strideX, std::ptrdiff_t strideY)
    : NNKernel(std::move(device)),
      kernelWidth_(kernelWidth),
      kernelHeight_(kernelHeight),
      strideX_(strideX),
      strideY_(strideY),
      padding_(NNDefaultPadding::make(paddingMethodSizeSame)),
      allocator_(NNImage::temporaryImageAllocator()) {
    // padAxis divides by the stride and assumes a window of at least one pixel, so these bounds
    // must hold before any geometry is computed.
    PLATFORM_ASSERT(kernelWidth >= 1 && kernelHeight >= 1 && strideX >= 1 && strideY >= 1);
}

// The new policy reaches offset() at the next encode or descriptor call that applies the padding
// offset. An offset given through setOffset stays in force and is not replaced by the policy's.
void NNCNNKernel::setPadding(std::shared_ptr<NNPadding> padding) {
    PLATFORM_ASSERT(padding != nullptr);
    padding_ = std::move(padding);
}

void NNCNNKernel::setDestinationImageAllocator(std::shared_ptr<NNImageAllocator> allocator) {
    PLATFORM_ASSERT(allocator != nullptr);
    allocator_ = std::move(allocator);
}

NNOffset NNCNNKernel::paddingOffset(const NNImage& source) const {
    const unsigned method = padding_->paddingMethod();
    return {padAxis(method, source.width(), kernelWidth_, strideX_).offset,
            padAxis(method, source.height(), kernelHeight_, strideY_).offset, 0};
}

void NNCNNKernel::applyPaddingOffset(const NNImage& source) {
    // Leaves offsetSet_ false on purpose of recomputation: a policy offset is worked out afresh
    // for the next batch, whose source may have another size.
    if (!offsetSet_) offset_ = paddingOffset(source);
}

// Sizes the whole batch from its first source. As a side effect it updates the kernel's offset, so
// offset() matches the returned descriptor unless it was set explicitly.
ImageDescriptor NNCNNKernel::destinationImageDescriptor(const ImageBatch& sources, const StateBatch&) {
    PLATFORM_ASSERT(!sources.empty());
    const NNImage& source = *sources.front();
    const unsigned method = padding_->paddingMethod();
    const PaddedAxis x = padAxis(method, source.width(), kernelWidth_, strideX_);
    const PaddedAxis y = padAxis(method, source.height(), kernelHeight_, strideY_);
    applyPaddingOffset(source);
    // An axis of size 0 becomes 1 so that a destination can still be allocated; encodeKernel then
    // has an image to fill with zeros when it reports the misfit. The channel count includes the
    // channels in front of the write offset, so a kernel writing 3 channels from channel 2 on gets
    // 5.
    return ImageDescriptor::make(destinationFormat_, std::max<std::ptrdiff_t>(x.size, 1),
                                 std::max<std::ptrdiff_t>(y.size, 1),
                                 destinationChannelOffset_ + destinationFeatureChannels(source.featureChannels()));
}

std::ptrdiff_t NNCNNKernel::sourceX(std::ptrdiff_t x) const {
    // A negative clip origin counts as 0. With offset 0, stride 2, width 3 and clip x = 4, column
    // 5 starts at 0 + (5 - 4) * 2 - 1 = 1. The result may be negative or lie past the source, so
    // the caller must bound its reads.
    return offset_.x + (x - std::max<std::ptrdiff_t>(clipRect_.x, 0)) * strideX_ - kernelWidth_ / 2;
}

std::ptrdiff_t NNCNNKernel::sourceY(std::ptrdiff_t y) const {
    return offset_.y + (y - std::max<std::ptrdiff_t>(clipRect_.y, 0)) * strideY_ - kernelHeight_ / 2;
}

ImageBatch NNCNNKernel::encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& sources) {
    const ImageDescriptor descriptor = destinationImageDescriptor(sources, {});
    ImageBatch destinations = allocator_->imageBatch(commandBuffer, descriptor, this, sources.size());
    encodeBatch(commandBuffer, sources, destinations);
    return destinations;
}

std::shared_ptr<NNImage> NNCNNKernel::encode(CommandBuffer& commandBuffer, const std::shared_ptr<NNImage>& source) {
    return encodeBatch(commandBuffer, ImageBatch{source}).front();
}

void NNCNNKernel::encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& sources, const ImageBatch& destinations) {
    encodeBatch(commandBuffer, sources, StateBatch{}, destinations);
}

ImageBatch NNCNNKernel::encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& sources,
                                    StateBatch& destinationStates, bool destinationStateIsTemporary) {
    const ImageDescriptor descriptor = destinationImageDescriptor(sources, {});
    ImageBatch destinations = allocator_->imageBatch(commandBuffer, descriptor, this, sources.size());
    // The states must exist before the encoding below, since encodeKernel receives them. Whatever
    // the caller had in destinationStates is replaced, with an empty batch if the kernel does not
    // override makeResultStates.
    destinationStates = makeResultStates(commandBuffer, sources, {}, destinations, destinationStateIsTemporary);
    encodeBatch(commandBuffer, sources, destinationStates, destinations);
    return destinations;
}

// The other encode forms end here. Sources and destinations pair up by index, and each image
// object must hold exactly one image, because the kernels here address width * height pixels per
// object.
void NNCNNKernel::encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& sources, const StateBatch& states,
                              const ImageBatch& destinations) {
    PLATFORM_ASSERT(!sources.empty() && sources.size() == destinations.size());
    for (const auto& s : sources) {
        PLATFORM_ASSERT(s && s->numberOfImages() == 1);
        s->willBeRead();
    }
    for (const auto& d : destinations) {
        PLATFORM_ASSERT(d && d->numberOfImages() == 1);
        d->willBeWritten();
    }
    // Must come before encodeKernel, which may copy offset() into its lambda. It is needed here as
    // well as in the descriptor because a caller that supplies its own destinations may not have
    // asked for one.
    applyPaddingOffset(*sources.front());
    encodeKernel(commandBuffer, sources, destinations, states);
    // Gives back one read per source once the work is appended, so one encodeBatch call consumes
    // one read whatever the kernel does with the pixels.
    imageBatchIncrementReadCount(sources, -1);
}

// Differs from resultStateBatch just in the flag handed to makeResultStates, so a subclass
// overrides that one method to serve both and the training form of encodeBatch.
StateBatch NNCNNKernel::temporaryResultStateBatch(CommandBuffer& commandBuffer, const ImageBatch& sources,
                                                  const StateBatch& sourceStates, const ImageBatch& destinations) {
    return makeResultStates(commandBuffer, sources, sourceStates, destinations, true);
}

StateBatch NNCNNKernel::resultStateBatch(CommandBuffer& commandBuffer, const ImageBatch& sources,
                                         const StateBatch& sourceStates, const ImageBatch& destinations) {
    return makeResultStates(commandBuffer, sources, sourceStates, destinations, false);
}

StateBatch NNCNNKernel::makeResultStates(CommandBuffer&, const ImageBatch&, const StateBatch&, const ImageBatch&,
                                         bool) {
    return {};
}

// The error is recorded at encode time, while the zeroing is queued like any other work. Callers
// return right after this, so the destinations get zeros in place of results. The size is in bytes
// of the image's own element format, so this does not go through float conversion.
void NNCNNKernel::failWithZeros(CommandBuffer& commandBuffer, const ImageBatch& destinations, Platform::Error error) {
    commandBuffer.fail(std::move(error));
    commandBuffer.encode([destinations] {
        for (const auto& d : destinations)
            std::memset(d->storage(), 0, std::size_t(d->elementsPerImage()) * d->elementSize());
    });
}

namespace {

// Runs body(source, destination pixels, image index) for every pair, in parallel over the
// images or, for one image, over its pixels (body then gets a pixel range).
template <class Body>
void forEachPixelRange(const ComputeDevice& device, const ImageBatch& sources, const ImageBatch& destinations,
                       Body&& body) {
    // Images are taken one after another; the parallel split is over the pixels of the current
    // image. The ranges share in and out, so a body must write only the pixels from begin to end.
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const FloatPixels in(*sources[i]);
        FloatPixelsTarget out(*destinations[i]);
        const std::size_t pixels = std::size_t(sources[i]->width() * sources[i]->height());
        device.parallelFor(pixels, 4096, [&](std::size_t begin, std::size_t end) {
            body(*sources[i], *destinations[i], in, out, begin, end);
        });
        // Runs once per image, after its ranges have been handed to parallelFor and filled.
        out.commit();
    }
}

bool sameSize(const NNImage& a, const NNImage& b) {
    return a.width() == b.width() && a.height() == b.height();
}

}  // namespace

NNCNNNeuron::NNCNNNeuron(std::shared_ptr<ComputeDevice> device, const NNNeuronDescriptor& neuron)
    : NNCNNKernel(std::move(device)), neuron_(neuron) {}

void NNCNNNeuron::encodeKernel(CommandBuffer& commandBuffer, const ImageBatch& sources, const ImageBatch& destinations,
                               const StateBatch&) {
    // Source and destination share one pixel index in the lambda, so their sizes must agree. Extra
    // destination channels are allowed and are zeroed.
    for (std::size_t i = 0; i < sources.size(); ++i)
        PLATFORM_ASSERT(sameSize(*sources[i], *destinations[i]) &&
                        destinations[i]->featureChannels() >= sources[i]->featureChannels());
    commandBuffer.encode([sources, destinations, neuron = neuron_, device = device()] {
        forEachPixelRange(*device, sources, destinations,
                          [&](const NNImage& s, const NNImage&, const FloatPixels& in, FloatPixelsTarget& out,
                              std::size_t begin, std::size_t end) {
                              const std::size_t c = std::size_t(s.featureChannels());
                              for (std::size_t p = begin; p < end; ++p) {
                                  float* o = out.data() + p * std::size_t(out.stride());
                                  // Copies first and activates the copy in place, which leaves the
                                  // source's pixels unchanged for other readers.
                                  std::memcpy(o, in.data() + p * std::size_t(in.stride()), c * sizeof(float));
                                  applyNeuron(neuron, o, c);
                                  // Clears the destination's channels beyond the source's and the
                                  // padding up to the stride, so no stale values remain there.
                                  std::fill(o + c, o + out.stride(), 0.0f);
                              }
                          });
    });
}

NNCNNSoftMax::NNCNNSoftMax(std::shared_ptr<ComputeDevice> device) : NNCNNKernel(std::move(device)) {}

void NNCNNSoftMax::encodeKernel(CommandBuffer& commandBuffer, const ImageBatch& sources, const ImageBatch& destinations,
                                const StateBatch&) {
    for (std::size_t i = 0; i < sources.size(); ++i)
        PLATFORM_ASSERT(sameSize(*sources[i], *destinations[i]) &&
                        destinations[i]->featureChannels() >= sources[i]->featureChannels());
    commandBuffer.encode([sources, destinations, device = device()] {
        forEachPixelRange(*device, sources, destinations,
                          [&](const NNImage& s, const NNImage&, const FloatPixels& in, FloatPixelsTarget& out,
                              std::size_t begin, std::size_t end) {
                              const std::size_t c = std::size_t(s.featureChannels());
                              // Hands over the whole range in one call, with both pointers moved
                              // to its first pixel. Passing c apart from the strides keeps padding
                              // floats out of the normalisation.
                              softMax(in.data() + begin * std::size_t(in.stride()),
                                      out.data() + begin * std::size_t(out.stride()), end - begin, c,
                                      std::size_t(in.stride()), std::size_t(out.stride()));
                              for (std::size_t p = begin; p < end; ++p) {
                                  float* o = out.data() + p * std::size_t(out.stride());
                                  std::fill(o + c, o + out.stride(), 0.0f);
                              }
                          });
    });
}

NNPad::NNPad(std::shared_ptr<ComputeDevice> device, NNOffset before, NNOffset after, NNImageEdgeMode edgeMode,
             float fillValue)
    : NNCNNKernel(std::move(device)), before_(before), after_(after), edgeMode_(edgeMode), fillValue_(fillValue) {
    // Negative amounts would mean cropping, which the size arithmetic and the inside test are not
    // written for.
    PLATFORM_ASSERT(before.x >= 0 && before.y >= 0 && before.z >= 0 && after.x >= 0 && after.y >= 0 && after.z >= 0);
    if (edgeMode != NNImageEdgeMode::zero && edgeMode != NNImageEdgeMode::constant)
        PLATFORM_FATAL("padding supports the zero and constant edge modes");
}

std::ptrdiff_t NNPad::destinationFeatureChannels(std::ptrdiff_t sourceChannels) const {
    return sourceChannels + before_.z + after_.z;
}

// Replaces the base's window geometry: sizes are simply source plus padding, and neither the
// padding policy nor the destination channel offset enters.
ImageDescriptor NNPad::destinationImageDescriptor(const ImageBatch& sources, const StateBatch&) {
    PLATFORM_ASSERT(!sources.empty());
    const NNImage& s = *sources.front();
    return ImageDescriptor::make(destinationFeatureChannelFormat(), s.width() + before_.x + after_.x,
                                 s.height() + before_.y + after_.y, destinationFeatureChannels(s.featureChannels()));
}

void NNPad::encodeKernel(CommandBuffer& commandBuffer, const ImageBatch& sources, const ImageBatch& destinations,
                         const StateBatch&) {
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const NNImage& s = *sources[i];
        const NNImage& d = *destinations[i];
        PLATFORM_ASSERT(d.width() == s.width() + before_.x + after_.x &&
                        d.height() == s.height() + before_.y + after_.y &&
                        d.featureChannels() == destinationFeatureChannels(s.featureChannels()));
    }
    // The fill value counts in constant mode alone; zero mode ignores whatever was passed to the
    // constructor.
    const float fill = edgeMode_ == NNImageEdgeMode::constant ? fillValue_ : 0.0f;
    commandBuffer.encode([sources, destinations, before = before_, fill] {
        for (std::size_t i = 0; i < sources.size(); ++i) {
            const NNImage& s = *sources[i];
            NNImage& d = *destinations[i];
            const FloatPixels in(s);
            FloatPixelsTarget out(d);
            const std::ptrdiff_t channels = d.featureChannels();
            for (std::ptrdiff_t y = 0; y < d.height(); ++y)
                for (std::ptrdiff_t x = 0; x < d.width(); ++x) {
                    float* o = out.data() + (y * d.width() + x) * out.stride();
                    // Maps a destination pixel back to the source. With width 3, before.x = 2 and
                    // after.x = 1 the destination is 6 wide: columns 2 to 4 read source columns 0
                    // to 2, the others lie outside.
                    const std::ptrdiff_t sx = x - before.x, sy = y - before.y;
                    const bool inside = sx >= 0 && sy >= 0 && sx < s.width() && sy < s.height();
                    for (std::ptrdiff_t c = 0; c < channels; ++c) {
                        const std::ptrdiff_t sc = c - before.z;
                        // The channel test stands beside the pixel test, so a pixel inside the
                        // source still gets fill in its added channels. With before.z = 1, channel
                        // 0 has sc = -1 and is filled, and channel 1 reads source channel 0.
                        o[c] = inside && sc >= 0 && sc < s.featureChannels()
                                   ? in.data()[(sy * s.width() + sx) * in.stride() + sc]
                                   : fill;
                    }
                    // Stride padding gets zeros even in constant mode, since it is not part of the
                    // image's channels.
                    std::fill(o + channels, o + out.stride(), 0.0f);
                }
            out.commit();
        }
    });
}

NNCNNPooling::NNCNNPooling(std::shared_ptr<ComputeDevice> device, Kind kind, std::ptrdiff_t kernelWidth,
                           std::ptrdiff_t kernelHeight, std::ptrdiff_t strideX, std::ptrdiff_t strideY)
    : NNCNNKernel(std::move(device), kernelWidth, kernelHeight, strideX, strideY), kind_(kind) {
    // Replaces the same-size policy the base constructor installs.
    setPadding(NNDefaultPadding::make(paddingMethodSizeValidOnly));
}

void NNCNNPooling::encodeKernel(CommandBuffer& commandBuffer, const ImageBatch& sources, const ImageBatch& destinations,
                                const StateBatch&) {
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const unsigned method = padding()->paddingMethod();
        // Tests each source, since the descriptor looked at the first alone. One misfit fails the
        // batch: every destination is zeroed and no pooling is encoded, even for sources that fit.
        if (padAxis(method, sources[i]->width(), kernelWidth(), strideInPixelsX()).size == 0 ||
            padAxis(method, sources[i]->height(), kernelHeight(), strideInPixelsY()).size == 0) {
            failWithZeros(commandBuffer, destinations,
                          machineLearningError(MachineLearningErrorCode::shapeMismatch,
                                               "An image smaller than the pooling window."));
            return;
        }
        PLATFORM_ASSERT(destinations[i]->featureChannels() == sources[i]->featureChannels());
    }
    commandBuffer.encode([sources, destinations, kind = kind_, kw = kernelWidth(), kh = kernelHeight(),
                          sx = strideInPixelsX(), sy = strideInPixelsY(), ox = offset().x, oy = offset().y] {
        for (std::size_t i = 0; i < sources.size(); ++i) {
            const NNImage& s = *sources[i];
            NNImage& d = *destinations[i];
            const FloatPixels in(s);
            FloatPixelsTarget out(d);
            const std::ptrdiff_t channels = s.featureChannels();
            std::vector<float> accumulator(static_cast<std::size_t>(channels));
            for (std::ptrdiff_t y = 0; y < d.height(); ++y)
                for (std::ptrdiff_t x = 0; x < d.width(); ++x) {
                    // Window start in source pixels, possibly negative. Same padding with width 4,
                    // window 3 and stride 2 has offset 0: column 0 starts at -1 and reads columns
                    // 0 and 1, column 1 starts at 1 and reads 1 to 3.
                    const std::ptrdiff_t x0 = ox + x * sx - kw / 2, y0 = oy + y * sy - kh / 2;
                    std::ptrdiff_t count = 0;
                    for (std::ptrdiff_t ky = std::max<std::ptrdiff_t>(0, y0); ky < std::min(s.height(), y0 + kh); ++ky)
                        for (std::ptrdiff_t kx = std::max<std::ptrdiff_t>(0, x0); kx < std::min(s.width(), x0 + kw);
                             ++kx) {
                            const float* pixel = in.data() + (ky * s.width() + kx) * in.stride();
                            for (std::ptrdiff_t c = 0; c < channels; ++c) {
                                float& a = accumulator[std::size_t(c)];
                                // The first pixel inside the source overwrites the accumulator.
                                // This drops the previous window's values and lets a maximum over
                                // negative numbers come out right without a special starting
                                // value.
                                if (count == 0) {
                                    a = pixel[c];
                                } else if (kind == Kind::maximum) {
                                    a = pixel[c] > a ? pixel[c] : a;
                                } else {
                                    a += pixel[c];
                                }
                            }
                            ++count;
                        }
                    float* o = out.data() + (y * d.width() + x) * out.stride();
                    for (std::ptrdiff_t c = 0; c < channels; ++c)
                        o[c] = count == 0              ? 0.0f
                               : kind == Kind::average ? accumulator[std::size_t(c)] / float(count)
                                                       : accumulator[std::size_t(c)];
                    std::fill(o + channels, o + out.stride(), 0.0f);
                }
            out.commit();
        }
    });
}

NNChannelCopy::NNChannelCopy(std::shared_ptr<ComputeDevice> device) : NNCNNKernel(std::move(device)) {}

void NNChannelCopy::encodeKernel(CommandBuffer& commandBuffer, const ImageBatch& sources,
                                 const ImageBatch& destinations, const StateBatch&) {
    const std::ptrdiff_t offset = destinationFeatureChannelOffset();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // The copied channels must fit behind the offset. Pieces of 2 and 3 channels, for example,
        // go to offsets 0 and 2 of a destination with at least 5 channels.
        PLATFORM_ASSERT(sameSize(*sources[i], *destinations[i]) &&
                        offset + sources[i]->featureChannels() <= destinations[i]->featureChannels());
        // The lambda writes floats straight into the storage, so another channel format would be
        // misread.
        PLATFORM_ASSERT(destinations[i]->featureChannelFormat() == ImageFeatureChannelFormat::float32);
    }
    commandBuffer.encode([sources, destinations, offset] {
        for (std::size_t i = 0; i < sources.size(); ++i) {
            const FloatPixels in(*sources[i]);
            auto* out = static_cast<float*>(destinations[i]->storage());
            const std::ptrdiff_t stride = destinations[i]->paddedChannels();
            const std::ptrdiff_t channels = sources[i]->featureChannels();
            const std::ptrdiff_t pixels = sources[i]->width() * sources[i]->height();
            // Touches just the channels from offset to offset + channels of each pixel and clears
            // nothing else, unlike the other kernels, so several copies can fill one destination
            // without erasing each other's pieces.
            for (std::ptrdiff_t p = 0; p < pixels; ++p)
                std::memcpy(out + p * stride + offset, in.data() + p * in.stride(),
                            std::size_t(channels) * sizeof(float));
        }
    });
}

}  // namespace ZOLTMIR
