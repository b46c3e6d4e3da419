/*
 * Computes gradients of image operations (pooling, dropout, padding, channel ranges, sums)
 * together with the forward side of dropout, sums and slices and an image of ones to start a
 * backward pass. The gradient kernels check their shapes and hand a small per-image function to
 * encodeGradientBatch, which allocates zeroed results of the source's shape and runs the function
 * for the images in parallel. Dropout is the one pair here linked by stored data: its forward
 * command fills masks that the gradient command reads, so it must run first. The pooling gradient
 * instead searches the forward source again.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/TrainingKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/Assert.h"

namespace ZOLTMIR {

namespace {

// One image's gradient: the incoming gradient, the forward source and the result.
struct GradientImages {
    // Gives the width and height of the incoming gradient, while `g` gives its floats. Pixel p
    // starts at p · stride, and the stride may be larger than the number of channels.
    const NNImage& gradient;
    const FloatPixels& g;
    const NNImage& source;
    // Already zero when the body gets it, so a body may add to it or leave parts unwritten. The
    // references hold only during the call.
    FloatPixelsTarget& out;
};

// Results the size of each forward source (zeroed), with the checks and read counts
// around `body(index, images)`, which runs in one command.
template <class Body>
ImageBatch encodeGradientBatch(NNCNNGradientKernel& kernel, CommandBuffer& commandBuffer, const ImageBatch& gradients,
                               const ImageBatch& sources, Body body) {
    // There may be more sources than gradients; just the leading ones are paired, and the surplus
    // is neither read nor counted.
    PLATFORM_ASSERT(!gradients.empty() && sources.size() >= gradients.size());
    const ImageBatch used(sources.begin(), sources.begin() + std::ptrdiff_t(gradients.size()));
    ImageBatch results;
    for (std::size_t i = 0; i < gradients.size(); ++i) {
        PLATFORM_ASSERT(gradients[i] && used[i] && gradients[i]->numberOfImages() == 1);
        // Announces the read of both images before anything is recorded. It is balanced by the two
        // calls that lower the read counts at the end, which is why those take `used` and not
        // `sources`.
        gradients[i]->willBeRead();
        used[i]->willBeRead();
        const NNImage& s = *used[i];
        // The gradient with respect to an input has the input's shape, so the size comes from the
        // source, not from the incoming gradient.
        results.push_back(kernel.destinationImageAllocator()->image(
            commandBuffer,
            ImageDescriptor::make(ImageFeatureChannelFormat::float32, s.width(), s.height(), s.featureChannels()),
            &kernel));
    }
    // The batches are captured by value, which keeps the images alive until the command has run.
    // The one `body` serves several threads at a time, so it must not change shared data.
    commandBuffer.encode([gradients, used, results, body, device = kernel.device()] {
        // The grain is estimated from the first pair. It affects how the work is divided, not the
        // result.
        const double cost = 8.0 * double(used.front()->elementsPerImage() + gradients.front()->elementsPerImage());
        device->parallelFor(gradients.size(), ComputeDevice::grainForCost(cost),
                            [&](std::size_t begin, std::size_t end) {
                                for (std::size_t i = begin; i < end; ++i) {
                                    const FloatPixels g(*gradients[i]);
                                    FloatPixelsTarget out(*results[i]);
                                    // Pooling adds into the pixels and other bodies write just the
                                    // real channels, so both the sums and the unused floats at the
                                    // end of a pixel need zeros to start from.
                                    std::fill(out.data(), out.data() + results[i]->elementsPerImage(), 0.0f);
                                    body(i, GradientImages{*gradients[i], g, *used[i], out});
                                    // Must follow the body, as it finishes the writing of `out` to
                                    // the result image.
                                    out.commit();
                                }
                            });
    });
    imageBatchIncrementReadCount(gradients, -1);
    imageBatchIncrementReadCount(used, -1);
    return results;
}

// splitmix64: the stream of the dropout masks.
std::uint64_t mix(std::uint64_t& state) {
    // The state moves on by a fixed step and the output is scrambled from it. A value thus depends
    // on the starting state and the number of draws before it, so the order of the draws is part
    // of the result.
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

// ---- pooling ---------------------------------------------------------------------

NNCNNPoolingGradient::NNCNNPoolingGradient(std::shared_ptr<ComputeDevice> device, NNCNNPooling::Kind kind,
                                           std::ptrdiff_t kernelWidth, std::ptrdiff_t kernelHeight,
                                           std::ptrdiff_t strideX, std::ptrdiff_t strideY)
    : NNCNNGradientKernel(std::move(device)),
      kind_(kind),
      kernelWidth_(kernelWidth),
      kernelHeight_(kernelHeight),
      strideX_(strideX),
      strideY_(strideY),
      padding_(NNDefaultPadding::make(paddingMethodSizeValidOnly)) {
    // Strides of at least 1 keep the windows moving, and the kernel sizes of at least 1 make each
    // window hold a pixel before it is clipped to the image.
    PLATFORM_ASSERT(kernelWidth >= 1 && kernelHeight >= 1 && strideX >= 1 && strideY >= 1);
}

// Sends the gradient of each pooled pixel back to the source pixels of its window: in equal shares
// for average pooling, to the largest value of each channel otherwise. The states are not needed,
// as the window is read again from the source.
ImageBatch NNCNNPoolingGradient::encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& gradients,
                                             const ImageBatch& sources, const StateBatch&) {
    const unsigned method = padding_->paddingMethod();
    const NNImage& s0 = *sources.front();
    // An offset set by the caller wins over the one from the padding method. The latter is worked
    // out once from the first source, so the images of a batch need the same size. It has to agree
    // with the forward pass, or gradients land on the wrong pixels.
    const NNOffset offset = offsetSet_ ? offset_
                                       : NNOffset{padAxis(method, s0.width(), kernelWidth_, strideX_).offset,
                                                  padAxis(method, s0.height(), kernelHeight_, strideY_).offset, 0};
    for (std::size_t i = 0; i < gradients.size(); ++i)
        PLATFORM_ASSERT(gradients[i]->featureChannels() == sources[i]->featureChannels());
    return encodeGradientBatch(
        *this, commandBuffer, gradients, sources,
        [kind = kind_, kw = kernelWidth_, kh = kernelHeight_, sx = strideX_, sy = strideY_, offset](
            std::size_t, const GradientImages& images) {
            const FloatPixels in(images.source);
            const std::ptrdiff_t C = images.source.featureChannels(), W = images.source.width(),
                                 H = images.source.height();
            const std::ptrdiff_t inStride = in.stride(), gStride = images.g.stride(), outStride = images.out.stride();
            // Per-channel scratch for the search: the largest value so far and the index of its
            // pixel. It is reused from window to window.
            std::vector<float> best(static_cast<std::size_t>(C));
            std::vector<std::ptrdiff_t> where(static_cast<std::size_t>(C));
            for (std::ptrdiff_t y = 0; y < images.gradient.height(); ++y)
                for (std::ptrdiff_t x = 0; x < images.gradient.width(); ++x) {
                    // The offset names the centre of the first window. With a width of 2, a stride
                    // of 2 and an offset of 1, x = 0 covers columns 0 and 1, and x = 1 covers 2
                    // and 3. With a width of 3 and an offset of 0 the first window starts at -1.
                    const std::ptrdiff_t x0 = offset.x + x * sx - kw / 2, y0 = offset.y + y * sy - kh / 2;
                    // Clips the window to the image, with the upper ends exclusive. A start of -1
                    // and a width of 3 leaves columns 0 and 1.
                    const std::ptrdiff_t ya = std::max<std::ptrdiff_t>(0, y0), yb = std::min(H, y0 + kh);
                    const std::ptrdiff_t xa = std::max<std::ptrdiff_t>(0, x0), xb = std::min(W, x0 + kw);
                    const float* g = images.g.data() + (y * images.gradient.width() + x) * gStride;
                    // Both sides are held at 0 or above first; otherwise two negative lengths
                    // would multiply to a positive count.
                    const std::ptrdiff_t count =
                        std::max<std::ptrdiff_t>(0, yb - ya) * std::max<std::ptrdiff_t>(0, xb - xa);
                    // A window wholly outside the image has no pixel to pass its gradient to.
                    // Going on would divide by zero for an average, or use positions left over
                    // from another window for a maximum.
                    if (count == 0) continue;
                    if (kind == NNCNNPooling::Kind::average) {
                        for (std::ptrdiff_t ky = ya; ky < yb; ++ky)
                            for (std::ptrdiff_t kx = xa; kx < xb; ++kx) {
                                float* o = images.out.data() + (ky * W + kx) * outStride;
                                // Divides by the pixels inside the image, not by the kernel area:
                                // a 3 × 3 window clipped to 2 × 2 in a corner gives each pixel a
                                // quarter. The sum is needed because windows overlap when the
                                // stride is smaller than the kernel.
                                for (std::ptrdiff_t c = 0; c < C; ++c) o[c] += g[c] / float(count);
                            }
                        continue;
                    }
                    // The forward pass kept the first largest value, rows first.
                    bool first = true;
                    // Channels are searched independently, so one window may send its gradient to
                    // a different pixel for each channel. The strict comparison keeps the earlier
                    // of equal values: for 3, 5, 5 the second pixel gets it.
                    for (std::ptrdiff_t ky = ya; ky < yb; ++ky)
                        for (std::ptrdiff_t kx = xa; kx < xb; ++kx) {
                            const float* pixel = in.data() + (ky * W + kx) * inStride;
                            for (std::ptrdiff_t c = 0; c < C; ++c)
                                if (first || pixel[c] > best[std::size_t(c)]) {
                                    best[std::size_t(c)] = pixel[c];
                                    where[std::size_t(c)] = ky * W + kx;
                                }
                            // Cleared after the whole first pixel, not inside the channel loop, so
                            // that each channel takes its starting value from that pixel.
                            first = false;
                        }
                    // Adds, since one source pixel can be the largest of several overlapping
                    // windows.
                    for (std::ptrdiff_t c = 0; c < C; ++c)
                        images.out.data()[where[std::size_t(c)] * outStride + c] += g[c];
                }
        });
}

// ---- dropout ---------------------------------------------------------------------

NNCNNDropout::NNCNNDropout(std::shared_ptr<ComputeDevice> device, float keepProbability, std::uint64_t seed)
    : NNCNNKernel(std::move(device)), keepProbability_(keepProbability), seed_(seed) {
    // Zero is excluded because kept values are scaled by 1 / keepProbability.
    PLATFORM_ASSERT(keepProbability > 0.0f && keepProbability <= 1.0f);
}

// One mask per source, with an entry for each real channel value and none for the unused floats of
// a pixel. A 4 × 4 image with 3 channels needs 48 entries.
StateBatch NNCNNDropout::makeResultStates(CommandBuffer&, const ImageBatch& sources, const StateBatch&,
                                          const ImageBatch&, bool temporary) {
    StateBatch states;
    for (const auto& s : sources)
        states.push_back(std::make_shared<NNCNNDropoutGradientState>(
            temporary, std::size_t(s->width() * s->height() * s->featureChannels())));
    return states;
}

// Drops values at random, scales the kept ones and notes each choice in the mask. The masks are
// written when the command runs, not when this method returns.
void NNCNNDropout::encodeKernel(CommandBuffer& commandBuffer, const ImageBatch& sources, const ImageBatch& destinations,
                                const StateBatch& states) {
    for (std::size_t i = 0; i < sources.size(); ++i)
        PLATFORM_ASSERT(destinations[i]->width() == sources[i]->width() &&
                        destinations[i]->height() == sources[i]->height() &&
                        destinations[i]->featureChannels() == sources[i]->featureChannels());
    std::vector<std::shared_ptr<NNCNNDropoutGradientState>> masks;
    // A state of another type becomes null but keeps its place, so masks and sources still match
    // by index. Without a mask the image is processed all the same, but its choices are not
    // recorded.
    for (const auto& state : states) masks.push_back(std::dynamic_pointer_cast<NNCNNDropoutGradientState>(state));
    // The counter moves on at recording time, so successive batches start from different states.
    // The same seed and the same order of calls give the same masks again.
    std::uint64_t stream = seed_ * 0x100000001B3ull + batches_++;
    // The lambda is mutable because the draws advance its own copy of `stream`. The images share
    // that stream and are handled one after the other, so the masks do not depend on the number of
    // threads.
    commandBuffer.encode([sources, destinations, masks, keep = keepProbability_, stream]() mutable {
        // A value is kept when its draw is below keep · 2^64.
        const double scaled = std::ldexp(double(keep), 64);
        // For a probability of 1 the product is 2^64, which does not fit into 64 bits. The
        // comparison catches it before the conversion, which would be undefined for such a value.
        const std::uint64_t threshold = scaled >= 18446744073709551615.0 ? ~std::uint64_t(0) : std::uint64_t(scaled);
        // Keeps the expected value unchanged: at 0.5 a kept 3 becomes 6, and half of the values
        // are 0.
        const float scale = 1.0f / keep;
        for (std::size_t i = 0; i < sources.size(); ++i) {
            const FloatPixels in(*sources[i]);
            FloatPixelsTarget out(*destinations[i]);
            const std::ptrdiff_t C = sources[i]->featureChannels();
            const std::ptrdiff_t pixels = sources[i]->width() * sources[i]->height();
            auto* mask = i < masks.size() && masks[i] ? masks[i]->mask.data() : nullptr;
            for (std::ptrdiff_t p = 0; p < pixels; ++p) {
                const float* x = in.data() + p * in.stride();
                float* y = out.data() + p * out.stride();
                for (std::ptrdiff_t c = 0; c < C; ++c) {
                    // A probability of 1 skips the draw, since the capped threshold would still
                    // drop the largest 64-bit value. Draws are made for real channels only, so the
                    // stride has no influence on the stream.
                    const bool kept = keep >= 1.0f || mix(stream) < threshold;
                    // The mask is packed by the number of channels, not by the stride; the
                    // gradient has to index it in the same way.
                    if (mask) mask[p * C + c] = kept;
                    y[c] = kept ? x[c] * scale : 0.0f;
                }
                // Clears the floats between the last channel and the next pixel, which otherwise
                // would stay unset.
                std::fill(y + C, y + out.stride(), 0.0f);
            }
            out.commit();
        }
    });
}

// The probability must be that of the forward kernel: the masks hold just kept or dropped, so the
// scale is formed again from this value.
NNCNNDropoutGradient::NNCNNDropoutGradient(std::shared_ptr<ComputeDevice> device, float keepProbability)
    : NNCNNGradientKernel(std::move(device)), keepProbability_(keepProbability) {}

ImageBatch NNCNNDropoutGradient::encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& gradients,
                                             const ImageBatch& sources, const StateBatch& states) {
    PLATFORM_ASSERT(states.size() >= gradients.size());
    std::vector<std::shared_ptr<NNCNNDropoutGradientState>> masks;
    for (std::size_t i = 0; i < gradients.size(); ++i) {
        auto mask = std::dynamic_pointer_cast<NNCNNDropoutGradientState>(states[i]);
        // Without a mask there is no way to tell which values were dropped, so a missing or
        // foreign state ends the program instead of giving a wrong gradient.
        if (!mask) PLATFORM_FATAL("a dropout gradient needs the masks of its forward pass");
        PLATFORM_ASSERT(gradients[i]->width() == sources[i]->width() &&
                        gradients[i]->height() == sources[i]->height() &&
                        gradients[i]->featureChannels() == sources[i]->featureChannels());
        masks.push_back(std::move(mask));
    }
    // Holds the states themselves and looks into the masks at run time, when the forward command
    // has to be finished.
    return encodeGradientBatch(*this, commandBuffer, gradients, sources,
                               [masks, scale = 1.0f / keepProbability_](std::size_t i, const GradientImages& images) {
                                   const std::ptrdiff_t C = images.source.featureChannels();
                                   const std::ptrdiff_t pixels = images.source.width() * images.source.height();
                                   const auto& mask = masks[i]->mask;
                                   for (std::ptrdiff_t p = 0; p < pixels; ++p) {
                                       const float* g = images.g.data() + p * images.g.stride();
                                       float* o = images.out.data() + p * images.out.stride();
                                       // Applies the forward factor to the gradient: with a
                                       // probability of 0.8 a kept value is multiplied by 1.25,
                                       // and a dropped one passes nothing back.
                                       for (std::ptrdiff_t c = 0; c < C; ++c)
                                           o[c] = mask[std::size_t(p * C + c)] ? g[c] * scale : 0.0f;
                                   }
                               });
}

// ---- padding and channel pieces -------------------------------------------------------

NNPadGradient::NNPadGradient(std::shared_ptr<ComputeDevice> device, NNOffset paddingSizeBefore)
    : NNCNNGradientKernel(std::move(device)), before_(paddingSizeBefore) {}

// Cuts the source's rectangle out of the gradient of the padded image. What arrives on the border
// is discarded, as it goes to no source pixel.
ImageBatch NNPadGradient::encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& gradients,
                                      const ImageBatch& sources, const StateBatch&) {
    // The gradient may be larger than the source plus the padding before it; the rest is the
    // padding after it, whose size is not needed.
    for (std::size_t i = 0; i < gradients.size(); ++i)
        PLATFORM_ASSERT(gradients[i]->width() >= sources[i]->width() + before_.x &&
                        gradients[i]->height() >= sources[i]->height() + before_.y &&
                        gradients[i]->featureChannels() >= sources[i]->featureChannels() + before_.z);
    return encodeGradientBatch(
        *this, commandBuffer, gradients, sources, [before = before_](std::size_t, const GradientImages& images) {
            const std::ptrdiff_t W = images.source.width(), C = images.source.featureChannels();
            for (std::ptrdiff_t y = 0; y < images.source.height(); ++y)
                for (std::ptrdiff_t x = 0; x < W; ++x) {
                    // Rows are as wide as the padded image. With a gradient width of 6 and a
                    // padding of 1 in x and y, source pixel (0, 0) reads pixel 1·6 + 1 = 7. The z
                    // part then skips the channels padded in front.
                    const float* g = images.g.data() +
                                     ((y + before.y) * images.gradient.width() + x + before.x) * images.g.stride() +
                                     before.z;
                    std::memcpy(images.out.data() + (y * W + x) * images.out.stride(), g,
                                std::size_t(C) * sizeof(float));
                }
        });
}

// The offset is the channel of the incoming gradient at which the source's own channels begin.
NNChannelSliceGradient::NNChannelSliceGradient(std::shared_ptr<ComputeDevice> device, std::ptrdiff_t channelOffset)
    : NNCNNGradientKernel(std::move(device)), channelOffset_(channelOffset) {
    PLATFORM_ASSERT(channelOffset >= 0);
}

// Serves a source whose channels are a consecutive range of a wider image. With an offset of 8 and
// 4 source channels, channels 8 to 11 of the gradient become channels 0 to 3 of the result.
ImageBatch NNChannelSliceGradient::encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& gradients,
                                               const ImageBatch& sources, const StateBatch&) {
    for (std::size_t i = 0; i < gradients.size(); ++i)
        PLATFORM_ASSERT(gradients[i]->width() == sources[i]->width() &&
                        gradients[i]->height() == sources[i]->height() &&
                        gradients[i]->featureChannels() >= channelOffset_ + sources[i]->featureChannels());
    return encodeGradientBatch(
        *this, commandBuffer, gradients, sources, [offset = channelOffset_](std::size_t, const GradientImages& images) {
            const std::ptrdiff_t C = images.source.featureChannels();
            const std::ptrdiff_t pixels = images.source.width() * images.source.height();
            // Both images have the same pixels but can have different strides, so the pixel starts
            // are computed separately.
            for (std::ptrdiff_t p = 0; p < pixels; ++p)
                std::memcpy(images.out.data() + p * images.out.stride(),
                            images.g.data() + p * images.g.stride() + offset, std::size_t(C) * sizeof(float));
        });
}

// ---- addition --------------------------------------------------------------------

NNCNNAdd::NNCNNAdd(std::shared_ptr<ComputeDevice> device) : NNKernel(std::move(device)) {}

// Adds any number of batches image by image and returns new images. The addends are not changed,
// and a single batch gives a plain copy.
ImageBatch NNCNNAdd::encodeBatch(CommandBuffer& commandBuffer, const std::vector<ImageBatch>& addends) {
    PLATFORM_ASSERT(!addends.empty() && !addends.front().empty());
    const ImageBatch& first = addends.front();
    for (const auto& batch : addends) {
        PLATFORM_ASSERT(batch.size() == first.size());
        // Images are compared with the one at the same index in the first batch, while the results
        // take their shape from its first image. The images within a batch therefore need one
        // shape too.
        for (std::size_t i = 0; i < batch.size(); ++i) {
            batch[i]->willBeRead();
            PLATFORM_ASSERT(batch[i]->width() == first[i]->width() && batch[i]->height() == first[i]->height() &&
                            batch[i]->featureChannels() == first[i]->featureChannels());
        }
    }
    const NNImage& s = *first.front();
    ImageBatch results = allocator_->imageBatch(
        commandBuffer,
        ImageDescriptor::make(ImageFeatureChannelFormat::float32, s.width(), s.height(), s.featureChannels()), this,
        first.size());
    commandBuffer.encode([addends, results] {
        for (std::size_t i = 0; i < results.size(); ++i) {
            FloatPixelsTarget out(*results[i]);
            const std::size_t n = std::size_t(results[i]->elementsPerImage());
            // The loop below adds the first addend like the others, so the target must start at
            // zero.
            std::fill(out.data(), out.data() + n, 0.0f);
            for (const auto& batch : addends) {
                const FloatPixels in(*batch[i]);
                // Equal shapes make the storage match element by element, so no pixel or channel
                // positions are needed.
                for (std::size_t k = 0; k < n; ++k) out.data()[k] += in.data()[k];
            }
            out.commit();
        }
    });
    // Lowers the count once for each batch in the list, matching the announcements above. A batch
    // that is added to itself is counted twice in both places.
    for (const auto& batch : addends) imageBatchIncrementReadCount(batch, -1);
    return results;
}

ImageBatch NNCNNAdd::encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& primary, const ImageBatch& secondary,
                                 StateBatch& destinationStates, bool) {
    // The gradient of a sum depends on no forward values, so an empty list is handed back and old
    // entries of the caller's list are removed.
    destinationStates.clear();
    return encodeBatch(commandBuffer, std::vector<ImageBatch>{primary, secondary});
}

NNCNNAddGradient::NNCNNAddGradient(std::shared_ptr<ComputeDevice> device, bool isSecondarySourceFilter)
    : NNCNNGradientKernel(std::move(device)), secondary_(isSecondarySourceFilter) {}

// An addend enters a sum with factor 1, so its gradient is the incoming one unchanged, whichever
// addend it is. The result is a copy, and the two branches do not share an image.
ImageBatch NNCNNAddGradient::encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& gradients,
                                         const ImageBatch& sources, const StateBatch&) {
    for (std::size_t i = 0; i < gradients.size(); ++i)
        PLATFORM_ASSERT(gradients[i]->width() == sources[i]->width() &&
                        gradients[i]->height() == sources[i]->height() &&
                        gradients[i]->featureChannels() == sources[i]->featureChannels());
    return encodeGradientBatch(*this, commandBuffer, gradients, sources, [](std::size_t, const GradientImages& images) {
        std::memcpy(images.out.data(), images.g.data(), std::size_t(images.source.elementsPerImage()) * sizeof(float));
    });
}

// ---- slices and initial gradients ----------------------------------------------------------

NNSlice::NNSlice(std::shared_ptr<ComputeDevice> device) : NNCNNKernel(std::move(device)) {
    // Starts the region at the first pixel and channel until the caller sets another offset.
    setOffset({0, 0, 0});
}

void NNSlice::encodeKernel(CommandBuffer& commandBuffer, const ImageBatch& sources, const ImageBatch& destinations,
                           const StateBatch&) {
    // Read at recording time, so a later change of the offset does not affect this command.
    const NNOffset o = offset();
    // The destination decides how much is copied and the offset where it begins; the region must
    // lie inside the source in x, y and channels. An offset of (2, 0, 4) with a 3 × 3 destination
    // of 4 channels takes columns 2 to 4 and channels 4 to 7.
    for (std::size_t i = 0; i < sources.size(); ++i)
        PLATFORM_ASSERT(o.x >= 0 && o.y >= 0 && o.z >= 0 && o.x + destinations[i]->width() <= sources[i]->width() &&
                        o.y + destinations[i]->height() <= sources[i]->height() &&
                        o.z + destinations[i]->featureChannels() <= sources[i]->featureChannels());
    commandBuffer.encode([sources, destinations, o] {
        for (std::size_t i = 0; i < sources.size(); ++i) {
            const FloatPixels in(*sources[i]);
            FloatPixelsTarget out(*destinations[i]);
            const NNImage& s = *sources[i];
            const NNImage& d = *destinations[i];
            for (std::ptrdiff_t y = 0; y < d.height(); ++y)
                for (std::ptrdiff_t x = 0; x < d.width(); ++x) {
                    float* target = out.data() + (y * d.width() + x) * out.stride();
                    // The pixel index uses the source's width and stride, unlike the target above;
                    // o.z is added after the multiplication because it counts channels within a
                    // pixel.
                    std::memcpy(target, in.data() + ((y + o.y) * s.width() + x + o.x) * in.stride() + o.z,
                                std::size_t(d.featureChannels()) * sizeof(float));
                    std::fill(target + d.featureChannels(), target + out.stride(), 0.0f);
                }
            out.commit();
        }
    });
}

NNInitialGradient::NNInitialGradient(std::shared_ptr<ComputeDevice> device) : NNCNNKernel(std::move(device)) {}

// Writes 1 into the channels of each pixel, the gradient of a sum of values with respect to each
// of them. The pixels of the sources are not read, just their shape.
void NNInitialGradient::encodeKernel(CommandBuffer& commandBuffer, const ImageBatch& sources,
                                     const ImageBatch& destinations, const StateBatch&) {
    for (std::size_t i = 0; i < sources.size(); ++i)
        PLATFORM_ASSERT(destinations[i]->width() == sources[i]->width() &&
                        destinations[i]->height() == sources[i]->height());
    commandBuffer.encode([sources, destinations] {
        for (std::size_t i = 0; i < destinations.size(); ++i) {
            FloatPixelsTarget out(*destinations[i]);
            const std::ptrdiff_t C = sources[i]->featureChannels();
            const std::ptrdiff_t pixels = destinations[i]->width() * destinations[i]->height();
            for (std::ptrdiff_t p = 0; p < pixels; ++p) {
                float* o = out.data() + p * out.stride();
                // The ones stop at the last real channel and zeros fill the rest of the pixel, so
                // kernels that work on whole storage, like the sum above, find no stray values
                // there.
                std::fill(o, o + C, 1.0f);
                std::fill(o + C, o + out.stride(), 0.0f);
            }
            out.commit();
        }
    });
}

}  // namespace ZOLTMIR
