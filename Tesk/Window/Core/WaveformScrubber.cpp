/*
 * Turns touches into song positions and a waveform into rectangles. A gesture's x is clamped,
 * converted to a fraction and reported to the delegate, while the clamped x goes back to the
 * caller for the marker. The time and layout functions work from their arguments alone; the
 * gesture object holds just the function that finds the delegate.
 */
#include "Tesk/Window/Core/WaveformScrubber.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace TeskWindow {

double clampedOverviewX(double x, const OverviewSpan& span) {
    // std::clamp would pass a NaN through, so such values are replaced first.
    if (!std::isfinite(x)) return span.minX;
    return std::clamp(x, 0.0, std::max(0.0, span.minX + span.width));
}

double overviewFraction(double clampedX, const OverviewSpan& span) {
    // Written as a negation so that a NaN width also gives 0 instead of reaching the division.
    if (!(span.width > 0)) return 0;
    return std::clamp((clampedX - span.minX) / span.width, 0.0, 1.0);
}

double ScrubberGestures::tap(double x, const OverviewSpan& span) {
    const double clamped = clampedOverviewX(x, span);
    // The delegate is looked up anew for this tap and may be null; the marker's place is returned
    // either way.
    if (auto* delegate = delegate_()) delegate->waveformScrubberDidSeekToPosition(overviewFraction(clamped, span));
    return clamped;
}

double ScrubberGestures::pan(double x, PanPhase phase, const OverviewSpan& span) {
    const double clamped = clampedOverviewX(x, span);
    if (phase == PanPhase::cancelled) return clamped;
    auto* delegate = delegate_();
    if (!delegate) return clamped;
    // The order is begin, scrub, end. The first touch reports a position right after the begin,
    // and the last position is reported before the end.
    if (phase == PanPhase::began) delegate->waveformScrubberDidBeginScrubbing();
    delegate->waveformScrubberDidScrubToPosition(overviewFraction(clamped, span));
    if (phase == PanPhase::ended) delegate->waveformScrubberDidEndScrubbing();
    return clamped;
}

void ScrubberGestures::tapElapsedLabel() {
    if (auto* delegate = delegate_()) delegate->waveformScrubberDidSeekToStart();
}

void ScrubberGestures::tapRemainingLabel() {
    if (auto* delegate = delegate_()) delegate->waveformScrubberDidSeekToEnd();
}

std::optional<std::int64_t> frameForFraction(double fraction, std::int64_t totalFrames) {
    if (!std::isfinite(fraction) || totalFrames < 0) return std::nullopt;
    // Half of 5 frames is 2.5, giving frame 2. A fraction of 1 gives totalFrames itself, one past
    // the last frame's index.
    const double frame = std::trunc(std::clamp(fraction, 0.0, 1.0) * double(totalFrames));
    return std::int64_t(frame);
}

ScrubberTimes scrubberTimes(double currentMilliseconds, double totalMilliseconds) {
    auto seconds = [](double ms) -> std::int64_t {
        if (!std::isfinite(ms) || ms < 0) return 0;
        return std::int64_t(std::floor(ms / 1000.0));
    };
    const std::int64_t elapsed = seconds(currentMilliseconds);
    const std::int64_t total = seconds(totalMilliseconds);
    // Both times are floored before subtracting, so the labels add up to the whole total: 1900 of
    // 4000 ms shows 1 and 3. A position past the end leaves 0 remaining.
    return {elapsed, std::max<std::int64_t>(0, total - elapsed)};
}

std::string formatScrubberTime(std::optional<std::int64_t> seconds) {
    // An unknown time reads "0:00", distinct from a known zero, which reads "00:00".
    if (!seconds) return "0:00";
    const std::int64_t value = std::max<std::int64_t>(0, *seconds);
    char buffer[48];
    // Minutes are not split into hours: 3725 seconds reads "62:05".
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", static_cast<long long>(value / 60),
                  static_cast<long long>(value % 60));
    return buffer;
}

std::string formatRemainingScrubberTime(std::optional<std::int64_t> seconds) {
    return "-" + formatScrubberTime(seconds);
}

std::size_t overviewBarCount(double width, const OverviewStyle& style) {
    const double step = style.width + style.spacing;
    // The last bar needs no spacing after it. A width of 10 with bars and gaps of 1 gives 9 / 2 =
    // 4.5, hence 5 bars, the last ending at 9. A zero step gives infinity or NaN, caught below as
    // one bar.
    const double n = (width - style.width) / step;
    if (!std::isfinite(n) || n < 0) return 1;
    if (n > double(std::numeric_limits<std::int32_t>::max())) return std::size_t(std::numeric_limits<std::int32_t>::max());
    return std::size_t(std::trunc(n)) + 1;
}

std::optional<std::uint32_t> overviewRegionColor(OverviewRegionKind kind) {
    switch (kind) {
        case OverviewRegionKind::bridge: return 0x47b5b3;
        case OverviewRegionKind::chorus: return 0x7b5cbf;
        case OverviewRegionKind::verse: return 0xe09538;
        case OverviewRegionKind::marker: return 0x4c8bd4;
        case OverviewRegionKind::other: return std::nullopt;
    }
    return std::nullopt;
}

OverviewLayout layoutOverview(double width, double height, const OverviewStyle& style, const std::vector<float>& values,
                              std::uint64_t sampleCount, const std::vector<OverviewRegion>& regions) {
    OverviewLayout layout;
    layout.barCount = overviewBarCount(width, style);
    const double inset = 4;
    const double h = std::max(0.0, height - 2 * inset);
    const double step = style.width + style.spacing;
    for (std::size_t i = 0; i < layout.barCount; ++i) {
        const double x = double(i) * step;
        layout.slots.push_back({x, inset, style.width, h});
        // A missing or non-finite value becomes 0, so the bar keeps its place with no height.
        const double v = i < values.size() && std::isfinite(values[i]) ? std::clamp(double(values[i]), 0.0, 1.0) : 0.0;
        const double barHeight = v * h;
        // Bars are centred vertically: at height 48, h is 40, and a value of 0.5 gives a bar 20
        // high at y 14.
        layout.bars.push_back({x, inset + (h - barHeight) / 2, style.width, barHeight});
    }
    // Zero samples would make samplesPerBar 0 and the divisions below meaningless.
    if (sampleCount == 0) return layout;
    const float samplesPerBar = float(sampleCount) / float(layout.barCount);
    // This order is the painting order; regions of kind other are not listed and get no tint.
    for (OverviewRegionKind kind : {OverviewRegionKind::marker, OverviewRegionKind::chorus, OverviewRegionKind::verse,
                                    OverviewRegionKind::bridge}) {
        OverviewLayout::Tint tint{kind, {}};
        for (const auto& region : regions) {
            if (region.kind != kind || region.sampleLength <= 0) continue;
            // Both edges are rounded from absolute sample positions, so a region starting at the
            // sample where another ends gets the identical x, and the exact comparison below can
            // join them. With 100 samples a bar and a step of 2, samples 200 to 300 span x 4 to 6.
            const double x0 = std::nearbyint(double(region.sampleLocation) / samplesPerBar * step);
            const double x1 = std::nearbyint(double(region.sampleLocation + region.sampleLength) / samplesPerBar * step);
            // A region within a point draws nothing; one that starts where
            // the last ended widens its band: a song of thousands of regions
            // gets at most a band a point to clip to.
            if (x1 <= x0) continue;
            // Looks at the last band alone, so joining depends on the order of the regions passed
            // in.
            if (!tint.bands.empty() && tint.bands.back().x + tint.bands.back().width == x0) {
                tint.bands.back().width = x1 - tint.bands.back().x;
                continue;
            }
            // Twice the drawing height, centred on it.
            tint.bands.push_back({x0, inset - h / 2, x1 - x0, 2 * h});
        }
        if (!tint.bands.empty()) layout.tints.push_back(std::move(tint));
    }
    return layout;
}

}  // namespace TeskWindow
