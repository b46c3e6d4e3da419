/*
 * Keeps the parameters of a linear-chain CRF, finds the best label sequence for a matrix of frame
 * features, and moves the parameters to and from files, flat vectors and pictures. A scores
 * label-to-label steps, W and c turn features into per-frame label scores, and pi and tau score
 * the first and last label. Files may hold arrays shorter than their parameters but not longer,
 * which is checked before any copying. The flat form has its own fixed order, A, c, W, pi, tau,
 * which the writing and the reading side must share.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/LinearChainCRF.h"

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/CommandQueue.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/SpectralImage.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightMessages.h"
#include "ZOLTMusicInformationRetrieval/Vectors/MatrixBLAS.h"

namespace ZOLTMIR {

namespace {

// Copies the array into the start of the parameter's storage.
template <class Parameter>
void fill(Parameter& parameter, const std::vector<float>& values) {
    // An empty array may have a null data pointer, which memcpy must not be given. The copy itself
    // checks no length, so callers must ensure that the values fit; elements beyond them keep what
    // they held.
    if (values.empty()) return;
    parameter.withUnsafeMutableBufferPointer(
        [&](std::span<float> storage) { std::memcpy(storage.data(), values.data(), values.size() * sizeof(float)); });
}

// Returns an independent copy in storage order, so the parameter may change afterwards without
// affecting it.
template <class Parameter>
std::vector<float> elements(const Parameter& parameter) {
    return parameter.withUnsafeBufferPointer(
        [](std::span<const float> storage) { return std::vector<float>(storage.begin(), storage.end()); });
}

Platform::Error refuse(const std::filesystem::path& file, const std::string& why) {
    return machineLearningError(MachineLearningErrorCode::malformedFile, "\"" + file.string() + "\": " + why);
}

// The arrays must not be longer than their parameters.
Platform::Status checkArrays(const LinearChainCRFWeights& m, std::ptrdiff_t L, std::ptrdiff_t F,
                             const std::filesystem::path& file) {
    const std::size_t l = std::size_t(L), f = std::size_t(F);
    // With 3 labels and 10 features the limits are 9 values for A, 30 for W and 3 for each vector.
    // Shorter arrays pass, since fill can place them at the start.
    if (m.A.size() > l * l || m.W.size() > f * l || m.c.size() > l || m.pi.size() > l || m.tau.size() > l)
        return refuse(file, "an array holds more values than its parameter.");
    return {};
}

}  // namespace

LinearChainCRF::LinearChainCRF(std::ptrdiff_t labelCount, std::ptrdiff_t featureCount)
    : labelCount_(labelCount),
      featureCount_(featureCount),
      A_(Matrix<float>::zeros(labelCount, labelCount)),
      W_(Matrix<float>::zeros(featureCount, labelCount)),
      c_(Vector<float>::zeros(labelCount)),
      pi_(Vector<float>::zeros(labelCount)),
      tau_(Vector<float>::zeros(labelCount)) {
    PLATFORM_ASSERT(labelCount >= 0 && featureCount >= 0);
}

// Only A and W get small random values; c, pi and tau stay zero from the delegated constructor. A
// is drawn before W, so swapping them would change the model a given generator state produces.
LinearChainCRF::LinearChainCRF(std::ptrdiff_t labelCount, std::ptrdiff_t featureCount, AnyRandomNumberGenerator& rng)
    : LinearChainCRF(labelCount, featureCount) {
    for (Matrix<float>* m : {&A_, &W_})
        m->withUnsafeMutableBufferPointer([&](std::span<float> values) {
            for (float& v : values) v = rng.uniform(0.0f, 0.001f);
        });
}

Platform::Result<std::shared_ptr<LinearChainCRF>> LinearChainCRF::make(const std::filesystem::path& weightsFile) {
    auto message = readMessageFile<LinearChainCRFWeights>(weightsFile);
    if (!message) return message.error();
    const std::ptrdiff_t L = message->labelCount, F = message->featureCount;
    // Must precede the size sum, which converts both counts to unsigned.
    if (L < 0 || F < 0) return refuse(weightsFile, "the label and feature counts must not be negative.");
    // Bounds the model before any matrix is allocated from counts a file supplied. For counts of
    // at most 31 bits each product stays below 2^62, so the sum cannot wrap around 64 bits.
    if (std::uint64_t(L) * std::uint64_t(L) + std::uint64_t(F) * std::uint64_t(L) + 3 * std::uint64_t(L) >
        std::uint64_t(maximumParameterCount))
        return machineLearningError(MachineLearningErrorCode::sizeLimit,
                                    "\"" + weightsFile.string() + "\": the model is larger than a CRF may be.");
    // Has to come before the fill calls, which copy without looking at the size of the storage.
    if (auto status = checkArrays(*message, L, F, weightsFile); !status) return status.error();
    auto crf = std::make_shared<LinearChainCRF>(L, F);
    fill(crf->A_, message->A);
    fill(crf->W_, message->W);
    fill(crf->c_, message->c);
    fill(crf->pi_, message->pi);
    fill(crf->tau_, message->tau);
    return crf;
}

// Viterbi decoding: x has one row per frame, and the result has one row per frame with a single 1
// at the chosen label. Scores are added and never normalised, because only their order decides the
// path.
Matrix<float> LinearChainCRF::viterbiDecode(const Matrix<float>& x) const {
    PLATFORM_ASSERT(x.columns() == featureCount_);
    const std::ptrdiff_t T = x.rows(), L = labelCount_;
    Matrix<float> result = Matrix<float>::zeros(T, L);
    // The code below reads frame 0 and label 0 unconditionally, so both sizes must be at least 1
    // from here on.
    if (T == 0 || L == 0) return result;

    // Emission scores of every frame: x · W + c.
    std::vector<float> emissions(std::size_t(T * L));
    x.withUnsafeBufferPointer([&](std::span<const float> xs) {
        W_.withUnsafeBufferPointer([&](std::span<const float> ws) {
            matrixProduct(xs.data(), ws.data(), emissions.data(), T, L, featureCount_);
        });
    });
    const std::vector<float> a = elements(A_), c = elements(c_), pi = elements(pi_), tau = elements(tau_);
    for (std::ptrdiff_t t = 0; t < T; ++t)
        for (std::ptrdiff_t l = 0; l < L; ++l) emissions[std::size_t(t * L + l)] += c[std::size_t(l)];

    // delta[l] is the best score of a path that ends in label l at the current frame. The next
    // frame's scores gather in best, because every delta is still needed as a predecessor until
    // all labels are done.
    std::vector<float> delta(static_cast<std::size_t>(L)), best(static_cast<std::size_t>(L));
    // Entry t × L + j names the label at frame t − 1 on the best path that reaches label j at
    // frame t. The row of frame 0 is never read.
    std::vector<std::int32_t> backpointers(std::size_t(T * L), 0);
    // The first frame has no predecessor, so pi takes the place of a transition score.
    for (std::ptrdiff_t l = 0; l < L; ++l) delta[std::size_t(l)] = pi[std::size_t(l)] + emissions[std::size_t(l)];
    for (std::ptrdiff_t t = 1; t < T; ++t) {
        std::int32_t* back = backpointers.data() + t * L;
        // Starts with label 0 as the predecessor, using the first row of A. The zeros in
        // backpointers already name that label, so nothing has to be stored here.
        for (std::ptrdiff_t j = 0; j < L; ++j) best[std::size_t(j)] = delta[0] + a[std::size_t(j)];
        // Taking the predecessor in the outer loop walks A row by row, where A[i][j] scores the
        // step from label i to label j. With delta 1, 2 and rows (2, 0) and (0, 0.5), label 0 gets
        // max(3, 2) = 3 from label 0, and label 1 gets max(1, 2.5) = 2.5 from label 1.
        for (std::ptrdiff_t i = 1; i < L; ++i) {
            const float d = delta[std::size_t(i)];
            const float* row = a.data() + i * L;
            for (std::ptrdiff_t j = 0; j < L; ++j) {
                const float candidate = d + row[j];
                // The strict comparison keeps the lower-numbered predecessor on a tie, which makes
                // the result repeatable.
                if (candidate > best[std::size_t(j)]) {
                    best[std::size_t(j)] = candidate;
                    back[j] = std::int32_t(i);
                }
            }
        }
        const float* e = emissions.data() + t * L;
        // The frame's own score is the same for every predecessor, so it can be added once after
        // the maximum is known.
        for (std::ptrdiff_t j = 0; j < L; ++j) delta[std::size_t(j)] = best[std::size_t(j)] + e[j];
    }
    // tau enters only here, where the last label is chosen; a tie again goes to the lower label.
    std::ptrdiff_t label = 0;
    float top = delta[0] + tau[0];
    for (std::ptrdiff_t l = 1; l < L; ++l) {
        const float score = delta[std::size_t(l)] + tau[std::size_t(l)];
        if (score > top) {
            top = score;
            label = l;
        }
    }
    result.withUnsafeMutableBufferPointer([&](std::span<float> out) {
        // Walks from the last frame to the first, because each backpointer leads one frame back.
        // The current label must be marked before it is replaced: with 2 labels and final label 1
        // at frame 2, element 5 is set and backpointer 5 then gives the label of frame 1.
        for (std::ptrdiff_t t = T - 1; t >= 0; --t) {
            out[std::size_t(t * L + label)] = 1.0f;
            if (t > 0) label = backpointers[std::size_t(t * L + label)];
        }
    });
    return result;
}

// The length of the flat parameter vector. For 3 labels and 10 features it is 9 + 3 + 30 + 3 + 3 =
// 48.
std::ptrdiff_t LinearChainCRF::parametersCount() const {
    const std::ptrdiff_t L = labelCount_, F = featureCount_;
    return L * L + L + F * L + L + L;
}

Vector<float> LinearChainCRF::flattenedParameters() const {
    std::vector<float> flat;
    flat.reserve(std::size_t(parametersCount()));
    // This order is what updateWeights expects, and it differs from the order of the members, with
    // c before W. A change here needs the same change there.
    for (const auto& part : {elements(A_), elements(c_), elements(W_), elements(pi_), elements(tau_)})
        flat.insert(flat.end(), part.begin(), part.end());
    return Vector<float>(flat);
}

// The inverse of flattenedParameters. The length must match exactly, since the pointer simply
// advances through the vector with no further check.
void LinearChainCRF::updateWeights(const Vector<float>& parameters) {
    PLATFORM_ASSERT(parameters.count() == parametersCount());
    const std::size_t L = std::size_t(labelCount_), F = std::size_t(featureCount_);
    parameters.withUnsafeBufferPointer([&](std::span<const float> p) {
        const float* at = p.data();
        auto take = [&](auto& parameter, std::size_t count) {
            fill(parameter, std::vector<float>(at, at + count));
            at += count;
        };
        // Each call starts where the previous one ended. With 3 labels and 10 features, A begins
        // at 0, c at 9, W at 12, pi at 42 and tau at 45.
        take(A_, L * L);
        take(c_, L);
        take(W_, F * L);
        take(pi_, L);
        take(tau_, L);
    });
}

Platform::Status LinearChainCRF::saveWeights(const std::filesystem::path& directory) const {
    // Stops the program on a count too large for the message, because a truncated count would no
    // longer match the arrays saved with it.
    auto count32 = [](std::ptrdiff_t value) {
        if (value > std::numeric_limits<std::int32_t>::max()) PLATFORM_FATAL("CRF size does not fit a 32-bit integer");
        return std::int32_t(value);
    };
    LinearChainCRFWeights message;
    message.labelCount = count32(labelCount_);
    message.featureCount = count32(featureCount_);
    message.A = elements(A_);
    message.W = elements(W_);
    message.c = elements(c_);
    message.pi = elements(pi_);
    message.tau = elements(tau_);
    // The name is fixed, so a directory holds one CRF, and loadWeights looks for the same name.
    return writeMessageFile(weightFile(directory, "crf"), message);
}

// Loads into an existing model, whose sizes cannot change. Every check comes before the first
// fill, so a refused file leaves the parameters untouched.
Platform::Status LinearChainCRF::loadWeights(const std::filesystem::path& directory) {
    const auto file = weightFile(directory, "crf");
    auto message = readMessageFile<LinearChainCRFWeights>(file);
    if (!message) return message.error();
    if (message->labelCount != labelCount_ || message->featureCount != featureCount_)
        return refuse(file, "it is a CRF of " + std::to_string(message->labelCount) + " labels and " +
                                std::to_string(message->featureCount) + " features, not of " +
                                std::to_string(labelCount_) + " and " + std::to_string(featureCount_) + ".");
    if (auto status = checkArrays(*message, labelCount_, featureCount_, file); !status) return status;
    fill(A_, message->A);
    fill(W_, message->W);
    fill(c_, message->c);
    fill(pi_, message->pi);
    fill(tau_, message->tau);
    return {};
}

// Writes one picture per parameter with the step number in its name, such as A12.tiff for step 12,
// so pictures of different steps can lie side by side.
Platform::Status LinearChainCRF::saveWeightsVisualization(const std::filesystem::path& directory,
                                                          std::ptrdiff_t step) const {
    struct Picture {
        const char* name;
        std::ptrdiff_t width, height;
        std::vector<float> values;
    };
    const std::ptrdiff_t L = labelCount_, F = featureCount_;
    // Widths count labels throughout, so W with 3 labels and 10 features becomes a picture 3 wide
    // and 10 high, matching its storage by rows.
    const Picture pictures[] = {{"A", L, L, elements(A_)},
                                {"W", L, F, elements(W_)},
                                {"c", L, 1, elements(c_)},
                                {"\u03c0", L, 1, elements(pi_)},
                                {"\u03c4", L, 1, elements(tau_)}};
    for (const auto& picture : pictures) {
        auto image = MachineLearning::SpectralImage::make(double(picture.width), double(picture.height));
        if (!image) continue;  // an empty parameter has no picture
        // The height goes before the width here, the reverse of the order in make above.
        image->draw(picture.values.data(), std::ptrdiff_t(picture.values.size()), picture.height, picture.width);
        const auto file = directory / (std::string(picture.name) + std::to_string(step) + ".tiff");
        // The first failed write ends the method; pictures written before it stay in the
        // directory.
        if (auto status = image->writeTIFF(file); !status) return status;
    }
    return {};
}

// The target may be longer than the values; its remaining elements are not written.
void uploadVector(const Vector<float>& values, NNVector& to) {
    PLATFORM_ASSERT(to.length() >= values.count());
    values.withUnsafeBufferPointer([&](std::span<const float> v) {
        if (!v.empty()) std::memcpy(to.elements(), v.data(), v.size() * sizeof(float));
    });
    // Must follow the copy, as it announces the processor's changes to the device. It covers the
    // whole underlying buffer, not only the elements just written.
    to.data()->didModifyRange(0, to.data()->length());
}

// The length of into decides how many leading elements are read. Nothing is synchronised here, so
// the device's results must already be visible to the processor when this is called.
void downloadVector(const NNVector& from, Vector<float>& into) {
    PLATFORM_ASSERT(from.length() >= into.count());
    into.withUnsafeMutableBufferPointer([&](std::span<float> v) {
        if (!v.empty()) std::memcpy(v.data(), from.elements(), v.size() * sizeof(float));
    });
}

}  // namespace ZOLTMIR
