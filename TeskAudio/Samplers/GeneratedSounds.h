#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TeskAudio/Samplers/SoundFontWriter.h"

namespace TeskAudio {

// The sounds this project makes for its samplers, at any sample rate.

inline constexpr int metronomeClickCount = 5;
// The key of click i is firstMetronomeKey + i.
inline constexpr std::uint8_t firstMetronomeKey = 24;

// Click 0 "Metronome", 1 "Rim Click", 2 "Cowbell", 3 "Square Click",
// 4 "Wood Block". Each starts at full level on its first frame and decays to
// silence; peaks at 0.9.
std::vector<float> metronomeClick(int index, double sampleRate);
std::string metronomeClickName(int index);

// A plucked string (Karplus-Strong) at a MIDI key, decaying over `seconds`.
std::vector<float> pluckedString(std::uint8_t key, double sampleRate, double seconds);

// The "Metronome" SoundFont: the five clicks on keys 24 to 28, bank 0
// program 0.
SoundFontContent metronomeSoundFont();
// The plucked-string "Guitar" SoundFont that stands in where no General
// MIDI SoundFont is installed: bank 0 program 0.
SoundFontContent pluckedGuitarSoundFont();

}  // namespace TeskAudio
