/*
 * Keeps linear magnitudes for two channels and turns them into resampled curves, decibel arrays
 * and stroked paths. Raw bins come in through the setters, which also refresh that channel's
 * smoothed buffer, or are written straight through leftData() and rightData(), which refreshes
 * nothing. getSmoothedSpectrum and the two draw methods therefore start again from the raw bins,
 * while the smoothed getters hand out whatever the member buffers last received. The smoothed
 * length set in the constructor sizes the smoothed buffers and must equal the count the resampling
 * functions work out for the same rate and fraction.
 */
#include "TeskAudio/PlaybackController/TeskSpectrumData.h"

#include <algorithm>
#include <cmath>

#include "TeskAudio/PlaybackController/ZFractionalOctaveSmoothing.h"

namespace TeskAudio {

namespace {

// The display's vertical span, in decibels.
constexpr double kDecibelSpan = 80.0;
constexpr float kMinimumDecibels = -60.0f;

// Works in place on linear values: 1 becomes 0 dB, 0.5 about -6 dB, and 0 becomes minus infinity,
// which createPathWithValues later raises to its minimum.
void toDecibels(float* values, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) values[i] = 20.0f * std::log10(values[i] / 1.0f);
}

// A null source counts as no values, so the whole channel is cleared; a longer source is cut at
// the channel's size. Three values into five bins leave the last two at 0.
void copyIn(std::vector<float>& channel, const float* values, std::uint32_t count) {
    const std::size_t copied = values != nullptr ? std::min<std::size_t>(count, channel.size()) : 0;
    std::copy(values, values + copied, channel.begin());
    std::fill(channel.begin() + std::ptrdiff_t(copied), channel.end(), 0.0f);
}

// Destination elements past the channel's size are left as they were.
void copyOut(const std::vector<float>& channel, float* destination, std::uint32_t count) {
    if (destination == nullptr) return;
    std::copy_n(channel.begin(), std::min<std::size_t>(count, channel.size()), destination);
}

}  // namespace

TeskSpectrumData::TeskSpectrumData(std::uint32_t length, std::uint32_t sampleRate)
    : mLength(length),
      mSampleRate(sampleRate),
      mLeft(length, 0.0f),
      mRight(length, 0.0f) {
    // The length has to come first: it sizes the three buffers, and the table call below writes
    // nothing when given a length other than the count for this rate and fraction.
    mSmoothedLength = ZFractionalOctaveSmoothingDataLength(mSampleRate, &mPosCount, &mNegCount, float(mSmoothingFraction));
    mSmoothedFrequencyTable.assign(mSmoothedLength, 0.0f);
    mSmoothedLeft.assign(mSmoothedLength, 0.0f);
    mSmoothedRight.assign(mSmoothedLength, 0.0f);
    ZFractionalOctaveSmoothingGetFrequencyTable(mSampleRate, mSmoothedFrequencyTable.data(), mSmoothedLength,
                                                float(mSmoothingFraction));
}

void TeskSpectrumData::smooth(const std::vector<float>& raw, std::vector<float>& smoothed) const {
    ZFractionalOctaveSmoothingGetSmoothedData(mSampleRate, raw.data(), mLength, smoothed.data(), mSmoothedLength,
                                              float(mSmoothingFraction));
}

void TeskSpectrumData::setLeftSpectrum(const float* values, std::uint32_t count) {
    copyIn(mLeft, values, count);
    smooth(mLeft, mSmoothedLeft);
}

void TeskSpectrumData::setRightSpectrum(const float* values, std::uint32_t count) {
    copyIn(mRight, values, count);
    smooth(mRight, mSmoothedRight);
}

void TeskSpectrumData::getLeftSpectrum(float* destination, std::uint32_t count) const {
    copyOut(mLeft, destination, count);
}

void TeskSpectrumData::getRightSpectrum(float* destination, std::uint32_t count) const {
    copyOut(mRight, destination, count);
}

void TeskSpectrumData::getMixedSpectrum(float* destination, std::uint32_t count) const {
    if (destination == nullptr) return;
    const std::uint32_t n = std::min(count, mLength);
    for (std::uint32_t i = 0; i < n; ++i) destination[i] = (mLeft[i] + mRight[i]) * 0.5f;
}

void TeskSpectrumData::getSmoothedLeftSpectrum(float* destination, std::uint32_t count) const {
    copyOut(mSmoothedLeft, destination, count);
}

void TeskSpectrumData::getSmoothedRightSpectrum(float* destination, std::uint32_t count) const {
    copyOut(mSmoothedRight, destination, count);
}

void TeskSpectrumData::getSmoothedMixedSpectrum(float* destination, std::ptrdiff_t stride, std::uint32_t count) const {
    if (destination == nullptr) return;
    // This pass zeroes the elements beyond the smoothed length and also those the next loop adds
    // to; without it, half of the destination's old content would enter each mean.
    for (std::uint32_t i = 0; i < count; ++i) destination[std::ptrdiff_t(i) * stride] = 0.0f;
    const std::uint32_t n = std::min(count, mSmoothedLength);
    for (std::uint32_t i = 0; i < n; ++i) {
        float& value = destination[std::ptrdiff_t(i) * stride];
        value = (value + mSmoothedLeft[i] + mSmoothedRight[i]) * 0.5f;
    }
}

void TeskSpectrumData::getSmoothedSpectrum(
    std::uint32_t count, const std::function<void(const float*, const float*, std::uint32_t)>& block) {
    // Starting from the raw bins picks up values written through the data pointers. It also keeps
    // a second call from taking the logarithm of decibels, since the conversion below overwrites
    // the member buffers; these then stay in decibels until a setter refreshes the channel.
    smooth(mLeft, mSmoothedLeft);
    smooth(mRight, mSmoothedRight);
    if (mDecibelConversion) {
        toDecibels(mSmoothedLeft.data(), mSmoothedLength);
        toDecibels(mSmoothedRight.data(), mSmoothedLength);
    }
    if (block) block(mSmoothedLeft.data(), mSmoothedRight.data(), std::min(count, mSmoothedLength));
}

SpectrumPath TeskSpectrumData::createPathWithValues(const float* values, std::uint32_t count,
                                                    const SpectrumAffineTransform& transform, float minimum) {
    SpectrumPath path;
    if (values == nullptr) return path;
    path.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // The lower limit turns the minus infinity of a silent bin into a finite coordinate.
        path.push_back(transform.apply({double(i), double(std::max(values[i], minimum))}));
    }
    return path;
}

// Fills a fresh array from the raw bins, so drawing needs no earlier smoothing and leaves the
// member buffers as they were.
std::vector<float> TeskSpectrumData::smoothedDecibels(const std::vector<float>& raw) const {
    std::vector<float> smoothed(mSmoothedLength, 0.0f);
    ZFractionalOctaveSmoothingGetSmoothedData(mSampleRate, raw.data(), mLength, smoothed.data(), mSmoothedLength,
                                              float(mSmoothingFraction));
    toDecibels(smoothed.data(), mSmoothedLength);
    return smoothed;
}

void TeskSpectrumData::drawMixedSpectrumInContext(SpectrumDrawingContext& context, SpectrumSize size,
                                                  SpectrumColor foreground, SpectrumColor background,
                                                  bool flipped) const {
    if (background.alpha > 0.0) context.fillRect(size, background);
    // The channels are averaged as magnitudes, before the logarithm: bins of 1 and 0 give 0.5,
    // about -6 dB, where a mean of decibels would be minus infinity.
    std::vector<float> mixed(mLength);
    getMixedSpectrum(mixed.data(), mLength);
    const std::vector<float> values = smoothedDecibels(mixed);
    const double step = mSmoothedLength > 0 ? size.width / mSmoothedLength : 0.0;
    // The translation is in decibels because it applies before the scale. At a height of 160, a
    // value of 10 dB lands at 2 × (10 + 30) = 80, or flipped at -2 × (10 - 30) = 40.
    const auto transform = flipped ? SpectrumAffineTransform::scale(step, -size.height / kDecibelSpan).translated(0, -30)
                                   : SpectrumAffineTransform::scale(step, size.height / kDecibelSpan).translated(0, 30);
    context.strokePath(createPathWithValues(values.data(), mSmoothedLength, transform, kMinimumDecibels), foreground);
}

void TeskSpectrumData::drawSpectrumInContext(SpectrumDrawingContext& context, SpectrumSize size,
                                             SpectrumColor foregroundLeft, SpectrumColor foregroundRight,
                                             SpectrumColor background, double panAmount, bool flipped) const {
    if (background.alpha > 0.0) context.fillRect(size, background);
    const double step = mSmoothedLength > 0 ? size.width / mSmoothedLength : 0.0;
    // How far each channel's curve is pushed down, from 0 at the centre to 1.
    const double leftAway = 1.0 - std::min(1.0, 2.0 * (1.0 - panAmount));
    // A pan of 0.75 gives 0.5 for the left and 0 for the right.
    const double rightAway = 1.0 - std::min(1.0, 2.0 * panAmount);
    for (const auto& [raw, color, away] : {std::tuple{&mLeft, foregroundLeft, leftAway},
                                           std::tuple{&mRight, foregroundRight, rightAway}}) {
        const std::vector<float> values = smoothedDecibels(*raw);
        // An away of 0.5 makes the offset 0, which is 40 dB below the centred place. Centred at a
        // height of 160, 20 dB lands at 2 × (20 + 40) = 120, or flipped at 160 - 120 = 40.
        const double offset = -kDecibelSpan * away + 40.0;
        // Flipped, the same picture upside down: y' = height - y.
        const auto transform =
            flipped ? SpectrumAffineTransform{step, 0.0, 0.0, -size.height / kDecibelSpan, 0.0, size.height}.translated(0, offset)
                    : SpectrumAffineTransform::scale(step, size.height / kDecibelSpan).translated(0, offset);
        context.strokePath(createPathWithValues(values.data(), mSmoothedLength, transform, kMinimumDecibels), color);
    }
}

}  // namespace TeskAudio
