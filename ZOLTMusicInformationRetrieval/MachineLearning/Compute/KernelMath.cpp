/*
 * Evaluates activation functions, the GRU blend and the soft-max on plain float arrays. Sigmoid,
 * tanh, the exponentials and the soft-max all rest on one branch-free polynomial for e^x, so its
 * clamped range shapes their results at the extremes. The activations and the GRU blend overwrite
 * their input, while the soft-max writes to an output array and uses it as its working space.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/KernelMath.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/internal/VectorClones.h"

namespace ZOLTMIR {

namespace {

inline float expPolynomial(float x) {
    // e^x = 2^n · e^r with r = x − n·ln 2, |r| ≤ ln 2 / 2.
    // Written so that NaN becomes -87 too: the cast to an integer below is only
    // defined for values in range.
    x = x > -87.0f ? x : -87.0f;
    x = x < 88.0f ? x : 88.0f;
    // Round to the nearest integer by adding and taking away 1.5 · 2^23 (no branches, so
    // the loops vectorise); exact for |x · log2 e| < 2^22.
    const float n = (x * 1.44269504088896341f + 12582912.0f) - 12582912.0f;
    // ln 2 is subtracted in two parts. The first, 355/512, has so few bits that its product with n
    // is exact, and the second adds back the small remainder, so r keeps its precision when n is
    // large.
    float r = x - n * 0.693359375f;
    r = r - n * -2.12194440e-4f;
    // Horner steps for (e^r − 1 − r) / r², which the line for y turns back into e^r. For x = 1, n
    // is 1 and r about 0.30685, so y is about 1.35914 and doubling it gives 2.71828.
    float p = 1.9875691500e-4f;
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    const float y = p * r * r + r + 1.0f;
    // The clamps keep n between −126 and 127, so the biased exponent stays within 1 to 254 and the
    // scale factor is a normal, finite float.
    const std::int32_t e = static_cast<std::int32_t>(n) + 127;
    return y * std::bit_cast<float>(e << 23);
}

inline float sigmoid(float x) {
    // Large inputs saturate without overflow: at x = 100 the exponential is held at e^−87, which
    // vanishes beside 1, and the result is exactly 1.
    return 1.0f / (1.0f + expPolynomial(-x));
}
inline float hyperbolicTangent(float x) {
    // Uses tanh x = 2 / (1 + e^(−2x)) − 1, which costs a single exponential per value.
    return 2.0f / (1.0f + expPolynomial(-2.0f * x)) - 1.0f;
}

TESK_VECTOR_CLONES void sigmoidLoop(float* v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) v[i] = sigmoid(v[i]);
}
TESK_VECTOR_CLONES void tanhLoop(float* v, std::size_t n, float a, float b) {
    for (std::size_t i = 0; i < n; ++i) v[i] = a * hyperbolicTangent(b * v[i]);
}
TESK_VECTOR_CLONES void reluLoop(float* v, std::size_t n, float a) {
    for (std::size_t i = 0; i < n; ++i) v[i] = v[i] >= 0.0f ? v[i] : a * v[i];
}
TESK_VECTOR_CLONES void linearLoop(float* v, std::size_t n, float a, float b) {
    for (std::size_t i = 0; i < n; ++i) v[i] = a * v[i] + b;
}
TESK_VECTOR_CLONES void expLoop(float* v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) v[i] = expPolynomial(v[i]);
}

}  // namespace

void applyNeuron(const NNNeuronDescriptor& neuron, float* v, std::size_t n) {
    const float a = neuron.a, b = neuron.b;
    switch (neuron.neuronType) {
        case NeuronType::none:
            return;
        case NeuronType::reLU:
            reluLoop(v, n, a);
            return;
        case NeuronType::linear:
            linearLoop(v, n, a, b);
            return;
        case NeuronType::sigmoid:
            sigmoidLoop(v, n);
            return;
        case NeuronType::tanH:
            tanhLoop(v, n, a, b);
            return;
        case NeuronType::hardSigmoid:
            for (std::size_t i = 0; i < n; ++i) v[i] = std::min(std::max(a * v[i] + b, 0.0f), 1.0f);
            return;
        case NeuronType::absolute:
            for (std::size_t i = 0; i < n; ++i) v[i] = std::fabs(v[i]);
            return;
        case NeuronType::softPlus:
            // log1p keeps small results that adding 1 first would round away: for b·x = −20, e^−20
            // is about 2e-9 and 1 + 2e-9 is just 1 in a float. expm1 in the eLU case does the same
            // for inputs near zero.
            for (std::size_t i = 0; i < n; ++i) v[i] = a * std::log1p(std::exp(b * v[i]));
            return;
        case NeuronType::softSign:
            for (std::size_t i = 0; i < n; ++i) v[i] = v[i] / (1.0f + std::fabs(v[i]));
            return;
        case NeuronType::eLU:
            for (std::size_t i = 0; i < n; ++i) v[i] = v[i] >= 0.0f ? v[i] : a * std::expm1(v[i]);
            return;
    }
    PLATFORM_FATAL("unknown neuron type");
}

void applyNeuron(const NNNeuronDescriptor& neuron, float* values, std::size_t pixels, std::size_t channels,
                 std::size_t stride) {
    if (neuron.neuronType == NeuronType::none) return;
    // Packed pixels form one run and need a single call. Otherwise the gaps must stay untouched: 2
    // pixels of 3 channels at stride 4 change values 0–2 and 4–6, but not 3 and 7.
    if (stride == channels) {
        applyNeuron(neuron, values, pixels * channels);
        return;
    }
    for (std::size_t p = 0; p < pixels; ++p) applyNeuron(neuron, values + p * stride, channels);
}

void exponentials(float* values, std::size_t count) {
    expLoop(values, count);
}

// h is both the previous state and the result; z near 1 keeps the old state, z near 0 takes the
// candidate c. A pnorm of 1 gets its own loop without pow. For pnorm = 2 and z = 0.6, c is
// weighted by √(1 − 0.36) = 0.8. The max stops a z slightly above 1 from giving pow a negative
// base, which would yield NaN for a fractional exponent.
TESK_VECTOR_CLONES void gruBlend(float* h, const float* z, const float* c, std::size_t n, float pnorm) {
    if (pnorm == 1.0f) {
        for (std::size_t i = 0; i < n; ++i) h[i] = z[i] * h[i] + (1.0f - z[i]) * c[i];
        return;
    }
    for (std::size_t i = 0; i < n; ++i)
        h[i] = z[i] * h[i] + std::pow(std::max(1.0f - std::pow(z[i], pnorm), 0.0f), 1.0f / pnorm) * c[i];
}

// Needs at least one channel, because in[0] seeds the maximum. Input and output may be the same
// array if the strides match, as each input value is last read just before its slot is written.
void softMax(const float* input, float* output, std::size_t pixels, std::size_t channels, std::size_t inputStride,
             std::size_t outputStride) {
    for (std::size_t p = 0; p < pixels; ++p) {
        const float* in = input + p * inputStride;
        float* out = output + p * outputStride;
        float largest = in[0];
        for (std::size_t c = 1; c < channels; ++c) largest = std::max(largest, in[c]);
        // Subtracting the maximum makes the largest exponent 0, so for finite inputs nothing
        // overflows and the sum is at least 1. Inputs (1000, 1000) become (0, 0), then (1, 1),
        // then (0.5, 0.5).
        for (std::size_t c = 0; c < channels; ++c) out[c] = in[c] - largest;
        expLoop(out, channels);
        float sum = 0.0f;
        for (std::size_t c = 0; c < channels; ++c) sum += out[c];
        const float scale = 1.0f / sum;
        for (std::size_t c = 0; c < channels; ++c) out[c] *= scale;
    }
}

}  // namespace ZOLTMIR
