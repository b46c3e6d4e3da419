// Chord detection over whole recordings: the detection context's frames, chunks and its
// one completion for every input, and the network chord operation with its decoders, its
// candidates and the fall-back to the Gaussian-mixture chords.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "ConstantQAudioFiles.h"
#include "MachineLearningTestSupport.h"
#include "Platform/Dispatch.h"
#include "Platform/UserDefaults.h"
#include "SeededChordWeights.h"
#include "ZOLTMusicInformationRetrieval/DetectChordsOperation.h"
#include "ZOLTMusicInformationRetrieval/LegacyChordDetectionOperation.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ImageConversions.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ChordDetectionContext.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ConstantQBlockSource.h"

using namespace ZOLTMIR;

namespace {

// Runs chord detection on generated recordings with seeded or constant network weights. The first
// part drives the detection context directly: it counts rows, completions and chunks in flight,
// compares spectrogram frames bit by bit, and tries unusable audio and weights. The second part
// runs the whole operation with a delegate that records its calls, so that their order, the
// reported chords, the candidates and the early endings can be compared with fixed lists. Network
// heads that ignore their input make the expected chord known beforehand.
constexpr std::uint64_t seed = 23;
constexpr double analysisRate = 22050;

// One labeling serves all tests. Its label count also sets the size of the chord head in the
// weight files, so weights and labeling have to come from the same vocabulary.
const QualityChordLabeling& vesko() {
    static const QualityChordLabeling labeling(ChordVocabulary::vesko(), "Vesko");
    return labeling;
}

// Written once and shared, so it is for reading only. Tests that remove or add files write a set
// of their own.
const std::filesystem::path& seededWeights() {
    static const mltest::TemporaryDirectory directory;
    static const bool written = [] {
        chordtest::writeStructuredChordWeights(directory.path(), seed, int(vesko().labelCount()));
        return true;
    }();
    (void)written;
    return directory.path();
}

// A quiet chord of harmonic tones with a little noise, `count` samples long.
std::vector<float> chordSamples(std::size_t count, double rate) {
    std::vector<float> samples(count, 0.0f);
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < count; ++i) {
        double v = 0;
        for (double f : {130.81, 164.81, 196.0, 261.63})
            v += 0.05 * std::sin(2 * std::numbers::pi * f * double(i) / rate);
        // Unsigned arithmetic wraps modulo 2^32, so the sequence is well defined and the same on
        // every run.
        noise = noise * 1664525u + 1013904223u;
        // The shift leaves 24 bits, which the division brings into 0 ..< 1, so the noise stays
        // within ±0.0005. Four tones of 0.05 keep the sum near 0.2 at most, well clear of
        // clipping.
        samples[i] = float(v + 1e-3 * (double(noise >> 8) / double(1 << 24) - 0.5));
    }
    return samples;
}

struct Detection {
    FloatChordResults results;
    // Counted separately from the results, because a second completion would overwrite them
    // without leaving a trace.
    int completions = 0;
};

// Runs one detection and waits for its completion (and a little longer, to see a second
// one should it come).
Detection detect(ChordDetectionContext& context) {
    auto queue = std::make_shared<Platform::DispatchQueue>("test.chords");
    Detection detection;
    Platform::DispatchSemaphore done;
    // Atomic because the completion adds to it on the queue while the test reads it on its own
    // thread.
    std::atomic<int> calls{0};
    context.detectChords(queue, [&](FloatChordResults results) {
        detection.results = std::move(results);
        // Results and count are updated before the signal, so both are in place when the wait
        // returns.
        ++calls;
        done.signal();
    });
    done.wait();
    // The empty block has to take its turn on the queue, so a second completion already waiting
    // there is counted before the total is read.
    queue->sync([] {});
    detection.completions = calls.load();
    return detection;
}

// Gives null when the context cannot be made, with the reason recorded as a failure. Callers
// therefore assert on the pointer before using it.
std::shared_ptr<ChordDetectionContext> makeContext(const std::filesystem::path& audio,
                                                   const std::filesystem::path& weights = seededWeights()) {
    auto context = ChordDetectionContext::make(audio, weights, vesko(), 32);
    EXPECT_TRUE(context.ok()) << (context.ok() ? "" : context.error().debugDescription());
    return context.ok() ? *context : nullptr;
}

class ChordDetectionContextTest : public ::testing::Test {
protected:
    // Writes a single channel into the fixture's folder. GoogleTest makes a new fixture for every
    // test, so file names need to differ only within one test.
    std::filesystem::path writeAudio(const std::string& name, std::size_t samples, double rate = analysisRate) {
        const auto path = folder_ / name;
        ConstantQTests::writeWave(path, {chordSamples(samples, rate)}, rate);
        return path;
    }
    ConstantQTests::TemporaryFolder folder_;
};

TEST_F(ChordDetectionContextTest, GivesOneRowPerFrameInEveryHeadAndScoresThatSumToOne) {
    // ⌊(N + 32768) ÷ 65536⌋ blocks of 32 frames.
    struct Case {
        std::size_t samples;
        // The cases sit on the block boundaries. 1,000,000 samples give 1,032,768 ÷ 65536 = 15
        // whole blocks, or 480 rows. 98,303 samples fall one short of a second block and stay at
        // 32 rows, while 98,304 reach it and give 64.
        std::int64_t rows;
    } cases[] = {{1'000'000, 480}, {32'768, 32}, {98'303, 32}, {98'304, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        auto context = makeContext(writeAudio("n" + std::to_string(c.samples) + ".wav", c.samples));
        ASSERT_NE(context, nullptr);
        const Detection d = detect(*context);
        EXPECT_EQ(d.completions, 1);
        // One frame for every 2048 samples at 22050 Hz, about 10.77 frames a second, so 32 frames
        // cover the 65536 samples of a block.
        EXPECT_DOUBLE_EQ(d.results.frameRate, 22050.0 / 2048.0);
        EXPECT_EQ(d.results.chord.rows(), c.rows);
        EXPECT_EQ(d.results.root.rows(), c.rows);
        EXPECT_EQ(d.results.bass.rows(), c.rows);
        EXPECT_EQ(d.results.pitch.rows(), c.rows);
        EXPECT_EQ(d.results.chord.columns(), vesko().labelCount());
        EXPECT_EQ(d.results.root.columns(), 13);
        EXPECT_EQ(d.results.bass.columns(), 13);
        EXPECT_EQ(d.results.pitch.columns(), 24);
        // Checking every seventh row keeps the test quick and still reaches into each block of 32.
        for (std::int64_t r = 0; r < d.results.chord.rows(); r += 7) {
            float sum = 0;
            for (std::int64_t l = 0; l < d.results.chord.columns(); ++l) sum += d.results.chord(r, l);
            EXPECT_NEAR(sum, 1.0f, 1e-4f) << "row " << r;
        }
    }
}

TEST_F(ChordDetectionContextTest, FeedsLongRecordingsInChunksWithAtMostTwoInFlight) {
    // 2100 frames: two chunks of 1024 and a short one of 52; the rows join in time order,
    // so a second detection of the same file gives the same matrices (the state is reset).
    const auto audio = writeAudio("long.wav", 2100 * 2048 - 32768);
    auto context = makeContext(audio);
    ASSERT_NE(context, nullptr);
    const Detection first = detect(*context);
    ASSERT_EQ(first.results.chord.rows(), 2080);  // ⌊(N + 32768) ÷ 65536⌋ = 65 blocks
    EXPECT_EQ(first.completions, 1);
    EXPECT_GE(context->largestChunksInFlight(), 1);
    // The context keeps the highest number it has seen, so the limit can be checked after the
    // detection is over.
    EXPECT_LE(context->largestChunksInFlight(), 2);
    // Uses the same context on purpose. Recurrent state left over from the first pass would change
    // the scores of the second.
    const Detection second = detect(*context);
    // Fatal, because the loops below index both matrices by the first one's rows.
    ASSERT_EQ(second.results.chord.rows(), first.results.chord.rows());
    float worst = 0;
    for (std::int64_t r = 0; r < first.results.chord.rows(); ++r)
        for (std::int64_t l = 0; l < first.results.chord.columns(); ++l)
            worst = std::max(worst, std::fabs(first.results.chord(r, l) - second.results.chord(r, l)));
    EXPECT_LT(worst, 1e-6f);
}

TEST_F(ChordDetectionContextTest, InputFramesEqualTheOnesReadBlockByBlockWithOneWorkingSet) {
    // 40 blocks: more than one batch of blocks transformed together on any machine here.
    const auto audio = writeAudio("batches.wav", 40 * 65536 - 32768 + 1000);
    auto spectrum = ChordDetectionContext::spectrogram(audio);
    ASSERT_TRUE(spectrum) << spectrum.error().debugDescription();
    ASSERT_EQ(spectrum->rows(), 40 * 32);

    const auto& plan = ChordDetectionContext::constantQPlan();
    // Repeats the shared plan's settings with one working set as the last argument. The limits lie
    // 45 semitones below and 27 above 440 Hz, about 32.7 Hz to 2093 Hz, a span of six octaves.
    auto oneWorkingSet = makeMultirateConstantQPlan(plan->sampleRate(), plan->skipLength(), 24,
                                                    440.0 * std::exp2(-45.0 / 12), 440.0 * std::exp2(27.0 / 12), 36, 1);
    ASSERT_TRUE(oneWorkingSet);
    // Equal bin counts are needed before the two spectrograms can be compared as flat arrays.
    ASSERT_EQ((*oneWorkingSet)->binCount(), plan->binCount());
    auto blocks = makeCQTSource(audio, *oneWorkingSet, 32);
    ASSERT_TRUE(blocks);
    auto expected = dBSpectrogram(*blocks);
    ASSERT_TRUE(expected);
    ASSERT_EQ(expected->rows(), spectrum->rows());
    bool same = true;
    spectrum->withUnsafeBufferPointer([&](std::span<const float> a) {
        expected->withUnsafeBufferPointer([&](std::span<const float> b) {
            // The size test comes first so that memcmp cannot read past the shorter buffer.
            // Comparing bytes allows no rounding difference: working in batches has to give the
            // very same floats.
            same = a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size_bytes()) == 0;
        });
    });
    EXPECT_TRUE(same);
}

TEST_F(ChordDetectionContextTest, CompletesOnceWithNoRowsWhenThereIsNothingToDetect) {
    // One sample short of the first block: 32,767 + 32,768 = 65,535, which holds no whole block.
    const auto shortAudio = writeAudio("short.wav", 32'767);
    const auto vanishing = writeAudio("vanishing.wav", 100'000);
    const auto garbled = writeAudio("garbled.wav", 100'000);
    struct Case {
        const char* name;
        std::filesystem::path audio;
        // Runs between making the context and detecting, so the file can be spoiled after the
        // context has accepted it.
        std::function<void()> beforeDetection;
    } cases[] = {
        {"shorter than one block", shortAudio, [] {}},
        {"removed after the context was made", vanishing, [&] { std::filesystem::remove(vanishing); }},
        {"no longer audio", garbled,
         [&] {
             // Truncating replaces the whole recording. The stream closes when the lambda ends, so
             // the new content is on disk before the detection opens the file.
             std::ofstream out(garbled, std::ios::binary | std::ios::trunc);
             out << "not a sound file at all";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made while the file is still good, because these cases are about failures during
        // detection and not about refusing to start.
        auto context = makeContext(c.audio);
        ASSERT_NE(context, nullptr);
        c.beforeDetection();
        const Detection d = detect(*context);
        // Every one of these cases must still complete, and only once, or a caller waiting for the
        // result would hang.
        EXPECT_EQ(d.completions, 1);
        EXPECT_EQ(d.results.chord.rows(), 0);
        EXPECT_EQ(d.results.bass.rows(), 0);
        // Even without rows the matrices keep their widths, so code that reads the column count
        // works on an empty result.
        EXPECT_EQ(d.results.chord.columns(), vesko().labelCount());
        EXPECT_EQ(d.results.pitch.columns(), 24);
    }
}

TEST_F(ChordDetectionContextTest, RefusesWeightsItCannotRunAndReadsTheOptionalDecoderFiles) {
    const auto audio = writeAudio("a.wav", 40'000);
    mltest::TemporaryDirectory noGRU, otherLabels, complete;
    chordtest::writeStructuredChordWeights(noGRU.path(), seed, int(vesko().labelCount()));
    // Removes a single gate file of one recurrent layer and leaves the rest of the set whole.
    std::filesystem::remove(
        RNNWeights::weightsURL("gru2_b" + GRUMatrixInferenceLayer::gateSuffixes()[0], noGRU.path()));
    chordtest::writeStructuredChordWeights(otherLabels.path(), seed, 86);
    // Decoder files for another number of labels than the network scores would stop
    // the decoding, or leave labels it can never reach.
    const std::int64_t labelCount = vesko().labelCount();
    mltest::TemporaryDirectory wideDecoder, narrowDecoder, unevenDecoder, nanGRU;
    // Writes a full network set and adds decoder files of the given sizes. Each row of the
    // transition matrix is uniform and sums to 1, so its size is the only thing that can be wrong.
    const auto withDecoder = [](const std::filesystem::path& folder, std::int64_t transitions, std::int64_t priors) {
        chordtest::writeStructuredChordWeights(folder, seed, int(vesko().labelCount()));
        ASSERT_TRUE(writeProtobuf(Matrix<float>(transitions, transitions, 1.0f / float(transitions)),
                                  folder / "transitions.dat"));
        ASSERT_TRUE(writeProtobuf(Vector<float>(priors, 0.5f), folder / "priors.dat"));
    };
    withDecoder(wideDecoder.path(), labelCount + 1, labelCount + 1);
    withDecoder(narrowDecoder.path(), labelCount / 2, labelCount / 2);
    // Here the transitions fit the network and only the priors are one too long, so checking the
    // matrix alone would not be enough.
    withDecoder(unevenDecoder.path(), labelCount, labelCount + 1);
    // A recurrent weight that is not a number.
    chordtest::writeStructuredChordWeights(nanGRU.path(), seed, int(labelCount));
    const auto gateFile = RNNWeights::weightsURL("gru2_b" + GRUMatrixInferenceLayer::gateSuffixes()[0], nanGRU.path());
    // The number of floats is taken from the file's length, so the test does not need to know the
    // layer's dimensions.
    const auto gate = readRawFloats(gateFile, std::filesystem::file_size(gateFile) / sizeof(float));
    ASSERT_TRUE(gate.ok());
    std::vector<float> poisoned = *gate;
    // One value in the middle changes and the file keeps its length, so a check of sizes cannot
    // find it. The values themselves have to be looked at.
    poisoned[poisoned.size() / 2] = std::numeric_limits<float>::quiet_NaN();
    ASSERT_TRUE(writeRawFloats(gateFile, poisoned).ok());
    struct Case {
        const char* name;
        std::filesystem::path weights;
    } refused[] = {{"no folder", folder_ / "missing"},
                   {"a recurrent file missing", noGRU.path()},
                   {"a chord head of another vocabulary", otherLabels.path()},
                   {"decoder files of one label more", wideDecoder.path()},
                   {"decoder files of half the labels", narrowDecoder.path()},
                   {"priors of another count than the transitions", unevenDecoder.path()},
                   {"a recurrent weight that is not a number", nanGRU.path()}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(ChordDetectionContext::make(audio, c.weights, vesko(), 32).ok());
        // The operation has to refuse the same folders when it is made, because that is the moment
        // at which a caller can still choose another detector.
        EXPECT_FALSE(DetectChordsOperation::make(audio, c.weights).ok());
    }

    chordtest::writeStructuredChordWeights(complete.path(), seed, int(vesko().labelCount()));
    auto without = makeContext(audio, complete.path());
    ASSERT_NE(without, nullptr);
    // Missing decoder files are no error. They show as an empty matrix and an empty vector.
    EXPECT_EQ(without->transitions().rows(), 0);
    EXPECT_EQ(without->priors().count(), 0);
    const std::int64_t labels = vesko().labelCount();
    ASSERT_TRUE(
        writeProtobuf(Matrix<float>(labels, labels, 1.0f / float(labels)), complete.path() / "transitions.dat"));
    ASSERT_TRUE(writeProtobuf(Vector<float>(labels, 0.5f), complete.path() / "priors.dat"));
    // The same folder now holds both decoder files, and a new context is made to read them.
    auto with = makeContext(audio, complete.path());
    ASSERT_NE(with, nullptr);
    EXPECT_EQ(with->transitions().rows(), labels);
    EXPECT_EQ(with->transitions().columns(), labels);
    EXPECT_EQ(with->priors().count(), labels);
}

// ---- the operation

// A delegate that writes down its calls.
class Recorder final : public ChordDetectionOperationDelegate {
public:
    std::vector<std::string> calls;
    bool required = true;
    ZKey key = ZKey(*ZChord::chordWithString("C"));
    std::vector<ChordDetectionResult> results;
    // The name of the callback during which the recorder cancels the operation. Left empty it
    // matches none, so nothing is cancelled.
    std::string cancelAt;

    void chordDetectionDidBeginIn(ChordDetectionOperation& o) override { call("didBegin", o); }
    bool requiresChordDetectionIn(ChordDetectionOperation& o) override {
        call("requires", o);
        return required;
    }
    void chordDetectionDidBeginProcessingIn(ChordDetectionOperation& o) override { call("didBeginProcessing", o); }
    std::vector<std::int64_t> beatLocationsForChordDetectionOperation(ChordDetectionOperation& o) override {
        call("beats", o);
        // An empty list of beats: the recorder has none to offer.
        return {};
    }
    double tuningEstimationForChordDetectionOperation(ChordDetectionOperation& o) override {
        call("tuning", o);
        return 440;
    }
    ZKey keyForChordDetectionOperation(ChordDetectionOperation& o) override {
        call("key", o);
        return key;
    }
    void chordDetectionDidFinishProcessingWithResults(const std::vector<ChordDetectionResult>& r,
                                                      ChordDetectionOperation& o) override {
        results = r;
        call("didFinishProcessing", o);
    }
    void chordDetectionDidFinishIn(ChordDetectionOperation& o) override { call("didFinish", o); }
    // This callback carries no results and is recorded under a name that no expected list
    // contains, so a call to it makes the comparison fail.
    void chordDetectionDidFinishProcessingIn(ChordDetectionOperation& o) override { call("unexpected", o); }

private:
    void call(const std::string& name, ChordDetectionOperation& o) {
        // The name goes into the list before the cancelling, so the callback that cancels is
        // itself on record.
        calls.push_back(name);
        if (name == cancelAt) o.cancel();
    }
};

// Weights whose heads ignore their input: every frame scores `label` highest among the
// chords, and the bass head says `bassClass`.
void writeConstantHeads(const std::filesystem::path& directory, std::int64_t label, int bassClass) {
    // Writes a complete set first. Only the chord and bass heads are then overwritten, so the
    // other layers still load and run.
    chordtest::writeStructuredChordWeights(directory, seed, int(vesko().labelCount()));
    const auto constant = [&](const std::string& name, int inputs, int outputs, std::vector<float> biases) {
        ConvolutionNodeWeights m;
        m.inputFeatureChannels = inputs;
        m.kernelWidth = 1;
        m.kernelHeight = 1;
        m.outputFeatureChannels = outputs;
        // With all weights zero the output equals the biases, whatever the layers before it give.
        m.weights.assign(std::size_t(inputs * outputs), 0.0f);
        m.biases = std::move(biases);
        ASSERT_TRUE(writeMessageFile(weightFile(directory, name), m));
    };
    const auto labels = int(vesko().labelCount());
    std::vector<float> chordBiases(std::size_t(labels), 0.0f);
    // The bias of 8 stands against 0 for most labels, so this label wins in every frame.
    chordBiases[std::size_t(label)] = 8.0f;
    chordBiases[std::size_t(label % 12 + 1)] = 6.0f;  // the same root's first quality: second best
    constant("chord", 312, labels, chordBiases);
    std::vector<float> bassBiases(13, 0.0f);
    bassBiases[std::size_t(bassClass)] = 8.0f;
    constant("bass", 256, 13, bassBiases);
}

class DetectChordsOperationTest : public ChordDetectionContextTest {
protected:
    // Attaches the recorder that the fixture holds at this moment. A test that wants a fresh one
    // has to replace it before calling this.
    std::shared_ptr<DetectChordsOperation> make(const std::filesystem::path& audio,
                                                const std::filesystem::path& weights) {
        auto operation = DetectChordsOperation::make(audio, weights);
        EXPECT_TRUE(operation.ok()) << (operation.ok() ? "" : operation.error().debugDescription());
        if (!operation.ok()) return nullptr;
        (*operation)->setDelegate(recorder_);
        return *operation;
    }
    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

TEST_F(DetectChordsOperationTest, ReportsTheNetworksChordWithItsBassSpelledInTheKeyAtTheFilesRate) {
    // Label 12 × 1 + 4 + 1 (E, the labeling's second quality) over a G bass.
    mltest::TemporaryDirectory weights;
    // Label 0 is no chord, so the roots of the first quality start at 1 and those of the second at
    // 13. E is four semitones above C, which makes 17.
    const std::int64_t label = 12 + 4 + 1;
    writeConstantHeads(weights.path(), label, 7);
    // Ten seconds at twice the analysis rate, so a location left in analysis samples would show as
    // half the expected value.
    const auto audio = writeAudio("file.wav", 441'000, 44100);
    auto operation = make(audio, weights.path());
    ASSERT_NE(operation, nullptr);
    // Set before the start, because the operation asks for the key while it runs.
    recorder_->key = ZKey(*ZChord::chordWithString("Ab"));
    // The checks follow directly, so the whole detection has to be finished when this returns.
    operation->start();

    // Neither the beats nor the tuning is in the list, so this operation must not ask for them.
    EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"didBegin", "requires", "didBeginProcessing", "key",
                                                          "didFinishProcessing", "didFinish"}));
    // Every frame has the same chord, so the frames join into a single result that starts at
    // sample 0.
    ASSERT_EQ(recorder_->results.size(), 1u);
    const ZChord expected = *vesko().zChord(label, 7);
    EXPECT_EQ(recorder_->results[0].location(), 0);
    EXPECT_EQ(recorder_->results[0].chord(), recorder_->key.scaleNormalizedChord(expected));
    EXPECT_EQ(operation->progress()->completedUnitCount(), 10);

    // One candidate list per frame at trunc(i ÷ frame rate × 44100), best first.
    const auto topK = operation->topKResults();
    ASSERT_EQ(topK.size(), 96u);  // 220500 samples at 22050 Hz: 3 blocks of 32
    for (std::size_t i : {std::size_t(0), std::size_t(1), std::size_t(95)}) {
        // Frame 1 lies 2048 analysis samples in, which is 4096 at the file's rate. The formula
        // keeps the order of the operations, because truncating a value rounded differently could
        // be off by one.
        EXPECT_EQ(topK[i].location, std::int64_t(double(i) / (22050.0 / 2048.0) * 44100.0)) << i;
        ASSERT_EQ(topK[i].candidates.size(), 5u);
        EXPECT_EQ(topK[i].candidates[0].label, label);
        EXPECT_EQ(topK[i].candidates[1].label, label % 12 + 1);
    }
}

TEST_F(DetectChordsOperationTest, AnswersTheCandidatesOfTheFrameAtOrAfterASample) {
    mltest::TemporaryDirectory weights;
    writeConstantHeads(weights.path(), 1, 12);
    auto operation = make(writeAudio("a.wav", 40'000), weights.path());
    ASSERT_NE(operation, nullptr);
    const std::int64_t labels = vesko().labelCount();
    // Puts in three candidate lists by hand, at samples 0, 4096 and 8192, so the lookup is tested
    // without running a detection.
    operation->setTopKResults(
        {{0, {{1, 0.5f}, {0, 0.2f}, {labels - 1, 0.1f}}}, {4096, {{2, 0.7f}, {14, 0.2f}}}, {8192, {{0, 0.9f}}}});
    struct Case {
        // The lookup takes the first frame that does not lie before the sample: -5 goes to frame 0
        // and 1 already to 4096. Sample 8000 goes to 8192, whose only candidate is no chord, and
        // 8193 lies past the last frame, so both give nothing.
        std::int64_t sample;
        std::vector<LabelScore> expected;
    } cases[] = {
        {-5, {{1, 0.5f}}},  // no chord and the unknown chord are left out
        {0, {{1, 0.5f}}},  {1, {{2, 0.7f}, {14, 0.2f}}}, {4096, {{2, 0.7f}, {14, 0.2f}}}, {8000, {}}, {8193, {}},
    };
    operation->setDelegate(nullptr);  // spelled as in C major
    const ZKey cMajor(*ZChord::chordWithString("C"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample);
        const auto results = operation->chordResultsAtSample(c.sample);
        ASSERT_EQ(results.size(), c.expected.size());
        for (std::size_t i = 0; i < results.size(); ++i) {
            // The candidates have no bass of their own, so the expected chord is made with an
            // empty one.
            EXPECT_EQ(results[i].chord(), cMajor.scaleNormalizedChord(*vesko().zChord(c.expected[i].label, {})));
            EXPECT_FLOAT_EQ(results[i].score(), c.expected[i].score);
        }
    }
}

TEST_F(DetectChordsOperationTest, EndsEarlyWhenNotNeededOrCancelled) {
    mltest::TemporaryDirectory weights;
    writeConstantHeads(weights.path(), 1, 12);
    const auto audio = writeAudio("a.wav", 40'000);
    struct Case {
        const char* name;
        bool required;
        std::string cancelAt;
        std::vector<std::string> calls;
        // How far the progress gets shows where the operation stopped: 1 unit when it is not
        // required and 9 when cancelled, against 10 for a full run.
        std::int64_t completed;
    } cases[] = {
        {"not required", false, "", {"didBegin", "requires", "didFinish"}, 1},
        {"cancelled during detection", true, "didBeginProcessing", {"didBegin", "requires", "didBeginProcessing"}, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder for each case, put in place before the operation is made, so calls from
        // the case before are not counted.
        recorder_ = std::make_shared<Recorder>();
        recorder_->required = c.required;
        recorder_->cancelAt = c.cancelAt;
        auto operation = make(audio, weights.path());
        ASSERT_NE(operation, nullptr);
        operation->start();
        EXPECT_EQ(recorder_->calls, c.calls);
        EXPECT_EQ(operation->progress()->completedUnitCount(), c.completed);
        EXPECT_TRUE(recorder_->results.empty());
    }
    auto cancelled = make(audio, weights.path());
    // Cancelled before the start, so not even didBegin may reach the delegate.
    cancelled->cancel();
    cancelled->start();
    EXPECT_TRUE(recorder_->calls.size() == 3u);  // the last case's calls, none added
}

TEST_F(DetectChordsOperationTest, FallsBackToTheMixtureModelWhenForcedOrWhenTheNetworkCannotRun) {
    const auto audio = writeAudio("a.wav", 40'000);
    // Settings held in memory keep the test away from the user's real defaults.
    auto defaults = Platform::UserDefaults::inMemory();
    struct Case {
        const char* name;
        bool forced;
        std::filesystem::path weights;
        bool network;
    } cases[] = {
        {"the network", false, seededWeights(), true},
        {"forced", true, seededWeights(), false},
        {"no weights", false, folder_ / "none", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written in every round, also when false, because the same defaults are used throughout
        // and the forced case would otherwise carry over to the next.
        ASSERT_TRUE(defaults->setObject(c.forced, forceMixtureChordDetectionKey));
        auto operation = makeChordDetectionOperation(audio, *defaults, c.weights);
        ASSERT_NE(operation, nullptr);
        // Both casts are checked, so the operation has to be of exactly the expected kind and not
        // of some third one.
        EXPECT_EQ(dynamic_cast<DetectChordsOperation*>(operation.get()) != nullptr, c.network);
        EXPECT_EQ(dynamic_cast<LegacyChordDetectionOperation*>(operation.get()) != nullptr, !c.network);
    }
    // Without readable audio the mixture model cannot help either, so the result is null and a
    // caller has to check for it.
    EXPECT_EQ(makeChordDetectionOperation(folder_ / "missing.wav", *defaults, seededWeights()), nullptr);
}

}  // namespace
