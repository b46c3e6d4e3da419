#pragma once

// The onset envelope: the per-frame strength of new sound events (note attacks, drum
// hits) that tempo estimation and beat tracking work on, computed from mel bands in
// decibels.
//
// Threads: one reader at a time per source, as for the STFT source beneath it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/MusicInformationDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/STFTDataSource.h"

namespace ZOLTMIR {

// The envelope of a block of T frames x B bands of decibel values:
// 1. every value is held within [m - 80, m], m the largest finite value of the block
//    (NaN counts as m - 80, so one damaged value cannot lift or sink the block);
// 2. per band, the rise to the next frame (0 for the last frame), negatives as 0;
// 3. per frame, the mean over the bands, or their median with medianOnsets
//    (0 for a block without bands);
// 4. filtered in time order by y[n] = e[n] - e[n-1] + 0.99 y[n-1] from a zero state.
// Value t is the rise from frame t to frame t + 1.
Vector<float> onsetEnvelope(const Matrix<float>& decibels, bool medianOnsets);

// The same envelope of T frames x B bands kept elsewhere, `peak` being m of step 1
// (-infinity when no value is finite): readFrames(first, into) copies frames first,
// first + 1 ... (into.size() / B of them) into `into`, and may be called from several
// threads at once. A false answer ends the envelope with none.
std::optional<Vector<float>> onsetEnvelope(std::int64_t frames, std::int64_t bands, float peak,
                                           const std::function<bool(std::int64_t, std::span<float>)>& readFrames,
                                           bool medianOnsets);

// The m of step 1 for the values seen so far.
inline float peakDecibels(float peak, std::span<const float> values) {
    for (float v : values) {
        if (std::isfinite(v)) peak = std::max(peak, v);
    }
    return peak;
}

// The envelope moved `frames` later: element t takes element t - frames, the first
// `frames` elements become 0 and the last ones are dropped. A rise in decibels is
// steepest when a sound enters the leading edge of the analysis window, so the raw
// envelope peaks that many frames before the sound; the sources below move it back,
// so that a click's peak falls on the click's frame.
Vector<float> delayedOnsetEnvelope(const Vector<float>& envelope, std::int64_t frames);

class OnsetEnvelopeDataSource final : public MusicInformationDataSource {
public:
    OnsetEnvelopeDataSource(std::shared_ptr<MelFrequencySpectrogramDataSource> melSpectrogram, bool medianOnsets);

    const std::shared_ptr<MelFrequencySpectrogramDataSource>& melSpectrogram() const { return _melSpectrogram; }
    bool medianOnsets() const { return _medianOnsets; }

    std::int64_t frameCount() const override;
    double frameRate() const override;
    // 1.
    std::int64_t countOfElementsPerFrame() const override;
    // Frames the envelope is moved later: one for the rise into the next frame and the
    // STFT's window length in hops (frame f's window starts at f x skipLength, so a
    // sound at that frame's time enters the window a whole window earlier).
    std::int64_t alignment() const;
    // Frame f holds the envelope value computed for mel frame f - alignment(), over the
    // mel frames of the range moved by alignment() (rows before mel frame 0 are 0). The
    // floor, last difference and filter state belong to those frames, so reading the
    // whole source at once gives the envelope of the recording and reading it in pieces
    // gives other values at the pieces' edges.
    Platform::Status copyFrames(FrameRange range, Matrix<float>& to) override;

private:
    std::shared_ptr<MelFrequencySpectrogramDataSource> _melSpectrogram;
    bool _medianOnsets;
};

}  // namespace ZOLTMIR
