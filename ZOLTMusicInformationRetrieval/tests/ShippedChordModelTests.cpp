// The chord network the library ships: its weight files load, have the shapes the
// network needs, read back through protoc, and recognise a rendered song of four
// chords.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "Platform/Bundle.h"
#include "ZOLTMusicInformationRetrieval/ChordDetection/ChordLabeling.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/RNNWeights.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightMessages.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ChordDetectionContext.h"

namespace fs = std::filesystem;
using namespace ZOLTMIR;

namespace {

fs::path weightsDirectory() {
    return Platform::Bundle("ZOLTMusicInformationRetrieval").resourceDirectory() / "Weights";
}

// Built on the first call and kept until the process ends, so the returned reference stays valid
// and the tests share one table. The detection context, the decoder and the truth labels of the
// song test must all use this labeling, since their label indices are compared directly.
const QualityChordLabeling& veskoLabeling() {
    static const QualityChordLabeling labeling(ChordVocabulary::vesko(), "Vesko");
    return labeling;
}

// Runs the command through the shell and returns what it wrote to standard output. Standard error
// is included only if the command redirects it. The status is the raw wait status, not the exit
// code: 0 means a clean exit, an exit code of 1 arrives as 256, and -1 means the pipe could not be
// opened.
std::string output(const std::string& command, int& status) {
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return text;
    }
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
    // Closing comes after the loop has drained the pipe, and waits for the command to end.
    status = ::pclose(pipe);
    return text;
}

}  // namespace

TEST(ShippedChordModel, WeightFilesHaveTheNetworksShapes) {
    struct Convolution {
        const char* name;
        int inputs, kernelWidth, kernelHeight, outputs;
    };
    // The last check of the loop multiplies the shape out: conv2 must hold 1 × 216 × 1 × 72 =
    // 15552 weights and 72 biases.
    for (const Convolution& c : {Convolution{"conv1", 1, 5, 5, 1}, Convolution{"conv2", 1, 216, 1, 72},
                                 Convolution{"root", 256, 1, 1, 13}, Convolution{"pitchClass", 256, 1, 1, 24},
                                 Convolution{"bass", 256, 1, 1, 13}, Convolution{"chord", 312, 1, 1, 170}}) {
        SCOPED_TRACE(c.name);
        auto weights = readMessageFile<ConvolutionNodeWeights>(weightFile(weightsDirectory(), c.name));
        // Stops the test here because the lines below dereference the result; the shape checks are
        // EXPECTs, so one run reports all mismatches of a layer.
        ASSERT_TRUE(weights) << weights.error().debugDescription();
        EXPECT_EQ(weights->inputFeatureChannels, c.inputs);
        EXPECT_EQ(weights->kernelWidth, c.kernelWidth);
        EXPECT_EQ(weights->kernelHeight, c.kernelHeight);
        EXPECT_EQ(weights->outputFeatureChannels, c.outputs);
        EXPECT_EQ(weights->weights.size(), std::size_t(c.inputs * c.kernelWidth * c.kernelHeight * c.outputs));
        EXPECT_EQ(weights->biases.size(), std::size_t(c.outputs));
    }
    // The 256 channels after a recurrent layer are its two directions of 128 units side by side,
    // which is also why gru2 takes 256 inputs below.
    for (const auto& [name, channels] : {std::pair{"bn1", 1}, {"conv1bn", 1}, {"conv2bn", 72}, {"gru1bn", 256},
                                         {"gru2bn", 256}}) {
        SCOPED_TRACE(name);
        auto normalization = readMessageFile<BatchNormalizationNodeWeights>(weightFile(weightsDirectory(), name));
        ASSERT_TRUE(normalization) << normalization.error().debugDescription();
        EXPECT_EQ(normalization->featureChannels, channels);
        for (const auto* values : {&normalization->gamma, &normalization->beta, &normalization->mean,
                                   &normalization->variance}) {
            EXPECT_EQ(values->size(), std::size_t(channels));
        }
        // Normalisation divides by the square root of the variance, so zero or a negative value
        // would give infinities or NaN. An empty list would pass this loop, but the size check
        // above has already reported it.
        for (float variance : normalization->variance) EXPECT_GT(variance, 0.0f);
    }
    for (const auto& [layer, inputs] : {std::pair{"gru1", 72}, {"gru2", 256}}) {
        for (const char* direction : {"_f", "_b"}) {
            for (const std::string gate : {"_inputGateInput", "_inputGateRecurrent", "_recurrentGateInput",
                                           "_recurrentGateRecurrent", "_outputGateInput", "_outputGateRecurrent"}) {
                const std::string set = std::string(layer) + direction + gate;
                SCOPED_TRACE(set);
                // A gate set ending in "Input" maps the layer's inputs to the 128 units, the
                // others map the 128 units to themselves. For gru1 that is 72 × 128 × 4 = 36864
                // bytes against 128 × 128 × 4 = 65536.
                const int in = gate.ends_with("Input") ? inputs : 128;
                // These files are bare 4-byte floats without a header, so the byte count is the
                // only shape they carry. A missing file makes file_size throw, which gtest reports
                // as a failure of this test.
                EXPECT_EQ(fs::file_size(RNNWeights::weightsURL(set, weightsDirectory())), std::uintmax_t(in * 128 * 4));
                EXPECT_EQ(fs::file_size(RNNWeights::biasesURL(set, weightsDirectory())), std::uintmax_t(128 * 4));
            }
        }
    }
}

TEST(ShippedChordModel, TheNetworkAndTheDecoderFilesLoad) {
    // Only construction is tested: detectChords is not called, so the audio path merely fills the
    // argument.
    auto context = ChordDetectionContext::make(fs::path(TESK_TEST_OUTPUT_DIR) / "unused.wav", weightsDirectory(),
                                               veskoLabeling(), 32);
    ASSERT_TRUE(context) << context.error().debugDescription();
    // Transitions and priors are indexed by chord label, so their extents must equal the 170
    // outputs of the chord layer checked above.
    EXPECT_EQ((*context)->transitions().rows(), 170);
    EXPECT_EQ((*context)->transitions().columns(), 170);
    EXPECT_EQ((*context)->priors().count(), 170);
}

// Reads the files with protoc and the schema instead of the library's own reader, so an encoding
// error that the library's writer and reader share would still show.
TEST(ShippedChordModel, ProtocDecodesTheWeightMessages) {
    const std::string proto = std::string(TESK_SOURCE_DIR) + "/ZOLTMusicInformationRetrieval/MachineLearning";
    struct Case {
        const char* message;
        const char* file;
        const char* expected;
    };
    for (const Case& c : {Case{"ConvolutionNodeWeights", "chord.dat", "outputFeatureChannels: 170"},
                          Case{"BatchNormalizationNodeWeights", "gru2bn.dat", "featureChannels: 256"},
                          Case{"MatrixData", "transitions.dat", "columns: 170"},
                          Case{"MatrixData", "priors.dat", "rows: 170"}}) {
        SCOPED_TRACE(c.file);
        int status = 0;
        // The message is fed through standard input, and 2>&1 puts protoc's complaints into the
        // text that the failures below print. The single quotes keep paths with spaces whole.
        const std::string text =
            output("protoc --proto_path='" + proto + "' --decode=" + c.message + " NetworkWeights.proto < '" +
                       (weightsDirectory() / c.file).string() + "' 2>&1",
                   status);
        // The decoded text lists the weights one by one, so a failure prints only its first 400
        // characters.
        EXPECT_EQ(status, 0) << text.substr(0, 400);
        EXPECT_NE(text.find(c.expected), std::string::npos) << text.substr(0, 400);
    }
}

// Goes the whole way from notes to labels: a script writes the MIDI file, fluidsynth renders it,
// the context computes the network's results, the decoder turns them into segments, and the
// segments are scored against the known chords.
TEST(ShippedChordModel, RecognisesARenderedSongOfFourChords) {
    const fs::path soundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    ASSERT_TRUE(fs::exists(soundFont)) << "the fluid-soundfont-gm package is missing";
    const fs::path folder = fs::path(TESK_TEST_OUTPUT_DIR) / "ShippedChordModel";
    fs::create_directories(folder);
    const fs::path midi = folder / "four-chords.mid", wav = folder / "four-chords.wav";
    // Piano chords over a bass, 3 s each: C, A minor, F, G (MIDI notes).
    const std::string script = R"(
import sys, mido
song = mido.MidiFile(ticks_per_beat=480)
track = mido.MidiTrack()
song.tracks.append(track)
track.append(mido.MetaMessage('set_tempo', tempo=500000))
track.append(mido.Message('program_change', program=0, channel=0))
track.append(mido.Message('program_change', program=32, channel=1))
chords = [(36, [60, 64, 67]), (45, [57, 60, 64]), (41, [57, 60, 65]), (43, [55, 59, 62])]
for bass, notes in chords:
    for beat in range(6):
        on = [(1, bass)] if beat % 2 == 0 else []
        for channel, note in on + [(0, n) for n in notes]:
            track.append(mido.Message('note_on', note=note, velocity=80, channel=channel, time=0))
        for k, (channel, note) in enumerate(on + [(0, n) for n in notes]):
            track.append(mido.Message('note_off', note=note, velocity=0, channel=channel, time=480 if k == 0 else 0))
song.save(sys.argv[1])
)";
    {
        // The stream is a temporary that closes at the end of this statement, so the script is
        // completely on disk before Python starts.
        std::ofstream(folder / "four_chords.py") << script;
    }
    // In the script a beat is 480 ticks of 0.5 s in total, so six beats make the 3 s of a chord.
    // Only the first note_off of a beat carries the 480 ticks; the others follow at 0, which ends
    // the notes together.
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + (folder / "four_chords.py").string() + "' '" + midi.string() + "'")
                              .c_str()),
              0);
    ASSERT_EQ(std::system(("fluidsynth -ni -q -g 0.8 -r 44100 -F '" + wav.string() + "' '" + soundFont.string() +
                           "' '" + midi.string() + "' > /dev/null 2>&1")
                              .c_str()),
              0);

    auto context = ChordDetectionContext::make(wav, weightsDirectory(), veskoLabeling(), 32);
    ASSERT_TRUE(context) << context.error().debugDescription();
    auto queue = std::make_shared<Platform::DispatchQueue>("ShippedChordModel");
    std::optional<FloatChordResults> results;
    Platform::DispatchGroup done;
    // Entered before detection starts; otherwise wait could find the group empty and return before
    // the callback has run.
    done.enter();
    (*context)->detectChords(queue, [&results, &done](FloatChordResults r) {
        // The result must be stored before leave, which releases the waiting test to read it. The
        // callback holds references to locals, and the wait below keeps them alive until it has
        // finished.
        results = std::move(r);
        done.leave();
    });
    done.wait();
    ASSERT_TRUE(results);
    ASSERT_GT(results->chord.rows(), 0);
    const auto segments = chordDecoder(frameLabeller(weightsDirectory()), veskoLabeling()).process(*results);
    ASSERT_FALSE(segments.empty());

    // Label indices of the truth: 1 + 12 × quality + root, the qualities in the labeling's order.
    const auto labelOf = [](int root, ChordQuality quality) {
        // The result of fromValue is dereferenced unchecked, so pass only pitch classes from 0 to
        // 11. Root 9 of quality q gives 1 + 12q + 9.
        return veskoLabeling().labelIndex(
            ChordLabel::chord(Chord(*PitchClass::fromValue(root, false), quality, quality.intervals().front())));
    };
    // The order must follow the chord list of the script, because entry k is the truth for the
    // seconds from 3k to 3(k + 1).
    const std::int64_t truth[4] = {labelOf(0, ChordQuality::major), labelOf(9, ChordQuality::minor),
                                   labelOf(5, ChordQuality::major), labelOf(7, ChordQuality::major)};
    // Over the 12 s of chords, the share of time whose decoded label is the truth's.
    double right = 0;
    for (const auto& segment : segments) {
        for (int k = 0; k < 4; ++k) {
            // The part of the segment inside slot k, negative when they do not meet. A segment
            // from 2.5 s to 6.5 s labelled A minor adds min(6.5, 6) − max(2.5, 3) = 3 s in slot 1
            // and nothing in its neighbours, whose truth differs.
            const double overlap = std::min(segment.end, 3.0 * (k + 1)) - std::max(segment.start, 3.0 * k);
            if (overlap > 0 && segment.label.chord == truth[k]) right += overlap;
        }
    }
    // At least 10.8 of the 12 s must be right, which leaves 1.2 s for blurred chord changes.
    // Whatever is decoded after 12 s, where the last notes ring out, does not count.
    EXPECT_GE(right / 12.0, 0.9);
}
