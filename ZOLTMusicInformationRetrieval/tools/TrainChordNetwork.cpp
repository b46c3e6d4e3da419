// Trains the structured chord network with the project's own trainer on the training
// songs and their frame targets, and writes the recogniser's weights directory.
//
// Usage: ZOLTMusicInformationRetrievalTrainChordNetwork SONGS TARGETS RUN [options]
//        ZOLTMusicInformationRetrievalTrainChordNetwork decoder SONGS TARGETS WEIGHTS [options]
//   SONGS holds "<id>.song" (ChordTrainingSongs.h), TARGETS "<id>.targets" (written by
//   ZOLTMusicInformationRetrievalWriteChordTrainingTargets). Songs whose index (the
//   number in the name) is at or above --validation-from are validation songs, the rest
//   train.
//   RUN keeps "checkpoint/" (weights, optimiser state and trainer progress after every
//   cycle; started again with the same arguments the run resumes from it, so a stopped run
//   loses at most one cycle), "best/" (the weights of the lowest validation error so far,
//   in the shipped layout, with the decoder's transitions.dat and priors.dat copied from
//   --decoder) and "log.tsv".
//
// Options (defaults in brackets):
//   --seed N [1]          initial weights and the data of every step (the step's batch is
//                         drawn from a generator seeded by the seed and the step number,
//                         so a resumed run draws what the uninterrupted one would)
//   --threads N [4]       compute threads
//   --batch N [16]        sequences per step
//   --frames N [256]      frames per sequence (a multiple of 32)
//   --steps N [200]       steps per cycle (then a validation and a checkpoint)
//   --patience N [8]      cycles without improvement before stopping
//   --rate R [0.001]      Adam's learning rate; × 0.3 after every second cycle without
//                         improvement
//   --clip C [0]          clip every gradient value to ±C (0: none)
//   --hours H [0]         stop after the cycle that passes H hours (0: no limit)
//   --validation-from N [1000000]
//   --max-train N [0]     use only the first N training songs (0: all)
//   --max-validation N [0]  use only the first N validation songs (0: all)
//   --decoder DIR         where transitions.dat and priors.dat come from
//
// Every example is a random crop of a training song moved by -6 ... +5 semitones (3 bins
// per semitone, the targets with it) and by -6 ... +6 dB. The validation error is the
// share of wrong frames of the chord head's most probable label over the validation
// songs (frames of the unknown chord not counted), the songs run as recognition runs
// them (the inference network, 1024-frame chunks).
//
// "decoder" fits transitions.dat and priors.dat into the weights directory WEIGHTS (a
// run's best/): the recogniser's Viterbi search adds the chord scores, the priors and the
// transitions as they stand, so the transitions are a penalty for leaving a label and the
// priors the labels' log frequencies in the training songs times a small weight, both
// chosen for the fewest wrong frames of that search over the validation songs.
//
// Run by hand; nothing in the build or the tests runs it.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numeric>
#include <regex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "ChordTrainingSongs.h"
#include "ChordTrainingTargets.h"
#include "Platform/Dispatch.h"
#include "ZOLTMusicInformationRetrieval/ChordDetection/RecurrentChordNetworks.h"
#include "ZOLTMusicInformationRetrieval/ChordDetection/TrainingChordNetworks.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ImageConversions.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ImageFiles.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Trainer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/TrainingCheckpoint.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightInitialization.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/StructuredChordDetectionResults.h"

namespace fs = std::filesystem;
using namespace ZOLTMIR;

namespace {

constexpr std::ptrdiff_t bins = 216;
constexpr std::ptrdiff_t binsPerSemitone = 3;
constexpr std::ptrdiff_t blockFrames = 32;    // the backward GRUs' restart
constexpr std::ptrdiff_t chunkFrames = 1024;  // recognition's chunk
constexpr std::ptrdiff_t rootClasses = 13, pitchClasses = 24;

struct Options {
    fs::path songs, targets, run, decoder;
    std::uint64_t seed = 1;
    unsigned threads = 4;
    std::ptrdiff_t batch = 16, frames = 256;
    std::int64_t steps = 200, patience = 8;
    double rate = 0.001, clip = 0, hours = 0;
    std::int64_t validationFrom = 1000000, maxTrain = 0, maxValidation = 0;
};

struct Song {
    std::string name;
    std::int64_t frames = 0;
    std::vector<float> spectrogram;  // frames × bins
    std::vector<tools::FrameTarget> targets;
    float floor = 0;
};

std::int64_t songIndex(const std::string& name) {
    static const std::regex digits("[0-9]+");
    std::smatch match;
    return std::regex_search(name, match, digits) ? std::stoll(match.str()) : -1;
}

// "TKCT", u32 frames, then per frame i32 chord, root, bass and 24 bytes of pitch targets.
std::optional<std::vector<tools::FrameTarget>> readTargets(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[4];
    std::uint32_t frames = 0;
    if (!in.read(magic, 4) || std::memcmp(magic, "TKCT", 4) != 0 ||
        !in.read(reinterpret_cast<char*>(&frames), sizeof frames))
        return std::nullopt;
    std::vector<tools::FrameTarget> targets(frames);
    for (auto& t : targets) {
        in.read(reinterpret_cast<char*>(&t.chord), sizeof t.chord);
        in.read(reinterpret_cast<char*>(&t.root), sizeof t.root);
        in.read(reinterpret_cast<char*>(&t.bass), sizeof t.bass);
        in.read(reinterpret_cast<char*>(t.pitch.data()), std::streamsize(t.pitch.size()));
    }
    if (!in) return std::nullopt;
    return targets;
}

void readSongs(const Options& o, std::vector<Song>& train, std::vector<Song>& validation) {
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(o.songs))
        if (entry.path().extension() == ".song") paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
        const std::string name = path.stem().string();
        const bool validating = songIndex(name) >= o.validationFrom;
        auto& into = validating ? validation : train;
        const std::int64_t limit = validating ? o.maxValidation : o.maxTrain;
        if (limit > 0 && std::int64_t(into.size()) >= limit) continue;
        const fs::path targetPath = o.targets / (name + ".targets");
        if (!fs::exists(targetPath)) continue;
        auto song = tools::readSong(path);
        auto targets = readTargets(targetPath);
        if (!song || !targets) {
            std::cerr << "skipped " << name << ": unreadable\n";
            continue;
        }
        if (song->bins != bins || std::int64_t(targets->size()) != song->frames || song->frames < blockFrames) continue;
        Song s;
        s.name = name;
        s.frames = song->frames;
        s.spectrogram = std::move(song->spectrogram);
        s.targets = std::move(*targets);
        s.floor = *std::min_element(s.spectrogram.begin(), s.spectrogram.end());
        into.push_back(std::move(s));
    }
}

// One step's batch: random crops, moved in pitch and level, with their targets.
StructuredChordDetectorRNN::Input makeBatch(const std::shared_ptr<ComputeDevice>& device, const Options& o,
                                            const std::vector<Song>& songs, std::int64_t labels,
                                            AnyRandomNumberGenerator& rng) {
    StructuredChordDetectorRNN::Input input;
    const std::ptrdiff_t T = o.frames;
    const std::vector<float> chordWeights(std::size_t(T * labels), 1.0f);
    for (std::ptrdiff_t n = 0; n < o.batch; ++n) {
        const Song& song = songs[rng.next(std::uint32_t(songs.size()))];
        const std::int64_t first = song.frames > T ? std::int64_t(rng.next(std::uint32_t(song.frames - T + 1))) : 0;
        const int semitones = int(rng.next(12u)) - 6;
        const float gain = rng.uniform(-6.0f, 6.0f);
        const std::ptrdiff_t shift = semitones * binsPerSemitone;
        std::vector<float> x(std::size_t(T * bins), song.floor);
        std::vector<float> chord(std::size_t(T * labels), 0.0f), root(std::size_t(T * rootClasses), 0.0f),
            bass(std::size_t(T * rootClasses), 0.0f), pitch(std::size_t(T * pitchClasses), 0.0f);
        for (std::ptrdiff_t t = 0; t < T; ++t) {
            const std::int64_t frame = first + t;
            tools::FrameTarget target;  // no chord past the song's end
            if (frame < song.frames) {
                const float* row = song.spectrogram.data() + frame * bins;
                float* to = x.data() + t * bins;
                for (std::ptrdiff_t b = 0; b < bins; ++b) {
                    const std::ptrdiff_t from = b - shift;
                    if (from >= 0 && from < bins) to[b] = row[from];
                }
                target = tools::transposed(song.targets[std::size_t(frame)], semitones);
            }
            for (std::ptrdiff_t b = 0; b < bins; ++b) x[std::size_t(t * bins + b)] += gain;
            chord[std::size_t(t * labels + target.chord)] = 1.0f;
            root[std::size_t(t * rootClasses + target.root)] = 1.0f;
            bass[std::size_t(t * rootClasses + target.bass)] = 1.0f;
            for (std::ptrdiff_t c = 0; c < pitchClasses; ++c)
                pitch[std::size_t(t * pitchClasses + c)] = float(target.pitch[std::size_t(c)]);
        }
        input.cqtFrames.push_back(image(x, device, {bins, T, 1}, DataLayout::heightWidthFeatureChannels));
        input.chord.push_back(makeLossLabels(std::move(chord), &chordWeights, device, T, labels));
        input.root.push_back(makeLossLabels(std::move(root), nullptr, device, T, rootClasses));
        input.bass.push_back(makeLossLabels(std::move(bass), nullptr, device, T, rootClasses));
        input.pitch.push_back(makeLossLabels(std::move(pitch), nullptr, device, T, pitchClasses));
    }
    return input;
}

[[noreturn]] void fail(const std::string& message) {
    std::cerr << message << "\n";
    std::exit(1);
}

// The chord head's scores of every song (whole 32-frame blocks), run as recognition runs
// them: the inference network of the weights directory, 1024-frame chunks, state kept
// across the chunks of a song.
std::vector<Matrix<float>> chordScores(const std::shared_ptr<ComputeDevice>& device,
                                       const std::shared_ptr<CommandQueue>& queue, std::int64_t labels,
                                       const fs::path& directory, const std::vector<Song>& songs) {
    auto detector = StructuredChordDetectorInferenceRNN::make(device, labels, 1, blockFrames, 1.0f, bins, directory);
    if (!detector) fail("the inference network cannot be made: " + detector.error().debugDescription());
    std::vector<Matrix<float>> all;
    for (const Song& song : songs) {
        (*detector)->resetState();
        const std::int64_t rows = song.frames / blockFrames * blockFrames;
        Matrix<float> scores(rows, labels, 0.0f);
        for (std::int64_t first = 0; first < rows; first += chunkFrames) {
            const std::int64_t count = std::min<std::int64_t>(chunkFrames, rows - first);
            const std::span<const float> values(song.spectrogram.data() + first * bins, std::size_t(count * bins));
            auto buffer = queue->makeContinuableCommandBuffer();
            StructuredBatches outputs;
            (*detector)->encodeInference(
                *buffer, {image(values, device, {bins, count, 1}, DataLayout::heightWidthFeatureChannels)},
                [&outputs](const StructuredBatches& r) { outputs = r; });
            // The outputs are handed over on the completion thread, after the wait ends.
            Platform::DispatchSemaphore done;
            buffer->addCompletedHandler([&done](CommandBuffer&) { done.signal(); });
            buffer->commit();
            done.wait();
            if (auto error = buffer->error()) fail("the network failed: " + error->debugDescription());
            if (outputs.chord.empty()) fail("the network gave no chord scores");
            std::vector<float> chunk(std::size_t(count * labels));
            readImageFloats(*outputs.chord.front(), chunk.data(), DataLayout::heightWidthFeatureChannels);
            for (std::int64_t t = 0; t < count; ++t)
                for (std::int64_t c = 0; c < labels; ++c) scores(first + t, c) = chunk[std::size_t(t * labels + c)];
        }
        all.push_back(std::move(scores));
    }
    return all;
}

// The decoder's files of a weights directory, chosen on the validation songs (see the top).
int fitDecoder(const Options& o, const std::vector<Song>& train, const std::vector<Song>& validation) {
    const std::int64_t labels = tools::recogniserLabeling().labelCount();
    auto device = ComputeDevice::withThreadCount(o.threads);
    const auto scores = chordScores(device, device->makeCommandQueue(), labels, o.run, validation);
    std::vector<double> counts(std::size_t(labels), 1.0);
    for (const Song& song : train)
        for (const auto& target : song.targets) counts[std::size_t(target.chord)] += 1;
    const double total = std::accumulate(counts.begin(), counts.end(), 0.0);

    const auto transitionsOf = [labels](double penalty) {
        return Matrix<float>(labels, labels,
                             [penalty](std::ptrdiff_t i, std::ptrdiff_t j) { return i == j ? 0.0f : float(-penalty); });
    };
    const auto priorsOf = [&](double weight) {
        Vector<float> priors(labels);
        for (std::int64_t c = 0; c < labels; ++c) priors[c] = float(weight * std::log(counts[std::size_t(c)] / total));
        return priors;
    };
    struct Choice {
        double error = 2, penalty = 0, weight = 0;
    } best;
    for (const double penalty : {0.0, 0.2, 0.35, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0}) {
        for (const double weight : {0.0, 0.05, 0.1}) {
            const FrameLabeller labeller = viterbiLabels(transitionsOf(penalty), priorsOf(weight));
            std::vector<std::int64_t> wrong(validation.size()), counted(validation.size());
            std::atomic<std::size_t> next{0};
            std::vector<std::thread> workers;
            for (unsigned w = 0; w < o.threads; ++w)
                workers.emplace_back([&] {
                    for (std::size_t s; (s = next++) < validation.size();) {
                        const auto path = labeller.process(scores[s]);
                        for (std::size_t t = 0; t < path.size(); ++t) {
                            const std::int32_t truth = validation[s].targets[t].chord;
                            if (truth == labels - 1) continue;
                            wrong[s] += path[t] != truth;
                            ++counted[s];
                        }
                    }
                });
            for (auto& worker : workers) worker.join();
            const double error =
                double(std::accumulate(wrong.begin(), wrong.end(), std::int64_t(0))) /
                double(std::max<std::int64_t>(std::accumulate(counted.begin(), counted.end(), std::int64_t(0)), 1));
            std::printf("penalty %.2f prior weight %.2f: error %.4f\n", penalty, weight, error);
            std::fflush(stdout);
            if (error < best.error) best = {error, penalty, weight};
        }
    }
    std::printf("chosen: penalty %.2f prior weight %.2f, error %.4f\n", best.penalty, best.weight, best.error);
    if (auto status = writeProtobuf(transitionsOf(best.penalty), o.run / "transitions.dat"); !status)
        fail("transitions.dat cannot be written: " + status.error().debugDescription());
    if (auto status = writeProtobuf(priorsOf(best.weight), o.run / "priors.dat"); !status)
        fail("priors.dat cannot be written: " + status.error().debugDescription());
    return 0;
}

class Run {
public:
    Run(Options options, std::vector<Song> train, std::vector<Song> validation)
        : o_(std::move(options)),
          train_(std::move(train)),
          validation_(std::move(validation)),
          device_(ComputeDevice::withThreadCount(o_.threads)),
          queue_(device_->makeCommandQueue()),
          context_(optimizerOptions(o_)),
          labels_(tools::recogniserLabeling().labelCount()),
          started_(std::chrono::steady_clock::now()) {
        AnyRandomNumberGenerator rng{LCRNG(o_.seed)};
        auto made = StructuredChordDetectorRNN::make(device_, labels_, o_.batch, o_.frames, 1.0f, bins, context_, rng);
        if (!made) fail("the network cannot be made: " + made.error().debugDescription());
        network_ = *made;
    }

    int train() {
        const fs::path checkpoint = o_.run / "checkpoint";
        auto trainer = Trainer::earlyStopping(o_.rate, o_.steps, o_.patience,
                                              Trainer::LearningRateUpdate{1, [](double rate) { return rate * 0.3; }});
        Trainer::Output output;
        output.reportValidationSetError = [this](double error, std::int64_t step, bool improved) {
            const double hours = elapsedHours();
            char line[160];
            std::snprintf(line, sizeof line, "%lld\t%.4f\t%.4f\t%d\t%zu\t%.3f", static_cast<long long>(step),
                          lossSum_ / double(std::max<std::int64_t>(lossCount_, 1)), error, improved ? 1 : 0,
                          train_.size(), hours);
            std::cout << line << std::endl;
            std::ofstream(o_.run / "log.tsv", std::ios::app) << line << "\n";
            lossSum_ = 0;
            lossCount_ = 0;
        };
        output.didCompleteTraining = [](double error, std::int64_t step) {
            std::cout << "best validation error " << error << " at step " << step << std::endl;
        };
        if (TrainingCheckpoint::exists(checkpoint)) {
            auto read = TrainingCheckpoint::read(
                checkpoint, [this](const fs::path& d) { return network_->loadWeights(d); }, context_);
            if (!read) fail("the checkpoint cannot be read: " + read.error().debugDescription());
            if (read->progress.finished) {
                std::cout << "the run has finished (best validation error " << read->progress.best << ")\n";
                return 0;
            }
            std::cout << "resumed at step " << read->progress.step << std::endl;
            trainer.resume(trainee(), output, read->progress);
        } else {
            trainer.run(trainee(), output);
        }
        return 0;
    }

private:
    static OptimizerOptions optimizerOptions(const Options& o) {
        OptimizerOptions options = OptimizerOptions::defaults();
        options.learningRate = float(o.rate);
        options.gradientClipping = float(o.clip);
        return options;
    }

    double elapsedHours() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count() / 3600.0;
    }

    void synchronize() {
        auto buffer = queue_->makeCommandBuffer();
        network_->synchronizeResources(*buffer);
        buffer->commit();
        buffer->waitUntilCompleted();
    }

    void step(std::int64_t index) {
        AnyRandomNumberGenerator rng{LCRNG(o_.seed * 0x9E3779B97F4A7C15ull + std::uint64_t(index) + 1)};
        const auto input = makeBatch(device_, o_, train_, labels_, rng);
        auto buffer = queue_->makeContinuableCommandBuffer();
        Platform::DispatchSemaphore done;
        double loss = 0;
        network_->encodeTrainingPass(*buffer, input, [&](const ImageBatch& totals) {
            for (const auto& image : totals) {
                float value = 0;
                readImageFloats(*image, &value, DataLayout::heightWidthFeatureChannels);
                loss += value;
            }
            done.signal();
        });
        buffer->commit();
        done.wait();
        buffer->waitUntilCompleted();
        if (auto error = buffer->error()) fail("a training step failed: " + error->debugDescription());
        lossSum_ += loss / double(o_.batch);
        ++lossCount_;
    }

    // The weights as the recogniser reads them, with the decoder's files.
    void saveInference(const fs::path& directory) {
        fs::remove_all(directory);
        fs::create_directories(directory);
        synchronize();
        if (auto status = network_->saveWeights(directory); !status)
            fail("the weights cannot be written: " + status.error().debugDescription());
        for (const char* file : {"transitions.dat", "priors.dat"})
            if (!o_.decoder.empty() && fs::exists(o_.decoder / file))
                fs::copy_file(o_.decoder / file, directory / file, fs::copy_options::overwrite_existing);
    }

    double validationError() {
        const fs::path directory = o_.run / "validating";
        saveInference(directory);
        std::int64_t wrong = 0, counted = 0;
        const auto scores = chordScores(device_, queue_, labels_, directory, validation_);
        for (std::size_t s = 0; s < validation_.size(); ++s) {
            const Matrix<float>& m = scores[s];
            for (std::ptrdiff_t t = 0; t < m.rows(); ++t) {
                const std::int32_t truth = validation_[s].targets[std::size_t(t)].chord;
                if (truth == labels_ - 1) continue;
                std::ptrdiff_t best = 0;
                for (std::ptrdiff_t c = 1; c < labels_; ++c)
                    if (m(t, c) > m(t, best)) best = c;
                wrong += best != truth;
                ++counted;
            }
        }
        fs::remove_all(directory);
        return double(wrong) / double(std::max<std::int64_t>(counted, 1));
    }

    Trainee trainee() {
        Trainee t;
        t.loadParameters = [] {};
        t.setLearningRate = [this](double rate) { context_.setLearningRate(float(rate)); };
        t.updateParameters = [this](std::int64_t index) { step(index); };
        t.validationSetError = [this](std::int64_t) { return validationError(); };
        t.persistParameters = [](std::int64_t) {};
        t.markParametersAsBest = [this](std::int64_t) {
            const fs::path partial = o_.run / "best.partial", best = o_.run / "best";
            saveInference(partial);
            fs::remove_all(best);
            fs::rename(partial, best);
        };
        t.persistProgress = [this](const TrainerProgress& progress) {
            synchronize();
            auto status = TrainingCheckpoint::write(o_.run / "checkpoint",
                                                    [this](const fs::path& d) { return network_->saveWeights(d); },
                                                    context_, progress, {{"seed", o_.seed}});
            if (!status) fail("the checkpoint cannot be written: " + status.error().debugDescription());
            if (o_.hours > 0 && elapsedHours() >= o_.hours && !progress.finished) {
                std::cout << "stopped after " << elapsedHours() << " hours; start again to resume" << std::endl;
                std::exit(0);
            }
        };
        return t;
    }

    Options o_;
    std::vector<Song> train_, validation_;
    std::shared_ptr<ComputeDevice> device_;
    std::shared_ptr<CommandQueue> queue_;
    WeightsOptimizationContext context_;
    std::int64_t labels_;
    std::shared_ptr<StructuredChordDetectorRNN> network_;
    std::chrono::steady_clock::time_point started_;
    double lossSum_ = 0;
    std::int64_t lossCount_ = 0;
};

int usage(const char* program) {
    std::cerr
        << "usage: " << program
        << " [decoder] SONGS TARGETS RUN [--seed N] [--threads N] [--batch N] [--frames N] [--steps N] [--patience N]"
           " [--rate R] [--clip C] [--hours H] [--validation-from N] [--max-train N] [--max-validation N]"
           " [--decoder DIR]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0) {
            positional.push_back(arg);
            continue;
        }
        if (i + 1 >= argc) return usage(argv[0]);
        const std::string value = argv[++i];
        try {
            if (arg == "--seed")
                o.seed = std::stoull(value);
            else if (arg == "--threads")
                o.threads = unsigned(std::stoul(value));
            else if (arg == "--batch")
                o.batch = std::stol(value);
            else if (arg == "--frames")
                o.frames = std::stol(value);
            else if (arg == "--steps")
                o.steps = std::stoll(value);
            else if (arg == "--patience")
                o.patience = std::stoll(value);
            else if (arg == "--rate")
                o.rate = std::stod(value);
            else if (arg == "--clip")
                o.clip = std::stod(value);
            else if (arg == "--hours")
                o.hours = std::stod(value);
            else if (arg == "--validation-from")
                o.validationFrom = std::stoll(value);
            else if (arg == "--max-train")
                o.maxTrain = std::stoll(value);
            else if (arg == "--max-validation")
                o.maxValidation = std::stoll(value);
            else if (arg == "--decoder")
                o.decoder = value;
            else
                return usage(argv[0]);
        } catch (const std::exception&) {
            return usage(argv[0]);
        }
    }
    const bool decoder = !positional.empty() && positional.front() == "decoder";
    if (decoder) positional.erase(positional.begin());
    if (positional.size() != 3) return usage(argv[0]);
    o.songs = positional[0];
    o.targets = positional[1];
    o.run = positional[2];
    if (o.frames <= 0 || o.frames % blockFrames != 0 || o.batch <= 0 || o.steps <= 0 || o.threads == 0 ||
        o.threads > 64) {
        std::cerr << "--frames must be a positive multiple of " << blockFrames
                  << "; --batch, --steps and --threads positive\n";
        return 2;
    }
    std::vector<Song> train, validation;
    try {
        readSongs(o, train, validation);
    } catch (const fs::filesystem_error& error) {
        std::cerr << "the songs cannot be read: " << error.what() << "\n";
        return 1;
    }
    std::cout << train.size() << " training songs, " << validation.size() << " validation songs" << std::endl;
    if (train.empty() || validation.empty()) {
        std::cerr << "need training and validation songs\n";
        return 1;
    }
    if (decoder) return fitDecoder(o, train, validation);
    fs::create_directories(o.run);
    Run run(o, std::move(train), std::move(validation));
    return run.train();
}
