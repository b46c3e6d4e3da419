// Runs the analyses over every audio file of a folder and writes what they find in
// the layout the corpus scorer reads:
//
//   OUT/<file name without extension>/grid.txt     the beat tracker's eighth-note grid
//   OUT/<file name without extension>/beats.txt    its quarter notes (below)
//   OUT/<file name without extension>/tempo.txt    beats per minute of a quarter note
//   OUT/<file name without extension>/tuning.txt   A4 in hertz
//   OUT/<file name without extension>/key.txt      "C major" ... "B minor"
//   OUT/<file name without extension>/chords.lab   the chords: the network's ("networkchords",
//                                                  the application's chord analysis) or the
//                                                  Gaussian-mixture ones ("chords"), one
//                                                  line per chord; run one of the two
//   OUT/<file name without extension>/downbeats.txt the downbeats (below)
//   OUT/timing.tsv                                 seconds per file, and a TOTAL line
//
// Where two files of IN share a name without extension, their folders keep the
// extension too ("song.flac", "song.mp3").
//
// Usage: ZOLTMusicInformationRetrievalAnalyseFolder IN OUT
//            [--only beats,tuning,key,chords,networkchords,downbeats] [--weights DIR]
// --weights: the chord network's weights directory (default: the library's "Weights").
// Run by hand; nothing in the build or the tests runs it. What a user sees comes from
// TeskFoundationAnalyseSongs (TeskFoundation/tools), which runs the song's analysis
// controller itself; this tool runs the operations one by one.
//
// beats.txt holds the counted beats the grid was divided from. tempo.txt is the tactus.
// The chords are found on the whole grid, as the application stores it, tuned to the
// tuning found; the stretch before the first chord and after the last beat is "N".
//
// downbeats.txt runs the beat-detection and downbeat operations as the song's analysis
// does: the downbeat operation looks for the bar start that most chord changes fall on,
// and the application takes the chord changes from its chord recogniser. Until that
// recogniser exists, the changes come from a stand-in of this tool: a chroma per beat
// interval matched against the 24 major and minor triads, smoothed by a Viterbi path
// that pays for every change. The downbeats are the detected beats at the downbeat and
// every bar length (8 or 6 beats of the eighth-note grid) after it.

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <cmath>
#include <optional>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ZOLTMusic/ZKey.h"
#include "ZOLTMusicInformationRetrieval/ChordDetection/ChordLabeling.h"
#include "ZOLTMusicInformationRetrieval/LegacyChordDetectionOperation.h"
#include "Platform/Bundle.h"
#include "ZOLTMusicInformationRetrieval/BeatAlignmentOperation.h"
#include "ZOLTMusicInformationRetrieval/BeatDetectionOperation.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BeatTracker.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/MeterChoice.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ChromagramDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ChordDetectionContext.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/CachingAudioFileDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/KeyDetectionOperation.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/StructuredChordDetectionResults.h"
#include "ZOLTMusicInformationRetrieval/MusicTheory/ZOLTMusicConversions.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/TuningFrequencyEstimator.h"
#include "ZOLTMusicInformationRetrieval/tools/CorpusFiles.h"
#include "ZOLTMusicInformationRetrieval/tools/StandInAnalysisController.h"

namespace fs = std::filesystem;
using namespace ZOLTMIR;

namespace {

using CorpusFiles::audioExtensions;
using CorpusFiles::labLabel;
using CorpusFiles::number;
using CorpusFiles::writeLines;

struct Song {
    fs::path audio;
    fs::path folder;
    // A4 as the tuning analysis found it, for the analyses tuned to it.
    double tuning = 440.0;
    // The beat tracker's eighth-note grid, in seconds.
    std::vector<double> grid;
};

using Task = std::function<std::string(Song&)>;

std::string beatsAndTempo(Song& song) {
    auto tracker = BeatTracker::make(song.audio);
    if (!tracker) return "beats: " + tracker.error().debugDescription();
    const std::vector<double> grid = (*tracker)->process();
    song.grid = grid;
    const double tactus = (*tracker)->tactus(), tatum = (*tracker)->tatum();
    std::vector<std::string> lines;
    for (double t : grid) lines.push_back(number(t, 6));
    writeLines(song.folder / "grid.txt", lines);

    // The counted beats the grid was divided from.
    lines.clear();
    if (const auto& evidence = (*tracker)->meterEvidence()) {
        for (double t : evidence->beats) lines.push_back(number(t, 6));
    }
    writeLines(song.folder / "beats.txt", lines);
    writeLines(song.folder / "tempo.txt", {number(tactus, 3)});
    return "grid " + std::to_string(grid.size()) + " tactus " + number(tactus, 2) + " tatum " + number(tatum, 2);
}

// The chain of the tuning analysis: 11025 Hz mono, cached, STFT of 8192 every 4096.
std::string tuning(Song& song) {
    auto file = AudioFileDataSource::make(song.audio);
    if (!file) return "tuning: " + file.error().debugDescription();
    auto converted = std::make_shared<FormatConvertingAudioBufferDataSource>(
        *file, *ZOLTAudio::AudioFormat::standardFormat(11025, 1));
    auto cached = std::make_shared<CachingAudioBufferDataSource>(converted, 12800);
    auto stft = std::make_shared<STFTDataSource>(cached, 4096, 8192, 8192);
    auto estimate = SpectralTuningFrequencyEstimator(stft, Frequency(11025)).runEstimation();
    if (!estimate) return "tuning: " + estimate.error().debugDescription();
    writeLines(song.folder / "tuning.txt", {number(estimate->estimation, 2)});
    if (estimate->estimation > 0) song.tuning = estimate->estimation;
    return "tuning " + number(estimate->estimation, 1);
}

// Hands the key detection the song's tuning, as the analysis controller does.
class TuningDelegate final : public KeyDetectionOperationDelegate {
public:
    explicit TuningDelegate(double tuning) : _tuning(tuning) {}
    bool requiresKeyDetection(KeyDetectionOperation&) override { return true; }
    double tuningFrequencyEstimation(KeyDetectionOperation&) override { return _tuning; }
    void willBeginKeyDetection(KeyDetectionOperation&) override {}
    void didFinishKeyDetection(KeyDetectionOperation&) override {}

private:
    double _tuning;
};

std::string key(Song& song) {
    auto operation = KeyDetectionOperation::make(song.audio);
    if (!operation) return "key: the file cannot be read";
    auto delegate = std::make_shared<TuningDelegate>(song.tuning);
    operation->setDelegate(delegate);
    operation->start();
    if (operation->error()) return "key: " + operation->error()->debugDescription();
    if (!operation->key()) return "key: none";
    const std::string label = KeyDetectionOperation::indexToLabel(*operation->key());
    writeLines(song.folder / "key.txt", {label});
    return "key " + label;
}

// Hands the chord detection the grid and the tuning, as the analysis controller does.
class ChordDelegate final : public ChordDetectionOperationDelegate {
public:
    ChordDelegate(const Song& song, double fileRate) : _song(song), _fileRate(fileRate) {}
    void chordDetectionDidBeginIn(ChordDetectionOperation&) override {}
    bool requiresChordDetectionIn(ChordDetectionOperation&) override { return true; }
    void chordDetectionDidBeginProcessingIn(ChordDetectionOperation&) override {}
    std::vector<std::int64_t> beatLocationsForChordDetectionOperation(ChordDetectionOperation&) override {
        std::vector<std::int64_t> locations;
        for (double t : _song.grid) locations.push_back(std::llround(t * _fileRate));
        return locations;
    }
    double tuningEstimationForChordDetectionOperation(ChordDetectionOperation&) override { return _song.tuning; }
    ZKey keyForChordDetectionOperation(ChordDetectionOperation&) override { return ZKey(*ZChord::chordWithString("C")); }
    void chordDetectionDidFinishProcessingWithResults(const std::vector<ChordDetectionResult>&,
                                                      ChordDetectionOperation&) override {}
    void chordDetectionDidFinishIn(ChordDetectionOperation&) override {}
    void chordDetectionDidFinishProcessingIn(ChordDetectionOperation&) override {}

private:
    const Song& _song;
    double _fileRate;
};

std::string chords(Song& song) {
    if (song.grid.empty()) {
        auto tracker = BeatTracker::make(song.audio);
        if (!tracker) return "chords: " + tracker.error().debugDescription();
        song.grid = (*tracker)->process();
    }
    auto input = AudioFileInput::make(song.audio, 65536);
    if (!input) return "chords: " + input.error().debugDescription();
    const double duration = double((*input)->frameCount()) / (*input)->sampleRate();
    const double fileRate = (*input)->inputSampleRate();
    auto operation = LegacyChordDetectionOperation::make(song.audio);
    if (!operation) return "chords: the file cannot be read";
    auto delegate = std::make_shared<ChordDelegate>(song, fileRate);
    operation->setDelegate(delegate);
    operation->start();
    if (operation->error()) return "chords: " + operation->error()->debugDescription();

    const auto results = operation->results();
    const auto line = chordlab();
    std::vector<std::string> lines;
    double previous = 0;
    std::string label = "N";
    const double lastBeat = song.grid.empty() ? duration : std::min(duration, song.grid.back());
    for (const ChordDetectionResult& result : results) {
        const double start = double(result.location()) / fileRate;
        if (start > previous) lines.push_back(line.process({previous, start, label}));
        previous = start;
        label = labLabel(result.chord());
    }
    if (lastBeat > previous) lines.push_back(line.process({previous, lastBeat, label}));
    if (duration > std::max(previous, lastBeat)) lines.push_back(line.process({std::max(previous, lastBeat), duration, "N"}));
    writeLines(song.folder / "chords.lab", lines);
    return "chords " + std::to_string(results.size());
}

// The chord network's weights directory: --weights, or the library's resources.
fs::path chordWeights;

// The structured network's scores decoded as the application decodes them: the Viterbi
// path with the weights directory's transitions and priors (or the thresholded labels
// when it has none), runs of equal labels with their basses.
std::string networkChords(Song& song) {
    static const QualityChordLabeling labeling(ChordVocabulary::vesko(), "Vesko");
    auto context = ChordDetectionContext::make(song.audio, chordWeights, labeling, 32);
    if (!context) return "network chords: " + context.error().debugDescription();
    auto queue = std::make_shared<Platform::DispatchQueue>("AnalyseFolder.chords");
    std::optional<FloatChordResults> results;
    Platform::DispatchGroup done;
    done.enter();
    (*context)->detectChords(queue, [&results, &done](FloatChordResults r) {
        results = std::move(r);
        done.leave();
    });
    done.wait();
    if (!results || results->chord.rows() == 0) return "network chords: no frames";
    const auto& transitions = (*context)->transitions();
    const auto& priors = (*context)->priors();
    const bool viterbi = transitions.rows() == labeling.labelCount() && transitions.columns() == labeling.labelCount() &&
                         priors.count() == labeling.labelCount();
    const auto decoder = viterbi ? chordlabs(transitions, priors, labeling, ChordVocabulary::vesko(), true)
                                 : chordlabs(0.25f, labeling, ChordVocabulary::vesko(), true);
    const auto lines = decoder.process(*results);
    writeLines(song.folder / "chords.lab", lines);
    return "network chords " + std::to_string(lines.size()) + (viterbi ? "" : " (no transitions)");
}

// The stand-in for the chord recogniser: the frames (beat locations) where the best
// triad of a Viterbi path over the beat intervals' chroma changes.
std::vector<std::int64_t> chordChangesOf(const fs::path& audio, const std::vector<std::int64_t>& beats,
                                         double fileRate, double tuning, std::string& note) {
    auto input = AudioFileInput::make(audio, 65536, 11025.0, 1);
    if (!input || beats.size() < 3) return {};
    const double a4 = tuning > 0 ? tuning : 440.0;
    // C2 to C7, three bins a semitone.
    auto plan = makeConstantQPlan(11025, 65536, 128, 36, a4 * std::exp2((36 - 69) / 12.0),
                                  a4 * std::exp2((96 - 69) / 12.0), 36, 8);
    if (!plan) return {};
    std::vector<double> times;
    for (std::int64_t b : beats) times.push_back(double(b) / fileRate);
    BeatSynchronousChromagram chromagram(std::make_shared<ConstantQDataSource>(*plan, *input), times, 1);
    auto made = chromagram.process();
    if (!made) return {};
    const Matrix<float>& chroma = made->frames;
    const std::ptrdiff_t n = chroma.rows();
    // 24 triads: major on C ... B, then minor.
    std::vector<std::array<float, 12>> templates(24);
    for (int root = 0; root < 12; ++root) {
        for (int minor = 0; minor < 2; ++minor) {
            auto& t = templates[std::size_t(minor * 12 + root)];
            t.fill(0.0f);
            for (int interval : {0, minor ? 3 : 4, 7}) t[std::size_t((root + interval) % 12)] = 1.0f / std::sqrt(3.0f);
        }
    }
    // Chosen on songs of tools/make_synthetic_songs.py (seed 7100): from 0.2 to 0.45 the
    // downbeats are found equally well there.
    const double changeCost = 0.3;
    std::vector<std::vector<double>> cost(std::size_t(n), std::vector<double>(24, 0));
    std::vector<std::vector<int>> from(std::size_t(n), std::vector<int>(24, 0));
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        for (int c = 0; c < 24; ++c) {
            double match = 0;
            for (int p = 0; p < 12; ++p) match += double(chroma(i, p)) * templates[std::size_t(c)][std::size_t(p)];
            double best = i == 0 ? 0 : 1e300;
            int bestFrom = c;
            if (i > 0) {
                for (int d = 0; d < 24; ++d) {
                    const double candidate = cost[std::size_t(i - 1)][std::size_t(d)] + (d == c ? 0 : changeCost);
                    if (candidate < best) {
                        best = candidate;
                        bestFrom = d;
                    }
                }
            }
            cost[std::size_t(i)][std::size_t(c)] = best - match;
            from[std::size_t(i)][std::size_t(c)] = bestFrom;
        }
    }
    std::vector<int> path(std::size_t(n), 0);
    path.back() = int(std::min_element(cost.back().begin(), cost.back().end()) - cost.back().begin());
    for (std::ptrdiff_t i = n - 1; i > 0; --i) path[std::size_t(i - 1)] = from[std::size_t(i)][std::size_t(path[std::size_t(i)])];
    std::vector<std::int64_t> changes;
    for (std::ptrdiff_t i = 1; i < n; ++i) {
        if (path[std::size_t(i)] != path[std::size_t(i - 1)]) changes.push_back(beats[std::size_t(i)]);
    }
    note = std::to_string(changes.size()) + " chord changes";
    return changes;
}

std::string downbeats(Song& song) {
    auto detection = BeatDetectionOperation::initWithAudioFileAtURL(song.audio);
    if (!detection) return "downbeats: the file cannot be read";
    const double fileRate = detection->audioDataSource()->sampleRate();
    auto delegate = std::make_shared<StandInAnalysisController>();
    detection->setDelegate(delegate);
    detection->start();
    std::string note;
    delegate->chordChanges = chordChangesOf(song.audio, delegate->beats, fileRate, song.tuning, note);
    auto alignment = std::make_shared<BeatAlignmentOperation>();
    alignment->setDelegate(delegate);
    alignment->start();
    if (!delegate->downbeat) return "downbeats: none (" + std::to_string(delegate->beats.size()) + " beats)";
    const auto [location, tatumCount] = *delegate->downbeat;
    std::vector<std::string> lines;
    const auto first = std::find(delegate->beats.begin(), delegate->beats.end(), location) - delegate->beats.begin();
    for (std::size_t i = std::size_t(first); i < delegate->beats.size(); i += std::size_t(tatumCount)) {
        lines.push_back(number(double(delegate->beats[i]) / fileRate, 6));
    }
    writeLines(song.folder / "downbeats.txt", lines);
    return "downbeats " + std::to_string(lines.size()) + " every " + std::to_string(tatumCount) + " beats from " +
           number(double(location) / fileRate, 3) + " s, " + note;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C");
    if (argc < 3) {
        std::cerr << "usage: " << argv[0] << " IN OUT [--only beats,...]\n";
        return 2;
    }
    const fs::path input = argv[1];
    const fs::path output = argv[2];
    std::set<std::string> only;
    for (int i = 3; i < argc; ++i) {
        if (std::string(argv[i]) == "--weights" && i + 1 < argc) chordWeights = argv[++i];
        else if (std::string(argv[i]) == "--only" && i + 1 < argc) {
            std::stringstream list(argv[i + 1]);
            for (std::string item; std::getline(list, item, ',');) only.insert(item);
        }
    }
    if (chordWeights.empty()) chordWeights = Platform::Bundle("ZOLTMusicInformationRetrieval").resourceDirectory() / "Weights";
    // In this order: the key and the chords are tuned to the tuning found, the chords
    // found on the beat grid.
    const std::vector<std::pair<std::string, Task>> tasks = {
        {"beats", beatsAndTempo}, {"tuning", tuning}, {"key", key},       {"chords", chords},
        {"networkchords", networkChords}, {"downbeats", downbeats}};

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(input)) {
        if (entry.is_regular_file() && audioExtensions.contains(entry.path().extension().string())) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    fs::create_directories(output);
    std::ofstream timing(output / "timing.tsv");
    double total = 0;
    const auto names = CorpusFiles::resultFolderNames(files);
    for (std::size_t index = 0; index < files.size(); ++index) {
        const fs::path& file = files[index];
        Song song{file, output / names[index], 440.0, {}};
        fs::create_directories(song.folder);
        const auto start = std::chrono::steady_clock::now();
        std::cout << names[index];
        for (const auto& [name, task] : tasks) {
            if (!only.empty() && !only.contains(name)) continue;
            std::cout << "  " << task(song);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        total += seconds;
        timing << names[index] << '\t' << number(seconds, 3) << '\n';
        std::cout << "  (" << number(seconds, 2) << " s)" << std::endl;
    }
    timing << "TOTAL\t" << number(total, 3) << '\n';
    return 0;
}
