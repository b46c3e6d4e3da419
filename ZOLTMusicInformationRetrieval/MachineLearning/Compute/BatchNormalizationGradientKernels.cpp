/*
 * Computes the batch statistics and the gradients of batch normalisation on CPU threads. Each
 * encodeBatch checks its images while encoding and leaves the arithmetic to a closure on the
 * command buffer, and the kernels meet in one shared NNCNNBatchNormalizationState. The order
 * matters: the statistics kernel writes mean and variance, the forward normalisation then reads
 * them and adds γ, β and ε, and only after that can the gradient kernels run. All the summing goes
 * through channelSums, and both gradient kernels get dγ and dβ from parameterGradients.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/BatchNormalizationGradientKernels.h"

#include <cmath>
#include <mutex>
#include <vector>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/GradientKernels.h"

namespace ZOLTMIR {

namespace {

// Runs while encoding, so a wrong batch stops here and not inside the encoded work. A batch must
// be non-empty, and each entry must hold exactly one image with the state's channel count.
void checkImages(const ImageBatch& images, std::ptrdiff_t channels) {
    PLATFORM_ASSERT(!images.empty());
    for (const auto& image : images) {
        PLATFORM_ASSERT(image && image->numberOfImages() == 1);
        if (image->featureChannels() != channels) PLATFORM_FATAL("a batch normalisation of other channels");
        image->willBeRead();
    }
}

// Per-channel sums over every pixel of every image, in double precision: body(pixel
// values of the first batch, of the second (or null), sums) for each pixel.
template <class Body>
std::vector<double> channelSums(const ComputeDevice& device, const ImageBatch& first, const ImageBatch* second,
                                std::size_t sumsPerChannel, std::ptrdiff_t channels, Body body) {
    // One flat vector holds all the sums; the bodies place sum j of channel c at j * channels + c.
    // With 2 sums and 3 channels, entries 0 to 2 are the first sum and 3 to 5 the second.
    const std::size_t width = sumsPerChannel * std::size_t(channels);
    std::vector<double> total(width, 0.0);
    for (std::size_t n = 0; n < first.size(); ++n) {
        const FloatPixels a(*first[n]);
        std::optional<FloatPixels> b;
        // The second batch is walked with the first one's pixel index, so its image n must have
        // the size of image n of the first.
        if (second) b.emplace(*(*second)[n]);
        const std::size_t pixels = std::size_t(first[n]->width() * first[n]->height());
        // Partial sums of fixed shares of the pixels, added in share order: the same sums
        // from run to run.
        const std::size_t shares = std::max<std::size_t>(
            1, std::min<std::size_t>(device.threadCount(),
                                     pixels / ComputeDevice::grainForCost(4.0 * double(channels * sumsPerChannel))));
        // A vector per share lets the threads add without a lock.
        std::vector<std::vector<double>> partial(shares, std::vector<double>(width, 0.0));
        device.parallelFor(shares, 1, [&](std::size_t firstShare, std::size_t lastShare) {
            for (std::size_t share = firstShare; share < lastShare; ++share) {
                double* sums = partial[share].data();
                // The integer bounds cover each pixel exactly once even when the division leaves a
                // remainder: 10 pixels in 3 shares give 0 to 3, 3 to 6 and 6 to 10, upper ends
                // excluded.
                for (std::size_t p = pixels * share / shares; p < pixels * (share + 1) / shares; ++p)
                    body(a.data() + p * std::size_t(a.stride()), b ? b->data() + p * std::size_t(b->stride()) : nullptr,
                         sums);
            }
        });
        for (const auto& sums : partial)
            for (std::size_t k = 0; k < width; ++k) total[k] += sums[k];
    }
    return total;
}

// The M of the formulas: pixels over the whole batch, without the channel count, since each
// channel has its own sums. Two images of 8 × 4 give 64.
std::size_t valueCount(const ImageBatch& images) {
    std::size_t count = 0;
    for (const auto& image : images) count += std::size_t(image->width() * image->height());
    return count;
}

// dγ and dβ (per channel, in that order in one vector of 2C) of the batch.
std::vector<double> parameterGradients(const ComputeDevice& device, const ImageBatch& gradients,
                                       const ImageBatch& sources, const NNCNNBatchNormalizationState& state,
                                       const std::optional<NNNeuronDescriptor>& neuron) {
    const std::ptrdiff_t C = state.featureChannels();
    // Mean, variance, γ, β and ε all come from the state, not from the kernel's current
    // parameters, so the gradient belongs to the forward pass that filled the state.
    std::vector<float> mean(state.mean()->floats(), state.mean()->floats() + C);
    std::vector<float> inverse(static_cast<std::size_t>(C));
    for (std::ptrdiff_t c = 0; c < C; ++c)
        inverse[std::size_t(c)] = 1.0f / std::sqrt(state.variance()->floats()[c] + state.epsilon());
    const float* gamma = state.gamma()->floats();
    const float* beta = state.beta()->floats();
    // The gradients go in as the first batch and the sources as the second, which fixes the order
    // of dy and x in the body.
    auto sums = channelSums(device, gradients, &sources, 2, C, [&](const float* dy, const float* x, double* s) {
        // Scratch space kept per thread, so that there is no allocation for each pixel. It
        // outlives the call and may have been sized for another channel count, hence the resize
        // each time.
        thread_local std::vector<float> pre, derivative;
        if (neuron) {
            pre.resize(std::size_t(C));
            derivative.resize(std::size_t(C));
            // The state keeps no values from before the neuron, so they are computed again from x;
            // the derivative has to be taken at the neuron's input.
            for (std::ptrdiff_t c = 0; c < C; ++c)
                pre[std::size_t(c)] = gamma[c] * (x[c] - mean[std::size_t(c)]) * inverse[std::size_t(c)] + beta[c];
            neuronDerivative(*neuron, pre.data(), derivative.data(), std::size_t(C));
        }
        // dγ goes into the first C entries and dβ into the second C. With dy = 2, x = 5, mean 3
        // and inverse 0.5, x̂ is 1, so both sums grow by 2.
        for (std::ptrdiff_t c = 0; c < C; ++c) {
            const float g = neuron ? dy[c] * derivative[std::size_t(c)] : dy[c];
            s[C + c] += g;
            s[c] += double(g) * (x[c] - mean[std::size_t(c)]) * inverse[std::size_t(c)];
        }
    });
    return sums;
}

// An identity neuron has derivative 1, so dropping it changes no result and spares the gradient
// loops the recomputation of its input for each pixel.
std::optional<NNNeuronDescriptor> nonIdentity(std::optional<NNNeuronDescriptor> neuron) {
    if (neuron && isIdentity(*neuron)) return std::nullopt;
    return neuron;
}

}  // namespace

NNCNNBatchNormalizationStatistics::NNCNNBatchNormalizationStatistics(std::shared_ptr<ComputeDevice> device)
    : NNKernel(std::move(device)) {}

void NNCNNBatchNormalizationStatistics::encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& sources,
                                                    const std::shared_ptr<NNCNNBatchNormalizationState>& state) {
    PLATFORM_ASSERT(state != nullptr);
    checkImages(sources, state->featureChannels());
    commandBuffer.encode([sources, state, device = device()] {
        const std::ptrdiff_t C = state->featureChannels();
        // Shifted by the first pixel's values, so that large means lose no precision.
        std::vector<float> shift(sources.front()->featureChannels());
        {
            const FloatPixels first(*sources.front());
            std::copy(first.data(), first.data() + C, shift.begin());
        }
        // The first C sums are of the shifted values, the second C of their squares. Subtracting a
        // constant leaves the variance as it is, so only the mean needs the shift added back.
        auto sums = channelSums(*device, sources, nullptr, 2, C, [&](const float* x, const float*, double* s) {
            for (std::ptrdiff_t c = 0; c < C; ++c) {
                const double d = double(x[c]) - shift[std::size_t(c)];
                s[c] += d;
                s[C + c] += d * d;
            }
        });
        const double M = double(valueCount(sources));
        for (std::ptrdiff_t c = 0; c < C; ++c) {
            // Values 1001 and 1003 with shift 1001 give d = 0 and 2, sums 2 and 4, and M = 2: m is
            // 1, the mean 1002 and the variance 4/2 − 1 = 1.
            const double m = sums[std::size_t(c)] / M;
            state->mean()->floats()[c] = float(m + shift[std::size_t(c)]);
            // Rounding can take the difference slightly below zero for a nearly constant channel;
            // the clamp keeps a negative variance away from the later square root.
            state->variance()->floats()[c] = float(std::max(0.0, sums[std::size_t(C + c)] / M - m * m));
        }
    });
    // Lowered once the closure has its own copy of the batch.
    imageBatchIncrementReadCount(sources, -1);
}

NNCNNBatchNormalizationStatisticsGradient::NNCNNBatchNormalizationStatisticsGradient(
    std::shared_ptr<ComputeDevice> device, std::optional<NNNeuronDescriptor> fusedNeuron)
    : NNKernel(std::move(device)), neuron_(nonIdentity(fusedNeuron)) {}

void NNCNNBatchNormalizationStatisticsGradient::encodeBatch(
    CommandBuffer& commandBuffer, const ImageBatch& gradients, const ImageBatch& sources,
    const std::shared_ptr<NNCNNBatchNormalizationState>& state) {
    PLATFORM_ASSERT(state != nullptr && gradients.size() <= sources.size());
    // There may be fewer gradients than sources; gradient n belongs to source n, and the sources
    // past the last gradient are neither checked, summed nor counted as read.
    const ImageBatch used(sources.begin(), sources.begin() + std::ptrdiff_t(gradients.size()));
    checkImages(gradients, state->featureChannels());
    checkImages(used, state->featureChannels());
    commandBuffer.encode([gradients, used, state, neuron = neuron_, device = device()] {
        const auto sums = parameterGradients(*device, gradients, used, *state, neuron);
        const std::ptrdiff_t C = state->featureChannels();
        for (std::ptrdiff_t c = 0; c < C; ++c) {
            // Stored as sums over the batch, not divided by the number of pixels.
            state->gradientForGamma()->floats()[c] = float(sums[std::size_t(c)]);
            state->gradientForBeta()->floats()[c] = float(sums[std::size_t(C + c)]);
        }
    });
    imageBatchIncrementReadCount(gradients, -1);
    imageBatchIncrementReadCount(used, -1);
}

NNCNNBatchNormalizationGradient::NNCNNBatchNormalizationGradient(std::shared_ptr<ComputeDevice> device,
                                                                 std::optional<NNNeuronDescriptor> fusedNeuron)
    : NNCNNGradientKernel(std::move(device)), neuron_(nonIdentity(fusedNeuron)) {}

ImageBatch NNCNNBatchNormalizationGradient::encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& gradients,
                                                        const ImageBatch& sources, const StateBatch& states) {
    PLATFORM_ASSERT(!gradients.empty() && !states.empty());
    // Only the first state is looked at, which is enough because the forward pass repeats one
    // shared state for every image.
    auto state = std::dynamic_pointer_cast<NNCNNBatchNormalizationState>(states.front());
    if (!state) PLATFORM_FATAL("a batch-normalisation gradient needs the state of its forward pass");
    // All destinations take the size of the first source, so this overload needs sources of one
    // size; the overload it calls asserts that each destination matches its own source.
    const NNImage& first = *sources.front();
    const auto descriptor = ImageDescriptor::make(ImageFeatureChannelFormat::float32, first.width(), first.height(),
                                                  first.featureChannels());
    ImageBatch results = destinationImageAllocator()->imageBatch(commandBuffer, descriptor, this, gradients.size());
    encodeBatch(commandBuffer, gradients, sources, state, results);
    return results;
}

void NNCNNBatchNormalizationGradient::encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& gradients,
                                                  const ImageBatch& sources,
                                                  const std::shared_ptr<NNCNNBatchNormalizationState>& state,
                                                  const ImageBatch& destinations) {
    PLATFORM_ASSERT(state != nullptr && gradients.size() <= sources.size() && destinations.size() == gradients.size());
    const ImageBatch used(sources.begin(), sources.begin() + std::ptrdiff_t(gradients.size()));
    checkImages(gradients, state->featureChannels());
    checkImages(used, state->featureChannels());
    for (std::size_t n = 0; n < destinations.size(); ++n) {
        destinations[n]->willBeWritten();
        PLATFORM_ASSERT(destinations[n]->width() == used[n]->width() &&
                        destinations[n]->height() == used[n]->height() &&
                        destinations[n]->featureChannels() == used[n]->featureChannels());
    }
    commandBuffer.encode([gradients, used, destinations, state, neuron = neuron_, device = device()] {
        const std::ptrdiff_t C = state->featureChannels();
        // Computed here from the images and not read from the state's gradient buffers, so this
        // kernel does not depend on the statistics gradient having run.
        const auto sums = parameterGradients(*device, gradients, used, *state, neuron);
        const double M = double(valueCount(used));
        std::vector<float> mean(state->mean()->floats(), state->mean()->floats() + C), inverse, scale, meanG, meanGX;
        for (std::ptrdiff_t c = 0; c < C; ++c) {
            const float inv = 1.0f / std::sqrt(state->variance()->floats()[c] + state->epsilon());
            inverse.push_back(inv);
            scale.push_back(state->gamma()->floats()[c] * inv);
            // The batch means of dy·x̂ and dy. They carry the influence each input has on the
            // others through the shared mean and variance.
            meanGX.push_back(float(sums[std::size_t(c)] / M));
            meanG.push_back(float(sums[std::size_t(C + c)] / M));
        }
        const float* gamma = state->gamma()->floats();
        const float* beta = state->beta()->floats();
        for (std::size_t n = 0; n < gradients.size(); ++n) {
            const FloatPixels dy(*gradients[n]), x(*used[n]);
            FloatPixelsTarget out(*destinations[n]);
            const std::size_t pixels = std::size_t(used[n]->width() * used[n]->height());
            device->parallelFor(
                pixels, ComputeDevice::grainForCost(8.0 * double(C)), [&](std::size_t begin, std::size_t end) {
                    std::vector<float> pre(static_cast<std::size_t>(C)), derivative(static_cast<std::size_t>(C));
                    for (std::size_t p = begin; p < end; ++p) {
                        const float* g = dy.data() + p * std::size_t(dy.stride());
                        const float* v = x.data() + p * std::size_t(x.stride());
                        float* o = out.data() + p * std::size_t(out.stride());
                        if (neuron) {
                            for (std::ptrdiff_t c = 0; c < C; ++c)
                                pre[std::size_t(c)] =
                                    gamma[c] * (v[c] - mean[std::size_t(c)]) * inverse[std::size_t(c)] + beta[c];
                            neuronDerivative(*neuron, pre.data(), derivative.data(), pre.size());
                        }
                        // Take γ = 1, ε = 0 and inputs 1 and 3: mean 2, variance 1, x̂ = −1 and 1.
                        // Gradients 1 and 0 give meanG 0.5 and meanGX −0.5, and both outputs are
                        // 0, as they must be: two distinct values always normalise to −1 and 1, so
                        // small changes of the input do not alter the result.
                        for (std::ptrdiff_t c = 0; c < C; ++c) {
                            const std::size_t k = std::size_t(c);
                            const float d = neuron ? g[c] * derivative[k] : g[c];
                            const float xhat = (v[c] - mean[k]) * inverse[k];
                            o[c] = scale[k] * (d - meanG[k] - xhat * meanGX[k]);
                        }
                        // A pixel's stride can exceed its channel count; the padding is zeroed so
                        // that no stale values stay in it.
                        std::fill(o + C, o + out.stride(), 0.0f);
                    }
                });
            out.commit();
        }
    });
    imageBatchIncrementReadCount(gradients, -1);
    imageBatchIncrementReadCount(used, -1);
}

}  // namespace ZOLTMIR
