#pragma once

// Short-time spectra of an audio frame source, and mel bands in decibels folded from
// them, computed frame by frame on request.
//
// Threads: one reader at a time per STFTDataSource and per mel source built on it
// (their work vectors are held once; a second, overlapping use stops the process
// with "No more workspace available!").

#include <cstdint>
#include <memory>
#include <optional>

#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/MusicInformationDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/WorkspacePool.h"
#include "ZOLTMusicInformationRetrieval/Vectors/ComplexVector.h"
#include "ZOLTMusicInformationRetrieval/Vectors/DFTSetup.h"

namespace ZOLTMIR {

class STFTDataSource final : public MusicInformationDataSource {
public:
    // Frame f is the spectrum of source frames f x skipLength ..< + blockLength (fewer at
    // the end of the source), of channel 0, times a periodic Hann window of blockLength
    // and zero-padded to fftSize. skipLength and blockLength are at least 1, fftSize is
    // even and at least blockLength (programming errors otherwise).
    STFTDataSource(std::shared_ptr<MusicInformationDataSource> dataSource, std::int64_t skipLength,
                   std::int64_t blockLength, std::int64_t fftSize);

    std::int64_t skipLength() const { return _skipLength; }
    std::int64_t blockLength() const { return _blockLength; }
    std::int64_t fftSize() const { return _fftSize; }
    const Vector<float>& fftWindow() const { return _fftWindow; }
    const std::shared_ptr<MusicInformationDataSource>& dataSource() const { return _dataSource; }
    double sourceFrameRate() const { return _dataSource->frameRate(); }

    // ⌊source frames ÷ skipLength⌋.
    std::int64_t frameCount() const override;
    double frameRate() const override;
    // fftSize / 2: the magnitudes |X_0| ... |X_(fftSize/2 - 1)|; the Nyquist term is left out.
    std::int64_t countOfElementsPerFrame() const override;
    // Frames from 0 on whose start lies within the source; `to` has fftSize / 2 columns.
    // An error of the source is returned.
    Platform::Status copyFrames(FrameRange range, Matrix<float>& to) override;

private:
    std::int64_t _skipLength;
    std::int64_t _blockLength;
    std::int64_t _fftSize;
    Vector<float> _fftWindow;
    std::shared_ptr<DFTSetup<float>> _dftSetup;
    std::shared_ptr<MusicInformationDataSource> _dataSource;
    WorkspacePool<Vector<float>> _realWorkspace;
    WorkspacePool<ComplexVector<float>> _complexWorkspace;
    // The source frames of one spectrum.
    std::optional<Matrix<float>> _samples;
};

class MelFrequencySpectrogramDataSource final : public MusicInformationDataSource {
public:
    // The STFT's magnitudes folded into `bands` mel bands over 0 Hz ... half the
    // source's sample rate (fft2melMatrix with width 1).
    MelFrequencySpectrogramDataSource(std::shared_ptr<STFTDataSource> stftDataSource, std::int64_t bands);

    // bands rows, fftSize / 2 columns.
    const Matrix<float>& fft2mel() const { return _fft2mel; }
    const std::shared_ptr<STFTDataSource>& stftDataSource() const { return _stftDataSource; }

    std::int64_t frameCount() const override;
    double frameRate() const override;
    std::int64_t countOfElementsPerFrame() const override;
    // Band energies as 20 log10(max(value, 1e-10)); `to` is exactly range.count() x bands.
    Platform::Status copyFrames(FrameRange range, Matrix<float>& to) override;

private:
    std::shared_ptr<STFTDataSource> _stftDataSource;
    Matrix<float> _fft2mel;
    Matrix<float> _fft2melTransposed;
};

// Every value v of the span becomes 20 log10(max(v, 1e-10)): amplitude decibels with
// reference 1, silence at -200 dB.
void amplitudeToDecibels(std::span<float> values);

}  // namespace ZOLTMIR
