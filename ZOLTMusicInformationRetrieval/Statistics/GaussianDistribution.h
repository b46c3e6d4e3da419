#pragma once

// Multivariate normal distributions and weighted mixtures of them, evaluated as natural
// log-likelihoods of feature vectors, in single or double precision.
//
// A distribution keeps its mean, the inverse of its covariance and the logarithm of the
// covariance's determinant, both computed once when it is made; an evaluation is then
// one subtraction, one matrix-vector product and one dot product. A workspace holds the
// scratch of one evaluation so that repeated evaluations do not allocate.
//
// make() refuses a covariance that is not a finite, symmetric, positive definite n × n
// matrix (one with a Cholesky factor); the plain constructor takes the matrix as it is,
// and a singular one then gives log-likelihoods that are not numbers.
//
// Threads: distributions and mixtures are immutable and may be evaluated from several
// threads at once, each evaluation with its own workspace.

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "Platform/Assert.h"
#include "Platform/Error.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Matrix.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

namespace ZOLTMIR {

inline constexpr const char* GaussianDistributionErrorDomain = "ZOLTMIR.GaussianDistributionError";
enum class GaussianDistributionError : std::int64_t {
    // The covariance is not n × n for a mean of n values, or n is 0.
    invalidShape = 1,
    // A value of the mean or the covariance is not a finite number.
    notFinite = 2,
    // The covariance is not symmetric.
    notSymmetric = 3,
    // The covariance has no Cholesky factor (it is singular or not positive definite).
    notPositiveDefinite = 4,
};

// Scratch for one evaluation of a distribution of n values: x - μ, and (x - μ)' Σ⁻¹.
template <class T>
struct GaussianDistributionWorkspace {
    Vector<T> xMuT;
    Matrix<T> xMuTSigma;

    explicit GaussianDistributionWorkspace(std::ptrdiff_t count)
        : xMuT(Vector<T>::zeros(count)), xMuTSigma(Matrix<T>::zeros(1, count)) {}
};

template <class T>
class GaussianDistribution {
public:
    // The covariance as it is: its inverse (NaN everywhere when it has none) and the
    // logarithm of its determinant.
    GaussianDistribution(Vector<T> mean, const Matrix<T>& covariance);
    // The same, or an error for a covariance that is not a finite, symmetric, positive
    // definite matrix of the mean's size.
    static Platform::Result<GaussianDistribution> make(Vector<T> mean, const Matrix<T>& covariance);

    const Vector<T>& mean() const { return _mean; }
    const Matrix<T>& covariance_inv() const { return _covarianceInverse; }
    T log_determinant() const { return _logDeterminant; }
    std::ptrdiff_t dimension() const { return _mean.count(); }

    // -0.5 (ln det Σ + (x - μ)' Σ⁻¹ (x - μ) + n ln 2π) for x of n values. The workspace
    // (made for n) holds x - μ and (x - μ)' Σ⁻¹ afterwards.
    template <VectorProtocol V>
        requires std::same_as<typename V::Element, T>
    T logLikelihood(const V& x, GaussianDistributionWorkspace<T>& workspace) const {
        const std::ptrdiff_t n = _mean.count();
        PLATFORM_ASSERT(x.count() >= n && workspace.xMuT.count() == n && workspace.xMuTSigma.columns() == n);
        workspace.xMuT.withUnsafeMutableBufferPointer([&](std::span<T> d) {
            x.withUnsafeBufferPointer([&](std::span<const T> values) {
                const T* mu = _mean.storage().buffer().data();
                for (std::ptrdiff_t i = 0; i < n; ++i) d[std::size_t(i)] = values[std::size_t(i)] - mu[i];
            });
        });
        const T distance = vecMatrixVec(workspace.xMuT, _covarianceInverse, workspace.xMuT, workspace.xMuTSigma);
        return T(-0.5) * ((_logDeterminant + distance) + T(n) * logTwoPi);
    }
    template <VectorProtocol V>
        requires std::same_as<typename V::Element, T>
    T logLikelihood(const V& x) const {
        GaussianDistributionWorkspace<T> workspace(_mean.count());
        return logLikelihood(x, workspace);
    }
    // The density: exp(logLikelihood(x)).
    template <VectorProtocol V>
        requires std::same_as<typename V::Element, T>
    T fit(const V& x) const {
        return std::exp(logLikelihood(x));
    }

private:
    static constexpr T logTwoPi = T(1.8378770664093453);

    Vector<T> _mean;
    Matrix<T> _covarianceInverse;
    T _logDeterminant;
};

template <class T>
class GaussianMixtureModel {
public:
    // Weights are plain (not logarithmic), used as given (not normalised); there are at
    // least as many as components, extra ones are ignored.
    GaussianMixtureModel(std::vector<GaussianDistribution<T>> components, std::vector<T> weights)
        : _dist(std::move(components)), _weights(std::move(weights)) {
        PLATFORM_ASSERT(_weights.size() >= _dist.size());
    }
    // One component per pair of mean and covariance (as many as the shorter list has).
    GaussianMixtureModel(const std::vector<Vector<T>>& mean, const std::vector<Matrix<T>>& covariance,
                         std::vector<T> weights)
        : GaussianMixtureModel(components(mean, covariance), std::move(weights)) {}

    const std::vector<GaussianDistribution<T>>& dist() const { return _dist; }
    const std::vector<T>& weights() const { return _weights; }

    // ln Σ w_k exp(component k's log-likelihood), summed with the largest term taken
    // out first, so that terms far below 1 do not vanish: -∞ only when every weight is 0
    // (or there is no component), NaN when a term is NaN.
    template <VectorProtocol V>
        requires std::same_as<typename V::Element, T>
    T logLikelihood(const V& x, GaussianDistributionWorkspace<T>& workspace) const {
        constexpr T infinity = std::numeric_limits<T>::infinity();
        T largest = -infinity;
        T sum = 0;
        for (std::size_t k = 0; k < _dist.size(); ++k) {
            const T term = std::log(_weights[k]) + _dist[k].logLikelihood(x, workspace);
            if (std::isnan(term)) return term;
            if (term == -infinity) continue;
            if (term > largest) {
                sum = (largest == -infinity ? T(0) : sum * std::exp(largest - term)) + T(1);
                largest = term;
            } else {
                sum += std::exp(term - largest);
            }
        }
        if (largest == -infinity || largest == infinity) return largest;
        return largest + std::log(sum);
    }
    template <VectorProtocol V>
        requires std::same_as<typename V::Element, T>
    T logLikelihood(const V& x) const {
        GaussianDistributionWorkspace<T> workspace(x.count());
        return logLikelihood(x, workspace);
    }

private:
    static std::vector<GaussianDistribution<T>> components(const std::vector<Vector<T>>& mean,
                                                           const std::vector<Matrix<T>>& covariance) {
        std::vector<GaussianDistribution<T>> result;
        for (std::size_t k = 0; k < std::min(mean.size(), covariance.size()); ++k)
            result.emplace_back(mean[k], covariance[k]);
        return result;
    }

    std::vector<GaussianDistribution<T>> _dist;
    std::vector<T> _weights;
};

extern template class GaussianDistribution<float>;
extern template class GaussianDistribution<double>;

}  // namespace ZOLTMIR
