/*
 * Builds a distribution from a mean and a covariance, working out the inverse and the log
 * determinant once so that evaluations only read them. The constructor accepts the matrix
 * unchecked and lets unusable input surface as NaN or infinity. The factory runs its checks from
 * shape to values to symmetry to factorisation, each relying on the ones before, and only then
 * calls that constructor.
 */
#include "ZOLTMusicInformationRetrieval/Statistics/GaussianDistribution.h"

#include <algorithm>

namespace ZOLTMIR {

namespace {

// ln det of the covariance: from its Cholesky factor when it has one (2 Σ ln Lᵢᵢ, which
// neither underflows nor loses the sign), else from the LU determinant.
template <class T>
T logDeterminant(const Matrix<T>& covariance) {
    // For variances 4 and 9 without correlation the factor's diagonal is 2 and 3, giving 2 (ln 2 +
    // ln 3) = ln 36.
    if (const auto l = covariance.choleskyFactor()) {
        T sum = 0;
        for (std::ptrdiff_t i = 0; i < l->rows(); ++i) sum += std::log((*l)(i, i));
        return T(2) * sum;
    }
    return std::log(covariance.determinant());
}

template <class T>
Matrix<T> inverseOrNaN(const Matrix<T>& covariance) {
    if (auto inverse = covariance.inverse()) return *inverse;
    return Matrix<T>(covariance.rows(), covariance.columns(), std::numeric_limits<T>::quiet_NaN());
}

Platform::Error error(GaussianDistributionError code, std::string description) {
    return Platform::Error(GaussianDistributionErrorDomain, std::int64_t(code), std::move(description));
}

}  // namespace

template <class T>
GaussianDistribution<T>::GaussianDistribution(Vector<T> mean, const Matrix<T>& covariance)
    : _mean(std::move(mean)),
      _covarianceInverse(inverseOrNaN(covariance)),
      _logDeterminant(logDeterminant(covariance)) {}

template <class T>
Platform::Result<GaussianDistribution<T>> GaussianDistribution<T>::make(Vector<T> mean, const Matrix<T>& covariance) {
    const std::ptrdiff_t n = mean.count();
    if (n == 0 || covariance.rows() != n || covariance.columns() != n) {
        return error(GaussianDistributionError::invalidShape,
                     "A covariance of " + std::to_string(covariance.rows()) + " × " +
                         std::to_string(covariance.columns()) + " does not fit a mean of " + std::to_string(n) +
                         " values.");
    }
    const auto finite = [](const auto& values) {
        return std::all_of(values.begin(), values.end(), [](T v) { return std::isfinite(v); });
    };
    const Vector<T> covarianceValues = covariance.flattened();
    // Must precede the symmetry test: a comparison with NaN is false, so a NaN entry would pass
    // there as symmetric.
    if (!finite(mean) || !finite(covarianceValues)) {
        return error(GaussianDistributionError::notFinite, "The distribution holds a value that is not a number.");
    }
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        for (std::ptrdiff_t j = 0; j < i; ++j) {
            const T a = covariance(i, j), b = covariance(j, i);
            // The tolerance follows the two variances: with 4 and 9 the scale is 6, so mirrored
            // entries may differ by 6e-6. A zero variance makes it 0, and then they must be equal.
            const T scale = std::sqrt(std::abs(covariance(i, i) * covariance(j, j)));
            if (std::abs(a - b) > T(1e-6) * scale) {
                return error(GaussianDistributionError::notSymmetric,
                             "The covariance is not symmetric at row " + std::to_string(i) + ", column " +
                                 std::to_string(j) + ".");
            }
        }
    }
    if (!covariance.choleskyFactor() || !covariance.inverse()) {
        return error(GaussianDistributionError::notPositiveDefinite,
                     "The covariance is singular or not positive definite.");
    }
    return GaussianDistribution(std::move(mean), covariance);
}

// The header declares these two instantiations extern, so the members defined here exist for float
// and double only.
template class GaussianDistribution<float>;
template class GaussianDistribution<double>;

}  // namespace ZOLTMIR
