/*
 * Turns decibel mel frames into one onset strength per frame. The matrix overload of onsetEnvelope
 * finds the peak and hands its rows to the callback overload, which computes the clipped rises in
 * parallel runs and then filters them in one serial pass. OnsetEnvelopeDataSource reads mel frames
 * shifted back by alignment(), sends them through the matrix overload and writes the result that
 * many frames later.
 */
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/OnsetEnvelopeDataSource.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include "Platform/Assert.h"
#include "Platform/Dispatch.h"

namespace ZOLTMIR {

namespace {

constexpr float dynamicRange = 80.0f;
// The one second-order section: b = (1, -1, 0), a = (1, -0.99, 0).
constexpr double b0 = 1.0, b1 = -1.0, b2 = 0.0, a1 = -0.99, a2 = 0.0;

}  // namespace

Vector<float> onsetEnvelope(const Matrix<float>& decibels, bool medianOnsets) {
    const std::int64_t frames = decibels.rows();
    const std::int64_t bands = decibels.columns();
    if (frames == 0) return Vector<float>::zeros(0);
    const float* const x = decibels.withUnsafeBufferPointer([](std::span<const float> values) { return values.data(); });
    const float peak = peakDecibels(-std::numeric_limits<float>::infinity(),
                                    std::span<const float>(x, std::size_t(frames * bands)));
    // This callback never answers false, so the optional holds a value when it is dereferenced
    // below.
    auto envelope = onsetEnvelope(frames, bands, peak, [&](std::int64_t first, std::span<float> into) {
        std::copy_n(x + first * bands, into.size(), into.begin());
        return true;
    }, medianOnsets);
    return std::move(*envelope);
}

std::optional<Vector<float>> onsetEnvelope(std::int64_t frames, std::int64_t bands, float peak,
                                           const std::function<bool(std::int64_t, std::span<float>)>& readFrames,
                                           bool medianOnsets) {
    Vector<float> envelope = Vector<float>::zeros(frames);
    if (frames == 0) return envelope;
    // With no finite value the peak becomes 0 and the floor -80, so a block of minus infinities is
    // flat and has no rises.
    if (!std::isfinite(peak)) peak = 0.0f;
    const float floor = peak - dynamicRange;
    // NaN fails the >= test and so falls to the floor.
    const auto clipped = [floor, peak](float v) { return v >= floor ? std::min(v, peak) : floor; };

    // Each frame's strength depends on two frames alone: fixed runs of frames are
    // computed in parallel, each reading its frames and the one after.
    constexpr std::int64_t framesPerRun = 4096;
    std::vector<double> strength(static_cast<std::size_t>(frames), 0.0);
    // The last frame has no next one, so frames - 1 rises are shared out, rounded up: 4097 frames
    // make one run, 4098 make two, and a single frame makes none and keeps strength 0.
    const std::int64_t runs = bands > 0 ? (frames - 1 + framesPerRun - 1) / framesPerRun : 0;
    std::atomic<bool> failed{false};
    Platform::concurrentPerform(static_cast<std::size_t>(runs), [&](std::size_t run) {
        const std::int64_t first = std::int64_t(run) * framesPerRun;
        const std::int64_t last = std::min(first + framesPerRun, frames - 1);
        // Holds one frame more than the run has rises; that frame is also the first of the next
        // run, so no rise is lost where runs meet.
        std::vector<float> x(static_cast<std::size_t>((last - first + 1) * bands));
        if (!readFrames(first, x)) {
            // A failing run only raises the flag; the other runs still compute, and their values
            // are dropped after the parallel step.
            failed = true;
            return;
        }
        std::vector<float> rises(static_cast<std::size_t>(bands));
        for (std::int64_t t = first; t < last; ++t) {
            const float* now = x.data() + (t - first) * bands;
            const float* next = now + bands;
            for (std::int64_t b = 0; b < bands; ++b) {
                rises[std::size_t(b)] = std::max(clipped(next[b]) - clipped(now[b]), 0.0f);
            }
            double value = 0.0;
            if (medianOnsets) {
                std::sort(rises.begin(), rises.end());
                const std::size_t middle = rises.size() / 2;
                // An even count takes the mean of the middle two: rises 0, 1, 3 and 6 give 2.
                value = rises.size() % 2 == 1 ? rises[middle] : (double(rises[middle - 1]) + rises[middle]) / 2.0;
            } else {
                for (float r : rises) value += r;
                value /= double(bands);
            }
            // Each run writes its own elements, so the shared vector needs no lock.
            strength[std::size_t(t)] = value;
        }
    });
    if (failed) return std::nullopt;

    envelope.withUnsafeMutableBufferPointer([&](std::span<float> y) {
        // Each output needs the one before it, so this pass stays serial and in frame order. A
        // lone strength of 10 gives 10, then 0 - 10 + 9.9 = -0.1, then -0.099, while a constant
        // strength decays towards 0.
        double e1 = 0.0, e2 = 0.0, y1 = 0.0, y2 = 0.0;
        for (std::int64_t n = 0; n < frames; ++n) {
            const double e = strength[std::size_t(n)];
            const double out = b0 * e + b1 * e1 + b2 * e2 - a1 * y1 - a2 * y2;
            e2 = e1;
            e1 = e;
            y2 = y1;
            y1 = out;
            y[std::size_t(n)] = static_cast<float>(out);
        }
    });
    return envelope;
}

Vector<float> delayedOnsetEnvelope(const Vector<float>& envelope, std::int64_t frames) {
    PLATFORM_ASSERT(frames >= 0);
    const std::int64_t n = envelope.count();
    return Vector<float>(n, [&](std::ptrdiff_t t) { return t >= frames ? envelope[t - frames] : 0.0f; });
}

OnsetEnvelopeDataSource::OnsetEnvelopeDataSource(std::shared_ptr<MelFrequencySpectrogramDataSource> melSpectrogram,
                                                 bool medianOnsets)
    : _melSpectrogram(std::move(melSpectrogram)), _medianOnsets(medianOnsets) {
    PLATFORM_ASSERT(_melSpectrogram != nullptr);
}

std::int64_t OnsetEnvelopeDataSource::frameCount() const { return _melSpectrogram->frameCount(); }

double OnsetEnvelopeDataSource::frameRate() const { return _melSpectrogram->frameRate(); }

std::int64_t OnsetEnvelopeDataSource::countOfElementsPerFrame() const { return 1; }

std::int64_t OnsetEnvelopeDataSource::alignment() const {
    const STFTDataSource& stft = *_melSpectrogram->stftDataSource();
    // Adding half a hop before dividing rounds the window to the nearest whole hop: a block of 400
    // with hops of 160 is 2.5 hops, taken as 3, and the result is 4.
    return 1 + (stft.blockLength() + stft.skipLength() / 2) / stft.skipLength();
}

Platform::Status OnsetEnvelopeDataSource::copyFrames(FrameRange range, Matrix<float>& to) {
    PLATFORM_ASSERT(range.upper >= range.lower && range.lower >= 0);
    PLATFORM_ASSERT(to.rows() >= range.count() && to.columns() >= 1);
    const std::int64_t shift = alignment();
    const FrameRange mel{std::max<std::int64_t>(range.lower - shift, 0),
                         std::max<std::int64_t>(range.upper - shift, 0)};
    const std::int64_t columns = to.columns();
    to.withUnsafeMutableBufferPointer([&](std::span<float> values) {
        // Cleared before the early return, so rows that map to before mel frame 0 read as 0. Only
        // the first column is written.
        for (std::int64_t t = 0; t < range.count(); ++t) values[std::size_t(t * columns)] = 0.0f;
    });
    if (mel.isEmpty()) return {};
    auto bands = makeFrameMatrix(mel.count(), _melSpectrogram->countOfElementsPerFrame());
    if (!bands) return bands.error();
    if (auto status = _melSpectrogram->copyFrames(mel, *bands); !status) return status;
    const Vector<float> envelope = onsetEnvelope(*bands, _medianOnsets);
    // With a shift of 5, a read of 0 ..< 10 takes mel frames 0 ..< 5 and starts writing at row 5;
    // a read of 20 ..< 30 takes 15 ..< 25 and starts at row 0.
    const std::int64_t first = mel.lower + shift - range.lower;
    to.withUnsafeMutableBufferPointer([&](std::span<float> values) {
        for (std::int64_t t = 0; t < envelope.count(); ++t) values[std::size_t((first + t) * columns)] = envelope[t];
    });
    return {};
}

}  // namespace ZOLTMIR
