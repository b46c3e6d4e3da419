#pragma once

// The mel filter bank: triangles equally spaced on the Slaney mel scale (linear below
// 1000 Hz, logarithmic above), each of unit area, that fold an FFT magnitude spectrum
// into mel bands.

#include <cstdint>
#include <optional>

#include "ZOLTMusicInformationRetrieval/Vectors/Matrix.h"

namespace ZOLTMIR {

// The Slaney mel scale in double precision.
double hertzToMel(double hertz);
double melToHertz(double mel);

// A matrix of `bands` rows and fftSize / 2 columns; column i stands for FFT bin i at
// i / fftSize x sampleRate (the Nyquist bin has no column). Each triangle runs from
// the mel point below its centre to the one above, scaled about its centre by
// `width`, with weight 2 / (its width in hertz) at the top. No maximum frequency means
// half the sample rate. fftSize and bands are not negative.
Matrix<float> fft2melMatrix(std::int64_t fftSize, std::int64_t bands, double sampleRate, double width = 1.0,
                            double minFrequency = 0.0, std::optional<double> maxFrequency = std::nullopt);

}  // namespace ZOLTMIR
