// The structured chord network (batch normalisation, two convolutions, two bidirectional
// GRUs of 256 channels, and the root, pitch, bass and chord heads) with random weights,
// over the constant-Q frames of a four-minute song (2,600 frames, fed as the analysis
// feeds them: blocks of 1,024 frames, recurrent chunks of 32, two command buffers in
// flight), on 16 threads and on 1. The same network in PyTorch on the processor runs in
// the same process run as the peer (bench/structured_chord_network_peer.py, needs
// python3-torch); the counters give both times and their ratio.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "Platform/Dispatch.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/BatchNormalizationLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/BidirectionalInferenceGRU.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ConvolutionLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/GraphNodeDescriptors.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ImageConversions.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/InferenceConvolutionWeights.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/RNNWeights.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightMessages.h"

using namespace ZOLTMIR;

namespace {

// Conv2's kernel is this wide, so the value ties together the frame matrix, the input image and
// the weights written for conv2.
constexpr std::ptrdiff_t bins = 216;
constexpr std::ptrdiff_t labels = 170;  // 14 qualities × 12 roots, no chord, unknown
// The song is cut into blocks of 1,024, 1,024 and 552 frames. The last is 17 chunks of 32 and 8
// frames over, so a partial chunk is timed too.
constexpr std::ptrdiff_t songFrames = 2600;
constexpr std::ptrdiff_t blockFrames = 1024;
constexpr std::ptrdiff_t sequenceLength = 32;

// `scale` is the standard deviation. Each call advances the caller's generator, so the values in
// an array depend on what was drawn before it.
std::vector<float> randomValues(std::mt19937& rng, std::size_t count, float scale) {
    std::normal_distribution<float> normal(0.0f, scale);
    std::vector<float> values(count);
    for (float& v : values) v = normal(rng);
    return values;
}

void writeConvolution(const std::filesystem::path& directory, const std::string& name, std::mt19937& rng, int kw,
                      int kh, int in, int out) {
    ConvolutionNodeWeights m;
    m.inputFeatureChannels = in;
    m.kernelWidth = kw;
    m.kernelHeight = kh;
    m.outputFeatureChannels = out;
    // Dividing by the square root of the inputs to one output keeps the sums near the input's own
    // spread: the 5 × 5 kernel over one channel has 25 inputs, so its weights have a deviation of
    // 0.2.
    m.weights = randomValues(rng, std::size_t(kw * kh * in * out), 1.0f / std::sqrt(float(kw * kh * in)));
    m.biases = randomValues(rng, std::size_t(out), 0.1f);
    (void)writeMessageFile(weightFile(directory, name), m);
}

void writeBatchNormalization(const std::filesystem::path& directory, const std::string& name, std::mt19937& rng,
                             int channels) {
    BatchNormalizationNodeWeights m;
    m.featureChannels = channels;
    m.gamma = randomValues(rng, std::size_t(channels), 0.2f);
    // Gains centred on 1, with the small offsets and unit variance below, leave the data at about
    // its own scale from layer to layer.
    for (float& g : m.gamma) g += 1.0f;
    m.beta = randomValues(rng, std::size_t(channels), 0.1f);
    m.mean = randomValues(rng, std::size_t(channels), 0.1f);
    // A drawn variance could be negative or close to zero; the constant 1 keeps the normalisation
    // finite.
    m.variance.assign(std::size_t(channels), 1.0f);
    (void)writeMessageFile(weightFile(directory, name), m);
}

// `hidden` is the size of one direction, so 128 here makes the 256 channels that the next layer
// takes from both directions. Every gate gets a weight file and a bias file, named by layer,
// direction and gate, such as the "gru2_f" set that the single-direction benchmark loads.
void writeGRU(const std::filesystem::path& directory, const std::string& name, std::mt19937& rng, int in, int hidden) {
    for (const char* direction : {"_f", "_b"}) {
        for (const auto& gate : GRUMatrixInferenceLayer::gateSuffixes()) {
            const std::string set = name + direction + gate;
            // Gates ending in "Input" multiply the layer's input and the rest multiply the hidden
            // state: for gru2 that is 256 × 128 weights against 128 × 128.
            const int inputs = gate.ends_with("Input") ? in : hidden;
            (void)writeRawFloats(RNNWeights::weightsURL(set, directory),
                                 randomValues(rng, std::size_t(inputs * hidden), 1.0f / std::sqrt(float(inputs))));
            (void)writeRawFloats(RNNWeights::biasesURL(set, directory), randomValues(rng, std::size_t(hidden), 0.1f));
        }
    }
}

std::filesystem::path randomWeightsDirectory() {
    // The static's initialiser runs once in a process, so both benchmarks share one set of files
    // and later calls only return the path. The seed is fixed and the calls share one generator:
    // adding or moving a layer changes the weights of all those written after it.
    static const std::filesystem::path directory = [] {
        auto path = std::filesystem::temp_directory_path() / "tesk-chord-network-bench";
        std::filesystem::create_directories(path);
        std::mt19937 rng(7);
        writeBatchNormalization(path, "bn1", rng, 1);
        writeConvolution(path, "conv1", rng, 5, 5, 1, 1);
        writeBatchNormalization(path, "conv1bn", rng, 1);
        writeConvolution(path, "conv2", rng, int(bins), 1, 1, 72);
        writeBatchNormalization(path, "conv2bn", rng, 72);
        writeGRU(path, "gru1", rng, 72, 128);
        writeBatchNormalization(path, "gru1bn", rng, 256);
        writeGRU(path, "gru2", rng, 256, 128);
        writeBatchNormalization(path, "gru2bn", rng, 256);
        writeConvolution(path, "root", rng, 1, 1, 256, 13);
        writeConvolution(path, "pitchClass", rng, 1, 1, 256, 24);
        writeConvolution(path, "bass", rng, 1, 1, 256, 13);
        // The 312 inputs are the 256 recurrent channels, 13 root values padded to 16, 24 pitch
        // values and 13 bass values padded to 16.
        writeConvolution(path, "chord", rng, 1, 1, 312, int(labels));
        return path;
    }();
    return directory;
}

struct NamedHandle final : NNHandle {
    explicit NamedHandle(std::string n) : name(std::move(n)) {}
    std::string label() const override { return name; }
    std::string name;
};

// The front end of nine layers and the graph of the four heads.
class ChordNetwork {
public:
    // The weight files must already be in `w`, under the names used here. The order in which
    // layers are pushed is the order in which encode runs them; the graph then takes the last
    // layer's output as its one source.
    ChordNetwork(const std::shared_ptr<ComputeDevice>& device, const std::filesystem::path& w) {
        const auto relu = NNNeuronDescriptor::make(NeuronType::reLU, 0.0f);
        auto bn = [&](const char* name, std::ptrdiff_t channels) {
            layers_.push_back(*BatchNormalizationLayer::makeForInference(name, device, channels, w));
        };
        bn("bn1", 1);
        layers_.push_back(*ConvolutionLayer::makeForInference("conv1", w, device, PaddingPolicy::same(), relu));
        bn("conv1bn", 1);
        // Conv1 pads its input and so keeps all 216 bins; without padding, this 216-wide kernel
        // fits just once in each frame, leaving a width of 1 and 72 channels for the GRU.
        layers_.push_back(*ConvolutionLayer::makeForInference("conv2", w, device, PaddingPolicy::validOnly(), relu));
        bn("conv2bn", 72);
        // The 256 counts both directions together, 128 from each weight set.
        auto gru1 = std::make_shared<BidirectionalInferenceGRU>("gru1", device, 72, 256, 1, sequenceLength, 1.0f, w);
        gru1->setShouldSplit(false);
        layers_.push_back(gru1);
        bn("gru1bn", 256);
        auto gru2 = std::make_shared<BidirectionalInferenceGRU>("gru2", device, 256, 256, 1, sequenceLength, 1.0f, w);
        gru2->setShouldSplit(false);
        layers_.push_back(gru2);
        bn("gru2bn", 256);

        // A placeholder for the last batch normalisation's output, which encode binds. Four nodes
        // read it: the three heads and the concatenation.
        auto source = NNImageNode::make(std::make_shared<NamedHandle>("gruInput"));
        // The heads are linear because their activations are separate nodes: softmax for root and
        // bass, where the classes compete, and sigmoid for pitch, where several can be high
        // together.
        auto head = [&](const char* name) {
            return std::make_shared<FullyConnectedNodeDescriptor>(
                source, name, *InferenceConvolutionWeights::make(device, name, std::nullopt, w), NeuronType::none);
        };
        heads_ = {head("root"), head("pitchClass"), head("bass")};
        // Marks a head's result as an output in its own right, besides the chord result that the
        // graph is built from.
        auto exported = [](const std::shared_ptr<NNFilterNode>& node, const char* name) {
            node->resultImage()->setHandle(std::make_shared<NamedHandle>(name));
            node->resultImage()->setImageAllocator(NNImage::defaultAllocator());
            node->resultImage()->setExportFromGraph(true);
        };
        auto root = NNSoftMaxNode::make(heads_[0]->output());
        exported(root, "rootPredictions");
        auto pitch = NNNeuronNode::sigmoid(heads_[1]->output());
        exported(pitch, "pitchPredictions");
        auto bass = NNSoftMaxNode::make(heads_[2]->output());
        exported(bass, "bassPredictions");
        // Three zero channels after the 13 bring root and bass to 16 each. The concatenation then
        // holds the source at channels 0 to 255, root from 256, pitch from 272 and bass from 296,
        // 312 in all. Unpadded it would have 306 and no longer fit the chord weights.
        auto padRoot = NNPadNode::make(root->resultImage(), {0, 0, 0}, {0, 0, 3}, NNImageEdgeMode::constant);
        auto padBass = NNPadNode::make(bass->resultImage(), {0, 0, 0}, {0, 0, 3}, NNImageEdgeMode::constant);
        auto concat =
            NNConcatenationNode::make({source, padRoot->resultImage(), pitch->resultImage(), padBass->resultImage()});
        chord_ = std::make_shared<FullyConnectedNodeDescriptor>(
            concat->resultImage(), "chord", *InferenceConvolutionWeights::make(device, "chord", std::nullopt, w),
            NeuronType::none);
        auto result = NNSoftMaxNode::make(chord_->output());
        graph_ = NNGraph::make(device, result->resultImage(), true);
    }

    // Only the recurrent layers pass the cast. Call this before each song, or its first block
    // would start from the state that the song before it left.
    void resetState() {
        for (auto& layer : layers_)
            if (auto stateful = std::dynamic_pointer_cast<NeuralNetworkStatefulLayer>(layer)) stateful->resetState();
    }

    // Encodes one block; `completion` gets the chord and pitch results.
    void encode(CommandBuffer& cb, const std::shared_ptr<NNImage>& input, std::function<void(ImageBatch)> completion) {
        ImageBatch batch{input};
        for (auto& layer : layers_) {
            // Each layer is prepared before it is encoded, and its output is read only afterwards,
            // to become the next layer's input.
            layer->prepareForwardBatch(batch);
            layer->encodeForwardBatch(batch, cb);
            batch = layer->forwardOutput();
        }
        // Submits the front end now, so that it can start while the graph is still being encoded.
        // A buffer without this ability carries both parts to the caller's commit.
        if (cb.supportsCommitAndContinue()) cb.commitAndContinue();
        // The batch already counts one read, so only the graph's further reads are added: for four
        // reads, three. With too low a count the image could be reused before its last reader has
        // run.
        imageBatchIncrementReadCount(batch, std::ptrdiff_t(graph_->readCountForSourceImageAtIndex(0)) - 1);
        std::vector<ImageBatch> intermediates;
        ImageBatch chord = graph_->encodeBatch(cb, {batch}, {}, &intermediates);
        // The handler's copies of `chord` and `intermediates` keep those images alive until the
        // buffer has completed.
        cb.addCompletedHandler([chord, intermediates, completion](CommandBuffer&) { completion(chord); });
    }

private:
    std::vector<std::shared_ptr<NeuralNetworkLayer>> layers_;
    std::vector<std::shared_ptr<FullyConnectedNodeDescriptor>> heads_;
    std::shared_ptr<FullyConnectedNodeDescriptor> chord_;
    std::shared_ptr<NNGraph> graph_;
};

// Runs the song through the network as the analysis does; answers the chord matrix.
Matrix<float> runSong(ChordNetwork& network, const std::shared_ptr<ComputeDevice>& device,
                      const Matrix<float>& frames) {
    auto queue = device->makeCommandQueue();
    // Each block takes a slot with getNextItem, and its completion handler gives the slot back
    // with signalNextItem; a handler that skipped this would stall the loop.
    DoubleBuffer<std::shared_ptr<CommandBuffer>> inFlight([&] { return queue->makeContinuableCommandBuffer(); });
    Platform::DispatchGroup group;
    std::mutex mutex;
    Matrix<float> chords(frames.rows(), labels, 0.0f);
    network.resetState();
    for (std::ptrdiff_t begin = 0; begin < frames.rows(); begin += blockFrames) {
        const std::ptrdiff_t rows = std::min(blockFrames, frames.rows() - begin);
        Matrix<float> block(rows, bins, 0.0f);
        block.withUnsafeMutableBufferPointer([&](std::span<float> out) {
            frames.withUnsafeBufferPointer(
                [&](std::span<const float> in) { std::copy_n(in.begin() + begin * bins, rows * bins, out.begin()); });
        });
        // Bins run along the width and frames along the height, the orientation that conv2's 216 ×
        // 1 kernel expects.
        auto input = image(block, device, {bins, rows, 1}, DataLayout::featureChannelsHeightWidth);
        auto cb = inFlight.getNextItem();
        // Entered before the commit, so that the wait below cannot return while this block is
        // still outstanding.
        group.enter();
        // `begin` and `rows` are copied because the loop moves on before the handler runs. The
        // rest is captured by reference, which holds only because the function waits for every
        // handler before it returns.
        network.encode(*cb, input, [&, begin, rows](ImageBatch chord) {
            Matrix<float> values(rows, labels, 0.0f);
            read(*chord.front(), values, DataLayout::heightWidthFeatureChannels);
            {
                // Blocks write separate rows, but two handlers can ask for mutable access to the
                // one matrix at once. The slower read from the image stays outside the lock.
                std::lock_guard lock(mutex);
                chords.withUnsafeMutableBufferPointer([&](std::span<float> out) {
                    values.withUnsafeBufferPointer(
                        [&](std::span<const float> v) { std::copy(v.begin(), v.end(), out.begin() + begin * labels); });
                });
            }
            inFlight.signalNextItem();
            // This must come last: once the final block leaves, runSong can return and destroy
            // `inFlight` and the mutex.
            group.leave();
        });
        cb->commit();
    }
    group.wait();
    return chords;
}

Matrix<float> songFramesMatrix() {
    std::mt19937 rng(3);
    const auto values = randomValues(rng, std::size_t(songFrames * bins), 10.0f);
    return Matrix<float>(values.data(), songFrames, bins);
}

// The peer's median time in milliseconds, or a negative value when it cannot run.
double pytorchMilliseconds(unsigned threads, int repeats) {
    // TESK_BENCH_DIR must be a string literal, since it is joined to its neighbours at compile
    // time. Error output is dropped, so a machine without the peer's packages simply yields no
    // "median_ms" line.
    const std::string command = "/usr/bin/python3 " TESK_BENCH_DIR "/structured_chord_network_peer.py --threads " +
                                std::to_string(threads) + " --frames " + std::to_string(songFrames) + " --repeats " +
                                std::to_string(repeats) + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    // Stays negative unless a line parses, which is how the caller learns that there is no peer
    // time.
    double milliseconds = -1;
    char line[256];
    while (std::fgets(line, sizeof line, pipe))
        if (std::sscanf(line, "median_ms %lf", &milliseconds) == 1) break;
    ::pclose(pipe);
    return milliseconds;
}

void BM_StructuredChordNetwork(benchmark::State& state) {
    const unsigned threads = unsigned(state.range(0));
    auto device = ComputeDevice::withThreadCount(threads);
    ChordNetwork network(device, randomWeightsDirectory());
    const Matrix<float> frames = songFramesMatrix();
    runSong(network, device, frames);  // warm-up
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto chords = runSong(network, device, frames);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(chords);
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
    }
    std::sort(times.begin(), times.end());
    // The median of the sorted times: with five iterations, index 2, the third fastest.
    const double ours = times[times.size() / 2];
    // Runs after the timed loop, so the two networks do not compete for the processor while the
    // layer is measured.
    const double peer = pytorchMilliseconds(threads, 5);
    state.counters["ms"] = ours;
    if (peer > 0) {
        state.counters["pytorch_ms"] = peer;
        // Above 1 means that this network is faster: 200 ms for the peer against 100 ms here gives
        // 2.
        state.counters["pytorch/ours"] = peer / ours;
        std::printf("structured chord network, %u threads: %.1f ms, PyTorch %.1f ms, PyTorch/ours %.2f\n", threads,
                    ours, peer, peer / ours);
    } else {
        std::printf("structured chord network, %u threads: %.1f ms (PyTorch peer unavailable)\n", threads, ours);
    }
}

}  // namespace

// The fixed count also keeps the library from calling the function repeatedly to find one, which
// would start the peer each time.
BENCHMARK(BM_StructuredChordNetwork)->Arg(16)->Arg(1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

namespace {

// One direction of the second recurrent layer (256 inputs, 128 outputs) over a block of
// 1,024 steps: the part of the network that runs step after step.
void BM_GRUDirection(benchmark::State& state) {
    auto device = ComputeDevice::withThreadCount(1);
    GRUMatrixInferenceLayer gru("gru2_f", device, 256, 128, 0.0f, RNNSequenceDirection::forward, 1, 1024, 1.0f,
                                randomWeightsDirectory());
    const std::ptrdiff_t T = 1024;
    // All steps lie end to end in one buffer, 1,024 × 256 floats or 1 MiB; the output below takes
    // half of that.
    auto X =
        std::make_shared<NNMatrix>(device->makeBuffer(std::size_t(T * 256) * 4, ResourceOptions::storageModeShared),
                                   MatrixDescriptor::dense(1, T * 256));
    auto Y =
        std::make_shared<NNMatrix>(device->makeBuffer(std::size_t(T * 128) * 4, ResourceOptions::storageModeShared),
                                   MatrixDescriptor::dense(1, T * 128));
    std::mt19937 rng(1);
    const auto values = randomValues(rng, std::size_t(T * 256), 1.0f);
    std::copy(values.begin(), values.end(), X->element(0, 0));
    auto queue = device->makeCommandQueue();
    for (auto _ : state) {
        auto cb = queue->makeCommandBuffer();
        // The vector holds T pointers to one single-row view of the buffer. What tells the steps
        // apart is the byte offset passed with each.
        std::vector<std::shared_ptr<NNMatrix>> sources(
            std::size_t(T),
            std::make_shared<NNMatrix>(X->data(), MatrixDescriptor::make(1, 256, std::size_t(T) * 256 * 4)));
        std::vector<std::shared_ptr<NNMatrix>> destinations(
            std::size_t(T),
            std::make_shared<NNMatrix>(Y->data(), MatrixDescriptor::make(1, 128, std::size_t(T) * 128 * 4)));
        std::vector<std::size_t> so, dO;
        for (std::ptrdiff_t t = 0; t < T; ++t) {
            // Offsets are in bytes, 4 to a float: step 3 reads from 3,072 and writes to 1,536.
            so.push_back(std::size_t(t) * 256 * 4);
            dO.push_back(std::size_t(t) * 128 * 4);
        }
        // Every iteration starts from the same cleared state and so repeats the same computation.
        gru.resetState();
        gru.encodeForwardBatch(*cb, sources, so, destinations, dO);
        cb->commit();
        // Commit only submits the work; without the wait the loop would time the encoding alone.
        cb->waitUntilCompleted();
    }
    // The rate is steps per second over all iterations, and the inversion turns it into seconds
    // per step: an iteration of 10.24 ms shows as 10 µs.
    state.counters["s/step"] =
        benchmark::Counter(double(T), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_GRUDirection)->Unit(benchmark::kMillisecond);
