#pragma once

// A linear-chain conditional random field over L labels and F features per frame: it
// picks the most probable label for every frame of a sequence at once.
//
// Parameters: transitions A (L × L; A[i][j] scores label j following label i), emission
// weights W (F × L) and biases c (L), start scores π and end scores τ (L each). A frame x
// scores label l with e[l] = c[l] + Σ_f x[f]·W[f][l]; a labelling y of T frames scores
// π[y₀] + Σ_t e_t[y_t] + Σ_{t≥1} A[y_{t−1}][y_t] + τ[y_{T−1}]
// (docs/decisions/0131-crf-transition-orientation.md). Training uses the same model.
//
// The flat parameter vector (the optimiser's view) is A (row-major), c, W (row-major), π, τ.
//
// Threads: decoding only reads and may run on several threads at once, but not at the
// same time as updateWeights or loadWeights.

#include <filesystem>
#include <memory>
#include <vector>

#include "Platform/Error.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/NNMatrix.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/RandomNumberGenerator.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Matrix.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

namespace ZOLTMIR {

class LinearChainCRF {
public:
    // Largest L·L + F·L + 3·L a weights file may ask for.
    static constexpr std::ptrdiff_t maximumParameterCount = std::ptrdiff_t(1) << 26;

    // From a LinearChainCRFWeights file: arrays shorter than their parameter leave the
    // rest 0; negative counts, longer arrays and sizes above the limit are refused.
    static Platform::Result<std::shared_ptr<LinearChainCRF>> make(const std::filesystem::path& weightsFile);
    // For training: A and W uniform in [0, 0.001] (A first, row-major), c, π, τ zero.
    LinearChainCRF(std::ptrdiff_t labelCount, std::ptrdiff_t featureCount, AnyRandomNumberGenerator& rng);

    std::ptrdiff_t labelCount() const { return labelCount_; }
    std::ptrdiff_t featureCount() const { return featureCount_; }
    const Matrix<float>& A() const { return A_; }
    const Matrix<float>& W() const { return W_; }
    const Vector<float>& c() const { return c_; }
    const Vector<float>& pi() const { return pi_; }
    const Vector<float>& tau() const { return tau_; }
    float lambda() const { return lambda_; }
    void setLambda(float lambda) { lambda_ = lambda; }

    // x: T frames of F features (rows). Answers T × L: row n is 1 at the label of frame n.
    // Ties go to the lowest label. T = 0 gives no rows.
    Matrix<float> viterbiDecode(const Matrix<float>& x) const;

    std::ptrdiff_t parametersCount() const;
    Vector<float> flattenedParameters() const;
    void updateWeights(const Vector<float>& parameters);

    // Training. An example is T ≥ 1 frames of F features (rows of x) with one-hot labels
    // (T rows of L). The loss of an example is its negative log-likelihood divided by T;
    // its gradient (flat layout) is that of the undivided negative log-likelihood. The
    // batch sums its examples (in example order, so the sum is the same from run to run;
    // the examples run in parallel) and, when λ > 0, adds λ·Σθ² to the loss and 2λθ to the
    // gradient. An empty batch, unequal counts or shapes that do not fit are errors.
    struct LossAndGradient {
        float loss = 0.0f;
        Vector<float> gradient;
    };
    Platform::Result<LossAndGradient> calculateLossAndGradientForBatch(
        const std::vector<Matrix<float>>& sequences, const std::vector<Matrix<float>>& sequenceLabels) const;
    // The summed per-frame losses without regularisation; 0 for an empty batch.
    Platform::Result<float> calculateLossForBatch(const std::vector<Matrix<float>>& sequences,
                                                  const std::vector<Matrix<float>>& sequenceLabels) const;

    // The file "crf.dat" of a directory. Loading keeps the model's sizes: a file of other
    // counts or with longer arrays is refused and the model stays as it was.
    Platform::Status saveWeights(const std::filesystem::path& directory) const;
    Platform::Status loadWeights(const std::filesystem::path& directory);
    // Five pictures A<step>.tiff, W<step>.tiff, c<step>.tiff, π<step>.tiff, τ<step>.tiff.
    Platform::Status saveWeightsVisualization(const std::filesystem::path& directory, std::ptrdiff_t step) const;

    LinearChainCRF(std::ptrdiff_t labelCount, std::ptrdiff_t featureCount);

private:
    std::ptrdiff_t labelCount_, featureCount_;
    Matrix<float> A_, W_;
    Vector<float> c_, pi_, tau_;
    float lambda_ = 0.0001f;
};

// Raw floats between a vector and the start of a device vector's buffer (which must hold
// at least as many); an upload announces the buffer's whole length as modified.
void uploadVector(const Vector<float>& values, NNVector& to);
void downloadVector(const NNVector& from, Vector<float>& into);

}  // namespace ZOLTMIR
