#pragma once

// The music view's mapping between sample frames and x positions in points,
// which every lane above it uses so that the lanes scroll in step with it.
//
// LaneViewportMapping is the mapping the lanes share: the song starts
// leadingMargin points into the content (x = 8 + frame ÷ frames per point, as
// the timeline lane places frames) and the content ends as far past the
// song's last frame.
//
// Main thread.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "TeskUIKit/Core/MusicViewportManager.h"

class LaneViewportMapping final : public MusicViewportManager {
public:
    static constexpr double leadingMargin = 8;

    LaneViewportMapping(std::int64_t totalFrames, std::int64_t sampleRate, double framesPerPoint)
        : totalFrames_(std::max<std::int64_t>(0, totalFrames)), sampleRate_(sampleRate) {
        setFramesPerPoint(framesPerPoint);
    }

    double framesPerPoint() const { return framesPerPoint_; }
    // Non-positive or non-finite zooms are ignored.
    void setFramesPerPoint(double framesPerPoint) {
        if (std::isfinite(framesPerPoint) && framesPerPoint > 0) framesPerPoint_ = framesPerPoint;
    }

    std::int64_t totalFrames() const override { return totalFrames_; }
    std::int64_t sampleRate() const override { return sampleRate_; }
    double pointFromSample(std::int64_t frame) const override {
        return std::floor(leadingMargin + double(frame) / framesPerPoint_);
    }
    std::int64_t sampleFromPoint(double x) const override {
        return std::int64_t(std::floor(fractionalSampleFromPoint(x)));
    }
    double fractionalSampleFromPoint(double x) const override {
        const double last = double(std::max<std::int64_t>(0, totalFrames_ - 1));
        const double frame = (x - leadingMargin) * framesPerPoint_;
        if (!std::isfinite(frame)) return 0;
        return std::clamp(frame, 0.0, last);
    }
    double lastSamplePoint() const override { return pointFromSample(totalFrames_) + leadingMargin; }

private:
    std::int64_t totalFrames_;
    std::int64_t sampleRate_;
    double framesPerPoint_ = 441;
};
