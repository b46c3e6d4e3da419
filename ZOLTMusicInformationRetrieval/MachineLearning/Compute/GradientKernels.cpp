/*
 * Turns the gradient of a layer's result into the gradient of its source, for neurons and
 * soft-max, by recomputing the local derivative from the forward source image. Both encodeBatch
 * methods hand a per-pixel callback to one shared helper, which checks the image pairs, allocates
 * the results, queues the work and lowers the read counts. That bookkeeping happens while
 * encoding; the arithmetic happens in the queued closure, which therefore owns copies of the
 * batches and the callback. The formulas in neuronDerivative mirror those of applyNeuron, so a
 * change to one function needs the matching change in the other.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/GradientKernels.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Platform/Assert.h"

namespace ZOLTMIR {

// Where a function has a kink, one side is chosen: at x = 0 reLU and eLU give 1 and absolute gives
// 0. d must be separate storage from x, and its old contents are not read.
void neuronDerivative(const NNNeuronDescriptor& neuron, const float* x, float* d, std::size_t n) {
    const float a = neuron.a, b = neuron.b;
    switch (neuron.neuronType) {
        case NeuronType::none:
            std::fill(d, d + n, 1.0f);
            return;
        case NeuronType::reLU:
            for (std::size_t i = 0; i < n; ++i) d[i] = x[i] >= 0.0f ? 1.0f : a;
            return;
        case NeuronType::linear:
            std::fill(d, d + n, a);
            return;
        case NeuronType::sigmoid:
            // The sigmoid is evaluated in d first, because its derivative s · (1 − s) needs only
            // the result: x = 0 gives s = 0.5 and a derivative of 0.25.
            std::copy(x, x + n, d);
            applyNeuron(neuron, d, n);
            for (std::size_t i = 0; i < n; ++i) d[i] = d[i] * (1.0f - d[i]);
            return;
        case NeuronType::tanH:
            for (std::size_t i = 0; i < n; ++i) {
                const float t = std::tanh(b * x[i]);
                d[i] = a * b * (1.0f - t * t);
            }
            return;
        case NeuronType::hardSigmoid:
            for (std::size_t i = 0; i < n; ++i) {
                const float y = a * x[i] + b;
                // Values on or beyond either clamp limit pass no gradient. With a = 0.2 and b =
                // 0.5, x = 1 gives y = 0.7 and derivative 0.2, while x = 3 gives y = 1.1 and
                // derivative 0.
                d[i] = y > 0.0f && y < 1.0f ? a : 0.0f;
            }
            return;
        case NeuronType::absolute:
            for (std::size_t i = 0; i < n; ++i) d[i] = x[i] > 0.0f ? 1.0f : x[i] < 0.0f ? -1.0f : 0.0f;
            return;
        case NeuronType::softPlus:
            for (std::size_t i = 0; i < n; ++i) d[i] = a * b / (1.0f + std::exp(-b * x[i]));
            return;
        case NeuronType::softSign:
            for (std::size_t i = 0; i < n; ++i) {
                const float s = 1.0f + std::fabs(x[i]);
                d[i] = 1.0f / (s * s);
            }
            return;
        case NeuronType::eLU:
            for (std::size_t i = 0; i < n; ++i) d[i] = x[i] >= 0.0f ? 1.0f : a * std::exp(x[i]);
            return;
    }
    // Each enumerator returns inside the switch, so only a value outside the enumeration gets
    // here.
    PLATFORM_FATAL("unknown neuron type");
}

namespace {

// Checks the pairs, allocates the results and lowers the read counts of both inputs.
template <class Body>
ImageBatch encodeGradient(NNCNNGradientKernel& kernel, CommandBuffer& commandBuffer, const ImageBatch& gradients,
                          const ImageBatch& sources, Body body) {
    // There may be more sources than gradients; gradient i then pairs with source i and the
    // surplus sources at the end are ignored.
    PLATFORM_ASSERT(!gradients.empty() && gradients.size() <= sources.size());
    for (std::size_t i = 0; i < gradients.size(); ++i) {
        const NNImage& g = *gradients[i];
        const NNImage& s = *sources[i];
        PLATFORM_ASSERT(g.width() == s.width() && g.height() == s.height() &&
                        g.featureChannels() == s.featureChannels());
        g.willBeRead();
        s.willBeRead();
    }
    const NNImage& first = *sources.front();
    // Results are float32 whatever format the inputs have, with the shape of the first source.
    const auto descriptor = ImageDescriptor::make(ImageFeatureChannelFormat::float32, first.width(), first.height(),
                                                  first.featureChannels());
    ImageBatch results =
        kernel.destinationImageAllocator()->imageBatch(commandBuffer, descriptor, &kernel, gradients.size());
    ImageBatch used(sources.begin(), sources.begin() + std::ptrdiff_t(gradients.size()));
    commandBuffer.encode([gradients, used, results, body] {
        for (std::size_t i = 0; i < gradients.size(); ++i) {
            const FloatPixels g(*gradients[i]);
            const FloatPixels x(*used[i]);
            FloatPixelsTarget out(*results[i]);
            const std::size_t pixels = std::size_t(used[i]->width() * used[i]->height());
            const std::size_t channels = std::size_t(used[i]->featureChannels());
            // Each image steps by its own stride, as the distance between pixels may differ from
            // the channel count. With 3 channels and a stride of 4, pixel 2 starts at value 8 and
            // the callback handles values 8 to 10.
            for (std::size_t p = 0; p < pixels; ++p)
                body(g.data() + p * std::size_t(g.stride()), x.data() + p * std::size_t(x.stride()),
                     out.data() + p * std::size_t(out.stride()), channels);
            out.commit();
        }
    });
    imageBatchIncrementReadCount(gradients, -1);
    // Only the sources that were paired are counted down: with 2 gradients and 3 sources, the
    // third source keeps its count.
    imageBatchIncrementReadCount(used, -1);
    return results;
}

}  // namespace

NNCNNNeuronGradient::NNCNNNeuronGradient(std::shared_ptr<ComputeDevice> device, const NNNeuronDescriptor& neuron)
    : NNCNNGradientKernel(std::move(device)), neuron_(neuron) {}

// The states are ignored, since the source image is enough to find the derivative. The callback
// captures the neuron by value, so the queued work does not refer back to this kernel. It writes
// f'(x) into the result and then scales that in place by the incoming gradient.
ImageBatch NNCNNNeuronGradient::encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& sourceGradients,
                                            const ImageBatch& sourceImages, const StateBatch&) {
    return encodeGradient(*this, commandBuffer, sourceGradients, sourceImages,
                          [neuron = neuron_](const float* g, const float* x, float* out, std::size_t n) {
                              neuronDerivative(neuron, x, out, n);
                              for (std::size_t c = 0; c < n; ++c) out[c] *= g[c];
                          });
}

NNCNNSoftMaxGradient::NNCNNSoftMaxGradient(std::shared_ptr<ComputeDevice> device)
    : NNCNNGradientKernel(std::move(device)) {}

ImageBatch NNCNNSoftMaxGradient::encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& sourceGradients,
                                             const ImageBatch& sourceImages, const StateBatch&) {
    return encodeGradient(*this, commandBuffer, sourceGradients, sourceImages,
                          [](const float* g, const float* x, float* out, std::size_t n) {
                              softMax(x, out, 1, n, n, n);
                              float dot = 0.0f;
                              // The dot product must be finished before the next loop overwrites
                              // the soft-max values held in out. With y = (0.5, 0.5) and g = (1,
                              // 0), dot is 0.5 and the result is (0.25, −0.25); the results of a
                              // pixel sum to zero up to rounding.
                              for (std::size_t c = 0; c < n; ++c) dot += g[c] * out[c];
                              for (std::size_t c = 0; c < n; ++c) out[c] *= g[c] - dot;
                          });
}

}  // namespace ZOLTMIR
