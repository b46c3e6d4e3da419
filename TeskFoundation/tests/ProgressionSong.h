#pragma once

// A song made for the analysis: a standard MIDI file of a chord progression with
// drums and bass, or of notes in free time, rendered to audio by FluidSynth. Shared by
// the tests and the benchmark.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace TeskTest {

// One bar's chord: the root (MIDI note of the bass an octave up), minor or major, an
// optional minor seventh, and how hard its notes are played.
struct SongChord {
    int root = 48;
    bool minor = false;
    bool seventh = false;
    std::uint8_t velocity = 80;
};

// A song for FluidSynth: a chord a bar on a keyboard, a bass on the roots and, unless
// left out, a drum kit with a hi-hat on every eighth note.
struct SongDescription {
    double seconds = 10;
    // Beats a minute: quarter notes, or dotted quarters in compound time.
    double tempo = 100;
    // 4 or 3 quarter notes a bar; compound: a bar of six eighths in two beats.
    int beatsPerBar = 4;
    bool compound = false;
    bool drums = true;
    // Where the off-beat eighth falls within its beat: 0.5 straight, 2/3 swung.
    double offBeat = 0.5;
    // The bass holds the bar instead of playing every beat.
    bool bassHoldsTheBar = false;
    // A second kick on the and of the bar's second beat, as a rock waltz plays it.
    bool kickOnTheAndOfTwo = false;
    // The keyboard picks the chord's tones one an eighth note, all alike, instead of
    // holding the chord for the bar.
    bool pickedEighths = false;
    // Every fourth bar ends in a fill of snare triplets over its last two beats.
    bool tripletFill = false;
    std::uint8_t keyboardProgram = 0;  // piano
    std::uint8_t bassProgram = 33;     // finger bass
    std::vector<SongChord> chords = {{48}, {55}, {57, true}, {53}};
    // Played once more after the last whole round, and held for the bar.
    std::optional<SongChord> finalChord;
    // The final chord sounds alone, as a band's last chord rings: no bass, no drums.
    bool finalChordAlone = false;
};

// A MIDI event at its tick.
struct MIDIEvent {
    std::uint32_t tick;
    std::vector<std::uint8_t> bytes;
};

// A standard MIDI file of one track holding the events, 480 ticks a quarter note.
inline std::vector<std::uint8_t> midiFile(std::vector<MIDIEvent> events) {
    std::stable_sort(events.begin(), events.end(), [](const MIDIEvent& a, const MIDIEvent& b) { return a.tick < b.tick; });
    std::vector<std::uint8_t> track;
    std::uint32_t previous = 0;
    for (const MIDIEvent& event : events) {
        std::uint32_t delta = event.tick - previous;
        previous = event.tick;
        std::vector<std::uint8_t> varlen{std::uint8_t(delta & 0x7F)};
        while (delta >>= 7) varlen.insert(varlen.begin(), std::uint8_t(0x80 | (delta & 0x7F)));
        track.insert(track.end(), varlen.begin(), varlen.end());
        track.insert(track.end(), event.bytes.begin(), event.bytes.end());
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    for (int shift : {24, 16, 8, 0}) file.push_back(std::uint8_t(track.size() >> shift));
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

// The song as a standard MIDI file.
inline std::vector<std::uint8_t> songMIDI(const SongDescription& song) {
    using Event = MIDIEvent;
    const std::uint32_t quarter = 480;
    const std::uint32_t beat = song.compound ? 3 * quarter / 2 : quarter;
    const std::uint32_t bar = beat * std::uint32_t(song.compound ? 2 : song.beatsPerBar);
    const auto eighthsPerBeat = std::uint32_t(song.compound ? 3 : 2);
    std::vector<Event> events;
    const auto note = [&](std::uint32_t start, std::uint32_t length, std::uint8_t channel, std::uint8_t key,
                          std::uint8_t velocity) {
        events.push_back({start, {std::uint8_t(0x90 | channel), key, velocity}});
        events.push_back({start + length, {std::uint8_t(0x80 | channel), key, 0}});
    };
    const auto microseconds = std::uint32_t(std::lround(60e6 / (song.tempo * double(beat) / double(quarter))));
    events.push_back({0, {0xFF, 0x51, 0x03, std::uint8_t(microseconds >> 16), std::uint8_t(microseconds >> 8),
                          std::uint8_t(microseconds)}});
    events.push_back({0, {0xC0, song.keyboardProgram}});
    events.push_back({0, {0xC1, song.bassProgram}});
    const double barSeconds = double(bar) / double(beat) * 60.0 / song.tempo;
    const int bars = int(song.seconds / barSeconds);
    const auto playBar = [&](int index, const SongChord& chord, bool alone = false) {
        const std::uint32_t start = std::uint32_t(index) * bar;
        const int root = chord.root;
        std::vector<int> tones = {root + 12, root + (chord.minor ? 15 : 16), root + 19};
        if (chord.seventh) tones.push_back(root + 22);
        if (song.pickedEighths) {
            const std::uint32_t eighth = beat / eighthsPerBeat;
            for (std::uint32_t e = 0; e < bar / eighth; ++e) {
                note(start + e * eighth, eighth - 20, 0, std::uint8_t(tones[e % tones.size()]), chord.velocity);
            }
        } else {
            for (int tone : tones) note(start, bar - 20, 0, std::uint8_t(tone), chord.velocity);
        }
        if (alone) return;
        if (song.bassHoldsTheBar) note(start, bar - 40, 1, std::uint8_t(root - 12), 100);
        for (std::uint32_t b = 0; b < bar / beat; ++b) {
            const std::uint32_t at = start + b * beat;
            if (!song.bassHoldsTheBar) note(at, beat - 40, 1, std::uint8_t(root - 12), 100);
            if (!song.drums) continue;
            if (song.tripletFill && index % 4 == 3 && b + 2 >= bar / beat) {
                for (std::uint32_t t = 0; t < 3; ++t) note(at + t * beat / 3, 60, 9, 38, t == 0 ? 110 : 90);
                continue;
            }
            // Kick on the bar's first beat and, in 4/4, its third; snare on the others.
            const bool kick = b == 0 || (song.beatsPerBar == 4 && !song.compound && b == 2);
            note(at, 60, 9, kick ? 36 : 38, 110);
            if (song.kickOnTheAndOfTwo && b == 1) note(at + beat / 2, 60, 9, 36, 110);
            note(at, 60, 9, 42, 70);
            if (song.compound) {
                for (std::uint32_t e = 1; e < eighthsPerBeat; ++e) note(at + e * beat / eighthsPerBeat, 60, 9, 42, 60);
            } else {
                note(at + std::uint32_t(std::lround(song.offBeat * double(beat))), 60, 9, 42, 60);  // hi-hat on the eighths
            }
        }
    };
    const auto count = int(song.chords.size());
    for (int index = 0; index < bars; ++index) playBar(index, song.chords[std::size_t(index % count)]);
    if (song.finalChord) playBar(bars / count * count, *song.finalChord, song.finalChordAlone);
    return midiFile(std::move(events));
}

// A note at a time of its own: music in free time, without a beat.
struct TimedNote {
    double start = 0;  // seconds
    double length = 1;
    std::uint8_t key = 60;
    std::uint8_t velocity = 80;
};

// The notes on one instrument as a standard MIDI file, its ticks a 480th of a second
// (a tempo of 60), and the pedal held over the pedalled spans (start, end).
inline std::vector<std::uint8_t> freeTimeMIDI(const std::vector<TimedNote>& notes, std::uint8_t program,
                                              const std::vector<std::pair<double, double>>& pedalled = {}) {
    const auto tick = [](double seconds) { return std::uint32_t(std::lround(std::max(0.0, seconds) * 480)); };
    std::vector<MIDIEvent> events = {{0, {0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}}, {0, {0xC0, program}}};
    for (const auto& [from, to] : pedalled) {
        events.push_back({tick(from), {0xB0, 64, 127}});
        events.push_back({tick(to), {0xB0, 64, 0}});
    }
    for (const TimedNote& note : notes) {
        events.push_back({tick(note.start), {0x90, note.key, note.velocity}});
        events.push_back({tick(note.start + note.length), {0x80, note.key, 0}});
    }
    return midiFile(std::move(events));
}

// A 4/4 song at 100 quarter notes a minute: drums, a bass on the roots and a piano on
// the chords C, G, Am, F, one a bar.
inline std::vector<std::uint8_t> progressionMIDI(double seconds) {
    SongDescription song;
    song.seconds = seconds;
    return songMIDI(song);
}

}  // namespace TeskTest

namespace TeskTest {

// Renders a standard MIDI file's bytes at 44.1 kHz to a WAV file; false when FluidSynth
// fails.
inline bool renderMIDI(const std::vector<std::uint8_t>& bytes, const std::filesystem::path& soundFont,
                       const std::filesystem::path& audio) {
    const auto midi = std::filesystem::path(audio).replace_extension(".mid");
    std::ofstream(midi, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::string command = "fluidsynth -ni -q -g 1 -r 44100 -F '" + audio.string() + "' '" + soundFont.string() +
                                "' '" + midi.string() + "' > /dev/null 2>&1";
    return std::system(command.c_str()) == 0 && std::filesystem::exists(audio);
}

// Renders the song at 44.1 kHz to a WAV file; false when FluidSynth fails.
inline bool renderSong(const SongDescription& song, const std::filesystem::path& soundFont,
                       const std::filesystem::path& audio) {
    return renderMIDI(songMIDI(song), soundFont, audio);
}

// Renders `seconds` of the progression song.
inline bool renderProgressionSong(double seconds, const std::filesystem::path& soundFont,
                                  const std::filesystem::path& audio) {
    SongDescription song;
    song.seconds = seconds;
    return renderSong(song, soundFont, audio);
}

}  // namespace TeskTest
