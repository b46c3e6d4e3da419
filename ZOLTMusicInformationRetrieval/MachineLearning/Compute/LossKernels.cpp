/*
 * Computes the loss of each prediction image against its labels, and the derivative of that loss,
 * as work queued on a command buffer. The formulas sit in imageLoss; reductionScale gives the
 * factor for the chosen reduction and writeLoss stores the result, so the three kernels differ
 * mainly in what they take in and write out. Batch sizes are asserted while encoding, but image
 * shapes are checked when the queued work runs, where a mismatch fails the buffer and zeroes the
 * kernel's result images. NNLossGradient recomputes the derivative from predictions and labels, so
 * it needs the descriptor that the forward loss used.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/LossKernels.h"

#include <cmath>
#include <cstring>
#include <string>

#include "Platform/Assert.h"

namespace ZOLTMIR {

namespace {

// Decides the length of ImageLoss::values, the channel count of an unreduced loss image and how an
// incoming gradient is indexed, so a new loss type that sums over channels has to be added here as
// well.
bool perPixel(const NNCNNLossDescriptor& d) {
    return d.lossType == NNLossType::softMaxCrossEntropy;
}

// The losses of one image, one per pixel or per value, and (when asked) the derivative of
// each with respect to the predictions (W × H × C, channels fastest); the number of
// weights that are not zero.
struct ImageLoss {
    // Already multiplied by the weights image, but not yet by the descriptor's weight or the
    // reduction's factor.
    std::vector<float> values;
    // Has one value per channel even when the loss has one per pixel, and no padding: pixel p,
    // channel c sits at p * C + c.
    std::vector<float> derivative;
    // Stays 0 when there is no weights image; reductionScale then takes the number of values
    // instead.
    std::size_t nonZeroWeights = 0;
};

// An empty string means that the shapes agree. Labels need as many channels as the predictions
// even for soft-max cross entropy, because a target is one value per class and not a class index.
std::string checkShapes(const NNImage& x, const NNImage& t, const NNImage* w) {
    if (t.width() != x.width() || t.height() != x.height() || t.featureChannels() != x.featureChannels())
        return "Labels of another size than the predictions.";
    if (w && (w->width() != x.width() || w->height() != x.height() ||
              (w->featureChannels() != 1 && w->featureChannels() != x.featureChannels())))
        return "Loss weights of another size than the predictions.";
    return {};
}

// Expects shapes that passed checkShapes, since labels and weights are indexed by the size of the
// predictions.
ImageLoss imageLoss(const NNCNNLossDescriptor& d, const NNImage& xImage, const NNImage& tImage, const NNImage* wImage,
                    bool withDerivative) {
    const std::ptrdiff_t C = xImage.featureChannels(), pixels = xImage.width() * xImage.height();
    const FloatPixels x(xImage), t(tImage);
    std::optional<FloatPixels> w;
    if (wImage) w.emplace(*wImage);
    // With a single prediction channel both readings of the weights pick channel 0, so C > 1
    // merely selects the simpler one.
    const bool classWeights = wImage && wImage->featureChannels() == C && C > 1;
    auto weightOf = [&](std::ptrdiff_t p, std::ptrdiff_t c) {
        if (!w) return 1.0f;
        return w->data()[p * w->stride() + (classWeights ? c : 0)];
    };
    ImageLoss loss;
    loss.values.assign(std::size_t(perPixel(d) ? pixels : pixels * C), 0.0f);
    if (withDerivative) loss.derivative.assign(std::size_t(pixels * C), 0.0f);
    const float alpha = d.labelSmoothing;
    // Used for the smoothing of soft-max cross entropy alone. When the descriptor sets a number
    // other than C, the smoothed targets of a pixel need not add up to 1.
    const float classes = float(d.numberOfClasses > 0 ? d.numberOfClasses : C);
    std::vector<float> p(static_cast<std::size_t>(C)), target(static_cast<std::size_t>(C));
    for (std::ptrdiff_t q = 0; q < pixels; ++q) {
        // Source pixels lie stride() floats apart, which can be more than C, while the derivative
        // is packed at C per pixel.
        const float* xs = x.data() + q * x.stride();
        const float* ts = t.data() + q * t.stride();
        float* dx = withDerivative ? loss.derivative.data() + q * C : nullptr;
        // A one-channel weight counts once per pixel, however many values it scales: 2 pixels with
        // 3 channels and weights 1 and 0 give a count of 1, not 3.
        if (w) {
            for (std::ptrdiff_t c = 0; c < (classWeights ? C : 1); ++c)
                if (weightOf(q, c) != 0.0f) ++loss.nonZeroWeights;
        }
        switch (d.lossType) {
            case NNLossType::softMaxCrossEntropy: {
                // Subtracting the largest prediction makes the biggest exponential exactly 1, so
                // the sum cannot overflow for finite predictions and its logarithm is never below
                // 0. Predictions (1, 3) give e^-2 + 1 = 1.135 and logSum 0.127.
                const float top = *std::max_element(xs, xs + C);
                double sum = 0;
                for (std::ptrdiff_t c = 0; c < C; ++c) sum += std::exp(double(xs[c]) - top);
                const double logSum = std::log(sum);
                double value = 0, weightedTargets = 0;
                for (std::ptrdiff_t c = 0; c < C; ++c) {
                    // Taken as a difference of logarithms rather than as the log of p, which would
                    // be minus infinity once a small probability rounds to 0. For predictions (1,
                    // 3) the two values are -2.127 and -0.127.
                    const double logP = double(xs[c]) - top - logSum;
                    p[std::size_t(c)] = float(std::exp(logP));
                    // With alpha 0.1 and 4 classes, a target of 1 becomes 0.9 + 0.025 = 0.925 and
                    // a target of 0 becomes 0.025.
                    target[std::size_t(c)] = (1.0f - alpha) * ts[c] + alpha / classes;
                    const float wc = weightOf(q, c);
                    value -= double(wc) * target[std::size_t(c)] * logP;
                    weightedTargets += double(wc) * target[std::size_t(c)];
                }
                loss.values[std::size_t(q)] = float(value);
                // Runs after the loop above because each derivative needs weightedTargets summed
                // over the whole pixel. Predictions (1, 3) with targets (0, 1), no weights and no
                // smoothing have probabilities (0.119, 0.881), which gives derivatives (0.119,
                // -0.119).
                if (dx)
                    for (std::ptrdiff_t c = 0; c < C; ++c)
                        dx[c] = float(p[std::size_t(c)] * weightedTargets - weightOf(q, c) * target[std::size_t(c)]);
                break;
            }
            case NNLossType::sigmoidCrossEntropy:
                for (std::ptrdiff_t c = 0; c < C; ++c) {
                    // Each channel is its own yes-or-no decision here, so smoothing pulls towards
                    // one half and ignores numberOfClasses: alpha 0.1 turns 1 into 0.95 and 0 into
                    // 0.05.
                    const float v = xs[c], tc = (1.0f - alpha) * ts[c] + alpha / 2.0f, wc = weightOf(q, c);
                    // The exponent is never positive, so a large prediction of either sign cannot
                    // overflow: v = 100 with target 0 gives about 100, and v = 2 with target 1
                    // gives 2 - 2 + log(1 + e^-2) = 0.127.
                    loss.values[std::size_t(q * C + c)] =
                        wc * (std::max(v, 0.0f) - v * tc + std::log1p(std::exp(-std::fabs(v))));
                    if (dx) dx[c] = wc * (1.0f / (1.0f + std::exp(-v)) - tc);
                }
                break;
            case NNLossType::meanSquaredError:
                for (std::ptrdiff_t c = 0; c < C; ++c) {
                    const float e = xs[c] - ts[c], wc = weightOf(q, c);
                    loss.values[std::size_t(q * C + c)] = wc * e * e;
                    if (dx) dx[c] = 2.0f * wc * e;
                }
                break;
            case NNLossType::meanAbsoluteError:
                for (std::ptrdiff_t c = 0; c < C; ++c) {
                    const float e = xs[c] - ts[c], wc = weightOf(q, c);
                    loss.values[std::size_t(q * C + c)] = wc * std::fabs(e);
                    // The comparisons give the sign of the error as 1, 0 or -1, so an exact match,
                    // where the absolute value has no slope, gets derivative 0.
                    if (dx) dx[c] = wc * float((e > 0) - (e < 0));
                }
                break;
        }
    }
    return loss;
}

// The factor of the reduction: the descriptor's weight, over the count for the means.
float reductionScale(const NNCNNLossDescriptor& d, const ImageLoss& loss, bool hasWeights) {
    switch (d.reductionType) {
        case NNReductionType::mean:
            // The count is of loss values, not of channels: a 2 × 2 image with 3 channels divides
            // by 4 for soft-max cross entropy and by 12 for the other losses.
            return d.weight / float(std::max<std::size_t>(1, loss.values.size()));
        case NNReductionType::sumByNonZeroWeights:
            // Without a weights image each weight counts as 1, so this equals the mean. The lower
            // bound of 1 avoids 0 / 0 when all weights are zero; the losses are zero then too.
            return d.weight / float(std::max<std::size_t>(1, hasWeights ? loss.nonZeroWeights : loss.values.size()));
        case NNReductionType::none:
        case NNReductionType::sum:
            return d.weight;
    }
    return d.weight;
}

// Writes the loss image of one image.
void writeLoss(const NNCNNLossDescriptor& d, const ImageLoss& loss, float scale, NNImage& into) {
    FloatPixelsTarget out(into);
    // Clearing first leaves zeros in the places that the branches below do not write, such as
    // padding channels.
    std::fill(out.data(), out.data() + into.elementsPerImage(), 0.0f);
    if (d.reductionType == NNReductionType::none) {
        // C is the channel count of the loss image, which is 1 for soft-max cross entropy, so p *
        // C + c matches the layout of loss.values in both cases. That holds once lossImageFits has
        // accepted the image.
        const std::ptrdiff_t C = into.featureChannels(), pixels = into.width() * into.height();
        for (std::ptrdiff_t p = 0; p < pixels; ++p)
            for (std::ptrdiff_t c = 0; c < C; ++c)
                out.data()[p * out.stride() + c] = scale * loss.values[std::size_t(p * C + c)];
    } else {
        // Summed in double so that small losses are not lost against a large running total when an
        // image has many pixels.
        double sum = 0;
        for (float v : loss.values) sum += v;
        out.data()[0] = float(sum * scale);
    }
    out.commit();
}

// Has to hold before writeLoss runs, which takes its loop bounds from the loss image and not from
// the number of values computed.
bool lossImageFits(const NNCNNLossDescriptor& d, const NNImage& prediction, const NNImage& lossImage) {
    const ImageDescriptor expected = lossImageDescriptor(d, prediction);
    return lossImage.width() == expected.width && lossImage.height() == expected.height &&
           lossImage.featureChannels() == expected.featureChannels;
}

// Clears raw bytes, so it does not depend on the element format. The kernels use it after a
// mismatch, so that later work reads zeros and not leftover memory.
void zero(const ImageBatch& images) {
    for (const auto& image : images)
        std::memset(image->storage(), 0, std::size_t(image->elementsPerImage()) * image->elementSize());
}

// Results come in the order of the sources, so index i means the same image in both, and they are
// float32 whatever format the sources have.
ImageBatch gradientDestinations(NNImageAllocator& allocator, CommandBuffer& commandBuffer, const ImageBatch& sources,
                                const NNKernel* kernel) {
    ImageBatch results;
    for (const auto& s : sources)
        results.push_back(allocator.image(
            commandBuffer,
            ImageDescriptor::make(ImageFeatureChannelFormat::float32, s->width(), s->height(), s->featureChannels()),
            kernel));
    return results;
}

// Called while encoding, before the work is queued; the encode methods lower the read counts of
// the same images after queuing it.
void readAll(const ImageBatch& images) {
    for (const auto& image : images) image->willBeRead();
}

}  // namespace

// Both the allocation in NNForwardLoss and the check in lossImageFits go through this function, so
// they cannot disagree about the size.
ImageDescriptor lossImageDescriptor(const NNCNNLossDescriptor& d, const NNImage& prediction) {
    if (d.reductionType != NNReductionType::none)
        return ImageDescriptor::make(ImageFeatureChannelFormat::float32, 1, 1, 1);
    return ImageDescriptor::make(ImageFeatureChannelFormat::float32, prediction.width(), prediction.height(),
                                 perPixel(d) ? 1 : prediction.featureChannels());
}

// ---- loss and gradient in one pass --------------------------------------------------------

NNCNNLoss::NNCNNLoss(std::shared_ptr<ComputeDevice> device, const NNCNNLossDescriptor& descriptor)
    : NNKernel(std::move(device)), descriptor_(descriptor) {}

ImageBatch NNCNNLoss::encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& sources,
                                  const std::vector<std::shared_ptr<NNLossLabels>>& labels) {
    PLATFORM_ASSERT(!sources.empty() && labels.size() >= sources.size());
    readAll(sources);
    ImageBatch results = gradientDestinations(*allocator_, commandBuffer, sources, this);
    for (const auto& r : results) r->willBeWritten();
    // Extra labels are allowed and ignored. Copying the shared pointers keeps the labels and their
    // loss images alive until the queued work has run.
    std::vector<std::shared_ptr<NNLossLabels>> used(labels.begin(), labels.begin() + std::ptrdiff_t(sources.size()));
    // The buffer is captured weakly because a closure that it stores and that owned it in turn
    // would keep both alive for good.
    commandBuffer.encode([sources, results, used, d = descriptor_, device = device(),
                          buffer = std::weak_ptr<CommandBuffer>(commandBuffer.shared_from_this())] {
        // The whole batch is checked before anything is computed, so one bad image zeroes every
        // gradient instead of leaving a partly filled batch.
        for (std::size_t i = 0; i < sources.size(); ++i) {
            const NNImage* weights = used[i]->weightsImage().get();
            std::string problem = checkShapes(*sources[i], *used[i]->labelsImage(), weights);
            if (problem.empty() && !lossImageFits(d, *sources[i], *used[i]->lossImage()))
                problem = "A loss image of another size than the loss.";
            if (!problem.empty()) {
                if (auto b = buffer.lock())
                    b->fail(machineLearningError(MachineLearningErrorCode::shapeMismatch, problem));
                zero(results);
                return;
            }
        }
        // Image i is handled by one range, which writes its own gradient and its own loss image,
        // so no lock is needed as long as the labels objects are distinct. The first image alone
        // sets the grain.
        device->parallelFor(
            sources.size(), ComputeDevice::grainForCost(20.0 * double(sources.front()->elementsPerImage())),
            [&](std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i) {
                    const NNImage* weights = used[i]->weightsImage().get();
                    // One call yields both values and derivative, which spares a second pass over
                    // the pixels.
                    const ImageLoss loss = imageLoss(d, *sources[i], *used[i]->labelsImage(), weights, true);
                    const float scale = reductionScale(d, loss, weights != nullptr);
                    writeLoss(d, loss, scale, *used[i]->lossImage());
                    FloatPixelsTarget out(*results[i]);
                    const std::ptrdiff_t C = sources[i]->featureChannels();
                    const std::ptrdiff_t pixels = sources[i]->width() * sources[i]->height();
                    for (std::ptrdiff_t p = 0; p < pixels; ++p) {
                        float* o = out.data() + p * out.stride();
                        // The derivative is packed and the output strided, hence the two different
                        // offsets. With no reduction this is the gradient of the sum of the loss
                        // values.
                        for (std::ptrdiff_t c = 0; c < C; ++c) o[c] = scale * loss.derivative[std::size_t(p * C + c)];
                        std::fill(o + C, o + out.stride(), 0.0f);
                    }
                    out.commit();
                }
            });
    });
    imageBatchIncrementReadCount(sources, -1);
    return results;
}

// ---- the loss alone ------------------------------------------------------------

NNForwardLoss::NNForwardLoss(std::shared_ptr<ComputeDevice> device, const NNCNNLossDescriptor& descriptor)
    : NNKernel(std::move(device)), descriptor_(descriptor) {}

// Makes one state per source and ignores the other arguments; the encode methods of this class do
// not use the states.
StateBatch NNForwardLoss::temporaryResultStateBatch(CommandBuffer&, const ImageBatch& sources, const StateBatch&,
                                                    const ImageBatch&) {
    StateBatch states;
    for (std::size_t i = 0; i < sources.size(); ++i) states.push_back(std::make_shared<NNLossGradientState>(true));
    return states;
}

ImageBatch NNForwardLoss::encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& sources, const ImageBatch& labels,
                                      const ImageBatch& weights) {
    PLATFORM_ASSERT(!sources.empty());
    ImageBatch losses;
    // Sized by lossImageDescriptor, so the size check inside the queued work holds for these
    // images.
    for (const auto& s : sources)
        losses.push_back(allocator_->image(commandBuffer, lossImageDescriptor(descriptor_, *s), this));
    encodeBatch(commandBuffer, sources, labels, weights, {}, losses);
    return losses;
}

void NNForwardLoss::encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& sources, const ImageBatch& labels,
                                const ImageBatch& weights, const StateBatch&, const ImageBatch& destinations) {
    PLATFORM_ASSERT(!sources.empty() && labels.size() >= sources.size() && destinations.size() == sources.size());
    PLATFORM_ASSERT(weights.empty() || weights.size() >= sources.size());
    const std::size_t n = sources.size();
    const ImageBatch usedLabels(labels.begin(), labels.begin() + std::ptrdiff_t(n));
    // Stays empty when no weights are given, which the queued work reads as a null weights image
    // for each source.
    const ImageBatch usedWeights(weights.begin(), weights.begin() + std::ptrdiff_t(weights.empty() ? 0 : n));
    readAll(sources);
    readAll(usedLabels);
    readAll(usedWeights);
    for (const auto& d : destinations) d->willBeWritten();
    commandBuffer.encode([sources, usedLabels, usedWeights, destinations, d = descriptor_, device = device(),
                          buffer = std::weak_ptr<CommandBuffer>(commandBuffer.shared_from_this())] {
        for (std::size_t i = 0; i < sources.size(); ++i) {
            std::string problem =
                checkShapes(*sources[i], *usedLabels[i], usedWeights.empty() ? nullptr : usedWeights[i].get());
            if (problem.empty() && !lossImageFits(d, *sources[i], *destinations[i]))
                problem = "A loss image of another size than the loss.";
            if (!problem.empty()) {
                if (auto b = buffer.lock())
                    b->fail(machineLearningError(MachineLearningErrorCode::shapeMismatch, problem));
                zero(destinations);
                return;
            }
        }
        device->parallelFor(sources.size(),
                            ComputeDevice::grainForCost(20.0 * double(sources.front()->elementsPerImage())),
                            [&](std::size_t begin, std::size_t end) {
                                for (std::size_t i = begin; i < end; ++i) {
                                    const NNImage* weights = usedWeights.empty() ? nullptr : usedWeights[i].get();
                                    // Without the derivative neither its storage nor its
                                    // per-channel arithmetic is needed.
                                    const ImageLoss loss = imageLoss(d, *sources[i], *usedLabels[i], weights, false);
                                    writeLoss(d, loss, reductionScale(d, loss, weights != nullptr), *destinations[i]);
                                }
                            });
    });
    imageBatchIncrementReadCount(sources, -1);
    imageBatchIncrementReadCount(usedLabels, -1);
    imageBatchIncrementReadCount(usedWeights, -1);
}

// ---- the gradient of a forward loss ---------------------------------------------------------

NNLossGradient::NNLossGradient(std::shared_ptr<ComputeDevice> device, const NNCNNLossDescriptor& descriptor)
    : NNKernel(std::move(device)), descriptor_(descriptor) {}

ImageBatch NNLossGradient::encodeBatch(CommandBuffer& commandBuffer, const ImageBatch& gradients,
                                       const ImageBatch& sources, const ImageBatch& labels, const ImageBatch& weights,
                                       const StateBatch&) {
    // The incoming gradients set the batch size; sources, labels and weights may be longer, and
    // their surplus is ignored.
    const std::size_t n = gradients.size();
    PLATFORM_ASSERT(n >= 1 && sources.size() >= n && labels.size() >= n);
    PLATFORM_ASSERT(weights.empty() || weights.size() >= n);
    const ImageBatch usedSources(sources.begin(), sources.begin() + std::ptrdiff_t(n));
    const ImageBatch usedLabels(labels.begin(), labels.begin() + std::ptrdiff_t(n));
    const ImageBatch usedWeights(weights.begin(), weights.begin() + std::ptrdiff_t(weights.empty() ? 0 : n));
    readAll(gradients);
    readAll(usedSources);
    readAll(usedLabels);
    readAll(usedWeights);
    ImageBatch results = gradientDestinations(*allocator_, commandBuffer, usedSources, this);
    commandBuffer.encode([gradients, usedSources, usedLabels, usedWeights, results, d = descriptor_, device = device(),
                          buffer = std::weak_ptr<CommandBuffer>(commandBuffer.shared_from_this())] {
        for (std::size_t i = 0; i < results.size(); ++i) {
            std::string problem =
                checkShapes(*usedSources[i], *usedLabels[i], usedWeights.empty() ? nullptr : usedWeights[i].get());
            // Incoming gradients must have the shape of the loss image, because the loop below
            // picks its index from the reduction and loss type alone.
            if (problem.empty() && !lossImageFits(d, *usedSources[i], *gradients[i]))
                problem = "A loss gradient of another size than the loss.";
            if (!problem.empty()) {
                if (auto b = buffer.lock())
                    b->fail(machineLearningError(MachineLearningErrorCode::shapeMismatch, problem));
                zero(results);
                return;
            }
        }
        device->parallelFor(results.size(),
                            ComputeDevice::grainForCost(20.0 * double(results.front()->elementsPerImage())),
                            [&](std::size_t begin, std::size_t end) {
                                for (std::size_t i = begin; i < end; ++i) {
                                    const NNImage* weights = usedWeights.empty() ? nullptr : usedWeights[i].get();
                                    // Nothing is carried over from the forward pass, so the
                                    // predictions and labels must still hold the same values when
                                    // this runs.
                                    const ImageLoss loss = imageLoss(d, *usedSources[i], *usedLabels[i], weights, true);
                                    const float scale = reductionScale(d, loss, weights != nullptr);
                                    const FloatPixels upstream(*gradients[i]);
                                    FloatPixelsTarget out(*results[i]);
                                    const std::ptrdiff_t C = usedSources[i]->featureChannels();
                                    const std::ptrdiff_t pixels = usedSources[i]->width() * usedSources[i]->height();
                                    const bool elementwise = d.reductionType == NNReductionType::none;
                                    for (std::ptrdiff_t p = 0; p < pixels; ++p) {
                                        float* o = out.data() + p * out.stride();
                                        for (std::ptrdiff_t c = 0; c < C; ++c) {
                                            // A reduced loss has one incoming value for the whole
                                            // image, an unreduced soft-max loss has one per pixel
                                            // and the other losses have one per value.
                                            const float u = !elementwise  ? upstream.data()[0]
                                                            : perPixel(d) ? upstream.data()[p * upstream.stride()]
                                                                          : upstream.data()[p * upstream.stride() + c];
                                            // The chain rule, including the reduction: a mean over
                                            // 4 values with weight 1, an incoming gradient of 2
                                            // and a derivative of -0.12 gives 0.25 · 2 · -0.12 =
                                            // -0.06.
                                            o[c] = scale * u * loss.derivative[std::size_t(p * C + c)];
                                        }
                                        std::fill(o + C, o + out.stride(), 0.0f);
                                    }
                                    out.commit();
                                }
                            });
    });
    imageBatchIncrementReadCount(gradients, -1);
    imageBatchIncrementReadCount(usedSources, -1);
    imageBatchIncrementReadCount(usedLabels, -1);
    imageBatchIncrementReadCount(usedWeights, -1);
    return results;
}

}  // namespace ZOLTMIR
