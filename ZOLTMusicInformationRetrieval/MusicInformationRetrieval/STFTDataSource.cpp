#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/STFTDataSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/MelFilterBank.h"

namespace ZOLTMIR {

namespace {

// Source frames read at once for a run of spectra (at least one window).
constexpr std::int64_t spanLength = 65536;
// Spectra folded into mel bands at once.
constexpr std::int64_t melChunk = 4096;
// 1e-10 as a float.
constexpr float decibelFloor = 1.000000013351432e-10f;

}  // namespace

void amplitudeToDecibels(std::span<float> values) {
    for (float& v : values) v = 20.0f * std::log10(v >= decibelFloor ? v : decibelFloor);
}

// MARK: - STFTDataSource

STFTDataSource::STFTDataSource(std::shared_ptr<MusicInformationDataSource> dataSource, std::int64_t skipLength,
                               std::int64_t blockLength, std::int64_t fftSize)
    : _skipLength(skipLength),
      _blockLength(blockLength),
      _fftSize(fftSize),
      _fftWindow(Vector<float>::hannWindow(blockLength, false)),
      _dftSetup(DFTSetup<float>::realDFTOfLength(fftSize)),
      _dataSource(std::move(dataSource)),
      _realWorkspace(1, fftSize),
      _complexWorkspace(1, fftSize / 2) {
    PLATFORM_ASSERT(_dataSource != nullptr);
    PLATFORM_ASSERT(skipLength >= 1 && blockLength >= 1 && fftSize >= blockLength && fftSize % 2 == 0);
    PLATFORM_ASSERT(_dftSetup != nullptr);
}

std::int64_t STFTDataSource::frameCount() const { return _dataSource->frameCount() / _skipLength; }

double STFTDataSource::frameRate() const { return _dataSource->frameRate() / double(_skipLength); }

std::int64_t STFTDataSource::countOfElementsPerFrame() const { return _fftSize / 2; }

Platform::Status STFTDataSource::copyFrames(FrameRange range, Matrix<float>& to) {
    PLATFORM_ASSERT(range.upper >= range.lower && range.lower >= 0);
    const std::int64_t half = _fftSize / 2;
    PLATFORM_ASSERT(to.columns() == half && to.rows() >= range.count());
    if (range.isEmpty()) return {};
    const std::int64_t sourceFrames = _dataSource->frameCount();
    const std::int64_t channels = _dataSource->countOfElementsPerFrame();
    // Frames starting past the source's end would read nothing at all.
    PLATFORM_ASSERT((range.upper - 1) * _skipLength <= sourceFrames);
    const std::int64_t framesPerSpan = std::max<std::int64_t>(1, (spanLength - _blockLength) / _skipLength + 1);
    if (!_span) _span = Matrix<float>::zeros((framesPerSpan - 1) * _skipLength + _blockLength, std::max<std::int64_t>(channels, 1));
    Matrix<float>& span = *_span;
    PLATFORM_ASSERT(span.columns() >= channels);

    const std::ptrdiff_t realIndex = _realWorkspace.acquire();
    const std::ptrdiff_t complexIndex = _complexWorkspace.acquire();
    Vector<float>& block = _realWorkspace.value(realIndex);
    ComplexVector<float>& spectrum = _complexWorkspace.value(complexIndex);
    Platform::Status status;
    Vector<float> magnitudes = Vector<float>::zeros(half);

    for (std::int64_t first = range.lower; first < range.upper && status; first += framesPerSpan) {
        const std::int64_t last = std::min(first + framesPerSpan, range.upper);
        const std::int64_t spanStart = first * _skipLength;
        const std::int64_t spanEnd = std::min((last - 1) * _skipLength + _blockLength, sourceFrames);
        span.clear();
        if (spanEnd > spanStart) status = _dataSource->copyFrames(FrameRange{spanStart, spanEnd}, span);
        if (!status) break;
        const std::int64_t spanColumns = span.columns();
        for (std::int64_t f = first; f < last; ++f) {
            const std::int64_t start = f * _skipLength;
            const std::int64_t end = std::min(start + _blockLength, sourceFrames);
            block.withUnsafeMutableBufferPointer([&](std::span<float> samples) {
                std::fill(samples.begin(), samples.end(), 0.0f);
                span.withUnsafeBufferPointer([&](std::span<const float> source) {
                    const float* first = source.data() + (start - spanStart) * spanColumns;
                    for (std::int64_t i = 0; i < end - start; ++i) samples[std::size_t(i)] = first[i * spanColumns];
                });
                const float* window = _fftWindow.begin();
                for (std::int64_t i = 0; i < _blockLength; ++i) samples[std::size_t(i)] *= window[i];
            });
            spectrum.packRealValues(block);
            spectrum.dft(*_dftSetup);
            spectrum.withUnsafeMutableBufferPointerToImaginary([](std::span<float> imag) { imag[0] = 0.0f; });
            spectrum.copyAbsoluteValues(magnitudes);
            to.withUnsafeMutableBufferPointer([&](std::span<float> values) {
                float* row = values.data() + (f - range.lower) * half;
                const float* m = magnitudes.begin();
                for (std::int64_t k = 0; k < half; ++k) row[k] = 0.5f * m[k];
            });
        }
    }
    _complexWorkspace.release(complexIndex);
    _realWorkspace.release(realIndex);
    return status;
}

// MARK: - MelFrequencySpectrogramDataSource

MelFrequencySpectrogramDataSource::MelFrequencySpectrogramDataSource(std::shared_ptr<STFTDataSource> stftDataSource,
                                                                     std::int64_t bands)
    : _stftDataSource(std::move(stftDataSource)) {
    PLATFORM_ASSERT(_stftDataSource != nullptr && bands >= 0);
    _fft2mel = fft2melMatrix(_stftDataSource->fftSize(), bands, _stftDataSource->sourceFrameRate(), 1.0, 0.0);
    _fft2melTransposed = _fft2mel.transposed();
}

std::int64_t MelFrequencySpectrogramDataSource::frameCount() const { return _stftDataSource->frameCount(); }

double MelFrequencySpectrogramDataSource::frameRate() const { return _stftDataSource->frameRate(); }

std::int64_t MelFrequencySpectrogramDataSource::countOfElementsPerFrame() const { return _fft2mel.rows(); }

Platform::Status MelFrequencySpectrogramDataSource::copyFrames(FrameRange range, Matrix<float>& to) {
    PLATFORM_ASSERT(range.upper >= range.lower);
    const std::int64_t bands = _fft2mel.rows();
    PLATFORM_ASSERT(to.rows() == range.count() && to.columns() == bands);
    const std::int64_t bins = _fft2mel.columns();
    for (std::int64_t first = range.lower; first < range.upper; first += melChunk) {
        const std::int64_t last = std::min(first + melChunk, range.upper);
        Matrix<float> spectra = Matrix<float>::zeros(last - first, bins);
        if (auto status = _stftDataSource->copyFrames(FrameRange{first, last}, spectra); !status) return status;
        Matrix<float> energies = spectra.multiplied(_fft2melTransposed);
        energies.withUnsafeMutableBufferPointer([](std::span<float> values) { amplitudeToDecibels(values); });
        to.withUnsafeMutableBufferPointer([&](std::span<float> values) {
            energies.withUnsafeBufferPointer([&](std::span<const float> source) {
                std::copy(source.begin(), source.end(), values.begin() + (first - range.lower) * bands);
            });
        });
    }
    return {};
}

}  // namespace ZOLTMIR
