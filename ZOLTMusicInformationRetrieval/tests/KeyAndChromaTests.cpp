#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <random>

#include <nlohmann/json.hpp>

#include "AnalysisSources.h"
#include "Platform/Bundle.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrievalOperation.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ChromagramDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/KeyDetectionOperation.h"

using namespace ZOLTMIR;
using namespace AnalysisTests;

namespace {

constexpr double keyRate = 11025;

// Piano-like notes: eight harmonics falling off with their number, each decaying the
// faster the higher it is, struck at `start` for `length` seconds.
void addNote(std::vector<float>& samples, double rate, double frequency, double start, double length,
             double amplitude = 0.08) {
    const auto first = std::int64_t(start * rate);
    const auto count = std::int64_t(length * rate);
    for (int h = 1; h <= 8; ++h) {
        const double f = frequency * h * (1.0 + 0.0004 * h * h);
        if (f >= rate / 2) break;
        const double step = 2 * std::numbers::pi * f / rate;
        const double decay = std::exp(-(1.0 + 0.6 * h) / rate);
        double level = amplitude / h;
        for (std::int64_t n = 0; n < count && first + n < std::int64_t(samples.size()); ++n) {
            const double attack = std::min(1.0, double(n) / (0.004 * rate));
            samples[std::size_t(first + n)] += float(level * attack * std::sin(step * double(n)));
            level *= decay;
        }
    }
}

double noteFrequency(double a4, int midi) { return a4 * std::exp2((midi - 69) / 12.0); }

// I-IV-V-I (major) or i-iv-V-i (minor, with the leading tone) on the tonic's pitch
// class, a root in the bass, at the tuning.
std::vector<float> cadence(int tonic, bool minor, double a4, double rate = keyRate, int rounds = 1) {
    const int third = minor ? 3 : 4;
    const std::vector<std::vector<int>> chords = {
        {0, third, 7}, {5, minor ? 8 : 9, 12}, {7, 11, 14}, {0, third, 7}};
    const double chordLength = 0.75;
    std::vector<float> samples(std::size_t(rounds * 4 * chordLength * rate + rate / 2), 0.0f);
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t c = 0; c < chords.size(); ++c) {
            const double start = (double(round) * 4 + double(c)) * chordLength;
            for (int interval : chords[c]) addNote(samples, rate, noteFrequency(a4, 60 + tonic + interval), start, chordLength);
            addNote(samples, rate, noteFrequency(a4, 48 + tonic + chords[c][0]), start, chordLength, 0.1);
        }
    }
    return samples;
}

class Recorder final : public KeyDetectionOperationDelegate {
public:
    bool required = true;
    double tuning = 440.0;
    std::vector<std::string> calls;

    bool requiresKeyDetection(KeyDetectionOperation&) override {
        calls.push_back("requires");
        return required;
    }
    double tuningFrequencyEstimation(KeyDetectionOperation&) override {
        calls.push_back("tuning");
        return tuning;
    }
    void willBeginKeyDetection(KeyDetectionOperation&) override { calls.push_back("willBegin"); }
    void didFinishKeyDetection(KeyDetectionOperation& operation) override {
        calls.push_back("didFinish");
        keyAtFinish = operation.key();
    }
    std::optional<std::int64_t> keyAtFinish;
};

std::optional<std::int64_t> detect(std::vector<float> samples, double tuning = 440.0, double rate = keyRate) {
    auto operation = std::make_shared<KeyDetectionOperation>(std::make_shared<MemoryInput>(std::move(samples), rate));
    auto delegate = std::make_shared<Recorder>();
    delegate->tuning = tuning;
    operation->setDelegate(delegate);
    operation->start();
    return operation->key();
}

// The key detector's plan at A4 = 440 Hz.
std::shared_ptr<const ConstantQPlan> keyPlan() {
    auto plan = makeConstantQPlan(11025, 65536, 512, 48, 440 * 0.29730177875068026, 440 * 4.756828460010884, 36, 4);
    EXPECT_TRUE(plan);
    return *plan;
}

}  // namespace

TEST(ConstantQPitch, BinsArePlacedByTheirRealFrequencies) {
    // A4 in the key detector's plan (36 bins an octave from C3, one bin below it) and in
    // one of 60 bins an octave (two below its lowest note): its loudest bin is the one
    // the plan puts on MIDI 69, and the chroma of that frame is A.
    struct Case {
        std::int64_t rate, minNote, maxNote, binsPerOctave;
    };
    for (const Case& c : {Case{11025, 48, 96, 36}, Case{11025, 45, 93, 60}}) {
        SCOPED_TRACE(c.binsPerOctave);
        const StandardPitchReference a440{440};
        auto plan = makeConstantQPlan(c.rate, 65536, 512, c.minNote, a440.frequency(c.minNote),
                                      a440.frequency(c.maxNote), c.binsPerOctave, 2);
        ASSERT_TRUE(plan);
        EXPECT_EQ((*plan)->lowestBinOffset(), c.binsPerOctave / 24);
        EXPECT_EQ((*plan)->midiNote((*plan)->lowestBinOffset()), double(c.minNote));
        auto source = std::make_shared<ConstantQDataSource>(
            *plan, std::make_shared<MemoryInput>(sine(c.rate * 2, 440.0, double(c.rate)), double(c.rate)));
        auto frames = source->frames({20, 21});
        ASSERT_TRUE(frames);
        const Vector<float> frame((*frames)[0]);
        std::ptrdiff_t loudest = 0;
        float value = 0;
        frame.getMaximumValue(value, loudest);
        EXPECT_NEAR((*plan)->midiNote(loudest), 69.0, 1e-9);

        if (c.binsPerOctave == 36) {
            // The key detector's chroma: A is bins 27 to 29, its centre 28.
            EXPECT_EQ(KeyDetectionOperation::chromaBins(**plan, 36)[std::size_t(loudest)], 28);
        }
        ChromagramCalculator calculator(**plan, 1, false);
        const Vector<float> chroma = calculator.processConstantQFrame(frame, 0);
        std::ptrdiff_t pitchClass = 0;
        chroma.getMaximumValue(value, pitchClass);
        EXPECT_EQ(pitchClass, 9);
    }
}

TEST(ChromagramCalculator, WindowsFoldingAndNormalisation) {
    // Four streams over 36 bins an octave from MIDI 0 (bin 1 on MIDI 0): windows centred
    // on MIDI 24, 38.4, 52.8 and 67.2.
    ChromagramCalculator four(36 * 9, 36, 0, 1, 4, false);
    ASSERT_EQ(four.streamCount(), 4);
    const double centres[] = {24, 38.4, 52.8, 67.2};
    for (std::int64_t k = 0; k < 4; ++k) {
        const Vector<float>& w = four.windowVector()[std::size_t(k)];
        float value = 0;
        std::ptrdiff_t peak = 0;
        w.getMaximumValue(value, peak);
        EXPECT_NEAR((double(peak) - 1) / 3.0, centres[k], 1.0 / 3.0) << k;
    }
    // Energy in one bin: 1 at its pitch class in every stream, however weak the stream
    // is there; a bin a third of a semitone off counts for the same note.
    for (std::int64_t bin : {1 + 3 * 40, 3 * 40, 2 + 3 * 62}) {
        std::vector<float> frame(36 * 9, 0.0f);
        frame[std::size_t(bin)] = 0.5f;
        const std::int64_t pitchClass = std::llround(double(bin - 1) / 3.0) % 12;
        for (std::int64_t s = 0; s < 4; ++s) {
            const Vector<float> chroma = four.processConstantQFrame(Vector<float>(frame), s);
            for (std::int64_t p = 0; p < 12; ++p) EXPECT_FLOAT_EQ(chroma[p], p == pitchClass ? 1.0f : 0.0f) << bin;
        }
    }
    // Two notes, one of them in two bins: the centre bin counts fully, its neighbour
    // 0.043937; the result has unit length. Silence stays zeros.
    ChromagramCalculator one(36 * 9, 36, 0, 1, 1, true);
    std::vector<float> frame(36 * 9, 0.0f);
    frame[1 + 3 * 60] = 1.0f;
    frame[2 + 3 * 60] = 1.0f;
    frame[1 + 3 * 64] = 1.0f;
    const Vector<float> chroma = one.processConstantQFrame(Vector<float>(frame), 0);
    EXPECT_NEAR(norm(chroma), 1.0f, 1e-6);
    const double w60 = one.windowVector()[0][1 + 3 * 60], w60b = one.windowVector()[0][2 + 3 * 60];
    const double w64 = one.windowVector()[0][1 + 3 * 64];
    const double logOne = std::log(1001.0);
    EXPECT_NEAR(chroma[0] / chroma[4], (w60 + 0.043937 * w60b) / w64, 1e-4);
    EXPECT_NEAR(chroma[4] / chroma[4], logOne / logOne, 0);
    const Vector<float> silent = one.processConstantQFrame(Vector<float>::zeros(36 * 9), 0);
    EXPECT_EQ(silent, Vector<float>::zeros(12));
}

TEST(BeatSynchronousChromagram, OneChromaPerBeatIntervalFromItsMedianFrame) {
    // A for the first second, C# for the next, silence after.
    std::vector<float> samples(std::size_t(3 * keyRate), 0.0f);
    addNote(samples, keyRate, 220.0, 0.0, 1.0, 0.3);
    addNote(samples, keyRate, noteFrequency(440, 61), 1.0, 1.0, 0.3);
    auto source = std::make_shared<ConstantQDataSource>(keyPlan(), std::make_shared<MemoryInput>(samples, keyRate));
    BeatSynchronousChromagram chromagram(source, {0.0, 1.0, 2.0, 2.0, 2.5}, 4);
    EXPECT_EQ(chromagram.frameCount(), 4);
    EXPECT_EQ(BeatSynchronousChromagram(source, {}, 4).frameCount(), -1);

    const auto loudest = [](const Vector<float>& frame, std::int64_t stream) {
        std::int64_t best = 0;
        for (std::int64_t p = 1; p < 12; ++p) {
            if (frame[12 * stream + p] > frame[12 * stream + best]) best = p;
        }
        return best;
    };
    auto first = chromagram.readFrame(0);
    auto second = chromagram.readFrame(1);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->count(), 48);
    for (std::int64_t s = 0; s < 4; ++s) {
        EXPECT_EQ(loudest(*first, s), 9);
        EXPECT_EQ(loudest(*second, s), 1);
    }
    // Two beats on one frame: the chroma of silence.
    auto same = chromagram.readFrame(2);
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, Vector<float>::zeros(48));

    for (std::int64_t index : {-1, 4}) {
        Vector<float> untouched(48, 7.0f);
        auto status = chromagram.readFrame(index, untouched);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error(), makeError(MusicInformationDataSourceError::outOfBounds));
        EXPECT_EQ(untouched, Vector<float>(48, 7.0f));
    }

    auto all = chromagram.process();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->frames.rows(), 4);
    EXPECT_EQ(all->locations, Vector<float>({0.0f, 1.0f, 2.0f, 2.0f}));
    EXPECT_EQ(Vector<float>(all->frames[1]), *second);
    auto none = BeatSynchronousChromagram(source, {}, 4).process();
    ASSERT_TRUE(none);
    EXPECT_EQ(none->frames.rows(), 0);
}

namespace {

// A spectrogram of 36 bins an octave from A1 to A5 at 11025 Hz.
class SmallGeometry final : public SpectrogramDataSourceDelegate {
public:
    std::int64_t startNote(const SpectrogramDataSource&) override { return 33; }
    std::int64_t endNote(const SpectrogramDataSource&) override { return 81; }
    std::int64_t binsPerOctave(const SpectrogramDataSource&) override { return 36; }
    std::int64_t blockLength(const SpectrogramDataSource&) override { return 65536; }
    std::int64_t skipLength(const SpectrogramDataSource&) override { return 256; }
    std::shared_ptr<const ConstantQPlan> constantQPlan(const SpectrogramDataSource& source,
                                                       const StandardPitchReference& pitch) override {
        return *makeConstantQPlan(11025, 65536, 256, 33, pitch.frequency(33), pitch.frequency(81), 36, 2);
    }
};

}  // namespace

TEST(ChromagramDataSource, OneChromaPerSpectrogramFrame) {
    // One stream is centred on MIDI 24 with a spread of 15 semitones: a bass register.
    std::vector<float> samples(std::size_t(2 * keyRate), 0.0f);
    addNote(samples, keyRate, 110.0, 0.0, 2.0, 0.3);
    auto spectrogram = std::make_shared<SpectrogramDataSource>(std::make_shared<MemoryInput>(samples, keyRate));
    auto geometry = std::make_shared<SmallGeometry>();
    spectrogram->setDelegate(geometry);
    ChromagramDataSource chroma(spectrogram, true);
    EXPECT_EQ(chroma.frameCount(), 0);
    EXPECT_EQ(chroma.countOfElementsPerFrame(), 12);
    ASSERT_TRUE(spectrogram->prepareWithPitchReference({440.0}));
    EXPECT_EQ(chroma.frameCount(), spectrogram->frameCount());
    EXPECT_EQ(chroma.frameRate(), spectrogram->frameRate());
    auto frames = chroma.frames({20, 24});
    ASSERT_TRUE(frames);
    for (std::int64_t r = 0; r < 4; ++r) {
        Vector<float> row((*frames)[r]);
        float value = 0;
        std::ptrdiff_t pitchClass = 0;
        row.getMaximumValue(value, pitchClass);
        EXPECT_EQ(pitchClass, 9);
        EXPECT_NEAR(norm(row), 1.0f, 1e-5);
    }
}

TEST(KeyDetectionOperation, CadencesInAllTwentyFourKeys) {
    const auto plan = keyPlan();
    int right = 0;
    std::vector<std::string> wrong;
    for (int mode = 0; mode < 2; ++mode) {
        for (int tonic = 0; tonic < 12; ++tonic) {
            const std::int64_t expected = tonic + 12 * mode;
            auto input = std::make_shared<MemoryInput>(cadence(tonic, mode == 1, 440.0), keyRate);
            ConstantQDataSource source(plan, input);
            const auto key = KeyDetectionOperation(input).buildQMChromagram(source, 36);
            if (key == expected) {
                ++right;
            } else {
                wrong.push_back(KeyDetectionOperation::indexToLabel(expected) + " as " +
                                (key ? KeyDetectionOperation::indexToLabel(*key) : "none"));
            }
        }
    }
    EXPECT_GE(right, 22) << testing::PrintToString(wrong);
    RecordProperty("right", right);
}

TEST(KeyDetectionOperation, ASongTunedDownASemitoneKeepsItsKeyWhenToldTheTuning) {
    const double flat = 415.3046975799451;
    for (const auto& [tonic, minor] : {std::pair{2, false}, std::pair{9, true}, std::pair{6, false}}) {
        const auto key = detect(cadence(tonic, minor, 440.0));
        ASSERT_TRUE(key);
        EXPECT_EQ(detect(cadence(tonic, minor, flat), flat), key);
        // Told 440 Hz instead, the same recording reads a semitone lower.
        EXPECT_EQ(detect(cadence(tonic, minor, flat), 440.0), (*key % 12 + 11) % 12 + (minor ? 12 : 0));
    }
}

TEST(KeyDetectionOperation, DelegateCallsAndResults) {
    // Declined: one unit done of none, key absent, no other call.
    auto declined = std::make_shared<KeyDetectionOperation>(
        std::make_shared<MemoryInput>(cadence(0, false, 440.0), keyRate));
    auto recorder = std::make_shared<Recorder>();
    recorder->required = false;
    declined->setDelegate(recorder);
    declined->start();
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"requires"}));
    EXPECT_FALSE(declined->key());
    EXPECT_EQ(declined->progress()->completedUnitCount(), 1);
    EXPECT_EQ(declined->progress()->totalUnitCount(), 0);
    EXPECT_EQ(declined->progress()->localizedDescription(), "Detecting key");

    // Run: the calls in order, the key known when the delegate hears of the end.
    auto run = std::make_shared<KeyDetectionOperation>(std::make_shared<MemoryInput>(cadence(7, false, 440.0), keyRate));
    recorder = std::make_shared<Recorder>();
    run->setDelegate(recorder);
    run->start();
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"requires", "willBegin", "tuning", "didFinish"}));
    EXPECT_EQ(recorder->keyAtFinish, std::optional<std::int64_t>(7));
    EXPECT_EQ(run->progress()->completedUnitCount(), 2);
    EXPECT_EQ(run->progress()->totalUnitCount(), 2);

    // Without a delegate: 440 Hz. On a queue of two, as the analysis controller runs it,
    // beside a second detection.
    Platform::OperationQueue queue("key detection", 2);
    auto alone = std::make_shared<KeyDetectionOperation>(std::make_shared<MemoryInput>(cadence(7, false, 440.0), keyRate));
    auto other = std::make_shared<KeyDetectionOperation>(std::make_shared<MemoryInput>(cadence(9, true, 440.0), keyRate));
    queue.addOperation(alone);
    queue.addOperation(other);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(alone->key(), std::optional<std::int64_t>(7));
    EXPECT_EQ(other->key(), std::optional<std::int64_t>(21));
}

TEST(KeyDetectionOperation, NoKeyForSilenceShortInputOrABadTuning) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        double tuning;
        std::optional<KeyDetectionError> error;
    };
    const Case cases[] = {
        {"silence", std::vector<float>(std::size_t(keyRate * 3), 0.0f), 440.0, std::nullopt},
        {"shorter than a hop", std::vector<float>(511, 0.1f), 440.0, std::nullopt},
        {"samples that are not numbers", std::vector<float>(std::size_t(keyRate * 3), std::nanf("")), 440.0,
         std::nullopt},
        {"zero tuning", cadence(0, false, 440.0), 0.0, KeyDetectionError::invalidTuningFrequency},
        {"negative tuning", cadence(0, false, 440.0), -440.0, KeyDetectionError::invalidTuningFrequency},
        {"NaN tuning", cadence(0, false, 440.0), std::nan(""), KeyDetectionError::invalidTuningFrequency},
        {"tuning above what the rate holds", cadence(0, false, 440.0), 5000.0, KeyDetectionError::unsupportedAudio},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto operation = std::make_shared<KeyDetectionOperation>(std::make_shared<MemoryInput>(c.samples, keyRate));
        operation->setKey(3);
        auto recorder = std::make_shared<Recorder>();
        recorder->tuning = c.tuning;
        operation->setDelegate(recorder);
        operation->start();
        EXPECT_FALSE(operation->key());
        EXPECT_EQ(recorder->calls.back(), "didFinish");
        if (c.error) {
            ASSERT_TRUE(operation->error());
            EXPECT_EQ(operation->error()->domain, KeyDetectionErrorDomain);
            EXPECT_EQ(operation->error()->code, std::int64_t(*c.error));
        } else {
            EXPECT_FALSE(operation->error());
        }
    }
}

TEST(KeyDetectionOperation, DigitalSilenceInAFileHasNoKey) {
    // Read from files at the rates recordings have, as the analysis reads them.
    TemporaryFolder folder;
    for (double rate : {44100.0, 48000.0, 11025.0}) {
        const auto path = folder / ("silence-" + std::to_string(int(rate)) + ".wav");
        writeWave(path, {std::vector<float>(std::size_t(rate * 5), 0.0f), std::vector<float>(std::size_t(rate * 5), 0.0f)},
                  rate);
        auto operation = KeyDetectionOperation::make(path);
        ASSERT_TRUE(operation);
        operation->start();
        EXPECT_FALSE(operation->key()) << rate << ": " << *operation->key();
        EXPECT_FALSE(operation->error()) << rate;
    }
}

// Noise and drones have no key; music has one, a melody over a drone too. A recording
// too short to tell keeps the key its chroma names.
TEST(KeyDetectionOperation, NoiseAndDronesAreNoMusicAMelodyOverADroneIs) {
    // Tones held at one level, six harmonics each.
    const auto held = [](std::initializer_list<double> frequencies, double seconds, double amplitude) {
        std::vector<float> samples(std::size_t(seconds * keyRate), 0.0f);
        for (double f : frequencies) {
            for (int h = 1; h <= 6 && f * h < keyRate / 2; ++h) {
                for (std::size_t n = 0; n < samples.size(); ++n) {
                    samples[n] += float(amplitude / h * std::sin(2 * std::numbers::pi * f * h * double(n) / keyRate));
                }
            }
        }
        return samples;
    };
    std::mt19937 generator(85);
    std::normal_distribution<float> hiss(0.0f, 0.01f);
    std::vector<float> noise(std::size_t(8 * keyRate));
    for (float& sample : noise) sample = hiss(generator);
    // D major up and down, 0.4 s a note, over D and A held below.
    std::vector<float> overDrone = held({73.42, 110.0}, 8, 0.04);
    const int steps[] = {0, 2, 4, 5, 7, 9, 11, 12, 11, 9, 7, 5, 4, 2, 0, 4, 7, 4, 2, 0};
    for (std::size_t i = 0; i < std::size(steps); ++i) addNote(overDrone, keyRate, noteFrequency(440, 62 + steps[i]), 0.4 * double(i), 0.4);

    const struct {
        const char* name;
        std::vector<float> samples;
        bool music;
    } cases[] = {
        {"white noise", noise, false},
        {"a held fifth", held({110.0, 165.0}, 8, 0.05), false},
        {"a cadence three times over", cadence(0, false, 440.0, keyRate, 3), true},
        {"a melody over a held fifth", overDrone, true},
        {"a held fifth too short to tell", held({110.0, 165.0}, 1.5, 0.05), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto operation = std::make_shared<KeyDetectionOperation>(std::make_shared<MemoryInput>(c.samples, keyRate));
        operation->start();
        EXPECT_FALSE(operation->error());
        EXPECT_EQ(operation->heardNoMusic(), !c.music);
        EXPECT_EQ(operation->key().has_value(), c.music);
    }
}

// Beside its key, the key step gives every key's score and how many pitch classes sound at
// once: few for a tune alone, more for chords, none where it names no key.
TEST(KeyDetectionOperation, ItsEvidenceScoresEveryKeyAndCountsThePitchClassesAtOnce) {
    // D major up and down and back, 0.3 s a note, one at a time.
    const int steps[] = {0, 2, 4, 5, 7, 9, 11, 12, 11, 9, 7, 5, 4, 2, 0, 4, 7, 4, 2, 0};
    std::vector<float> tune(std::size_t(2 * std::size(steps) * 0.3 * keyRate + keyRate / 2), 0.0f);
    for (std::size_t i = 0; i < 2 * std::size(steps); ++i) {
        addNote(tune, keyRate, noteFrequency(440, 62 + steps[i % std::size(steps)]), 0.3 * double(i), 0.3);
    }
    const auto evidenceOf = [](std::vector<float> samples) {
        auto operation = std::make_shared<KeyDetectionOperation>(std::make_shared<MemoryInput>(std::move(samples), keyRate));
        operation->start();
        if (operation->chromaKeyEvidence()) {
            const auto& scores = operation->chromaKeyEvidence()->scores;
            EXPECT_EQ(operation->key(), std::int64_t(std::max_element(scores.begin(), scores.end()) - scores.begin()))
                << "the key is the best score";
        }
        return operation->chromaKeyEvidence();
    };
    const auto alone = evidenceOf(tune);
    const auto chords = evidenceOf(cadence(2, false, 440.0, keyRate, 3));
    ASSERT_TRUE(alone && chords);
    EXPECT_LT(alone->pitchClassesAtOnce, chords->pitchClassesAtOnce);
    EXPECT_LE(alone->pitchClassesAtOnce, thinTexture);
    EXPECT_GE(alone->pitchClassesAtOnce, 1.0);
    EXPECT_FALSE(evidenceOf(std::vector<float>(std::size_t(4 * keyRate), 0.0f))) << "silence";
}

TEST(KeyDetectionOperation, FramesThatAreNotFiniteAreLeftOut) {
    // A stretch of NaN in the middle of an F major cadence: the frames it reaches are
    // skipped and the rest still find F major.
    std::vector<float> song = cadence(5, false, 440.0);
    for (std::size_t n = song.size() / 2; n < song.size() / 2 + 2000; ++n) song[n] = std::nanf("");
    EXPECT_EQ(detect(song), std::optional<std::int64_t>(5));
}

TEST(KeyDetectionOperation, LabelsAndFiles) {
    const std::pair<std::int64_t, const char*> labels[] = {
        {0, "C major"}, {1, "Db major"}, {6, "Gb major"}, {11, "B major"},
        {12, "C minor"}, {13, "C# minor"}, {18, "F# minor"}, {23, "B minor"}};
    for (const auto& [index, label] : labels) EXPECT_EQ(KeyDetectionOperation::indexToLabel(index), label);

    TemporaryFolder folder;
    EXPECT_EQ(KeyDetectionOperation::make(folder / "missing.wav"), nullptr);
    const auto path = folder / "cadence.wav";
    std::vector<float> song = cadence(5, true, 440.0, 44100);
    writeWave(path, {song, song}, 44100);
    auto operation = KeyDetectionOperation::make(path);
    ASSERT_NE(operation, nullptr);
    EXPECT_EQ(operation->audioInput()->sampleRate(), 11025.0);
    operation->start();
    EXPECT_EQ(operation->key(), std::optional<std::int64_t>(17));
}

// The analysis steps the song window names while it analyses: every text is in
// the library's own string table, and the key detection reads it from there as
// the other operations do.
TEST(KeyDetectionOperation, ItsProgressTextComesFromTheLibrarysStringTable) {
    namespace fs = std::filesystem;
    const auto shipped = Platform::Bundle("ZOLTMusicInformationRetrieval").pathForResource("Localizable.strings", "json");
    ASSERT_TRUE(shipped);
    std::ifstream in(*shipped);
    const auto table = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(table.is_object());
    for (const char* text : {ProgressText::calculatingSpectrogram, ProgressText::buildingWaveform,
                             ProgressText::estimatingTuningFrequency, ProgressText::detectingBeatLocations,
                             ProgressText::estimatingDownbeat, ProgressText::detectingChords,
                             ProgressText::detectingKey})
        EXPECT_TRUE(table.contains(text)) << text;

    // A translated table in its place: the key detection's progress follows it.
    const fs::path root = fs::temp_directory_path() / ("tesk-mir-strings-" + std::to_string(::getpid()));
    fs::create_directories(root / "ZOLTMusicInformationRetrieval");
    std::ofstream(root / "ZOLTMusicInformationRetrieval" / "Localizable.strings.json")
        << R"({"Detecting key": "Tonart wird erkannt", "Detecting chords": "Akkorde werden erkannt"})";
    const char* before = std::getenv("TESK_RESOURCE_PATH");
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("TESK_RESOURCE_PATH", root.c_str(), 1);
    auto key = std::make_shared<KeyDetectionOperation>(std::make_shared<MemoryInput>(cadence(0, false, 440.0), keyRate));
    const std::string keyText = key->progress()->localizedDescription();
    const std::string chordsText = makeOperationProgress(ProgressText::detectingChords)->localizedDescription();
    if (saved) ::setenv("TESK_RESOURCE_PATH", saved->c_str(), 1);
    else ::unsetenv("TESK_RESOURCE_PATH");
    fs::remove_all(root);
    EXPECT_EQ(keyText, "Tonart wird erkannt");
    EXPECT_EQ(chordsText, "Akkorde werden erkannt");
}
