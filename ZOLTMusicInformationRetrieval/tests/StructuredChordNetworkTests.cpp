// The recurrent chord networks for inference: the structured recogniser against a
// PyTorch reference of the same graph, its state across blocks and recordings, the
// weight files it refuses, the feature networks beside it, the unstructured graph and the
// network records they share.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>

#include "MachineLearningTestSupport.h"
#include "Platform/Dispatch.h"
#include "SeededChordWeights.h"
#include "ZOLTMusicInformationRetrieval/ChordDetection/RecurrentChordNetworks.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ImageConversions.h"

using namespace ZOLTMIR;
using namespace mltest;

namespace {

// The seed feeds both the weights and the frames, and the stored expected images hold for this
// seed and 40 frames, so a change to either needs new reference images. 40 is not a multiple of
// the sequence length 16: it leaves 8 frames after two full sequences.
constexpr std::uint64_t fixtureSeed = 19;
constexpr std::ptrdiff_t fixtureFrames = 40;
constexpr std::ptrdiff_t fixtureSequenceLength = 16;

// One directory of the fixture's weights for the whole test program.
const std::filesystem::path& fixtureWeights() {
    // The two statics must stay in this order, as the second one's initialiser writes into the
    // directory the first one made. Both are initialised on the first call, so the weights are
    // written once and later calls just answer the path. Tests that damage files have to work on a
    // copy.
    static const TemporaryDirectory directory;
    static const bool written = [] {
        chordtest::writeStructuredChordWeights(directory.path(), fixtureSeed);
        return true;
    }();
    (void)written;
    return directory.path();
}

// The matrix has a row per frame and a column per bin. The size is given as width, height and
// feature channels, so 40 frames of 216 bins become an image 216 wide and 40 high with one
// channel.
std::shared_ptr<NNImage> framesImage(const Matrix<float>& frames, const std::shared_ptr<ComputeDevice>& device) {
    return image(frames, device, {frames.columns(), frames.rows(), 1}, DataLayout::featureChannelsHeightWidth);
}

// Finds the first row by pointer arithmetic, which needs rows stored one after another without
// padding. Nothing is checked here, so first + count must not exceed the row count: rowsOf(frames,
// 16, 24) ends exactly at row 40.
Matrix<float> rowsOf(const Matrix<float>& m, std::ptrdiff_t first, std::ptrdiff_t count) {
    return Matrix<float>(m.storage().buffer().data() + first * m.columns(), count, m.columns());
}

// Encodes the blocks in order on one queue and answers each block's four results.
std::vector<StructuredBatches> runBlocks(const StructuredChordDetectorInferenceRNN& network,
                                         const std::vector<Matrix<float>>& blocks, bool continuable = true) {
    // All blocks share this queue and are committed in loop order, which is the order in which the
    // recurrent state has to pass from one to the next.
    auto queue = network.device()->makeCommandQueue();
    // Sized before any handler exists: each handler assigns its own element, and the vector never
    // reallocates under them.
    std::vector<StructuredBatches> results(blocks.size());
    std::vector<std::shared_ptr<CommandBuffer>> buffers;
    Platform::DispatchGroup completions;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        auto buffer = continuable ? queue->makeContinuableCommandBuffer() : queue->makeCommandBuffer();
        // Entered before the handler is handed over, so its leave() can't come ahead of the
        // matching enter().
        completions.enter();
        network.encodeInference(*buffer, {framesImage(blocks[i], network.device())},
                                [&results, &completions, i](const StructuredBatches& r) {
                                    results[i] = r;
                                    completions.leave();
                                });
        buffer->commit();
        buffers.push_back(buffer);
    }
    // The failure message is evaluated only when the expectation fails, so the error is
    // dereferenced only when there is one.
    for (auto& b : buffers) {
        b->waitUntilCompleted();
        EXPECT_FALSE(b->error().has_value()) << b->error()->debugDescription();
    }
    // The handlers hold references to results and to this group, both locals, so the function may
    // not return until the last one has left. A handler that is never called would block here.
    completions.wait();
    return results;
}

// The frames of consecutive blocks' results of one stream, as one image's values.
std::vector<float> joined(const std::vector<StructuredBatches>& results, ImageBatch StructuredBatches::*stream) {
    std::vector<float> values;
    for (const auto& r : results) {
        const auto v = valuesOf(*(r.*stream).front());
        values.insert(values.end(), v.begin(), v.end());
    }
    return values;
}

// Builds a new network on each call, so tests share the weight files but not the recurrent state.
// It takes one sequence per batch, which is what joined() relies on.
std::shared_ptr<StructuredChordDetectorInferenceRNN> fixtureNetwork(const std::shared_ptr<ComputeDevice>& device) {
    auto network =
        StructuredChordDetectorInferenceRNN::make(device, 170, 1, fixtureSequenceLength, 1.0f, 216, fixtureWeights());
    EXPECT_TRUE(network.ok()) << (network.ok() ? "" : network.error().debugDescription());
    return *network;
}

// Differing lengths are reported as a failure, and the comparison then covers the common prefix.
// Two empty vectors give 0.
float maximumDifference(const std::vector<float>& a, const std::vector<float>& b) {
    EXPECT_EQ(a.size(), b.size());
    float worst = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

// Encodes with `encode` (which hands `done` to one completion), commits and waits for
// the buffer and that completion.
void runToCompletion(const std::shared_ptr<ComputeDevice>& device,
                     const std::function<void(CommandBuffer&, std::function<void()> done)>& encode) {
    // The group is entered once, so `encode` has to see to it that done is called exactly once.
    // Waiting for it keeps the group, and whatever the caller's handler refers to, alive until
    // that call has been made.
    Platform::DispatchGroup group;
    group.enter();
    run(device, [&](CommandBuffer& cb) { encode(cb, [&group] { group.leave(); }); });
    group.wait();
}

}  // namespace

TEST(StructuredChordNetwork, MatchesThePyTorchReferenceOfTheSameGraph) {
    auto device = ComputeDevice::systemDefault();
    auto network = fixtureNetwork(device);
    const auto frames = chordtest::seededFrames(fixtureSeed, fixtureFrames);
    network->resetState();
    const auto results = runBlocks(*network, {frames});
    // The member pointer lets one loop check all four streams. sumsToOne marks the streams whose
    // classes form one distribution per frame; the 24 pitch values are each held to 0..1 but have
    // no fixed sum.
    struct Stream {
        const char* name;
        ImageBatch StructuredBatches::*batch;
        std::ptrdiff_t classes;
        bool sumsToOne;
    };
    for (const auto& s :
         {Stream{"chord", &StructuredBatches::chord, 170, true}, Stream{"pitch", &StructuredBatches::pitch, 24, false},
          Stream{"root", &StructuredBatches::root, 13, true}, Stream{"bass", &StructuredBatches::bass, 13, true}}) {
        SCOPED_TRACE(s.name);
        const ImageBatch& batch = results[0].*s.batch;
        ASSERT_EQ(batch.size(), 1u);
        const NNImage& actual = *batch.front();
        // Time runs along the height and the classes along the feature channels, the layout that
        // the index computation below depends on.
        EXPECT_EQ(actual.width(), 1);
        EXPECT_EQ(actual.height(), fixtureFrames);
        EXPECT_EQ(actual.featureChannels(), s.classes);
        const auto values = valuesOf(actual);
        for (std::ptrdiff_t t = 0; t < fixtureFrames; ++t) {
            double sum = 0;
            for (std::ptrdiff_t c = 0; c < s.classes; ++c) {
                // A frame's classes lie together, so class 5 of frame 2 in the chord stream is
                // value 2 * 170 + 5 = 345.
                const float v = values[std::size_t(t * s.classes + c)];
                EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << "frame " << t << " class " << c << ": " << v;
                sum += v;
            }
            if (s.sumsToOne) {
                EXPECT_NEAR(sum, 1.0, 1e-5) << "frame " << t;
            }
        }
        // The expected images are looked up by stream name, so the names in the list above are
        // part of the file names and can't be changed freely.
        auto expected = fixtureImage("../chords/structured_" + std::string(s.name) + "_expected", device);
        ASSERT_TRUE(expected);
        expectImageNear(actual, *expected, 1e-4f, std::string("structured_") + s.name);
    }
}

TEST(StructuredChordNetwork, CarriesItsStateAcrossBlocksUntilReset) {
    auto device = ComputeDevice::systemDefault();
    auto network = fixtureNetwork(device);
    const auto frames = chordtest::seededFrames(fixtureSeed, fixtureFrames);
    network->resetState();
    // Kept as the reference for the last check, which encodes the same frames from a reset state
    // in a plain command buffer.
    const auto whole = joined(runBlocks(*network, {frames}), &StructuredBatches::chord);

    // The second block of a recording continues from the first one's state.
    network->resetState();
    const auto second = runBlocks(*network, {rowsOf(frames, 0, 16), rowsOf(frames, 16, 24)});
    network->resetState();
    // The same 24 frames, this time from a reset state. The input is identical, so a difference
    // above 1e-4 can come only from the state that the first 16 frames left behind.
    const auto secondAlone = runBlocks(*network, {rowsOf(frames, 16, 24)});
    EXPECT_GT(maximumDifference(valuesOf(*second[1].chord.front()), valuesOf(*secondAlone[0].chord.front())), 1e-4f);

    // A second recording after a reset gives what it gives alone; without the reset the
    // forward state of the first one leaks into it.
    const auto other = chordtest::seededFrames(fixtureSeed + 1, 32);
    network->resetState();
    const auto alone = joined(runBlocks(*network, {other}), &StructuredBatches::chord);
    network->resetState();
    runBlocks(*network, {frames});
    network->resetState();
    EXPECT_LT(maximumDifference(alone, joined(runBlocks(*network, {other}), &StructuredBatches::chord)), 1e-6f);
    // No reset before or after this run, on purpose: the state it leaves is what the next run of
    // `other` has to show. With a reset in between, the expectation below would see the difference
    // of under 1e-6 found above.
    runBlocks(*network, {frames});
    EXPECT_GT(maximumDifference(alone, joined(runBlocks(*network, {other}), &StructuredBatches::chord)), 1e-4f);

    // Without intermediate commits the results are the same.
    network->resetState();
    EXPECT_LT(maximumDifference(whole, joined(runBlocks(*network, {frames}, false), &StructuredBatches::chord)), 1e-6f);
}

TEST(StructuredChordNetwork, ABatchOfSequencesGivesOneImageOfEachStreamPerSequence) {
    auto device = ComputeDevice::systemDefault();
    auto network =
        StructuredChordDetectorInferenceRNN::make(device, 170, 3, fixtureSequenceLength, 1.0f, 216, fixtureWeights());
    ASSERT_TRUE(network.ok());
    ImageBatch inputs;
    // Three different seeds, 100 to 102, with 16 frames each, one full sequence per image. The
    // number of images matches the batch size of 3 that the network was made with.
    for (int k = 0; k < 3; ++k) inputs.push_back(framesImage(chordtest::seededFrames(100 + k, 16), device));
    StructuredBatches results;
    // The handler copies done, because that parameter ends with the encoding lambda while the
    // handler may run later. It can hold results by reference, since runToCompletion doesn't
    // return before done was called.
    runToCompletion(device, [&](CommandBuffer& cb, std::function<void()> done) {
        (*network)->encodeInference(cb, inputs, [&, done](const StructuredBatches& r) {
            results = r;
            done();
        });
    });
    EXPECT_EQ(results.chord.size(), 3u);
    EXPECT_EQ(results.pitch.size(), 3u);
    EXPECT_EQ(results.root.size(), 3u);
    EXPECT_EQ(results.bass.size(), 3u);
}

TEST(StructuredChordNetwork, RefusesWeightFilesItCannotUse) {
    auto device = ComputeDevice::systemDefault();
    // Each case damages its own copy of the weights and names a text that the error must contain,
    // so that a refusal for some other reason doesn't pass. Besides missing files there is one cut
    // to 7 bytes, which is no whole number of 4-byte floats, and two heads that are well formed
    // but take 300 and 128 input features.
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> damage;
        const char* mentioned;  // in the error's description
    };
    const std::vector<Case> cases = {
        {"no gru2bn", [](const auto& d) { std::filesystem::remove(d / "gru2bn.dat"); }, "gru2bn"},
        {"no conv2bn", [](const auto& d) { std::filesystem::remove(d / "conv2bn.dat"); }, "conv2bn"},
        {"no chord head", [](const auto& d) { std::filesystem::remove(d / "chord.dat"); }, "chord"},
        {"no bass head", [](const auto& d) { std::filesystem::remove(d / "bass.dat"); }, "bass"},
        {"a damaged conv1", [](const auto& d) { std::filesystem::resize_file(d / "conv1.dat", 7); }, "conv1"},
        {"a chord head for other features",
         [](const auto& d) { chordtest::writeConvolution(d, "chord", 1, 1, 1, 300, 170); }, "do not fit"},
        {"a pitch head for other features",
         [](const auto& d) { chordtest::writeConvolution(d, "pitchClass", 1, 1, 1, 128, 24); }, "do not fit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory directory;
        // Without options, copy takes the files directly inside the directory but not those in
        // subdirectories, so the weights have to lie flat.
        std::filesystem::copy(fixtureWeights(), directory.path());
        c.damage(directory.path());
        auto network = StructuredChordDetectorInferenceRNN::make(device, 170, 1, 32, 1.0f, 216, directory.path());
        ASSERT_FALSE(network.ok());
        EXPECT_NE(network.error().debugDescription().find(c.mentioned), std::string::npos)
            << network.error().debugDescription();
    }
}

TEST(StructuredChordNetwork, TakesItsWidthsFromTheWeightFiles) {
    auto device = ComputeDevice::systemDefault();
    TemporaryDirectory directory;
    // The last argument is the number of chord classes written into the chord head, here 25 in
    // place of the 170 passed to make() below.
    chordtest::writeStructuredChordWeights(directory.path(), fixtureSeed, 25);
    // The label count and the bins given are recorded, not checked.
    auto network = StructuredChordDetectorInferenceRNN::make(device, 170, 1, 16, 1.0f, 100, directory.path());
    ASSERT_TRUE(network.ok());
    EXPECT_EQ((*network)->labelCount(), 170);
    EXPECT_EQ((*network)->spectralBins(), 100);
    EXPECT_EQ((*network)->layers().size(), 9u);
    const auto results = runBlocks(**network, {chordtest::seededFrames(1, 16)});
    // The output has the 25 channels of the file although labelCount() answers 170, so code that
    // walks the output should take its width from the image.
    EXPECT_EQ(results[0].chord.front()->featureChannels(), 25);
}

TEST(RecurrentChordFeatures, TheFullFrontEndAndTheFirstRecurrentLayer) {
    auto device = ComputeDevice::systemDefault();
    const auto frames = chordtest::seededFrames(fixtureSeed, 16);

    auto full = ChordDetectorInferenceRNN::make(device, 170, 1, 16, 1.0f, 216, fixtureWeights());
    ASSERT_TRUE(full.ok());
    ImageBatch features;
    runToCompletion(device, [&](CommandBuffer& cb, std::function<void()> done) {
        (*full)->encodeInference(cb, {framesImage(frames, device)}, [&, done](const ImageBatch& out) {
            features = out;
            done();
        });
    });
    ASSERT_EQ(features.size(), 1u);
    EXPECT_EQ(features.front()->featureChannels(), 256);
    EXPECT_EQ(features.front()->height(), 16);

    // The encoder needs no gru2bn.dat; the full front end does.
    TemporaryDirectory directory;
    // Writes a front end of its own, because removing gru2bn.dat from the shared fixture directory
    // would break the tests that run after this one.
    chordtest::writeFrontEnd(directory.path(), fixtureSeed);
    std::filesystem::remove(directory.path() / "gru2bn.dat");
    EXPECT_FALSE(ChordDetectorInferenceRNN::make(device, 170, 1, 16, 1.0f, 216, directory.path()).ok());
    auto encoder = structuredRNNEncoder(device, 170, 1, 16, 1.0f, 216, directory.path());
    ASSERT_TRUE(encoder.ok());

    // One image in, one image out; the recurrent state continues from call to call.
    std::vector<std::vector<float>> encodings;
    // Both passes encode the same frames without a reset between them, so the difference checked
    // after the loop can come only from the carried state.
    for (int i = 0; i < 2; ++i) {
        std::shared_ptr<NNImage> out;
        runToCompletion(device, [&](CommandBuffer& cb, std::function<void()> done) {
            (*encoder)(cb, framesImage(frames, device), [&, done](std::shared_ptr<NNImage> image) {
                out = image;
                done();
            });
        });
        ASSERT_TRUE(out);
        // The values are read after the command buffer has completed, when the storage of a
        // temporary image may already have been reused.
        EXPECT_FALSE(out->isTemporary());
        EXPECT_EQ(out->featureChannels(), 256);
        encodings.push_back(valuesOf(*out));
    }
    EXPECT_GT(maximumDifference(encodings[0], encodings[1]), 1e-4f);
}

TEST(UnstructuredInferenceGraph, FillsOnlyTheChordStream) {
    auto device = ComputeDevice::systemDefault();
    TemporaryDirectory directory;
    // The directory is still empty here, so make() has no fc1 weights to load and must fail. The
    // same directory serves the successful case once the file is written.
    EXPECT_FALSE(UnstructuredInferenceGraph::make(device, 25, directory.path()).ok());
    chordtest::writeConvolution(directory.path(), "fc1", fixtureSeed, 1, 1, 256, 25);
    // The label count is 0 here and the outputs still have 25 channels, so the width comes from
    // fc1, written with 256 inputs and 25 outputs.
    auto graph = UnstructuredInferenceGraph::make(device, 0, directory.path());
    ASSERT_TRUE(graph.ok());
    EXPECT_EQ(graph->weightsDataSources().size(), 1u);
    ImageBatch inputs;
    for (int k = 0; k < 3; ++k) {
        // 8 * 256 = 2048 values in one row, which the size {1, 8, 256} then reads as 8 frames of
        // 256 features. The index k is the seed, so the three images differ.
        const auto values = chordtest::SeededValues("in", std::uint64_t(k)).next(8 * 256, 1.0f);
        inputs.push_back(image(Matrix<float>(values.data(), 1, 8 * 256), device, {1, 8, 256},
                               DataLayout::heightWidthFeatureChannels));
    }
    StructuredBatches results;
    // The batch is returned while encoding, without a completion handler. Its images hold their
    // values only after run() has waited for the buffer, so they are read below and not inside the
    // lambda.
    run(device, [&](CommandBuffer& cb) { results = graph->encodeInferenceBatch(cb, inputs); });
    ASSERT_EQ(results.chord.size(), 3u);
    EXPECT_TRUE(results.pitch.empty() && results.root.empty() && results.bass.empty());
    for (const auto& image : results.chord) {
        ASSERT_EQ(image->featureChannels(), 25);
        const auto values = valuesOf(*image);
        for (std::ptrdiff_t t = 0; t < 8; ++t) {
            double sum = 0;
            for (std::ptrdiff_t c = 0; c < 25; ++c) sum += values[std::size_t(t * 25 + c)];
            EXPECT_NEAR(sum, 1.0, 1e-5);
        }
    }
}

TEST(NetworkRecords, AForwardPassWithoutLayersHandsItsInputOn) {
    auto device = ComputeDevice::systemDefault();
    auto input = image(Matrix<float>(2, 3, 1.0f), device);
    InferenceNeuralNetwork empty({});
    // Atomic because completion handlers may run on a thread other than the test's.
    std::atomic<int> calls = 0;
    ImageBatch output;
    runToCompletion(device, [&](CommandBuffer& cb, std::function<void()> done) {
        // A batch holds shared pointers, so this equality asks for the very same image object and
        // not for one with equal values. The last expectation of the test does the same for the
        // handler's batch.
        EXPECT_EQ(encodeForwardPass(empty, cb, {input}), ImageBatch{input});
        empty.encodeInference(cb, {input}, [&](const ImageBatch& out) {
            ++calls;
            output = out;
        });
        // An empty batch still has to reach its handler, or a caller waiting for it would hang.
        // Only this handler calls done, since runToCompletion enters its group once and a second
        // call would leave it once too often.
        empty.encodeInference(cb, {}, [&, done](const ImageBatch& out) {
            ++calls;
            EXPECT_TRUE(out.empty());
            done();
        });
    });
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(output, ImageBatch{input});
}
