#pragma once

// The most likely sequence of hidden states of a hidden Markov model.

#include <cstdint>
#include <vector>

#include "ZOLTMusicInformationRetrieval/Vectors/Matrix.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

namespace ZOLTMIR {

// One state index (0 ..< N) per frame, for N = priors.count() states and T frames:
//   priors        N start scores;
//   transitions   N × N, destination first: row j, column i scores the move from state
//                 i (previous frame) to state j (this frame); rows are read with the
//                 matrix's column count as stride;
//   observations  T × N: row t, column j scores state j at frame t;
//   logProbabilities  true: the scores are logarithms and add along a path; false:
//                 they are probabilities and multiply (nothing is rescaled, so a long
//                 sequence can underflow to ties).
// Ties go to the lowest state index, in the forward pass and at the last frame; a score
// that is not a number never wins. No frames give an empty path. Shapes are the
// caller's to keep. Reentrant.
std::vector<std::int64_t> viterbiPath(const Vector<double>& priors, const Matrix<double>& transitions,
                                      const Matrix<double>& observations, bool logProbabilities);
// The same path from single-precision observations, each read as a double.
std::vector<std::int64_t> viterbiPath(const Vector<double>& priors, const Matrix<double>& transitions,
                                      const Matrix<float>& observations, bool logProbabilities);

}  // namespace ZOLTMIR
