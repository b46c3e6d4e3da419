// One training step of the structured chord network (batch normalisation, two convolutions,
// two bidirectional GRUs of 256 channels, and the root, pitch, bass and chord heads with
// their four losses): forward pass, losses, backward pass and Adam update, on a batch of 8
// sequences of 512 constant-Q frames, on 16 threads. The same step in PyTorch on the
// processor (autograd and torch.optim.Adam; bench/structured_chord_training_peer.py, needs
// python3-torch) runs on the same frames and labels in the same run as the peer; the
// counters give both times, the steps per second and the ratio.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "ZOLTMusicInformationRetrieval/MachineLearning/BatchNormalizationLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/BidirectionalTrainingGRU.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/CNNLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ConvolutionLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/GraphNodeDescriptors.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ImageConversions.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/TrainingConvolutionWeights.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightInitialization.h"

using namespace ZOLTMIR;

namespace {

// Trains a chord network on one random batch and times the whole step. The layers in layers_
// encode the batch forwards, graph_ then turns their last output and the labels into the loss and
// into the gradient of that output, and the layers run again in reverse with it before their
// weights are updated. The same numbers are kept as a flat list, which is written to a temporary
// file for a Python process that reports its own median. Labels, graph sources and images are
// matched by name only, so the strings must agree throughout.
constexpr std::ptrdiff_t bins = 216;
constexpr std::ptrdiff_t labels = 170;  // 14 qualities × 12 roots, no chord, unknown
constexpr std::ptrdiff_t batchSize = 8;
constexpr std::ptrdiff_t sequenceLength = 512;

// Lets a graph image be found by name: step looks up each source of the graph under this label,
// and the loss image carries one too.
struct NamedHandle final : NNHandle {
    explicit NamedHandle(std::string n) : name(std::move(n)) {}
    std::string label() const override { return name; }
    std::string name;
};

// The loss sums over the frames, so the weight divides by the 512 frames again and gives each of
// the four heads a quarter: 1 / 512 × 0.25 = 1 / 2048. A change of sequenceLength therefore leaves
// the scale of the loss alone.
NNCNNLossDescriptor headLoss(NNLossType type, std::ptrdiff_t classes) {
    auto d = NNCNNLossDescriptor::make(type, NNReductionType::sum);
    d.weight = 1.0f / float(sequenceLength) * 0.25f;
    d.labelSmoothing = 0.1f;
    d.numberOfClasses = classes;
    return d;
}

// The encoder of eleven training layers and the training graph of the four heads.
class ChordTrainingNetwork {
public:
    ChordTrainingNetwork(const std::shared_ptr<ComputeDevice>& device, AnyRandomNumberGenerator& rng) {
        // Adds to layers_ as it builds, so the order of the calls below is the order of the
        // forward pass. The layer is also returned for further settings.
        auto bn = [&](const char* name, std::ptrdiff_t channels) {
            auto layer = BatchNormalizationLayer::makeForTraining(name, device, channels, context_);
            layers_.push_back(layer);
            return layer;
        };
        auto conv = [&](const char* name, ConvolutionNodeMetrics metrics, std::shared_ptr<NNPadding> padding) {
            layers_.push_back(ConvolutionLayer::makeForTraining(name, metrics, device, context_, padding, rng));
        };
        bn("bn1", 1)->setDestinationImageAllocator(NNImage::defaultAllocator());
        conv("conv1", {1, 5, 5, 1}, PaddingPolicy::same());
        layers_.push_back(ReLULayer::reLUForTraining(device));
        bn("conv1bn", 1);
        // The kernel spans all 216 bins without padding, so the width shrinks to 216 - 216 + 1 = 1
        // and each frame becomes 72 channels, the input size of gru1.
        conv("conv2", {1, bins, 1, 72}, PaddingPolicy::validOnly());
        layers_.push_back(ReLULayer::reLUForTraining(device));
        bn("conv2bn", 72);
        // gru2 and both normalisations take 256 channels, so the two directions of a GRU together
        // must give 256. The batch size and sequence length are fixed here, and the batches passed
        // to step must have them.
        for (auto [name, inputs] : {std::pair{"gru1", 72}, std::pair{"gru2", 256}}) {
            auto gru = std::make_shared<BidirectionalTrainingGRU>(name, device, inputs, 256, 0.001f, context_,
                                                                  batchSize, sequenceLength, 1.0f, rng);
            gru->setShouldSplit(false);
            layers_.push_back(gru);
            // The comparison goes through std::string because name is a plain character pointer,
            // and comparing pointers would not compare the text.
            bn(name == std::string("gru1") ? "gru1bn" : "gru2bn", 256);
        }
        buildHeads(device, rng);
    }

    // One whole step; answers the total loss of the batch.
    double step(CommandQueue& queue, const ImageBatch& frames, std::map<std::string, ImageBatch>& labelImages) {
        // One command buffer carries the whole step. Each commitAndContinue hands over the work
        // encoded so far and lets encoding go on, and only the last commit is waited for.
        auto cb = queue.makeContinuableCommandBuffer();
        ImageBatch x = frames;
        // Each layer takes the output of the one before, and x ends as the output of the last
        // normalisation, which the heads read.
        for (auto& layer : layers_) {
            layer->prepareForwardBatch(x);
            layer->encodeForwardBatch(x, *cb);
            x = layer->forwardOutput();
        }
        cb->commitAndContinue();
        // This writes into the caller's map and replaces the entry of the previous step. The
        // caller may pass frames from the same map, since inserting into a std::map leaves
        // references to its other entries valid.
        labelImages["gruInput"] = x;
        std::vector<ImageBatch> sources;
        std::size_t inputIndex = 0;
        // The graph decides the order of its sources, so they are collected by label in that
        // order. A label without images makes at() throw.
        for (const auto& node : graph_->sourceImageNodes()) {
            // Taken before the push, so the size is the index that the image is about to get.
            if (node->handle()->label() == "gruInput") inputIndex = sources.size();
            sources.push_back(labelImages.at(node->handle()->label()));
        }
        // The heads, the concatenation and gradient nodes may all read this image. It already
        // counts one read, so only the rest are added: for 5 reads in the graph, 4 more.
        imageBatchIncrementReadCount(x, std::ptrdiff_t(graph_->readCountForSourceImageAtIndex(inputIndex)) - 1);
        std::vector<ImageBatch> exported;
        // The result is the gradient of the loss with respect to gruInput, ready for the last
        // layer. The loss itself comes back through exported.
        ImageBatch g = graph_->encodeBatch(*cb, sources, {}, &exported);
        cb->commitAndContinue();
        // Backpropagation visits the layers in reverse, each one taking the gradient that the
        // layer after it produced.
        for (auto layer = layers_.rbegin(); layer != layers_.rend(); ++layer) {
            (*layer)->prepareGradientBatch(g);
            (*layer)->encodeGradientBatch(g, *cb);
            g = (*layer)->gradientOutput();
        }
        // What is left is the gradient for the input frames, which no layer reads, so its pending
        // read is given up here.
        imageBatchIncrementReadCount(g, -1);
        // Updates are encoded once all the gradients are. Layers without weights to update fail
        // the cast and are skipped, and the heads are not in layers_, so this loop does not reach
        // them.
        for (auto& layer : layers_)
            if (auto updating = std::dynamic_pointer_cast<NeuralNetworkWeightsUpdating>(layer))
                updating->encodeUpdate(*cb);
        cb->commit();
        // The loss images can be read only once the work has finished, and waiting also makes the
        // time measured around step cover all of it.
        cb->waitUntilCompleted();
        double total = 0;
        // The total loss is the only image exported, with one value for each sequence, so eight
        // values are added up.
        for (const auto& image : exported.front()) {
            float value = 0;
            readImageFloats(*image, &value, DataLayout::heightWidthFeatureChannels);
            total += value;
        }
        return total;
    }

private:
    void buildHeads(const std::shared_ptr<ComputeDevice>& device, AnyRandomNumberGenerator& rng) {
        auto source = [](const char* name) { return NNImageNode::make(std::make_shared<NamedHandle>(name)); };
        auto input = source("gruInput");
        auto chordLabel = source("chordLabel"), chordWeights = source("chordLabelWeights");
        auto rootLabel = source("rootLabel"), pitchLabel = source("pitchLabel"), bassLabel = source("bassLabel");
        auto head = [&](std::shared_ptr<NNImageNode> from, const char* name, std::ptrdiff_t in, std::ptrdiff_t out) {
            return std::make_shared<FullyConnectedNodeDescriptor>(
                from, name,
                TrainingConvolutionWeights::make(device, name, {in, 1, 1, out}, context_,
                                                 WeightsInitializing<float>::glorotUniform(), std::nullopt, rng),
                NeuronType::none);
        };
        // Weights in the order chord, root, pitch classes, bass.
        auto chordWeightsSet =
            TrainingConvolutionWeights::make(device, "chord", {312, 1, 1, labels}, context_,
                                             WeightsInitializing<float>::glorotUniform(), std::nullopt, rng);
        // Separate statements fix the order in which the heads' weights are made. As arguments of
        // a single call they could be made in any order.
        auto root = head(input, "root", 256, 13);
        auto pitch = head(input, "pitchClass", 256, 24);
        auto bass = head(input, "bass", 256, 13);
        // The activations feed only the chord head. The losses below take the raw head outputs, as
        // the cross-entropy types apply softmax or sigmoid themselves.
        auto rootSoftMax = NNSoftMaxNode::make(root->output());
        auto pitchSigmoid = NNNeuronNode::sigmoid(pitch->output());
        auto bassSoftMax = NNSoftMaxNode::make(bass->output());
        // Three constant channels widen root and bass from 13 to 16 each, so the concatenation has
        // 256 + 16 + 24 + 16 = 312 channels, the input size of the chord weights. A change to one
        // of these sizes must change that 312 too.
        auto padRoot = NNPadNode::make(rootSoftMax->resultImage(), {0, 0, 0}, {0, 0, 3}, NNImageEdgeMode::constant);
        auto padBass = NNPadNode::make(bassSoftMax->resultImage(), {0, 0, 0}, {0, 0, 3}, NNImageEdgeMode::constant);
        auto stacked = NNConcatenationNode::make(
            {input, padRoot->resultImage(), pitchSigmoid->resultImage(), padBass->resultImage()});
        auto chord = std::make_shared<FullyConnectedNodeDescriptor>(stacked->resultImage(), "chord", chordWeightsSet,
                                                                    NeuronType::none);
        auto chordLoss = NNForwardLossNode::make(chord->output(), chordLabel, chordWeights,
                                                 headLoss(NNLossType::softMaxCrossEntropy, labels));
        auto rootLoss =
            NNForwardLossNode::make(root->output(), rootLabel, nullptr, headLoss(NNLossType::softMaxCrossEntropy, 13));
        // Pitch classes are independent yes-or-no labels, several of which can hold in one frame,
        // hence the sigmoid loss and no class count.
        auto pitchLoss =
            NNForwardLossNode::make(pitch->output(), pitchLabel, nullptr, headLoss(NNLossType::sigmoidCrossEntropy, 0));
        auto bassLoss =
            NNForwardLossNode::make(bass->output(), bassLabel, nullptr, headLoss(NNLossType::softMaxCrossEntropy, 13));
        auto rootAndBass = NNAdditionNode::make({rootLoss->resultImage(), bassLoss->resultImage()});
        auto chordAndPitch = NNAdditionNode::make({chordLoss->resultImage(), pitchLoss->resultImage()});
        auto total = NNAdditionNode::make({rootAndBass->resultImage(), chordAndPitch->resultImage()});
        total->resultImage()->setHandle(std::make_shared<NamedHandle>("totalLoss"));
        total->resultImage()->setImageAllocator(NNImage::defaultAllocator());
        total->resultImage()->setExportFromGraph(true);

        // The backward half starts from a gradient of ones at the total loss. Gradient parts come
        // in the order of the sources given to the forward node, so the indices below depend on
        // the lists above.
        auto ones = NNInitialGradientNode::make(total->resultImage());
        auto totalParts = total->gradientFiltersWithSource(ones->resultImage());
        auto rootAndBassParts = rootAndBass->gradientFiltersWithSource(totalParts[0]->resultImage());
        auto chordAndPitchParts = chordAndPitch->gradientFiltersWithSource(totalParts[1]->resultImage());
        auto rootLossGradient = rootLoss->gradientFilter(rootAndBassParts[0]->resultImage());
        auto bassLossGradient = bassLoss->gradientFilter(rootAndBassParts[1]->resultImage());
        auto chordLossGradient = chordLoss->gradientFilter(chordAndPitchParts[0]->resultImage());
        auto pitchLossGradient = pitchLoss->gradientFilter(chordAndPitchParts[1]->resultImage());
        auto chordGradient = chord->gradientOutput(chordLossGradient->resultImage());
        // Parts 0 to 3 are the input, padded root, pitch and padded bass, as in the concatenation.
        auto parts = stacked->gradientFiltersWithSource(chordGradient->resultImage());
        auto throughRoot = rootSoftMax->gradientFilter(padRoot->gradientFilter(parts[1]->resultImage())->resultImage());
        // The root output feeds both its own loss and, through softmax and padding, the chord
        // head, so its gradient is the sum of the two paths. Bass and pitch are handled alike.
        auto rootSum = NNAdditionNode::make({throughRoot->resultImage(), rootLossGradient->resultImage()});
        auto rootGradient = root->gradientOutput(rootSum->resultImage());
        auto throughBass = bassSoftMax->gradientFilter(padBass->gradientFilter(parts[3]->resultImage())->resultImage());
        auto bassSum = NNAdditionNode::make({throughBass->resultImage(), bassLossGradient->resultImage()});
        auto bassGradient = bass->gradientOutput(bassSum->resultImage());
        auto throughSigmoid = pitchSigmoid->gradientFilter(parts[2]->resultImage());
        auto pitchSum = NNAdditionNode::make({throughSigmoid->resultImage(), pitchLossGradient->resultImage()});
        auto pitchGradient = pitch->gradientOutput(pitchSum->resultImage());
        auto headsPart = NNAdditionNode::make({rootGradient->resultImage(), bassGradient->resultImage()});
        auto directPart = NNAdditionNode::make({parts[0]->resultImage(), pitchGradient->resultImage()});
        // The input has four users, the three small heads and the concatenation, and their
        // gradients are added in pairs.
        auto inputGradient = NNAdditionNode::make({headsPart->resultImage(), directPart->resultImage()});
        // The graph is built back from this one result, which depends on every loss gradient. The
        // loss value is not the result, so it has to be marked for export.
        graph_ = NNGraph::make(device, inputGradient->resultImage(), true);
    }

    // Shared by the layers and the heads' weights. Being declared first, it is destroyed after
    // both layers_ and graph_.
    WeightsOptimizationContext context_;
    std::vector<std::shared_ptr<NeuralNetworkTrainableLayer>> layers_;
    std::shared_ptr<NNGraph> graph_;
};

// Frames and the labels of the four heads for one batch, drawn from the generator, as the
// network's images and as one flat list that the peer reads: per sequence, its frames
// (T × bins), then the chord, root, bass and pitch-class labels (T × classes each).
struct TrainingBatch {
    std::map<std::string, ImageBatch> images;
    std::vector<float> flat;
};

TrainingBatch randomBatch(const std::shared_ptr<ComputeDevice>& device, AnyRandomNumberGenerator& rng) {
    TrainingBatch batch;
    // Stores the values twice, as an image and at the end of the flat list, so the order of the
    // add calls is the file layout the peer expects.
    auto add = [&](const char* name, std::ptrdiff_t width, std::ptrdiff_t channels, const std::vector<float>& values) {
        batch.images[name].push_back(
            image(values, device, {width, sequenceLength, channels}, DataLayout::heightWidthFeatureChannels));
        batch.flat.insert(batch.flat.end(), values.begin(), values.end());
    };
    // Sets a single 1 in each frame's row: with 13 classes, a draw of 5 in frame 2 sets element 2
    // × 13 + 5 = 31.
    auto oneHot = [&](std::ptrdiff_t classes) {
        std::vector<float> v(std::size_t(sequenceLength * classes), 0.0f);
        for (std::ptrdiff_t t = 0; t < sequenceLength; ++t)
            v[std::size_t(t * classes + std::ptrdiff_t(rng.next(std::uint64_t(classes))))] = 1.0f;
        return v;
    };
    for (std::ptrdiff_t n = 0; n < batchSize; ++n) {
        std::vector<float> frames(std::size_t(sequenceLength * bins));
        for (float& v : frames) v = rng.uniform(0.0f, 10.0f);
        add("frames", bins, 1, frames);
        add("chordLabel", 1, labels, oneHot(labels));
        batch.images["chordLabelWeights"].push_back(
            image(std::vector<float>(std::size_t(sequenceLength * labels), 1.0f), device, {1, sequenceLength, labels},
                  DataLayout::heightWidthFeatureChannels));
        add("rootLabel", 1, 13, oneHot(13));
        add("bassLabel", 1, 13, oneHot(13));
        std::vector<float> pitch(std::size_t(sequenceLength * 24));
        for (float& v : pitch) v = float(rng.next(2u));
        add("pitchLabel", 1, 24, pitch);
    }
    return batch;
}

// The peer's median step time in milliseconds on the batch in `inputFile`, or a negative
// value when it cannot run.
double pytorchMilliseconds(unsigned threads, int repeats, const std::filesystem::path& inputFile) {
    const std::string command = "/usr/bin/python3 " TESK_BENCH_DIR "/structured_chord_training_peer.py --threads " +
                                std::to_string(threads) + " --batch " + std::to_string(batchSize) + " --frames " +
                                std::to_string(sequenceLength) + " --repeats " + std::to_string(repeats) +
                                " --input '" + inputFile.string() + "' 2>/dev/null";
    // A missing interpreter or script still opens a pipe, but one without a matching line, so the
    // result stays at -1.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    double milliseconds = -1;
    char line[256];
    while (std::fgets(line, sizeof line, pipe))
        if (std::sscanf(line, "median_ms %lf", &milliseconds) == 1) break;
    ::pclose(pipe);
    return milliseconds;
}

void BM_StructuredChordTrainingStep(benchmark::State& state) {
    const unsigned threads = unsigned(state.range(0));
    auto device = ComputeDevice::withThreadCount(threads);
    // The fixed seed gives each run the same draws, so the thread counts are compared on equal
    // work.
    AnyRandomNumberGenerator rng{LCRNG(7)};
    ChordTrainingNetwork network(device, rng);
    auto batch = randomBatch(device, rng);
    auto queue = device->makeCommandQueue();
    network.step(*queue, batch.images.at("frames"), batch.images);  // warm-up
    std::vector<double> times;
    double loss = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        loss = network.step(*queue, batch.images.at("frames"), batch.images);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
    }
    std::sort(times.begin(), times.end());
    // With the five iterations registered below, this is the third smallest time, the median.
    const double ours = times[times.size() / 2];
    const auto inputFile =
        std::filesystem::temp_directory_path() / ("tesk-chord-training-" + std::to_string(::getpid()) + ".f32");
    double peer = -1;
    {
        std::ofstream out(inputFile, std::ios::binary);
        out.write(reinterpret_cast<const char*>(batch.flat.data()), std::streamsize(batch.flat.size() * sizeof(float)));
        // The peer reads the file while this stream is still open, so the data must be flushed
        // first. If writing failed, the peer is not started and counts as unavailable.
        if (out.flush()) peer = pytorchMilliseconds(threads, 5, inputFile);
    }
    std::error_code ignored;
    // The overload with an error code does not throw, so a file that cannot be removed does not
    // end the benchmark.
    std::filesystem::remove(inputFile, ignored);
    state.counters["ms"] = ours;
    state.counters["steps/s"] = 1000.0 / ours;
    if (peer > 0) {
        state.counters["pytorch_ms"] = peer;
        state.counters["ours/pytorch"] = ours / peer;
        std::printf(
            "structured chord training step, %u threads, %td × %td frames: %.1f ms (%.2f steps/s), PyTorch %.1f ms, "
            "ours/PyTorch %.2f (loss %.3f)\n",
            threads, batchSize, sequenceLength, ours, 1000.0 / ours, peer, ours / peer, loss);
    } else {
        std::printf("structured chord training step, %u threads: %.1f ms (PyTorch peer unavailable)\n", threads, ours);
    }
}

}  // namespace

// The goal is set for 16 threads; 4 gives a figure on a machine that others share.
BENCHMARK(BM_StructuredChordTrainingStep)
    ->Arg(16)
    ->Arg(4)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
