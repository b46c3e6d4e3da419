#pragma once

// The beat and downbeat activation of a recording: a small convolutional network over
// the onset chain's mel bands that tells, for every frame, how likely a beat begins
// there, how likely that beat starts a bar, and how likely the song's beats are of
// three eighths (a compound meter). The beat it was taught is the one a
// musician counts: the quarter note in 2/4, 3/4 and 4/4, the dotted quarter in 6/8,
// 9/8 and 12/8. The state model of BeatStateModel.h turns the activation into beats and
// bars.
//
// Input (beatNetworkFeatures): the 40 bands in decibels at 250 frames a second, clipped to
// the recording's 80 dB below its peak and scaled to 0 … 1, and their rises from frame to
// frame; four frames pooled into one (the mean level, the sum of the rises), 62.5 frames
// a second, 80 values a frame.
//
// The network (weights in the library's resources, "BeatWeights", one weight file a
// layer, trained by tools/train_beat_network.py):
//   front: conv1 (3 × 3 over frames and bands, 2 → 16 channels: levels, rises), ELU,
//          largest of 3 bands; conv2 (3 × 3, 16 → 16), ELU, largest of 3 bands;
//          conv3 (over the 4 bands left, 16 → 16), ELU;
//   blocks: block0 … block8, each x + ELU(conv(x)) with a convolution of 5 frames,
//          16 → 16 channels, 2^i frames apart (about 33 s seen on either side);
//   head:  out (16 → 4 a frame): a soft-max over no beat, a beat, a downbeat, and a
//          logistic of a compound meter.
//
// The frames are computed in fixed runs, so the activation is the same on any number of
// processors.
//
// Threads: a network is immutable once loaded; any number of threads may run it at once.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "Platform/Error.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/SpectralSources.h"

namespace ZOLTMIR {

// Band frames pooled into one network frame.
inline constexpr std::int64_t beatNetworkPooling = 4;
inline constexpr std::int64_t beatNetworkBands = 40;
inline constexpr std::int64_t beatNetworkInputs = 2 * beatNetworkBands;
// Decibels: the span of the features' levels, 0 … 1 from 80 dB below the recording's peak.
inline constexpr float beatNetworkLevelRange = 80.0f;

// The network's input: `frames` rows of beatNetworkInputs values (the levels, then the
// rises), `frameRate` rows a second. Row g stands for the time
// (4 g + 1.5 - 4) / 250 s of the recording (the onset bands' frame i is centred on
// (i - 4) / 250 s).
struct BeatNetworkFeatures {
    Frequency frameRate;
    std::int64_t frames = 0;
    std::vector<float> values;
};

struct OnsetAnalysis {
    OnsetEnvelope onsets;
    BeatNetworkFeatures features;
};

// The time (seconds) a network frame stands for, fractional frames included.
double beatNetworkFrameTime(double frame);
// The network frame (fractional) that stands for a time: beatNetworkFrameTime's inverse.
double beatNetworkFrameAt(double seconds);

// The features of `frames` band frames (`bands` values each, decibels) whose largest value
// is `peak`; readFrames(first, into) copies frames first … into the span (false: not
// read). Runs of frames are pooled in parallel. None when a read failed.
std::optional<BeatNetworkFeatures> beatNetworkFeatures(
    std::int64_t frames, float peak, const std::function<bool(std::int64_t, std::span<float>)>& readFrames);

// Per network frame, the probabilities of a beat (a downbeat included), of a downbeat, and
// that the meter is compound.
struct BeatActivation {
    Frequency frameRate;
    std::vector<float> beat;
    std::vector<float> downbeat;
    std::vector<float> compound;
};

class BeatNetwork {
public:
    // Reads the weight files of `directory`; an error names the file that is missing or
    // does not have the layer's shape.
    static Platform::Result<std::shared_ptr<const BeatNetwork>> load(const std::filesystem::path& directory);
    // The library's own weights, loaded once; the error when they cannot be read.
    static Platform::Result<std::shared_ptr<const BeatNetwork>> shipped();
    static std::filesystem::path shippedDirectory();

    BeatActivation activation(const BeatNetworkFeatures& features) const;

    struct Layer {
        std::int64_t inputs = 0, outputs = 0, kernelFrames = 1, kernelBands = 1;
        // [output][kernel frame][kernel band][input], and one bias an output.
        std::vector<float> weights, biases;
    };
    static constexpr int blockCount = 9;
    static constexpr std::int64_t channels = 16;

    explicit BeatNetwork(std::vector<Layer> layers) : _layers(std::move(layers)) {}

private:
    // conv1, conv2, conv3, block0 … block8, out.
    std::vector<Layer> _layers;
};

}  // namespace ZOLTMIR
