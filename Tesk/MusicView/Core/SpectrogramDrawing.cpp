/*
 * Converts between frames and points along the time axis and between notes and points along the
 * pitch axis. Time conversions in both directions divide or multiply by the same frames-per-point
 * figure, which comes from the cubic zoom curve, so they undo each other up to rounding. Pitch
 * conversions share one rounding of the shift, so a drawn row and a row looked up by point agree.
 */
#include "Tesk/MusicView/Core/SpectrogramDrawing.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace TeskMusicView::SpectrogramDrawing {

RGBAColor spectrogramFillColor() {
    static const RGBAColor color{42.0 / 255.0, 77.0 / 255.0, 114.0 / 255.0, 0.5};
    return color;
}

RGBAColor selectedSpectrogramFillColor() {
    static const RGBAColor color{1.0, 1.0, 1.0, 0.5};
    return color;
}

// With a maximum of 4, zoom 0 gives 0.25, zoom 0.5 gives 0.125 x 0.75 + 0.25 = 0.34375, and zoom 1
// gives 1.
double zoomLevelForZoom(double zoom, double maxZoom) {
    const double inverse = 1.0 / maxZoom;
    return zoom * zoom * zoom / (1.0 / (1.0 - inverse)) + inverse;
}

double zoomForZoomLevel(double zoomLevel, double maxZoom) {
    const double inverse = 1.0 / maxZoom;
    return std::cbrt(1.0 / (1.0 - inverse)) * std::cbrt(zoomLevel - inverse);
}

namespace {

double framesPerPoint(const ZOLTMIR::Spectrogram& spectrogram, double maxZoom, double zoom) {
    return double(spectrogram.skipLength()) / zoomLevelForZoom(zoom, maxZoom);
}

// Single-precision round half to even, as the rows are counted.
float roundedShift(double shift) { return std::nearbyint(float(shift)); }

}  // namespace

double fractionalSampleFromPoint(const ZOLTMIR::Spectrogram& spectrogram, double point, double maxZoom, double zoom) {
    return point * framesPerPoint(spectrogram, maxZoom, zoom);
}

double pointFromFractionalSample(const ZOLTMIR::Spectrogram& spectrogram, double sample, double maxZoom, double zoom) {
    return sample / framesPerPoint(spectrogram, maxZoom, zoom);
}

// The tolerance is relative above 1 and a fixed 1e-9 below it, so values near zero can still snap.
double snappedToWhole(double value) {
    const double whole = std::round(value);
    return std::fabs(value - whole) <= 1e-9 * std::max(1.0, std::fabs(value)) ? whole : value;
}

// Snapping has to come before the ceiling: 3.0000000001 becomes 3 here, where the ceiling alone
// would give 4.
std::int64_t sampleFromPoint(const ZOLTMIR::Spectrogram& spectrogram, double point, double maxZoom, double zoom) {
    const double frame = std::ceil(snappedToWhole(fractionalSampleFromPoint(spectrogram, point, maxZoom, zoom)));
    if (std::isnan(frame)) return 0;
    // Just under 2^63, about 9.22e18, so that infinities and huge values still fit the integer;
    // converting them unclamped would be undefined, as it would for the NaN handled above.
    constexpr double limit = 9.2e18;
    return std::int64_t(std::clamp(frame, -limit, limit));
}

double pointFromSample(const ZOLTMIR::Spectrogram& spectrogram, std::int64_t sample, double maxZoom, double zoom) {
    return double(sample) / framesPerPoint(spectrogram, maxZoom, zoom);
}

double pointFromNote(const ZOLTMIR::Spectrogram& spectrogram, std::int32_t note, double pitchShift) {
    const float row = float(note - std::int32_t(spectrogram.startNote())) + roundedShift(pitchShift);
    return noteHeight() * double(row);
}

// The row is clamped before the shift is taken off, so a shift can carry the returned note outside
// the spectrogram's range. With start note 10 and shift 1.5, which rounds to 2, point 112 is row
// 14 and note 22.
std::int32_t noteFromPoint(const ZOLTMIR::Spectrogram& spectrogram, double point, double pitchShift) {
    const auto start = std::int32_t(spectrogram.startNote());
    const auto top = std::max(0, std::int32_t(spectrogram.endNote()) - start);
    const float quotient = std::floor(float(point) / float(noteHeight()));
    const float row = std::isnan(quotient) ? 0.0f : std::clamp(quotient, 0.0f, float(top));
    return std::int32_t(float(start) + row - roundedShift(pitchShift));
}

std::int32_t noteFromPoint(const ZOLTMIR::Spectrogram& spectrogram, double point, double noteDisplayOffset,
                           double pitchShift) {
    const double nh = noteHeight();
    // The point is first brought down to its row, then the offset is added: point 20 with offset
    // 1.5 gives (16 + 12) / 8 = 3.5, so row 3.
    const double row = std::floor((nh * std::floor(point / nh) + (octaveHeight / 12.0) * noteDisplayOffset) / nh);
    return std::int32_t(double(spectrogram.startNote()) - double(roundedShift(pitchShift)) + row);
}

}  // namespace TeskMusicView::SpectrogramDrawing
