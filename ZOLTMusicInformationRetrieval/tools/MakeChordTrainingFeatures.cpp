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
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ConstantQDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/SpectralInputFramesDataSource.h"

namespace fs = std::filesystem;
using namespace ZOLTMIR;

namespace {

// The recogniser's input: 22050 Hz, MIDI 24 ... 96 at 36 bins per octave, hop 2048,
// one frame per input frame, decibels.
FrameMetrics networkMetrics() {
    return FrameMetrics::make(0, ContextWindowAlignment::centered, 22050.0, false, 24, 96, 36, 2048);
}

constexpr std::int64_t framesPerRead = 256;

Platform::Result<tools::TrainingSong> makeSong(const fs::path& audio) {
    fs::path tsv = audio;
    tsv.replace_extension(".chords.tsv");
    auto truth = tools::readTruth(tsv);
    if (!truth) return truth.error();
    auto source = SpectralInputFramesDataSource::make(audio, networkMetrics());
    if (!source) return source.error();
    if (auto prepared = (*source)->prepare(); !prepared) return prepared.error();
    ConstantQDataSource constantQ((*source)->constantQPlan(), (*source)->audioFileInput());
    const std::int64_t frames = (*source)->numberOfFrames();
    const std::int64_t bins = (*source)->constantQPlan()->binCount();
    Matrix<float> spectrogram = Matrix<float>::zeros(std::max<std::int64_t>(frames, 1), bins);
    Matrix<float> part = Matrix<float>::zeros(framesPerRead, bins);
    for (std::int64_t first = 0; first < frames; first += framesPerRead) {
        const std::int64_t count = std::min(framesPerRead, frames - first);
        if (auto read = constantQ.copyFrames(FrameRange{first, first + count}, part); !read) return read.error();
        for (std::int64_t r = 0; r < count; ++r) spectrogram.copyRow(r, part, first + r);
    }
    // Decibels over the whole song, floored by its loudest value, as recognition does.
    applydBSpectrumConversion(spectrogram);

    tools::TrainingSong song;
    song.id = audio.stem().string();
    song.frameRate = 22050.0 / 2048.0;
    song.frames = frames;
    song.bins = bins;
    spectrogram.withUnsafeBufferPointer([&](auto values) {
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
