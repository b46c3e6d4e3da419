#pragma once

// A song made for the analysis: a standard MIDI file of a chord progression with
// drums and bass, rendered to audio by FluidSynth. Shared by the tests and the
// benchmark.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace TeskTest {

// A 4/4 song at 100 quarter notes a minute for FluidSynth: drums, a bass on the
// roots and a piano on the chords C, G, Am, F, one a bar, as a standard MIDI file.
inline std::vector<std::uint8_t> progressionMIDI(double seconds) {
    struct Event {
        std::uint32_t tick;
        std::vector<std::uint8_t> bytes;
    };
    const std::uint32_t quarter = 480;
    std::vector<Event> events;
    const auto note = [&](std::uint32_t start, std::uint32_t length, std::uint8_t channel, std::uint8_t key,
                          std::uint8_t velocity) {
        events.push_back({start, {std::uint8_t(0x90 | channel), key, velocity}});
        events.push_back({start + length, {std::uint8_t(0x80 | channel), key, 0}});
    };
    events.push_back({0, {0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0}});  // 600,000 µs a quarter
    events.push_back({0, {0xC0, 0}});                             // piano
    events.push_back({0, {0xC1, 33}});                            // finger bass
    const int roots[4] = {48, 55, 57, 53};
    const bool minor[4] = {false, false, true, false};
    const int bars = int(seconds / 2.4);
    for (int bar = 0; bar < bars; ++bar) {
        const std::uint32_t start = std::uint32_t(bar) * 4 * quarter;
        const int root = roots[bar % 4];
        for (int tone : {root + 12, root + (minor[bar % 4] ? 15 : 16), root + 19}) {
            note(start, 4 * quarter - 20, 0, std::uint8_t(tone), 80);
        }
        for (int beat = 0; beat < 4; ++beat) {
            const std::uint32_t at = start + std::uint32_t(beat) * quarter;
            note(at, quarter - 40, 1, std::uint8_t(root - 12), 100);
            note(at, 60, 9, beat % 2 == 0 ? 36 : 38, 110);  // kick, snare
            note(at, 60, 9, 42, 70);
            note(at + quarter / 2, 60, 9, 42, 60);  // hi-hat on the eighths
        }
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.tick < b.tick; });
    std::vector<std::uint8_t> track;
    std::uint32_t previous = 0;
    for (const Event& event : events) {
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

}  // namespace TeskTest

namespace TeskTest {

// Renders `seconds` of the song at 44.1 kHz to a WAV file; false when FluidSynth fails.
inline bool renderProgressionSong(double seconds, const std::filesystem::path& soundFont,
                                  const std::filesystem::path& audio) {
    const auto midi = std::filesystem::path(audio).replace_extension(".mid");
    const auto bytes = progressionMIDI(seconds);
    std::ofstream(midi, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::string command = "fluidsynth -ni -q -g 1 -r 44100 -F '" + audio.string() + "' '" + soundFont.string() +
                                "' '" + midi.string() + "' > /dev/null 2>&1";
    return std::system(command.c_str()) == 0 && std::filesystem::exists(audio);
}

}  // namespace TeskTest
