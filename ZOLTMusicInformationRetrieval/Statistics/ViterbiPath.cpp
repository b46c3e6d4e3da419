#include "ZOLTMusicInformationRetrieval/Statistics/ViterbiPath.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/internal/VectorClones.h"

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

using Double4 = double __attribute__((vector_size(32)));
using Index4 = std::int64_t __attribute__((vector_size(32)));
// Destination states taken at once: four vectors of four, so that the four chains of
// comparisons overlap.
constexpr std::int64_t kLanes = 4;
constexpr std::int64_t kGroup = 4 * kLanes;

// The first candidate of four destinations, their first best.
template <bool logProbabilities>
__attribute__((always_inline)) inline void begin(Double4& best, const double* entering, double previous) {
    std::memcpy(&best, entering, sizeof best);
    best = logProbabilities ? previous + best : previous * best;
}

// One candidate of four destinations: it takes their best where it is larger, or
// where their best is not a number and it is one (firstMaximum's rule).
template <bool logProbabilities>
__attribute__((always_inline)) inline void meet(Double4& best, Index4& index, const double* entering, double previous,
                                                std::int64_t i) {
    Double4 candidate;
    std::memcpy(&candidate, entering, sizeof candidate);
    candidate = logProbabilities ? previous + candidate : previous * candidate;
    const Index4 wins = (candidate > best) | ((best != best) & (candidate == candidate));
    best = wins ? candidate : best;
    index = wins ? Index4{} + i : index;
}

// For each destination state j, the first best of combine(previous[i], entering(j)[i])
// over i = 0 ..< n, as firstMaximum finds it: the candidates of each state are the
// same values, met in the same order, so the state gets the same best and the same
// index. `moves` holds the transitions source first (row i, column j), `width`
// columns, a whole number of groups.
template <bool logProbabilities>
TESK_VECTOR_CLONES void bestEntries(const double* previous, const double* moves, std::int64_t n, std::int64_t width,
                                    double* bestValues, std::int64_t* bestIndices) {
    for (std::int64_t j = 0; j < width; j += kGroup) {
        // Candidate 0 is each state's first best.
        Double4 best0, best1, best2, best3;
        begin<logProbabilities>(best0, moves + j, previous[0]);
        begin<logProbabilities>(best1, moves + j + kLanes, previous[0]);
        begin<logProbabilities>(best2, moves + j + 2 * kLanes, previous[0]);
        begin<logProbabilities>(best3, moves + j + 3 * kLanes, previous[0]);
        Index4 index0 = {}, index1 = {}, index2 = {}, index3 = {};
        for (std::int64_t i = 1; i < n; ++i) {
            const double* entering = moves + i * width + j;
            meet<logProbabilities>(best0, index0, entering, previous[i], i);
            meet<logProbabilities>(best1, index1, entering + kLanes, previous[i], i);
            meet<logProbabilities>(best2, index2, entering + 2 * kLanes, previous[i], i);
            meet<logProbabilities>(best3, index3, entering + 3 * kLanes, previous[i], i);
        }
        std::memcpy(bestValues + j, &best0, sizeof best0);
        std::memcpy(bestValues + j + kLanes, &best1, sizeof best1);
        std::memcpy(bestValues + j + 2 * kLanes, &best2, sizeof best2);
        std::memcpy(bestValues + j + 3 * kLanes, &best3, sizeof best3);
        std::memcpy(bestIndices + j, &index0, sizeof index0);
        std::memcpy(bestIndices + j + kLanes, &index1, sizeof index1);
        std::memcpy(bestIndices + j + 2 * kLanes, &index2, sizeof index2);
        std::memcpy(bestIndices + j + 3 * kLanes, &index3, sizeof index3);
    }
}

// Observations of any floating type, each widened to double as it is read: the same
// sums as on a widened copy, without the copy.
template <class Observation, bool logProbabilities>
std::vector<std::int64_t> path(const Vector<double>& priors, const Matrix<double>& transitions,
                               const Matrix<Observation>& observations) {
    const std::int64_t frames = observations.rows();
    if (frames < 1) return {};
    const std::int64_t n = priors.count();
    PLATFORM_ASSERT(n >= 1 && observations.columns() >= n && transitions.columns() >= n);
    const auto combine = [](double a, double b) { return logProbabilities ? a + b : a * b; };

    const Observation* observed = observations.storage().buffer().data();
    const double* moves = transitions.storage().buffer().data();
    const std::int64_t observationStride = observations.columns(), moveStride = transitions.columns();

    // The transitions source first, the destinations padded to whole groups (the
    // padding's states are computed and never read).
    const std::int64_t width = (n + kGroup - 1) / kGroup * kGroup;
    std::vector<double> leaving(std::size_t(n * width), 0.0);
    for (std::int64_t j = 0; j < n; ++j) {
        for (std::int64_t i = 0; i < n; ++i) leaving[std::size_t(i * width + j)] = moves[j * moveStride + i];
    }

    std::vector<double> previous(std::size_t(n), 0.0), best(std::size_t(width), 0.0);
    std::vector<std::int64_t> bestIndex(std::size_t(width), 0);
    // 32-bit pointers: a long song has millions of frames, each with a pointer per state.
    PLATFORM_ASSERT(n <= std::numeric_limits<std::int32_t>::max());
    std::vector<std::int32_t> backPointers(std::size_t(frames * n), 0);
    for (std::int64_t j = 0; j < n; ++j) previous[std::size_t(j)] = combine(double(observed[j]), priors[j]);

    for (std::int64_t t = 1; t < frames; ++t) {
        const Observation* row = observed + t * observationStride;
        bestEntries<logProbabilities>(previous.data(), leaving.data(), n, width, best.data(), bestIndex.data());
        for (std::int64_t j = 0; j < n; ++j) {
            previous[std::size_t(j)] = combine(best[std::size_t(j)], double(row[j]));
            backPointers[std::size_t(t * n + j)] = std::int32_t(bestIndex[std::size_t(j)]);
        }
    }

    std::vector<std::int64_t> states(std::size_t(frames), 0);
    states[std::size_t(frames - 1)] = firstMaximum(previous.data(), n).index;
    for (std::int64_t t = frames - 2; t >= 0; --t)
        states[std::size_t(t)] = backPointers[std::size_t((t + 1) * n + states[std::size_t(t + 1)])];
    return states;
}

template <class Observation>
std::vector<std::int64_t> path(const Vector<double>& priors, const Matrix<double>& transitions,
                               const Matrix<Observation>& observations, bool logProbabilities) {
    return logProbabilities ? path<Observation, true>(priors, transitions, observations)
                            : path<Observation, false>(priors, transitions, observations);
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
