#include "ZOLTMusicInformationRetrieval/Statistics/ViterbiPath.h"

#include <cmath>

#include "Platform/Assert.h"

namespace ZOLTMIR {

namespace {

// The first largest value and its index; NaNs are passed over (index 0 when all are).
struct Best {
    double value;
    std::int64_t index;
};
Best firstMaximum(const double* values, std::int64_t n) {
    Best best{values[0], 0};
    for (std::int64_t i = 1; i < n; ++i) {
        if (values[i] > best.value || (std::isnan(best.value) && !std::isnan(values[i]))) best = {values[i], i};
    }
    return best;
}

}  // namespace

std::vector<std::int64_t> viterbiPath(const Vector<double>& priors, const Matrix<double>& transitions,
                                      const Matrix<double>& observations, bool logProbabilities) {
    const std::int64_t frames = observations.rows();
    if (frames < 1) return {};
    const std::int64_t n = priors.count();
    PLATFORM_ASSERT(n >= 1 && observations.columns() >= n && transitions.columns() >= n);
    const auto combine = [logProbabilities](double a, double b) { return logProbabilities ? a + b : a * b; };

    const double* observed = observations.storage().buffer().data();
    const double* moves = transitions.storage().buffer().data();
    const std::int64_t observationStride = observations.columns(), moveStride = transitions.columns();

    std::vector<double> previous(std::size_t(n), 0.0), current(std::size_t(n), 0.0), candidates(std::size_t(n), 0.0);
    std::vector<std::int64_t> backPointers(std::size_t(frames * n), 0);
    for (std::int64_t j = 0; j < n; ++j) previous[std::size_t(j)] = combine(observed[j], priors[j]);

    for (std::int64_t t = 1; t < frames; ++t) {
        const double* row = observed + t * observationStride;
        for (std::int64_t j = 0; j < n; ++j) {
            const double* entering = moves + j * moveStride;
            for (std::int64_t i = 0; i < n; ++i)
                candidates[std::size_t(i)] = combine(previous[std::size_t(i)], entering[i]);
            const Best best = firstMaximum(candidates.data(), n);
            current[std::size_t(j)] = combine(best.value, row[j]);
            backPointers[std::size_t(t * n + j)] = best.index;
        }
        previous.swap(current);
    }

    std::vector<std::int64_t> path(std::size_t(frames), 0);
    path[std::size_t(frames - 1)] = firstMaximum(previous.data(), n).index;
    for (std::int64_t t = frames - 2; t >= 0; --t)
        path[std::size_t(t)] = backPointers[std::size_t((t + 1) * n + path[std::size_t(t + 1)])];
    return path;
}

}  // namespace ZOLTMIR
