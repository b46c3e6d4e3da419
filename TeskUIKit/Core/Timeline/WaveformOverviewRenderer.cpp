/*
 * Turns a range of a waveform's peaks into an outline mirrored about the middle of a rect, and
 * supplies the fixed styles for it. waveformPath maps frames to samples, reads their peaks, folds
 * them to one maximum per point where they are denser than the width, then walks the upper edge
 * rightwards and the lower edge back. Both scratch buffers are kept between calls, so calls on one
 * renderer must not overlap.
 */
#include "TeskUIKit/Core/Timeline/WaveformOverviewRenderer.h"

#include <algorithm>
#include <cmath>

#include "Platform/Assert.h"
#include "Platform/Log.h"
#include "ZOLTMusicInformationRetrieval/Spectrogram/Waveform.h"

const WaveformOverviewRenderStyle& WaveformOverviewRenderStyle::touchBar() {
    static const WaveformOverviewRenderStyle style{1, 1, "selectedControlColor", "controlColor"};
    return style;
}

const WaveformOverviewRenderStyle& WaveformOverviewRenderStyle::defaultStyle() {
    static const WaveformOverviewRenderStyle style = touchBar();
    return style;
}

const WaveformOverviewRenderStyle& WaveformOverviewRenderStyle::continuous() {
    static const WaveformOverviewRenderStyle style{1, 0, "selectedControlColor", "clear"};
    return style;
}

// The last two hex digits are the alpha: 0x12 is 18, and 18 / 255 is about 7 %.
const WaveformOverviewRenderStyle& WaveformOverviewRenderStyle::wrappedTimeline() {
    // 6C7D90 at 7 %.
    static const WaveformOverviewRenderStyle style{2, 2, "#6C7D9012", "clear"};
    return style;
}

WaveformOverviewRenderer::WaveformOverviewRenderer(std::shared_ptr<const ZOLTMIR::Waveform> waveform,
                                                   WaveformOverviewRenderStyle style)
    : waveform_(std::move(waveform)), style_(std::move(style)) {
    // The other methods dereference the waveform without a check of their own.
    PLATFORM_ASSERT(waveform_);
}

TimelineFrameRange WaveformOverviewRenderer::wholeRange() const {
    const std::uint64_t samples = waveform_->sampleCount();
    const std::uint64_t fps = waveform_->framesPerSample();
    // Dividing first tests the product without overflowing; a zero fps skips the division and
    // yields an empty range.
    PLATFORM_ASSERT(fps == 0 || samples <= std::uint64_t(INT64_MAX) / fps);
    return {0, std::int64_t(samples * fps)};
}

std::optional<WaveformPath> WaveformOverviewRenderer::waveformPath(TimelineFrameRange range, WaveformPathRect rect) {
    const double w = rect.width;
    const double h = rect.height;
    // Written as a negation so that a width that is not a number is refused too.
    if (range.isEmpty() || !(w > 0)) return std::nullopt;
    static const Platform::Logger log("com.quorvane.tesk", "WaveformOverviewRenderer", "TESK_WAVEFORM_RENDER_DEBUG");
    log.info("Building path for bounds {{{}, {}, {}, {}}}", rect.x, rect.y, w, h);
    const Platform::SignpostInterval signpost(log, "Build waveform path");

    const auto samples = waveform_->sampleRangeForFrameRange({range.lowerBound, range.upperBound - range.lowerBound});
    const std::uint64_t count = waveform_->sampleCount();
    if (samples.location < 0 || std::uint64_t(samples.location) >= count) return std::nullopt;
    const std::uint64_t s = std::uint64_t(samples.location);
    // Reads one peak beyond the range, the one the next range starts with, so that neighbouring
    // tiles meet. At the end it is clipped: of 100 samples, start 90 and length 10 give 11, cut to
    // 10.
    std::uint64_t n = std::uint64_t(std::max<std::int64_t>(samples.length, 0)) + 1;
    if (s + n >= count) n = count - s;

    // Only ever grows, so entries from n on may be left from an earlier call and must not be read.
    if (sharedBuffer_.size() < n) sharedBuffer_.resize(n, 0.0f);
    waveform_->fillPointBuffer(sharedBuffer_, n, {std::int64_t(s), std::int64_t(s + n)});

    const double midY = rect.midY();
    // The half point keeps silence visible as a line one point thick; at h = 40 a peak of 0.5
    // reaches 10.5 points from the middle.
    auto upperY = [&](double v) { return midY - (v * h / 2 + 0.5); };
    auto lowerY = [&](double v) { return midY + (v * h / 2 + 0.5); };

    std::vector<WaveformPathPoint> edge;  // (x, value)
    edge.push_back({0, 0});
    if (n == 1) {
        // One peak: it stands in the middle of the width.
        edge.push_back({w / 2, sharedBuffer_[0]});
        edge.push_back({w, 0});
    } else {
        // The n peaks span n - 1 gaps, which is why a single peak needs its own branch.
        const double step = w / double(n - 1);
        const auto columns = std::uint64_t(std::floor(w));
        // With w = 4 and n = 9 the step is 0.5: peaks 0 and 1 share column 0, and peak 8 falls
        // alone in column 4.
        if (columns < n - 1) {
            if (sharedPointsBuffer_.size() < columns + 1) sharedPointsBuffer_.resize(columns + 1);
            // Cleared each time, or the maximum below would keep peaks of an earlier call.
            std::fill_n(sharedPointsBuffer_.begin(), columns + 1, 0.0);
            for (std::uint64_t i = 0; i < n; ++i) {
                // The cap keeps a product rounded upwards from indexing past the last column.
                const auto j = std::min<std::uint64_t>(std::uint64_t(std::floor(double(i) * step)), columns);
                sharedPointsBuffer_[j] = std::max(sharedPointsBuffer_[j], double(sharedBuffer_[i]));
            }
            // The last column holds the last sample alone, where the next range
            // starts: it keeps the one before it, or every tile's end would dip
            // towards silence the recording does not have.
            if (columns > 0)
                sharedPointsBuffer_[columns] = std::max(sharedPointsBuffer_[columns], sharedPointsBuffer_[columns - 1]);
            for (std::uint64_t j = 0; j <= columns; ++j) edge.push_back({double(j), sharedPointsBuffer_[j]});
        } else {
            for (std::uint64_t i = 0; i < n; ++i) edge.push_back({double(i) * step, sharedBuffer_[i]});
        }
        edge.push_back({step * double(n - 1), 0});
    }

    WaveformPath path;
    path.points.reserve(edge.size() * 2);
    for (const auto& p : edge) path.points.push_back({p.x, upperY(p.y)});
    for (auto it = edge.rbegin(); it != edge.rend(); ++it) path.points.push_back({it->x, lowerY(it->y)});
    return path;
}
