// Opens every audio file of a folder as a new song, lets the song's analysis
// controller run as it does when a song is opened, and writes what the song then
// holds in the layout the corpus scorer reads:
//
//   OUT/<song>/beats.txt      the quarter notes the song shows (in 6/8 the dotted
//                             quarters: every third eighth)
//   OUT/<song>/downbeats.txt  the first beat of every bar
//   OUT/<song>/tempo.txt      the tempo the song shows (of its beats; in 6/8 a third
//                             of it, the dotted quarter's)
//   OUT/<song>/key.txt        the key entry: "C major" ... "B minor"
//   OUT/<song>/tuning.txt     the standard pitch entry (A4 in Hz)
//   OUT/<song>/chords.lab     the chord entries, each up to the next; the last up to
//                             where the analysis heard the chords end (the recording's
//                             end where it heard them to the end); "N" around
//   OUT/<song>/entries.txt    every entry the analysis stored, one a line
//   OUT/<song>/meter.tsv      with --meter-candidates: the bar step's choice (beats a
//                             bar, simple or compound, heard or assumed, tempo, downbeat)
//   OUT/<song>/music.tsv      what the key step heard: "music" or "none", the chroma's
//                             contrast and motion and the seconds they were read from
//                             (empty beyond the first field when it could not tell)
//   OUT/timing.tsv            seconds per file, and a TOTAL line
//
// <song> is the file's name without its extension, or with it where two files of IN
// share that stem ("song.flac", "song.mp3").
//
// Usage: TeskFoundationAnalyseSongs IN OUT [--weights DIR] [--mixture-chords] [--keep-caches]
//            [--meter-candidates]
// --weights: the chord network's weights (default: the library's own).
// --mixture-chords: the Gaussian-mixture chords, as the user default that asks for them.
// --keep-caches: leaves the caches the analyses wrote (spectrograms, waveforms, chord
// scores) in OUT/.caches, so that two builds can be compared file by file.
// Each song gets a new identifier and an empty cache folder, as a song opened for the
// first time. Run by hand and by the window's test that compares it with the window.

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Dispatch.h"
#include "Platform/Memory.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UUID.h"
#include "Platform/UserDefaults.h"
#include "TeskFoundation/Analysis/TeskAnalysisIntake.h"
#include "TeskFoundation/Analysis/TeskMusicInformationRetrievalController.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "ZOLTMusic/ZChord.h"
#include "ZOLTMusic/ZChordIntervals.h"
#include "ZOLTMusicInformationRetrieval/ChordDetection/ChordLabeling.h"
#include "ZOLTMusicInformationRetrieval/DetectChordsOperation.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/MeterChoice.h"
#include "ZOLTMusicInformationRetrieval/MusicTheory/ZOLTMusicConversions.h"
#include "ZOLTMusicInformationRetrieval/tools/CorpusFiles.h"

namespace fs = std::filesystem;
using Controller = TeskMusicInformationRetrievalController;

namespace {

using ZOLTMIR::CorpusFiles::audioExtensions;
using ZOLTMIR::CorpusFiles::labLabel;
using ZOLTMIR::CorpusFiles::number;
using ZOLTMIR::CorpusFiles::writeLines;

// "C major", "F# minor": the key's tonic chord.
std::string keyLabel(const ZChord& tonic) {
    const auto root = ZOLTMIR::pitchClass(tonic.root());
    if (!root) return {};
    std::string name = ZOLTMIR::chordlabString(*root);
    return name + (tonic.chordIntervals().mID == 2 ? " minor" : " major");
}

// Plays the song document: puts the entries the notifications carry into the song's
// storage through the document's own intake, and notes when the analysis has finished.
class Document {
public:
    explicit Document(const std::shared_ptr<Controller>& controller) {
        auto storage = controller->noteEntryStorage();
        const auto apply = [this, storage](const Platform::Notification& n) {
            takeAnalysisResults(n.name, n.userInfo, *storage);
            if (n.name == TeskMusicInformationRetrievalDidFinishProcessingNotification) {
                std::lock_guard lock(_mutex);
                _finished = true;
                if (const auto* failures = n.userInfoAs<TeskAnalysisFailures>()) {
                    for (const auto& error : failures->errors) _failures.push_back(error.localizedDescription);
                }
            }
        };
        for (const char* name :
             {TeskTuningEstimationDidFinishProcessingNotification, TeskKeyDetectionDidFinishProcessingNotification,
              TeskBeatDetectionDidFinishProcessingNotification, TeskBeatAlignmentDidFinishProcessingNotification,
              TeskMusicInformationRetrievalDidFinishProcessingNotification}) {
            _subscriptions.push_back(Platform::NotificationCenter::defaultCenter().addObserver(name, controller.get(), apply));
        }
    }
    bool finished() const {
        std::lock_guard lock(_mutex);
        return _finished;
    }
    std::vector<std::string> failures() const {
        std::lock_guard lock(_mutex);
        return _failures;
    }

private:
    mutable std::mutex _mutex;
    bool _finished = false;
    std::vector<std::string> _failures;
    std::vector<Platform::Subscription> _subscriptions;
};

// Writes the song's entries; the note says what was written.
std::string writeSong(const TeskNoteEntryStorage& storage, double rate, double duration,
                      std::optional<std::int64_t> chordsEnd, const fs::path& folder) {
    std::string note;
    const auto seconds = [rate](std::int64_t frames) { return double(frames) / rate; };

    // In 6/8 the song counts eighth notes; a musician taps the dotted quarter, every
    // third eighth from the downbeats.
    const bool compound = storage.timeSignature().countsDottedQuarters();
    std::vector<std::string> beats, downbeats;
    const auto counted = compound ? storage.beatEntries() : storage.beatEntriesFilteredByTimeSignatureDenominator(4);
    const auto firstDownbeat = std::find_if(counted.begin(), counted.end(), [](const auto& b) { return b->isDownbeat(); });
    const std::ptrdiff_t origin = firstDownbeat == counted.end() ? 0 : firstDownbeat - counted.begin();
    for (std::ptrdiff_t i = 0; i < std::ptrdiff_t(counted.size()); ++i) {
        const auto& beat = counted[std::size_t(i)];
        if (compound && ((i - origin) % 3 + 3) % 3 != 0) continue;
        beats.push_back(number(seconds(beat->location()), 6));
        if (beat->isDownbeat()) downbeats.push_back(number(seconds(beat->location()), 6));
    }
    if (!beats.empty()) writeLines(folder / "beats.txt", beats);
    if (!downbeats.empty()) writeLines(folder / "downbeats.txt", downbeats);
    note += std::to_string(beats.size()) + " beats, " + std::to_string(downbeats.size()) + " bars";
    if (const auto signatures = storage.timeSignatureEntries(); !signatures.empty()) {
        note += " of " + std::to_string(signatures.front()->numerator()) + "/" +
                std::to_string(signatures.front()->denominator());
    }

    // The tempo the song shows (its header and tempo readouts at the recording's own
    // speed): that of the beat its meter counts.
    if (const double tempo = storage.meterBeatTempo(rate); tempo > 0) {
        writeLines(folder / "tempo.txt", {number(tempo, 3)});
        note += ", " + number(tempo, 1) + " BPM";
    }
    if (const auto pitches = storage.standardPitchEntries(); !pitches.empty()) {
        writeLines(folder / "tuning.txt", {number(pitches.front()->frequency(), 2)});
        note += ", A4 " + number(pitches.front()->frequency(), 1);
    }
    if (const auto keys = storage.keyEntries(); !keys.empty() && keys.front()->tonicChord()) {
        const std::string label = keyLabel(*keys.front()->tonicChord());
        writeLines(folder / "key.txt", {label});
        note += ", " + label;
    }

    auto chords = storage.chordEntries();
    std::stable_sort(chords.begin(), chords.end(), [](const auto& a, const auto& b) { return a->location() < b->location(); });
    if (!chords.empty()) {
        const double end = chordsEnd ? std::min(duration, seconds(*chordsEnd)) : duration;
        std::vector<std::string> lines;
        const auto line = [&lines](double start, double end, const std::string& label) {
            if (end > start) lines.push_back(number(start, 6) + " " + number(end, 6) + " " + label);
        };
        line(0, seconds(chords.front()->location()), "N");
        for (std::size_t i = 0; i < chords.size(); ++i) {
            const double start = seconds(chords[i]->location());
            const double until = i + 1 < chords.size() ? seconds(chords[i + 1]->location()) : std::max(end, start);
            if (chords[i]->chord()) line(start, until, labLabel(*chords[i]->chord()));
            else line(start, until, "N");
        }
        line(std::max(end, seconds(chords.back()->location())), duration, "N");
        writeLines(folder / "chords.lab", lines);
        note += ", " + std::to_string(chords.size()) + " chords";
    }
    writeLines(folder / "entries.txt", analysisEntryLines(storage));
    return note;
}

// The bar step's choice in one line: counted beats a bar, whether compound, whether the
// meter was assumed rather than heard, the counted beat's tempo, the first downbeat's eighth.
void writeMeterChoice(const ZOLTMIR::MeterChoice& choice, const fs::path& path) {
    writeLines(path, {std::to_string(choice.beatsPerBar) + "\t" + (choice.compound ? "compound" : "simple") + "\t" +
                      (choice.assumed ? "assumed" : "heard") + "\t" + number(choice.beatsPerMinute, 4) + "\t" +
                      std::to_string(choice.downbeat)});
}

void writeMusicEvidence(const ZOLTMIR::KeyDetectionOperation& key, const fs::path& path) {
    std::string line = key.heardNoMusic() ? "none" : "music";
    if (const auto& evidence = key.tonalEvidence()) {
        line += "\t" + number(evidence->contrast, 4) + "\t" + number(evidence->motion, 4) + "\t" +
                std::to_string(evidence->seconds);
    }
    writeLines(path, {line});
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C");
    // As the application does: the peak measured is the one a musician's song costs.
    Platform::configureAllocator();
    if (argc < 3) {
        std::cerr << "usage: " << argv[0] << " IN OUT [--weights DIR] [--mixture-chords] [--keep-caches] [--meter-candidates]\n";
        return 2;
    }
    const fs::path input = argv[1];
    const fs::path output = argv[2];
    Controller::Options options;
    options.userDefaults = Platform::UserDefaults::inMemory();
    bool keepCaches = false;
    bool meterCandidates = false;
    for (int i = 3; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--weights" && i + 1 < argc) {
            options.chordWeightsDirectory = argv[++i];
        } else if (argument == "--mixture-chords") {
            if (!options.userDefaults->setBool(true, ZOLTMIR::forceMixtureChordDetectionKey)) return 2;
        } else if (argument == "--keep-caches") {
            keepCaches = true;
        } else if (argument == "--meter-candidates") {
            meterCandidates = true;
        } else {
            std::cerr << "unknown argument " << argument << '\n';
            return 2;
        }
    }

    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(input, error)) {
        if (entry.is_regular_file() && audioExtensions.contains(entry.path().extension().string())) {
            files.push_back(entry.path());
        }
    }
    if (error) {
        std::cerr << input.string() << ": " << error.message() << '\n';
        return 1;
    }
    std::sort(files.begin(), files.end());
    fs::create_directories(output);
    // A cache folder of this run's own: every song is analysed as if opened for the first time.
    // Absolute: a relative cache folder is ignored for the user's own, whose caches a
    // later run would then read.
    const fs::path caches = fs::absolute(output) / ".caches";
    fs::remove_all(caches, error);
    ::setenv("XDG_CACHE_HOME", caches.c_str(), 1);

    std::ofstream timing(output / "timing.tsv");
    double total = 0;
    int failed = 0;
    const auto names = ZOLTMIR::CorpusFiles::resultFolderNames(files);
    for (std::size_t index = 0; index < files.size(); ++index) {
        const fs::path& file = files[index];
        const std::string& name = names[index];
        const fs::path folder = output / name;
        fs::create_directories(folder);
        std::cout << name << std::flush;
        const auto start = std::chrono::steady_clock::now();
        auto storage = std::make_shared<TeskNoteEntryStorage>();
        // Kept caches are named after the file, so that two runs name them alike.
        const std::string identifier = keepCaches ? name : Platform::UUID().uuidString();
        auto controller = Controller::make(file, identifier, storage, options);
        Document document(controller);
        const auto status = controller->beginProcessing();
        if (!status.ok()) {
            std::cout << "  " << status.error().localizedDescription << std::endl;
            ++failed;
            continue;
        }
        if (!Platform::mainQueue().drainUntil([&] { return document.finished(); }, std::chrono::hours(1))) {
            std::cout << "  did not finish" << std::endl;
            ++failed;
            continue;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        total += seconds;
        timing << name << '\t' << number(seconds, 3) << '\n';
        const auto beats = controller->operations().beats;
        const auto source = beats ? beats->audioDataSource() : nullptr;
        const double rate = source ? source->inputSampleRate() : 44100.0;
        const double duration = source ? double(source->frameCount()) / source->sampleRate() : 0.0;
        std::cout << "  " << writeSong(*storage, rate, duration, controller->detectedChordsEnd(), folder);
        if (const auto key = controller->operations().key) writeMusicEvidence(*key, folder / "music.tsv");
        if (const auto bars = controller->operations().beatAlignment; meterCandidates && bars && bars->meterChoice()) {
            writeMeterChoice(*bars->meterChoice(), folder / "meter.tsv");
        }
        for (const auto& failure : document.failures()) std::cout << "  FAILED: " << failure;
        const auto use = controller->cacheUse();
        std::cout << "  (" << number(seconds, 2) << " s; recording opened " << use.recordingOpens << ", decoded "
                  << use.recordingDecodes << ", " << number(double(use.recordingBytesOnDisk) / 1048576.0, 1)
                  << " MiB on disk)" << std::endl;
        // No later song reads them, and a few hundred songs' spectrograms fill a disk.
        if (!keepCaches) fs::remove_all(caches, error);
    }
    timing << "TOTAL\t" << number(total, 3) << '\n';
    if (!keepCaches) fs::remove_all(caches, error);
    return failed == 0 ? 0 : 1;
}
