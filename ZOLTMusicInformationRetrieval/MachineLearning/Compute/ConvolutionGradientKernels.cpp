/*
 * Computes the backward pass of a convolution: from the gradient at its output it derives the
 * weight and bias gradients, summed over the images that share a state, and the gradient image for
 * its input. Encoding groups the images by state and appends one command, which checks each
 * forward record against the images and then runs backward() per image. That function works in two
 * passes: the first fills the weight sums and the per-window products, the second collects those
 * products into source pixels. Fixed shares and slots keep the sums repeatable for a given thread
 * count.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/ConvolutionGradientKernels.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/Vectors/BLAS.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/GradientKernels.h"

namespace ZOLTMIR {

// Held by shared_ptr from the kernel and from its encoded commands, so a command can run after the
// kernel is gone. The vectors are const and get replaced as a whole: whoever took a pointer keeps
// a consistent set of values across a reload.
struct NNCNNConvolutionGradient::Parameters {
    std::mutex mutex;
    std::shared_ptr<const std::vector<float>> weights, biases;
};

NNCNNConvolutionGradient::NNCNNConvolutionGradient(std::shared_ptr<ComputeDevice> device,
                                                   std::shared_ptr<NNConvolutionDataSource> weights)
    : NNCNNGradientKernel(std::move(device)),
      dataSource_(std::move(weights)),
      descriptor_(*dataSource_->descriptor()),
      padding_(NNDefaultPadding::make(paddingMethodSizeSame)),
      parameters_(std::make_shared<Parameters>()) {
    setLabel(dataSource_->label());
    // When loading fails or yields no weights, both pointers stay null. Nothing is reported here;
    // encodeBatch's command fails later if the forward record has no weights of its own either.
    if (dataSource_->load()) {
        if (const float* w = dataSource_->weights()) {
            parameters_->weights = std::make_shared<const std::vector<float>>(w, w + descriptor_.weightCount());
            const float* b = dataSource_->biasTerms();
            const std::size_t o = std::size_t(descriptor_.outputFeatureChannels);
            // Missing biases become zeros, so later code can add them without a special case.
            parameters_->biases = std::make_shared<const std::vector<float>>(b ? std::vector<float>(b, b + o)
                                                                               : std::vector<float>(o, 0.0f));
        }
        // The values were copied above, so the data source can drop its own.
        dataSource_->purge();
    }
}

// Takes new weights from a state as a command, not at once: the buffers are read when the command
// runs, so results that earlier commands write into them are picked up. Gradient commands encoded
// before this one still see the old weights.
void NNCNNConvolutionGradient::reloadWeightsAndBiases(
    CommandBuffer& commandBuffer, const std::shared_ptr<NNCNNConvolutionWeightsAndBiasesState>& state) {
    PLATFORM_ASSERT(state && state->weights());
    const std::size_t count = descriptor_.weightCount(), outputs = std::size_t(descriptor_.outputFeatureChannels);
    // Checked while encoding, as the command copies `count` floats without looking at the length
    // again.
    PLATFORM_ASSERT(state->weights()->length() >= count * sizeof(float));
    commandBuffer.encode([parameters = parameters_, state, count, outputs] {
        auto w =
            std::make_shared<const std::vector<float>>(state->weights()->floats(), state->weights()->floats() + count);
        auto b = std::make_shared<const std::vector<float>>(
            state->biases() ? std::vector<float>(state->biases()->floats(), state->biases()->floats() + outputs)
                            : std::vector<float>(outputs, 0.0f));
        // The copies are made before the lock is taken, so it covers only the two pointer swaps
        // and a reader sees weights and biases of the same load.
        std::lock_guard lock(parameters->mutex);
        parameters->weights = std::move(w);
        parameters->biases = std::move(b);
    });
}

// Allocates the results and passes on to the overload that does the work. All results take their
// size from the first source image, so the images of a batch must agree in size and channels; the
// other overload asserts this for each one.
ImageBatch NNCNNConvolutionGradient::encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& sourceGradients,
                                                 const ImageBatch& sourceImages, const StateBatch& gradientStates) {
    PLATFORM_ASSERT(!sourceGradients.empty() && sourceImages.size() >= sourceGradients.size());
    const NNImage& first = *sourceImages.front();
    const auto descriptor = ImageDescriptor::make(ImageFeatureChannelFormat::float32, first.width(), first.height(),
                                                  first.featureChannels());
    ImageBatch results =
        destinationImageAllocator()->imageBatch(commandBuffer, descriptor, this, sourceGradients.size());
    encodeBatch(commandBuffer, sourceGradients, sourceImages, gradientStates, results);
    return results;
}

namespace {

// Where one image's gradients come from and go to.
struct Job {
    std::shared_ptr<NNImage> gradient, source, destination;
    std::shared_ptr<NNConvolutionForwardRecord> record;
    std::ptrdiff_t gradientX = 0, gradientY = 0;  // forward destination pixel of gradient pixel (0, 0)
};

// Sums of weight and bias gradients in fixed slots, each filled by one worker from a fixed
// share of the work and added up in slot order: the sums come out the same from run to run.
class Accumulators {
public:
    explicit Accumulators(std::size_t size) : size_(size) {}
    // The slots [0, count), made on first use (zero).
    std::vector<float>* slot(std::size_t index) {
        // Workers may ask for different slots at the same time, and growing the vector moves its
        // elements. Each slot is a separate heap object, so a pointer handed out earlier survives
        // the growth.
        std::lock_guard lock(mutex_);
        if (slots_.size() <= index) slots_.resize(index + 1);
        if (!slots_[index]) slots_[index] = std::make_unique<std::vector<float>>(size_, 0.0f);
        return slots_[index].get();
    }
    // The sum of all of them, in slot order, into `out` (size_ floats).
    void sum(const ComputeDevice& device, float* out) const {
        // Takes no lock, so every worker must have finished filling its slot. The split is over
        // the elements, not the slots: each element is added up in slot order by one thread, and
        // the split does not change the rounding.
        device.parallelFor(size_, 16384, [&](std::size_t begin, std::size_t end) {
            std::fill(out + begin, out + end, 0.0f);
            for (const auto& a : slots_)
                if (a)
                    for (std::size_t i = begin; i < end; ++i) out[i] += (*a)[i];
        });
    }

private:
    std::size_t size_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<std::vector<float>>> slots_;
};

// Window values (im2col) of destination rows [y0, y1) of the forward pass: per pixel
// kh × kw × I values, zeros outside the source.
void gather(const NNConvolutionForwardRecord& r, const FloatPixels& in, std::ptrdiff_t width, std::ptrdiff_t height,
            std::ptrdiff_t y0, std::ptrdiff_t y1, float* columns) {
    const std::ptrdiff_t I = r.inputs, K = r.kernelHeight * r.kernelWidth * I;
    float* out = columns;
    for (std::ptrdiff_t y = y0; y < y1; ++y) {
        // First source row under the window of row y. With kernel height 3, stride 2, offset 0 and
        // y one row below clipY this is 0 + 2 − 1 = 1, so the window covers source rows 1 to 3.
        const std::ptrdiff_t sy0 = r.offsetY + (y - r.clipY) * r.strideY - r.kernelHeight / 2;
        for (std::ptrdiff_t x = r.clipX; x < r.clipX + r.clipWidth; ++x, out += K) {
            const std::ptrdiff_t sx0 = r.offsetX + (x - r.clipX) * r.strideX - r.kernelWidth / 2;
            for (std::ptrdiff_t ky = 0; ky < r.kernelHeight; ++ky) {
                float* row = out + ky * r.kernelWidth * I;
                const std::ptrdiff_t sy = sy0 + ky;
                for (std::ptrdiff_t kx = 0; kx < r.kernelWidth; ++kx) {
                    const std::ptrdiff_t sx = sx0 + kx;
                    float* cell = row + kx * I;
                    // Windows at the border reach outside the image, and those cells count as
                    // zero. They must be written, because the caller reuses its scratch memory
                    // between blocks.
                    if (sy < 0 || sy >= height || sx < 0 || sx >= width) {
                        std::fill(cell, cell + I, 0.0f);
                    } else {
                        std::memcpy(cell, in.data() + (sy * width + sx) * in.stride(), std::size_t(I) * sizeof(float));
                    }
                }
            }
        }
    }
}

// The gradients of destination rows [y0, y1): rows of O values per pixel.
void gradientRows(const Job& job, const FloatPixels& g, std::ptrdiff_t y0, std::ptrdiff_t y1, float* out) {
    const auto& r = *job.record;
    const std::ptrdiff_t O = r.outputs, width = job.gradient->width();
    for (std::ptrdiff_t y = y0; y < y1; ++y)
        for (std::ptrdiff_t x = r.clipX; x < r.clipX + r.clipWidth; ++x, out += O) {
            // Converts destination coordinates to those of the gradient image, which may hold only
            // the clip rectangle. The channel offset then skips the channels in front of the ones
            // this convolution wrote.
            const std::ptrdiff_t gx = x - job.gradientX, gy = y - job.gradientY;
            std::memcpy(out, g.data() + (gy * width + gx) * g.stride() + r.destinationChannelOffset,
                        std::size_t(O) * sizeof(float));
        }
}

// The forward destination row (or column) whose window holds source row `s` at kernel
// row `k`, when there is one: the forward pass read s = offset + (index − clip)·stride −
// kernel/2 + k.
inline bool destinationIndex(std::ptrdiff_t s, std::ptrdiff_t k, std::ptrdiff_t offset, std::ptrdiff_t kernel,
                             std::ptrdiff_t stride, std::ptrdiff_t clip, std::ptrdiff_t count, std::ptrdiff_t& index) {
    // Solves the forward formula for the index. With kernel 3, stride 2, offset 0 and clip 0,
    // source row 3 at kernel row 2 gives d = 2 and index 1; at kernel row 1 it gives d = 3, which
    // the stride skips.
    const std::ptrdiff_t d = s - k - offset + kernel / 2;
    // The sign is tested first, since a negative multiple of the stride also has remainder 0 and
    // would give an index before the clip.
    if (d < 0 || d % stride != 0 || d / stride >= count) return false;
    index = clip + d / stride;
    return true;
}

// One image: the weight and bias gradients (O × K, then O) into the accumulator slots from
// `firstSlot` on (one per worker of the device: each takes a fixed share of the rows), and
// the source gradient into the job's destination, inside `clip`.
void backward(const Job& job, const NNRegion& clip, const ComputeDevice& device, Accumulators& accumulators,
              std::size_t firstSlot, std::size_t rowsPerBlock) {
    const auto& r = *job.record;
    const std::ptrdiff_t I = r.inputs, O = r.outputs, kh = r.kernelHeight, kw = r.kernelWidth;
    // K is the number of values in one window and P the number of pixels the forward pass wrote. W
    // is laid out as O rows of K.
    const std::ptrdiff_t K = kh * kw * I, P = r.clipWidth * r.clipHeight;
    const NNImage& source = *job.source;
    const std::ptrdiff_t width = source.width(), height = source.height();
    const FloatPixels in(source);
    const FloatPixels g(*job.gradient);
    const std::vector<float>& W = *r.weights;
    const std::vector<float>& B = *r.biases;
    // The derivative of an identity is 1, so the pre-activation need not be recomputed in that
    // case.
    const bool neuron = r.neuron && !isIdentity(*r.neuron);
    // The gradients with respect to the pre-activation, pixel by pixel, and (for more
    // than one channel) their products with the weights per window value.
    std::vector<float> G(std::size_t(P * O));
    // With one channel on both sides each product is a single multiplication, done in the second
    // pass; this saves the P × K table.
    const bool direct = I == 1 && O == 1;
    std::vector<float> dcols(direct ? 0 : std::size_t(P * K));

    const std::size_t rows = std::size_t(r.clipHeight);
    const double rowCost = 3.0 * double(r.clipWidth) * double(K) * double(O);
    // The tightest of three limits wins. With 100 rows, 8 threads, 7 rows per block (15 blocks)
    // and a grain of 30 rows, the shares are min(8, 15, 3) = 3.
    const std::size_t shares =
        std::max<std::size_t>(1, std::min({std::size_t(device.threadCount()), (rows + rowsPerBlock - 1) / rowsPerBlock,
                                           rows / ComputeDevice::grainForCost(rowCost)}));
    // Handles forward rows [begin, end), counted from the top of the clip. It writes only its own
    // rows of G and dcols and the slot it is given, so blocks of different shares need no lock.
    auto block = [&](std::size_t begin, std::size_t end, std::vector<float>* sums) {
        const std::ptrdiff_t y0 = r.clipY + std::ptrdiff_t(begin), y1 = r.clipY + std::ptrdiff_t(end);
        const std::ptrdiff_t pixels = (y1 - y0) * r.clipWidth;
        float* Gb = G.data() + std::ptrdiff_t(begin) * r.clipWidth * O;
        gradientRows(job, g, y0, y1, Gb);
        // Scratch kept per thread across blocks, images and calls. The contents are stale after
        // the resize, so each vector is filled completely before it is read.
        thread_local std::vector<float> columns, pre, derivative;
        columns.resize(std::size_t(pixels * K));
        gather(r, in, width, height, y0, y1, columns.data());
        if (neuron) {
            pre.resize(std::size_t(pixels * O));
            derivative.resize(pre.size());
            // Each pixel starts from the biases. The product below is added to them (beta is 1),
            // which gives the pre-activation: columns · Wᵀ + B.
            for (std::ptrdiff_t p = 0; p < pixels; ++p) std::copy(B.begin(), B.end(), pre.begin() + p * O);
            blas::sgemm(false, true, int(pixels), int(O), int(K), 1.0f, columns.data(), int(K), W.data(), int(K),
                          1.0f, pre.data(), int(O));
            // The chain rule needs the slope at the pre-activation, so it is recomputed from the
            // source and the forward weights instead of being read from the output image.
            neuronDerivative(*r.neuron, pre.data(), derivative.data(), pre.size());
            for (std::size_t i = 0; i < pre.size(); ++i) Gb[i] *= derivative[i];
        }
        // Adds Gbᵀ · columns, an O × K matrix. Beta is 1 because one slot collects many blocks
        // and, when images share a slot, several images.
        blas::sgemm(true, false, int(O), int(K), int(pixels), 1.0f, Gb, int(O), columns.data(), int(K), 1.0f,
                      sums->data(), int(K));
        // Bias gradients sit behind the O × K weight gradients. A bias feeds every pixel with
        // factor 1, so its gradient is the plain sum over the pixels.
        float* db = sums->data() + O * K;
        for (std::ptrdiff_t p = 0; p < pixels; ++p)
            for (std::ptrdiff_t o = 0; o < O; ++o) db[o] += Gb[p * O + o];
        // Gb · W gives each pixel's contribution to every value of its window. Beta is 0 here, as
        // each row of dcols is written once.
        if (!direct)
            blas::sgemm(false, false, int(pixels), int(K), int(O), 1.0f, Gb, int(O), W.data(), int(K), 0.0f,
                          dcols.data() + std::ptrdiff_t(begin) * r.clipWidth * K, int(K));
    };
    // Grain 1 lets every share run on a thread of its own. parallelFor may hand several shares to
    // one body call, so the slot follows the share number, not the thread.
    device.parallelFor(shares, 1, [&](std::size_t first, std::size_t last) {
        for (std::size_t share = first; share < last; ++share) {
            std::vector<float>* sums = accumulators.slot(firstSlot + share);
            // 100 rows in 3 shares give [0, 33), [33, 66) and [66, 100). The bounds depend only on
            // the counts, which keeps the order of additions within a slot fixed.
            const std::size_t begin = rows * share / shares, end = rows * (share + 1) / shares;
            for (std::size_t y = begin; y < end; y += rowsPerBlock) block(y, std::min(end, y + rowsPerBlock), sums);
        }
    });

    // Each source row gathers what the windows over it received.
    FloatPixelsTarget out(*job.destination);
    const std::ptrdiff_t cx0 = std::clamp<std::ptrdiff_t>(clip.x, 0, width);
    // The extent is cut to the image before it is added, so a huge clip width cannot overflow: at
    // x = 4 in an image 10 wide it gives 14, clamped to 10. The lower bound cx0 keeps the range
    // from turning negative.
    const std::ptrdiff_t cx1 = std::clamp<std::ptrdiff_t>(clip.x + std::min(clip.width, width), cx0, width);
    const std::ptrdiff_t cy0 = std::clamp<std::ptrdiff_t>(clip.y, 0, height);
    const std::ptrdiff_t cy1 = std::clamp<std::ptrdiff_t>(clip.y + std::min(clip.height, height), cy0, height);
    const std::ptrdiff_t ldo = out.stride();
    // Starts only after the first pass has returned, as it reads G and dcols of any row. Work is
    // split by source row and each row is written by one thread; spreading the products from the
    // destination side would let neighbouring windows write to the same pixel.
    device.parallelFor(
        std::size_t(cy1 - cy0), ComputeDevice::grainForCost(double(width) * double(K)),
        [&](std::size_t begin, std::size_t end) {
            std::vector<float> row(std::size_t(width * I));
            for (std::ptrdiff_t sy = cy0 + std::ptrdiff_t(begin); sy < cy0 + std::ptrdiff_t(end); ++sy) {
                // The row buffer serves all rows of the range, so it is cleared for each one.
                // Source pixels that no window covers keep these zeros.
                std::fill(row.begin(), row.end(), 0.0f);
                for (std::ptrdiff_t ky = 0; ky < kh; ++ky) {
                    std::ptrdiff_t y;
                    // Skips kernel rows for which no forward window has source row sy at this
                    // place, because of the stride or the edge of the clip.
                    if (!destinationIndex(sy, ky, r.offsetY, kh, r.strideY, r.clipY, r.clipHeight, y)) continue;
                    const std::ptrdiff_t py = (y - r.clipY) * r.clipWidth;
                    for (std::ptrdiff_t kx = 0; kx < kw; ++kx) {
                        const std::ptrdiff_t k0 = (ky * kw + kx) * I;
                        for (std::ptrdiff_t sx = cx0; sx < cx1; ++sx) {
                            std::ptrdiff_t x;
                            if (!destinationIndex(sx, kx, r.offsetX, kw, r.strideX, r.clipX, r.clipWidth, x)) continue;
                            // G and dcols are indexed from the corner of the clip, not of the
                            // destination image.
                            const std::ptrdiff_t p = py + (x - r.clipX);
                            float* target = row.data() + sx * I;
                            if (direct) {
                                target[0] += G[std::size_t(p)] * W[std::size_t(k0)];
                            } else {
                                const float* d = dcols.data() + p * K + k0;
                                for (std::ptrdiff_t i = 0; i < I; ++i) target[i] += d[i];
                            }
                        }
                    }
                }
                for (std::ptrdiff_t sx = cx0; sx < cx1; ++sx) {
                    float* pixel = out.data() + (sy * width + sx) * ldo;
                    std::memcpy(pixel, row.data() + sx * I, std::size_t(I) * sizeof(float));
                    // Fills the floats between the last channel and the next pixel, so no stale
                    // values remain there.
                    std::fill(pixel + I, pixel + ldo, 0.0f);
                }
            }
        });
    // Comes after parallelFor has returned, when all rows are in place.
    out.commit();
}

}  // namespace

void NNCNNConvolutionGradient::encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& sourceGradients,
                                           const ImageBatch& sourceImages, const StateBatch& gradientStates,
                                           const ImageBatch& destinations) {
    const std::size_t n = sourceGradients.size();
    // Sources and states may outnumber the gradients and the surplus is ignored, but there must be
    // exactly one destination per gradient.
    PLATFORM_ASSERT(n >= 1 && sourceImages.size() >= n && gradientStates.size() >= n && destinations.size() == n);
    // The images of one state share its sums.
    std::vector<std::shared_ptr<NNCNNConvolutionGradientState>> states;
    std::vector<std::vector<std::size_t>> members;
    for (std::size_t i = 0; i < n; ++i) {
        auto state = std::dynamic_pointer_cast<NNCNNConvolutionGradientState>(gradientStates[i]);
        if (!state) PLATFORM_FATAL("a convolution gradient needs the gradient states of its forward pass");
        // States are compared by identity. For images with the states A, A, B, A this gives states
        // {A, B} and members {{0, 1, 3}, {2}}.
        auto found = std::find(states.begin(), states.end(), state);
        if (found == states.end()) {
            states.push_back(state);
            members.emplace_back();
            found = states.end() - 1;
        }
        members[std::size_t(found - states.begin())].push_back(i);
        sourceGradients[i]->willBeRead();
        sourceImages[i]->willBeRead();
        destinations[i]->willBeWritten();
        PLATFORM_ASSERT(destinations[i]->width() == sourceImages[i]->width() &&
                        destinations[i]->height() == sourceImages[i]->height() &&
                        destinations[i]->featureChannels() == sourceImages[i]->featureChannels());
    }
    // Copies trimmed to n images. The command holds them, and with them the images, until it has
    // run.
    const ImageBatch gradients(sourceGradients.begin(), sourceGradients.begin() + std::ptrdiff_t(n));
    const ImageBatch sources(sourceImages.begin(), sourceImages.begin() + std::ptrdiff_t(n));
    // The buffer is captured weakly because the command is stored in that same buffer: a strong
    // pointer would form a cycle, and a buffer that is never committed would not be freed. While
    // the command runs, the batch itself keeps the buffer alive, so lock() succeeds.
    commandBuffer.encode([gradients, sources, destinations, states, members, clip = clipRect_, parameters = parameters_,
                          descriptor = descriptor_, device = device(),
                          buffer = std::weak_ptr<CommandBuffer>(commandBuffer.shared_from_this())] {
        const std::ptrdiff_t O = descriptor.outputFeatureChannels;
        // Values per output channel: 4608 weights for 32 outputs give K = 144.
        const std::size_t K = descriptor.weightCount() / std::size_t(O);
        // Used as `return fail(...)`, so one mismatch ends the whole command. It clears the
        // destinations of all states, including those already computed, and the states that follow
        // are not processed.
        auto fail = [&](const std::string& why) {
            if (auto b = buffer.lock()) b->fail(machineLearningError(MachineLearningErrorCode::shapeMismatch, why));
            for (const auto& d : destinations)
                std::memset(d->storage(), 0, std::size_t(d->elementsPerImage()) * d->elementSize());
        };
        for (std::size_t s = 0; s < states.size(); ++s) {
            // Read here and not while encoding, so that what earlier commands put into the record
            // is seen.
            auto record = states[s]->forwardRecord();
            if (!record->weights) {
                // A forward pass that did not run its kernel: take this kernel's weights.
                std::lock_guard lock(parameters->mutex);
                if (!parameters->weights) return fail("A convolution gradient without weights.");
                // The record shares these vectors; a later reload puts new ones into the
                // parameters and leaves this record's values as they are.
                record->weights = parameters->weights;
                record->biases = parameters->biases;
            }
            // Checked after the fallback and before any image is touched, since the matrix
            // products take their sizes from the record without further checks.
            if (record->outputs != O || std::size_t(record->kernelHeight * record->kernelWidth * record->inputs) != K)
                return fail("A convolution gradient of another shape than its forward pass.");
            std::vector<Job> jobs;
            for (std::size_t i : members[s]) {
                Job job{gradients[i], sources[i], destinations[i], record, 0, 0};
                const NNImage& g = *job.gradient;
                // A gradient may cover the whole forward destination or just its clip rectangle.
                // For a 64 × 64 destination clipped to 32 × 32 at (16, 16), pixel (0, 0) of a 32 ×
                // 32 gradient belongs to destination pixel (16, 16). When both sizes agree, the
                // origin stays at 0.
                if (g.width() == record->clipWidth && g.height() == record->clipHeight &&
                    (g.width() != record->destinationWidth || g.height() != record->destinationHeight)) {
                    job.gradientX = record->clipX;
                    job.gradientY = record->clipY;
                } else if (g.width() != record->destinationWidth || g.height() != record->destinationHeight) {
                    return fail("A gradient image of another size than the forward destination.");
                }
                // The gradient may have more channels than this convolution wrote, as long as its
                // range fits; the source must match exactly.
                if (g.featureChannels() < record->destinationChannelOffset + O ||
                    job.source->featureChannels() != record->inputs)
                    return fail("A gradient or source image with other channels than the forward pass.");
                jobs.push_back(std::move(job));
            }
            const std::size_t rowCost = std::size_t(std::max<std::ptrdiff_t>(1, record->clipWidth)) * K;
            // Keeps the window values of one block near 32768 floats. A clip 32 wide with K = 144
            // costs 4608 floats per row, so 7 rows fit; a row above the limit still gets a block
            // of its own.
            const std::size_t rowsPerBlock = std::max<std::size_t>(1, 32768 / rowCost);
            // A fresh set for each state, so sums of different states do not mix. Each slot holds
            // O × K weight gradients followed by O bias gradients.
            Accumulators accumulators(std::size_t(O) * K + std::size_t(O));
            const double jobCost = 3.0 * double(record->clipWidth) * double(record->clipHeight) * double(K) * double(O);
            // With enough images to occupy the threads, each image stays on one thread; with
            // fewer, the images run one after another and each spreads its rows.
            if (jobs.size() >= device->threadCount()) {
                // Worker w takes the images w, w + workers, …, each on its own thread.
                const std::size_t workers = std::max<std::size_t>(
                    1,
                    std::min(std::size_t(device->threadCount()), jobs.size() / ComputeDevice::grainForCost(jobCost)));
                device->parallelFor(workers, 1, [&](std::size_t begin, std::size_t end) {
                    // A device with one thread makes backward() use a single share, so it writes
                    // to slot w alone and starts no nested parallel work.
                    auto single = ComputeDevice::withThreadCount(1);
                    // With 10 images and 4 workers, worker 1 takes images 1, 5 and 9. This fixed
                    // assignment, instead of taking the next free image, keeps the order of
                    // additions in every slot the same.
                    for (std::size_t w = begin; w < end; ++w)
                        for (std::size_t j = w; j < jobs.size(); j += workers)
                            backward(jobs[j], clip, *single, accumulators, w, rowsPerBlock);
                });
            } else {
                // All images use the slots from 0 on. That works because one call has returned
                // before the next begins.
                for (const auto& job : jobs) backward(job, clip, *device, accumulators, 0, rowsPerBlock);
            }
            std::vector<float> sums(std::size_t(O) * K + std::size_t(O));
            accumulators.sum(*device, sums.data());
            // Overwrites the state's buffers, so gradients do not add up from one command to the
            // next.
            std::memcpy(states[s]->gradientForWeights()->floats(), sums.data(), std::size_t(O) * K * sizeof(float));
            // A state may come without a bias buffer; the bias sums are then dropped.
            if (states[s]->gradientForBiases())
                std::memcpy(states[s]->gradientForBiases()->floats(), sums.data() + std::size_t(O) * K,
                            std::size_t(O) * sizeof(float));
        }
    });
    // Counted down only after the command is in the buffer, so clean-up that is appended for a
    // last reader runs behind the command that still reads the images.
    imageBatchIncrementReadCount(gradients, -1);
    imageBatchIncrementReadCount(sources, -1);
}

}  // namespace ZOLTMIR
