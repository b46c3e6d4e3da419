#pragma once

// Spectrum operations on float vectors: linear values to decibels and back,
// smoothing of a magnitude spectrum over a fraction of an octave, resampling onto
// the octave grid 1000 x 2^(k f) Hz, and window functions (Hamming, Hanning and
// a tapered cosine, whole or as the falling half).
//
// Limits callers keep: f > 0 for the grid and the smoothing, a non-empty vector
// for the resampling, at least two values for the smoothing, a taper ratio of at
// most 1. Outside them the answers are as documented below, never a crash.
//
// Pure functions on the vector given: any thread, one writer per vector.

#include <cstdint>
#include <memory>

#include "ZOLTMath/ZOLTRealVector.h"

namespace TeskMusicView {

// In place.
namespace Decibels {

// v + FLT_MIN, then 20 log10 v (a zero becomes about -759 dB, not minus infinity).
void convertAbsToMagnitude(ZOLTMutableRealVector& vector);
// v + FLT_MIN, then 10 log10 v.
void convertAbsToPower(ZOLTMutableRealVector& vector);
void convertMagnitudeToAbs(ZOLTMutableRealVector& vector);
void convertPowerToAbs(ZOLTMutableRealVector& vector);

// Every bin becomes the mean of the bins within f octaves below and above it;
// bin 0 takes the value of bin 1. Fewer than two values are left as they are.
void smoothWithOctaveFraction(ZOLTMutableRealVector& vector, float fraction);

void applyHammingWindow(ZOLTMutableRealVector& vector);
void applyHalfHammingWindow(ZOLTMutableRealVector& vector);
void applyHanningWindow(ZOLTMutableRealVector& vector);
void applyHalfHanningWindow(ZOLTMutableRealVector& vector);
void applyBinghamWindow(ZOLTMutableRealVector& vector);
void applyHalfBinghamWindow(ZOLTMutableRealVector& vector);

// alpha - (1 - alpha) cos(2 pi i / (N - 1)); a single value is multiplied by 1.
void applyHWindow(ZOLTMutableRealVector& vector, float alpha);
// The falling second half of the same window over 2N values.
void applyHalfHWindow(ZOLTMutableRealVector& vector, float alpha);
// Cosine tapers over the first and last floor(r N / 2) values.
void applyBinghamWindow(ZOLTMutableRealVector& vector, float ratio);
// Only the falling taper, over the last floor(r N) values.
void applyHalfBinghamWindow(ZOLTMutableRealVector& vector, float ratio);

}  // namespace Decibels

// New vectors.
namespace Smoothing {

// The grid frequencies above 10 Hz up to the first at or above half the sample
// rate, ascending (f = 1 at 44100 Hz: 15.625, 31.25, ..., 16000, 32000). Empty
// when f is not positive.
std::shared_ptr<ZOLTMutableRealVector> tableForSmoothedPointsWithFraction(float fraction, std::uint32_t sampleRate);
// The vector's values at those frequencies (value i stands for i x (rate / 2) / N),
// the nearest bin each; empty for an empty vector.
std::shared_ptr<ZOLTMutableRealVector> smoothedPointsWithFraction(const ZOLTRealVector& vector, float fraction,
                                                                  std::uint32_t sampleRate);

}  // namespace Smoothing
}  // namespace TeskMusicView
