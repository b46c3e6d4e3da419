#pragma once

// What the timeline lane needs of the music view's mapping between sample
// frames and points: the song's length and rate, the frames in one point at the
// current zoom, and where the song ends. The music view's own viewport answers
// it; the lane takes its presence as the sign that it can be laid out.

#include <cstdint>

class MusicViewportManager {
public:
    virtual ~MusicViewportManager() = default;
    virtual std::int64_t totalFrames() const = 0;
    virtual std::int64_t sampleRate() const = 0;
    // The frame at x, as a floating number (x = 0 is frame 0).
    virtual double fractionalSampleFromPoint(double x) const = 0;
    // The x of the song's end.
    virtual double lastSamplePoint() const = 0;
};
