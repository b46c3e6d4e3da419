/*
 * Turns decibel band frames into beat, downbeat and compound-meter probabilities.
 * beatNetworkFeatures pools the bands into rows of levels and rises, load checks a set of weight
 * files against a fixed table of shapes, and activation runs the layers over the rows. All layers
 * go through one convolution routine, which trusts the shapes that load has checked. The work is
 * cut into runs of fixed length that write to separate slices of shared buffers, so they need no
 * locks. Each pass over the runs has to finish before the next one reads its result.
 */
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BeatNetwork.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>

#include "Platform/Bundle.h"
#include "Platform/Dispatch.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightMessages.h"
#include "ZOLTMusicInformationRetrieval/NSXError.h"
#include "ZOLTMusicInformationRetrieval/Vectors/BLAS.h"

namespace ZOLTMIR {

namespace {

constexpr float featureRange = beatNetworkLevelRange;
// Band frames pooled per parallel run (a multiple of the pooling), and network frames
// per run of the layers: fixed, so that no value depends on the processors.
constexpr std::int64_t bandFramesPerRun = 4096;
constexpr std::int64_t framesPerRun = 512;

// expm1 keeps its precision for small negative x, where exp(x) - 1 would lose digits. Minus
// infinity gives -1, and not-a-number fails the comparison and comes out unchanged.
float elu(float x) { return x > 0 ? x : std::expm1(x); }

// What load demands of one weight file; the name also selects the file.
struct Shape {
    const char* name;
    std::int64_t inputs, outputs, kernelFrames, kernelBands;
};

// The order is a contract with activation, which takes layers 0 to 2 as the front, 3 + i as block
// i and the last as the head. The 4-band kernel of conv3 fits what the two poolings leave: 40 / 3
// = 13, then 13 / 3 = 4.
std::vector<Shape> layerShapes() {
    const std::int64_t c = BeatNetwork::channels;
    std::vector<Shape> shapes = {{"conv1", 2, c, 3, 3}, {"conv2", c, c, 3, 3}, {"conv3", c, c, 1, 4}};
    static const char* blocks[BeatNetwork::blockCount] = {"block0", "block1", "block2", "block3", "block4",
                                                          "block5", "block6", "block7", "block8"};
    for (const char* block : blocks) shapes.push_back({block, c, c, 5, 1});
    shapes.push_back({"out", c, 4, 1, 1});
    return shapes;
}

// One convolution over frames × bands (channels fastest) with zero padding that keeps the
// size ("same"), or none over the bands (`validBands`: the output has bands - kernel + 1),
// the kernel's frames `dilation` apart. Output frames [first, last) of an input whose
// frame f is at input[(f - inputFirst) * bands * inputs ...]; frames outside
// [0, totalFrames) read as zeros.
void convolve(const BeatNetwork::Layer& layer, const float* input, std::int64_t inputFirst, std::int64_t inputFrames,
              std::int64_t totalFrames, std::int64_t bands, bool validBands, std::int64_t dilation, std::int64_t first,
              std::int64_t last, float* output) {
    const std::int64_t kf = layer.kernelFrames, kb = layer.kernelBands, ci = layer.inputs, co = layer.outputs;
    const std::int64_t outBands = validBands ? bands - kb + 1 : bands;
    const std::int64_t k = kf * kb * ci;
    const std::int64_t rows = (last - first) * outBands;
    // The zeros are the padding: the loops below copy only what exists and leave the rest of a
    // patch untouched.
    std::vector<float> patches(std::size_t(rows * k), 0.0f);
    for (std::int64_t t = first; t < last; ++t) {
        for (std::int64_t b = 0; b < outBands; ++b) {
            float* patch = patches.data() + ((t - first) * outBands + b) * k;
            for (std::int64_t j = 0; j < kf; ++j) {
                // The kernel is centred on t: 5 frames with a dilation of 4 read t - 8, t - 4, t,
                // t + 4 and t + 8.
                const std::int64_t f = t + (j - kf / 2) * dilation;
                // A frame inside the recording but outside the given input also reads as zero,
                // without an error. A caller that passes a slice must therefore include all the
                // context the kernel reaches, or values near the run's edges change.
                if (f < 0 || f >= totalFrames || f < inputFirst || f >= inputFirst + inputFrames) continue;
                for (std::int64_t i = 0; i < kb; ++i) {
                    // With padding, a 3-band kernel at band 0 covers bands -1, 0 and 1, the first
                    // staying zero. Without it the kernel starts at b and never leaves the input.
                    const std::int64_t band = validBands ? b + i : b + i - kb / 2;
                    if (band < 0 || band >= bands) continue;
                    const float* from = input + ((f - inputFirst) * bands + band) * ci;
                    std::copy_n(from, ci, patch + (j * kb + i) * ci);
                }
            }
        }
    }
    // Each patch is one row in the order kernel frame, kernel band, input, the same as a row of
    // the weights, so a single matrix product yields every output. The two orders must change
    // together. The zero factor before the output makes the product overwrite it, so stale
    // contents of the buffer do no harm.
    blas::sgemm(false, true, rows, co, k, 1.0f, patches.data(), k, layer.weights.data(), k, 0.0f, output, co);
    for (std::int64_t r = 0; r < rows; ++r) {
        for (std::int64_t o = 0; o < co; ++o) output[r * co + o] += layer.biases[std::size_t(o)];
    }
}

// The largest of each `width` bands (the last ones that make no whole group dropped),
// after the ELU. The ELU rises with its input (expm1 never falls as x grows, checked
// over every negative float), so the ELU of the largest is the largest ELU, for a
// third of the expm1 calls, the front end's costliest part. Not-a-number inputs are
// passed over as before; a group of nothing else stays at minus infinity.
std::vector<float> eluAndPool(const std::vector<float>& x, std::int64_t frames, std::int64_t bands,
                              std::int64_t channels, std::int64_t width) {
    // Whole division drops the remainder: 40 bands make 13 groups and leave out band 39, 13 bands
    // make 4 and leave out band 12.
    const std::int64_t groups = bands / width;
    std::vector<float> pooled(std::size_t(frames * groups * channels));
    for (std::int64_t t = 0; t < frames; ++t) {
        for (std::int64_t g = 0; g < groups; ++g) {
            for (std::int64_t c = 0; c < channels; ++c) {
                float best = -std::numeric_limits<float>::infinity();
                // Tells a group of minus infinities, whose ELU is -1, from one holding no number;
                // `best` is minus infinity in both.
                bool number = false;
                for (std::int64_t i = 0; i < width; ++i) {
                    const float v = x[std::size_t((t * bands + g * width + i) * channels + c)];
                    number = number || !std::isnan(v);
                    // The order of the arguments matters: std::max returns its first when the
                    // comparison fails, so a not-a-number v leaves `best` as it was.
                    best = std::max(best, v);
                }
                pooled[std::size_t((t * groups + g) * channels + c)] =
                    number ? elu(best) : -std::numeric_limits<float>::infinity();
            }
        }
    }
    return pooled;
}

}  // namespace

// A row stands for the middle of its four band frames, hence the 1.5. Row 10 covers frames 40 to
// 43 and gives (40 + 1.5 - 4) / 250 = 0.15 s; row 0 lies slightly before zero, at -0.01 s.
double beatNetworkFrameTime(double frame) {
    return (double(beatNetworkPooling) * frame + double(beatNetworkPooling - 1) / 2.0 - 4.0) / 250.0;
}

// Must stay in step with beatNetworkFrameTime: 0.15 s gives (37.5 + 4 - 1.5) / 4 = 10.
double beatNetworkFrameAt(double seconds) {
    return (seconds * 250.0 + 4.0 - double(beatNetworkPooling - 1) / 2.0) / double(beatNetworkPooling);
}

std::optional<BeatNetworkFeatures> beatNetworkFeatures(
    std::int64_t frames, float peak, const std::function<bool(std::int64_t, std::span<float>)>& readFrames) {
    // Band frames that fill no whole row are dropped: 10 frames give 2 rows, and frame 8 is read
    // only for the rise out of frame 7.
    BeatNetworkFeatures features{Frequency(250.0 / double(beatNetworkPooling)), frames / beatNetworkPooling, {}};
    // The rows have to start at zero, since the band frames are added into them.
    features.values.assign(std::size_t(features.frames * beatNetworkInputs), 0.0f);
    // An infinite or not-a-number peak would spread through the floor and the scaling into every
    // value.
    if (!std::isfinite(peak)) peak = 0.0f;
    const float floor = peak - featureRange;
    // With a peak of -10 dB the floor is -90 dB, and -50 dB becomes -40 / 80 + 1 = 0.5.
    // Not-a-number fails the comparison and counts as the floor, so it gives 0.
    const auto level = [floor, peak](float v) { return ((v >= floor ? std::min(v, peak) : floor) - peak) / featureRange + 1.0f; };
    const std::int64_t used = features.frames * beatNetworkPooling;
    const std::int64_t runs = (used + bandFramesPerRun - 1) / bandFramesPerRun;
    // Several runs may set this at once. A failure does not stop the others; the partly filled
    // features are discarded after all have ended.
    std::atomic<bool> failed{false};
    Platform::concurrentPerform(std::size_t(runs), [&](std::size_t run) {
        const std::int64_t first = std::int64_t(run) * bandFramesPerRun;
        const std::int64_t last = std::min(first + bandFramesPerRun, used);
        // One frame more for the rise out of the run's last frame.
        const std::int64_t read = std::min(last + 1, frames) - first;
        std::vector<float> x(std::size_t(read * beatNetworkBands));
        if (!readFrames(first, x)) {
            failed = true;
            return;
        }
        for (std::int64_t t = first; t < last; ++t) {
            // Four band frames add into the same row. Runs start at multiples of 4096, which 4
            // divides, so no row is shared by two runs.
            float* row = features.values.data() + (t / beatNetworkPooling) * beatNetworkInputs;
            const float* now = x.data() + (t - first) * beatNetworkBands;
            // False only for the recording's very last frame, which has nothing to rise into and
            // gets a rise of 0.
            const bool hasNext = t + 1 < first + read;
            for (std::int64_t b = 0; b < beatNetworkBands; ++b) {
                const float v = level(now[b]);
                const float rise = hasNext ? std::max(level(now[b + beatNetworkBands]) - v, 0.0f) : 0.0f;
                row[b] += v / float(beatNetworkPooling);
                // Falls were cut to 0 above, so they do not cancel rises within a row. A rise of 4
                // dB is 0.05 of the range and adds 0.2 here, while the level above is averaged.
                row[beatNetworkBands + b] += rise * float(beatNetworkPooling);
            }
        }
    });
    if (failed) return std::nullopt;
    return features;
}

// Stops at the first layer that fails, so a network exists only with all its layers, in the
// table's order.
Platform::Result<std::shared_ptr<const BeatNetwork>> BeatNetwork::load(const std::filesystem::path& directory) {
    std::vector<Layer> layers;
    for (const Shape& shape : layerShapes()) {
        const std::filesystem::path file = weightFile(directory, shape.name);
        auto message = readMessageFile<ConvolutionNodeWeights>(file);
        if (!message) return message.error();
        const std::size_t count = std::size_t(shape.outputs * shape.kernelFrames * shape.kernelBands * shape.inputs);
        // Height is the kernel's frames and width its bands. convolve indexes weights and biases
        // by these sizes without checking, so a mismatch must end here. For conv1 the count is 16
        // × 3 × 3 × 2 = 288.
        if (message->inputFeatureChannels != shape.inputs || message->outputFeatureChannels != shape.outputs ||
            message->kernelHeight != shape.kernelFrames || message->kernelWidth != shape.kernelBands ||
            message->weights.size() != count || message->biases.size() != std::size_t(shape.outputs)) {
            return musicInformationRetrievalError("The beat network's layer " + file.string() +
                                                  " does not have the shape the network needs");
        }
        // A single such weight would spread through the sums into the frames that follow from it.
        const auto finite = [](float v) { return std::isfinite(v); };
        if (!std::all_of(message->weights.begin(), message->weights.end(), finite) ||
            !std::all_of(message->biases.begin(), message->biases.end(), finite)) {
            return musicInformationRetrievalError("The beat network's layer " + file.string() + " holds values that are not numbers");
        }
        layers.push_back({shape.inputs, shape.outputs, shape.kernelFrames, shape.kernelBands,
                          std::move(message->weights), std::move(message->biases)});
    }
    return std::shared_ptr<const BeatNetwork>(std::make_shared<const BeatNetwork>(std::move(layers)));
}

std::filesystem::path BeatNetwork::shippedDirectory() {
    return Platform::Bundle("ZOLTMusicInformationRetrieval").resourceDirectory() / "BeatWeights";
}

Platform::Result<std::shared_ptr<const BeatNetwork>> BeatNetwork::shipped() {
    // call_once makes threads that arrive together wait for one load. An error is kept like a
    // success, so later calls return it without reading the files again; callers that succeed
    // share one network.
    static std::once_flag once;
    static std::optional<Platform::Result<std::shared_ptr<const BeatNetwork>>> loaded;
    std::call_once(once, [] { loaded = load(shippedDirectory()); });
    return *loaded;
}

BeatActivation BeatNetwork::activation(const BeatNetworkFeatures& features) const {
    const std::int64_t frames = features.frames;
    const std::int64_t c = channels;
    BeatActivation result{features.frameRate, std::vector<float>(std::size_t(frames), 0.0f),
                          std::vector<float>(std::size_t(frames), 0.0f), std::vector<float>(std::size_t(frames), 0.0f)};
    if (frames == 0) return result;
    const std::int64_t runs = (frames + framesPerRun - 1) / framesPerRun;

    // The front end, a run at a time: conv2 reads conv1 one frame either side, conv1 the
    // input one more.
    std::vector<float> x(std::size_t(frames * c));
    Platform::concurrentPerform(std::size_t(runs), [&](std::size_t run) {
        const std::int64_t first = std::int64_t(run) * framesPerRun;
        const std::int64_t last = std::min(first + framesPerRun, frames);
        // The second run makes frames 512 to 1023: it takes input 510 to 1025, conv1 makes 511 to
        // 1024, and conv2 has its neighbours on both sides. At the recording's ends the range is
        // cut, and convolve's zeros take over.
        const std::int64_t inFirst = std::max<std::int64_t>(first - 2, 0);
        const std::int64_t inLast = std::min(last + 2, frames);
        std::vector<float> input(std::size_t((inLast - inFirst) * beatNetworkBands * 2));
        for (std::int64_t t = inFirst; t < inLast; ++t) {
            const float* row = features.values.data() + t * beatNetworkInputs;
            for (std::int64_t b = 0; b < beatNetworkBands; ++b) {
                // The features keep all levels and then all rises in a row; convolve wants the two
                // side by side as channels of each band.
                input[std::size_t(((t - inFirst) * beatNetworkBands + b) * 2)] = row[b];
                input[std::size_t(((t - inFirst) * beatNetworkBands + b) * 2 + 1)] = row[beatNetworkBands + b];
            }
        }
        const std::int64_t oneFirst = std::max<std::int64_t>(first - 1, 0);
        const std::int64_t oneLast = std::min(last + 1, frames);
        std::vector<float> one(std::size_t((oneLast - oneFirst) * beatNetworkBands * c));
        convolve(_layers[0], input.data(), inFirst, inLast - inFirst, frames, beatNetworkBands, false, 1, oneFirst,
                 oneLast, one.data());
        const std::int64_t bands1 = beatNetworkBands / 3;
        const std::vector<float> pooled1 = eluAndPool(one, oneLast - oneFirst, beatNetworkBands, c, 3);
        std::vector<float> two(std::size_t((last - first) * bands1 * c));
        convolve(_layers[1], pooled1.data(), oneFirst, oneLast - oneFirst, frames, bands1, false, 1, first, last,
                 two.data());
        const std::int64_t bands2 = bands1 / 3;
        const std::vector<float> pooled2 = eluAndPool(two, last - first, bands1, c, 3);
        float* three = x.data() + first * c;
        // Four bands under a 4-band kernel leave one, so the result is 16 values a frame, written
        // straight into this run's slice of x. The kernel is one frame long and needs no
        // neighbours.
        convolve(_layers[2], pooled2.data(), first, last - first, frames, bands2, true, 1, first, last, three);
        for (std::int64_t i = 0; i < (last - first) * c; ++i) three[i] = elu(three[i]);
    });

    // The blocks, each over the whole recording: every frame reads the last block's output
    // up to 2 × 2^i frames away.
    std::vector<float> y(x.size());
    for (int block = 0; block < blockCount; ++block) {
        const Layer& layer = _layers[std::size_t(3 + block)];
        // The dilations run from 1 to 256, so the nine blocks together reach 2 × (1 + 2 + … + 256)
        // = 1022 frames to either side.
        const std::int64_t dilation = std::int64_t(1) << block;
        Platform::concurrentPerform(std::size_t(runs), [&](std::size_t run) {
            const std::int64_t first = std::int64_t(run) * framesPerRun;
            const std::int64_t last = std::min(first + framesPerRun, frames);
            // The output goes to y, not back into x, because other runs still read x across the
            // run borders.
            convolve(layer, x.data(), 0, frames, frames, 1, false, dilation, first, last, y.data() + first * c);
            for (std::int64_t i = first * c; i < last * c; ++i) y[std::size_t(i)] = x[std::size_t(i)] + elu(y[std::size_t(i)]);
        });
        // Only after all runs of the block: x is again the newest output, for the next block or
        // the head.
        std::swap(x, y);
    }

    const Layer& head = _layers.back();
    Platform::concurrentPerform(std::size_t(runs), [&](std::size_t run) {
        const std::int64_t first = std::int64_t(run) * framesPerRun;
        const std::int64_t last = std::min(first + framesPerRun, frames);
        std::vector<float> logits(std::size_t((last - first) * 4));
        convolve(head, x.data(), 0, frames, frames, 1, false, 1, first, last, logits.data());
        for (std::int64_t t = first; t < last; ++t) {
            const float* l = logits.data() + (t - first) * 4;
            // Taking off the largest logit keeps exp from overflowing and leaves the ratios
            // unchanged; the sum is then at least 1.
            const float top = std::max({l[0], l[1], l[2]});
            const double e0 = std::exp(double(l[0] - top)), e1 = std::exp(double(l[1] - top)),
                         e2 = std::exp(double(l[2] - top));
            const double sum = e0 + e1 + e2;
            // The beat includes the downbeat, so their difference is the chance of a plain beat,
            // which downbeatShares relies on. Three equal logits give 2/3 for the beat and 1/3 for
            // the downbeat.
            result.beat[std::size_t(t)] = float((e1 + e2) / sum);
            result.downbeat[std::size_t(t)] = float(e2 / sum);
            // Independent of the three classes above: a logit of 0 gives 0.5 whatever they say.
            result.compound[std::size_t(t)] = float(1.0 / (1.0 + std::exp(-double(l[3]))));
        }
    });
    return result;
}

}  // namespace ZOLTMIR
