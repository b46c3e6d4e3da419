#pragma once

// The waveform scrubber's rules: where a touch lands as a fraction of the
// overview, the gesture reports to its delegate, the seek a fraction makes,
// the time labels, and the overview's geometry (slots, bars and the bands of
// the regions that tint them).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace TeskWindow {

class WaveformScrubberDelegate {
public:
    virtual ~WaveformScrubberDelegate() = default;
    virtual void waveformScrubberDidSeekToPosition(double fraction) = 0;
    virtual void waveformScrubberDidSeekToStart() = 0;
    virtual void waveformScrubberDidSeekToEnd() = 0;
    virtual void waveformScrubberDidScrubToPosition(double fraction) = 0;
    virtual void waveformScrubberDidBeginScrubbing() = 0;
    virtual void waveformScrubberDidEndScrubbing() = 0;
};

// The overview's horizontal extent, in the scrubber's coordinates.
struct OverviewSpan {
    double minX = 0;
    double width = 0;
};

// The touch's x kept within the overview.
double clampedOverviewX(double x, const OverviewSpan& span);
// The fraction of the overview at a clamped x; 0 for an overview without width.
double overviewFraction(double clampedX, const OverviewSpan& span);

enum class PanPhase { began, changed, ended, cancelled };

// Turns the overview's gestures into delegate reports and marker places.
class ScrubberGestures {
public:
    explicit ScrubberGestures(std::function<WaveformScrubberDelegate*()> delegate) : delegate_(std::move(delegate)) {}
    // Each answers the marker's new distance from the overview's leading edge.
    double tap(double x, const OverviewSpan& span);
    double pan(double x, PanPhase phase, const OverviewSpan& span);
    void tapElapsedLabel();
    void tapRemainingLabel();

private:
    std::function<WaveformScrubberDelegate*()> delegate_;
};

// The frame a fraction of the song names: truncated toward zero; none for a
// fraction that is not finite. Kept within 0 … totalFrames (the playback
// control clamps to the last frame).
std::optional<std::int64_t> frameForFraction(double fraction, std::int64_t totalFrames);

// Whole seconds shown: elapsed = ⌊current ÷ 1000⌋, remaining = ⌊total ÷ 1000⌋ − elapsed.
struct ScrubberTimes {
    std::int64_t elapsedSeconds = 0;
    std::int64_t remainingSeconds = 0;
};
ScrubberTimes scrubberTimes(double currentMilliseconds, double totalMilliseconds);
// "01:12" (minutes and seconds, zero padded); "-01:12" for the remaining label.
std::string formatScrubberTime(std::optional<std::int64_t> seconds);
std::string formatRemainingScrubberTime(std::optional<std::int64_t> seconds);

// ---- the overview ----

struct OverviewStyle {
    double width = 1;
    double spacing = 1;
};

struct OverviewRect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const OverviewRect&, const OverviewRect&) = default;
};

enum class OverviewRegionKind { marker, chorus, verse, bridge, other };

struct OverviewRegion {
    OverviewRegionKind kind = OverviewRegionKind::other;
    // Waveform samples (already converted from frames).
    std::int64_t sampleLocation = 0;
    std::int64_t sampleLength = 0;
};

struct OverviewLayout {
    std::size_t barCount = 0;
    std::vector<OverviewRect> slots;
    std::vector<OverviewRect> bars;
    // In painting order (marker, chorus, verse, bridge): each kind's bands.
    struct Tint {
        OverviewRegionKind kind;
        std::vector<OverviewRect> bands;
    };
    std::vector<Tint> tints;
};

// Bars for a rectangle W × H: ⌊(W − width) ÷ (width + spacing)⌋ + 1 of them
// (at least one), drawn 4 points in from top and bottom; values are the
// waveform's overview, one per bar, 0 … 1.
std::size_t overviewBarCount(double width, const OverviewStyle& style);
OverviewLayout layoutOverview(double width, double height, const OverviewStyle& style, const std::vector<float>& values,
                              std::uint64_t sampleCount, const std::vector<OverviewRegion>& regions);
// "4c8bd4", "7b5cbf", "e09538", "47b5b3"; none for other kinds.
std::optional<std::uint32_t> overviewRegionColor(OverviewRegionKind kind);

}  // namespace TeskWindow
