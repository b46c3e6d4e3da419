#pragma once

// One stereo magnitude spectrum of what the isolation effect lets through: the
// isolation settings controller refills the raw left and right bins from the
// engine (leftData(), rightData()) every 67 ms, and the isolation panel draws it
// resampled onto 1/12-octave points, in decibels, on a logarithmic axis.
//
// Sizes are fixed at creation and the buffers allocated then; only drawing makes
// two temporary arrays. Main thread only.

#include <cstdint>
#include <functional>
#include <vector>

#include "TeskAudio/PlaybackController/TeskSpectrumDrawing.h"

namespace TeskAudio {

class TeskSpectrumData {
public:
    // `length` bins per channel covering 0 Hz to half of `sampleRate`, all 0.
    TeskSpectrumData(std::uint32_t length, std::uint32_t sampleRate);
    TeskSpectrumData(const TeskSpectrumData&) = delete;
    TeskSpectrumData& operator=(const TeskSpectrumData&) = delete;

    std::uint32_t length() const { return mLength; }
    std::uint32_t sampleRate() const { return mSampleRate; }
    std::uint32_t smoothedLength() const { return mSmoothedLength; }
    // Points above 1 kHz, and points at or below it.
    std::int32_t positiveCount() const { return mPosCount; }
    std::int32_t negativeCount() const { return mNegCount; }
    double smoothingFraction() const { return mSmoothingFraction; }
    double panAmount() const { return mPanAmount; }
    void setPanAmount(double panAmount) { mPanAmount = panAmount; }
    // True at creation: smoothed spectra handed out by getSmoothedSpectrum are in decibels.
    bool decibelConversion() const { return mDecibelConversion; }

    // The buffers themselves: the engine writes length() floats into the raw ones.
    float* leftData() { return mLeft.data(); }
    float* rightData() { return mRight.data(); }
    const float* leftData() const { return mLeft.data(); }
    const float* rightData() const { return mRight.data(); }
    const float* smoothedLeftData() const { return mSmoothedLeft.data(); }
    const float* smoothedRightData() const { return mSmoothedRight.data(); }
    // The frequency of each smoothed point, in hertz.
    const float* smoothedFrequencyTable() const { return mSmoothedFrequencyTable.data(); }

    // Copy up to length() values in (the rest of the channel becomes 0) and
    // recompute that channel's smoothed values.
    void setLeftSpectrum(const float* values, std::uint32_t count);
    void setRightSpectrum(const float* values, std::uint32_t count);
    // Copy up to length() values out; getMixedSpectrum gives (left + right) / 2.
    void getLeftSpectrum(float* destination, std::uint32_t count) const;
    void getRightSpectrum(float* destination, std::uint32_t count) const;
    void getMixedSpectrum(float* destination, std::uint32_t count) const;
    // Copy up to smoothedLength() smoothed values out.
    void getSmoothedLeftSpectrum(float* destination, std::uint32_t count) const;
    void getSmoothedRightSpectrum(float* destination, std::uint32_t count) const;
    // Clears `count` elements `stride` apart, then writes (smoothed left + smoothed
    // right) / 2 into the first min(count, smoothedLength()) of them.
    void getSmoothedMixedSpectrum(float* destination, std::ptrdiff_t stride, std::uint32_t count) const;
    // Recomputes both smoothed channels from the raw ones, converts them to decibels
    // (20 log10 v) when decibelConversion() is set, and calls the block with the two
    // smoothed buffers and min(count, smoothedLength()).
    void getSmoothedSpectrum(std::uint32_t count,
                             const std::function<void(const float* left, const float* right, std::uint32_t count)>& block);

    // A move to (0, max(values[0], minimum)) and lines to (i, max(values[i], minimum)),
    // each through the transform; empty for no values.
    static SpectrumPath createPathWithValues(const float* values, std::uint32_t count,
                                             const SpectrumAffineTransform& transform, float minimum);

    // Fills the rectangle with the background when its alpha is above 0, then strokes
    // the mixed spectrum, smoothed and in decibels from -30 (bottom) to +50 dB (top),
    // across the width, no lower than -60 dB. Flipped: from +30 dB at the top to
    // -50 dB at the bottom.
    void drawMixedSpectrumInContext(SpectrumDrawingContext& context, SpectrumSize size, SpectrumColor foreground,
                                    SpectrumColor background, bool flipped) const;
    // The same for each channel, from -40 to +40 dB, left then right; as the pan
    // moves from 0.5 towards one side, the other channel's curve is pushed down by up
    // to 80 dB. Flipped mirrors the drawing top to bottom.
    void drawSpectrumInContext(SpectrumDrawingContext& context, SpectrumSize size, SpectrumColor foregroundLeft,
                               SpectrumColor foregroundRight, SpectrumColor background, double panAmount,
                               bool flipped) const;

private:
    void smooth(const std::vector<float>& raw, std::vector<float>& smoothed) const;
    std::vector<float> smoothedDecibels(const std::vector<float>& raw) const;

    std::uint32_t mLength;
    std::uint32_t mSampleRate;
    std::uint32_t mSmoothedLength = 0;
    std::int32_t mPosCount = 0;
    std::int32_t mNegCount = 0;
    double mSmoothingFraction = 1.0 / 12.0;
    double mPanAmount = 0.5;
    bool mDecibelConversion = true;
    std::vector<float> mLeft;
    std::vector<float> mRight;
    std::vector<float> mSmoothedFrequencyTable;
    std::vector<float> mSmoothedLeft;
    std::vector<float> mSmoothedRight;
};

}  // namespace TeskAudio
