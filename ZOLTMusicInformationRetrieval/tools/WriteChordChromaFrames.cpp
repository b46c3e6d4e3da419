// Writes the Gaussian-mixture chord recogniser's frames of synthesised songs with their
// chord classes, for fitting its model (fit_chord_model_parameters.py).
//
// Usage: ZOLTMusicInformationRetrievalWriteChordChromaFrames OUT.tsv AUDIO...
// Each audio file has "<id>.chords.tsv" and "<id>.json" (its "beats" in seconds and
// "tuning_cents") beside it. The frames are the recogniser's own: the beat-synchronous
// chromagram of the legacy chord operation over the song's true beats at its true
// tuning. One line per beat interval: the class (0 no chord, 1 maj, 2 min, 3 maj7,
// 4 min7, 5 7, 6 sus4, 7 sus2), the root (0 = C; 0 for no chord) and the 48 chroma
// values; intervals whose chord has another quality are left out. Run by hand.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "ChordTrainingSongs.h"
#include "Platform/JSON.h"
#include "ZOLTMusicInformationRetrieval/LegacyChordDetectionOperation.h"

namespace fs = std::filesystem;
using namespace ZOLTMIR;

namespace {

const std::map<std::string, int> classes = {{"major", 1}, {"minor", 2},   {"major7", 3}, {"minor7", 4},
                                            {"dominant7", 5}, {"sus4", 6}, {"sus2", 7}};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: " << argv[0] << " OUT.tsv AUDIO...\n";
        return 2;
    }
    std::ofstream out(argv[1]);
    int status = 0;
    for (int i = 2; i < argc; ++i) {
        const fs::path audio = argv[i];
        fs::path tsv = audio, json = audio;
        tsv.replace_extension(".chords.tsv");
        json.replace_extension(".json");
        auto truth = tools::readTruth(tsv);
        auto description = Platform::JSONObjectWithContentsOfFile(json);
        auto input = AudioFileInput::make(audio, LegacyChordDetectionOperation::readBufferSize,
                                          LegacyChordDetectionOperation::sampleRate, 1);
        if (!truth || !description || !input) {
            std::cerr << audio.string() << ": cannot be read\n";
            status = 1;
            continue;
        }
        const std::vector<double> beats = (*description)["beats"].get<std::vector<double>>();
        const double tuning = 440.0 * std::exp2((*description)["tuning_cents"].get<double>() / 1200.0);
        auto chromagram = LegacyChordDetectionOperation::chromagram(*input, beats, tuning);
        if (!chromagram) {
            std::cerr << audio.string() << ": " << chromagram.error().debugDescription() << '\n';
            status = 1;
            continue;
        }
        for (std::int64_t k = 0; k < (*chromagram)->frameCount(); ++k) {
            const double middle = (beats[std::size_t(k)] + beats[std::size_t(k + 1)]) / 2;
            int chordClass = 0, root = 0;
            for (const tools::TruthSegment& s : *truth) {
                if (middle < s.start || middle >= s.end || s.root < 0) continue;
                const auto found = classes.find(s.quality);
                chordClass = found == classes.end() ? -1 : found->second;
                root = s.root;
            }
            if (chordClass < 0) continue;
            auto frame = (*chromagram)->readFrame(k);
            if (!frame) continue;
            out << chordClass << '\t' << root;
            for (float v : *frame) out << '\t' << v;
            out << '\n';
        }
    }
    return status;
}
