// Renders one of the test suite's progression songs, described on the command line, for
// the songs the meter score is trained on (tools/make_meter_songs.py runs it):
//
//   TeskFoundationRenderMeterSong OUT.wav TEMPO DRUMS PROGRAM BEATS_PER_BAR COMPOUND PICKED OFF_BEAT TRIPLET_FILL BASS_HOLDS
//
// TEMPO is the counted beat's (the dotted quarter's when COMPOUND is 1); the flags are 0
// or 1; OFF_BEAT is where the hi-hat's eighth falls in the beat (0.5 straight).
// Needs fluidsynth and the TimGM6mb sound font.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../tests/ProgressionSong.h"

int main(int argc, char** argv) {
    if (argc != 11) {
        std::fprintf(stderr,
                     "usage: %s OUT.wav TEMPO DRUMS PROGRAM BEATS_PER_BAR COMPOUND PICKED OFF_BEAT TRIPLET_FILL BASS_HOLDS\n",
                     argv[0]);
        return 2;
    }
    TeskTest::SongDescription song;
    song.seconds = 30;
    song.tempo = std::atof(argv[2]);
    song.drums = std::atoi(argv[3]) != 0;
    song.keyboardProgram = std::uint8_t(std::atoi(argv[4]));
    song.beatsPerBar = std::atoi(argv[5]);
    song.compound = std::atoi(argv[6]) != 0;
    song.pickedEighths = std::atoi(argv[7]) != 0;
    song.offBeat = std::atof(argv[8]);
    song.tripletFill = std::atoi(argv[9]) != 0;
    song.bassHoldsTheBar = std::atoi(argv[10]) != 0;
    if (!(song.tempo >= 20 && song.tempo <= 400) || (song.beatsPerBar != 3 && song.beatsPerBar != 4 && !song.compound)) {
        std::fprintf(stderr, "a tempo of 20 to 400 and bars of 3 or 4 beats\n");
        return 2;
    }
    return TeskTest::renderSong(song, "/usr/share/sounds/sf2/TimGM6mb.sf2", argv[1]) ? 0 : 1;
}
