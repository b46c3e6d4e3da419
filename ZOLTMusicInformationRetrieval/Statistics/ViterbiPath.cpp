#include "ZOLTMusicInformationRetrieval/Statistics/ViterbiPath.h"

#include <cmath>
#include <limits>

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

// Observations of any floating type, each widened to double as it is read: the same
// sums as on a widened copy, without the copy.
template <class Observation>
std::vector<std::int64_t> path(const Vector<double>& priors, const Matrix<double>& transitions,
                               const Matrix<Observation>& observations, bool logProbabilities) {
    const std::int64_t frames = observations.rows();
    if (frames < 1) return {};
    const std::int64_t n = priors.count();
    PLATFORM_ASSERT(n >= 1 && observations.columns() >= n && transitions.columns() >= n);
    const auto combine = [logProbabilities](double a, double b) { return logProbabilities ? a + b : a * b; };

    const Observation* observed = observations.storage().buffer().data();
    const double* moves = transitions.storage().buffer().data();
    const std::int64_t observationStride = observations.columns(), moveStride = transitions.columns();

    std::vector<double> previous(std::size_t(n), 0.0), current(std::size_t(n), 0.0), candidates(std::size_t(n), 0.0);
    // 32-bit pointers: a long song has millions of frames, each with a pointer per state.
    PLATFORM_ASSERT(n <= std::numeric_limits<std::int32_t>::max());
    std::vector<std::int32_t> backPointers(std::size_t(frames * n), 0);
    for (std::int64_t j = 0; j < n; ++j) previous[std::size_t(j)] = combine(double(observed[j]), priors[j]);

    for (std::int64_t t = 1; t < frames; ++t) {
        const Observation* row = observed + t * observationStride;
        for (std::int64_t j = 0; j < n; ++j) {
            const double* entering = moves + j * moveStride;
            for (std::int64_t i = 0; i < n; ++i)
                candidates[std::size_t(i)] = combine(previous[std::size_t(i)], entering[i]);
            const Best best = firstMaximum(candidates.data(), n);
            current[std::size_t(j)] = combine(best.value, double(row[j]));
            backPointers[std::size_t(t * n + j)] = std::int32_t(best.index);
        }
        previous.swap(current);
    }

    std::vector<std::int64_t> states(std::size_t(frames), 0);
    states[std::size_t(frames - 1)] = firstMaximum(previous.data(), n).index;
    for (std::int64_t t = frames - 2; t >= 0; --t)
        states[std::size_t(t)] = backPointers[std::size_t((t + 1) * n + states[std::size_t(t + 1)])];
    return states;
}

}  // namespace

std::vector<std::int64_t> viterbiPath(const Vector<double>& priors, const Matrix<double>& transitions,
                                      const Matrix<double>& observations, bool logProbabilities) {
    return path(priors, transitions, observations, logProbabilities);
}

std::vector<std::int64_t> viterbiPath(const Vector<double>& priors, const Matrix<double>& transitions,
                                      const Matrix<float>& observations, bool logProbabilities) {
    return path(priors, transitions, observations, logProbabilities);
}

}  // namespace ZOLTMIR
