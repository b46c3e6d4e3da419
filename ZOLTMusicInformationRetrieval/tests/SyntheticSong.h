#pragma once

// Songs made by the tests with a known tempo, meter and tuning: a drum kit (kick on
// the first beat of every half bar, snare between, hi-hat on eighth notes), a bass
// on the root and a sustained triad that changes with every bar, over a progression
// in C whose pitches follow the chosen A4.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "ConstantQAudioFiles.h"

namespace SongTests {

struct Song {
    double sampleRate = 22050;
    double tempo = 100;       // quarter notes per minute
    int beatsPerBar = 4;
    double tuning = 440;      // A4
    double seconds = 24;
    double firstBeat = 0.5;   // seconds of silence before the first downbeat

    double beatSeconds() const { return 60.0 / tempo; }
    std::vector<double> beats() const {
        std::vector<double> times;
        for (double t = firstBeat; t < seconds - 0.1; t += beatSeconds()) times.push_back(t);
        return times;
    }
    std::vector<double> downbeats() const {
        std::vector<double> times;
        const auto all = beats();
        for (std::size_t i = 0; i < all.size(); i += std::size_t(beatsPerBar)) times.push_back(all[i]);
        return times;
    }

    // Stereo samples.
    ConstantQTests::Channels render() const {
        const auto frames = static_cast<std::size_t>(seconds * sampleRate);
        ConstantQTests::Channels channels(2, std::vector<float>(frames, 0.0f));
        std::mt19937 generator(17);
        std::uniform_real_distribution<double> noise(-1.0, 1.0);
        const int roots[4] = {48, 55, 57, 53};  // C, G, A, F
        const bool minor[4] = {false, false, true, false};
        auto hz = [&](double midi) { return tuning * std::exp2((midi - 69) / 12); };
        const double beat = beatSeconds();
        for (std::size_t n = 0; n < frames; ++n) {
            const double t = double(n) / sampleRate - firstBeat;
            if (t < 0) continue;
            const double inBeat = std::fmod(t, beat);
            const double inEighth = std::fmod(t, beat / 2);
            const int beatIndex = int(t / beat) % beatsPerBar;
            const int bar = int(t / (beatsPerBar * beat)) % 4;
            double drums = 0.12 * std::exp(-inEighth * 80) * noise(generator);
            if (beatIndex == 0 || (beatsPerBar == 4 && beatIndex == 2)) {
                drums += 0.9 * std::exp(-inBeat * 25) * std::sin(2 * std::numbers::pi * 60 * inBeat);
            } else {
                drums += 0.45 * std::exp(-inBeat * 35) * noise(generator);
            }
            const double root = roots[bar];
            const double third = root + (minor[bar] ? 3 : 4);
            double chord = 0;
            for (double note : {root + 12, third + 12, root + 19}) {
                for (int harmonic = 1; harmonic <= 3; ++harmonic) {
                    chord += std::sin(2 * std::numbers::pi * hz(note) * harmonic * t) / harmonic;
                }
            }
            const double bass = std::exp(-inBeat * 3) * std::sin(2 * std::numbers::pi * hz(root - 12) * t);
            channels[0][n] = float(0.45 * drums + 0.06 * chord + 0.25 * bass);
            channels[1][n] = float(0.40 * drums + 0.07 * chord + 0.25 * bass);
        }
        return channels;
    }

    void write(const std::filesystem::path& path) const { ConstantQTests::writeWave(path, render(), sampleRate); }
};

// The share of `found` times within `tolerance` seconds of one of `truth`.
inline double shareNear(const std::vector<double>& found, const std::vector<double>& truth, double tolerance) {
    if (found.empty()) return 0;
    std::size_t near = 0;
    for (double t : found) {
        for (double u : truth) {
            if (std::fabs(t - u) <= tolerance) {
                ++near;
                break;
            }
        }
    }
    return double(near) / double(found.size());
}

}  // namespace SongTests
