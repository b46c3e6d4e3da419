#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Error.h"

namespace TeskAudio {

// A mono sample of a SoundFont: 16-bit audio at its rate, played at
// `rootKey` without transposition, once (no loop).
struct SoundFontSample {
    std::string name;
    std::vector<std::int16_t> data;
    std::uint32_t sampleRate = 44100;
    std::uint8_t rootKey = 60;
};

// A key range of an instrument and the sample it plays.
struct SoundFontZone {
    std::uint8_t keyLow = 0;
    std::uint8_t keyHigh = 127;
    std::uint16_t sample = 0;      // index into the samples
    std::int16_t releaseTimecents = -7973;  // volume envelope release (about 10 ms)
};

struct SoundFontInstrument {
    std::string name;
    std::vector<SoundFontZone> zones;
};

// A preset that plays one instrument.
struct SoundFontPreset {
    std::string name;
    std::uint16_t bank = 0;
    std::uint16_t program = 0;
    std::uint16_t instrument = 0;  // index into the instruments
};

struct SoundFontContent {
    std::string name;
    std::vector<SoundFontSample> samples;
    std::vector<SoundFontInstrument> instruments;
    std::vector<SoundFontPreset> presets;
};

// Writes a SoundFont 2.01 file (the subset above: mono one-shot samples,
// key-ranged zones, one instrument per preset), in place.
Platform::Status writeSoundFont(const std::filesystem::path& path, const SoundFontContent& content);

// Float samples as 16-bit, rounded and clipped.
std::vector<std::int16_t> sixteenBitSamples(const std::vector<float>& samples);

}  // namespace TeskAudio
