// The chord networks for training: the structured head graph against PyTorch's autograd
// of the same losses, the trainable detectors' steps, their seeded starts and their weight
// files (which the inference networks read), and the unstructured head graph.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "MachineLearningTestSupport.h"
#include "Platform/Dispatch.h"
#include "SeededChordWeights.h"
#include "ZOLTMusicInformationRetrieval/ChordDetection/RecurrentChordNetworks.h"
#include "ZOLTMusicInformationRetrieval/ChordDetection/TrainingChordNetworks.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ImageConversions.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/TrainingConvolutionWeights.h"

using namespace ZOLTMIR;
using namespace mltest;

namespace {

constexpr std::uint64_t fixtureSeed = 19;  // the seed of the PyTorch fixture
constexpr std::ptrdiff_t features = 256;

// Plain SGD with no momentum. With a rate of 0 the updates move nothing, so the gradient tests can
// pass an optimiser context and still keep the weights they started with.
OptimizerOptions descent(float rate) {
    OptimizerOptions options;
    options.useSGD = true;
    options.sgdMomentum = 0.0f;
    options.learningRate = rate;
    return options;
}

// Starts from defaults() and replaces just the learning rate, so a change to the library's
// defaults also changes how the loss-falls tests train.
OptimizerOptions adam(float rate) {
    OptimizerOptions options = OptimizerOptions::defaults();
    options.learningRate = rate;
    return options;
}

// The labels of sequence n, as the fixture script makes them.
struct HeadLabels {
    // Four parallel batches in which entry n belongs to sequence n. appendLabels adds one entry to
    // all four, which keeps them aligned with the inputs.
    LossLabelsBatch chord, pitch, root, bass;
};
// Labels are fixed functions of the sequence n and the step t, with no random draw. The expected
// losses and gradients in the fixtures depend on these formulas, so a change here needs the
// fixtures made again.
void appendLabels(HeadLabels& to, const std::shared_ptr<ComputeDevice>& device, int n, std::ptrdiff_t steps,
                  std::ptrdiff_t chordClasses) {
    std::vector<float> chord(std::size_t(steps * chordClasses)), root(std::size_t(steps * 13)),
        bass(std::size_t(steps * 13)), pitch(std::size_t(steps * 24)), weights(std::size_t(steps * chordClasses));
    for (std::ptrdiff_t t = 0; t < steps; ++t) {
        // One-hot rows in a flat step-by-class array. For n = 1, t = 2 and 7 chord classes the
        // chord class is (3 + 4) % 7 = 0, so index 14 is set; the root is 3 and the bass (2 + 6) %
        // 13 = 8.
        chord[std::size_t(t * chordClasses + (3 * n + 2 * t) % chordClasses)] = 1;
        root[std::size_t(t * 13 + (n + t) % 13)] = 1;
        bass[std::size_t(t * 13 + (2 * n + 3 * t) % 13)] = 1;
        // Pitch is multi-label, not one-hot: a third of the 24 targets are 1 in a step. For n = 1,
        // t = 0 these are 2, 5, 8 and so on up to 23.
        for (std::ptrdiff_t c = 0; c < 24; ++c) pitch[std::size_t(t * 24 + c)] = (c + n + t) % 3 == 0 ? 1.0f : 0.0f;
        // The weights cycle through 0.5, 0.75, 1 and 1.25 over classes, steps and sequences, so a
        // loss that ignored them or mixed up their axes would miss the fixture.
        for (std::ptrdiff_t c = 0; c < chordClasses; ++c)
            weights[std::size_t(t * chordClasses + c)] = 0.5f + float((c + t + n) % 4) * 0.25f;
    }
    // The chord labels alone carry weights; the other three heads pass nullptr.
    to.chord.push_back(makeLossLabels(chord, &weights, device, steps, chordClasses));
    to.pitch.push_back(makeLossLabels(pitch, nullptr, device, steps, 24));
    to.root.push_back(makeLossLabels(root, nullptr, device, steps, 13));
    to.bass.push_back(makeLossLabels(bass, nullptr, device, steps, 13));
}

// Takes the first value of each image, so it expects loss images already reduced to one number,
// whose work has completed. An empty batch gives 0.
double sumOf(const ImageBatch& images) {
    double total = 0;
    for (const auto& image : images) total += valuesOf(*image).front();
    return total;
}

// A file that cannot be opened gives an empty vector rather than an error.
std::vector<char> bytesOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Every file of the folder, by name.
std::map<std::string, std::vector<char>> filesOf(const std::filesystem::path& directory) {
    // A map sorts by name, so comparing two folders checks names and bytes together and does not
    // depend on the unspecified order of directory_iterator.
    std::map<std::string, std::vector<char>> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        files[entry.path().filename().string()] = bytesOf(entry.path());
    return files;
}

}  // namespace

// Runs two sequences through the head graph once, with weights written from the fixture's seed,
// and compares the total loss of each and the gradient that would flow back into the layers below.
TEST(StructuredTrainingGraph, GivesTheLossesAndTheFeatureGradientsOfPyTorchsAutograd) {
    constexpr std::ptrdiff_t steps = 5, labels = 7;
    auto device = ComputeDevice::withThreadCount(2);
    WeightsOptimizationContext frozen(descent(0.0f));
    AnyRandomNumberGenerator rng(LCRNG(3));
    auto graph = StructuredTrainingGraph::make(device, labels, steps, frozen, rng);
    ASSERT_TRUE(graph.ok()) << graph.error().debugDescription();
    TemporaryDirectory weights;
    // The random start from the generator above is replaced here. Weights, labels and features
    // must all come from the fixture's seed and formulas, or the expected numbers no longer apply.
    chordtest::writeHeads(weights.path(), fixtureSeed, labels);
    ASSERT_TRUE(graph->loadWeights(weights.path()).ok());

    ImageBatch inputs;
    HeadLabels heads;
    for (int n = 0; n < 2; ++n) {
        // The name and the seed together choose the values, so each sequence gets its own features
        // and a renamed key would give other inputs than the fixture's.
        inputs.push_back(image(chordtest::SeededValues("features" + std::to_string(n), fixtureSeed)
                                   .next(std::size_t(steps * features), 1.0f),
                               device, {1, steps, features}, DataLayout::heightWidthFeatureChannels));
        appendLabels(heads, device, n, steps, labels);
    }
    // Declared outside the lambda because encoding just records the work; the images are read
    // after run has returned.
    ImageBatch gradients;
    auto buffer = run(device, [&](CommandBuffer& cb) {
        gradients = graph->encodeTrainingBatch(cb, inputs, heads.chord, heads.pitch, heads.root, heads.bass);
        // The losses are read on the CPU below, so their synchronisation is encoded in the same
        // buffer, after the work that fills them.
        imageBatchSynchronize(graph->totalLoss, cb);
    });
    ASSERT_EQ(buffer->status(), CommandBufferStatus::completed);
    ASSERT_EQ(gradients.size(), 2u);
    ASSERT_EQ(graph->totalLoss.size(), 2u);
    // The structured graph reports through totalLoss alone and leaves the batches per head empty.
    // The unstructured graph differs: it fills chordPredictions and chordLoss.
    for (const ImageBatch* empty :
         {&graph->chordPredictions, &graph->rootPredictions, &graph->pitchPredictions, &graph->bassPredictions,
          &graph->chordLoss, &graph->rootLoss, &graph->bassLoss, &graph->pitchLoss})
        EXPECT_TRUE(empty->empty());

    // One image holds the losses of both sequences, so its size is checked before it is indexed by
    // n.
    const auto expectedLoss = valuesOf(*fixtureImage("../chords/structured_training_loss_expected", device));
    ASSERT_EQ(expectedLoss.size(), 2u);
    for (int n = 0; n < 2; ++n) {
        EXPECT_NEAR(valuesOf(*graph->totalLoss[std::size_t(n)]).front(), expectedLoss[std::size_t(n)], 1e-4) << n;
        // The gradient has the shape of the head input: the 256 features as channels and one row
        // per step.
        EXPECT_EQ(gradients[std::size_t(n)]->featureChannels(), features);
        EXPECT_EQ(gradients[std::size_t(n)]->height(), steps);
        auto expected =
            fixtureImage("../chords/structured_training_gradient" + std::to_string(n) + "_expected", device);
        // Stops the test before the pointer is dereferenced when the fixture did not load.
        ASSERT_TRUE(expected);
        expectImageNear(*gradients[std::size_t(n)], *expected, 1e-4f, "gradient " + std::to_string(n));
    }
}

// Pins the loss settings by head kind, the order and sizes of the four heads, and what saving does
// for a good and a bad folder.
TEST(StructuredTrainingGraph, SizesItsHeadsAndLossesAndSavesTheHeadWeights) {
    // The class count passed in matters for kind 3 alone. Kinds 1 and 2 are given 99 and must
    // still answer 13, and the sigmoid kind 0 is given 24 and must answer 0.
    struct Kind {
        int kind;
        std::ptrdiff_t classes, expectedClasses;
        NNLossType type;
    } kinds[] = {{0, 24, 0, NNLossType::sigmoidCrossEntropy},
                 {1, 99, 13, NNLossType::softMaxCrossEntropy},
                 {2, 99, 13, NNLossType::softMaxCrossEntropy},
                 {3, 25, 25, NNLossType::softMaxCrossEntropy}};
    for (const auto& k : kinds) {
        const auto d = makeLossDescriptor(k.kind, k.classes, 100);
        EXPECT_EQ(d.lossType, k.type) << k.kind;
        EXPECT_EQ(d.numberOfClasses, k.expectedClasses) << k.kind;
        EXPECT_EQ(d.reductionType, NNReductionType::sum);
        // The weight is one quarter over the number of steps: 0.25 / 100 = 0.0025. Since the
        // reduction is a sum, this is what averages over the steps and the four heads.
        EXPECT_FLOAT_EQ(d.weight, 0.0025f);
        EXPECT_FLOAT_EQ(d.labelSmoothing, 0.1f);
    }

    auto device = ComputeDevice::withThreadCount(1);
    WeightsOptimizationContext context;
    AnyRandomNumberGenerator rng(LCRNG(4));
    auto graph = StructuredTrainingGraph::make(device, 25, 8, context, rng);
    ASSERT_TRUE(graph.ok());
    // The expected order of weightsDataSources, which the loop below matches by index. The chord
    // head takes 312 inputs where the others take the 256 features, and its outputs follow the
    // label count given to make.
    struct Head {
        const char* name;
        std::ptrdiff_t inputs, outputs;
    } heads[] = {{"chord", 312, 25}, {"root", 256, 13}, {"pitchClass", 256, 24}, {"bass", 256, 13}};
    ASSERT_EQ(graph->weightsDataSources.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        // The sources are held by a base type, so the cast is needed to reach the descriptor. The
        // pointer is borrowed from the graph.
        auto* w = dynamic_cast<TrainingConvolutionWeights*>(graph->weightsDataSources[i].get());
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->name(), heads[i].name);
        EXPECT_EQ(w->desc()->inputFeatureChannels, heads[i].inputs) << heads[i].name;
        EXPECT_EQ(w->desc()->outputFeatureChannels, heads[i].outputs) << heads[i].name;
    }
    TemporaryDirectory saved;
    ASSERT_TRUE(graph->saveWeights(saved.path()).ok());
    // One file per head. The count has to come before the extra file is written into the same
    // folder below.
    EXPECT_EQ(filesOf(saved.path()).size(), 4u);
    // A folder that cannot be written fails on the first head and writes nothing.
    std::ofstream(saved.path() / "notAFolder") << "x";
    EXPECT_FALSE(graph->saveWeights(saved.path() / "notAFolder").ok());
}

// Trains one detector on a repeated batch while an identical twin stays untrained. The twin first
// proves that the start depends on the seed and later that saved files load back unchanged.
TEST(StructuredChordDetectorRNN, TrainsOnAFixedBatchAndWritesFilesTheInferenceNetworkReads) {
    constexpr std::ptrdiff_t steps = 8, bins = 24, labels = 7;
    auto device = ComputeDevice::withThreadCount(4);
    // Each detector gets its own optimiser context and its own generator. With one shared
    // generator the twin would take later draws and start from other weights.
    WeightsOptimizationContext context(adam(0.01f)), twinContext(adam(0.01f));
    AnyRandomNumberGenerator rng(LCRNG(21)), same(LCRNG(21));
    auto detector = StructuredChordDetectorRNN::make(device, labels, 2, steps, 1.0f, bins, context, rng);
    auto twin = StructuredChordDetectorRNN::make(device, labels, 2, steps, 1.0f, bins, twinContext, same);
    ASSERT_TRUE(detector.ok()) << detector.error().debugDescription();
    ASSERT_TRUE(twin.ok());
    EXPECT_EQ((*detector)->trainableLayers().size(), 11u);

    // A fixed seed, the same start.
    TemporaryDirectory first, second;
    ASSERT_TRUE((*detector)->saveWeights(first.path()).ok());
    ASSERT_TRUE((*twin)->saveWeights(second.path()).ok());
    // Kept for two comparisons: with the twin's files now, and with the trained files later, which
    // must differ.
    const auto startFiles = filesOf(first.path());
    EXPECT_EQ(startFiles, filesOf(second.path()));
    for (const char* file : {"bn1.dat", "conv1.dat", "conv1bn.dat", "conv2.dat", "conv2bn.dat", "gru1bn.dat",
                             "gru2bn.dat", "chord.dat", "root.dat", "pitchClass.dat", "bass.dat"})
        EXPECT_EQ(startFiles.count(file), 1u) << file;

    StructuredChordDetectorRNN::Input input;
    HeadLabels heads;
    for (int n = 0; n < 2; ++n) {
        // Spectrogram frames put the bins along the width and the steps along the height, in one
        // channel, unlike the head inputs, which hold their features as channels.
        input.cqtFrames.push_back(
            image(chordtest::SeededValues("frames" + std::to_string(n), 5).next(std::size_t(steps * bins), 2.0f),
                  device, {bins, steps, 1}, DataLayout::heightWidthFeatureChannels));
        appendLabels(heads, device, n, steps, labels);
    }
    input.chord = heads.chord;
    input.pitch = heads.pitch;
    input.root = heads.root;
    input.bass = heads.bass;
    const auto queue = device->makeCommandQueue();
    // Runs one training pass and returns the loss summed over both sequences. The callback writes
    // loss and images by reference into this frame, so the lambda must not return before the
    // semaphore is signalled. The starting value of -1 cannot come from a cross-entropy, so it
    // shows a callback that did not deliver.
    auto step = [&] {
        double loss = -1;
        std::size_t images = 0;
        auto buffer = queue->makeContinuableCommandBuffer();
        Platform::DispatchSemaphore done;
        (*detector)->encodeTrainingPass(*buffer, input, [&](const ImageBatch& totals) {
            images = totals.size();
            loss = sumOf(totals);
            done.signal();
        });
        // The commit comes before the wait because the callback depends on the buffer's work.
        buffer->commit();
        done.wait();
        EXPECT_EQ(buffer->status(), CommandBufferStatus::completed);
        EXPECT_EQ(images, 2u);
        return loss;
    };
    const double start = step();
    double late = 0;
    // Fifteen more steps on the same batch. The last three (s = 12, 13 and 14) are averaged, so a
    // single uneven step does not decide the result: a start of 10 needs an average below 8.
    for (int s = 0; s < 15; ++s) {
        const double loss = step();
        if (s >= 12) late += loss / 3;
    }
    EXPECT_LT(late, 0.8 * start) << "start " << start;

    TemporaryDirectory trained;
    // Synchronising before saving brings the trained weights to where saveWeights reads them. It
    // runs on the training queue, after the last step.
    run(queue, [&](CommandBuffer& cb) { (*detector)->synchronizeResources(cb); });
    ASSERT_TRUE((*detector)->saveWeights(trained.path()).ok());
    EXPECT_NE(filesOf(trained.path()), startFiles);
    // Built for one sequence although training used two: the weight files do not depend on the
    // batch size.
    auto inference = StructuredChordDetectorInferenceRNN::make(device, labels, 1, steps, 1.0f, bins, trained.path());
    ASSERT_TRUE(inference.ok()) << inference.error().debugDescription();
    // Loading the trained files into the twin gives it the same weights.
    ASSERT_TRUE((*twin)->loadWeights(trained.path()).ok());
    TemporaryDirectory reloaded;
    ASSERT_TRUE((*twin)->saveWeights(reloaded.path()).ok());
    // Load followed by save must reproduce the bytes exactly, so nothing is lost or rounded on the
    // way.
    EXPECT_EQ(filesOf(reloaded.path()), filesOf(trained.path()));
}

// Checks the completion callbacks first, then that the loss falls, then that the saved files suit
// both inference classes.
TEST(ChordDetectorRNN, EachPassCallsItsOwnCompletionAndTheLossFalls) {
    constexpr std::ptrdiff_t steps = 8, bins = 16, labels = 5;
    auto device = ComputeDevice::withThreadCount(4);
    WeightsOptimizationContext context(adam(0.01f));
    AnyRandomNumberGenerator rng(LCRNG(8));
    ChordDetectorRNN detector(device, labels, 2, steps, 1.0f, bins, context, rng);
    EXPECT_EQ(detector.network().trainableLayers().size(), 12u);
    ImageBatch inputs;
    LossLabelsBatch targets;
    for (int n = 0; n < 2; ++n) {
        inputs.push_back(
            image(chordtest::SeededValues("frames" + std::to_string(n), 6).next(std::size_t(steps * bins), 2.0f),
                  device, {bins, steps, 1}, DataLayout::heightWidthFeatureChannels));
        // One-hot chord targets: step s of sequence n has class (n + s) % 5, so sequence 1 at step
        // 4 has class 0.
        std::vector<float> t(std::size_t(steps * labels), 0.0f);
        for (std::ptrdiff_t s = 0; s < steps; ++s) t[std::size_t(s * labels + (n + s) % labels)] = 1;
        targets.push_back(makeLossLabels(t, nullptr, device, steps, labels));
    }
    const auto queue = device->makeCommandQueue();
    std::vector<int> calls(3, 0);
    std::vector<double> losses(3, 0);
    Platform::DispatchSemaphore completed;
    for (int pass = 0; pass < 3; ++pass) {
        run(queue, [&](CommandBuffer& cb) {
            // The pass index is captured by value, so each callback keeps its own slot in calls
            // and losses.
            detector.encodeTrainingPass(cb, inputs, targets, [&, pass](const LossLabelsBatch& done) {
                // If earlier callbacks were kept and called again by later passes, the counts
                // would end as 3, 2, 1 instead of 1, 1, 1.
                ++calls[std::size_t(pass)];
                for (const auto& l : done) losses[std::size_t(pass)] += valuesOf(*l->lossImage()).front();
                completed.signal();
            });
        });
        // The semaphore, not the return of run, is what tells that the callback has written its
        // loss.
        completed.wait();
    }
    EXPECT_EQ(calls, (std::vector<int>{1, 1, 1}));
    // A null completion is allowed. These ten passes bring the total to 13 before the pass whose
    // loss is compared with the first.
    for (int pass = 0; pass < 10; ++pass)
        run(queue, [&](CommandBuffer& cb) { detector.encodeTrainingPass(cb, inputs, targets, nullptr); });
    double last = 0;
    run(queue, [&](CommandBuffer& cb) {
        detector.encodeTrainingPass(cb, inputs, targets, [&](const LossLabelsBatch& done) {
            for (const auto& l : done) last += valuesOf(*l->lossImage()).front();
            completed.signal();
        });
    });
    completed.wait();
    EXPECT_LT(last, 0.8 * losses[0]) << "first " << losses[0];

    // Its files are the front end and the fc1 the unstructured graph reads.
    TemporaryDirectory saved;
    run(queue, [&](CommandBuffer& cb) { detector.synchronizeResources(cb); });
    ASSERT_TRUE(detector.saveWeights(saved.path()).ok());
    EXPECT_TRUE(std::filesystem::exists(saved.path() / "fc1.dat"));
    EXPECT_TRUE(UnstructuredInferenceGraph::make(device, labels, saved.path()).ok());
    // The same folder serves the head graph alone and the whole network, here again for one
    // sequence at a time.
    EXPECT_TRUE(ChordDetectorInferenceRNN::make(device, labels, 1, steps, 1.0f, bins, saved.path()).ok());
}

// Recomputes the loss from the graph's own predictions, with label smoothing, and so needs no
// fixture. The zero rate keeps the update from moving the weights.
TEST(UnstructuredTrainingGraph, LosesTheCrossEntropyOfItsPredictionsOverFourTimesTheSteps) {
    constexpr std::ptrdiff_t steps = 6, labels = 5;
    auto device = ComputeDevice::withThreadCount(2);
    WeightsOptimizationContext frozen(descent(0.0f));
    AnyRandomNumberGenerator rng(LCRNG(9));
    auto graph = UnstructuredTrainingGraph::make(device, labels, steps, frozen, rng);
    ASSERT_TRUE(graph.ok()) << graph.error().debugDescription();
    ImageBatch inputs;
    LossLabelsBatch chord;
    // A copy of the targets kept on the test's side, for the loss computed by hand below.
    std::vector<std::vector<float>> targets;
    for (int n = 0; n < 2; ++n) {
        inputs.push_back(
            image(chordtest::SeededValues("f" + std::to_string(n), 2).next(std::size_t(steps * features), 1.0f), device,
                  {1, steps, features}, DataLayout::heightWidthFeatureChannels));
        targets.emplace_back(std::size_t(steps * labels), 0.0f);
        for (std::ptrdiff_t t = 0; t < steps; ++t) targets.back()[std::size_t(t * labels + (2 * n + t) % labels)] = 1;
        chord.push_back(makeLossLabels(targets.back(), nullptr, device, steps, labels));
    }
    ImageBatch gradients;
    run(device, [&](CommandBuffer& cb) {
        // The labels for pitch, root and bass are left empty, since this graph has a chord head
        // alone.
        gradients = graph->encodeTrainingBatch(cb, inputs, chord, {}, {}, {});
        // Both batches are read on the CPU afterwards, so both need synchronising.
        imageBatchSynchronize(graph->chordPredictions, cb);
        imageBatchSynchronize(graph->chordLoss, cb);
    });
    ASSERT_EQ(gradients.size(), 2u);
    ASSERT_EQ(graph->chordPredictions.size(), 2u);
    ASSERT_EQ(graph->chordLoss.size(), 2u);
    EXPECT_TRUE(graph->rootPredictions.empty() && graph->rootLoss.empty() && graph->bassPredictions.empty() &&
                graph->bassLoss.empty());
    for (int n = 0; n < 2; ++n) {
        EXPECT_EQ(gradients[std::size_t(n)]->featureChannels(), features);
        // The predictions are raw scores, not probabilities: the softmax is applied by hand below.
        const auto x = valuesOf(*graph->chordPredictions[std::size_t(n)]);
        ASSERT_EQ(x.size(), std::size_t(steps * labels));
        double expected = 0;
        for (std::ptrdiff_t t = 0; t < steps; ++t) {
            // Log-softmax with the largest score taken out first, so the exponentials stay at or
            // below 1 and cannot overflow. Scores of 1000 and 999 give a sum of 1 + 0.368 and a
            // log probability of about -0.313 for the first.
            double top = -1e30, sum = 0;
            for (std::ptrdiff_t c = 0; c < labels; ++c) top = std::max(top, double(x[std::size_t(t * labels + c)]));
            for (std::ptrdiff_t c = 0; c < labels; ++c) sum += std::exp(double(x[std::size_t(t * labels + c)]) - top);
            for (std::ptrdiff_t c = 0; c < labels; ++c) {
                // Label smoothing of 0.1 over 5 classes: the right class gets 0.9 + 0.02 = 0.92
                // and the other four 0.02 each, which still adds up to 1.
                const double target = 0.9 * targets[std::size_t(n)][std::size_t(t * labels + c)] + 0.1 / labels;
                expected -= target * (double(x[std::size_t(t * labels + c)]) - top - std::log(sum));
            }
        }
        // The divisor is 4 * 6 = 24, the same quarter over the steps that the loss descriptor
        // uses, although this graph has one head.
        expected /= 4.0 * steps;
        // The tolerance is relative, so it scales with the size of the loss.
        EXPECT_NEAR(valuesOf(*graph->chordLoss[std::size_t(n)]).front(), expected, 1e-5 * std::fabs(expected)) << n;
    }
    TemporaryDirectory saved;
    ASSERT_TRUE(graph->saveWeights(saved.path()).ok());
    EXPECT_TRUE(UnstructuredInferenceGraph::make(device, labels, saved.path()).ok());
}

TEST(StructuredTargets, NameTheChordItsRootBassAndSoundingPitchClasses) {
    const QualityChordLabeling labeling({ChordQuality::major, ChordQuality::minor7}, "Test");
    // Two qualities on 12 roots, plus no chord at 0 and unknown at 25. Major chords take labels 1
    // to 12 and minor sevenths 13 to 24, both counted up from C.
    ASSERT_EQ(labeling.labelCount(), 26);
    // One labelled chord and the targets it must give. D is 1 + 2 = 3 and Am7 is 13 + 9 = 22,
    // written as 12 + 10. Without a bass the root serves as bass, and class 12 of root and bass
    // means none.
    struct Case {
        const char* name;
        std::int64_t label;
        std::optional<std::int64_t> bass;
        std::int64_t root, bassClass;
        std::vector<int> tones;  // pitch classes of the first 12 targets
    } cases[] = {
        {"C", 1, std::nullopt, 0, 0, {0, 4, 7}},
        {"D/F#", 3, 6, 2, 6, {2, 6, 9}},
        {"Am7", 12 + 10, std::nullopt, 9, 9, {9, 0, 4, 7}},
        {"no chord", 0, std::nullopt, 12, 12, {}},
        {"unknown", 25, std::nullopt, 12, 12, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = structuredTargets(labeling, c.label, c.bass);
        // The 24 pitch targets are two halves: the sounding pitch classes, then the bass as a
        // one-hot at 12 and up. D/F# sets 2, 6 and 9, and 12 + 6 = 18.
        std::vector<float> chord(26, 0.0f), root(13, 0.0f), bass(13, 0.0f), pitch(24, 0.0f);
        chord[std::size_t(c.label)] = 1;
        root[std::size_t(c.root)] = 1;
        bass[std::size_t(c.bassClass)] = 1;
        for (int tone : c.tones) pitch[std::size_t(tone)] = 1;
        // Labels without tones leave all 24 pitch targets at 0, even though their root and bass
        // heads still get class 12.
        if (!c.tones.empty()) pitch[std::size_t(12 + c.bassClass)] = 1;
        EXPECT_EQ(t.chord, chord);
        EXPECT_EQ(t.root, root);
        EXPECT_EQ(t.bass, bass);
        EXPECT_EQ(t.pitch, pitch);
        EXPECT_EQ(t.chordWeights, std::vector<float>(26, 1.0f));
    }
}
