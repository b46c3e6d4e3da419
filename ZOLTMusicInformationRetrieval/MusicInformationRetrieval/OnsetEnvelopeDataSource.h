#pragma once

// The onset envelope: the per-frame strength of new sound events (note attacks, drum
// hits) that tempo estimation and beat tracking work on, computed from mel bands in
// decibels.
//
// Threads: one reader at a time per source, as for the STFT source beneath it.

#include <cstdint>
#include <memory>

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
Vector<float> onsetEnvelope(const Matrix<float>& decibels, bool medianOnsets);

class OnsetEnvelopeDataSource final : public MusicInformationDataSource {
public:
    OnsetEnvelopeDataSource(std::shared_ptr<MelFrequencySpectrogramDataSource> melSpectrogram, bool medianOnsets);

    const std::shared_ptr<MelFrequencySpectrogramDataSource>& melSpectrogram() const { return _melSpectrogram; }
    bool medianOnsets() const { return _medianOnsets; }

    std::int64_t frameCount() const override;
    double frameRate() const override;
    // 1.
    std::int64_t countOfElementsPerFrame() const override;
    // The envelope of exactly the range's frames: its floor, last difference and filter
    // state belong to the range, so reading the whole source at once gives the envelope
    // of the recording and reading it in pieces gives other values at the pieces' edges.
    Platform::Status copyFrames(FrameRange range, Matrix<float>& to) override;

private:
    std::shared_ptr<MelFrequencySpectrogramDataSource> _melSpectrogram;
    bool _medianOnsets;
};

}  // namespace ZOLTMIR
