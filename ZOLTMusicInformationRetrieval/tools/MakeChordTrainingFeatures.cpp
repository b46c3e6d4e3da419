// Turns synthesised training songs (audio beside "<id>.chords.tsv") into training
// song files (ChordTrainingSongs.h): the chord network's input spectrogram, computed
// through the same file input, resampler, down-mix and constant-Q plan that
// recognition uses, and the chord truth.
//
// Usage: ZOLTMusicInformationRetrievalMakeChordTrainingFeatures OUT AUDIO...
// Writes OUT/<id>.song for every audio file; a file that fails is reported and
// skipped (exit status 1 at the end). Run by hand (train_chord_models runs it).

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "ChordTrainingSongs.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ChordDetectionContext.h"

namespace fs = std::filesystem;
using namespace ZOLTMIR;

namespace {

Platform::Result<tools::TrainingSong> makeSong(const fs::path& audio) {
    fs::path tsv = audio;
    tsv.replace_extension(".chords.tsv");
    auto truth = tools::readTruth(tsv);
    if (!truth) return truth.error();
    auto spectrogram = ChordDetectionContext::spectrogram(audio);
    if (!spectrogram) return spectrogram.error();
    const std::int64_t frames = spectrogram->rows(), bins = spectrogram->columns();

    tools::TrainingSong song;
    song.id = audio.stem().string();
    song.frameRate = 22050.0 / 2048.0;
    song.frames = frames;
    song.bins = bins;
    spectrogram->withUnsafeBufferPointer([&](auto values) {
        song.spectrogram.assign(values.begin(), values.begin() + frames * bins);
    });
    song.truth = std::move(*truth);
    return song;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: " << argv[0] << " OUT AUDIO...\n";
        return 2;
    }
    const fs::path out = argv[1];
    fs::create_directories(out);
    int status = 0;
    for (int i = 2; i < argc; ++i) {
        const fs::path audio = argv[i];
        auto song = makeSong(audio);
        if (!song) {
            std::cerr << audio.string() << ": " << song.error().localizedDescription << '\n';
            status = 1;
            continue;
        }
        if (auto written = tools::writeSong(*song, out / (song->id + ".song")); !written) {
            std::cerr << written.error().localizedDescription << '\n';
            status = 1;
            continue;
        }
        std::printf("%s %lld frames\n", song->id.c_str(), static_cast<long long>(song->frames));
    }
    return status;
}
