#pragma once

// Recordings damaged as a bad download damages them, made by the tests: a song
// tuned to a given A4, encoded to MP3 by the ffmpeg tool (with its encoder's tag,
// which states the song's length), then bytes of garbage written over its middle.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace TeskTest {

// `seconds` of plucked notes (A3, C#4, E4, A4 and back, 1.5 s each, five harmonics)
// tuned to `a4`, as a 44.1 kHz stereo MP3 of 128 kbit/s. False when ffmpeg failed.
inline bool writeTunedMP3(const std::filesystem::path& mp3, double a4, double seconds) {
    constexpr int rate = 44100;
    const int steps[] = {0, 4, 7, 12, 7, 4};
    const auto frames = std::int64_t(seconds * rate);
    const auto noteFrames = std::int64_t(0.5 * rate);  // struck at 120 BPM: a beat to hear
    std::vector<std::int16_t> samples(std::size_t(2 * frames));
    for (std::int64_t i = 0; i < frames; ++i) {
        const double f = a4 / 2 * std::exp2(steps[(i / noteFrames) % 6] / 12.0);
        const double t = double(i % noteFrames) / rate;
        double value = 0;
        for (int h = 1; h <= 5; ++h) value += 0.3 / h * std::sin(2 * std::numbers::pi * f * h * t);
        const auto sample = std::int16_t(std::lround(20000 * value * std::exp(-5 * t)));
        samples[std::size_t(2 * i)] = samples[std::size_t(2 * i + 1)] = sample;
    }
    const std::filesystem::path raw = mp3.string() + ".pcm";
    {
        std::ofstream out(raw, std::ios::binary);
        out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * sizeof(std::int16_t)));
    }
    const std::string command = "ffmpeg -v error -y -f s16le -ar 44100 -ac 2 -i '" + raw.string() +
                                "' -c:a libmp3lame -b:a 128k '" + mp3.string() + "' >/dev/null 2>&1";
    const bool encoded = std::system(command.c_str()) == 0;
    std::filesystem::remove(raw);
    return encoded;
}

// `count` bytes from the middle of the file on replaced by pseudo-random ones.
inline void overwriteMiddle(const std::filesystem::path& file, std::size_t count, unsigned seed = 80) {
    std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
    std::mt19937 generator(seed);
    std::string garbage(count, '\0');
    for (char& byte : garbage) byte = char(generator() & 0xFF);
    bytes.seekp(std::streamoff(std::filesystem::file_size(file) / 2));
    bytes.write(garbage.data(), std::streamsize(garbage.size()));
}

}  // namespace TeskTest
