/*
 * Synthesises the metronome clicks and plucked strings as mono float buffers, and packs both as
 * SoundFont content in memory. Each generator fills its buffer at whatever level comes out and
 * leaves the scaling and the end fade to finish. The SoundFont functions render at 44100 Hz,
 * convert to 16 bits and add one zone per sample, so a zone's index is its sample's position. The
 * noise is seeded from the click index or the key, so equal arguments give equal sounds.
 */
#include "TeskAudio/Samplers/GeneratedSounds.h"

#include <algorithm>
#include <cmath>

namespace TeskAudio {

namespace {

constexpr double twoPi = 2.0 * M_PI;

// A repeatable noise source, so that every build makes the same sounds.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : state_(seed) {}
    double next() {
        // Unsigned arithmetic wraps at 2^32, which is the modulus the generator relies on. The low
        // bits of such a generator repeat quickly, so next drops eight of them; the remaining 24
        // map to -1 up to just under 1.
        state_ = state_ * 1664525u + 1013904223u;
        return double(state_ >> 8) / double(1u << 24) * 2.0 - 1.0;
    }

private:
    std::uint32_t state_;
};

// A square wave from its first odd harmonics, starting at its peak.
double softSquare(double phase) {
    double sum = 0;
    // At phase 0 the five cosines are all 1, so the sum is 1 + 1/3 + 1/5 + 1/7 + 1/9, about 1.79;
    // finish brings the level down.
    for (int k = 1; k <= 9; k += 2) sum += std::cos(double(k) * phase) / double(k);
    return sum;
}

// Peak to `peak`, and a short fade at the end so the last frame is silent.
void finish(std::vector<float>& samples, double peak) {
    double largest = 0;
    for (float v : samples) largest = std::max(largest, double(std::fabs(v)));
    if (largest > 0) {
        for (float& v : samples) v = float(double(v) * peak / largest);
    }
    // A 66150-frame pluck fades over its last 3307 frames; with fewer than 40 frames only the last
    // one is zeroed.
    const std::size_t fade = std::max<std::size_t>(samples.size() / 20, 1);
    for (std::size_t i = 0; i < fade && i < samples.size(); ++i) {
        samples[samples.size() - 1 - i] *= float(double(i) / double(fade));
    }
}

}  // namespace

std::string metronomeClickName(int index) {
    static const char* const names[metronomeClickCount] = {"Metronome", "Rim Click", "Cowbell", "Square Click", "Wood Block"};
    return names[std::clamp(index, 0, metronomeClickCount - 1)];
}

std::vector<float> metronomeClick(int index, double sampleRate) {
    static const double lengths[metronomeClickCount] = {0.06, 0.04, 0.25, 0.04, 0.08};
    index = std::clamp(index, 0, metronomeClickCount - 1);
    std::vector<float> out(std::size_t(std::ceil(lengths[index] * sampleRate)));
    Noise noise(0x5eed + std::uint32_t(index));
    // Two-pole resonator state of the rim click.
    double y1 = 0, y2 = 0;
    const double radius = std::exp(-M_PI * 300.0 / sampleRate);
    // The poles sit at radius and at the angle of 1800 Hz; a radius below 1 makes the ringing die
    // away.
    const double a1 = 2.0 * radius * std::cos(twoPi * 1800.0 / sampleRate);
    const double a2 = -radius * radius;
    double woodPhase = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / sampleRate;
        double v = 0;
        switch (index) {
        case 0:
            v = std::exp(-t / 0.008) * (std::cos(twoPi * 1760.0 * t) + 0.3 * std::cos(twoPi * 3520.0 * t));
            break;
        case 1: {
            // An impulse on frame 0 and noise for the first 2 ms strike the resonator, which then
            // rings on by itself.
            const double excitation = (i == 0 ? 1.0 : 0.0) + (t < 0.002 ? 0.5 * noise.next() : 0.0);
            const double y = excitation + a1 * y1 + a2 * y2;
            y2 = y1;
            y1 = y;
            v = std::exp(-t / 0.006) * (y + excitation);
            break;
        }
        case 2:
            v = std::exp(-t / 0.07) * (softSquare(twoPi * 562.0 * t) + 0.8 * softSquare(twoPi * 845.0 * t));
            break;
        case 3:
            v = std::exp(-t / 0.006) * (std::cos(twoPi * 1000.0 * t) >= 0 ? 1.0 : -1.0);
            break;
        case 4: {
            const double frequency = 900.0 + 200.0 * std::exp(-t / 0.02);
            v = std::exp(-t / 0.012) * (std::cos(woodPhase) + 0.4 * std::cos(twoPi * 2750.0 * t));
            // The pitch glides from 1100 towards 900 Hz, so the phase is summed step by step;
            // frequency * t would apply each new frequency to the whole time already passed.
            woodPhase += twoPi * frequency / sampleRate;
            break;
        }
        }
        out[i] = float(v);
    }
    finish(out, 0.9);
    return out;
}

std::vector<float> pluckedString(std::uint8_t key, double sampleRate, double seconds) {
    const double frequency = 440.0 * std::pow(2.0, (double(key) - 69.0) / 12.0);
    // The loop's delay: the line, half a frame of the averaging filter and
    // the fraction in an all-pass.
    const double period = sampleRate / frequency - 0.5;
    auto length = std::size_t(std::floor(period));
    double fraction = period - double(length);
    // A fraction near 0 would put the all-pass coefficient near 1, where its own ringing hardly
    // decays, so one frame moves from the line to the filter. Key 69 at 44100 Hz needs no such
    // move: the period is 99.73, giving 99 frames, fraction 0.73 and coefficient 0.16.
    if (fraction < 0.1 && length > 2) {
        --length;
        fraction += 1.0;
    }
    const double allpass = (1.0 - fraction) / (1.0 + fraction);
    // Sixty decibels down after about twice the sample's length.
    const double loss = std::pow(10.0, -3.0 / (2.0 * seconds * frequency));

    std::vector<double> line(length);
    Noise noise(0xc0ffee + key);
    double smooth = 0;
    for (double& v : line) {
        smooth = 0.6 * smooth + 0.4 * noise.next();
        v = smooth;
    }
    std::vector<float> out(std::size_t(seconds * sampleRate));
    std::size_t at = 0;
    double previous = 0, apIn = 0, apOut = 0;
    for (float& sample : out) {
        const double current = line[at];
        sample = float(current);
        const double averaged = 0.5 * (current + previous);
        previous = current;
        const double shifted = allpass * averaged + apIn - allpass * apOut;
        apIn = averaged;
        apOut = shifted;
        line[at] = shifted * loss;
        at = at + 1 == length ? 0 : at + 1;
    }
    finish(out, 0.8);
    return out;
}

SoundFontContent metronomeSoundFont() {
    SoundFontContent content;
    content.name = "Metronome";
    SoundFontInstrument instrument{"Metronome", {}};
    for (int i = 0; i < metronomeClickCount; ++i) {
        const auto key = std::uint8_t(firstMetronomeKey + i);
        content.samples.push_back({metronomeClickName(i), sixteenBitSamples(metronomeClick(i, 44100)), 44100, key});
        instrument.zones.push_back({key, key, std::uint16_t(i), -7973});
    }
    content.instruments.push_back(std::move(instrument));
    content.presets.push_back({"Metronome", 0, 0, 0});
    return content;
}

SoundFontContent pluckedGuitarSoundFont() {
    static const std::uint8_t roots[] = {40, 45, 50, 55, 59, 64, 69, 76, 83};
    SoundFontContent content;
    content.name = "Guitar";
    SoundFontInstrument instrument{"Plucked String", {}};
    const std::size_t count = std::size(roots);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t root = roots[i];
        content.samples.push_back({"Pluck " + std::to_string(root), sixteenBitSamples(pluckedString(root, 44100, 1.5)), 44100, root});
        // Neighbouring zones split the gap between ascending roots: 40 and 45 give a high key of
        // 42 and then a low key of 43, with no key missed or shared.
        const auto low = std::uint8_t(i == 0 ? 0 : (roots[i - 1] + root) / 2 + 1);
        const auto high = std::uint8_t(i + 1 == count ? 127 : (root + roots[i + 1]) / 2);
        instrument.zones.push_back({low, high, std::uint16_t(i), -2084});
    }
    content.instruments.push_back(std::move(instrument));
    content.presets.push_back({"Guitar", 0, 0, 0});
    return content;
}

}  // namespace TeskAudio
