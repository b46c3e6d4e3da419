#pragma once

// Neuron (activation) functions and the element loops of the kernels. The exponential is
// a Cephes-style polynomial (about one unit in the last place over the range that
// matters) that the compiler can vectorise, unlike the library's expf.

#include <cstddef>
#include <cstdint>

namespace ZOLTMIR {

// Activation types (values as on the GPU platform).
enum class NeuronType : unsigned {
    none = 0,
    reLU = 1,
    linear = 2,
    sigmoid = 3,
    hardSigmoid = 4,
    tanH = 5,
    absolute = 6,
    softPlus = 7,
    softSign = 8,
    eLU = 9,
};

// f(x) by type: none x; reLU x ≥ 0 ? x : a·x; linear a·x + b; sigmoid 1 / (1 + e^−x);
// hardSigmoid clamp(a·x + b, 0, 1); tanH a·tanh(b·x); absolute |x|; softPlus
// a·log(1 + e^(b·x)); softSign x / (1 + |x|); eLU x ≥ 0 ? x : a·(e^x − 1).
struct NNNeuronDescriptor {
    NeuronType neuronType = NeuronType::none;
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;

    static NNNeuronDescriptor make(NeuronType type, float a = 0.0f, float b = 0.0f, float c = 0.0f) {
        return {type, a, b, c};
    }
    friend bool operator==(const NNNeuronDescriptor&, const NNNeuronDescriptor&) = default;
};

// Whether the neuron leaves every value as it is (none, or linear with a = 1, b = 0).
inline bool isIdentity(const NNNeuronDescriptor& neuron) {
    return neuron.neuronType == NeuronType::none ||
           (neuron.neuronType == NeuronType::linear && neuron.a == 1.0f && neuron.b == 0.0f);
}

// Applies the neuron to `count` values in place.
void applyNeuron(const NNNeuronDescriptor& neuron, float* values, std::size_t count);
// Applies it to the first `channels` values of `pixels` pixels `stride` values apart.
void applyNeuron(const NNNeuronDescriptor& neuron, float* values, std::size_t pixels, std::size_t channels,
                 std::size_t stride);

// e^x for every value, in place.
void exponentials(float* values, std::size_t count);

// One step of the GRU cell on n units: h = z·h + g(z)·c with g(z) = 1 − z (p = 1) or
// (1 − z^p)^(1/p); z, c already activated.
void gruBlend(float* h, const float* z, const float* c, std::size_t n, float pnorm);

// The soft-max over `channels` values at each of `pixels` pixels `stride` values apart.
void softMax(const float* input, float* output, std::size_t pixels, std::size_t channels, std::size_t inputStride,
             std::size_t outputStride);

}  // namespace ZOLTMIR
