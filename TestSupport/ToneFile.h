#pragma once

// A steady sine tone at half of full scale, written as a mono 16-bit WAV file
// at 44.1 kHz, for tests that read a recording from disk (waveform scans,
// overviews).

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace TestSupport {

inline void writeTone(const std::filesystem::path& path, std::int64_t frames, double frequency = 220) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames));
    for (std::int64_t i = 0; i < frames; ++i)
        samples[std::size_t(i)] = std::int16_t(16383 * std::sin(2 * M_PI * frequency * double(i) / 44100));
    const auto put = [](std::ofstream& out, auto value) { out.write(reinterpret_cast<const char*>(&value), sizeof value); };
    const std::uint32_t bytes = std::uint32_t(samples.size() * 2);
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    put(out, std::uint32_t(36 + bytes));
    out.write("WAVEfmt ", 8);
    put(out, std::uint32_t(16));
    put(out, std::uint16_t(1));
    put(out, std::uint16_t(1));
    put(out, std::uint32_t(44100));
    put(out, std::uint32_t(44100 * 2));
    put(out, std::uint16_t(2));
    put(out, std::uint16_t(16));
    out.write("data", 4);
    put(out, bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(bytes));
}

}  // namespace TestSupport
