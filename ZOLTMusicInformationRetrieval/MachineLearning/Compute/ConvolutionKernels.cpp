/*
 * Computes a convolution on the CPU: each destination value is the dot product of a weight row
 * with a window of source pixels, plus a bias and an optional fused neuron. Weights are copied
 * from a data source or a state into a mutex-guarded parameter block that the kernel shares with
 * its encoded work. encodeKernel checks the batch, freezes the kernel's settings into one
 * Geometry, records that geometry in any gradient states, and encodes a closure that snapshots the
 * weights and convolves blocks of rows. Weights must be available when encodeKernel is called,
 * otherwise the whole batch fails. The fully connected variant reuses all of this and changes only
 * the padding, the output size and the offset.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/ConvolutionKernels.h"

#include <algorithm>
#include <cstring>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/Vectors/BLAS.h"

namespace ZOLTMIR {

// All four sizes must be at least 1. Stride and groups aren't parameters here, so they keep the
// descriptor's defaults until the caller changes them.
std::shared_ptr<NNConvolutionDescriptor> NNConvolutionDescriptor::make(std::ptrdiff_t kernelWidth,
                                                                       std::ptrdiff_t kernelHeight,
                                                                       std::ptrdiff_t inputFeatureChannels,
                                                                       std::ptrdiff_t outputFeatureChannels,
                                                                       std::optional<NNNeuronDescriptor> neuron) {
    PLATFORM_ASSERT(kernelWidth >= 1 && kernelHeight >= 1 && inputFeatureChannels >= 1 && outputFeatureChannels >= 1);
    auto d = std::make_shared<NNConvolutionDescriptor>();
    d->kernelWidth = kernelWidth;
    d->kernelHeight = kernelHeight;
    d->inputFeatureChannels = inputFeatureChannels;
    d->outputFeatureChannels = outputFeatureChannels;
    d->fusedNeuronDescriptor = neuron;
    return d;
}

// Counts the floats in a weight array laid out as output, kernel row, kernel column, input
// channel, which is the order the convolution loops index. A 3 × 3 kernel from 32 to 64 channels
// gives 64 · 3 · 3 · 32 = 18432. The checked multiply stops a wrapped product from giving a count
// that is too small for the copies sized by it.
std::size_t NNConvolutionDescriptor::weightCount() const {
    std::size_t count = 1;
    for (std::ptrdiff_t f : {outputFeatureChannels, kernelHeight, kernelWidth, inputFeatureChannels}) {
        PLATFORM_ASSERT(f >= 0);
        if (__builtin_mul_overflow(count, std::size_t(f), &count)) PLATFORM_FATAL("convolution size overflows");
    }
    return count;
}

// The base class is built first and reads the descriptor through weights, so the pointer may only
// be moved afterwards. descriptor_ is then copied through dataSource_, which therefore has to be
// declared before it, because members are initialised in declaration order.
NNCNNConvolution::NNCNNConvolution(std::shared_ptr<ComputeDevice> device,
                                   std::shared_ptr<NNConvolutionDataSource> weights)
    : NNCNNKernel(std::move(device), weights->descriptor()->kernelWidth, weights->descriptor()->kernelHeight,
                  weights->descriptor()->strideInPixelsX, weights->descriptor()->strideInPixelsY),
      dataSource_(std::move(weights)),
      descriptor_(*dataSource_->descriptor()),
      parameters_(std::make_shared<Parameters>()) {
    // weightCount() and the window layout assume that every output channel reads every input
    // channel, which holds for a single group only.
    if (descriptor_.groups != 1) PLATFORM_FATAL("grouped convolutions are not supported");
    setLabel(dataSource_->label());
    loadFromDataSource();
}

// The lock is held for the whole load, so a pass taking its snapshot never sees weights from one
// load with biases from another.
void NNCNNConvolution::loadFromDataSource() {
    std::lock_guard lock(parameters_->mutex);
    // Cleared first, so that a failed load, or one without weights, leaves the kernel marked
    // unavailable even if it had weights before.
    parameters_->available = false;
    if (!dataSource_->load()) return;
    const float* w = dataSource_->weights();
    const float* b = dataSource_->biasTerms();
    if (w) {
        // The values are copied because purge() follows, after which the source's pointers are no
        // longer used.
        parameters_->weights.assign(w, w + descriptor_.weightCount());
        const std::size_t o = std::size_t(descriptor_.outputFeatureChannels);
        if (b) {
            parameters_->biases.assign(b, b + o);
        } else {
            // Missing biases become zeros, so the convolution can add a bias for every output
            // without testing for one.
            parameters_->biases.assign(o, 0.0f);
        }
        parameters_->available = true;
    }
    dataSource_->purge();
}

bool NNCNNConvolution::weightsAvailable() const {
    std::lock_guard lock(parameters_->mutex);
    return parameters_->available;
}

void NNCNNConvolution::reloadWeightsAndBiasesFromDataSource() {
    loadFromDataSource();
}

// The buffers' sizes are checked at the call, but the values are read inside the encoded closure.
// encodeKernel tests availability when it is called, so a kernel that had no weights becomes
// usable only once this closure has run.
void NNCNNConvolution::reloadWeightsAndBiases(CommandBuffer& commandBuffer,
                                              const std::shared_ptr<NNCNNConvolutionWeightsAndBiasesState>& state) {
    PLATFORM_ASSERT(state && state->weights());
    const std::size_t count = descriptor_.weightCount();
    const std::size_t outputs = std::size_t(descriptor_.outputFeatureChannels);
    // A buffer may be longer than needed; only its first count floats are read.
    PLATFORM_ASSERT(state->weights()->length() >= count * sizeof(float));
    if (state->biases()) PLATFORM_ASSERT(state->biases()->length() >= outputs * sizeof(float));
    // The closure holds the parameter block and the state by shared pointer and not the kernel
    // itself, so it stays valid if the kernel is destroyed first.
    commandBuffer.encode([parameters = parameters_, state, count, outputs] {
        std::lock_guard lock(parameters->mutex);
        parameters->weights.assign(state->weights()->floats(), state->weights()->floats() + count);
        if (state->biases()) {
            parameters->biases.assign(state->biases()->floats(), state->biases()->floats() + outputs);
        } else {
            parameters->biases.assign(outputs, 0.0f);
        }
        parameters->available = true;
    });
}

// Returns a copy made under the lock, so the caller can read it while a reload replaces the stored
// values.
std::vector<float> NNCNNConvolution::weightValues() const {
    std::lock_guard lock(parameters_->mutex);
    return parameters_->weights;
}

std::vector<float> NNCNNConvolution::biasValues() const {
    std::lock_guard lock(parameters_->mutex);
    return parameters_->biases;
}

namespace {

// The settings of one pass, copied by value into the encoded work. encodeKernel keeps the clip
// rectangle inside the destination and leaves neuron empty when it would be the identity, so the
// row functions need not check either.
struct Geometry {
    std::ptrdiff_t kw, kh, strideX, strideY;
    std::ptrdiff_t offsetX, offsetY;
    std::ptrdiff_t clipX, clipY, clipWidth, clipHeight;
    std::ptrdiff_t channelOffset;
    std::ptrdiff_t inputs, outputs;
    std::optional<NNNeuronDescriptor> neuron;
};

// Rows of im2col values: for each destination pixel of rows [y0, y1) and columns
// [x0, x1), the kh × kw × I source values of its window (zeros outside the source).
void gatherWindows(const Geometry& g, const FloatPixels& in, std::ptrdiff_t width, std::ptrdiff_t height,
                   std::ptrdiff_t y0, std::ptrdiff_t y1, std::ptrdiff_t x0, std::ptrdiff_t x1, float* columns) {
    const std::ptrdiff_t I = g.inputs;
    // K is the length of one window and also of one weight row, so each window becomes one row of
    // the matrix product's left side.
    const std::ptrdiff_t K = g.kh * g.kw * I;
    const std::ptrdiff_t stride = in.stride();
    float* out = columns;
    for (std::ptrdiff_t y = y0; y < y1; ++y) {
        // The first source row of the window. With kh = 3, strideY = 2 and zero offset and clip, y
        // = 4 gives 8 - 1 = 7, so rows 7 to 9 are read. An even kernel reaches one pixel further
        // before its centre than after it: kh = 4 covers -2 to +1.
        const std::ptrdiff_t sy0 = g.offsetY + (y - g.clipY) * g.strideY - g.kh / 2;
        for (std::ptrdiff_t x = x0; x < x1; ++x, out += K) {
            const std::ptrdiff_t sx0 = g.offsetX + (x - g.clipX) * g.strideX - g.kw / 2;
            // Kernel columns [kxa, kxb) fall inside the source. For kw = 3 and width = 5, sx0 = -1
            // gives [1, 3) and sx0 = 4 gives [0, 1). Using kxa as the lower bound of kxb keeps the
            // range from inverting when the window misses the source entirely: sx0 = -5 gives [3,
            // 3).
            const std::ptrdiff_t kxa = std::clamp<std::ptrdiff_t>(-sx0, 0, g.kw);
            const std::ptrdiff_t kxb = std::clamp<std::ptrdiff_t>(width - sx0, kxa, g.kw);
            for (std::ptrdiff_t ky = 0; ky < g.kh; ++ky) {
                float* row = out + ky * g.kw * I;
                const std::ptrdiff_t sy = sy0 + ky;
                if (sy < 0 || sy >= height || kxa == kxb) {
                    std::fill(row, row + g.kw * I, 0.0f);
                    continue;
                }
                // Every float of the window is written, either as zero or as a copy, because the
                // reused buffer still holds values from earlier blocks.
                std::fill(row, row + kxa * I, 0.0f);
                // sx0 may be negative, so this pointer is a base to index from kxa onwards and not
                // a place to read directly.
                const float* source = in.data() + (sy * width + sx0) * stride;
                if (stride == I) {
                    std::memcpy(row + kxa * I, source + kxa * I, std::size_t((kxb - kxa) * I) * sizeof(float));
                } else {
                    for (std::ptrdiff_t kx = kxa; kx < kxb; ++kx)
                        std::memcpy(row + kx * I, source + kx * stride, std::size_t(I) * sizeof(float));
                }
                std::fill(row + kxb * I, row + g.kw * I, 0.0f);
            }
        }
    }
}

// A kernel over one channel into one channel: a sum of shifted source rows, which beats
// a matrix product whose other side is a single column.
void convolveSingleChannelRows(const Geometry& g, const std::vector<float>& weights, float bias, const FloatPixels& in,
                               const NNImage& source, FloatPixelsTarget& out, const NNImage& destination,
                               std::ptrdiff_t y0, std::ptrdiff_t y1) {
    // Each row starts at the bias, then every weight adds its scaled source row, shifted by the
    // weight's column. Looping over weights outside and pixels inside leaves a simple inner loop
    // without bounds tests.
    const std::ptrdiff_t width = source.width(), height = source.height();
    const std::ptrdiff_t x0 = g.clipX, x1 = g.clipX + g.clipWidth;
    const std::ptrdiff_t ldc = out.stride(), ldi = in.stride();
    // Scratch space kept per thread, so concurrent blocks don't share it and later blocks reuse
    // its allocation.
    thread_local std::vector<float> row;
    row.resize(std::size_t(x1 - x0));
    for (std::ptrdiff_t y = y0; y < y1; ++y) {
        std::fill(row.begin(), row.end(), bias);
        const std::ptrdiff_t sy0 = g.offsetY + (y - g.clipY) * g.strideY - g.kh / 2;
        for (std::ptrdiff_t ky = 0; ky < g.kh; ++ky) {
            const std::ptrdiff_t sy = sy0 + ky;
            // Rows outside the source count as zeros, so they add nothing to the sum.
            if (sy < 0 || sy >= height) continue;
            const float* sourceRow = in.data() + sy * width * ldi;
            for (std::ptrdiff_t kx = 0; kx < g.kw; ++kx) {
                const float w = weights[std::size_t(ky * g.kw + kx)];
                // Destination columns whose source column lies inside the row.
                const std::ptrdiff_t first = g.offsetX - g.kw / 2 + kx - g.clipX * g.strideX;
                // Trims both ends so that the inner loops need no bounds test. With kw = 3, kx =
                // 0, strideX = 2, width = 5 and zero offset and clip, first is -1 and columns 0 to
                // 3 map to -1, 1, 3 and 5, so only columns 1 and 2 remain.
                std::ptrdiff_t xa = x0, xb = x1;
                while (xa < xb && first + xa * g.strideX < 0) ++xa;
                while (xb > xa && first + (xb - 1) * g.strideX >= width) --xb;
                // Shifted by x0 so that r is indexed by destination column, although row holds
                // only the clipped columns.
                float* r = row.data() - x0;
                if (g.strideX == 1 && ldi == 1) {
                    const float* s = sourceRow + first;
                    for (std::ptrdiff_t x = xa; x < xb; ++x) r[x] += w * s[x];
                } else {
                    for (std::ptrdiff_t x = xa; x < xb; ++x) r[x] += w * sourceRow[(first + x * g.strideX) * ldi];
                }
            }
        }
        // The neuron must wait until every weight has been added, since it applies to the finished
        // sum.
        if (g.neuron) applyNeuron(*g.neuron, row.data(), row.size());
        // One float is written per pixel at the channel offset; the pixel's other channels are
        // stepped over and keep their values.
        float* target = out.data() + (y * destination.width() + x0) * ldc + g.channelOffset;
        for (std::ptrdiff_t x = 0; x < x1 - x0; ++x) target[x * ldc] = row[std::size_t(x)];
    }
}

// Destination rows [y0, y1) of one image.
void convolveRows(const Geometry& g, const std::vector<float>& weights, const std::vector<float>& biases,
                  const FloatPixels& in, const NNImage& source, FloatPixelsTarget& out, const NNImage& destination,
                  std::ptrdiff_t y0, std::ptrdiff_t y1) {
    // Multiplies a matrix of windows (pixels × K) by the transposed weights (O × K), giving O
    // values per pixel. The output's leading dimension is the pixel stride, so the product lands
    // directly in the image at the channel offset.
    const std::ptrdiff_t I = g.inputs, O = g.outputs;
    const std::ptrdiff_t K = g.kh * g.kw * I;
    const std::ptrdiff_t width = destination.width();
    const std::ptrdiff_t x0 = g.clipX, x1 = g.clipX + g.clipWidth;
    const std::ptrdiff_t pixelsPerRow = x1 - x0;
    const std::ptrdiff_t ldc = out.stride();
    // Only when the clip spans the full width are the block's pixels contiguous in the
    // destination, so that a single product can cover several rows. Otherwise each row gets its
    // own product, which leaves pixels beside the clip untouched.
    const bool wholeRows = x0 == 0 && x1 == width;
    // A 1 × 1 kernel over the pixel itself reads the source pixels as they are.
    const bool direct = g.kw == 1 && g.kh == 1 && g.strideX == 1 && g.strideY == 1 && g.offsetX == 0 &&
                        g.offsetY == 0 && g.clipX == 0 && g.clipY == 0 && wholeRows && source.width() == width &&
                        y1 <= source.height();
    thread_local std::vector<float> columns;
    const float* a;
    std::ptrdiff_t lda;
    // Passing the source's stride as lda lets the product skip unused floats after each pixel's
    // channels. Indexing the source by y0 * width is valid because direct requires equal widths
    // and a clip that starts at row 0.
    if (direct) {
        a = in.data() + y0 * width * in.stride();
        lda = in.stride();
    } else {
        columns.resize(std::size_t((y1 - y0) * pixelsPerRow * K));
        gatherWindows(g, in, source.width(), source.height(), y0, y1, x0, x1, columns.data());
        a = columns.data();
        lda = K;
    }
    float* c0 = out.data() + (y0 * width + x0) * ldc + g.channelOffset;
    if (wholeRows) {
        // The zero beta makes the product overwrite the O channels, so the destination's earlier
        // contents don't matter.
        blas::sgemm(false, true, int((y1 - y0) * pixelsPerRow), int(O), int(K), 1.0f, a, int(lda), weights.data(),
                      int(K), 0.0f, c0, int(ldc));
    } else {
        for (std::ptrdiff_t y = y0; y < y1; ++y)
            blas::sgemm(false, true, int(pixelsPerRow), int(O), int(K), 1.0f, a + (y - y0) * pixelsPerRow * lda,
                          int(lda), weights.data(), int(K), 0.0f, out.data() + (y * width + x0) * ldc + g.channelOffset,
                          int(ldc));
    }
    const bool ownsAllChannels = g.channelOffset == 0 && O == destination.featureChannels();
    for (std::ptrdiff_t y = y0; y < y1; ++y) {
        float* pixel = out.data() + (y * width + x0) * ldc + g.channelOffset;
        for (std::ptrdiff_t x = 0; x < pixelsPerRow; ++x, pixel += ldc) {
            // The bias has to go in after the product, which overwrites, and before the neuron,
            // which expects the complete pre-activation.
            for (std::ptrdiff_t o = 0; o < O; ++o) pixel[o] += biases[std::size_t(o)];
            if (g.neuron) applyNeuron(*g.neuron, pixel, std::size_t(O));
            // When this kernel fills every channel, the floats from O up to the stride belong to
            // no channel and are zeroed. Otherwise they may hold another kernel's channels and
            // must be left alone.
            if (ownsAllChannels) std::fill(pixel + O, pixel + ldc, 0.0f);
        }
    }
}

}  // namespace

// Creates one state and repeats the pointer for each source, so the whole batch shares a single
// pair of gradient buffers. The biases get a buffer even if the data source supplies none.
StateBatch NNCNNConvolution::makeResultStates(CommandBuffer&, const ImageBatch& sources, const StateBatch&,
                                              const ImageBatch&, bool temporary) {
    const std::size_t weightBytes = descriptor_.weightCount() * sizeof(float);
    const std::size_t biasBytes = std::size_t(descriptor_.outputFeatureChannels) * sizeof(float);
    auto weights = device()->makeBuffer(weightBytes, ResourceOptions::storageModePrivate);
    auto biases = device()->makeBuffer(biasBytes, ResourceOptions::storageModePrivate);
    if (!weights || !biases) PLATFORM_FATAL("no memory for the gradients of a convolution");
    auto state = std::make_shared<NNCNNConvolutionGradientState>(temporary, std::move(weights), std::move(biases));
    return StateBatch(sources.size(), state);
}

void NNCNNConvolution::encodeKernel(CommandBuffer& commandBuffer, const ImageBatch& sources,
                                    const ImageBatch& destinations, const StateBatch& states) {
    // Tested when the pass is encoded, not when it runs. A failure covers every destination in the
    // batch, and no convolution is encoded.
    if (!weightsAvailable()) {
        failWithZeros(commandBuffer, destinations,
                      machineLearningError(MachineLearningErrorCode::weightsUnavailable,
                                           "The weights of \"" + label() + "\" could not be loaded."));
        return;
    }
    const std::ptrdiff_t I = descriptor_.inputFeatureChannels, O = descriptor_.outputFeatureChannels;
    const NNRegion clip = clipRect();
    // All images are checked before any work is encoded, so one that doesn't fit fails the batch
    // as a whole and never leaves it half convolved.
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const NNImage& s = *sources[i];
        const NNImage& d = *destinations[i];
        const unsigned method = padding()->paddingMethod();
        const bool tooSmall = padAxis(method, s.width(), kernelWidth(), strideInPixelsX()).size == 0 ||
                              padAxis(method, s.height(), kernelHeight(), strideInPixelsY()).size == 0;
        if (s.featureChannels() != I || tooSmall) {
            failWithZeros(commandBuffer, destinations,
                          machineLearningError(
                              MachineLearningErrorCode::shapeMismatch,
                              "An image of " + std::to_string(s.width()) + " x " + std::to_string(s.height()) + " x " +
                                  std::to_string(s.featureChannels()) + " does not fit \"" + label() + "\"."));
            return;
        }
        PLATFORM_ASSERT(destinationFeatureChannelOffset() + O <= d.featureChannels());
        // Equal destination sizes are required because the single Geometry below is clipped
        // against the first image and then used for all of them. The batch must therefore hold at
        // least one image.
        PLATFORM_ASSERT(d.width() == destinations.front()->width() && d.height() == destinations.front()->height());
    }
    const NNImage& first = *destinations.front();
    Geometry g;
    g.kw = kernelWidth();
    g.kh = kernelHeight();
    g.strideX = strideInPixelsX();
    g.strideY = strideInPixelsY();
    g.offsetX = offset().x;
    g.offsetY = offset().y;
    // The corner is clamped first, then the size to what remains. A clip with x = 10 and width =
    // 100 on an image 32 wide becomes columns 10 to 31, a width of 22. A clip beyond the image
    // ends up with zero size and no rows to compute.
    g.clipX = std::clamp<std::ptrdiff_t>(clip.x, 0, first.width());
    g.clipY = std::clamp<std::ptrdiff_t>(clip.y, 0, first.height());
    g.clipWidth = std::clamp<std::ptrdiff_t>(clip.width, 0, first.width() - g.clipX);
    g.clipHeight = std::clamp<std::ptrdiff_t>(clip.height, 0, first.height() - g.clipY);
    g.channelOffset = destinationFeatureChannelOffset();
    g.inputs = I;
    g.outputs = O;
    g.neuron = descriptor_.fusedNeuronDescriptor;
    // Dropping an identity neuron saves a call per pixel and also tells the backward pass that
    // there is none to differentiate.
    if (g.neuron && isIdentity(*g.neuron)) g.neuron.reset();

    // A training pass records its geometry, and below its weights, for the backward pass.
    std::vector<std::shared_ptr<NNConvolutionForwardRecord>> records;
    // States of other types are skipped, so the pass still runs with them but leaves no record
    // there.
    for (const auto& state : states) {
        auto gradientState = std::dynamic_pointer_cast<NNCNNConvolutionGradientState>(state);
        if (!gradientState) continue;
        auto& r = *gradientState->forwardRecord();
        r.kernelWidth = g.kw;
        r.kernelHeight = g.kh;
        r.strideX = g.strideX;
        r.strideY = g.strideY;
        r.offsetX = g.offsetX;
        r.offsetY = g.offsetY;
        r.clipX = g.clipX;
        r.clipY = g.clipY;
        r.clipWidth = g.clipWidth;
        r.clipHeight = g.clipHeight;
        r.destinationWidth = first.width();
        r.destinationHeight = first.height();
        r.destinationChannelOffset = g.channelOffset;
        r.inputs = I;
        r.outputs = O;
        r.neuron = g.neuron;
        // Images that share a state sit next to each other in a batch from makeResultStates, so
        // comparing with the last entry is enough. A repeat further apart would only be given the
        // same weights twice.
        if (records.empty() || records.back() != gradientState->forwardRecord())
            records.push_back(gradientState->forwardRecord());
    }

    // Settings changed on the kernel after this point don't affect the pass, because the closure
    // holds copies of the geometry and shared parameters and doesn't capture the kernel.
    commandBuffer.encode([sources, destinations, g, parameters = parameters_, records, device = device()] {
        std::vector<float> weights, biases;
        {
            // Copying under the lock lets the convolution run without holding it, and a reload
            // during the pass can't mix old and new weights.
            std::lock_guard lock(parameters->mutex);
            weights = parameters->weights;
            biases = parameters->biases;
        }
        if (!records.empty()) {
            // All records share one immutable copy, so the backward pass uses exactly the weights
            // of this forward pass even if the kernel has since been reloaded.
            auto w = std::make_shared<const std::vector<float>>(weights);
            auto b = std::make_shared<const std::vector<float>>(biases);
            for (const auto& r : records) {
                r->weights = w;
                r->biases = b;
            }
        }
        const std::ptrdiff_t K = g.kh * g.kw * g.inputs;
        const std::ptrdiff_t rowCost = std::max<std::ptrdiff_t>(1, g.clipWidth * K);
        // Sizes a block so that its windows take about 65536 floats at most. With a clip width of
        // 64 and K = 3 · 3 · 16 = 144, a row costs 9216 and a block has 7 rows. A row above the
        // limit still forms a block of one, and the minimum cost of 1 prevents a division by zero
        // for an empty clip.
        const std::size_t rowsPerBlock = std::size_t(std::max<std::ptrdiff_t>(1, 65536 / rowCost));
        auto convolveImage = [&](std::size_t i, bool parallel) {
            const FloatPixels in(*sources[i]);
            FloatPixelsTarget out(*destinations[i]);
            const bool singleChannel = g.inputs == 1 && g.outputs == 1;
            auto rows = [&](std::size_t begin, std::size_t end) {
                for (std::size_t y = begin; y < end; y += rowsPerBlock) {
                    // Block indices count from the top of the clip rectangle, so clipY is added to
                    // get destination rows.
                    const std::ptrdiff_t y0 = g.clipY + std::ptrdiff_t(y);
                    const std::ptrdiff_t y1 = g.clipY + std::ptrdiff_t(std::min(end, y + rowsPerBlock));
                    if (singleChannel) {
                        convolveSingleChannelRows(g, weights, biases[0], in, *sources[i], out, *destinations[i], y0,
                                                  y1);
                    } else {
                        convolveRows(g, weights, biases, in, *sources[i], out, *destinations[i], y0, y1);
                    }
                }
            };
            if (parallel) {
                // rows captures locals by reference, so this relies on parallelFor returning only
                // after its blocks are done. Blocks cover separate destination rows and can write
                // without locking.
                device->parallelFor(std::size_t(g.clipHeight), rowsPerBlock, rows);
            } else {
                rows(0, std::size_t(g.clipHeight));
            }
            // Committed once per image, after all of its rows have been written.
            out.commit();
        };
        // Either images or rows are spread over the threads, never both. With 8 threads, a batch
        // of 32 runs whole images side by side, while a batch of 2 takes one image at a time and
        // splits its rows.
        if (sources.size() >= device->threadCount()) {
            // Computed in double, since the product of these sizes could overflow an integer for
            // large images.
            const double imageCost = double(g.clipWidth) * double(g.clipHeight) * double(K) * double(g.outputs);
            device->parallelFor(sources.size(), ComputeDevice::grainForCost(imageCost),
                                [&](std::size_t begin, std::size_t end) {
                                    for (std::size_t i = begin; i < end; ++i) convolveImage(i, false);
                                });
        } else {
            for (std::size_t i = 0; i < sources.size(); ++i) convolveImage(i, true);
        }
    });
}

NNCNNFullyConnected::NNCNNFullyConnected(std::shared_ptr<ComputeDevice> device,
                                         std::shared_ptr<NNConvolutionDataSource> weights)
    : NNCNNConvolution(std::move(device), std::move(weights)) {
    // With valid-only padding the kernel has to fit inside the source; encodeKernel's size check
    // reads this method and rejects smaller images.
    setPadding(NNDefaultPadding::make(paddingMethodSizeValidOnly));
}

// The kernel yields one pixel per image whatever the source's size; the other fields stay as the
// convolution computed them.
ImageDescriptor NNCNNFullyConnected::destinationImageDescriptor(const ImageBatch& sources, const StateBatch& states) {
    ImageDescriptor d = NNCNNConvolution::destinationImageDescriptor(sources, states);
    d.width = 1;
    d.height = 1;
    return d;
}

// Cancels the half-kernel shift in the window formula, so the single window starts at source pixel
// (0, 0). For a 7 × 7 kernel the offset is 3 and the window covers 3 - 3 = 0 to 6. The source's
// size plays no part.
NNOffset NNCNNFullyConnected::paddingOffset(const NNImage&) const {
    return {kernelWidth() / 2, kernelHeight() / 2, 0};
}

}  // namespace ZOLTMIR
