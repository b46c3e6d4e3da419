#pragma once

// Specmurt analysis: the deconvolution of a common harmonic pattern from a
// log-frequency spectrum, which leaves the fundamentals of the notes and suppresses
// their overtones. Used on constant-Q frames.

#include <cstdint>

#include "ZOLTMusicInformationRetrieval/Vectors/DFTSetup.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

namespace ZOLTMIR {

// The filtered copy of a spectrum y of N values at binsPerOctave bins per octave,
// with a real DFT set-up of length L >= N and iterationCount >= 2 passes (fewer stop
// the process with "Could not perform specmurt filtering"). Each pass divides the
// transform of y by that of the harmonic pattern (eight harmonics at
// floor(binsPerOctave x log2(n)) bins, weights n^-1.5 at first), gates the result
// softly at a fifth of its maximum and refits the weights of harmonics 2 ... 8 by
// least squares (against the deconvolution itself, on y's scale). The result is L times
// the last pass's deconvolution, with negatives clipped to 0; a least-squares system
// without a solution gives y itself, clipped (not scaled by L). Transform bins of the
// pattern that are 0 give 0.
Vector<float> specmurtAnalysisFilteredVector(const Vector<float>& y, std::int64_t binsPerOctave,
                                             const DFTSetup<float>& setup, std::int64_t iterationCount);

}  // namespace ZOLTMIR
