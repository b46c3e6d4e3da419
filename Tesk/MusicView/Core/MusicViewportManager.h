#pragma once

// The one mapping every lane of the music view places things through: sample
// frames of the song to x points and back, MIDI notes to y points and back, the
// zoom, the song's length and the visible viewport. x = 0 is frame 0; y grows
// with pitch from the spectrogram's lowest note (row 0 is y in [0, 8)).
//
// Main thread only.

#include <cstdint>

namespace TeskMusicView {

// A rectangle in the note surface's coordinates (y from the bottom).
struct ViewportRect {
    double x = 0, y = 0, width = 0, height = 0;
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    friend bool operator==(const ViewportRect&, const ViewportRect&) = default;
};

class MusicViewportManager {
public:
    virtual ~MusicViewportManager() = default;

    virtual std::int64_t sampleFromPoint(double x) const = 0;
    virtual double pointFromSample(std::int64_t frame) const = 0;
    virtual double fractionalSampleFromPoint(double x) const = 0;
    virtual double pointFromFractionalSample(double frame) const = 0;
    // The vertical offset of the playback's combined pitch adjustment.
    virtual double pointFromCombinedPitchAdjustment() const = 0;
    virtual double pointFromNote(std::int32_t note) const { return pointFromNote(note, true); }
    virtual std::int32_t noteFromPoint(double y) const { return noteFromPoint(y, true); }
    virtual double pointFromNote(std::int32_t note, bool transposed) const = 0;
    virtual std::int32_t noteFromPoint(double y, bool transposed) const = 0;
    virtual std::uint64_t barIndexOfSample(std::int64_t frame) const = 0;

    virtual std::int64_t startFrame() const = 0;
    virtual void setStartFrame(std::int64_t frame) = 0;
    virtual std::int64_t currentFrame() const = 0;
    virtual void setCurrentFrame(std::int64_t frame) = 0;
    virtual double zoomLevel() const = 0;
    // Zooms keeping the playback frame in place.
    virtual void setZoomLevel(double zoom) = 0;
    virtual double maximumZoomLevel() const = 0;
    virtual std::int64_t totalFrames() const = 0;
    virtual std::int64_t sampleRate() const = 0;
    virtual std::uint8_t startNote() const = 0;
    virtual std::uint8_t endNote() const = 0;
    // The note surface's visible bounds: the origin is the scroll position.
    virtual ViewportRect viewportRect() const = 0;
    virtual std::uint32_t downbeatLabelInterval() const = 0;
    virtual double beatIndicatorSpacing() const = 0;
    // 0.1, 1, 2, 6 or 12 seconds of frames, the first at least 10 points wide.
    virtual std::int64_t idealSampleStep() const = 0;
    // The x of the song's end.
    virtual double lastSamplePoint() const = 0;
};

}  // namespace TeskMusicView
