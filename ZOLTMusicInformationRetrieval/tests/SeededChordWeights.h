#pragma once

// Weights and input frames of the structured chord network drawn from a seeded generator
// that the fixture script (data/chords/make_structured_chord_fixture.py) computes alike:
// every weight set has its own stream, started from FNV-1a(name) xor seed and advanced
// by splitmix64; a value is (2u − 1) × scale with u the top 24 bits of the output.
// Convolution and head weights are scaled by 1/√fan-in, biases by 0.1; batch
// normalisation takes γ = 1 + 0.2v, β = 0.1v, μ = 0.1v, σ² = 1 + 0.25v.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MachineLearning/GRUMatrixInferenceLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/RNNWeights.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightMessages.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Matrix.h"

namespace chordtest {

class SeededValues {
public:
    SeededValues(std::string_view name, std::uint64_t seed) : state_(fnv1a(name) ^ seed) {}

    float next(float scale) {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        const float v = float(double(z >> 40) * 0x1p-24 * 2.0 - 1.0);
        return v * scale;
    }
    std::vector<float> next(std::size_t count, float scale) {
        std::vector<float> values(count);
        for (float& v : values) v = next(scale);
        return values;
    }

private:
    static std::uint64_t fnv1a(std::string_view text) {
        std::uint64_t hash = 0xcbf29ce484222325ull;
        for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ull;
        return hash;
    }
    std::uint64_t state_;
};

inline float fanInScale(std::ptrdiff_t fanIn) {
    return 1.0f / std::sqrt(float(fanIn));
}

inline void writeConvolution(const std::filesystem::path& directory, const std::string& name, std::uint64_t seed,
                             int kernelWidth, int kernelHeight, int inputs, int outputs) {
    SeededValues values(name, seed);
    ZOLTMIR::ConvolutionNodeWeights m;
    m.inputFeatureChannels = inputs;
    m.kernelWidth = kernelWidth;
    m.kernelHeight = kernelHeight;
    m.outputFeatureChannels = outputs;
    m.weights = values.next(std::size_t(kernelWidth * kernelHeight * inputs * outputs),
                            fanInScale(kernelWidth * kernelHeight * inputs));
    m.biases = values.next(std::size_t(outputs), 0.1f);
    (void)ZOLTMIR::writeMessageFile(ZOLTMIR::weightFile(directory, name), m);
}

inline void writeBatchNormalization(const std::filesystem::path& directory, const std::string& name, std::uint64_t seed,
                                    int channels) {
    SeededValues values(name, seed);
    ZOLTMIR::BatchNormalizationNodeWeights m;
    m.featureChannels = channels;
    for (int c = 0; c < channels; ++c) m.gamma.push_back(1.0f + values.next(0.2f));
    m.beta = values.next(std::size_t(channels), 0.1f);
    m.mean = values.next(std::size_t(channels), 0.1f);
    for (int c = 0; c < channels; ++c) m.variance.push_back(1.0f + values.next(0.25f));
    (void)ZOLTMIR::writeMessageFile(ZOLTMIR::weightFile(directory, name), m);
}

inline void writeGRU(const std::filesystem::path& directory, const std::string& name, std::uint64_t seed, int inputs,
                     int hidden) {
    for (const char* direction : {"_f", "_b"})
        for (const auto& gate : ZOLTMIR::GRUMatrixInferenceLayer::gateSuffixes()) {
            const std::string set = name + direction + gate;
            const int in = gate.ends_with("Input") ? inputs : hidden;
            SeededValues values(set, seed);
            const auto weights = values.next(std::size_t(in * hidden), fanInScale(in));
            const auto biases = values.next(std::size_t(hidden), 0.1f);
            (void)ZOLTMIR::writeRawFloats(ZOLTMIR::RNNWeights::weightsURL(set, directory), weights);
            (void)ZOLTMIR::writeRawFloats(ZOLTMIR::RNNWeights::biasesURL(set, directory), biases);
        }
}

// The recurrent front end (bn1 … gru2bn) for `bins` constant-Q bins.
inline void writeFrontEnd(const std::filesystem::path& directory, std::uint64_t seed, int bins = 216) {
    writeBatchNormalization(directory, "bn1", seed, 1);
    writeConvolution(directory, "conv1", seed, 5, 5, 1, 1);
    writeBatchNormalization(directory, "conv1bn", seed, 1);
    writeConvolution(directory, "conv2", seed, bins, 1, 1, 72);
    writeBatchNormalization(directory, "conv2bn", seed, 72);
    writeGRU(directory, "gru1", seed, 72, 128);
    writeBatchNormalization(directory, "gru1bn", seed, 256);
    writeGRU(directory, "gru2", seed, 256, 128);
    writeBatchNormalization(directory, "gru2bn", seed, 256);
}

// The heads of the structured output graph.
inline void writeHeads(const std::filesystem::path& directory, std::uint64_t seed, int labelCount = 170) {
    writeConvolution(directory, "root", seed, 1, 1, 256, 13);
    writeConvolution(directory, "pitchClass", seed, 1, 1, 256, 24);
    writeConvolution(directory, "bass", seed, 1, 1, 256, 13);
    writeConvolution(directory, "chord", seed, 1, 1, 312, labelCount);
}

inline void writeStructuredChordWeights(const std::filesystem::path& directory, std::uint64_t seed,
                                        int labelCount = 170, int bins = 216) {
    writeFrontEnd(directory, seed, bins);
    writeHeads(directory, seed, labelCount);
}

// The frame-wise classifier's blocks conv1 … conv<blocks> with their normalisations, in
// the shapes of its layer plan (the last block has `labelCount` outputs).
inline void writeFramewiseClassifier(const std::filesystem::path& directory, std::uint64_t seed, int labelCount,
                                     int blocks = 8) {
    struct Block {
        int inputs, kernelWidth, kernelHeight, outputs;
    };
    const Block plan[8] = {{1, 3, 3, 32},  {32, 3, 3, 32}, {32, 3, 3, 32},   {32, 3, 3, 32},
                           {32, 3, 3, 64}, {64, 3, 3, 64}, {64, 12, 9, 128}, {128, 1, 1, labelCount}};
    for (int k = 1; k <= blocks; ++k) {
        const Block& b = plan[k - 1];
        const std::string name = "conv" + std::to_string(k);
        writeConvolution(directory, name, seed, b.kernelWidth, b.kernelHeight, b.inputs, b.outputs);
        writeBatchNormalization(directory, name + "norm", seed, b.outputs);
    }
}

// frames × bins input values of scale 10 from the stream "frames".
inline ZOLTMIR::Matrix<float> seededFrames(std::uint64_t seed, std::ptrdiff_t frames, std::ptrdiff_t bins = 216) {
    SeededValues values("frames", seed);
    const auto v = values.next(std::size_t(frames * bins), 10.0f);
    return ZOLTMIR::Matrix<float>(v.data(), frames, bins);
}

}  // namespace chordtest
