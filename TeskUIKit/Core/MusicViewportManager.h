#pragma once

// What a lane needs of the music view's mapping between sample frames and
// points: the song's length and rate, frames to points and back at the
// current zoom, and where the song ends. The music view's own viewport answers
// it, so that every lane scrolls and zooms in step; the timeline takes its
// presence as the sign that it can be laid out.

#include <cstdint>

class MusicViewportManager {
public:
    virtual ~MusicViewportManager() = default;
    virtual std::int64_t totalFrames() const = 0;
    virtual std::int64_t sampleRate() const = 0;
    // The x of the frame at the current zoom, rounded down to a whole point.
    virtual double pointFromSample(std::int64_t frame) const = 0;
    // The frame at the x, kept within 0 … totalFrames − 1.
    virtual std::int64_t sampleFromPoint(double x) const = 0;
    // The frame at x, as a floating number.
    virtual double fractionalSampleFromPoint(double x) const = 0;
    // Where the content ends: the lanes' content width.
    virtual double lastSamplePoint() const = 0;
};
