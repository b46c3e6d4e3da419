#pragma once

// Fractional-octave frequency points and the resampling of a linear spectrum onto
// them, for the isolation panel's spectrum display.
//
// With fraction x the points are f(m) = 1000 * 2^(m x) Hz, for m = -(M - 1) ... P in
// ascending order: P is the smallest m >= 1 with f(m) at or above half the sample
// rate, M the smallest m >= 1 with f(-m) at or below 10 Hz. The arithmetic is in
// single precision. For x = 1/12: 44 100 Hz gives P = 54, M = 80, 134 points (10.43 Hz
// to 22 627 Hz, element 79 at 1000 Hz); 48 000 Hz gives 136 points.
//
// Pure functions: any thread.

#include <cstdint>

// The number of points, or 0 when the fraction is not positive or the points would
// be more than ZFractionalOctaveSmoothingMaximumLength; writes P and M when given
// pointers (0 and 0 for no points).
inline constexpr std::uint32_t ZFractionalOctaveSmoothingMaximumLength = 1 << 16;
std::uint32_t ZFractionalOctaveSmoothingDataLength(std::uint32_t sampleRate, std::int32_t* positiveCount,
                                                   std::int32_t* negativeCount, float fraction);

// Fills `table` with the points' frequencies in hertz. Returns `length`, or 0 (and
// writes nothing) when the table is missing or `length` is not the number of points.
std::uint32_t ZFractionalOctaveSmoothingGetFrequencyTable(std::uint32_t sampleRate, float* table, std::uint32_t length,
                                                          float fraction);

// Resamples a spectrum of `sourceLength` bins covering 0 Hz to half the sample rate
// onto the points: point k takes the bin nearest its frequency (round half to even of
// f * sourceLength / (rate / 2)), the last bin for points beyond it; values are
// copied, not averaged. Returns `length`, or 0 (and writes nothing) when a pointer is
// missing, the source is empty or `length` is not the number of points.
std::uint32_t ZFractionalOctaveSmoothingGetSmoothedData(std::uint32_t sampleRate, const float* source,
                                                        std::uint32_t sourceLength, float* destination,
                                                        std::uint32_t length, float fraction);
