// Writes the frame targets of training songs (ChordTrainingTargets.h) once, for the
// network trainer (ZOLTMusicInformationRetrievalTrainChordNetwork) to read at every run.
//
// Usage: ZOLTMusicInformationRetrievalWriteChordTrainingTargets OUT SONG...
// Writes OUT/<id>.targets for every "<id>.song", little-endian: "TKCT", u32 frames, then
// per frame i32 chord label, i32 root, i32 bass (12: none) and 24 bytes of pitch-class
// targets (the chord's tones, then its bass). A song that fails is reported and skipped
// (exit status 1 at the end). Run by hand (train_chord_models runs it).

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "ChordTrainingSongs.h"
#include "ChordTrainingTargets.h"

namespace fs = std::filesystem;
using namespace ZOLTMIR;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: " << argv[0] << " OUT SONG...\n";
        return 2;
    }
    const fs::path out = argv[1];
    fs::create_directories(out);
    int status = 0;
    for (int i = 2; i < argc; ++i) {
        auto song = tools::readSong(argv[i]);
        if (!song) {
            std::cerr << argv[i] << ": " << song.error().localizedDescription << '\n';
            status = 1;
            continue;
        }
        auto targets = tools::frameTargets(*song);
        if (!targets) {
            std::cerr << argv[i] << ": " << targets.error().localizedDescription << '\n';
            status = 1;
            continue;
        }
        const fs::path path = out / (song->id + ".targets");
        const fs::path partial = fs::path(path).concat(".partial");
        {
            std::ofstream file(partial, std::ios::binary);
            const auto frames = std::uint32_t(targets->size());
            file.write("TKCT", 4);
            file.write(reinterpret_cast<const char*>(&frames), sizeof frames);
            for (const tools::FrameTarget& t : *targets) {
                file.write(reinterpret_cast<const char*>(&t.chord), sizeof t.chord);
                file.write(reinterpret_cast<const char*>(&t.root), sizeof t.root);
                file.write(reinterpret_cast<const char*>(&t.bass), sizeof t.bass);
                file.write(reinterpret_cast<const char*>(t.pitch.data()), std::streamsize(t.pitch.size()));
            }
            if (!file) {
                std::cerr << path.string() << ": cannot be written\n";
                status = 1;
                continue;
            }
        }
        fs::rename(partial, path);
    }
    return status;
}
