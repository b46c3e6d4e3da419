// Writes the sampler SoundFonts into a folder: Metronome.sf2 and Guitar.sf2.
#include <cstdio>
#include <filesystem>

#include "TeskAudio/Samplers/GeneratedSounds.h"

// Exits with 2 for a wrong argument count and 1 at the first font that fails to write, so a failed
// Metronome.sf2 means Guitar.sf2 is not tried.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    // The error_code overload does not throw; the result is left to the writes below.
    std::filesystem::create_directories(folder, error);
    for (const auto& [name, content] : {std::pair{"Metronome.sf2", TeskAudio::metronomeSoundFont()},
                                        std::pair{"Guitar.sf2", TeskAudio::pluckedGuitarSoundFont()}}) {
        if (auto status = TeskAudio::writeSoundFont(folder / name, content); !status) {
            std::fprintf(stderr, "%s\n", status.error().debugDescription().c_str());
            return 1;
        }
    }
    return 0;
}
