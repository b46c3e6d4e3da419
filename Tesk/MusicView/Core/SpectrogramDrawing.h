#pragma once

// The spectrogram's drawing geometry: the zoom curve between the user's zoom
// (0 the whole song, 1 the closest) and the scale (points per skipLength frames),
// frames to points and back at a scale, and notes to rows of 8 points and back.
// Every lane of the music view places things through these, by way of the
// viewport (MusicViewport.h), which adds clamping and rounding.
//
// Pure functions: any thread.

#include <cstdint>

#include "ZOLTMusicInformationRetrieval/Spectrogram/Spectrogram.h"

namespace TeskMusicView {

// An sRGB colour with alpha, components 0 to 1.
struct RGBAColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
    friend bool operator==(const RGBAColor&, const RGBAColor&) = default;
};

namespace SpectrogramDrawing {

inline constexpr double octaveHeight = 96.0;
inline constexpr double noteHeight() { return octaveHeight / 12.0; }

// Fill colours of spectrogram selections: a dark blue and white, both half opaque.
RGBAColor spectrogramFillColor();
RGBAColor selectedSpectrogramFillColor();

// The scale for zoom z with maximum M: (1 - 1/M) z^3 + 1/M.
double zoomLevelForZoom(double zoom, double maxZoom);
// Its inverse: cbrt(1 / (1 - 1/M)) x cbrt(s - 1/M), signs kept; not finite for M = 1.
double zoomForZoomLevel(double zoomLevel, double maxZoom);

// Frames and points at zoom z (the curve above gives the scale s; one point is
// skipLength / s frames).
double fractionalSampleFromPoint(const ZOLTMIR::Spectrogram& spectrogram, double point, double maxZoom, double zoom);
double pointFromFractionalSample(const ZOLTMIR::Spectrogram& spectrogram, double sample, double maxZoom, double zoom);
// The ceiling of the fractional frame, kept to the 64-bit range.
// Values within a billionth of a whole number count as that number, so that the
// rounding error of the zoom curve never moves an exact frame or point by one.
std::int64_t sampleFromPoint(const ZOLTMIR::Spectrogram& spectrogram, double point, double maxZoom, double zoom);
double pointFromSample(const ZOLTMIR::Spectrogram& spectrogram, std::int64_t sample, double maxZoom, double zoom);

// A value within a billionth (relative) of a whole number, as that number.
double snappedToWhole(double value);

// Rows: y = 8 (note - startNote + round(shift)), the shift rounded half to even in
// single precision; the reverse clamps the row to the spectrogram's notes.
double pointFromNote(const ZOLTMIR::Spectrogram& spectrogram, std::int32_t note, double pitchShift);
std::int32_t noteFromPoint(const ZOLTMIR::Spectrogram& spectrogram, double point, double pitchShift);
// The same without clamping, with a display offset in semitones added.
std::int32_t noteFromPoint(const ZOLTMIR::Spectrogram& spectrogram, double point, double noteDisplayOffset,
                           double pitchShift);

}  // namespace SpectrogramDrawing
}  // namespace TeskMusicView
